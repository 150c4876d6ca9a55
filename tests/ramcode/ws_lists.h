// The widescreen engine's nine address lists set from one function kind -> addresses (the kinds
// of game.toml's [widescreen.cull] lists, "bias" to "xclip_load"), for our site program.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "gpu/gpu_widescreen.h"

namespace guestrun {

template <class List> void set_ws_address_lists(const List &list) {
  const std::vector<uint32_t> bias = list("bias"), slti = list("slti"), range = list("range");
  gpu_ws_set_explicit_cull_sites(bias.data(), (int32_t)bias.size(), slti.data(), (int32_t)slti.size(), range.data(),
                                 (int32_t)range.size());
  const std::pair<void (*)(const uint32_t *, int32_t), const char *> lists[] = {
      {gpu_ws_set_slti_lower_cull_sites, "slti_lower"}, {gpu_ws_set_negsub_cull_sites, "negsub"},
      {gpu_ws_set_vxrange_cull_sites, "vxrange"},       {gpu_ws_set_depth_cull_sites, "depth"},
      {gpu_ws_set_plane_nx_sites, "plane_nx"},          {gpu_ws_set_xclip_load_sites, "xclip_load"}};
  for (const auto &[set, kind] : lists) {
    const std::vector<uint32_t> v = list(kind);
    set(v.data(), (int32_t)v.size());
  }
}

}  // namespace guestrun
