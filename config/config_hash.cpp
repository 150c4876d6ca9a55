// The overlay code-generation configuration hash: FNV-1a over a fixed byte stream of the
// game.toml settings that change what the overlay code generator emits.
#include "config/config_internal.h"

#include <algorithm>
#include <tuple>

namespace FerruleV4 {

namespace {

constexpr uint32_t kFnvPrime = 16777619u;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

// Sorts a copy of records by the key the projection gives, then feeds the label, the count and
// each record's words.
template <typename T, typename Key, typename Feed>
void records(ConfigHash &h, std::string_view name, std::vector<T> list, Key key, Feed feed) {
  std::sort(list.begin(), list.end(), [&](const T &a, const T &b) { return key(a) < key(b); });
  h.label(name);
  h.word(static_cast<uint32_t>(list.size()));
  for (const T &r : list) feed(r);
}

}  // namespace

void ConfigHash::bytes(const void *data, size_t size) {
  const auto *p = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < size; ++i) state = (state ^ p[i]) * kFnvPrime;
  length += size;
}

void ConfigHash::label(std::string_view name) {
  bytes(name.data(), name.size());
  const uint8_t zero = 0;
  bytes(&zero, 1);
}

void ConfigHash::word(uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  bytes(b, sizeof b);
}

void ConfigHash::words(std::string_view name, std::vector<uint32_t> list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  label(name);
  word(static_cast<uint32_t>(list.size()));
  for (uint32_t v : list) word(v);
}

uint32_t overlay_codegen_config_hash(const GameConfig &c) {
  ConfigHash h;
  h.label("ferrule-overlay-config-v1");

  const std::pair<const char *, const std::vector<uint32_t> *> lists[] = {
      {"sprite_tag_funcs", &c.widescreen_sprite_tag_funcs},
      {"mod_function_entry_funcs", &c.mod_function_entry_funcs},
      {"cull_bias", &c.widescreen_cull_bias_sites},
      {"cull_range", &c.widescreen_cull_range_sites},
      {"cull_a1", &c.widescreen_cull_a1_sites},
      {"cull_screen_x", &c.widescreen_cull_screen_x_sites},
      {"cull_slti", &c.widescreen_cull_slti_sites},
      {"cull_slti_lower", &c.widescreen_cull_slti_lower_sites},
      {"cull_bltz", &c.widescreen_cull_bltz_sites},
      {"cull_negsub", &c.widescreen_cull_negsub_sites},
      {"cull_vxrange", &c.widescreen_cull_vxrange_sites},
      {"cull_depth", &c.widescreen_cull_depth_sites},
      {"cull_plane_nx", &c.widescreen_cull_plane_nx_sites},
      {"cull_xclip_load", &c.widescreen_cull_xclip_load_sites},
      {"cull_nclip_keep", &c.widescreen_cull_nclip_keep_sites},
      {"cull_nclip_exact", &c.widescreen_cull_nclip_exact_sites},
      {"cull_branch_keep", &c.widescreen_cull_branch_keep_sites},
      {"cull_w_imms", &c.widescreen_cull_screen_w_imms},
      {"cull_h_imms", &c.widescreen_cull_screen_h_imms},
      {"backdrop_x", &c.widescreen_backdrop_x_sites},
      {"backdrop_unsquash", &c.widescreen_backdrop_unsquash_funcs},
  };
  for (const auto &[name, list] : lists) h.words(name, *list);

  h.label("flags");
  h.word(c.widescreen_cull_auto_screen_x ? 1 : 0);
  h.word(c.widescreen_cull_auto_backdrop ? 1 : 0);
  h.word(c.widescreen_bg2d_init_func);
  h.word(c.widescreen_cull_guard_pixels);
  h.word(c.widescreen_cull_activation_guard_pixels);

  records(
      h, "signed_x_bounds", c.widescreen_signed_x_bound,
      [](const WidescreenSignedBoundSite &r) { return std::tuple(r.address, r.expected); },
      [&](const WidescreenSignedBoundSite &r) {
        h.word(r.address);
        h.word(r.expected);
      });
  records(
      h, "cull_keep", c.widescreen_cull_keep,
      [](const WidescreenCullKeepSite &r) { return std::tuple(r.address, r.expected, r.result); },
      [&](const WidescreenCullKeepSite &r) {
        h.word(r.address);
        h.word(r.expected);
        h.word(r.result);
      });
  records(
      h, "cull_angle", c.widescreen_cull_angle,
      [](const WidescreenAngleSite &r) { return std::tuple(r.address, r.expected); },
      [&](const WidescreenAngleSite &r) {
        h.word(r.address);
        h.word(r.expected);
      });
  records(
      h, "aspect_cone", c.widescreen_aspect_cone_sites,
      [](const WidescreenAspectConeSite &r) { return std::tuple(r.address, r.expected); },
      [&](const WidescreenAspectConeSite &r) {
        for (uint32_t w : {r.address, r.expected, r.cosine_threshold, r.object_reg, r.x_reg, r.z_reg, r.y_reg,
                           uint32_t{r.queue_guard}})
          h.word(w);
      });

  const WidescreenAspectConeSettings &a = c.widescreen_aspect_cone;
  for (uint32_t w : {a.forward_addr, a.object_type_offset, a.object_reg, a.x_reg, a.z_reg, a.y_reg,
                     a.hysteresis_pixels, a.queue_reserve})
    h.word(w);
  for (const uint32_t *group : {a.queue_count_addrs, a.queue_capacities, a.queue_type_masks})
    for (int i = 0; i < 3; ++i) h.word(group[i]);

  records(
      h, "instruction_patches", c.patches,
      [](const RecompilerPatch &p) { return std::tuple(p.address & kPhysicalMask, p.expected, p.replacement); },
      [&](const RecompilerPatch &p) {
        h.word(p.address & kPhysicalMask);
        h.word(p.expected);
        h.word(p.replacement);
      });

  std::vector<uint32_t> batch = c.load_charge_batch_funcs;
  std::sort(batch.begin(), batch.end());
  h.label("load_charge_batch");
  h.word(c.load_charge_batch ? 1 : 0);
  h.word(static_cast<uint32_t>(batch.size()));
  for (uint32_t v : batch) h.word(v);
  return h.state;
}

}  // namespace FerruleV4
