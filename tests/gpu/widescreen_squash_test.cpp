// The automatic UI squash: the pre-pass over an ordering table built in guest RAM, grouping by
// the thirds rule, the squeezes the executor applies, exclusions and the ordering-table rank.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "debug/diag_frame.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/gpu_ws_state.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/support/switches.h"

namespace {

using gputest::Calls;
using gputest::GpuTest;

// Vertex word: y in the high half, x in the low, each cut to 11 bits of two's complement, so x -10
// becomes 7F6h.
constexpr uint32_t xy(int32_t x, int32_t y) { return (uint32_t)(y & 0x7FF) << 16 | (uint32_t)(x & 0x7FF); }
constexpr uint32_t kEnd = 0xFFFFFFu;

// Textured variable rectangle (64h) of w x h at (x, y) with a CLUT word.
std::vector<uint32_t> sprite(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t clut = 0) {
  // Width and height are not masked, so they must be non-negative and fit 16 bits. The CLUT sits
  // above the texture coordinates, which stay 0, 0.
  return {0x64808080u, xy(x, y), clut << 16, (uint32_t)h << 16 | (uint32_t)w};
}

// Each test builds its linked list with node(), runs prepass() over it and then either reads the
// engine's list or replays a packet through exec() with the address node() returned. That address
// is what ties a drawn command to its entry in the list.
class Squash : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    testsupport::set_switch("PSX_WS_FORCE_2D", nullptr);
    s_frame_count = 9000;
    gp1(0x08000001u);
    gp1(0x06000000u | 0xC60u << 12 | 0x260u); // 320 x 240
    // The ratio is 4 x 9 to 3 x 16, or 36 : 48.
    gpu_ws_configure(16, 9, 0, 0, 1);          // squeeze 3 : 4
    gpu_ws_set_full_2d(1);
    gpu_ws_set_gte_game_mode(0);
    gpu_ws_set_auto_ui_squash(1);
    // Drawing area 0, 0 to 1023, 511 and offset 0, so the recorded draw calls carry the packet's
    // own coordinates.
    gp0({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u});
    g_gpu.gp0_cmd_source_addr = GPU_NO_SOURCE;
    // Must equal the address prepass() starts from. A last_ of 0 means there is no node to link
    // from yet.
    at_ = 0x8000;
    last_ = 0;
  }
  void TearDown() override {
    gpu_ws_set_auto_ui_squash(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
    gpu_ws_set_gte_game_mode(0);
    g_gpu.gp0_cmd_source_addr = GPU_NO_SOURCE;
    GpuTest::TearDown();
  }

  // Appends a node (no payload: an ordering-table entry) and returns its payload's address.
  uint32_t node(const std::vector<uint32_t> &payload = {}) {
    const uint32_t addr = at_;
    // Only the low 24 bits are the link; the top byte is the previous node's word count and has to
    // survive.
    if (last_) poke(last_, (peek(last_) & 0xFF000000u) | addr);
    // A new node ends the list until another is appended, so the list can be walked after every
    // call.
    poke(addr, (uint32_t)payload.size() << 24 | kEnd);
    for (size_t i = 0; i < payload.size(); ++i) poke(addr + 4 + 4 * (uint32_t)i, payload[i]);
    last_ = addr;
    at_ += 4 * (1 + (uint32_t)payload.size());
    // The payload's address, not the header's: the executor's source is the command word. The
    // header is 4 bytes below.
    return 0x80000000u | (addr + 4);
  }
  static void prepass() { gpu_ws_prepass_linked_list(0x80008000u); }

  static Calls exec(const std::vector<uint32_t> &words, uint32_t source) {
    std::copy(words.begin(), words.end(), g_gpu.gp0_cmd_buf);
    g_gpu.gp0_cmd_source_addr = source;
    // Drops calls recorded earlier, so the result holds this command's calls alone.
    gputest::take();
    gp0_execute_primitive();
    return gputest::take();
  }
  // Gives an empty string when nothing was drawn, which makes the comparison fail with a readable
  // message.
  static std::string first_draw(const Calls &c) {
    for (const auto &l : c)
      if (l.rfind("draw_", 0) == 0) return l;
    return "";
  }

  uint32_t at_, last_;
};

TEST_F(Squash, PacketsBeforeTheFirstEntryGiveAnEmptyList) {
  node(sprite(10, 10, 16, 16));
  node(sprite(40, 10, 16, 16));
  // Ranks start at the first empty node. Both sprites come before it and nothing follows it, so
  // the rank is still FFFFh for each of them.
  node();
  prepass();
  EXPECT_EQ(ws_ui_prepass_count, 0u);
  EXPECT_EQ(ws_ui_prepass_rank, 0xFFFFu);
}

