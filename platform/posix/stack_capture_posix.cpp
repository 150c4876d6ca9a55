// Thread stops and stack capture for freeze dumps, and the descriptor writes of the fatal paths.
// The stopped thread's handler only unwinds into static storage and spins on an atomic; naming
// the addresses (the loader's lock) happens after it has been released.
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

// ---- fatal-path files ----------------------------------------------------------------------
int plat_crash_file_create_new(const char *path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  return fd >= 0 ? fd : -errno;
}

int plat_crash_file_write(int fd, const void *data, size_t len) {
  const char *p = static_cast<const char *>(data);
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    p += n;
    len -= (size_t)n;
  }
  return 0;
}

int plat_crash_file_close(int fd) { return close(fd) == 0 ? 0 : errno; }

int plat_crash_file_remove(const char *path) { return unlink(path) == 0 ? 0 : errno; }

// ---- stack capture ---------------------------------------------------------------------------
namespace {

constexpr int kMaxFrames = 128;
constexpr int kHandlerFrames = 16;  // the handler's own frames above the interrupted one
// Longest a stopped thread waits for its release when the requester has gone quiet.
constexpr int kReleaseWaitSteps = 20000;  // of 50 us: one second
constexpr long kStepNs = 50 * 1000;

// The capture's states: the requester moves idle -> requested and back to idle when it has read
// the frames or given up; the handler moves requested -> capturing -> captured and waits while
// captured.
enum : int { kIdle = 0, kRequested = 1, kCapturing = 2, kCaptured = 3 };

std::atomic<int> s_state{kIdle};
std::atomic<uint64_t> s_target{0};
void *s_raw[kMaxFrames + kHandlerFrames];
uint64_t s_frames[kMaxFrames];
int s_count;
std::mutex s_capture_lock;  // one capture at a time
std::once_flag s_install_once;
int s_install_error = -1;

int stop_signal() { return SIGRTMAX - 2; }

uint64_t self_tid() { return (uint64_t)syscall(SYS_gettid); }

void pause_step() {
  timespec ts{0, kStepNs};
  nanosleep(&ts, nullptr);
}

uint64_t interrupted_pc(const void *uctx) {
#if defined(__x86_64__)
  return uctx ? (uint64_t)static_cast<const ucontext_t *>(uctx)->uc_mcontext.gregs[REG_RIP] : 0;
#else
  (void)uctx;
  return 0;
#endif
}

void on_stop(int, siginfo_t *, void *uctx) {
  int saved_errno = errno;
  int expected = kRequested;
  if (s_target.load(std::memory_order_acquire) != self_tid() ||
      !s_state.compare_exchange_strong(expected, kCapturing, std::memory_order_acq_rel)) {
    errno = saved_errno;
    return;
  }
  // The unwinder walks through the signal frame into the interrupted code; the frames above it
  // are this handler's.
  uint64_t pc = interrupted_pc(uctx);
  int n = backtrace(s_raw, kMaxFrames + kHandlerFrames);
  int first = -1;
  for (int i = 0; i < n && first < 0; ++i)
    if ((uint64_t)(uintptr_t)s_raw[i] == pc) first = i;
  int count = 0;
  if (first < 0) {
    if (pc) s_frames[count++] = pc;
  } else {
    for (int i = first; i < n && count < kMaxFrames; ++i) s_frames[count++] = (uint64_t)(uintptr_t)s_raw[i];
  }
  s_count = count;
  expected = kCapturing;
  if (s_state.compare_exchange_strong(expected, kCaptured, std::memory_order_acq_rel)) {
    for (int i = 0; i < kReleaseWaitSteps && s_state.load(std::memory_order_acquire) == kCaptured; ++i) pause_step();
  }
  errno = saved_errno;
}

void install_handler() {
  struct sigaction sa {};
  sa.sa_sigaction = on_stop;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  s_install_error = sigaction(stop_signal(), &sa, nullptr) == 0 ? 0 : errno;
  // The first unwind loads the unwinder's library: do it here, not in the handler.
  void *warm[4];
  (void)backtrace(warm, 4);
}

}  // namespace

int plat_thread_ref_self(plat_thread_ref *out) {
  if (!out) return 0;
  out->id = 0;
  std::call_once(s_install_once, install_handler);
  if (s_install_error != 0) return 0;
  out->id = self_tid();
  return 1;
}

int plat_thread_capture_stack(const plat_thread_ref *t, uint64_t *frames, int max, uint32_t timeout_ms) {
  if (!t || t->id == 0 || t->id == self_tid() || s_install_error != 0) return -1;
  std::lock_guard<std::mutex> lock(s_capture_lock);
  s_count = 0;
  s_target.store(t->id, std::memory_order_release);
  s_state.store(kRequested, std::memory_order_release);
  if (syscall(SYS_tgkill, (long)getpid(), (long)t->id, (long)stop_signal()) != 0) {
    s_state.store(kIdle, std::memory_order_release);
    return -1;
  }
  const uint64_t deadline = plat_time_ns() + (uint64_t)timeout_ms * 1000000ull;
  while (s_state.load(std::memory_order_acquire) != kCaptured && plat_time_ns() < deadline) pause_step();
  int n = -1;
  if (s_state.load(std::memory_order_acquire) == kCaptured) {
    n = s_count < max ? s_count : (max > 0 ? max : 0);
    if (n > 0 && frames) std::memcpy(frames, s_frames, (size_t)n * sizeof *frames);
  }
  // Releases a waiting handler; one that has not started yet finds nothing asked of it.
  s_state.store(kIdle, std::memory_order_release);
  s_target.store(0, std::memory_order_release);
  return n;
}

int plat_symbolize(uint64_t addr, plat_symbol *out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>((uintptr_t)addr), &info) == 0) return 0;
  if (info.dli_sname && info.dli_sname[0]) {
    out->name = info.dli_sname;
    out->addr = (uint64_t)(uintptr_t)info.dli_saddr;
  }
  if (info.dli_fname && info.dli_fname[0]) {
    out->module = info.dli_fname;
    out->module_base = (uint64_t)(uintptr_t)info.dli_fbase;
  }
  return out->module != nullptr;
}
