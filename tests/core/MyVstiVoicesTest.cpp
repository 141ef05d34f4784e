#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/voice/Voice.h"
#include "engine/voice/VoicePool.h"
#include "patch/BlockTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/BreakpointCurve.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "tests/core/CallbackTestFixture.h"
#include "tests/engine/VoiceTestRig.h"

namespace morvo {
namespace {

using VoicesTest = test::CallbackTest;

VstMidiEvent midi(int32_t frame, uint8_t status, uint8_t d1, uint8_t d2) {
  VstMidiEvent e{};
  e.type = 1;
  e.byteSize = sizeof(VstMidiEvent);
  e.deltaFrames = frame;
  e.midiData[0] = static_cast<char>(status);
  e.midiData[1] = static_cast<char>(d1);
  e.midiData[2] = static_cast<char>(d2);
  return e;
}

struct Block {
  std::vector<float> left, right;
};

Block run(MyVsti& s, int frames, std::vector<VstMidiEvent> events = {}) {
  std::vector<char> storage(sizeof(VstEvents) + sizeof(VstEvent*) * (events.size() + 2));
  auto* list = reinterpret_cast<VstEvents*>(storage.data());
  list->numEvents = static_cast<int32_t>(events.size());
  for (std::size_t i = 0; i < events.size(); ++i)
    vst::eventAt(*list, static_cast<int32_t>(i)) = reinterpret_cast<VstEvent*>(&events[i]);
  if (!events.empty()) s.processEvents(list);
  Block b{std::vector<float>(static_cast<std::size_t>(frames)),
          std::vector<float>(static_cast<std::size_t>(frames))};
  float* out[2] = {b.left.data(), b.right.data()};
  s.processReplacing(nullptr, out, frames);
  return b;
}

void playSineOnOscillatorOne(MyVsti& s) {
  Patch& p = s.getEditPatch();
  // Oscillator 1 plays the first user spectrum, a sine; the key-pitch curve maps each key
  // to itself and the detune curve stays at its centre.
  static_cast<AdditiveBlock*>(p.getBlock(block("ADDITIVE_SETTINGS1")))->setAmplitude(0, 1.0f);
  static_cast<ShapeIdBlock*>(p.getBlock(block("OSC1_SHAPE_ID")))->setString("User-Defined\\User1");
  s.notifyBlockChanged(block("OSC1_SHAPE_ID"));
  auto* keyPitch = static_cast<BreakpointCurve*>(p.getBlock(block("OSC1_KPITCH")));
  keyPitch->setStartLevel(0, 0.0f);
  keyPitch->setEndLevel(keyPitch->getCount() - 1, 1.0f);
  for (int i = 0; i + 1 < keyPitch->getCount(); ++i)
    keyPitch->setEndLevel(i, static_cast<float>(i + 1) / keyPitch->getCount());
  s.notifyBlockChanged(block("OSC1_KPITCH"));
  auto* detune = static_cast<BreakpointCurve*>(p.getBlock(block("OSC1_KB_DETUNE")));
  for (int i = 0; i < detune->getCount(); ++i) {
    detune->setStartLevel(i, 0.5f);
    detune->setEndLevel(i, 0.5f);
  }
  s.notifyBlockChanged(block("OSC1_KB_DETUNE"));
}

TEST_F(VoicesTest, ANoteSoundsAtItsPitchFromItsFrameAndEnds) {
  MyVsti& s = make();
  s.setSampleRate(44100.0f);
  s.setBlockSize(512);
  s.resume();
  playSineOnOscillatorOne(s);

  const Multisample& wave = s.engine().oscillatorWave(0);
  ASSERT_GT(wave.zoneCount, 0);
  const Block first = run(s, 512, {midi(10, 0x90, 69, 100)});
  // Silence (but for the DC remover's offset) until the note's frame.
  for (int i = 0; i < 10; ++i) ASSERT_LT(std::fabs(first.left[static_cast<std::size_t>(i)]), 1e-9f) << i;
  float start = 0.0f;
  for (int i = 10; i < 40; ++i) start = std::max(start, std::fabs(first.left[static_cast<std::size_t>(i)]));
  EXPECT_GT(start, 1e-4f);

  std::vector<float> second;
  for (int b = 0; b < 86; ++b) {
    const Block next = run(s, 512);
    for (float x : next.left) {
      ASSERT_TRUE(std::isfinite(x));
      second.push_back(x);
    }
  }
  EXPECT_NEAR(test::risingCrossingRate(second, 44100.0f), 440.0, 4.0);

  run(s, 512, {midi(0, 0x80, 69, 0)});
  float tail = 1.0f;
  for (int b = 0; b < 400 && tail > 1e-9f; ++b) {
    const Block next = run(s, 512);
    tail = 0.0f;
    for (float x : next.left) tail = std::max(tail, std::fabs(x));
  }
  EXPECT_LT(tail, 1e-9f) << "the note ends after its release";
}

// All Sound Off (controller 120) cuts every voice at its frame, a note held by the pedal too;
// All Notes Off (123) only releases them. The DC remover is off, so silence reads as zeros.
TEST_F(VoicesTest, AllSoundOffSilencesAtOnceWhereAllNotesOffReleases) {
  for (const uint8_t controller : {uint8_t{120}, uint8_t{123}}) {
    MyVsti& s = make();
    s.setSampleRate(44100.0f);
    s.setBlockSize(512);
    s.resume();
    s.setParameter(param("DCRemove"), 0.0f);
    playSineOnOscillatorOne(s);
    run(s, 512,
        {midi(0, 0xB0, 64, 127), midi(0, 0x90, 60, 100), midi(0, 0x90, 64, 100), midi(100, 0x80, 64, 0)});
    ASSERT_EQ(2, s.engine().soundingVoiceCount());
    const Block b = run(s, 512, {midi(200, 0xB0, controller, 0)});
    float before = 0.0f, after = 0.0f;
    for (int i = 0; i < 512; ++i) {
      float& peak = i < 200 ? before : after;
      peak = std::max(peak, std::fabs(b.left[static_cast<std::size_t>(i)]));
    }
    EXPECT_GT(before, 1e-3f) << int{controller};
    if (controller == 120) {
      EXPECT_EQ(0.0f, after);
      EXPECT_EQ(0, s.engine().soundingVoiceCount());
    } else {
      EXPECT_GT(after, 1e-3f) << "released, not cut";
    }
  }
}

TEST_F(VoicesTest, AnEventPastTheBlockStartsAtItsFrameInTheNextBlock) {
  MyVsti& s = make();
  s.setSampleRate(44100.0f);
  s.setBlockSize(512);
  s.resume();
  playSineOnOscillatorOne(s);
  // The host's list lives only for its call: the late event must be kept by the synthesizer.
  Block first = run(s, 512, {midi(600, 0x90, 69, 100)});
  for (float x : first.left) ASSERT_LT(std::fabs(x), 1e-9f);
  const Block second = run(s, 512);
  for (int i = 0; i < 88; ++i) ASSERT_LT(std::fabs(second.left[static_cast<std::size_t>(i)]), 1e-9f) << i;
  float peak = 0.0f;
  for (int i = 88; i < 140; ++i) peak = std::max(peak, std::fabs(second.left[static_cast<std::size_t>(i)]));
  EXPECT_GT(peak, 1e-4f);
}

TEST_F(VoicesTest, ListsHandedOverForOneBlockPlayTogetherInFrameOrder) {
  MyVsti& s = make();
  s.setSampleRate(44100.0f);
  s.setBlockSize(512);
  s.resume();
  s.assignMidiController(param("Coarse4"), 20);
  // Each list lives only for its call; the second comes before the block but its controller
  // is earlier in it, so the first list's value is the one that stays.
  for (const auto& [first, second] : {std::pair{midi(300, 0xB0, 20, 100), midi(50, 0xB0, 20, 20)},
                                      std::pair{midi(50, 0xB0, 20, 20), midi(300, 0xB0, 20, 100)}}) {
    std::vector<VstMidiEvent> a{first}, b{second};
    for (auto* events : {&a, &b}) {
      std::vector<char> storage(sizeof(VstEvents) + sizeof(VstEvent*) * 2);
      auto* list = reinterpret_cast<VstEvents*>(storage.data());
      list->numEvents = 1;
      list->events[0] = reinterpret_cast<VstEvent*>(events->data());
      s.processEvents(list);
    }
    run(s, 512);
    EXPECT_FLOAT_EQ(100.0f / 127.0f, s.getParameter(param("Coarse4")));
    s.setParameter(param("Coarse4"), 0.0f);
  }
}

TEST_F(VoicesTest, OnlyTheMidiEventsOfAHostListPlay) {
  MyVsti& s = make();
  s.setBlockSize(512);
  s.resume();
  s.assignMidiController(param("Coarse4"), 20);
  // A system-exclusive event whose bytes would read as a later controller message.
  VstMidiEvent sysex = midi(10, 0xB0, 20, 100);
  sysex.type = vst::kVstSysExType;
  run(s, 512, {midi(5, 0xB0, 20, 20), sysex});
  EXPECT_FLOAT_EQ(20.0f / 127.0f, s.getParameter(param("Coarse4")));
}

// The pool holds the voices of the polyphony in use. Raised from the host's thread it grows at
// once; raised inside the audio call (a MIDI program change) the pool plays with what it has,
// and the voices are made off the audio thread.
TEST_F(VoicesTest, ThePoolGrowsWithThePolyphonyOffTheAudioThread) {
  MyVsti& s = make();
  s.setSampleRate(44100.0f);
  s.setBlockSize(256);
  s.resume();
  auto voices = [&s] { return s.engine().voicePool()->getVoiceCount(); };
  s.setParameter(param("Voices"), 0.0f);          // mono
  EXPECT_EQ(VoicePool::voicesFor(16), voices());  // the default patch's, not a pool's 128
  s.setParameter(param("Voices"), 1.0f);
  EXPECT_EQ(VoicePool::voicesFor(32), voices());

  MyVsti& fresh = make();
  fresh.setBlockSize(256);
  fresh.resume();
  fresh.getBank().getProgram(1)->setParameter(param("Voices"), 1.0f);
  const int before = fresh.engine().voicePool()->getVoiceCount();
  ASSERT_LT(before, VoicePool::voicesFor(32));
  std::thread audio([&fresh] { run(fresh, 256, {midi(0, 0xC0, 1, 0)}); });
  audio.join();
  EXPECT_EQ(32, fresh.engine().voicePool()->getPolyphony());
  fresh.growVoices();  // what the idle worker does, unless it did already
  EXPECT_EQ(VoicePool::voicesFor(32), fresh.engine().voicePool()->getVoiceCount());
}

// A MIDI program change on the audio thread leaves the synthesizer as a fresh load of that
// program: nothing the effects held before survives (whether the slot keeps its effect, takes
// back one it played before, or takes a spare that never played), and the new program plays
// the same bytes. Program 1 plays a sine through a long delay and a reverb; program 0 plays
// it through the types of the case.
TEST_F(VoicesTest, AProgramChangeSoundsAsTheProgramLoadedFresh) {
  struct Case {
    int32_t fx1, fx2;  // program 0's effect types
  };
  constexpr int32_t kDelay = 1, kReverb = 40;
  auto setUp = [](MyVsti& s, const Case& c) {
    s.setSampleRate(44100.0f);
    s.setBlockSize(256);
    s.resume();
    s.setParameter(param("Voices"), 0.3f);
    for (int program : {0, 1}) {
      s.setProgram(program);
      playSineOnOscillatorOne(s);
      Patch& p = s.getEditPatch();
      const int32_t types[2] = {program == 1 ? kDelay : c.fx1, program == 1 ? kReverb : c.fx2};
      for (int e = 0; e < 2; ++e) {
        static_cast<IntBlock*>(p.getBlock(block("FX1_TYPE") + e))->setValue(types[e]);
        s.notifyBlockChanged(block("FX1_TYPE") + e);
        for (int i = 0; i < 6; ++i)
          s.setParameter(param("FX1-Param1") + 6 * e + i, 0.3f + 0.1f * i + 0.05f * program);
        s.setParameter(param("FX1-DryWetMix") + e, 0.6f);
      }
      s.setParameter(param("FxSerialMode"), 1.0f);
      s.storeProgram(program);
    }
    s.prepareBank();
  };
  auto tail = [](MyVsti& s) {
    std::vector<float> out;
    for (int k = 0; k < 48; ++k) {
      std::vector<VstMidiEvent> events;
      if (k == 0) events.push_back(midi(3, 0x90, 64, 100));
      if (k == 4) events.push_back(midi(0, 0x80, 64, 0));
      Block b = run(s, 256, events);
      out.insert(out.end(), b.left.begin(), b.left.end());
      out.insert(out.end(), b.right.begin(), b.right.end());
    }
    return out;
  };
  for (const Case& c : {Case{kDelay, kReverb}, Case{kReverb, kDelay}, Case{0, 0}}) {
    SCOPED_TRACE(testing::Message() << "program 0 effects " << c.fx1 << ", " << c.fx2);
    auto played = std::make_unique<MyVsti>(test::recordingHost);
    setUp(*played, c);
    played->setProgram(1);
    std::vector<float> changed;
    std::thread audio([&] {
      // Both programs' effects fill with sound before the change back to program 1.
      for (uint8_t program : {1, 0}) {
        run(*played, 256, {midi(0, 0xC0, program, 0)});
        run(*played, 256, {midi(0, 0x90, 60, 100), midi(9, 0x90, 67, 100)});
        for (int k = 0; k < 40; ++k) run(*played, 256);
      }
      run(*played, 256, {midi(0, 0xC0, 1, 0)});
      changed = tail(*played);
    });
    audio.join();
    played.reset();

    auto fresh = std::make_unique<MyVsti>(test::recordingHost);
    setUp(*fresh, c);
    fresh->setProgram(1);
    std::vector<float> loaded;
    std::thread audio2([&] {
      run(*fresh, 256);
      loaded = tail(*fresh);
    });
    audio2.join();
    ASSERT_EQ(loaded.size(), changed.size());
    EXPECT_EQ(0, std::memcmp(loaded.data(), changed.data(), loaded.size() * sizeof(float)));
    float peak = 0.0f;
    for (float x : loaded) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 1e-4f);
  }
}

}  // namespace
}  // namespace morvo

