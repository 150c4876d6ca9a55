// The autocompile service: one compiler child at a time, its combined output read on a watch
// thread, announced shards loaded on a prepare thread and committed on the emulation thread at most
// one per VBlank, and each finished run judged with a backoff after failures.
#include "ramcode/autocompile.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "ramcode/overlay_loader.h"

namespace {

// Each run moves s_state from idle to running to done and back to idle. A request on the emulation
// thread clears the last run's state, then starts the child and both threads. Output passes
// through the line parser into s_raw, then the prepare thread into s_ready, and
// autocompile_poll_main commits it. s_out_lock guards the queues, the output and the run's
// counters; configuration and run history stay on the emulation thread. A configure call has to
// come first because it creates the lock, and polling must go on after the child exits, since the
// poll judges the run and returns the state to idle.
constexpr size_t kCmdMax = 4095;
constexpr size_t kPathMax = 511;
constexpr size_t kLineMax = 1023;
constexpr size_t kTailMax = 8192;
constexpr size_t kPublishPathMax = 767;
constexpr size_t kReasonMax = 599;
constexpr int kPrepareAttempts = 3;
// The trailing space is part of the match, so the path starts right after it.
constexpr const char *kPublished = "PSX_SHARD_PUBLISHED ";
constexpr const char *kResult = "PSX_SHARD_RESULT";

// The values index kStateNames, so both must keep the same order.
enum RunState { kIdle = 0, kRunning = 1, kDone = 2 };
const char *const kStateNames[] = {"idle", "running", "done"};

// These three adapt the loader's typed calls to the untyped handles of the operations table, which
// lets a test supply handles of its own.
void *loader_prepare(const char *path) { return overlay_loader_prepare_published(path); }
int loader_commit(void *p) { return overlay_loader_commit_published(static_cast<OverlayPreparedShard *>(p)); }
void loader_discard(void *p) { overlay_loader_discard_prepared(static_cast<OverlayPreparedShard *>(p)); }
const AutocompileLoaderOps kLoaderOps = {loader_prepare, loader_commit, loader_discard, overlay_loader_rescan};

// One announced shard. In s_raw only the path is set; prepared is filled before the node enters
// s_ready. Whoever takes a node off a queue must delete it.
struct PublishNode {
  void *prepared = nullptr;
  std::string path;
};

struct Result {
  bool seen = false;
  uint32_t ok = 0, failed = 0, skipped = 0;
};

// Configuration (emulation thread only).
std::string s_cmd;                 // the configured shell command, or the built one for display
std::vector<std::string> s_argv;   // the built command; empty for a shell command
std::string s_cwd, s_cache_dir, s_captures;
const AutocompileLoaderOps *s_ops = &kLoaderOps;
uint64_t (*s_clock)(void) = nullptr;

// The emulation thread stores running and idle; the prepare thread stores done once the input has
// ended and s_raw is empty.
std::atomic<int> s_state{kIdle};
std::atomic<int> s_last_exit{-1};
plat_thread *s_prepare_thread = nullptr;
plat_thread *s_watch_thread = nullptr;

// Guarded by s_out_lock.
plat_mutex *s_out_lock = nullptr;
plat_cond *s_publish_cv = nullptr;
// Set only while the child may still be killed: the watch thread clears it under the lock before
// freeing the process.
plat_process *s_proc = nullptr;
std::string s_out;   // the output tail
std::string s_line;  // the current line
bool s_line_overflow = false;
Result s_result;
uint32_t s_publish_parse_fail_run = 0, s_publish_drops_run = 0, s_publish_load_fail_run = 0;
std::deque<PublishNode *> s_raw, s_ready;
// s_ready_count mirrors s_ready and is 0 or 1; s_preparing and s_committing are flags that cover
// work done outside the lock.
uint32_t s_ready_count = 0, s_preparing = 0, s_committing = 0, s_ready_highwater = 0;
uint32_t s_prep_count = 0, s_prep_fail = 0, s_prep_retry = 0, s_prep_giveup = 0;
uint64_t s_prep_last_us = 0, s_prep_max_us = 0, s_prep_total_us = 0;
// s_input_done tells the prepare thread that no more lines will come; s_stop makes it leave
// without finishing the queue.
bool s_input_done = false, s_stop = false;

// Run history (emulation thread).
uint32_t s_runs = 0, s_fails = 0, s_rescans = 0, s_consecutive_fails = 0;
uint64_t s_shard_fail_total = 0;
uint64_t s_retry_not_before_ms = 0;
std::string s_degraded;
bool s_degraded_set = false;
bool s_warned = false;
int s_toolchain = -1;

uint64_t now_ms() { return s_clock ? s_clock() : plat_time_ms(); }

// A null lock means that nothing was configured or reset yet, which the poll, shutdown and status
// calls test for. The creation itself is unguarded, so it has to happen before the run threads
// exist.
void ensure_lock() {
  if (!s_out_lock) {
    s_out_lock = plat_mutex_create();
    s_publish_cv = plat_cond_create();
  }
}

struct Lock {
  Lock() { plat_mutex_lock(s_out_lock); }
  ~Lock() { plat_mutex_unlock(s_out_lock); }
  Lock(const Lock &) = delete;
  Lock &operator=(const Lock &) = delete;
};

// Longer text is cut at kReasonMax. Only autocompile_reset clears a recorded reason, so a later
// good run leaves it in place.
void set_degraded(const char *fmt, ...) {
  if (s_degraded_set)
    return;  // the first reason wins
  char buf[kReasonMax + 1];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  s_degraded = buf;
  s_degraded_set = true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_key_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_sep(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Digits at p into *out (at least one, fitting 32 bits); advances p.
bool take_u32(const char *&p, const char *end, uint32_t *out) {
  // On failure p may already have moved past some digits, so a caller has to give up on the whole
  // line.
  if (p >= end || !is_digit(*p))
    return false;
  uint64_t v = 0;
  while (p < end && is_digit(*p)) {
    v = v * 10 + uint64_t(*p - '0');
    // Testing after each digit keeps v far below the 64-bit limit however long the number is:
    // 4294967295 is taken, 4294967296 is refused.
    if (v > 0xFFFFFFFFull)
      return false;
    ++p;
  }
  *out = uint32_t(v);
  return true;
}

bool take_literal(const char *&p, const char *end, const char *lit) {
  const size_t n = strlen(lit);
  // The length test comes first so that memcmp cannot read past end; on a mismatch p stays where
  // it was.
  if (size_t(end - p) < n || memcmp(p, lit, n) != 0)
    return false;
  p += n;
  return true;
}

// "PSX_SHARD_RESULT ok=N failed=N skipped=N" with optional key=digits fields after it.
bool parse_result(const char *p, const char *end, Result *r) {
  // Values are collected in a local, so a malformed line leaves the caller's result untouched.
  Result v;
  if (!take_literal(p, end, "PSX_SHARD_RESULT ok=") || !take_u32(p, end, &v.ok) ||
      !take_literal(p, end, " failed=") || !take_u32(p, end, &v.failed) || !take_literal(p, end, " skipped=") ||
      !take_u32(p, end, &v.skipped))
    return false;
  for (;;) {
    if (p == end)
      break;
    if (!is_sep(*p))
      return false;
    while (p < end && is_sep(*p))
      ++p;
    if (p == end)
      break;
    const char *key = p;
    while (p < end && is_key_char(*p))
      ++p;
    uint32_t ignored;
    // Extra fields are checked but not kept: " ms=40" passes, while " ms=" or " ms=4x" rejects the
    // whole line, its three main counts included.
    if (p == key || p == end || *p != '=')
      return false;
    ++p;
    if (!take_u32(p, end, &ignored))
      return false;
  }
  v.seen = true;
  *r = v;
  return true;
}

// One finished line of child output (under the lock).
void handle_line_locked() {
  // The rest of an overlong line is gone, so it is not parsed at all. Any such line counts as a
  // parse failure, whether or not it was an announcement.
  if (s_line_overflow) {
    ++s_publish_parse_fail_run;
    return;
  }
  const char *p = s_line.data(), *end = p + s_line.size();
  const size_t pre = strlen(kPublished);
  // The size must exceed the prefix, so an announcement with an empty path is not queued.
  if (s_line.size() > pre && s_line.compare(0, pre, kPublished) == 0) {
    const size_t len = s_line.size() - pre;
    if (len > kPublishPathMax) {
      ++s_publish_parse_fail_run;
      return;
    }
    // An allocation failure becomes a counted drop, which later makes the run count as failed,
    // rather than an exception on the watch thread.
    PublishNode *node = new (std::nothrow) PublishNode;
    if (!node) {
      ++s_publish_drops_run;
      return;
    }
    node->path.assign(p + pre, len);
    s_raw.push_back(node);
    // Wakes the prepare thread, which may be waiting on an empty s_raw.
    plat_cond_signal(s_publish_cv);
    return;
  }
  Result r;
  // A line that does not parse is ordinary compiler output and is ignored; when several parse, the
  // last one stands.
  if (parse_result(p, end, &r))
    s_result = r;
}

void append_tail_locked(const char *data, size_t n) {
  // The raw bytes are kept, carriage returns included, and the oldest are dropped past kTailMax:
  // 8192 held plus 100 new erases the first 100.
  s_out.append(data, n);
  if (s_out.size() > kTailMax)
    s_out.erase(0, s_out.size() - kTailMax);
}

// Lines may be split across reads, so s_line and the overflow flag persist between calls. The loop
// handles lines first and adds the same bytes to the tail afterwards.
void feed_locked(const char *data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const char c = data[i];
    if (c == '\r')
      continue;
    if (c == '\n') {
      handle_line_locked();
      s_line.clear();
      s_line_overflow = false;
    } else if (s_line.size() < kLineMax) {
      s_line.push_back(c);
    } else {
      s_line_overflow = true;
    }
  }
  append_tail_locked(data, n);
}

// Owns proc from here on: it reads until the output ends or fails, reaps the child and frees it.
void watch_main(void *arg) {
  plat_process *proc = static_cast<plat_process *>(arg);
  char buf[1024];
  for (;;) {
    // The read is made without the lock, so a silent child does not hold up the emulation thread.
    const long n = plat_process_read(proc, buf, sizeof buf, -1);
    if (n <= 0)
      break;
    Lock lock;
    feed_locked(buf, size_t(n));
  }
  int status = -1;
  if (!plat_process_wait(proc, -1, &status))
    status = -1;
  {
    // Clearing s_proc under the lock before the free keeps autocompile_shutdown from killing a
    // process that is already released.
    Lock lock;
    if (!s_line.empty() || s_line_overflow)
      ++s_publish_parse_fail_run;  // a last line without its line feed
    s_proc = nullptr;
  }
  plat_process_free(proc);
  // The exit status is stored before s_input_done, because the prepare thread may report done as
  // soon as it sees that flag and the poll then reads the status.
  s_last_exit.store(status);
  Lock lock;
  s_input_done = true;
  plat_cond_broadcast(s_publish_cv);
}

void prepare_main(void *) {
  for (;;) {
    PublishNode *node = nullptr;
    {
      Lock lock;
      for (;;) {
        if (s_stop)
          return;
        // A new shard is taken only when none waits for its commit and no commit is running, so
        // prepare and commit never overlap and at most one prepared shard is held.
        if (!s_raw.empty() && s_ready_count == 0 && s_committing == 0)
          break;
        // Reached only between nodes, so done also means that nothing is being prepared. A last
        // shard may still wait in s_ready for the poll.
        if (s_input_done && s_raw.empty()) {
          s_state.store(kDone);
          return;
        }
        plat_cond_wait(s_publish_cv, s_out_lock);
      }
      node = s_raw.front();
      s_raw.pop_front();
      // Marks the node as in flight: it is in neither queue while the loader works on it unlocked.
      s_preparing = 1;
    }
    void *prepared = nullptr;
    uint64_t took_us = 0;
    uint32_t retries = 0;
    // Up to three attempts with 100 ms before the second and the third, so a path that keeps
    // failing costs 200 ms of sleep. A stop is noticed before each retry.
    for (int attempt = 0; attempt < kPrepareAttempts; ++attempt) {
      if (attempt > 0) {
        {
          Lock lock;
          if (s_stop)
            break;
        }
        ++retries;
        plat_sleep_ns(100ull * 1000 * 1000);
      }
      const uint64_t t0 = plat_time_ns();
      prepared = s_ops->prepare(node->path.c_str());
      // Overwritten by every attempt, so the timing statistics cover the last attempt only,
      // without the sleeps or earlier failures.
      took_us = (plat_time_ns() - t0) / 1000;
      if (prepared)
        break;
    }
    Lock lock;
    s_preparing = 0;
    s_prep_retry += retries;
    ++s_prep_count;
    s_prep_total_us += took_us;
    s_prep_last_us = took_us;
    if (took_us > s_prep_max_us)
      s_prep_max_us = took_us;
    // Giving up on one shard does not end the run; the load failure is counted and the loop goes
    // on with the next path.
    if (!prepared) {
      ++s_prep_fail;
      ++s_prep_giveup;
      ++s_publish_load_fail_run;
      delete node;
      plat_cond_broadcast(s_publish_cv);
      continue;
    }
    node->prepared = prepared;
    while (!s_stop && s_ready_count != 0)
      plat_cond_wait(s_publish_cv, s_out_lock);
    // The shard is in no queue yet, so discard_queues_locked could not find it and it must be
    // released here.
    if (s_stop) {
      s_ops->discard(prepared);
      delete node;
      return;
    }
    s_ready.push_back(node);
    s_ready_count = 1;
    s_ready_highwater = 1;
  }
}

// Both queues emptied (prepared shards discarded); under the lock.
void discard_queues_locked() {
  // Nodes in s_raw have no prepared shard, so only those from s_ready reach the loader's discard.
  for (auto *q : {&s_raw, &s_ready}) {
    for (PublishNode *n : *q) {
      if (n->prepared)
        s_ops->discard(n->prepared);
      delete n;
    }
    q->clear();
  }
  s_ready_count = 0;
  plat_cond_broadcast(s_publish_cv);
}

// Reads s_out without the lock. This holds because count_failed_run is called only when no run
// thread exists: after the join in the poll, or after a start that failed.
void print_tail_warning() {
  std::string tail = s_out.size() > 8191 ? s_out.substr(s_out.size() - 8191) : s_out;
  const char *suffix = "";
  if (tail.empty())
    tail = "    (no output captured)\n";
  else if (tail.back() != '\n')
    suffix = "\n";
  printf("ferrule: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
         "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
         "  frame times will be far worse than this build is capable of.\n"
         "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
         "  process working directory, and the recompiler and tools/compile_overlays.py it names must exist.\n"
         "  Last compiler output:\n%s%s",
         s_consecutive_fails, s_last_exit.load(), tail.c_str(), suffix);
  fflush(stdout);
}

void count_failed_run() {
  ++s_fails;
  // The wait uses the count before this failure: 1000 ms after the first, 2000 after the second,
  // 4000 after the third, up to 256000 after the ninth and 300000 from then on. The bound of 18
  // keeps the shift small.
  const uint32_t n = s_consecutive_fails;
  uint64_t wait = 300000;
  if (n == 0)
    wait = 1000;
  else if (n <= 18)
    wait = (1000ull << n) < 300000 ? (1000ull << n) : 300000;
  s_retry_not_before_ms = now_ms() + wait;
  // The counter stops at 31; the wait reached its ceiling long before that.
  if (s_consecutive_fails < 31)
    ++s_consecutive_fails;
  // The console warning appears once, at the third failure in a row. It is printed even if
  // set_degraded keeps an earlier reason.
  if (s_consecutive_fails >= 3 && !s_warned) {
    s_warned = true;
    set_degraded("overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to native "
                 "code, so overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in "
                 "game.toml: every path in it must resolve from the process working directory.",
                 s_consecutive_fails, s_last_exit.load());
    print_tail_warning();
  }
}

bool file_exists(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// The interpreter on PATH (or as given when it names a folder); "" when not found.
std::string resolve_interpreter(const std::string &name, const std::string &cwd) {
  if (name.empty())
    return "";
  // A name with a slash skips the PATH search, and a relative one is taken from the child's
  // working folder.
  if (name.find('/') != std::string::npos) {
    const std::string p = (name[0] == '/' || cwd.empty()) ? name : cwd + "/" + name;
    return access(p.c_str(), X_OK) == 0 ? p : "";
  }
  const char *path = getenv("PATH");
  std::string all = path ? path : "";
  size_t start = 0;
  // The last folder has no colon after it; end then becomes the size and start moves one past it,
  // which ends the loop. Empty entries are skipped.
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos)
      end = all.size();
    const std::string dir = all.substr(start, end - start);
    if (!dir.empty()) {
      const std::string p = dir + "/" + name;
      struct stat st;
      if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0)
        return p;
    }
    start = end + 1;
  }
  return "";
}

