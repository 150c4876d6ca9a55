// The machine configuration record: what configuration layering decides for the machine's
// devices and engines, beside the host's record (frontend/host_settings.h). A field left empty
// keeps the machine's own value. Machine bring-up hands the final records to
// apply_startup_config (app/config_layers.h) before the machine is reset for boot.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct MachineConfig {
  // the controller port
  std::optional<bool> multitap_port;      // sio_set_multitap_port: the multitap on port 2
  std::optional<bool> multitap_analog;    // sio_set_multitap_analog
  std::optional<bool> legacy_pad_config;  // sio_set_legacy_cfg

  // the game's [runtime]
  std::optional<bool> g_idle_skip_enabled;
  bool precise_slice_from_env = false;    // psx_precise_slice_init_from_env runs
  std::optional<bool> hle_scheduler;      // psx_hle_scheduler_set_default
  std::optional<bool> s_openbios_allowed; // set_openbios_allowed
  std::vector<uint32_t> vsync_query_event_horizon_sites;        // in list order
  std::vector<uint32_t> vsync_query_event_horizon_extra_sites;  // after them
  std::optional<bool> vsync_query_event_horizon_any;            // psx_vsync_query_hle_set_horizon_any
  std::optional<uint32_t> g_overlay_region_floor;
  std::optional<uint32_t> g_text_image_lo;

  // game.toml's [widescreen] handed to the widescreen engine (read from the game configuration)
  bool widescreen = false;
};
