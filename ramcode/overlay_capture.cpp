// Capture store of code loaded into RAM: snapshots, the commit routine, the history, the
// addendum and persisted copies, the DMA hooks with the preserve writer, and the block table.
#include "ramcode/overlay_capture.h"

#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "debug/fntrace.h"
#include "platform/platform.h"
#include "ramcode/overlay_autocapture.h"
#include "ramcode/overlay_capture_file.h"

namespace {

// Keeps a record of code that ran from RAM, so that it survives being overwritten. Before a
// transfer lands on pages with executed words, the DMA hook copies RAM and both bitmaps into a
// snapshot, queues it for the preserve writer thread and clears the marks of those pages. Each
// commit turns such a state into text, hashes it and writes a history file, the latest file if
// nothing newer holds it, and an addendum line. Nothing is recorded until capture is enabled and
// the game has started. Apart from this, a table keeps a copy of the blocks transferred, from
// which region checksums are computed.
constexpr uint32_t kBitmapBytes = kCaptureWordBitmapWords * 4;
constexpr uint32_t kLiveHistoryMax = 600; // persist folder and addendum path buffers

// ---- store state ----
std::string s_capture_path = "overlay_captures.json";
bool s_enabled;
// Set by the first non-empty transfer seen after the game has started. Until then the
// before-transfer hook and the final write do nothing.
bool s_active;
// The first number handed out is 1, so a snapshot always ranks above the initial latest sequence
// of 0.
std::atomic<uint32_t> s_snapshot_seq;
uint64_t s_latest_commit_seq;   // under s_commit_mutex
plat_mutex *s_commit_mutex;     // history, latest file, latest sequence
plat_mutex *s_addendum_mutex;   // the addendum step after a commit
std::atomic<int> s_fail_allocs;

struct History {
  bool enabled = false;
  std::string game_id, session_id, persist_dir, addendum_path;
  uint32_t sequence = 0;
  uint64_t last_signature = 0;
  bool have_last = false;
} s_history; // under s_addendum_mutex once writers run

// ---- the DMA block table ----
struct Block {
  uint32_t destination, length;
  uint8_t *bytes;
};
// Never destroyed: DMA can still land while the process exits, and the copies it holds stay
// reachable (a destroyed table would leave its copies behind unreferenced).
std::vector<Block> &s_blocks = *new std::vector<Block>;

// ---- the preserve writer ----
struct PreserveNode {
  // The node owns its snapshot from a successful enqueue until the writer frees both.
  OverlayCaptureSnapshot *snap;
  PreserveNode *next;
  uint32_t retries;
};
// Guards the queue, the stop flag and the thread pointer. It is not held while a snapshot is
// written, so the emulation thread can enqueue without waiting for the disk.
plat_mutex *s_preserve_mutex;
plat_cond *s_preserve_cond;
plat_thread *s_preserve_thread;
PreserveNode *s_queue_head, *s_queue_tail;
bool s_preserve_stop;

void *capture_alloc(size_t bytes) {
  // A failed exchange reloads n, so concurrent callers each use up one failure and the count
  // cannot drop below zero. With a count of 2, two calls return null and the third allocates.
  for (int n = s_fail_allocs.load(); n > 0;)
    if (s_fail_allocs.compare_exchange_weak(n, n - 1)) return nullptr;
  return std::malloc(bytes);
}

uint32_t next_sequence() { return s_snapshot_seq.fetch_add(1) + 1; }

// Creates what does not exist yet and keeps it, also through a reset. store_path calls this before
// it starts the writer, so the thread finds its mutex and condition ready.
void ensure_mutexes() {
  if (!s_commit_mutex) s_commit_mutex = plat_mutex_create();
  if (!s_addendum_mutex) s_addendum_mutex = plat_mutex_create();
  if (!s_preserve_mutex) s_preserve_mutex = plat_mutex_create();
  if (!s_preserve_cond) s_preserve_cond = plat_cond_create();
}

bool read_whole(const std::string &path, std::string &out) {
  FILE *f = plat_fopen_regular(path.c_str());
  if (!f) return false;
  out.clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  // fread returns 0 both at the end of the file and on an error; only the error makes the copy
  // unusable. On failure out may hold a part of the file.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool exists(const std::string &path) {
  plat_file_stat st;
  return plat_stat(path.c_str(), &st) == 0;
}

// The history copy of text with signature sig: true when it is there (written now or found).
bool write_history(const std::string &text, uint64_t sig, std::string &name) {
  const std::string dir = s_capture_path + ".d";
  plat_mkdir(dir.c_str()); // an existing one is fine
  const std::string hex = capture_hex64(sig);
  std::string held;
  // The signature names the file, but the bytes decide. If HEX.json holds other text, HEX-1.json
  // is tried, then HEX-2.json, until a name is free or holds the same text. A file that cannot be
  // read counts as different, so it is left alone.
  for (uint32_t suffix = 0;; ++suffix) {
    name = dir + "/" + hex + (suffix ? "-" + std::to_string(suffix) : std::string()) + ".json";
    if (exists(name)) {
      if (read_whole(name, held) && held == text) return true;
      continue;
    }
    const int e = plat_write_file_new(name.c_str(), text.data(), text.size());
    if (e == 0) return true;
    if (e == EEXIST) { // taken meanwhile (or a name stat does not see): the same bytes, else the next
      if (read_whole(name, held) && held == text) return true;
      continue;
    }
    std::fprintf(stderr, "ferrule: ERROR: additive capture history write failed: %s\n", name.c_str());
    return false;
  }
}

// Appends line to the addendum, after a newline when an earlier append was cut short.
bool append_addendum(const std::string &line) {
  const std::string &path = s_history.addendum_path;
  std::string data;
  plat_file_stat st;
  if (plat_stat(path.c_str(), &st) == 0 && st.size > 0) {
    FILE *f = plat_fopen_regular(path.c_str());
    // Starts as a newline, so a file that cannot be opened or positioned gets no extra one. The
    // size check above matters because an empty file has no last byte to seek to.
    int last = '\n';
    if (f && std::fseek(f, -1, SEEK_END) == 0) last = std::fgetc(f);
    if (f) std::fclose(f);
    if (last != '\n') data += '\n';
  }
  data += line;
  if (plat_append_file(path.c_str(), data.data(), data.size()) == 0) return true;
  std::fprintf(stderr, "ferrule: failed to append overlay capture history %s\n", path.c_str());
  return false;
}

// The addendum step of a commit (under s_addendum_mutex).
void addendum_step(const std::string &text, uint64_t sig, const char *reason, bool history_ok) {
  History &h = s_history;
  // Only the signature recorded last is compared: texts A, A, B, A give three lines, not four and
  // not two.
  if (!h.enabled || (h.have_last && h.last_signature == sig)) return;
  // Counted before anything is written, so a failed attempt uses up its number. A later try gets a
  // new one and with it a new persisted file name.
  ++h.sequence;
  const std::string hex = capture_hex64(sig);
  std::string head = "{\"schema\":\"ferrule overlay capture addendum v";
  const std::string rest = "\",\"game\":\"" + h.game_id + "\",\"session\":\"" + h.session_id +
                           "\",\"sequence\":" + std::to_string(h.sequence) + ",\"reason\":\"" + reason +
                           "\",\"fnv64\":\"" + hex + "\",";
  bool persisted = false;
  std::string persisted_name;
  if (!h.persist_dir.empty()) {
    char seq[16];
    std::snprintf(seq, sizeof seq, "%04u", h.sequence);
    persisted_name = h.persist_dir + "/" + h.game_id + "_" + h.session_id + "_" + seq + "_" + hex + ".json";
    persisted = plat_write_file_atomic(persisted_name.c_str(), text.data(), text.size()) == 0;
    if (!persisted) std::fprintf(stderr, "ferrule: failed to persist overlay capture snapshot %s\n", persisted_name.c_str());
  }
  // A version 2 line points to the persisted file. Without one, a version 1 line carries the
  // captures themselves, compacted so that their line breaks do not split the record.
  std::string line;
  if (persisted)
    line = head + "2" + rest + "\"snapshot\":\"" + capture_json_escape(persisted_name) + "\"}\n";
  else
    line = head + "1" + rest + "\"captures\":" + capture_compact_json(text) + "}\n";
  const bool ok = append_addendum(line);
  const bool persist_ok = h.persist_dir.empty() || persisted;
  // The signature is remembered only once the line is appended and a full copy exists: the
  // persisted file if a persist folder is set, else the history file. Otherwise the next commit of
  // the same text goes through this step again.
  if (ok && (persisted || (history_ok && persist_ok))) {
    h.last_signature = sig;
    h.have_last = true;
  }
}

// Holds a mutex for its scope.
struct Held {
  // Releasing in the destructor also covers a bad_alloc thrown in the middle of a commit, which
  // would otherwise leave the mutex locked for the next writer.
  plat_mutex *m;
  explicit Held(plat_mutex *mutex) : m(mutex) { plat_mutex_lock(m); }
  ~Held() { plat_mutex_unlock(m); }
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
};

// Writes and commits one capture file; its signature or 0. Memory that runs out drops it.
uint64_t write_and_commit(const uint32_t *pages, const uint32_t *dispatch, const uint32_t *exec, const uint8_t *ram,
                          const char *reason, uint64_t sequence) noexcept {
  try {
    const std::string text = capture_file_text(pages, dispatch, exec, ram, g_overlay_region_floor);
    const uint64_t sig = capture_signature(text.data(), text.size());
    // 0 is the failure result for callers, so a text that hashes to 0 cannot be reported as
    // committed and is dropped.
    if (sig == 0) return 0;
    ensure_mutexes();
    bool history_ok;
    {
      // The commit mutex is released before the addendum mutex is taken. The two are not nested
      // here, so they set up no lock order between them.
      Held commit(s_commit_mutex);
      std::string history_name;
      history_ok = write_history(text, sig, history_name);
      // Writers can finish out of order. If sequence 7 is committed before 5, then 5 still gets
      // its history file but leaves the latest file alone. Equality is let through so that a
      // retry, which keeps its sequence, can write the latest file again.
      if (sequence >= s_latest_commit_seq) {
        if (plat_write_file_atomic(s_capture_path.c_str(), text.data(), text.size()) == 0)
          s_latest_commit_seq = sequence;
        else
          std::fprintf(stderr, "ferrule: ERROR: latest capture write failed: %s\n", s_capture_path.c_str());
      }
    }
    {
      Held addendum(s_addendum_mutex);
      addendum_step(text, sig, reason, history_ok);
    }
    // Only the history copy decides success. A failed latest file or addendum line is reported on
    // stderr but does not make the preserve writer retry.
    return history_ok ? sig : 0;
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

// ---- the preserve writer ----
void preserve_writer(void *) {
  plat_mutex_lock(s_preserve_mutex);
  for (;;) {
    while (!s_queue_head && !s_preserve_stop) plat_cond_wait(s_preserve_cond, s_preserve_mutex);
    PreserveNode *node = s_queue_head;
    if (!node) break; // stop requested with the queue empty
    s_queue_head = node->next;
    if (!s_queue_head) s_queue_tail = nullptr;
    plat_mutex_unlock(s_preserve_mutex);
    // Passing the snapshot's own sequence keeps its place in time: a late retry cannot replace a
    // newer latest file.
    const uint64_t sig = write_and_commit_snapshot(node->snap, "preserve-outgoing", node->snap->sequence);
    plat_mutex_lock(s_preserve_mutex);
    if (sig) {
      capture_snapshot_free(node->snap);
      std::free(node);
      continue;
    }
    ++node->retries;
    // While the store is running, a failed snapshot is retried without limit. Once a stop is
    // requested, it is dropped if this failure brings its count to 5 or more, so that shutdown
    // ends even when the disk stays unwritable.
    if (!s_preserve_stop || node->retries < 5) {
      node->next = nullptr;
      if (s_queue_tail) s_queue_tail->next = node;
      else s_queue_head = node;
      s_queue_tail = node;
      // Waits 100, 200 and 300 ms after the first three failures and 1000 ms after later ones. The
      // sleep holds up the whole queue, but with the mutex released, so new snapshots can still be
      // added.
      const uint32_t ms = node->retries <= 3 ? 100 * node->retries : 1000;
      plat_mutex_unlock(s_preserve_mutex);
      plat_sleep_ns((uint64_t)ms * 1000000ull);
      plat_mutex_lock(s_preserve_mutex);
      continue;
    }
    std::fprintf(stderr, "ferrule: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
    capture_snapshot_free(node->snap);
    std::free(node);
  }
  plat_mutex_unlock(s_preserve_mutex);
}

// Starts the writer when it does not run; false when it cannot.
bool preserve_writer_start() {
  ensure_mutexes();
  plat_mutex_lock(s_preserve_mutex);
  if (!s_preserve_thread) {
    // A stop request that found no thread leaves this flag set. A new writer would then see a stop
    // with an empty queue and end at once.
    s_preserve_stop = false;
    s_preserve_thread =
        plat_thread_start_priority(preserve_writer, nullptr, "overlay-preserve-write", PLAT_THREAD_PRIORITY_LOW);
  }
  const bool running = s_preserve_thread != nullptr;
  plat_mutex_unlock(s_preserve_mutex);
  return running;
}

// Queues snap for the writer; false (snap still the caller's) when it cannot.
bool preserve_enqueue(OverlayCaptureSnapshot *snap) {
  // Each enqueue makes sure that a writer exists, so one stopped by an earlier drain is started
  // again. This comes before the node is linked, so no snapshot is queued without a thread to take
  // it.
  if (!preserve_writer_start()) return false;
  auto *node = static_cast<PreserveNode *>(capture_alloc(sizeof(PreserveNode)));
  if (!node) return false;
  *node = {snap, nullptr, 0};
  plat_mutex_lock(s_preserve_mutex);
  if (s_queue_tail) s_queue_tail->next = node;
  else s_queue_head = node;
  s_queue_tail = node;
  plat_cond_signal(s_preserve_cond);
  plat_mutex_unlock(s_preserve_mutex);
  return true;
}

// Returns once the writer has emptied the queue, by writing the snapshots or giving up on them.
void preserve_writer_stop() {
  if (!s_preserve_mutex) return;
  plat_mutex_lock(s_preserve_mutex);
  plat_thread *t = s_preserve_thread;
  s_preserve_stop = true;
  plat_cond_signal(s_preserve_cond);
  plat_mutex_unlock(s_preserve_mutex);
  if (!t) return;
  // Joined with the mutex released, because the writer needs it to drain the queue. The thread
  // pointer is cleared only afterwards, so no second writer is started in the meantime.
  plat_thread_join(t);
  plat_mutex_lock(s_preserve_mutex);
  s_preserve_thread = nullptr;
  s_preserve_stop = false;
  plat_mutex_unlock(s_preserve_mutex);
}

bool store_path(const char *path) {
  const std::string p = path && *path ? path : "overlay_captures.json";
  // The longest accepted path has 767 characters. A refused path leaves the previous one in force.
  if (p.size() >= OVERLAY_CAPTURE_PATH_MAX) {
    std::fprintf(stderr, "ferrule: overlay capture path is too long (%zu bytes)\n", p.size());
    return false;
  }
  s_capture_path = p;
  ensure_mutexes();
  preserve_writer_start();
  return true;
}

// Whether a word of pages first..last was executed. The page bitmap, set with every word bit and
// cleared with them (the bus filters stores by it too), rules out most blocks in one load.
bool any_executed(uint32_t first, uint32_t last) {
  // Steps through the range by groups of 32 pages, one bitmap word each. Pages 30 to 34 are tested
  // as 30..31 with mask 3 << 30, then as 32..34 with mask 7.
  for (uint32_t p = first; p <= last; p = (p | 31) + 1) {
    const uint32_t to = (p | 31) < last ? (p | 31) : last;
    const uint32_t span = to - p + 1;
    // A full group is handled apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t mask = (span == 32 ? ~0u : ((1u << span) - 1)) << (p & 31);
    uint32_t pages = g_dirty_ram_exec_page_bitmap[p >> 5] & mask;
    // Each round takes the lowest set page and then clears its bit. The 32 bitmap words of that
    // page confirm that a word in it was executed.
    for (; pages; pages &= pages - 1) {
      const uint32_t *w = &g_dirty_ram_exec_pc_bitmap[((p & ~31u) + (uint32_t)__builtin_ctz(pages)) * 32];
      uint32_t any = 0;
      for (int i = 0; i < 32; ++i) any |= w[i];
      if (any) return true;
    }
  }
  return false;
}

void clear_pages(uint32_t first, uint32_t last) {
  for (uint32_t p = first; p <= last; ++p) {
    // A page has 1024 words, so its marks fill 32 bitmap words, or 128 bytes. The page bit goes
    // with them, to stay in step with the word bits.
    std::memset(&g_dirty_ram_exec_pc_bitmap[p * 32], 0, 128);
    std::memset(&g_dirty_ram_dispatch_pc_bitmap[p * 32], 0, 128);
    g_dirty_ram_exec_page_bitmap[p >> 5] &= ~(1u << (p & 31));
  }
}

// Keeps what ran in pages first..last before a transfer overwrites them, then forgets it there.
__attribute__((noinline)) void preserve_outgoing(uint32_t first, uint32_t last) {
  const uint32_t span_start = first << 12, span_end = (last + 1) << 12;
  OverlayCaptureSnapshot *snap = capture_snapshot_create(span_start, span_end);
  // If no snapshot can be made or queued, the live state is written here on the calling thread,
  // because the bytes are gone once the transfer runs. The snapshot is freed first, which gives
  // its 2 MiB copy back before the text is built.
  if (!snap || !preserve_enqueue(snap)) {
    capture_snapshot_free(snap);
    uint32_t pages[OVERLAY_CAPTURE_PAGE_WORDS];
    capture_executed_pages(g_dirty_ram_exec_pc_bitmap, span_start, span_end, true, pages);
    if (!write_and_commit(pages, g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr(),
                          "preserve-sync-fallback", next_sequence()))
      std::fprintf(stderr, "ferrule: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
  }
  // Done even when nothing could be saved: marks left behind would be taken for executions of the
  // bytes that arrive next. Only the overwritten pages are cleared, not the neighbours a snapshot
  // also covers.
  clear_pages(first, last);
}

}  // namespace

extern "C" {

int overlay_capture_set_path(const char *path) { return store_path(path) ? 1 : 0; }

void overlay_capture_init(const char *folder) {
  store_path((std::string(folder ? folder : ".") + "/overlay_captures.json").c_str());
}

void overlay_capture_set_out_dir(const char *folder) { overlay_capture_init(folder); }

void overlay_capture_set_enabled(int enabled) { s_enabled = enabled != 0; }

void overlay_capture_configure_history(int enabled, const char *persist_dir, const char *game_id) {
  ensure_mutexes();
  plat_mutex_lock(s_addendum_mutex);
  History &h = s_history;
  // Each call begins a new session: the sequence restarts at 1 and the last signature is
  // forgotten, so an unchanged capture is recorded again.
  h = History{};
  h.enabled = enabled != 0;
  if (h.enabled) {
    h.game_id = capture_sanitize_game_id(game_id);
    if (persist_dir && *persist_dir) h.persist_dir = std::string(persist_dir).substr(0, kLiveHistoryMax - 1);
    // Taken from the capture path as it is now. A path set later does not move the addendum, so
    // the path has to be set before this call.
    h.addendum_path = capture_folder_of(s_capture_path) + "/overlay_captures.addendum.jsonl";
    char stamp[32];
    const time_t now = std::time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    h.session_id = std::string(stamp) + "-p" + std::to_string((int)getpid());
    std::printf("ferrule: durable overlay capture history enabled (%s%s%s)\n", h.addendum_path.c_str(),
                h.persist_dir.empty() ? "" : "; immutable dir=", h.persist_dir.c_str());
  }
  plat_mutex_unlock(s_addendum_mutex);
}

int overlay_capture_is_active(void) { return s_active ? 1 : 0; }

OverlayCaptureSnapshot *capture_snapshot_create(uint32_t start, uint32_t end) {
  if (!memory_get_ram_ptr()) return nullptr;
  auto *s = static_cast<OverlayCaptureSnapshot *>(capture_alloc(sizeof(OverlayCaptureSnapshot)));
  if (!s) return nullptr;
  // Zeroed before the buffers are allocated, so that after a partial failure capture_snapshot_free
  // passes null for the missing ones, which free ignores.
  std::memset(s, 0, sizeof *s);
  s->ram = static_cast<uint8_t *>(capture_alloc(kCaptureRamBytes));
  s->dispatch_bitmap = static_cast<uint32_t *>(capture_alloc(kBitmapBytes));
  s->exec_bitmap = static_cast<uint32_t *>(capture_alloc(kBitmapBytes));
  s->page_bitmap = static_cast<uint32_t *>(capture_alloc(OVERLAY_CAPTURE_PAGE_WORDS * 4));
  if (!s->ram || !s->dispatch_bitmap || !s->exec_bitmap || !s->page_bitmap) {
    capture_snapshot_free(s);
    return nullptr;
  }
  // All of RAM and both bitmaps are copied, so the writer can work on a fixed state while the
  // emulation goes on changing the live one.
  std::memcpy(s->ram, memory_get_ram_ptr(), kCaptureRamBytes);
  std::memcpy(s->dispatch_bitmap, g_dirty_ram_dispatch_pc_bitmap, kBitmapBytes);
  std::memcpy(s->exec_bitmap, g_dirty_ram_exec_pc_bitmap, kBitmapBytes);
  s->page_words = OVERLAY_CAPTURE_PAGE_WORDS;
  capture_executed_pages(s->exec_bitmap, start, end, true, s->page_bitmap);
  // Numbered last, so a snapshot that could not be made uses up no sequence.
  s->sequence = next_sequence();
  return s;
}

void capture_snapshot_free(OverlayCaptureSnapshot *snap) {
  if (!snap) return;
  std::free(snap->ram);
  std::free(snap->dispatch_bitmap);
  std::free(snap->exec_bitmap);
  std::free(snap->page_bitmap);
  std::free(snap);
}

uint64_t write_and_commit_snapshot(const OverlayCaptureSnapshot *snap, const char *reason, uint64_t sequence) {
  if (!snap) return 0;
  return write_and_commit(snap->page_bitmap, snap->dispatch_bitmap, snap->exec_bitmap, snap->ram, reason, sequence);
}

void overlay_capture_on_dma(uint32_t destination, uint32_t length, const uint8_t *source) {
  if (!s_enabled || length == 0 || !source) return;
  if (!s_active) {
    if (!fntrace_is_game_started()) return;
    s_active = true;
  }
  for (Block &b : s_blocks) {
    if (b.destination != destination) continue;
    // The same block loaded again to the same place needs no new copy. Entries are matched by
    // exact destination, so overlapping blocks with different starts stay separate.
    if (b.length == length && std::memcmp(b.bytes, source, length) == 0) return;
    auto *copy = static_cast<uint8_t *>(capture_alloc(length));
    if (!copy) return; // the entry stays as it was
    std::memcpy(copy, source, length);
    std::free(b.bytes);
    b.bytes = copy;
    b.length = length;
    return;
  }
  // A full table takes no new destinations, but the loop above still updates those it has.
  if (s_blocks.size() >= OVERLAY_CAPTURE_BLOCKS_MAX) return;
  auto *copy = static_cast<uint8_t *>(capture_alloc(length));
  if (!copy) return;
  std::memcpy(copy, source, length);
  try {
    s_blocks.push_back({destination, length, copy});
  } catch (const std::bad_alloc &) {
    std::free(copy); // no entry: the guest goes on
  }
}

// Has to run before the transfer writes to RAM, since the snapshot is taken from live memory.
void overlay_capture_before_dma(uint32_t destination, uint32_t length) {
  if (!s_enabled || !s_active || length == 0) return;
  // Reduces an address to its offset in RAM: 0x80010000 becomes 0x10000.
  destination &= kCaptureRamBytes - 1;
  // Added in 64 bits so that a large length cannot wrap; the end is then cut to the size of RAM,
  // which keeps the last page within the bitmaps.
  const uint64_t end64 = (uint64_t)destination + length;
  const uint32_t end = end64 > kCaptureRamBytes ? kCaptureRamBytes : (uint32_t)end64;
  // The end is exclusive, hence the -1: 0x800 bytes at 0x10800 end at 0x11000 and touch page 16
  // only. In the test below, pages 33 to 34 give the mask 3 << 1; for 32 pages, 2u << 31 wraps to
  // 0 and the subtraction gives all ones.
  const uint32_t first = destination >> 12, last = (end - 1) >> 12;
  // A block within 32 pages of one bitmap word (every sector): one load rules out most.
  if ((first >> 5) == (last >> 5) &&
      !(g_dirty_ram_exec_page_bitmap[first >> 5] & (((2u << (last - first)) - 1) << (first & 31))))
    return;
  if (any_executed(first, last)) preserve_outgoing(first, last);
}

void overlay_capture_write_json(void) {
  if (!s_active) return;
  uint32_t pages[OVERLAY_CAPTURE_PAGE_WORDS];
  // Covers all executed pages of RAM. The marks are not cleared, so a later call contains them
  // again.
  capture_executed_pages(g_dirty_ram_exec_pc_bitmap, 0, kCaptureRamBytes, false, pages);
  write_and_commit(pages, g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr(),
                   "shutdown-or-manual", next_sequence());
}

void overlay_capture_wait_pending(void) {
  int written = 0;
  // The job taken here is owned by this function: it is freed if already written, else passed to
  // the preserve writer, which frees it.
  if (OverlayCaptureSnapshot *job = overlay_autocapture_take_job(&written)) {
    if (written) capture_snapshot_free(job);
    else if (!preserve_enqueue(job)) {
      std::fprintf(stderr, "ferrule: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
      capture_snapshot_free(job);
    }
  }
  preserve_writer_stop();
}

uint32_t overlay_capture_count(void) { return (uint32_t)s_blocks.size(); }

uint32_t overlay_capture_get_region_crc(uint32_t start, uint32_t size) {
  auto *buf = static_cast<uint8_t *>(std::calloc(size ? size : 1, 1));
  if (!buf) return 0;
  const uint64_t end = (uint64_t)start + size;
  for (const Block &b : s_blocks) {
    // A block that starts before the region is left out even if it reaches into it. The 64-bit end
    // keeps regions near the top of the address space from wrapping.
    if (b.destination < start || b.destination >= end) continue;
    const uint32_t at = b.destination - start;
    // Cuts a block at the end of the region: with size 0x1000, a block of 0x1000 bytes at offset
    // 0x800 gives 0x800 bytes. Where blocks overlap, the later table entry wins.
    const uint32_t n = b.length < size - at ? b.length : size - at;
    std::memcpy(buf + at, b.bytes, n);
  }
  const uint32_t crc = (uint32_t)crc32(0L, buf, size);
  std::free(buf);
  return crc;
}

void overlay_capture_reset(void) {
  // Comes first because the writer uses the path, history and latest sequence reset below.
  preserve_writer_stop();
  for (Block &b : s_blocks) std::free(b.bytes);
  s_blocks.clear();
  s_enabled = s_active = false;
  s_snapshot_seq = 0;
  s_latest_commit_seq = 0;
  s_capture_path = "overlay_captures.json";
  s_history = History{};
  s_fail_allocs = 0;
}

void overlay_capture_test_fail_allocs(int n) { s_fail_allocs = n > 0 ? n : 0; }

}  // extern "C"
