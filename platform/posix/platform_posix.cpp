// POSIX implementation of the platform layer (Linux).
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

extern char **environ;

// ---- time ---------------------------------------------------------------------------------
uint64_t plat_time_ns(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

uint64_t plat_time_ms(void) { return plat_time_ns() / 1000000ull; }

void plat_sleep_ns(uint64_t ns) {
  timespec ts{(time_t)(ns / 1000000000ull), (long)(ns % 1000000000ull)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void plat_sleep_precise_ns(uint64_t ns) {
  // The default slack lets a sleep end up to 50 us late, to batch wake-ups.
  static thread_local bool precise = false;
  if (!precise) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    precise = true;
  }
  // To an absolute end, in steps of at most 1 ms: on a busy machine a thread that wakes every
  // millisecond gets a processor sooner at the end than one that slept the whole time.
  constexpr uint64_t kStep = 1000000;
  const uint64_t end = plat_time_ns() + ns;
  for (uint64_t t = plat_time_ns(); t < end; t = plat_time_ns())
    plat_sleep_until_ns(end - t > kStep ? t + kStep : end);
}

void plat_sleep_until_ns(uint64_t when) {
  timespec ts{(time_t)(when / 1000000000ull), (long)(when % 1000000000ull)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// ---- threads ------------------------------------------------------------------------------
struct plat_thread {
  pthread_t id;
  plat_thread_fn fn;
  void *arg;
  int priority;
};

static void *thread_trampoline(void *p) {
  auto *t = static_cast<plat_thread *>(p);
  // Linux keeps a nice value per thread: raising it (which needs no privilege) lowers only this one.
  if (t->priority == PLAT_THREAD_PRIORITY_LOW) setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), 10);
  t->fn(t->arg);
  return nullptr;
}

static int s_fail_thread_starts;  // test hook: how many more starts fail

void plat_test_fail_thread_starts(int times) { s_fail_thread_starts = times > 0 ? times : 0; }

plat_thread *plat_thread_start(plat_thread_fn fn, void *arg, const char *name) {
  return plat_thread_start_priority(fn, arg, name, PLAT_THREAD_PRIORITY_NORMAL);
}

plat_thread *plat_thread_start_priority(plat_thread_fn fn, void *arg, const char *name, int priority) {
  if (s_fail_thread_starts > 0) {
    --s_fail_thread_starts;
    return nullptr;
  }
  auto *t = new plat_thread{{}, fn, arg, priority};
  if (pthread_create(&t->id, nullptr, thread_trampoline, t) != 0) {
    delete t;
    return nullptr;
  }
  if (name) {
    char shortname[16];
    snprintf(shortname, sizeof shortname, "%s", name);
    pthread_setname_np(t->id, shortname);
  }
  return t;
}

void plat_thread_join(plat_thread *t) {
  if (!t) return;
  pthread_join(t->id, nullptr);
  delete t;
}

uint64_t plat_thread_self_id(void) { return (uint64_t)pthread_self(); }

struct plat_mutex { pthread_mutex_t m; };
struct plat_cond { pthread_cond_t c; };

plat_mutex *plat_mutex_create(void) {
  auto *m = new plat_mutex;
  pthread_mutex_init(&m->m, nullptr);
  return m;
}
void plat_mutex_destroy(plat_mutex *m) {
  if (!m) return;
  pthread_mutex_destroy(&m->m);
  delete m;
}
void plat_mutex_lock(plat_mutex *m) { pthread_mutex_lock(&m->m); }
void plat_mutex_unlock(plat_mutex *m) { pthread_mutex_unlock(&m->m); }

plat_cond *plat_cond_create(void) {
  auto *c = new plat_cond;
  pthread_condattr_t a;
  pthread_condattr_init(&a);
  pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
  pthread_cond_init(&c->c, &a);
  pthread_condattr_destroy(&a);
  return c;
}
void plat_cond_destroy(plat_cond *c) {
  if (!c) return;
  pthread_cond_destroy(&c->c);
  delete c;
}
void plat_cond_wait(plat_cond *c, plat_mutex *m) { pthread_cond_wait(&c->c, &m->m); }
int plat_cond_wait_ms(plat_cond *c, plat_mutex *m, uint32_t ms) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ns = (uint64_t)ts.tv_nsec + (uint64_t)ms * 1000000ull;
  ts.tv_sec += (time_t)(ns / 1000000000ull);
  ts.tv_nsec = (long)(ns % 1000000000ull);
  return pthread_cond_timedwait(&c->c, &m->m, &ts) == ETIMEDOUT ? 0 : 1;
}
void plat_cond_signal(plat_cond *c) { pthread_cond_signal(&c->c); }
void plat_cond_broadcast(plat_cond *c) { pthread_cond_broadcast(&c->c); }

// ---- processes ----------------------------------------------------------------------------
struct plat_process {
  pid_t pid = -1;
  int out_fd = -1;
  int in_fd = -1;
  int exited = 0;
  int status = 0;
};

static void set_err(char *err, size_t errlen, const std::string &msg) {
  if (err && errlen) snprintf(err, errlen, "%s", msg.c_str());
}

constexpr unsigned kCloseRangeCloexec = 1u << 2;  // CLOSE_RANGE_CLOEXEC of linux/close_range.h

static int decode_status(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

plat_process *plat_process_start(const char *const *argv, const plat_process_opts *opts, char *err, size_t errlen) {
  plat_process_opts none{};
  if (!opts) opts = &none;
  if (!argv || !argv[0]) {
    set_err(err, errlen, "empty command");
    errno = EINVAL;
    return nullptr;
  }
  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  std::vector<std::string> envs;
  for (char **e = environ; *e; ++e) envs.emplace_back(*e);
  if (opts->env) {
    for (const char *const *e = opts->env; *e; ++e) {
      std::string kv(*e);
      std::string key = kv.substr(0, kv.find('=') + 1);
      bool replaced = false;
      for (auto &old : envs)
        if (old.compare(0, key.size(), key) == 0) { old = kv; replaced = true; }
      if (!replaced) envs.push_back(kv);
    }
  }
  std::vector<char *> envp;
  for (auto &s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);

  int outp[2] = {-1, -1}, inp[2] = {-1, -1}, errp[2] = {-1, -1};
  if ((opts->capture_stdout && pipe2(outp, O_CLOEXEC) != 0) || (opts->pipe_stdin && pipe2(inp, O_CLOEXEC) != 0) ||
      pipe2(errp, O_CLOEXEC) != 0) {
    const int reason = errno;
    set_err(err, errlen, std::string("pipe: ") + strerror(reason));
    for (int fd : {outp[0], outp[1], inp[0], inp[1], errp[0], errp[1]})
      if (fd >= 0) close(fd);
    errno = reason;
    return nullptr;
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    const int reason = errno;
    set_err(err, errlen, std::string("fork: ") + strerror(reason));
    for (int fd : {outp[0], outp[1], inp[0], inp[1], errp[0], errp[1]})
      if (fd >= 0) close(fd);
    errno = reason;
    return nullptr;
  }
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (opts->capture_stdout) {
      dup2(outp[1], 1);
      if (opts->merge_stderr) dup2(outp[1], 2);
    }
    if (opts->pipe_stdin) dup2(inp[0], 0);
    if (opts->isolate) {
      if (!opts->pipe_stdin) {
        int nul = open("/dev/null", O_RDONLY);
        if (nul >= 0 && nul != 0) {
          dup2(nul, 0);
          close(nul);
        }
      }
      // Everything above the standard three closes at exec (the error pipe still reports a failed exec).
      if (syscall(SYS_close_range, 3u, ~0u, kCloseRangeCloexec) != 0)
        for (int fd = 3; fd < 4096; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (opts->lower_priority) setpriority(PRIO_PROCESS, 0, 10);
    if (opts->cwd && chdir(opts->cwd) != 0) {
      int e = errno;
      (void)!write(errp[1], &e, sizeof e);
      _exit(127);
    }
    execvpe(argv[0], const_cast<char *const *>(argv), envp.data());
    int e = errno;
    (void)!write(errp[1], &e, sizeof e);
    _exit(127);
  }
  setpgid(pid, pid);
  close(errp[1]);
  if (outp[1] >= 0) close(outp[1]);
  if (inp[0] >= 0) close(inp[0]);
  int child_errno = 0;
  ssize_t n;
  while ((n = read(errp[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  close(errp[0]);
  if (n == (ssize_t)sizeof child_errno) {
    int st;
    waitpid(pid, &st, 0);
    if (outp[0] >= 0) close(outp[0]);
    if (inp[1] >= 0) close(inp[1]);
    set_err(err, errlen, std::string(argv[0]) + ": " + strerror(child_errno));
    errno = child_errno;
    return nullptr;
  }
  auto *p = new plat_process;
  p->pid = pid;
  p->out_fd = outp[0];
  p->in_fd = inp[1];
  return p;
}

long plat_process_read(plat_process *p, char *buf, size_t len, int timeout_ms) {
  if (!p || p->out_fd < 0) return 0;
  pollfd pfd{p->out_fd, POLLIN, 0};
  int r;
  while ((r = poll(&pfd, 1, timeout_ms)) < 0 && errno == EINTR) {
  }
  if (r == 0) return -1;
  ssize_t n;
  while ((n = read(p->out_fd, buf, len)) < 0 && errno == EINTR) {
  }
  return n < 0 ? 0 : (long)n;
}

long plat_process_write(plat_process *p, const void *buf, size_t len) {
  if (!p || p->in_fd < 0) return -1;
  size_t done = 0;
  while (done < len) {
    ssize_t n = write(p->in_fd, (const char *)buf + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += (size_t)n;
  }
  return (long)done;
}

void plat_process_close_stdin(plat_process *p) {
  if (p && p->in_fd >= 0) {
    close(p->in_fd);
    p->in_fd = -1;
  }
}

int plat_process_wait(plat_process *p, int timeout_ms, int *status) {
  if (!p) return 0;
  if (!p->exited) {
    uint64_t deadline = plat_time_ms() + (uint64_t)(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
      int st;
      pid_t r = waitpid(p->pid, &st, timeout_ms < 0 ? 0 : WNOHANG);
      if (r == p->pid) {
        p->exited = 1;
        p->status = decode_status(st);
        break;
      }
      if (r < 0 && errno != EINTR) {
        p->exited = 1;
        p->status = -1;
        break;
      }
      if (timeout_ms >= 0) {
        if (plat_time_ms() >= deadline) return 0;
        plat_sleep_ns(1000000);
      }
    }
  }
  if (status) *status = p->status;
  return 1;
}

void plat_process_kill(plat_process *p) {
  if (p && !p->exited && p->pid > 0) kill(-p->pid, SIGKILL);
}

int plat_process_pid(const plat_process *p) { return p ? p->pid : -1; }

void plat_process_free(plat_process *p) {
  if (!p) return;
  if (!p->exited) {
    plat_process_kill(p);
    plat_process_wait(p, -1, nullptr);
  }
  if (p->out_fd >= 0) close(p->out_fd);
  if (p->in_fd >= 0) close(p->in_fd);
  delete p;
}

int plat_run(const char *const *argv, const plat_process_opts *opts, int timeout_ms, char **out, size_t *outlen) {
  plat_process_opts o = opts ? *opts : plat_process_opts{};
  o.capture_stdout = 1;
  if (out) *out = nullptr;
  if (outlen) *outlen = 0;
  plat_process *p = plat_process_start(argv, &o, nullptr, 0);
  if (!p) return -1;
  std::string data;
  uint64_t deadline = plat_time_ms() + (uint64_t)(timeout_ms < 0 ? 0 : timeout_ms);
  char buf[4096];
  for (;;) {
    int left = -1;
    if (timeout_ms >= 0) {
      uint64_t now = plat_time_ms();
      if (now >= deadline) {
        plat_process_free(p);
        return -1;
      }
      left = (int)(deadline - now);
    }
    long n = plat_process_read(p, buf, sizeof buf, left);
    if (n == 0) break;
    if (n > 0) data.append(buf, (size_t)n);
  }
  int status = -1;
  int left = timeout_ms < 0 ? -1 : (int)(deadline > plat_time_ms() ? deadline - plat_time_ms() : 0);
  if (!plat_process_wait(p, left, &status)) {
    plat_process_free(p);
    return -1;
  }
  plat_process_free(p);
  if (out) {
    *out = (char *)malloc(data.size() + 1);
    memcpy(*out, data.data(), data.size());
    (*out)[data.size()] = 0;
  }
  if (outlen) *outlen = data.size();
  return status;
}

// ---- dynamic libraries ----------------------------------------------------------------------
plat_dynlib *plat_dynlib_open(const char *path, char *err, size_t errlen) {
  void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char *e = dlerror();
    set_err(err, errlen, e ? e : "dlopen failed");
    return nullptr;
  }
  return static_cast<plat_dynlib *>(h);
}

void *plat_dynlib_symbol(plat_dynlib *lib, const char *name) { return lib ? dlsym(lib, name) : nullptr; }

void plat_dynlib_close(plat_dynlib *lib) {
  if (lib) dlclose(lib);
}

// The export walk reads the library's ELF dynamic section: the symbol and string tables, with the
// symbol count from the SysV hash table (nchain) or, for GNU hash only, the highest chain end.
namespace {
template <typename T> const T *dyn_ptr(const link_map *lm, ElfW(Addr) v) {
  // The loader relocates these entries in place; a value still below the base is an offset.
  return reinterpret_cast<const T *>(v < lm->l_addr ? v + lm->l_addr : v);
}

uint32_t gnu_hash_symbol_count(const uint32_t *gh) {
  const uint32_t nbuckets = gh[0], symoffset = gh[1], bloom = gh[2];
  const uint32_t *buckets = gh + 4 + bloom * (sizeof(ElfW(Addr)) / 4);
  const uint32_t *chain = buckets + nbuckets;
  uint32_t last = 0;
  for (uint32_t b = 0; b < nbuckets; ++b)
    if (buckets[b] > last) last = buckets[b];
  if (last < symoffset) return symoffset;
  while (!(chain[last - symoffset] & 1u)) ++last;
  return last + 1;
}
}  // namespace

int plat_dynlib_exports(plat_dynlib *lib, plat_dynlib_export_fn fn, void *ctx) {
  link_map *lm = nullptr;
  if (!lib || dlinfo(lib, RTLD_DI_LINKMAP, &lm) != 0 || !lm || !lm->l_ld) return EINVAL;
  const ElfW(Sym) *symtab = nullptr;
  const char *strtab = nullptr;
  uint32_t count = 0;
  for (const ElfW(Dyn) *d = lm->l_ld; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_SYMTAB) symtab = dyn_ptr<ElfW(Sym)>(lm, d->d_un.d_ptr);
    else if (d->d_tag == DT_STRTAB) strtab = dyn_ptr<char>(lm, d->d_un.d_ptr);
    else if (d->d_tag == DT_HASH) count = dyn_ptr<uint32_t>(lm, d->d_un.d_ptr)[1];
  }
  if (!count)
    for (const ElfW(Dyn) *d = lm->l_ld; d->d_tag != DT_NULL; ++d)
      if (d->d_tag == DT_GNU_HASH) count = gnu_hash_symbol_count(dyn_ptr<uint32_t>(lm, d->d_un.d_ptr));
  if (!symtab || !strtab || !count) return ENOEXEC;
  for (uint32_t i = 1; i < count; ++i) {
    const ElfW(Sym) &s = symtab[i];
    const unsigned bind = ELF64_ST_BIND(s.st_info), type = ELF64_ST_TYPE(s.st_info);
    const unsigned vis = ELF64_ST_VISIBILITY(s.st_other);
    if (s.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
    if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) continue;
    if (vis != STV_DEFAULT && vis != STV_PROTECTED) continue;
    if (fn) fn(strtab + s.st_name, reinterpret_cast<void *>(lm->l_addr + s.st_value), ctx);
  }
  return 0;
}

// ---- fibers -------------------------------------------------------------------------------
struct plat_fiber {
  ucontext_t ctx;
  void *map = nullptr;  // stack mapping including the guard page
  size_t map_len = 0;
  plat_fiber_fn fn = nullptr;
  void *arg = nullptr;
  const void *stack_lo = nullptr;  // usable stack, for the address sanitizer's fiber tracking
  size_t stack_len = 0;
  void *asan_fake_stack = nullptr;
};

// The address sanitizer must be told about every stack switch, or it reports false errors on the
// other stack (and warns about swapcontext).
#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_start_switch_fiber(void **fake_stack_save, const void *bottom, size_t size);
extern "C" void __sanitizer_finish_switch_fiber(void *fake_stack_save, const void **bottom_old, size_t *size_old);
static void asan_start_switch(plat_fiber *from, const plat_fiber *to) {
  __sanitizer_start_switch_fiber(&from->asan_fake_stack, to->stack_lo, to->stack_len);
}
static void asan_finish_switch(plat_fiber *self) {
  __sanitizer_finish_switch_fiber(self->asan_fake_stack, nullptr, nullptr);
}
#else
static void asan_start_switch(plat_fiber *, const plat_fiber *) {}
static void asan_finish_switch(plat_fiber *) {}
#endif

static thread_local plat_fiber *t_current_fiber = nullptr;

plat_fiber *plat_fiber_convert_thread(void) {
  if (t_current_fiber) return t_current_fiber;
  auto *f = new plat_fiber;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void *lo = nullptr;
    size_t len = 0;
    if (pthread_attr_getstack(&attr, &lo, &len) == 0) {
      f->stack_lo = lo;
      f->stack_len = len;
    }
    pthread_attr_destroy(&attr);
  }
  t_current_fiber = f;
  return f;
}

static void fiber_start(unsigned hi, unsigned lo) {
  auto *f = reinterpret_cast<plat_fiber *>(((uintptr_t)hi << 32) | (uintptr_t)lo);
  asan_finish_switch(f);
  f->fn(f->arg);
  // A fiber's function must switch away and never return; there is no context to return to.
  fprintf(stderr, "ferrule: fiber function returned\n");
  abort();
}

plat_fiber *plat_fiber_create(size_t stack_bytes, plat_fiber_fn fn, void *arg) {
  long page = sysconf(_SC_PAGESIZE);
  size_t stack = (stack_bytes + (size_t)page - 1) & ~((size_t)page - 1);
  if (stack < (size_t)page * 4) stack = (size_t)page * 4;
  size_t len = stack + (size_t)page;
  void *map = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  mprotect(map, (size_t)page, PROT_NONE);  // guard page below the stack
  auto *f = new plat_fiber;
  f->map = map;
  f->map_len = len;
  f->fn = fn;
  f->arg = arg;
  if (getcontext(&f->ctx) != 0) {
    munmap(map, len);
    delete f;
    return nullptr;
  }
  f->ctx.uc_stack.ss_sp = (char *)map + page;
  f->ctx.uc_stack.ss_size = stack;
  f->stack_lo = f->ctx.uc_stack.ss_sp;
  f->stack_len = stack;
  f->ctx.uc_link = nullptr;
  uintptr_t v = (uintptr_t)f;
  makecontext(&f->ctx, (void (*)())fiber_start, 2, (unsigned)(v >> 32), (unsigned)(v & 0xFFFFFFFFu));
  return f;
}

void plat_fiber_switch(plat_fiber *to) {
  plat_fiber *from = t_current_fiber;
  if (!from || from == to) return;
  t_current_fiber = to;
  asan_start_switch(from, to);
  swapcontext(&from->ctx, &to->ctx);
  asan_finish_switch(from);  // back on this fiber
}

plat_fiber *plat_fiber_current(void) { return t_current_fiber; }

uintptr_t plat_stack_base(void) {
  if (const plat_fiber *f = t_current_fiber; f && f->stack_lo) return (uintptr_t)f->stack_lo + f->stack_len;
  // The main thread's attributes are read from /proc: once per thread.
  static thread_local uintptr_t t_base = 0;
  if (!t_base) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void *lo = nullptr;
      size_t len = 0;
      if (pthread_attr_getstack(&attr, &lo, &len) == 0) t_base = (uintptr_t)lo + len;
      pthread_attr_destroy(&attr);
    }
  }
  return t_base;
}

void plat_fiber_delete(plat_fiber *f) {
  if (!f || f == t_current_fiber) return;
  if (f->map) munmap(f->map, f->map_len);
  delete f;
}

// ---- files --------------------------------------------------------------------------------
static int s_fail_step;   // test hook: the write step that fails next, 0 for none
static int s_fail_times;  // how many more writes fail there

static bool fail_here(int step) {
  if (s_fail_times <= 0 || s_fail_step != step) return false;
  if (--s_fail_times == 0) s_fail_step = 0;
  return true;
}

void plat_test_fail_file_writes(int step, int times) {
  s_fail_step = times > 0 ? step : 0;
  s_fail_times = times > 0 ? times : 0;
}

static int write_all(int fd, const char *p, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = write(fd, p + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += (size_t)n;
  }
  return 0;
}

// The file a save lands in: path with its symbolic links followed (a dangling one names the file
// to create). 0, or ELOOP for a chain of links that does not end.
static int follow_links(const char *path, std::string &out) {
  out = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(out.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = readlink(out.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) return errno;
    std::string target(buf.data(), static_cast<size_t>(n));
    const size_t slash = out.rfind('/');
    if (target.empty() || target[0] != '/') target = (slash == std::string::npos ? "" : out.substr(0, slash + 1)) + target;
    out = target;
  }
  return ELOOP;
}

// Flushes the folder holding path, so a rename in it survives a power cut. File systems that
// cannot flush a folder are not an error.
static void flush_folder(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Temporaries are named after the writing process and locked (flock) by it from creation until
// they are renamed or removed, so a temporary nobody holds locked was left by a write that
// ended. The lock, not the id, is what tells: a process in another pid namespace sharing the
// folder can carry an id that names no process here, or one that does.
static constexpr char kTempMark[] = ".tmp-"; // then the writing process's id

// Both names are the same file now (a rename or a removal in between changes that).
static bool same_file(int fd, const char *path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && lstat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// File systems without flock (an NFS mount without its lock service, say).
static bool no_locks_here(int e) { return e == ENOLCK || e == EOPNOTSUPP || e == ENOTSUP || e == EINVAL; }

// Removes the temporary at path when no writer holds it: after a wait for its writer when wait
// is set, else only when it is free now. 1 when this call removed it, 0 when it had gone
// meanwhile (renamed or removed by its writer), -1 when it stays (held, not a regular file, or
// not removable; errno says why).
static int remove_unheld_temp(const char *path, bool wait) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  struct stat st;
  int result = -1, e = EEXIST;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) e = EISDIR;
  if (e == EEXIST && S_ISREG(st.st_mode)) {
    int r;
    while ((r = flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    // Locked by us, its writer has ended. Without locks on this file system, the caller's
    // verdict stands alone.
    if (r == 0 || no_locks_here(errno)) {
      if (!same_file(fd, path)) result = 0;
      else if (unlink(path) == 0) result = 1;
      else result = errno == ENOENT ? 0 : -1, e = errno;
    }
  }
  close(fd);
  if (result < 0) errno = e;
  return result;
}

// Creates the temporary beside path and locks it; its name lands in tmp. A temporary of that
// name already there is waited for, then taken over when its writer left it (ours from another
// thread, or one of a same-numbered process in another pid namespace). The fd, or -1 with errno.
static int create_temp(const char *path, std::string &tmp, mode_t mode) {
  tmp = std::string(path) + kTempMark + std::to_string(getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno != EEXIST || remove_unheld_temp(tmp.c_str(), true) < 0) return -1;
      continue;
    }
    int r;
    while ((r = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    const int e = r == 0 || no_locks_here(errno) ? 0 : errno;
    // A cleaner may have taken the file away before the lock: make another.
    if (!e && same_file(fd, tmp.c_str())) return fd;
    close(fd);
    if (e) return errno = e, -1;
  }
  errno = EBUSY;
  return -1;
}

// Ends a write begun by write_temp: the temporary is removed when the write failed (e), and its
// lock goes with the close. A failed close of a flushed file changes nothing on disk.
static void end_temp(int fd, const std::string &tmp, int e) {
  if (e) unlink(tmp.c_str());
  close(fd);
}

// Writes data to a fresh temporary file beside path and flushes it; its name lands in tmp and
// its fd, still open and locked, in fd (closed once the temporary has its final name or is gone).
// A new file gets 0644 less the umask; keep_mode, when given, is the mode of the file it replaces.
// On failure nothing is left behind.
static int write_temp(const char *path, const void *data, size_t len, std::string &tmp, int &fd,
                      const mode_t *keep_mode = nullptr) {
  fd = fail_here(PLAT_WRITE_FAIL_OPEN) ? (errno = EIO, -1) : create_temp(path, tmp, keep_mode ? 0600 : 0644);
  if (fd < 0) return errno;
  int e = 0;
  if (keep_mode && fchmod(fd, *keep_mode) != 0) e = errno;
  const char *p = static_cast<const char *>(data);
  if (!e && fail_here(PLAT_WRITE_FAIL_HALFWAY)) {
    write_all(fd, p, len / 2);
    e = EIO;
  } else if (!e) {
    e = write_all(fd, p, len);
  }
  if (!e && fail_here(PLAT_WRITE_FAIL_FLUSH)) e = EIO;
  if (!e && fsync(fd) != 0) e = errno ? errno : EIO;
  if (e) {
    end_temp(fd, tmp, e);
    fd = -1;
  }
  return e;
}

// Removes from folder dir (the current folder when empty) the temporaries left by ended writers
// beside the files whose names is_target accepts; how many went.
template <typename Accepts>
static int remove_stale_temps(const char *dir, const Accepts &is_target, const char *temp_mark = kTempMark) {
  DIR *d = opendir(*dir ? dir : ".");
  if (!d) return 0;
  const std::string folder = *dir ? std::string(dir) + "/" : std::string();
  int removed = 0;
  while (struct dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    const size_t mark = name.rfind(temp_mark);
    if (mark == std::string::npos || !is_target(name.substr(0, mark))) continue;
    // The writers' own form of the id: decimal, no leading zero.
    const std::string digits = name.substr(mark + std::strlen(temp_mark));
    if (digits.empty() || digits.size() > 9 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const pid_t pid = (pid_t)std::strtol(digits.c_str(), nullptr, 10);
    // A process running under that id keeps it, whatever it is (EPERM: another user's); so does
    // its writer's lock, which a process of another pid namespace holds as well.
    if (pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    const std::string path = folder + name;
    if (remove_unheld_temp(path.c_str(), false) == 1) ++removed;
  }
  closedir(d);
  return removed;
}

int plat_remove_stale_temps(const char *dir, int (*is_target)(const char *name)) {
  if (!dir || !is_target) return 0;
  return remove_stale_temps(dir, [&](const std::string &name) { return is_target(name.c_str()) != 0; });
}

int plat_remove_stale_temps_marked(const char *dir, const char *mark, int (*is_target)(const char *name)) {
  if (!dir || !mark || !*mark || !is_target) return 0;
  return remove_stale_temps(dir, [&](const std::string &name) { return is_target(name.c_str()) != 0; }, mark);
}

int plat_lock_path(const char *path) {
  if (!path) return errno = EINVAL, -1;
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int r;
  while ((r = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (r == 0) return fd;
  const int e = errno;
  close(fd);
  return errno = e, -1;
}

void plat_unlock_path(int handle) {
  if (handle >= 0) close(handle);
}

// Before a write of path: what killed writes of the same file left beside it goes.
static void remove_stale_temps_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  remove_stale_temps(dir.c_str(), [&](const std::string &name) { return name == base; });
}

int plat_write_file_atomic(const char *path, const void *data, size_t len) {
  std::string target;
  if (int e = follow_links(path, target)) return e;
  struct stat st;
  mode_t mode = 0;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // A device node or a FIFO is not replaced by a regular file.
    if (!S_ISREG(st.st_mode)) return EINVAL;
    mode = st.st_mode & 07777;
  }
  remove_stale_temps_of(target);
  std::string tmp;
  int fd = -1;
  if (int e = write_temp(target.c_str(), data, len, tmp, fd, exists ? &mode : nullptr)) return e;
  int e = 0;
  if (fail_here(PLAT_WRITE_FAIL_RENAME)) e = EIO;
  else if (rename(tmp.c_str(), target.c_str()) != 0) e = errno;
  end_temp(fd, tmp, e);
  if (!e) flush_folder(target);
  return e;
}

int plat_write_file_nofollow(const char *path, const void *data, size_t len) {
  struct stat st;
  mode_t mode = 0;
  const bool exists = lstat(path, &st) == 0;
  if (exists) {
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    mode = st.st_mode & 07777;
  }
  remove_stale_temps_of(path);
  std::string tmp;
  int fd = -1;
  if (int e = write_temp(path, data, len, tmp, fd, exists ? &mode : nullptr)) return e;
  // The rename replaces whatever has the name by then, a link too, and never writes through one.
  int e = 0;
  if (fail_here(PLAT_WRITE_FAIL_RENAME)) e = EIO;
  else if (rename(tmp.c_str(), path) != 0) e = errno;
  end_temp(fd, tmp, e);
  if (!e) flush_folder(path);
  return e;
}

int plat_write_file_new(const char *path, const void *data, size_t len) {
  remove_stale_temps_of(path);
  std::string tmp;
  int fd = -1;
  if (int e = write_temp(path, data, len, tmp, fd)) return e;
  // A hard link gives the complete file its name only when the name is still free.
  int e = 0;
  if (fail_here(PLAT_WRITE_FAIL_RENAME)) e = EIO;
  else if (link(tmp.c_str(), path) != 0) e = errno;
  if (e == EPERM || e == ENOTSUP || e == EOPNOTSUPP || e == ENOSYS) {
    // No hard links on this file system: claim the name exclusively and write in place.
    e = 0;
    int out = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
      e = errno;
    } else {
      e = write_all(out, static_cast<const char *>(data), len);
      if (!e && fsync(out) != 0) e = errno;
      if (close(out) != 0 && !e) e = errno;
      if (e) unlink(path);
    }
  }
  unlink(tmp.c_str());  // the temporary goes either way
  close(fd);
  if (!e) flush_folder(path);
  return e;
}

FILE *plat_fopen_regular(const char *path) {
  if (!path) return errno = EINVAL, nullptr;
  // Non-blocking, so a FIFO's open returns at once; the flag goes before the first read.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  int e = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EINVAL : 0;
  if (!e && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) e = errno;
  FILE *f = e ? nullptr : fdopen(fd, "rb");
  if (!f) {
    if (!e) e = errno;
    close(fd);
    errno = e;
  }
  return f;
}

int plat_is_regular_file(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int plat_append_file(const char *path, const void *data, size_t len) {
  struct stat st;
  const bool created = stat(path, &st) != 0;
  const int fd = fail_here(PLAT_WRITE_FAIL_OPEN) ? (errno = EIO, -1)
                                                 : open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  const char *p = static_cast<const char *>(data);
  int e = 0;
  if (fail_here(PLAT_WRITE_FAIL_HALFWAY)) {
    write_all(fd, p, len / 2);
    e = EIO;
  } else {
    e = write_all(fd, p, len);
  }
  if (!e && fail_here(PLAT_WRITE_FAIL_FLUSH)) e = EIO;
  if (!e && fsync(fd) != 0) e = errno ? errno : EIO;
  if (close(fd) != 0 && !e) e = errno;
  if (!e && created) flush_folder(path);
  return e;
}

// ---- folders and file moves ---------------------------------------------------------------
int plat_stat(const char *path, plat_file_stat *out) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return path ? errno : EINVAL;
  if (out) {
    out->is_dir = S_ISDIR(st.st_mode) ? 1 : 0;
    out->size = (uint64_t)st.st_size;
    out->mtime = (int64_t)st.st_mtime;
  }
  return 0;
}

int plat_mkdir(const char *path) {
  if (!path || !*path) return EINVAL;
  return mkdir(path, 0777) == 0 ? 0 : errno;
}

int plat_mkdir_private(const char *path) {
  if (!path || !*path) return EINVAL;
  return mkdir(path, 0700) == 0 ? 0 : errno;
}

int plat_path_private(const char *path) {
  struct stat st;
  if (!path || lstat(path, &st) != 0) return 0;
  return st.st_uid == geteuid() && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

int plat_real_path(const char *path, char *out, size_t size) {
  if (!path || !*path || !out || !size) return 0;
  char *r = realpath(path, nullptr);
  if (!r) return 0;
  const size_t n = strlen(r);
  const int ok = n < size;
  if (ok) memcpy(out, r, n + 1);
  free(r);
  return ok;
}

int plat_absolute_path(const char *path, char *out, size_t size) {
  if (!path || !*path || !out || !size) return 0;
  std::string whole;
  if (path[0] != '/') {
    char cwd[PLAT_PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    whole = cwd;
    whole += '/';
  }
  whole += path;
  // Fold the names: "." goes, ".." takes the name before it (none above the root).
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= whole.size()) {
    size_t end = whole.find('/', at);
    if (end == std::string::npos) end = whole.size();
    const std::string name = whole.substr(at, end - at);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    at = end + 1;
  }
  std::string r;
  for (const std::string &n : names) r += "/" + n;
  if (r.empty()) r = "/";
  if (r.size() >= size) return 0;
  memcpy(out, r.c_str(), r.size() + 1);
  return 1;
}

int plat_rename_noreplace(const char *from, const char *to) {
  if (!from || !to) return EINVAL;
#ifdef SYS_renameat2
  if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1u /* RENAME_NOREPLACE */) == 0) {
    flush_folder(to);
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // A file system without the no-replace move: a hard link fails when the name exists.
  if (link(from, to) != 0) return errno;
  if (unlink(from) != 0) {
    int e = errno;
    unlink(to);
    return e;
  }
  flush_folder(to);
  return 0;
}

int plat_list_dir(const char *dir, plat_dir_fn fn, void *ctx) {
  DIR *d = dir ? opendir(dir) : nullptr;
  if (!d) return dir ? errno : EINVAL;
  while (struct dirent *e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    if (fn) fn(e->d_name, ctx);
  }
  closedir(d);
  return 0;
}

// ---- large zero-filled memory ----------------------------------------------------------------

extern "C" void *plat_mem_zeroed(size_t bytes) {
  if (bytes == 0) return nullptr;
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

extern "C" void plat_mem_rezero(void *p, size_t bytes) {
  // A private anonymous mapping reads as zeros again after MADV_DONTNEED.
  if (p && bytes && madvise(p, bytes, MADV_DONTNEED) != 0) std::memset(p, 0, bytes);
}

extern "C" void *plat_mem_large(size_t bytes) {
  constexpr size_t kHuge = size_t(2) << 20;
  if (bytes < kHuge) return std::malloc(bytes ? bytes : 1);
  if (bytes > SIZE_MAX - kHuge) return nullptr;
  const size_t whole = (bytes + kHuge - 1) & ~(kHuge - 1);
  void *p = std::aligned_alloc(kHuge, whole);
  // Only a hint: without transparent huge pages the buffer is an ordinary one.
  if (p) (void)madvise(p, whole, MADV_HUGEPAGE);
  return p;
}
