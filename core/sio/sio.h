/* Controller and memory-card serial port (SIO0 at 0x1F801040): registers, byte timing, the pad
 * and memory-card protocols, snapshot section and diagnostics. Compiles as C and C++. */
#ifndef FERRULE_CORE_SIO_H
#define FERRULE_CORE_SIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The controller and card port's device record (core/sio/sio_device.cpp). */
extern const struct PsxDevice sio_device;

#define SIO_SNAPSHOT_BYTES        545u
#define SIO_SNAPSHOT_BYTES_LEGACY 537u /* without the rumble map and motor values */
#define SIO_TRACE_CAP    1048576u
#define SIO_IRQ_RING_CAP 1048576u
#define SIO_CARD_TXN_CAP 65536u
#define SIO_CARD_HANDOFF_CAP 256

/* 1 while a byte shifts or an acknowledge is pending. */
extern int32_t g_sio_timing_active;
/* Legacy answers to the pad configuration commands (start-up sets it). */
extern int32_t g_pad_legacy_cfg;

/* ---- port registers and timing ------------------------------------------------------------ */
void sio_init(void);
uint16_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
void sio_tick(int32_t cycles);        /* the bus calls sio_tick(0) before each I_STAT read */
void sio_tick_quantum(void);
void sio_advance(uint32_t n);         /* device scheduler */
/* Cycles to the port's next interrupt that the mask lets through; 0xFFFFFFFF for none. */
uint32_t sio_cycles_to_irq(uint32_t mask);
uint32_t sio_cycles_to_event(void); /* with every line enabled: the scheduler's query */
/* Forgets the cached PSX_ environment switches of the port, so that tests can change them. */
void sio_reset_env(void);

/* Snapshot section 13 (core/sio/sio_snapshot.cpp). */
struct PstCursor;
int sio_snapshot_walk(struct PstCursor *c, int loading); /* one walk for save and load (all or nothing) */
uint32_t sio_snapshot_bytes(void);
void sio_snapshot_write(uint8_t *out);
int sio_snapshot_read(const uint8_t *in, uint32_t size);
void sio_snapshot_section_ends(uint32_t out[5]);

