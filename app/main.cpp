// The product's entry point: the start-up phases in order, from the output streams to the run.
// Every start-up failure returns 1; a normal end and quitting from the launcher return 0.
#include <SDL3/SDL.h>
#include <fmt/core.h>
#include <imgui.h>
#include <libchdr/chd.h>
#include <toml.hpp>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "app/bios_select.h"
#include "app/launcher_host.h"
#include "app/launcher_round_trip.h"
#include "app/runtime_files.h"
#include "app/services_fill.h"
#include "app/startup.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_vblank.h"
#include "frontend/latency_ring.h"
#include "app/version.h"
#include "core/env_switches.h"
#include "core/psx_abi.h"
#include "core/psx_game_codegen.h"
#include "debug/crash_trace.h"
#include "frontend/host_settings.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "mods/mod_runtime.h"
#include "ramcode/overlay_loader.h"
#include "ramcode/overlay_startup.h"

namespace {

// --version and --help answer before start-up begins.
bool answer_version_or_help(int argc, char **argv) {
  // Only a lone option counts: "ferrule --version --headless" has argc 3, so it returns false here
  // and goes on to the normal start-up.
  if (argc != 2)
    return false;
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    fmt::print(
        "usage: ferrule [OPTION...]\n"
        "\n"
        "  --disc IMAGE         boot this disc: a .cue with its .bin tracks, a .bin, .img, .iso or .chd\n"
        "  --bios ROM           run this BIOS image; a build runs only the images it was translated from,\n"
        "                       and a plain build only its built-in OpenBIOS\n"
        "  --game FILE          the game's game.toml (default: the one in the current folder, else the\n"
        "                       nearest at or above the program's folder)\n"
        "  --memcard-dir DIR    keep memory cards, save states and game options in DIR, not beside the\n"
        "                       program\n"
        "  --renderer NAME      draw with software, opengl (the default) or vulkan\n"
        "  --window-title TEXT  the window's title\n"
        "  --launcher           open the launcher before the game, even when \"Skip launcher on boot\" is on\n"
        "  --no-launcher        start the game at once, without the launcher\n"
        "  --headless           no window, no sound device, no message boxes and no launcher\n"
        "  --version            the versions of the product and its libraries\n"
        "  --help               this text\n"
        "\n"
        "With a display the launcher opens first: choose a disc there and press PLAY. README.md lists the\n"
        "keys and the files the product writes.\n");
    return true;
  }
  if (std::strcmp(argv[1], "--version"))
    return false;
  // SDL reports the library loaded at run time, packed in one integer: 3002010 splits into 3, 2
  // and 10. The toml11, fmt and CHD numbers below are macros fixed when the program was compiled.
  const int sdl = SDL_GetVersion();
  fmt::print("ferrule {}\n", FERRULE_VERSION_STRING);
  fmt::print("  SDL3 {}.{}.{}\n", SDL_VERSIONNUM_MAJOR(sdl), SDL_VERSIONNUM_MINOR(sdl), SDL_VERSIONNUM_MICRO(sdl));
  fmt::print("  Dear ImGui {}\n", ImGui::GetVersion());
  fmt::print("  toml11 {}.{}.{}\n", TOML11_VERSION_MAJOR, TOML11_VERSION_MINOR, TOML11_VERSION_PATCH);
  // FMT_VERSION packs two decimal digits each for minor and patch: 110104 gives 110104 / 10000 =
  // 11, then 1101 % 100 = 1, then 110104 % 100 = 4, printed as 11.1.4.
  fmt::print("  fmt {}.{}.{}\n", FMT_VERSION / 10000, FMT_VERSION / 100 % 100, FMT_VERSION % 100);
  fmt::print("  zlib {}\n", zlibVersion());
  fmt::print("  zstd {}\n", ZSTD_versionString());
  fmt::print("  libchdr (CHD v{})\n", CHD_HEADER_VERSION);
  return true;
}

// The overlay worker: prepares the overlay cache while the launcher runs; its first error waits
// for the main thread, which reads it only after joining.
struct OverlayWorker {
  // Destroying a std::thread that is still joinable ends the process through std::terminate, so a
  // return from start_up() after start() has to be preceded by join().
  std::thread thread;
  // Written on the worker thread without a lock; the join orders that write before the main
  // thread's read. Stays null when the worker succeeds or was not started.
  std::exception_ptr error;

  // Runs every overlay start-up step; its exception is kept for the join.
  void start(OverlayStartupInputs in) {
    // The closure owns its copy of the inputs but holds a plain pointer to this object, which
    // therefore must stay at the same address until the thread is joined.
    thread = std::thread([this, in = std::move(in)] {
      try {
        overlay_startup_run(in);
      } catch (...) {
        // An exception that left the thread's function would terminate the process, so it is
        // carried across as a pointer and rethrown on the main thread.
        error = std::current_exception();
      }
    });
  }
  // Joins when running; the captured error, if any.
  std::exception_ptr join() {
    // False when the overlay cache is off and no thread was started, and also after an earlier
    // join, so calling this again is harmless and yields the same result.
    if (thread.joinable())
      thread.join();
    return error;
  }
};

