// The audio call allocates nothing once playing: every operator new of this test program is
// counted while the rendering thread is inside processEvents/processReplacing.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/MyVsti.h"
#include "engine/voice/VoicePool.h"
#include "engine/waves/WavFile.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/Envelope.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "platform/os/AudioThread.h"
#include "platform/os/MessageBox.h"
#include "platform/os/RegistryConfig.h"
#include "tests/core/CallbackTestFixture.h"

namespace {

thread_local bool tCounting = false;
thread_local long tAllocations = 0;

void* allocate(std::size_t n, std::size_t align = 0) {
  if (tCounting) ++tAllocations;
  if (n == 0) n = 1;
  void* p = align ? std::aligned_alloc(align, (n + align - 1) / align * align) : std::malloc(n);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

// GCC takes these for the library's operators and, where it inlines them, warns that memory from
// new reaches free; here new is malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace morvo {
namespace {

class AudioAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    install = test::useNewInstallFolder();
    for (const char* name : {"a", "b"}) writeWave(name);
    synth = std::make_unique<MyVsti>(test::quietHost);
    synth->setSampleRate(44100.0f);
    synth->setBlockSize(kBlock);
    synth->setParameter(param("Voices"), 0.5f);  // Voices: creates the voice pool
    synth->resume();
  }

  // One block with the given MIDI on the rendering thread; returns what it allocated.
  long renderBlock(const std::vector<std::array<uint8_t, 3>>& midi) {
    long allocations = 0;
    std::thread audio([&] {
      std::vector<VstMidiEvent> events(midi.size());
      std::vector<VstEvent*> pointers;
      for (std::size_t i = 0; i < midi.size(); ++i) {
        events[i] = VstMidiEvent{};
        events[i].type = vst::kVstMidiType;
        events[i].byteSize = sizeof(VstMidiEvent);
        events[i].deltaFrames = static_cast<int32_t>(i * 17 % kBlock);
        for (int k = 0; k < 3; ++k)
          events[i].midiData[k] = static_cast<char>(midi[i][static_cast<std::size_t>(k)]);
        pointers.push_back(reinterpret_cast<VstEvent*>(&events[i]));
      }
      std::vector<uint8_t> list(sizeof(VstEvents) + sizeof(VstEvent*) * (pointers.size() + 1));
      auto* ev = reinterpret_cast<VstEvents*>(list.data());
      ev->numEvents = static_cast<int32_t>(pointers.size());
      std::memcpy(list.data() + offsetof(VstEvents, events), pointers.data(),
                  pointers.size() * sizeof(VstEvent*));
      std::vector<float> left(kBlock), right(kBlock);
      float* outs[2] = {left.data(), right.data()};
      tAllocations = 0;
      tCounting = true;
      if (!pointers.empty()) synth->processEvents(ev);
      synth->processReplacing(nullptr, outs, kBlock);
      tCounting = false;
      allocations = tAllocations;
    });
    audio.join();
    return allocations;
  }

  // A split list "Wave <name>, single cycle" of one looped WAV for every key; the name is too
  // long for a string to hold without allocating.
  void writeWave(const std::string& name) {
    std::vector<int16_t> samples(64);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 500);
    test::writeExternalWave(install, "Wave " + name + ", single cycle", name, samples);
  }

  static constexpr int32_t kBlock = 256;
  std::filesystem::path install;
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scopedBoxes{boxes};
  std::unique_ptr<MyVsti> synth;
};

