// Machine bring-up (the configuration records applied, BIOS and disc, the devices in the machine
// module's order, the drive and the cards) and run preparation (the VBlank hand-off, the CPU
// context, the BIOS boot plan, save states, the bindings and the traces).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/bios_select.h"
#include "app/disc_boot_exe.h"
#include "app/disc_select.h"
#include "app/runtime_files.h"
#include "app/command_line.h"
#include "app/startup.h"
#include "core/psx_abi.h"
#include "frontend/host_game_menu.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_vblank.h"
#include "frontend/latency_ring.h"
#include "render/render_backends.h"
#include "cdrom/cdrom.h"
#include "cdrom/disc_identity.h"
#include "cdrom/cue_sheet.h"
#include "cdrom/disc_path.h"
#include "config/game_options.h"
#include "core/bios/bios_hle.h"
#include "core/bus/memory.h"
#include "core/device.h"
#include "core/cpu/psx_fiber.h"
#include "core/cpu/traps.h"
#include "core/env_switches.h"
#include "core/gte/gte_adjust.h"
#include "core/gte/pgxp.h"
#include "core/irq/interrupts.h"
#include "core/machine.h"
#include "core/psx_bios_backend.h"
#include "core/snapshot/boot_state.h"
#include "core/snapshot/savestate.h"
#include "core/timers/video_clock.h"
#include "core/sio/memcard.h"
#include "core/sio/sio.h"
#include "debug/audio_trace.h"
#include "debug/debug_server.h"
#include "debug/device_trace.h"
#include "debug/freeze_heartbeat.h"
#include "debug/fntrace.h"
#include "debug/parity_trace.h"
#include "debug/selfcheck.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_present.h"
#include "frontend/host_settings.h"
#include "frontend/psx_netplay.h"
#include "frontend/psx_rewind.h"
#include "frontend/psx_sdl_audio.h"
#include "mods/mod_runtime.h"
#include "gpu/gpu.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_readout.h"
#include "gpu/gpu_widescreen.h"
#include "ramcode/text_guard.h"
#include "render/gpu_render_backend.h"
#include "spu/spu.h"
#include "spu/spu_shadow.h"

