// POSIX crash handlers: fatal signals on an alternate stack, soft-exit and console signals, the
// memory map and the executable's code section for stack scans. Everything reachable from a
// signal handler uses only async-signal-safe calls and static storage.
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// The installing thread's alternate stack: room for the report composer and its formatting.
constexpr size_t kAltStackBytes = 256 * 1024;
alignas(64) char s_alt_stack[kAltStackBytes];
// Covers only the thread that installs the handlers, since sigaltstack acts on the calling thread
// alone; other threads get theirs from plat_crash_thread_init.
bool s_alt_stack_set = false;

plat_signal_fn s_soft_exit_fn = nullptr;
plat_crash_fn s_abort_fn = nullptr;
plat_crash_fn s_fault_fn = nullptr;
plat_console_fn s_console_fn = nullptr;

std::atomic<int> s_soft_signals{0};        // soft-exit and console signals seen
std::atomic<uint64_t> s_crash_owner{0};    // thread id of the thread handling a fatal signal

int set_alt_stack(void *base, size_t len) {
  stack_t ss{};
  ss.ss_sp = base;
  ss.ss_size = len;
  ss.ss_flags = 0;
  return sigaltstack(&ss, nullptr) == 0 ? 0 : errno;
}

int ensure_alt_stack() {
  if (s_alt_stack_set) return 0;
  int e = set_alt_stack(s_alt_stack, sizeof s_alt_stack);
  if (e == 0) s_alt_stack_set = true;
  return e;
}

// Returns 0 or errno. The mask is empty, so while a handler runs only its own signal is blocked; a
// different fatal signal can still interrupt on_fatal, and claim_crash recognises that case by
// thread id.
int install(int signo, void (*handler)(int, siginfo_t *, void *), int flags) {
  struct sigaction sa {};
  sa.sa_sigaction = handler;
  sa.sa_flags = SA_SIGINFO | flags;
  sigemptyset(&sa.sa_mask);
  return sigaction(signo, &sa, nullptr) == 0 ? 0 : errno;
}

