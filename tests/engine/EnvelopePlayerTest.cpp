#include "engine/voice/EnvelopePlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "patch/blocks/Envelope.h"

namespace morvo {
namespace {

struct Shape {
  std::vector<float> levels;     // count + 1 points
  std::vector<float> durations;  // count segments, in samples at timeScale 1
  int loopStart = 0;
  int loopLength = 0;
  float power = 1.0f;                                           // every segment
  float coefficient = std::numeric_limits<float>::quiet_NaN();  // NaN: 1/(2^power - 1)
};

std::unique_ptr<Envelope> makeEnvelope(const Shape& s, int capacity = 128) {
  const int count = static_cast<int>(s.durations.size());
  auto e = std::make_unique<Envelope>("env", "test", capacity, count, 3);
  for (int i = 0; i < count; ++i) {
    CurveSegment& seg = e->getSegment(i);
    seg.duration = s.durations[i];
    seg.startLevel = s.levels[i];
    seg.endLevel = s.levels[i + 1];
    seg.power = s.power;
    seg.coefficient =
        std::isnan(s.coefficient) ? static_cast<float>(1.0 / (std::pow(2.0, s.power) - 1.0)) : s.coefficient;
    e->setVelocityFactor(i, 0.25f);
  }
  e->setLoop(s.loopStart, s.loopLength);
  return e;
}

// Ticks until the player stops (or limit); returns the outputs.
std::vector<float> runToEnd(EnvelopePlayer& p, int limit = 100000) {
  std::vector<float> out;
  while (p.isRunning() && static_cast<int>(out.size()) < limit) out.push_back(p.tick());
  return out;
}

bool prepare(EnvelopePlayer& p, const Envelope& e, float velocityFactor = 1.0f, int delay = 0,
             float minimum = 50.0f) {
  return p.prepare(1.0f, 1.0f, velocityFactor, e, delay, minimum, identityLevelMap, nullptr);
}

TEST(EnvelopePlayerCurve, SegmentGrowthFollowsThePowerLaw) {
  // Power 2 over 1000 steps: the deviation grows by 3.9968, so a 0 -> 1 segment with
  // coefficient 1/3 ends at -1/3 + 3.9968/3.
  auto env = makeEnvelope({{0.0f, 1.0f}, {1000.0f}, 0, 0, 2.0f});
  EnvelopePlayer p;
  EXPECT_TRUE(prepare(p, *env));
  const std::vector<float> out = runToEnd(p);
  ASSERT_EQ(out.size(), 1000u);
  EXPECT_NEAR(out.back(), (-1.0 + 3.9968) / 3.0, 1e-4);
  EXPECT_LT(out[499], 0.5f);  // slow, then fast
  // A stopped player keeps its output, however long it is ticked.
  for (int i = 0; i < 2500; ++i) EXPECT_EQ(p.tick(), out.back());
  EXPECT_FALSE(p.isRunning());
}

TEST(EnvelopePlayerCurve, SegmentsChainThroughTheirMappedEndLevels) {
  auto env = makeEnvelope({{0.2f, 1.0f, 0.4f, 0.6f}, {120.0f, 80.5f, 60.0f}});
  EnvelopePlayer p;
  struct Ctx {
    float scale;
  } ctx{2.0f};
  const LevelMap doubled = [](float v, const void* c) { return v * static_cast<const Ctx*>(c)->scale; };
  ASSERT_TRUE(p.prepare(0.5f, 1.0f, 1.0f, *env, 0, 50.0f, doubled, &ctx));
  const std::vector<float> out = runToEnd(p);
  ASSERT_EQ(out.size(), 120u + 80u + 60u);  // lengths truncate
  // levelScale 0.5 then the map's x2: the mapped levels equal the envelope's.
  EXPECT_NEAR(out[119], 1.0f, 1e-6f);
  EXPECT_NEAR(out[199], 0.4f, 1e-6f);
  EXPECT_NEAR(out[259], 0.6f, 2e-3f);  // the last segment stops near its end level
  // A flat envelope does not move.
  auto flat = makeEnvelope({{0.7f, 0.7f, 0.7f}, {100.0f, 100.0f}});
  EXPECT_FALSE(prepare(p, *flat));
}

// Where the curve value makes the power nearly 0, 1/(2^power - 1) is huge: the segment must
// still follow its shape from its start level to its end level, however long it is.
TEST(EnvelopePlayerCurve, PowersNearZeroFollowTheirShape) {
  struct Case {
    float from, to, curveValue;
  } cases[] = {
      {0.0f, 1.0f, 0.6277f}, {1.0f, 0.0f, 0.3723f}, {0.0f, 1.0f, 0.627f}, {0.0f, 1.0f, 0.628f},
      {0.0f, 1.0f, 0.629f},  {0.2f, 0.9f, 0.62f},   {0.8f, 0.1f, 0.365f}, {0.0f, 1.0f, 0.6f},
  };
  for (const int samples : {44100, 441000}) {
    for (const auto& c : cases) {
      auto env = makeEnvelope({{c.from, c.to}, {static_cast<float>(samples)}});
      CurveSegment& seg = env->getSegment(0);
      seg.setCurve(c.curveValue);
      const double p = seg.power, span = c.to - c.from;
      EnvelopePlayer player;
      prepare(player, *env);
      const std::vector<float> out = runToEnd(player, samples + 1);
      ASSERT_EQ(out.size(), static_cast<size_t>(samples));
      double worst = 0.0;
      for (int k = 0; k < samples; ++k) {
        const double x = (k + 1.0) / samples;
        const double shape = std::expm1(p * std::log1p(x)) / std::expm1(p * std::log(2.0));
        worst = std::max(worst, std::fabs(out[k] - (c.from + span * shape)) / std::fabs(span));
      }
      EXPECT_LT(worst, 0.01) << c.curveValue << " over " << samples << " power " << p;
    }
  }
}

// Single-precision steps round every step's tiny change: over a long segment that adds up to
// several per cent. However long, a segment follows its shape and ends at its end level.
TEST(EnvelopePlayerCurve, LongSegmentsEndAtTheirEndLevel) {
  struct Case {
    float from, to, curveValue;
  } cases[] = {
      {0.0f, 1.0f, 0.5f}, {1.0f, 0.0f, 0.5f},  {0.0f, 1.0f, 0.1f},    {0.0f, 1.0f, 0.9f},
      {0.9f, 0.2f, 0.3f}, {0.0f, 1.0f, 0.75f}, {0.0f, 1.0f, 0.6277f}, {1.0f, 0.0f, 0.25f},
  };
  for (const int samples : {30 * 44100, 120 * 48000}) {
    for (const auto& c : cases) {
      auto env = makeEnvelope({{c.from, c.to}, {static_cast<float>(samples)}});
      CurveSegment& seg = env->getSegment(0);
      seg.setCurve(c.curveValue);
      const double p = seg.power, span = c.to - c.from;
      EnvelopePlayer player;
      prepare(player, *env);
      double worst = 0.0;
      float last = 0.0f;
      for (int k = 0; k < samples; ++k) {
        last = player.tick();
        if (k % 997 != 0 && k != samples - 1) continue;
        const double x = (k + 1.0) / samples;
        const double shape = std::expm1(p * std::log1p(x)) / std::expm1(p * std::log(2.0));
        worst = std::max(worst, std::fabs(last - (c.from + span * shape)) / std::fabs(span));
      }
      EXPECT_FALSE(player.isRunning());
      EXPECT_LT(worst, 1e-3) << c.curveValue << " over " << samples << " power " << p;
      EXPECT_NEAR(last, c.to, 1e-3 * std::fabs(span)) << c.curveValue << " over " << samples;
    }
  }
}

TEST(EnvelopePlayerCurve, PowersNearZeroStayContinuousThroughLoopAndRelease) {
  // Every segment, the loop's wrap and the release run at a power near 0.
  auto env = makeEnvelope({{0.0f, 1.0f, 0.3f, 0.8f, 0.0f}, {5000.0f, 5000.0f, 5000.0f, 5000.0f}, 1, 2});
  for (int i = 0; i < 4; ++i) {
    CurveSegment& seg = env->getSegment(i);
    seg.setCurve(seg.endLevel > seg.startLevel ? 0.6277f : 0.3723f);
  }
  EnvelopePlayer p;
  prepare(p, *env);
  std::vector<float> out;
  for (int i = 0; i < 5000 * 4 + 2500; ++i) out.push_back(p.tick());  // 0, 1, 2, wrap, half of 2
  EXPECT_EQ(p.getCurrentIndex(), 2);
  p.release();
  for (float v : runToEnd(p)) out.push_back(v);
  ASSERT_EQ(out.size(), 5000u * 5u + 2500u);
  float jump = 0.0f;
  for (size_t k = 1; k < out.size(); ++k) jump = std::max(jump, std::fabs(out[k] - out[k - 1]));
  EXPECT_LT(jump, 1e-3f);
  EXPECT_NEAR(out.back(), 0.0f, 1e-3f);
}

TEST(EnvelopePlayerPrepare, LengthsFromVelocityMinimumAndCarry) {
  struct Case {
    std::vector<float> durations;
    float velocityFactor;
    std::vector<float> samples;
  } cases[] = {
      {{400.0f, 800.0f}, 1.0f, {400.0f, 800.0f}},  // full scaled durations
      {{400.0f, 800.0f}, 0.0f, {100.0f, 200.0f}},  // only the 0.25 share remains
      // 10 -> 50 carries 40 into the next: 100 - 40 = 60; 30 -> 50 (its carry is dropped).
      {{10.0f, 100.0f, 30.0f}, 1.0f, {50.0f, 60.0f, 50.0f}},
      // The carry can push the next one under the minimum too: 70 - 40 = 30 -> 50.
      {{10.0f, 70.0f, 500.0f}, 1.0f, {50.0f, 50.0f, 480.0f}},
  };
  for (const auto& c : cases) {
    std::vector<float> levels(c.durations.size() + 1, 0.0f);
    levels.back() = 1.0f;
    auto env = makeEnvelope({levels, c.durations});
    EnvelopePlayer p;
    prepare(p, *env, c.velocityFactor);
    for (size_t i = 0; i < c.samples.size(); ++i)
      EXPECT_FLOAT_EQ(p.getSegmentSamples(static_cast<int>(i)), c.samples[i]) << i;
  }
}

TEST(EnvelopePlayerPrepare, StartDelayHoldsTheStartLevel) {
  auto env = makeEnvelope({{0.3f, 1.0f}, {200.0f}});
  EnvelopePlayer p;
  prepare(p, *env, 1.0f, 75);
  const std::vector<float> out = runToEnd(p);
  ASSERT_EQ(out.size(), 75u + 200u);
  for (int i = 0; i < 75; ++i) ASSERT_NEAR(out[i], 0.3f, 1e-6f) << i;
  EXPECT_GT(out[76], 0.3f);
  EXPECT_NEAR(out.back(), 1.0f, 2e-3f);
}

TEST(EnvelopePlayerPrepare, HostileTimingsStayBounded) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto env = makeEnvelope({{0.0f, 1.0f, 0.0f}, {100.0f, 100.0f}});
  for (float timeScale : {nan, inf, -5.0f, 0.0f, 1e30f}) {
    for (float minimum : {nan, -1.0f, 0.0f, 50.0f}) {
      EnvelopePlayer p;
      p.prepare(1.0f, timeScale, 1.0f, *env, 0, minimum, identityLevelMap, nullptr);
      EXPECT_GE(p.getRemaining(), 1);
      for (int i = 0; i < 5000; ++i) ASSERT_TRUE(std::isfinite(p.tick())) << timeScale;
    }
  }
}

TEST(EnvelopePlayerLoop, WrapsThroughItsOwnEntryAndReleasesFromTheCurrentLevel) {
  // Segments 0..3, loop 1..2: 0, 1, 2, wrap, 2, wrap, 2, ...
  auto env = makeEnvelope({{0.0f, 1.0f, 0.5f, 0.8f, 0.0f}, {100.0f, 100.0f, 100.0f, 100.0f}, 1, 2});
  EnvelopePlayer p;
  prepare(p, *env);
  std::vector<int> order{p.getCurrentIndex()};
  std::vector<float> atChange;
  for (int i = 0; i < 650; ++i) {
    const float v = p.tick();
    if (p.getCurrentIndex() != order.back()) order.push_back(p.getCurrentIndex()), atChange.push_back(v);
  }
  const int w = EnvelopePlayer::kWrapIndex;
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, w, 2, w, 2}));
  // Entering the wrap starts from the loop's end level (0.8) and heads for point 2 (0.5).
  EXPECT_NEAR(atChange[2], 0.8f, 1e-6f);
  EXPECT_TRUE(p.isRunning());
  const float before = p.tick();
  p.release();  // into segment 3, from where the output stands, down to 0
  EXPECT_EQ(p.getCurrentIndex(), 3);
  const std::vector<float> tail = runToEnd(p);
  ASSERT_EQ(tail.size(), 100u);
  EXPECT_NEAR(tail.front(), before, 0.02f);
  EXPECT_NEAR(tail.back(), 0.0f, 2e-3f);
}

