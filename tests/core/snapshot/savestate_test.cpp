// Save-state slots: file names, the one-time move of older files, thumbnails, the request API and
// the safe-point poll, with saves and loads through slot files on disk.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/psx_run.h"
#include "core/snapshot/savestate.h"
#include "gpu/gpu.h"
#include "gpu/gpu_readout.h"
#include "platform/platform.h"
#include "tests/core/snapshot/snapshot_fixture.h"

namespace snaptest {
namespace {

namespace fs = std::filesystem;

class Slots : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    root_ = dir_->file("states");
    savestate_set_disc_scope(0);
    savestate_configure(root_.c_str(), checksum, kEntry, "openbios", 0x1234u);
  }
  void TearDown() override {
    plat_test_fail_file_writes(0, 0);
    g_in_scheduler_run = 0;
    psx_irq_clear_resume_latches();
  }

  std::string slot_path(int slot) {
    char buf[600] = "";
    EXPECT_EQ(savestate_slot_path(slot, buf, sizeof buf), 1);
    return buf;
  }

  // Runs the poll as the safe point would, inside an armed escape point: true when a load left
  // through it to resume at *pc.
  bool poll(uint32_t hint, uint32_t *pc = nullptr) {
    g_in_scheduler_run = 1;
    if (setjmp(g_scheduler_jmpbuf)) {
      g_in_scheduler_run = 0;
      if (pc)
        *pc = g_sched_escape.pc;
      return true;
    }
    savestate_poll(&cpu, hint);
    g_in_scheduler_run = 0;
    return false;
  }

  std::string status() {
    char buf[256];
    savestate_status_json(buf, sizeof buf);
    return buf;
  }

  std::string root_;
};

TEST_F(Slots, SlotFileNames) {
  EXPECT_EQ(slot_path(3), root_ + "/openbios/state_80010000_slot03.pst");
  EXPECT_TRUE(fs::is_directory(root_ + "/openbios"));
  char buf[600];
  EXPECT_EQ(savestate_slot_path(12, buf, sizeof buf), 0);
  EXPECT_EQ(savestate_slot_path(-1, buf, sizeof buf), 0);
  EXPECT_EQ(savestate_slot_path(0, nullptr, 0), 0);
  EXPECT_EQ(savestate_slot_path(0, buf, 8), 0); // does not fit

  savestate_set_disc_scope(2);
  savestate_configure(root_.c_str(), checksum, kEntry, "openbios", 0x1234u);
  EXPECT_EQ(slot_path(3), root_ + "/openbios/state_80010000_disc2_slot03.pst");
  savestate_set_disc_scope(0);
  savestate_configure("", checksum, kEntry, "openbios", 0);
  EXPECT_EQ(slot_path(0), "state_80010000_slot00.pst");
  savestate_configure((root_ + "//").c_str(), checksum, kEntry, "scph1001", 0);
  EXPECT_EQ(std::string(savestate_root_dir()), root_);
  EXPECT_EQ(std::string(savestate_dir()), root_ + "/scph1001");
}

