// The host frontend's half of the OpenGL renderer's presentation: the record it calls up through.
#include "render/gl_host.h"

#include "debug/png_writer.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_game_menu.h"
#include "frontend/host_osd.h"
#include "frontend/latency_ring.h"
#include "frontend/present_shot.h"
#include "frontend/psx_rewind.h"
#include "frontend/psx_savestate_menu.h"

namespace {

// Connects the OpenGL renderer to the frontend by filling gl_host, its record of function
// pointers. The schedule entries are lambdas bound to this one schedule, so callers pass times and
// rates while the state between begin, next and end stays here.
FrameInterpolationSchedule s_schedule{};

}  // namespace

extern "C" void gl_host_connect(void) {
  // The record is assigned as a whole, so an entry left out of the list is reset instead of
  // keeping an older value. The save-state menu's entry gets host_modal_overlay_image, which also
  // answers for the settings overlay. The lambdas capture nothing, which lets them become plain
  // function pointers.
  gl_host = GlHostServices{
      .osd_needs_present = host_osd_needs_present,
      .osd_image = host_osd_image,
      .osd_volume_image = host_osd_volume_image,
      .rewind_overlay_image = psx_rewind_overlay_image,
      .rewind_slide = psx_rewind_slide,
      .savestate_menu_overlay_image = host_modal_overlay_image,
      .osd_present_done = host_osd_present_done,
      .vsync_owns_cadence = psx_present_vsync_owns_cadence,
      .latency_mark = latency_ring_mark,
      .shot_take = present_shot_take,
      .shot_done = present_shot_done,
      .png_save = png_save_rgb,
      .schedule_reset = [] { frame_interpolation_schedule_reset(&s_schedule); },
      .schedule_begin = [](uint64_t now, uint64_t tps, double guest, double display) {
        return frame_interpolation_schedule_begin(&s_schedule, now, tps, guest, display);
      },
      .schedule_next = [](uint64_t now, uint64_t *when, float *alpha) {
        return frame_interpolation_schedule_next(&s_schedule, now, when, alpha);
      },
      .schedule_end = [] { return frame_interpolation_schedule_end(&s_schedule); },
      .perf_counter = psx_host_perf_counter,
      .perf_frequency = psx_host_perf_frequency,
      .sleep_ms = psx_host_sleep_ms,
  };
}
