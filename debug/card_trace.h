/* Memory-card debug records: a summary of the first 32 completed sector reads, and a log of the
 * guest RAM writes that store bytes the guest just read from a card. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_CARD_TRACE_H
#define FERRULE_DEBUG_CARD_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CARD_READ_SUMMARY_MAX 32u
#define CARD_DATA_WRITES_MAX  4096u

typedef struct CardReadSummaryEntry {
  uint64_t seq;
  uint64_t cyc;
  uint32_t current_func;
  uint32_t last_store_pc;
  uint16_t sector;
  uint8_t slot;
  uint8_t cmd;
  uint8_t checksum;
  uint8_t data_idx;
  uint32_t dest_ram;
  uint8_t data_peek[16];
} CardReadSummaryEntry;

typedef struct CardDataWriteEntry {
  uint64_t seq;
  uint64_t cyc;
  uint32_t addr; /* RAM offset written */
  uint32_t store_pc;
  uint32_t func;
  uint32_t value;
  uint16_t mc_state;
  uint8_t mc_idx;
  uint8_t width;
  uint8_t slot;
} CardDataWriteEntry;

/* The card's byte handler, once per completed read command. */
void card_read_summary_record(uint8_t slot, uint8_t cmd, uint16_t sector, uint8_t checksum,
                              uint8_t data_idx, const uint8_t *data);
uint32_t card_read_summary_get(const CardReadSummaryEntry **entries);
void card_read_summary_reset(void);
void card_read_summary_set_dest(uint32_t dest);

/* The port's data-register read during a sector read's data phase: watch for the next RAM write
 * of this byte. */
void card_data_writes_arm(uint8_t value, uint16_t state, uint8_t idx, uint8_t slot);
/* The bus, for every guest RAM write; 1 when it recorded the write. */
int card_data_writes_check(uint32_t ram_offset, uint32_t value, uint8_t width);
uint32_t card_data_writes_get(const CardDataWriteEntry **ring, uint64_t *total, uint32_t *head);
void card_data_writes_reset(void);

#ifdef __cplusplus
}
#endif
#endif