namespace {

// A 50 Hz picture lasts 1000 / 50 = 20 ms; identify_mounted_disc stores this in g_frame_period_ms
// when the disc's region is PAL.
constexpr double kPalFramePeriodMs = 20.0;

// When the variable is set: on unless its first character is NUL or '0'.
void env_override(PsxEnvSwitch s, int &setting) {
  // An unset variable leaves the setting as the configuration gave it. Only the first character
  // counts, so "0" and "01" turn it off while "off" turns it on.
  if (const char *v = psx_env(s))
    setting = v[0] && v[0] != '0' ? 1 : 0;
}

const char *on_off(int on) { return on ? "on" : "off"; }

// The supersampling the settings asked for (a netplay session may simulate at 1). The netplay
// presentation flags are presentation's (frontend/host_present.h).
int s_configured_scale = 1;

// Runs before the devices are reset, because the GPU comes up over the backend chosen here, and
// before apply_scale, which reads the netplay flags. The flags are cleared first so that every
// path starts from the offline state and sets only what it needs.
void select_renderer(const NetplayConfig &net) {
  s_netplay_gl_present = 0;
  s_netplay_sim_native_scale = 0;
  gl_renderer_set_cpu_auth_dual(0);
  if (!net.enabled) {
    // Any value other than 1 or 2 selects the software backend; g_video_renderer itself keeps the
    // odd value.
    const int kind = g_video_renderer == 2 ? 2 : g_video_renderer == 1 ? 1 : 0;
    gr_set_backend(kind);
    std::printf("ferrule: renderer backend requested: %s\n",
                kind == 2 ? "vulkan" : kind == 1 ? "opengl" : "software");
    return;
  }
  // In a netplay session the simulation is flagged native scale whichever renderer presents the
  // picture; only the OpenGL path below adds a presentation of its own.
  s_netplay_sim_native_scale = 1;
  if (g_video_renderer == 1) {
    s_netplay_gl_present = 1;
    gl_renderer_set_cpu_auth_dual(1);
    gr_set_backend(1);
    std::fputs("ferrule: netplay — dual-raster (SW@1x CPU-auth + OpenGL present quality; no FBO readback)\n",
               stdout);
    std::fputs("ferrule: renderer backend requested: opengl (netplay dual-raster)\n", stdout);
    return;
  }
  // Vulkan cannot take the dual-raster role, so the request is rewritten to 0 and later readers of
  // g_video_renderer see the software renderer that is really in use.
  if (g_video_renderer == 2) {
    std::fputs("ferrule: netplay — Vulkan present not yet CPU-auth; using software window (was vulkan)\n", stdout);
    g_video_renderer = 0;
  }
  gr_set_backend(0);
  std::fputs("ferrule: renderer backend requested: software (netplay sim)\n", stdout);
}

// Turns the requested supersampling into what this session may use. Offline takes it as it is,
// OpenGL netplay takes it for the presented picture alone, and other netplay stays at 1x.
void apply_scale(const NetplayConfig &net) {
  // The request is held to 1 through 4, so 0 becomes 1 and 8 becomes 4. It is kept apart from
  // g_video_scale, which is overwritten below, so that messages can still name what the user asked
  // for.
  s_configured_scale = std::clamp(g_video_scale, 1, 4);
  if (!net.enabled) {
    gr_set_scale(s_configured_scale);
  } else if (s_netplay_gl_present && gl_renderer_cpu_auth_dual()) {
    // Both the flag from select_renderer and the renderer's own answer must agree; if the dual
    // mode did not take hold, the last branch keeps the session at 1x.
    gr_set_scale(s_configured_scale);
    if (s_configured_scale > 1)
      std::printf("ferrule: netplay GL present supersampling %dx (SW authority stays 1x)\n", s_configured_scale);
  } else {
    gr_set_scale(1);
    if (s_configured_scale > 1)
      std::printf("ferrule: netplay sim supersampling clamped to 1x (settings %dx kept for offline)\n",
                  s_configured_scale);
  }
  // The backend's own figure replaces the request, so later code such as apply_aspect_and_screen
  // works with the scale in force.
  g_video_scale = gr_scale();
  gr_set_texture_filter(g_video_texfilter);
}

// The environment overrides are written into the globals first, so the setters, the message and
// any later reader see the same values.
void apply_geometry() {
  env_override(PSX_ENV_GEOMETRY_CORRECTION, g_video_geometry_correction);
  env_override(PSX_ENV_PERSPECTIVE_TEXTURING, g_video_perspective_texturing);
  env_override(PSX_ENV_PGXP_CPU_MODE, g_video_pgxp_cpu_mode);
  gte_geometry_correction_set(g_video_geometry_correction);
  gpu_texture_correction_set(g_video_perspective_texturing);
  pgxp_set_cpu_mode(g_video_pgxp_cpu_mode);
  pgxp_set_tolerance(g_video_pgxp_tolerance);
  // The supersampling hint goes by s_configured_scale, which apply_scale fills, so that call has
  // to come before this one.
  if (g_video_geometry_correction || g_video_perspective_texturing)
    std::printf("ferrule: geometry correction %s, perspective texturing %s%s\n", on_off(g_video_geometry_correction),
                on_off(g_video_perspective_texturing),
                g_video_geometry_correction && s_configured_scale < 2
                    ? " (needs [video] supersampling >= 2 to be visible)"
                    : "");
}

void apply_aspect_and_screen() {
  gl_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
  // Cross-multiplying compares the ratio with 4:3 without rounding: 16:9 gives 48 against 36 and
  // is wide, while 4:3 gives 12 against 12 and 8:6 gives 24 against 24, so neither is.
  if (g_video_aspect_num * 3 != g_video_aspect_den * 4) {
    // A wide aspect starts disengaged, so the BIOS screens are not treated as widescreen; it takes
    // effect at game entry.
    g_ws_engaged = 0;
    std::printf("ferrule: widescreen %d:%d (%s%s%s; engages at game entry)\n", g_video_aspect_num, g_video_aspect_den,
                g_ws_native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
                g_ws_anchor_addr ? " + sprite tags" : "", g_ws_hud_sprt ? " + HUD squash" : "");
  }
  gpu_set_screen_kind((uint32_t)g_video_screen);
  if (g_video_scale >= 2 || g_video_texfilter)
    std::printf("ferrule: supersampling %dx (antialiasing %s, texture filter %s)\n", g_video_scale, on_off(g_video_aa),
                g_video_texfilter ? "bilinear" : "nearest");
  // Kind 0 prints nothing, 1 and 2 have their own names, and every other value is reported as
  // trinitron.
  if (g_video_screen != 0)
    std::printf("ferrule: screen-colour model %s\n",
                g_video_screen == 1 ? "crt" : g_video_screen == 2 ? "composite" : "trinitron");
}

void set_up_player1(const StartupConfig &c) {
  // A mod's controller mode wins when it is 0 or more, so 0 is a real choice and only a negative
  // value means no override. A negative anti-deadzone likewise means unset, which the flag before
  // it reports.
  host_input_apply_settings(g_mod_controller_mode_override >= 0 ? g_mod_controller_mode_override : c.p1_mode,
                            c.p1_device.c_str(), c.controller_deadzone, c.p1_deadzone, c.anti_deadzone >= 0,
                            c.anti_deadzone);
}

// Sets the first port's pad from the local player's settings. In netplay those settings are passed
// over, since the session's pads must not depend on one machine's configuration.
void set_up_pads(const NetplayConfig &net) {
  if (net.enabled) {
    sio_netplay_canonicalize_session_pads(1);
    return;
  }
  const PlayerInput &p = g_players;
  // The pad counts as plugged in when a device is assigned or when development input is enabled,
  // which can drive the port without a device.
  sio_set_pad_connected(0, dev_any_input_enabled() || p.device_mode != 0);
  const int mode = effective_player_mode_for_sio(&p, 0);
  // Mode 1 starts the pad in analog mode. The four axes begin at 0x80, the middle of the 0 to 255
  // range, so no stick appears pushed before the first real input.
  sio_set_pad_analog(0, mode == 1, 0x80, 0x80, 0x80, 0x80);
  sio_set_pad_config_capable(0, mode != 2);
}

// Why the drive could not open the image, when the files show it: the track files a cue sheet
// names that are missing, or an empty image. Empty when neither.
std::string mount_failure_cause(const std::string &disc) {
  namespace fs = std::filesystem;
  const fs::path path(disc);
  // The name is taken as UTF-8 and copied byte by byte, because a plain string conversion can fail
  // or change non-ASCII characters on some platforms.
  const std::u8string u8 = path.filename().u8string();
  const std::string name(u8.begin(), u8.end());
  std::error_code ec;
  if (FerruleV4::path_has_extension_ci(path, ".cue")) {
    std::string missing;
    // Collects every missing track rather than stopping at the first, each quoted and separated by
    // a comma, so two missing files read as "a.bin", "b.bin".
    for (const auto &f : FerruleV4::parse_cue_sheet(path).files)
      if (!f.exists) missing += (missing.empty() ? "\"" : ", \"") + f.name + "\"";
    return missing.empty() ? std::string()
                           : "The cue sheet \"" + name + "\" names track files that do not exist: " + missing + ".";
  }
  // The regular-file test comes first because the size of a folder is not meaningful. The
  // error-code forms keep a file that cannot be examined from throwing while a failure is already
  // being reported.
  if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0 && !ec)
    return "The disc image \"" + name + "\" is empty (0 bytes).";
  return {};
}

