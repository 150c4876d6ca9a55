// The active plan applied to the machine: executable writes through the bus at the first
// dispatch of the entry pc and again after snapshot loads, and disc writes and overlays in the
// sectors the disc reader hands over, read from a disc made by discmaker.py.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/iso_reader_c.h"
#include "core/bus/memory.h"
#include "core/services.h"
#include "mods/mod_runtime_internal.h"
#include "tests/mods/runtime_fixture.h"

using namespace FerruleV4;
using testsupport::TempDir;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

namespace {

const std::string kPrint(64, 'a');

using Bytes = std::vector<uint8_t>;

ModResolution::Write write(ModPatchTarget target, uint64_t offset, Bytes expected, Bytes replace) {
  ModResolution::Write w;
  w.target = target;
  w.offset = offset;
  w.expected = std::move(expected);
  w.replace = std::move(replace);
  w.package = "p";
  w.feature = "main";
  return w;
}

ModResolution::Overlay overlay(ModPatchTarget target, uint64_t offset, Bytes payload) {
  ModResolution::Overlay o;
  o.target = target;
  o.offset = offset;
  o.payload = std::move(payload);
  o.package = "p";
  o.feature = "main";
  return o;
}

// The runtime started over an empty root with the given plan committed (entry pc 0x80010000).
class RuntimeApply : public ::testing::Test {
 protected:
  void install(std::vector<ModResolution::Write> writes, std::vector<ModResolution::Overlay> overlays = {}) {
    ASSERT_TRUE(mod_runtime_initialize(root_.path(), "SLUS-00001", 0x80010000, "", nullptr));
    ModResolution plan;
    plan.ok = true;
    plan.fingerprint = kPrint;
    plan.writes = std::move(writes);
    plan.overlays = std::move(overlays);
    RuntimeMods &m = state();
    store_plan(m.active, std::move(plan));
    index_plan_sectors(m);
  }
  static void poke(uint32_t addr, const Bytes &bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) psx_write_byte(addr + uint32_t(i), bytes[i]);
  }
  static Bytes peek(uint32_t addr, size_t n) {
    Bytes out;
    for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(psx_read_byte(addr + uint32_t(i))));
    return out;
  }
  void TearDown() override { psx_services = psx_services_default; }
  TempDir root_;
};

TEST_F(RuntimeApply, TheBootCheckWritesOnceAtTheEntry) {
  poke(0x80010100, {1, 2, 3, 4});
  poke(0x80010200, {9, 9, 9, 9});
  ModResolution::Write sparse = write(ModPatchTarget::main_exe, 0x80010200, {9, 9, 9, 9}, {});
  sparse.fields = {{1, {0x55}}, {3, {0x66}}};
  install({write(ModPatchTarget::main_exe, 0x80010100, {1, 2, 3, 4}, {5, 6, 7, 8}), sparse});
  CaptureStdout();
  mod_runtime_on_dispatch(0x80010004);  // not the entry
  mod_runtime_on_dispatch(0xBFC00000);
  EXPECT_EQ(peek(0x80010100, 4), (Bytes{1, 2, 3, 4}));
  mod_runtime_on_dispatch(0xA0010000);  // the entry in another segment
  EXPECT_EQ(GetCapturedStdout(), "ferrule: applied mod plan " + kPrint + "\n");
  EXPECT_EQ(peek(0x80010100, 4), (Bytes{5, 6, 7, 8}));
  EXPECT_EQ(peek(0x80010200, 4), (Bytes{9, 0x55, 9, 0x66}));
  EXPECT_TRUE(dirty_ram_is_dirty(0x10100));

  // Once: the entry dispatched again writes nothing.
  poke(0x80010100, {1, 2, 3, 4});
  CaptureStdout();
  mod_runtime_on_dispatch(0x80010000);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(peek(0x80010100, 4), (Bytes{1, 2, 3, 4}));

  // A snapshot load after an accepted boot writes again without looking.
  CaptureStdout();
  mod_runtime_on_savestate_loaded();
  EXPECT_EQ(GetCapturedStdout(), "ferrule: reapplied mod plan " + kPrint + " after savestate restore\n");
  EXPECT_EQ(peek(0x80010100, 4), (Bytes{5, 6, 7, 8}));
}

TEST_F(RuntimeApply, AFailedGuardBootsUnmodifiedForTheRun) {
  poke(0x80010100, {1, 2, 0x33, 4});
  poke(0x80010300, {7});
  install({write(ModPatchTarget::main_exe, 0x80010300, {7}, {8}),
           write(ModPatchTarget::main_exe, 0x80010100, {1, 2, 3, 4}, {5, 6, 7, 8})});
  CaptureStderr();
  CaptureStdout();
  mod_runtime_on_dispatch(0x80010000);
  mod_runtime_on_savestate_loaded();
  mod_runtime_on_dispatch(0x80010000);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(GetCapturedStderr(), "ferrule: mod plan " + kPrint +
                                     " rejected at 0x80010102 (expected-byte guard failed; booting unmodified)\n");
  EXPECT_EQ(peek(0x80010300, 1), Bytes{7});  // the earlier write's guard held, but nothing is written
  EXPECT_EQ(peek(0x80010100, 4), (Bytes{1, 2, 0x33, 4}));
}

