// Data shards: the memoised effect of one call of a pure guest routine (the bytes it read with
// their values, the bytes it wrote with their final values, the caller-saved registers and its
// cycle cost), captured through the bus hooks, kept in 64 buckets and in ".dss" files per game,
// and replayed when the routine is entered again with the same arguments and input bytes.
#include "cdrom/data_shards.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "cdrom/crc32.h"
#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "core/psx_cycles.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kScratchBase = 0x200000u;
// Positions number both memories in one range, 0 to 0x2003FF, so one flag array serves them: RAM
// offset 0x10 is position 0x10 and scratchpad address 0x1F800010 is position 0x200010.
constexpr uint32_t kPositions = 0x200400u; // RAM then scratchpad
constexpr uint32_t kPageBits = 12;
constexpr uint32_t kPages = (kPositions + (1u << kPageBits) - 1) >> kPageBits; // 513
constexpr int kBuckets = 64;
constexpr int kTouchBudget = 0x400000;
constexpr uint32_t kCreditStep = 2048;
constexpr int kRegs = 19; // r1..r15, r24, r25, hi, lo
constexpr size_t kHeaderBytes = 32;
// 32 header bytes, 4 arguments of 4 bytes and 19 registers of 4 bytes: 32 + 16 + 76 = 124. A
// change to kRegs or the header changes this and the file layout together.
constexpr size_t kFixedBytes = 124; // header, arguments and registers

struct Run {
  uint32_t pos, len;
};

// One recorded call. It applies only when key, args and each byte of the read runs match the
// present state; the byte vectors hold the contents of their runs back to back, without gaps.
struct DataShard {
  uint32_t key = 0;
  uint32_t args[4] = {};
  // Over read_bytes; it forms the second half of the file name and plays no part in matching.
  uint32_t crc = 0;
  uint64_t cycles = 0;
  std::vector<Run> read_runs, write_runs;
  std::vector<uint8_t> read_bytes, write_bytes;
  uint32_t regs[kRegs] = {};
  uint64_t uses = 0;
  DataShard *next = nullptr;
};

// The values index Stats::poison, so a new cause needs a larger array there.
enum Cause { kCauseMmio, kCauseDma, kCauseThread, kCauseBudget, kCauseStale };

struct Stats {
  uint64_t enters, replays, armed, ok, poisoned, verify_fail, bytes_replayed, cyc_credited;
  uint32_t last_key, last_poison_key, shards, poison[5];
};

Stats s_st;
int32_t s_enabled;
DataShard *s_buckets[kBuckets];
std::string s_dir;
// Keys whose files were already looked for, so the folder is scanned at most once a key.
std::unordered_set<uint32_t> s_loaded_keys;

// The armed capture.
CPUState *s_cpu;
// The return address and stack pointer at entry tell this call's own return from the returns of
// calls nested in it.
uint32_t s_key, s_ra, s_sp, s_args[4];
uint64_t s_start_cycle;
int32_t s_poisoned;
// One entry a position. s_first_value holds meaning only where s_read_flag is set, so it needs no
// clearing. The three are allocated together or not at all, which lets capturing() test just one.
std::unique_ptr<uint8_t[]> s_read_flag, s_write_flag, s_first_value;
std::vector<uint32_t> s_pages;
uint8_t s_page_touched[kPages];
int32_t s_bytes_touched;

// The two low bits are dropped before the mask: key 0x80012344 gives 0x48D1 in its low bits after
// the shift, and 0x48D1 & 63 is bucket 17. Different keys share buckets, so a walk must still
// compare the key.
int bucket_of(uint32_t key) { return (int)((key >> 2) & (kBuckets - 1)); }

uint8_t *position_ptr(uint32_t pos) {
  return pos < kScratchBase ? memory_get_ram_ptr() + pos : memory_get_scratchpad_ptr() + (pos - kScratchBase);
}

// Only the first cause of a capture is counted. Recording stays on, and the capture is thrown away
// at the routine's return.
void poison(Cause cause) {
  if (s_poisoned)
    return;
  s_st.poisoned++;
  s_st.poison[cause]++;
  s_st.last_poison_key = s_key;
  s_poisoned = 1;
}