TEST_F(AudioAllocation, NotesParametersAndProgramsAllocateNothingOnTheAudioThread) {
  tAllocations = 0;
  tCounting = true;
  auto probe = std::make_unique<int>(1);
  tCounting = false;
  ASSERT_EQ(1, tAllocations) << "the allocation hook is not in place";

  // Warm up: the first blocks may size what depends on the host's block.
  for (int i = 0; i < 4; ++i) renderBlock({{0x90, 60, 100}});
  renderBlock({{0x80, 60, 0}});

  std::mt19937 rng(7);
  long total = 0;
  int worst = -1;
  for (int block = 0; block < 400; ++block) {
    std::vector<std::array<uint8_t, 3>> midi;
    // Chords, releases, bends, controllers (sustain, modulation), pressure.
    for (int k = 0; k < 4; ++k) {
      const uint8_t note = static_cast<uint8_t>(36 + rng() % 60);
      midi.push_back({0x90, note, static_cast<uint8_t>(1 + rng() % 127)});
      midi.push_back({0x80, static_cast<uint8_t>(36 + rng() % 60), 64});
    }
    midi.push_back({0xE0, 0, static_cast<uint8_t>(rng() % 128)});
    midi.push_back({0xB0, static_cast<uint8_t>(rng() % 2 ? 64 : 1), static_cast<uint8_t>(rng() % 128)});
    midi.push_back({0xD0, static_cast<uint8_t>(rng() % 128), 0});
    // Parameter changes and program switches arrive from the host between blocks.
    if (block % 3 == 0)
      for (int k = 0; k < 8; ++k)
        synth->setParameter(static_cast<int32_t>(rng() % kNumParameters),
                            static_cast<float>(rng() % 1001) / 1000.0f);
    if (block % 50 == 25) synth->setProgram(static_cast<int32_t>(rng() % kNumPrograms));
    // MIDI program changes between programs whose effect types match: patch, waves and effects
    // are all set up in place.
    if (block % 50 == 40) midi.push_back({0xC0, static_cast<uint8_t>(rng() % kNumPrograms), 0});
    if (block % 50 == 10) midi.push_back({0xB0, 120, 0});  // a host's panic
    const long n = renderBlock(midi);
    if (n && worst < 0) worst = block;
    total += n;
  }
  EXPECT_EQ(0, total) << "first allocating block: " << worst;
}

// The shape callbacks of a MIDI program change pick prepared waves by name.
TEST_F(AudioAllocation, ShapeChangesOnTheAudioThreadPickPreparedWavesWithoutAllocating) {
  Patch& edit = synth->getEditPatch();
  auto shape = [&](int i) { return static_cast<ShapeIdBlock*>(edit.getBlock(block("OSC1_SHAPE_ID") + i)); };
  for (const char* name : {"Wave a, single cycle", "Wave b, single cycle"}) {
    for (int i = 0; i < 6; ++i) {
      shape(i)->setString(name);
      synth->notifyBlockChanged(block("OSC1_SHAPE_ID") + i);
    }
  }
  renderBlock({{0x90, 60, 100}});

  long allocations = 0;
  std::thread audio([&] {
    AudioThreadScope scope;
    for (int k = 0; k < 20; ++k) {
      for (int i = 0; i < 6; ++i)
        shape(i)->setString(k % 2 ? "Wave b, single cycle" : "Wave a, single cycle");
      tAllocations = 0;
      tCounting = true;
      for (int i = 0; i < 6; ++i) synth->notifyBlockChanged(block("OSC1_SHAPE_ID") + i);
      tCounting = false;
      allocations += tAllocations;
    }
  });
  audio.join();
  EXPECT_EQ(0, allocations);
  EXPECT_GT(synth->engine().oscillatorWave(5).zoneCount, 0);
}

