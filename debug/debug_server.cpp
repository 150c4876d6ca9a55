// The debug server: the loopback listener and its io thread, the exchange with the emulation
// thread, the command table and dispatch, the reply writer, request values and escaping, the
// phase sampler, and the status queries.
//
// One connection carries one request line and gets one reply. The io thread reads the line,
// checks its token, answers a ping itself and hands anything else to the emulation thread, which
// runs the command at its next poll. Each hand-over is numbered: a request the io thread gave up
// on is withdrawn while not started, and a reply goes only to the connection that asked for it.
#include "debug/debug_server.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "cdrom/cdrom_diag.h"
#include "core/env_switches.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/psx_cycles.h"
#include "core/ramcode_hooks.h"
#include "debug/debug_cmd_render.h"
#include "debug/debug_cmd_devices.h"
#include "debug/debug_commands.h"
#include "debug/debug_server_cmd.h"
#include "debug/debug_stores.h"
#include "debug/fntrace.h"
#include "debug/profile_cmds.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_widescreen.h"
#include "platform/platform.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/overlay_loader.h"

extern "C" {
CPUState *debug_cpu_ptr;
uint32_t g_async_rfe_resume_pc;
PhaseSamplerState g_phase_sampler;
}

// ---- the command table ---------------------------------------------------------------------
extern "C" const DebugCommand s_commands[] = {
    // session, frames, memory and registers
    {"ping", cmd_ping},
    {"frame", cmd_frame},
    {"frame_fingerprint", cmd_frame_fingerprint},
    {"record_frame", cmd_record_frame},
    {"record_frame_dump", cmd_record_frame_dump},
    {"record_reads_dump", cmd_record_reads_dump},
    {"get_registers", cmd_get_registers},
    {"read_ram", cmd_read_ram},
    {"dump_ram", cmd_read_ram},
    {"write_ram", cmd_write_ram},
    {"mem_words", cmd_mem_words},
    {"synth_recurse", cmd_synth_recurse},
    {"savestate", cmd_savestate},
    {"savestate_status", cmd_savestate_status},
    {"pause", cmd_pause},
    {"continue", cmd_continue},
    {"step", cmd_step},
    {"run_to_frame", cmd_run_to_frame},
    {"history", cmd_history},
    {"get_frame", cmd_get_frame},
    {"frame_range", cmd_frame_range},
    {"frame_timeseries", cmd_frame_timeseries},
    {"first_failure", cmd_first_failure},
    {"read_frame_ram", cmd_read_frame_ram},
    {"set_snapshot", cmd_set_snapshot},
    {"get_snapshots", cmd_get_snapshots},
    {"quit", cmd_quit},
    {nullptr, nullptr},
};

// The tables of further command files, searched after s_commands in this order.
static const DebugCommand *const s_command_blocks[] = {
    // CPU, BIOS, threads and dispatch traces; write traces and watchpoints; read, MMIO, register,
    // cycle and PC probes
    g_debug_cpu_commands,
    g_debug_watch_commands,
    g_debug_probe_commands,
    // profiles and diagnostics; renderer diagnostics and screenshots
    g_debug_profile_commands,
    g_debug_render_commands,
    // CD-ROM, sound and audio
    g_debug_cdrom_audio_commands,
    // controller port, memory cards and input; interrupts, timers, DMA, GTE and hardware traces
    g_debug_pad_commands,
    g_debug_hw_commands,
    // GPU, geometry, widescreen and MDEC; RAM-code interpreter, breaks and watches; overlay loader
    // and autocompile
    g_debug_gpu_commands,
    g_debug_ramcode_commands,
    g_debug_overlay_commands,
};

