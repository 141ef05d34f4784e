// The sysex import through the bank menu's dialog: which programs a dump becomes, what each
// voice turns into, what a damaged file leaves behind, and how the settings files are used.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/MyVsti.h"
#include "core/SettingsFiles.h"
#include "core/SysexBankSource.h"
#include "engine/EngineSettings.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/BreakpointCurve.h"
#include "patch/blocks/Envelope.h"
#include "patch/blocks/FixedPitchBlock.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/UserAssignBlock.h"
#include "platform/os/FileSelect.h"
#include "tests/core/CallbackTestFixture.h"
#include "tests/core/SysexDumps.h"

namespace morvo {
namespace {

namespace fs = std::filesystem;

// Notices a notification that reaches it while the host is told there is no editor, and
// counts its idle steps.
class WatchingEditor : public test::RecordingEditor {
 public:
  using RecordingEditor::RecordingEditor;
  void doIdleStuff() override { ++idles; }
  void setParameter(int32_t index, float value) override {
    watch();
    RecordingEditor::setParameter(index, value);
  }
  void blockChanged(BlockId block) override {
    watch();
    RecordingEditor::blockChanged(block);
  }
  void programNameChanged(const char*) override { watch(); }
  void bankChanged() override {
    watch();
    ++bankChanges;
  }
  int idles = 0;
  int bankChanges = 0;
  int whileDetached = 0;

 private:
  void watch() {
    if (!(getEffect()->getAeffect()->flags & vst::effFlagsHasEditor)) ++whileDetached;
  }
};

EditorHandle makeWatchingEditor(MyVsti* synth) {
  auto* e = new WatchingEditor(synth);
  return {e, e};
}

void expectClose(double expected, float actual, const std::string& what) {
  EXPECT_NEAR(expected, actual, 2e-5 * std::fabs(expected) + 1e-6) << what;
}

struct Segment {
  double duration, start, end, curve;
};

void expectCurve(const PatchBlock* block, const std::vector<Segment>& segments, const std::string& what) {
  const auto* curve = dynamic_cast<const BreakpointCurve*>(block);
  ASSERT_NE(curve, nullptr) << what;
  ASSERT_EQ(static_cast<int>(segments.size()), curve->getCount()) << what;
  for (int j = 0; j < curve->getCount(); ++j) {
    const CurveSegment& s = curve->getSegment(j);
    const std::string at = what + " segment " + std::to_string(j);
    expectClose(segments[j].duration, s.duration, at + " duration");
    expectClose(segments[j].start, s.startLevel, at + " start");
    expectClose(segments[j].end, s.endLevel, at + " end");
    expectClose(segments[j].curve, s.curveValue, at + " curve");
  }
}

// A scaling curve over the 0..1 key axis with points at keys 36 and 96.
std::vector<Segment> keyCurve(double low, double high, double end, double curve) {
  constexpr double k36 = 0.28346458, k96 = 0.7559055;
  return {{k36, low, low, 0.5}, {k96 - k36, low, high, curve}, {1.0 - k96, high, end, 0.5}};
}

// The reader's level for a voice, which the import applies as the program's MainLevel.
template <class Source>
float readerMainLevel(const test::VoiceBytes& voice) {
  Source source;
  source.selectVoice(voice.data());
  return source.mainLevel();
}

class SysexImportTest : public test::CallbackTest {
 protected:
  void SetUp() override {
    CallbackTest::SetUp();
    MyVsti::setEditorFactory(makeWatchingEditor);
    std::vector<int16_t> cycle(100);
    for (std::size_t i = 0; i < cycle.size(); ++i)
      cycle[i] = static_cast<int16_t>(std::lround(30000 * std::sin(2 * M_PI * static_cast<double>(i) / 100)));
    test::writeExternalWave(install, "Single Cycle\\Sine", "sine", cycle);
  }
  // A synthesizer whose start-up boxes (no bank, no library in the new folder) are forgotten.
  MyVsti& start() {
    MyVsti& s = make();
    boxes.clear();
    return s;
  }
  WatchingEditor& watcher() { return *static_cast<WatchingEditor*>(synth->editorLink()); }

