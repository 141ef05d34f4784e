/*
 * Exercises AdditiveBlock, a 64-harmonic spectrum of amplitudes and phases, and the free functions
 * around it. The tests cover its per-key harmonic limit table, single-partial and whole-cycle
 * synthesis, and the band-limited Multisample it builds. They also cover its two stored forms, its
 * analysis of a sampled cycle back into a spectrum, and peak normalisation. Blocks are compared
 * through the bytes save() writes, which makes "unchanged" checkable without reading each field.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "patch/ChunkStream.h"
#include "patch/Constants.h"
#include "patch/blocks/AdditiveBlock.h"

namespace morvo {
namespace {

// Sizes the buffer from getSize for the current format, so bytes from two blocks compare equal
// only when every stored value does.
std::vector<uint8_t> saved(const PatchBlock& block) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(block.getSize(kFormatVersion)));
  ChunkWriter w(bytes.data(), bytes.size());
  block.save(w);
  return bytes;
}

// Widens each sample to int before abs, so -32768 cannot overflow.
int peakOf(const SampleZone& z) {
  int peak = 0;
  for (int i = 0; i < z.frames; ++i) peak = std::max(peak, std::abs(int(z.data[i])));
  return peak;
}

// Keys up to 64 allow all 64 harmonics; above that the limit falls, reaching 1 at key 127.
TEST(AdditiveBlock, HarmonicsPerKey) {
  const auto& t = harmonicsPerKey();
  for (int k = 0; k <= 64; ++k) EXPECT_EQ(64, t[k]) << k;
  EXPECT_EQ(63, t[65]);
  EXPECT_EQ(59, t[66]);
  EXPECT_EQ(56, t[67]);
  EXPECT_EQ(10, t[96]);
  EXPECT_EQ(9, t[97]);
  EXPECT_EQ(1, t[127]);
}

// Index 2 is the third harmonic, so the expected curve is 0.5·sin(2π·0.125 − 3·2π·i/n): phase in
// turns, amplitude as set.
TEST(AdditiveBlock, AddPartialFollowsTheSine) {
  AdditiveBlock add("Additive 1", "Add1");
  add.setAmplitude(2, 0.5f);
  add.setPhase(2, 0.125f);
  const int n = 4096;
  std::vector<float> a(n, 0.0f), b(n, 0.0f);
  add.addPartial(a.data(), n, 2, 0.0f);  // 0 stands for 2 pi / n
  add.addPartial(b.data(), n, 2, 6.2831855f / n);
  EXPECT_EQ(a, b);
  // The renormalised rotation runs on a slightly elliptic orbit: errors of about w/2.
  for (int i = 0; i < n; i += 97)
    ASSERT_NEAR(0.5 * std::sin(2 * M_PI * 0.125 - i * 3 * 2 * M_PI / n), a[i], 1.5e-3) << i;
  // Indices outside 0..63 add nothing, so a still equals b.
  add.addPartial(a.data(), n, 64, 0.0f);  // no such harmonic
  add.addPartial(a.data(), n, -1, 0.0f);
  EXPECT_EQ(a, b);
}

// With every amplitude zero the cycle is all zeros, overwriting the 5.0 fill rather than leaving
// it.
TEST(AdditiveBlock, RenderCycle) {
  AdditiveBlock add("a", "g");
  std::vector<float> out(256, 5.0f);
  add.renderCycle(out.data(), 256);
  for (float v : out) ASSERT_EQ(0.0f, v);

  add.setAmplitude(0, 0.25f);
  add.setAmplitude(4, 0.25f);
  // Output is scaled so its largest magnitude is exactly 1, whatever the amplitudes sum to.
  add.renderCycle(out.data(), 256);
  float peak = 0;
  for (float v : out) peak = std::max(peak, std::fabs(v));
  EXPECT_FLOAT_EQ(1.0f, peak);

  // Only the first harmonic: a plain sine cycle.
  add.renderCycle(out.data(), 256, 1);
  // The third argument limits rendering to the first harmonic; the result matches −sin over one
  // cycle.
  for (int i = 0; i < 256; i += 16) EXPECT_NEAR(-std::sin(2 * M_PI * i / 256), out[i], 1e-2) << i;
}

// Each case lists 1-based harmonics, the zone count expected and sample keymap entries; higher
// zone numbers hold more harmonics and serve lower keys.
TEST(AdditiveBlock, BuildsBandLimitedZones) {
  struct Case {
    const char* what;
    std::vector<int> harmonics;  // 1-based
    int zones;
    std::vector<std::pair<int, int>> keyToZone;
  } cases[] = {
      {"harmonic 1", {1}, 1, {{0, 0}, {64, 0}, {127, 0}}},
      {"harmonics 1 and 10", {1, 10}, 2, {{0, 1}, {96, 1}, {97, 0}, {127, 0}}},
      {"harmonic 64 only", {64}, 1, {{0, 0}, {127, 0}}},
      {"harmonics 2, 3, 64", {2, 3, 64}, 3, {{0, 2}, {64, 2}, {65, 1}, {115, 1}, {118, 0}, {127, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdditiveBlock add("a", "g");
    for (int h : c.harmonics) add.setAmplitude(h - 1, 0.5f);
    Multisample ms;
    add.buildMultisample(ms);
    ASSERT_EQ(c.zones, ms.zoneCount);
    // In "1 and 10", key 96 allows 10 harmonics and so gets zone 1; key 97 allows 9, drops the
    // tenth and gets zone 0.
    for (auto [key, zone] : c.keyToZone) EXPECT_EQ(zone, ms.keymap[key]) << "key " << key;
    for (int z = 0; z < ms.zoneCount; ++z) {
      const SampleZone& zone = ms.zones()[z];
      EXPECT_EQ(4096, zone.frames);
      EXPECT_EQ(0, zone.loopStart);
      EXPECT_EQ(10.7666015625f, zone.rootFrequency);
      EXPECT_EQ(32767, peakOf(zone));
      // Each zone's data runs at least four samples past its 4096 frames, repeating the cycle's
      // start.
      for (int k = 0; k < 4; ++k) EXPECT_EQ(zone.data[k], zone.data[4096 + k]);
    }
    for (int k = 1; k < 128; ++k) EXPECT_LE(ms.keymap[k], ms.keymap[k - 1]);  // richer tables lower down
  }
  // The single harmonic is a full-scale sine.
  AdditiveBlock sine("a", "g");
  sine.setAmplitude(0, 0.5f);
  Multisample ms;
  sine.buildMultisample(ms);
  for (int i = 0; i < 4096; i += 101)
    ASSERT_NEAR(-32767.5 * std::sin(2 * M_PI * i / 4096), ms.zones()[0].data[i], 30.0) << i;

  // Zone 1 of "1 and 10" holds both: it differs from zone 0 by the tenth harmonic.
  AdditiveBlock two("a", "g");
  two.setAmplitude(0, 0.5f);
  two.setAmplitude(9, 0.5f);
  two.buildMultisample(ms);
  const SampleZone& rich = ms.zones()[1];
  double corr1 = 0, corr10 = 0;
  for (int i = 0; i < 4096; ++i) {
    corr1 += rich.data[i] * -std::sin(2 * M_PI * i / 4096);
    corr10 += rich.data[i] * -std::sin(2 * M_PI * 10 * i / 4096);
  }
  // Correlating with each sine measures its amplitude; a ratio near 1 shows both harmonics are
  // present at equal strength.
  EXPECT_NEAR(1.0, corr1 / corr10, 1e-3);

  // An all-zero spectrum leaves no zones.
  AdditiveBlock("z", "g").buildMultisample(ms);
  EXPECT_EQ(0, ms.zoneCount);
  // An empty spectrum leaves zoneCount at 0 and zones() null even after an earlier build into the
  // same Multisample.
  EXPECT_EQ(nullptr, ms.zones());
}

TEST(AdditiveBlock, StoredForms) {
  AdditiveBlock a("a", "g");
  a.setAmplitude(5, 0.7f);
  a.setPhase(5, 0.3f);
  a.setPhase(63, 0.9f);
  // 512 bytes is 64 amplitudes plus 64 phases at 4 bytes each; the version-10 form is 192 bytes,
  // three arrays of 16.
  EXPECT_EQ(512, a.getSize(11));
  EXPECT_EQ(192, a.getSize(10));
  std::vector<uint8_t> bytes = saved(a);
  ASSERT_EQ(512u, bytes.size());
  AdditiveBlock b("b", "g");
  b.assign(a);
  EXPECT_EQ(bytes, saved(b));

  // Non-finite values load as 0.
  storeBE32(bytes.data() + 4 * 5, 0x7FC00000u);
  // Amplitudes start at byte 0 and phases at byte 256; these are an IEEE 754 quiet NaN and
  // +infinity.
  storeBE32(bytes.data() + 256 + 4 * 63, 0x7F800000u);
  ChunkReader r(bytes.data(), bytes.size());
  b.load(r, kFormatVersion);
  EXPECT_EQ(0.0f, b.getAmplitudes()[5]);
  EXPECT_EQ(0.0f, b.getPhases()[63]);
  // Only the non-finite entries become 0; the finite phase beside them still loads.
  EXPECT_EQ(0.3f, b.getPhases()[5]);

  // The old form: only entries numbering harmonics 1..63 count.
  std::vector<uint8_t> old(192);
  ChunkWriter w(old.data(), old.size());
  // Of these harmonic numbers only 3 and 63 lie in 1..63, landing at indices 2 and 62; 0, 64, −2
  // and the zero-filled rest are ignored.
  int32_t numbers[16] = {3, 0, 64, -2, 63};
  float amps[16] = {0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
  float phases[16] = {0.1f, 0.2f, 0.3f, 0.4f, 0.25f};
  putFloats(w, numbers, 16);
  putFloats(w, amps, 16);
  putFloats(w, phases, 16);
  AdditiveBlock c("c", "g");
  c.setAmplitude(0, 1.0f);
  ChunkReader r10(old.data(), old.size());
  // Loading replaces the whole spectrum: the amplitude of 1.0 set at index 0 is cleared.
  c.load(r10, 10);
  // The old form consumes exactly its 192 bytes.
  EXPECT_TRUE(r10.atEnd());
  for (int h = 0; h < 64; ++h) {
    const float amp = h == 2 ? 0.5f : h == 62 ? 0.9f : 0.0f;
    EXPECT_EQ(amp, c.getAmplitudes()[h]) << h;
  }
  EXPECT_EQ(0.1f, c.getPhases()[2]);

  // Truncated data changes nothing, old form or new.
  for (int version : {10, 21}) {
    AdditiveBlock d("d", "g");
    d.setAmplitude(1, 0.5f);
    const std::vector<uint8_t> before = saved(d);
    // The reader is one byte short of getSize for that version; the load must fail and leave every
    // value as it was.
    ChunkReader rt(bytes.data(), static_cast<std::size_t>(d.getSize(version) - 1));
    d.load(rt, version);
    EXPECT_TRUE(rt.failed());
    EXPECT_EQ(before, saved(d)) << version;
  }
}

TEST(AdditiveBlock, AnalysisRecoversHarmonicsAndPhases) {
  // One cycle of a pure sine, at lengths that do and do not divide 4096.
  for (int length : {4096, 1000, 600}) {
    std::vector<int16_t> sine(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
      sine[i] = static_cast<int16_t>(std::lround(30000 * std::sin(2 * M_PI * i / length)));
    AdditiveBlock add("a", "g");
    add.analyzeSample(sine.data(), length);
    EXPECT_EQ(1.0f, add.getAmplitudes()[0]) << length;
    for (int h = 1; h < 64; ++h) ASSERT_LT(add.getAmplitudes()[h], 2e-3) << length << " h " << h;
  }

  // A spectrum built into a table analyses back to itself.
  AdditiveBlock source("s", "g");
  const float amps[4] = {1.0f, 0.5f, 0.0f, 0.25f};
  const float phases[4] = {0.1f, 0.6f, 0.0f, 0.85f};
  for (int h = 0; h < 4; ++h) {
    source.setAmplitude(h, amps[h]);
    source.setPhase(h, phases[h]);
  }
  Multisample ms;
  source.buildMultisample(ms);
  // The last zone serves the lowest keys and so holds every harmonic.
  const SampleZone& full = ms.zones()[ms.zoneCount - 1];
  AdditiveBlock analysed("a", "g");
  analysed.analyzeSample(full.data.get(), full.frames);
  for (int h = 0; h < 4; ++h) {
    EXPECT_NEAR(amps[h], analysed.getAmplitudes()[h], 1e-3) << h;
    // Phases are checked only for sounding harmonics, since a zero amplitude leaves the phase
    // without meaning.
    if (amps[h] != 0.0f) {
      EXPECT_NEAR(phases[h], analysed.getPhases()[h], 1e-3) << h;
    }
  }

  // Too short: unchanged.
  const std::vector<uint8_t> before = saved(analysed);
  const int16_t one[1] = {1000};
  analysed.analyzeSample(one, 1);
  analysed.analyzeSample(one, 0);
  // A length of 1 or 0, or a null buffer, leaves the spectrum as it was.
  analysed.analyzeSample(nullptr, 100);
  EXPECT_EQ(before, saved(analysed));

  // Silence: all zero.
  const std::vector<int16_t> silence(64, 0);
  // Silence, unlike too-short input, clears every amplitude.
  analysed.analyzeSample(silence.data(), 64);
  for (int h = 0; h < 64; ++h) ASSERT_EQ(0.0f, analysed.getAmplitudes()[h]);
}

TEST(AdditiveBlock, NormalizePeak) {
  float v[4] = {0.5f, -2.0f, 1.0f, 0.0f};
  // The largest magnitude here is 2, so every value is halved; input and output may be the same
  // array.
  normalizePeak(v, v, 4);
  EXPECT_EQ(0.25f, v[0]);
  EXPECT_EQ(-1.0f, v[1]);
  EXPECT_EQ(0.5f, v[2]);
  float silent[3] = {0, 0, 0}, out[3] = {7, 7, 7};
  // An all-zero input writes zeros rather than dividing by a zero peak.
  normalizePeak(silent, out, 3);
  for (float x : out) EXPECT_EQ(0.0f, x);
}

}  // namespace
}  // namespace morvo