// A snapshot loaded before the entry: its guarded bytes are the stock ones or the plan's own.
TEST_F(RuntimeApply, ASnapshotLoadedBeforeTheEntry) {
  const struct {
    const char *what;
    Bytes ram;
    bool accepted;
  } cases[] = {
      {"stock bytes", {1, 2, 3, 4}, true},
      {"taken after the plan was applied", {5, 6, 7, 8}, true},
      {"partly applied", {5, 2, 7, 4}, true},
      {"another build", {1, 2, 0x44, 4}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    poke(0x80010100, c.ram);
    install({write(ModPatchTarget::main_exe, 0x80010100, {1, 2, 3, 4}, {5, 6, 7, 8})});
    CaptureStderr();
    CaptureStdout();
    mod_runtime_on_savestate_loaded();
    const std::string out = GetCapturedStdout(), err = GetCapturedStderr();
    EXPECT_EQ(state().boot_checked, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(out, "ferrule: reapplied mod plan " + kPrint + " after savestate restore\n");
      EXPECT_EQ(err, "");
      EXPECT_EQ(peek(0x80010100, 4), (Bytes{5, 6, 7, 8}));
    } else {
      EXPECT_EQ(out, "");
      EXPECT_EQ(err, "ferrule: mod plan " + kPrint +
                         " rejected after savestate restore at 0x80010102 (expected-byte guard failed)\n");
      EXPECT_EQ(peek(0x80010100, 4), c.ram);
      // The boot check can still run: the game's own bytes at the entry pass it.
      poke(0x80010100, {1, 2, 3, 4});
      CaptureStdout();
      mod_runtime_on_dispatch(0x80010000);
      EXPECT_EQ(GetCapturedStdout(), "ferrule: applied mod plan " + kPrint + "\n");
    }
  }
}

TEST_F(RuntimeApply, PlansWithoutExecutableWrites) {
  install({write(ModPatchTarget::disc_user, 100, {0}, {1})});
  CaptureStdout();
  mod_runtime_on_dispatch(0x80010000);
  EXPECT_EQ(GetCapturedStdout(), "ferrule: applied mod plan " + kPrint + "\n");
  CaptureStdout();
  mod_runtime_on_savestate_loaded();
  EXPECT_EQ(GetCapturedStdout(), "");

  install({});
  CaptureStdout();
  mod_runtime_on_savestate_loaded();
  mod_runtime_on_dispatch(0x80010000);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_TRUE(state().boot_checked);
}

class RuntimeSectors : public RuntimeApply {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    std::vector<uint8_t> data(60 * 2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + i / 2048);
    disc_ = new modtest::Disc(modtest::make_disc(*dir_, "game", {{"DATA.BIN", data}}));
    bin_ = new Bytes(testsupport::read_file(disc_->bin));
  }
  static void TearDownTestSuite() {
    delete bin_;
    delete disc_;
    delete dir_;
  }
  void SetUp() override {
    psx_services.mod_runtime_patch_disc_sector = mod_runtime_patch_disc_sector;
    iso_ = iso_open(disc_->cue.c_str());
    ASSERT_NE(iso_, nullptr);
  }
  void TearDown() override {
    iso_close(iso_);
    RuntimeApply::TearDown();
  }
  static Bytes stock_user(uint32_t lba) { return modtest::slice(*bin_, lba * 2352 + 24, 2048); }
  static Bytes stock_raw(uint32_t lba) { return modtest::slice(*bin_, lba * 2352, 2352); }
  static Bytes user_at(uint64_t offset, size_t n) { return modtest::slice(*bin_, offset % 2048 + offset / 2048 * 2352 + 24, n); }
  Bytes read_user(uint32_t lba) {
    Bytes b(2048);
    EXPECT_EQ(iso_read_sector(iso_, lba, b.data()), 1);
    return b;
  }
  Bytes read_raw(uint32_t lba) {
    Bytes b(2352);
    EXPECT_EQ(iso_read_raw_sector(iso_, lba, b.data(), int(b.size())), 1);
    return b;
  }
  IsoHandle *iso_ = nullptr;
  static TempDir *dir_;
  static modtest::Disc *disc_;
  static Bytes *bin_;
};
TempDir *RuntimeSectors::dir_ = nullptr;
modtest::Disc *RuntimeSectors::disc_ = nullptr;
Bytes *RuntimeSectors::bin_ = nullptr;