  // Imports the bytes as a ".syx" file chosen in the dialog; returns the file's path.
  fs::path import(const std::vector<uint8_t>& dump, const std::string& name = "bank.syx") {
    const fs::path file = test::makeTempDir("dumps") / name;
    test::writeFile(file, dump);
    ScriptedFileDialog dialog;
    dialog.pushAnswer(file.string());
    ScopedFileDialogBackend scoped(dialog);
    synth->importSysexDialog(nullptr);
    requests = dialog.requests();
    return file;
  }

  // Settings files of our own in the install folder: delay and reverb effects, an LFO shape
  // of a delay and a three-segment loop, and a one-harmonic spectrum per four-operator wave.
  void writeSettings() {
    MyVsti& s = *synth;
    fs::create_directories(install / "Effects Settings");
    fs::create_directories(install / "Envelope Settings" / "DX7");
    fs::create_directories(install / "Additive Settings");
    const int32_t types[2] = {1, 40};  // Stereo Delay, Stereo Reverb
    for (int e = 0; e < 2; ++e) {
      static_cast<IntBlock*>(s.getEditPatch().getBlock(block("FX1_TYPE") + e))->setValue(types[e]);
      s.notifyBlockChanged(block("FX1_TYPE") + e);
      const fs::path p = install / "Effects Settings" / (e == 0 ? "dx7-a.rfx" : "dx7-b.rfx");
      ASSERT_TRUE(s.fileCommands().writeEffectFile(p.c_str(), e));
    }
    Envelope lfo("LFO", "LFO", 128, 5, 1);
    const float levels[5] = {0.5f, 1.0f, 0.0f, 0.5f, 0.5f};
    const float durations[5] = {1.0f, 0.25f, 0.5f, 0.25f, 0.1f};
    for (int j = 0; j < 5; ++j) {
      lfo.setEndLevel(j, levels[j]);
      lfo.setDuration(j, durations[j]);
    }
    lfo.setLoop(1, 3);
    for (const char* wave : {"triangle", "sawdown", "sawup", "square", "sine", "s&h"})
      ASSERT_TRUE(writeEnvelopeFile(
          (install / "Envelope Settings" / "DX7" / (std::string(wave) + ".env")).c_str(), lfo));
    for (int wave = 2; wave <= 8; ++wave) {
      AdditiveBlock spectrum("Additive", "Add");
      spectrum.setAmplitude(wave - 1, 1.0f);  // file tx-n holds harmonic n
      ASSERT_TRUE(writeAdditiveFile(
          (install / "Additive Settings" / ("tx-" + std::to_string(wave) + ".add")).c_str(), spectrum));
    }
  }

  std::vector<uint8_t> storedProgram(int i) {
    Patch& p = *synth->getBank().getProgram(i);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(p.getSize(kFormatVersion)));
    ChunkWriter w(bytes.data(), bytes.size());
    p.save(w);
    return bytes;
  }
  std::vector<std::vector<uint8_t>> storedBank() {
    std::vector<std::vector<uint8_t>> all;
    for (int i = 0; i < kNumPrograms; ++i) all.push_back(storedProgram(i));
    return all;
  }
  int boxesSaying(const std::string& text) const {
    int n = 0;
    for (const auto& e : boxes.entries()) n += e.text.find(text) != std::string::npos;
    return n;
  }
  float ratio(int oscillator) const {
    const EngineSettings& e = engine();
    return semitoneRatioTable[e.coarseIndex[oscillator]] * e.fineRatio[oscillator];
  }