TEST_F(Slots, SlotThreeSavedAndLoadedRestoresTheMachine) {
  scramble(3);
  cpu.pc = 0x80010040u;
  ASSERT_EQ(savestate_request_save(3), 1);
  EXPECT_EQ(savestate_pending(), 1);
  EXPECT_FALSE(poll(0)); // no hint: the CPU context's pc is used
  EXPECT_EQ(savestate_pending(), 0);
  EXPECT_EQ(savestate_last_save_pc(), 0x80010040u);
  EXPECT_TRUE(savestate_slot_exists(3));
  int64_t mtime = 0;
  EXPECT_EQ(savestate_slot_mtime(3, &mtime), 1);
  EXPECT_GT(mtime, 0);
  EXPECT_EQ(status(), "\"generation\":1,\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":3");
  char reason[128];
  EXPECT_EQ(savestate_slot_compatible(3, reason, sizeof reason), 1);
  EXPECT_EQ(savestate_slot_compatible(4, reason, sizeof reason), 0);
  EXPECT_STREQ(reason, "missing");
  const std::vector<uint8_t> saved = raw();

  scramble(8);
  ASSERT_EQ(savestate_request_load(3), 1);
  uint32_t resumed = 0;
  ASSERT_TRUE(poll(0x80010100u, &resumed));
  EXPECT_EQ(resumed, 0x80010040u);
  EXPECT_EQ(g_sched_escape.mode, PSX_ESC_RESUME_AT);
  EXPECT_EQ(savestate_take_load_completed(), 1);
  EXPECT_EQ(savestate_take_load_completed(), 0);
  EXPECT_EQ(diff(raw(), saved), "");
  EXPECT_EQ(status(), "\"generation\":2,\"pending\":0,\"last_ok\":1,\"last_op\":\"load\",\"last_slot\":3");

  // The same through the blob form.
  uint8_t *blob = nullptr;
  uint64_t len = 0;
  ASSERT_EQ(savestate_read_slot(3, &blob, &len), 1);
  scramble(9);
  ASSERT_EQ(savestate_request_load_blob_protocol(blob, len), 1);
  std::free(blob);
  ASSERT_TRUE(poll(0x80010100u, &resumed));
  EXPECT_EQ(diff(raw(), saved), "");
}

TEST_F(Slots, ThumbnailsAreTheDisplaySampledDown) {
  scramble(3);
  cpu.pc = 0x80010040u;
  ASSERT_EQ(savestate_request_save(1), 1);
  poll(0x80010040u);
  std::vector<uint32_t> px(128 * 96);
  ASSERT_EQ(savestate_read_thumb(1, px.data(), 128, 96), 1);
  for (uint32_t p : px)
    ASSERT_EQ(p >> 24, 0xFFu);
  // One colour over all of VRAM: every thumbnail pixel is that colour as the display shows it;
  // with the display off every pixel is black.
  psx_write_word(0x1F801810u, 0x020000F8u); // fill: red 31
  psx_write_word(0x1F801810u, 0);
  psx_write_word(0x1F801810u, 511u << 16 | 1008u);
  psx_write_word(0x1F801810u, 0x02F80000u);
  psx_write_word(0x1F801810u, 1008u);
  psx_write_word(0x1F801810u, 511u << 16 | 16u);
  psx_write_word(0x1F801814u, 0x03000000u); // display on
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  const uint32_t shown = gpu_display_pixel_argb(&info, 0, 0) | 0xFF000000u;
  ASSERT_NE(shown, 0xFF000000u);
  ASSERT_EQ(savestate_capture_thumb(1), 1);
  ASSERT_EQ(savestate_read_thumb(1, px.data(), 128, 96), 1);
  for (uint32_t p : px)
    ASSERT_EQ(p, shown);
  psx_write_word(0x1F801814u, 0x03000001u); // display off
  ASSERT_EQ(savestate_capture_thumb(1), 1);
  ASSERT_EQ(savestate_read_thumb(1, px.data(), 128, 96), 1);
  for (uint32_t p : px)
    ASSERT_EQ(p, 0xFF000000u);
  EXPECT_EQ(savestate_capture_thumb(12), 0);

  EXPECT_EQ(savestate_read_thumb(1, px.data(), 160, 96), 0);
  EXPECT_EQ(savestate_read_thumb(2, px.data(), 128, 96), 0);
  std::string thumb = slot_path(1);
  thumb.replace(thumb.size() - 4, 4, ".thumb");
  std::vector<uint8_t> bytes = testsupport::read_file(thumb);
  ASSERT_EQ(bytes.size(), 12u + 128u * 96u * 4u);
  EXPECT_EQ(rd32(&bytes[0]), 0x48545350u);
  bytes[4] = 64; // a header of another size
  testsupport::write_file(thumb, bytes);
  EXPECT_EQ(savestate_read_thumb(1, px.data(), 128, 96), 0);
}

// A thumbnail is read only at the size it is kept at (128 x 96), from a file whose header names
// exactly that size; otherwise the caller's pixels are left as they were.
TEST_F(Slots, ThumbnailsOfAnotherSizeAreRefused) {
  scramble(3);
  cpu.pc = 0x80010040u;
  ASSERT_EQ(savestate_request_save(1), 1);
  poll(0x80010040u);
  std::string thumb = slot_path(1);
  thumb.replace(thumb.size() - 4, 4, ".thumb");
  const std::vector<uint8_t> good = testsupport::read_file(thumb);
  ASSERT_EQ(good.size(), 12u + 128u * 96u * 4u);
  constexpr uint32_t kUntouched = 0x12345678u;
  std::vector<uint32_t> px(128 * 192, kUntouched); // room for any size asked for below
  auto untouched = [&px, kUntouched] { return std::count(px.begin(), px.end(), kUntouched) == (long)px.size(); };

  const std::pair<int, int> asked[] = {{128, 95}, {128, 97}, {128, 0}, {128, -96}, {128, 192},
                                       {127, 96}, {160, 96}, {96, 128}};
  for (const auto &[w, h] : asked) {
    SCOPED_TRACE("asked for " + std::to_string(w) + " x " + std::to_string(h));
    EXPECT_EQ(savestate_read_thumb(1, px.data(), w, h), 0);
    EXPECT_TRUE(untouched());
  }
  struct Header {
    const char *name;
    uint32_t magic, width, height;
    size_t cut; // bytes missing at the end
  };
  const Header headers[] = {
      {"height 95", 0x48545350u, 128, 95, 0},
      {"height 97", 0x48545350u, 128, 97, 0},
      {"height 0", 0x48545350u, 128, 0, 0},
      {"height 192", 0x48545350u, 128, 192, 0},
      {"height 96 + 2^16", 0x48545350u, 128, 96 + 65536, 0},
      {"96 x 128, the same pixel count", 0x48545350u, 96, 128, 0},
      {"width 127", 0x48545350u, 127, 96, 0},
      {"another magic", 0x48545351u, 128, 96, 0},
      {"one pixel short", 0x48545350u, 128, 96, 4},
  };
  for (const Header &c : headers) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    wr32(&bytes[0], c.magic);
    wr32(&bytes[4], c.width);
    wr32(&bytes[8], c.height);
    bytes.resize(bytes.size() - c.cut);
    testsupport::write_file(thumb, bytes);
    EXPECT_EQ(savestate_read_thumb(1, px.data(), 128, 96), 0);
    EXPECT_TRUE(untouched());
  }
  testsupport::write_file(thumb, good);
  ASSERT_EQ(savestate_read_thumb(1, px.data(), 128, 96), 1);
  for (uint32_t i = 0; i < 128 * 96; ++i)
    ASSERT_EQ(px[i], rd32(&good[12 + 4 * i])) << i;
  EXPECT_EQ(px[128 * 96], kUntouched) << "no pixel past 128 x 96";
}