namespace {

constexpr size_t kReqBytes = DEBUG_REQUEST_MAX + 1;  // the line and its NUL
constexpr size_t kReplyStart = 64 * 1024;            // the reply buffer's first capacity
constexpr uint64_t kPeerLineMs = 2000;               // a peer's whole line must arrive in this time
constexpr int kSendTimeoutMs = 2000;                 // one send waits at most this long for room
constexpr uint64_t kSendBudgetMs = 15000;            // a reply not out by then is cut off
constexpr size_t kSendChunk = 1 << 20;
constexpr int kCloseDrainMs = 200;                   // unread request bytes are drained this long
constexpr size_t kCloseDrainBytes = 1 << 20;         // and at most this many
constexpr size_t kMaxPeers = 64;                     // connections read at once
constexpr uint64_t kIdleWaitMs = 1000;               // the io thread looks at the running flag this often
constexpr size_t kTokenHex = 32;                     // characters of the request token
const char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
const char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

// Listener.
int s_port = DEBUG_SERVER_DEFAULT_PORT;
std::atomic<plat_socket> s_listen{PLAT_SOCKET_INVALID};
int s_last_error;

// The request token and its file.
char s_token[kTokenHex + 1];
bool s_token_file;

// The exchange. The mutex guards the request text, the state, the exchange numbers and the
// hand-over of the reply buffer; the handler runs without it.
plat_mutex *s_mutex;
plat_cond *s_req_cond;   // a request was posted (nothing waits on it: the emulation thread polls)
plat_cond *s_resp_cond;  // a request was answered or withdrawn, or the server stops
char s_io_req[kReqBytes];
std::atomic<int> s_io_state{0};  // 0 idle, 1 pending, 2 answered
uint64_t s_io_seq;               // the number of the exchange posted last
bool s_io_taken;                 // the emulation thread has begun running it
bool s_io_abandoned;             // its connection is gone: its reply is dropped
std::atomic<uint32_t> s_busy_timeout_ms{30000};
std::atomic<bool> s_running{false};
plat_thread *s_io_thread;
bool s_in_command;
uint64_t s_cmd_seq;              // the exchange the running command answers

// The reply being written (emulation thread) and the one being sent (io thread); swapped under
// the mutex when a request is answered.
struct Buffer {
  char *data = nullptr;
  size_t cap = 0, len = 0;
};
Buffer s_reply;
Buffer s_out;

std::atomic<uint64_t> s_send_ms{0};
plat_thread *s_sampler;

int s_fmv_quiet;
int s_fmv_allowed = -1;  // read once from PSX_DEBUG_FMV_QUIET

// ---- request lines ---------------------------------------------------------------------------

bool token_matches(const char *line) {
  char given[128];
  if (!json_get_str(line, "token", given, sizeof given)) return false;
  // The time taken depends on the token's length only, never on how much of it matches.
  const size_t n = std::strlen(given);
  unsigned diff = (unsigned)(n ^ kTokenHex);
  for (size_t i = 0; i < kTokenHex; ++i) diff |= (unsigned)(uint8_t)(i < n ? given[i] : 0) ^ (uint8_t)s_token[i];
  return diff == 0 && s_token[0] != '\0';
}

void send_all_blocking(plat_socket fd, const char *data, size_t len) {
  const uint64_t t0 = plat_time_ms();
  size_t done = 0;
  while (done < len && plat_time_ms() - t0 <= kSendBudgetMs) {
    const size_t chunk = len - done < kSendChunk ? len - done : kSendChunk;
    const long n = plat_tcp_send(fd, data + done, chunk, kSendTimeoutMs);
    if (n <= 0) break;
    done += (size_t)n;
    starvation_watchdog_heartbeat();
  }
  s_send_ms.fetch_add(plat_time_ms() - t0, std::memory_order_relaxed);
}

void send_text(plat_socket fd, const char *text) { send_all_blocking(fd, text, std::strlen(text)); }

void send_refusal(plat_socket fd, const char *line, const char *error) {
  char reply[160];
  std::snprintf(reply, sizeof reply, "{\"id\":%d,\"ok\":false,\"error\":\"%s\"}\n", json_get_int(line, "id", 0), error);
  send_text(fd, reply);
}

// Waits on the response condition while keep_waiting() holds, in waits of at most 1000 ms, until
// the busy timeout; false when it ran out. Called with the mutex held.
template <typename Keep>
bool wait_response(Keep keep_waiting) {
  const uint32_t limit = s_busy_timeout_ms.load();
  const uint32_t step = limit < 1000 ? limit : 1000;
  uint32_t waited = 0;
  while (keep_waiting() && s_running.load()) {
    if (!plat_cond_wait_ms(s_resp_cond, s_mutex, step)) {
      waited += step;
      if (waited >= limit) return false;
    }
  }
  return true;
}

// Hands the line to the emulation thread and sends its reply, or the busy reply.
void exchange(plat_socket fd, const char *line) {
  plat_mutex_lock(s_mutex);
  // A command the io thread gave up on may still be running: its reply is not this client's.
  wait_response([] { return s_io_state.load() != 0; });
  if (s_io_state.load() != 0) {
    plat_mutex_unlock(s_mutex);
    send_text(fd, kBusy);
    return;
  }
  std::memcpy(s_io_req, line, std::strlen(line) + 1);
  const uint64_t seq = ++s_io_seq;
  s_io_taken = false;
  s_io_abandoned = false;
  s_io_state.store(1);
  plat_cond_signal(s_req_cond);
  wait_response([] { return s_io_state.load() != 2; });
  bool answered = false;
  if (s_io_state.load() == 2 && s_io_seq == seq) {
    std::swap(s_out, s_reply);
    s_io_state.store(0);
    answered = true;
  } else if (!s_io_taken) {
    s_io_state.store(0);  // withdrawn before it started: it never runs
  } else {
    s_io_abandoned = true;  // running: the emulation thread drops its reply
  }
  plat_mutex_unlock(s_mutex);
  if (!answered) send_text(fd, kBusy);
  else if (s_out.len) send_all_blocking(fd, s_out.data, s_out.len);
}

// Answers one complete request: buf holds the n bytes read, NUL-terminated.
void serve_request(plat_socket fd, char *buf, size_t n) {
  char *lf = (char *)std::memchr(buf, '\n', n);
  if (!lf) {
    buf[DEBUG_REQUEST_MAX] = '\0';
    send_refusal(fd, buf, "request too long");
    return;
  }
  *lf = '\0';
  if (lf > buf && lf[-1] == '\r') lf[-1] = '\0';
  if (!token_matches(buf)) {
    send_refusal(fd, buf, "unauthorized");
    return;
  }
  if (std::strstr(buf, "\"ping\"")) {
    send_text(fd, kPong);
    return;
  }
  exchange(fd, buf);
}

// A connection the io thread holds: while its line comes in, the line so far and the time by
// which it must be whole; once answered, the drain of what the peer still sends (so the reply
// is not lost to a reset over unread bytes) until the peer closes or the drain's time is up.
struct Peer {
  plat_socket fd = PLAT_SOCKET_INVALID;
  uint64_t until = 0;
  bool draining = false;
  size_t n = 0, drained = 0;
  char *buf = nullptr;  // one byte more than a request may hold, so a line of exactly the limit shows its LF
};

void peer_close(Peer &p) {
  plat_tcp_close(p.fd);
  std::free(p.buf);
  p = Peer{};
}

// Reads what the peer has sent; a complete line is answered. False once the peer is done with.
bool peer_read(Peer &p) {
  if (p.draining) {
    char sink[4096];
    const long r = plat_tcp_recv_ready(p.fd, sink, sizeof sink);
    if (r == -2) return true;
    if (r > 0 && (p.drained += (size_t)r) < kCloseDrainBytes) return true;
    return false;
  }
  const long r = plat_tcp_recv_ready(p.fd, p.buf + p.n, kReqBytes - p.n);
  if (r == -2) return true;
  if (r <= 0) return false;  // closed or failed: no reply
  p.n += (size_t)r;
  p.buf[p.n] = '\0';
  if (p.n < kReqBytes && !std::memchr(p.buf + p.n - (size_t)r, '\n', (size_t)r)) return true;
  serve_request(p.fd, p.buf, p.n);
  plat_tcp_shutdown_send(p.fd);
  p.draining = true;
  p.until = plat_time_ms() + kCloseDrainMs;
  return true;
}

// Each connection is read as its bytes arrive, with a deadline of its own, so a peer that sends
// nothing holds up no other; the requests are answered one at a time, in the order their lines
// complete.
void io_thread_main(void *) {
  std::vector<Peer> peers;
  std::vector<plat_socket> socks;
  std::vector<unsigned char> ready;
  while (s_running.load()) {
    const plat_socket listener = s_listen.load();
    uint64_t now = plat_time_ms();
    uint64_t wait = kIdleWaitMs;
    socks.assign(1, listener);
    for (const Peer &p : peers) {
      socks.push_back(p.fd);
      const uint64_t left = p.until > now ? p.until - now : 0;
      if (left < wait) wait = left;
    }
    ready.assign(socks.size(), 0);
    if (plat_tcp_wait_readable(socks.data(), socks.size(), ready.data(), (int)wait) < 0) {
      plat_sleep_ns(5000000);
      continue;
    }
    if (!s_running.load()) break;
    const size_t held = peers.size();
    for (size_t i = 0; i < held; ++i)
      if (ready[i + 1] && !peer_read(peers[i])) peer_close(peers[i]);
    if (ready[0]) {
      // At most a table's worth at a time, so a flood of connections cannot keep the reads waiting.
      size_t took = 0;
      for (plat_socket fd; took < kMaxPeers && (fd = plat_tcp_accept_ready(listener)) != PLAT_SOCKET_INVALID;) {
        ++took;
        Peer p;
        p.fd = fd;
        p.until = plat_time_ms() + kPeerLineMs;
        p.buf = (char *)std::malloc(kReqBytes + 1);
        if (!p.buf) {
          plat_tcp_close(fd);
          continue;
        }
        // Past the limit the connection nearest its deadline gives way.
        std::erase_if(peers, [](const Peer &q) { return q.fd == PLAT_SOCKET_INVALID; });
        if (peers.size() >= kMaxPeers) {
          auto first = std::min_element(peers.begin(), peers.end(),
                                        [](const Peer &a, const Peer &b) { return a.until < b.until; });
          peer_close(*first);
          peers.erase(first);
        }
        peers.push_back(p);
      }
      if (!took) plat_sleep_ns(5000000);  // a failing accept is not retried at once
    }
    now = plat_time_ms();
    for (Peer &p : peers)
      if (p.fd != PLAT_SOCKET_INVALID && now >= p.until) peer_close(p);  // silent: closed without a reply
    std::erase_if(peers, [](const Peer &p) { return p.fd == PLAT_SOCKET_INVALID; });
  }
  for (Peer &p : peers) peer_close(p);
}

// ---- the phase sampler ---------------------------------------------------------------------

void phase_sampler_main(void *) {
  PhaseSamplerState &st = g_phase_sampler;
  for (;;) {
    plat_sleep_ns(1000000);
    const uint64_t s = plat_time_ms() / 1000;
    PhaseBucket &b = st.bucket[s & (PHASE_BUCKETS - 1)];
    if (b.second != s) b = PhaseBucket{s, 0, 0, 0, 0, 0, 0};
    ++b.samples;
    ++st.samples;
    switch (psx_exec_phase()) {
    case 1:
      ++b.interp;
      ++st.interp_samples;
      break;
    case 2: {
      ++b.native;
      ++st.native_set.total;
      if (const uint32_t a = overlay_loader_native_inprogress()) phase_hot_count(&st.native_set, a);
      break;
    }
    case 3: {
      ++b.statik;
      ++st.static_set.total;
      if (const uint32_t a = g_psx_last_fn_entry) phase_hot_count(&st.static_set, a);
      break;
    }
    case 4:
      ++b.gpu;
      break;
    default:
      break;
    }
    if (psx_get_in_exception()) ++b.exc;
  }
}

// ---- start-up ------------------------------------------------------------------------------

// A run that ends without the shutdown (a signal's soft exit) takes the token file along too.
void remove_token_file() {
  if (s_token_file) {
    std::remove(DEBUG_SERVER_TOKEN_FILE);
    s_token_file = false;
  }
}

bool make_token() {
  uint8_t raw[kTokenHex / 2];
  if (plat_random_bytes(raw, sizeof raw) != 0) return false;
  static const char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < sizeof raw; ++i) {
    s_token[2 * i] = hex[raw[i] >> 4];
    s_token[2 * i + 1] = hex[raw[i] & 15];
  }
  s_token[kTokenHex] = '\0';
  char text[kTokenHex + 2];
  std::snprintf(text, sizeof text, "%s\n", s_token);
  if (plat_write_file_private(DEBUG_SERVER_TOKEN_FILE, text, kTokenHex + 1) != 0) {
    s_token[0] = '\0';
    return false;
  }
  s_token_file = true;
  static bool at_exit = false;
  if (!at_exit) at_exit = std::atexit(remove_token_file) == 0;
  return true;
}