TEST_F(Squash, ListedElementsAreSqueezedTowardTheirAnchor) {
  node();
  const uint32_t a = node(sprite(10, 10, 16, 16));
  const uint32_t b = node(sprite(-10, 40, 16, 16));
  prepass();
  ASSERT_EQ(ws_ui_prepass_count, 2u);
  EXPECT_EQ(ws_ui_prepass[0].anchor, 0);
  // The list stores the payload address without its segment bits.
  EXPECT_EQ(ws_ui_prepass[0].src, a & 0x1FFFFCu);
  // x 10 -> (30 + 2) / 4 = 8, width 16 -> (48 + 2) / 4 = 12; x -10 -> (-30 - 2) / 4 = -8.
  EXPECT_EQ(first_draw(exec(sprite(10, 10, 16, 16), a)), "draw_textured_rect_scaled 8 10 12 16 0 0 16 16 0 0 0x000");
  // Only the position and size are compared; rfind returning 0 means the call starts with this
  // text.
  EXPECT_EQ(first_draw(exec(sprite(-10, 40, 16, 16), b)).rfind("draw_textured_rect_scaled -8 40 12 16", 0), 0u);
  EXPECT_EQ(first_draw(exec(sprite(10, 10, 16, 16), 0x80070000u)), "draw_textured_rect 10 10 16 16 0 0 0 0 0x000")
      << "not listed";
  EXPECT_EQ(ws_auto_ui_transform_count, ws_auto_ui_candidate_count);
  // Switching the squash on again empties the list.
  gpu_ws_set_auto_ui_squash(1);
  EXPECT_EQ(ws_ui_prepass_count, 0u);
}

TEST_F(Squash, RejectsByKind) {
  node();
  const uint32_t backdrop = node({0x60204060u, xy(0, 0), 240u << 16 | 320u});
  node({0x20FFFFFFu, xy(0, 0), xy(8, 0), xy(0, 8)});                                      // a triangle
  // The third vertex is at x 3 where an upright quad would need 0.
  node({0x2C808080u, xy(0, 0), 0, xy(8, 0), 0, xy(3, 8), 0, xy(8, 8), 0});                // not upright
  node({0x60FFFFFFu, xy(5, 5), 0u});                                                      // 0 x 0
  // The one packet that survives: an upright 16 x 16 quad, with CLUT 1 and page 20h in the high
  // halves of its first two texture words.
  node({0x2C808080u, xy(100, 50), 0x00010000u, xy(116, 50), 0x00200000u, xy(100, 66), 0, xy(116, 66), 0});
  prepass();
  EXPECT_EQ(ws_ui_reject[0], 1u) << "opcode";
  EXPECT_EQ(ws_ui_reject[1], 1u) << "not_axis";
  EXPECT_EQ(ws_ui_reject[3], 1u) << "degenerate";
  EXPECT_EQ(ws_ui_reject[4], 1u) << "too_big";
  ASSERT_EQ(ws_ui_prepass_count, 1u);
  EXPECT_EQ(ws_ui_prepass[0].w, 16);
  EXPECT_EQ(ws_ui_prepass[0].op, 0x2C);
  // The colour is 24-bit 204060h cut to 5 bits a channel: red 60h gives 12, green 40h gives 8,
  // blue 20h gives 4, and 4 << 10 | 8 << 5 | 12 is 110Ch.
  EXPECT_EQ(first_draw(exec({0x60204060u, xy(0, 0), 240u << 16 | 320u}, backdrop)), "draw_flat_rect 0 0 320 240 0x110c")
      << "the backdrop is never squeezed";
}

TEST_F(Squash, OnlyTheLastRankIsKept) {
  node();
  node(sprite(10, 10, 16, 16));
  // The second empty node raises the rank from 0 to 1. The sprite at x 10 has rank 0 and is
  // dropped and logged once rank 1 has elements.
  node();
  node(sprite(280, 10, 16, 16));
  node(sprite(250, 10, 16, 16));
  prepass();
  EXPECT_EQ(ws_ui_prepass_rank, 1u);
  ASSERT_EQ(ws_ui_prepass_count, 2u);
  EXPECT_EQ(ws_ui_prepass[0].x, 280);
  EXPECT_EQ(ws_ui_prepass[0].anchor, 320) << "right third";
  EXPECT_EQ(ws_ui_reject[6], 1u);
  ASSERT_EQ(ws_ui_rankdrop_count, 1u);
  EXPECT_EQ(ws_ui_rankdrop[0].x, 10);
}