  std::vector<FileDialogRequest> requests;
};

TEST_F(SysexImportTest, ADumpBecomesThirtyTwoProgramsFromTheCurrentOneOn) {
  MyVsti& s = start();
  s.setProgram(40);
  const auto before = storedBank();
  const fs::path file = import(test::dx7Dump({test::dx7Sine(), test::dx7Bell(), test::dx7Feedback()}));

  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("Load Sysex File", requests[0].title);
  EXPECT_EQ("*.syx", requests[0].filterPattern);
  EXPECT_EQ(file.parent_path().string(), s.getRegistry().getString("syxPath").value_or(""));
  const char* names[3] = {"SINE", "TWO-OP BEL", "FEEDBACK"};
  for (int k = 0; k < 32; ++k)
    EXPECT_STREQ(names[std::min(k, 2)], s.getBank().getProgram((40 + k) % 64)->getName()) << k;
  for (int i = 8; i < 40; ++i) EXPECT_EQ(before[i], storedProgram(i)) << i;
  // The last voice is the current program, and the editor saw nothing until the end.
  EXPECT_EQ(7, s.getProgram());
  EXPECT_STREQ("FEEDBACK", s.getEditPatch().getName());
  EXPECT_EQ(0, watcher().whileDetached);
  EXPECT_GE(watcher().idles, 32);
  EXPECT_TRUE(s.getAeffect()->flags & vst::effFlagsHasEditor);
  EXPECT_FALSE(watcher().blocks.empty());
  // The bank is no longer the saved one it was: it is named after the file, and the editor's
  // bank controls are told.
  EXPECT_STREQ("bank.syx", s.getBank().getName());
  EXPECT_GE(watcher().bankChanges, 1);
  // Without settings files: one box for each file, not one per voice.
  EXPECT_EQ(1, boxesSaying("dx7-a.rfx"));
  EXPECT_EQ(1, boxesSaying("dx7-b.rfx"));
  EXPECT_EQ(1, boxesSaying("triangle.env"));
  EXPECT_EQ(1, boxesSaying("sine.env"));
  EXPECT_EQ(4u, boxes.entries().size());
}

// Bell: algorithm 1 with operator 2 (ratio 3.5) on operator 1; hand-worked values.
TEST_F(SysexImportTest, Dx7VoiceBecomesTheProgramItDescribes) {
  MyVsti& s = start();
  writeSettings();
  import(test::dx7Dump({test::dx7Sine(), test::dx7Bell(), test::dx7Feedback()}));
  EXPECT_TRUE(boxes.entries().empty());
  s.setProgram(1);
  Patch& p = s.getEditPatch();

  struct Value {
    ParamId parameter;
    float value;
  } values[] = {
      {param("MainLevel"), readerMainLevel<Dx7BankSource>(test::packVoice(test::dx7Bell()))},
      {param("FMScaling"), 0.0f},  // amounts through the curve
      {param("FM2/1"), 0.9f},
      {param("FM4/3"), 0.9f},
      {param("FM5/4"), 0.9f},
      {param("FM6/5"), 0.9f},
      {param("FM6/6"), 0.0f},  // feedback 0
      {param("FM1/1"), 0.0f},
      {param("Out1->Raw"), 1.0f},
      {param("Out2->Raw"), 0.0f},
      {param("Out3->Raw"), 1.0f},
      {param("Out4->Raw"), 0.0f},
      {param("Out5->Raw"), 0.0f},
      {param("Out6->Raw"), 0.0f},
      {param("UserSlider1"), 0.9f},
      {param("UserSlider2"), 0.0f},
  };
  for (const Value& v : values) EXPECT_FLOAT_EQ(v.value, p.getParameter(v.parameter)) << v.parameter.index();
  auto* assign = dynamic_cast<UserAssignBlock*>(p.getBlock(block("USER_CONTROLS_ASSIGNMENT")));
  const ParamId routes[4] = {param("FM2/1"), param("FM4/3"), param("FM5/4"), param("FM6/5")};
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(routes[row], assign->getTarget(row, 0));
    EXPECT_EQ(0.0f, assign->getValue0(row, 0));
    EXPECT_EQ(1.0f, assign->getValue1(row, 0));
  }
  EXPECT_EQ(ParamId(), assign->getTarget(4, 0));
  EXPECT_EQ(param("FM6/6"), assign->getTarget(0, 1));
  EXPECT_EQ(ParamId(), assign->getTarget(1, 1));
  EXPECT_STREQ("FM amount", dynamic_cast<StringBlock*>(p.getBlock(block("USER_CONTROL_TEXT1")))->getString());
  EXPECT_STREQ("Feedback", dynamic_cast<StringBlock*>(p.getBlock(block("USER_CONTROL_TEXT2")))->getString());

