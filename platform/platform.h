/* The operating-system layer: everything the runtime asks of the host goes through here.
 * One POSIX implementation lives in platform/posix/. Compiles as C and C++. */
#ifndef FERRULE_PLATFORM_H
#define FERRULE_PLATFORM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- names of host files ------------------------------------------------------------ */
#define PLAT_EXE_SUFFIX    ""      /* suffix of an executable file */
#define PLAT_DYNLIB_SUFFIX ".so"   /* suffix of a loadable shared library */
#define PLAT_PATH_SEP      '/'
/* The longest path the system takes, with its NUL (Linux PATH_MAX). */
#define PLAT_PATH_MAX      4096

/* ---- time ---------------------------------------------------------------------------- */
uint64_t plat_time_ns(void);                 /* monotonic, nanoseconds since an arbitrary origin */
uint64_t plat_time_ms(void);                 /* monotonic milliseconds */
void     plat_sleep_ns(uint64_t ns);         /* sleeps at least ns */
void     plat_sleep_until_ns(uint64_t when); /* precise wait for a plat_time_ns() deadline */
/* Sleeps at least ns on a high-resolution timer: the calling thread wakes as close to the end as
 * the system allows (no timer slack, set up on the thread's first call; an absolute end, reached
 * in steps of at most 1 ms). */
void     plat_sleep_precise_ns(uint64_t ns);

/* ---- threads, mutexes, condition variables ------------------------------------------ */
typedef struct plat_thread plat_thread;
typedef void (*plat_thread_fn)(void *arg);
plat_thread *plat_thread_start(plat_thread_fn fn, void *arg, const char *name); /* NULL on failure */
/* The same with a scheduling priority for the new thread. */
#define PLAT_THREAD_PRIORITY_NORMAL 0
#define PLAT_THREAD_PRIORITY_LOW    1 /* background work that must not take time from the guest */
plat_thread *plat_thread_start_priority(plat_thread_fn fn, void *arg, const char *name, int priority);
void         plat_thread_join(plat_thread *t);                                  /* also frees t */
uint64_t     plat_thread_self_id(void);
/* Test hook: the next `times` calls of plat_thread_start fail (return NULL). 0 disarms. */
void         plat_test_fail_thread_starts(int times);

typedef struct plat_mutex plat_mutex;
plat_mutex *plat_mutex_create(void);
void        plat_mutex_destroy(plat_mutex *m);
void        plat_mutex_lock(plat_mutex *m);
void        plat_mutex_unlock(plat_mutex *m);

typedef struct plat_cond plat_cond;
plat_cond *plat_cond_create(void);
void       plat_cond_destroy(plat_cond *c);
void       plat_cond_wait(plat_cond *c, plat_mutex *m);
int        plat_cond_wait_ms(plat_cond *c, plat_mutex *m, uint32_t ms); /* 0 on timeout, 1 when woken */
void       plat_cond_signal(plat_cond *c);
void       plat_cond_broadcast(plat_cond *c);

/* ---- processes -------------------------------------------------------------------------
 * Started from an argument vector, never through a shell. The child runs in its own process
 * group, which is killed when the runtime dies (the group leader watches the parent). */
typedef struct plat_process plat_process;
typedef struct plat_process_opts {
  const char *cwd;          /* NULL: inherit */
  const char *const *env;   /* "NAME=value" entries added to the inherited environment; NULL-terminated or NULL */
  int capture_stdout;       /* read the child's stdout through plat_process_read */
  int merge_stderr;         /* with capture_stdout: stderr goes into the same pipe */
  int pipe_stdin;           /* write the child's stdin through plat_process_write */
  int lower_priority;       /* run below normal priority */
  int isolate;              /* standard input from /dev/null; no descriptor inherited beyond 0, 1, 2 */
} plat_process_opts;

/* NULL when it cannot be started: the reason in err and, as its errno value, in errno. */
plat_process *plat_process_start(const char *const *argv, const plat_process_opts *opts, char *err, size_t errlen);
/* Reads what is available, waiting up to timeout_ms (-1: forever). Returns bytes read, 0 at end of output, -1 on timeout. */
long plat_process_read(plat_process *p, char *buf, size_t len, int timeout_ms);
long plat_process_write(plat_process *p, const void *buf, size_t len);
void plat_process_close_stdin(plat_process *p);
/* Waits for the exit, up to timeout_ms (-1: forever). Returns 1 when exited (status in *status:
 * exit code, or 128 + signal), 0 on timeout. */
