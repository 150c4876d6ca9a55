// The [widescreen] table: defaults, site records, duplicate tests by physical address and the
// checks of every sub-table.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config_test_util.h"

namespace {

using configtest::base;
using FerruleV4::GameConfig;
using u32s = std::vector<uint32_t>;

// Gives the tests a short way to load or reject a project whose [widescreen] text is the only part
// that varies. The loading itself comes from configtest::Project.
class WidescreenConfigTest : public configtest::Project {
 protected:
  // The tables are appended to the text of base(), so a fragment has to open with its own table
  // header. A bare key at its start would fall into whatever table base() ends with.
  GameConfig widescreen(const std::string &tables) const { return load(base() + tables); }
  // Returns the message of a failed load. An accepted fragment compares equal to the empty string,
  // which is how the accepted cases below are checked.
  std::string widescreen_error(const std::string &tables) const { return error(base() + tables); }
};

// A valid [widescreen.cull.aspect_cone] table with one SLTI site; tests add keys in front of it.
const char *const kCone = R"(
[widescreen.cull.aspect_cone]
forward_addr = "800A0000"
object_type_offset = 12
object_reg = 4
x_reg = 5
z_reg = 6
y_reg = 7
queue_count_addrs = ["800B0000", "800B0002", "800B0004"]
queue_capacities = [8, 16, 32]
queue_type_masks = ["1", "2", "C"]
)";
// The word 28420100 is SLTI with immediate 0x100 (256), so the site needs no cosine_threshold of
// its own. It must come after the table's own keys, and a key appended behind it belongs to this
// site, which the x_reg = -3 case relies on.
const char *const kConeSite = R"(
[[widescreen.cull.aspect_cone.sites]]
address = "80040000"
expected = "28420100"
)";

TEST_F(WidescreenConfigTest, NoTableGivesTheDefaults) {
  // Nothing is appended here, so the values below come from a project with no [widescreen] text
  // beyond base().
  const GameConfig c = widescreen("");
  EXPECT_TRUE(c.widescreen_native_wide);
  EXPECT_TRUE(c.widescreen_offer);
  // One flag set to true is enough to fail this. The joined test does not say which, so look at
  // the flags one by one when it breaks.
  EXPECT_FALSE(c.widescreen_adaptive_view || c.widescreen_offer_ultrawide || c.widescreen_full_2d ||
               c.widescreen_hud_sprt_squash || c.widescreen_cull_auto_screen_x || c.widescreen_nw_full_mirror);
  // The defaults are written in decimal here, while the table takes hex strings: 320 and 321 would
  // be "140" and "141" in screen_w_imms.
  EXPECT_EQ(c.widescreen_cull_screen_w_imms, (u32s{320, 321}));
  EXPECT_EQ(c.widescreen_cull_screen_h_imms, (u32s{224, 241}));
  // An absent list and an absent array of records both end up as an empty vector rather than an
  // error.
  EXPECT_TRUE(c.widescreen_sprite_tag_funcs.empty() && c.widescreen_cull_bias_sites.empty() &&
              c.widescreen_cull_keep.empty() && c.widescreen_signed_x_bound.empty() &&
              c.widescreen_aspect_cone_sites.empty() && c.widescreen_dome_call_sites.empty());
  // The shared cone settings are a plain member that exists even without its table. A zero
  // forward_addr and zero capacities are the state of an unconfigured cone, although a table that
  // is present may not give a capacity of 0.
  EXPECT_EQ(c.widescreen_aspect_cone.forward_addr, 0u);
  EXPECT_EQ(c.widescreen_aspect_cone.queue_capacities[2], 0u);
  // These four addresses have non-zero defaults, so a [widescreen.bg2d] table may leave them out.
  // count_site, checked last in this group, stays 0 until it is set.
  EXPECT_EQ(c.widescreen_bg2d_layer_base, 0x800971F8u);
  EXPECT_EQ(c.widescreen_bg2d_ring_base, 0x800A21B8u);
  EXPECT_EQ(c.widescreen_bg2d_map_size_addr, 0x800CD338u);
  EXPECT_EQ(c.widescreen_bg2d_layer_stride_addr, 0x8008EC10u);
  // 64 satisfies the loader's own rule that ring_cols is a power of two. A new default would have
  // to do so as well.
  EXPECT_EQ(c.widescreen_bg2d_ring_cols, 64u);
  EXPECT_EQ(c.widescreen_bg2d_layer_count, 3u);
  EXPECT_EQ(c.widescreen_bg2d_layer_struct_stride, 84u);
  EXPECT_EQ(c.widescreen_bg2d_packet_cap, 1000u);
  EXPECT_EQ(c.widescreen_bg2d_count_site, 0u);

  // An empty table changes nothing either.
  const GameConfig e = widescreen("[widescreen]\n");
  // The two flags that default to true are the ones worth checking here, because a loader that
  // reads a missing key as false would turn them off as soon as the header appears.
  EXPECT_TRUE(e.widescreen_native_wide && e.widescreen_offer);
  EXPECT_EQ(e.widescreen_cull_screen_w_imms, (u32s{320, 321}));
}

