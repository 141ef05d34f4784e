/*
 * Tests Envelope, a segment curve with a loop, tempo sync, a tempo, an overall level and a
 * velocity factor per segment index. StoredEnvelope builds the stored form at any version,
 * including the fields that later versions add. loadAndExpectMarker proves that load consumes
 * exactly those bytes. The tests cover defaults, sizes per version, loading and cleaning damaged
 * fields, refusing hostile counts and truncation, keeping the loop on its segments while editing,
 * and storage that grows with use yet reads like a full envelope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "patch/ChunkStream.h"
#include "patch/Constants.h"
#include "patch/blocks/Envelope.h"

namespace morvo {
namespace {

std::vector<uint8_t> saved(const PatchBlock& block) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(block.getSize(kFormatVersion)));
  ChunkWriter w(bytes.data(), bytes.size());
  block.save(w);
  EXPECT_FALSE(w.failed());
  return bytes;
}

// The layout is count, capacity and enabled (0), then the segments, loop start, loop length and
// tempo sync. Tempo follows from version 14, then the factors, then level from version 17, then a
// marker.
struct StoredEnvelope {
  int32_t count = 5, capacity = 128, loopStart = 1, loopLength = 2, tempoSync = 1;
  float tempo = 90.0f, level = 0.8f;
  std::vector<float> factors = std::vector<float>(5, 0.5f);
  int segments = -1;  // defaults to count

  std::vector<uint8_t> bytes(int version) const {
    const int n = segments < 0 ? count : segments;
    // Sized for the longest version, then trimmed to what was written by the resize below.
    std::vector<uint8_t> out(static_cast<std::size_t>(12 + 28 * n + 12 + 8 + 4 * factors.size() + 4));
    ChunkWriter w(out.data(), out.size());
    putInt32(w, count);
    putInt32(w, capacity);
    putInt32(w, 0);
    for (int i = 0; i < n; ++i) {
      // Segment i starts at 0.1 * i with duration 0.1 and rises straight from 0 to 0.5.
      const float s[7] = {0.1f * i, 0.1f, 0.0f, 0.5f, 1.0f, 1.0f, 0.5f};
      putFloats(w, s, 7);
    }
    putInt32(w, loopStart);
    putInt32(w, loopLength);
    putInt32(w, tempoSync);
    if (version >= 14) putFloats(w, &tempo, 1);
    putFloats(w, factors.data(), static_cast<int>(factors.size()));
    if (version >= 17) putFloats(w, &level, 1);
    putInt32(w, 0x5678);  // what follows the block
    out.resize(w.offset());
    return out;
  }
};

// Loads and checks that exactly the block's bytes were consumed.
void loadAndExpectMarker(Envelope& env, const std::vector<uint8_t>& bytes, int version) {
  ChunkReader r(bytes.data(), bytes.size());
  env.load(r, version);
  ASSERT_FALSE(r.failed());
  int32_t marker = 0;
  getInt32(r, marker);
  EXPECT_EQ(0x5678, marker);
  EXPECT_TRUE(r.atEnd());
}

TEST(Envelope, DefaultsAndAttackDecayShape) {
  // Capacity 128 and five segments. A last argument of 0 gives the attack-decay points below, and
  // a last argument of 1 sets every end level to 0.5, as the pitch envelope shows. The default
  // loop covers segments 1 and 2: it starts at 0.2, lasts 0.4 and ends on segment 2's end level,
  // 0.35.
  Envelope env("Osc1 Level", "Osc Level", 128, 5, 0);
  EXPECT_EQ(5, env.getCount());
  EXPECT_EQ(128, env.getCapacity());
  EXPECT_EQ(1, env.getLoopStart());
  EXPECT_EQ(2, env.getLoopLength());
  EXPECT_EQ(0, env.getTempoSync());
  EXPECT_EQ(120.0f, env.getTempo());
  EXPECT_EQ(1.0f, env.getLevel());
  EXPECT_EQ(0.25f, env.getVelocityFactor(127));
  const float points[6] = {0.0f, 1.0f, 0.5f, 0.35f, 0.15f, 0.0f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(points[i], env.getSegment(i).startLevel) << i;
    EXPECT_EQ(points[i + 1], env.getSegment(i).endLevel) << i;
    EXPECT_FLOAT_EQ(0.2f * i, env.getSegment(i).startTime) << i;
  }
  EXPECT_FLOAT_EQ(0.2f, env.getLoopStartTime());
  EXPECT_FLOAT_EQ(0.4f, env.getLoopDuration());
  EXPECT_EQ(0.35f, env.getLoopEndLevel());

  Envelope pitch("Osc1 Pitch", "Osc Pitch", 128, 4, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0.5f, pitch.getSegment(i).endLevel);
}

TEST(Envelope, SizesAtEachVersion) {
  Envelope env("e", "g", 128, 5, 0);
  // For five segments: 12 + 5 * 28 + 12 + 20 factor bytes = 184 before version 14. The tempo adds
  // 4 bytes from version 14, giving 188, and the level adds 4 more from version 17, giving 192.
  const std::pair<int, int> sizes[] = {{21, 192}, {17, 192}, {16, 188}, {14, 188},
                                       {13, 184}, {1, 184},  {0, 184},  {30, 192}};
  for (auto [version, size] : sizes) EXPECT_EQ(size, env.getSize(version)) << version;
  // The maximum size is 32 fixed bytes plus 28 + 4 per segment of capacity.
  EXPECT_EQ(32 + 32 * 128, env.getMaxSize(kFormatVersion));
  EXPECT_EQ(192u, saved(env).size());
}

TEST(Envelope, LoadsEveryVersion) {
  // Version 99 loads like the latest version. Tempo and level keep their defaults of 120 and 1 in
  // versions that do not store them.
  for (int version : {0, 1, 13, 14, 16, 17, 21, 99}) {
    SCOPED_TRACE(version);
    StoredEnvelope stored;
    Envelope env("e", "g", 128, 4, 3);
    loadAndExpectMarker(env, stored.bytes(version), version);
    EXPECT_EQ(5, env.getCount());
    EXPECT_EQ(1, env.getTempoSync());
    EXPECT_EQ(version >= 14 ? 90.0f : 120.0f, env.getTempo());
    EXPECT_EQ(version >= 17 ? 0.8f : 1.0f, env.getLevel());
    EXPECT_EQ(0.5f, env.getVelocityFactor(4));
    EXPECT_EQ(0.25f, env.getVelocityFactor(5));  // beyond the stored count: kept
  }
  // Round trip and copy at the current version.
  Envelope a("a", "ga", 128, 5, 0), b("b", "gb", 128, 4, 1);
  a.setLoop(2, 3);
  a.setTempoSync(1);
  a.setTempo(100.0f);
  a.setLevel(0.5f);
  a.setVelocityFactor(3, 0.9f);
  b.assign(a);
  EXPECT_EQ(saved(a), saved(b));
  EXPECT_STREQ("b", b.getDisplayName());
}

// Factors outside 0..1 or NaN become 0, while 1.0 and 0.0 are kept. An infinite tempo falls back
// to 120 and a NaN level to 1.
TEST(Envelope, LoadCleansFactorsLoopsAndFloats) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  StoredEnvelope stored;
  stored.factors = {1.5f, -0.1f, nan, 1.0f, 0.0f};
  stored.tempo = std::numeric_limits<float>::infinity();
  stored.level = nan;
  Envelope env("e", "g", 128, 5, 0);
  loadAndExpectMarker(env, stored.bytes(21), 21);
  const float expected[5] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(expected[i], env.getVelocityFactor(i)) << i;
  EXPECT_EQ(120.0f, env.getTempo());
  EXPECT_EQ(1.0f, env.getLevel());
  // The level scales the whole envelope; one damaged byte made it -1.4e26.
  for (const auto& [storedLevel, kept] : {std::pair{-1.4e26f, 0.0f}, {1e26f, 1.0f}, {0.35f, 0.35f}}) {
    StoredEnvelope s;
    s.level = storedLevel;
    Envelope e("e", "g", 128, 5, 0);
    loadAndExpectMarker(e, s.bytes(21), 21);
    EXPECT_EQ(kept, e.getLevel()) << storedLevel;
  }

  struct Loop {
    int32_t start, length;
    bool kept;
  } loops[] = {
      {1, 2, true},   {0, 5, true},   {5, 0, true},    {4, 1, true},    {4, 2, false},
      {-1, 2, false}, {1, -1, false}, {200, 1, false}, {1, 200, false}, {0x7FFFFFFF, 0x7FFFFFFF, false},
  };
  for (const Loop& l : loops) {
    SCOPED_TRACE(testing::Message() << l.start << "," << l.length);
    StoredEnvelope s;
    s.loopStart = l.start;
    s.loopLength = l.length;
    Envelope e("e", "g", 128, 5, 0);
    loadAndExpectMarker(e, s.bytes(21), 21);
    if (l.kept) {
      EXPECT_EQ(l.start, e.getLoopStart());
      EXPECT_EQ(l.length, e.getLoopLength());
    } else {
      EXPECT_EQ(0, e.getLoopLength());
      EXPECT_GE(e.getLoopStart(), 0);
      EXPECT_LE(e.getLoopStart(), 5);
    }
    (void)e.getLoopDuration();
    (void)e.getLoopEndLevel();
  }
}

TEST(Envelope, HostileCountsKeepTheCapacity) {
  // A count above the capacity is clamped; its surplus segments and factors are consumed.
  StoredEnvelope big;
  big.count = 6;
  big.factors = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  big.loopStart = 3;
  big.loopLength = 3;  // fits the stored count, not the clamped one
  Envelope small("e", "g", 4, 4, 0);
  loadAndExpectMarker(small, big.bytes(21), 21);
  EXPECT_EQ(4, small.getCount());
  EXPECT_EQ(4, small.getCapacity());
  EXPECT_EQ(0.4f, small.getVelocityFactor(3));
  EXPECT_EQ(0, small.getLoopLength());

  // Counts of 0, -1, 1000 and 0x7FFFFFFF are refused even with five segments present, and the
  // envelope stays byte-identical.
  for (int32_t count : {0, -1, 1000, 0x7FFFFFFF}) {
    StoredEnvelope s;
    s.count = count;
    s.segments = 5;
    Envelope env("e", "g", 128, 5, 0);
    const std::vector<uint8_t> before = saved(env);
    const std::vector<uint8_t> bytes = s.bytes(21);
    ChunkReader r(bytes.data(), bytes.size());
    env.load(r, 21);
    EXPECT_TRUE(r.failed()) << count;
    EXPECT_EQ(before, saved(env)) << count;
  }
  // Truncated inside the trailing fields: refused, unchanged.
  const std::vector<uint8_t> bytes = StoredEnvelope().bytes(21);
  for (std::size_t cut = 1; cut <= 8; ++cut) {
    Envelope env("e", "g", 128, 4, 3);
    const std::vector<uint8_t> before = saved(env);
    // Drops the marker and then cut bytes from the block's tail, which holds the level and the
    // factors.
    ChunkReader r(bytes.data(), bytes.size() - 4 - cut);
    env.load(r, 21);
    EXPECT_TRUE(r.failed()) << cut;
    EXPECT_EQ(before, saved(env)) << cut;
  }
}

TEST(Envelope, EditingKeepsTheLoopOnItsSegments) {
  struct Case {
    const char* what;
    float insertAt;  // NaN: remove point `remove` instead
    int remove;
    int loopStart, loopLength;
  } cases[] = {
      {"insert before the loop", 0.1f, 0, 2, 2},  {"insert inside the loop", 0.3f, 0, 1, 3},
      {"insert after the loop", 0.9f, 0, 1, 2},   {"insert past the end", 2.0f, 0, 1, 2},
      {"remove an invalid point", NAN, -1, 1, 2}, {"remove the loop's first point", NAN, 0, 1, 1},
      {"remove inside the loop", NAN, 1, 1, 1},   {"remove after the loop", NAN, 3, 1, 2},
      {"remove the last segment", NAN, 4, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Envelope env("e", "g", 128, 5, 0);  // loop: segments 1 and 2
    if (!std::isnan(c.insertAt))
      env.insertPoint(c.insertAt, 0.5f);
    else
      env.removePoint(c.remove);
    EXPECT_EQ(c.loopStart, env.getLoopStart());
    EXPECT_EQ(c.loopLength, env.getLoopLength());
    EXPECT_LE(env.getLoopStart() + env.getLoopLength(), env.getCount());
  }
  Envelope env("e", "g", 128, 5, 0);
  // Removing a point before the loop moves its start down by one. A loop that overruns the count
  // (3 + 9 > 5) gets length 0.
  env.setLoop(2, 1);
  env.removePoint(0);
  EXPECT_EQ(1, env.getLoopStart());
  env.setLoop(3, 9);
  EXPECT_EQ(0, env.getLoopLength());
}

TEST(Envelope, MovePointChangesTheTotalTime) {
  Envelope env("e", "g", 128, 5, 0);
  // The second argument is added to the segment's duration: 0.2 + 10 gives 10.2. Later start times
  // shift with it, and the total grows from 1 to 11.
  env.movePoint(1, 10.0f);
  EXPECT_FLOAT_EQ(10.2f, env.getSegment(1).duration);
  EXPECT_FLOAT_EQ(10.4f, env.getSegment(2).startTime);
  EXPECT_FLOAT_EQ(11.0f, env.getTotalTime());
  // The duration clamps at 0.
  env.movePoint(1, -100.0f);
  EXPECT_EQ(0.0f, env.getSegment(1).duration);
  env.movePoint(4, 1.0f);  // the last segment may move too
  EXPECT_FLOAT_EQ(1.2f, env.getSegment(4).duration);
  const std::vector<uint8_t> before = saved(env);
  // A bad index or a NaN amount leaves the envelope unchanged.
  env.movePoint(-1, 1.0f);
  env.movePoint(128, 1.0f);
  env.movePoint(2, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(before, saved(env));
}

// Storage grows only as segments are used, yet every segment up to the capacity reads as it
// would in an envelope that holds them all: the same edits and loads on both agree throughout.
TEST(Envelope, StorageGrowsWithUseAndReadsAsTheWholeCapacity) {
  // Both envelopes start the same, but full has storage reserved for all 128 segments from the
  // outset.
  Envelope light("e", "g", 128, 3, 0);
  Envelope full("e", "g", 128, 3, 0);
  ASSERT_TRUE(full.reserveSegments(128));
  EXPECT_EQ(4, light.getStoredCount());  // the attack-decay shape sets point 4
  EXPECT_EQ(128, full.getStoredCount());

  auto loadBoth = [&](int count) {
    StoredEnvelope stored;
    stored.count = count;
    stored.factors.assign(static_cast<std::size_t>(count), 0.7f);
    const std::vector<uint8_t> bytes = stored.bytes(kFormatVersion);
    for (Envelope* e : {&light, &full}) loadAndExpectMarker(*e, bytes, kFormatVersion);
  };
  struct Step {
    const char* name;
    std::function<void(Envelope&)> edit;
    int stored = 0;  // the light envelope's storage after the step, when given
  };
  // Stored counts follow the highest index touched. End level 40 needs segments 0..40, which is
  // 41. Factor 70 brings the count to 71, duration 100 to 101, and start level 128 to 128, since
  // it is the end point of segment 127.
  const Step steps[] = {
      {"end level beyond the count", [](Envelope& e) { e.setEndLevel(40, 0.3f); }, 41},
      {"shape all 1.0", [](Envelope& e) { e.applyPresetShape(3); }},
      {"insert", [](Envelope& e) { e.insertPoint(0.5f, 0.2f); }},
      {"factor beyond the count", [](Envelope& e) { e.setVelocityFactor(70, 0.9f); }},
      {"remove", [](Envelope& e) { e.removePoint(0); }},
      {"load 20", nullptr, 71},
      {"insert after the load", [](Envelope& e) { e.insertPoint(0.05f, 0.6f); }},
      {"load 2", nullptr},
      {"shape all 0.5", [](Envelope& e) { e.applyPresetShape(1); }},
      {"duration and curve far out",
       [](Envelope& e) {
         e.setDuration(100, 2.0f);
         e.setCurve(90, 0.8f);
       },
       101},
      {"the point past the last segment", [](Envelope& e) { e.setStartLevel(128, 0.4f); }, 128},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.edit) {
      step.edit(light);
      step.edit(full);
    } else {
      // name + 5 skips "load ", so "load 20" loads a stored envelope of 20 segments.
      loadBoth(std::atoi(step.name + 5));
    }
    ASSERT_EQ(full.getCount(), light.getCount());
    if (step.stored) {
      EXPECT_EQ(step.stored, light.getStoredCount());
    }
    EXPECT_EQ(saved(full), saved(light));
    const Envelope& l = light;
    const Envelope& f = full;
    // Every segment up to the capacity is compared bit for bit over its seven floats, so segments
    // beyond the light envelope's storage must read exactly as the full envelope's do. The
    // velocity factors are compared as well.
    for (int i = 0; i < 128; ++i) {
      const CurveSegment& a = l.getSegment(i);
      const CurveSegment& b = f.getSegment(i);
      const float la[7] = {a.startTime, a.duration,    a.startLevel, a.endLevel,
                           a.power,     a.coefficient, a.curveValue};
      const float fa[7] = {b.startTime, b.duration,    b.startLevel, b.endLevel,
                           b.power,     b.coefficient, b.curveValue};
      ASSERT_EQ(0, std::memcmp(la, fa, sizeof la)) << "segment " << i;
      ASSERT_EQ(f.getVelocityFactor(i), l.getVelocityFactor(i)) << "factor " << i;
    }
  }
}

}  // namespace
}  // namespace morvo