void close_listener() {
  const plat_socket fd = s_listen.exchange(PLAT_SOCKET_INVALID);
  plat_tcp_close(fd);
}

void buffer_free(Buffer &b) {
  std::free(b.data);
  b = Buffer{};
}

}  // namespace

extern "C" {

void debug_server_init(int port) {
  if (s_listen.load() != PLAT_SOCKET_INVALID) return;  // already listening
  if (port > 0) s_port = port;
  debug_session_arm_from_env();
  debug_pc_probe_arm_from_env();

  int step = 0, err = 0;
  const plat_socket fd = plat_tcp_listen_loopback(s_port, 16, &step, &err);
  if (fd == PLAT_SOCKET_INVALID) {
    s_last_error = err;
    if (step == 1) std::fputs("ferrule: debug server socket() FAILED\n", stdout);
    else std::printf("ferrule: debug server bind(%d) FAILED\n", s_port);
    std::fflush(stdout);
    return;
  }
  s_last_error = 0;
  if (!make_token()) {
    plat_tcp_close(fd);
    std::fputs("ferrule: debug server token file " DEBUG_SERVER_TOKEN_FILE " FAILED\n", stdout);
    std::fflush(stdout);
    return;
  }
  s_listen.store(fd);
  std::printf("ferrule: debug server LISTENING on 127.0.0.1:%d\n", s_port);
  std::fflush(stdout);
  // Its commands read the diagnostic rings that are off in normal play.
  fntrace_need(FNTRACE_NEED_DEBUG, 1);
  gpu_gp0_ring_set(1);
  gpu_ws_census_set(1);
  cdrom_debug_set_trace(1);

  if (!s_sampler) s_sampler = plat_thread_start(phase_sampler_main, nullptr, "psx-dbg-phase");

  if (!s_mutex) s_mutex = plat_mutex_create();
  if (!s_req_cond) s_req_cond = plat_cond_create();
  if (!s_resp_cond) s_resp_cond = plat_cond_create();
  if (!s_reply.data) {
    s_reply.data = (char *)std::malloc(kReplyStart);
    s_reply.cap = s_reply.data ? kReplyStart : 0;
    s_reply.len = 0;
  }
  if (s_mutex && s_req_cond && s_resp_cond && s_reply.data) {
    s_io_state.store(0);
    s_running.store(true);
    s_io_thread = plat_thread_start(io_thread_main, nullptr, "psx-dbg-io");
    if (!s_io_thread) s_running.store(false);
  }

  debug_session_reset();
  debug_watch_stores_init();
  fntrace_arm_from_env("PSX_FNTRACE_ARM");
  debug_cpu_stores_init();
  debug_watch_lists_init();
  debug_probe_stores_init();
  debug_watch_points_clear();
  // the event-callback walk ring
  debug_pad_stores_init();
  debug_gpu_stores_init();
}

void debug_server_shutdown(void) {
  s_running.store(false);
  const plat_socket fd = s_listen.load();
  plat_tcp_wake(fd);  // ends the io thread's accept
  if (s_io_thread) {
    plat_mutex_lock(s_mutex);
    plat_cond_broadcast(s_resp_cond);
    plat_mutex_unlock(s_mutex);
    plat_thread_join(s_io_thread);
    s_io_thread = nullptr;
  }
  close_listener();
  buffer_free(s_out);
  remove_token_file();
  s_token[0] = '\0';
}

void debug_server_poll(void) {
  starvation_watchdog_heartbeat();
  if (!s_mutex || s_in_command) return;
  // The idle path: one load, no lock.
  if (s_io_state.load(std::memory_order_acquire) != 1) return;
  static char line[kReqBytes];
  plat_mutex_lock(s_mutex);
  if (s_io_state.load() != 1 || s_io_taken) {
    plat_mutex_unlock(s_mutex);
    return;
  }
  std::memcpy(line, s_io_req, sizeof line);
  line[DEBUG_REQUEST_MAX] = '\0';
  s_io_taken = true;
  s_cmd_seq = s_io_seq;
  plat_mutex_unlock(s_mutex);

  s_reply.len = 0;
  s_in_command = true;
  if (line[0]) {
    char name[64];
    if (!json_get_str(line, "cmd", name, sizeof name)) {
      // A bare word: the line's first 63 characters up to the first space (the members, the
      // token among them, may follow it), trailing CR and spaces removed.
      std::snprintf(name, sizeof name, "%s", line);
      if (char *space = std::strchr(name, ' ')) *space = '\0';
      size_t n = std::strlen(name);
      while (n > 0 && (name[n - 1] == '\r' || name[n - 1] == ' ')) name[--n] = '\0';
    }
    const int id = json_get_int(line, "id", 0);
    if (const DebugCommandFn fn = debug_server_find_command(name)) {
      ++g_ls_suppress_record;  // the handler's own guest accesses are not the game's
      fn(id, line);
      --g_ls_suppress_record;
    } else {
      debug_server_send_error(id, "unknown command");
    }
  }
  s_in_command = false;
  debug_server_answer_now();
}

void debug_server_answer_now(void) {
  if (!s_mutex) return;
  plat_mutex_lock(s_mutex);
  if (s_io_state.load() == 1 && s_io_seq == s_cmd_seq) {
    if (s_io_abandoned) {
      s_io_state.store(0);  // nobody waits for it any more
      s_reply.len = 0;
    } else {
      s_io_state.store(2);
    }
    plat_cond_broadcast(s_resp_cond);
  }
  plat_mutex_unlock(s_mutex);
}

DebugCommandFn debug_server_find_command(const char *name) {
  for (const DebugCommand *c = s_commands; c->name; ++c)
    if (std::strcmp(c->name, name) == 0) return c->handler;
  for (const DebugCommand *block : s_command_blocks)
    for (const DebugCommand *c = block; c->name; ++c)
      if (std::strcmp(c->name, name) == 0) return c->handler;
  return nullptr;
}

size_t debug_server_command_list(const DebugCommand **out, size_t max) {
  size_t n = 0;
  const auto take = [&](const DebugCommand *c) {
    if (out && n < max) out[n] = c;
    ++n;
  };
  for (const DebugCommand *c = s_commands; c->name; ++c) take(c);
  for (const DebugCommand *block : s_command_blocks)
    for (const DebugCommand *c = block; c->name; ++c) take(c);
  return n;
}

void debug_server_get_status(int *listening, int *port, int *last_error) {
  if (listening) *listening = s_listen.load() != PLAT_SOCKET_INVALID ? 1 : 0;
  if (port) *port = s_port;
  if (last_error) *last_error = s_last_error;
}

int debug_server_is_connected(void) { return 0; }

void debug_server_set_cpu(CPUState *cpu) { debug_cpu_ptr = cpu; }
uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }
uint32_t debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }

uint64_t debug_server_get_tcp_stall_ms(void) { return s_send_ms.load(std::memory_order_relaxed); }
int debug_server_get_tcp_drops(void) { return 0; }

int debug_server_set_fmv_quiet(int on) {
  if (s_fmv_allowed < 0) s_fmv_allowed = psx_env_starts_with(PSX_ENV_DEBUG_FMV_QUIET, '0') ? 0 : 1;
  s_fmv_quiet = on && s_fmv_allowed ? 1 : 0;
  return s_fmv_quiet;
}
int debug_server_fmv_quiet(void) { return s_fmv_quiet; }

void debug_server_log_call_entry_fn(uint32_t addr) { g_psx_last_fn_entry = addr; }

void debug_server_set_busy_timeout_ms(uint32_t ms) { s_busy_timeout_ms.store(ms ? ms : 1); }

// ---- the reply writer ------------------------------------------------------------------------

void debug_server_send_line(const char *text) {
  if (!s_in_command || !text) return;
  const size_t tlen = std::strlen(text);
  const size_t need = s_reply.len + tlen + 2;
  if (need > s_reply.cap) {
    size_t cap = s_reply.cap ? s_reply.cap : kReplyStart;
    while (cap < need) cap *= 2;
    if (cap > DEBUG_REPLY_MAX) return;  // past 64 MiB: the line is dropped
    char *grown = (char *)std::realloc(s_reply.data, cap);
    if (!grown) return;
    s_reply.data = grown;
    s_reply.cap = cap;
  }
  std::memcpy(s_reply.data + s_reply.len, text, tlen);
  s_reply.data[s_reply.len + tlen] = '\n';
  s_reply.data[s_reply.len + tlen + 1] = '\0';
  s_reply.len += tlen + 1;
}