// Where the defaults test checks a setting, this table gives it a different value, so a key the
// loader drops or misspells shows up as a leftover default. New keys should follow the same rule,
// or their check proves nothing.
TEST_F(WidescreenConfigTest, FullTableIsStoredAsWritten) {
  // The text is joined in three parts because of table scope. hysteresis_pixels and queue_reserve
  // must follow kCone directly, before the first sites header, or they would become keys of a
  // site. The first literal is wrapped in std::string because two character pointers cannot be
  // added.
  const GameConfig c = widescreen(std::string(R"(
[widescreen]
sprite_tag_funcs = ["80050000", "80050000"]
sprite_anchor_addr = "800C0000"
hud_sprt_squash = true
auto_ui_squash = true
full_2d = true
gte_game_mode = true
precise_nclip = true
gameplay_state_addr = "800D0000"
gameplay_state_values = ["1", "2"]
non_gameplay_state_addr = "800D0004"
non_gameplay_state_values = ["7"]
native_wide = false
nw_hud_corners = true
nw_left_hud_packet_lo = "80100000"
nw_left_hud_packet_hi = "80100100"
nw_backdrop = true
clear_reveal = true
nw_flat_backdrop = true
nw_phase_backdrop = true
nw_textured_edges = true
nw_textured_edge_scale = 400
nw_full_mirror = true
offer = false
offer_ultrawide = true
adaptive_view = true

[[widescreen.signed_x_bound]]
address = "80060000"
expected = "3C01FFFF"

[widescreen.cull]
bias_sites = ["80070000"]
range_sites = ["80070004"]
a1_sites = ["80070008"]
screen_x_sites = ["8007000C"]
slti_sites = ["80070010"]
slti_lower_sites = ["80070014"]
bltz_sites = ["80070018"]
negsub_sites = ["8007001C"]
vxrange_sites = ["80070020"]
depth_sites = ["80070024"]
plane_nx_sites = ["80070028"]
xclip_load_sites = ["8007002C"]
nclip_keep_sites = ["80070030"]
nclip_exact_sites = ["80070034"]
branch_keep_sites = ["80070038", "80070038"]
guard_pixels = 256
activation_guard_pixels = 0
screen_w_imms = []
screen_h_imms = ["F0"]
auto_screen_x = true
auto_backdrop = true

[[widescreen.cull.keep]]
address = "80080000"
expected = "0041082A"
result = 1

[[widescreen.cull.keep]]
address = "80080002"
expected = "28410140"
result = 0

[[widescreen.cull.angle]]
address = "80080000"
expected = "240403FF"
)") + kCone + "hysteresis_pixels = 256\nqueue_reserve = 7\n" +
                                      R"(
[[widescreen.cull.aspect_cone.sites]]
address = "80040000"
expected = "28420100"
queue_guard = false
y_reg = 31

[[widescreen.cull.aspect_cone.sites]]
address = "80040004"
expected = "0043102A"
cosine_threshold = 1023
queue_guard = "not a bool"

[widescreen.bg2d]
count_site = "80090000"
startcol_site = "80090004"
startx_site = "80090008"
stream_left_site = "8009000C"
stream_right_site = "80090010"
bufbase_site = "80090014"
cap_site = "80090018"
layer_base = "80091000"
ring_base = "80092000"
map_size_addr = "80093000"
layer_stride_addr = "80094000"
ring_cols = 1
layer_count = 4294967295
layer_struct_stride = 96
init_func = "80095000"
packet_cap = 2000

[widescreen.backdrop]
x_sites = ["800E0000"]
unsquash_funcs = ["800E1000", "800E2000"]

[widescreen.dome]
call_sites = ["800F0000"]
)");
  // The same function is listed twice on purpose: this list is kept as written, with no duplicate
  // test. The record arrays, such as cull.keep, do reject a repeated address.
  EXPECT_EQ(c.widescreen_sprite_tag_funcs, (u32s{0x80050000, 0x80050000}));
  EXPECT_EQ(c.widescreen_sprite_anchor_addr, 0x800C0000u);
  EXPECT_TRUE(c.widescreen_hud_sprt_squash && c.widescreen_auto_ui_squash && c.widescreen_full_2d &&
              c.widescreen_gte_game_mode && c.widescreen_precise_nclip);
  EXPECT_EQ(c.widescreen_gameplay_state_addr, 0x800D0000u);
  // State values are hex strings like addresses, so "10" in the table would mean 16.
  EXPECT_EQ(c.widescreen_gameplay_state_values, (u32s{1, 2}));
  EXPECT_EQ(c.widescreen_non_gameplay_state_addr, 0x800D0004u);
  EXPECT_EQ(c.widescreen_non_gameplay_state_values, (u32s{7}));
  EXPECT_FALSE(c.widescreen_native_wide);
  EXPECT_TRUE(c.widescreen_nw_hud_corners);
  // The pair must be given together and lo must be below hi. Equal ends count as an empty range
  // and are rejected in the invalid cases.
  EXPECT_EQ(c.widescreen_nw_left_hud_packet_lo, 0x80100000u);
  EXPECT_EQ(c.widescreen_nw_left_hud_packet_hi, 0x80100100u);
  EXPECT_TRUE(c.widescreen_nw_backdrop && c.widescreen_clear_reveal && c.widescreen_nw_flat_backdrop &&
              c.widescreen_nw_phase_backdrop && c.widescreen_nw_textured_edges && c.widescreen_nw_full_mirror);
  // 400 is the highest scale the loader accepts, so this also covers the inclusive upper end.
  EXPECT_EQ(c.widescreen_nw_textured_edge_scale, 400u);
  EXPECT_FALSE(c.widescreen_offer);
  EXPECT_TRUE(c.widescreen_offer_ultrawide && c.widescreen_adaptive_view);
  // ASSERT stops the test when the size is wrong, so the index on the next line cannot read past
  // the end of the vector.
  ASSERT_EQ(c.widescreen_signed_x_bound.size(), 1u);
  // 3C01FFFF has opcode 0x0F, which is LUI, with immediate FFFF. The loader refuses other
  // instructions for this kind of site.
  EXPECT_EQ(c.widescreen_signed_x_bound[0].expected, 0x3C01FFFFu);

  // The order here must match the order of the keys under [widescreen.cull], where each of these
  // lists holds one address, four bytes above the one before. A list stored in the wrong field
  // then carries the wrong address.
  const std::vector<uint32_t> *lists[] = {
      &c.widescreen_cull_bias_sites,       &c.widescreen_cull_range_sites,      &c.widescreen_cull_a1_sites,
      &c.widescreen_cull_screen_x_sites,   &c.widescreen_cull_slti_sites,       &c.widescreen_cull_slti_lower_sites,
      &c.widescreen_cull_bltz_sites,       &c.widescreen_cull_negsub_sites,     &c.widescreen_cull_vxrange_sites,
      &c.widescreen_cull_depth_sites,      &c.widescreen_cull_plane_nx_sites,   &c.widescreen_cull_xclip_load_sites,
      &c.widescreen_cull_nclip_keep_sites, &c.widescreen_cull_nclip_exact_sites};
  // Entry 4, slti_sites, should hold 0x80070000 + 16 = 0x80070010. The cast to uint32_t is needed
  // because a size_t inside the braces would be a narrowing conversion, which does not compile.
  // The streamed index tells which list failed.
  for (size_t i = 0; i < std::size(lists); ++i) EXPECT_EQ(*lists[i], u32s{0x80070000u + 4 * uint32_t(i)}) << i;
  EXPECT_EQ(c.widescreen_cull_branch_keep_sites, (u32s{0x80070038, 0x80070038}));  // duplicates kept
  // 256 is the inclusive upper limit; 257 is refused in the invalid cases. The activation guard
  // below takes the other end of the same range, an explicit 0.
  EXPECT_EQ(c.widescreen_cull_guard_pixels, 256u);
  EXPECT_EQ(c.widescreen_cull_activation_guard_pixels, 0u);
  EXPECT_TRUE(c.widescreen_cull_screen_w_imms.empty());  // a present list replaces the defaults
  // "F0" is read as hex, giving 240. The one value replaces both default heights instead of being
  // added to them.
  EXPECT_EQ(c.widescreen_cull_screen_h_imms, u32s{0xF0});
  EXPECT_TRUE(c.widescreen_cull_auto_screen_x && c.widescreen_cull_auto_backdrop);

  // The two records cover both accepted results and two encodings: 0041082A is the register form
  // SLT and 28410140 is SLTI with immediate 0x140.
  ASSERT_EQ(c.widescreen_cull_keep.size(), 2u);
  EXPECT_EQ(c.widescreen_cull_keep[0].result, 1u);
  EXPECT_EQ(c.widescreen_cull_keep[1].address, 0x80080002u);  // keep sites need no alignment
  ASSERT_EQ(c.widescreen_cull_angle.size(), 1u);  // same address as a keep site: another kind
  // 240403FF is ADDIU r4, zero, 0x3FF. Its immediate of 1023 is the largest an angle site may
  // have; 0x400 is refused below.
  EXPECT_EQ(c.widescreen_cull_angle[0].expected, 0x240403FFu);

  // These are the table's shared settings. The site records checked further down hold their own
  // values for the registers, which may differ from these.
  const auto &s = c.widescreen_aspect_cone;
  EXPECT_EQ(s.forward_addr, 0x800A0000u);
  EXPECT_EQ(s.object_type_offset, 12u);
  EXPECT_EQ(s.object_reg, 4u);
  EXPECT_EQ(s.y_reg, 7u);
  // 256 is the inclusive limit here too, and the key is read from the line added behind kCone.
  EXPECT_EQ(s.hysteresis_pixels, 256u);
  // 7 is the largest reserve that fits kCone, since it must be smaller than the lowest capacity,
  // 8. Lowering that capacity in kCone means lowering this value as well.
  EXPECT_EQ(s.queue_reserve, 7u);
  EXPECT_EQ(s.queue_count_addrs[2], 0x800B0004u);
  EXPECT_EQ(s.queue_capacities[1], 16u);
  // "C" is binary 1100 and shares no bit with masks 1 and 2. The masks must stay disjoint, so 3
  // would be refused in this place because it contains both of the others.
  EXPECT_EQ(s.queue_type_masks[2], 0xCu);
  ASSERT_EQ(c.widescreen_aspect_cone_sites.size(), 2u);
  // Records keep the order in which they are written, so index 0 is the SLTI site and index 1 the
  // SLT site.
  const auto &slti = c.widescreen_aspect_cone_sites[0];
  EXPECT_EQ(slti.cosine_threshold, 0x100u);  // the SLTI immediate
  EXPECT_EQ(slti.object_reg, 4u);            // from the table
  EXPECT_EQ(slti.y_reg, 31u);                // the site's own
  EXPECT_FALSE(slti.queue_guard);
  // 0043102A is SLT, which compares two registers and has no immediate to take a threshold from.
  // cosine_threshold is therefore required for it, and 1023 is the top of the allowed range.
  const auto &slt = c.widescreen_aspect_cone_sites[1];
  EXPECT_EQ(slt.cosine_threshold, 1023u);
  EXPECT_TRUE(slt.queue_guard);  // a non-boolean counts as absent

  EXPECT_EQ(c.widescreen_bg2d_count_site, 0x80090000u);
  EXPECT_EQ(c.widescreen_bg2d_cap_site, 0x80090018u);
  EXPECT_EQ(c.widescreen_bg2d_layer_base, 0x80091000u);
  EXPECT_EQ(c.widescreen_bg2d_layer_stride_addr, 0x80094000u);
  // 1 is 2 to the power 0, the smallest ring_cols that is both positive and a power of two.
  EXPECT_EQ(c.widescreen_bg2d_ring_cols, 1u);
  // 4294967295 is the largest positive 32-bit value. It must arrive without turning negative or
  // being clamped; one more is refused, as the packet_cap case below shows.
  EXPECT_EQ(c.widescreen_bg2d_layer_count, 0xFFFFFFFFu);
  EXPECT_EQ(c.widescreen_bg2d_layer_struct_stride, 96u);
  EXPECT_EQ(c.widescreen_bg2d_init_func, 0x80095000u);
  EXPECT_EQ(c.widescreen_bg2d_packet_cap, 2000u);
  // The backdrop and dome tables are read last, so these checks also show that the earlier tables
  // did not end the pass.
  EXPECT_EQ(c.widescreen_backdrop_x_sites, u32s{0x800E0000});
  EXPECT_EQ(c.widescreen_backdrop_unsquash_funcs, (u32s{0x800E1000, 0x800E2000}));
  EXPECT_EQ(c.widescreen_dome_call_sites, u32s{0x800F0000});
}

