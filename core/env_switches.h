/* The environment switches: one table (name, type, default, one line of meaning), read from the
 * environment together on first use, once per process. Modules parse the text as their switch
 * says and may keep what they derive; psx_env_reset forgets both (tests).
 * Compiles as C and C++. */
#ifndef FERRULE_CORE_ENV_SWITCHES_H
#define FERRULE_CORE_ENV_SWITCHES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One entry per switch, in the table's order (core/env_switches.cpp). */
typedef enum PsxEnvSwitch {
  PSX_ENV_AUDIO_SHADOW,
  PSX_ENV_BIOS_HLE,
  PSX_ENV_BIOS_HLE_KEEP_INTRO,
  PSX_ENV_CD_DMA_TRACE,
  PSX_ENV_CD_TRACE,
  PSX_ENV_DEFER_SWITCH,
  PSX_ENV_DEVTRACE,
  PSX_ENV_DEV_INPUT,
  PSX_ENV_DIRTY_ENTRY_POLL,
  PSX_ENV_DUNE_CARD_EVCB_PROTECT,
  PSX_ENV_EVENT_STEP_CONSERVATIVE,
  PSX_ENV_EXC_CLEAR_RESUME_LATCH,
  PSX_ENV_EXIT_HALT,
  PSX_ENV_FAIL_FAST_UNKNOWN_DISPATCH,
  PSX_ENV_FAST_FORWARD_SPEED,
  PSX_ENV_FIBER_STACK_KB,
  PSX_ENV_FNTRACE_ALL,
  PSX_ENV_FORCE_INTERP,
  PSX_ENV_FPS_TELEMETRY,
  PSX_ENV_FRAME_BLEND,
  PSX_ENV_FRAME_INTERPOLATION,
  PSX_ENV_FRAME_INTERPOLATION_FPS,
  PSX_ENV_GEOMETRY_CORRECTION,
  PSX_ENV_GL_FORCE_CPU_PRESENT,
  PSX_ENV_GP0_RING,
  PSX_ENV_HEADLESS,
  PSX_ENV_HLE_SCHEDULER,
  PSX_ENV_ICACHE,
  PSX_ENV_IDLE_SKIP,
  PSX_ENV_KERNEL_BLESS,
  PSX_ENV_KITE_CARD_UNSTICK,
  PSX_ENV_LAUNCHER_BOOT_TIMING,
  PSX_ENV_LOAD_DELAY,
  PSX_ENV_LOAD_SLOT,
  PSX_ENV_LOW_LATENCY_INPUT,
  PSX_ENV_LUMEN_OT_OPAQUE_LAST,
  PSX_ENV_LUMEN_SIB_FLAP_LAST,
  PSX_ENV_MMIO_WAIT,
  PSX_ENV_NETPLAY,
  PSX_ENV_NETPLAY_TIMING,
  PSX_ENV_NET_BIND,
  PSX_ENV_NET_DELAY,
  PSX_ENV_NET_FMV_PRESENT_DIV,
  PSX_ENV_NET_FORCE_TURN,
  PSX_ENV_NET_INPUT_PLAYER,
  PSX_ENV_NET_LOBBY_URL,
  PSX_ENV_NET_MODE,
  PSX_ENV_NET_PEER,
  PSX_ENV_NET_PREDICTION,
  PSX_ENV_NET_SESSION_ID,
  PSX_ENV_NET_SLOT,
  PSX_ENV_NET_SLOTS,
  PSX_ENV_NET_TRANSPORT,
  PSX_ENV_NET_VRAM_DIRTY_VERIFY,
  PSX_ENV_NO_LAUNCHER,
  PSX_ENV_OVERLAY_CACHE_INVENTORY,
  PSX_ENV_OVERLAY_REGION_FLOOR,
  PSX_ENV_OVERLAY_UNIT_DEFER,
  PSX_ENV_PARITY_TCB,
  PSX_ENV_PARITY_TRACE,
  PSX_ENV_PARITY_TRIGGER,
  PSX_ENV_PARITY_WATCH,
  PSX_ENV_PERSPECTIVE_TEXTURING,
  PSX_ENV_PGXP_CPU_MODE,
  PSX_ENV_POLLHACK_VBLANK,
  PSX_ENV_POLL_PROOF,
  PSX_ENV_POLL_SKIP,
  PSX_ENV_POST_LOAD_PROBE,
  PSX_ENV_PRECISE_ALWAYS,
  PSX_ENV_PRECISE_MARGIN,
  PSX_ENV_PRECISE_SLICE,
  PSX_ENV_RB_CD_BISECT,
  PSX_ENV_RECURSION_LIMIT,
  PSX_ENV_RUMBLE_TRACE,
  PSX_ENV_SAME_THREAD_RESTORE,
  PSX_ENV_SCREEN,
  PSX_ENV_SHELLWIN_INTERP,
  PSX_ENV_SIO_PAD_SYNC_RX,
  PSX_ENV_SMOOTH_60FPS,
  PSX_ENV_SPU_SAMPLE_EVENTS,
  PSX_ENV_START_BISECT,
  PSX_ENV_START_BISECT_NO_CATCHUP,
  PSX_ENV_START_BISECT_NO_GC_UPDATE_IN_ADMIT,
  PSX_ENV_START_BISECT_NO_REPLAY_PRODUCE,
  PSX_ENV_START_BISECT_NO_TIPHOLD_CAPTURE,
  PSX_ENV_START_BISECT_SPIN,
  PSX_ENV_START_CONSUMER,
  PSX_ENV_VSYNC,
  /* RAM code diagnostics */
  PSX_ENV_XPROBE_FRAME_TRIP,
  PSX_ENV_XPROBE_STK_KB,
  PSX_ENV_XPROBE_WARMUP,
  PSX_ENV_XPROBE_WATCH,
  PSX_ENV_OVERLAY_DIFF,
  PSX_ENV_OVERLAY_DIFF_ADDR,
  /* widescreen engine */
  PSX_ENV_WS_FORCE_2D,
  PSX_ENV_WS_CENSUS,
  /* overlay loader */
  PSX_ENV_NATIVE_BLOCK,
  PSX_ENV_OVERLAY_FP_LOG,
  PSX_ENV_OVERLAY_IMAGE_WARM,
  PSX_ENV_OVERLAY_IRQ_BUDGET,
  PSX_ENV_OVERLAY_IRQ_DEFER_CDROM,
  PSX_ENV_OVERLAY_IRQ_NO_CDROM,
  PSX_ENV_OVERLAY_IRQ_POST_PUMP,
  PSX_ENV_OVERLAY_IRQ_RATELIMIT,
  PSX_ENV_OVERLAY_IRQ_SUPPRESS,
  PSX_ENV_OVERLAY_NATIVE_OFF,
  /* overlay compiler tier */
  PSX_ENV_OVERLAY_BACKEND,
  /* start-up overlay configuration */
  PSX_ENV_OVERLAY_CAPTURES,
  PSX_ENV_OVERLAY_CAPTURE_ROOT,
  PSX_ENV_OVERLAY_AUTOCOMPILE_CMD,
  PSX_ENV_OVERLAY_AUTOCOMPILE_OFF,
  PSX_ENV_OVERLAY_AUTOCOMPILE_CWD,
  /* OpenGL renderer diagnostics */
  PSX_ENV_GL_INTERP_DIAG,
  PSX_ENV_GL_PRESENT_PROBE,
  PSX_ENV_RUNTIME_PERF_DIAG,
  /* presentation telemetry */
  PSX_ENV_RUNTIME_PERF_DIAG_MS,
  PSX_ENV_BENCH_WINDOW,
  /* text translation */
  PSX_ENV_LANG,
  PSX_ENV_XLATE_ALLOW_NUL,
  PSX_ENV_XLATE_CAPTURE,
  PSX_ENV_XLATE_LE,
  /* the setup host's toolchain releases */
  PSX_ENV_TOOLCHAIN_ASSET_SHA256,
  PSX_ENV_TOOLCHAIN_ASSET_URL,
  PSX_ENV_TOOLCHAIN_MEDIA_TYPE,
  PSX_ENV_TOOLCHAIN_RELEASE_METADATA_URL,
  PSX_ENV_TOOLCHAIN_RELEASE_PAGE_URL,
  /* debug server */
  PSX_ENV_DEBUG_SERVER,
  PSX_ENV_DEBUG_FMV_QUIET,
  PSX_ENV_DISPLAY_RING,
  PSX_ENV_READ_WATCH,
  PSX_ENV_RECORD_FRAME,
  /* debug server probes */
  PSX_ENV_FN_FILTER,
  PSX_ENV_LUMEN_INTRO_PROBE,
  PSX_ENV_PC_PROBE,
  /* state digests and the determinism self-check */
  PSX_ENV_RB_SPU_DIG_REGS_ONLY,
  PSX_ENV_RB_SELFCHECK,
  PSX_ENV_RB_SELFCHECK_INTERVAL,
  PSX_ENV_RB_SELFCHECK_SPAN,
  PSX_ENV_RB_SELFCHECK_FAULT,
  PSX_ENV_RB_SELFCHECK_PRIME,
  PSX_ENV_RB_SELFCHECK_MASH,
  PSX_ENV_RB_SELFCHECK_MASH_RATE,
  PSX_ENV_RB_SELFCHECK_MASH_SEED,
  /* derived discs of mods */
  PSX_ENV_FERRULE_XDELTA3,
  PSX_ENV_SWITCH_COUNT
} PsxEnvSwitch;