// A save asked for while the guest stands at an exception vector (the exception taken, its
// handler not yet run) is not taken there, where no load would resume it, but at the next pc the
// guest goes on with: the interrupted code's compiled resume pc, or the CPU context's pc. The
// slot then loads and resumes there with the machine as saved.
TEST_F(Slots, ASaveAtAnExceptionVectorLoadsAndResumes) {
  struct Case {
    const char *name;
    uint32_t hint, context_pc, compiled, want;
  };
  const Case cases[] = {
      {"RAM vector, compiled resume pc", 0x80000080u, 0x80000080u, 0x80010040u, 0x80010040u},
      {"ROM vector, compiled resume pc", 0xBFC00180u, 0xBFC00180u, 0x80010040u, 0x80010040u},
      {"RAM vector hinted, context elsewhere", 0x80000080u, 0x80010080u, 0, 0x80010080u},
      {"ROM vector hinted, context elsewhere", 0xBFC00180u, 0x800100C0u, 0, 0x800100C0u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    psx_irq_clear_resume_latches();
    scramble(3);
    cpu.pc = c.context_pc;
    if (c.compiled)
      psx_irq_arm_compiled_resume_pc(c.compiled);
    ASSERT_EQ(savestate_request_save(6), 1);
    EXPECT_FALSE(poll(c.hint));
    EXPECT_EQ(savestate_take_save_failed(), 0);
    EXPECT_EQ(savestate_last_save_pc(), c.want);
    cpu.pc = c.want;
    const std::vector<uint8_t> saved = raw();

    psx_irq_clear_resume_latches();
    scramble(8);
    ASSERT_EQ(savestate_request_load(6), 1);
    uint32_t resumed = 0;
    ASSERT_TRUE(poll(0x80010100u, &resumed)) << "the load was refused";
    EXPECT_EQ(resumed, c.want);
    EXPECT_EQ(savestate_take_load_completed(), 1);
    EXPECT_EQ(diff(raw(), saved), "");
  }
}

TEST_F(Slots, RequestsThatAreRefused) {
  EXPECT_EQ(savestate_request_load(12), 0);
  EXPECT_EQ(savestate_request_save(12), 0);
  EXPECT_EQ(savestate_request_save(-1), 0);
  EXPECT_EQ(savestate_request_load_blob_protocol(nullptr, 10), 0);
  const uint8_t one = 0;
  EXPECT_EQ(savestate_request_load_blob_protocol(&one, 0), 0);
  EXPECT_EQ(savestate_pending(), 0);
  EXPECT_EQ(savestate_write_slot(0, nullptr, 4), 0);
}

TEST_F(Slots, LoadsThatFailLeaveTheMachineRunning) {
  // A snapshot resuming at the exception vector, a damaged one, a missing one and one of another
  // translated-code build.
  scramble(4);
  cpu.pc = 0x80000080u;
  uint8_t *p = nullptr;
  uint64_t n = 0;
  ASSERT_EQ(boot_state_save_buffer(&cpu, checksum, kEntry, &p, &n), 1);
  ASSERT_EQ(savestate_write_slot(5, p, n), 1);
  p[n / 2] ^= 0x55;
  ASSERT_EQ(savestate_write_slot(6, p, n), 1);
  std::free(p);
  cpu.pc = 0x80010040u;
  std::vector<uint8_t> other_build = compressed();
  const uint32_t hash = rd32(&other_build[16]);
  wr32(&other_build[16], hash ^ 0x00010000u);
  ASSERT_EQ(savestate_write_slot(8, other_build.data(), other_build.size()), 1);
  char reason[128], want[64];
  std::snprintf(want, sizeof want, "codegen_hash=%08X(want %08X)", hash ^ 0x00010000u, hash);
  EXPECT_EQ(savestate_slot_compatible(8, reason, sizeof reason), 0);
  EXPECT_STREQ(reason, want);

  scramble(7);
  const std::vector<uint8_t> running = raw();
  for (int slot : {5, 6, 7, 8}) {
    ASSERT_EQ(savestate_request_load(slot), 1) << slot;
    EXPECT_FALSE(poll(0x80010000u)) << slot;
    EXPECT_EQ(savestate_take_load_failed(), 1) << slot;
    EXPECT_EQ(diff(raw(), running), "") << slot;
  }
  EXPECT_EQ(status().find("\"last_ok\":0"), status().find("\"last_ok\""));
}

TEST_F(Slots, FailedOrKilledSavesKeepTheOldSlot) {
  scramble(3);
  cpu.pc = 0x80010040u;
  ASSERT_EQ(savestate_request_save(2), 1);
  poll(0x80010040u);
  const std::vector<uint8_t> first = testsupport::read_file(slot_path(2));
  ASSERT_GT(first.size(), 36u);

  scramble(5);
  cpu.pc = 0x80010080u;
  for (int step : {PLAT_WRITE_FAIL_OPEN, PLAT_WRITE_FAIL_HALFWAY, PLAT_WRITE_FAIL_FLUSH, PLAT_WRITE_FAIL_RENAME}) {
    plat_test_fail_file_writes(step, 1);
    ASSERT_EQ(savestate_request_save(2), 1);
    poll(0x80010080u);
    EXPECT_EQ(savestate_take_save_failed(), 1) << step;
    EXPECT_EQ(savestate_last_save_pc(), 0u) << step;
    EXPECT_EQ(testsupport::read_file(slot_path(2)), first) << step;
  }
  plat_test_fail_file_writes(0, 0);

  // A child killed while it saves over and over: the slot always holds a whole snapshot, and
  // what the killed save left goes when the folder is next used.
  const fs::path folder = fs::path(slot_path(2)).parent_path();
  for (int round = 0; round < 3; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        savestate_request_save(2);
        savestate_poll(&cpu, 0x80010080u);
      }
    }
    usleep(30000 + 20000 * round);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    char reason[256];
    ASSERT_EQ(savestate_slot_compatible(2, reason, sizeof reason), 1) << reason;
    uint8_t *data = nullptr;
    uint64_t len = 0;
    ASSERT_EQ(savestate_read_slot(2, &data, &len), 1);
    EXPECT_EQ(boot_state_load_buffer(data, len, checksum, kEntry, &cpu), 1) << "round " << round;
    std::free(data);
    savestate_configure(root_.c_str(), checksum, kEntry, "openbios", 0x1234u);
    for (const auto &e : fs::directory_iterator(folder))
      EXPECT_EQ(e.path().filename().string().find(".tmp-" + std::to_string(child)), std::string::npos)
          << e.path() << " round " << round;
  }
  // Temporaries of killed saves are never taken for slots.
  for (int s = 0; s < 12; ++s)
    EXPECT_EQ(savestate_slot_exists(s), s == 2 ? 1 : 0) << s;
}

