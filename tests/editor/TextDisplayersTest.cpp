/*
 * Drives the editor's text displays (patch author, user comment, tuning scale name and current
 * program name) through a skin of four 120 x 9 rows, checking labels, pixels, edit boxes and
 * menus. Each test builds the skin with textSkin, opens a fake or full editor, writes blocks or
 * program names, then reads back through text, view and inkAt. type feeds characters to the frame
 * as key presses, ending with Return unless told not to.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>

#include "editor/EditBox.h"
#include "editor/TextDisplayers.h"
#include "patch/BlockTable.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/TuningScaleBlock.h"
#include "platform/os/FileSelect.h"
#include "tests/editor/FakeEditorModel.h"
#include "tests/editor/ViewFixtures.h"

namespace morvo {
namespace {

using test::EditorFixture;
using test::FakeEditor;
using test::PointerScript;
using test::SkinFixture;

// The tags of these blocks are also the control tags the skin's layout lines give the author,
// comment and scale displays.
constexpr BlockId kAuthorBlock = block("PATCH_AUTHOR");
constexpr BlockId kComment2Block = block("PATCH_COMMENT2");
constexpr BlockId kTuningBlock = block("MICROTUNING_SCALE");

// Rows of 120 x 9 pixels, 11 apart.
SkinFixture textSkin(const std::string& name, int nameWidth = 120) {
  // The page is 128 x 50, and rows at y = 4, 15, 26 and 37 end at 12, 23, 34 and 45, so clicks at
  // y = 8, 19, 30 and 41 hit one row each.
  SkinFixture skin = test::viewSkin(name, 128, 50);
  skin.bitmap("long.bmp", test::panelBmp(120, 9, test::kPaper, test::kEdge))
      .ini("Text: width=120, height=9, hspace=3, vspace=1, font=font.bmp, background=long.bmp, x=4")
      .ini("Author: @=Text, y=4")
      .ini("Comment: @=Text, y=15")
      .ini("Scale: @=Text, y=26")
      .ini("Name: @=Text, y=37, width=" + std::to_string(nameWidth))
      .ini("PresetAuthorEditor: width=100")
      .layout("PresetAuthorDisplayer Author(PATCH_AUTHOR)")
      .layout("UserCommentDisplayer Comment(PATCH_COMMENT2)")
      .layout("TuningScaleDisplayer Scale(MICROTUNING_SCALE)")
      .layout("CurrentPresetNameDisplayer Name(" + std::to_string(kTagPresetName) + ")");
  return skin;
}

StringBlock& text(auto& f, BlockId block) {
  // A reference dynamic_cast throws std::bad_cast if the block is not a StringBlock.
  return dynamic_cast<StringBlock&>(*test::editPatchOf(f).getBlock(block));
}

template <class T = SkinLabel>
T* view(auto& f, int32_t tag) {
  // The template keyword is needed because f's type is deduced, making findControlAs a dependent
  // member template.
  return f.editor()->template findControlAs<T>(tag);
}

// Each character is its own key-down with only character set; Return is a separate key-down with
// only virt set, and it commits an open edit box.
void type(CFrame& frame, const std::string& s, bool enter = true) {
  for (char c : s) {
    VstKeyCode k;
    k.character = c;
    frame.handleKeyDown(k);
  }
  if (enter) {
    VstKeyCode k;
    k.virt = kVirtKeyReturn;
    frame.handleKeyDown(k);
  }
}

TEST(TextDisplays, ShowTheirTexts) {
  FakeEditor f(textSkin("text_displays"), {.window = false, .open = false});
  text(f, kAuthorBlock).setString("Ann Author");
  text(f, kComment2Block).setString("warm pad, slow");
  f.model->setProgramNameAt(0, "Init 1");
  // The writes come before opening, so the displays need no change announcement.
  ASSERT_TRUE(f.open());
  EXPECT_EQ(view(f, kAuthorBlock.tag())->getLabel(), "Ann Author");
  EXPECT_EQ(view(f, kComment2Block.tag())->getLabel(), "warm pad, slow");
  EXPECT_EQ(view(f, kTuningBlock.tag())->getLabel(), "Equal Temperament");
  EXPECT_EQ(view(f, kTagPresetName)->getLabel(), "Init 1");
  EXPECT_TRUE(f.matchesGolden("text_displays"));
}

// True when pixel (x, y) matches kInk in its low 24 bits, where cairo's native-endian 32-bit pixel
// keeps red, green and blue; alpha is ignored.
bool inkAt(auto& f, int x, int y) {
  cairo_surface_t* s = f.surface();
  // Flushing makes pending drawing reach image memory before its bytes are read directly.
  cairo_surface_flush(s);
  // Rows are stride bytes apart, which may exceed four bytes per pixel, so the row start is
  // computed in bytes before the cast.
  const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                      y * cairo_image_surface_get_stride(s));
  return (row[x] & 0xFFFFFFu) ==
         ((uint32_t(test::kInk.red) << 16) | (uint32_t(test::kInk.green) << 8) | test::kInk.blue);
}

// A text too long for its box ends with "..." inside the box: the program name beside its menu
// mark and a comment, in boxes whose text may use columns 3..60 and 3..116.
TEST(TextDisplays, LongTextsEndWithAnEllipsisInsideTheirBox) {
  FakeEditor f(textSkin("text_long", 64), {.window = false, .open = false});
  text(f, kComment2Block).setString("a comment that fills 32 letters.");
  f.model->setProgramNameAt(0, "Square Ensemble Pad");
  ASSERT_TRUE(f.open());
  f.idle();
  EXPECT_EQ(view(f, kTagPresetName)->getLabel(), "Square Ensemble Pad");
  const struct {
    int left, top, textRight, right;
  } boxes[] = {{4, 37, 4 + 61, 4 + 64}, {4, 15, 4 + 117, 4 + 120}};
  for (const auto& b : boxes) {
    bool inside = false;
    for (int y = b.top; y < b.top + 9; ++y) {
      // No ink may lie between textRight and the box's edge, yet some must lie left of it: the
      // text is drawn but clipped short of the frame.
      for (int x = b.textRight; x < b.right; ++x) EXPECT_FALSE(inkAt(f, x, y)) << x << "," << y;
      for (int x = b.left; x < b.textRight; ++x) inside = inside || inkAt(f, x, y);
    }
    EXPECT_TRUE(inside) << b.top;
  }
  // The name: the mark, ten whole letters, the three dots (on the glyphs' last row).
  for (int dot = 0; dot < 3; ++dot) EXPECT_TRUE(inkAt(f, 4 + 3 + 4 + 40 + 4 * dot + 1, 37 + 6)) << dot;
}

// The field takes no more than the text keeps: a comment holds 32 characters.
TEST(TextDisplays, TheFieldTakesNoMoreThanTheTextKeeps) {
  FakeEditor f(textSkin("text_capacity"));
  PointerScript pointer(*f.frame());
  // (20, 19) lies in the comment row, and the right button opens its edit box as the frame's modal
  // view.
  pointer.click(CPoint(20, 19), kRButton);
  auto* box = dynamic_cast<EditBox*>(f.frame()->getModalView());
  ASSERT_NE(box, nullptr);
  // Forty presses without Return leave 32 in the box, the comment block's capacity.
  type(*f.frame(), std::string(40, 'x'), false);
  EXPECT_EQ(box->getText(), std::string(32, 'x'));
  // An empty string with Return only commits what the box already holds.
  type(*f.frame(), "", true);
  EXPECT_STREQ(text(f, kComment2Block).getString(), std::string(32, 'x').c_str());
}

TEST(TextDisplays, TheRightButtonRenamesATextBlock) {
  FakeEditor f(textSkin("text_rename"));
  PointerScript pointer(*f.frame());
  text(f, kAuthorBlock).setString("Ann");
  // The write comes after opening, so it is announced to the editor before the display is clicked.
  f.editor()->blockChanged(kAuthorBlock);
  pointer.click(CPoint(20, 8));  // the left button does nothing
  EXPECT_EQ(f.frame()->getModalView(), nullptr);
  pointer.click(CPoint(20, 8), kRButton);
  auto* box = dynamic_cast<EditBox*>(f.frame()->getModalView());
  ASSERT_NE(box, nullptr);
  // On the display's own field (nothing around it covered), 100 wide as "PresetAuthorEditor" says.
  EXPECT_EQ(box->getViewSize(), CRect(4, 4, 104, 13));
  EXPECT_EQ(box->getSelectionEnd(), 3u);  // typing replaces the old text
  type(*f.frame(), "Anne");
  f.idle();
  EXPECT_STREQ(text(f, kAuthorBlock).getString(), "Anne");
  EXPECT_EQ(view(f, kAuthorBlock.tag())->getLabel(), "Anne");
  // Escape leaves it as it was; the field stops at the block's 32 characters.
  pointer.click(CPoint(20, 8), kRButton);
  // Without Return the box stays open until Escape closes it.
  type(*f.frame(), "Bob", false);
  VstKeyCode escape;
  escape.virt = kVirtKeyEscape;
  f.frame()->handleKeyDown(escape);
  f.idle();
  EXPECT_EQ(f.frame()->getModalView(), nullptr);
  EXPECT_STREQ(text(f, kAuthorBlock).getString(), "Anne");
  EXPECT_EQ(view(f, kAuthorBlock.tag())->getLabel(), "Anne");
  pointer.click(CPoint(20, 8), kRButton);
  type(*f.frame(), std::string(40, 'x'));
  EXPECT_EQ(std::string(text(f, kAuthorBlock).getString()), std::string(32, 'x'));

  // A comment edits in its own section.
  pointer.click(CPoint(20, 19), kRButton);
  // The right click at y = 19 opened the comment's box, so "!" goes to PATCH_COMMENT2.
  type(*f.frame(), "!");
  EXPECT_STREQ(text(f, kComment2Block).getString(), "!");
}

TEST(TextDisplays, TuningScaleNameFollowsTheScaleInForce) {
  EditorFixture f(textSkin("text_tuning"));
  PointerScript pointer(*f.frame());
  // The scripted dialog answers the next file request with the .tun path, so the left click on the
  // scale row loads it.
  ScriptedFileDialog dialog;
  ScopedFileDialogBackend scoped(dialog);
  const auto file = test::makeTempDir("text_tuning_file") / "wide.tun";
  test::writeFile(file, std::string("[Tuning]\nnote 1=150\n"));
  dialog.pushAnswer(file.string());
  pointer.click(CPoint(20, 30));
  EXPECT_EQ(view(f, kTuningBlock.tag())->getLabel(), "wide");
  f.synth().getGlobalTuning().setString("Global Scale");
  // With the global tuning in force and the scale block announced, the display shows the global
  // tuning's name instead of the file's.
  f.synth().setUseGlobalTuning(1);
  f.synth().notifyBlockChanged(kTuningBlock);
  EXPECT_EQ(view(f, kTuningBlock.tag())->getLabel(), "Global Scale");
}

TEST(TextDisplays, TheProgramNameOpensTheProgramMenu) {
  EditorFixture f(textSkin("text_program_menu"));
  PointerScript pointer(*f.frame());
  f.synth().setProgramNameAt(3, "Choir");
  {
    // The answer lasts only for this block; its destructor removes the chooser it installed.
    test::MenuAnswer answer(4);
    pointer.click(CPoint(20, 41));
    // One item per program, 64, with current program 0 checked; answer 4 selects program 3.
    EXPECT_EQ(answer.shown.items.size(), 64u);
    EXPECT_EQ(answer.shown.checked, std::vector<int>{0});
  }
  EXPECT_EQ(f.synth().getProgram(), 3);
  f.idle();
  EXPECT_EQ(view(f, kTagPresetName)->getLabel(), "Choir");
}

// The right button opens the program commands for the current program; "Rename" edits its
// name in a box over the display, in the section the display names.
TEST(TextDisplays, TheProgramNameRenamesThroughTheBankMenu) {
  SkinFixture skin = textSkin("text_bank_menu");
  // This width sets the rename box's: its CRect below spans 4 to 4 + 90 = 94.
  skin.ini("PresetNameEditor: width=90");
  EditorFixture f(skin);
  PointerScript pointer(*f.frame());
  f.synth().setProgram(6);
  f.idle();
  {
    test::MenuAnswer answer(BankMenu::kRename);
    pointer.click(CPoint(20, 41), kRButton);
    ASSERT_EQ(answer.shown.items.size(), 13u);
    EXPECT_EQ(answer.shown.items[4], "Rename");
  }
  auto* box = dynamic_cast<EditBox*>(f.frame()->getModalView());
  ASSERT_NE(box, nullptr);
  // The box covers the name row, x 4..94 and y 37..46.
  EXPECT_EQ(box->getViewSize(), CRect(4, 37, 94, 46));
  type(*f.frame(), "Strings 2");
  f.idle();
  char name[32] = {};
  // Bank 0, program 6, the program current when the box opened.
  f.synth().getProgramNameIndexed(0, 6, name);
  EXPECT_EQ(view(f, kTagPresetName)->getLabel(), name);
  EXPECT_STREQ(name, "Strings 2");
  // A name stops at 24 characters; Escape renames nothing.
  {
    test::MenuAnswer answer(BankMenu::kRename);
    pointer.click(CPoint(20, 41), kRButton);
  }
  // Thirty letters with Return leave 24, the longest name kept.
  type(*f.frame(), std::string(30, 'n'));
  f.synth().getProgramNameIndexed(0, 6, name);
  EXPECT_EQ(std::string(name), std::string(24, 'n'));
  {
    test::MenuAnswer answer(BankMenu::kRename);
    pointer.click(CPoint(20, 41), kRButton);
  }
  type(*f.frame(), "Lost", false);
  VstKeyCode escape;
  escape.virt = kVirtKeyEscape;
  f.frame()->handleKeyDown(escape);
  f.idle();
  f.synth().getProgramNameIndexed(0, 6, name);
  EXPECT_EQ(std::string(name), std::string(24, 'n'));
  EXPECT_EQ(f.frame()->getModalView(), nullptr);
}

TEST(TextDisplays, ArrowKeysStepThroughThePrograms) {
  EditorFixture f(textSkin("text_programs"));
  PointerScript pointer(*f.frame());
  {
    test::MenuAnswer dismissed(0);
    // The menu is answered with 0, and the click leaves key focus on the name display.
    pointer.click(CPoint(20, 41));  // the display takes the keys
  }
  auto* name = view<CurrentPresetNameDisplayer>(f, kTagPresetName);
  EXPECT_EQ(f.frame()->getFocusView(), name);
  const struct {
    int from;
    unsigned char virt;
    int to;
    long answer;
  } cases[] = {{0, kVirtKeyRight, 1, 1}, {0, kVirtKeyDown, 1, 1}, {63, kVirtKeyDown, 0, 1},
               {0, kVirtKeyLeft, 63, 1}, {5, kVirtKeyUp, 4, 1},   {5, kVirtKeyReturn, 5, -1}};
  for (const auto& c : cases) {
    f.synth().setProgram(c.from);
    VstKeyCode k;
    k.virt = c.virt;
    EXPECT_EQ(f.frame()->handleKeyDown(k), c.answer);
    EXPECT_EQ(f.synth().getProgram(), c.to) << c.from << " key " << int(c.virt);
  }
  // After idle the label shows the current program's name, program 5 from the last case.
  f.idle();
  char expected[32] = {};
  f.synth().getProgramName(expected);
  EXPECT_EQ(name->getLabel(), expected);
  // A rename goes to the program the caller names.
  name->setText("Renamed", 9);
  char renamed[32] = {};
  f.synth().getProgramNameIndexed(0, 9, renamed);
  EXPECT_STREQ(renamed, "Renamed");
}

}  // namespace
}  // namespace morvo