typedef enum PsxEnvType {
  PSX_ENV_FLAG,   /* on or off by its first character (the meaning says which) */
  PSX_ENV_NUMBER, /* a decimal number (hexadecimal with 0x where the meaning says so) */
  PSX_ENV_LIST,   /* comma-separated values */
  PSX_ENV_WORD,   /* one word of a fixed set (the meaning lists them) */
  PSX_ENV_TEXT    /* free text: a path or a command */
} PsxEnvType;

/* Who sets a switch: help text lists the user's apart from the rest. */
typedef enum PsxEnvTier {
  PSX_ENV_USER,       /* a player's choice: headless runs, presentation, netplay, a slot to load */
  PSX_ENV_PER_GAME,   /* a game's fix, normally set by its game.toml */
  PSX_ENV_DIAGNOSTIC, /* traces and checks that report what happens */
  PSX_ENV_DEVELOPER   /* engine policies for bisecting the runtime itself */
} PsxEnvTier;

typedef struct PsxEnvSwitchInfo {
  const char *name;          /* the variable, "PSX_..." */
  PsxEnvType type;
  PsxEnvTier tier;
  const char *default_value; /* what holds while it is unset */
  const char *meaning;       /* one line */
} PsxEnvSwitchInfo;

/* The table, PSX_ENV_SWITCH_COUNT entries in PsxEnvSwitch order. */
extern const PsxEnvSwitchInfo psx_env_switches[PSX_ENV_SWITCH_COUNT];

/* The switch's text as the environment held it on first use; null when unset. */
const char *psx_env(PsxEnvSwitch s);
/* The switch's text when set and not empty; null otherwise. */
const char *psx_env_text(PsxEnvSwitch s);
/* Set and beginning with c. */
int psx_env_starts_with(PsxEnvSwitch s, char c);
/* Set, not empty and not beginning with '0'. */
int psx_env_on(PsxEnvSwitch s);

/* Tests: forget the values read and every setting a module made from them (the functions given
 * to psx_env_on_reset), so the next use reads the environment again. */
void psx_env_reset(void);
/* A module's settings derived from switches, forgotten by psx_env_reset (each function once, any
 * number of them). */
void psx_env_on_reset(void (*forget)(void));

#ifdef __cplusplus
}
#endif
#endif
