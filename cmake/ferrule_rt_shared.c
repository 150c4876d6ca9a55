/* The shared runtime library takes all of its code from the runtime's archives. */
typedef int ferrule_rt_shared_unit;