// The walk has to give up by itself on a list without an end mark, and what it gathered on the way
// is thrown away.
TEST_F(Squash, ALoopingListEndsEmpty) {
  node();
  node(sprite(10, 10, 16, 16));
  poke(last_, (peek(last_) & 0xFF000000u) | 0x8000u); // back to the first node, forever
  prepass();
  EXPECT_EQ(ws_ui_prepass_count, 0u);
}

TEST_F(Squash, NoPrepassWithoutASqueeze) {
  node();
  node(sprite(10, 10, 16, 16));
  gpu_ws_configure(16, 9, 0, 0, 2);
  prepass();
  EXPECT_EQ(ws_ui_prepass_count, 0u) << "native wide";
  // Back to a mode that squeezes, so that the option alone accounts for the second empty list.
  gpu_ws_configure(16, 9, 0, 0, 1);
  gpu_ws_set_auto_ui_squash(0);
  prepass();
  EXPECT_EQ(ws_ui_prepass_count, 0u) << "option off";
}

TEST_F(Squash, ExcludedPacketsForThreeFrames) {
  s_frame_count = 20000; // later than every other test's frames: the exclusion never reaches them
  node();
  const uint32_t a = node(sprite(10, 10, 16, 16));
  gpu_ws_exclude_auto_ui_primitive(a - 4); // the packet's header
  // Ages 0, 1 and 2 are excluded and age 3 is listed again. The counter reads 1 each time, so
  // every pre-pass starts it from zero.
  for (int k = 0; k < 3; ++k) {
    prepass();
    EXPECT_EQ(ws_ui_reject[2], 1u) << "frame age " << k;
    ++s_frame_count;
  }
  prepass();
  EXPECT_EQ(ws_ui_prepass_count, 1u);
}

// Digits 8 wide on one row near the centre / right third boundary: alone the first anchors at the
// centre, joined both at the right edge.
TEST_F(Squash, GroupingJoinsNeighbours) {
  auto item = [](uint32_t key, int32_t x, int32_t y) { return WsUiGroupItem{key, x, 8, y, 8, 0, 0}; };
  std::vector<WsUiGroupItem> two = {item(11, 200, 20), item(22, 220, 20)};
  // Alone, 200..208 has its centre at 204, in the middle third. Joined, 200..228 has its centre at
  // 214, just past two thirds of 320 (213.3), so both go to the right edge.
  ws_ui_group_assign(two.data(), two.size(), 320, 0);
  EXPECT_EQ(two[0].anchor, 320);
  EXPECT_EQ(two[1].anchor, 320);
  EXPECT_EQ(two[0].root, two[1].root);
  // The same two digits with a far element between them in list order: different keys join only
  // when they follow one another.
  std::vector<WsUiGroupItem> apart = {item(11, 200, 20), item(33, 20, 200), item(22, 220, 20)};
  ws_ui_group_assign(apart.data(), apart.size(), 320, 0);
  EXPECT_EQ(apart[0].anchor, 160);
  EXPECT_EQ(apart[1].anchor, 0);
  EXPECT_EQ(apart[2].anchor, 320);
  EXPECT_NE(apart[0].root, apart[2].root);
  // Equal keys join across a gap of 24 wherever they are drawn, not 25.
  std::vector<WsUiGroupItem> same = {item(11, 200, 20), item(33, 20, 200), item(11, 232, 60)};
  ws_ui_group_assign(same.data(), same.size(), 320, 0);
  EXPECT_EQ(same[0].root, same[2].root);
  same[2].x = 233;
  ws_ui_group_assign(same.data(), same.size(), 320, 0);
  EXPECT_NE(same[0].root, same[2].root);
  // Dense: everything alone at the centre.
  ws_ui_group_assign(two.data(), two.size(), 320, 1);
  EXPECT_EQ(two[0].anchor, 160);
  // A root equal to the item's own index: it belongs to no group.
  EXPECT_EQ(two[1].root, 1);
}

