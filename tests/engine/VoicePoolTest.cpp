#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/engine/VoiceTestRig.h"

namespace morvo {
namespace {

using test::VoiceRig;

struct PoolRig : VoiceRig {
  std::unique_ptr<VoicePool> pool;

  explicit PoolRig(int polyphony, int voices = VoicePool::kMaxVoices) {
    setSine(0);
    pool = std::make_unique<VoicePool>(context, polyphony, voices);
  }

  void render(int samples) {
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < samples; ++i) pool->renderSample(l, r);
  }

  static std::vector<const Voice*> voices(const VoiceList& list) {
    std::vector<const Voice*> out;
    for (const Voice* v = list.head; v; v = v->getNext()) out.push_back(v);
    return out;
  }

  // Notes of the sounding voices that are not fading out, most recent first.
  std::vector<int> liveNotes() const {
    std::vector<int> out;
    for (const Voice* v : voices(pool->getSoundingList())) {
      if (!v->isKilled()) out.push_back(v->getNote());
    }
    return out;
  }

  const Voice* sounding(int note) const {
    for (const Voice* v : voices(pool->getSoundingList())) {
      if (v->getNote() == note && !v->isKilled()) return v;
    }
    return nullptr;
  }

  int listCounts() const {
    return pool->getFreeList().count + pool->getSoundingList().count + pool->getHeldList().count;
  }
};

TEST(VoicePool, StealsTheOldestVoiceOffTheLowestNote) {
  PoolRig rig(4);
  for (int note : {48, 60, 64, 67}) {
    rig.pool->noteOn(static_cast<uint8_t>(note), 100);
    rig.render(128);
  }
  const Voice* oldest = rig.sounding(60);
  rig.pool->noteOn(72, 100);
  EXPECT_TRUE(oldest->isKilled());
  EXPECT_EQ(rig.liveNotes(), (std::vector<int>{72, 67, 64, 48}));
  EXPECT_EQ(rig.pool->getSoundingList().count, 5);

  // The stolen voice fades for 4000 samples, then goes back to the free list.
  rig.render(3990);
  EXPECT_EQ(rig.pool->getSoundingList().count, 5);
  rig.render(20);
  EXPECT_EQ(rig.pool->getSoundingList().count, 4);
  EXPECT_EQ(rig.pool->getFreeList().count, rig.pool->getVoiceCount() - 4);
  EXPECT_EQ(rig.listCounts(), rig.pool->getVoiceCount());
}

TEST(VoicePool, FadingVoicesAreNotStolenAgainSoLiveNotesStayAtThePolyphony) {
  PoolRig rig(3);
  for (int note : {40, 50, 60}) {
    rig.pool->noteOn(static_cast<uint8_t>(note), 100);
    rig.render(64);
  }
  // Several notes inside one fade time: each steals exactly one more live voice.
  for (int note : {70, 71, 72, 73}) {
    rig.pool->noteOn(static_cast<uint8_t>(note), 100);
    rig.render(64);
    EXPECT_EQ(rig.liveNotes().size(), 3u) << note;
    EXPECT_NE(rig.sounding(40), nullptr) << "the lowest note is kept";
  }
  // Fades under way leave room: after a key is released and its voice stolen, a new note
  // below the limit steals nothing.
  rig.pool->noteOff(73);
  rig.render(5000);
  EXPECT_EQ(rig.liveNotes().size(), 2u);
  rig.pool->noteOn(80, 100);
  EXPECT_EQ(rig.liveNotes().size(), 3u);
}

TEST(VoicePool, RestrikingAReleasedNoteAtTheLimitKillsItsReleasedVoicesFirst) {
  PoolRig rig(2);
  // A long release keeps note 60 sounding after its key is up.
  VoiceRig::shape(*rig.level[0], 1.0f, {{0.01f, 1.0f}, {1.0f, 0.0f}}, 0, 1);
  rig.pool->noteOn(50, 100);
  rig.pool->noteOn(60, 100);
  rig.render(64);
  const Voice* released = rig.sounding(60);
  rig.pool->noteOff(60);
  rig.render(64);
  rig.pool->noteOn(60, 100);
  EXPECT_TRUE(released->isKilled());
  EXPECT_EQ(rig.liveNotes(), (std::vector<int>{60, 50}));
}

TEST(VoicePool, StealingPrefersArmedAgeThenTheSoftestUnarmedVoice) {
  PoolRig rig(3);
  // Started but not yet rendered: none is armed, so the softest goes (the oldest on a tie).
  rig.pool->noteOn(40, 100);
  rig.pool->noteOn(50, 30);
  rig.pool->noteOn(60, 30);
  rig.pool->noteOn(70, 90);
  EXPECT_EQ(rig.liveNotes(), (std::vector<int>{70, 60, 40}));

  // Rendered together, all are armed at the same age: the most recent one goes.
  rig.render(256);
  rig.pool->noteOn(80, 127);
  EXPECT_EQ(rig.liveNotes(), (std::vector<int>{80, 60, 40}));
  // An older armed voice goes before a younger one, whatever the velocities.
  rig.render(256);
  rig.pool->noteOn(90, 127);
  EXPECT_EQ(rig.liveNotes(), (std::vector<int>{90, 80, 40}));
}

TEST(VoicePool, DropsTheNoteWhenNoVoiceIsFree) {
  PoolRig rig(8, 2);
  EXPECT_EQ(rig.pool->getVoiceCount(), 2);
  EXPECT_NE(rig.pool->noteOn(60, 100), nullptr);
  EXPECT_NE(rig.pool->noteOn(61, 100), nullptr);
  EXPECT_EQ(rig.pool->noteOn(62, 100), nullptr);
  EXPECT_EQ(rig.listCounts(), 2);
}

TEST(VoicePool, SustainHoldsNotesAndReleasesEachOnce) {
  PoolRig rig(8);
  VoiceRig::shape(*rig.level[0], 1.0f, {{0.01f, 1.0f}, {0.1f, 0.0f}}, 0, 1);
  rig.pool->noteOn(60, 100);
  rig.context.sustainPedal = true;
  rig.pool->noteOff(60);
  rig.render(20000);
  ASSERT_EQ(rig.pool->getSoundingList().count, 1);
  EXPECT_TRUE(rig.sounding(60)->isSustained());

  rig.context.sustainPedal = false;
  rig.pool->releaseSustained();
  // A pedal that keeps sending "up" does not restart the 100 ms release.
  int samples = 0;
  while (rig.pool->getSoundingList().count > 0 && samples < 20000) {
    rig.pool->releaseSustained();
    rig.render(500);
    samples += 500;
  }
  EXPECT_GE(samples, 4000);
  EXPECT_LE(samples, 5000);
}

TEST(VoicePool, MonoFallsBackToTheHeldKey) {
  PoolRig rig(1);
  rig.settings.glideEnabled = true;
  rig.settings.glideSamples[0] = 500;
  rig.settings.glideStep[0] = 1.0f / 500.0f;
  const Voice* c = rig.pool->noteOn(60, 100);
  rig.render(1000);
  const Voice* e = rig.pool->noteOn(64, 100);
  EXPECT_TRUE(c->isKilled());
  rig.render(4100);
  EXPECT_EQ(PoolRig::voices(rig.pool->getHeldList()), std::vector<const Voice*>{c});
  EXPECT_EQ(PoolRig::voices(rig.pool->getSoundingList()), std::vector<const Voice*>{e});

  // Releasing E brings C back with a ramp, gliding from E.
  rig.pool->noteOff(64);
  EXPECT_EQ(rig.pool->getSoundingList().head, c);
  EXPECT_TRUE(c->isResumed());
  EXPECT_TRUE(e->isKilled());
  EXPECT_NEAR(c->getOscillator(0).glideRatio, 329.63f / 261.63f, 1e-3f);
  rig.render(4100);
  EXPECT_EQ(rig.liveNotes(), std::vector<int>{60});
  EXPECT_EQ(rig.pool->getHeldList().count, 0);

  // A key whose voice waits in the held list goes straight to the free list.
  rig.pool->noteOn(67, 100);
  rig.render(4100);
  ASSERT_EQ(rig.pool->getHeldList().count, 1);
  rig.pool->noteOff(60);
  EXPECT_EQ(rig.pool->getHeldList().count, 0);
  EXPECT_EQ(rig.listCounts(), rig.pool->getVoiceCount());
}

TEST(VoicePool, KillAllRenderAndResetLeaveEveryVoiceFree) {
  PoolRig rig(1);
  rig.pool->noteOn(60, 100);
  rig.pool->noteOn(62, 100);  // 60 heads for the held list
  rig.render(100);
  rig.pool->killAll();
  int samples = 0;
  while (rig.pool->getSoundingList().count > 0 && samples < 10000) {
    rig.render(1);
    ++samples;
  }
  EXPECT_LE(samples, 4001);
  rig.pool->reset();
  EXPECT_EQ(rig.pool->getFreeList().count, rig.pool->getVoiceCount());
  EXPECT_EQ(rig.listCounts(), rig.pool->getVoiceCount());
}

struct SequencerRig : PoolRig {
  SequencerRig(int steps, bool random, int polyphony = 16) : PoolRig(polyphony) {
    settings.seqStepCount = steps;
    settings.seqStepSamples = 100;
    settings.seqRandom = random;
    for (int s = 0; s < 16; ++s) {
      settings.seqTranspose[s] = s + 1;
      settings.seqStepLength[s] = 50;
    }
  }
};

TEST(VoicePool, SequencerPlaysOnlyTheStepsInUse) {
  for (bool random : {false, true}) {
    SequencerRig rig(3, random);
    rig.pool->noteOn(60, 100);
    std::set<int> played;
    for (int i = 0; i < 200; ++i) {
      rig.render(100);
      for (const Voice* v : PoolRig::voices(rig.pool->getSoundingList())) {
        if (v->getSeqState() != Voice::kKeyVoice) {
          played.insert(v->getNote() - 61);
          EXPECT_EQ(v->getSeqState(), 60);
        }
      }
    }
    EXPECT_EQ(played, (std::set<int>{0, 1, 2})) << (random ? "random" : "in order");
  }
}

TEST(VoicePool, StepVoicesIgnoreKeysAndEndByTheirGate) {
  SequencerRig rig(2, false, 2);
  rig.settings.seqStepLength[1] = 100000;
  rig.pool->noteOn(60, 100);
  rig.render(100);  // the first step started: step 1, note 62
  const Voice* step = rig.sounding(62);
  ASSERT_NE(step, nullptr);
  rig.pool->noteOff(62);
  EXPECT_TRUE(step->isKeyHeld());
  // At the limit the driver is the lowest key and the step voice no candidate: nothing goes.
  rig.pool->noteOn(30, 100);
  EXPECT_FALSE(step->isKilled());
  EXPECT_EQ(rig.liveNotes(), (std::vector<int>{30, 62, 60}));

  // Switching the sequencer off does not leave it hanging.
  rig.pool->noteOff(60);
  rig.pool->noteOff(30);
  rig.settings.seqStepCount = 0;
  rig.settings.seqStepLength[1] = 0;
  int samples = 0;
  while (rig.pool->getSoundingList().count > 0 && samples < 200000) {
    rig.render(100);
    samples += 100;
  }
  EXPECT_EQ(rig.pool->getSoundingList().count, 0);
  EXPECT_LT(samples, 110000);
}

// A pool holds the voices of its polyphony; more are made apart and taken in at the end of
// the free list, as many as it wants and never beyond its limit, and never given back.
TEST(VoicePool, HoldsTheVoicesOfItsPolyphonyAndGrowsWhenItIsRaised) {
  struct Case {
    int polyphony, limit, voices, raisedTo, wanted;
  };
  // clang-format off
  const Case cases[] = {
      {1, 128, 10, 16, 30},  // mono: held keys need voices too
      {16, 128, 40, 32, 32},
      {32, 128, 72, 32, 0},
      {8, 20, 20, 32, 0},    // the limit holds
      {16, 60, 40, 32, 20},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.polyphony);
    PoolRig rig(c.polyphony, c.limit);
    EXPECT_EQ(c.voices, rig.pool->getVoiceCount());
    EXPECT_EQ(0, rig.pool->missingVoices());
    rig.pool->setPolyphony(c.raisedTo);
    ASSERT_EQ(c.wanted, rig.pool->missingVoices());
    rig.pool->setPolyphony(1);  // a lower one wants no fewer
    ASSERT_EQ(c.wanted, rig.pool->missingVoices());

    const Voice* head = rig.pool->getFreeList().head;
    VoicePool::VoiceBatch made;
    rig.pool->makeVoices(c.wanted + 3, rig.context.filterTables, made);
    rig.pool->adoptVoices(made);
    EXPECT_EQ(c.voices + c.wanted, rig.pool->getVoiceCount());  // no more than it wants
    EXPECT_EQ(3, static_cast<int>(made.size()));
    EXPECT_EQ(head, rig.pool->getFreeList().head);  // the next note takes the voice it would have
    EXPECT_EQ(rig.pool->getVoiceCount(), rig.listCounts());
    EXPECT_EQ(0, rig.pool->missingVoices());
  }
}

