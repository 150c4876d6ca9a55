// The snapshot container through the real devices: round trips, the header check, the section
// rules, and snapshots that are refused leaving the running machine exactly as it was.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "core/psx_game_code.h"
#include "debug/state_digest.h"
#include "gpu/gpu_vram_dirty.h"
#include "platform/platform.h"
#include "tests/core/snapshot/snapshot_fixture.h"

namespace snaptest {
namespace {

using BootState = MachineTest;

TEST_F(BootState, RawAndCompressedSnapshotsRestoreTheWholeMachine) {
  scramble(3);
  const std::vector<uint8_t> saved = raw();
  const std::vector<uint8_t> packed = compressed();
  EXPECT_LT(packed.size(), saved.size() / 4);
  const uint64_t saved_cycles = psx_get_cycle_count();

  scramble(9);
  ASSERT_NE(raw(), saved);
  ASSERT_EQ(load(saved), 1);
  EXPECT_EQ(psx_get_cycle_count(), saved_cycles);
  EXPECT_EQ(cpu.pc, 0x80010000u + 12u);
  EXPECT_EQ(diff(raw(), saved), "");

  scramble(5);
  ASSERT_EQ(load(packed), 1);
  EXPECT_EQ(diff(raw(), saved), "");
}

// Reset leaves the GTE as a load leaves it: LZCR is the leading count of LZCS, 32 for LZCS 0, in
// the backing word the digests read as well as through MFC2.
TEST_F(BootState, AFreshMachinesGteIsWhatALoadOfItGives) {
  EXPECT_EQ(cpu.gte_data[GTE_LZCS], 0u);
  EXPECT_EQ(cpu.gte_data[GTE_LZCR], 32u);
  EXPECT_EQ(gte_read_data(&cpu, GTE_LZCR), 32u);
  EXPECT_EQ(gte_read_ctrl(&cpu, 31), 0u); // FLAG
  CoreDigestParts before{}, after{};
  netplay_core_digest_parts(&cpu, &before);
  const CPUState fresh = cpu;
  ASSERT_EQ(load(raw()), 1);
  netplay_core_digest_parts(&cpu, &after);
  EXPECT_EQ(std::memcmp(cpu.gte_data, fresh.gte_data, sizeof fresh.gte_data), 0);
  EXPECT_EQ(std::memcmp(cpu.gte_ctrl, fresh.gte_ctrl, sizeof fresh.gte_ctrl), 0);
  EXPECT_EQ(after.cpu, before.cpu);
}

TEST_F(BootState, SectionsComeInTheirOrderAndOnlyLargeOnesAreCompressed) {
  scramble(1);
  const std::vector<Section> packed = parse(compressed());
  ASSERT_EQ(packed.size(), 16u);
  std::vector<uint32_t> ids;
  for (const Section &s : packed)
    ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14}));
  for (const Section &s : packed)
    EXPECT_EQ(s.flags, s.bytes.size() >= 256 ? 1u : 0u) << "section " << s.id;
  EXPECT_EQ(packed[2].flags, 1u);
  EXPECT_EQ(packed[3].bytes.size(), 20u) << "the interrupt controller with the video clock";
  EXPECT_EQ(packed[10].bytes.size(), 4939u) << "the CD-ROM section";

  const std::vector<uint8_t> r = raw();
  for (const Section &s : parse(r))
    EXPECT_EQ(s.flags, 0u) << "section " << s.id;
  const uint32_t want[9] = {0x50535842u, 5, checksum, kEntry, 0, 21, 10, 16, 0};
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(rd32(&r[4 * i]), want[i]) << "header word " << i;
}

