// MIDI controllers: the controller map, MIDI learn, "midicfg", automation and MIDI out; pitch bend.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "core/MidiLearn.h"
#include "patch/ParameterTable.h"
#include "tests/core/CallbackTestFixture.h"
#include "tests/support/MidiEvents.h"

namespace morvo {
namespace {

using test::CallbackTest;
using test::hostCalls;

VstMidiEvent controlChange(uint8_t controller, uint8_t value) {
  return test::midiEvent(0xB3, controller, value);  // any channel
}

void send(MyVsti& s, uint8_t controller, uint8_t value) {
  VstMidiEvent e = controlChange(controller, value);
  s.handleMidiEvent(reinterpret_cast<VstEvent*>(&e));
}

std::string stored(const RegistryConfig& registry) { return registry.getString("midicfg").value_or(""); }

TEST_F(CallbackTest, LearnBindsAControllerThatThenMovesTheParameter) {
  MyVsti& s = make();
  char text[8];
  s.formatMidiController(param("MainLevel"), text, sizeof text);
  EXPECT_STREQ("07", text);
  s.formatMidiController(param("Cutoff1"), text, sizeof text);
  EXPECT_STREQ("---", text);

  s.armMidiLearn(param("Cutoff1"));
  s.formatMidiController(param("Cutoff1"), text, sizeof text);
  EXPECT_STREQ("???", text);
  const float before = s.getParameter(param("Cutoff1"));
  send(s, 7, 100);  // taken by learn, not applied
  EXPECT_FLOAT_EQ(before, s.getParameter(param("Cutoff1")));
  EXPECT_EQ(param("Cutoff1"), MidiLearn::controllerParameter(7));
  EXPECT_EQ(kNoController, getParameterController(param("MainLevel")));  // MainLevel lost controller 7
  s.formatMidiController(param("Cutoff1"), text, sizeof text);
  EXPECT_STREQ("07", text);  // and no longer armed

  send(s, 7, 127);
  EXPECT_FLOAT_EQ(1.0f, s.getParameter(param("Cutoff1")));
  send(s, 7, 0);
  EXPECT_FLOAT_EQ(0.0f, s.getParameter(param("Cutoff1")));

  s.saveMidiConfig();
  const std::string cfg = stored(s.getRegistry());
  ASSERT_EQ(416u, cfg.size());
  EXPECT_EQ("FF", cfg.substr(2 * param("MainLevel").index(), 2));
  EXPECT_EQ("07", cfg.substr(2 * param("Cutoff1").index(), 2));

  // Controllers the dispatcher handles itself are never learnt.
  s.armMidiLearn(param("Rez1"));
  send(s, 64, 127);
  send(s, 10, 64);
  s.formatMidiController(param("Rez1"), text, sizeof text);
  EXPECT_STREQ("???", text);
  s.armMidiLearn(ParamId::fromIndex(kNumParameters));  // no parameter: disarms
  s.formatMidiController(param("Rez1"), text, sizeof text);
  EXPECT_STREQ("---", text);
}

// The learn part alone, over the process's controller bytes and map (put back afterwards).
class MidiLearnPart : public ::testing::Test {
 protected:
  void SetUp() override { restoreTable(); }
  void TearDown() override { restoreTable(); }
  static void restoreTable() {
    for (ParamId p : allParameters())
      setParameterController(p, kParameterDefinitions[p.index()].midiController);
    MidiLearn::loadStoredForm(std::nullopt);
  }
  RegistryConfig registry;  // not opened: save and load are tested through the synthesizer
  MidiLearn learn{registry};
};

TEST_F(MidiLearnPart, ClearingAndReassigning) {
  learn.assign(param("RndPitchDepth5"), 255);  // has none: nothing changes
  EXPECT_EQ(kNoController, getParameterController(param("RndPitchDepth5")));
  EXPECT_EQ(param("MainLevel"), MidiLearn::controllerParameter(7));

  learn.assign(param("Rez1"), 20);
  learn.assign(param("Rez1"), 21);  // moves: 20 is free again
  EXPECT_EQ(ParamId(), MidiLearn::controllerParameter(20));
  EXPECT_EQ(param("Rez1"), MidiLearn::controllerParameter(21));
  learn.assign(param("Cutoff1"), 21);  // taken from Rez1
  EXPECT_EQ(kNoController, getParameterController(param("Rez1")));
  EXPECT_EQ(param("Cutoff1"), MidiLearn::controllerParameter(21));
  learn.assign(param("Cutoff1"), 255);
  EXPECT_EQ(ParamId(), MidiLearn::controllerParameter(21));
  EXPECT_EQ(kNoController, getParameterController(param("Cutoff1")));
  learn.assign(ParamId::fromIndex(kNumParameters), 5);
  learn.assign(ParamId::fromIndex(-1), 5);
  learn.assign(param("Rez1"), 128);
  EXPECT_EQ(ParamId(), MidiLearn::controllerParameter(5));
  EXPECT_EQ(kNoController, getParameterController(param("Rez1")));
}

TEST_F(MidiLearnPart, StoredControllerMapIsReadAsWritten) {
  struct Case {
    const char* what;
    std::string cfg;
    ParamId parameter;
    uint8_t controller;
  };
  // Each parameter's controller is the pair of digits at twice its index.
  const std::size_t cutoff1 = 2 * param("Cutoff1").index(), rez1 = 2 * param("Rez1").index();
  std::string all(416, 'F');
  std::string upper = all;
  upper.replace(cutoff1, 2, "1A");  // on 26
  std::string lower = all;
  lower.replace(cutoff1, 2, "1a");  // lower case reads wrong: 1*16 + ('a' - 'A' + 10) = 58
  std::string outOfRange = all;
  outOfRange.replace(cutoff1, 2, "80");  // 128 counts as none
  std::string tied = all;
  tied.replace(cutoff1, 2, "10");
  tied.replace(rez1, 2, "10");  // the later parameter wins the map
  const Case cases[] = {
      {"upper case", upper, param("Cutoff1"), 26},
      {"lower case", lower, param("Cutoff1"), 58},
      {"128 is none", outOfRange, param("Cutoff1"), kNoController},
      {"short value keeps the rest", "FF", param("MainLevel"), 7},
      {"tie", tied, param("Rez1"), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MidiLearn::loadStoredForm(c.cfg);
    EXPECT_EQ(c.controller, getParameterController(c.parameter));
    if (c.controller != kNoController) {
      EXPECT_EQ(c.parameter, MidiLearn::controllerParameter(c.controller));
    }
    restoreTable();
  }
  // What is written reads back as it was.
  learn.assign(param("Rez2"), 99);
  const std::string written = MidiLearn::storedForm();
  EXPECT_EQ("63", written.substr(2 * param("Rez2").index(), 2));
  restoreTable();
  MidiLearn::loadStoredForm(written);
  EXPECT_EQ(param("Rez2"), MidiLearn::controllerParameter(99));
  EXPECT_EQ(written, MidiLearn::storedForm());
}

TEST_F(CallbackTest, DataIncrementAndDecrementStepTheBoundParameter) {
  MyVsti& s = make();
  s.assignMidiController(param("VibratoDepth"), 30);
  s.setParameter(param("VibratoDepth"), 0.995f);
  send(s, 96, 30);
  EXPECT_FLOAT_EQ(1.0f, s.getParameter(param("VibratoDepth")));
  editor().parameters.clear();
  send(s, 96, 30);  // already at the top: nothing happens
  EXPECT_TRUE(editor().parameters.empty());
  send(s, 97, 30);
  EXPECT_FLOAT_EQ(0.99f, s.getParameter(param("VibratoDepth")));
  send(s, 96, 31);  // no parameter on 31
  EXPECT_FLOAT_EQ(0.99f, s.getParameter(param("VibratoDepth")));
  EXPECT_TRUE(hostCalls().empty());  // controller changes are not reported to the host
}

TEST_F(CallbackTest, EditorChangesGoToTheHostAsAutomationOrMidi) {
  MyVsti& s = make();
  auto opcodes = [] {
    std::vector<int32_t> out;
    for (const auto& c : hostCalls()) out.push_back(c.opcode);
    return out;
  };
  const std::vector<int32_t> oneEdit = {vst::audioMasterBeginEdit, vst::audioMasterAutomate,
                                        vst::audioMasterEndEdit};
  s.setMidiOut(false);
  s.setParameterAutomated(param("Voices"), 0.5f);
  // A change outside a gesture is an edit of its own.
  ASSERT_EQ(oneEdit, opcodes());
  EXPECT_EQ(0, hostCalls()[1].index);
  EXPECT_FLOAT_EQ(0.5f, hostCalls()[1].value);  // the value given, not the one kept

  // Inside a gesture the changes share its begin and end; nested gestures count as one.
  hostCalls().clear();
  s.beginParameterGesture(param("Voices"));
  s.beginParameterGesture(param("Voices"));
  s.setParameterAutomated(param("Voices"), 0.25f);
  s.endParameterGesture(param("Voices"));
  s.setParameterAutomated(param("Voices"), 0.75f);
  s.endParameterGesture(param("Voices"));
  s.endParameterGesture(param("Voices"));  // an end without a begin
  EXPECT_EQ((std::vector<int32_t>{vst::audioMasterBeginEdit, vst::audioMasterAutomate,
                                  vst::audioMasterAutomate, vst::audioMasterEndEdit}),
            opcodes());

  // A block was rendered: the editor's controller goes out at the start of the next one, not at
  // the frame the last block ended on (past the end of any block).
  {
    std::vector<float> left(256), right(256);
    float* out[2] = {left.data(), right.data()};
    s.processReplacing(nullptr, out, 256);
  }
  hostCalls().clear();
  s.setMidiOut(true);
  s.beginParameterGesture(param("MainLevel"));
  s.setParameterAutomated(param("MainLevel"), 1.0f);
  s.endParameterGesture(param("MainLevel"));
  ASSERT_EQ(1u, hostCalls().size());  // MIDI only: no edit begins or ends
  EXPECT_EQ(vst::audioMasterProcessEvents, hostCalls()[0].opcode);
  EXPECT_EQ((std::vector<uint8_t>{0xB0, 0x07, 0x7F, 0x00}), hostCalls()[0].midi);
  EXPECT_EQ(24, hostCalls()[0].byteSize);  // what hosts are told a MIDI event measures
  EXPECT_EQ(0, hostCalls()[0].deltaFrames);
  s.setParameterAutomated(param("Cutoff1"), 0.5f);  // no controller: nothing at all
  EXPECT_EQ(1u, hostCalls().size());
  EXPECT_FLOAT_EQ(0.5f, s.getParameter(param("Cutoff1")));

  // A gesture begun without MIDI out ends as the host heard it begin.
  hostCalls().clear();
  s.setMidiOut(false);
  s.beginParameterGesture(param("Cutoff1"));
  s.setMidiOut(true);
  s.endParameterGesture(param("Cutoff1"));
  EXPECT_EQ((std::vector<int32_t>{vst::audioMasterBeginEdit, vst::audioMasterEndEdit}), opcodes());
  s.setMidiOut(false);
}

void bend(MyVsti& s, int value) {
  VstMidiEvent e = controlChange(static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7));
  e.midiData[0] = static_cast<char>(0xE0);
  s.handleMidiEvent(reinterpret_cast<VstEvent*>(&e));
}

TEST_F(CallbackTest, PitchBendUsesBothBytesAndReachesItsRange) {
  MyVsti& s = make();
  s.setParameter(param("PitchBendRange"), 0.12f);  // twelve semitones
  struct Case {
    int value;
    double ratio;
  } exact[] = {{8192, 1.0}, {16383, 2.0}, {0, 0.5}};
  for (const Case& c : exact) {
    bend(s, c.value);
    EXPECT_NEAR(c.ratio, s.engine().pitchBend(), c.ratio * 1e-7) << c.value;
  }
  bend(s, 8192);
  EXPECT_EQ(1.0f, s.engine().pitchBend());  // the centre is not bent at all
  // Every value lands within a twentieth of a cent of its pitch, a step never moves by a cent.
  double previous = 0.0, widest = 0.0, worst = 0.0;
  for (int v = 0; v < 16384; ++v) {
    bend(s, v);
    const double cents = 1200.0 * std::log2(s.engine().pitchBend());
    const double wanted = 1200.0 * (v <= 8192 ? (v - 8192) / 8192.0 : (v - 8192) / 8191.0);
    worst = std::max(worst, std::fabs(cents - wanted));
    if (v > 0) {
      ASSERT_GE(cents, previous) << v;
      widest = std::max(widest, cents - previous);
    }
    previous = cents;
  }
  EXPECT_LT(worst, 0.05);
  EXPECT_LT(widest, 1.0);
}

TEST_F(CallbackTest, UserAssignTracking) {
  MyVsti& s = make();
  s.setParameter(param("VibratoDepth"), 0.3f);
  s.trackUserAssignTarget(param("VibratoDepth"), 0.4f);
  s.setParameter(param("VibratoDepth"), 0.4f);
  s.trackUserAssignTarget(param("VibratoDepth"), 0.6f);
  EXPECT_EQ(param("VibratoDepth"), s.getAssignTarget());
  EXPECT_FLOAT_EQ(0.3f, s.getAssignValueBefore());
  EXPECT_FLOAT_EQ(0.6f, s.getAssignValueAfter());
  s.trackUserAssignTarget(ParamId(), 0.0f);
  EXPECT_EQ(ParamId(), s.getAssignTarget());
}

TEST_F(CallbackTest, OscillatorFrequencyFromARatio) {
  MyVsti& s = make();
  struct Case {
    float ratio;
    int coarseIndex;
    float fine;
  };
  const Case cases[] = {
      {1.0f, 24, 0.5f},    {2.0f, 36, 0.5f}, {1.0594631f * 1.0594631f, 26, 0.5f},
      {66.5f, 96, -1.0f},  // nearest entry would be 97: Coarse stays at most 1.0
      {1000.0f, 96, 1.0f}, {0.01f, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    s.setParameter(param("Lfo3"), 0.5f);
    s.setOscillatorFrequency(2, c.ratio);
    const float coarse = s.getParameter(param("Coarse3"));
    EXPECT_LE(coarse, 1.0f);
    EXPECT_GE(coarse, 0.0f);
    EXPECT_EQ(c.coarseIndex, engine().coarseIndex[2]);
    if (c.fine >= 0.0f) {
      EXPECT_NEAR(c.fine, s.getParameter(param("Fine3")), 1e-4);
    }
  }
  s.setOscillatorFrequency(0, 1.0f);
  EXPECT_FLOAT_EQ((24.0f - 0.1f) / 96.0f, s.getParameter(param("Coarse1")));
  EXPECT_FLOAT_EQ(0.0f, s.getParameter(param("Lfo1")));  // the oscillator leaves LFO mode
}

}  // namespace
}  // namespace morvo