// The drive takes the effective disc; a disc that was set but did not mount ends start-up.
bool mount_disc(const Startup &v) {
  cdrom_init(v.effective_disc.empty() ? nullptr : v.effective_disc.c_str());
  // Having no disc is a success, since the machine can run the BIOS alone; only a disc that was
  // set and is absent from the drive counts as a failure.
  if (v.effective_disc.empty() || cdrom_has_disc())
    return true;
  // The path is resolved again only to explain the failure: the user sees the path actually
  // mounted when it differs from the selected one, and any note from the resolution.
  const FerruleV4::DiscPathResolution r = FerruleV4::resolve_disc_path(v.effective_disc);
  std::string text =
      "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game would boot "
      "with an empty drive.\n\nSelected:\n" +
      v.effective_disc;
  if (r.mount_path != r.requested)
    text += "\nMounted as:\n" + r.mount_path.string();
  if (!r.note.empty())
    text += "\n\n" + r.note;
  if (const std::string cause = mount_failure_cause(v.effective_disc); !cause.empty())
    text += "\n\n" + cause;
  text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
          "directly also works.";
  launcher_warning("Disc Could Not Be Mounted", text);
  return false;
}

// Reads the region from the disc that was really mounted, which may be a mod's copy. The
// configured serial is passed only when a game configuration is in use, so an unconfigured disc is
// not held to a serial.
void identify_mounted_disc(const Startup &v) {
  if (v.effective_disc.empty())
    return;
  const FerruleV4::GameConfig &game = v.cfg.game;
  const std::string serial = v.cfg.game_in_use ? game.id : std::string();
  const FerruleV4::DiscIdentity id =
      FerruleV4::identify_disc(v.effective_disc, serial, game.disc_crc, game.has_disc_crc, false, nullptr);
  // Only PAL changes anything here; another region, or none found, leaves the video clock and the
  // frame period as they were. The two are set together so that host pacing matches the emulated
  // clock.
  if (id.region == "PAL") {
    psx_video_set_console_pal(1); // a PAL console's video clock
    g_frame_period_ms = kPalFramePeriodMs;
  }
  if (!id.region.empty())
    std::printf("ferrule: disc region %s (serial %s)\n", id.region.c_str(), id.serial.c_str());
}