TEST(EnvelopePlayerLoop, OneSegmentLoopRepeats) {
  auto env = makeEnvelope({{0.0f, 1.0f, 0.2f, 0.0f}, {60.0f, 60.0f, 60.0f}, 1, 1});
  EnvelopePlayer p;
  prepare(p, *env);
  for (int i = 0; i < 1000; ++i) p.tick();
  EXPECT_EQ(p.getCurrentIndex(), EnvelopePlayer::kWrapIndex);
  EXPECT_TRUE(p.isRunning());
}

TEST(EnvelopePlayerLoop, FullEnvelopeKeepsWrapAndEndApart) {
  std::vector<float> levels(129), durations(128, 50.0f);
  for (int i = 0; i <= 128; ++i) levels[i] = (i % 2) ? 1.0f : 0.25f;
  // Looped over its last two segments: it must wrap, not stop; release fades out.
  auto looped = makeEnvelope({levels, durations, 126, 2});
  EnvelopePlayer p;
  prepare(p, *looped);
  for (int i = 0; i < 128 * 50 + 500; ++i) p.tick();
  EXPECT_TRUE(p.isRunning());
  EXPECT_EQ(p.getReleaseIndex(), p.getPointCount());
  p.release();
  EXPECT_EQ(runToEnd(p).size(), 4000u);
  // Without a loop, release changes nothing: the envelope runs on to its end.
  auto plain = makeEnvelope({levels, durations});
  EnvelopePlayer a, b;
  prepare(a, *plain);
  prepare(b, *plain);
  for (int i = 0; i < 300; ++i) a.tick(), b.tick();
  a.release();
  const std::vector<float> ra = runToEnd(a), rb = runToEnd(b);
  EXPECT_EQ(ra, rb);
  EXPECT_EQ(ra.size(), 128u * 50u - 300u);
}

