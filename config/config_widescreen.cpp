// The [widescreen] table of game.toml and its sub-tables: guest code sites, state gates and the
// 2D background streamer's layout, checked and stored in GameConfig.
#include "config/config_internal.h"

#include <set>

namespace FerruleV4 {

namespace {

using toml::value;

// Clears the top three address bits, so 0x80010000 and 0xA0010000 both become 0x00010000, the same
// physical address.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

// The top six bits of a MIPS instruction: 0x3C010140 gives 0x0F, which is LUI.
uint32_t opcode(uint32_t word) { return word >> 26; }
// The low six bits, which select the instruction only when opcode is 0; in other formats they
// belong to the immediate or target, so callers test opcode first.
uint32_t funct(uint32_t word) { return word & 0x3Fu; }

// An integer key whose range is checked on the value as written, before it is narrowed, so that
// a number beyond 32 bits cannot wrap into the range.
bool int_in(const value &t, const char *key, int64_t lo, int64_t hi, int64_t &out) {
  // out is written even when the range test fails, so a caller may use it only after a true
  // result.
  out = toml::find<int64_t>(t, key);
  return out >= lo && out <= hi;
}

// An optional integer: a value of another type counts as absent.
bool optional_int(const value &t, const char *key, int64_t &out) {
  // Returning before out is touched lets callers put their default in it first.
  if (!t.contains(key) || !t.at(key).is_integer()) return false;
  out = t.at(key).as_integer();
  return true;
}

// Remembers the physical addresses of one kind of site; true when the address is new.
class SiteSet {
 public:
  // Comparing masked addresses makes 0x80010000 and 0xA0010000 duplicates of each other, although
  // the site itself is stored as written.
  bool insert(uint32_t address) { return seen_.insert(address & kPhysicalMask).second; }

