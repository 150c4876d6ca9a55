/* The freeze heartbeat and freeze dumps. A watchdog thread samples the emulation's progress every
 * 100 ms, keeps the last 64 samples, rewrites psx_freeze_heartbeat.json, classifies the last
 * 1.9 s and, under a policy of one dump per class and run, writes a freeze dump with a stack walk
 * of the stopped emulation thread. The fatal paths write one dump of the kind "fatal".
 * Compiles as C and C++. */
#ifndef FERRULE_DEBUG_FREEZE_HEARTBEAT_H
#define FERRULE_DEBUG_FREEZE_HEARTBEAT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FREEZE_HEARTBEAT_FILE     "psx_freeze_heartbeat.json"
#define FREEZE_HEARTBEAT_TMP_FILE "psx_freeze_heartbeat.json.tmp"
#define FREEZE_RING_SIZE          64
#define FREEZE_BACKEND_SIZE       32  /* with the terminator: 31 characters kept */

/* ---- debug/freeze_heartbeat.cpp: the thread, the beat and the heartbeat file -------------- */

/* Once: keeps a non-empty backend name (31 characters at most), takes the calling thread as the
 * emulation thread and starts the heartbeat thread. Later calls change nothing. Nonzero when the
 * thread runs. */
int freeze_heartbeat_start(const char *backend);
/* While the host holds the guest on purpose (a pause, a menu), no beat is taken: a still frame
 * counter is then no freeze. */
void freeze_heartbeat_hold(int held);
/* Once per process, from the fatal paths (also inside signal handlers): a dump of kind "fatal"
 * with the values a beat would sample. The reason itself is not written. */
void freeze_heartbeat_fatal_dump(const char *reason);

/* Start-up hands over the presentation's slow-present count and vsync give-up flag, which the
 * dumps print (0 until then). */
void freeze_heartbeat_set_present_counters(const unsigned *slow_count, const int *vsync_disabled);

/* One sample of the ring. */
typedef struct FreezeBeat {
  uint64_t frame;        /* s_frame_count */
  uint64_t rewound;      /* frames the self-check's reloads took the counter back by */
  uint64_t cyc;          /* guest cycle count */
  uint64_t exc_re;       /* exception re-entry blocks */
  uint64_t dirty_insns;  /* instructions the RAM-code interpreter ran */
  uint32_t cur_fn;       /* g_debug_current_func_addr */
  uint32_t store_pc;     /* g_debug_last_store_pc */
  uint32_t i_stat;       /* interrupt status register */
  uint16_t sio_stat;     /* controller port status */
  uint16_t sio_ctrl;     /* controller port control */
  uint8_t in_exc;        /* inside an exception */
  uint8_t mc_max;        /* highest memory-card state reached */
  int64_t wall;          /* seconds since 1970 */
  uint64_t tcp_ms;       /* the debug server's reply-sending time */
  uint16_t t1_count;     /* root counter 1 count */
  uint64_t t1_irq_fired; /* root counter 1 interrupts fired */
} FreezeBeat;

/* Everything one beat reads from the emulation, without locks. */
typedef struct FreezeSample {
  int64_t wall;
  uint64_t frame, cyc;
  uint64_t rewound; /* read after frame */
  uint32_t cur_fn, store_pc;
  uint64_t total_checks;
  int32_t dispatch_count;
  uint32_t in_exc;
  uint64_t cooldown_left, exc_entries, exc_re;
  int sio_irq_pending;
  uint32_t sio_irq_countdown;
  uint16_t sio_stat, sio_ctrl;
  int sio_card_active;
  int mc_max, tx_writes;
  uint32_t i_stat, i_mask;
  uint64_t dirty_insns;
  uint64_t tcp_ms;
  /* read after the policy step */
  uint16_t t1_count, t1_target;
  uint32_t t1_mode;
  uint64_t t1_irq_fired;
  uint32_t bail_site_ra, bail_wild_pc, bail_site_sp, bail_guest_sp;
  uint64_t bail_count;
  uint32_t bail_unique;
} FreezeSample;

/* The live values, as a beat and the fatal dump read them. */
void freeze_sample_read(FreezeSample *out);

/* ---- debug/freeze_policy.cpp: wedge kinds, the classifier and the dump policy ------------- */

typedef enum WedgeKind {
  WEDGE_HEALTHY = 0,
  WEDGE_HARD_FREEZE = 1,
  WEDGE_REENTRY_STORM = 2,
  WEDGE_SLOW_FRAMES = 3,
  WEDGE_FATAL = 4,
  WEDGE_SPIN_FREEZE = 5,
} WedgeKind;
/* "healthy", "hard_freeze", "reentry_storm", "slow_frames", "fatal", "spin_freeze"; "unknown" for any other value. */
const char *freeze_wedge_kind_name(uint32_t kind);
/* The kind of the beat now against the beat 19 slots earlier (then). Progress is the frame
 * counter plus the frames rewound, which reloads do not take back. */
