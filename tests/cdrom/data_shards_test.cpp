// Data shards over our byte-reading decompressor (guest/unrle.c), run translated and interpreted
// on the whole machine with the calls that translated code makes at its entry and return: a
// capture written as a ".dss" file, replayed in a fresh process with the same memory, registers
// and cycles; captures poisoned by I/O and by a thread switch; two inputs giving two files; and
// damaged files refused.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Unrle_funcs.h"
#include "cdrom/crc32.h"
#include "cdrom/data_shards.h"
#include "tests/support/guest_machine.h"

namespace {

namespace fs = std::filesystem;

constexpr guestrun::Translation kUnrle{Unrle_dispatch_key, Unrle_dispatch_find};
// The packed input and the output lie 0x20000 bytes apart, far more than kLen bytes need in packed
// form, and the stack grows down from just under 0x80200000, so the three areas do not meet.
constexpr uint32_t kSrc = 0x80100000u, kDst = 0x80120000u, kSp = 0x801FFF00u;
// Set for the child process of the round trip test. Its value joins the cache directory, the key
// and the expected results with semicolons.
constexpr const char *kChildEnv = "FERRULE_DS_CHILD";

// The compressed input: runs and literal blocks that expand to out_len bytes.
std::vector<uint8_t> packed(uint32_t out_len, uint8_t salt) {
  // Even steps write a run as count and byte, odd steps a block as 0x80 + count and its literal
  // bytes. Counts stay within 20 to 109 and 1 to 60, so a run's count never reaches 0x80. With
  // salt 1 the stream starts with 21 times the byte 1, then 0x87 and the seven literals 2, 5, 8
  // and so on. The last token is not trimmed and may expand past out_len.
  std::vector<uint8_t> p;
  for (uint32_t n = 0, i = 0; n < out_len; i++) {
    if (i % 2 == 0) {
      const uint8_t c = (uint8_t)(20 + (i * 7 + salt) % 90);
      p.push_back(c);
      p.push_back((uint8_t)(i + salt));
      n += c;
    } else {
      const uint8_t c = (uint8_t)(1 + (i * 5 + salt) % 60);
      p.push_back((uint8_t)(0x80 + c));
      for (uint8_t k = 0; k < c; k++)
        p.push_back((uint8_t)(k * 3 + i + salt));
      n += c;
    }
  }
  return p;
}

std::vector<uint8_t> expanded(const std::vector<uint8_t> &p, uint32_t out_len) {
  // The expected output, worked out on the host. The size test inside both loops cuts the last
  // token at out_len. Nothing checks s against the end of p, so the input must expand to at least
  // out_len bytes, as packed() ensures.
  std::vector<uint8_t> out;
  for (size_t s = 0; out.size() < out_len;) {
    uint32_t c = p[s++];
    if (c < 0x80) {
      const uint8_t b = p[s++];
      while (c-- && out.size() < out_len)
        out.push_back(b);
    } else {
      c -= 0x80;
      while (c-- && out.size() < out_len)
        out.push_back(p[s++]);
    }
  }
  return out;
}

uint64_t stat_of(const char *key) {
  // Finds the quoted key and its colon in the statistics text and parses the digits after it. An
  // absent key gives the largest 64-bit value, so a renamed counter fails the comparisons with 0,
  // 1 or "before + 1" instead of passing as zero.
  char buf[1024];
  ds_stats_json(buf, sizeof buf);
  const std::string j = buf, k = std::string("\"") + key + "\":";
  const size_t at = j.find(k);
  return at == std::string::npos ? ~0ull : std::stoull(j.substr(at + k.size()));
}

std::vector<fs::path> shard_files(const std::string &dir) {
  std::vector<fs::path> out;
  // With an error code passed, a folder that does not exist yields an empty list and no exception,
  // which is what the tests for no file need. Directory order is unspecified, hence the sort.
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".dss")
      out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// What one call left behind, reduced to values that can be compared between two calls or passed to
// another process as text.
struct Call {
  bool replayed;
  uint32_t v0;
  uint64_t cycles;
  uint32_t regs_crc; // r1..r15, r24, r25, hi, lo
  uint32_t ram_crc;
};

class DataShards : public ::testing::TestWithParam<testsupport::GuestMode> {
 protected:
  void SetUp() override {
    m.run(UNRLE_EXE, UNRLE_SYM, GetParam().translated, kUnrle);
    // The address of the routine under test, from the symbols of the loaded program. It is both
    // the entry point and the base of the shard keys.
    func = m.im.sym.at("unrle");
    // The child takes the parent's cache directory, the text before the first semicolon, so that
    // it finds the file the parent wrote. Otherwise the cache is a fresh temporary folder.
    if (const char *child = std::getenv(kChildEnv))
      base = std::string(child).substr(0, std::string(child).find(';'));
    else
      base = tmp.file("cache");
    ds_init(base.c_str(), "SLUS_000.01");
    dir = base + "/SLUS_000.01/datashards";
    ds_set_enabled(1);
  }
  void TearDown() override { ds_set_enabled(0); }

