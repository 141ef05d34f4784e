/*
 * Checks the skin-built slider-or-knob controls. Each is an outer control whose skin section's
 * "mode" picks an inner slider, an inner filmstrip knob, or nothing. The outer control passes its
 * value, range, tag and listener on to the inner one. The tests follow values from the synthesizer
 * to the control and from drags and the mouse wheel back to the synthesizer. They also cover the
 * bipolar look, which comes from the parameter or the effect type, and the drawn result compared
 * with a golden image. The right-click variants are covered too: a pitch control opens the
 * oscillator page, a sequencer note opens a note menu, and a user control opens its assignment
 * page or assigns in assign mode. `sliderSkin` builds the shared 240 × 140 skin with six sliders
 * and six knobs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/BitmapParamDisplayer.h"
#include "editor/PopupMenu.h"
#include "editor/SliderOrKnob.h"
#include "editor/UserAssignmentTitle.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/FixedPitchBlock.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/UserAssignBlock.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/FakeEditorModel.h"

namespace morvo {
namespace {

using test::EditorFixture;
using test::FakeEditor;
using test::PointerScript;
using test::SkinFixture;
using test::TestControl;

// Controls are registered under their parameter's tag, so the short name is turned into that tag
// for look-ups.
int tagOf(const char* shortName) { return findParameterByShortName(shortName).tag(); }

SliderOrKnobBase* outer(auto& f, const char* shortName) {
  // Gives null when the tag has no control or when the control is not a slider-or-knob.
  return dynamic_cast<SliderOrKnobBase*>(f.editor()->findControl(tagOf(shortName)));
}

constexpr CColor kPage{40, 44, 52, 0};

// Fixture bitmaps: a page picture, a 100 × 24 fill (green ramp above, orange below), an 8 × 12
// handle, and two 24 × 216 filmstrips of nine images whose bar grows with the image.
SkinFixture& addBitmaps(SkinFixture& skin) {
  skin.bitmap("page.bmp", test::makeBmp24(240, 140,
                                          [](int x, int y) {
                                            // A checkerboard of 10-pixel squares, so a control
                                            // that fails to draw over the page shows up in the
                                            // golden image.
                                            return ((x / 10 + y / 10) % 2) ? kPage : CColor{46, 50, 60, 0};
                                          }))
      .bitmap("fill.bmp", test::makeBmp24(100, 24,
                                          [](int x, int y) {
                                            // The upper 12 rows are the unlit fill and the lower
                                            // 12 rows the lit fill; this matches a control that is
                                            // half as tall as its fill bitmap.
                                            if (y < 12)
                                              return CColor{uint8_t(30 + x), uint8_t(120 + x), 70, 0};
                                            return CColor{230, uint8_t(110 + x / 2), 40, 0};
                                          }))
      .bitmap("handle.bmp", test::makeBmp24(8, 12, [](int x, int y) {
                const bool edge = x == 0 || x == 7 || y == 0 || y == 11;
                return edge ? CColor{90, 90, 90, 0} : CColor{235, 235, 235, 0};
              }));
  for (const bool centred : {false, true}) {
    skin.bitmap(centred ? "knob_c.bmp" : "knob.bmp", test::makeBmp24(24, 216, [centred](int x, int y) {
                  // Each 24-pixel band of the 216-pixel strip is one of the nine images.
                  const int image = y / 24;
                  const int row = y % 24;
                  // The bar height comes from the image number: image 0 gives 2 pixels, image 4
                  // gives 2 + 80 / 8 = 12, and image 8 gives 22.
                  const int bar = 2 + image * 20 / 8;  // 2 .. 22 pixels
                  // The bar is drawn in columns 8 to 15 and rises from row 22, so a higher image
                  // lights more rows.
                  const bool lit = x >= 8 && x < 16 && row >= 23 - bar && row < 23;
                  if (lit) return centred ? CColor{220, 70, 200, 0} : CColor{60, 200, 230, 0};
                  if (row == 0 || row == 23 || x == 0 || x == 23) return CColor{20, 20, 24, 0};
                  return CColor{70, 72, 84, 0};
                }));
  }
  return skin;
}

// `extraIni` is added after the shared sections. `extraLayout` lines go inside the "BankPage"
// container before its closing brace, so a caller can close that page early with "}" and open one
// of its own.
SkinFixture sliderSkin(const std::string& extraIni = "", const std::vector<std::string>& extraLayout = {}) {
  SkinFixture skin("sliders");
  addBitmaps(skin);
  // Rows S1 to S3 are sliders for SeqVel1-3 and B1 to B3 are pitch sliders for Coarse1-3. K1 to K3
  // are knobs for SeqVel4-6 and C1 to C3 are pitch knobs for Fine1-3. Each inherits its look from
  // "Slider" or "Knob" through "@".
  skin.ini("GeneralInfo: width=240, height=140")
      .ini("MainFrame: width=240, height=140")
      .ini("BankPage: background=page.bmp")
      .ini("Slider: mode=0, sliderBackgroundBitmap=fill.bmp, sliderItemBitmap=handle.bmp")
      .ini("Knob: mode=1, bitmap=knob.bmp, bitmapCentered=knob_c.bmp, nknobs=9")
      .ini("S1: @=Slider, x=10, y=10")
      .ini("S2: @=Slider, x=10, y=30")
      .ini("S3: @=Slider, x=10, y=50")
      .ini("B1: @=Slider, x=10, y=80")
      .ini("B2: @=Slider, x=10, y=100")
      .ini("B3: @=Slider, x=10, y=120")
      .ini("K1: @=Knob, x=130, y=10")
      .ini("K2: @=Knob, x=165, y=10")
      .ini("K3: @=Knob, x=200, y=10")
      .ini("C1: @=Knob, x=130, y=60")
      .ini("C2: @=Knob, x=165, y=60")
      .ini("C3: @=Knob, x=200, y=60");
  // An empty string adds no section.
  if (!extraIni.empty()) skin.ini(extraIni);
  skin.layout("ContainerPage BankPage(0) {")
      .layout("SliderOrKnob S1(SeqVel1)")
      .layout("SliderOrKnob S2(SeqVel2)")
      .layout("SliderOrKnob S3(SeqVel3)")
      .layout("PitchSliderOrKnob B1(Coarse1)")
      .layout("PitchSliderOrKnob B2(Coarse2)")
      .layout("PitchSliderOrKnob B3(Coarse3)")
      .layout("SliderOrKnob K1(SeqVel4)")
      .layout("SliderOrKnob K2(SeqVel5)")
      .layout("SliderOrKnob K3(SeqVel6)")
      .layout("PitchSliderOrKnob C1(Fine1)")
      .layout("PitchSliderOrKnob C2(Fine2)")
      .layout("PitchSliderOrKnob C3(Fine3)");
  for (const std::string& line : extraLayout) skin.layout(line);
  skin.layout("}");
  return skin;
}

TEST(SliderOrKnob, GeometryFromTheSkin) {
  SkinFixture skin("geometry");
  skin.bitmap("fill120.bmp", test::solidBmp(120, 40, CColor{0, 200, 0, 0}))
      .bitmap("handle12.bmp", test::solidBmp(12, 20, CColor{255, 255, 255, 0}))
      .bitmap("strip.bmp", test::solidBmp(40, 1600, CColor{0, 0, 200, 0}))
      .ini("GeneralInfo: width=300, height=200")
      .ini("MainFrame: width=300, height=200")
      .ini("Fill: mode=0, sliderBackgroundBitmap=fill120.bmp, x=10, y=20")
      .ini(
          "Spaced: mode=0, sliderBackgroundBitmap=fill120.bmp, sliderItemBitmap=handle12.bmp, spacing1=4, "
          "spacing2=4, x=10, y=100")
      .ini("Strip: mode=1, bitmap=strip.bmp, nknobs=40, x=200, y=10")
      .ini("NoImages: mode=1, bitmap=strip.bmp, nknobs=0, x=5, y=6")
      .ini("NoStrip: mode=1, nknobs=40, x=7, y=8")
      .ini("Odd: mode=2, x=9, y=9")
      .layout("SliderOrKnob Fill(SeqVel1)")
      .layout("SliderOrKnob Spaced(SeqVel2)")
      .layout("SliderOrKnob Strip(SeqVel3)")
      .layout("SliderOrKnob NoImages(SeqVel4)")
      .layout("SliderOrKnob NoStrip(SeqVel5)")
      .layout("SliderOrKnob Odd(SeqVel6)");
  // Each case's rectangle follows from its bitmap. The 40 × 1600 strip split into 40 images gives
  // 40 × 40 at (200, 10). Zero images, or no strip at all, leaves an empty rectangle at the
  // section's x and y. The unknown mode 2 gives no inner control and a zero rectangle.
  FakeEditor f(skin);
  const struct {
    const char* tag;
    CRect rect;
    const char* inner;  // "slider", "knob" or "none"
  } cases[] = {
      {"SeqVel1", {10, 20, 130, 40}, "slider"},  // 120 × 40 fill at (10, 20): half its height
      {"SeqVel2", {10, 100, 130, 120}, "slider"}, {"SeqVel3", {200, 10, 240, 50}, "knob"},
      {"SeqVel4", {5, 6, 5, 6}, "knob"},          {"SeqVel5", {7, 8, 7, 8}, "knob"},
      {"SeqVel6", {0, 0, 0, 0}, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    SliderOrKnobBase* o = outer(f, c.tag);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->getViewSize(), c.rect);
    EXPECT_EQ(o->getMouseableArea(), c.rect);
    const std::string kind = dynamic_cast<SkinSlider*>(o->getInner()) ? "slider"
                             : dynamic_cast<SkinKnob*>(o->getInner()) ? "knob"
                                                                      : "none";
    EXPECT_EQ(kind, c.inner);
    if (o->getInner()) {
      EXPECT_EQ(o->getInner()->getViewSize(), c.rect);
    }
  }
  auto* spaced = dynamic_cast<SkinSlider*>(outer(f, "SeqVel2")->getInner());
  // The handle can only move between the two spacings, so its travel is the width less both
  // spacings and its own width.
  EXPECT_EQ(spaced->getHandleRange(), 100);  // 120 − 4 − 4 − 12
  EXPECT_EQ(spaced->getMinPos(), 4);
  spaced->setValue(1.0f);
  // At 1.0 the handle's left edge is the minimum position plus the whole range, 4 + 100 = 104; it
  // is 12 wide and as tall as the 20-pixel control.
  EXPECT_EQ(spaced->getHandleRect(), CRect(104, 0, 116, 20));
  auto* strip = dynamic_cast<SkinKnob*>(outer(f, "SeqVel3")->getInner());
  EXPECT_EQ(strip->getNumSubPixmaps(), 40);
  // 1600 pixels split into 40 images gives 40 pixels for each.
  EXPECT_EQ(strip->getHeightOfOneImage(), 40);
  // A control without an inner one answers its own values and takes no clicks.
  SliderOrKnobBase* none = outer(f, "SeqVel6");
  none->setValue(0.3f);
  EXPECT_FLOAT_EQ(none->getValue(), 0.3f);
  // The click lands at the control's own corner, and with no inner control the value stays as it
  // was.
  PointerScript(*f.frame()).click(CPoint(0, 0));
  EXPECT_FLOAT_EQ(none->getValue(), 0.3f);
}

TEST(SliderOrKnob, ValuesAndRangePassToTheInnerControl) {
  FakeEditor f(sliderSkin());
  SliderOrKnobBase* o = outer(f, "SeqVel1");
  ASSERT_NE(o, nullptr);
  CControl* inner = o->getInner();
  ASSERT_NE(inner, nullptr);
  // The parameter table is indexed by tag, so this is the parameter the control edits.
  const ParameterInfo& p = ParameterTable[std::size_t(tagOf("SeqVel1"))];
  EXPECT_EQ(inner->getDefaultValue(), p.defaultValue);
  EXPECT_EQ(inner->getTag(), o->getTag());
  EXPECT_EQ(inner->getListener(), o->getListener());
  // A value set through the model reaches both controls and marks the outer one dirty until the
  // next idle redraws it.
  f.setParameter(o->getTag(), 0.25f);
  EXPECT_FLOAT_EQ(inner->getValue(), 0.25f);
  EXPECT_FLOAT_EQ(o->getValue(), 0.25f);
  EXPECT_TRUE(o->isDirty());
  f.idle();
  EXPECT_FALSE(o->isDirty());
  o->setMax(0.5f);
  EXPECT_EQ(inner->getMax(), 0.5f);
  // The right and bottom edges hit the outer control.
  const CRect r = o->getViewSize();
  // The right and bottom edges count as inside, but one pixel past them does not.
  EXPECT_TRUE(o->hitTest(CPoint(r.right, r.bottom)));
  EXPECT_FALSE(o->hitTest(CPoint(r.right + 1, r.bottom)));
}

TEST(SliderOrKnob, DragsWheelsAndReportsToTheSynthesizer) {
  EditorFixture f(sliderSkin());
  PointerScript pointer(*f.frame());
  const struct {
    const char* name;
    const char* tag;
    float start;
    CPoint from, to;
    float expected;
  } drags[] = {
      // The 100-pixel slider's 8-pixel handle travels 92 pixels; a free click centres it there.
      {"slider: right raises", "SeqVel1", 0.0f, {14, 15}, {60, 15}, 0.5f},
      {"slider: left lowers", "SeqVel2", 1.0f, {106, 35}, {60, 35}, 0.5f},
      {"slider: up does nothing", "SeqVel3", 0.5f, {60, 55}, {60, 5}, 0.5f},
      {"knob: up raises", "SeqVel4", 0.5f, {142, 22}, {142, 2}, 0.6f},
      {"knob: right raises", "SeqVel5", 0.5f, {177, 22}, {197, 22}, 0.6f},
      {"knob: down lowers", "SeqVel6", 0.5f, {212, 22}, {212, 62}, 0.3f},
  };
  for (const auto& d : drags) {
    SCOPED_TRACE(d.name);
    f.synth().setParameter(tagOf(d.tag), d.start);
    pointer.drag(d.from, d.to);
    EXPECT_NEAR(f.synth().getParameter(tagOf(d.tag)), d.expected, 1e-5f);
    EXPECT_NEAR(outer(f, d.tag)->getValue(), d.expected, 1e-5f);
  }
  // The wheel steps by the inner control's own 0.1 (0.01 with shift) and stops at 1.
  for (const char* tag : {"SeqVel1", "SeqVel4"}) {
    SCOPED_TRACE(tag);
    const CRect r = outer(f, tag)->getViewSize();
    // The point lies 2 pixels inside the control's corner, so the wheel goes to this control.
    const CPoint at(r.left + 2, r.top + 2);
    f.synth().setParameter(tagOf(tag), 0.85f);
    pointer.wheel(at, 1.0f);
    EXPECT_NEAR(f.synth().getParameter(tagOf(tag)), 0.95f, 1e-5f);
    pointer.wheel(at, 1.0f, kShift);
    EXPECT_NEAR(f.synth().getParameter(tagOf(tag)), 0.96f, 1e-5f);
    pointer.wheel(at, 1.0f);
    EXPECT_EQ(f.synth().getParameter(tagOf(tag)), 1.0f);
  }
}

TEST(SliderOrKnob, BipolarLookFollowsTheParameterAndTheEffectType) {
  // The effect's control lies on a page that is not shown while the type changes.
  EditorFixture f(sliderSkin("E1: @=Slider, x=10, y=0", {"}", "ContainerPage FxPage(0) {",
                                                         "SliderOrKnob E1(FX1-Param3) params(FX1_TYPE)"}));
  const struct {
    const char* tag;
    bool bipolar;
  } cases[] = {{"SeqVel1", false}, {"Coarse1", true}, {"SeqVel4", false}, {"Fine1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    CControl* inner = outer(f, c.tag)->getInner();
    auto* s = dynamic_cast<SkinSlider*>(inner);
    auto* k = dynamic_cast<SkinKnob*>(inner);
    ASSERT_TRUE(s || k);
    // A slider shows bipolar as `isBipolar` and a knob as `isCentered`. The pitch controls
    // (Coarse, Fine) are bipolar and the velocity controls are not.
    EXPECT_EQ(s ? s->isBipolar() : k->isCentered(), c.bipolar);
  }
  auto* effect = dynamic_cast<SkinSlider*>(outer(f, "FX1-Param3")->getInner());
  ASSERT_NE(effect, nullptr);
  EXPECT_FALSE(effect->isBipolar());  // "Off" has no bipolar parameter
  auto* type = dynamic_cast<EffectTypeBlock*>(f.synth().getEditPatch().getBlock(block("FX1_TYPE")));
  type->setValue(1);  // the stereo delay's third parameter is bipolar
  // The block is changed directly, so the change is announced by hand so that the control can
  // update its look.
  f.synth().notifyBlockChanged(block("FX1_TYPE"));
  EXPECT_TRUE(effect->isBipolar());
  // The second change is made while the page is shown, so the look is checked to update for a
  // visible page too.
  f.editor()->showPage(kFxPage);
  type->setValue(0);
  f.synth().notifyBlockChanged(block("FX1_TYPE"));
  EXPECT_FALSE(effect->isBipolar());
}

TEST(SliderOrKnob, SlidersAndKnobsMatchTheirGolden) {
  EditorFixture f(sliderSkin());
  const struct {
    const char* tag;
    float value;
  } values[] = {{"SeqVel1", 0.0f}, {"SeqVel2", 0.5f}, {"SeqVel3", 1.0f}, {"Coarse1", 0.25f},
                {"Coarse2", 0.5f}, {"Coarse3", 0.9f}, {"SeqVel4", 0.0f}, {"SeqVel5", 0.5f},
                {"SeqVel6", 1.0f}, {"Fine1", 0.0f},   {"Fine2", 0.5f},   {"Fine3", 1.0f}};
  // Each kind of control is set to its low, middle and high values before drawing, so the golden
  // image covers every end of the range.
  for (const auto& v : values) f.synth().setParameter(tagOf(v.tag), v.value);
  // The bipolar bar runs between the middle and the handle's centre.
  auto* b1 = dynamic_cast<SkinSlider*>(outer(f, "Coarse1")->getInner());
  EXPECT_EQ(b1->fillEnd(), 27);  // trunc(0.25 × 92) + 8 / 2
  EXPECT_TRUE(f.matchesGolden("sliders_and_knobs"));
}

TEST(PitchSliderOrKnob, RightClickShowsTheOscillatorOnTheCMPage) {
  SkinFixture skin = sliderSkin();
  skin.ini("CMPage: width=100, height=60")
      .ini("Probe: width=10, height=10")
      .layout("ContainerPage CMPage(0) {")
      .layout("CMDisplayer Probe(" + std::to_string(kTagRatioDisplay) + ")")
      .layout("PitchBaseDisplayer Probe(" + std::to_string(kTagPitchDisplay) + ")")
      .layout("TestControl Probe(" + std::to_string(kTagRatioMode) + ")")
      .layout("TestControl Probe(" + std::to_string(kTagFixedMode) + ")")
      .layout("}");
  FakeEditor f(skin);
  // Kept to show later that the right-click does not change the control's value.
  const float coarse = f.getParameter(tagOf("Coarse3"));
  auto* fixed = dynamic_cast<FixedPitchBlock*>(test::editPatchOf(f).getBlock(block("FIXED_PITCH_VALUES")));
  // Oscillator 2 gets a fixed pitch of 220 Hz, which the pitch displayer must show and which puts
  // it in fixed mode.
  fixed->setFrequency(2, 220.0f);
  fixed->setEnabled(2, 1);
  PointerScript pointer(*f.frame());
  // B3 sits at (10, 120), so the point lies inside it.
  pointer.click(CPoint(20, 125), kRButton);  // Coarse3: oscillator 2
  auto* ratio = f.editor()->findControlAs<CMDisplayer>(kTagRatioDisplay);
  auto* pitch = f.editor()->findControlAs<PitchBaseDisplayer>(kTagPitchDisplay);
  ASSERT_TRUE(ratio && pitch);
  EXPECT_EQ(f.frame()->getModalView(), f.editor()->getPage(kCMPage));
  EXPECT_EQ(f.editor()->getPopupOwner(), outer(f, "Coarse3"));
  EXPECT_EQ(ratio->getOscillator(), 2);
  EXPECT_EQ(pitch->getOscillator(), 2);
  EXPECT_FLOAT_EQ(pitch->getValue(), 220.0f);
  // A fixed pitch puts the ratio-mode control at 0 and the fixed-mode control at 1.
  EXPECT_EQ(f.editor()->findControlAs<CControl>(kTagRatioMode)->getValue(), 0.0f);
  EXPECT_EQ(f.editor()->findControlAs<CControl>(kTagFixedMode)->getValue(), 1.0f);
  // The page is centred on the click.
  const CRect page = f.editor()->getPage(kCMPage)->getViewSize();
  // The 100 × 60 page reaches 50 pixels either side and 30 pixels above and below the click, even
  // past the frame's left edge.
  EXPECT_EQ(page, CRect(20 - 50, 125 - 30, 20 + 50, 125 + 30));
  EXPECT_EQ(f.getParameter(tagOf("Coarse3")), coarse);
  // The popup is closed before the next right-click, so that click can open the page again.
  f.editor()->closePopupPage(0);
  // Fine2 is oscillator 1, whose pitch is not fixed.
  pointer.click(CPoint(177, 72), kRButton);
  EXPECT_EQ(ratio->getOscillator(), 1);
  EXPECT_EQ(pitch->getOscillator(), 1);
  EXPECT_EQ(f.editor()->findControlAs<CControl>(kTagRatioMode)->getValue(), 1.0f);
  EXPECT_EQ(f.editor()->findControlAs<CControl>(kTagFixedMode)->getValue(), 0.0f);
}

TEST(SeqNoteSliderOrKnob, RightClickOpensTheNoteMenuOnTheStepsNote) {
  const struct {
    float value;
    int note;
  } notes[] = {{0.0f, 0}, {1.0f, 96}, {0.49f, 48}, {0.5f, 48}, {-0.5f, 0}, {2.0f, 96}};
  // Values below 0 or above 1 give notes 0 and 96.
  for (const auto& n : notes) EXPECT_EQ(SeqNoteSliderOrKnob::noteOfValue(n.value), n.note) << n.value;

  FakeEditor f(sliderSkin("N: @=Slider, x=120, y=100", {"SeqNoteSliderOrKnob N(SeqNote1)"}));
  // The value 1.0 maps to note 96, which is the item the menu must show as checked.
  f.setParameter(tagOf("SeqNote1"), 1.0f);
  std::vector<std::string> checked;
  // The chooser stands in for the menu: it records the checked items and answers 61 without
  // showing anything.
  PopupMenu::setChooser([&](const CMenu& menu, CFrame*, const CPoint&, int) {
    for (int i = 0; i < menu.count(); ++i)
      if (menu.item(i).flags & kMenuChecked) checked.push_back(menu.item(i).text);
    return 61;
  });
  PointerScript(*f.frame()).click(CPoint(150, 105), kRButton);
  // The chooser is removed so that no later code uses it.
  PopupMenu::setChooser(nullptr);
  EXPECT_EQ(checked, std::vector<std::string>{"C8"});
  // The answer 61 sets the value to 60.1 / 96 in the model and in the control.
  EXPECT_FLOAT_EQ(f.getParameter(tagOf("SeqNote1")), 60.1f / 96.0f);
  EXPECT_FLOAT_EQ(outer(f, "SeqNote1")->getValue(), 60.1f / 96.0f);
}

TEST(MyUserControlSliderOrKnob, AssignmentPageUndoesOnCancelAndKeepsOnOk) {
  SkinFixture skin = sliderSkin("U: @=Slider, x=120, y=100", {"MyUserControlSliderOrKnob U(UserSlider3)"});
  skin.ini("UserAssignmentsPage: width=80, height=40")
      .ini("Row: width=10, height=10")
      .ini("Title: width=60, height=10, x=10, y=20")
      .layout("ContainerPage UserAssignmentsPage(0) {")
      .layout("TestControl Row(" + std::to_string(kTagFirstAssignTarget) + ")")
      .layout(
          "UserAssignmentTitle Title(USER_CONTROL_TEXT1) params(USER_CONTROL_TEXT2, USER_CONTROL_TEXT3, "
          "USER_CONTROL_TEXT4, USER_CONTROL_TEXT5, USER_CONTROL_TEXT6)")
      .layout("}");
  FakeEditor f(skin);
  auto* user = dynamic_cast<MyUserControlSliderOrKnob*>(outer(f, "UserSlider3"));
  ASSERT_NE(user, nullptr);
  auto* title = f.editor()->findControlAs<UserAssignmentTitle>(block("USER_CONTROL_TEXT1").tag());
  ASSERT_NE(title, nullptr);
  auto* assignments =
      dynamic_cast<UserAssignBlock*>(test::editPatchOf(f).getBlock(block("USER_CONTROLS_ASSIGNMENT")));
  auto* row = dynamic_cast<TestControl*>(f.editor()->findControl(kTagFirstAssignTarget));
  PointerScript pointer(*f.frame());

  // Closing with 1 puts the assignments back as they were when the page opened; closing with 0
  // keeps the assignment added meanwhile.
  for (const int result : {1, 0}) {
    SCOPED_TRACE(result);
    // The row's messages are cleared so that each pass counts only its own opening.
    row->messages.clear();
    pointer.click(CPoint(150, 105), kRButton);
    ASSERT_EQ(f.frame()->getModalView(), f.editor()->getPage(kUserAssignmentsPage));
    // Centred on the 240 × 140 frame; the page hears which user control it shows.
    EXPECT_EQ(f.editor()->getPage(kUserAssignmentsPage)->getViewSize(), CRect(80, 50, 160, 90));
    ASSERT_EQ(row->count(kMsgSelectIndex), 1);
    // UserSlider3 is user control index 2.
    EXPECT_EQ(row->messages.back().second, 2);
    EXPECT_TRUE(user->hasSnapshot());
    // The page names the user control it edits, with its name once it has one.
    EXPECT_EQ(title->getLabel(), result == 1 ? "User control 3" : "User control 3: Brightness");
    assignments->addAssignment(2, param("FM5/1"));
    f.editor()->closePopupPage(result);
    // Closing the page drops the snapshot either way.
    EXPECT_FALSE(user->hasSnapshot());
    EXPECT_EQ(assignments->getTarget(0, 2), result == 1 ? ParamId() : param("FM5/1"));
    // The name is set after the first pass, so only the second opening shows it in the title.
    dynamic_cast<StringBlock&>(*test::editPatchOf(f).getBlock(block("USER_CONTROL_TEXT3")))
        .setString("Brightness");
  }
}

// In assign mode a press on a user control assigns the parameter moved last, also when the
// control sits at its maximum and the drag (up) cannot change its value.
TEST(MyUserControlSliderOrKnob, APressAssignsEvenWhenTheValueCannotMove) {
  SkinFixture skin = sliderSkin(
      "U: @=Knob, x=120, y=100\nA: width=4, height=4, x=0, y=0",
      {"MyUserControlSliderOrKnob U(UserSlider3)", "TestControl A(" + std::to_string(kTagAssign) + ")"});
  EditorFixture f(skin);
  auto* assignMode = dynamic_cast<TestControl*>(f.editor()->findControl(kTagAssign));
  ASSERT_NE(assignMode, nullptr);
  // Turning that control on puts the editor in assign mode.
  assignMode->userSets(1.0f);
  ASSERT_TRUE(f.editor()->isAssignMode());
  const auto* rows =
      dynamic_cast<UserAssignBlock*>(f.synth().getEditPatch().getBlock(block("USER_CONTROLS_ASSIGNMENT")));
  PointerScript pointer(*f.frame());
  // UserSlider3 starts at its maximum, so the upward drag on it cannot raise it.
  f.synth().setParameter(tagOf("UserSlider3"), 1.0f);
  f.synth().setParameter(tagOf("SeqVel1"), 0.0f);
  pointer.drag(CPoint(14, 15), CPoint(60, 15));  // SeqVel1 0 -> 0.5
  // The knob U spans (120, 100) to (144, 124), so the press lands at its centre.
  pointer.drag(CPoint(132, 112), CPoint(132, 92));
  EXPECT_EQ(f.synth().getParameter(tagOf("UserSlider3")), 1.0f);
  EXPECT_EQ(rows->getTarget(0, 2), param("SeqVel1"));
  // The assignment stores SeqVel1's value before and after its last move, 0 and 0.5.
  EXPECT_NEAR(rows->getValue0(0, 2), 0.0f, 1e-6f);
  EXPECT_NEAR(rows->getValue1(0, 2), 0.5f, 1e-5f);
  // Only one row is filled by the press.
  EXPECT_EQ(rows->getTarget(1, 2), ParamId());

  // A plain click assigns too, once: the tracking ends with the assignment.
  pointer.drag(CPoint(14, 35), CPoint(106, 35));  // SeqVel2 -> 1
  pointer.click(CPoint(132, 112));
  // Only the first click assigns. The second finds no new move, so row 2 stays empty.
  pointer.click(CPoint(132, 112));
  EXPECT_EQ(rows->getTarget(1, 2), param("SeqVel2"));
  EXPECT_EQ(rows->getTarget(2, 2), ParamId());
}

TEST(MyUserControlSliderOrKnob, WithoutTheAssignmentPageARightClickDoesNothing) {
  FakeEditor f(sliderSkin("U: @=Slider, x=120, y=100", {"MyUserControlSliderOrKnob U(UserSlider3)"}));
  auto* user = dynamic_cast<MyUserControlSliderOrKnob*>(outer(f, "UserSlider3"));
  const float before = f.getParameter(user->getTag());
  PointerScript(*f.frame()).click(CPoint(150, 105), kRButton);
  // Without an assignment page no snapshot is taken, nothing opens, and the value is unchanged.
  EXPECT_FALSE(user->hasSnapshot());
  EXPECT_EQ(f.frame()->getModalView(), nullptr);
  EXPECT_EQ(f.editor()->getPopupOwner(), nullptr);
  EXPECT_EQ(f.getParameter(user->getTag()), before);
}

}  // namespace
}  // namespace morvo
