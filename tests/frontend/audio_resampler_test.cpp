// The resampling audio buffer: its set-up codes and table, real signals through it (constant,
// sines at both rate pairs), priming, starvation and overflow, the output limits, and the fill
// controller against producers slightly faster and slower than the consumer, and the settle after
// a fast-forward.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "frontend/audio_resampler.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

RabConfig config(double in_rate, double out_rate, int channels = 2) {
  RabConfig c;
  rab_config_defaults(&c);
  c.in_rate = in_rate;
  c.out_rate = out_rate;
  c.channels = channels;
  return c;
}

// Owns a state and frees it.
struct Rab {
  RabState st{};
  explicit Rab(const RabConfig &c) { EXPECT_EQ(rab_init(&st, &c), 0); }
  ~Rab() { rab_free(&st); }
  void push(const std::vector<int16_t> &v) { rab_push(&st, v.data(), (int)(v.size() / st.cfg.channels)); }
  std::vector<int16_t> pull(int frames) {
    std::vector<int16_t> v((size_t)frames * st.cfg.channels);
    rab_pull(&st, v.data(), frames);
    return v;
  }
};

std::vector<int16_t> constant(int frames, int16_t l, int16_t r) {
  std::vector<int16_t> v;
  for (int i = 0; i < frames; i++) {
    v.push_back(l);
    v.push_back(r);
  }
  return v;
}

// A stereo sine, the right channel at half the level; phase continues from `start`.
std::vector<int16_t> sine(int frames, double hz, double rate, double amp, int64_t start = 0) {
  std::vector<int16_t> v;
  for (int i = 0; i < frames; i++) {
    const double s = std::sin(2 * kPi * hz * (double)(start + i) / rate);
    v.push_back((int16_t)std::lrint(amp * s));
    v.push_back((int16_t)std::lrint(amp * 0.5 * s));
  }
  return v;
}

// Level of a tone at hz in one channel (Goertzel over the whole block), as an amplitude.
double tone_level(const std::vector<int16_t> &v, int ch, double hz, double rate) {
  const size_t n = v.size() / 2;
  const double w = 2 * kPi * hz / rate, k = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; i++) {
    const double s = v[2 * i + ch] + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
  return 2 * std::sqrt(re * re + im * im) / (double)n;
}

// Frequency from the rising zero crossings (interpolated) of one channel.
double zero_cross_hz(const std::vector<int16_t> &v, int ch, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < v.size() / 2; i++) {
    const double a = v[2 * (i - 1) + ch], b = v[2 * i + ch];
    if (a < 0 && b >= 0) {
      const double t = (double)(i - 1) + (-a) / (b - a);
      if (first < 0)
        first = t;
      last = t;
      crossings++;
    }
  }
  return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

double rms(const std::vector<int16_t> &v, int ch) {
  double sum = 0;
  const size_t n = v.size() / 2;
  for (size_t i = 0; i < n; i++)
    sum += (double)v[2 * i + ch] * v[2 * i + ch];
  return std::sqrt(sum / (double)n);
}

// Streams `seconds` of output: the producer pushes `src` in bursts whenever it is less than `ahead`
// seconds ahead of the consumer, which pulls 512 frames at a time. Returns the output.
std::vector<int16_t> stream(Rab &r, const std::vector<int16_t> &src, double seconds, double ahead = 0.2,
                            int burst = 735) {
  const int ch = r.st.cfg.channels;
  const double in = r.st.cfg.in_rate, out_rate = r.st.cfg.out_rate;
  const size_t src_frames = src.size() / ch;
  size_t next = 0;
  double t_prod = 0, t_cons = 0;
  std::vector<int16_t> out, buf(512 * (size_t)ch);
  while (t_cons < seconds) {
    if (t_prod <= t_cons + ahead && next < src_frames) {
      const int n = (int)std::min<size_t>((size_t)burst, src_frames - next);
      rab_push(&r.st, src.data() + next * ch, n);
      next += (size_t)n;
      t_prod += n / in;
    } else {
      rab_pull(&r.st, buf.data(), 512);
      out.insert(out.end(), buf.begin(), buf.end());
      t_cons += 512 / out_rate;
    }
  }
  return out;
}