// A mod's divisor comes first, then the game's text setting, then 1. So "instant" gives 0, "4x"
// gives 4, and an unrecognised word such as "3x" gives 1.
void apply_disc_speed(const StartupConfig &c) {
  const auto &rt = c.game.runtime;
  int divisor = 1;
  // Zero is a valid override because it stands for instant speed, so the test is for a
  // non-negative value, not a non-zero one.
  if (g_mod_disc_speed_divisor >= 0)
    divisor = g_mod_disc_speed_divisor;
  else if (rt.disc_speed == "instant")
    divisor = 0;
  else if (rt.disc_speed == "4x")
    divisor = 4;
  else if (rt.disc_speed == "2x")
    divisor = 2;
  cdrom_set_game_speed(divisor);
  // The instant budget is chosen separately from the divisor; when neither source gives a positive
  // rate, the drive keeps the one it has.
  if (g_mod_disc_instant_rate > 0)
    cdrom_set_instant_rate(g_mod_disc_instant_rate);
  else if (rt.instant_max_per_frame > 0)
    cdrom_set_instant_rate((int)rt.instant_max_per_frame);
  if (divisor != 1)
    std::printf("ferrule: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                cdrom_get_instant_rate());
}

void exit_flush_cards() { memcard_flush_all(); }
void exit_save_game_options() { game_options_save_now(); }

// The seeds files the next generate reads: the game's [recompiler] seeds, and the BIOS profile's.
void arm_miss_seeds(const StartupConfig &v) {
  if (!v.game_in_use)
    return;
  std::string bios_seeds;
  if (!v.game.bios_config.empty()) {
    try {
      bios_seeds = FerruleV4::load_bios_config(v.game.bios_config).seeds_path.string();
    } catch (const std::exception &) {
      // No profile to read: misses in the BIOS are not remembered.
    }
  }
  // A missing or unreadable BIOS profile leaves the second path empty, and the game's own seeds
  // are still armed.
  psx_dispatch_miss_seeds(v.game.seeds.string().c_str(), bios_seeds.c_str());
}

}  // namespace