int  plat_process_wait(plat_process *p, int timeout_ms, int *status);
void plat_process_kill(plat_process *p);   /* kills the whole process group */
int  plat_process_pid(const plat_process *p);
void plat_process_free(plat_process *p);   /* kills a child still running */

/* Runs argv to completion, collecting stdout (and stderr when merge_stderr). Returns the exit status,
 * or -1 when it could not start or ran past timeout_ms (then it is killed). *out is malloc'd. */
int plat_run(const char *const *argv, const plat_process_opts *opts, int timeout_ms, char **out, size_t *outlen);

/* ---- dynamic libraries ----------------------------------------------------------------- */
typedef struct plat_dynlib plat_dynlib;
plat_dynlib *plat_dynlib_open(const char *path, char *err, size_t errlen);
void        *plat_dynlib_symbol(plat_dynlib *lib, const char *name);
void         plat_dynlib_close(plat_dynlib *lib);
/* Calls fn with the name and address of every symbol the library defines for others (functions
 * and data of default or protected visibility), once each, in the order of its dynamic symbol
 * table. 0, or an errno value: ENOEXEC when the library has no dynamic symbol table. */
typedef void (*plat_dynlib_export_fn)(const char *name, void *addr, void *ctx);
int          plat_dynlib_exports(plat_dynlib *lib, plat_dynlib_export_fn fn, void *ctx);

/* ---- fibers ------------------------------------------------------------------------------
 * Cooperative user-mode contexts on the calling thread, each with its own guard-paged stack. */
typedef struct plat_fiber plat_fiber;
typedef void (*plat_fiber_fn)(void *arg);
plat_fiber *plat_fiber_convert_thread(void);                 /* the calling thread's own context; once */
plat_fiber *plat_fiber_create(size_t stack_bytes, plat_fiber_fn fn, void *arg); /* NULL on failure */
void        plat_fiber_switch(plat_fiber *to);
plat_fiber *plat_fiber_current(void);
void        plat_fiber_delete(plat_fiber *f);                /* never the current fiber */
/* The high end of the stack the caller runs on: the current fiber's, else the thread's; 0 when
 * unknown. */
uintptr_t   plat_stack_base(void);

/* ---- files ---------------------------------------------------------------------------- */
/* Writes data to a temporary file beside path, flushes it, renames it over path and flushes the
 * folder. A symbolic link is followed to the file it names, and an existing file keeps its mode.
 * Returns 0 on success, else an errno value (EISDIR for a folder, EINVAL for a device node or
 * other file that is not regular); the old file is untouched on failure. The temporaries earlier
 * writes of the same file left when they were killed go first (as plat_remove_stale_temps). */
int plat_write_file_atomic(const char *path, const void *data, size_t len);
/* The same for a file that must not exist yet: EEXIST when it does, and the name appears only
 * once the whole file is written. */
int plat_write_file_new(const char *path, const void *data, size_t len);
/* The same as plat_write_file_atomic for a file whose name must not lead elsewhere: a symbolic
 * link at path is refused (ELOOP), never followed. */
int plat_write_file_nofollow(const char *path, const void *data, size_t len);

/* Opens path for reading ("rb") only when it is a regular file (a symbolic link to one counts):
 * a FIFO, device or folder is refused without waiting for a writer (errno EINVAL, or EISDIR for
 * a folder). NULL with errno on failure. */
FILE *plat_fopen_regular(const char *path);
/* 1 when path names a regular file (after links), else 0. */
int plat_is_regular_file(const char *path);

/* Appends data to path (created when missing), flushes it to disk and, when the file was created,
 * flushes its folder. 0, or an errno value; on failure part of the data may have been appended. */
int plat_append_file(const char *path, const void *data, size_t len);

/* Test hook: the next `times` writes of the three functions above fail with EIO at `step`
 * (the temporary file is removed and the target left as it was; an append stops after half of
 * its data at the halfway step). 0 times disarms. */