// Inputs that sit close to a rejected case but must load. They guard against a check being made
// too strict.
TEST_F(WidescreenConfigTest, SmallAcceptedCases) {
  EXPECT_EQ(widescreen_error("[widescreen]\nsprite_tag_funcs = []\n"), "");  // empty list needs no anchor
  // 0 lies outside [100, 400] but is accepted as a separate value, while 100 and 400 are the
  // inclusive ends. 99 and 401 are refused in the invalid cases.
  for (int scale : {0, 100, 400})
    EXPECT_EQ(widescreen("[widescreen]\nnw_textured_edge_scale = " + std::to_string(scale) + "\n")
                  .widescreen_nw_textured_edge_scale,
              uint32_t(scale));
  // One address in two kinds of site list is no duplicate.
  EXPECT_EQ(widescreen_error("[[widescreen.signed_x_bound]]\naddress = \"80010000\"\nexpected = \"3C010000\"\n"
                             "[[widescreen.cull.keep]]\naddress = \"80010000\"\nexpected = \"2801FFFF\"\nresult = 0\n"),
            "");
  // SLTIU keep site; SLTI site whose cosine_threshold overrides a bad immediate.
  EXPECT_EQ(widescreen_error("[[widescreen.cull.keep]]\naddress = \"80010000\"\nexpected = \"2C010001\"\nresult = 0\n"),
            "");
  // The immediate of 28420000 is 0, below the allowed minimum of 1, yet the explicit 5 makes the
  // site valid. The same word without the key is refused below, so the range check must run on the
  // final threshold, not on the immediate.
  EXPECT_EQ(widescreen_error(std::string(kCone) +
                             "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80040000\"\nexpected = \"28420000\"\n"
                             "cosine_threshold = 5\n"),
            "");
}