// The frames of a block from `from` on.
std::vector<int16_t> tail(const std::vector<int16_t> &v, size_t from_frame, int ch = 2) {
  return std::vector<int16_t>(v.begin() + (ptrdiff_t)(from_frame * ch), v.end());
}

TEST(RabInit, CodesInOrder) {
  struct Case {
    const char *what;
    void (*edit)(RabConfig &);
    int code;
  };
  const Case cases[] = {
      {"defaults", [](RabConfig &) {}, 0},
      {"mono", [](RabConfig &c) { c.channels = 1; }, 0},
      {"channels 0", [](RabConfig &c) { c.channels = 0; }, 2},
      {"channels 3", [](RabConfig &c) { c.channels = 3; }, 2},
      {"taps 33", [](RabConfig &c) { c.taps = 33; }, 3},
      {"taps 2", [](RabConfig &c) { c.taps = 2; }, 3},
      {"taps 4", [](RabConfig &c) { c.taps = 4; }, 0},
      {"phases 8", [](RabConfig &c) { c.phases = 8; }, 4},
      {"phases 16", [](RabConfig &c) { c.phases = 16; }, 0},
      {"out_rate 0", [](RabConfig &c) { c.out_rate = 0; }, 5},
      {"in_rate negative", [](RabConfig &c) { c.in_rate = -44100; }, 5},
      {"in_rate NaN", [](RabConfig &c) { c.in_rate = std::nan(""); }, 5},
      {"channels before taps", [](RabConfig &c) { c.channels = 3, c.taps = 33; }, 2},
      {"taps before phases and rate", [](RabConfig &c) { c.taps = 5, c.phases = 1, c.out_rate = 0; }, 3},
      {"a ring too large to allocate", [](RabConfig &c) { c.max_ms = 1e15; }, 7},
  };
  for (const Case &k : cases) {
    RabConfig c = config(44100, 48000);
    k.edit(c);
    RabState st{};
    EXPECT_EQ(rab_init(&st, &c), k.code) << k.what;
    if (k.code == 7) {
      EXPECT_EQ(st.table, nullptr) << "the table is freed again";
      EXPECT_EQ(st.cfg.max_ms, 1e15) << "the state holds the configuration";
    }
    rab_free(&st);
    EXPECT_EQ(st.table, nullptr);
    EXPECT_EQ(st.ring, nullptr);
  }
  RabConfig c = config(44100, 48000);
  RabState st{};
  EXPECT_EQ(rab_init(nullptr, &c), 1);
  EXPECT_EQ(rab_init(&st, nullptr), 1);
  rab_free(nullptr);
}

TEST(RabInit, DeviceSetupShape) {
  Rab r(config(44100, 48000));
  EXPECT_EQ(r.st.capacity, 12382);
  EXPECT_EQ(r.st.half_taps, 16);
  EXPECT_DOUBLE_EQ(r.st.read_pos, 15.0);
  EXPECT_DOUBLE_EQ(r.st.step, 0.91875);
  EXPECT_EQ(r.st.primed, 0);
  EXPECT_EQ(r.st.gain, 0.0);
}

// Phase 0 of the table is a Blackman-windowed sinc of cut-off c up to its DC scaling; the ratio of
// each tap to the centre tap (x = 0, window 1, sinc c) shows c.
void expect_cutoff(double in_rate, double out_rate, double c) {
  Rab r(config(in_rate, out_rate));
  const int half = r.st.half_taps, taps = r.st.cfg.taps;
  const float centre = r.st.table[half - 1];
  double sum = 0;
  for (int k = 0; k < taps; k++)
    sum += r.st.table[k];
  EXPECT_NEAR(sum, 1.0, 1e-5) << "unity gain at DC";
  for (int k = 0; k < taps; k++) {
    const double x = k + 1 - half;
    const double a = kPi * (x / half + 1);
    const double w = (x / half <= -1 || x / half >= 1) ? 0 : 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2 * a);
    const double s = x == 0 ? c : std::sin(kPi * x * c) / (kPi * x * c) * c;
    EXPECT_NEAR(r.st.table[k] / centre, w * s / c, 1e-5) << "tap " << k << " at " << in_rate << " -> " << out_rate;
  }
}

TEST(RabInit, CutoffFollowsTheRates) {
  expect_cutoff(44100, 48000, 0.92);
  expect_cutoff(48000, 44100, 0.92 * 44100 / 48000);
  expect_cutoff(48000, 48000, 0.92);
}

