// The pool's run-at-a-time rendering against the voice's one-sample form (VoiceSampleForm):
// random and extreme patches (some with FM that flows one way), played by one script of notes,
// bends, pressure, pedal, cutoff moves, steals and kills through both, must give the same bytes
// and leave the lists alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "tests/engine/VoiceSampleForm.h"
#include "tests/engine/VoiceTestRig.h"

namespace morvo {
namespace {

using test::VoiceRig;

// clang-format off
constexpr int32_t kFilterTypes[] = {0, 1, 2, 9, 13, 14, 15, 3, 4, 10, 16, 17, 18, 5, 6, 11, 7, 8, 12, 20, 30};
// clang-format on
constexpr int kFilterTypeCountHere = static_cast<int>(std::size(kFilterTypes));

struct Random {
  std::mt19937 g;
  explicit Random(uint32_t seed) : g(seed) {}
  float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(g); }
  int below(int n) { return static_cast<int>(g() % static_cast<uint32_t>(n)); }
  bool chance(float p) { return uniform(0.0f, 1.0f) < p; }
};

void randomEnvelope(Envelope& e, Random& r, float longest) {
  const int count = 1 + r.below(5);
  std::vector<std::pair<float, float>> segments;
  for (int i = 0; i < count; ++i) segments.push_back({r.uniform(0.0002f, longest), r.uniform(0.0f, 1.0f)});
  const int loopStart = r.below(count);
  const int loopLength = r.chance(0.6f) ? r.below(count - loopStart + 1) : 0;
  VoiceRig::shape(e, r.uniform(0.0f, 1.0f), segments, loopStart, loopLength);
  for (int i = 0; i < count; ++i) {
    if (r.chance(0.5f)) e.setCurve(i, r.uniform(0.0f, 1.0f));
    e.setVelocityFactor(i, r.uniform(0.0f, 1.0f));
  }
  if (r.chance(0.1f)) e.setTempoSync(1);
}

// A patch drawn from the seed; `extreme` adds values that drive sources infinite or NaN.
void randomPatch(VoiceRig& rig, uint32_t seed, bool extreme) {
  Random r(seed);
  EngineSettings& s = rig.settings;
  const int fmKind = r.below(3);  // none, some rows, every row
  for (int i = 0; i < 6; ++i) {
    if (i == 0 || r.chance(0.6f)) rig.setSine(i, (r.below(3) + 1) * 160);
    s.oscToFilter1[i] = r.chance(0.6f) ? r.uniform(-1.0f, 1.0f) : 0.0f;
    s.oscToFilter2[i] = r.chance(0.5f) ? r.uniform(-1.0f, 1.0f) : 0.0f;
    s.oscToRaw[i] = r.chance(0.5f) ? r.uniform(-1.0f, 1.0f) : 0.0f;
    if (fmKind == 2 || (fmKind == 1 && r.chance(0.4f)))
      for (float& a : s.fmAmount[i])
        a = r.chance(0.5f) ? r.uniform(-0.5f, 0.5f) * (extreme ? 1e30f : 1.0f) : 0.0f;
    if (r.chance(0.4f)) {
      s.waveshaperTables[i].reset(new float[256]);
      for (int k = 0; k < 256; ++k) s.waveshaperTables[i][k] = r.uniform(0.0f, 1.0f);
      rig.setCurve(block("AFTERTOUCH_OSC1_WS") + i, [&](int) { return r.uniform(0.0f, 1.0f); });
    }
    rig.setCurve(block("OSC1_FM_AT") + i, [&](int k) { return static_cast<float>(k) / 127.0f; });
    s.coarseIndex[i] = 36 + r.below(25);
    s.pitchModRatio[i] = r.uniform(0.5f, 2.0f);
    s.phaseModAmount[i] = r.uniform(0.0f, 0.3f);
    s.randomPhase[i] = r.chance(0.3f);
    s.randomPitchUp[i] = r.uniform(1.0f, 1.05f);
    s.randomPitchDown[i] = r.uniform(0.95f, 1.0f);
    s.glideSamples[i] = 1 + r.below(3000);
    s.glideStep[i] = 1.0f / static_cast<float>(s.glideSamples[i]);
    randomEnvelope(*rig.level[i], r, r.chance(0.1f) ? 8.0f : 0.05f);
    randomEnvelope(*rig.waveshape[i], r, 0.05f);
    randomEnvelope(*rig.pitch[i], r, 0.05f);
    randomEnvelope(*rig.phase[i], r, 0.05f);
    if (r.chance(0.15f)) {
      rig.fixedPitch.setEnabled(i, 1);
      rig.fixedPitch.setFrequency(i, r.uniform(20.0f, 2000.0f));
    }
    if (extreme && r.chance(0.3f)) rig.level[i]->setLevel(3e38f);
  }
  for (int k = 0; k < 3; ++k) {
    if (r.chance(0.6f)) rig.am1.addSource(r.below(8));
    if (r.chance(0.5f)) rig.am2.addSource(r.below(8));
  }
  for (int a = 0; a < 2; ++a) {
    s.amToFilter1[a] = r.uniform(-1.0f, 1.0f);
    s.amToFilter2[a] = r.chance(0.5f) ? r.uniform(-1.0f, 1.0f) : 0.0f;
    s.amToRaw[a] = r.chance(0.5f) ? r.uniform(-1.0f, 1.0f) : 0.0f;
  }
  rig.filterMode1.setValue(kFilterTypes[(2 * seed) % kFilterTypeCountHere]);
  rig.filterMode2.setValue(kFilterTypes[(2 * seed + 1) % kFilterTypeCountHere]);
  for (ParamId p : {param("Cutoff1"), param("Cutoff2"), param("Rez1"), param("Rez2"), param("EnvMod1"),
                    param("EnvMod2"), param("RezMod1"), param("RezMod2")})
    rig.parameter(p) = r.uniform(0.0f, 1.0f);
  for (int m = 0; m < 2; ++m) {
    randomEnvelope(*rig.filterEnv[m], r, 0.3f);
    randomEnvelope(*rig.rezEnv[m], r, 0.3f);
  }
  randomEnvelope(*rig.globalPitch, r, 0.1f);
  s.vibratoDepth = r.uniform(0.0f, 1.0f);
  s.glideEnabled = r.chance(0.4f);
  if (r.chance(0.5f)) {
    s.seqStepCount = 1 + r.below(kSequencerSteps);
    s.seqStepSamples = r.chance(0.2f) ? r.below(3) : 1 + r.below(3000);
    s.seqRandom = r.chance(0.4f);
    for (int k = 0; k < kSequencerSteps; ++k) {
      s.seqTranspose[k] = r.below(25) - 12;
      s.seqVelocityOffset[k] = r.below(41) - 20;
      s.seqStepLength[k] = r.below(4000);
    }
  }
  if (r.chance(0.3f)) rig.setSampleRate(r.chance(0.5f) ? 48000.0f : 96000.0f);
  const int32_t periods[] = {1, 7, 64, 64, 300};
  rig.context.voiceControlPeriod = periods[r.below(5)];
  rig.context.voiceControlStep = 1.0f / static_cast<float>(rig.context.voiceControlPeriod);
}

// Oscillator 1 on two zones of one sine, keys 0..63 and 64..127, so a bend up an octave moves
// it to the other with a fade.
void setTwoZoneSine(VoiceRig& rig) {
  auto zones = std::make_unique<SampleZone[]>(2);
  for (int z = 0; z < 2; ++z) {
    auto data = SampleZone::allocate(256);
    for (int f = 0; f < 256; ++f)
      data[f] = static_cast<int16_t>(
          std::lrint((z == 0 ? 32767.0 : 16383.0) * std::sin(2.0 * std::numbers::pi * f / 256)));
    zones[z].set(256, 0, 44100.0f / 256.0f, std::move(data));
  }
  for (int k = 0; k < 128; ++k) rig.waves[0].keymap[k] = k < 64 ? 0 : 1;
  rig.waves[0].setZones(2, std::move(zones));
}

// FM that flows one way: each oscillator modulated only by oscillators after it, the first one
// also by an AM product, so the coupled ones (and the products) can render one after another.
void chainFm(VoiceRig& rig, uint32_t seed, bool extreme) {
  Random r(seed * 104729u + 3u);
  for (int i = 0; i < 6; ++i) {
    float* row = rig.settings.fmAmount[i];
    for (int j = 0; j < 8; ++j) row[j] = 0.0f;
    for (int j = i + 1; j < 6; ++j)
      if (r.chance(0.4f)) row[j] = r.uniform(-0.5f, 0.5f) * (extreme ? 1e30f : 1.0f);
    if (i == 0 && r.chance(0.5f)) row[6 + r.below(2)] = r.uniform(-0.5f, 0.5f);
  }
  // The products multiply later oscillators only.
  for (AmSourcesBlock* am : {&rig.am1, &rig.am2}) {
    am->removeSource(0);
    am->addSource(1 + r.below(5));
  }
}

struct Played {
  std::vector<float> samples;  // left and right, interleaved
  std::vector<int> lists;      // counts and the notes of each list, in order
};

// A change made to the drawn patch before it plays.
using PatchTweak = void (*)(VoiceRig& rig, uint32_t seed);

// One seed's script through a fresh pool, sample by sample or a run at a time.
Played play(uint32_t seed, bool extreme, bool chains, bool runs, PatchTweak tweak = nullptr) {
  VoiceRig rig;
  randomPatch(rig, seed, extreme);
  if (chains) chainFm(rig, seed, extreme);
  if (tweak) tweak(rig, seed);
  Random r(seed * 7919u + 1u);
  const int32_t polyphonies[] = {1, 2, 4, 8, 32};  // 32 steals from a short pool
  VoicePool pool(rig.context, polyphonies[r.below(5)], 16);
  resetVoiceRandom();
  rig.settings.lastNote = 255;
  Played out;
  std::vector<int> held;
  auto render = [&](int32_t n) {
    float left[VoiceRunBuffers::kMaxRun];
    float right[VoiceRunBuffers::kMaxRun];
    while (n > 0) {
      const int32_t k = std::min(n, VoiceRunBuffers::kMaxRun);
      if (runs) {
        pool.render(left, right, k);
      } else {
        for (int32_t i = 0; i < k; ++i) VoiceSampleForm::renderSample(pool, left[i], right[i]);
      }
      for (int32_t i = 0; i < k; ++i) {
        out.samples.push_back(left[i]);
        out.samples.push_back(right[i]);
      }
      n -= k;
    }
  };
  for (int step = 0; step < 90; ++step) {
    const int what = r.below(100);
    if (what < 35) {
      const int note = 30 + r.below(60);
      pool.noteOn(static_cast<uint8_t>(note), static_cast<uint8_t>(1 + r.below(127)));
      held.push_back(note);
    } else if (what < 60 && !held.empty()) {
      const size_t k = static_cast<size_t>(r.below(static_cast<int>(held.size())));
      pool.noteOff(static_cast<uint8_t>(held[k]));
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
    } else if (what < 68) {
      rig.context.pitchBend = r.uniform(0.5f, 2.0f);
      pool.setPitchBend(rig.context.pitchBend);
    } else if (what < 73) {
      rig.context.channelPressure = static_cast<uint8_t>(r.below(128));
      pool.setChannelAftertouch(rig.context.channelPressure);
    } else if (what < 76 && !held.empty()) {
      pool.setPolyAftertouch(static_cast<uint8_t>(held.back()), static_cast<uint8_t>(r.below(128)));
    } else if (what < 81) {
      rig.context.sustainPedal = !rig.context.sustainPedal;
      if (!rig.context.sustainPedal) pool.releaseSustained();
    } else if (what < 85) {
      pool.setFilterCutoff(r.below(2), r.uniform(0.0f, 1.0f));
      pool.setFilterResonance(r.below(2), r.uniform(0.0f, 1.0f));
    } else if (what < 86) {
      pool.killAll();
    } else if (what < 88) {
      rig.context.sustainPedal = false;
      pool.allNotesOff();
      held.clear();
    }
    render(r.chance(0.3f) ? 1 + r.below(5) : 1 + r.below(600));
  }
  render(8000);  // what is left rings out
  for (const VoiceList* list : {&pool.getFreeList(), &pool.getSoundingList(), &pool.getHeldList()}) {
    out.lists.push_back(list->count);
    for (const Voice* v = list->head; v; v = v->getNext()) out.lists.push_back(v->getNote());
  }
  return out;
}

// Envelopes stepped side by side (and alone) against tick(): long (double-precision) and
// steep (counted from the start level) segments, holds, segment ends inside and at the end of a
// run, release and kill between runs.
TEST(VoiceBlocks, EnvelopeRunsMatchTicks) {
  constexpr int kPlayers = 11;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    Random r(seed);
    std::vector<std::unique_ptr<Envelope>> shapes;
    std::vector<EnvelopePlayer> ticked(kPlayers), stepped;
    for (int k = 0; k < kPlayers; ++k) {
      shapes.push_back(std::make_unique<Envelope>("ENV", "", 16, 1, 3));
      randomEnvelope(*shapes.back(), r, k % 4 == 0 ? 8.0f : 0.01f);
      if (k % 3 == 0)
        for (int i = 0; i < shapes.back()->getCount(); ++i)
          shapes.back()->setCurve(i, r.chance(0.5f) ? 0.0f : 1.0f);
      ticked[static_cast<size_t>(k)].prepare(r.uniform(0.2f, 1.0f), 44100.0f, 1.0f, *shapes.back(), 0, 50.0f,
                                             identityLevelMap, nullptr);
    }
    stepped = ticked;
    std::vector<EnvelopePlayer*> players;
    std::vector<float*> outs;
    std::vector<std::vector<float>> rows(kPlayers, std::vector<float>(VoiceRunBuffers::kMaxRun));
    for (int k = 0; k < kPlayers; ++k) {
      players.push_back(&stepped[static_cast<size_t>(k)]);
      outs.push_back(rows[static_cast<size_t>(k)].data());
    }
    for (int run = 0; run < 400; ++run) {
      const int32_t n = 1 + r.below(VoiceRunBuffers::kMaxRun);
      const int count = 1 + r.below(kPlayers);
      int32_t stops[kPlayers];
      EnvelopePlayer::tickBlocks(players.data(), outs.data(), count, n, stops);
      for (int k = 0; k < count; ++k) {
        EnvelopePlayer& e = ticked[static_cast<size_t>(k)];
        int32_t stop = e.isRunning() ? n : 0;
        for (int32_t t = 0; t < n; ++t) {
          const float want = e.tick();
          ASSERT_EQ(std::memcmp(&want, &rows[static_cast<size_t>(k)][static_cast<size_t>(t)], sizeof want), 0)
              << "seed " << seed << " player " << k << " run " << run << " tick " << t;
          if (!e.isRunning() && stop == n) stop = t;
        }
        EXPECT_EQ(stops[k], stop) << "seed " << seed << " player " << k << " run " << run;
      }
      for (int k = 0; k < kPlayers; ++k) {
        const int what = r.below(100);
        if (what < 3) {
          ticked[static_cast<size_t>(k)].release();
          stepped[static_cast<size_t>(k)].release();
        } else if (what < 4) {
          ticked[static_cast<size_t>(k)].kill();
          stepped[static_cast<size_t>(k)].kill();
        }
      }
    }
  }
}