 private:
  std::set<uint32_t> seen_;
};

// Both keys of a pair or neither.
bool pair_present(const value &t, const char *a, const char *b, bool &present) {
  // present speaks for both keys, but only when the result is true.
  present = t.contains(a);
  return present == t.contains(b);
}

// Reads an address and the list of values that goes with it. With neither key given, addr and
// values stay as they were; with both, the list must hold at least one value.
void read_state_gate(const value &w, const std::string &file, const char *addr_key, const char *values_key,
                     uint32_t &addr, std::vector<uint32_t> &values) {
  bool present = false;
  if (!pair_present(w, addr_key, values_key, present))
    config_fail("{}: [widescreen] {} and {} must be set together", file, addr_key, values_key);
  if (!present) return;
  addr = hex_key(w, addr_key, fmt::format("widescreen.{}", addr_key));
  values = hex_list(w, values_key, fmt::format("widescreen.{}", values_key));
  if (values.empty()) config_fail("{}: [widescreen] {} must not be empty", file, values_key);
}

// Handles the keys that stand directly in [widescreen]. Values go into cfg as they are read, so a
// failure further down leaves the earlier ones already stored.
void read_top(const value &w, const std::string &file, GameConfig &cfg) {
  if (w.contains("sprite_tag_funcs"))
    cfg.widescreen_sprite_tag_funcs = hex_list(w, "sprite_tag_funcs", "widescreen.sprite_tag_funcs");
  if (w.contains("sprite_anchor_addr"))
    cfg.widescreen_sprite_anchor_addr = hex_key(w, "sprite_anchor_addr", "widescreen.sprite_anchor_addr");
  // Tests the stored values and not the keys, so it has to come after both reads. An anchor
  // address written as zero counts as not set.
  if (!cfg.widescreen_sprite_tag_funcs.empty() && cfg.widescreen_sprite_anchor_addr == 0)
    config_fail("{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr", file);
  read_bool(w, "hud_sprt_squash", cfg.widescreen_hud_sprt_squash);
  read_bool(w, "auto_ui_squash", cfg.widescreen_auto_ui_squash);
  read_bool(w, "full_2d", cfg.widescreen_full_2d);
  read_bool(w, "gte_game_mode", cfg.widescreen_gte_game_mode);
  read_bool(w, "precise_nclip", cfg.widescreen_precise_nclip);
  // The gameplay and non-gameplay gates are independent: either, both or neither may be given.
  read_state_gate(w, file, "gameplay_state_addr", "gameplay_state_values", cfg.widescreen_gameplay_state_addr,
                  cfg.widescreen_gameplay_state_values);
  read_state_gate(w, file, "non_gameplay_state_addr", "non_gameplay_state_values",
                  cfg.widescreen_non_gameplay_state_addr, cfg.widescreen_non_gameplay_state_values);
  read_bool(w, "native_wide", cfg.widescreen_native_wide);
  read_bool(w, "nw_hud_corners", cfg.widescreen_nw_hud_corners);
  bool packets = false;
  if (!pair_present(w, "nw_left_hud_packet_lo", "nw_left_hud_packet_hi", packets))
    config_fail("{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together", file);
  if (packets) {
    cfg.widescreen_nw_left_hud_packet_lo = hex_key(w, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo");
    cfg.widescreen_nw_left_hud_packet_hi = hex_key(w, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi");
    // Equal bounds are refused too, so a stored range always has lo below hi.
    if (cfg.widescreen_nw_left_hud_packet_lo >= cfg.widescreen_nw_left_hud_packet_hi)
      config_fail("{}: [widescreen] nw_left_hud_packet range is empty or reversed", file);
  }
  read_bool(w, "nw_backdrop", cfg.widescreen_nw_backdrop);
  read_bool(w, "clear_reveal", cfg.widescreen_clear_reveal);
  read_bool(w, "nw_flat_backdrop", cfg.widescreen_nw_flat_backdrop);
  read_bool(w, "nw_phase_backdrop", cfg.widescreen_nw_phase_backdrop);
  read_bool(w, "nw_textured_edges", cfg.widescreen_nw_textured_edges);
  if (w.contains("nw_textured_edge_scale")) {
    const int64_t scale = toml::find<int64_t>(w, "nw_textured_edge_scale");
    // 0 is accepted on its own beside the 100 to 400 range. The test runs on the 64-bit value, so
    // a negative number is refused here before the cast could turn it into a large positive one.
    if (scale != 0 && (scale < 100 || scale > 400))
      config_fail("{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]", file);
    cfg.widescreen_nw_textured_edge_scale = static_cast<uint32_t>(scale);
  }
  read_bool(w, "nw_full_mirror", cfg.widescreen_nw_full_mirror);
  if (w.contains("signed_x_bound")) {
    // Lives for this list only: an address used here may appear again in another kind of site.
    SiteSet seen;
    for (const value &entry : toml::find<toml::array>(w, "signed_x_bound")) {
      WidescreenSignedBoundSite site;
      site.address = hex_key(entry, "address", "widescreen.signed_x_bound.address");
      site.expected = hex_key(entry, "expected", "widescreen.signed_x_bound.expected");
      // The expected word must carry opcode 0x0F in its top six bits, whatever its register and
      // immediate are.
      if (opcode(site.expected) != 0x0F) config_fail("{}: [[widescreen.signed_x_bound]] expected must be LUI", file);
      if (!seen.insert(site.address))
        config_fail("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", file, site.address);
      cfg.widescreen_signed_x_bound.push_back(site);
    }
  }
  read_bool(w, "offer", cfg.widescreen_offer);
  read_bool(w, "offer_ultrawide", cfg.widescreen_offer_ultrawide);
  read_bool(w, "adaptive_view", cfg.widescreen_adaptive_view);
}

// Reads compare instructions, each with the fixed result, 0 or 1, that goes with it. An entry is
// stored only once its instruction, result and address have all passed.
void read_keep(const value &cull, const std::string &file, GameConfig &cfg) {
  SiteSet seen;
  for (const value &entry : toml::find<toml::array>(cull, "keep")) {
    WidescreenCullKeepSite site;
    site.address = hex_key(entry, "address", "widescreen.cull.keep.address");
    site.expected = hex_key(entry, "expected", "widescreen.cull.keep.expected");
    const int64_t result = toml::find<int64_t>(entry, "result");
    const uint32_t op = opcode(site.expected);
    const bool compare_imm = op == 0x0A || op == 0x0B;  // SLTI, SLTIU
    // Register compares share opcode 0 with many other instructions, so the function field has to
    // decide.
    const bool compare_reg = op == 0 && (funct(site.expected) == 0x2A || funct(site.expected) == 0x2B);  // SLT, SLTU
    if (!compare_imm && !compare_reg)
      config_fail("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", file);
    // The unsigned cast turns -1 into a huge number, so one comparison refuses negative results as
    // well as those above 1.
    if (static_cast<uint64_t>(result) > 1) config_fail("{}: [[widescreen.cull.keep]] result must be 0 or 1", file);
    site.result = static_cast<uint32_t>(result);
    if (!seen.insert(site.address))
      config_fail("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", file, site.address);
    cfg.widescreen_cull_keep.push_back(site);
  }
}

// Accepts only instructions that load a small constant into a register. For example, 0x24020155
// has opcode 0x09, source register 0 and immediate 0x155 (341), so it passes.
void read_angle(const value &cull, const std::string &file, GameConfig &cfg) {
  SiteSet seen;
  for (const value &entry : toml::find<toml::array>(cull, "angle")) {
    WidescreenAngleSite site;
    site.address = hex_key(entry, "address", "widescreen.cull.angle.address");
    site.expected = hex_key(entry, "expected", "widescreen.cull.angle.expected");
    const uint32_t op = opcode(site.expected);
    // Bits 21 to 25 hold the source register; it must be register 0, which always reads as zero,
    // so that the result is the immediate alone.
    const uint32_t rs = (site.expected >> 21) & 0x1Fu;
    const uint32_t imm = site.expected & 0xFFFFu;
    // The immediate is taken as 16 unsigned bits, so a negative one such as 0xFFFF counts as 65535
    // and falls outside the range.
    if ((op != 0x08 && op != 0x09) || rs != 0 || imm < 1 || imm > 1023)  // ADDI, ADDIU rt,zero,imm
      config_fail("{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]", file);
    // MIPS instructions are four bytes long and start on a multiple of four.
    if (site.address % 4 != 0) config_fail("{}: cull-angle address 0x{:08X} is not instruction-aligned", file, site.address);
    if (!seen.insert(site.address)) config_fail("{}: duplicate cull-angle address 0x{:08X}", file, site.address);
    cfg.widescreen_cull_angle.push_back(site);
  }
}

// Exactly three hex strings.
void three_hex(const value &cone, const std::string &file, const char *key, uint32_t (&out)[3]) {
  const auto texts = toml::find<std::vector<std::string>>(cone, key);
  if (texts.size() != 3)
    config_fail("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", file, key);
  const std::string field = fmt::format("widescreen.cull.aspect_cone.{}", key);
  for (size_t i = 0; i < 3; ++i) out[i] = parse_hex(texts[i], field);
}

// Fills the shared settings first, then the list of sites, whose entries fall back on the cone's
// registers. Numbers are held as 64-bit values until their range has been checked, and only then
// narrowed into cfg.
void read_aspect_cone(const value &cone, const std::string &file, GameConfig &cfg) {
  WidescreenAspectConeSettings &s = cfg.widescreen_aspect_cone;
  s.forward_addr = hex_key(cone, "forward_addr", "widescreen.cull.aspect_cone.forward_addr");
  const int64_t type_offset = toml::find<int64_t>(cone, "object_type_offset");
  // The order is object, x, z, y, with z before y; the assignments below pick the registers by
  // these positions.
  const int64_t regs[4] = {toml::find<int64_t>(cone, "object_reg"), toml::find<int64_t>(cone, "x_reg"),
                           toml::find<int64_t>(cone, "z_reg"), toml::find<int64_t>(cone, "y_reg")};
  // Both stay 0 when their key is absent or is not an integer.
  int64_t hysteresis = 0, reserve = 0;
  optional_int(cone, "hysteresis_pixels", hysteresis);
  optional_int(cone, "queue_reserve", reserve);
  if (type_offset < 0 || type_offset > 65535)
    config_fail("{}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]", file);
  for (int64_t r : regs)
    if (r < 0 || r > 31) config_fail("{}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]", file);
  if (hysteresis < 0 || hysteresis > 256 || reserve < 0 || reserve > 256)
    config_fail("{}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]", file);
  // A halfword in MIPS memory has to start on an even address.
  if (s.forward_addr % 2 != 0) config_fail("{}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned", file);
  s.object_type_offset = static_cast<uint32_t>(type_offset);
  s.object_reg = static_cast<uint32_t>(regs[0]);
  s.x_reg = static_cast<uint32_t>(regs[1]);
  s.z_reg = static_cast<uint32_t>(regs[2]);
  s.y_reg = static_cast<uint32_t>(regs[3]);
  s.hysteresis_pixels = static_cast<uint32_t>(hysteresis);
  s.queue_reserve = static_cast<uint32_t>(reserve);

  three_hex(cone, file, "queue_count_addrs", s.queue_count_addrs);
  const auto capacities = toml::find<std::vector<int64_t>>(cone, "queue_capacities");
  if (capacities.size() != 3)
    config_fail("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", file, "queue_capacities");
  // Only negative capacities stop here, before the type masks are read; zero and values above
  // 32767 are caught in the loop below.
  for (int64_t c : capacities)
    if (c < 0) config_fail("{}: [widescreen.cull.aspect_cone] {} values must be non-negative", file, "queue_capacities");
  three_hex(cone, file, "queue_type_masks", s.queue_type_masks);
  // Checks one queue completely before the next, so the message concerns the first queue that
  // fails.
  for (size_t q = 0; q < 3; ++q) {
    if (s.queue_count_addrs[q] % 2 != 0)
      config_fail("{}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned", file);
    if (capacities[q] < 1 || capacities[q] > 32767)
      config_fail("{}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]", file);
    s.queue_capacities[q] = static_cast<uint32_t>(capacities[q]);
    // Relies on the capacity having passed its range test just above. A capacity of 16 allows a
    // reserve of up to 15, so at least one entry remains outside it.
    if (s.queue_reserve >= s.queue_capacities[q])
      config_fail("{}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity", file);
    const uint32_t *m = s.queue_type_masks;
    // Each mask is compared with those before it, so every pair is covered. With masks 0x3, 0x4
    // and 0x2 the second passes (0x3 & 0x4 is 0), but the third meets 0x7 & 0x2 = 0x2 and is
    // refused.
    if ((q == 1 && (m[0] & m[1]) != 0) || (q == 2 && ((m[0] | m[1]) & m[2]) != 0))
      config_fail("{}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap", file);
  }

  // A missing list and an empty one get the same message; contains has to come first, because
  // toml::find throws on a missing key.
  if (!cone.contains("sites") || toml::find<toml::array>(cone, "sites").empty())
    config_fail("{}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry", file);
  SiteSet seen;
  for (const value &entry : toml::find<toml::array>(cone, "sites")) {
    WidescreenAspectConeSite site;
    site.address = hex_key(entry, "address", "widescreen.cull.aspect_cone.sites.address");
    site.expected = hex_key(entry, "expected", "widescreen.cull.aspect_cone.sites.expected");
    const uint32_t e = site.expected;
    // Stricter than the test in read_keep: the unused shift field must be zero as well, and the
    // unsigned compares are not accepted. 0x0043102A, for instance, passes.
    const bool slt = opcode(e) == 0 && ((e >> 6) & 0x1Fu) == 0 && funct(e) == 0x2A;
    const bool slti = opcode(e) == 0x0A;
    if (!slt && !slti)
      config_fail("{}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT", file);
    // For SLTI the instruction's own immediate is the default, so 0x28420155 gives 341. The 0 used
    // for SLT is outside the range tested below, which is what makes cosine_threshold required
    // there.
    int64_t threshold = slti ? int64_t{e & 0xFFFFu} : 0;  // SLT has no default
    // A written threshold replaces the default before the range test, so an SLTI whose immediate
    // is out of range can still be used by giving one.
    optional_int(entry, "cosine_threshold", threshold);
    if (threshold < 1 || threshold > 1023)
      config_fail("{}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)",
                  file);
    site.cosine_threshold = static_cast<uint32_t>(threshold);
    // The pointers lead into this iteration's site, so the registers must be filled in before site
    // is copied into cfg.
    const std::pair<const char *, uint32_t *> site_regs[] = {
        {"object_reg", &site.object_reg}, {"x_reg", &site.x_reg}, {"z_reg", &site.z_reg}, {"y_reg", &site.y_reg}};
    for (auto [key, out] : site_regs) {
      // An entry may override any single register; those it leaves out come from the cone table,
      // where all four keys are required.
      const int64_t r = entry.contains(key) ? toml::find<int64_t>(entry, key) : toml::find<int64_t>(cone, key);
      // Cast to unsigned, a negative index becomes huge and fails the same test as one above 31.
      if (static_cast<uint64_t>(r) > 31)
        config_fail("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", file, key);
      *out = static_cast<uint32_t>(r);
    }
    // Unlike read_bool, a value of another type raises no error here; the member keeps its
    // default.
    if (entry.contains("queue_guard") && entry.at("queue_guard").is_boolean())
      site.queue_guard = entry.at("queue_guard").as_boolean();
    if (site.address % 4 != 0) config_fail("{}: aspect-cone address 0x{:08X} is not instruction-aligned", file, site.address);
    if (!seen.insert(site.address)) config_fail("{}: duplicate aspect-cone address 0x{:08X}", file, site.address);
    // Reached only after every check on the entry, so a refused site is never stored.
    cfg.widescreen_aspect_cone_sites.push_back(site);
  }
}

// Every key of this table is optional, and an absent one leaves its member in cfg unchanged. To
// add another plain list of addresses, one more row in the table below is enough, since the row's
// key also names the field in messages.
void read_cull(const value &cull, const std::string &file, GameConfig &cfg) {
  const std::pair<const char *, std::vector<uint32_t> *> lists[] = {
      {"bias_sites", &cfg.widescreen_cull_bias_sites},
      {"range_sites", &cfg.widescreen_cull_range_sites},
      {"a1_sites", &cfg.widescreen_cull_a1_sites},
      {"screen_x_sites", &cfg.widescreen_cull_screen_x_sites},
      {"slti_sites", &cfg.widescreen_cull_slti_sites},
      {"slti_lower_sites", &cfg.widescreen_cull_slti_lower_sites},
      {"bltz_sites", &cfg.widescreen_cull_bltz_sites},
      {"negsub_sites", &cfg.widescreen_cull_negsub_sites},
      {"vxrange_sites", &cfg.widescreen_cull_vxrange_sites},
      {"depth_sites", &cfg.widescreen_cull_depth_sites},
      {"plane_nx_sites", &cfg.widescreen_cull_plane_nx_sites},
      {"xclip_load_sites", &cfg.widescreen_cull_xclip_load_sites},
      {"nclip_keep_sites", &cfg.widescreen_cull_nclip_keep_sites},
      {"nclip_exact_sites", &cfg.widescreen_cull_nclip_exact_sites},
      {"branch_keep_sites", &cfg.widescreen_cull_branch_keep_sites},
  };
  // A list that is present replaces the member's contents instead of adding to them.
  for (auto [key, out] : lists)
    if (cull.contains(key)) *out = hex_list(cull, key, fmt::format("widescreen.cull.{}", key));
  // The keep and angle readers get the whole cull table and look up their own arrays in it, while
  // the cone reader gets its sub-table directly.
  if (cull.contains("keep")) read_keep(cull, file, cfg);
  if (cull.contains("angle")) read_angle(cull, file, cfg);
  if (cull.contains("aspect_cone")) read_aspect_cone(cull.at("aspect_cone"), file, cfg);
  // Shared by both guard reads; int_in overwrites it each time, so nothing carries over from one
  // to the other.
  int64_t v = 0;
  if (cull.contains("guard_pixels")) {
    if (!int_in(cull, "guard_pixels", 0, 256, v)) config_fail("{}: [widescreen.cull] guard_pixels must be in [0, 256]", file);
    cfg.widescreen_cull_guard_pixels = static_cast<uint32_t>(v);
  }
  // Kept apart from guard_pixels: setting one does not change the other.
  if (cull.contains("activation_guard_pixels")) {
    if (!int_in(cull, "activation_guard_pixels", 0, 256, v))
      config_fail("{}: [widescreen.cull] activation_guard_pixels must be in [0, 256]", file);
    cfg.widescreen_cull_activation_guard_pixels = static_cast<uint32_t>(v);
  }
  // A present immediate list replaces the defaults, also when it is empty.
  if (cull.contains("screen_w_imms"))
    cfg.widescreen_cull_screen_w_imms = hex_list(cull, "screen_w_imms", "widescreen.cull.screen_w_imms");
  if (cull.contains("screen_h_imms"))
    cfg.widescreen_cull_screen_h_imms = hex_list(cull, "screen_h_imms", "widescreen.cull.screen_h_imms");
  read_bool(cull, "auto_screen_x", cfg.widescreen_cull_auto_screen_x);
  read_bool(cull, "auto_backdrop", cfg.widescreen_cull_auto_backdrop);
}

// Reads the background layout through two tables of keys: addresses, written as hex strings, and
// counts, written as plain integers.
void read_bg2d(const value &b, GameConfig &cfg) {
  // An address key keeps the member's default when absent (0 for the code sites).
  const std::pair<const char *, uint32_t *> addresses[] = {
      {"count_site", &cfg.widescreen_bg2d_count_site},
      {"startcol_site", &cfg.widescreen_bg2d_startcol_site},
      {"startx_site", &cfg.widescreen_bg2d_startx_site},
      {"stream_left_site", &cfg.widescreen_bg2d_stream_left_site},
      {"stream_right_site", &cfg.widescreen_bg2d_stream_right_site},
      {"bufbase_site", &cfg.widescreen_bg2d_bufbase_site},
      {"cap_site", &cfg.widescreen_bg2d_cap_site},
      {"layer_base", &cfg.widescreen_bg2d_layer_base},
      {"ring_base", &cfg.widescreen_bg2d_ring_base},
      {"map_size_addr", &cfg.widescreen_bg2d_map_size_addr},
      {"layer_stride_addr", &cfg.widescreen_bg2d_layer_stride_addr},
  };
  for (auto [key, out] : addresses)
    if (b.contains(key)) *out = hex_key(b, key, fmt::format("widescreen.bg2d.{}", key));
  // Unlike the addresses, a count that is written may not be zero.
  const std::pair<const char *, uint32_t *> counts[] = {
      {"ring_cols", &cfg.widescreen_bg2d_ring_cols},
      {"layer_count", &cfg.widescreen_bg2d_layer_count},
      {"layer_struct_stride", &cfg.widescreen_bg2d_layer_struct_stride},
      {"packet_cap", &cfg.widescreen_bg2d_packet_cap},
  };
  for (auto [key, out] : counts) {
    int64_t v = 0;
    if (!b.contains(key)) continue;
    // The upper limit is the largest 32-bit value, so 4294967296 is refused here and does not
    // become 0 in the cast below.
    if (!int_in(b, key, 1, 0xFFFFFFFFll, v)) config_fail("widescreen.bg2d.{} must be a positive 32-bit integer", key);
    *out = static_cast<uint32_t>(v);
  }
  const uint32_t cols = cfg.widescreen_bg2d_ring_cols;
  // A power of two has a single bit set, so subtracting 1 leaves no bit in common: 64 & 63 is 0,
  // while 48 & 47 is 32 and is refused. The test runs on the member, so it covers the default too
  // when the key is absent.
  if ((cols & (cols - 1)) != 0) config_fail("widescreen.bg2d.ring_cols must be a power of two");
  if (b.contains("init_func")) cfg.widescreen_bg2d_init_func = hex_key(b, "init_func", "widescreen.bg2d.init_func");
}

}  // namespace

// The entry point for this table. Without [widescreen] cfg is left as it is; with it, the direct
// keys are read first and then whichever sub-tables exist. No sub-table depends on another being
// present.
void read_widescreen(const toml::value &root, const std::string &file, GameConfig &cfg) {
  if (!root.contains("widescreen")) return;
  const value &w = root.at("widescreen");
  read_top(w, file, cfg);
  if (w.contains("cull")) read_cull(w.at("cull"), file, cfg);
  if (w.contains("bg2d")) read_bg2d(w.at("bg2d"), cfg);
  // These lists go through hex_list alone: their text must be valid hex, but neither alignment nor
  // duplicates are checked, unlike the sites that carry an expected instruction word.
  if (w.contains("backdrop")) {
    const value &b = w.at("backdrop");
    if (b.contains("x_sites")) cfg.widescreen_backdrop_x_sites = hex_list(b, "x_sites", "widescreen.backdrop.x_sites");
    if (b.contains("unsquash_funcs"))
      cfg.widescreen_backdrop_unsquash_funcs = hex_list(b, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs");
  }
  if (w.contains("dome")) {
    const value &d = w.at("dome");
    // As with the other lists, an empty one is accepted and clears the member.
    if (d.contains("call_sites")) cfg.widescreen_dome_call_sites = hex_list(d, "call_sites", "widescreen.dome.call_sites");
  }
}

}  // namespace FerruleV4