uint32_t freeze_classify(const FreezeBeat *now, const FreezeBeat *then);
/* A spin the two beats suggest, checked over the window from then to now (count beats, oldest
 * first): it stands only when the guest stood still at every beat and at least a second of guest
 * frames (FREEZE_SPIN_MIN_FRAMES) went by; else healthy. Two beats of a busy function that meet on
 * the same place by chance, or a slow start-up, are no spin. Other kinds pass unchanged. */
#define FREEZE_SPIN_MIN_FRAMES 60
uint32_t freeze_confirm_spin(uint32_t kind, const FreezeBeat *const *window, int count);

typedef struct FreezeDumpPolicy {
  uint32_t written;
  uint32_t failed;
  uint32_t suppressed;
  uint32_t healthy_run;    /* healthy beats in a row during an episode */
  uint32_t episode_kind;
  uint32_t pending_kind;   /* 0: none */
  uint32_t soft_failures;
  uint32_t hard_failures;
  uint8_t soft_spent;
  uint8_t hard_spent;
  uint8_t episode_active;
} FreezeDumpPolicy;
#define FREEZE_EPISODE_END_BEATS   20  /* healthy beats in a row that end an episode */
#define FREEZE_CLASS_FAILURE_LIMIT 2   /* a class with more failures is spent */
#define FREEZE_AUTOMATIC_DUMP_LIMIT 2  /* one dump per class */
/* 1 when a dump is to be written now for this beat's kind. */
int freeze_dump_policy_observe(FreezeDumpPolicy *p, uint32_t kind, int fatal);
void freeze_dump_policy_record_result(FreezeDumpPolicy *p, int written);

/* ---- debug/freeze_dump.cpp: the dump file ------------------------------------------------- */

/* The dump's output: a static buffer written through to a descriptor with async-signal-safe
 * calls. error holds the first errno value a write met. */
typedef struct FreezeDumpFile {
  int fd;
  char *buf;
  size_t cap, pos;
  int error;
} FreezeDumpFile;
void freeze_dump_puts(FreezeDumpFile *f, const char *text);
void freeze_dump_printf(FreezeDumpFile *f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* "psx_freeze_dump_%s_%lld_%u.json": 1 when it fits buf (length above 0 and below size); 0 when
 * it does not, and for a null buf or backend or a size of 0. */
int freeze_dump_format_path(char *buf, size_t size, const char *backend, long long seconds, unsigned sequence);
/* Writes a dump of the kind last set for it (the beat's, or fatal) with the values of s. 1 when
 * written completely; 0 (nothing left on disk) otherwise, also while another dump is written. */
int freeze_dump_write(const FreezeSample *s);
/* The emulation thread's native stack as a JSON array; [] when it cannot be walked. */
void freeze_dump_main_stack_json(FreezeDumpFile *f);
/* The CPU block (registers, scratchpad, return-address windows) into buf; its length. */
size_t hb_format_cpu_scratchpad(char *buf, size_t size);
/* A guest memory peek object at buf + pos; the new position (unchanged when it does not fit). */
size_t hb_append_ram_peek(char *buf, size_t pos, size_t size, uint32_t addr, int len);
/* The sections that read no debug-server store; a null file writes nothing. */
void debug_server_freeze_dump_sio_pc_json(FreezeDumpFile *f, uint32_t cap);
void debug_server_freeze_dump_dirty_block_json(FreezeDumpFile *f, uint32_t cap);

/* ---- test seams ------------------------------------------------------------------------ */
/* Back to the state before the first beat: empty ring, fresh policy and sequence, no fatal
 * dump yet, no emulation thread, backend "psx-runtime", the live sample source. */
void freeze_heartbeat_test_reset(void);
/* Beats and the fatal dump take their samples from fn (NULL: the live values). */
typedef void (*FreezeSampleFn)(FreezeSample *out);
void freeze_heartbeat_test_set_source(FreezeSampleFn fn);
/* Nonzero: the running heartbeat thread skips its beats (benchmarks compare with and without). */
void freeze_heartbeat_test_pause(int paused);
/* One beat, as the thread makes it every 100 ms. */
void freeze_heartbeat_test_beat(void);
/* Takes the calling thread as the emulation thread, without starting the heartbeat. */
void freeze_heartbeat_test_adopt_thread(void);
/* The room for a dump's file name (128 bytes; at most that). */
void freeze_heartbeat_test_set_name_room(size_t size);
const FreezeDumpPolicy *freeze_heartbeat_test_policy(void);
/* The held beats, oldest first; their count. */
int freeze_heartbeat_test_ring(FreezeBeat *out, int max);
const char *freeze_heartbeat_test_backend(void);
uint32_t freeze_heartbeat_test_sequence(void);

#ifdef __cplusplus
}
#endif
#endif