TEST(EnvelopePlayerFade, ReachesZeroAtItsLastStepAndStops) {
  // The loop ends at the last point: release fades over exactly 4000 steps.
  auto env = makeEnvelope({{0.0f, 1.0f, 1.0f}, {50.0f, 50.0f}, 1, 1});
  EnvelopePlayer p;
  prepare(p, *env);
  for (int i = 0; i < 200; ++i) p.tick();
  ASSERT_NEAR(p.getOutput(), 1.0f, 1e-6f);
  p.release();
  const std::vector<float> out = runToEnd(p);
  ASSERT_EQ(out.size(), 4000u);
  EXPECT_NEAR(out.back(), 0.0f, 1e-4f);
  EXPECT_GT(out[1999], 0.0f);
  EXPECT_FALSE(p.isRunning());
}

TEST(EnvelopePlayerFade, FlatEnvelopesStillEnd) {
  // A flat envelope is never ticked while it holds; release and kill must lead to its end.
  struct Case {
    int loopStart, loopLength;
    bool kill;
    size_t steps;
  } cases[] = {
      {0, 0, true, 4000},   // kill: fade
      {2, 1, false, 4000},  // loop to the last point: fade
      {0, 2, false, 100},   // loop 0..1: the release segment 2 runs, then the end
      {0, 0, false, 300},   // no loop: release does nothing, it runs to its end
  };
  for (const auto& c : cases) {
    auto env = makeEnvelope({{1.0f, 1.0f, 1.0f, 1.0f}, {100.0f, 100.0f, 100.0f}, c.loopStart, c.loopLength});
    EnvelopePlayer p;
    EXPECT_FALSE(prepare(p, *env));
    if (c.kill)
      p.kill();
    else
      p.release();
    const std::vector<float> out = runToEnd(p);
    EXPECT_EQ(out.size(), c.steps) << c.loopStart << " " << c.loopLength << " " << c.kill;
    EXPECT_FALSE(p.isRunning());
  }
}