// A signal the process was started with ignored stays ignored, as its starter meant: a shell
// starts background jobs with SIGINT and SIGQUIT ignored, nohup a command with SIGHUP ignored.
int install_unless_ignored(int signo, void (*handler)(int, siginfo_t *, void *), int flags) {
  // sa_handler and sa_sigaction may share storage, so SA_SIGINFO is tested before comparing with
  // SIG_IGN. Leaving an ignored signal alone counts as success and returns 0.
  struct sigaction old {};
  if (sigaction(signo, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return 0;
  return install(signo, handler, flags);
}

void restore_default(int signo) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(signo, &sa, nullptr);
}

void fill_info(plat_crash_info *out, int signo, const siginfo_t *si, const void *uctx) {
  std::memset(out, 0, sizeof *out);
  out->signo = signo;
  out->code = si ? si->si_code : 0;
  out->access = -1;
  out->thread_id = plat_crash_thread_id();
  // A positive si_code means the kernel raised the signal. For one sent by kill or raise, si_addr
  // is not a fault address, so fault_addr stays 0 and access stays -1.
  bool memory_fault = (signo == SIGSEGV || signo == SIGBUS) && si && si->si_code > 0;
  if (memory_fault) out->fault_addr = (uint64_t)(uintptr_t)si->si_addr;
#if defined(__x86_64__)
  if (uctx) {
    const mcontext_t &mc = static_cast<const ucontext_t *>(uctx)->uc_mcontext;
    out->pc = (uint64_t)mc.gregs[REG_RIP];
    out->sp = (uint64_t)mc.gregs[REG_RSP];
    out->rax = (uint64_t)mc.gregs[REG_RAX];
    out->rcx = (uint64_t)mc.gregs[REG_RCX];
    out->rdx = (uint64_t)mc.gregs[REG_RDX];
    out->r8 = (uint64_t)mc.gregs[REG_R8];
    out->r9 = (uint64_t)mc.gregs[REG_R9];
    if (memory_fault && signo == SIGSEGV) {
      // Page-fault error code: bit 4 instruction fetch, bit 1 write.
      uint64_t err = (uint64_t)mc.gregs[REG_ERR];
      // The fetch bit is tested first: an error code of 0x14 gives 2 (execute), 0x6 gives 1
      // (write) and 0x4 gives 0 (read).
      out->access = (err & 0x10) ? 2 : (err & 0x2) ? 1 : 0;
    }
  }
#else
  (void)uctx;
#endif
  // SIGBUS, and SIGSEGV on other processors, carry no decoded access kind here and are reported as
  // reads; -1 is left to mean that the signal was not a memory fault.
  if (memory_fault && out->access < 0) out->access = 0;
}

// Only one thread reports; another thread that faults meanwhile waits for the process to end.
bool claim_crash() {
  uint64_t self = plat_crash_thread_id();
  // Zero means unowned, which works because a Linux thread id is never 0. A failed exchange loads
  // the current owner into expected, which the next test relies on. The claim is never released.
  uint64_t expected = 0;
  if (s_crash_owner.compare_exchange_strong(expected, self)) return true;
  if (expected == self) return false;  // a fault inside our own report: just end
  // 1000 sleeps of 10 ms bound the wait at about 10 seconds; after that this thread ends the
  // process itself, even if the report is still running.
  for (int i = 0; i < 1000; ++i) {
    timespec ts{0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return false;
}

void end_by_default(int signo, const siginfo_t *si) {
  // Must come first: otherwise the repeated fault or the raised signal would enter on_fatal again.
  // The signal is blocked while its handler runs, so a raise here stays pending and takes effect
  // when on_fatal returns.
  restore_default(signo);
  // A fault the hardware raised repeats when the handler returns; a sent signal is sent again.
  if (!si || si->si_code <= 0 || signo == SIGABRT) raise(signo);
}

void on_fatal(int signo, siginfo_t *si, void *uctx) {
  int saved_errno = errno;
  plat_crash_fn fn = signo == SIGABRT ? s_abort_fn : s_fault_fn;
  if (fn && claim_crash()) {
    // Static, to keep it off the signal stack; only the thread that won claim_crash gets here, so
    // it needs no lock.
    static plat_crash_info info;
    fill_info(&info, signo, si, uctx);
    fn(&info);
  }
  // Reached whether or not a report was made, so the process still dies by the original signal and
  // its parent sees that in the exit status.
  end_by_default(signo, si);
  errno = saved_errno;
}

void on_soft(int signo, siginfo_t *, void *) {
  int saved_errno = errno;
  // The first signal asks for an orderly exit; a second one, of either kind, ends the process at
  // once with status 0 and without running atexit handlers. SIGINT followed by SIGHUP therefore
  // also exits here.
  if (s_soft_signals.fetch_add(1) > 0) _exit(0);
  int event = signo == SIGQUIT ? PLAT_CONSOLE_BREAK : signo == SIGHUP ? PLAT_CONSOLE_CLOSE : PLAT_CONSOLE_INTERRUPT;
  bool console = signo == SIGQUIT || signo == SIGHUP;
  if (console) {
    if (!s_console_fn || !s_console_fn(event)) {
      // Not handled: the next handler is the default action.
      s_soft_signals.store(0);
      // The signal is blocked until this handler returns, so the raise below is delivered then, to
      // the default action.
      restore_default(signo);
      raise(signo);
    }
  } else if (s_soft_exit_fn) {
    // Without a callback the signal is only counted, and the program can notice it by polling
    // plat_soft_exit_signalled.
    s_soft_exit_fn(signo);
  }
  errno = saved_errno;
}

// ---- the memory map ----------------------------------------------------------------------
constexpr size_t kMapsBytes = 4 * 1024 * 1024;
// Regions beyond this count are dropped by parse_line, leaving the lowest addresses in the table.
constexpr size_t kMaxRegions = 32768;
char s_maps_text[kMapsBytes];

struct Region {
  uint64_t start, end, offset;
  uint32_t path_off;  // into s_maps_text; 0xFFFFFFFF for none
  uint8_t r, w, x, image;
};
Region s_regions[kMaxRegions];
size_t s_region_count = 0;

bool hexval(char c, unsigned *v) {
  if (c >= '0' && c <= '9') *v = (unsigned)(c - '0');
  else if (c >= 'a' && c <= 'f') *v = (unsigned)(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') *v = (unsigned)(c - 'A' + 10);
  else return false;
  return true;
}

// Reads hex digits up to the first other character and returns a pointer to it, or null if there
// was no digit. "7f3a-" gives 0x7f3a and a pointer to the dash.
const char *parse_hex(const char *p, const char *end, uint64_t *out) {
  uint64_t v = 0;
  unsigned d;
  const char *start = p;
  while (p < end && hexval(*p, &d)) {
    v = (v << 4) | d;
    ++p;
  }
  *out = v;
  return p == start ? nullptr : p;
}

const char *skip_field(const char *p, const char *end) {
  while (p < end && *p != ' ' && *p != '\n') ++p;
  while (p < end && *p == ' ') ++p;
  return p;
}

// One line: "start-end perms offset dev inode    path".
void parse_line(char *line, char *eol) {
  if (s_region_count >= kMaxRegions) return;
  Region r{};
  const char *p = parse_hex(line, eol, &r.start);
  if (!p || p >= eol || *p != '-') return;
  p = parse_hex(p + 1, eol, &r.end);
  // Five characters must remain: the space and the four permission letters read next.
  if (!p || p + 5 > eol || *p != ' ') return;
  ++p;
  r.r = p[0] == 'r';
  r.w = p[1] == 'w';
  r.x = p[2] == 'x';
  p = skip_field(p, eol);
  if (!parse_hex(p, eol, &r.offset)) return;
  p = skip_field(p, eol);  // offset
  p = skip_field(p, eol);  // device
  p = skip_field(p, eol);  // inode
  r.path_off = 0xFFFFFFFFu;
  // Anonymous mappings have no path, so p has already reached the end of the line. Names such as
  // "[heap]" are kept as paths but do not count as images, which must start with a slash.
  if (p < eol) {
    r.path_off = (uint32_t)(p - s_maps_text);
    r.image = *p == '/';
  }
  *eol = '\0';
  s_regions[s_region_count++] = r;
}

// ---- the executable's code section -------------------------------------------------------
struct ImageText {
  // done is set even when the search fails, so the work happens once; ok says whether lo and hi
  // were found. base can be filled in while ok is still false.
  bool done = false, ok = false;
  uint64_t base = 0, lo = 0, hi = 0;
};
ImageText s_image;

// Succeeds only if all len bytes were read: short reads continue, interrupted ones are retried,
// and end of file is a failure.
bool read_at(int fd, void *buf, size_t len, uint64_t off) {
  char *p = static_cast<char *>(buf);
  while (len > 0) {
    ssize_t n = pread(fd, p, len, (off_t)off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= (size_t)n;
    off += (uint64_t)n;
  }
  return true;
}

void find_image_text() {
  s_image.done = true;
  // Load bias: where the program headers are, less where the file says they are.
  const auto *phdr = reinterpret_cast<const ElfW(Phdr) *>(getauxval(AT_PHDR));
  unsigned long phnum = getauxval(AT_PHNUM);
  if (!phdr || phnum == 0) return;
  uint64_t bias = 0, min_vaddr = UINT64_MAX;
  bool have_phdr = false;
  for (unsigned long i = 0; i < phnum; ++i) {
    if (phdr[i].p_type == PT_PHDR) {
      // With the headers at 0x555555554040 and p_vaddr 0x40, the bias is 0x555555554000; a section
      // at sh_addr 0x1060 then lies at 0x555555555060. An executable linked at fixed addresses
      // gets a bias of 0.
      bias = (uint64_t)(uintptr_t)phdr - phdr[i].p_vaddr;
      have_phdr = true;
    }
    if (phdr[i].p_type == PT_LOAD && phdr[i].p_vaddr < min_vaddr) min_vaddr = phdr[i].p_vaddr;
  }
  if (!have_phdr || min_vaddr == UINT64_MAX) return;
  long page = sysconf(_SC_PAGESIZE);
  // Rounds the lowest segment down to its page, where the mapping really starts; for 4096-byte
  // pages this clears the low 12 bits.
  s_image.base = bias + (min_vaddr & ~(uint64_t)(page - 1));

  int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ElfW(Ehdr) eh;
  bool ok = read_at(fd, &eh, sizeof eh, 0) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
            eh.e_shentsize == sizeof(ElfW(Shdr)) && eh.e_shstrndx < eh.e_shnum;
  ElfW(Shdr) strtab{};
  if (ok) ok = read_at(fd, &strtab, sizeof strtab, eh.e_shoff + (uint64_t)eh.e_shstrndx * sizeof(ElfW(Shdr)));
  for (unsigned i = 0; ok && i < eh.e_shnum; ++i) {
    ElfW(Shdr) sh;
    if (!read_at(fd, &sh, sizeof sh, eh.e_shoff + (uint64_t)i * sizeof sh)) break;
    char name[8] = {};
    // Six bytes take in the terminating zero, so ".text" matches but ".text.hot" does not. An
    // unreadable name skips just this section.
    if (sh.sh_name >= strtab.sh_size || !read_at(fd, name, 6, strtab.sh_offset + sh.sh_name)) continue;
    if (std::memcmp(name, ".text", 6) == 0 && sh.sh_size > 0) {
      s_image.lo = bias + sh.sh_addr;
      s_image.hi = s_image.lo + sh.sh_size;
      s_image.ok = true;
      break;
    }
  }
  close(fd);
}

}  // namespace

// ---- installation ------------------------------------------------------------------------
int plat_crash_set_soft_exit_handler(plat_signal_fn fn) {
  // Stored before the handler is installed, so a signal arriving straight away finds the callback.
  s_soft_exit_fn = fn;
  int e = install_unless_ignored(SIGINT, on_soft, SA_RESTART);
  return e ? e : install(SIGTERM, on_soft, SA_RESTART);
}

int plat_soft_exit_signalled(void) { return s_soft_signals.load() > 0 ? 1 : 0; }

int plat_crash_set_abort_handler(plat_crash_fn fn) {
  int e = ensure_alt_stack();
  if (e) return e;
  plat_image_text_range(nullptr, nullptr, nullptr);  // work it out now, outside any handler
  s_abort_fn = fn;
  return install(SIGABRT, on_fatal, SA_ONSTACK);
}

int plat_crash_set_fault_handler(plat_crash_fn fn) {
  int e = ensure_alt_stack();
  if (e) return e;
  plat_image_text_range(nullptr, nullptr, nullptr);
  s_fault_fn = fn;
  // Stops at the first failure; signals installed before it keep the new handler.
  for (int signo : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) {
    e = install(signo, on_fatal, SA_ONSTACK);
    if (e) return e;
  }
  return 0;
}

int plat_crash_set_console_handler(plat_console_fn fn) {
  s_console_fn = fn;
  int e = install_unless_ignored(SIGQUIT, on_soft, SA_RESTART);
  return e ? e : install_unless_ignored(SIGHUP, on_soft, SA_RESTART);
}

int plat_crash_quiet_errors(void) { return 0; }

int plat_crash_thread_init(void) {
  stack_t cur{};
  // Keeps an alternate stack the thread already has, so calling this again is harmless.
  if (sigaltstack(nullptr, &cur) == 0 && !(cur.ss_flags & SS_DISABLE)) return 0;
  void *mem = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return errno;
  int e = set_alt_stack(mem, kAltStackBytes);
  if (e) munmap(mem, kAltStackBytes);
  return e;
}

// ---- queries -----------------------------------------------------------------------------
int plat_mem_map_snapshot(void) {
  // Cleared first, so if the file can't be opened the map is empty and every plat_mem_query
  // returns 0. Each snapshot also overwrites the text that earlier query results point into.
  s_region_count = 0;
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t len = 0;
  // One byte is held back for the terminator. The loop is needed because reads of this file
  // usually return only part of it.
  while (len + 1 < kMapsBytes) {
    ssize_t n = read(fd, s_maps_text + len, kMapsBytes - 1 - len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    len += (size_t)n;
  }
  close(fd);
  s_maps_text[len] = '\0';
  char *p = s_maps_text, *end = s_maps_text + len;
  while (p < end) {
    char *eol = p;
    while (eol < end && *eol != '\n') ++eol;
    if (eol == end) break;  // a line cut short by the buffer's end
    parse_line(p, eol);
    p = eol + 1;
  }
  return s_region_count > 0;
}

int plat_mem_query(uint64_t addr, plat_mem_region *out) {
  // The kernel lists regions in address order.
  size_t lo = 0, hi = s_region_count;
  // Finds the first region whose end is above addr; ends are exclusive. With regions 0x1000-0x2000
  // and 0x3000-0x4000, address 0x2000 selects the second, and the start check below then rejects
  // it as lying in the gap.
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (s_regions[mid].end <= addr) lo = mid + 1;
    else hi = mid;
  }
  if (lo >= s_region_count || addr < s_regions[lo].start) return 0;
  const Region &r = s_regions[lo];
  if (out) {
    out->start = r.start;
    out->end = r.end;
    out->readable = r.r;
    out->writable = r.w;
    out->executable = r.x;
    out->image = r.image;
    // Subtracting the file offset gives the address of the file's first byte: a mapping at
    // 0x401000 with offset 0x1000 gives 0x400000.
    out->image_base = r.image ? r.start - r.offset : r.start;
    // Points into the snapshot's static text, so it holds only until the next
    // plat_mem_map_snapshot.
    out->path = r.path_off == 0xFFFFFFFFu ? "" : s_maps_text + r.path_off;
  }
  return 1;
}

// Any of the pointers may be null; the install functions pass three nulls just to fill the cache,
// so a later call from a handler only copies values.
int plat_image_text_range(uint64_t *base, uint64_t *text_lo, uint64_t *text_hi) {
  if (!s_image.done) find_image_text();
  if (base) *base = s_image.base;
  if (text_lo) *text_lo = s_image.lo;
  if (text_hi) *text_hi = s_image.hi;
  return s_image.ok;
}

uint64_t plat_crash_thread_id(void) { return (uint64_t)syscall(SYS_gettid); }

int plat_crash_write_file(const char *path, const void *data, size_t len) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int e = plat_crash_file_write(fd, data, len);
  int c = plat_crash_file_close(fd);
  // The file is closed even after a failed write, and the write's error takes precedence over the
  // close's.
  return e ? e : c;
}

int plat_crash_replace_file(const char *path, const char *tmp, const void *data, size_t len) {
  static char own[4096 + 32];
  if (!tmp) {
    // path, ".tmp-" and this process's id, formatted without the C library.
    static const char kMark[] = ".tmp-";
    const size_t n = strlen(path);
    // The 32 spare bytes in own hold the five-character mark, up to ten digits and the terminator.
    if (n > 4096) return ENAMETOOLONG;
    memcpy(own, path, n);
    memcpy(own + n, kMark, sizeof kMark - 1);
    size_t o = n + sizeof kMark - 1;
    char digits[16];
    int k = 0;
    // Digits come out lowest first and are copied back in reverse: process 4321 and path "/a/b"
    // give "/a/b.tmp-4321". That is the same directory as path, as rename can't cross file
    // systems.
    for (unsigned v = (unsigned)getpid(); k == 0 || v; v /= 10) digits[k++] = (char)('0' + v % 10);
    while (k > 0) own[o++] = digits[--k];
    own[o] = '\0';
    tmp = own;
  }
  int e = plat_crash_write_file(tmp, data, len);
  // path is touched only once the new data is completely written, so a failure before this leaves
  // the old file intact. errno is saved before unlink can change it.
  if (!e && rename(tmp, path) != 0) e = errno;
  if (e) unlink(tmp);
  return e;
}
