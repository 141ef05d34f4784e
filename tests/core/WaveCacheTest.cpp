// Waves on a program change inside the audio call: picked from the instance's set of decoded
// waves, never read from disk there.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/waves/WavFile.h"
#include "engine/waves/WaveLibrary.h"
#include "patch/BlockTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/StringBlock.h"
#include "platform/os/AudioThread.h"
#include "tests/core/CallbackTestFixture.h"

namespace morvo {
namespace {

namespace fs = std::filesystem;

class WaveCacheTest : public test::CallbackTest {
 protected:
  // A sine cycle of `frames` frames for every key.
  void writeWave(const std::string& name, const std::string& file, int frames) {
    std::vector<int16_t> samples;
    for (int i = 0; i < frames; ++i)
      samples.push_back(static_cast<int16_t>(8000.0 * std::sin(6.283185307 * i / frames)));
    test::writeExternalWave(install, name, file, samples);
  }

  MyVsti& start() {
    MyVsti& s = make();
    s.setSampleRate(44100.0f);
    s.setBlockSize(kBlock);
    s.resume();
    boxes.clear();  // the missing autosave's
    return s;
  }

  static ShapeIdBlock& shapeOf(Patch& patch, int oscillator = 0) {
    return *dynamic_cast<ShapeIdBlock*>(patch.getBlock(block("OSC1_SHAPE_ID") + oscillator));
  }
  // The additive spectrum k (1..6) that "User-Defined\\Userk" plays.
  static AdditiveBlock& spectrumOf(Patch& patch, int k) {
    return *dynamic_cast<AdditiveBlock*>(patch.getBlock(block("VIBRATO_AMOUNT_VEL") + k));
  }

  // One block with the given MIDI (status, data, data at frames 0, 1, ...); its peak.
  float play(MyVsti& s, std::vector<std::array<uint8_t, 3>> midi) {
    std::vector<VstMidiEvent> events(midi.size());
    std::vector<char> storage(sizeof(VstEvents) + sizeof(VstEvent*) * (midi.size() + 2));
    auto* list = reinterpret_cast<VstEvents*>(storage.data());
    list->numEvents = static_cast<int32_t>(midi.size());
    for (std::size_t i = 0; i < midi.size(); ++i) {
      events[i].type = vst::kVstMidiType;
      events[i].byteSize = sizeof(VstMidiEvent);
      events[i].deltaFrames = static_cast<int32_t>(i);
      for (std::size_t k = 0; k < 3; ++k) events[i].midiData[k] = static_cast<char>(midi[i][k]);
      vst::eventAt(*list, static_cast<int32_t>(i)) = reinterpret_cast<VstEvent*>(&events[i]);
    }
    if (!midi.empty()) s.processEvents(list);
    std::vector<float> left(kBlock), right(kBlock);
    float* out[2] = {left.data(), right.data()};
    s.processReplacing(nullptr, out, kBlock);
    float peak = 0.0f;
    for (float x : left) peak = std::max(peak, std::fabs(x));
    return peak;
  }