TEST_F(BootState, HeaderCheckJoinsEveryReason) {
  scramble(1);
  std::vector<uint8_t> snap = raw();
  char reason[256];
  struct Case {
    const char *name;
    uint64_t size;
    uint32_t bios, entry;
    std::string want;
  } cases[] = {
      {"good", snap.size(), checksum, kEntry, ""},
      {"35 bytes", 35, checksum, kEntry, "missing_or_truncated"},
      {"too large", 0x4000001, checksum, kEntry, "too_large"},
      {"other BIOS and game", snap.size(), checksum + 1, 0x80020000u, ""},
  };
  char want_both[128];
  std::snprintf(want_both, sizeof want_both, "bios=%08X(want %08X),entry=%08X(want %08X)", checksum, checksum + 1,
                kEntry, 0x80020000u);
  cases[3].want = want_both;
  for (const Case &c : cases) {
    const int ok = boot_state_check_buffer(snap.data(), c.size, c.bios, c.entry, reason, sizeof reason);
    EXPECT_EQ(ok, c.want.empty() ? 1 : 0) << c.name;
    EXPECT_EQ(std::string(reason), c.want) << c.name;
  }

  snap[0] ^= 1; // wrong magic, and a reason buffer of one byte
  char tiny[1] = {'x'};
  EXPECT_EQ(boot_state_check_buffer(snap.data(), snap.size(), checksum, kEntry, tiny, 1), 0);
  EXPECT_EQ(tiny[0], '\0');
  EXPECT_EQ(boot_state_check_buffer(snap.data(), snap.size(), checksum, kEntry, nullptr, 0), 0);
  wr32(&snap[4], 4);
  wr32(&snap[20], 7);
  boot_state_check_buffer(snap.data(), snap.size(), checksum, kEntry, reason, sizeof reason);
  EXPECT_EQ(std::string(reason), "magic=50535843(want 50535842),version=4(want 5..5),abi_tag=7(want 21)");
}

TEST_F(BootState, OlderInterruptSectionAndUnknownOrOptionalSections) {
  scramble(2);
  const std::vector<uint8_t> base = raw();

  // Section 4 in its older 8-byte form: the cycles since VBlank become 0.
  std::vector<Section> v = parse(base);
  find(v, 4)->bytes.resize(8);
  interrupts_set_cycles_since_vblank(1234);
  ASSERT_EQ(load(build(base, v)), 1);
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);

  // An unknown id 20 between known sections is skipped; a snapshot without section 16 loads.
  v = parse(base);
  Section extra;
  extra.id = 20;
  extra.bytes.assign(40, 0xEE);
  v.insert(v.begin() + 5, extra);
  v.erase(v.begin() + 15); // section 16 (14 is last)
  scramble(7);
  ASSERT_EQ(load(build(base, v)), 1);
  EXPECT_EQ(g_psx_icache_tv[7], 0x80010000u + 28u); // the tags were left alone
  EXPECT_EQ(parse(raw())[1].bytes, parse(base)[1].bytes);
}

// A snapshot taken between two services, while the devices lag the counter, continues after a
// load as the machine it was taken from does.
TEST_F(BootState, ASnapshotBetweenServicesContinuesAsTheMachineDoes) {
  scramble(2);
  const uint32_t vblank = interrupts_get_cycles_since_vblank();
  const uint64_t synced = psx_get_cycle_count();
  for (int i = 0; i < 1000 && psx_next_service_cycle > psx_get_cycle_count() + 1; ++i)
    psx_advance_cycles(1);
  ASSERT_EQ(interrupts_get_cycles_since_vblank(), vblank) << "no service ran";
  const uint64_t at = psx_get_cycle_count();
  ASSERT_GT(at, synced) << "the devices lag the counter";

  const std::vector<uint8_t> taken = raw();
  const std::vector<uint8_t> went_on = run_on(50, 997);
  scramble(7);
  ASSERT_EQ(load(taken), 1);
  psx_machine_resync_after_restore(&cpu);
  EXPECT_EQ(psx_get_cycle_count(), at);
  EXPECT_EQ(diff(run_on(50, 997), went_on), "");
}

// A fresh machine loaded from its own snapshot runs on as it does: every section, the MDEC's
// (which has never decoded) among them, saves the same bytes after the same cycles.
TEST_F(BootState, AFreshMachineLoadedFromItsSnapshotRunsOnAsItDoes) {
  const std::vector<uint8_t> taken = raw();
  const std::vector<uint8_t> went_on = run_on(40, 1009);
  ASSERT_EQ(load(taken), 1);
  psx_machine_resync_after_restore(&cpu);
  EXPECT_EQ(diff(raw(), taken), "");
  EXPECT_EQ(diff(run_on(40, 1009), went_on), "");
}