// A token of a shell command: the text between a leading double quote and the next, or up to a space.
std::string take_token(const std::string &s, size_t pos) {
  if (pos >= s.size())
    return "";
  // Quotes let a path contain spaces: "/opt/my tools/cc" yields the whole path. Without a closing
  // quote the rest of the string is taken.
  if (s[pos] == '"') {
    const size_t close = s.find('"', pos + 1);
    return s.substr(pos + 1, close == std::string::npos ? std::string::npos : close - pos - 1);
  }
  const size_t sp = s.find(' ', pos);
  return s.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
}

// The value given to option in the command; "" when the option is not there.
std::string option_value(const char *option) {
  // A built command is searched argument by argument, as "--recompiler path" or
  // "--recompiler=path". A shell command is only text, so there the first occurrence is used.
  if (!s_argv.empty()) {
    const size_t n = strlen(option);
    for (size_t i = 0; i < s_argv.size(); ++i) {
      const std::string &a = s_argv[i];
      if (a == option)
        return i + 1 < s_argv.size() ? s_argv[i + 1] : "";
      if (a.compare(0, n, option) == 0 && a.size() > n && a[n] == '=')
        return a.substr(n + 1);
    }
    return "";
  }
  size_t pos = s_cmd.find(option);
  if (pos == std::string::npos)
    return "";
  pos += strlen(option);
  while (pos < s_cmd.size() && (s_cmd[pos] == ' ' || s_cmd[pos] == '='))
    ++pos;
  return take_token(s_cmd, pos);
}

