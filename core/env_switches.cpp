// The environment switches: the table, the values read once, and the one reset for tests.
#include "core/env_switches.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

// Caches the process environment for a fixed set of named switches and answers simple questions
// about them. The first lookup copies the values of all rows into private strings under one lock,
// and later lookups read those copies, so a change made to the environment afterwards goes unseen
// until the reset. The text, prefix and on/off tests are thin rules over the same basic lookup and
// differ in how they treat unset and empty. The reset marks the copies stale and then calls the
// functions registered for it. Row order is part of the contract: the switch number indexes this
// table and the cached arrays alike, so a row out of step with the enum would answer for another
// switch.
extern "C" const PsxEnvSwitchInfo psx_env_switches[PSX_ENV_SWITCH_COUNT] = {
    {"PSX_AUDIO_SHADOW", PSX_ENV_FLAG, PSX_ENV_USER, "the spu_hq setting", "the SPU's shadow mix: on when it begins with 1, O, T, Y, o, t or y"},
    {"PSX_BIOS_HLE", PSX_ENV_FLAG, PSX_ENV_PER_GAME, "the game's setting", "the BIOS kernel-call tier: on unless empty or \"0...\""},
    {"PSX_BIOS_HLE_KEEP_INTRO", PSX_ENV_FLAG, PSX_ENV_PER_GAME, "the game's setting", "keep the BIOS intro: on unless empty or \"0...\""},
    {"PSX_CD_DMA_TRACE", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "trace every CD-ROM DMA word: on unless empty or \"0...\""},
    {"PSX_CD_TRACE", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off (on while the debug server listens)", "the CD-ROM trace ring of register accesses and interrupts: on unless empty or \"0...\""},
    {"PSX_DEFER_SWITCH", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "on", "defer BIOS thread switches to the safe point; \"0...\" turns it off"},
    {"PSX_DEVTRACE", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "device trace at start-up: on unless empty or \"0...\""},
    {"PSX_DEV_INPUT", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "off", "every connected gamepad drives pad 1 too: \"1\", \"true\", \"yes\" or \"on\" (any case, spaces trimmed)"},
    {"PSX_DIRTY_ENTRY_POLL", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "on", "interrupt poll at interpreted entries; \"0...\" turns it off"},
    {"PSX_DUNE_CARD_EVCB_PROTECT", PSX_ENV_FLAG, PSX_ENV_PER_GAME, "off", "\"1...\": the store filter guarding the card event callbacks"},
    {"PSX_EVENT_STEP_CONSERVATIVE", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "off", "\"1...\": the devices advance one cycle at a time"},
    {"PSX_EXC_CLEAR_RESUME_LATCH", PSX_ENV_NUMBER, PSX_ENV_DEVELOPER, "1", "how exception entry clears the interrupt resume latch"},
    {"PSX_EXIT_HALT", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "a top-level dispatch that returns PC=0 halts for inspection: on unless empty or \"0...\""},
    {"PSX_FAIL_FAST_UNKNOWN_DISPATCH", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "set and not \"0...\": a dispatch miss is fatal instead of interpreted"},
    {"PSX_FAST_FORWARD_SPEED", PSX_ENV_NUMBER, PSX_ENV_USER, "4", "fast-forward speed while Turbo is held: 2..16, or \"max\"/\"0\" unlimited; anything else 4"},
    {"PSX_FIBER_STACK_KB", PSX_ENV_NUMBER, PSX_ENV_DEVELOPER, "the built-in size", "stack of a BIOS thread's fiber in KiB (at least the minimum)"},
    {"PSX_FNTRACE_ALL", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "record every translated function: on unless empty or \"0...\""},
    {"PSX_FORCE_INTERP", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "off", "interpret RAM code above 64 KiB: on unless empty or \"0...\""},
    {"PSX_FPS_TELEMETRY", PSX_ENV_FLAG, PSX_ENV_USER, "off", "the frame-rate readout from the start: on unless empty or \"0...\""},
    {"PSX_FRAME_BLEND", PSX_ENV_FLAG, PSX_ENV_USER, "off", "exactly \"1\": each presented frame is the average of it and the one before"},
    {"PSX_FRAME_INTERPOLATION", PSX_ENV_NUMBER, PSX_ENV_USER, "the settings' value", "frame interpolation: a nonzero number turns it on, 0 off"},
    {"PSX_FRAME_INTERPOLATION_FPS", PSX_ENV_NUMBER, PSX_ENV_USER, "the settings' value", "the interpolated frame rate: 0 for the display's, else at least 90"},
    {"PSX_GEOMETRY_CORRECTION", PSX_ENV_FLAG, PSX_ENV_USER, "the settings' value", "the GTE's geometry correction: on unless empty or \"0...\""},
    {"PSX_GL_FORCE_CPU_PRESENT", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "off", "the OpenGL renderer presents through the CPU copy: on unless empty or \"0...\""},
    {"PSX_GP0_RING", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off (on while the debug server listens)", "the GP0 command ring of the last million commands: on unless empty or \"0...\""},
    {"PSX_HEADLESS", PSX_ENV_FLAG, PSX_ENV_USER, "off", "run without a window or launcher: on unless empty or \"0...\""},
    {"PSX_HLE_SCHEDULER", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "the built-in setting", "the native BIOS thread scheduler: on unless \"0...\"; empty as unset"},
    {"PSX_ICACHE", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "on", "the instruction-cache model; \"0...\" turns it off"},
    {"PSX_IDLE_SKIP", PSX_ENV_FLAG, PSX_ENV_PER_GAME, "game.toml, else off", "\"1...\": skip idle loops to the next observable event"},
    {"PSX_KERNEL_BLESS", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "on", "run the kernel's RAM copy natively while it matches ROM; \"0...\" turns it off"},
    {"PSX_KITE_CARD_UNSTICK", PSX_ENV_FLAG, PSX_ENV_PER_GAME, "game.toml, else off", "free the one game's memory-card transfer stuck waiting: on unless \"0...\"; empty as unset"},
    {"PSX_LAUNCHER_BOOT_TIMING", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "LNG_BOOT_TIMING, else off", "a timing line for every launcher start-up step: on unless empty or \"0...\""},
    {"PSX_LOAD_DELAY", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "on", "the load-delay scoreboard; \"0...\" turns it off"},
    {"PSX_LOAD_SLOT", PSX_ENV_NUMBER, PSX_ENV_USER, "none", "the save-state slot (0..11) loaded at start"},
    {"PSX_LOW_LATENCY_INPUT", PSX_ENV_NUMBER, PSX_ENV_USER, "the settings' value", "low-latency input: a nonzero number turns it on, 0 off"},
    {"PSX_LUMEN_OT_OPAQUE_LAST", PSX_ENV_FLAG, PSX_ENV_PER_GAME, "off", "the linked-list node filter when PSX_LUMEN_SIB_FLAP_LAST is unset"},
    {"PSX_LUMEN_SIB_FLAP_LAST", PSX_ENV_FLAG, PSX_ENV_PER_GAME, "off", "the linked-list node filter: on unless empty or \"0...\""},
    {"PSX_MMIO_WAIT", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "on", "device wait cycles of timed loads; \"0...\" turns them off"},
    {"PSX_NETPLAY", PSX_ENV_FLAG, PSX_ENV_USER, "off", "start a netplay session: set and not \"0...\""},
    {"PSX_NETPLAY_TIMING", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "the netplay barrier's timing counters: on unless empty or \"0...\""},
    {"PSX_NET_BIND", PSX_ENV_WORD, PSX_ENV_USER, "0.0.0.0:7777", "netplay's local address and port"},
    {"PSX_NET_DELAY", PSX_ENV_NUMBER, PSX_ENV_USER, "2", "netplay input delay in frames"},
    {"PSX_NET_FMV_PRESENT_DIV", PSX_ENV_NUMBER, PSX_ENV_DEVELOPER, "2", "netplay presents one VBlank in this many (1..8) during 24-bit movies"},
    {"PSX_NET_FORCE_TURN", PSX_ENV_FLAG, PSX_ENV_USER, "off", "netplay relays through TURN: set and not \"0...\""},
    {"PSX_NET_INPUT_PLAYER", PSX_ENV_NUMBER, PSX_ENV_USER, "-1", "the netplay player this machine's input drives (-1: its slot's)"},
    {"PSX_NET_LOBBY_URL", PSX_ENV_WORD, PSX_ENV_USER, "the built-in lobby", "the netplay lobby's address"},
    {"PSX_NET_MODE", PSX_ENV_WORD, PSX_ENV_USER, "delay", "netplay mode \"rollback\"/\"rb\" or \"delay\"/\"delay-sync\"; others ignored"},
    {"PSX_NET_PEER", PSX_ENV_WORD, PSX_ENV_USER, "none", "the netplay peer's address and port"},
    {"PSX_NET_PREDICTION", PSX_ENV_NUMBER, PSX_ENV_USER, "4", "netplay rollback prediction in frames"},
    {"PSX_NET_SESSION_ID", PSX_ENV_NUMBER, PSX_ENV_USER, "1", "the netplay session number"},
    {"PSX_NET_SLOT", PSX_ENV_NUMBER, PSX_ENV_USER, "0", "this machine's netplay slot"},
    {"PSX_NET_SLOTS", PSX_ENV_NUMBER, PSX_ENV_USER, "2", "the number of netplay slots"},
    {"PSX_NET_TRANSPORT", PSX_ENV_WORD, PSX_ENV_USER, "direct", "netplay transport \"ice\"/\"ICE\" or \"lan\"/\"LAN\"; others ignored"},
    {"PSX_NET_VRAM_DIRTY_VERIFY", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "check the VRAM mirror against the renderer: on unless empty or \"0...\""},
    {"PSX_NO_LAUNCHER", PSX_ENV_FLAG, PSX_ENV_USER, "off", "set (any value, empty too): start the game without the launcher"},
    {"PSX_OVERLAY_CACHE_INVENTORY", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "list the indexed overlay shards on standard error at each cache scan: on unless empty or \"0...\""},
    {"PSX_OVERLAY_REGION_FLOOR", PSX_ENV_NUMBER, PSX_ENV_PER_GAME, "game.toml, else the game text's end", "where the overlay region starts (0x for hexadecimal; only above FFFFh)"},
    {"PSX_OVERLAY_UNIT_DEFER", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "on", "skip interrupt checks inside native calls made from the interpreter; \"0...\", \"n...\" or \"N...\" turns it off"},
    {"PSX_PARITY_TCB", PSX_ENV_NUMBER, PSX_ENV_DIAGNOSTIC, "0xA000E35C", "the parity trace's thread control block address (0x for hexadecimal)"},
    {"PSX_PARITY_TRACE", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "the parity trace: on unless empty or \"0...\""},
    {"PSX_PARITY_TRIGGER", PSX_ENV_NUMBER, PSX_ENV_DIAGNOSTIC, "0x800CD3F8", "the parity trace's trigger address (0x for hexadecimal)"},
    {"PSX_PARITY_WATCH", PSX_ENV_LIST, PSX_ENV_DIAGNOSTIC, "six built-in addresses", "the parity trace's watched words, comma-separated"},
    {"PSX_PERSPECTIVE_TEXTURING", PSX_ENV_FLAG, PSX_ENV_USER, "the settings' value", "perspective-correct texturing: on unless empty or \"0...\""},
    {"PSX_PGXP_CPU_MODE", PSX_ENV_FLAG, PSX_ENV_USER, "the settings' value", "precise geometry through CPU moves: on unless empty or \"0...\""},
    {"PSX_POLLHACK_VBLANK", PSX_ENV_FLAG, PSX_ENV_PER_GAME, "off", "\"1...\": 1000 GPUSTAT reads within one frame raise a VBlank"},
    {"PSX_POLL_PROOF", PSX_ENV_NUMBER, PSX_ENV_DEVELOPER, "0", "extra cycles of every timed RAM load"},
    {"PSX_POLL_SKIP", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "on", "skip the repeats of a proven-idle TestEvent poll loop exactly; \"0...\" turns it off"},
    {"PSX_POST_LOAD_PROBE", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "\"1...\": report the drive's clamps and the host's counters after a snapshot load"},
    {"PSX_PRECISE_ALWAYS", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "off", "\"1...\": every slice-eligible block runs as a precise slice"},
    {"PSX_PRECISE_MARGIN", PSX_ENV_NUMBER, PSX_ENV_DEVELOPER, "0", "cycles before an interrupt at which a block runs as a precise slice"},
    {"PSX_PRECISE_SLICE", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "off", "\"1...\": precise slices"},
    {"PSX_RB_CD_BISECT", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "a line for every CD-ROM read-stream start: on unless empty or \"0...\""},
    {"PSX_RECURSION_LIMIT", PSX_ENV_NUMBER, PSX_ENV_DEVELOPER, "256", "nesting limit of RAM-code dispatch (at least 32)"},
    {"PSX_RUMBLE_TRACE", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "a line for every new rumble value: on unless empty or \"0...\""},
    {"PSX_SAME_THREAD_RESTORE", PSX_ENV_NUMBER, PSX_ENV_DEVELOPER, "-1", "restore policy after an interrupt in the same thread, -1 to 3"},
    {"PSX_SCREEN", PSX_ENV_WORD, PSX_ENV_USER, "the configured crt_filter", "screen colour table \"raw\", \"crt\", \"composite\" or \"trinitron\"; others ignored"},
    {"PSX_SHELLWIN_INTERP", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "off", "interpret the shell window's RAM code: on unless empty or \"0...\""},
    {"PSX_SIO_PAD_SYNC_RX", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "off", "\"1...\": a pad's answer byte is ready at once"},
    {"PSX_SMOOTH_60FPS", PSX_ENV_NUMBER, PSX_ENV_USER, "the settings' value", "smooth 60 fps presentation: a nonzero number turns it on, 0 off"},
    {"PSX_SPU_SAMPLE_EVENTS", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "on", "SPU sample events for the mid-frame audio pump; exactly \"0\" turns them off"},
    {"PSX_START_BISECT", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "exactly \"1\": a line for every Start sample of pad sampling and netplay"},
    {"PSX_START_BISECT_NO_CATCHUP", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "exactly \"1\": netplay takes no catch-up budget"},
    {"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "exactly \"1\": the netplay barrier does not update gamepads"},
    {"PSX_START_BISECT_NO_REPLAY_PRODUCE", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "exactly \"1\": netplay replay produces no tip input"},
    {"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "exactly \"1\": no local capture while netplay holds its tip"},
    {"PSX_START_BISECT_SPIN", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "exactly \"1\": a Start line for every barrier pass that stages nothing"},
    {"PSX_START_CONSUMER", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "exactly \"1\": a line for every change of Start seen by the serial port"},
    {"PSX_VSYNC", PSX_ENV_NUMBER, PSX_ENV_USER, "the settings' value", "the display's vertical sync mode as a number"},
    // RAM code diagnostics
    {"PSX_XPROBE_FRAME_TRIP", PSX_ENV_NUMBER, PSX_ENV_DIAGNOSTIC, "off", "stop the run when a frame has more watched crossings from native into translated code than this"},
    {"PSX_XPROBE_STK_KB", PSX_ENV_NUMBER, PSX_ENV_DIAGNOSTIC, "off", "stop the run when a watched crossing finds more host stack in use than this many KiB"},
    {"PSX_XPROBE_WARMUP", PSX_ENV_NUMBER, PSX_ENV_DIAGNOSTIC, "0", "the first frame at which the crossing probe may stop the run"},
    {"PSX_XPROBE_WATCH", PSX_ENV_LIST, PSX_ENV_DIAGNOSTIC, "none", "call targets the crossing probe watches, separated by commas, semicolons, blanks or tabs (0x hexadecimal, leading 0 octal)"},
    {"PSX_OVERLAY_DIFF", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "compare every native shard function against the interpreter from the start: on unless empty or \"0...\""},
    {"PSX_OVERLAY_DIFF_ADDR", PSX_ENV_NUMBER, PSX_ENV_DIAGNOSTIC, "none", "compare only the shard functions at or around this guest address (0x hexadecimal, leading 0 octal)"},
    // widescreen engine
    {"PSX_WS_FORCE_2D", PSX_ENV_FLAG, PSX_ENV_PER_GAME, "off", "\"1...\": every frame counts as gameplay for widescreen widening"},
    {"PSX_WS_CENSUS", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off (on while the debug server listens)", "the widescreen census of drawn primitives: on unless empty or \"0...\""},
    // overlay loader
    {"PSX_NATIVE_BLOCK", PSX_ENV_LIST, PSX_ENV_DEVELOPER, "none", "guest addresses never run from native shards, separated by commas, blanks or tabs (0x hexadecimal, leading 0 octal)"},
    {"PSX_OVERLAY_FP_LOG", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "record registers before and after every RAM-code call: on unless empty or \"0...\""},
    {"PSX_OVERLAY_IMAGE_WARM", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "on", "pre-read the boot region's shard libraries on a thread; \"0...\", \"n...\" or \"N...\" turns it off"},
    {"PSX_OVERLAY_IRQ_BUDGET", PSX_ENV_NUMBER, PSX_ENV_DEVELOPER, "none", "interrupt checks from native shard code at most once per this many guest cycles (0x for hexadecimal)"},
    {"PSX_OVERLAY_IRQ_DEFER_CDROM", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "off", "hide the CD-ROM interrupt during checks from native shard code: on unless empty or \"0...\""},
    {"PSX_OVERLAY_IRQ_NO_CDROM", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "off", "skip checks from native shard code when only the CD-ROM interrupt is pending: on unless empty or \"0...\""},
    {"PSX_OVERLAY_IRQ_POST_PUMP", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "off", "an interrupt check after every native shard call: on unless empty or \"0...\""},
    {"PSX_OVERLAY_IRQ_RATELIMIT", PSX_ENV_NUMBER, PSX_ENV_DEVELOPER, "none", "without PSX_OVERLAY_IRQ_SUPPRESS: interrupt checks from native shard code every this many calls (0 taken as 1)"},
    {"PSX_OVERLAY_IRQ_SUPPRESS", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "off", "suppress interrupt checks from native shard code: on unless empty or \"0...\""},
    {"PSX_OVERLAY_NATIVE_OFF", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "off", "run every shard function interpreted from the start: on unless empty or \"0...\""},
    // overlay compiler tier
    {"PSX_OVERLAY_BACKEND", PSX_ENV_WORD, PSX_ENV_DEVELOPER, "the game's overlay_backend", "the compiler tier of overlay shards: gcc, tcc, auto-no-gcc (tcc) or auto (gcc when there is one); anything else leaves the game's choice"},
    // start-up overlay configuration
    {"PSX_OVERLAY_CAPTURES", PSX_ENV_TEXT, PSX_ENV_DEVELOPER, "the .env files, else overlay_captures.json beside the program", "the capture file (relative to the project root)"},
    {"PSX_OVERLAY_CAPTURE_ROOT", PSX_ENV_TEXT, PSX_ENV_DEVELOPER, "the .env files", "a folder of per-game capture files: ROOT/GAME_ID/overlay_captures.json (relative to the project root)"},
    {"PSX_OVERLAY_AUTOCOMPILE_CMD", PSX_ENV_TEXT, PSX_ENV_DEVELOPER, "the game's overlay_autocompile_cmd", "the overlay compile command, run through /bin/sh -c as written"},
    {"PSX_OVERLAY_AUTOCOMPILE_OFF", PSX_ENV_FLAG, PSX_ENV_DEVELOPER, "off", "no overlay compile command: on unless empty or \"0...\""},
    {"PSX_OVERLAY_AUTOCOMPILE_CWD", PSX_ENV_TEXT, PSX_ENV_DEVELOPER, "the project root", "the working folder of the overlay compile command"},
    // OpenGL renderer diagnostics
    {"PSX_GL_INTERP_DIAG", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "the OpenGL frame-blending cadence line every 5 seconds: on unless empty or \"0...\""},
    {"PSX_GL_PRESENT_PROBE", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "\"1...\": GL error and probe pixels in every OpenGL present record"},
    {"PSX_RUNTIME_PERF_DIAG", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "native shard calls counted per entry, and the OpenGL renderer's upload counts and times: on unless empty or \"0...\""},
    // presentation telemetry
    {"PSX_RUNTIME_PERF_DIAG_MS", PSX_ENV_NUMBER, PSX_ENV_DIAGNOSTIC, "5000", "milliseconds between the runtime cadence lines of PSX_RUNTIME_PERF_DIAG (250..600000)"},
    {"PSX_BENCH_WINDOW", PSX_ENV_LIST, PSX_ENV_DIAGNOSTIC, "none", "\"start:end\" (1 <= start < end): with PSX_RUNTIME_PERF_DIAG, one [BENCH] line over those VBlanks"},
    // text translation
    {"PSX_LANG", PSX_ENV_WORD, PSX_ENV_USER, "the game's and the settings' language", "the language game text is translated to; \"jp\" or \"off\" keeps the game's own"},
    {"PSX_XLATE_ALLOW_NUL", PSX_ENV_FLAG, PSX_ENV_PER_GAME, "off", "\"1...\": translate texts that hold control bytes too"},
    {"PSX_XLATE_CAPTURE", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "capture the game's texts for the translation report: \"1...\" on, \"0...\" off"},
    {"PSX_XLATE_LE", PSX_ENV_FLAG, PSX_ENV_PER_GAME, "off", "\"1...\": translated copies hold each character low byte first"},
    // the setup host's toolchain releases
    {"PSX_TOOLCHAIN_ASSET_SHA256", PSX_ENV_WORD, PSX_ENV_USER, "none", "SHA-256 (64 hexadecimal digits) a downloaded toolchain ZIP must have; without it nothing is downloaded"},
    {"PSX_TOOLCHAIN_ASSET_URL", PSX_ENV_WORD, PSX_ENV_USER, "none", "https address of the latest release's toolchain ZIP"},
    {"PSX_TOOLCHAIN_MEDIA_TYPE", PSX_ENV_WORD, PSX_ENV_USER, "none", "the JSON media type the release metadata query accepts"},
    {"PSX_TOOLCHAIN_RELEASE_METADATA_URL", PSX_ENV_WORD, PSX_ENV_USER, "none", "https address of the latest toolchain release's metadata (JSON with tag_name)"},
    {"PSX_TOOLCHAIN_RELEASE_PAGE_URL", PSX_ENV_WORD, PSX_ENV_USER, "none", "https address of the latest toolchain release's page (redirects to /releases/tag/...)"},
    // debug server
    {"PSX_DEBUG_SERVER", PSX_ENV_NUMBER, PSX_ENV_DIAGNOSTIC, "off", "start the local debug server on 127.0.0.1 at this port (1..65535); its request token goes to psx_debug_token"},
    {"PSX_DEBUG_FMV_QUIET", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "allowed", "\"0...\": the debug server's FMV-quiet flag cannot be set"},
    {"PSX_DISPLAY_RING", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "on", "recorded frames keep a copy of the display and VRAM; \"0...\" turns it off"},
    {"PSX_READ_WATCH", PSX_ENV_LIST, PSX_ENV_DIAGNOSTIC, "none", "\"low,high\": RAM offsets whose word reads the recorded frame logs (0x hexadecimal, leading 0 octal)"},
    {"PSX_RECORD_FRAME", PSX_ENV_NUMBER, PSX_ENV_DIAGNOSTIC, "none", "the frame whose accesses the debug server records (0x hexadecimal, leading 0 octal; negative: none)"},
    // debug server probes
    {"PSX_FN_FILTER", PSX_ENV_LIST, PSX_ENV_DIAGNOSTIC, "off", "\"low:high\" (or ; , - between): the debug server's function tracer keeps functions in [low, high)"},
    {"PSX_LUMEN_INTRO_PROBE", PSX_ENV_NUMBER, PSX_ENV_DIAGNOSTIC, "off", "arms the debug server's pc probe with built-in list 1..5 (\"0...\": off)"},
    {"PSX_PC_PROBE", PSX_ENV_LIST, PSX_ENV_DIAGNOSTIC, "none", "guest pcs (comma or blank separated, 0x hexadecimal) the debug server's pc probe is armed with"},
    // state digests and the determinism self-check
    {"PSX_RB_SPU_DIG_REGS_ONLY", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "exactly \"1\": the SPU state digest leaves out SPU RAM"},
    {"PSX_RB_SELFCHECK", PSX_ENV_FLAG, PSX_ENV_DIAGNOSTIC, "off", "the determinism self-check: on unless empty or \"0...\"; needs the HLE scheduler"},
    {"PSX_RB_SELFCHECK_INTERVAL", PSX_ENV_NUMBER, PSX_ENV_DIAGNOSTIC, "600", "frames from the end of one self-check window to the next, 120..1000000"},
    {"PSX_RB_SELFCHECK_SPAN", PSX_ENV_NUMBER, PSX_ENV_DIAGNOSTIC, "32", "frames per self-check window, 4..120"},
    {"PSX_RB_SELFCHECK_FAULT", PSX_ENV_NUMBER, PSX_ENV_DIAGNOSTIC, "0", "nonzero: one injected mismatch per self-check window"},
    {"PSX_RB_SELFCHECK_PRIME", PSX_ENV_NUMBER, PSX_ENV_DIAGNOSTIC, "1", "warm-up replays before the counted ones, 0..4"},
    {"PSX_RB_SELFCHECK_MASH", PSX_ENV_NUMBER, PSX_ENV_DIAGNOSTIC, "0", "nonzero: the self-check presses pseudo-random buttons"},
    {"PSX_RB_SELFCHECK_MASH_RATE", PSX_ENV_NUMBER, PSX_ENV_DIAGNOSTIC, "75", "percent of mash decisions that press buttons, 1..100"},
    {"PSX_RB_SELFCHECK_MASH_SEED", PSX_ENV_NUMBER, PSX_ENV_DIAGNOSTIC, "12648430", "the mash generator's xorshift state (0 becomes 1)"},
    // derived discs of mods
    {"FERRULE_XDELTA3", PSX_ENV_TEXT, PSX_ENV_USER, "xdelta3 beside the executable", "the trusted xdelta3 decoder that builds derived discs; empty as unset"},
};