// A device section may be larger than the running device's own: the MDEC's grows with the
// parameters of the command it collects, and a snapshot taken then loads into an idle MDEC.
TEST_F(BootState, ASnapshotTakenWhileTheMdecCollectsLoadsIntoAnIdleOne) {
  scramble(3);
  psx_write_word(0x1F801820u, 0x30000020u); // decode, 32 parameter words
  for (uint32_t i = 0; i < 20; ++i)
    psx_write_word(0x1F801820u, 0x00400040u + i);
  const std::vector<uint8_t> busy = raw();
  const std::vector<uint8_t> busy_packed = compressed();
  std::vector<Section> sections = parse(busy);
  ASSERT_GT(find(sections, 15)->bytes.size(), 340u) << "the collected parameters are in the section";

  for (const std::vector<uint8_t> *snap : {&busy, &busy_packed}) {
    psx_write_word(0x1F801824u, 0x80000000u); // reset: nothing collected
    scramble(5);
    ASSERT_EQ(load(*snap), 1);
    EXPECT_EQ(diff(raw(), busy), "");
  }
}

// Snapshots refused before or while applying: each leaves the machine as it was.
TEST_F(BootState, RefusedSnapshotsChangeNothing) {
  scramble(4);
  const std::vector<uint8_t> other = raw();
  const std::vector<uint8_t> other_packed = compressed();
  scramble(6);
  const std::vector<uint8_t> running = raw();

  std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
  {
    std::vector<Section> v = parse(other);
    find(v, 4)->bytes.resize(10);
    bad.push_back({"section 4 of 10 bytes", build(other, v)});
  }
  {
    std::vector<Section> v = parse(other);
    v.pop_back(); // section 14
    bad.push_back({"no section 14", build(other, v)});
  }
  {
    std::vector<Section> v = parse(other);
    find(v, 7)->bytes[0] = 99; // texture page x out of range: the GPU refuses while applying
    bad.push_back({"GPU refuses", build(other, v)});
  }
  {
    std::vector<Section> v = parse(other);
    find(v, 8)->bytes.resize(1000);
    bad.push_back({"short VRAM", build(other, v)});
  }
  {
    std::vector<Section> v = parse(other);
    find(v, 2)->bytes.push_back(0);
    bad.push_back({"RAM a byte long", build(other, v)});
  }
  for (size_t cut : {size_t{36}, size_t{52}, size_t{600}, other.size() / 2, other.size() - 1})
    bad.push_back({"truncated at " + std::to_string(cut), std::vector<uint8_t>(other.begin(), other.begin() + (long)cut)});
  {
    std::vector<uint8_t> z = other_packed;
    z[z.size() / 2] ^= 0xFF;
    bad.push_back({"corrupt zlib stream", z});
  }
  {
    std::vector<uint8_t> s = other;
    wr32(&s[36 + 8], 0x4000001); // stored length past 64 MiB
    bad.push_back({"stored length cap", s});
  }
  {
    std::vector<uint8_t> s = other;
    wr32(&s[36 + 4], 2);
    bad.push_back({"flags 2", s});
  }
  {
    // A zlib section claiming a raw length past 64 MiB.
    std::vector<uint8_t> s(other.begin(), other.begin() + 36);
    uint8_t h[24] = {};
    wr32(h, 20);
    wr32(h + 4, 1);
    wr32(h + 8, 8);
    wr32(h + 16, 0x4000001);
    s.insert(s.end(), h, h + 24);
    s.insert(s.end(), other.begin() + 36, other.end());
    wr32(&s[28], rd32(&s[28]) + 1);
    bad.push_back({"raw length cap", s});
  }
  for (const auto &[name, snap] : bad) {
    EXPECT_EQ(load(snap), 0) << name;
    EXPECT_EQ(diff(raw(), running), "") << name;
  }
}