// The position of a guest address, or -1 for one the hooks ignore (ROM and above); I/O poisons.
int64_t position_of(uint32_t addr) {
  // Clear bits 23 to 28 mean RAM in whichever segment, so 0x00000010 and 0x80000010 are one
  // position, and a read through one alias meets a write through the other.
  if ((addr & 0x1F800000u) == 0)
    return addr & PSX_RAM_MASK;
  const uint32_t phys = addr & 0x1FFFFFFFu;
  if (phys >= 0x1F800000u && phys < 0x1F800400u)
    return kScratchBase + (phys - 0x1F800000u);
  if (phys >= 0x1FC00000u)
    return -1;
  poison(kCauseMmio);
  return -1;
}

// The page list keeps clearing and run building proportional to what the call touched instead of
// to all 513 pages.
void touch_page(uint32_t pos) {
  const uint32_t page = pos >> kPageBits;
  if (!s_page_touched[page]) {
    s_page_touched[page] = 1;
    s_pages.push_back(page);
  }
}

bool capturing() { return g_ds_recording && !s_poisoned && s_read_flag; }

void note(uint32_t addr, int width, bool write) {
  if (!capturing())
    return;
  const int64_t base = position_of(addr);
  if (base < 0)
    return;
  for (int i = 0; i < width; i++) {
    const uint32_t pos = (uint32_t)base + (uint32_t)i;
    // A byte the routine wrote first is its own output, so a later read of it is no input and must
    // not be recorded. A byte read first and written later gets both flags.
    if (pos >= kPositions || s_write_flag[pos])
      continue;
    if (write) {
      s_write_flag[pos] = 1;
    } else {
      if (s_read_flag[pos])
        continue;
      s_read_flag[pos] = 1;
      // The value has to be taken at the first read, since the routine may overwrite the byte
      // before it returns; this relies on the hook running while the old value is still in memory.
      s_first_value[pos] = *position_ptr(pos);
    }
    touch_page(pos);
    s_bytes_touched++;
  }
  if (s_bytes_touched > kTouchBudget)
    poison(kCauseBudget);
}

// Only listed pages can hold set flags. The last page is partial: it starts at 0x200000 and has
// 0x400 positions, hence the minimum.
void clear_capture() {
  for (uint32_t page : s_pages) {
    const uint32_t lo = page << kPageBits, n = std::min(kPositions - lo, 1u << kPageBits);
    std::memset(&s_read_flag[lo], 0, n);
    std::memset(&s_write_flag[lo], 0, n);
    s_page_touched[page] = 0;
  }
  s_pages.clear();
  s_bytes_touched = 0;
  s_poisoned = 0;
}

// Maximal runs of flagged positions over the touched pages (sorted), split at the scratchpad.
void build_runs(const uint8_t *flags, std::vector<Run> &runs) {
  runs.clear();
  for (uint32_t page : s_pages) {
    const uint32_t lo = page << kPageBits, hi = std::min(kPositions, lo + (1u << kPageBits));
    for (uint32_t p = lo; p < hi; p++) {
      if (!flags[p])
        continue;
      // A run may continue across a page border, which needs s_pages in ascending order. Positions
      // 0x1FFFFF and 0x200000 are neighbours in number but lie in different memories, so no run
      // may span them: one position_ptr covers a whole run.
      if (!runs.empty() && runs.back().pos + runs.back().len == p && p != kScratchBase)
        runs.back().len++;
      else
        runs.push_back({p, 1});
    }
  }
}

void put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; i++)
    out.push_back((uint8_t)(v >> (8 * i)));
}

uint32_t get32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// New shards go to the head, so the latest one is tried first. The list takes ownership of the
// pointer.
void insert(DataShard *sh) {
  DataShard *&head = s_buckets[bucket_of(sh->key)];
  sh->next = head;
  head = sh;
  s_st.shards++;
}

// Without a folder, shards live in memory only. The order of fields here must agree with the
// offsets load_file reads.
void ds_persist(const DataShard &sh) {
  if (s_dir.empty())
    return;
  char path[1200];
  std::snprintf(path, sizeof path, "%s/%08X_%08X.dss", s_dir.c_str(), sh.key, sh.crc);
  std::vector<uint8_t> out;
  out.insert(out.end(), {'P', 'D', 'S', '1'});
  put32(out, sh.key);
  put32(out, (uint32_t)sh.cycles);
  put32(out, (uint32_t)(sh.cycles >> 32));
  put32(out, (uint32_t)sh.read_runs.size());
  put32(out, (uint32_t)sh.write_runs.size());
  put32(out, (uint32_t)sh.read_bytes.size());
  put32(out, (uint32_t)sh.write_bytes.size());
  for (uint32_t a : sh.args)
    put32(out, a);
  for (uint32_t r : sh.regs)
    put32(out, r);
  for (const Run &r : sh.read_runs) {
    put32(out, r.pos);
    put32(out, r.len);
  }
  out.insert(out.end(), sh.read_bytes.begin(), sh.read_bytes.end());
  for (const Run &r : sh.write_runs) {
    put32(out, r.pos);
    put32(out, r.len);
  }
  out.insert(out.end(), sh.write_bytes.begin(), sh.write_bytes.end());
  if (FILE *f = std::fopen(path, "wb")) {
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
  }
}