void expectRunsMatchSingleSamples(PatchTweak tweak = nullptr, uint32_t seeds = 24,
                                  uint32_t extremeSeeds = 6) {
  for (const auto& [extreme, chains] :
       {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
    if (chains && tweak) continue;  // a tweak's seeds play without the chains
    for (uint32_t seed = 1; seed <= (chains ? (extreme ? 1u : 3u) : (extreme ? extremeSeeds : seeds));
         ++seed) {
      const Played one = play(seed, extreme, chains, false, tweak);
      const Played runs = play(seed, extreme, chains, true, tweak);
      ASSERT_EQ(one.samples.size(), runs.samples.size());
      size_t first = 0;
      while (first < one.samples.size() &&
             std::memcmp(&one.samples[first], &runs.samples[first], sizeof(float)) == 0)
        ++first;
      EXPECT_EQ(first, one.samples.size())
          << "seed " << seed << (extreme ? " (extreme)" : "") << (chains ? " (FM chains)" : "") << ": frame "
          << first / 2 << " differs, " << one.samples[first] << " against " << runs.samples[first];
      EXPECT_EQ(one.lists, runs.lists) << "seed " << seed;
      EXPECT_TRUE(std::any_of(one.samples.begin(), one.samples.end(), [](float x) { return x != 0.0f; }))
          << "seed " << seed << " is silent";
    }
  }
}

TEST(VoiceBlocks, RunsMatchSingleSamplesBitForBit) { expectRunsMatchSingleSamples(); }

// Oscillator 3 modulates 2, which modulates 1.
void fmChain(VoiceRig& r) {
  r.setSine(2);
  r.settings.fmAmount[0][1] = 0.3f;
  r.settings.fmAmount[1][2] = 0.2f;
}

// The first AM product multiplies oscillators 1 and 2, whose levels climb to 3e38: it overflows.
void overflowingProduct(VoiceRig& r) {
  r.am1.addSource(0);
  r.am1.addSource(1);
  for (int i = 0; i < 2; ++i) {
    VoiceRig::shape(*r.level[i], 0.0f, {{0.02f, 1.0f}, {1.0f, 1.0f}}, 0, 0);
    r.level[i]->setLevel(3e38f);
  }
}

// Hand-made FM: chains rendered one oscillator after another (with glide, a waveshaper, a bend
// fade, products between them), loops and self-feedback sample by sample, and an AM product
// left out of the sums (amount 0) that overflows within a few samples, where 0 times it is NaN
// in every sum. One voice rendered a run at a time against a sample at a time, bent halfway.
TEST(VoiceBlocks, CoupledOscillatorsMatchSingleSamples) {
  struct Case {
    const char* what;
    void (*setup)(VoiceRig&);
  };
  const Case cases[] = {
      {"chain", [](VoiceRig& r) { fmChain(r); }},
      {"chain with glide",
       [](VoiceRig& r) {
         fmChain(r);
         r.settings.glideEnabled = true;
         r.settings.lastNote = 48;
         for (int i = 0; i < 6; ++i) r.settings.glideSamples[i] = 1500, r.settings.glideStep[i] = 1.0f / 1500;
       }},
      {"chain with a waveshaper",
       [](VoiceRig& r) {
         fmChain(r);
         r.settings.waveshaperTables[0].reset(new float[256]);
         for (int k = 0; k < 256; ++k)
           r.settings.waveshaperTables[0][k] = static_cast<float>(k * k) / 65025.0f;
         r.setCurve(block("AFTERTOUCH_OSC1_WS"), [](int) { return 0.7f; });
       }},
      {"chain with a bend fade",
       [](VoiceRig& r) {
         fmChain(r);
         setTwoZoneSine(r);
       }},
      {"product in a chain",
       [](VoiceRig& r) {
         fmChain(r);
         r.settings.fmAmount[0][1] = 0.0f;
         r.settings.fmAmount[0][6] = 0.4f;
         r.am1.addSource(1);
         r.am1.addSource(2);
         r.am2.removeSource(0);  // which would feed oscillator 1 back
       }},
      {"product of one oscillator in a chain",
       [](VoiceRig& r) {
         fmChain(r);
         r.settings.fmAmount[0][1] = 0.0f;
         r.settings.fmAmount[0][7] = 0.4f;
         r.am2.removeSource(0);
         r.am2.addSource(2);
       }},
      {"modulator that is silent", [](VoiceRig& r) { r.settings.fmAmount[0][3] = 0.5f; }},
      {"loop",
       [](VoiceRig& r) {
         r.settings.fmAmount[0][1] = 0.3f;
         r.settings.fmAmount[1][0] = 0.2f;
       }},
      {"self-feedback", [](VoiceRig& r) { r.settings.fmAmount[0][0] = 0.4f; }},
      {"loop through a product",
       [](VoiceRig& r) {
         r.settings.fmAmount[0][6] = 0.3f;
         r.am1.addSource(0);
         r.am1.addSource(1);
       }},
      {"overflow left out in a loop",
       [](VoiceRig& r) {
         overflowingProduct(r);
         r.settings.fmAmount[0][1] = 0.3f;
         r.settings.fmAmount[1][0] = 0.2f;
       }},
      {"overflow left out in a chain",
       [](VoiceRig& r) {
         overflowingProduct(r);
         r.settings.fmAmount[0][1] = 0.3f;
         r.settings.fmAmount[1][3] = 0.1f;  // oscillator 4 is silent
       }},
      {"overflow left out beside a plain one",
       [](VoiceRig& r) {
         overflowingProduct(r);
         fmChain(r);
       }},
  };
  for (const Case& c : cases) {
    std::vector<float> out[2];
    for (int runs = 0; runs < 2; ++runs) {
      VoiceRig rig;
      rig.setSine(0);
      rig.setSine(1);
      c.setup(rig);
      Voice v(rig.context);
      v.prepareFilters(*rig.context.filterTables);
      v.noteOn(60, 100);
      auto buffers = std::make_unique<VoiceRunBuffers>();
      auto stage = std::make_unique<VoiceFilterStage>();
      for (int32_t done = 0, n = 1; done < 4000; done += n, n = n % 200 + 37) {
        if (done >= 2000 && done - n < 2000) v.setPitchBend(2.1f);
        float left[VoiceRunBuffers::kMaxRun] = {};
        float right[VoiceRunBuffers::kMaxRun] = {};
        if (runs) {
          ASSERT_EQ(v.renderBlock(n, *buffers, *stage, left, right), n) << c.what;
        } else {
          for (int32_t t = 0; t < n; ++t) {
            VoiceSampleForm::renderSample(v);
            left[t] += v.getOutLeft();
          }
        }
        out[runs].insert(out[runs].end(), left, left + n);
      }
    }
    ASSERT_EQ(out[0].size(), out[1].size());
    for (size_t t = 0; t < out[0].size(); ++t)
      ASSERT_EQ(std::memcmp(&out[0][t], &out[1][t], sizeof(float)), 0)
          << c.what << ": sample " << t << ", " << out[1][t] << " against " << out[0][t];
  }
}

// Products of one oscillator and held ones (the factory programs have them), read by no mix or
// by one, beside oscillators with FM or without, finite or driven infinite.
TEST(VoiceBlocks, OneSourceProductsMatchSingleSamples) {
  expectRunsMatchSingleSamples(
      [](VoiceRig& rig, uint32_t seed) {
        EngineSettings& s = rig.settings;
        // Mostly without FM or a waveshaper on oscillator 0, so that the products run on their own.
        if (seed % 3u != 0) {
          for (auto& row : s.fmAmount)
            for (float& a : row) a = 0.0f;
          s.waveshaperTables[0].reset();
        }
        for (AmSourcesBlock* am : {&rig.am1, &rig.am2}) {
          for (int k = 0; k < 3; ++k)
            while (am->getSource(k) >= 0) am->removeSource(am->getSource(k));
          // The source at place 0, 1 or 2, the places before it filled and emptied again.
          // Oscillator 0 (always there, as in the factory programs) or one drawn from the seed.
          const int32_t source = am == &rig.am1 ? 0 : static_cast<int32_t>(seed % 6u);
          const uint32_t place = seed % 3u;
          for (uint32_t k = 0; k < place; ++k) am->addSource((source + 1) % 6);
          am->addSource(source);
          for (uint32_t k = 0; k < place; ++k) am->removeSource((source + 1) % 6);
        }
        for (int a = 0; a < 2; ++a) {
          const bool read = seed % 4u == static_cast<uint32_t>(a);
          s.amToFilter1[a] = read ? 0.5f : 0.0f;
          s.amToFilter2[a] = 0.0f;
          s.amToRaw[a] = read && seed % 2u == 0 ? -0.25f : 0.0f;
        }
      },
      5, 2);
}

// The same with the oscillator kernels held at four lanes (where the processor has eight).
TEST(VoiceBlocks, RunsMatchSingleSamplesAtFourLanes) {
  oscillator::limitWidth(4);
  expectRunsMatchSingleSamples();
  oscillator::limitWidth(8);
}

}  // namespace
}  // namespace morvo