TEST(RabSignal, ConstantPassesThroughAfterTheFade) {
  Rab r(config(48000, 48000));
  const std::vector<int16_t> out = stream(r, constant(48000, 10000, -20000), 0.6);
  // The fade-in takes 3 ms (144 frames) and rises steadily.
  EXPECT_LT(std::abs(out[0]), 100);
  for (int i = 1; i < 144; i++)
    EXPECT_GE(out[2 * i], out[2 * i - 2]) << i;
  for (size_t i = 144; i < out.size() / 2; i++) {
    ASSERT_NEAR(out[2 * i], 10000, 1) << i;
    ASSERT_NEAR(out[2 * i + 1], -20000, 1) << i;
  }
}

TEST(RabSignal, SineKeepsFrequencyAndLevel) {
  struct Case {
    double in, out, hz;
  };
  for (const Case k : {Case{44100, 48000, 1000}, Case{48000, 44100, 1000}, Case{44100, 48000, 9000},
                       Case{44100, 44100, 440}}) {
    Rab r(config(k.in, k.out));
    // The producer keeps the fill at the target, so the correction stays near 0.
    const std::vector<int16_t> all = stream(r, sine((int)k.in * 2, k.hz, k.in, 16000), 1.1, 0.18, 128);
    const std::vector<int16_t> out = tail(all, (size_t)(k.out * 0.1)); // after priming and the fade
    EXPECT_LT(std::abs(r.st.corr), 0.0005);
    for (int ch = 0; ch < 2; ch++) {
      const double amp = ch ? 8000 : 16000;
      EXPECT_NEAR(zero_cross_hz(out, ch, k.out), k.hz, k.hz * 0.001) << k.in << " -> " << k.out << " " << k.hz;
      EXPECT_NEAR(rms(out, ch), amp / std::sqrt(2.0), amp * 0.01);
      // Nothing but the tone: no images or aliases of it.
      for (double other : {k.hz * 0.5, k.hz * 1.5, k.out - k.hz, k.in - k.hz})
        if (other < k.out / 2) {
          EXPECT_LT(tone_level(out, ch, other, k.out), amp * 0.005) << other;
        }
    }
    RabStats s;
    rab_get_stats(&r.st, &s);
    EXPECT_EQ(s.starved_frames, 0u);
    EXPECT_EQ(s.overflow_drops, 0u);
  }
}

TEST(RabSignal, MonoSine) {
  Rab r(config(44100, 48000, 1));
  std::vector<int16_t> in;
  for (int i = 0; i < 44100; i++)
    in.push_back((int16_t)std::lrint(12000 * std::sin(2 * kPi * 1000 * i / 44100.0)));
  const std::vector<int16_t> out = tail(stream(r, in, 0.7, 0.18, 128), 4800, 1);
  std::vector<int16_t> stereo;
  for (int16_t s : out) {
    stereo.push_back(s);
    stereo.push_back(0);
  }
  EXPECT_NEAR(zero_cross_hz(stereo, 0, 48000), 1000, 1);
  EXPECT_NEAR(rms(stereo, 0), 12000 / std::sqrt(2.0), 120);
}

TEST(RabPriming, SilenceBeforeTheTarget) {
  Rab r(config(48000, 48000));
  r.push(constant(8600, 5000, 5000)); // 179.2 ms
  const std::vector<int16_t> out = r.pull(4000);
  for (int16_t s : out)
    ASSERT_EQ(s, 0);
  RabStats s;
  rab_get_stats(&r.st, &s);
  EXPECT_EQ(s.starved_frames, 0u);
  EXPECT_EQ(r.st.primed, 0);
  EXPECT_DOUBLE_EQ(r.st.read_pos, 15.0) << "nothing consumed";
  r.push(constant(100, 5000, 5000)); // 181.25 ms
  r.pull(1);
  EXPECT_EQ(r.st.primed, 1);
}

