// The hardware event ring.
#include "debug/event_ring.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "platform/platform.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/overlay_loader.h"

namespace {

// Events go into a static ring under an ever-growing sequence number, whose low 16 bits choose the
// slot. Recording fills in the machine state around the event by itself, so callers pass just the
// kind and its details. Readers work out from the running total which numbers are still held, and
// both JSON dumps walk that range oldest first through one shared formatter.
EventRingEntry s_ring[EVENT_RING_SIZE];
uint64_t s_seq;

// The table is indexed by the event kind, so its order must follow the enum in the header. A kind
// past the end reads as NONE.
const char *kind_name(unsigned kind) {
  static const char *const names[] = {"NONE",     "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE",
                                      "ISTAT_CHANGE", "DMA_KICK", "DMA_DONE", "MODE",
                                      "DMA_SCHED", "ENQ",         "DEQ"};
  return kind < sizeof names / sizeof names[0] ? names[kind] : "NONE";
}

const char *mode_name(unsigned mode) {
  switch (mode) {
  case EV_MODE_STATIC: return "STATIC";
  case EV_MODE_NATIVE_OVERLAY: return "NATIVE_OVERLAY";
  case EV_MODE_INTERP: return "INTERP";
  default: return "UNKNOWN";
  }
}

// The strings are all fixed names and the numbers have bounded widths, so nothing needs escaping
// and an event stays well below the 512 bytes both dumps reserve. The file dump relies on this
// when it appends the returned length unchecked.
int format_event(char *out, size_t cap, const EventRingEntry &e) {
  return snprintf(out, cap,
                  "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\","
                  "\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                  "\"detail\":%u,\"aux\":\"0x%08X\"}",
                  (unsigned long long)e.seq, (unsigned long long)e.cycle, kind_name(e.kind),
                  mode_name(e.mode), e.pc, e.func, e.ovl, e.istat, e.imask, (unsigned)e.detail, e.aux);
}

// First sequence number of the last want events: with 70000 recorded and the full ring wanted it
// is 4464, with 100 recorded and 256 wanted it is 0.
uint64_t first_held(uint64_t total, uint64_t want) {
  if (want > EVENT_RING_SIZE) want = EVENT_RING_SIZE;
  return total > want ? total - want : 0;
}

}  // namespace

extern "C" {

int event_ring_record_aux(int kind, int detail, uint32_t aux) {
  uint64_t n = s_seq++;
  EventRingEntry &e = s_ring[n & (EVENT_RING_SIZE - 1)];
  e.seq = n;
  e.cycle = psx_get_cycle_count();
  e.pc = g_debug_last_store_pc;
  e.func = g_debug_current_func_addr;
  uint32_t ovl = overlay_loader_get_inprogress();
  e.ovl = ovl;
  e.aux = aux;
  e.kind = (uint16_t)kind;
  e.istat = i_stat;
  e.imask = i_mask;
  // A native overlay in progress takes precedence over an active interpreter; static code is what
  // remains when neither runs.
  int mode = ovl ? EV_MODE_NATIVE_OVERLAY : dirty_ram_interp_is_active() ? EV_MODE_INTERP : EV_MODE_STATIC;
  e.mode = (uint8_t)mode;
  e.detail = (uint8_t)detail;
  return mode;
}

int event_ring_record(int kind, int detail) { return event_ring_record_aux(kind, detail, 0); }

void event_ring_clear(void) {
  // Slots past the count were never written since the last clear, so they are zero already.
  uint64_t used = s_seq < EVENT_RING_SIZE ? s_seq : EVENT_RING_SIZE;
  std::memset(s_ring, 0, (size_t)used * sizeof s_ring[0]);
  s_seq = 0;
}

uint64_t event_ring_total(void) { return s_seq; }

const EventRingEntry *event_ring_get(uint64_t seq) {
  // The first test keeps the subtraction from wrapping. After 70000 events number 4464 is exactly
  // 65536 back and still held, while 4463 has been overwritten.
  if (seq >= s_seq || s_seq - seq > EVENT_RING_SIZE) return nullptr;
  return &s_ring[seq & (EVENT_RING_SIZE - 1)];
}

uint32_t event_ring_dump_file(const char *path) {
  const char *name = path ? path : "event_ring.json";
  // Composed whole, then written through a temporary renamed into place: a failed dump leaves
  // an older file as it was.
  uint64_t total = s_seq;
  uint32_t written = 0;
  std::string out = "[";
  char text[512];
  for (uint64_t seq = first_held(total, EVENT_RING_SIZE); seq < total; ++seq) {
    int n = format_event(text, sizeof text, s_ring[seq & (EVENT_RING_SIZE - 1)]);
    if (written) out += ",\n";
    out.append(text, (size_t)n);
    ++written;
  }
  out += "]\n";
  const int err = plat_write_file_nofollow(name, out.data(), out.size());
  if (err != 0) {
    std::fprintf(stderr, "ferrule: event ring dump to %s failed: %s\n", name, std::strerror(err));
    return (uint32_t)-1;
  }
  return written;
}

int event_ring_dump_json(char *buf, int size, int count) {
  if (!buf || size <= 0) return 0;
  if (count <= 0) count = 256;
  uint64_t total = s_seq;
  int len = snprintf(buf, (size_t)size, "{\"total\":%llu,\"events\":[", (unsigned long long)total);
  // A buffer too small for the opening text gets an empty string rather than a cut one.
  if (len < 0 || len >= size) {
    buf[0] = '\0';
    return 0;
  }
  char text[512];
  bool first = true;
  for (uint64_t seq = first_held(total, (uint64_t)count); seq < total; ++seq) {
    // The reserve covers one more event of up to 511 characters, its comma and the closing
    // brackets. When space runs out the walk stops early, so the newest of the chosen events are
    // the ones left out.
    if (len >= size - 600) break;
    format_event(text, sizeof text, s_ring[seq & (EVENT_RING_SIZE - 1)]);
    len += snprintf(buf + len, (size_t)(size - len), "%s%s", first ? "" : ",", text);
    first = false;
  }
  // Two characters and the terminator make the 3.
  if (len + 3 <= size) len += snprintf(buf + len, (size_t)(size - len), "]}");
  return len;
}
}