// Returns 0 when the machine is ready for prepare_run, or 1 when start-up must end. Every failing
// return comes before the memory cards are opened and the exit handlers are registered, so an
// abandoned start has no card data to flush.
int bring_up_machine(Startup &s) {
  StartupConfig &c = s.cfg;
  const NetplayConfig &net = s.net;
  // The configuration is final: the host's settings and the machine's configuration take it
  // (BIOS resolution reads whether OpenBIOS is allowed).
  apply_startup_config(c);
  s.bios_path = resolve_bios_for_runtime(c.bios_path, s.argv0, c.bios_explicit).string();
  if (s.bios_path.empty()) {
    std::fputs("ferrule: no BIOS selected; exiting.\n", stderr);
    return 1;
  }
  s.disc_path = c.disc_path;
  // With no request, no game and no saved path the search is skipped and the disc path stays
  // empty, which lets the BIOS run its own shell.
  if (s.request.disc_given || c.game_in_use || !c.disc_path.empty()) {
    const std::string serial = c.game_in_use ? c.game.id : std::string();
    s.disc_path = resolve_disc_for_runtime(c.disc_path, s.request.disc_given ? s.request.disc_path : std::string(),
                                           serial, s.argv0)
                      .string();
    // A disc asked for on the command line that cannot be mounted ends the run as well: booting
    // the BIOS without it would hide the failure.
    if ((c.game_in_use || s.request.disc_given) && s.disc_path.empty()) {
      std::fputs("ferrule: no disc image selected; exiting.\n", stderr);
      return 1;
    }
  }
  // Two disc paths exist from here on. disc_path stays the user's own image and is what netplay
  // and save states use; effective_disc is what the drive mounts, and becomes the mod's cached
  // copy when there is one.
  s.effective_disc = s.disc_path;
  const std::string mod_disc = FerruleV4::mod_runtime_effective_disc_path().string();
  if (!mod_disc.empty()) {
    s.effective_disc = mod_disc;
    std::printf("ferrule: stock disc remains %s; mounting private mod cache %s\n", s.disc_path.c_str(),
                mod_disc.c_str());
  }
  std::printf("ferrule runtime: loading BIOS from %s%s\n", s.bios_path.c_str(), "");

  // Clears what an earlier boot left in the machine, in a pending presentation and in netplay
  // before any memory or device is set up.
  psx_machine_reset_for_boot();
  gpu_vblank_clear_deferred_present();
  psx_netplay_cold_reset();

  // The image is validated before memory is built from it, because the memory set-up below reports
  // no result that could stop the run.
  if (!validate_bios_for_launch(s.bios_path)) {
    std::fprintf(stderr, "ferrule: BIOS activate failed for %s%s\n", s.bios_path.c_str(), "");
    return 1;
  }
  psx_machine_init_memory(s.bios_path.c_str());

  // One reset of every device in the board's order: the GPU over the chosen renderer, the SPU
  // with its shadow chosen, the drive still without a disc (it takes one below); what
  // configures a device after its reset follows.
  select_renderer(net);
  spu_shadow_set_enabled(g_audio_spu_hq);
  psx_machine_reset_devices();
  // The scale goes first of these three: the geometry message reads the configured scale, and the
  // aspect step reads the scale the backend settled on.
  apply_scale(net);
  apply_geometry();
  apply_aspect_and_screen();

  sio_set_kite_card_unstick(c.game_in_use && c.game.runtime.kite_card_unstick ? 1 : 0);
  arm_miss_seeds(c);
  set_up_player1(c);
  set_up_pads(net);

  if (g_audio_spu_hq)
    std::fputs("ferrule: SPU float-shadow enabled (verified-enhancement)\n", stdout);

  if (!mount_disc(s))
    return 1;
  // Each route hands over its sector list as a pointer and a count; the list itself belongs to the
  // game configuration.
  for (const auto &route : c.game.runtime.warm_cd_routes) {
    cdrom_register_warm_route(route.arm_lba, route.lbas.data(), (int)route.lbas.size(), route.instant_max_per_frame);
    std::printf("ferrule: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", route.arm_lba,
                route.lbas.size(), route.instant_max_per_frame);
  }
  identify_mounted_disc(s);
  // The guard gets the mounted disc rather than the stock one, so with a mod's copy it works from
  // the image the game actually loads from.
  if (c.game_in_use)
    arm_text_image_guard(c.game.exe_path.string().c_str(), c.game.load_address, s.effective_disc.c_str());
  mod_runtime_enable_disc_patches();
  apply_disc_speed(c);

  // A null path means that no file is configured for the slot. Whether a card is inserted is
  // passed separately, so a slot can have a file and still be empty.
  const MemcardSlotConfig slots[2] = {
      {c.card_path[0].empty() ? nullptr : c.card_path[0].c_str(), c.card_inserted[0] ? 1 : 0},
      {c.card_path[1].empty() ? nullptr : c.card_path[1].c_str(), c.card_inserted[1] ? 1 : 0},
  };
  memcard_init_slots(c.state_dir.string().c_str(), slots);

  // Exit handlers run in reverse: the game options are saved first, the cards flushed second.
  std::atexit(exit_flush_cards);
  std::atexit(exit_save_game_options);
  // The heartbeat receives the addresses of two globals, which stay valid for the whole run, and
  // gets them before it starts.
  freeze_heartbeat_set_present_counters(&g_present_slow_count, &g_present_vsync_disabled);
  freeze_heartbeat_start("psx-runtime");

  if (c.game.entry_pc != 0)
    fntrace_set_game_range(c.game.entry_pc, 0);

  // Headless runs pump audio from inside the frame. The first call is made at once, after the
  // trace is set up, so the pump has run before the guest does.
  if (g_headless) {
    audio_trace_init();
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    sdl_audio_pump_midframe();
    std::fputs("ferrule: headless frontend enabled\n", stdout);
  }
  return 0;
}

