// The debug server's stores as the freeze dumps show them (the other stores' writers come with
// the traces that keep them).
#include "debug/debug_commands.h"
#include "debug/freeze_dump_stores.h"

extern "C" void debug_server_freeze_dump_frame_history_json(FreezeDumpFile *f, uint32_t cap) {
  if (!f) return;
  const FrameHistoryRecord *h = debug_frame_history();
  const uint64_t count = h ? debug_frame_history_count() : 0;
  freeze_dump_puts(f, "[");
  if (count && cap) {
    uint64_t first = 0;
    const uint64_t n = freeze_dump_numbered_window(count, FRAME_HISTORY_SIZE, cap, &first);
    const char *sep = "";
    for (uint64_t i = first; i < first + n; ++i) {
      const FrameHistoryRecord &r = h[i % FRAME_HISTORY_SIZE];
      if (r.frame != (uint32_t)i) continue;  // a slot not (yet) holding frame i
      char func[sizeof r.last_func];
      size_t k = 0;
      for (; k + 1 < sizeof func && r.last_func[k]; ++k)  // a byte that would break the JSON shows as '?'
        func[k] = (r.last_func[k] == '"' || r.last_func[k] == '\\' || (unsigned char)r.last_func[k] < 0x20)
                      ? '?' : r.last_func[k];
      func[k] = '\0';
      freeze_dump_printf(f,
                         "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\","
                         "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
                         "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                         "\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                         sep, r.frame, r.verify, r.cop0_sr, r.cop0_cause, r.cop0_epc, r.i_stat, r.i_mask,
                         r.pad_buttons, r.sio_stat, r.sio_ctrl, r.dispatch_count,
                         (unsigned long long)r.total_dispatches, r.disp_x, r.disp_y, r.disp_w, r.disp_h,
                         (unsigned)r.disp_disabled, func);
      sep = ",";
    }
  }
  freeze_dump_puts(f, "]");
}