namespace {

// Guards the read flag, both value arrays and the list of reset functions. It is not recursive, so
// code that runs while it is held must not call back into psx_env, psx_env_reset or
// psx_env_on_reset.
std::mutex s_lock;
// Starts false through static initialisation, which makes the first lookup fill the arrays, and
// psx_env_reset lowers it again. While it is false the arrays may still hold the values of the
// previous read, so check it before using them.
bool s_read;                                 // the values below were read
// Keeps unset apart from set but empty, which the strings alone cannot do: both cases store "" in
// s_value. PSX_NO_LAUNCHER, for one, is described as counting even an empty value as set.
bool s_set[PSX_ENV_SWITCH_COUNT];
// These are own copies, because the pointer getenv returns can be invalidated by a later change to
// the environment. psx_env hands out pointers into these strings, so assigning to them again ends
// the life of the pointers given out earlier.
std::string s_value[PSX_ENV_SWITCH_COUNT];
// Every function given to psx_env_on_reset, each once; grows as modules register.
std::vector<void (*)(void)> s_forget;

// Takes one snapshot of the whole table instead of reading each switch on demand, so switches
// queried at different times agree with one another. The caller must already hold s_lock; this
// function does not take it, and trying to would lock the mutex twice on one thread. On a read
// after a reset, the old values are overwritten in place.
void read_all() {
  // The bound is the declared size of the table, not the number of rows filled in. A surplus row
  // fails to compile, but a missing one leaves a zeroed entry at the end whose null name would go
  // to getenv, so the enum and the table have to grow together.
  for (int i = 0; i < PSX_ENV_SWITCH_COUNT; ++i) {
    // The pointer belongs to the environment and is used just within this pass; the text is copied
    // two lines further on.
    const char *v = std::getenv(psx_env_switches[i].name);
    // Recorded from the pointer itself, before the next line folds null into an empty string. With
    // PSX_LANG= in the environment this is true and the text is ""; with no such variable it is
    // false and the text is "" as well.
    s_set[i] = v != nullptr;
    // A std::string must not be assigned from a null pointer, so an unset variable is stored as
    // "". That also clears a value left from an earlier read, when the variable has been removed
    // since.
    s_value[i] = v ? v : "";
  }
  // Raised last on purpose: if a string assignment throws for lack of memory, the flag stays false
  // and the next lookup repeats the whole pass instead of serving a half-filled table.
  s_read = true;
}

} // namespace