// A note that finds few voices free makes the pool ask for more; one that finds none is
// dropped. Once they are taken in the next note plays.
TEST(VoicePool, RunningLowOnVoicesAsksForMore) {
  PoolRig rig(32);
  ASSERT_EQ(72, rig.pool->getVoiceCount());
  int started = 0;
  // The pool asks while a whole chord of the polyphony still fits.
  const int low = 32 + VoicePool::kLowVoices;
  for (int i = 0; i < 72 - low; ++i)
    started += rig.pool->noteOn(static_cast<uint8_t>(20 + i), 100) != nullptr;
  EXPECT_EQ(0, rig.pool->missingVoices());
  started += rig.pool->noteOn(static_cast<uint8_t>(20 + 72 - low), 100) != nullptr;
  EXPECT_EQ(VoicePool::kGrowthStep, rig.pool->missingVoices());
  for (int i = 72 - low + 1; i < 73; ++i)
    started += rig.pool->noteOn(static_cast<uint8_t>(20 + i), 100) != nullptr;
  EXPECT_EQ(72, started);  // every note past the limit stole one, which still fades
  EXPECT_EQ(VoicePool::kGrowthStep, rig.pool->missingVoices());
  VoicePool::VoiceBatch made;
  rig.pool->makeVoices(rig.pool->missingVoices(), rig.context.filterTables, made);
  rig.pool->adoptVoices(made);
  EXPECT_NE(nullptr, rig.pool->noteOn(110, 100));
  EXPECT_EQ(88, rig.listCounts());
}

}  // namespace
}  // namespace morvo
