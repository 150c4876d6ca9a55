// The DMA controller's state and the helpers its source files share (registers and transfers,
// linked-list walker, snapshot, diagnostics). C++ only; not part of the module's interface.
#pragma once

#include <cstdint>

#include "core/dma/dma.h"
#include "core/dma/dma_devices.h"

struct DmaChannel {
  uint32_t madr; // stored as written; used masked with 0x1FFFFC
  uint32_t bcr;  // bits 0-15 block size, 16-31 block count
  uint32_t chcr;
};

// A transfer paced by guest cycles (MDEC in and out, CD-ROM).
struct DmaAsyncTransfer {
  uint8_t active;
  uint8_t started;     // kept in snapshots only
  uint32_t total;      // words
  uint32_t remaining;  // words
  uint32_t banked;     // cycles paid for, not yet spent on words (saturating)
  uint32_t start;      // CD-ROM: MADR & 0x1FFFFC at the start; 0 for the MDEC
};

// Completion reported some cycles after the data moved (GPU block modes, SPU).
struct DmaDelayedCompletion {
  uint8_t active;
  uint32_t words;
  uint32_t cycles_left;
};

struct DmaState {
  DmaChannel channels[DMA_CHANNELS];
  uint32_t dpcr;
  uint32_t dicr; // as stored: bit 31 is computed on reads
  DmaAsyncTransfer mdec_async[2];
  DmaAsyncTransfer cdrom_async;
  DmaLinkedListWalker gpu_linked_list;
  DmaDelayedCompletion delayed_complete[DMA_CHANNELS];
};

extern DmaState dma_state;
extern const DmaDeviceTable *dma_dev;

constexpr uint32_t kDmaAddrMask = 0x1FFFFCu;

// DICR fields.
constexpr uint32_t kDicrLowBits = 0x0000007Fu;  // stored as written
constexpr uint32_t kDicrForce = 0x00008000u;    // force interrupt
constexpr uint32_t kDicrEnables = 0x007F0000u;  // per-channel interrupt enable
constexpr uint32_t kDicrMaster = 0x00800000u;   // master enable
constexpr uint32_t kDicrFlags = 0x7F000000u;    // per-channel flags, cleared by writing 1
constexpr uint32_t kDicrMasterFlag = 0x80000000u;

// Diagnostics (core/dma/dma_diag.cpp); each record is made only once its ring exists or can be made.
void dma_diag_reset();
void dma_trace_record(char kind, int ch, uint32_t words, uint32_t dicr_before, uint32_t i_stat_before);
void dma_cdhist_open();
void dma_cdhist_word(uint32_t word);
void dma_cdhist_close(bool completed);
void dma_cdlog_append(int32_t lba, uint32_t dest, uint32_t length);