// Runs in ascending order without overlap, each within RAM or within the scratchpad, whose
// lengths add up to the byte count.
bool runs_sound(const std::vector<Run> &runs, uint64_t bytes) {
  uint64_t sum = 0, end = 0;
  for (const Run &r : runs) {
    // The end is computed in 64 bits, so a huge length from a file cannot wrap past the bounds
    // test. Runs that merely touch are accepted: {0x10, 4} then {0x14, 2} passes with a sum of 6.
    const uint64_t lo = r.pos, hi = (uint64_t)r.pos + r.len;
    if (r.len == 0 || lo < end || hi > kPositions || (lo < kScratchBase && hi > kScratchBase))
      return false;
    end = hi;
    sum += r.len;
  }
  return sum == bytes;
}

// Moves p past the pairs it reads, leaving it on the bytes that follow. The caller has already
// checked that count pairs fit.
bool read_runs(const uint8_t *&p, uint32_t count, std::vector<Run> &runs) {
  runs.resize(count);
  for (uint32_t i = 0; i < count; i++, p += 8)
    runs[i] = {get32(p), get32(p + 4)};
  return true;
}

// One file, refused unless its size, counts, positions and run order add up.
DataShard *load_file(const std::filesystem::path &path, uint32_t key) {
  FILE *f = plat_fopen_regular(path.string().c_str());
  if (!f)
    return nullptr;
  std::vector<uint8_t> buf;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && buf.size() <= 64u * 1024 * 1024)
    buf.insert(buf.end(), chunk, chunk + n);
  std::fclose(f);
  if (buf.size() < kHeaderBytes || std::memcmp(buf.data(), "PDS1", 4) != 0 || get32(&buf[4]) != key)
    return nullptr;
  const uint32_t nr = get32(&buf[16]), nw = get32(&buf[20]), rb = get32(&buf[24]), wb = get32(&buf[28]);
  // The 64-bit products keep large counts from wrapping. One read run of 4 bytes and one write run
  // of 2 need 124 + 8 + 4 + 8 + 2 = 146 bytes. Because the size must match exactly, the reads
  // below need no bounds checks.
  const uint64_t want = kFixedBytes + 8ull * nr + rb + 8ull * nw + wb;
  if (buf.size() != want || rb > kPositions || wb > kPositions)
    return nullptr;
  auto sh = std::make_unique<DataShard>();
  sh->key = key;
  sh->cycles = (uint64_t)get32(&buf[8]) | (uint64_t)get32(&buf[12]) << 32;
  const uint8_t *p = &buf[32];
  for (uint32_t &a : sh->args) {
    a = get32(p);
    p += 4;
  }
  for (uint32_t &r : sh->regs) {
    r = get32(p);
    p += 4;
  }
  read_runs(p, nr, sh->read_runs);
  sh->read_bytes.assign(p, p + rb);
  p += rb;
  read_runs(p, nw, sh->write_runs);
  sh->write_bytes.assign(p, p + wb);
  if (!runs_sound(sh->read_runs, rb) || !runs_sound(sh->write_runs, wb))
    return nullptr;
  sh->crc = crc32_compute(sh->read_bytes.data(), sh->read_bytes.size());
  return sh.release();
}