TEST(EnvelopePlayerFade, RestartLoopResumesWhereTheFadeBegan) {
  auto env = makeEnvelope({{0.0f, 0.6f, 0.9f, 0.0f}, {100.0f, 100.0f, 100.0f}, 1, 1});
  EnvelopePlayer p;
  prepare(p, *env);
  p.restartLoop();  // no fade yet: stops
  EXPECT_FALSE(p.isRunning());

  prepare(p, *env);
  for (int i = 0; i < 150; ++i) p.tick();  // inside segment 1 (target 0.9)
  p.kill();
  for (int i = 0; i < 4000; ++i) p.tick();
  EXPECT_EQ(p.getResumeIndex(), 1);
  p.restartLoop();
  std::vector<float> ramp;
  for (int i = 0; i < 100; ++i) ramp.push_back(p.tick());
  EXPECT_NEAR(ramp.front(), 0.9f * (0.01f * 2.0f) / 3.0f, 1e-3f);  // rises from 0 ...
  EXPECT_NEAR(ramp.back(), 0.9f, 1e-6f);                           // ... to the segment's end level
  EXPECT_EQ(p.getCurrentIndex(), EnvelopePlayer::kWrapIndex);      // and goes on after it
}

// tickBlocks steps players side by side in lanes of doubles; every output and stop tick must be
// tick()'s, byte for byte, at both lane widths: runs in single and double precision, counted
// from the start level, segments ending inside a run, loops, flat segments (filled, not stepped),
// tempo-synced lengths, extreme levels and lengths, and releases, fades, resumes, glides and new notes
// between runs.
TEST(EnvelopePlayerLanes, MatchSingleTicksAtEveryWidth) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Shape shape;
    float levelScale = 1.0f;
    float timeScale = 1.0f;
    int delay = 0;
    float minimum = 50.0f;
  };
  // clang-format off
  const Case cases[] = {
      {{{0.0f, 1.0f, 0.3f, 0.8f, 0.2f}, {40.0f, 300.0f, 90.0f, 700.0f}, 1, 2, 2.0f}},     // ends inside runs
      {{{0.5f, 1.0f, 0.2f}, {120.0f, 60.0f}, 1, 1, -1.5f}, 1.0f, 1.0f, 37},             // one-segment loop
      {{{0.0f, 1.0f, 0.4f}, {200000.0f, 300000.0f}, 0, 0, -3.0f}},                      // double precision
      {{{0.0f, 1.0f, 0.1f, 0.7f}, {5000.0f, 2000.0f, 3000.0f}, 1, 2, 0.001f}},          // near power 0
      {{{0.9f, 0.0f, 1.0f}, {150000.0f, 400000.0f}, 0, 0, -0.001f}},                    // both
      {{{0.0f, 1.0f, 0.5f, 0.0f}, {0.5f, 1.0f, 2.0f}, 0, 2, 1.0f}, 1.0f, 44100.0f * 6.0f},   // 20 bpm
      {{{0.0f, 1.0f, 0.5f, 0.0f}, {0.01f, 0.05f, 0.02f}, 0, 3, 3.0f}, 1.0f, 44100.0f * 0.4f}, // 300 bpm
      {{{0.0f, 1.0f, -1.0f, 1.0f}, {500.0f, 700.0f, 900.0f}, 0, 3, 2.0f}, 3e38f},       // overflow
      {{{0.0f, kInf, kNan, -0.0f, 1.0f}, {300.0f, 400.0f, 500.0f, 600.0f}, 2, 2, 2.0f}},
      {{{-0.0f, 1e-40f, -1e-39f, 0.0f}, {300.0f, 350.0f, 400.0f}, 0, 3, 2.0f}},          // denormal, -0
      {{{0.0f, 1.0f, 0.0f, 1.0f}, {1e12f, 1e-4f, 3.0f}, 1, 2, 0.5f}, 1.0f, 1.0f, 0, 1.0f},  // longest, shortest
      {{{0.0f, 1.0f, 0.6f, 0.6f, 0.0f}, {90.0f, 200.0f, 300.0f, 120.0f}, 2, 1, 2.0f}},     // flat sustain loop
      {{{0.0f, 0.5f, 0.5f, 0.5f, 0.2f}, {100.0f, 200000.0f, 150.0f, 80.0f}, 1, 2, 0.001f}},  // flat, wide, from start
      {{{-0.0f, -0.0f, 0.0f, -0.0f}, {70.0f, 300.0f, 1.0f}, 0, 3, 2.0f}, 1.0f, 1.0f, 0, 1.0f},  // flat at -0
      // Flat from -0 with a stored factor that does not match its power: the zero changes sign.
      {{{-0.0f, -0.0f, -0.0f}, {2.0f, 2.0f}, 0, 0, -3.0f, 0.5f}, 1.0f, 1.0f, 0, 2.0f},
  };
  // clang-format on
  constexpr int kCaseCount = static_cast<int>(std::size(cases));
  constexpr int kPlayers = 37;  // more than one pass of lanes
  std::vector<std::unique_ptr<Envelope>> shapes;
  for (const Case& c : cases) shapes.push_back(makeEnvelope(c.shape));
  auto start = [&](EnvelopePlayer& p, int k, int note) {
    const Case& c = cases[k % kCaseCount];
    p.prepare(c.levelScale, c.timeScale, 0.3f + 0.07f * static_cast<float>((k + note) % 10),
              *shapes[static_cast<size_t>(k % kCaseCount)], c.delay, c.minimum, identityLevelMap, nullptr);
  };
  struct WidthAgain {
    ~WidthAgain() { EnvelopePlayer::limitLaneWidth(4); }
  } widthAgain;
  for (const int width : {2, 4}) {
    EnvelopePlayer::limitLaneWidth(width);
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      std::mt19937 r(seed);
      auto below = [&](uint32_t n) { return static_cast<int>(r() % n); };
      std::vector<EnvelopePlayer> ticked(kPlayers), stepped;
      for (int k = 0; k < kPlayers; ++k) start(ticked[static_cast<size_t>(k)], k, 0);
      stepped = ticked;
      std::vector<std::vector<float>> rows(kPlayers, std::vector<float>(300));
      for (int round = 0; round < 500; ++round) {
        static constexpr int32_t kLengths[] = {1, 2, 3, 4, 5, 7, 8, 63, 64, 65, 255, 256, 299};
        const int32_t n = below(2) ? kLengths[below(std::size(kLengths))] : 1 + below(299);
        // A changing subset in a changing order, so that groups of every size form.
        const int count = 1 + below(kPlayers);
        const int first = below(kPlayers);
        EnvelopePlayer* players[kPlayers];
        float* outs[kPlayers];
        int which[kPlayers];
        for (int i = 0; i < count; ++i) {
          which[i] = (first + i * 5) % kPlayers;
          players[i] = &stepped[static_cast<size_t>(which[i])];
          outs[i] = rows[static_cast<size_t>(which[i])].data();
        }
        int32_t stops[kPlayers];
        const bool withStops = below(4) != 0;
        EnvelopePlayer::tickBlocks(players, outs, count, n, withStops ? stops : nullptr);
        for (int i = 0; i < count; ++i) {
          EnvelopePlayer& e = ticked[static_cast<size_t>(which[i])];
          int32_t stop = e.isRunning() ? n : 0;
          for (int32_t t = 0; t < n; ++t) {
            const float want = e.tick();
            // Where both operands are NaN, the one whose sign and payload survive is the one the
            // compiler puts first; it takes + and * as commutative, in scalar code and
            // intrinsics alike. So a NaN matches any NaN; everything else must be the same bits.
            const bool same = std::memcmp(&want, &outs[i][t], sizeof want) == 0 ||
                              (std::isnan(want) && std::isnan(outs[i][t]));
            ASSERT_TRUE(same) << "width " << width << " seed " << seed << " round " << round << " player "
                              << which[i] << " tick " << t << " of " << n << ": " << want
                              << " != " << outs[i][t];
            if (!e.isRunning() && stop == n) stop = t;
          }
          if (withStops) {
            EXPECT_EQ(stops[i], stop) << "width " << width << " round " << round << " player " << which[i];
          }
        }
        for (int k = 0; k < kPlayers; ++k) {
          EnvelopePlayer& a = ticked[static_cast<size_t>(k)];
          EnvelopePlayer& b = stepped[static_cast<size_t>(k)];
          const int what = below(200);
          if (what < 4) {
            a.release(), b.release();
          } else if (what < 6) {
            a.kill(), b.kill();
          } else if (what < 8) {
            a.restartLoop(), b.restartLoop();
          } else if (what < 10) {
            static constexpr float kLevels[] = {0.3f, -2.0f, 1e30f, kNan};
            const int index = below(5) == 0 ? EnvelopePlayer::kWrapIndex : below(5);
            const float level = kLevels[below(std::size(kLevels))];
            const float fraction = static_cast<float>(below(100)) / 50.0f;
            a.jumpTo(index, level, fraction), b.jumpTo(index, level, fraction);
          } else if (what < 12) {
            start(a, k, round), start(b, k, round);
          }
        }
      }
    }
  }
}