void debug_server_send_fmt(const char *fmt, ...) {
  static char buf[64 * 1024];  // emulation thread only; fibers have small stacks
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if ((size_t)n < sizeof buf) {
    debug_server_send_line(buf);
    return;
  }
  char *big = (char *)std::malloc((size_t)n + 1);
  if (!big) return;
  va_start(ap, fmt);
  std::vsnprintf(big, (size_t)n + 1, fmt, ap);
  va_end(ap);
  debug_server_send_line(big);
  std::free(big);
}

void debug_server_send_error(int id, const char *text) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, text);
}

// ---- request values ----------------------------------------------------------------------------

// The character after "key" and the spaces and colons that follow it; null when absent.
static const char *value_of(const char *line, const char *key) {
  if (!line || !key) return nullptr;
  char pat[130];
  const size_t klen = std::strlen(key);
  if (klen > 127) return nullptr;
  pat[0] = '"';
  std::memcpy(pat + 1, key, klen);
  pat[klen + 1] = '"';
  pat[klen + 2] = '\0';
  const char *p = std::strstr(line, pat);
  if (!p) return nullptr;
  p += klen + 2;
  while (*p == ' ' || *p == ':') ++p;
  return p;
}

int json_get_int(const char *line, const char *key, int def) {
  const char *p = value_of(line, key);
  if (!p) return def;
  if (*p == '"') ++p;
  if (!((*p >= '0' && *p <= '9') || *p == '-')) return def;
  char *end = nullptr;
  const long long v = std::strtoll(p, &end, 0);
  if (end == p) return def;
  if (v > 2147483647LL) return 2147483647;
  if (v < -2147483647LL - 1) return -2147483647 - 1;
  return (int)v;
}