// A MIDI program change to programs that play user waves takes the waves built for the bank.
TEST_F(AudioAllocation, ProgramChangesToUserWavesAllocateNothingOnTheAudioThread) {
  for (int p : {1, 2}) {
    Patch& program = *synth->getBank().getProgram(p);
    for (int i = 0; i < 6; ++i) {
      static_cast<ShapeIdBlock*>(program.getBlock(block("OSC1_SHAPE_ID") + i))
          ->setString(("User-Defined\\User" + std::to_string(i + 1)).c_str());
      auto* spectrum = static_cast<AdditiveBlock*>(program.getBlock(block("ADDITIVE_SETTINGS1") + i));
      for (int h = 0; h < AdditiveBlock::kHarmonics; h += p)
        spectrum->setAmplitude(h, 1.0f / static_cast<float>(h + 1));
      spectrum->setPhase(0, 0.1f * static_cast<float>(i));
    }
  }
  synth->programSwitcher().prepareBankWaves();
  renderBlock({{0xC0, 1, 0}, {0x90, 60, 100}});  // warm up

  long total = 0;
  for (int k = 0; k < 6; ++k)
    total +=
        renderBlock({{0xC0, static_cast<uint8_t>(2 - k % 2), 0}, {0x90, static_cast<uint8_t>(60 + k), 100}});
  EXPECT_EQ(0, total);
  EXPECT_EQ(1, synth->getCurrentProgram());
  EXPECT_EQ(64, synth->engine().oscillatorWave(5).zoneCount);
}

// Programs with different effect types: the slots swap in effects made for the bank.
TEST_F(AudioAllocation, ProgramChangesBetweenEffectTypesAllocateNothingOnTheAudioThread) {
  const int32_t types[][2] = {{1, 2}, {80, 0}, {2, 1}};
  for (int p = 0; p < 3; ++p)
    for (int e = 0; e < 2; ++e)
      static_cast<IntBlock*>(synth->getBank().getProgram(p)->getBlock(block("FX1_TYPE") + e))
          ->setValue(types[p][e]);
  synth->prepareBank();
  renderBlock({{0xC0, 0, 0}, {0x90, 60, 100}});  // warm up

  long total = 0;
  for (int k = 1; k < 10; ++k) {
    total += renderBlock({{0xC0, static_cast<uint8_t>(k % 3), 0}, {0x90, static_cast<uint8_t>(60 + k), 100}});
    ASSERT_EQ(types[k % 3][0], synth->engine().effect(0)->typeId());
    ASSERT_EQ(types[k % 3][1], synth->engine().effect(1)->typeId());
  }
  EXPECT_EQ(0, total);
}

// Bank programs hold only the segments they use; the edit patch has room for all of them, so
// a MIDI program change to envelopes of every length copies without allocating. A polyphony
// the change raises leaves the pool as it is until voices are made off the audio thread.
TEST_F(AudioAllocation, ProgramChangesToLongEnvelopesAllocateNothingOnTheAudioThread) {
  const int lengths[] = {128, 2, 77};
  const float polyphony[] = {1.0f, 0.0f, 0.5f};
  for (int p = 0; p < 3; ++p) {
    synth->getBank().getProgram(p)->setParameter(param("Voices"), polyphony[p]);
    auto& env = *static_cast<Envelope*>(synth->getBank().getProgram(p)->getBlock(block("OSC1_ENV")));
    while (env.getCount() > lengths[p]) env.removePoint(0);
    while (env.getCount() < lengths[p]) env.insertPoint(env.getTotalTime() / 2.0f, 0.5f);
    ASSERT_EQ(lengths[p], env.getCount());
    EXPECT_EQ(lengths[p] < 5 ? 5 : lengths[p], env.getStoredCount());
  }
  synth->prepareBank();
  renderBlock({{0xC0, 1, 0}, {0x90, 60, 100}});  // warm up
  ASSERT_LT(synth->engine().voicePool()->getVoiceCount(), VoicePool::voicesFor(32));

  long total = 0;
  for (int k = 0; k < 6; ++k) {
    total += renderBlock({{0xC0, static_cast<uint8_t>(k % 3), 0}, {0x90, static_cast<uint8_t>(60 + k), 100}});
    const auto* env = static_cast<const Envelope*>(synth->getEditPatch().getBlock(block("OSC1_ENV")));
    ASSERT_EQ(lengths[k % 3], env->getCount());
  }
  EXPECT_EQ(0, total);
}

}  // namespace
}  // namespace morvo