  static void place(const std::vector<uint8_t> &input, uint32_t out_len) {
    // Clearing the output, with 64 bytes to spare, means that a replay must write the bytes itself
    // to pass. It also gives repeated calls the same starting memory there, which the checksum
    // over the whole RAM depends on.
    uint8_t *ram = memory_get_ram_ptr();
    std::memcpy(ram + (kSrc & PSX_RAM_MASK), input.data(), input.size());
    std::memset(ram + (kDst & PSX_RAM_MASK), 0, out_len + 64);
  }
  // One call of unrle(src, dst, out_len) as translated code makes it, with key as the shard key.
  Call call(uint32_t key, uint32_t out_len) {
    CPUState cpu = guestrun::bus_cpu();
    // r4 to r6 carry the three arguments and r29 the stack pointer. The return address in r31 is
    // 0, so a finished call is recognised by a program counter of 0.
    cpu.gpr[4] = kSrc;
    cpu.gpr[5] = kDst;
    cpu.gpr[6] = out_len;
    cpu.gpr[29] = kSp;
    cpu.gpr[31] = 0;
    const uint64_t start = psx_get_cycle_count();
    Call c{};
    // A nonzero result means the shard's effects are already applied and the routine must not run.
    // On zero the routine runs, and psx_datashard_ret must follow to close the capture.
    c.replayed = psx_datashard_enter(&cpu, key) != 0;
    if (!c.replayed) {
      if (GetParam().translated) {
        EXPECT_EQ(guestrun::run_translated(cpu, func, 100000000, kUnrle), 0u);
      } else {
        dirty_ram_mark_executable_range(m.im.t_addr & PSX_RAM_MASK, m.im.t_size);
        EXPECT_EQ(guestrun::run_interpreted(cpu, func, 100000000), 0u);
      }
      psx_datashard_ret(&cpu);
    } else {
      // After a replay the program counter must already stand at the return address, as if the
      // routine had returned.
      EXPECT_EQ(cpu.pc, 0u);
    }
    c.v0 = cpu.gpr[2];
    c.cycles = psx_get_cycle_count() - start;
    // 15 registers from r1 on, then r24, r25, hi and lo make 19 words. The saved registers, the
    // stack pointer and the return address are left out of the checksum.
    uint32_t regs[19];
    for (int i = 0; i < 15; i++)
      regs[i] = cpu.gpr[1 + i];
    regs[15] = cpu.gpr[24];
    regs[16] = cpu.gpr[25];
    regs[17] = cpu.hi;
    regs[18] = cpu.lo;
    c.regs_crc = crc32_compute(regs, sizeof regs);
    // Covers the whole RAM, so a stray write or a missed stack word shows up as well as a wrong
    // output byte.
    c.ram_crc = crc32_compute(memory_get_ram_ptr(), PSX_RAM_SIZE);
    return c;
  }
  std::vector<uint8_t> out(uint32_t n) const {
    const uint8_t *p = memory_get_ram_ptr() + (kDst & PSX_RAM_MASK);
    return {p, p + n};
  }