// The header names the translated code the snapshot was taken with (the hash of that code and
// the generator's version): a snapshot of another build is refused, with the reason, though
// everything else matches, and nothing of it is applied.
TEST_F(BootState, SnapshotsOfAnotherTranslatedCodeBuildAreRefused) {
  scramble(4);
  const std::vector<uint8_t> other = raw();
  const uint32_t hash = rd32(&other[16]);
  scramble(6);
  const std::vector<uint8_t> running = raw();
  ASSERT_EQ(rd32(&running[16]), hash) << "one build writes one hash";
  EXPECT_EQ(hash, psx_game_codegen_hash());
  EXPECT_EQ(hash, 0u) << "this binary links no translated game";
  struct Case {
    const char *name;
    int word;
    uint32_t value;
    std::string reason; // empty: the hash's own
  } cases[] = {
      {"hash, lowest bit", 4, hash ^ 1u, ""},
      {"hash, highest bit", 4, hash ^ 0x80000000u, ""},
      {"hash, every bit", 4, ~hash, ""},
      {"generator version 9", 6, 9, "codegen_ver=9(want 10)"},
      {"generator version 11", 6, 11, "codegen_ver=11(want 10)"},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reason.empty()) {
      char text[64];
      std::snprintf(text, sizeof text, "codegen_hash=%08X(want %08X)", c.value, hash);
      c.reason = text;
    }
    std::vector<uint8_t> snap = other;
    wr32(&snap[4 * c.word], c.value);
    char reason[256];
    EXPECT_EQ(boot_state_check_buffer(snap.data(), snap.size(), checksum, kEntry, reason, sizeof reason), 0);
    EXPECT_EQ(std::string(reason), c.reason);
    EXPECT_EQ(boot_state_check_buffer(snap.data(), snap.size(), checksum, kEntry, nullptr, 0), 0);
    EXPECT_EQ(load(snap), 0);
    EXPECT_EQ(diff(raw(), running), "");
  }
  ASSERT_EQ(load(other), 1) << "the same snapshot of this build loads";
}

// A section's walk must take all of its bytes: a section with bytes left over, stored or packed,
// refuses the whole snapshot, and the sections applied before it are put back.
TEST_F(BootState, ASectionWithBytesLeftOverIsRefused) {
  scramble(4);
  const std::vector<uint8_t> other = raw();
  scramble(6);
  const std::vector<uint8_t> running = raw();
  struct Case {
    size_t extra;
    bool pack;
  };
  const Case cases[] = {{1, false}, {4, true}};
  for (uint32_t id : {4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 15u, 16u}) {
    for (const Case &c : cases) {
      SCOPED_TRACE("section " + std::to_string(id) + " with " + std::to_string(c.extra) + " bytes more" +
                   (c.pack ? ", packed" : ""));
      std::vector<Section> v = parse(other);
      Section *s = find(v, id);
      ASSERT_NE(s, nullptr);
      s->bytes.insert(s->bytes.end(), c.extra, 0);
      s->pack = c.pack;
      EXPECT_EQ(load(build(other, v)), 0);
      EXPECT_EQ(diff(raw(), running), "");
    }
  }
  std::vector<Section> v = parse(other);
  for (Section &s : v)
    s.pack = s.id == 8 || s.id == 12;
  ASSERT_EQ(load(build(other, v)), 1) << "the same sections with nothing left over";
  EXPECT_EQ(diff(raw(), other), "");
}