#define PLAT_WRITE_FAIL_OPEN    1  /* creating the temporary file */
#define PLAT_WRITE_FAIL_HALFWAY 2  /* after half of the data is written */
#define PLAT_WRITE_FAIL_FLUSH   3  /* flushing it to disk */
#define PLAT_WRITE_FAIL_RENAME  4  /* giving it the target's name */
void plat_test_fail_file_writes(int step, int times);
/* Removes from folder dir the temporaries the two writers above left beside files whose names
 * is_target accepts when the process that wrote them has ended (a write killed halfway): a writer
 * holds its temporary locked until it is renamed, so one still held is kept even when its id
 * names no process here (a process of another pid namespace sharing the folder); those of this
 * process and of any process running under that id, and any other file, are kept too. Returns
 * how many were removed. */
int plat_remove_stale_temps(const char *dir, int (*is_target)(const char *name));
/* The same for temporaries of other writers, named the target's name, mark, then the writing
 * process's id in decimal (a writer that locks its temporary with flock while it works keeps it
 * from a process of another pid namespace). */
int plat_remove_stale_temps_marked(const char *dir, const char *mark, int (*is_target)(const char *name));

/* Takes an exclusive lock (flock) on the file or folder at path, a symbolic link not followed,
 * without waiting: a handle that holds it until plat_unlock_path or the process's end, or -1 with
 * errno (EWOULDBLOCK when another holder has it). */
int plat_lock_path(const char *path);
void plat_unlock_path(int handle);

/* ---- folders and file moves ----------------------------------------------------------- */
typedef struct plat_file_stat {
  int is_dir;    /* a folder */
  uint64_t size; /* bytes */
  int64_t mtime; /* last modification, seconds since 1970 */
} plat_file_stat;
/* 0 with *out filled when path exists, else an errno value. */
int plat_stat(const char *path, plat_file_stat *out);
/* Creates one folder; 0, or an errno value (EEXIST when it is there already). */
int plat_mkdir(const char *path);
/* The same, readable, writable and searchable by this user only. */
int plat_mkdir_private(const char *path);
/* 1 when path (not followed when it is a symbolic link) is owned by this user and writable by
 * no group and no other user; 0 when it is not or cannot be examined. */
int plat_path_private(const char *path);
/* The absolute path with every symbolic link, "." and ".." resolved, of an existing file or
 * folder: 1 with it in out (NUL-terminated), 0 when it does not exist or does not fit in size. */
int plat_real_path(const char *path, char *out, size_t size);
/* The absolute form of path: a relative one is taken from the working folder, "." and ".."
 * are folded by name (no symbolic link is followed) and the file need not exist. 1 with it in
 * out (NUL-terminated), 0 for a null or empty path or when it does not fit in size. */
int plat_absolute_path(const char *path, char *out, size_t size);
/* Moves a file to a name that must not exist yet: 0, EEXIST when it does (nothing moves), or
 * another errno value. */
int plat_rename_noreplace(const char *from, const char *to);
/* Calls fn with each entry's name in folder dir ("." and ".." left out), in no set order; 0, or
 * an errno value when the folder cannot be read. */
typedef void (*plat_dir_fn)(const char *name, void *ctx);
int plat_list_dir(const char *dir, plat_dir_fn fn, void *ctx);

/* ---- crash handlers ---------------------------------------------------------------------
 * The process's last-chance handlers. Fatal faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE) and SIGABRT
 * are handled on a static alternate stack; a callback run from a signal must keep to
 * async-signal-safe calls and static buffers. When the fatal callback returns, the signal's
 * default action ends the process. The soft-exit and console callbacks run inside the signal
 * handler too: they may only set flags. A second soft-exit or console signal while the first is
 * still pending ends the process at once with _exit(0). */
typedef struct plat_crash_info {
  int signo;            /* the signal */
  int code;             /* its si_code */
  int access;           /* memory faults: 0 read, 1 write, 2 execute; -1 for other signals */
  uint64_t fault_addr;  /* memory faults: the address touched; else 0 */
  uint64_t pc, sp;      /* the interrupted instruction and stack pointer */
  uint64_t rax, rcx, rdx, r8, r9;
  uint64_t thread_id;   /* the kernel's thread id */
} plat_crash_info;

typedef void (*plat_crash_fn)(const plat_crash_info *info);
typedef void (*plat_signal_fn)(int signo);
/* Console events: 0 interrupt (Ctrl-C), 1 break (Ctrl-\), 2 the terminal closed. Returns nonzero
 * when handled. */