TEST(RabPriming, StarvationFadesOutAndResumesWhereItStopped) {
  Rab r(config(48000, 48000));
  r.push(constant(9000, 8000, 8000));
  r.pull(9000 - 16); // everything the filter can reach
  const double stopped = r.st.read_pos;
  std::vector<int16_t> out = r.pull(300);
  EXPECT_EQ(r.st.read_pos, stopped);
  RabStats s;
  rab_get_stats(&r.st, &s);
  EXPECT_GE(s.starved_frames, 290u);
  EXPECT_NE(out[0], 0) << "fades from the held value";
  for (int i = 144; i < 300; i++)
    ASSERT_EQ(out[2 * i], 0) << i;
  // Priming is never undone: a little data plays at once, fading in again.
  r.push(constant(100, 8000, 8000));
  out = r.pull(50);
  EXPECT_GT(out[2 * 49], 0);
  EXPECT_GT(r.st.read_pos, stopped);
}

TEST(RabLimits, OverflowDropsTheOldest) {
  Rab r(config(44100, 48000));
  const int n = 20000;
  r.push(sine(n, 500, 44100, 1000));
  RabStats s;
  rab_get_stats(&r.st, &s);
  EXPECT_EQ(s.frames_pushed, (uint64_t)n);
  // The read position starts 15 frames in; once the fill reaches capacity - 1 each frame drops one.
  EXPECT_EQ(s.overflow_drops, (uint64_t)(n - r.st.capacity - 14));
  const double ring_ms = (double)r.st.capacity * 1000 / 44100;
  EXPECT_LT(rab_fill_ms(&r.st), ring_ms);
  EXPECT_GT(rab_fill_ms(&r.st), ring_ms - 0.1);
  // The newest frames survive: what plays next is the input from n - (capacity - 1) on.
  const std::vector<int16_t> ref = sine(n, 500, 44100, 1000);
  const int64_t first = (int64_t)std::floor(r.st.read_pos);
  EXPECT_EQ(first, n - (r.st.capacity - 1));
  EXPECT_EQ(r.st.ring[(first % r.st.capacity) * 2], (float)ref[2 * first] / 32768.0f);
}

TEST(RabLimits, FullScaleGives32767) {
  Rab r(config(48000, 48000));
  r.push(constant(9000, 0, 0));
  for (int64_t i = 0; i < r.st.capacity; i++) {
    r.st.ring[2 * i] = 1.0f;
    r.st.ring[2 * i + 1] = -1.5f;
  }
  const std::vector<int16_t> out = r.pull(400);
  EXPECT_EQ(out[2 * 399], 32767);
  EXPECT_EQ(out[2 * 399 + 1], -32768);
}

// Fill error: 180.5 ms lies inside the 1 ms deadband; 360 ms is an error of 1.0, and the correction
// then climbs at the slew limit (0.75% a second) to its cap of 4%.
TEST(RabController, DeadbandErrorAndSlew) {
  {
    Rab r(config(48000, 48000));
    r.push(constant(8664 + 15, 1, 1)); // 180.5 ms past the first read position
    r.pull(48);
    EXPECT_EQ(r.st.filtered_err, 0.0);
    EXPECT_EQ(r.st.corr, 0.0);
  }
  RabConfig c = config(48000, 48000);
  c.max_ms = 500;
  Rab r(c);
  r.push(constant(17280 + 15, 1, 1)); // 360 ms
  r.pull(48);                    // 1 ms
  EXPECT_NEAR(r.st.stats.fill_ms, 360.0, 1e-9);
  EXPECT_DOUBLE_EQ(r.st.filtered_err, 1.0 / 76.0) << "one 1 ms step of the 75 ms low-pass toward 1.0";
  // Keep the fill at 360 ms: push what each pull takes.
  double prev = r.st.corr;
  for (int ms = 1; ms < 6000; ms++) {
    const double before = r.st.read_pos;
    r.pull(48);
    const int used = (int)(std::floor(r.st.read_pos) - std::floor(before));
    r.push(constant(used, 1, 1));
    ASSERT_LE(r.st.corr - prev, 0.0075 / 1000 + 1e-12) << ms;
    prev = r.st.corr;
    if (ms == 500) {
      EXPECT_NEAR(r.st.corr, 0.0075 * 0.501, 1e-9);
    }
  }
  EXPECT_DOUBLE_EQ(r.st.corr, 0.04);
  EXPECT_DOUBLE_EQ(r.st.step, 1.04);
  RabStats s;
  rab_get_stats(&r.st, &s);
  EXPECT_EQ(s.corr, 0.04);
}

