/* The workload's library functions, kept in their own pages (ramwork_lib.c). */
typedef unsigned int u32;

u32 ramwork_crc32(const unsigned char *p, u32 n);
void ramwork_sort(u32 *a, int n);
int ramwork_is_sorted(const u32 *a, int n);
u32 ramwork_mix(u32 a, u32 b);
u32 ramwork_mix_alt(u32 a, u32 b);
