// The overlay code-generation configuration hash: the hash function, the byte stream and which
// settings change the value.
#include <gtest/gtest.h>

#include "config_test_util.h"

namespace {

using configtest::base;
using FerruleV4::ConfigHash;
using FerruleV4::GameConfig;
using FerruleV4::overlay_codegen_config_hash;

// The stream built by hand, byte by byte, for a configuration with only the listed changes.
class Stream {
 public:
  void label(const std::string &s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back(0);
  }
  void word(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void list(const std::string &name, std::initializer_list<uint32_t> sorted_distinct) {
    label(name);
    word(static_cast<uint32_t>(sorted_distinct.size()));
    for (uint32_t v : sorted_distinct) word(v);
  }
  size_t size() const { return bytes_.size(); }
  uint32_t fnv1a() const {
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes_) h = (h ^ b) * 16777619u;
    return h;
  }

 private:
  std::vector<uint8_t> bytes_;
};

const char *const kListNames[] = {
    "sprite_tag_funcs", "mod_function_entry_funcs", "cull_bias", "cull_range", "cull_a1", "cull_screen_x",
    "cull_slti", "cull_slti_lower", "cull_bltz", "cull_negsub", "cull_vxrange", "cull_depth", "cull_plane_nx",
    "cull_xclip_load", "cull_nclip_keep", "cull_nclip_exact", "cull_branch_keep", "cull_w_imms", "cull_h_imms",
    "backdrop_x", "backdrop_unsquash"};

// The default configuration's stream, with the two immediate lists given and one patch optional.
Stream default_stream(std::initializer_list<uint32_t> w_imms, std::initializer_list<uint32_t> h_imms,
                      const FerruleV4::RecompilerPatch *patch = nullptr) {
  Stream s;
  s.label("ferrule-overlay-config-v1");
  for (const char *name : kListNames) {
    const std::string n = name;
    if (n == "cull_w_imms")
      s.list(n, w_imms);
    else if (n == "cull_h_imms")
      s.list(n, h_imms);
    else
      s.list(n, {});
  }
  s.label("flags");
  for (int i = 0; i < 5; ++i) s.word(0);
  for (const char *name : {"signed_x_bounds", "cull_keep", "cull_angle", "aspect_cone"}) {
    s.label(name);
    s.word(0);
  }
  for (int i = 0; i < 17; ++i) s.word(0);
  s.label("instruction_patches");
  s.word(patch ? 1 : 0);
  if (patch) {
    s.word(patch->address & 0x1FFFFFFFu);
    s.word(patch->expected);
    s.word(patch->replacement);
  }
  s.label("load_charge_batch");
  s.word(0);
  s.word(0);
  return s;
}

TEST(ConfigHash, IsFnv1a) {
  ConfigHash h;
  h.bytes("abc", 3);
  EXPECT_EQ(h.state, 0x1A47E90Bu);
  EXPECT_EQ(h.length, 3u);
  ConfigHash empty;
  EXPECT_EQ(empty.state, 0x811C9DC5u);
  // Four zero bytes are one multiplication by 16777619^4.
  ConfigHash zeros;
  zeros.word(0);
  EXPECT_EQ(zeros.state, 0x811C9DC5u * 1345077009u);
}

TEST(ConfigHash, WordListsAreSortedAndDistinct) {
  ConfigHash a, b;
  a.words("sprite_tag_funcs", {0x80012000, 0x80011000, 0x80012000});
  b.words("sprite_tag_funcs", {0x80011000, 0x80012000});
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.length, 17u + 4 + 8);
  Stream s;
  s.list("sprite_tag_funcs", {0x80011000, 0x80012000});
  EXPECT_EQ(a.state, s.fnv1a());
}

TEST(ConfigHash, DefaultStreamHasItsLength) {
  const Stream with_imms = default_stream({320, 321}, {224, 241});
  EXPECT_EQ(with_imms.size(), 625u);
  EXPECT_EQ(default_stream({}, {}).size(), 609u);

  GameConfig c;
  EXPECT_EQ(overlay_codegen_config_hash(c), with_imms.fnv1a());
  c.widescreen_cull_screen_w_imms.clear();
  c.widescreen_cull_screen_h_imms.clear();
  EXPECT_EQ(overlay_codegen_config_hash(c), default_stream({}, {}).fnv1a());

  FerruleV4::RecompilerPatch p;
  p.address = 0x80010040;
  p.expected = 0x0C004000;
  p.replacement = 0;
  GameConfig patched;
  patched.patches.push_back(p);
  EXPECT_EQ(overlay_codegen_config_hash(patched), default_stream({320, 321}, {224, 241}, &p).fnv1a());
}

class ConfigHashFileTest : public configtest::Project {
 protected:
  uint32_t hash(const std::string &tables) const { return overlay_codegen_config_hash(load(base() + tables)); }
};

