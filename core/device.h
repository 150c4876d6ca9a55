/* The device record: what a device hands the machine so that the scheduler, the bus and the
 * machine module reach it without naming it.
 *
 *   name            short lower-case name ("dma", "timers", ...), for logs and tests
 *   advance(n)      the scheduler's catch-up step: n guest cycles have passed; the device runs
 *                   them and raises what fell due (through core/irq/irq_raise.h)
 *   next_event()    cycles to the device's next internal event, PSX_NO_EVENT for none; the
 *                   scheduler services no later than the nearest of these
 *   next_irq(mask)  cycles to the next interrupt the guest could observe with I_MASK = mask,
 *                   PSX_NO_EVENT for none (the idle skip's horizon)
 *   reset()         per-boot initialisation (the device's *_init)
 *   resync()        after a snapshot load, once every section has been applied
 *   walk(c, ld)     the snapshot payload in both directions over one cursor: ld 0 writes (cur
 *                   null only counts), ld 1 reads into a temporary, checks it and assigns only
 *                   when all of it was read (all or nothing); 1 on success
 *   base, size      the register window (physical address, bytes); size 0 for none
 *   read(a, w)      a register load of width w (1, 2 or 4) at physical address a; the value in
 *                   the low bits. The device owns its width quirks: a narrow access it does not
 *                   decode calls psx_bus_open_read() and returns what that returns.
 *   write(a, v, w)  a register store of width w; v is the CPU register's whole value, as a store
 *                   puts it on the bus whatever its width (not shifted into a lane): the device
 *                   latches what its bus takes (psx_bus_word for the 32-bit registers inside the
 *                   CPU package, the halfword or byte of its own width for the others). Undecoded:
 *                   psx_bus_open_write().
 *   service()       raises what fell due at the current cycle without time passing; the
 *                   scheduler calls it before a catch-up and after every step (the interrupt
 *                   controller's VBlank). Conservative stepping stops at these records' events.
 *   event_kept      1: next_event moves only as time passes, when the device's own next event
 *                   is reached, and where the device calls psx_device_event_changed (register
 *                   accesses, starts, resets); the scheduler keeps the answer in between. 0: it
 *                   asks next_event at every look.
 *   event_bit       where the board writes the bit of the record's slot (0 while it holds none);
 *                   the device marks a moved next event with psx_device_event_changed(*event_bit)
 *   vblank()        the device's work at each VBlank the interrupt controller raises, after the
 *                   line is set (the GPU's display timing: field flags, the host's frame)
 *   present()       at the interrupt safe point while netplay runs: the presentations a VBlank
 *                   deferred
 *   drop_present()  drops a deferred presentation (the interrupt controller's resync)
 *   dma_wire(t)     fills the members of the DMA controller's device table for the channels the
 *                   device sits on (core/dma/dma_devices.h)
 *   read_holds(a, w) after a register load at a of width w: cycles from now for which loads there
 *                   keep returning what this one returned and change nothing, while no store
 *                   reaches the device and no device's next event passes; PSX_NO_EVENT: until
 *                   then; 0: the value may change at once, or the load has an effect (a FIFO
 *                   pops, flags clear). The poll fast-forward skips loops that poll registers
 *                   that hold (core/cpu/poll_skip.h); a device without it is never skipped.
 *   write_idle(a, v, w) before a store of v at a of width w: 1 when it would change nothing
 *                   the device keeps (the same index selected again), else 0
 *
 * Every member but name may be null (or 0): the scheduler and the bus then skip the device for
 * that purpose. Records are constant and live as long as the process; members may be added at
 * the end, so records are written with designated initialisers. Compiles as C and C++. */
#ifndef FERRULE_CORE_DEVICE_H
#define FERRULE_CORE_DEVICE_H

#include <stdint.h>

#include "core/snapshot/pst_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_NO_EVENT 0xFFFFFFFFu /* next-event query: nothing scheduled */

struct DmaDeviceTable; /* core/dma/dma_devices.h */