// Upright textured quads key on their texture page too: the same page joins across a far element,
// another page does not (see GroupingJoinsNeighbours for the anchors).
TEST_F(Squash, QuadsOfOnePageGroup) {
  auto quad = [](int32_t x, uint32_t page) {
    return std::vector<uint32_t>{0x2C808080u, xy(x, 20), 0, xy(x + 8, 20), page << 16, xy(x, 28), 0, xy(x + 8, 28), 0};
  };
  for (const uint32_t page : {1u, 2u}) {
    // The second list overwrites the first, since the pre-pass has a fixed start address.
    at_ = 0x8000;
    last_ = 0;
    node();
    node(quad(200, 1));
    node(sprite(20, 200, 8, 8, 7));
    node(quad(220, page));
    prepass();
    ASSERT_EQ(ws_ui_prepass_count, 3u);
    EXPECT_EQ(ws_ui_prepass[0].anchor, page == 1 ? 320 : 160) << "page " << page;
  }
}

TEST_F(Squash, ThirtyTwoElementsAreDense) {
  node();
  // The sprites end at x 60, inside the left third, so an anchor of 160 can only come from the
  // dense rule. With the GTE game mode on, that rule is off and the anchor returns to 0.
  for (int i = 0; i < 32; ++i) node(sprite(8 * (i % 8), 30 * (i / 8), 4, 4));
  prepass();
  EXPECT_EQ(ws_ui_prepass_count, 32u);
  EXPECT_EQ(ws_auto_ui_dense, 1);
  EXPECT_EQ(ws_ui_prepass[0].anchor, 160);
  gpu_ws_set_gte_game_mode(1);
  prepass();
  EXPECT_EQ(ws_auto_ui_dense, 0);
  EXPECT_EQ(ws_ui_prepass[0].anchor, 0);
}

TEST_F(Squash, ThirdsAndCorners) {
  const struct {
    int32_t x, w, anchor;
  } thirds[] = {{0, 20, 0}, {96, 20, 0}, {97, 20, 160}, {203, 20, 160}, {204, 20, 320}};
  // The centre of the bounds decides: 96 + 10 = 106 is still left and 107 is middle; 213 is still
  // middle and 214 is right.
  for (const auto &t : thirds) EXPECT_EQ(ws_ui_anchor_for_bounds(t.x, t.w, 320), t.anchor) << t.x;
  const struct {
    int32_t xs[4], ys[4], ok;
  } quads[] = {{{0, 8, 0, 8}, {0, 0, 8, 8}, 1},
               {{8, 0, 8, 0}, {8, 8, 0, 0}, 1},
               {{0, 8, 0, 0}, {0, 0, 8, 8}, 0},
               {{0, 0, 0, 0}, {0, 0, 8, 8}, 0},
               {{0, 8, 0, 8}, {0, 0, 0, 8}, 0}};
  // Corners mirrored both ways are accepted; a moved corner or zero width is refused.
  for (const auto &q : quads) EXPECT_EQ(ws_axis_aligned_quad(q.xs, q.ys), q.ok);
}

TEST_F(Squash, HudSpritesByThird) {
  int32_t x = 300;
  // 0 means the sprite is not to be transformed; otherwise the result is the new size and x is
  // rewritten.
  EXPECT_EQ(ws_sprt_fixed_transform(&x, 10, 8), 0) << "without the option";
  gpu_ws_configure(16, 9, 0, 1, 1);
  x = 300; // anchor 320: 320 + (3 x -20 - 2) / 4 = 305, size (24 + 2) / 4 = 6
  EXPECT_EQ(ws_sprt_fixed_transform(&x, 10, 8), 6);
  EXPECT_EQ(x, 305);
  gpu_ws_configure(4, 3, 0, 1, 1);
  EXPECT_EQ(ws_sprt_fixed_transform(&x, 10, 8), 0) << "no squeeze";
}

TEST_F(Squash, OrderingTableRank) {
  gpu_ws_begin_linked_list();
  EXPECT_EQ(gp0_ot_rank, 0xFFFFu);
  // A node with payload words does not advance the rank. The two empty ones that follow do: the
  // first gives 0, the second 1.
  gpu_set_gp0_linked_list_node(0x100, 3);
  EXPECT_EQ(gp0_ot_rank, 0xFFFFu);
  gpu_set_gp0_linked_list_node(0x100, 0);
  gpu_set_gp0_linked_list_node(0x104, 0);
  EXPECT_EQ(gp0_ot_rank, 1u);
  gpu_ws_restore_linked_list_rank(40);
  EXPECT_EQ(gp0_ot_rank, 40u);
  gpu_ws_end_linked_list();
  EXPECT_EQ(gp0_ot_rank, 0xFFFFu);
}

} // namespace