  // Operator 1: rates 99 40 30 50, levels 99 80 0 0, output level 99.
  expectCurve(p.getBlock(block("OSC1_ENV")),
              {{0.001, 0.0, 1.0, 0.225000003},
               {0.31973334, 1.0, 0.21055675, 0.447222223},
               {2.90076552, 0.21055675, 0.0, 0.27777778},
               {0.270853378, 0.0, 0.0, 0.5}},
              "Osc1 Level");
  const auto* env = dynamic_cast<const Envelope*>(p.getBlock(block("OSC1_ENV")));
  EXPECT_EQ(2, env->getLoopStart());
  EXPECT_EQ(1, env->getLoopLength());
  EXPECT_EQ(1.0f, env->getLevel());  // 3.0084 held at full scale...
  for (int j = 0; j < 4; ++j) EXPECT_EQ(0.1f, env->getVelocityFactor(j));
  // ... and the excess lifts the key scaling (0.5 on both sides) to a flat 1.0.
  expectCurve(p.getBlock(block("OSC1_KS")), {{39 / 99.0, 1.0, 1.0, 0.5}, {1 - 39 / 99.0, 1.0, 1.0, 0.5}},
              "Osc1 KT Level");
  expectCurve(p.getBlock(block("OSC1_KT")), keyCurve(1.0, 1.0, 1.0, 0.5), "Osc1 KT Time");
  expectCurve(p.getBlock(block("OSC1_VS")), {{1.0, 1.0, 1.0, 0.5}}, "Osc1 VS Level");
  expectCurve(p.getBlock(block("OSC1_FM_KS")), keyCurve(1.0, 0.75, 0.7, 0.35), "Osc1 KS FM");
  expectCurve(p.getBlock(block("OSC1_KPITCH")), {{1.0, 0.0, 1.0, 0.5}}, "Osc1 KT Pitch");
  // Operator 2 at output level 80: a gain within full scale, so no key-scaling change.
  expectClose(0.633438927, dynamic_cast<const Envelope*>(p.getBlock(block("OSC2_ENV")))->getLevel(),
              "Osc2 level");
  expectCurve(p.getBlock(block("OSC2_KS")), {{39 / 99.0, 0.5, 0.5, 0.5}, {1 - 39 / 99.0, 0.5, 0.5, 0.5}},
              "Osc2 KT Level");
  // Ratios 1.00 and 3.50, on the scale where 4 is the played note.
  expectClose(4.0, ratio(0), "ratio 1");
  EXPECT_NEAR(14.0, ratio(1), 0.01);
  for (int op = 0; op < 6; ++op) {
    EXPECT_STREQ("Single Cycle\\Sine",
                 dynamic_cast<StringBlock*>(p.getBlock(block("OSC1_SHAPE_ID") + op))->getString());
    EXPECT_FALSE(dynamic_cast<FixedPitchBlock*>(p.getBlock(block("FIXED_PITCH_VALUES")))->isEnabled(op));
  }

  expectCurve(p.getBlock(block("VIBRATO_AMOUNT_AFT")), {{1.0, 1.0 - 3 / 7.0, 1.0, 0.5}},
              "Vibrato Aft. Amount");
  // The LFO (speed 35, delay 0, depth 0): the delay first, then one loop pass per cycle.
  const auto* lfo = dynamic_cast<const Envelope*>(p.getBlock(block("GLOBAL_PITCH_ENV")));
  const double cycle = 1 / 4.63828443;
  expectCurve(lfo,
              {{0.0970560866, 0.5, 0.5, 0.5},
               {0.25 * cycle, 0.5, 1.0, 0.5},
               {0.5 * cycle, 1.0, 0.0, 0.5},
               {0.25 * cycle, 0.0, 0.5, 0.5},
               {0.1 * cycle, 0.5, 0.5, 0.5}},
              "Global Pitch Env");
  expectClose(cycle, lfo->getLoopDuration(), "one cycle");
  EXPECT_EQ(0.0f, lfo->getLevel());