// Findings are only reported and recorded; autocompile_request does not look at them and still
// starts runs. The interpreter is checked first, so its reason wins over a missing path.
void check_configuration() {
  const std::string interp = s_argv.empty() ? take_token(s_cmd, 0) : s_argv[0];
  const std::string full = resolve_interpreter(interp, s_cwd);
  if (full.empty()) {
    set_degraded("overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run will fail and "
                 "overlay execution will stay in the interpreter.",
                 interp.c_str());
    printf("ferrule: overlay autocompile interpreter '%s' does not resolve on PATH \xe2\x80\x94 every compile run will "
           "fail.\n",
           interp.c_str());
  } else {
    printf("ferrule: overlay autocompile interpreter: %s\n", full.c_str());
  }
  for (const char *option : {"--recompiler", "--runtime-include"}) {
    const std::string token = option_value(option);
    if (token.empty())
      continue;
    // Relative paths are joined to s_cwd because the child is started in that folder.
    const std::string resolved = (token[0] == '/' || s_cwd.empty()) ? token : s_cwd + "/" + token;
    if (file_exists(resolved))
      continue;
    set_degraded("overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). Every compile will "
                 "fail and overlay execution will stay in the interpreter. Fix the path in [runtime] "
                 "overlay_autocompile_cmd, or build the recompiler where it points.",
                 option, token.c_str(), resolved.c_str());
    printf("ferrule: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
           "  Every overlay compile will fail and execution will stay in the interpreter.\n"
           "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a console.\n",
           option, token.c_str(), resolved.c_str());
  }
  fflush(stdout);
}