  testsupport::GuestMachine m;
  testsupport::TempDir tmp;
  std::string base, dir;
  uint32_t func = 0;
};

constexpr uint32_t kLen = 4096;

// The replaying half of the round trip, in a fresh process started by the test below.
TEST_P(DataShards, ChildReplaysFromTheFile) {
  // SetUp has already used the first field for the cache directory; it is read here just to step
  // over it. The order of the fields must match the stream that the parent builds.
  const char *env = std::getenv(kChildEnv);
  if (!env)
    GTEST_SKIP() << "run by RoundTripThroughAFileInAFreshProcess";
  std::istringstream in(env);
  std::string dir_arg, key, v0, cycles, regs, ram;
  std::getline(in, dir_arg, ';');
  std::getline(in, key, ';');
  std::getline(in, v0, ';');
  std::getline(in, cycles, ';');
  std::getline(in, regs, ';');
  std::getline(in, ram, ';');
  const std::vector<uint8_t> input = packed(kLen, 1);
  place(input, kLen);
  const Call c = call((uint32_t)std::stoul(key), kLen);
  // This process has recorded nothing, so a replay can only come from the file. The values
  // compared below are those of the parent's real run.
  EXPECT_TRUE(c.replayed);
  EXPECT_EQ(stat_of("shards"), 1u);
  EXPECT_EQ(out(kLen), expanded(input, kLen));
  EXPECT_EQ(c.v0, std::stoul(v0));
  EXPECT_EQ(c.cycles, std::stoull(cycles));
  EXPECT_EQ(c.regs_crc, std::stoul(regs));
  EXPECT_EQ(c.ram_crc, std::stoul(ram));
}

TEST_P(DataShards, RoundTripThroughAFileInAFreshProcess) {
  if (std::getenv(kChildEnv))
    GTEST_SKIP();
  const uint32_t key = m.im.sym.at("unrle") + (GetParam().translated ? 0 : 0x100); // apart per mode
  const std::vector<uint8_t> input = packed(kLen, 1);
  place(input, kLen);
  // Read before the first call, since the checks below compare differences and not absolute
  // counts.
  const uint64_t ok = stat_of("captures_ok"), credited = stat_of("cyc_credited"), bytes = stat_of("bytes_replayed");
  const Call first = call(key, kLen);
  ASSERT_FALSE(first.replayed);
  EXPECT_EQ(out(kLen), expanded(input, kLen));
  EXPECT_EQ(first.v0, kLen);
  const auto files = shard_files(dir);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(stat_of("captures_ok"), ok + 1);
  char name[32];
  std::snprintf(name, sizeof name, "%08X_", key);
  // rfind from position 0 tests for a prefix: the file name must start with the key as eight hex
  // digits and an underscore.
  EXPECT_EQ(files[0].filename().string().rfind(name, 0), 0u);
  // A second call in this process replays from memory, with the same effect.
  place(input, kLen);
  const Call again = call(key, kLen);
  EXPECT_TRUE(again.replayed);
  EXPECT_EQ(again.ram_crc, first.ram_crc);
  EXPECT_EQ(again.cycles, first.cycles);
  EXPECT_EQ(again.regs_crc, first.regs_crc);
  EXPECT_EQ(stat_of("cyc_credited"), credited + first.cycles);
  EXPECT_GE(stat_of("bytes_replayed"), bytes + kLen); // the output and the routine's stack words

  std::ostringstream env;
  env << base << ';' << key << ';' << first.v0 << ';' << first.cycles << ';' << first.regs_crc << ';'
      << first.ram_crc;
  // The child must run this one test in the same mode. The filter repeats the test's name and ends
  // in the mode's name, so renaming either means changing it here too.
  const std::string filter = std::string("--gtest_filter=*DataShards.ChildReplaysFromTheFile/") + GetParam().name;
  // The exec after the fork discards the shards held in memory. If it fails, the child leaves with
  // 127, which the check of the exit status reports as a failure.
  const pid_t pid = fork();
  if (pid == 0) {
    setenv(kChildEnv, env.str().c_str(), 1);
    execl("/proc/self/exe", "data_shards_child", filter.c_str(), (char *)nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the fresh process did not replay the shard exactly";
}

TEST_P(DataShards, ChangedInputRunsTheRoutineAndGivesASecondFile) {
  if (std::getenv(kChildEnv))
    GTEST_SKIP();
  // Offsets other than those of the round trip test keep the keys of the tests and modes apart.
  const uint32_t key = func + (GetParam().translated ? 0x200 : 0x300);
  const std::vector<uint8_t> a = packed(kLen, 1), b = packed(kLen, 2);
  place(a, kLen);
  ASSERT_FALSE(call(key, kLen).replayed);
  place(b, kLen);
  // Taken after the first call, so that the difference counts just the rejection of the first
  // shard against the changed input.
  const uint64_t fails = stat_of("verify_fail");
  ASSERT_FALSE(call(key, kLen).replayed) << "another input byte must not replay the first shard";
  EXPECT_EQ(out(kLen), expanded(b, kLen));
  EXPECT_EQ(stat_of("verify_fail"), fails + 1);
  const auto files = shard_files(dir);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0].filename(), files[1].filename());
  // The first nine characters are the key and its underscore. Both files share them, and the rest
  // of the name tells the two inputs apart.
  EXPECT_EQ(files[0].filename().string().substr(0, 9), files[1].filename().string().substr(0, 9));
  // Either input now replays.
  place(a, kLen);
  EXPECT_TRUE(call(key, kLen).replayed);
  EXPECT_EQ(out(kLen), expanded(a, kLen));
}

// The names given here also end the filter with which the round trip test starts its child.
INSTANTIATE_TEST_SUITE_P(Modes, DataShards,
                         ::testing::Values(testsupport::GuestMode{"Translated", true},
                                           testsupport::GuestMode{"Interpreted", false}),
                         testsupport::guest_mode_name);

// Captures driven by hand through the bus, as a routine's accesses reach the hooks.
class DataShardHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    m.run(UNRLE_EXE, UNRLE_SYM, true, kUnrle);
    ds_init(tmp.file("c").c_str(), "G");
    dir = tmp.file("c/G/datashards");
    ds_set_enabled(1);
    cpu = guestrun::bus_cpu();
    // Not zero, so that a replay which sets the program counter to the return address can be told
    // from one that leaves it alone.
    cpu.gpr[31] = 0x80010000u;
  }
  void TearDown() override { ds_set_enabled(0); }
  testsupport::GuestMachine m;
  testsupport::TempDir tmp;
  std::string dir;
  CPUState cpu{};
};