typedef int (*plat_console_fn)(int event);
#define PLAT_CONSOLE_INTERRUPT 0
#define PLAT_CONSOLE_BREAK     1
#define PLAT_CONSOLE_CLOSE     2

/* Each returns 0 on success, else an errno value. SIGINT, SIGQUIT and SIGHUP stay ignored when the
 * process was started with them ignored (a background job, nohup). */
int plat_crash_set_soft_exit_handler(plat_signal_fn fn); /* SIGINT, SIGTERM */
/* Nonzero once a SIGINT or SIGTERM (or a console signal taken as one) has reached the soft-exit
 * handler: waits that the run loop does not see (a message box) end early on it. */
int plat_soft_exit_signalled(void);
int plat_crash_set_abort_handler(plat_crash_fn fn);      /* SIGABRT */
int plat_crash_set_fault_handler(plat_crash_fn fn);      /* SIGSEGV, SIGBUS, SIGILL, SIGFPE */
int plat_crash_set_console_handler(plat_console_fn fn);  /* SIGQUIT (break), SIGHUP (close) */
int plat_crash_quiet_errors(void);                       /* no system error dialogs (none here) */
/* Gives the calling thread its own alternate signal stack (the installing thread has one). */
int plat_crash_thread_init(void);

/* A region of the process's memory map, from plat_mem_query. */
typedef struct plat_mem_region {
  uint64_t start, end;        /* [start, end) */
  int readable, writable, executable;
  int image;                  /* backed by a file */
  uint64_t image_base;        /* the file's load address (start less the file offset) */
  const char *path;           /* the file's full path, or ""; valid until the next snapshot */
} plat_mem_region;

/* Takes a snapshot of the memory map into static storage; 0 when it could not be read.
 * Async-signal-safe, as is plat_mem_query. */
int plat_mem_map_snapshot(void);
/* The region of the last snapshot holding addr: 1 when found, 0 when addr is not mapped. */
int plat_mem_query(uint64_t addr, plat_mem_region *out);
/* The running executable: its load base and its code section [text_lo, text_hi), as absolute
 * addresses. 0 when no code section was found. Async-signal-safe after the first call. */
int plat_image_text_range(uint64_t *base, uint64_t *text_lo, uint64_t *text_hi);
uint64_t plat_crash_thread_id(void); /* the kernel's id of the calling thread; async-signal-safe */
/* Writes len bytes to path, creating or truncating it. 0 on success, else an errno value.
 * Async-signal-safe. */
int plat_crash_write_file(const char *path, const void *data, size_t len);
/* Writes len bytes to tmp (created or truncated; null: path followed by ".tmp-" and this process's
 * id) and moves it over path; when a step fails tmp is removed and path left as it was. 0 on
 * success, else an errno value. Async-signal-safe; not for two threads at once. */
int plat_crash_replace_file(const char *path, const char *tmp, const void *data, size_t len);

/* Files written on the fatal paths (a dump composed in a signal handler): plain descriptors and
 * async-signal-safe calls only. */
/* Creates path for writing; it must not exist yet. A descriptor (>= 0), or minus an errno value
 * (-EEXIST when the name is taken). */
int plat_crash_file_create_new(const char *path);
/* Writes all of data; 0, or an errno value. */
int plat_crash_file_write(int fd, const void *data, size_t len);
/* Closes fd; 0, or an errno value. */
int plat_crash_file_close(int fd);
/* Removes path; 0, or an errno value. */
int plat_crash_file_remove(const char *path);

/* ---- thread stops and stack capture (freeze dumps) ------------------------------------ */
/* A thread that another thread may stop to read its stack. */
typedef struct plat_thread_ref {
  uint64_t id;  /* the kernel's thread id; 0 for none */
} plat_thread_ref;
/* The calling thread, ready to be stopped: installs the stop signal's handler once and readies
 * the unwinder outside any handler. 1 on success, 0 (out cleared) on failure. */
int plat_thread_ref_self(plat_thread_ref *out);
/* Stops thread t with a signal; its handler copies up to max (at most 128) return addresses of
 * the interrupted code, the interrupted instruction first, into static storage and waits; they
 * are copied into frames and the thread is released. Returns the count, or -1 when t is none or
 * the calling thread, cannot be signalled, or gives no answer within timeout_ms (it is released
 * all the same and never waits long). One capture at a time; never from a signal handler. The
 * addresses are raw: name them with plat_symbolize once the call has returned. */