// The zlib sections of a snapshot together inflate to at most 64 MiB, the sections the machine
// knows counted with the ones it skips. A snapshot claiming more is refused before the section
// that crosses the cap is given any memory, however few bytes it stores.
TEST_F(BootState, TheInflatedTotalIsCapped) {
  constexpr uint64_t kCap = 64u << 20;
  scramble(4);
  const std::vector<uint8_t> other = raw();
  const std::vector<uint8_t> other_packed = compressed();
  std::vector<Section> v = parse(other_packed);
  uint64_t packed = 0;
  for (Section &s : v) {
    s.pack = s.flags == 1;
    packed += s.pack ? s.bytes.size() : 0;
  }
  ASSERT_GT(packed, 3u << 20) << "RAM, VRAM and SPU RAM at least";
  Section filler;
  filler.id = 20; // skipped, yet inflated and counted
  filler.pack = true;
  filler.bytes.assign(kCap - packed, 0);
  v.insert(v.begin() + 3, std::move(filler));
  const std::vector<uint8_t> at_cap = build(other_packed, v);
  find(v, 20)->bytes.push_back(0);
  const std::vector<uint8_t> over = build(other_packed, v);
  v.clear();

  // A one-byte zlib section, then one claiming the whole cap on its own in 8 bytes that are no
  // zlib stream: only the cap can refuse it before memory for it is asked for.
  std::vector<Section> small = parse(other);
  Section one;
  one.id = 21;
  one.pack = true;
  one.bytes.assign(1, 0x5A);
  small.insert(small.begin() + 1, one);
  std::vector<uint8_t> claim = build(other, small);
  uint8_t h[28] = {};
  wr32(h, 22);
  wr32(h + 4, 1);
  wr32(h + 8, 12);
  wr32(h + 16, (uint32_t)kCap);
  wr32(h + 20, 0xDEADBEEFu);
  wr32(h + 24, 0xDEADBEEFu);
  claim.insert(claim.end(), h, h + sizeof h);
  wr32(&claim[28], rd32(&claim[28]) + 1);

  scramble(6);
  const std::vector<uint8_t> running = raw();
  for (const auto &[name, snap] : {std::pair<const char *, const std::vector<uint8_t> *>{"a byte over", &over},
                                   {"a claim past the cap", &claim}}) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(*snap), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "boot_state: reject \xE2\x80\x94 sections inflate to more than 67108864 bytes\n");
    EXPECT_EQ(diff(raw(), running), "");
  }
  ASSERT_EQ(load(at_cap), 1) << "exactly 64 MiB";
  EXPECT_EQ(diff(raw(), other), "");
}

// Raw saves with VRAM dirty-row tracking on keep a mirror of VRAM and copy into it only the rows
// written since the last save: row r is the bit r % 64 of the mask's word r / 64, and a row
// found by any other bit is left stale in the snapshot.
TEST_F(BootState, RawSavesCopyEveryWrittenRowIntoTheVramMirror) {
  struct Tracking {
    Tracking() { gpu_vram_dirty_set_tracking(1); }
    ~Tracking() {
      gpu_vram_dirty_set_tracking(0);
      boot_state_vram_mirror_reset();
    }
  } tracking;
  boot_state_vram_mirror_reset();
  scramble(2);
  raw();
  ASSERT_EQ(boot_state_last_vram_incremental(), 0) << "the first save takes the whole of VRAM";
  raw();
  EXPECT_EQ(boot_state_last_vram_incremental(), 1);
  EXPECT_EQ(boot_state_last_vram_dirty_rows(), 0u);

  // Two pixels uploaded at x = 512 + 8i of each row, 0x4000 + r and 0x2000 + i: one row on each
  // side of every word boundary of the mask and some inside.
  const uint32_t rows[] = {0, 1, 31, 32, 63, 64, 65, 100, 127, 128, 200, 255, 256, 320, 383, 384, 448, 510, 511};
  for (uint32_t i = 0; i < std::size(rows); ++i) {
    psx_write_word(0x1F801810u, 0xA0000000u);
    psx_write_word(0x1F801810u, rows[i] << 16 | (512u + 8u * i));
    psx_write_word(0x1F801810u, 1u << 16 | 2u);
    psx_write_word(0x1F801810u, (0x2000u + i) << 16 | (0x4000u + rows[i]));
  }
  const std::vector<uint8_t> snap = raw();
  EXPECT_EQ(boot_state_last_vram_incremental(), 1);
  EXPECT_EQ(boot_state_last_vram_dirty_rows(), (uint32_t)std::size(rows));
  std::vector<Section> v = parse(snap);
  const std::vector<uint8_t> &vram = find(v, 8)->bytes;
  ASSERT_EQ(vram.size(), 1048576u);
  auto pixel = [&vram](uint32_t x, uint32_t y) { return rd32(&vram[(y * 1024 + x) * 2]) & 0xFFFFu; };
  for (uint32_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(pixel(512 + 8 * i, rows[i]), 0x4000u + rows[i]) << "row " << rows[i];
    EXPECT_EQ(pixel(513 + 8 * i, rows[i]), 0x2000u + i) << "row " << rows[i];
  }
  std::vector<Section> whole = parse(compressed()); // VRAM read back from the renderer
  EXPECT_TRUE(find(whole, 8)->bytes == vram) << "the mirror is VRAM";
}