TEST_F(DataShardHooks, PoisonedCapturesLeaveNoFile) {
  struct Case {
    const char *what, *counter;
    void (*act)();
  } cases[] = {
      {"I/O read", "poison_mmio", [] { psx_read_word(0x1F801814u); }},
      {"thread switch", "poison_thread", [] { ds_note_thread_switch(); }},
      {"DMA write", "poison_dma", [] { ds_note_dma_write(); }},
  };
  uint32_t key = 0x80040000u;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new key for each case, so no case can be affected by what an earlier one left under its
    // key.
    key += 4;
    const uint64_t n = stat_of(c.counter), p = stat_of("captures_poisoned");
    ASSERT_EQ(psx_datashard_enter(&cpu, key), 0);
    psx_read_word(0x80100000u);
    // The event falls between a read and a write that could be recorded, so it has to spoil a
    // capture already under way.
    c.act();
    psx_write_word(0x80100010u, 5);
    psx_datashard_ret(&cpu);
    EXPECT_EQ(stat_of(c.counter), n + 1);
    EXPECT_EQ(stat_of("captures_poisoned"), p + 1);
    EXPECT_EQ(stat_of("recording"), 0u);
    EXPECT_TRUE(shard_files(dir).empty());
  }
  // Re-entering the same key inside its own capture poisons it as stale.
  ASSERT_EQ(psx_datashard_enter(&cpu, 0x80050000u), 0);
  EXPECT_EQ(psx_datashard_enter(&cpu, 0x80050000u), 0);
  psx_datashard_ret(&cpu);
  EXPECT_EQ(stat_of("poison_stale"), 1u);
  EXPECT_TRUE(shard_files(dir).empty());
}

TEST_F(DataShardHooks, ScratchpadWritesAndBytesReplay) {
  const uint32_t key = 0x80060000u;
  uint8_t *ram = memory_get_ram_ptr(), *pad = memory_get_scratchpad_ptr();
  ram[0x100000] = 7;
  ASSERT_EQ(psx_datashard_enter(&cpu, key), 0);
  // Reads the 7 placed above, so the store below puts 8 in the scratchpad. This byte is the
  // capture's one input.
  const uint32_t v = psx_read_byte(0x80100000u);
  psx_write_byte(0x1F800010u, v + 1); // a byte store to the scratchpad
  psx_write_byte(0x80100020u, 0x99);  // written, then read: an output only
  psx_read_byte(0x80100020u);
  psx_datashard_ret(&cpu);
  ASSERT_EQ(shard_files(dir).size(), 1u);
  const std::vector<uint8_t> file = testsupport::read_file(shard_files(dir)[0].string());
  ASSERT_GE(file.size(), 124u);
  uint32_t counts[4];
  // Four counts start at offset 16 of the header: the first and third concern the reads, the
  // second and fourth the writes. The runs follow the 124-byte header.
  std::memcpy(counts, &file[16], 16);
  EXPECT_EQ(counts[0], 1u); // one read run of one byte
  EXPECT_EQ(counts[2], 1u);
  EXPECT_EQ(counts[1], 2u); // RAM and scratchpad apart
  EXPECT_EQ(counts[3], 2u);
  uint32_t run[2];
  std::memcpy(run, &file[124], 8);
  EXPECT_EQ(run[0], 0x100000u);
  // The outputs are wiped while the input byte 7 stays, so the shard still matches and must
  // restore both values itself.
  pad[0x10] = 0;
  ram[0x100020] = 0;
  cpu.gpr[31] = 0x80010000u;
  EXPECT_EQ(psx_datashard_enter(&cpu, key), 1);
  EXPECT_EQ(pad[0x10], 8);
  EXPECT_EQ(ram[0x100020], 0x99);
  EXPECT_EQ(cpu.pc, 0x80010000u);
}