// Gathers the worker's inputs on the main thread before the launcher opens, because the launcher's
// choices are applied to the configuration while the worker may still be running.
OverlayStartupInputs overlay_startup_inputs(const Startup &s) {
  const OverlayWorkerInputs &o = s.cfg.overlay;
  OverlayStartupInputs in;
  in.program_path = s.argv0;
  in.project_root = o.project_root;
  in.game_id = s.cfg.game.id;
  in.capture_history = o.capture_history;
  in.capture_persist_dir = o.capture_persist_dir;
  in.codegen_hash = o.codegen_hash;
  in.native_blocks = o.native_blocks;
  in.backend = o.backend;
  in.game_config_path = s.cfg.game_config_path;
  // The flag decides, not the text: without it the worker gets an empty command whatever the
  // configuration field holds.
  in.autocompile_cmd = o.has_autocompile_cmd ? o.autocompile_cmd : std::string();
  in.autocompile_cmd_tcc = o.has_autocompile_cmd_tcc ? o.autocompile_cmd_tcc : std::string();
  return in;
}

// The launcher round trip when it is shown. Returns -1 to go on, else main's status.
int run_launcher(Startup &s, OverlayWorker &worker) {
  launcher_boot_timing_mark("host:before_sdl_init");
  // These are the two subsystems presentation_set_up() needs; it skips its own SDL_Init when both
  // are still up. After a failure here it tries again, and that attempt does print the error.
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD))
    return -1;  // no launcher, silently
  psx_sdl_register_builtin_gamepad_mappings();
  launcher_boot_timing_mark("host:after_sdl_init");
  lattice_launcher_set_preserve_sdl(1);

  // The BIOS check the launcher runs asks whether the game may boot the product's own BIOS.
  if (s.cfg.machine.s_openbios_allowed)
    set_openbios_allowed(*s.cfg.machine.s_openbios_allowed);
  FerruleV4::UserSettings saved = launcher_saved_settings(s.cfg, s.argv0);
  const std::filesystem::path exe_dir = exe_dir_from_argv(s.argv0);
  g_tre_keybinds_path = (exe_dir / "keybinds.ini").string();
  g_tre_config_ini_path = (exe_dir / "config.ini").string();
  std::string disc = launcher_initial_disc(s.cfg, s.request);
  const std::string title = (s.cfg.game.name.empty() ? std::string("PSX") : s.cfg.game.name) + " - Launcher";
  // Large: on the heap rather than main's stack.
  auto record = std::make_unique<LatticeLauncherCSettings>();
  launcher_fill_settings_record(record.get(), saved, s.cfg);
  // The returned object owns the records and info below is a reference into it, so it has to stay
  // alive until the launcher window has returned.
  const std::unique_ptr<LauncherGameRecords> game = launcher_build_game_info(s.cfg, record.get(), disc, s.argv0);
  LatticeLauncherCGameInfo &info = game->info;
  psx_game_codegen_setup_apply(&info);
  if (info.setup_hooks_present)
    info.bios_choice = 1;
  launcher_boot_timing_mark("host:setup_checks_done");
  // Zeroed so that an untouched buffer reads as "no disc chosen"; the code below tests only the
  // first character.
  char chosen_disc[1024] = {0};
  launcher_boot_timing_mark("host:before_run_window");
  const int result = lattice_launcher_run_window(title.c_str(), record.get(), &info, exe_dir.string().c_str(),
                                                 disc.c_str(), chosen_disc, sizeof chosen_disc);
  launcher_boot_timing_mark("host:after_run_window");
  switch (result) {
  case 0:
    // The worker is left running on this path; start_up() joins it once this function has returned
    // -1.
    launcher_apply_play(s.cfg, saved, *record, chosen_disc, s.argv0);
    // The disc played is the one the launcher shows, also over --disc.
    if (s.request.disc_given && chosen_disc[0])
      s.request.disc_path = chosen_disc;
    return -1;
  case 1:
    std::fputs("ferrule: launcher closed; exiting.\n", stdout);
    // The worker lives in start_up(), which returns as soon as it gets this status, so the thread
    // has to be finished here.
    worker.join();  // its error is dropped
    // This exit does not reach run_and_shut_down(), which shuts SDL down after a normal run.
    SDL_Quit();
    return 0;
  case 3:
    std::fputs("ferrule: relaunch after generate/rebuild\n", stdout);
    worker.join();
    // Without a choice made in the window, the disc the launcher was opened with is passed on.
    psx_game_codegen_relaunch_or_exit(chosen_disc[0] ? chosen_disc : disc.c_str());
  default:
    return -1;  // 2, the window could not open: the settings as loaded
  }
}