TEST_F(BootState, ResumePcTestRunsBeforeAnythingIsApplied) {
  scramble(4);
  cpu.pc = 0x80000080u;
  const std::vector<uint8_t> snap = compressed();
  scramble(8);
  const std::vector<uint8_t> running = raw();
  uint32_t pc = 0;
  EXPECT_EQ(boot_state_load_buffer_ex(snap.data(), snap.size(), checksum, kEntry, &cpu,
                                      [](uint32_t p) { return p != 0x80000080u ? 1 : 0; }, &pc),
            BOOT_STATE_PC_REFUSED);
  EXPECT_EQ(pc, 0x80000080u);
  EXPECT_EQ(diff(raw(), running), "");
}

TEST_F(BootState, FilesRoundTripAndFailedWritesKeepTheOldFile) {
  const std::string path = dir_->file("a.pst");
  scramble(3);
  ASSERT_EQ(boot_state_save(&cpu, checksum, kEntry, path.c_str()), 1);
  const std::vector<uint8_t> first = testsupport::read_file(path);
  const std::vector<uint8_t> saved = raw();

  scramble(5);
  for (int step : {PLAT_WRITE_FAIL_OPEN, PLAT_WRITE_FAIL_HALFWAY, PLAT_WRITE_FAIL_FLUSH, PLAT_WRITE_FAIL_RENAME}) {
    plat_test_fail_file_writes(step, 1);
    EXPECT_EQ(boot_state_save(&cpu, checksum, kEntry, path.c_str()), 0) << step;
    EXPECT_EQ(testsupport::read_file(path), first) << step;
  }
  plat_test_fail_file_writes(0, 0);

  ASSERT_EQ(boot_state_load(path.c_str(), checksum, kEntry, &cpu), 1);
  EXPECT_EQ(diff(raw(), saved), "");
  EXPECT_EQ(boot_state_load(dir_->file("none.pst").c_str(), checksum, kEntry, &cpu), 0);
  testsupport::write_file(dir_->file("short.pst"), std::vector<uint8_t>(20, 0));
  EXPECT_EQ(boot_state_load(dir_->file("short.pst").c_str(), checksum, kEntry, &cpu), 0);
  EXPECT_EQ(boot_state_load(nullptr, checksum, kEntry, &cpu), 0);
  // A folder where the file should be is named as one (its "size" is no size).
  std::filesystem::create_directory(dir_->file("folder.pst"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(boot_state_load(dir_->file("folder.pst").c_str(), checksum, kEntry, &cpu), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "boot_state: reject \xE2\x80\x94 " + dir_->file("folder.pst") + " is a folder\n");
}

TEST_F(BootState, SaveKilledHalfwayLeavesAWholeFile) {
  const std::string path = dir_->file("k.pst");
  scramble(3);
  ASSERT_EQ(boot_state_save(&cpu, checksum, kEntry, path.c_str()), 1);
  const std::vector<uint8_t> first = testsupport::read_file(path);
  for (int round = 0; round < 3; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      scramble(11);
      for (;;)
        boot_state_save(&cpu, checksum, kEntry, path.c_str());
    }
    usleep(20000 + 15000 * round);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::vector<uint8_t> now = testsupport::read_file(path);
    ASSERT_TRUE(now == first || boot_state_load_buffer(now.data(), now.size(), checksum, kEntry, &cpu) == 1)
        << "round " << round << ": a half-written snapshot";
  }
}

TEST_F(BootState, BootCaptureIsWrittenOnce) {
  const std::string path = dir_->file("boot.pst");
  boot_state_trigger_capture(&cpu); // nothing armed
  boot_state_set_capture(path.c_str(), checksum, kEntry);
  scramble(2);
  boot_state_trigger_capture(&cpu);
  const std::vector<uint8_t> once = testsupport::read_file(path);
  ASSERT_GT(once.size(), 36u);
  std::remove(path.c_str());
  boot_state_trigger_capture(&cpu);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

} // namespace
} // namespace snaptest