typedef struct PsxDevice {
  const char *name;
  void (*advance)(uint32_t cycles);
  uint32_t (*next_event)(void);
  uint32_t (*next_irq)(uint32_t i_mask);
  void (*reset)(void);
  void (*resync)(void);
  int (*walk)(PstCursor *c, int loading);
  uint32_t base;
  uint32_t size;
  uint32_t (*read)(uint32_t addr, uint32_t width);
  void (*write)(uint32_t addr, uint32_t value, uint32_t width);
  void (*service)(void);
  uint32_t event_kept;
  uint32_t *event_bit;
  void (*vblank)(void);
  void (*present)(void);
  void (*drop_present)(void);
  void (*dma_wire)(struct DmaDeviceTable *table);
  uint32_t (*read_holds)(uint32_t addr, uint32_t width);
  int (*write_idle)(uint32_t addr, uint32_t value, uint32_t width);
} PsxDevice;

/* ---- the board: the machine's devices as one table ------------------------------------------- */

/* One row a device: its record, the snapshot sections it fills, and its places in the machine's
 * reset and in the resync after a snapshot load. The table is assembled above the core
 * (app/board.cpp), so the core names no device; adding a device is one record and one row.
 * A row's place in the table is its slot: the scheduler advances and queries the devices in slot
 * order, which is the fixed catch-up order. */
typedef struct PsxBoardRow {
  const PsxDevice *device;
  uint32_t section;                          /* snapshot section the record's walk fills, 0 for none */
  uint32_t section2;                         /* a second section with a walk of its own, 0 for none */
  int (*walk2)(PstCursor *c, int loading);   /* that walk (VRAM, SPU RAM) */
  uint32_t reset_rank;                       /* the machine reset's order: lowest first, ties in slot order */
  uint32_t resync_rank;                      /* the resync's order after a load: likewise */
} PsxBoardRow;

#define PSX_DEV_SLOTS 10u /* slots the scheduler's lists hold: at least the board's rows */

/* The product's board (app/board.cpp; a test binary built from single modules links its own). */
extern const PsxBoardRow psx_board_rows[];
extern const uint32_t psx_board_row_count;

/* Makes rows the board (null: the product's again) and puts its records in their slots, the
 * slots after it empty: 1. More rows than PSX_DEV_SLOTS: 0, and the board stays as it was. Tests
 * assemble machines of their own this way. */
int psx_device_set_board(const PsxBoardRow *rows, uint32_t count);
/* The board's rows and their count. */
const PsxBoardRow *psx_device_board(uint32_t *count);
/* Puts dev into a slot (null empties it); a slot holds one record, the last one given; a slot
 * out of range is ignored. Tests put their own records in. */
void psx_device_register(uint32_t slot, const PsxDevice *dev);
/* Every slot back to the board's record; the slots hold them from the start of the process, and
 * the machine's reset calls this again. */
void psx_device_register_board(void);
/* The record in a slot, null when empty or out of range. */
const PsxDevice *psx_device_at(uint32_t slot);
/* The first record in the slots with this name, null for none. */
const PsxDevice *psx_device_named(const char *name);
/* The record whose register window holds physical address addr, null for none. */
const PsxDevice *psx_device_for_address(uint32_t addr);

/* The VBlank hand-off, presentation and its drop: each record's member in slot order. */
void psx_devices_vblank(void);
void psx_devices_present(void);
void psx_devices_drop_present(void);

/* For a device's undecoded register accesses: counts the open-bus access; the read gives 0. */
uint32_t psx_bus_open_read(void);
void psx_bus_open_write(void);

/* The scheduler's view of the slots, kept current by psx_device_register: each member of the
 * records in slot order, empty slots and null members left out. */