extern "C" {

// The base of the other lookups: null means unset or out of range, and a variable that is set but
// empty gives a pointer to "". The caller does not own the text and must not free it. The pointer
// stays good until the first lookup after a psx_env_reset, which rewrites the strings; code that
// keeps a value across a reset should copy it or ask again.
const char *psx_env(PsxEnvSwitch s) {
  // The cast lets one comparison refuse both ends: a value of -1 becomes 4294967295 and fails like
  // one that is too large. PSX_ENV_SWITCH_COUNT itself is refused too, being one past the last
  // row.
  if ((unsigned)s >= PSX_ENV_SWITCH_COUNT)
    return nullptr;
  // Held over the check, the fill and the choice of the result, so when two threads make the first
  // lookup together, one fills the arrays and the other waits and finds them ready. It is released
  // on return, so the caller reads the text without the lock.
  std::lock_guard<std::mutex> hold(s_lock);
  // True on the first lookup and on the first one after a reset. That makes the read lazy:
  // variables that start-up code puts into the environment before any lookup are still picked up.
  if (!s_read)
    read_all();
  // The flag decides, not the length of the string; testing for an empty string here would make
  // set but empty look the same as unset to callers that need the difference.
  return s_set[s] ? s_value[s].c_str() : nullptr;
}

// For switches where an empty value should count as unset, so that the caller falls back to its
// default. The result is either null or a text of at least one character, with the same lifetime
// as the pointer from psx_env. The text is not interpreted: "0" comes back as "0", and a single
// blank counts as text.
const char *psx_env_text(PsxEnvSwitch s) {
  const char *v = psx_env(s);
  // The null test has to come first, since v[0] on an unset switch would read through a null
  // pointer. An empty value has the terminator at v[0], which is zero and so selects null.
  return v && v[0] ? v : nullptr;
}

// Tests the first character alone, the form the table writes as "1..." or "0...". With c as '1',
// the values "1", "10" and "1x" match, while "01", " 1" and "true" do not. Letters are compared
// with their case. Unset gives 0 whichever character is asked for, so a switch that is on by
// default can ask for '0' and treat a match as off.
int psx_env_starts_with(PsxEnvSwitch s, char c) {
  const char *v = psx_env(s);
  // Reading v[0] is valid for an empty value too: it yields the terminator, which differs from any
  // printable character.
  return v && v[0] == c;
}

// The rule the table words as: on unless empty or "0...". Unset, "", "0" and "01" give 0; "1" and
// "yes" give 1. Words are not understood, so "no", "off" and "false" also give 1, as does " 0"
// with its leading blank. It is therefore not the opposite of psx_env_starts_with for '0', which
// also gives 0 for unset and empty values.
int psx_env_on(PsxEnvSwitch s) {
  const char *v = psx_env(s);
  // The three tests refuse unset, then empty, then a leading zero, in that order, because each
  // relies on the one before it having passed or keeps a separate case apart. The result is
  // exactly 0 or 1.
  return v && v[0] && v[0] != '0';
}

// Works in two steps: mark the cached values stale under the lock, then call the registered
// functions without it. Nothing is read from the environment here; the next psx_env call does
// that, which may well come from one of those functions. Registrations survive, so the same
// functions are called again at the next reset.
void psx_env_reset(void) {
  // A private copy of the list, declared outside the block so that it outlives the lock.
  std::vector<void (*)(void)> forget;
  {
    // The inner block exists to end this lock before the loop below. Were it still held there, a
    // registered function that looked up a switch would try to lock the mutex again on the same
    // thread and could hang.
    std::lock_guard<std::mutex> hold(s_lock);
    // Must come before the functions are called: a function that looks up its switch again then
    // triggers a fresh read rather than getting the old value back. The strings stay untouched
    // until that read.
    s_read = false;
    // Copying also protects the loop from registrations made while it runs. An append to s_forget
    // could reallocate it and invalidate the iterators of a loop walking it directly; with the
    // copy, a function added meanwhile is first called at the next reset.
    forget = s_forget;
  }
  // Calls run on the thread that asked for the reset, in the order of registration. One function
  // should not count on the state of another that registered later, since that one has not been
  // called yet.
  for (void (*f)(void) : forget)
    f();
}

// Registering does not call the function; it is first called by a later psx_env_reset. Repeating a
// registration is harmless, so a module can register each time it reads its switches without
// keeping a flag of its own. There is no way to withdraw an entry, so the function must remain
// callable for as long as resets can happen.
void psx_env_on_reset(void (*forget)(void)) {
  // Covers the search and the append together; otherwise two threads registering the same function
  // could both find it absent and add it twice.
  std::lock_guard<std::mutex> hold(s_lock);
  // A null entry would be stored like any other and then called by the next reset, so it is
  // dropped here without an error.
  if (!forget)
    return;
  // A linear search by address keeps the list free of duplicates: registering A, B and then A
  // again leaves A, B, and each is called once per reset.
  for (void (*f)(void) : s_forget)
    if (f == forget)
      return;
  // Appending at the end is what gives the reset its order of registration.
  s_forget.push_back(forget);
}

} // extern "C"