// A producer off the consumer's rate, in game-sized bursts against device-sized pulls, for a
// simulated minute: a little (0.05-0.2%), or as much as a device running 1.9% slow or fast. The
// controller settles the fill near 180 ms and never starves or overflows, so nothing is spliced.
TEST(RabController, HoldsTheFillWhenRatesDiffer) {
  for (double skew : {0.002, -0.002, 0.0005, 0.019, -0.019}) {
    Rab r(config(44100, 48000));
    const double prod_rate = 44100 * (1 + skew);
    double t_prod = 0, t_cons = 0;
    int64_t produced = 0;
    std::vector<int16_t> buf(1024 * 2);
    double lo = 1e9, hi = 0;
    uint64_t starved_at_10s = 0;
    while (t_cons < 60.0) {
      if (t_prod <= t_cons) {
        const int n = 735;
        r.push(sine(n, 440, prod_rate, 8000, produced));
        produced += n;
        t_prod += n / prod_rate;
      } else {
        rab_pull(&r.st, buf.data(), 1024);
        t_cons += 1024 / 48000.0;
        if (t_cons > 10 && !starved_at_10s)
          starved_at_10s = r.st.stats.starved_frames + 1;
        if (t_cons > 40) {
          lo = std::min(lo, r.st.stats.fill_ms);
          hi = std::max(hi, r.st.stats.fill_ms);
        }
      }
    }
    RabStats s;
    rab_get_stats(&r.st, &s);
    EXPECT_EQ(s.starved_frames + 1, starved_at_10s) << "no starvation once settled, skew " << skew;
    EXPECT_EQ(s.overflow_drops, 0u);
    // Proportional control leaves an offset of the target: skew / kp within the jitter band (a
    // tenth of the target), beyond it the offset where kp and the steeper gain on the excess give
    // the skew.
    const double near = skew / 0.02;
    const double off = std::fabs(near) <= 0.1 ? near : (skew + (skew > 0 ? 0.2 : -0.2) * 0.1) / (0.02 + 0.2);
    EXPECT_NEAR((lo + hi) / 2, 180 * (1 + off), 12) << skew;
    EXPECT_LT(hi - lo, 25) << skew;
    EXPECT_NEAR(s.corr, skew, std::fabs(skew) < 0.01 ? 0.0004 : 0.0015) << skew;
  }
}

// A host too slow for the game (the producer at 90% for ten seconds) runs the ring dry: from then on,
// and while the ring refills at full speed again, the rate bends by no more than 0.5%, as a
// device's clock is not what empties it. Before priming the rate stays nominal.
TEST(RabController, ASlowHostBendsTheRateLittleAndLeavesNothingBehind) {
  Rab r(config(44100, 48000));
  std::vector<int16_t> buf(1024 * 2);
  rab_pull(&r.st, buf.data(), 1024);
  EXPECT_EQ(r.st.stats.corr, 0.0) << "nothing read yet";
  double t_prod = 0, t_cons = 0, worst_slow = 0, worst_after = 0;
  int64_t produced = 0;
  while (t_cons < 16.0) {
    const double speed = t_cons < 10.0 ? 0.9 : 1.0;
    if (t_prod <= t_cons) {
      r.push(sine(735, 440, 44100, 8000, produced));
      produced += 735;
      t_prod += 735 / (44100.0 * speed);
      continue;
    }
    rab_pull(&r.st, buf.data(), 1024);
    t_cons += 1024 / 48000.0;
    if (t_cons > 1 && t_cons < 10)
      worst_slow = std::max(worst_slow, std::fabs(r.st.stats.corr));
    if (t_cons > 12)
      worst_after = std::max(worst_after, std::fabs(r.st.stats.corr));
  }
  EXPECT_LE(worst_slow, 0.02) << "it follows the host only until the ring runs dry";
  EXPECT_GT(r.st.stats.starved_frames, 0u) << "the slow host did starve the ring";
  EXPECT_LE(worst_after, 0.005 + 1e-12) << "the ring refills at the proportional part's pitch at most";
  EXPECT_EQ(r.st.stats.overflow_drops, 0u);
}