  static constexpr int32_t kBlock = 512;
};

TEST_F(WaveCacheTest, AfterABankLoadAMidiProgramChangePlaysItsWaveWithoutReadingTheDisk) {
  writeWave("Wave A", "a", 100);
  writeWave("Wave B", "b", 50);
  MyVsti& s = start();
  // The host restores a bank whose program 1 plays "Wave B"; the edit patch plays "Wave A".
  shapeOf(*s.getBank().getProgram(1)).setString("Wave B");
  void* data = nullptr;
  const int32_t size = s.getChunk(&data, false);
  ASSERT_GT(size, 0);
  std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  ASSERT_EQ(1, s.setChunk(chunk.data(), size, false));
  shapeOf(s.getEditPatch()).setString("Wave A");
  s.notifyBlockChanged(block("OSC1_SHAPE_ID"));
  ASSERT_EQ(100, s.engine().oscillatorWave(0).zones()[0].frames);
  const int64_t loads = s.waveLibrary()->cacheLoads();
  EXPECT_EQ(2, loads);
  fs::remove_all(install / "waves");  // whatever still reads the disk finds nothing now

  float peak = play(s, {{0xC0, 1, 0}, {0x90, 60, 100}});
  peak = std::max(peak, play(s, {}));
  EXPECT_EQ(1, s.getCurrentProgram());
  ASSERT_GT(s.engine().oscillatorWave(0).zoneCount, 0);
  EXPECT_EQ(50, s.engine().oscillatorWave(0).zones()[0].frames);
  EXPECT_GT(peak, 1e-4f);
  EXPECT_EQ(loads, s.waveLibrary()->cacheLoads());
  EXPECT_TRUE(boxes.entries().empty());
}

TEST_F(WaveCacheTest, AWaveTheSetLacksIsSilentOnTheAudioThreadAndFetchedByTheNextCallOffIt) {
  writeWave("Wave C", "c", 70);
  MyVsti& s = start();
  // Changed behind the synthesizer's back: nothing prepared the wave of program 2.
  shapeOf(*s.getBank().getProgram(2)).setString("Wave C");
  const int64_t loads = s.waveLibrary()->cacheLoads();

  const float peak = play(s, {{0xC0, 2, 0}, {0x90, 60, 100}});
  EXPECT_EQ(2, s.getCurrentProgram());
  EXPECT_EQ(0, s.engine().oscillatorWave(0).zoneCount);
  EXPECT_LT(peak, 1e-9f);
  EXPECT_EQ(loads, s.waveLibrary()->cacheLoads());
  EXPECT_TRUE(boxes.entries().empty());
  play(s, {{0x80, 60, 0}});

  // Any later preparation off the audio thread mends the oscillator, without a switch.
  s.copyProgram(10);
  ASSERT_GT(s.engine().oscillatorWave(0).zoneCount, 0);
  EXPECT_EQ(70, s.engine().oscillatorWave(0).zones()[0].frames);
  EXPECT_EQ(loads + 1, s.waveLibrary()->cacheLoads());
  EXPECT_GT(play(s, {{0x90, 60, 100}}), 1e-4f);
}

// Same zones, same samples (guard samples included), same keymap.
void expectSameWave(const Multisample& expected, const Multisample& actual) {
  ASSERT_EQ(expected.zoneCount, actual.zoneCount);
  EXPECT_EQ(expected.keymap, actual.keymap);
  for (int z = 0; z < expected.zoneCount; ++z) {
    const SampleZone& e = expected.zones()[z];
    const SampleZone& a = actual.zones()[z];
    ASSERT_EQ(e.frames, a.frames) << z;
    EXPECT_EQ(e.loopStart, a.loopStart) << z;
    EXPECT_EQ(e.rootFrequency, a.rootFrequency) << z;
    EXPECT_TRUE(std::equal(e.data.get(), e.data.get() + e.frames + 4, a.data.get())) << z;
  }
}

TEST_F(WaveCacheTest, AMidiProgramChangePlaysTheUserWaveBuiltForTheBankAndAnEditIsBuiltAnew) {
  MyVsti& s = start();
  Patch& program = *s.getBank().getProgram(3);
  AdditiveBlock& spectrum = spectrumOf(program, 2);
  spectrum.setAmplitude(0, 1.0f);
  spectrum.setAmplitude(2, 0.5f);
  spectrum.setPhase(2, 0.25f);
  spectrum.setAmplitude(6, 0.2f);
  for (int i : {0, 1}) shapeOf(program, i).setString("User-Defined\\User2");
  s.programSwitcher().prepareBankWaves();
  Multisample expected;
  spectrum.buildMultisample(expected);
  ASSERT_EQ(3, expected.zoneCount);

  const float peak = play(s, {{0xC0, 3, 0}, {0x90, 60, 100}});
  ASSERT_EQ(3, s.getCurrentProgram());
  expectSameWave(expected, s.engine().oscillatorWave(0));
  // Both oscillators play the one prepared wave: neither built its own.
  EXPECT_EQ(&s.engine().oscillatorWave(0), &s.engine().oscillatorWave(1));
  EXPECT_GT(peak, 1e-4f);
  play(s, {{0x80, 60, 0}});

  // The edit patch's spectrum changes after the preparation: the shape follows the edit, on the
  // audio thread too, where the unknown spectrum is built on the spot.
  AdditiveBlock& edited = spectrumOf(s.getEditPatch(), 2);
  edited.setAmplitude(6, 0.0f);
  edited.setAmplitude(9, 0.7f);
  Multisample expectedEdit;
  edited.buildMultisample(expectedEdit);
  {
    AudioThreadScope audio;
    s.notifyBlockChanged(block("ADDITIVE_SETTINGS2"));
  }
  expectSameWave(expectedEdit, s.engine().oscillatorWave(0));
  expectSameWave(expectedEdit, s.engine().oscillatorWave(1));
  edited.setPhase(0, 0.5f);
  expectedEdit.clear();
  edited.buildMultisample(expectedEdit);
  s.notifyBlockChanged(block("ADDITIVE_SETTINGS2"));
  expectSameWave(expectedEdit, s.engine().oscillatorWave(0));
  EXPECT_TRUE(boxes.entries().empty());
}

}  // namespace
}  // namespace morvo
