#include "engine/voice/FilterLanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace morvo {
namespace {

// A filter run by the lanes beside a twin run by processBlock, each on its own input.
struct Pair {
  std::unique_ptr<Filter> lane, twin;
  std::vector<float> in, out, expected;
};

enum Signal { kNoise, kLoud, kDenormal, kNaN, kSilence };

void fill(std::vector<float>& v, Signal s, std::mt19937& rng) {
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (float& x : v) {
    switch (s) {
      case kNoise: x = noise(rng); break;
      case kLoud: x = 1000.0f * noise(rng); break;
      case kDenormal: x = 1e-41f * noise(rng); break;
      case kNaN: x = noise(rng) > 0.9f ? std::numeric_limits<float>::quiet_NaN() : noise(rng); break;
      case kSilence: x = 0.0f; break;
    }
  }
}

// Runs the pairs through FilterLanes and through processBlock over runs of odd lengths, with
// new coefficients for every filter between runs; outputs must agree bit for bit, and since
// the state carries on from run to run, so must the state.
void expectLanesMatchBlocks(std::vector<Pair>& pairs, const std::vector<Signal>& signals, std::mt19937& rng,
                            const char* what) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Filter* filters[32];
  const float* in[32];
  float* out[32];
  int run = 0;
  for (int32_t n : {5, 64, 1, 13, 4, 3, 40, 2, 7}) {
    for (size_t k = 0; k < pairs.size(); ++k) {
      Pair& p = pairs[k];
      // Extremes and random settings, different in every lane.
      const float x = (run + k) % 4 == 0 ? 1.0f : (run + k) % 4 == 1 ? 0.0f : unit(rng);
      const float r = (run + k) % 3 == 0 ? 1.0f : unit(rng);
      for (Filter* f : {p.lane.get(), p.twin.get()}) {
        f->setCutoffAndResonance(x, r);
        f->flushDenormals();
      }
      p.in.resize(n);
      fill(p.in, signals[k % signals.size()], rng);
      p.expected.resize(n);
      p.twin->processBlock(p.in.data(), p.expected.data(), n);
      p.out.assign(n, -1.0f);
      const bool inPlace = (run + k) % 5 == 2;
      if (inPlace) p.out = p.in;
      filters[k] = p.lane.get();
      in[k] = inPlace ? p.out.data() : p.in.data();
      out[k] = p.out.data();
    }
    FilterLanes::process(filters, in, out, static_cast<int>(pairs.size()), n);
    for (size_t k = 0; k < pairs.size(); ++k) {
      const Pair& p = pairs[k];
      for (int32_t i = 0; i < n; ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(p.out[i]), std::bit_cast<uint32_t>(p.expected[i]))
            << what << ": filter " << k << " of " << pairs.size() << ", run " << run << " sample " << i
            << " of " << n << ": " << p.out[i] << " against " << p.expected[i];
      }
    }
    ++run;
  }
}

// Every test below runs with vectors of four lanes (SSE2, or plain arrays elsewhere) and with
// eight (AVX, where the processor has it; four again where it has not), one or two side by side.
class FilterLanesAtWidth : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { FilterLanes::limitWidth(GetParam()); }
  void TearDown() override { FilterLanes::limitWidth(kMaxFilterLanes); }
};

INSTANTIATE_TEST_SUITE_P(Widths, FilterLanesAtWidth, ::testing::Values(4, 8));