char *json_get_str(const char *line, const char *key, char *buf, size_t size) {
  const char *p = value_of(line, key);
  if (!p || !buf || size == 0) return p ? buf : nullptr;
  size_t n = 0;
  if (*p == '"') {
    ++p;
    while (p[n] && p[n] != '"' && n + 1 < size) {
      buf[n] = p[n];
      ++n;
    }
    buf[n] = '\0';
    return buf;
  }
  if (*p == '\0' || *p == ',') {
    buf[0] = '\0';
    return buf;
  }
  size_t len = 0;
  bool digits = true;
  while (p[len] && p[len] != '}' && p[len] != ' ' && p[len] != ',') {
    if (p[len] < '0' || p[len] > '9') digits = false;
    ++len;
  }
  if (digits && len > 0) {
    unsigned long long v = 0;
    for (size_t i = 0; i < len; ++i) {
      const unsigned d = (unsigned)(p[i] - '0');
      v = v > (~0ull - d) / 10 ? ~0ull : v * 10 + d;
    }
    std::snprintf(buf, size, "0x%llX", v);
    return buf;
  }
  n = len < size - 1 ? len : size - 1;
  std::memcpy(buf, p, n);
  buf[n] = '\0';
  return buf;
}

int debug_get_addr(const char *line, const char *key, uint32_t *out) {
  char text[64];
  if (!json_get_str(line, key, text, sizeof text)) return 0;
  const char *p = text;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  if (out) *out = (uint32_t)std::strtoul(p, nullptr, 16);
  return 1;
}