void ds_load_key(uint32_t key) {
  // The key is marked even when no folder is set, so ds_init has to run before a key is first
  // entered for its files to be found.
  if (!s_loaded_keys.insert(key).second || s_dir.empty())
    return;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%08X_", key);
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (auto it = std::filesystem::directory_iterator(s_dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 13 && name.compare(0, 9, prefix) == 0 && name.compare(name.size() - 4, 4, ".dss") == 0)
      files.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the order of the bucket list, and so of the
  // match attempts, repeatable.
  std::sort(files.begin(), files.end());
  for (const auto &path : files)
    if (DataShard *sh = load_file(path, key))
      insert(sh);
}

// Compares against live memory, stopping at the first differing run. A shard that read nothing
// matches on key and arguments alone.
bool matches(const DataShard &sh) {
  size_t at = 0;
  for (const Run &r : sh.read_runs) {
    if (std::memcmp(position_ptr(r.pos), sh.read_bytes.data() + at, r.len) != 0)
      return false;
    at += r.len;
  }
  return true;
}

// The index order must mirror get_regs, and it is also the file's order. The stack pointer and
// return address are not among these registers and keep the caller's values.
void set_regs(CPUState *cpu, const uint32_t *regs) {
  for (int i = 0; i < 15; i++)
    cpu->gpr[1 + i] = regs[i];
  cpu->gpr[24] = regs[15];
  cpu->gpr[25] = regs[16];
  cpu->hi = regs[17];
  cpu->lo = regs[18];
}

void get_regs(const CPUState *cpu, uint32_t *regs) {
  for (int i = 0; i < 15; i++)
    regs[i] = cpu->gpr[1 + i];
  regs[15] = cpu->gpr[24];
  regs[16] = cpu->gpr[25];
  regs[17] = cpu->hi;
  regs[18] = cpu->lo;
}

void replay(CPUState *cpu, DataShard &sh) {
  sh.uses++;
  s_st.replays++;
  size_t at = 0;
  for (const Run &r : sh.write_runs) {
    const bool ram = r.pos < kScratchBase;
    const uint32_t base = ram ? 0x80000000u + r.pos : 0x1F800000u + (r.pos - kScratchBase);
    // Writes go through the bus function, unlike the comparison in matches, which looks at memory
    // directly.
    for (uint32_t i = 0; i < r.len; i++)
      psx_write_byte(base + i, sh.write_bytes[at + i]);
    if (ram)
      dirty_ram_mark_executable_range(r.pos, r.len);
    at += r.len;
  }
  set_regs(cpu, sh.regs);
  s_st.bytes_replayed += sh.write_bytes.size();
  const uint32_t ra = cpu->gpr[31];
  // The cost is credited in portions with an interrupt check after each: 5,000 cycles pass as
  // 2,048, 2,048 and 904. Memory and registers are already final, so an interrupt taken here sees
  // the routine as finished.
  for (uint64_t left = sh.cycles; left > 0;) {
    const uint32_t step = left > kCreditStep ? kCreditStep : (uint32_t)left;
    psx_advance_cycles(step);
    psx_check_interrupts_at(cpu, ra);
    left -= step;
  }
  s_st.cyc_credited += sh.cycles;
  // Uses the address saved before the loop, so the return does not depend on what the interrupt
  // checks leave in the register.
  cpu->pc = ra;
}

// Starts a capture. When the arrays cannot be allocated, recording stays off and the call simply
// goes unrecorded.
bool arm(CPUState *cpu, uint32_t key) {
  if (!s_read_flag) {
    s_read_flag.reset(new (std::nothrow) uint8_t[kPositions]());
    s_write_flag.reset(new (std::nothrow) uint8_t[kPositions]());
    s_first_value.reset(new (std::nothrow) uint8_t[kPositions]());
    if (!s_read_flag || !s_write_flag || !s_first_value) {
      s_read_flag.reset();
      s_write_flag.reset();
      s_first_value.reset();
      return false;
    }
  }
  clear_capture();
  s_cpu = cpu;
  s_key = key;
  s_ra = cpu->gpr[31];
  s_sp = cpu->gpr[29];
  std::memcpy(s_args, &cpu->gpr[4], sizeof s_args);
  s_start_cycle = psx_get_cycle_count();
  s_st.armed++;
  g_ds_recording = 1;
  return true;
}

// Creates each parent in turn, then the full path at i == size. Errors are ignored, as a folder
// that already exists is no obstacle.
void mkdirs(const std::string &dir) {
  for (size_t i = 0; i <= dir.size(); i++) {
    if (i != dir.size() && dir[i] != '/' && dir[i] != '\\')
      continue;
    if (i <= 2)
      continue; // the root or a drive name
    std::error_code ec;
    std::filesystem::create_directory(dir.substr(0, i), ec);
  }
}

} // namespace