TEST(EnvelopePlayerJump, GlideLengthAndTarget) {
  auto env = makeEnvelope({{0.0f, 1.0f, 0.5f}, {400.0f, 1000.0f}});
  struct Case {
    int index;
    float fraction;
    int steps;
  } cases[] = {
      {1, 0.1f, 250},  // a quarter at least
      {1, 0.6f, 600},
      {0, 0.1f, 100},
      {1, std::numeric_limits<float>::quiet_NaN(), 250},
  };
  for (const auto& c : cases) {
    EnvelopePlayer p;
    prepare(p, *env);
    p.jumpTo(c.index, 0.2f, c.fraction);
    EXPECT_EQ(p.getOutput(), 0.2f);
    EXPECT_EQ(p.getSegmentLength(), c.steps) << c.index << " " << c.fraction;
    float last = 0.0f;
    for (int i = 0; i < c.steps; ++i) last = p.tick();
    // Segment 0 hands over to segment 1 at exactly its end level; the end point stops near it.
    EXPECT_NEAR(last, c.index == 0 ? 1.0f : 0.5f, c.index == 0 ? 1e-6f : 2e-3f);
  }
  auto shortEnv = makeEnvelope({{0.0f, 1.0f}, {60.0f}});
  EnvelopePlayer p;
  prepare(p, *shortEnv);
  p.jumpTo(0, 0.0f, 0.1f);
  EXPECT_EQ(p.getSegmentLength(), 50);                        // never fewer than 50 steps
  for (int bad : {1, 500, -3, EnvelopePlayer::kWrapIndex}) {  // end point, or not a segment here
    prepare(p, *shortEnv);
    p.jumpTo(bad, 0.5f, 1.0f);
    EXPECT_FALSE(p.isRunning()) << bad;
  }
}

}  // namespace
}  // namespace morvo