TEST_F(ConfigHashFileTest, OrderInTheFileDoesNotMatter) {
  const uint32_t a = hash(R"(
mod_function_entry_funcs = ["80012000", "80011000"]
load_charge_batch = true
load_charge_batch_funcs = ["80014000", "80013000"]

[[recompiler.patch]]
id = "a"
address = "80010040"
expected = "1"
replacement = "2"

[[recompiler.patch]]
id = "b"
address = "80010044"
expected = "3"
replacement = "4"

[widescreen]
sprite_tag_funcs = ["80020000", "80021000"]
sprite_anchor_addr = "80090000"
)");
  const uint32_t b = hash(R"(
mod_function_entry_funcs = ["80011000", "80012000", "80011000"]
load_charge_batch = true
load_charge_batch_funcs = ["80013000", "80014000"]

[[recompiler.patch]]
id = "second"
address = "00010044"
expected = "3"
replacement = "4"
note = "KUSEG address of the same instruction"

[[recompiler.patch]]
id = "first"
address = "80010040"
expected = "1"
replacement = "2"

[widescreen]
sprite_tag_funcs = ["80021000", "80020000"]
sprite_anchor_addr = "80090000"
)");
  EXPECT_EQ(a, b);
  // A repeated load-charge function is counted.
  EXPECT_NE(hash("load_charge_batch = true\nload_charge_batch_funcs = [\"80013000\", \"80013000\"]\n"),
            hash("load_charge_batch = true\nload_charge_batch_funcs = [\"80013000\"]\n"));
}

TEST(ConfigHashMembers, OnlyTheCodegenSettingsCount) {
  const GameConfig base;
  const uint32_t h0 = overlay_codegen_config_hash(base);
  using Change = void (*)(GameConfig &);
  const std::pair<const char *, Change> unchanged[] = {
      {"hot_funcs", [](GameConfig &c) { c.hot_funcs = {0x80010000}; }},
      {"data_shard_funcs", [](GameConfig &c) { c.data_shard_funcs = {0x80010000}; }},
      {"vsync query", [](GameConfig &c) { c.vsync_query_func = 0x80010000; }},
      {"gameplay gate", [](GameConfig &c) { c.widescreen_gameplay_state_addr = 0x800F0000; }},
      {"bg2d site", [](GameConfig &c) { c.widescreen_bg2d_count_site = 0x80030000; }},
      {"dome sites", [](GameConfig &c) { c.widescreen_dome_call_sites = {0x80030000}; }},
      {"native wide", [](GameConfig &c) { c.widescreen_native_wide = false; }},
      {"full 2d", [](GameConfig &c) { c.widescreen_full_2d = true; }},
      {"patch id and note",
       [](GameConfig &c) { c.patches = {{"id", 0x80010000, 1, 2, "note"}}; }},
  };
  GameConfig with_patch;
  with_patch.patches = {{"other", 0x00010000, 1, 2, ""}};
  for (auto [what, change] : unchanged) {
    GameConfig c;
    change(c);
    const bool patch = !c.patches.empty();
    EXPECT_EQ(overlay_codegen_config_hash(c), overlay_codegen_config_hash(patch ? with_patch : base)) << what;
  }
  const std::pair<const char *, Change> changed[] = {
      {"bg2d init func", [](GameConfig &c) { c.widescreen_bg2d_init_func = 0x80030000; }},
      {"guard pixels", [](GameConfig &c) { c.widescreen_cull_guard_pixels = 8; }},
      {"activation guard", [](GameConfig &c) { c.widescreen_cull_activation_guard_pixels = 8; }},
      {"auto screen x", [](GameConfig &c) { c.widescreen_cull_auto_screen_x = true; }},
      {"auto backdrop", [](GameConfig &c) { c.widescreen_cull_auto_backdrop = true; }},
      {"cone forward", [](GameConfig &c) { c.widescreen_aspect_cone.forward_addr = 4; }},
      {"cone last mask", [](GameConfig &c) { c.widescreen_aspect_cone.queue_type_masks[2] = 1; }},
      {"cone site", [](GameConfig &c) { c.widescreen_aspect_cone_sites = {{0x80030000, 1, 2, 3, 4, 5, 6, true}}; }},
      {"cone site guard", [](GameConfig &c) { c.widescreen_aspect_cone_sites = {{0, 0, 0, 0, 0, 0, 0, false}}; }},
      {"keep site", [](GameConfig &c) { c.widescreen_cull_keep = {{0x80030000, 1, 0}}; }},
      {"angle site", [](GameConfig &c) { c.widescreen_cull_angle = {{0x80030000, 1}}; }},
      {"signed bound", [](GameConfig &c) { c.widescreen_signed_x_bound = {{0x80030000, 1}}; }},
      {"batch flag", [](GameConfig &c) { c.load_charge_batch = true; }},
      {"backdrop unsquash", [](GameConfig &c) { c.widescreen_backdrop_unsquash_funcs = {0}; }},
      {"w imms", [](GameConfig &c) { c.widescreen_cull_screen_w_imms = {320}; }},
  };
  for (auto [what, change] : changed) {
    GameConfig c;
    change(c);
    EXPECT_NE(overlay_codegen_config_hash(c), h0) << what;
  }
  // Records are sorted before they are hashed.
  GameConfig x, y;
  x.widescreen_cull_keep = {{0x80030000, 1, 0}, {0x80020000, 5, 1}};
  y.widescreen_cull_keep = {{0x80020000, 5, 1}, {0x80030000, 1, 0}};
  EXPECT_EQ(overlay_codegen_config_hash(x), overlay_codegen_config_hash(y));
  // The hash leaves the configuration as it was.
  EXPECT_EQ(x.widescreen_cull_keep[0].address, 0x80030000u);
}

}  // namespace