// Gives save states the name of the BIOS family they were made under. OpenBIOS is recognised as
// the built-in image, by checksum or by name; everything else shares one token. An openbios_crc of
// 0 means that none is known, and is tested first so that it cannot match an image whose checksum
// is also 0.
const char *bios_state_token(uint32_t openbios_crc) {
  const char *name = psx_bios_image.name ? psx_bios_image.name : "";
  const bool openbios = psx_bios_image.built_in || (openbios_crc && psx_bios_image.second_checksum == openbios_crc) ||
                        strcasecmp(name, "OPENBIOS") == 0;
  return openbios ? "openbios" : "scph1001";
}

namespace {

// A disc run without a game configuration: its slots belong to the disc, in a folder named after
// its boot file and that file's CRC-32 (the same boot file name on two discs is no clash), and
// its entry pc is the boot executable's. False, with the reason, when the disc gives none.
bool disc_state_scope(const std::string &disc, std::string &scope, uint32_t &entry, std::string &why) {
  const FerruleV4::DiscBootExe exe = read_disc_boot_exe(disc);
  if (!exe.header) {
    why = "the disc's boot executable cannot be read (" + exe.why + ")";
    return false;
  }
  std::string key;
  // Letters, digits and hyphens stay and everything else becomes an underscore, so no separator
  // can reach the folder name: "ABCD_123.45" becomes "ABCD_123_45". The cast matters because
  // isalnum is undefined for negative characters.
  for (const char c : exe.boot_name)
    key += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
  char crc[16];
  // The checksum is padded to eight digits, so 0x1A2B gives "_00001A2B"; with the terminator that
  // is 10 of the 16 bytes.
  std::snprintf(crc, sizeof crc, "_%08X", exe.crc32);
  // The name is cut to 48 characters to bound the folder's length, and the checksum is added after
  // the cut so that long names with the same beginning stay apart.
  scope = "discs/" + key.substr(0, 48) + crc;
  entry = exe.header->initial_pc;
  return entry != 0;
}

// The machine as it stands at the reset vector, for the host's reset (a snapshot load, so only
// where save states are on).
void keep_power_on_state(CPUState *cpu) {
  char path[1024];
  // The slot path is asked for only to learn whether save states are available; its text is not
  // used. configure_save_states must therefore have run already.
  if (!savestate_slot_path(0, path, sizeof path))
    return;
  uint32_t sum = 0, entry = 0;
  savestate_get_integrity(&sum, &entry);
  uint8_t *snapshot = nullptr;
  uint64_t size = 0;
  // The buffer is owned here and freed below on success and failure alike, so the host must be
  // finished with the pointer when its call returns. Freeing null is harmless.
  if (boot_state_save_buffer(cpu, sum, entry, &snapshot, &size) && snapshot)
    host_game_menu_set_power_on(snapshot, size);
  std::free(snapshot);
}

// Settles which entry pc and folder identify this run's states. A configured game supplies its own
// entry; otherwise the disc's boot executable does, and with neither, save states are marked
// unavailable and rewind is left unconfigured too.
void configure_save_states(const StartupConfig &v, const std::string &disc) {
  uint32_t entry = v.game.entry_pc;
  if (entry == 0) {
    std::string why = "no game disc in this run", scope;
    // With no disc the second test is skipped, so the reason set above stands; an unreadable disc
    // replaces it with its own.
    if (disc.empty() || !disc_state_scope(disc, scope, entry, why)) {
      savestate_set_unavailable(why.c_str());
      return;
    }
    savestate_set_folder_scope(scope.c_str());
  }
  // Only a game with several discs gets a disc number, and it is at least 1: two discs with
  // selection 0 give 1, while a single-disc game gives 0.
  savestate_set_disc_scope(v.game.discs.size() > 1 ? std::max(v.selected_disc, 1) : 0);
  const PsxBiosBackend *bundled = psx_bios_bundled();
  const uint32_t openbios_sum = bundled && bundled->image ? bundled->image->second_checksum : 0;
  savestate_configure(v.state_dir.string().c_str(), memory_get_bios_checksum(), entry, bios_state_token(openbios_sum),
                      openbios_sum);
  psx_rewind_set_enabled(g_rewind_enabled);
  psx_rewind_set_depth((uint32_t)g_rewind_depth);
  psx_rewind_set_interval((uint32_t)g_rewind_interval);
  // Rewind is tied to the same BIOS checksum and entry pc as the save states, after its depth and
  // interval are set.
  psx_rewind_configure(memory_get_bios_checksum(), entry);
  if (const char *slot_text = psx_env(PSX_ENV_LOAD_SLOT)) {
    const int slot = std::atoi(slot_text);
    // Slots 0 to 11 are accepted. The load is only requested here, since the CPU is not yet bound
    // to the machine.
    if (slot >= 0 && slot <= 11 && savestate_request_load(slot))
      std::printf("ferrule: PSX_LOAD_SLOT=%d staged\n", slot);
  }
}

// The netplay disc check and start; in this build the start always fails. Returns main's status.
int start_netplay(const Startup &v, NetplayConfig &net) {
  if (!v.disc_path.empty()) {
    const FerruleV4::GameConfig &game = v.cfg.game;
    const FerruleV4::NetplayDiscExpect expect = netplay_expect_for_disc(v.disc_path);
    const FerruleV4::DiscIdentity id =
        FerruleV4::identify_disc(v.disc_path, expected_serial_for_disc(v.disc_path, game.id), game.disc_crc,
                                 game.has_disc_crc, false, &expect);
    // Passing the policy is not enough: an empty fingerprint is refused too, because there would
    // be nothing to compare the disc by.
    if (!id.netplay_ok || id.toc_fingerprint.empty()) {
      std::fprintf(stderr, "ferrule: netplay refused — disc mount not valid for online (%s)\n",
                   id.netplay_message.empty() ? "TOC fingerprint missing or policy failed" : id.netplay_message.c_str());
      return 1;
    }
  } else {
    std::fputs("ferrule: netplay refused — no verified disc TOC fingerprint (mount the supported .cue dump)\n",
               stderr);
    return 1;
  }
  if (!net.bind[0]) {
    std::fprintf(stderr, "ferrule: netplay refused — empty bind (bind='%s' peer='%s' session=%u)\n", net.bind,
                 net.peer, net.session_id);
    return 1;
  }
  // These two fields are overwritten whatever the configuration held, and before the start call,
  // which reads the record.
  net.input_player = 0;
  net.slots = 1;
  const int r = psx_netplay_start(&net);
  if (r != 0) {
    std::fprintf(stderr,
                 "ferrule: netplay start failed (%d) — built without skein, or bind/peer invalid (slot=%d bind=%s "
                 "peer=%s)\n",
                 r, net.slot, net.bind, net.peer);
    return 1;
  }
  return 0;
}

// config.ini beside the executable, else in the working folder, else none.
std::string hotkey_file(const char *argv0) {
  // With an error code, a folder that cannot be read counts as having no file instead of throwing.
  std::error_code ec;
  const std::string beside = (exe_dir_from_argv(argv0) / "config.ini").string();
  if (std::filesystem::is_regular_file(beside, ec))
    return beside;
  if (std::filesystem::is_regular_file("config.ini", ec))
    return "config.ini";
  return {};
}

}  // namespace