extern "C" {

void ds_init(const char *base_dir, const char *game_id) {
  if (!base_dir || !game_id)
    return;
  char dir[1024];
  std::snprintf(dir, sizeof dir, "%s/%s/datashards", base_dir, game_id);
  s_dir = dir;
  mkdirs(s_dir);
}

void ds_set_enabled(int flag) { s_enabled = flag != 0; }

// Returns 1 when a shard was replayed and cpu->pc already holds the return address, and 0 when the
// routine still has to run, whether or not a capture was armed.
int psx_datashard_enter(CPUState *cpu, uint32_t key) {
  if (!s_enabled)
    return 0;
  s_st.enters++;
  s_st.last_key = key;
  if (g_ds_recording) {
    // A nested routine is neither replayed nor captured on its own; what it touches is noted for
    // the outer call. The same key again, or another CPU state, means the capture can no longer be
    // tied to one call, so it is poisoned.
    if (cpu == s_cpu && key != s_key)
      return 0; // a nested call inside the capture
    poison(kCauseStale);
    return 0;
  }
  ds_load_key(key);
  for (DataShard *sh = s_buckets[bucket_of(key)]; sh; sh = sh->next) {
    if (sh->key != key || std::memcmp(sh->args, &cpu->gpr[4], sizeof sh->args) != 0)
      continue;
    // Several shards may share key and arguments but differ in input bytes, so a mismatch moves on
    // to the next one.
    if (!matches(*sh)) {
      s_st.verify_fail++;
      continue;
    }
    replay(cpu, *sh);
    return 1;
  }
  arm(cpu, key);
  return 0;
}

void psx_datashard_ret(CPUState *cpu) {
  // Both registers must equal their entry values; a nested call returning to another address fails
  // this test and leaves the capture running.
  if (!g_ds_recording || cpu != s_cpu || cpu->gpr[29] != s_sp || cpu->gpr[31] != s_ra)
    return;
  g_ds_recording = 0;
  if (!s_poisoned) {
    // build_runs needs ascending pages, while s_pages is in order of first touch.
    std::sort(s_pages.begin(), s_pages.end());
    auto *sh = new DataShard;
    sh->key = s_key;
    std::memcpy(sh->args, s_args, sizeof s_args);
    build_runs(s_read_flag.get(), sh->read_runs);
    for (const Run &r : sh->read_runs)
      sh->read_bytes.insert(sh->read_bytes.end(), &s_first_value[r.pos], &s_first_value[r.pos] + r.len);
    build_runs(s_write_flag.get(), sh->write_runs);
    // Final values are read from memory now, since the write hook only sets flags; a byte written
    // three times is stored once with its last value.
    for (const Run &r : sh->write_runs)
      sh->write_bytes.insert(sh->write_bytes.end(), position_ptr(r.pos), position_ptr(r.pos) + r.len);
    sh->crc = crc32_compute(sh->read_bytes.data(), sh->read_bytes.size());
    get_regs(cpu, sh->regs);
    sh->cycles = psx_get_cycle_count() - s_start_cycle;
    s_st.ok++;
    insert(sh);
    ds_persist(*sh);
  }
  // Runs for poisoned captures too, so the next one starts with clean flags.
  clear_capture();
}

void ds_note_read(uint32_t address, int width) { note(address, width, false); }
void ds_note_write(uint32_t address, int width) { note(address, width, true); }
void ds_note_mmio(void) {
  if (capturing())
    poison(kCauseMmio);
}
// The note carries no address, so the capture cannot tell whether its inputs or outputs were
// affected and is given up.
void ds_note_dma_write(void) {
  if (capturing())
    poison(kCauseDma);
}
void ds_note_thread_switch(void) {
  if (capturing())
    poison(kCauseThread);
}

// Writes the members without enclosing braces, for the caller to place in an object. The result is
// snprintf's: the full length needed, which is size or more when the text was cut. A negative size
// counts as 0.
int ds_stats_json(char *buf, int size) {
  typedef unsigned long long ull;
  return std::snprintf(
      buf, size > 0 ? (size_t)size : 0,
      "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
      "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,\"cyc_credited\":%llu,"
      "\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%u,"
      "\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
      s_enabled, (ull)s_st.enters, (ull)s_st.replays, (ull)s_st.armed, (ull)s_st.ok, (ull)s_st.poisoned,
      (ull)s_st.verify_fail, s_st.shards, (ull)s_st.bytes_replayed, (ull)s_st.cyc_credited, g_ds_recording,
      s_st.last_key, s_st.last_poison_key, s_st.poison[kCauseMmio], s_st.poison[kCauseDma], s_st.poison[kCauseThread],
      s_st.poison[kCauseBudget], s_st.poison[kCauseStale]);
}

} // extern "C"