int start_up(int argc, char **argv) {
  fill_services();
  psx_game_codegen_forward_if_built(argc, argv);

  psx_crash_trace_install_handlers();
  launcher_boot_timing_mark("host:crash_handlers");

  // Lives until main returns: bring-up and the run keep pointers into it.
  static Startup s;
  // The C++ standard allows argc to be 0 and argv[0] to be null; the program path is then empty.
  s.argv0 = argc > 0 && argv[0] ? argv[0] : "";
  // Defaults, then the environment, then the command line work on the same record, so a later
  // source can override an earlier one.
  psx_netplay_config_defaults(&s.net);
  psx_netplay_apply_env(&s.net);

  s.request = parse_command_line(argc, argv, &s.net);  // PSX_HEADLESS included

  // The layers run in this order on one configuration, each starting from what the previous left.
  // Only this one and the state folder can stop start-up.
  if (!layer_game_config(s.cfg, s.request, s.argv0))
    return 1;
  launcher_boot_timing_mark("host:game_config_done");
  layer_user_settings(s.cfg, s.request, s.argv0);
  if (!layer_state_folder(s.cfg, s.request, s.argv0))
    return 1;
  layer_game_options(s.cfg);

  std::string error;
  const std::filesystem::path mods_root = exe_dir_from_argv(s.argv0) / "mods";
  // A failure here only disables mods and start-up goes on, unlike a failed commit or clear
  // further down, which returns 1.
  if (!FerruleV4::mod_runtime_initialize(mods_root, s.cfg.game.id, s.cfg.game.entry_pc, s.cfg.game.exe_path, &error))
    std::fprintf(stderr, "ferrule: mods unavailable: %s\n", error.c_str());

  launcher_boot_timing_mark("host:pre_overlay_worker");
  OverlayWorker worker;
  if (s.cfg.overlay_cache)
    worker.start(overlay_startup_inputs(s));

  bool show_launcher = true;
  // --launcher outranks the other three: with it, the environment switch, --no-launcher and the
  // saved skip setting are not even consulted. Otherwise one of them is enough to hide the
  // launcher.
  if (!s.request.launcher_forced)
    show_launcher = !psx_env(PSX_ENV_NO_LAUNCHER) && !s.request.launcher_suppressed && !s.cfg.skip_launcher;
  if (show_launcher) {
    const int status = run_launcher(s, worker);
    // 0 is a real exit status here (the launcher was closed), so going on is marked by -1; the
    // later phases use 0 for going on instead.
    if (status >= 0)
      return status;
  }

  // Waits for the overlay cache even when the launcher was skipped, so no worker runs beside the
  // mod commit and machine bring-up. A worker error surfaces only now, after PLAY.
  if (const std::exception_ptr e = worker.join()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception &ex) {
      std::fprintf(stderr, "ferrule: overlay cache init failed: %s\n", ex.what());
    } catch (...) {
      std::fputs("ferrule: overlay cache init failed: unknown error\n", stderr);
    }
    return 1;
  }

  // May still hold the text of a failed mod initialisation, which must not show up in the messages
  // below.
  error.clear();
  // Settled after the launcher because PLAY can change the configuration, and the commit takes its
  // disc path from there. Netplay drops the mods instead of committing them.
  if (s.net.enabled) {
    if (!FerruleV4::mod_runtime_clear_for_netplay(&error)) {
      std::fprintf(stderr, "ferrule: cannot clear mods for netplay: %s\n", error.c_str());
      return 1;
    }
  } else if (!FerruleV4::mod_runtime_commit(s.cfg.disc_path, &error)) {
    std::fprintf(stderr, "ferrule: cannot launch with selected mods: %s\n", error.c_str());
    return 1;
  }
  // Needs the mod decision above to be final, whichever branch made it.
  layer_after_mod_plan(s.cfg, s.request, s.net.enabled != 0, s.argv0);

  if (const int status = bring_up_machine(s))
    return status;
  if (!g_headless)
    if (const int status = presentation_set_up(s))
      return status;

  // The CPU context lives until main returns: the bus, the interrupt controller and diagnostics
  // keep its address.
  static CPUState cpu;
  if (const int status = prepare_run(s, &cpu))
    return status;
  return run_and_shut_down(&cpu);
}

}  // namespace

int main(int argc, char **argv) {
  // Static because the streams keep using these buffers after main returns, when exit flushes
  // them. setvbuf has to precede the first output on each stream.
  static char out_buf[512], err_buf[512];
  std::setvbuf(stdout, out_buf, _IOLBF, sizeof out_buf);
  std::setvbuf(stderr, err_buf, _IOLBF, sizeof err_buf);
  if (answer_version_or_help(argc, argv))
    return 0;
  std::fputs("ferrule: main() entered\n", stderr);
  // stderr is buffered now, and Microsoft's C runtime treats _IOLBF as full buffering, so without
  // the flush this line could be lost in an early crash.
  std::fflush(stderr);
  launcher_boot_timing_mark("host:main_enter");
  return start_up(argc, argv);
}