// Pairs a fragment of config text with the exact message it must produce. Rewording a message in
// the loader means changing it here too. The {file} marker stays in the expected text for
// with_file, which the loop at the end applies.
TEST_F(WidescreenConfigTest, InvalidKeysAndTheirMessages) {
  // Copied into std::string so that the cases can join them to string literals with +.
  const std::string cone = kCone;
  const std::string site = kConeSite;
  // The result goes in without quotes, so "-1" and "2" reach the loader as integers and fail the
  // range check rather than a type check. Two calls joined together give the duplicate case.
  auto keep = [](const char *address, const char *expected, const char *result) {
    return fmt::format("[[widescreen.cull.keep]]\naddress = \"{}\"\nexpected = \"{}\"\nresult = {}\n", address,
                       expected, result);
  };
  // An angle site takes no result. The message for a bad address calls it "cull-angle", unlike the
  // bracketed name used for a bad expected word.
  auto angle = [](const char *address, const char *expected) {
    return fmt::format("[[widescreen.cull.angle]]\naddress = \"{}\"\nexpected = \"{}\"\n", address, expected);
  };
  // The cone table with one key replaced.
  auto cone_with = [&](const std::string &key, const std::string &value) {
    std::string t = cone;
    // The leading newline and the trailing " = " make the match start at the beginning of a line
    // and cover the whole key. The key must already be in kCone; optional ones such as
    // queue_reserve are not, so their cases append a line instead.
    const size_t at = t.find("\n" + key + " = ");
    // Starts one past the newline that was just matched; from at itself the search would find that
    // same newline again.
    const size_t end = t.find('\n', at + 1);
    // Replaces the line but keeps the newlines on both sides. For z_reg the old text "z_reg = 6"
    // has 9 characters, so end is at + 10 and the length is end - at - 1 = 9.
    t.replace(at + 1, end - at - 1, key + " = " + value);
    return t;
  };
  // Some inputs are chosen for their arithmetic. 4294967396 is 2^32 + 100, which would pass as 100
  // if cut to 32 bits before the range check. 80012340 and A0012340 share physical address
  // 00012340, and the message prints the second one as written. Capacities [8, -16, 0] break two
  // rules, and the negative value must be reported before the zero. A reserve of 2 against a
  // capacity of 2 shows that equal is already too large.
  const std::pair<std::string, std::string> cases[] = {
      {"[widescreen]\nsprite_tag_funcs = [\"80010000\"]\n", "{file}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
      {"[widescreen]\nsprite_tag_funcs = [\"80010000\"]\nsprite_anchor_addr = \"0\"\n",
       "{file}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
      {"[widescreen]\nsprite_tag_funcs = [\"xyz\"]\n",
       "config field 'widescreen.sprite_tag_funcs': expected hex string, got 'xyz' (stoul)"},
      {"[widescreen]\ngameplay_state_addr = \"800D0000\"\n",
       "{file}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
      {"[widescreen]\ngameplay_state_addr = \"800D0000\"\ngameplay_state_values = []\n",
       "{file}: [widescreen] gameplay_state_values must not be empty"},
      {"[widescreen]\nnon_gameplay_state_values = [\"1\"]\n",
       "{file}: [widescreen] non_gameplay_state_addr and non_gameplay_state_values must be set together"},
      {"[widescreen]\nnon_gameplay_state_addr = \"1\"\nnon_gameplay_state_values = []\n",
       "{file}: [widescreen] non_gameplay_state_values must not be empty"},
      {"[widescreen]\nnon_gameplay_state_addr = \"q\"\nnon_gameplay_state_values = [\"1\"]\n",
       "config field 'widescreen.non_gameplay_state_addr': expected hex string, got 'q' (stoul)"},
      {"[widescreen]\nnw_left_hud_packet_lo = \"1\"\n",
       "{file}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
      {"[widescreen]\nnw_left_hud_packet_lo = \"80100000\"\nnw_left_hud_packet_hi = \"80100000\"\n",
       "{file}: [widescreen] nw_left_hud_packet range is empty or reversed"},
      {"[widescreen]\nnw_textured_edge_scale = 99\n", "{file}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
      {"[widescreen]\nnw_textured_edge_scale = 401\n", "{file}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
      {"[widescreen]\nnw_textured_edge_scale = -1\n", "{file}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
      {"[widescreen]\nnw_textured_edge_scale = 4294967396\n",
       "{file}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
      {"[[widescreen.signed_x_bound]]\naddress = \"80010000\"\nexpected = \"24010000\"\n",
       "{file}: [[widescreen.signed_x_bound]] expected must be LUI"},
      {"[[widescreen.signed_x_bound]]\naddress = \"80010000\"\nexpected = \"3C010000\"\n"
       "[[widescreen.signed_x_bound]]\naddress = \"00010000\"\nexpected = \"3C020000\"\n",
       "{file}: duplicate [[widescreen.signed_x_bound]] address 0x00010000"},
      {"[widescreen.cull]\nslti_lower_sites = [\"80010000\", \"-\"]\n",
       "config field 'widescreen.cull.slti_lower_sites': expected hex string, got '-' (stoul)"},
      {keep("80012340", "24010000", "0"), "{file}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
      {keep("80012340", "0041082C", "0"), "{file}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
      {keep("80012340", "0041082A", "-1"), "{file}: [[widescreen.cull.keep]] result must be 0 or 1"},
      {keep("80012340", "0041082A", "2"), "{file}: [[widescreen.cull.keep]] result must be 0 or 1"},
      {keep("80012340", "0041082A", "0") + keep("A0012340", "0041082B", "1"),
       "{file}: duplicate [[widescreen.cull.keep]] address 0xA0012340"},
      {keep("80012340", "zz", "0"), "config field 'widescreen.cull.keep.expected': expected hex string, got 'zz' (stoul)"},
      {angle("80010000", "24240010"),
       "{file}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},  // rs = 1
      {angle("80010000", "24040000"),
       "{file}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
      {angle("80010000", "24040400"),
       "{file}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
      {angle("80010002", "20040001"), "{file}: cull-angle address 0x80010002 is not instruction-aligned"},
      {angle("80010000", "20040001") + angle("00010000", "24040002"), "{file}: duplicate cull-angle address 0x00010000"},
      {cone_with("forward_addr", "\"800A0001\"") + site,
       "{file}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned"},
      {cone_with("object_type_offset", "65536") + site,
       "{file}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]"},
      {cone_with("z_reg", "32") + site, "{file}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]"},
      {cone_with("x_reg", "-1") + site, "{file}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]"},
      {cone + "hysteresis_pixels = 257\n" + site,
       "{file}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]"},
      {cone_with("queue_count_addrs", "[\"800B0000\"]") + site,
       "{file}: [widescreen.cull.aspect_cone] queue_count_addrs must contain exactly three values"},
      {cone_with("queue_capacities", "[8, 16]") + site,
       "{file}: [widescreen.cull.aspect_cone] queue_capacities must contain exactly three values"},
      {cone_with("queue_capacities", "[8, -16, 0]") + site,
       "{file}: [widescreen.cull.aspect_cone] queue_capacities values must be non-negative"},
      {cone_with("queue_type_masks", "[\"1\", \"2\", \"3\", \"4\"]") + site,
       "{file}: [widescreen.cull.aspect_cone] queue_type_masks must contain exactly three values"},
      {cone_with("queue_count_addrs", "[\"800B0000\", \"800B0003\", \"800B0004\"]") + site,
       "{file}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned"},
      {cone_with("queue_capacities", "[8, 0, 32]") + site,
       "{file}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"},
      {cone_with("queue_capacities", "[2, 16, 32]") + "queue_reserve = 2\n" + site,
       "{file}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity"},
      {cone_with("queue_type_masks", "[\"1\", \"2\", \"3\"]") + site,
       "{file}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
      {cone_with("queue_type_masks", "[\"1\", \"1\", \"4\"]") + site,
       "{file}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
      {cone, "{file}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
      {cone + "sites = []\n", "{file}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
      {cone + "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80040000\"\nexpected = \"2C420100\"\n",
       "{file}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT"},  // SLTIU
      {cone + "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80040000\"\nexpected = \"0043106A\"\n",
       "{file}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT"},  // shift field set
      {cone + "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80040000\"\nexpected = \"0043102A\"\n",
       "{file}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
      {cone + "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80040000\"\nexpected = \"28420000\"\n",
       "{file}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
      {cone + "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80040000\"\nexpected = \"28420400\"\n",
       "{file}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
      {cone + site + "x_reg = -3\n", "{file}: [[widescreen.cull.aspect_cone.sites]] x_reg must be in [0, 31]"},
      {cone + "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80040002\"\nexpected = \"28420100\"\n",
       "{file}: aspect-cone address 0x80040002 is not instruction-aligned"},
      {cone + site + "[[widescreen.cull.aspect_cone.sites]]\naddress = \"A0040000\"\nexpected = \"28420100\"\n",
       "{file}: duplicate aspect-cone address 0xA0040000"},
      {"[widescreen.cull]\nguard_pixels = 257\n", "{file}: [widescreen.cull] guard_pixels must be in [0, 256]"},
      {"[widescreen.cull]\nactivation_guard_pixels = -1\n",
       "{file}: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
      {"[widescreen.cull]\nscreen_w_imms = [\"140\", \"\"]\n",
       "config field 'widescreen.cull.screen_w_imms': expected hex string, got '' (stoul)"},
      {"[widescreen.bg2d]\nring_cols = 0\n", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
      {"[widescreen.bg2d]\npacket_cap = 4294967296\n", "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
      {"[widescreen.bg2d]\nring_cols = 48\n", "widescreen.bg2d.ring_cols must be a power of two"},
      {"[widescreen.bg2d]\nlayer_base = \"?\"\n", "config field 'widescreen.bg2d.layer_base': expected hex string, got '?' (stoul)"},
      {"[widescreen.backdrop]\nunsquash_funcs = [\"k\"]\n",
       "config field 'widescreen.backdrop.unsquash_funcs': expected hex string, got 'k' (stoul)"},
      {"[widescreen.dome]\ncall_sites = [\"k\"]\n", "config field 'widescreen.dome.call_sites': expected hex string, got 'k' (stoul)"},
      // Pass order: [widescreen] keys, then [widescreen.cull], then bg2d, backdrop, dome.
      {"[widescreen]\noffer = true\nnw_textured_edge_scale = 1\n[widescreen.cull]\nguard_pixels = 999\n",
       "{file}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
      {"[widescreen.dome]\ncall_sites = [\"k\"]\n[widescreen.bg2d]\nring_cols = 3\n[widescreen.cull]\nguard_pixels = 999\n",
       "{file}: [widescreen.cull] guard_pixels must be in [0, 256]"},
      {"[widescreen.dome]\ncall_sites = [\"k\"]\n[widescreen.backdrop]\nx_sites = [\"j\"]\n[widescreen.bg2d]\nring_cols = 3\n",
       "widescreen.bg2d.ring_cols must be a power of two"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the streamed fragment identifies the
  // one that failed. Only one message comes back per load, so a fragment with several errors, as
  // in the pass order cases, fixes which check runs first.
  for (const auto &[tables, message] : cases) EXPECT_EQ(widescreen_error(tables), with_file(message)) << tables;
}

}  // namespace
