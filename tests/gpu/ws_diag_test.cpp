// Widescreen diagnostics: the census of drawn primitives and its CSV file, the backdrop ring and
// UI pre-pass JSON inside their buffers, the cone site counters and the status record.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/snapshot/savestate.h"
#include "debug/diag_frame.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/gpu_ws_state.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/support/in_child.h"

namespace gputest {
namespace {

namespace fs = std::filesystem;

// Drives the widescreen diagnostics with GPU commands and direct calls, then reads back what they
// report as CSV, JSON or plain structs. The fixture points the savestate setup at a fresh
// temporary folder, and dumps are looked up in the diagnostics folder beneath it. The census
// belongs to the whole process, so the recording tests switch it on first, compare sequence
// numbers with a starting value and draw in frame numbers of their own.
std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class WsDiag : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // Has to run before a dump, because the dump's folder follows from this path. A new folder per
    // test also matters since a dump refuses a name that already exists.
    savestate_configure(dir_.path().c_str(), 0, 0, "test", 0);
  }
  std::string diag(const char *name) const { return dir_.path() + "/diagnostics/" + name; }
  testsupport::TempDir dir_;
};

TEST_F(WsDiag, CensusDumpBeforeAnyPrimitiveWritesNoFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: nothing drawn yet
  // The statement runs in the child process, so its three conditions travel back as the exit code.
  // The range covers all 32-bit frame numbers, so 0 rows means an empty census and not a missed
  // frame.
  EXPECT_EXIT(
      {
        const int32_t rows = gpu_ws_census_dump(0, 0xFFFFFFFFu, "none.csv");
        std::_Exit(rows == 0 && gpu_ws_census_seq() == 0 && !fs::exists(diag("none.csv")) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(WsDiag, CensusRecordsDrawingCommandsAndDumpsTheirFrames) {
  ASSERT_EQ(gpu_ws_census_set(1), 1);
  int16_t cam[2] = {258, -3};
  // The census takes the camera from the halfwords at scratchpad offsets 0x176 and 0x186; -3 shows
  // that they are read as signed.
  std::memcpy(memory_get_scratchpad_ptr() + 0x176, &cam[0], 2);
  std::memcpy(memory_get_scratchpad_ptr() + 0x186, &cam[1], 2);
  // E3 puts the drawing area's left edge at 4, and E4 puts its far corner at (1023,511). That 4
  // comes back as base_x in both rows.
  gp0({0xE3000000u | 4u, 0xE4000000u | (511u << 10) | 1023u});
  s_frame_count = 4000500; // a frame no other test draws in
  const uint64_t seq = gpu_ws_census_seq();
  // Flat triangle (10,20) (-5,30) (40,25), then a 1 x 1 rectangle at (7,8); a fill is no census.
  gp0({0x20FFFFFFu, 0x0014000Au, 0x001E07FBu, 0x00190028u});
  gp0({0x68FFFFFFu, 0x00080007u});
  gp0({0x02000000u, 0, 0x00010001u});
  EXPECT_EQ(gpu_ws_census_seq(), seq + 2);
  s_frame_count = 4000501;
  gp0({0x68FFFFFFu, 0x00080009u});
  // Both bounds are inclusive: one frame named twice gives its two rows, and the rectangle of
  // frame 4000501 stays out.
  ASSERT_EQ(gpu_ws_census_dump(4000500, 4000500, "census.csv"), 2);
  const std::string csv = slurp(diag("census.csv"));
  std::istringstream lines(csv);
  std::string header, tri, rect, extra;
  std::getline(lines, header);
  std::getline(lines, tri);
  std::getline(lines, rect);
  EXPECT_FALSE(std::getline(lines, extra)) << csv;
  EXPECT_EQ(header, "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged");
  // Cuts out the src_addr value, which this test does not fix. The first 8 characters are the
  // frame and its comma, and the search from there finds the comma ending src_addr, so the frame
  // number must have seven digits.
  const auto after_src = [](const std::string &row) { return row.substr(0, 8) + row.substr(row.find(',', 8)); };
  // Vertex words hold y above x, and x is an 11-bit signed number: 0x7FB is 2043 - 2048 = -5, the
  // row's xmin. The x and y columns are the first vertex.
  EXPECT_EQ(after_src(tri), "4000500,,258,-3,10,20,-5,40,4,0x20,0") << tri;
  EXPECT_EQ(after_src(rect), "4000500,,258,-3,7,8,7,7,4,0x68,0") << rect;
  EXPECT_EQ(gpu_ws_census_dump(4000500, 4000500, "census.csv"), -1) << "an existing file is kept";
  EXPECT_EQ(slurp(diag("census.csv")), csv);
  for (const char *bad : {"../up.csv", "sub/x.csv", "a\\b.csv", "", "..", "."})
    EXPECT_EQ(gpu_ws_census_dump(4000500, 4000500, bad), -1) << bad;
  EXPECT_EQ(gpu_ws_census_dump(4000500, 4000500, nullptr), -1);
  EXPECT_FALSE(fs::exists(dir_.path() + "/up.csv"));
  // Switched off, nothing more is recorded.
  gpu_ws_census_set(0);
  gp0({0x68FFFFFFu, 0x00080009u});
  // The 3 is the first two primitives plus the rectangle of frame 4000501.
  EXPECT_EQ(gpu_ws_census_seq(), seq + 3);
  gpu_ws_census_set(1);
}

TEST_F(WsDiag, CensusKeepsTheLast2097152Entries) {
  ASSERT_EQ(gpu_ws_census_set(1), 1);  // off unless switched on
  const uint32_t words[2] = {0x68000000u, 0};
  const uint64_t seq = gpu_ws_census_seq();
  // 1,000,000 entries in one frame, then 2,000,000 in the next: the oldest 902,848 are gone.
  s_frame_count = 4000091;
  for (int i = 0; i < 1000000; ++i)
    ws_census_record(words, 0x68);
  s_frame_count = 4000092;
  for (int i = 0; i < 2000000; ++i)
    ws_census_record(words, 0x68);
  EXPECT_EQ(gpu_ws_census_seq(), seq + 3000000u);
  // The sequence number counts overwritten entries too, but the dump finds 1,000,000 - 902,848 =
  // 97,152 rows, because the ring drops the oldest frame first.
  EXPECT_EQ(gpu_ws_census_dump(4000091, 4000091, "frame91.csv"), 1000000 - (3000000 - 2097152));
}

TEST_F(WsDiag, BackdropRingJsonStopsBeforeTheBufferEndsAndClosesTheArray) {
  for (int i = 0; i < 600; ++i)
    psx_ws_backdrop_ring_note(0x80012340u, 1, 2, 70000, -2, 3, 4, 5, 0x801F0000u, 0x80100000u);
  std::vector<char> buf(4096 + 16, '#');
  // An entry takes at least 112 characters, so 512 of them cannot fit in 4096 bytes and the writer
  // has to leave some out.
  const int32_t n = psx_ws_backdrop_ring_json(buf.data(), 4096);
  ASSERT_GT(n, 0);
  ASSERT_LT(n, 4096);
  EXPECT_EQ(buf[4096], '#');
  const std::string s(buf.data(), (size_t)n);
  EXPECT_EQ(s.back(), ']') << s;
  EXPECT_NE(s.find(",\"n\":512,\"ents\":[{\"f\":"), std::string::npos) << s;
  // The value 70000 passed in is cut to 16 bits: 70000 - 65536 = 4464.
  EXPECT_NE(s.find("\"pc\":\"80012340\",\"k\":1,\"wc\":2,\"o\":4464,\"fin\":-2,\"ext\":3,\"cam\":4,\"cnt\":5,"
                   "\"base\":\"801f0000\",\"dl\":\"80100000\"}"),
            std::string::npos)
      << "o as a signed 16-bit value: " << s;
  const size_t entries = (size_t)std::count(s.begin(), s.end(), '{');
  EXPECT_GT(entries, 10u);
  EXPECT_LT(entries, 512u);
  EXPECT_GE(4096 - n, 1) << "room left for the terminator";
  char tiny[8];
  EXPECT_LT(psx_ws_backdrop_ring_json(tiny, (int32_t)sizeof tiny), (int32_t)sizeof tiny);
}

TEST_F(WsDiag, UiGroupsJsonStaysInsideItsBuffer) {
  std::vector<char> buf(8192, '#');
  const int32_t n = psx_ws_ui_groups_json(buf.data(), 8000);
  ASSERT_GT(n, 0);
  const std::string s(buf.data(), (size_t)n);
  EXPECT_EQ(s.rfind("\"active\":", 0), 0u) << s;
  EXPECT_NE(s.find("\"join_gap\":24,"), std::string::npos) << s;
  EXPECT_EQ(s.substr(s.size() - 1), "]") << s;
  // At size 1 the result must be 0 or less: the returned length always leaves a byte for the
  // terminator.
  for (int32_t size : {1, 50, 300})
    EXPECT_LT(psx_ws_ui_groups_json(buf.data(), size), size);
}

TEST_F(WsDiag, ConeSiteCountersAndTheStatusRecord) {
  const uint32_t site = 0x8001A954u, slt = 0x0085102Au;
  const int32_t cos = 724;
  const uint32_t obj = 4, x = 5, y = 6, z = 7, guard = 0;
  const uint32_t counts[3] = {0, 0, 0}, caps[3] = {0, 0, 0}, masks[3] = {0, 0, 0};
  gpu_ws_set_aspect_cone(&site, &slt, &cos, &obj, &x, &y, &z, &guard, 1, 0, 8, 0, 0, counts, caps, masks);
  GpuWsConeSiteDebug d{};
  // The lookup ignores the segment bits, so 0x0001A954 finds the site registered as 0x8001A954,
  // and the record gives the registered form.
  EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0x0001A954u, &d), 1);
  EXPECT_EQ(d.address, 0x8001A954u);
  EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0x8001A958u, &d), 0);
  EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0x8001A954u, nullptr), 0);
  gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0,
                         nullptr, nullptr, nullptr);

  gpu_ws_get_debug(nullptr);
  gpu_ws_configure(16, 9, 0, 0, 1);
  GpuWsDebugInfo info{};
  gpu_ws_get_debug(&info);
  // Configured means that the two squash terms differ; an equal pair is a 1:1 ratio, with nothing
  // to squash.
  EXPECT_EQ(info.configured, info.squash[0] != info.squash[1]);
  EXPECT_EQ(info.configured, 1);
  EXPECT_EQ(info.mode, 1);
  EXPECT_EQ(info.active, info.configured && !info.present_native_43);
  gpu_ws_configure(4, 3, 0, 0, 0);
  gpu_ws_get_debug(&info);
  EXPECT_EQ(info.configured, 0);
  EXPECT_EQ(info.activation_margin, 0);
}

} // namespace
} // namespace gputest