std::string cut(const char *s, size_t max) {
  std::string v = s ? s : "";
  if (v.size() > max)
    v.resize(max);
  return v;
}

// Clears what belongs to one run and leaves the history alone. It must not run beside live
// threads, as it takes back s_stop, and the queues must be emptied first, since only their count
// is reset here.
void reset_run_locked() {
  s_publish_parse_fail_run = s_publish_drops_run = s_publish_load_fail_run = 0;
  s_prep_count = s_prep_fail = s_prep_retry = s_prep_giveup = 0;
  s_prep_last_us = s_prep_max_us = s_prep_total_us = 0;
  s_ready_count = s_ready_highwater = 0;
  s_input_done = s_stop = false;
  s_line.clear();
  s_line_overflow = false;
  s_out.clear();
  s_result = Result{};
  s_last_exit.store(-1);
}

// A failed start after the child exists: the child killed and reaped, the prepare thread stopped.
void abort_start(plat_process *proc) {
  {
    Lock lock;
    s_proc = nullptr;
    s_stop = true;
    plat_cond_broadcast(s_publish_cv);
  }
  plat_process_kill(proc);
  int status;
  plat_process_wait(proc, -1, &status);
  plat_process_free(proc);
  if (s_prepare_thread) {
    plat_thread_join(s_prepare_thread);
    s_prepare_thread = nullptr;
  }
  s_state.store(kIdle);
}