// A user-data write reaches the 2048-byte read and the user data of a raw Form 1 read; raw writes
// reach raw reads only; nothing is patched before patching is enabled.
TEST_F(RuntimeSectors, WritesInBothAddressings) {
  const uint64_t user = 2048 * 20 + 10, raw = 2352 * 21 + 5;
  install({write(ModPatchTarget::disc_user, user, user_at(user, 3), {0xA1, 0xA2, 0xA3}),
           write(ModPatchTarget::disc_raw, raw, modtest::slice(*bin_, raw, 2), {0xB1, 0xB2})});
  EXPECT_EQ(read_user(20), stock_user(20));  // not enabled yet
  mod_runtime_enable_disc_patches();

  Bytes want = stock_user(20);
  want[10] = 0xA1, want[11] = 0xA2, want[12] = 0xA3;
  EXPECT_EQ(read_user(20), want);
  Bytes want_raw = stock_raw(20);
  want_raw[34] = 0xA1, want_raw[35] = 0xA2, want_raw[36] = 0xA3;
  EXPECT_EQ(read_raw(20), want_raw);
  EXPECT_EQ(read_user(21), stock_user(21));  // raw writes never touch user-data reads
  want_raw = stock_raw(21);
  want_raw[5] = 0xB1, want_raw[6] = 0xB2;
  EXPECT_EQ(read_raw(21), want_raw);

  // A Form 2 sector (submode bit 20h) and a Mode 1 sector get no user-data pass.
  for (const auto &[byte, value] : {std::pair{18, 0x20}, std::pair{15, 1}}) {
    Bytes sector = stock_raw(20);
    sector[size_t(byte)] = uint8_t(byte == 18 ? sector[18] | value : value);
    const Bytes before = sector;
    mod_runtime_patch_disc_sector(20, 1, sector.data(), int(sector.size()));
    EXPECT_EQ(sector, before) << byte;
  }
  EXPECT_EQ(state().disc_rejected, false);
}

TEST_F(RuntimeSectors, AnOverlayOverThreeSectorsComesPiecewise) {
  const uint64_t at = 2048 * 30 + 1000;
  Bytes payload(5000);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(0x80 | (i % 97));
  // A write under the overlay's first bytes: the overlay wins where both touch.
  install({write(ModPatchTarget::disc_user, at - 2, user_at(at - 2, 4), {1, 2, 3, 4})},
          {overlay(ModPatchTarget::disc_user, at, payload)});
  mod_runtime_enable_disc_patches();
  Bytes want = stock_user(30);
  want[998] = 1, want[999] = 2;
  std::copy(payload.begin(), payload.begin() + 1048, want.begin() + 1000);
  EXPECT_EQ(read_user(30), want);
  EXPECT_EQ(read_user(31), Bytes(payload.begin() + 1048, payload.begin() + 3096));
  want = stock_user(32);
  std::copy(payload.begin() + 3096, payload.end(), want.begin());
  EXPECT_EQ(read_user(32), want);
  EXPECT_EQ(read_user(33), stock_user(33));
  // The raw read of sector 32 carries the same user data 24 bytes in.
  const Bytes raw = read_raw(32);
  EXPECT_EQ(Bytes(raw.begin() + 24, raw.begin() + 24 + 2048), want);
  EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 24), modtest::slice(*bin_, 32 * 2352, 24));
}

// A guard that fails in the user-data pass of a raw read: the sector is given back as read (the
// raw pass's write undone), and no sector is patched again in this run.
TEST_F(RuntimeSectors, AFailedGuardStopsPatchingForTheRun) {
  const uint64_t raw = 2352 * 40 + 3, user = 2048 * 40 + 100;
  Bytes wrong = user_at(user, 2);
  wrong[1] ^= 0xFF;
  install({write(ModPatchTarget::disc_raw, raw, modtest::slice(*bin_, raw, 1), {0xEE}),
           write(ModPatchTarget::disc_user, 2048 * 39 + 5, user_at(2048 * 39 + 5, 1), {0xDD}),
           write(ModPatchTarget::disc_user, user, wrong, {0, 0})});
  mod_runtime_enable_disc_patches();
  Bytes patched = stock_user(39);
  patched[5] = 0xDD;
  EXPECT_EQ(read_user(39), patched);
  CaptureStderr();
  EXPECT_EQ(read_raw(40), stock_raw(40));
  EXPECT_EQ(GetCapturedStderr(), "ferrule: disc mod plan " + kPrint +
                                     " rejected at LBA 40+101 (expected-byte guard failed; disc overlay disabled)\n");
  EXPECT_TRUE(state().disc_rejected);
  CaptureStderr();
  EXPECT_EQ(read_user(39), stock_user(39));
  EXPECT_EQ(read_raw(40), stock_raw(40));
  EXPECT_EQ(GetCapturedStderr(), "");

  // A raw guard failing: the line names the raw byte.
  install({write(ModPatchTarget::disc_raw, raw, {uint8_t((*bin_)[raw] ^ 1)}, {0xEE})});
  mod_runtime_enable_disc_patches();
  CaptureStderr();
  EXPECT_EQ(read_raw(40), stock_raw(40));
  EXPECT_EQ(GetCapturedStderr(), "ferrule: disc mod plan " + kPrint +
                                     " rejected at LBA 40+3 (expected-byte guard failed; disc overlay disabled)\n");
}

}  // namespace