// A sound file under other keys, damaged in one way each: the loader takes only the sound one.
TEST_F(DataShardHooks, DamagedFilesAreRefused) {
  // One good capture to damage: reads 4 bytes at 0x100000, writes 4 at 0x100040.
  const uint32_t key0 = 0x80070000u;
  ASSERT_EQ(psx_datashard_enter(&cpu, key0), 0);
  psx_read_word(0x80100000u);
  psx_write_word(0x80100040u, 0x11223344u);
  psx_datashard_ret(&cpu);
  const auto files = shard_files(dir);
  ASSERT_EQ(files.size(), 1u);
  const std::vector<uint8_t> good = testsupport::read_file(files[0].string());
  // A header of 124 bytes, then the read run of 8 bytes with its 4 data bytes, then the write run
  // in the same form: 148 bytes in all.
  ASSERT_EQ(good.size(), 124u + 8 + 4 + 8 + 4);
  fs::remove(files[0]);
  const size_t rrun = 124, wrun = 124 + 8 + 4; // the first read run and the first write run
  enum Op { kKeep, kMagic, kCut, kGrow, kPut };
  // kPut overwrites four bytes at offset at with value; the other operations ignore both. A run is
  // an address and then a length, with the scratchpad placed right after the 0x200000 bytes of
  // RAM. So four bytes from 0x1FFFFE cross from one to the other, and four from 0x2003FE end 2
  // bytes past the scratchpad. The huge count times 8 bytes a run is 2^32, which is 0 in 32 bits.
  struct Case {
    const char *what;
    bool loads;
    Op op;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"sound", true, kKeep, 0, 0},
      {"magic", false, kMagic, 0, 0},
      {"short", false, kCut, 0, 0},
      {"longer", false, kGrow, 0, 0},
      {"write past the scratchpad", false, kPut, wrun, 0x2003FEu},
      {"read far out", false, kPut, rrun, 0x7FFFFFF0u},
      {"run across RAM and scratchpad", false, kPut, wrun, 0x1FFFFEu},
      {"run length beyond the bytes", false, kPut, rrun + 4, 5},
      {"empty run", false, kPut, wrun + 4, 0},
      {"huge counts", false, kPut, 16, 0x20000000u},
  };
  const auto put = [](std::vector<uint8_t> &f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
  uint32_t key = 0x80080000u;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    key += 4;
    std::vector<uint8_t> f = good;
    // The header holds the key at offset 4. It is made to agree with the file name, so that a
    // refusal comes from the damage alone.
    put(f, 4, key);
    if (c.op == kMagic)
      f[3] = '2';
    else if (c.op == kCut)
      f.pop_back();
    else if (c.op == kGrow)
      f.push_back(0);
    else if (c.op == kPut)
      put(f, c.at, c.value);
    char name[64];
    std::snprintf(name, sizeof name, "/%08X_%08X.dss", key, 0u);
    testsupport::write_file(dir + name, f);
    // Without the recorded input in place even the sound file would fail to match, and the
    // refusals would prove nothing.
    std::memcpy(memory_get_ram_ptr() + 0x100000, &good[124 + 8], 4); // the recorded input
    std::memset(memory_get_ram_ptr() + 0x100040, 0, 4);
    const uint64_t shards = stat_of("shards");
    // The file was written after ds_init, so this entry has to find and load it, which the shard
    // count confirms.
    const int replayed = psx_datashard_enter(&cpu, key);
    EXPECT_EQ(replayed, c.loads ? 1 : 0);
    EXPECT_EQ(stat_of("shards"), shards + (c.loads ? 1 : 0));
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + 0x100040, 4);
    EXPECT_EQ(w, c.loads ? 0x11223344u : 0u);
    if (!replayed)
      psx_datashard_ret(&cpu); // the routine "ran": an empty capture closes
    cpu.gpr[31] = 0x80010000u;
  }
  // A file whose key does not match its name is ignored.
  std::vector<uint8_t> f = good;
  char name[64];
  std::snprintf(name, sizeof name, "/%08X_%08X.dss", 0x80090000u, 0u);
  testsupport::write_file(dir + name, f); // its header still names key0
  // The name carries the requested key but the header carries key0, so the entry starts a capture
  // and the return closes it.
  EXPECT_EQ(psx_datashard_enter(&cpu, 0x80090000u), 0);
  psx_datashard_ret(&cpu);
}

} // namespace
