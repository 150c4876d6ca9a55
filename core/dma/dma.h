/* DMA controller: the seven channels at 0x1F801080-0x1F8010EF, DPCR and DICR, the transfers
 * between guest RAM and the MDEC, GPU, CD-ROM drive and SPU, the ordering-table fill, and the
 * GPU linked-list walker. Compiles as C and C++. */
#ifndef FERRULE_CORE_DMA_H
#define FERRULE_CORE_DMA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The DMA controller's device record (core/dma/dma_device.cpp) and its slot's event bit. */
extern const struct PsxDevice dma_device;
extern uint32_t dma_event_bit;

enum {
  DMA_CH_MDEC_IN = 0,
  DMA_CH_MDEC_OUT = 1,
  DMA_CH_GPU = 2,
  DMA_CH_CDROM = 3,
  DMA_CH_SPU = 4,
  DMA_CH_PIO = 5,
  DMA_CH_OTC = 6,
  DMA_CHANNELS = 7
};

#define DMA_REG_BASE   0x1F801080u
#define DMA_REG_DPCR   0x1F8010F0u
#define DMA_REG_DICR   0x1F8010F4u
#define DMA_DPCR_RESET 0x07654321u

/* CHCR bits that drive transfers. */
#define DMA_CHCR_FROM_RAM  0x00000001u /* direction: 1 RAM to device, 0 device to RAM */
#define DMA_CHCR_STEP_BACK 0x00000002u /* address decreases by 4 per word */
#define DMA_CHCR_SYNC_MASK 0x00000600u /* 0 immediate, 1 block, 2 linked list (3 as 0) */
#define DMA_CHCR_SYNC_SHIFT 9
#define DMA_CHCR_BUSY      0x01000000u /* start / busy */
#define DMA_CHCR_TRIGGER   0x10000000u

/* The snapshot payload (section 12). */
#define DMA_SNAPSHOT_BYTES 249u

/* Attribution of the data being moved, read by the memory bus. */
extern int32_t g_dma_exec_depth;     /* above 0 while the controller moves data or advances */
extern int32_t g_dma_cur_ch;         /* channel moving data, -1 when none */
extern uint32_t g_dma_cur_madr;      /* address of the word being moved */
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc;  /* last store pc when the moving channel was started */

void dma_init(void);

/* Register access: word reads and writes of the word-aligned physical address; byte and
 * half-word stores pass the value shifted into place and a mask of the written bits. */
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);

/* Scheduler hooks: advance by the elapsed cycles, and the next-event estimates (0xFFFFFFFF for
 * none): any internal event, any DMA interrupt, a DMA interrupt DICR would let through. */
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cycles_to_irq(uint32_t i_mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t i_mask);

/* 1 while a CD-ROM to RAM transfer is armed and enabled. */
int dma_cdrom_transfer_active(void);

/* Register values without side effects; DICR with its computed bit 31. */
uint32_t dma_get_dicr(void);
uint32_t dma_get_dpcr(void);

/* Snapshot section 12 (also used for state digests): one walk for both directions (a load is all
 * or nothing), and the size, write and read the container calls. */
struct PstCursor;
int dma_snapshot_walk(struct PstCursor *c, int loading);
uint32_t dma_snapshot_bytes(void);
void dma_snapshot_write(uint8_t *out);
int dma_snapshot_read(const uint8_t *in, int size);

/* ---- the linked-list walker ------------------------------------------------------------------
 * Knows nothing of the GPU: it reaches it only through the operations table. */

typedef struct DmaLinkedListWalker {
  uint8_t active;
  uint8_t state;          /* 1 fetch the next header, 2 send the node's words, 3 finish */
  uint8_t node_sent;      /* the last begin-node answer */
  uint8_t stopped_early;
  uint32_t start;
  uint32_t current;       /* current node address */
  uint32_t next;          /* low 24 bits of the header */
  uint32_t node_words;    /* header bits 24-31 */
  uint32_t countdown;     /* cycles to the next step */
  uint32_t nodes_visited;
  uint32_t node_limit;
  uint32_t words_read;    /* headers and payload */
  int32_t rank;           /* ordering-table rank: -1 at start, counts the empty nodes */
} DmaLinkedListWalker;