int debug_arg_in_range(int id, const char *key, long long v, long long lo, long long hi) {
  if (v >= lo && v <= hi) return 1;
  debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s out of range (%lld..%lld)\"}", id, key, lo, hi);
  return 0;
}

void json_escape_string(char *out, const char *in) {
  constexpr size_t kMax = 1023;
  size_t o = 0;
  for (const char *p = in ? in : ""; *p; ++p) {
    const uint8_t c = (uint8_t)*p;
    char esc[8];
    size_t n;
    if (c == '"' || c == '\\') {
      esc[0] = '\\';
      esc[1] = (char)c;
      n = 2;
    } else if (c < 0x20) {
      std::snprintf(esc, sizeof esc, "\\u00%02X", c);
      n = 6;
    } else {
      esc[0] = (char)c;
      n = 1;
    }
    if (o + n > kMax) break;
    std::memcpy(out + o, esc, n);
    o += n;
  }
  out[o] = '\0';
}

void append_word_array(char *buf, size_t size, size_t *pos, const uint32_t *values, size_t count) {
  size_t p = *pos;
  auto put = [&](const char *fmt, uint32_t v) {
    if (p >= size) return;
    const int n = std::snprintf(buf + p, size - p, fmt, v);
    if (n > 0) p += (size_t)n < size - p ? (size_t)n : size - p - 1;
  };
  put("[", 0);
  for (size_t i = 0; i < count && p + 16 < size; ++i) put(i ? ",\"0x%08X\"" : "\"0x%08X\"", values[i]);
  put("]", 0);
  *pos = p;
}