  EXPECT_EQ(1, dynamic_cast<IntBlock*>(p.getBlock(block("FX1_TYPE")))->value());
  EXPECT_EQ(40, dynamic_cast<IntBlock*>(p.getBlock(block("FX2_TYPE")))->value());

  // Program 0 (algorithm 32) shares nothing of it: only the feedback route, every output.
  Patch& sine = *s.getBank().getProgram(0);
  for (ParamId cell = param("FM1/1"); cell <= param("FM Ring2/6"); ++cell)
    EXPECT_EQ(0.0f, sine.getParameter(cell)) << cell.index();
  for (ParamId out = param("Out1->Raw"); out <= param("Out6->Raw"); ++out)
    EXPECT_EQ(1.0f, sine.getParameter(out)) << out.index();
  auto* sineAssign = dynamic_cast<UserAssignBlock*>(sine.getBlock(block("USER_CONTROLS_ASSIGNMENT")));
  EXPECT_EQ(ParamId(), sineAssign->getTarget(0, 0));
  EXPECT_EQ(param("FM6/6"), sineAssign->getTarget(0, 1));
  // Program 2: feedback 7 on algorithm 1 (scale 0.2 of the strongest, 0.755) on both the route
  // and its control.
  Patch& feedback = *s.getBank().getProgram(2);
  EXPECT_NEAR(0.2f * 0.755f, feedback.getParameter(param("FM6/6")), 1e-6f);
  EXPECT_NEAR(0.2f * 0.755f, feedback.getParameter(param("UserSlider2")), 1e-6f);
  // Its operator 3 sustains at L4 = 50: six segments, the loop on the fourth.
  const auto* six = dynamic_cast<const Envelope*>(feedback.getBlock(block("OSC3_ENV")));
  EXPECT_EQ(6, six->getCount());
  EXPECT_EQ(3, six->getLoopStart());
}