int plat_thread_capture_stack(const plat_thread_ref *t, uint64_t *frames, int max, uint32_t timeout_ms);
/* What the dynamic loader knows of a code address: the nearest symbol it exports at or below
 * addr (NULL when none) and the loaded file that holds addr (NULL when none). The texts stay
 * valid while the file stays loaded. Takes the loader's lock: never while another thread of
 * this process is stopped, nor from a signal handler. 1 when the file is known. */
typedef struct plat_symbol {
  const char *name;     /* symbol name, or NULL */
  uint64_t addr;        /* the symbol's address */
  const char *module;   /* the file's path, or NULL */
  uint64_t module_base; /* the file's load address */
} plat_symbol;
int plat_symbolize(uint64_t addr, plat_symbol *out);

/* ---- the running program, message boxes and file dialogs ------------------------------ */
/* The absolute path of the running executable into buf (NUL-terminated). Returns its length, or 0
 * when it is unknown or does not fit in size. */
size_t plat_exe_path(char *buf, size_t size);

#define PLAT_MSGBOX_WARNING 0
#define PLAT_MSGBOX_INFO    1
/* Shows a message box without owner and waits until it is closed. 0 when none could be shown,
 * or when a soft exit (plat_soft_exit_signalled) came first or while it was shown: while no
 * window of ours is open the box runs in a child process, which that closes. */
int plat_message_box(int kind, const char *title, const char *text);
/* Tests: while a hook is set, message boxes go to it (its result is the box's) instead of the screen. */
typedef int (*plat_message_box_hook)(int kind, const char *title, const char *text);
void plat_test_set_message_box_hook(plat_message_box_hook hook);

/* One file-type filter of the open dialog: a label and patterns such as "*.cue;*.bin" ("*.*" for
 * all files). */
typedef struct plat_file_filter {
  const char *name;
  const char *pattern;
} plat_file_filter;
/* Asks the user for one existing file and waits for the answer. 1 with the path in out
 * (NUL-terminated), 0 on cancel, when the path does not fit in size, or when a soft exit
 * (plat_soft_exit_signalled) comes first; -1 when no dialog could be shown (no desktop portal
 * and no zenity, say), with the reason in out, cut to fit. */
int plat_open_file_dialog(const char *title, const plat_file_filter *filters, int filter_count, char *out,
                          size_t size);
/* The same for a file to save (it need not exist), and for a folder. */
int plat_save_file_dialog(const char *title, const plat_file_filter *filters, int filter_count, char *out,
                          size_t size);
int plat_folder_dialog(const char *title, char *out, size_t size);

/* ---- processes that outlive this one, and file-system checks for the setup host -------- */
/* Replaces this process with argv[0] (looked up on PATH when it has no "/"), in folder cwd when
 * not NULL. Returns only on failure: an errno value, with this process's folder unchanged. */
int plat_process_exec(const char *const *argv, const char *cwd);
/* Starts argv in a new session that outlives this process (never killed with it), standard input
 * from /dev/null, standard output and error appended to log_path (inherited when NULL), in folder
 * cwd when not NULL. Returns its process id, or -1 with the reason in err. */
int plat_process_spawn_detached(const char *const *argv, const char *cwd, const char *log_path, char *err,
                                size_t errlen);
/* The start time of process pid in the system's clock ticks since boot (field 22 of
 * /proc/PID/stat); 0 when there is no such process. A pid taken again by a later process gives
 * another value. */
uint64_t plat_process_start_time(int pid);
/* Removes path and everything under it without following a symbolic link anywhere (a link is
 * removed itself, never what it names). 0 when nothing is left (also when nothing was there),
 * else an errno value. */
int plat_remove_tree(const char *path);
/* 1 when path exists and is owned by this user or by root and is neither group- nor
 * other-writable; a symbolic link is judged by what it names. */
int plat_path_trusted(const char *path);
/* 1 when both paths name the same file (device and inode), else 0. */
int plat_same_file(const char *a, const char *b);

