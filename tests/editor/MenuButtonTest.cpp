#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "editor/MenuButton.h"
#include "engine/effects/Effect.h"
#include "engine/voice/Filter.h"
#include "engine/waves/WavetableArchive.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/UserAssignBlock.h"
#include "platform/os/FileSelect.h"
#include "tests/editor/FakeEditorModel.h"
#include "tests/editor/ViewFixtures.h"

namespace morvo {
namespace {

namespace fs = std::filesystem;
using test::EditorFixture;
using test::FakeEditor;
using test::SkinFixture;

constexpr int32_t kBankNameTag = 10150;
constexpr int32_t kAssignRow2Tag = kTagFirstAssignTarget + 2;

// One line per menu entry, depth first: "A/x #2 C" is item 2 "x" in submenu "A", checked; "---"
// a separator; "A>" a submenu entry.
void flatten(const CMenu& menu, const std::string& prefix, std::vector<std::string>& out) {
  for (int i = 0; i < menu.count(); ++i) {
    const CMenu::Item& item = menu.item(i);
    const std::string check = (item.flags & kMenuChecked) ? " C" : "";
    if (item.flags & kMenuSeparator) {
      out.push_back(prefix + "---");
    } else if (item.submenu) {
      out.push_back(prefix + item.text + ">");
      flatten(*item.submenu, prefix + item.text + "/", out);
    } else {
      out.push_back(prefix + item.text + " #" + std::to_string(item.id) + check);
    }
  }
}

// Answers every menu with a scripted choice and keeps what it was shown.
class Chooser {
 public:
  Chooser() {
    PopupMenu::setChooser([this](const CMenu& menu, CFrame*, const CPoint& point, int buttons) {
      shown.clear();
      flatten(menu, "", shown);
      this->point = point;
      this->buttons = buttons;
      ++opened;
      return answer;
    });
  }
  ~Chooser() { PopupMenu::setChooser(nullptr); }
  int answer = 0;
  int opened = 0;
  int buttons = 0;
  CPoint point;
  std::vector<std::string> shown;
};

// An install folder with waves (an archive and a split list) and bank files, and a skin with one
// button of each kind.
SkinFixture menuSkin() {
  SkinFixture skin = test::viewSkin("menu_buttons", 150, 72);
  const fs::path waves = skin.folder() / "waves";
  fs::create_directories(waves / "External");
  VfsArchive archive;
  EXPECT_EQ(archive.mount((waves / "factory.vfs").string(), VfsArchive::kCreate), kWaveOk);
  auto add = [&](const std::string& name, const std::string& text, bool listed) {
    EXPECT_EQ(archive.addEntry(name, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0, listed),
              kWaveOk);
  };
  add("Single Cycle\\Sine", "Sine\nC0-G10|tone.raw|60|0|0\n", true);
  add("Single Cycle\\Saw", "Saw\nC0-G10|tone.raw|60|0|0\n", true);
  add("-Odd", "Odd\nC0-G10|tone.raw|60|0|0\n", true);
  add("Hidden", "Hidden\nC0-G10|tone.raw|60|0|0\n", false);
  const std::vector<uint8_t> tone(256, 7);
  EXPECT_EQ(archive.addEntry("tone.raw", tone.data(), tone.size(), 1, false), kWaveOk);
  test::writeFile(waves / "External" / "alpha.txt", "Alpha\nC0-G10|a.wav|60|0|0\n");
  fs::create_directories(skin.folder() / "presets" / "Folder.fxb");
  test::writeFile(skin.folder() / "presets" / "notes.txt", "not a bank");
  test::writeFile(skin.folder() / "presets" / ".fxb", "no name");
  skin.ini("Fx: @=Label, x=4, y=4")
      .ini("Flt: @=Label, x=4, y=16")
      .ini("Wave: @=Label, x=4, y=28")
      .ini("Bank: @=Label, x=4, y=40")
      .ini("Target: @=Label, x=4, y=52")
      .layout("EffectTypeMenu Fx(FX1_TYPE)")
      .layout("FilterModeMenu Flt(FLT1_MODE)")
      .layout("OscShapeMenu Wave(OSC1_SHAPE_ID)")
      .layout("BankNameMenu Bank(" + std::to_string(kBankNameTag) + ")")
      .layout("UserAssignmentControlMenu Target(" + std::to_string(kAssignRow2Tag) +
              ") params(USER_CONTROLS_ASSIGNMENT)");
  return skin;
}

template <class T>
T* button(auto& f, int32_t tag) {
  return f.editor()->template findControlAs<T>(tag);
}

int32_t blockTag(const char* key) { return findBlockByKey(key).tag(); }

// Clicks the middle of a button with `buttons`.
void click(auto& f, CView* view, int buttons) {
  const CRect r = view->getViewSize();
  test::PointerScript(*f.frame()).click(CPoint(r.left + 10, r.top + 4), buttons);
}

TEST(MenuButtons, ItemsInTheirOrder) {
  Chooser chooser;
  SkinFixture skin = menuSkin();
  test::writeFile(skin.folder() / "presets" / "b.FXB", "");
  test::writeFile(skin.folder() / "presets" / "My Bank.fxb", "");
  test::writeFile(skin.folder() / "presets" / "-Live.fxb", "");
  EditorFixture f(skin);

  // The shape menu: "Off" (the oscillator's wave now), the listed waves sorted (a wave name is
  // shown as it is), then the user waves.
  click(f, button<CView>(f, blockTag("OSC1_SHAPE_ID")), kLButton);
  EXPECT_EQ(chooser.shown, (std::vector<std::string>{
                               "Off #1 C", "-Odd #2", "Alpha #3", "Single Cycle>", "Single Cycle/Saw #4",
                               "Single Cycle/Sine #5", "---", "User-Defined>", "User-Defined/User1 #7",
                               "User-Defined/User2 #8", "User-Defined/User3 #9", "User-Defined/User4 #10",
                               "User-Defined/User5 #11", "User-Defined/User6 #12"}));

  click(f, button<CView>(f, blockTag("FX1_TYPE")), kLButton);
  ASSERT_EQ(chooser.shown.size(), std::size_t(kEffectTypeCount));
  EXPECT_EQ(chooser.shown[0], "Off #1 C");
  for (int i = 0; i < kEffectTypeCount; ++i)
    EXPECT_EQ(chooser.shown[std::size_t(i)].rfind(effectTypeTable[i].name, 0), 0u) << i;

  click(f, button<CView>(f, blockTag("FLT1_MODE")), kLButton);
  ASSERT_EQ(chooser.shown.size(), std::size_t(kFilterTypeCount));
  for (int i = 0; i < kFilterTypeCount; ++i)
    EXPECT_EQ(chooser.shown[std::size_t(i)].rfind(filterTypeTable[i].name, 0), 0u) << i;

  click(f, button<CView>(f, kBankNameTag), kLButton);
  EXPECT_EQ(chooser.shown, (std::vector<std::string>{"-Live #1", "My Bank #2", "b #3"}));

  // "Off", then one submenu per group of the parameters a user control may drive.
  auto* target = button<UserAssignmentControlMenu>(f, kAssignRow2Tag);
  const MenuItemList& items = target->getItems();
  int assignable = 0;
  for (const ParameterInfo& p : ParameterTable) assignable += p.userAssignable;
  ASSERT_EQ(items.size(), 1 + assignable);
  EXPECT_EQ(items.text(0), "Off");
  EXPECT_EQ(items.text(1), std::string(parameterInfo(param("MainLevel")).groupName) + "\\" +
                               parameterInfo(param("MainLevel")).shortName);
  for (int i = 1; i < items.size(); ++i) {
    const ParamId p = findParameterByShortName(items.getLeaf(i).c_str());
    ASSERT_TRUE(p.valid()) << items.text(i);
    EXPECT_TRUE(parameterInfo(p).userAssignable) << items.text(i);
  }
  EXPECT_EQ(chooser.opened, 4);
}

TEST(MenuButtons, OnlyAPlainLeftOrRightClickOpensTheMenu) {
  Chooser chooser;
  FakeEditor f(menuSkin());
  CView* fx = button<CView>(f, blockTag("FX1_TYPE"));
  const struct {
    int buttons;
    bool opens;
  } cases[] = {{kLButton, true},
               {kRButton, true},
               {kLButton | kShift, false},
               {kRButton | kControl, false},
               {kLButton | kRButton, false},
               {kMButton, false}};
  for (const auto& c : cases) {
    chooser.opened = 0;
    click(f, fx, c.buttons);
    EXPECT_EQ(chooser.opened, c.opens ? 1 : 0) << c.buttons;
    if (c.opens) {
      EXPECT_EQ(chooser.buttons, c.buttons);
    }
  }
  // The menu opens at the click, in frame coordinates.
  click(f, fx, kLButton);
  EXPECT_EQ(chooser.point, CPoint(fx->getViewSize().left + 10, fx->getViewSize().top + 4));

  // The bank name takes the left button only for its menu; the right one renames.
  CView* bank = button<CView>(f, kBankNameTag);
  chooser.opened = 0;
  click(f, bank, kRButton);
  EXPECT_EQ(chooser.opened, 0);
  EXPECT_NE(dynamic_cast<EditBox*>(f.frame()->getModalView()), nullptr);
}

TEST(MenuButtons, ChoicesWriteTheirBlockAndShowTheLeaf) {
  Chooser chooser;
  EditorFixture f(menuSkin());
  Patch& patch = f.synth().getEditPatch();

  auto* fx = button<EffectTypeMenu>(f, blockTag("FX1_TYPE"));
  chooser.answer = effectMenuIndex(1) + 1;  // "Stereo Delay"
  click(f, fx, kLButton);
  EXPECT_EQ(dynamic_cast<IntBlock*>(patch.getBlock(block("FX1_TYPE")))->value(), 1);
  EXPECT_NE(f.synth().engine().effect(0), nullptr);
  EXPECT_EQ(fx->getLabel(), "Stereo Delay");
  EXPECT_EQ(fx->getPopup().currentItem, "Stereo Delay");  // the block change came back

  auto* flt = button<FilterModeMenu>(f, blockTag("FLT1_MODE"));
  chooser.answer = 3;
  click(f, flt, kLButton);
  EXPECT_EQ(dynamic_cast<IntBlock*>(patch.getBlock(block("FLT1_MODE")))->value(), filterTypeTable[2].id);
  EXPECT_EQ(flt->getLabel(), filterTypeTable[2].name);

  auto* wave = button<OscShapeMenu>(f, blockTag("OSC1_SHAPE_ID"));
  chooser.answer = 5;  // "Single Cycle\Sine"
  click(f, wave, kLButton);
  EXPECT_STREQ(dynamic_cast<StringBlock*>(patch.getBlock(block("OSC1_SHAPE_ID")))->getString(),
               "Single Cycle\\Sine");
  EXPECT_EQ(wave->getLabel(), "Sine");
  click(f, wave, kLButton);  // shown with the stored name: no item carries the check mark
  for (const std::string& line : chooser.shown) EXPECT_NE(line.substr(line.size() - 2), " C") << line;
  chooser.answer = 1;
  click(f, wave, kLButton);
  EXPECT_STREQ(dynamic_cast<StringBlock*>(patch.getBlock(block("OSC1_SHAPE_ID")))->getString(), "Off");
  chooser.answer = 0;
  click(f, wave, kLButton);
  EXPECT_EQ(chooser.shown[0], "Off #1 C");

  // A value the table does not know leaves the label and the check as they were.
  dynamic_cast<IntBlock*>(patch.getBlock(block("FX1_TYPE")))->setValue(12345);
  f.synth().notifyBlockChanged(block("FX1_TYPE"));
  EXPECT_EQ(fx->getLabel(), "Stereo Delay");
}

TEST(MenuButtons, AssignmentTargetsFollowTheShownUserControl) {
  Chooser chooser;
  FakeEditor f(menuSkin());
  auto* target = button<UserAssignmentControlMenu>(f, kAssignRow2Tag);
  auto* assignments =
      dynamic_cast<UserAssignBlock*>(test::editPatchOf(f).getBlock(block("USER_CONTROLS_ASSIGNMENT")));
  const auto index = [&](const char* item) {
    for (int i = 0; i < target->getItems().size(); ++i)
      if (target->getItems().text(i) == item) return i + 1;
    return 0;
  };

  // No user control shown yet: a choice only labels the button; no row is written.
  chooser.answer = index("Osc1\\Coarse1");
  click(f, target, kLButton);
  EXPECT_EQ(target->getLabel(), "Coarse1");
  for (int c = 0; c < UserAssignBlock::kNumControls; ++c) EXPECT_EQ(assignments->getTarget(2, c).index(), -1);

  // The page shows user control 4: row 2 is empty, so "Off" in the disabled look.
  sendControlMessage(target, ControlMessage{kMsgSelectIndex, 0, 4});
  EXPECT_EQ(target->getLabel(), "Off");
  EXPECT_EQ(target->getLook(), kLookDisabled);
  click(f, target, kLButton);
  EXPECT_EQ(assignments->getTarget(2, 4).index(), 2);
  EXPECT_EQ(target->getLabel(), "Coarse1");
  EXPECT_EQ(target->getLook(), kLookNormal);
  chooser.answer = 0;
  click(f, target, kLButton);
  EXPECT_NE(std::find(chooser.shown.begin(), chooser.shown.end(),
                      "Osc1/Coarse1 #" + std::to_string(index("Osc1\\Coarse1")) + " C"),
            chooser.shown.end());
  chooser.answer = 1;  // "Off"
  click(f, target, kLButton);
  EXPECT_EQ(assignments->getTarget(2, 4).index(), -1);
  EXPECT_EQ(target->getLook(), kLookDisabled);
}

TEST(MenuButtons, BankNameLoadsTheChosenFileAndRenamesTheBank) {
  Chooser chooser;
  SkinFixture skin = menuSkin();
  EditorFixture f(skin);
  f.synth().getBank().setName("Fixture Bank");
  {
    std::FILE* file = std::fopen((skin.folder() / "presets" / "My Bank.fxb").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(f.synth().writeBankFile(file));
    std::fclose(file);
  }
  f.synth().getBank().setName("Other");
  f.close();
  f.open();  // the list is made when the skin is applied
  auto* bank = button<BankNameMenu>(f, kBankNameTag);
  EXPECT_EQ(bank->getLabel(), "Other");
  chooser.answer = 1;
  click(f, bank, kLButton);
  EXPECT_STREQ(f.synth().getBank().getName(), "Fixture Bank");
  EXPECT_EQ(bank->getLabel(), "My Bank");

  EditableString& name = *bank;
  EXPECT_EQ(name.getEditorSection(), "BankNameEditor");
  EXPECT_EQ(name.getText(0), "My Bank");
  name.setText("A name longer than the bank keeps", 0);
  EXPECT_STREQ(f.synth().getBank().getName(), "A name longer than the ");
  EXPECT_EQ(bank->getLabel(), f.synth().getBank().getName());
}

// The bank-name menu replaces the working bank only when nothing the user changed would be
// lost, or when the user agrees; the bank in use, unchanged, is not loaded again.
TEST(MenuButtons, ChoosingABankKeepsTheUsersChangesUnlessTheyAgree) {
  Chooser chooser;
  SkinFixture skin = menuSkin();
  EditorFixture f(skin);
  MyVsti& synth = f.synth();
  ScriptedFileDialog dialog;
  ScopedFileDialogBackend dialogs(dialog);
  synth.getBank().setName("Mine");
  synth.setProgramNameAt(3, "Three");
  {
    std::FILE* file = std::fopen((skin.folder() / "presets" / "Mine.fxb").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(synth.writeBankFile(file));
    std::fclose(file);
  }
  f.close();
  f.open();  // the list is made when the skin is applied
  auto* bank = button<BankNameMenu>(f, kBankNameTag);
  EditorModel& model = *f.editor()->model();
  auto name = [&](int p) { return std::string(synth.getBank().getProgram(p)->getName()); };
  auto choose = [&] {
    f.boxes.clear();
    chooser.answer = 1;  // "Mine"
    click(f, bank, kLButton);
    f.idle();
  };
  EXPECT_FALSE(model.bankHasUnsavedChanges());

  // Unchanged, the bank in use is not read again: what the host changed stays, unasked.
  synth.getBank().setProgramName(4, "From the host");
  choose();
  EXPECT_TRUE(f.boxes.entries().empty());
  EXPECT_EQ(name(4), "From the host");

  // Changes of the user's: a rename, a program written, an edit of the sound. Each asks,
  // naming the bank; without a Yes the bank stays as it is, with one it is read again.
  struct Change {
    const char* name;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"a rename", [&] { model.setProgramNameAt(3, "Renamed"); }},
      {"the bank renamed", [&] { model.setBankName("Renamed"); }},
      {"an edit of the sound", [&] { model.setParameterAutomated(param("Coarse1"), 0.75f); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    c.make();
    synth.getBank().setProgramName(3, "Renamed");  // to see whether the bank is read again
    choose();
    ASSERT_EQ(f.boxes.entries().size(), 1u);
    EXPECT_EQ(f.boxes.entries()[0].kind, BoxKind::Confirm);
    EXPECT_NE(f.boxes.entries()[0].text.find("\"Mine\""), std::string::npos);
    EXPECT_EQ(name(3), "Renamed");
    f.boxes.clear();
    f.boxes.pushAnswer(BoxAnswer::Yes);
    chooser.answer = 1;
    click(f, bank, kLButton);
    EXPECT_EQ(name(3), "Three");
    EXPECT_FALSE(model.bankHasUnsavedChanges());
  }

  // An edit of the sound that a program switch dropped is no change of the bank's.
  model.setParameterAutomated(param("Coarse1"), 0.25f);
  EXPECT_TRUE(model.bankHasUnsavedChanges());
  model.setProgram(2);
  EXPECT_FALSE(model.bankHasUnsavedChanges());

  // Saved to a file, the changes are safe; "Load Bank" asks before its dialog while they are not.
  model.setProgramNameAt(3, "Saved");
  dialog.pushAnswer((skin.folder() / "saved.fxb").string());
  EXPECT_TRUE(model.saveBankDialog(nullptr));
  EXPECT_FALSE(model.bankHasUnsavedChanges());
  model.setProgramNameAt(3, "Not saved");
  f.boxes.clear();
  chooser.answer = BankMenu::kLoadBank;
  BankMenu(bank, nullptr, kRButton, CPoint(10, 44), 3, bank->getViewSize());
  EXPECT_EQ(f.boxes.entries().size(), 1u);
  EXPECT_EQ(dialog.requests().size(), 1u);  // only the save's
}

TEST(MenuButtons, LabelsMatchTheirGolden) {
  EditorFixture f(menuSkin());
  dynamic_cast<IntBlock*>(f.synth().getEditPatch().getBlock(block("FX1_TYPE")))->setValue(1);
  f.synth().notifyBlockChanged(block("FX1_TYPE"));
  dynamic_cast<StringBlock*>(f.synth().getEditPatch().getBlock(block("OSC1_SHAPE_ID")))
      ->setString("Single Cycle\\Sine");
  f.synth().getBank().setName("Factory");
  f.editor()->refreshAll();
  sendControlMessage(button<CView>(f, kAssignRow2Tag), ControlMessage{kMsgSelectIndex, 0, 1});
  EXPECT_TRUE(f.matchesGolden("menu_buttons"));
}

}  // namespace
}  // namespace morvo