// The caller must not hold s_out_lock: both threads need it to finish, so the join would never
// return.
void join_run_threads() {
  for (plat_thread **t : {&s_prepare_thread, &s_watch_thread}) {
    if (*t) {
      plat_thread_join(*t);
      *t = nullptr;
    }
  }
}

void escape_into(std::string &out, const std::string &text, size_t limit) {
  const size_t start = out.size();
  for (unsigned char c : text) {
    // The limit counts escaped output and is tested before each character, so an escape is never
    // split. The result can pass the limit by up to five bytes: 711 written plus a six-byte escape
    // gives 717.
    if (out.size() - start >= limit)
      break;
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\t': out += "\\t"; break;
    case '\r': break;
    default:
      // Control bytes and bytes from 0x80 up are escaped one at a time, which keeps the output
      // plain ASCII on one line.
      if (c < 0x20 || c >= 0x80) {
        char esc[8];
        snprintf(esc, sizeof esc, "\\u%04x", c);
        out += esc;
      } else {
        out += char(c);
      }
    }
  }
}

}  // namespace

extern "C" {

void autocompile_configure(const char *cmd, const char *cwd) {
  ensure_lock();
  s_cmd = cut(cmd, kCmdMax);
  // An empty s_argv is what marks the command as one for the shell, so a vector from an earlier
  // call has to go.
  s_argv.clear();
  s_cwd = cut(cwd, kPathMax);
  if (!s_cmd.empty())
    check_configuration();
}

void autocompile_configure_argv(const char *const *argv, const char *cwd) {
  ensure_lock();
  s_argv.clear();
  s_cmd.clear();
  for (const char *const *a = argv; a && *a; ++a) {
    s_argv.emplace_back(*a);
    if (!s_cmd.empty())
      s_cmd += ' ';
    // The quoted copy is for display and for autocompile_configured; the child is started from
    // s_argv.
    s_cmd += '"' + s_argv.back() + '"';
  }
  s_cwd = cut(cwd, kPathMax);
  if (!s_argv.empty())
    check_configuration();
}

void autocompile_set_cache_paths(const char *cache_dir, const char *captures) {
  s_cache_dir = cut(cache_dir, kPathMax);
  s_captures = cut(captures, kPathMax);
}

const char *autocompile_degraded_reason(void) { return s_degraded_set ? s_degraded.c_str() : nullptr; }

int autocompile_configured(void) { return s_cmd.empty() ? 0 : 1; }

// A finished run that the poll has not judged yet still counts as busy.
int autocompile_busy(void) { return s_state.load() != kIdle ? 1 : 0; }

// Returns 0 both when a run may not start now and when starting it failed; only the second adds to
// the failures and the backoff.
int autocompile_request(void) {
  if (s_cmd.empty() || s_state.load() != kIdle || now_ms() < s_retry_not_before_ms)
    return 0;
  {
    Lock lock;
    if (s_preparing || s_committing)
      return 0;
    discard_queues_locked();
    reset_run_locked();
  }
  std::vector<std::string> env_kv;
  if (!s_cache_dir.empty())
    env_kv.push_back("PSX_OVERLAY_CACHE_DIR=" + s_cache_dir);
  if (!s_captures.empty())
    env_kv.push_back("PSX_OVERLAY_CAPTURES=" + s_captures);
  env_kv.push_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
  env_kv.push_back("PSX_OVERLAY_FLAVOR=0");
  std::vector<const char *> env;
  // The pointers are taken once env_kv is complete, because a later push_back could move the
  // strings and leave them dangling.
  for (auto &kv : env_kv)
    env.push_back(kv.c_str());
  env.push_back(nullptr);
  std::vector<const char *> argv;
  if (s_argv.empty()) {
    argv = {"/bin/sh", "-c", s_cmd.c_str()};
  } else {
    for (auto &a : s_argv)
      argv.push_back(a.c_str());
  }
  argv.push_back(nullptr);

  plat_process_opts opts{};
  opts.cwd = s_cwd.empty() ? nullptr : s_cwd.c_str();
  opts.env = env.data();
  opts.capture_stdout = 1;
  // With both streams in one pipe, the tail also shows the compiler's diagnostics.
  opts.merge_stderr = 1;
  opts.lower_priority = 1;
  opts.isolate = 1;
  char err[256] = {0};
  plat_process *proc = plat_process_start(argv.data(), &opts, err, sizeof err);
  if (!proc) {
    {
      // The start error goes into the tail, so the warning and the status object can show why no
      // child ran.
      Lock lock;
      append_tail_locked(err, strlen(err));
    }
    count_failed_run();
    return 0;
  }
  {
    Lock lock;
    s_proc = proc;
  }
  // Must come before the threads start. The prepare thread may store done at once for a
  // short-lived child, and storing running after that would hide it, so the run would never be
  // judged.
  s_state.store(kRunning);
  ++s_runs;
  // The prepare thread comes first so that proc is handed to the watch thread as the last step
  // that can fail; abort_start can then still free it.
  s_prepare_thread = plat_thread_start_priority(prepare_main, nullptr, "overlay-publish", PLAT_THREAD_PRIORITY_LOW);
  if (s_prepare_thread)
    s_watch_thread = plat_thread_start_priority(watch_main, proc, "overlay-compile-watch", PLAT_THREAD_PRIORITY_LOW);
  if (!s_prepare_thread || !s_watch_thread) {
    abort_start(proc);
    count_failed_run();
    return 0;
  }
  return 1;
}

void autocompile_poll_main(void) {
  if (!s_out_lock)
    return;
  PublishNode *node = nullptr;
  {
    Lock lock;
    if (!s_ready.empty()) {
      node = s_ready.front();
      s_ready.pop_front();
      s_ready_count = 0;
      // Set in the same locked step that empties s_ready, so the prepare thread cannot start
      // another shard before the commit ends.
      s_committing = 1;
    }
  }
  if (node) {
    // The commit runs unlocked so that the watch thread can keep draining output. The handle
    // passes to the commit whatever it returns, as nothing discards it afterwards.
    const int r = s_ops->commit(node->prepared);
    delete node;
    Lock lock;
    if (r <= 0)
      ++s_publish_load_fail_run;
    s_committing = 0;
    plat_cond_broadcast(s_publish_cv);
    ++s_rescans;
  }
  if (s_state.load() != kDone)
    return;
  Result result;
  uint32_t protocol_faults;
  {
    Lock lock;
    // Done can be stored just after this call looked at s_ready, so a last shard may still be
    // waiting; a later poll commits it and then judges the run.
    if (!s_raw.empty() || !s_ready.empty() || s_preparing || s_committing)
      return;
  }
  join_run_threads();
  {
    Lock lock;
    if (!s_result.seen) {
      // A result line the live reader did not take (one without its line feed, say).
      const size_t at = s_out.rfind(kResult);
      if (at != std::string::npos) {
        size_t end = s_out.find('\n', at);
        if (end == std::string::npos)
          end = s_out.size();
        std::string line = s_out.substr(at, end - at < 255 ? end - at : 255);
        std::string clean;
        for (char c : line)
          if (c != '\r')
            clean += c;
        Result r;
        if (parse_result(clean.data(), clean.data() + clean.size(), &r))
          s_result = r;
      }
    }
    result = s_result;
    protocol_faults = s_publish_parse_fail_run + s_publish_drops_run + s_publish_load_fail_run;
  }
  if (result.seen)
    s_shard_fail_total += result.failed;
  s_state.store(kIdle);
  // Runs after failed runs as well, since some shards may have been built before the failure.
  s_ops->rescan();
  ++s_rescans;
  // All four must hold. A run with exit status 0 still counts as failed if its result line is
  // absent or a single announced shard could not be loaded.
  if (result.seen && result.failed == 0 && protocol_faults == 0 && s_last_exit.load() == 0) {
    s_consecutive_fails = 0;
    s_retry_not_before_ms = 0;
  } else {
    count_failed_run();
  }
}

void autocompile_shutdown(void) {
  if (!s_out_lock)
    return;
  {
    Lock lock;
    s_stop = true;
    plat_cond_broadcast(s_publish_cv);
    // Killing the child ends its output, which lets the watch thread leave its read; without this
    // the join below could wait for the whole compile.
    if (s_proc)
      plat_process_kill(s_proc);  // the whole process group
  }
  join_run_threads();
  {
    Lock lock;
    // The queues are emptied only after the join, when the prepare thread can no longer add to
    // them. The stopped run is not judged and adds no failure.
    if (!s_preparing && !s_committing)
      discard_queues_locked();
  }
  s_state.store(kIdle);
}

int autocompile_toolchain_available(void) {
  // The answer is kept until autocompile_reset, so later changes to PATH are not noticed.
  if (s_toolchain >= 0)
    return s_toolchain;
  s_toolchain = 0;
  const char *path = getenv("PATH");
  const std::string all = path ? path : "";
  size_t start = 0;
  while (start < all.size() && !s_toolchain) {
    size_t end = all.find(':', start);
    if (end == std::string::npos)
      end = all.size();
    const size_t len = end - start;
    if (len > 0 && len < 480) {
      for (const char *cc : {"gcc", "cc", "clang"}) {
        const std::string p = all.substr(start, len) + "/" + cc;
        struct stat st;
        if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0) {
          s_toolchain = 1;
          break;
        }
      }
    }
    start = end + 1;
  }
  return s_toolchain;
}