namespace {

// The debug server when the user asks for it: PSX_DEBUG_SERVER holds its port.
void start_debug_server() {
  const char *text = psx_env_text(PSX_ENV_DEBUG_SERVER);
  if (!text)
    return;
  char *end = nullptr;
  const long port = std::strtol(text, &end, 10);
  // The whole text must be a number: "" and "abc" fail because no digit was read, "5000x" because
  // of what follows the digits, and "70000" by range. A value too large for a long is clamped by
  // strtol and fails the range test as well.
  if (end == text || *end != '\0' || port < 1 || port > 65535) {
    std::fprintf(stderr, "ferrule: PSX_DEBUG_SERVER wants a port from 1 to 65535, not \"%s\"; no debug server\n",
                 text);
    return;
  }
  debug_server_init((int)port);
}

}  // namespace

// Takes the machine from bring_up_machine to the point where the guest can run, and returns 0 or
// the netplay start's failure status. The order matters towards the end: save states are
// configured and the CPU is bound before the power-on snapshot is taken, and no guest code has run
// by then.
int prepare_run(Startup &s, CPUState *cpu) {
  const StartupConfig &v = s.cfg;
  NetplayConfig &net = s.net;
  gpu_set_vblank_callback(sdl_vblank_present);
  apply_present_cadence();
  if (net.enabled)
    if (const int status = start_netplay(s, net))
      return status;

  psx_machine_init_cpu(cpu);

  PsxBiosHlePlanInput in{};
  in.kernel_hle = psx_bios_hle_setting(v.bios_hle ? 1 : 0);
  in.keep_intro = psx_bios_hle_keep_intro_setting(v.bios_hle_keep_intro ? 1 : 0);
  in.fast_boot = v.fast_boot ? 1 : 0;
  // An address of 0 in the image record means that the anchor is absent, so the plan receives
  // plain yes-or-no answers and can turn down a feature this BIOS cannot support.
  in.has_deliver_anchor = psx_bios_image.deliver_event_anchor != 0;
  in.has_shell_entry = psx_bios_image.shell_entry != 0;
  in.entry_pc_known = v.game.entry_pc != 0;
  const PsxBiosHlePlan plan = psx_bios_hle_plan(&in);
  const char *image = psx_bios_image.name ? psx_bios_image.name : "?";
  if (plan.kernel_hle_unavailable)
    std::printf("ferrule: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay "
                "LLE\n",
                image);
  if (plan.boot_skip_unavailable)
    std::printf("ferrule: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n", image);
  // The plan's results are applied rather than the user's settings, so a tier reported as
  // unavailable above is not switched on.
  psx_bios_hle_configure(plan.kernel_hle, plan.boot_skip);
  std::printf("ferrule: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
              psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", image);

  const std::string keys = hotkey_file(s.argv0);
  host_keymap_load(keys.empty() ? nullptr : keys.c_str());
  configure_save_states(v, s.disc_path);

  psx_netplay_bind_guest_saves();
  psx_machine_bind_cpu(cpu);
  psx_netplay_bind_cpu(cpu);
  // Taken after both bindings and before the trace and debug hooks, so a reset from the host's
  // menu returns to the untouched starting state.
  keep_power_on_state(cpu);
  psx_selfcheck_init(cpu, memory_get_bios_checksum(), v.game.entry_pc);

  std::printf("ferrule runtime: executing from PC=0x%08X\n", cpu->pc);
  std::printf("ferrule: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
              psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
  // What a run that shows nothing does: a headless one prints only what the guest prints.
  if (s.disc_path.empty())
    std::printf("ferrule: no disc: the BIOS runs its own shell (--disc IMAGE boots a disc)\n");
  if (g_headless)
    std::printf("ferrule: running headless: no window and no sound; the run goes on until the guest ends it or "
                "Ctrl+C ends it\n");
  // Output to a pipe or a file is buffered, so it is flushed here to make the start-up messages
  // visible before the guest takes over.
  std::fflush(stdout);
  parity_trace_arm_from_env(); // the parity and device traces the environment asks for
  start_debug_server();
  return 0;
}