typedef struct PsxDeviceLists {
  uint32_t advance_count;
  void (*advance[PSX_DEV_SLOTS])(uint32_t cycles);
  uint32_t event_count;
  uint32_t (*next_event[PSX_DEV_SLOTS])(void);
  uint32_t irq_count;
  uint32_t (*next_irq[PSX_DEV_SLOTS])(uint32_t i_mask);
  uint32_t service_count;
  void (*service[PSX_DEV_SLOTS])(void);
  uint32_t (*service_event[PSX_DEV_SLOTS])(void); /* next_event of the serviced records (may be null) */
  uint32_t kept_count;                            /* next_event of the records with event_kept */
  uint32_t (*kept_event[PSX_DEV_SLOTS])(void);
  uint32_t kept_slot[PSX_DEV_SLOTS];              /* their slots */
  uint32_t asked_count;                           /* next_event of the others */
  uint32_t (*asked_event[PSX_DEV_SLOTS])(void);
  uint32_t vblank_count;
  void (*vblank[PSX_DEV_SLOTS])(void);
  uint32_t present_count;
  void (*present[PSX_DEV_SLOTS])(void);
  uint32_t drop_present_count;
  void (*drop_present[PSX_DEV_SLOTS])(void);
} PsxDeviceLists;
const PsxDeviceLists *psx_device_lists(void);

/* ---- the scheduler's kept next events ---------------------------------------------------------- */

/* One bit per slot whose kept next event must be asked again at the scheduler's next look. */
extern uint32_t g_psx_dev_event_dirty;
#define PSX_DEV_EVENT_ALL 0xFFFFFFFFu

/* A device's state changed so that its next event (or, through it, another device's) may have
 * moved other than by the passing of time: the scheduler asks that slot again. slot_bit is the
 * value the board wrote to the record's event_bit (0: in no slot, nothing to ask). */
static inline void psx_device_event_changed(uint32_t slot_bit) { g_psx_dev_event_dirty |= slot_bit; }
/* Every slot asked again (resets, snapshot loads, a changed slot). */
static inline void psx_device_events_changed(void) { g_psx_dev_event_dirty = PSX_DEV_EVENT_ALL; }

/* Set before every register access. A device clears it for a write that moves no next event of
 * the devices asked at every look (SIO, CD-ROM); with no slot marked either, the service point
 * chosen just before the write then stands and is not chosen again. */
extern int32_t g_psx_dev_asked_touched;
static inline void psx_device_write_quiet(void) { g_psx_dev_asked_touched = 0; }

/* ---- register lanes: a narrow access to a 32-bit register ------------------------------------- */

/* The shift of the lane a byte or half-word access at physical address p selects. */
static inline uint32_t psx_lane_shift(uint32_t p, uint32_t width) {
  return width == 1 ? 8u * (p & 3u) : 16u * ((p >> 1) & 1u);
}
static inline uint32_t psx_lane_mask(uint32_t p, uint32_t width) {
  return (width == 1 ? 0xFFu : 0xFFFFu) << psx_lane_shift(p, width);
}
/* The lane of word that an access at p reads, in the low bits. */
static inline uint32_t psx_lane_of(uint32_t word, uint32_t p, uint32_t width) {
  return (word >> psx_lane_shift(p, width)) & (width == 1 ? 0xFFu : 0xFFFFu);
}
/* A narrow store's value shifted into its lane. */
static inline uint32_t psx_lane_value(uint32_t value, uint32_t p, uint32_t width) {
  return (value << psx_lane_shift(p, width)) & psx_lane_mask(p, width);
}
/* The word a store of width w at p drives on the 32-bit data bus: the register shifted by the
 * address's lane. A 32-bit register inside the CPU package latches all of it, whatever the width
 * (a byte store of 0x12345678 to a register's first byte writes 0x12345678). */
static inline uint32_t psx_bus_word(uint32_t value, uint32_t p, uint32_t width) {
  return width == 4 ? value : value << psx_lane_shift(p, width);
}
/* word with the lane at p replaced by a narrow store's value. */
static inline uint32_t psx_lane_merge(uint32_t word, uint32_t value, uint32_t p, uint32_t width) {
  return (word & ~psx_lane_mask(p, width)) | psx_lane_value(value, p, width);
}

#ifdef __cplusplus
}
#endif
#endif