// Four operators, algorithm 7 ("43+44-123"), operator 4 (ratio 3.0) on operator 3.
TEST_F(SysexImportTest, FourOpVoiceBecomesTheProgramItDescribes) {
  MyVsti& s = start();
  writeSettings();
  import(test::fourOpDump({test::fourOpSine(), test::fourOpBell(), test::fourOpFeedback()}));
  EXPECT_TRUE(boxes.entries().empty());
  EXPECT_STREQ("FEEDBACK", s.getEditPatch().getName());
  s.setProgram(1);
  Patch& p = s.getEditPatch();
  EXPECT_STREQ("TWO-OP BEL", p.getName());
  EXPECT_EQ(readerMainLevel<FourOpBankSource>(test::packVoice(test::fourOpBell())),
            p.getParameter(param("MainLevel")));
  EXPECT_FLOAT_EQ(0.9f, p.getParameter(param("FM1/1") + 6 * 3 + 2));  // FM4/3
  EXPECT_EQ(0.0f, p.getParameter(param("FM1/1") + 6 * 3 + 3));        // FM4/4, feedback 0
  for (int out = 0; out < 6; ++out)
    EXPECT_EQ(out < 3 ? 1.0f : 0.0f, p.getParameter(param("Out1->Raw") + out)) << out;
  // Operator 3: attack 31, decay 1 rate 12 to level 0, no decay 2, release 15, i.e. 99, 42 to
  // 30, 7 and 99 on the 0..99 scale.
  expectCurve(p.getBlock(block("OSC3_ENV")),
              {{0.001, 0.0, 1.0, 0.5},
               {1.07540002, 1.0, 0.00348948882, 0.308333335},
               {8.48400017, 0.00348948882, 0.00348948882, 0.5},
               {0.00114664002, 0.00348948882, 0.0, 0.416666668}},
              "Osc3 Level");
  EXPECT_EQ(2, dynamic_cast<const Envelope*>(p.getBlock(block("OSC3_ENV")))->getLoopStart());
  // No level scaling: 1.0 everywhere, so the excess of output level 99 has no room.
  expectCurve(p.getBlock(block("OSC3_KS")), {{0.5, 1.0, 1.0, 0.5}, {0.5, 1.0, 1.0, 0.5}}, "Osc3 KT Level");
  expectCurve(p.getBlock(block("OSC3_VS")), {{1.0, 1.0, 1.0, 0.35}}, "Osc3 VS Level");
  expectCurve(p.getBlock(block("OSC3_KT")), keyCurve(1.0, 1.0, 1.0, 0.35), "Osc3 KT Time");
  EXPECT_NEAR(12.0, ratio(3), 0.01);
  // Four operators only: oscillators 5 and 6 stay as the default patch has them.
  EXPECT_STREQ("Off", dynamic_cast<StringBlock*>(p.getBlock(block("OSC5_SHAPE_ID")))->getString());

  // Program 2: the waves other than the sine play the spectra of their files.
  s.setProgram(2);
  Patch& waves = s.getEditPatch();
  EXPECT_STREQ("Single Cycle\\Sine",
               dynamic_cast<StringBlock*>(waves.getBlock(block("OSC1_SHAPE_ID")))->getString());
  EXPECT_STREQ("User-Defined\\User2",
               dynamic_cast<StringBlock*>(waves.getBlock(block("OSC2_SHAPE_ID")))->getString());
  EXPECT_STREQ("User-Defined\\User4",
               dynamic_cast<StringBlock*>(waves.getBlock(block("OSC4_SHAPE_ID")))->getString());
  EXPECT_EQ(
      1.0f,
      dynamic_cast<AdditiveBlock*>(waves.getBlock(block("ADDITIVE_SETTINGS2")))->getAmplitudes()[2]);  // tx-3
  EXPECT_EQ(
      1.0f,
      dynamic_cast<AdditiveBlock*>(waves.getBlock(block("ADDITIVE_SETTINGS4")))->getAmplitudes()[5]);  // tx-6
  EXPECT_GT(s.engine().oscillatorWave(1).zoneCount, 0);
}