// What a killed save left (its temporary, named after its process) goes when the folder is next
// used; a temporary of this process, of a process still running, or of some other file stays.
TEST_F(Slots, TemporariesOfEndedSavesGoWhenTheFolderIsNextUsed) {
  const fs::path folder = fs::path(slot_path(2)).parent_path();
  const std::string slot = fs::path(slot_path(2)).filename().string();
  const pid_t ended = fork(); // an id no process has any more
  ASSERT_GE(ended, 0);
  if (ended == 0)
    _exit(0);
  waitpid(ended, nullptr, 0);
  const pid_t running = fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    pause();
    _exit(0);
  }
  auto plant = [&](const std::string &name) { testsupport::write_text((folder / name).string(), "partial"); };
  const std::string gone[] = {slot + ".tmp-" + std::to_string(ended),
                              "state_80010000_slot05.thumb.tmp-" + std::to_string(ended)};
  const std::string kept[] = {"state_80010000_slot07.pst.tmp-" + std::to_string(getpid()),
                              slot + ".tmp-" + std::to_string(running),
                              slot + ".tmp-12x", slot + ".tmp-", "notes.txt.tmp-" + std::to_string(ended),
                              // names that merely look like a slot's temporary
                              "state_backup.tmp-" + std::to_string(ended), slot + ".bak.tmp-" + std::to_string(ended),
                              "state_80010000_slot2.pst.tmp-" + std::to_string(ended),
                              slot + ".tmp-0" + std::to_string(ended)};
  for (const std::string &n : gone)
    plant(n);
  for (const std::string &n : kept)
    plant(n);
  const std::string dir_name = "state_80010000_slot09.pst.tmp-" + std::to_string(ended);
  const std::string link_name = "state_80010000_slot08.pst.tmp-" + std::to_string(ended);
  fs::create_directory(folder / dir_name); // not a file: kept
  plant("users_file");
  fs::create_symlink(folder / "users_file", folder / link_name); // a link: kept, and what it names

  for (int use = 0; use < 2; ++use) { // start-up's configure, then a save
    if (use == 0) {
      savestate_configure(root_.c_str(), checksum, kEntry, "openbios", 0x1234u);
    } else {
      for (const std::string &n : gone)
        plant(n);
      cpu.pc = 0x80010040u;
      ASSERT_EQ(savestate_request_save(2), 1);
      poll(0x80010040u);
      ASSERT_TRUE(fs::exists(slot_path(2)));
    }
    for (const std::string &n : gone)
      EXPECT_FALSE(fs::exists(folder / n)) << n << " use " << use;
    for (const std::string &n : kept)
      EXPECT_TRUE(fs::exists(folder / n)) << n << " use " << use;
    EXPECT_TRUE(fs::is_directory(folder / dir_name));
    EXPECT_TRUE(fs::is_symlink(folder / link_name));
    EXPECT_TRUE(fs::exists(folder / "users_file"));
  }
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);
  ASSERT_EQ(slot, "state_80010000_slot02.pst");
  auto slot_two = +[](const char *name) { return std::strcmp(name, "state_80010000_slot02.pst") == 0 ? 1 : 0; };
  EXPECT_EQ(plat_remove_stale_temps(folder.c_str(), slot_two), 1) << "the ended runner's";
  EXPECT_EQ(plat_remove_stale_temps((folder / "missing").c_str(), slot_two), 0);
  EXPECT_EQ(plat_remove_stale_temps(nullptr, slot_two), 0);
  EXPECT_EQ(plat_remove_stale_temps(folder.c_str(), nullptr), 0);
}