/* ---- pad state, set by the host (port 0 = the first port; other ports are ignored) -------- */
void sio_set_pad_connected(uint32_t port, int connected);
void sio_set_pad_config_capable(uint32_t port, int capable);
void sio_set_pad_state_slot(uint32_t port, uint16_t buttons); /* active-low button word */
void sio_set_pad_sticks(uint32_t port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_analog(uint32_t port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_request_pad_type(uint32_t port, int analog); /* takes effect at the next transaction */
void sio_set_legacy_cfg(int flag);
int sio_get_legacy_cfg(void);
uint8_t sio_get_pad_rumble(uint32_t port, uint8_t *small_motor, uint8_t *large_motor);
uint16_t sio_get_pad_buttons(void);
uint16_t sio_get_pad_buttons_slot(uint32_t port);
int sio_get_pad_connected(uint32_t port);
int sio_get_pad_analog(uint32_t port);
void sio_get_pad_sticks(uint32_t port, uint8_t out[4]);
void sio_connect_pad(uint32_t port);
void sio_set_pad_state(uint16_t buttons);
/* No multitap exists: the setters do nothing and the queries answer 0. */
void sio_set_multitap(int on);
void sio_set_multitap_port(int on);
int sio_get_multitap(void);
int sio_pad_on_multitap(uint32_t port);
int sio_get_multitap_port(void);
void sio_set_multitap_analog(int flag);
int sio_get_multitap_analog(void);
/* A fixed pad start state so that netplay peers begin equal; returns -1. */
int sio_netplay_canonicalize_session_pads(int flag);

/* ---- memory-card protocol queries -------------------------------------------------------- */
int sio_card_protocol_active(void);        /* a card transaction runs (current or parked) */
int sio_hold_present_for_card(void);
int sio_card_should_hold_imask_bit7(void); /* asked when a guest I_MASK write clears bit 7 */
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
int sio_should_defer_thread_switch(void);
void sio_kite_card_unstick_pump(void);     /* every VBlank and from the interrupt check */
/* The game configuration's word on the card unstick workaround ([runtime] kite_card_unstick);
 * PSX_KITE_CARD_UNSTICK overrides it when set. Off until start-up says otherwise. */
void sio_set_kite_card_unstick(int on);

/* ---- diagnostics ------------------------------------------------------------------------- */
typedef struct SioTraceEntry {
  uint32_t seq;
  uint8_t tx, rx, mc_pre, mc_post, dev_pre, dev_post;
  uint16_t ctrl;
  uint32_t func;
  uint8_t abort, irq_cd, in_exc, ctr;
  uint32_t sr;
  uint8_t slot0, slot1;
} SioTraceEntry;

typedef struct SioIrqEntry {
  uint32_t seq, byte_seq, i_stat_before, i_stat_after, mc_state, active_device, ctrl, func, counter_7514;
  uint8_t src; /* 1 card, 2 pad */
  uint8_t slot, delay;
} SioIrqEntry;

typedef struct CardTxn {
  uint32_t txn_seq, start_byte_seq, end_byte_seq, start_func, end_func;
  uint8_t slot, cmd;
  uint16_t sector, acks;
  uint8_t terminal_state;
  uint8_t end_reason; /* 0 open, 1 success, 2 abort on reselect, 3 reset, 4 slot change, 5 bad command, 6 other */
  uint16_t bytes;
  uint8_t tx[256], rx[256];
} CardTxn;

typedef struct CardHandoffEntry {
  uint8_t kind, byte;
  uint16_t imask;
  uint32_t pc, func, a6c10, b4e30, b4e38;
  uint64_t cyc;
} CardHandoffEntry;

typedef struct SioPaceState {
  uint64_t model, quantum_cycles, shift_active, shift_remaining, tx_buffered, ack_active, ack_remaining, bus_owner,
      bus_byte_index, tx_writes_buffered, tx_writes_dropped_busy, tx_writes_dropped_cross_device, tx_buffer_promoted,
      tx_buffer_promoted_during_card, pad_byte_processed_in_card_data, cross_device_pad_during_card;
} SioPaceState;

typedef struct SioBurstStats {
  uint64_t calls, iters_total, iter_max, break_idle, break_mode_clear, break_capped, fires_in_burst, last_iters,
      last_break_reason;
} SioBurstStats;

typedef struct CardArmAuditGroup {
  uint32_t tx_total, armed, no_ack, no_ackirqen, ctrl_last, stat_pre_last, stat_post_last;
} CardArmAuditGroup;
typedef struct CardArmAudit {
  CardArmAuditGroup card, pad, none;
} CardArmAudit;

uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);
uint32_t sio_get_seq(void);
void sio_get_freeze_diag(int *irq_pending, uint32_t *irq_countdown, uint16_t *stat, uint16_t *ctrl, int *card_active);
void sio_get_pace_state(SioPaceState *out);
void sio_get_burst_stats(SioBurstStats *out);
void sio_get_card_arm_audit(CardArmAudit *out);
uint32_t sio_get_card_arm_countdown_after(void);
void sio_card_arm_audit_record(int kind, uint16_t ctrl, uint16_t stat_pre, uint16_t stat_post, int armed);
/* Rings, allocated on their first record: the ring (null before), the next slot, the count. */
uint32_t sio_get_trace(const SioTraceEntry **ring, uint32_t *next_slot);
uint32_t sio_get_irq_ring(const SioIrqEntry **ring, uint32_t *next_slot);
int sio_get_card_txns(const CardTxn **ring, uint32_t *next_slot, int *open);
const CardTxn *sio_get_card_txn_live(void);
const CardHandoffEntry *sio_get_card_handoff(uint32_t *next_slot, uint32_t *total);
int sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);
int sio_get_tx_writes(void);
int sio_get_tx_gated(void);
uint16_t sio_get_last_ctrl_on_tx(void);
int sio_get_mc_probe_count(void);
int sio_get_mc_ack_count(void);
int sio_get_mc_cmd_count(void);
int sio_get_mc_read_count(void);
int sio_get_mc_read_done(void);
uint32_t sio_get_mc_last_caller(void);
int sio_get_mc_abort_count(void);
int sio_get_mc_abort_state(void);
uint16_t sio_get_mc_abort_ctrl(void);
int sio_get_mc_max_state(void);

#ifdef __cplusplus
}
#endif
#endif