// Every type, one lane to full vectors and past them, each lane with its own history,
// settings and signal: loud, denormal-range and NaN inputs among them.
TEST_P(FilterLanesAtWidth, EveryTypeMatchesProcessBlockBitForBit) {
  const FilterTables& t = initFilterTables(44100.0f);
  std::mt19937 rng(5);
  const std::vector<Signal> signals[] = {
      {kNoise, kLoud, kDenormal, kNoise},
      {kLoud, kNaN, kSilence, kNoise, kDenormal, kLoud},
  };
  for (int i = 1; i < kFilterTypeCount; ++i) {
    const int32_t id = filterTypeTable[i].id;
    for (int count : {1, 2, 3, 4, 6, 8, 11, 16, 17}) {
      for (const auto& s : signals) {
        std::vector<Pair> pairs(count);
        std::vector<float> history(50 + 37 * count);
        for (int k = 0; k < count; ++k) {
          Pair& p = pairs[k];
          p.lane = createFilter(id, t);
          p.twin = createFilter(id, t);
          // Mixed states: each pair has had its own past before it joins the lanes.
          fill(history, kNoise, rng);
          for (Filter* f : {p.lane.get(), p.twin.get()}) {
            f->setCutoffAndResonance(0.2f * k, 0.3f);
            for (int h = 0; h < 50 + 37 * k; ++h) f->process(history[h]);
          }
        }
        expectLanesMatchBlocks(pairs, s, rng, filterTypeTable[i].name);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Filters of different types handed over together are grouped by type, and each ends as
// if run alone; null filters are passed over.
TEST_P(FilterLanesAtWidth, MixedTypesAreGroupedByType) {
  const FilterTables& t = initFilterTables(48000.0f);
  std::mt19937 rng(9);
  const int32_t ids[] = {2, 20, 13, 2, 30, 2, 13, 9, 2, 2, 30, 13};
  std::vector<Pair> pairs;
  for (int32_t id : ids) pairs.push_back({createFilter(id, t), createFilter(id, t), {}, {}, {}});
  expectLanesMatchBlocks(pairs, {kNoise, kLoud}, rng, "mixed");

  Filter* filters[2] = {nullptr, pairs[0].lane.get()};
  float untouched[8] = {7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f}, other[8] = {};
  const float* in[2] = {untouched, other};
  float* out[2] = {untouched, other};
  FilterLanes::process(filters, in, out, 2, 8);
  for (float v : untouched) EXPECT_EQ(v, 7.0f);
}

// Runs of different lengths with control periods at their own samples, as voices whose
// periods are out of step give them; each filter ends as processBlock in the same pieces
// with the same updates between.
TEST_P(FilterLanesAtWidth, RunsWithUpdatesMatchProcessBlockInPieces) {
  const FilterTables& t = initFilterTables(44100.0f);
  std::mt19937 rng(13);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // Ten of type 1 fill most of two vectors of eight.
  const int32_t ids[] = {1, 9,  9, 20, 9, 13, 1, 30, 9,  17, 30, 13, 12,
                         1, 20, 9, 1,  1, 2,  1, 1,  30, 1,  1,  1,  13};
  const Signal signals[] = {kNoise, kLoud, kDenormal, kNaN};
  struct Lane {
    std::unique_ptr<Filter> filter, twin;
    std::vector<float> in, out, expected;
    std::vector<FilterUpdate> updates;
  };
  std::vector<Lane> lanes;
  for (int32_t id : ids) lanes.push_back({createFilter(id, t), createFilter(id, t), {}, {}, {}, {}});
  for (int round = 0; round < 40; ++round) {
    std::vector<FilterRun> runs;
    for (size_t k = 0; k < lanes.size(); ++k) {
      Lane& l = lanes[k];
      // Lengths from nothing to past one run of a pool; a voice that finishes stops early.
      const int32_t length = static_cast<int32_t>(unit(rng) * 601.0f) % 601;
      l.in.resize(length);
      fill(l.in, signals[(round + k) % 4], rng);
      l.out.assign(length, -1.0f);
      l.expected.assign(length, -2.0f);
      l.updates.clear();
      // Some rounds crowd the updates: more of them in a lane than one piece of a run holds.
      const float spacing = round % 4 == 3 ? 6.0f : 70.0f;
      for (int32_t at = static_cast<int32_t>(unit(rng) * 3.0f); at < length;
           at += 1 + static_cast<int32_t>(unit(rng) * spacing)) {
        const float x = (at + k) % 5 == 0 ? 1.0f : unit(rng), r = (at + k) % 7 == 0 ? 1.0f : unit(rng);
        l.updates.push_back({at, x, r});
        if (at % 3 == 0) l.updates.push_back({at, unit(rng), unit(rng)});  // two at one sample
      }
      int32_t done = 0;
      for (const FilterUpdate& u : l.updates) {
        l.twin->processBlock(l.in.data() + done, l.expected.data() + done, u.sample - done);
        done = u.sample;
        l.twin->setCutoffAndResonance(u.cutoff, u.resonance);
        l.twin->flushDenormals();
      }
      l.twin->processBlock(l.in.data() + done, l.expected.data() + done, length - done);
      runs.push_back({l.filter.get(), l.in.data(), l.out.data(), length, l.updates.data(),
                      static_cast<int>(l.updates.size())});
    }
    FilterLanes::process(runs.data(), static_cast<int>(runs.size()));
    for (size_t k = 0; k < lanes.size(); ++k) {
      const Lane& l = lanes[k];
      for (size_t i = 0; i < l.out.size(); ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(l.out[i]), std::bit_cast<uint32_t>(l.expected[i]))
            << "filter " << k << " type " << ids[k] << " round " << round << " sample " << i << " of "
            << l.out.size() << ": " << l.out[i] << " against " << l.expected[i];
      }
    }
  }
}

TEST(FilterLanes, TypesWithLanes) {
  for (int i = 1; i < kFilterTypeCount; ++i) {
    const int32_t id = filterTypeTable[i].id;
    EXPECT_EQ(FilterLanes::hasLanes(id), id != 20) << id;
  }
  EXPECT_FALSE(FilterLanes::hasLanes(0));
}

TEST(FilterLanes, WidthFollowsTheProcessor) {
  FilterLanes::limitWidth(4);
  EXPECT_EQ(FilterLanes::width(), 4);
  FilterLanes::limitWidth(kMaxFilterLanes);
#if defined(__x86_64__)
  EXPECT_EQ(FilterLanes::width(), __builtin_cpu_supports("avx") ? 8 : 4);
#endif
}

}  // namespace
}  // namespace morvo