TEST_F(Slots, SaveWaitsForAResumePcThenFails) {
  ASSERT_EQ(psx_compiled_irq_resume_pc(), 0u);
  ASSERT_EQ(psx_last_irq_check_pc(), 0u);
  cpu.pc = 0;
  cpu.gpr[31] = 0;
  ASSERT_EQ(savestate_request_save(4), 1);
  testing::internal::CaptureStderr();
  poll(0);
  poll(0);
  const std::string first = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first.find("savestate: deferring slot 4"), 0u) << first;
  EXPECT_EQ(first.find("deferring", 20), std::string::npos) << "the deferral is reported once";
  EXPECT_EQ(savestate_pending(), 1);
  plat_sleep_ns(2100ull * 1000 * 1000);
  testing::internal::CaptureStderr();
  poll(0);
  const std::string last = testing::internal::GetCapturedStderr();
  EXPECT_NE(last.find("savestate: SAVE FAILED slot 4"), std::string::npos) << last;
  EXPECT_EQ(savestate_pending(), 0);
  EXPECT_EQ(savestate_take_save_failed(), 1);
  EXPECT_FALSE(savestate_slot_exists(4));
}

// Older slot files in the state root move into the folder of the BIOS that wrote them, once;
// nothing is ever replaced.
TEST_F(Slots, LegacyFilesMoveIntoTheirBiosFolders) {
  const std::string root = dir_->file("legacy");
  fs::create_directories(root + "/scph1001");
  auto header = [](uint32_t bios) {
    std::vector<uint8_t> h(40, 0);
    wr32(&h[0], 0x50535842u);
    wr32(&h[4], 5);
    wr32(&h[8], bios);
    return h;
  };
  testsupport::write_file(root + "/state_80010000_slot01.pst", header(0x1234u));
  testsupport::write_file(root + "/state_80010000_slot02.pst", header(0x9999u));
  testsupport::write_file(root + "/state_80010000_slot03.pst", std::vector<uint8_t>(3, 1)); // unreadable header
  testsupport::write_file(root + "/state_80010000_disc2_slot01.pst", header(0x1234u));
  testsupport::write_file(root + "/scph1001/state_80010000_slot03.pst", std::vector<uint8_t>(5, 7));
  testing::internal::CaptureStdout();
  savestate_configure(root.c_str(), checksum, kEntry, "openbios", 0x1234u);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("migrated 2 legacy .pst (skipped 1) under " + root), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(root + "/openbios/state_80010000_slot01.pst"));
  EXPECT_TRUE(fs::exists(root + "/scph1001/state_80010000_slot02.pst"));
  EXPECT_TRUE(fs::exists(root + "/state_80010000_slot03.pst"));
  EXPECT_EQ(testsupport::read_file(root + "/scph1001/state_80010000_slot03.pst"), std::vector<uint8_t>(5, 7));
  EXPECT_TRUE(fs::exists(root + "/state_80010000_disc2_slot01.pst"));
  EXPECT_EQ(testsupport::read_text(root + "/.pst_bios_isolated"), "ferrule-pst-bios-isolated-v1\nmoved=2\nskipped=1\n");

  testsupport::write_file(root + "/state_80010000_slot04.pst", header(0x1234u));
  savestate_configure(root.c_str(), checksum, kEntry, "openbios", 0x1234u);
  EXPECT_TRUE(fs::exists(root + "/state_80010000_slot04.pst")); // the marker is there: nothing moves

  // Slot files of a multi-disc game without a disc token are reported, not listed.
  testsupport::write_file(root + "/openbios/state_80010000_slot07.pst", header(0x1234u));
  savestate_set_disc_scope(1);
  testing::internal::CaptureStdout();
  savestate_configure(root.c_str(), checksum, kEntry, "openbios", 0x1234u);
  const std::string report = testing::internal::GetCapturedStdout();
  savestate_set_disc_scope(0);
  EXPECT_NE(report.find("ferrule: 2 savestate(s) in " + root + "/openbios predate per-disc naming"), std::string::npos)
      << report;
}

} // namespace
} // namespace snaptest