// ---- files the commands write ------------------------------------------------------------------

int debug_file_name_ok(const char *name) {
  if (!name || !name[0] || name[0] == '.') return 0;
  for (const char *p = name; *p; ++p) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return 0;
  }
  return std::strlen(name) <= 255;
}

int debug_write_file(const char *name, const void *data, size_t len) {
  if (!debug_file_name_ok(name)) return 0;
  return plat_write_file_nofollow(name, data, len) == 0 ? 1 : 0;
}

// ---- thread-trace entries ----------------------------------------------------------------------

const char *thread_kind_name(uint32_t kind) {
  switch (kind) {
  case 1: return "save";
  case 2: return "restore";
  case 3: return "change_enter";
  case 4: return "invalid";
  case 5: return "same";
  case 6: return "inactive_current";
  case 7: return "target_missing";
  case 8: return "switch_to";
  case 9: return "switch_back";
  case 10: return "fiber_entry";
  case 11: return "fiber_done";
  case 12: return "fiber_return_restore";
  case 13: return "fiber_dispatch_exit";
  case 20: return "syscall3_enter";
  case 24: return "syscall3_enter_in_exc";
  case 26: return "fiber_dispatch_exit_in_exc";
  case 30: return "inexc_switch_escape";
  case 31: return "inexc_switch_defer";
  case 32: return "deferred_switch_escape";
  case 33: return "deferred_switch_stale";
  default: return "unknown";
  }
}

size_t append_thread_entry(char *buf, size_t pos, size_t size, const ThreadTraceEntry *e, int first) {
  if (!buf || !e || pos >= size) return pos;
  const int n = std::snprintf(
      buf + pos, size - pos,
      "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\","
      "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"current_ptr\":\"0x%08X\",\"target_pc\":\"0x%08X\","
      "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\","
      "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
      "\"s3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"saved_a0\":\"0x%08X\",\"saved_a1\":\"0x%08X\","
      "\"saved_a2\":\"0x%08X\",\"saved_a3\":\"0x%08X\",\"saved_s0\":\"0x%08X\",\"saved_s1\":\"0x%08X\","
      "\"saved_s2\":\"0x%08X\",\"saved_s3\":\"0x%08X\",\"saved_sp\":\"0x%08X\",\"saved_ra\":\"0x%08X\","
      "\"saved_pc\":\"0x%08X\",\"saved_sr\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\","
      "\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
      "\"frame\":%u,\"in_exc\":%u}",
      first ? "" : ",", (unsigned long long)e->seq, e->kind, thread_kind_name(e->kind), e->current_tcb,
      e->target_tcb, e->current_state, e->target_state, e->current_ptr, e->target_pc, e->func, e->store_pc, e->ra,
      e->sp, e->a0, e->a1, e->a2, e->a3, e->s0, e->s1, e->s2, e->s3, e->sr, e->epc, e->saved_a0, e->saved_a1,
      e->saved_a2, e->saved_a3, e->saved_s0, e->saved_s1, e->saved_s2, e->saved_s3, e->saved_sp, e->saved_ra,
      e->saved_pc, e->saved_sr, e->task_ptr, e->task_state, e->task_mode, e->task_submode, e->istat, e->imask,
      e->frame, (unsigned)e->in_exc);
  return n > 0 ? pos + (size_t)n : pos;
}

// ---- the phase sampler's hot sets --------------------------------------------------------------

void phase_hot_count(PhaseHotSet *set, uint32_t addr) {
  if (!set || !addr) return;
  const uint32_t h = (addr >> 2) * 0x9E3779B1u;
  for (uint32_t k = 0; k < PHASE_HOT_PROBES; ++k) {
    PhaseHotSlot &s = set->slot[(h + k) & (PHASE_HOT_SLOTS - 1)];
    if (s.addr == addr) {
      ++s.count;
      return;
    }
    if (s.addr == 0) {
      s.addr = addr;
      s.count = 1;
      return;
    }
  }
  ++set->dropped;
}

}  // extern "C"