size_t autocompile_status_json(char *buf, size_t size) {
  std::string j = "{\"degraded\":";
  j += s_degraded_set ? "1" : "0";
  j += ",\"degraded_reason\":\"";
  escape_into(j, s_degraded, 712);
  const uint64_t now = now_ms();
  // Compared before subtracting because the values are unsigned: a deadline of 5000 at time 4200
  // gives 800, and at time 6000 it gives 0.
  const uint64_t retry = s_retry_not_before_ms > now ? s_retry_not_before_ms - now : 0;
  char num[1024];
  std::string tail;
  {
    if (s_out_lock)
      plat_mutex_lock(s_out_lock);
    snprintf(num, sizeof num,
             "\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,\"fails\":%u,\"rescans\":%u,\"last_exit\":%d,"
             "\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,\"shard_skipped\":%u,"
             "\"shard_fail_total\":%llu,\"shard_result_seen\":%d,\"publish_ready\":%u,"
             "\"publish_ready_highwater\":%u,\"publish_preparing\":%u,\"publish_prepare_count\":%u,"
             "\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,"
             "\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,"
             "\"output_tail\":\"",
             autocompile_configured(), kStateNames[s_state.load()], s_runs, s_fails, s_rescans, s_last_exit.load(),
             s_consecutive_fails, (unsigned long long)retry, s_result.ok, s_result.failed, s_result.skipped,
             (unsigned long long)s_shard_fail_total, s_result.seen ? 1 : 0, s_ready_count, s_ready_highwater,
             s_preparing, s_prep_count, s_prep_fail, s_prep_retry, s_prep_giveup,
             (unsigned long long)s_prep_total_us, (unsigned long long)s_prep_max_us,
             (unsigned long long)s_prep_last_us);
    tail = s_out.size() > 900 ? s_out.substr(s_out.size() - 900) : s_out;
    if (s_out_lock)
      plat_mutex_unlock(s_out_lock);
  }
  j += num;
  escape_into(j, tail, 2040);
  j += "\"}";
  if (buf && size) {
    // One byte is kept for the terminator: size 16 copies at most 15 characters. A return value of
    // size or more tells the caller that the object was cut.
    const size_t n = j.size() < size - 1 ? j.size() : size - 1;
    memcpy(buf, j.data(), n);
    buf[n] = '\0';
  }
  return j.size();
}

// Retry deadlines are kept in this clock's time, so changing it after a failure shifts the
// remaining wait.
void autocompile_set_clock(uint64_t (*now)(void)) { s_clock = now; }

// Only the pointer is kept, so the table must outlive its use. Change it while no run is active,
// because the prepare thread reads it without the lock.
void autocompile_set_loader_ops(const AutocompileLoaderOps *ops) { s_ops = ops ? ops : &kLoaderOps; }

void autocompile_reset(void) {
  // Stops the threads before any state is cleared. The clock and the loader operations stay as
  // they were set.
  autocompile_shutdown();
  ensure_lock();
  {
    Lock lock;
    discard_queues_locked();
    reset_run_locked();
  }
  s_cmd.clear();
  s_argv.clear();
  s_cwd.clear();
  s_cache_dir.clear();
  s_captures.clear();
  s_runs = s_fails = s_rescans = s_consecutive_fails = 0;
  s_shard_fail_total = 0;
  s_retry_not_before_ms = 0;
  s_degraded.clear();
  s_degraded_set = false;
  s_warned = false;
  s_toolchain = -1;
}

}  // extern "C"
