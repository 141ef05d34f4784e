/*
 * Tests the editor's value displays: the text formats they use, how a skin's ini sections and
 * layout lines place them, and how pointer, wheel, menu and command input reach the edit patch and
 * the host. Each test builds a small page with displaySkin and adds rows that inherit its Row or
 * Zones section. It lays out displays bound to parameters or command tags and drives them through
 * an EditorFixture or a FakeEditor. Displays are found by tag with display<T>, and host traffic is
 * read from test::hostLog() and counted per opcode and index by hostCalls. Pixel checks read the
 * fixture's cairo surface directly.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "editor/BitmapParamDisplayer.h"
#include "engine/effects/Effect.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/ValueBlocks.h"
#include "tests/editor/FakeEditorModel.h"
#include "tests/editor/ViewFixtures.h"

namespace morvo {
namespace {

using test::EditorFixture;
using test::FakeEditor;
using test::PointerScript;
using test::SkinFixture;

// Formats into a stack buffer of kValueTextSize and returns a copy, so each case compares as a
// std::string.
std::string ratio(float v) {
  char t[kValueTextSize];
  formatRatioText(v, t);
  return t;
}
std::string pitch(float v) {
  char t[kValueTextSize];
  formatFixedPitchText(v, t);
  return t;
}
// Copies the text into a fixed buffer first, because padValueText pads its argument in place.
std::string padded(const char* text, int n) {
  char t[kValueTextSize];
  std::strncpy(t, text, sizeof t);
  // strncpy leaves no terminator when the text fills the buffer, so the last byte is forced to end
  // the string.
  t[kValueTextSize - 1] = '\0';
  padValueText(t, n);
  return t;
}

// Ratios print as a blank, two integer digits and three decimals, rounded, so 12.3456 becomes "
// 12.346". Pitches print as four integer digits and two decimals. Padding right-aligns to the
// given width, leaves longer text alone and does nothing for a zero or negative width.
TEST(ValueFormats, RatiosPitchesAndPadding) {
  const struct {
    float value;
    const char* text;
  } ratios[] = {{1.0f, " 01.000"},     {1.5f, " 01.500"},   {0.0f, " 00.000"},
                {12.3456f, " 12.346"}, {99.99f, " 99.990"}, {9.5f, " 09.500"}};
  for (const auto& c : ratios) EXPECT_EQ(ratio(c.value), c.text) << c.value;
  const struct {
    float value;
    const char* text;
  } pitches[] = {{7.5f, "0007.50"},  {440.0f, "0440.00"},  {0.01f, "0000.01"},
                 {99.5f, "0099.50"}, {1000.0f, "1000.00"}, {9999.99f, "9999.99"}};
  for (const auto& c : pitches) EXPECT_EQ(pitch(c.value), c.text) << c.value;
  const struct {
    const char* text;
    int digits;
    const char* result;
  } pads[] = {{"12", 4, "  12"}, {"1234", 4, "1234"}, {"12345", 4, "12345"},       {"", 3, "   "},
              {"x", 0, "x"},     {"x", -2, "x"},      {"7", 40, "              7"}};
  for (const auto& c : pads) EXPECT_EQ(padded(c.text, c.digits), c.result) << c.text << " " << c.digits;

  // A host's locale with a decimal comma changes nothing.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    EXPECT_EQ(ratio(1.5f), " 01.500");
    EXPECT_EQ(pitch(440.0f), "0440.00");
    // Puts the numeric locale back to "C" so that later tests in the same process format as
    // before.
    std::setlocale(LC_NUMERIC, "C");
  }
}

// A page of displays, each 96 x 9 with its value from x = 60; rows 11 pixels apart.
SkinFixture displaySkin(const std::string& name) {
  // The page is 104 x 72. Row gives every display 96 x 9 with its value at x 60. Zones narrows
  // that to 74 wide with the value at x 40, and the zone and pointer tests count from there.
  SkinFixture skin = test::viewSkin(name, 104, 72);
  skin.bitmap("wide.bmp", test::panelBmp(96, 9, test::kPaper, test::kEdge))
      .bitmap("wide_dim.bmp", test::panelBmp(96, 9, test::kPaper, test::kDimInk))
      .ini(
          "Row: width=96, height=9, hspace=3, vspace=1, valueX=60, font=font.bmp, fontDisabled=dim.bmp, "
          "background=wide.bmp, backgroundDisabled=wide_dim.bmp, x=4")
      // The value text from x 40 to 70 of the control.
      .ini("Zones: @=Row, width=74, hspace=4, valueX=40");
  return skin;
}

// The template keyword is needed because f's type is deduced, which makes findControlAs a
// dependent member template; the result is the control the editor finds for the tag, cast to T.
template <class T = BitmapParamDisplayer>
T* display(auto& f, int32_t tag) {
  return f.editor()->template findControlAs<T>(tag);
}

// Each row sits 11 pixels below the last (y 4, 15, 26 ...), so the nine-pixel displays never
// overlap in the golden image.
TEST(ValueDisplays, LooksAndTexts) {
  SkinFixture skin = displaySkin("value_displays");
  // ndigits=4 widens EnvMod1's text to four places, so 0.5 shows as " 050" rather than the "050"
  // of rows without it.
  skin.ini("Env: @=Row, y=4, label=Env, ndigits=4")
      .ini("Fm: @=Row, y=15, label=FM 1/2")
      .ini("Ratio: @=Row, y=26, label=Ratio")
      .ini("Pitch: @=Row, y=37, label=Hz")
      .ini("Am: @=Row, width=40, valueX=28, y=48, label=Osc1")
      .ini("Am2: @=Row, width=40, valueX=28, x=52, y=48, label=Osc2")
      .ini("Min: @=Row, y=59, label=Min")
      .layout("BitmapParamDisplayer Env(EnvMod1)")
      .layout("MatrixParamDisplayer Fm(FM1/2) params(MATRIX_DISABLED_FM_SETTINGS)")
      .layout("CMDisplayer Ratio(" + std::to_string(kTagRatioDisplay) + ")")
      .layout("PitchBaseDisplayer Pitch(" + std::to_string(kTagPitchDisplay) + ")")
      .layout("MatrixRingModDisplayer Am(" + std::to_string(kTagFirstRingSource1) + ") params(AM1_SETTINGS)")
      .layout("MatrixRingModDisplayer Am2(" + std::to_string(kTagFirstRingSource1 + 1) +
              ") params(AM1_SETTINGS)")
      .layout("UserAssignmentMinValue Min(" + std::to_string(kTagFirstAssignMin) +
              ") params(USER_CONTROLS_ASSIGNMENT)");
  EditorFixture f(skin);
  f.synth().setParameter(param("EnvMod1"), 0.5f);
  f.synth().setParameter(param("FM1/2"), 0.4f);
  auto& mask =
      dynamic_cast<FlagMaskBlock&>(*f.synth().getEditPatch().getBlock(block("MATRIX_DISABLED_FM_SETTINGS")));
  // The mask change reaches the displays through notifyBlockChanged. The FM amount keeps its value
  // of 0.4 while its look is disabled.
  mask.setParameterEnabled(param("FM1/2"), false);
  f.synth().notifyBlockChanged(block("MATRIX_DISABLED_FM_SETTINGS"));
  // Ratio and pitch displays act on an oscillator only once one is given; oscillator 0 is used for
  // both.
  display<CMDisplayer>(f, kTagRatioDisplay)->setOscillator(0);
  auto* fixed = display<PitchBaseDisplayer>(f, kTagPitchDisplay);
  fixed->setOscillator(0);
  fixed->setValue(7.5f);
  // Index 0 points the minimum display at a user control whose row 0 is empty, which gives it the
  // disabled look checked below.
  sendControlMessage(display(f, kTagFirstAssignMin), ControlMessage{kMsgSelectIndex, 0, 0});
  // idle brings the displays up to date before their texts, looks and pixels are read.
  f.idle();

  EXPECT_EQ(display(f, param("EnvMod1").tag())->valueText(), " 050");
  EXPECT_EQ(display(f, param("FM1/2").tag())->getLook(), kLookDisabled);
  EXPECT_EQ(display(f, kTagRatioDisplay)->valueText(), " 01.000");
  EXPECT_EQ(display(f, kTagPitchDisplay)->valueText(), "0007.50");
  // The first ring-mod display stands for source 0 and the next for source 1. A source that is in
  // the AM1_SETTINGS list shows " x ", and one that is not shows blanks.
  EXPECT_EQ(display(f, kTagFirstRingSource1)->valueText(), " x ");
  EXPECT_EQ(display(f, kTagFirstRingSource1 + 1)->valueText(), "   ");
  EXPECT_EQ(display(f, kTagFirstAssignMin)->getLook(), kLookDisabled);  // an empty row
  // Compares the whole rendered page with the stored golden image of that name.
  EXPECT_TRUE(f.matchesGolden("value_displays"));
}

// Where the pointer is decides the step: the zones under the value's digits, its right edge,
// and outside it a tenth.
TEST(ValueDisplays, DragStepFollowsTheDigitZones) {
  // All three rows use Zones, so in every control the value runs from x 40 to 70.
  SkinFixture skin = displaySkin("value_zones");
  skin.ini("Z1: @=Zones, y=4")
      .ini("Z2: @=Zones, y=15")
      .ini("Z3: @=Zones, y=26")
      .layout("BitmapParamDisplayer Z1(EnvMod1)")
      .layout("CMDisplayer Z2(" + std::to_string(kTagRatioDisplay) + ")")
      .layout("PitchBaseDisplayer Z3(" + std::to_string(kTagPitchDisplay) + ")");
  FakeEditor f(skin);
  const int32_t envMod = param("EnvMod1").tag();
  const struct {
    int32_t tag;
    int x;  // in the control
    float step;
  } cases[] = {
      {envMod, 45, 0.025f},
      {envMod, 55, 0.01f},
      {envMod, 65, 0.001f},
      {envMod, 70, 0.001f},
      {envMod, 10, 0.001f},
      {envMod, 71, 0.001f},
      {kTagRatioDisplay, 40, 0.02f},
      {kTagRatioDisplay, 47, 0.01f},
      {kTagRatioDisplay, 53, 0.001f},
      {kTagRatioDisplay, 69, 0.00001f},
      {kTagRatioDisplay, 70, 0.000005f},
      {kTagPitchDisplay, 40, 5.0f},
      {kTagPitchDisplay, 45, 1.0f},
      {kTagPitchDisplay, 51, 0.1f},
      {kTagPitchDisplay, 55, 0.01f},
      {kTagPitchDisplay, 69, 0.0001f},
      {kTagPitchDisplay, 70, 0.00001f},
  };
  // For EnvMod1 the leading digit's zone gives 0.025, the middle 0.01 and the trailing 0.001.
  // Ratio and pitch have more digits, so their zones reach down to 0.000005 and 0.00001 at the
  // right edge.
  for (const auto& c : cases) {
    auto* d = display(f, c.tag);
    const CRect& r = d->getViewSize();
    // The point is in frame coordinates, so the control's own left and top are added. 0.01 is the
    // base step the zones scale. Outside the value, at x 10 or 71, the step is a tenth of it,
    // 0.001.
    d->setDragStep(CPoint(r.left + c.x, r.top + 3), 0.01f);
    EXPECT_FLOAT_EQ(d->getDragStep(), c.step) << c.tag << " at " << c.x;
  }
}

// Each logged call is an opcode and index pair; each match adds its bool, 1, to the count.
int hostCalls(int32_t opcode, int32_t index) {
  int n = 0;
  for (const auto& [op, i] : test::hostLog().calls) n += op == opcode && i == index;
  return n;
}

// The scripted pointer on a display of EnvMod1 (whose value the patch keeps as set) with its
// value text from x 40 to 70: where it is pressed, where it goes, with which keys.
TEST(ValueDisplays, DragsWheelAndClicks) {
  SkinFixture skin = displaySkin("value_mouse");
  skin.ini("Z1: @=Zones, y=4").layout("BitmapParamDisplayer Z1(EnvMod1)");
  EditorFixture f(skin);
  PointerScript pointer(*f.frame());
  // The index that the drags write and that the host calls are counted against.
  const int32_t env = 115;
  // Turns a point in the control into frame coordinates: the control sits at x 4, and y 8 is four
  // pixels into the row that starts at y 4.
  auto at = [](int x, int dy = 0) { return CPoint(4 + x, 8 + dy); };
  const struct {
    const char* name;
    float start;
    CPoint from, to;
    int buttons;
    float end;
    int automations;
  } drags[] = {
      {"up 10 over the middle digit", 0.5f, at(55), at(55, -10), kLButton, 0.6f, 4},
      {"right 10 over the middle digit", 0.5f, at(55), at(65), kLButton, 0.6f, 4},
      {"down over the leading digit", 0.5f, at(45), at(45, 4), kLButton, 0.4f, 4},
      {"left outside the value", 0.5f, at(20), at(10), kLButton, 0.49f, 4},
      {"shift: an eighth a move", 0.5f, at(55), at(55, -40), kLButton | kShift, 0.505f, 4},
      {"stops at the maximum", 0.95f, at(45), at(45, -20), kLButton, 1.0f, 4},
      {"stops at the minimum", 0.05f, at(45), at(45, 20), kLButton, 0.0f, 4},
      {"control-click: the default", 0.5f, at(55), at(55), kLButton | kControl, 0.0f, 1},
      {"alt-drag outside learn mode", 0.5f, at(55), at(55, -10), kLButton | kAlt, 0.6f, 4},
      {"right button: nothing", 0.5f, at(55), at(55, -10), kRButton, 0.5f, 0},
  };
  for (const auto& c : drags) {
    // Each case starts from its own value with an empty log, so counts from earlier cases do not
    // carry over.
    f.synth().setParameter(env, c.start);
    test::hostLog().calls.clear();
    // Each drag is made in 4 moves, one automate each. Up 10 over the middle digit adds 10 × 0.01
    // = 0.1. Down 4 over the leading digit takes 4 × 0.025 = 0.1. Left 10 outside the value takes
    // 10 × 0.001 = 0.01. With shift, each move adds an eighth of 0.01 whatever its length: 4 ×
    // 0.00125 = 0.005. 0.95 + 20 × 0.025 passes 1 and stops there.
    pointer.drag(c.from, c.to, 4, c.buttons);
    EXPECT_NEAR(f.synth().getParameter(env), c.end, 1e-5f) << c.name;
    EXPECT_EQ(hostCalls(vst::audioMasterAutomate, env), c.automations) << c.name;
    // A drag is one edit for the host, and a control-click an edit of its own.
    EXPECT_EQ(hostCalls(vst::audioMasterBeginEdit, env), 1) << c.name;
    EXPECT_EQ(hostCalls(vst::audioMasterEndEdit, env), 1) << c.name;
  }

  const struct {
    const char* name;
    int x;
    int modifiers;
    float distance;
    float end;
  } wheels[] = {
      {"leading digit", 45, 0, 1.0f, 0.525f},
      {"leading digit with shift", 45, kShift, 1.0f, 0.5025f},
      {"trailing digit, down", 65, 0, -2.0f, 0.498f},
  };
  // One notch over the leading digit adds its step, 0.025, and shift makes that a tenth, 0.0025.
  // Two notches down over the trailing digit take 2 × 0.001.
  for (const auto& c : wheels) {
    f.synth().setParameter(env, 0.5f);
    test::hostLog().calls.clear();
    pointer.wheel(at(c.x), c.distance, c.modifiers);
    EXPECT_NEAR(f.synth().getParameter(env), c.end, 1e-5f) << c.name;
    // Each notch is an edit of its own: begin, automate, end.
    EXPECT_EQ(test::hostLog().calls,
              (std::vector<std::pair<int32_t, int32_t>>{{vst::audioMasterBeginEdit, env},
                                                        {vst::audioMasterAutomate, env},
                                                        {vst::audioMasterEndEdit, env}}))
        << c.name;
  }
}

// In learn mode the display shows the parameter's controller, and alt-click takes it away
// without touching the value.
TEST(ValueDisplays, AltClickInLearnModeClearsTheController) {
  SkinFixture skin = displaySkin("value_learn");
  skin.ini("Z1: @=Zones, y=4").layout("BitmapParamDisplayer Z1(EnvMod1)");
  EditorFixture f(skin);
  PointerScript pointer(*f.frame());
  auto* d = display(f, param("EnvMod1").tag());
  f.synth().setParameter(param("EnvMod1"), 0.5f);
  // In learn mode controller 21 is shown in place of the value, as " 21".
  f.synth().assignMidiController(param("EnvMod1"), 21);
  f.editor()->handleCommand(d, kTagLearn, 1.0f, 0);
  EXPECT_EQ(d->valueText(), " 21");
  // x 60 lies within the value, which runs from 44 to 74 in frame coordinates.
  pointer.click(CPoint(60, 8), kLButton | kAlt);
  EXPECT_EQ(d->valueText(), "---");
  EXPECT_EQ(f.synth().getParameter(param("EnvMod1")), 0.5f);
  f.editor()->handleCommand(d, kTagLearn, 0.0f, 0);
  // Out of learn mode the text shows the value 0.5 again.
  EXPECT_EQ(d->valueText(), "050");
}

// The right button on a sequencer note opens the note menu at the note it plays; the choice
// becomes a value that plays the chosen note.
TEST(ValueDisplays, SequencerNoteMenu) {
  SkinFixture skin = displaySkin("value_note");
  skin.ini("Note: @=Zones, y=4").layout("SeqNoteDisplayer Note(SeqNote3)");
  EditorFixture f(skin);
  PointerScript pointer(*f.frame());
  // The index of the note parameter that the menu writes.
  const int32_t note3 = 119;
  f.synth().setParameter(note3, 0.5f);
  {
    // MenuAnswer picks item 61 in the next menu and records what was shown.
    test::MenuAnswer answer(61);
    pointer.click(CPoint(50, 8), kRButton);
    // A value of 0.5 checks item 48 of the 97 notes, and the menu opens where the pointer was
    // pressed.
    ASSERT_EQ(answer.shown.items.size(), 97u);
    EXPECT_EQ(answer.shown.checked, std::vector<int>{48});
    EXPECT_EQ(answer.shown.items[48], "C4");
    EXPECT_EQ(answer.shown.at, CPoint(50, 8));
  }
  // The expected value comes from NoteMenu::valueOfItem, so the test does not depend on how items
  // map to values.
  EXPECT_EQ(f.synth().getParameter(note3), NoteMenu::valueOfItem(61));
  EXPECT_EQ(display(f, note3)->valueText(), " C5");
  {
    // An answer of 0 makes no choice, and the value set by item 61 stays.
    test::MenuAnswer dismissed(0);
    pointer.click(CPoint(50, 8), kRButton);
  }
  EXPECT_EQ(f.synth().getParameter(note3), NoteMenu::valueOfItem(61));
}

TEST(ValueDisplays, MatrixFlagsAndRingModSources) {
  SkinFixture skin = displaySkin("value_matrix");
  skin.ini("Fm: @=Row, y=4")
      .ini("Am3: @=Row, y=15")
      .ini("Am3b: @=Row, y=26")
      .ini("Am5: @=Row, y=37")
      .ini("Am6: @=Row, y=48")
      .layout("MatrixParamDisplayer Fm(FM1/2) params(MATRIX_DISABLED_FM_SETTINGS)")
      .layout("MatrixRingModDisplayer Am3(" + std::to_string(kTagFirstRingSource1 + 3) +
              ") params(AM1_SETTINGS)")
      .layout("MatrixRingModDisplayer Am3b(" + std::to_string(kTagFirstRingSource2 + 3) +
              ") params(AM2_SETTINGS)")
      .layout("MatrixRingModDisplayer Am5(" + std::to_string(kTagFirstRingSource1 + 5) +
              ") params(AM1_SETTINGS)")
      .layout("MatrixRingModDisplayer Am6(" + std::to_string(kTagFirstRingSource1 + 6) +
              ") params(AM1_SETTINGS)");
  FakeEditor f(skin);
  PointerScript pointer(*f.frame());
  auto& mask =
      dynamic_cast<FlagMaskBlock&>(*test::editPatchOf(f).getBlock(block("MATRIX_DISABLED_FM_SETTINGS")));
  auto& am1 = dynamic_cast<AmSourcesBlock&>(*test::editPatchOf(f).getBlock(block("AM1_SETTINGS")));
  auto& am2 = dynamic_cast<AmSourcesBlock&>(*test::editPatchOf(f).getBlock(block("AM2_SETTINGS")));

  // The right button switches the amount off and on; the left one drags it.
  f.setParameter(param("FM1/2"), 0.5f);
  // x 60 is where the Row value starts; the right click toggles FM1/2's flag in the mask block.
  pointer.click(CPoint(60, 8), kRButton);
  EXPECT_FALSE(mask.isParameterEnabled(param("FM1/2")));
  // The mask changes at the click itself, but the look follows only after idle.
  f.idle();
  EXPECT_EQ(display(f, param("FM1/2").tag())->getLook(), kLookDisabled);
  pointer.click(CPoint(60, 8), kRButton);
  EXPECT_TRUE(mask.isParameterEnabled(param("FM1/2")));
  // Switching the amount off and on again keeps its value of 0.5.
  EXPECT_EQ(f.getParameter(param("FM1/2")), 0.5f);

  // A ring-mod display's source is its tag's offset from the first tag of its product, 3 here for
  // both products.
  EXPECT_EQ(display<MatrixRingModDisplayer>(f, kTagFirstRingSource1 + 3)->getSource(), 3);
  EXPECT_EQ(display<MatrixRingModDisplayer>(f, kTagFirstRingSource2 + 3)->getSource(), 3);
  auto sources = [](AmSourcesBlock& b) {
    return std::vector<int32_t>{b.getSource(0), b.getSource(1), b.getSource(2)};
  };
  // The first product starts with source 0 and two free places, marked -1.
  ASSERT_EQ(sources(am1), (std::vector<int32_t>{0, -1, -1}));
  // A left click at x 20 of the Am3 row adds source 3 at the first free place.
  pointer.click(CPoint(20, 19));  // source 3 of the first product
  EXPECT_EQ(sources(am1), (std::vector<int32_t>{0, 3, -1}));
  EXPECT_EQ(display(f, kTagFirstRingSource1 + 3)->valueText(), " x ");
  pointer.click(CPoint(20, 30));  // source 3 of the second product
  EXPECT_EQ(sources(am2).at(1), 3);
  // Adds source 5 from the Am5 row, which fills the list as 0, 3, 5.
  pointer.click(CPoint(20, 41));
  // With no free place, the new source 6 goes first and the rest move down one, so the 5 at the
  // end drops out: 0, 3, 5 becomes 6, 0, 3.
  pointer.click(CPoint(20, 52));  // all three places used: the list moves on
  EXPECT_EQ(sources(am1), (std::vector<int32_t>{6, 0, 3}));
  // Clicking a listed source removes it and leaves -1 in its place; 6 and 0 keep theirs.
  pointer.click(CPoint(20, 19));  // a listed source goes, nothing else moves
  EXPECT_EQ(sources(am1), (std::vector<int32_t>{6, 0, -1}));
  EXPECT_EQ(display(f, kTagFirstRingSource1 + 3)->valueText(), "   ");
}

TEST(ValueDisplays, EffectParametersTakeTheEffectsLabels) {
  SkinFixture skin = displaySkin("value_effect");
  skin.ini("P1: @=Row, y=4")
      .ini("P6: @=Row, y=15")
      .ini("Q1: @=Row, y=26")
      .layout("EffectParamDisplayer P1(FX1-Param1) params(FX1_TYPE)")
      .layout("EffectParamDisplayer P6(FX1-Param6) params(FX1_TYPE)")
      .layout("EffectParamDisplayer Q1(FX2-Param1) params(FX2_TYPE)");
  EditorFixture f(skin);
  // Before an effect type is set there is no effect, so the display has no label and takes the
  // disabled look.
  EXPECT_EQ(display(f, param("FX1-Param1").tag())->getLook(), kLookDisabled);  // no effect: nothing to label
  int32_t delay = -1;
  // effectTypeTable ends at an entry whose id is -1. The delay's id is looked up by name, so the
  // test does not fix a number.
  for (const EffectTypeInfo* e = effectTypeTable; e->id != -1; ++e)
    if (std::string(e->name) == "Stereo Delay") delay = e->id;
  ASSERT_NE(delay, -1);
  dynamic_cast<IntBlock&>(*f.synth().getEditPatch().getBlock(block("FX1_TYPE"))).setValue(delay);
  // The new type reaches the engine and the displays through notifyBlockChanged; effect(0) then
  // returns the loaded effect.
  f.synth().notifyBlockChanged(block("FX1_TYPE"));
  const Effect* effect = f.synth().engine().effect(0);
  ASSERT_NE(effect, nullptr);
  const ParamId fx1 = param("FX1-Param1");
  for (const ParamId p : {fx1, param("FX1-Param6")}) {
    const int32_t tag = p.tag();
    // Subtracting the first parameter gives each display's position within the effect, 0 for
    // Param1, which is the index that parameterLabel takes.
    const std::string label = effect->parameterLabel(p - fx1);
    EXPECT_EQ(display(f, tag)->getLabel(), label) << tag;
    // A parameter the effect leaves unlabelled takes the disabled look.
    EXPECT_EQ(display(f, tag)->getLook(), label.empty() ? kLookDisabled : kLookNormal) << tag;
  }
  EXPECT_FALSE(display(f, param("FX1-Param1").tag())->getLabel().empty());
  // FX2 has no effect, so its first display stays disabled.
  EXPECT_EQ(display(f, param("FX2-Param1").tag())->getLook(), kLookDisabled);
}

// The pitch popup page's displays act on the oscillator they were given, write through at once
// and put back what they found.
TEST(ValueDisplays, RatioAndFixedPitchWriteThroughAndRestore) {
  SkinFixture skin = displaySkin("value_pitch");
  skin.ini("Ratio: @=Zones, y=4")
      .ini("Pitch: @=Zones, y=15")
      .layout("CMDisplayer Ratio(" + std::to_string(kTagRatioDisplay) + ")")
      .layout("PitchBaseDisplayer Pitch(" + std::to_string(kTagPitchDisplay) + ")");
  EditorFixture f(skin);
  PointerScript pointer(*f.frame());
  auto* cm = display<CMDisplayer>(f, kTagRatioDisplay);
  auto* fixed = display<PitchBaseDisplayer>(f, kTagPitchDisplay);
  auto& pitches =
      dynamic_cast<FixedPitchBlock&>(*f.synth().getEditPatch().getBlock(block("FIXED_PITCH_VALUES")));

  // Before an oscillator is given, values go nowhere.
  cm->setValue(3.0f);
  fixed->setValue(100.0f);
  // Without an oscillator, getValue stays 0 and the block's first frequency keeps its default.
  EXPECT_EQ(cm->getValue(), 0.0f);
  EXPECT_EQ(pitches.getFrequency(0), FixedPitchBlock::kDefaultFrequency);

  // Oscillator 1 works on Coarse2 and Fine2, so their values are kept to compare after restore.
  const float coarse = f.synth().getParameter(param("Coarse2")),
              fine = f.synth().getParameter(param("Fine2"));
  cm->setOscillator(1);
  EXPECT_EQ(cm->valueText(), " 01.000");
  // What the ratio writes, and what restoring puts back, the host hears as edits of their own.
  using Calls = std::vector<std::pair<int32_t, int32_t>>;
  // Builds the begin, automate, end triple the host sees for each parameter edited on its own, in
  // the order given.
  auto edits = [](std::initializer_list<ParamId> parameters) {
    Calls calls;
    for (ParamId p : parameters)
      calls.insert(calls.end(), {{vst::audioMasterBeginEdit, p.index()},
                                 {vst::audioMasterAutomate, p.index()},
                                 {vst::audioMasterEndEdit, p.index()}});
    return calls;
  };
  test::hostLog().calls.clear();
  // 12.3456 shows rounded to three decimals and is written to Coarse2 and then Fine2, each as a
  // separate edit.
  cm->setValue(12.3456f);
  EXPECT_EQ(cm->valueText(), " 12.346");
  EXPECT_NE(f.synth().getParameter(param("Coarse2")), coarse);
  EXPECT_EQ(test::hostLog().calls, edits({param("Coarse2"), param("Fine2")}));
  test::hostLog().calls.clear();
  // Besides coarse and fine, restore sends Lfo2 as a third edit.
  cm->restore();
  EXPECT_EQ(f.synth().getParameter(param("Coarse2")), coarse);
  EXPECT_EQ(f.synth().getParameter(param("Fine2")), fine);
  EXPECT_EQ(test::hostLog().calls, edits({param("Coarse2"), param("Fine2"), param("Lfo2")}));
  // Giving the oscillator again reads the restored values, back to a ratio of 1.
  cm->setOscillator(1);
  EXPECT_EQ(cm->valueText(), " 01.000");

  // Oscillator 2's fixed pitch is left off at 440 Hz, the state that restore must bring back.
  pitches.setEnabled(2, 0);
  pitches.setFrequency(2, 440.0f);
  fixed->setOscillator(2);
  // The fixed pitch is written to the block at once.
  fixed->setValue(7.5f);
  EXPECT_EQ(fixed->valueText(), "0007.50");
  EXPECT_EQ(pitches.getFrequency(2), 7.5f);
  fixed->setFixedEnabled(1.0f);
  EXPECT_EQ(pitches.getEnabled(2), 1);
  // Dragging up over the leading digit stops at the top of the range.
  fixed->setValue(9990.0f);
  // The drag goes from y 19, four pixels into the Pitch row, 19 pixels up at x 42, near the
  // value's start at x 40. Added to 9990, this passes the maximum and stops at kMaxFrequency.
  pointer.drag(CPoint(4 + 42, 19), CPoint(4 + 42, 0), 4);
  EXPECT_EQ(fixed->getValue(), FixedPitchBlock::kMaxFrequency);
  EXPECT_EQ(pitches.getFrequency(2), FixedPitchBlock::kMaxFrequency);
  // restore puts back both the 440 Hz frequency and the off flag that were set before the
  // oscillator was given.
  fixed->restore();
  EXPECT_EQ(pitches.getFrequency(2), 440.0f);
  EXPECT_EQ(pitches.getEnabled(2), 0);
  // The command tags reach no host as gestures.
  EXPECT_EQ(hostCalls(vst::audioMasterBeginEdit, kTagPitchDisplay), 0);
}

TEST(ValueDisplays, UserAssignmentLimitsStoreOnRelease) {
  SkinFixture skin = displaySkin("value_assign");
  skin.ini("Min: @=Zones, y=4")
      .ini("Max: @=Zones, y=15")
      .ini("Stray: @=Zones, y=26")
      .layout("UserAssignmentMinValue Min(" + std::to_string(kTagFirstAssignMin + 2) +
              ") params(USER_CONTROLS_ASSIGNMENT)")
      .layout("UserAssignmentMaxValue Max(" + std::to_string(kTagFirstAssignMax + 2) +
              ") params(USER_CONTROLS_ASSIGNMENT)")
      .layout("UserAssignmentMinValue Stray(" + std::to_string(kTagFirstAssignMax) +
              ") params(USER_CONTROLS_ASSIGNMENT)");
  FakeEditor f(skin);
  PointerScript pointer(*f.frame());
  auto& rows =
      dynamic_cast<UserAssignBlock&>(*test::editPatchOf(f).getBlock(block("USER_CONTROLS_ASSIGNMENT")));
  // Three assignments give user control 3 rows 0 to 2, so row 2 exists.
  rows.addAssignment(3, ParamId::fromIndex(115));
  rows.addAssignment(3, ParamId::fromIndex(116));
  rows.addAssignment(3, ParamId::fromIndex(117));
  // Row 2 of control 3 gets the limits 0.25 and 0.75, which show below as "025" and "075".
  rows.setValue0(2, 3, 0.25f);
  rows.setValue1(2, 3, 0.75f);
  auto* min = display<UserAssignmentValue>(f, kTagFirstAssignMin + 2);
  auto* max = display<UserAssignmentValue>(f, kTagFirstAssignMax + 2);
  // The row is the display's tag offset from the first tag of its kind, so +2 is row 2 for both.
  EXPECT_EQ(min->getRow(), 2);
  EXPECT_EQ(max->getRow(), 2);
  // A minimum display placed under a maximum's tag matches no row and gets -1.
  EXPECT_EQ(display<UserAssignmentValue>(f, kTagFirstAssignMax)->getRow(), -1);  // not a row of the minima
  // Every display is sent index 3, so each one works on user control 3.
  for (CView* page : {static_cast<CView*>(min), static_cast<CView*>(max),
                      static_cast<CView*>(display(f, kTagFirstAssignMax))})
    sendControlMessage(page, ControlMessage{kMsgSelectIndex, 0, 3});
  EXPECT_EQ(min->valueText(), "025");
  EXPECT_EQ(max->valueText(), "075");
  EXPECT_EQ(min->getLook(), kLookNormal);

  // Going up 10 pixels over the Min display's middle digit adds 10 × 0.01 to the minimum, taking
  // it from 0.25 to 0.35 and leaving the maximum alone.
  pointer.drag(CPoint(4 + 55, 8), CPoint(4 + 55, -2), 4);
  EXPECT_NEAR(rows.getValue0(2, 3), 0.35f, 1e-5f);
  EXPECT_EQ(rows.getValue1(2, 3), 0.75f);
  // A control-click on the Max row, at y 19, sets the maximum to 0.5.
  pointer.click(CPoint(4 + 55, 19), kLButton | kControl);
  EXPECT_EQ(rows.getValue1(2, 3), 0.5f);  // a command display's default
  pointer.click(CPoint(4 + 55, 30), kLButton | kControl);

  // Another user control's row 2 is empty: the disabled look.
  for (CView* v : {static_cast<CView*>(min), static_cast<CView*>(max)})
    sendControlMessage(v, ControlMessage{kMsgSelectIndex, 0, 4});
  // Control 4 has no assignments, so its row 2 is empty.
  EXPECT_EQ(min->getLook(), kLookDisabled);
  // No begin edit reaches the host under the limit display's tag.
  EXPECT_EQ(hostCalls(vst::audioMasterBeginEdit, kTagFirstAssignMin + 2), 0);
}

// A long user-control name ends with "..." a blank before its value and never runs into it: the
// value starts at x 40 of the display, the name stops before 36.
TEST(ValueDisplays, ANameStopsBeforeItsValue) {
  SkinFixture skin = displaySkin("value_long_name");
  skin.ini("User: @=Zones, y=4")
      .layout("UserControlTextDisplayer User(UserSlider2) params(USER_CONTROL_TEXT2)");
  FakeEditor f(skin);
  auto& name = dynamic_cast<StringBlock&>(*test::editPatchOf(f).getBlock(block("USER_CONTROL_TEXT2")));
  // Twenty characters, too many for the 36 pixels before the value.
  name.setString("Filter Cutoff Amount");
  // blockChanged passes the new string to the editor; idle then draws it.
  f.editor()->blockChanged(block("USER_CONTROL_TEXT2"));
  f.idle();
  cairo_surface_t* s = f.surface();
  // cairo requires a flush before the surface's pixel data is read directly.
  cairo_surface_flush(s);
  // Reads a pixel as a native 32-bit word, with red at bits 16 to 23, green at 8 to 15 and blue at
  // 0 to 7, and compares its colour with the ink. The top byte is not read.
  const auto ink = [&](int x, int y) {
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                        y * cairo_image_surface_get_stride(s));
    const CColor c{uint8_t(row[x] >> 16), uint8_t(row[x] >> 8), uint8_t(row[x]), 0};
    return c == test::kInk;
  };
  bool named = false, valued = false;
  // y 4 to 12 is the nine-pixel row.
  for (int y = 4; y < 13; ++y) {
    // The four columns between the name's end at 36 and the value's start at 40 must stay blank.
    for (int x = 4 + 36; x < 4 + 40; ++x) EXPECT_FALSE(ink(x, y)) << x << "," << y;
    for (int x = 4; x < 4 + 36; ++x) named = named || ink(x, y);
    for (int x = 4 + 40; x < 4 + 70; ++x) valued = valued || ink(x, y);
  }
  EXPECT_TRUE(named);
  EXPECT_TRUE(valued);
  // The dots of "Filte...": columns 1 of glyphs 5, 6 and 7, on the glyphs' last row.
  for (int dot = 5; dot < 8; ++dot) EXPECT_TRUE(ink(4 + 4 + 4 * dot + 1, 4 + 6)) << dot;
}

TEST(ValueDisplays, UserControlNameRenamesAndClears) {
  SkinFixture skin = displaySkin("value_user");
  skin.ini("User: @=Zones, y=4")
      .ini("UserControlTextEditor: width=80, height=12")
      .layout("UserControlTextDisplayer User(UserSlider2) params(USER_CONTROL_TEXT2)");
  FakeEditor f(skin);
  PointerScript pointer(*f.frame());
  // 203 is the tag that the UserSlider2 display is found under.
  auto* user = display<UserControlTextDisplayer>(f, 203);
  auto& name = dynamic_cast<StringBlock&>(*test::editPatchOf(f).getBlock(block("USER_CONTROL_TEXT2")));
  auto& rows =
      dynamic_cast<UserAssignBlock&>(*test::editPatchOf(f).getBlock(block("USER_CONTROLS_ASSIGNMENT")));
  name.setString("Filter");
  f.editor()->blockChanged(block("USER_CONTROL_TEXT2"));
  // After blockChanged, the label is the string block's text.
  EXPECT_EQ(user->getLabel(), "Filter");

  // The right button renames it through an edit box of its own section.
  pointer.click(CPoint(20, 8), kRButton);
  // While renaming, the edit box is the frame's modal view; its width comes from the
  // UserControlTextEditor section.
  auto* box = dynamic_cast<EditBox*>(f.frame()->getModalView());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->getViewSize().width(), 80);
  EXPECT_EQ(box->getText(), "Filter");
  VstKeyCode k;
  // End moves the caret after "Filter", '2' is typed there, and Return commits the text to the
  // string block.
  k.virt = kVirtKeyEnd;
  f.frame()->handleKeyDown(k);
  k = VstKeyCode();
  k.character = '2';
  f.frame()->handleKeyDown(k);
  k = VstKeyCode();
  k.virt = kVirtKeyReturn;
  f.frame()->handleKeyDown(k);
  f.idle();
  EXPECT_STREQ(name.getString(), "Filter2");
  EXPECT_EQ(user->getLabel(), "Filter2");

  // Control-click: the default value; in assign mode it clears the control instead.
  f.setParameter(param("UserSlider2"), 0.3f);
  // Gives user control 1 an assignment in row 0, so there is something to clear.
  rows.addAssignment(1, ParamId::fromIndex(115));
  pointer.click(CPoint(20, 8), kLButton | kControl);
  // Outside assign mode, a control-click sets the default, 1.0, and the assignment stays.
  EXPECT_EQ(f.getParameter(param("UserSlider2")), 1.0f);
  EXPECT_EQ(rows.getTarget(0, 1).index(), 115);
  // kTagAssign with 1.0 enters assign mode.
  f.editor()->handleCommand(user, kTagAssign, 1.0f, 0);
  f.setParameter(param("UserSlider2"), 0.3f);
  // In assign mode the same click removes the row's target and empties the name, and the value
  // stays at 0.3.
  pointer.click(CPoint(20, 8), kLButton | kControl);
  EXPECT_EQ(rows.getTarget(0, 1).index(), -1);
  EXPECT_STREQ(name.getString(), "");
  EXPECT_EQ(user->getLabel(), "");
  EXPECT_EQ(f.getParameter(param("UserSlider2")), 0.3f);
}

}  // namespace
}  // namespace morvo
