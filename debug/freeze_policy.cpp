// Wedge kinds, the classifier over two beats about 1.9 s apart, and the dump policy: one written
// dump per class (hard: hard_freeze; soft: the other three) in a run, an episode per stretch of
// unhealthy beats, nothing at all once a fatal reason is set.
#include "debug/freeze_heartbeat.h"

namespace {

constexpr uint64_t kStormPerFrame = 20000;  // re-entry blocks per frame above which it is a storm
constexpr uint64_t kSlowFrames = 10;        // fewer frames than this in 1.9 s is slow

bool is_wedge(uint32_t kind) {
  return kind == WEDGE_HARD_FREEZE || kind == WEDGE_REENTRY_STORM || kind == WEDGE_SLOW_FRAMES ||
         kind == WEDGE_SPIN_FREEZE;
}

void end_episode(FreezeDumpPolicy *p) {
  p->healthy_run = 0;
  p->episode_kind = 0;
  p->episode_active = 0;
}

// A request of the kind's class: 1 when it may dump, else the event is counted as suppressed.
int request(FreezeDumpPolicy *p, uint32_t kind) {
  bool hard = kind == WEDGE_HARD_FREEZE;
  if (hard ? p->hard_spent : p->soft_spent) {
    ++p->suppressed;
    return 0;
  }
  p->pending_kind = kind;
  return 1;
}

}  // namespace

extern "C" {

const char *freeze_wedge_kind_name(uint32_t kind) {
  switch (kind) {
    case WEDGE_HEALTHY: return "healthy";
    case WEDGE_HARD_FREEZE: return "hard_freeze";
    case WEDGE_REENTRY_STORM: return "reentry_storm";
    case WEDGE_SLOW_FRAMES: return "slow_frames";
    case WEDGE_FATAL: return "fatal";
    case WEDGE_SPIN_FREEZE: return "spin_freeze";
    default: return "unknown";
  }
}

uint32_t freeze_classify(const FreezeBeat *now, const FreezeBeat *then) {
  const uint64_t now_frames = now->frame + now->rewound, then_frames = then->frame + then->rewound;
  if (now_frames <= then_frames) return WEDGE_HARD_FREEZE;
  uint64_t df = now_frames - then_frames;
  if (now->exc_re >= then->exc_re && (now->exc_re - then->exc_re) / df > kStormPerFrame) return WEDGE_REENTRY_STORM;
  if (df < kSlowFrames) return WEDGE_SLOW_FRAMES;
  if (now->cur_fn == then->cur_fn && now->store_pc == then->store_pc && now->dirty_insns == then->dirty_insns)
    return WEDGE_SPIN_FREEZE;
  return WEDGE_HEALTHY;
}

uint32_t freeze_confirm_spin(uint32_t kind, const FreezeBeat *const *w, int count) {
  if (kind != WEDGE_SPIN_FREEZE || count < 2) return kind;
  const FreezeBeat &then = *w[0], &now = *w[count - 1];
  if (now.frame + now.rewound < then.frame + then.rewound + FREEZE_SPIN_MIN_FRAMES) return WEDGE_HEALTHY;
  for (int i = 1; i < count - 1; ++i)
    if (w[i]->cur_fn != then.cur_fn || w[i]->store_pc != then.store_pc || w[i]->dirty_insns != then.dirty_insns)
      return WEDGE_HEALTHY;
  return kind;
}

int freeze_dump_policy_observe(FreezeDumpPolicy *p, uint32_t kind, int fatal) {
  if (!p || fatal) return 0;
  if (is_wedge(kind)) {
    p->healthy_run = 0;
    if (p->episode_active) {
      // Only a turn into a hard freeze asks again, for the other class.
      if (kind != WEDGE_HARD_FREEZE || p->episode_kind == WEDGE_HARD_FREEZE) return 0;
      p->episode_kind = WEDGE_HARD_FREEZE;
      return request(p, kind);
    }
    p->episode_active = 1;
    p->episode_kind = kind;
    return request(p, kind);
  }
  if (kind == WEDGE_HEALTHY && p->episode_active) {
    if (++p->healthy_run >= FREEZE_EPISODE_END_BEATS) end_episode(p);
  }
  return 0;
}

void freeze_dump_policy_record_result(FreezeDumpPolicy *p, int written) {
  if (!p || p->pending_kind == 0) return;
  bool hard = p->pending_kind == WEDGE_HARD_FREEZE;
  p->pending_kind = 0;
  if (written) {
    (hard ? p->hard_spent : p->soft_spent) = 1;
    ++p->written;
    return;
  }
  ++p->failed;
  uint32_t &failures = hard ? p->hard_failures : p->soft_failures;
  if (++failures > FREEZE_CLASS_FAILURE_LIMIT) (hard ? p->hard_spent : p->soft_spent) = 1;
  end_episode(p);
}
}