// Fast-forward at 4x for two seconds (the ring overflows and the controller saturates), then
// normal speed with a settle at the release: the next block drops the surplus, so within 0.2 s
// the fill is back at its target and the rate at nominal, and the drop makes no click.
TEST(RabSettle, FastForwardReleaseReturnsToTargetAndNominalRate) {
  Rab r(config(44100, 48000));
  double t_prod = 0, t_cons = 0;
  int64_t produced = 0;
  std::vector<int16_t> buf(1024 * 2);
  constexpr double kRelease = 4.0, kEnd = 8.0; // 2 s normal, 2 s at 4x, then normal
  bool settled = false;
  double corr_at_release = 0, corr_sum = 0, worst_fill = 0, worst_corr = 0;
  int corr_n = 0, worst_step = 0, prev = 0;
  bool have_prev = false;
  uint64_t drops_at_release = 0;
  while (t_cons < kEnd) {
    const double speed = t_cons >= 2.0 && t_cons < kRelease ? 4.0 : 1.0;
    if (t_prod <= t_cons) {
      const int n = 735;
      r.push(sine(n, 440, 44100, 8000, produced));
      produced += n;
      t_prod += n / (44100.0 * speed);
      continue;
    }
    if (!settled && t_cons >= kRelease) {
      settled = true;
      corr_at_release = r.st.stats.corr;
      drops_at_release = r.st.stats.overflow_drops;
      rab_settle(&r.st);
      have_prev = false;
    }
    rab_pull(&r.st, buf.data(), 1024);
    t_cons += 1024 / 48000.0;
    if (!settled)
      continue;
    for (int i = 0; i < 1024 && t_cons < kRelease + 0.25; i++) {
      if (have_prev)
        worst_step = std::max(worst_step, std::abs(buf[2 * i] - prev));
      prev = buf[2 * i];
      have_prev = true;
    }
    if (t_cons >= kRelease + 0.2) {
      worst_fill = std::max(worst_fill, std::fabs(r.st.stats.fill_ms - 180));
      worst_corr = std::max(worst_corr, std::fabs(r.st.stats.corr));
      corr_sum += r.st.stats.corr;
      corr_n++;
    }
  }
  EXPECT_GT(drops_at_release, 0u) << "the fast-forward filled the ring";
  EXPECT_GT(corr_at_release, 0.004) << "and pushed the correction to its limit";
  EXPECT_EQ(r.st.stats.overflow_drops, drops_at_release);
  EXPECT_LT(worst_fill, 25) << "ms from the target from 0.2 s after the release on";
  EXPECT_LT(worst_corr, 0.002) << "from the nominal rate from 0.2 s after the release on";
  // The fill seen at each pull moves with the bursts (about +-8 ms): the mean stays within 0.1%.
  EXPECT_NEAR(corr_sum / corr_n, 0, 0.001);
  // A 440 Hz sine of 8000 at 48 kHz moves at most 461 a frame; a splice would jump up to 16000.
  EXPECT_LT(worst_step, 700);
}

// A settle drops nothing when the fill is not over the target; it restarts the controller.
TEST(RabSettle, NothingToDropUnderTheTarget) {
  Rab r(config(48000, 48000));
  r.push(constant(48 * 200, 1000, -1000)); // 200 ms: primed
  r.pull(48 * 100);                          // 100 ms left
  const double pos = r.st.read_pos;
  rab_settle(&r.st);
  const std::vector<int16_t> out = r.pull(10);
  EXPECT_NEAR(r.st.read_pos, pos + 10, 0.001);
  EXPECT_NEAR(r.st.stats.corr, 0.0, 1e-5); // one slew step of 10 frames from 0
  EXPECT_NEAR(out[18], 1000, 1);
  EXPECT_NEAR(out[19], -1000, 1);
}

TEST(RabNullAndEmpty, IgnoredSafely) {
  Rab r(config(48000, 48000));
  rab_push(&r.st, nullptr, 10);
  int16_t one[2] = {1, 1};
  rab_push(&r.st, one, 0);
  EXPECT_EQ(r.st.write_pos, 0u);
  rab_pull(&r.st, one, 0);
  EXPECT_EQ(r.st.stats.frames_pulled, 0u);
  RabState empty{};
  empty.cfg.channels = 2;
  int16_t out[4] = {7, 7, 7, 7};
  rab_pull(&empty, out, 2); // never initialised: silence
  for (int16_t s : out)
    EXPECT_EQ(s, 0);
  EXPECT_EQ(rab_fill_ms(nullptr), 0.0);
  rab_settle(nullptr);
}

} // namespace