/* ---- the setup host's toolchain ------------------------------------------------------- */
/* The file name of the portable toolchain pack's release asset for this platform. */
#define PLAT_TOOLCHAIN_ASSET "cmake-clang-v1-linux-x64.zip"
/* Creates a new folder readable and writable by this user only, named prefix followed by a unique
 * tail, in the system's temporary folder ($TMPDIR, else /tmp). 1 with its path in out, else 0. */
int plat_make_temp_dir(const char *prefix, char *out, size_t size);
/* Makes link a symbolic link to the folder target: 0, or an errno value (EEXIST when link is there). */
int plat_symlink_dir(const char *link, const char *target);
/* 1 when path itself is a symbolic link (dangling or not). */
int plat_is_symlink(const char *path);
/* ---- loopback sockets and the local request token ------------------------------------
 * TCP on 127.0.0.1 only: a listener takes no other address. Sends never raise SIGPIPE. */
#define PLAT_SOCKET_INVALID (-1)
typedef int plat_socket;
/* A listener on 127.0.0.1:port (0: any free port) with SO_REUSEADDR and the given backlog.
 * PLAT_SOCKET_INVALID on failure, with the errno value in *err and the failed step in *step
 * (1 socket, 2 bind, 3 listen); either pointer may be null. */
plat_socket plat_tcp_listen_loopback(int port, int backlog, int *step, int *err);
/* The port a listener is bound to; 0 when unknown. */
int plat_tcp_local_port(plat_socket s);
/* Waits for the next connection; PLAT_SOCKET_INVALID on failure and once plat_tcp_wake was
 * called for the listener. */
plat_socket plat_tcp_accept(plat_socket listener);
/* Ends a plat_tcp_accept blocked on listener now and every later one (the listener stays open
 * until plat_tcp_close). */
void plat_tcp_wake(plat_socket listener);
/* Receives up to len bytes, waiting until the plat_time_ms() deadline: the bytes received, 0
 * when the peer closed, -1 on failure, -2 when the deadline passed first. */
long plat_tcp_recv(plat_socket s, void *buf, size_t len, uint64_t deadline_ms);
/* Takes a connection waiting on listener without blocking: PLAT_SOCKET_INVALID when none waits,
 * on failure, and once plat_tcp_wake was called. */
plat_socket plat_tcp_accept_ready(plat_socket listener);
/* Waits at most timeout_ms until one of the n sockets has bytes to read, a closed peer or (a
 * listener) a waiting connection: ready[i] becomes 1 for each such socket, 0 for the others. The
 * number ready (0 when the time ran out), or -1 on failure. */
int plat_tcp_wait_readable(const plat_socket *s, size_t n, unsigned char *ready, int timeout_ms);
/* Receives up to len bytes without waiting: the bytes received, 0 when the peer closed, -1 on
 * failure, -2 when nothing has arrived. */
long plat_tcp_recv_ready(plat_socket s, void *buf, size_t len);
/* Ends the sending side: the peer reads what was sent, then the end. */
void plat_tcp_shutdown_send(plat_socket s);
/* Sends up to len bytes, waiting at most timeout_ms for room: the bytes sent, or -1 (a failure,
 * a closed peer or the timeout). */
long plat_tcp_send(plat_socket s, const void *buf, size_t len, int timeout_ms);
void plat_tcp_close(plat_socket s);
/* Ends the sending side, discards what the peer still sends for at most timeout_ms (so the reply
 * is not lost to a reset over unread bytes), then closes. */
void plat_tcp_close_graceful(plat_socket s, int timeout_ms);

/* Fills buf with len bytes from the system's random source: 0, or an errno value. */
int plat_random_bytes(void *buf, size_t len);
/* Writes data to a temporary file beside path readable and writable by this user only, flushes it
 * and renames it over path (a symbolic link there is replaced, never followed): 0, or an errno
 * value with nothing left behind. */
int plat_write_file_private(const char *path, const void *data, size_t len);

/* ---- large zero-filled memory -------------------------------------------------------
 * Memory that reads as zeros and takes real pages only where it is written: NULL on failure.
 * plat_mem_rezero returns the block to zeros without writing it (its pages are given back). */
void *plat_mem_zeroed(size_t bytes);
void  plat_mem_rezero(void *p, size_t bytes);
/* A large buffer about to be written whole, backed by huge pages where the system offers them (far
 * fewer page faults); released with free(). NULL on failure. */
void *plat_mem_large(size_t bytes);

#ifdef __cplusplus
}
#endif
#endif