// Anything but a 32-voice dump is refused with message 8 naming the file and why, and changes
// nothing but the dialog's folder.
TEST_F(SysexImportTest, FilesThatAreNoDumpAreRefusedAndChangeNothing) {
  MyVsti& s = start();
  s.setProgram(5);
  const std::vector<uint8_t> dump = test::dx7Dump({test::dx7Bell()});
  std::vector<uint8_t> early = dump;  // a stray byte before the header
  early.insert(early.begin(), 0xF7);
  std::vector<uint8_t> device = dump;
  device[2] = 0x10;  // a parameter change's sub-status, not a dump's
  std::vector<uint8_t> format = dump;
  format[3] = 0x05;
  // One voice in the unpacked single-voice format: 6 header bytes, 155 data bytes, checksum, F7.
  std::vector<uint8_t> single(6 + 155 + 2, 50);
  const uint8_t singleHeader[6] = {0xF0, 0x43, 0x00, 0x00, 0x01, 0x1B};
  std::copy(singleHeader, singleHeader + 6, single.begin());
  single[161] = 0x00;
  single[162] = 0xF7;
  const std::string singleVoice = "a single voice, not a bank of 32 voices";
  const std::string wrongHeader = ", not a DX7 bank's (F0 43 0n 09) or a four-operator bank's (F0 43 0n 04)";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string reason;
  } cases[] = {
      {"truncated", {dump.begin(), dump.begin() + 4000}, "4000 bytes, where a bank of 32 voices is 4104"},
      {"one byte short", {dump.begin(), dump.end() - 1}, "4103 bytes, where a bank of 32 voices is 4104"},
      {"a byte before the header", early, "4105 bytes, where a bank of 32 voices is 4104"},
      {"two banks in one file",
       [&] {
         std::vector<uint8_t> two = dump;
         two.insert(two.end(), dump.begin(), dump.end());
         return two;
       }(),
       "8208 bytes, where a bank of 32 voices is 4104"},
      {"a parameter change's header", device, "its header is F0 43 10 09" + wrongHeader},
      {"another format", format, "its header is F0 43 00 05" + wrongHeader},
      {"the first 163 bytes of a bank",
       {dump.begin(), dump.begin() + 163},
       "163 bytes, where a bank of 32 voices is 4104"},
      {"a single voice dump", single, singleVoice},
      {"a raw bank of 4096 bytes, no sysex frame",
       {dump.begin() + 6, dump.begin() + 6 + 4096},
       "the 32 voices of a bank without its sysex header (F0 43 0n 09 or F0 43 0n 04)"},
      {"an empty file", {}, "0 bytes, where a bank of 32 voices is 4104"},
  };
  const auto before = storedBank();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    s.getRegistry().setString("syxPath", nullptr);
    const fs::path file = import(c.bytes);
    EXPECT_EQ(before, storedBank());
    EXPECT_EQ(5, s.getProgram());
    ASSERT_EQ(1u, boxes.entries().size());
    EXPECT_EQ("Error reading file\n" + file.string() + "\n" + c.reason, boxes.entries()[0].text);
    EXPECT_EQ(file.parent_path().string(), s.getRegistry().getString("syxPath").value_or(""));
  }
}

// A dump an instrument sent on another MIDI channel carries that channel in its header's third
// byte; the voices are the same, and so is what they become.
TEST_F(SysexImportTest, DumpsOfEveryDeviceNumberImportAlike) {
  MyVsti& s = start();
  writeSettings();
  const std::vector<uint8_t> dump = test::dx7Dump({test::dx7Sine(), test::dx7Bell(), test::dx7Feedback()});
  import(dump);
  const auto expected = storedBank();
  for (uint8_t device : {0x01, 0x0F}) {
    SCOPED_TRACE(int(device));
    s.setProgram(0);
    std::vector<uint8_t> sent = dump;
    sent[2] = device;
    import(sent);
    EXPECT_TRUE(boxes.entries().empty());
    EXPECT_TRUE(expected == storedBank());
  }
}

// A huge file is refused from its size: it is neither read nor given memory (this one is sparse,
// larger than any memory, so reading it first would fail for want of memory, message 1).
TEST_F(SysexImportTest, AHugeFileIsRefusedFromItsSize) {
  MyVsti& s = start();
  const auto before = storedBank();
  const fs::path file = test::makeTempDir("dumps") / "huge.syx";
  test::writeFile(file, test::dx7Dump({test::dx7Bell()}));
  std::error_code error;
  fs::resize_file(file, uint64_t{1} << 43, error);
  if (error) fs::resize_file(file, uint64_t{200} << 20);
  ScriptedFileDialog dialog;
  dialog.pushAnswer(file.string());
  ScopedFileDialogBackend scoped(dialog);
  s.importSysexDialog(nullptr);
  ASSERT_EQ(1u, boxes.entries().size());
  EXPECT_EQ("Error reading file\n" + file.string() + "\n" + std::to_string(fs::file_size(file)) +
                " bytes, where a bank of 32 voices is 4104",
            boxes.entries()[0].text);
  EXPECT_EQ(before, storedBank());
  fs::remove(file);
}