typedef struct DmaLinkedListOps {
  uint32_t (*resolve_address)(void *ctx, uint32_t address);
  uint32_t (*read_word)(void *ctx, uint32_t address);
  int (*begin_node)(void *ctx, uint32_t node, uint32_t words); /* nonzero: send the node */
  void (*emit_word)(void *ctx, uint32_t address, uint32_t word);
  void (*complete)(void *ctx, int stopped_early);
  /* Optional: sends up to count payload words at once, the first one read at address and the
   * rest where the walker would read them after it; returns how many it sent (0: none, the
   * walker reads and emits the next word itself). */
  uint32_t (*emit_run)(void *ctx, uint32_t address, uint32_t count);
} DmaLinkedListOps;

#define DMA_LL_NODE_LIMIT 0x40000u
#define DMA_LL_END        0xFFFFFFu

void dma_gpu_ll_start(DmaLinkedListWalker *w, uint32_t address, uint32_t node_limit);
void dma_gpu_ll_cancel(DmaLinkedListWalker *w);
uint32_t dma_gpu_ll_cycles_to_event(const DmaLinkedListWalker *w);
void dma_gpu_ll_advance(DmaLinkedListWalker *w, uint32_t cycles, const DmaLinkedListOps *ops, void *ctx);

/* ---- diagnostics ------------------------------------------------------------------------------
 * The rings are allocated when their first record is made; until then they cost nothing and the
 * accessors hand back a null ring. */

#define DMA_TRACE_SLOTS   16384u  /* slot = seq & (DMA_TRACE_SLOTS - 1) */
#define DMA_CDHIST_SLOTS  8192u
#define DMA_CDHIST_WORDS  16u
#define CD_DMA_LOG_SLOTS  65536u

typedef struct DmaTraceRecord {
  uint64_t seq;
  uint32_t frame;
  uint32_t kind; /* 'S' start, 'W' DICR write, 'C' completion */
  uint32_t channel;
  uint32_t words;
  uint32_t madr, bcr, chcr;
  uint32_t dpcr;
  uint32_t dicr_before, dicr_after;
  uint32_t i_stat_before, i_stat_after;
  uint32_t func, pc;
} DmaTraceRecord;

typedef struct DmaCdromHistoryRecord {
  uint64_t seq;
  uint32_t frame_start, frame_end;
  uint32_t start_addr, final_addr;
  uint32_t requested_words, moved_words;
  uint32_t bcr, chcr, dpcr;
  uint32_t dicr_start, dicr_end;
  uint32_t i_stat_start, i_stat_end;
  uint32_t func, pc;
  int32_t lba, sector_size, sector_read_pos_start, sector_read_pos_end;
  uint8_t mode, sector_available_start, sector_available_end, completed;
  uint8_t first_count, last_count;
  uint32_t first_words[DMA_CDHIST_WORDS];
  uint32_t last_words[DMA_CDHIST_WORDS]; /* oldest first */
} DmaCdromHistoryRecord;

typedef struct DmaDebugChannel {
  uint32_t madr, bcr, chcr;
  uint32_t active;          /* a paced transfer, walk or delayed completion is pending */
  uint32_t remaining_words;
  uint32_t cycles_accum;    /* banked cycles of a paced transfer, else cycles left */
} DmaDebugChannel;

typedef struct DmaDebugState {
  uint32_t dpcr, dicr;
  DmaDebugChannel ch[DMA_CHANNELS];
} DmaDebugState;

/* Number of records made; *ring (optional) gets the ring, null before the first record. */
uint64_t dma_debug_get_trace(const DmaTraceRecord **ring);
void dma_debug_clear_trace(void);
uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryRecord **ring);
void dma_debug_clear_cdrom_history(void);
void dma_debug_get_state(DmaDebugState *out);

/* The CD-ROM load log: one record per forward CD-ROM transfer below 0x1C0000 with a valid LBA. */
uint32_t cd_dma_log_get_total(void);
/* Copies record index when it is among the last CD_DMA_LOG_SLOTS written; else *lba = -1. */
void cd_dma_log_get_entry(uint32_t index, int32_t *lba, uint32_t *dest, uint32_t *size);

#ifdef __cplusplus
}
#endif
#endif