namespace morvo {
namespace {

// A chord of the sine at full velocity, with the settings' default gain (a factor of the main
// level, up to four), rendered by processReplacing, or by process onto a host signal already
// in the outputs.
std::vector<float> renderLoudChord(float defaultGain, bool accumulate, float hostSignal) {
  RegistryConfig config;
  config.openDefault();
  config.setFloat("DefaultGain", defaultGain);
  MyVsti s(test::recordingHost);
  s.setSampleRate(44100.0f);
  s.setBlockSize(512);
  s.resume();
  playSineOnOscillatorOne(s);
  s.setParameter(findParameterByShortName("MainLevel"), 1.0f);
  s.setParameter(findParameterByShortName("Out1->Raw"), 1.0f);
  resetVoiceRandom();
  std::vector<VstMidiEvent> chord;
  for (uint8_t note : {48, 52, 55, 60, 64, 67, 72, 76}) chord.push_back(midi(0, 0x90, note, 127));
  std::vector<char> storage(sizeof(VstEvents) + sizeof(VstEvent*) * (chord.size() + 2));
  auto* list = reinterpret_cast<VstEvents*>(storage.data());
  list->numEvents = static_cast<int32_t>(chord.size());
  for (std::size_t i = 0; i < chord.size(); ++i)
    vst::eventAt(*list, static_cast<int32_t>(i)) = reinterpret_cast<VstEvent*>(&chord[i]);
  s.processEvents(list);
  std::vector<float> out;
  std::vector<float> l(512), r(512);
  float* outs[2] = {l.data(), r.data()};
  for (int b = 0; b < 40; ++b) {
    std::fill(l.begin(), l.end(), hostSignal);
    std::fill(r.begin(), r.end(), hostSignal);
    if (accumulate)
      s.process(nullptr, outs, 512);
    else
      s.processReplacing(nullptr, outs, 512);
    out.insert(out.end(), l.begin(), l.end());
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// Four times the gain is exact in floats, so the loud render is the quiet one times four,
// held to the ceiling: beyond it every sample is exactly +-8, below it every one unchanged.
TEST_F(VoicesTest, TheOutputIsHeldToTheCeilingAndUnchangedBelowIt) {
  const std::vector<float> quiet = renderLoudChord(1.0f, false, 0.0f);
  float quietPeak = 0.0f;
  for (float x : quiet) quietPeak = std::max(quietPeak, std::fabs(x));
  ASSERT_GT(quietPeak * 4.0f, 2.0f * kOutputCeiling) << "the chord must reach far past the ceiling";
  ASSERT_LT(quietPeak, kOutputCeiling);

  struct Case {
    const char* name;
    bool accumulate;
    float hostSignal;
  };
  for (const Case& c :
       {Case{"processReplacing", false, 0.0f}, Case{"process onto the host's signal", true, 1.0f}}) {
    SCOPED_TRACE(c.name);
    const std::vector<float> loud = renderLoudChord(4.0f, c.accumulate, c.hostSignal);
    ASSERT_EQ(quiet.size(), loud.size());
    int held = 0;
    for (std::size_t i = 0; i < quiet.size(); ++i) {
      const float own = std::clamp(quiet[i] * 4.0f, -kOutputCeiling, kOutputCeiling);
      held += std::fabs(quiet[i] * 4.0f) > kOutputCeiling;
      ASSERT_EQ(c.hostSignal + own, loud[i]) << "sample " << i;
    }
    EXPECT_GT(held, 100);
  }
}

}  // namespace
}  // namespace morvo