// A dump whose checksum or end byte is wrong still imports, with a warning that the file may be
// damaged, and every field beyond its range is held within it.
TEST_F(SysexImportTest, DamagedVoicesStillImportWithinRangeAndWarn) {
  MyVsti& s = start();
  writeSettings();
  std::vector<uint8_t> dx7 = test::dx7Dump({test::dx7Bell()});
  dx7[4102] ^= 0x7F;
  std::vector<uint8_t> unfinished = test::dx7Dump({test::dx7Bell()});
  unfinished[4103] = 0x00;
  std::vector<uint8_t> high = test::dx7Dump({test::dx7Bell()});
  std::fill(high.begin() + 6, high.begin() + 6 + 128, 0xFF);
  std::vector<uint8_t> fourOp = test::fourOpDump({test::fourOpFeedback()});
  std::fill(fourOp.begin() + 6, fourOp.begin() + 6 + 128, 0xFF);
  const struct {
    std::vector<uint8_t> dump;
    const char* damage;
  } cases[] = {{dx7, "its checksum does not match its voices"},
               {unfinished, "it does not end with F7"},
               {high, "its checksum does not match its voices"},
               {fourOp, "its checksum does not match its voices"}};
  for (const auto& [dump, damage] : cases) {
    SCOPED_TRACE(damage);
    s.setProgram(0);
    boxes.clear();
    const fs::path file = import(dump);
    ASSERT_EQ(1u, boxes.entries().size());
    EXPECT_EQ("Morvo Warning", boxes.entries()[0].caption);
    EXPECT_EQ("This file may be damaged: " + std::string(damage) +
                  ". Its voices were imported as they are.\n" + file.string(),
              boxes.entries()[0].text);
    EXPECT_EQ(31, s.getProgram());
    Patch& p = *s.getBank().getProgram(0);
    for (ParamId i : allParameters()) {
      EXPECT_TRUE(p.getParameter(i) >= 0.0f && p.getParameter(i) <= 1.0f) << i.index();
    }
    for (int op = 0; op < 6; ++op) {
      const auto* env = dynamic_cast<const Envelope*>(p.getBlock(block("OSC1_ENV") + op));
      EXPECT_TRUE(env->getLevel() >= 0.0f && env->getLevel() <= 1.0f);
      for (int j = 0; j < env->getCount(); ++j) EXPECT_TRUE(std::isfinite(env->getSegment(j).duration));
    }
  }
}

TEST_F(SysexImportTest, WithoutAnInstallFolderNoSettingsFileIsLookedFor) {
  MyVsti& s = start();
  s.getRegistry().setString("path", nullptr);
  import(test::fourOpDump({test::fourOpFeedback()}));
  EXPECT_TRUE(boxes.entries().empty());
  EXPECT_STREQ("FEEDBACK", s.getBank().getProgram(0)->getName());
  EXPECT_EQ(0, dynamic_cast<IntBlock*>(s.getEditPatch().getBlock(block("FX1_TYPE")))->value());
}

// The bank takes the file's name in the stored texts' single bytes, as long as the name field
// holds; a refused file leaves the name as it was.
TEST_F(SysexImportTest, TheBankIsNamedAfterTheImportedFile) {
  MyVsti& s = start();
  s.getBank().setName("Factory");
  import({0xF0, 0x43, 0x00, 0x09}, "half a header.syx");
  EXPECT_STREQ("Factory", s.getBank().getName());
  import(test::dx7Dump({test::dx7Sine()}), "Caf\xC3\xA9 \xE2\x82\xAC.syx");
  EXPECT_STREQ("Caf\xE9 \x80.syx", s.getBank().getName());
  import(test::dx7Dump({test::dx7Sine()}), "abcdefghijklmnopqrstuvwxyz.syx");
  EXPECT_STREQ("abcdefghijklmnopqrstuvw", s.getBank().getName());
}

TEST_F(SysexImportTest, CancellingTheDialogDoesNothing) {
  MyVsti& s = start();
  const auto before = storedBank();
  ScriptedFileDialog dialog;
  ScopedFileDialogBackend scoped(dialog);
  s.importSysexDialog(nullptr);
  EXPECT_EQ(before, storedBank());
  EXPECT_FALSE(s.getRegistry().getString("syxPath").has_value());
}

}  // namespace
}  // namespace morvo
