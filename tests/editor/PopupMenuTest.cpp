/*
 * Tests how popup menus are built and used: item ids, separators, greyed and checked items,
 * submenus and column breaks, the MenuItemList store and its path splitting, the program, note and
 * bank menus, and a real menu under Xvfb. `flatten` turns a built CMenu into one string per entry,
 * so each expectation can be read at a glance. `ScriptedChoice` replaces the menu chooser while it
 * lives. The menu functions then return its fixed answer at once and record what they would have
 * shown, where and with which buttons. The real-menu test drives the menu's event loop through a
 * per-pass hook that fakes mouse and key input.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor/EditBox.h"
#include "editor/PopupMenu.h"
#include "patch/NoteName.h"
#include "patch/ParameterTable.h"
#include "platform/os/FileSelect.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/gui/FakeInput.h"
#include "tests/gui/PopupWindows.h"
#include "tests/gui/XvfbServer.h"

namespace morvo {
namespace {

using test::EditorFixture;
using test::SkinFixture;
using test::TestControl;

// One line per menu entry, depth first: "A/x #2 C" is item 2 "x" in submenu "A", checked. Flag
// letters: B a new column, G greyed, C checked; "---" a separator; "A>" a submenu entry.
void flatten(const CMenu& menu, const std::string& prefix, std::vector<std::string>& out) {
  // Flags are appended in the fixed order B, G, C, so expected strings list them in that order.
  // The separator test comes before the submenu test, so a separator never recurses and never
  // prints an id.
  for (int i = 0; i < menu.count(); ++i) {
    const CMenu::Item& item = menu.item(i);
    std::string flags;
    if (item.flags & kMenuBarBreak) flags += " B";
    if (item.flags & kMenuGrayed) flags += " G";
    if (item.flags & kMenuChecked) flags += " C";
    if (item.flags & kMenuSeparator) {
      out.push_back(prefix + "---" + flags);
    } else if (item.submenu) {
      out.push_back(prefix + item.text + ">" + flags);
      // The prefix grows by one "text/" per level, so an item two submenus deep reads "A/B/x #1".
      flatten(*item.submenu, prefix + item.text + "/", out);
    } else {
      out.push_back(prefix + item.text + " #" + std::to_string(item.id) + flags);
    }
  }
}

// Starts the recursion at the root with an empty prefix.
std::vector<std::string> flatten(const CMenu& menu) {
  std::vector<std::string> out;
  flatten(menu, "", out);
  return out;
}

// `literal` picks `addLiteral` over `add`. The cases show that a literal text keeps its leading
// "-" or "-D" but is still split on the path separator.
struct Entry {
  std::string text;
  bool literal = false;
};

// Traced first case: "-DPaste" becomes greyed "Paste" #2, while "-" and "-x" both become
// separators yet use up ids 3 and 4, so "Load" is #5. Ids follow the order of adding, not the
// submenu grouping: "AB\y" is #2 although its submenu is listed after A's. A current text checks
// every leaf with that text but never a submenu entry. A greyed item is matched by its raw "-D"
// text.
TEST(PopupMenu, BuildsTheGrammarIdsSubmenusAndChecks) {
  using L = std::vector<std::string>;
  const struct {
    const char* name;
    MenuSeparator separator;
    std::vector<Entry> items;
    std::string current;
    L expected;
  } cases[] = {
      {"separators and greyed items keep their numbers",
       MenuSeparator::kNone,
       {{"Copy"}, {"-DPaste"}, {"-"}, {"-x"}, {"Load"}},
       "",
       {"Copy #1", "Paste #2 G", "---", "---", "Load #5"}},
      {"submenus keep the flat ids",
       MenuSeparator::kPath,
       {{"A\\x"}, {"A\\y"}, {"B\\z"}, {"Top"}},
       "",
       {"A>", "A/x #1", "A/y #2", "B>", "B/z #3", "Top #4"}},
      {"submenu keys keep the separator",
       MenuSeparator::kPath,
       {{"A\\B\\x"}, {"AB\\y"}, {"A\\B\\z"}},
       "",
       {"A>", "A/B>", "A/B/x #1", "A/B/z #3", "AB>", "AB/y #2"}},
      {"without a separator a backslash is text", MenuSeparator::kNone, {{"A\\x"}}, "", {"A\\x #1"}},
      {"user texts are literal",
       MenuSeparator::kPath,
       {{"-Lead", true}, {"-DX Bass", true}, {"-Pads\\Soft", true}, {"", true}},
       "-DX Bass",
       {"-Lead #1", "-DX Bass #2 C", "-Pads>", "-Pads/Soft #3", " #4"}},
      {"the leaf is checked everywhere, never a submenu entry",
       MenuSeparator::kPath,
       {{"Saw"}, {"A\\Saw"}, {"Saw\\x"}, {"Sine"}},
       "Saw",
       {"Saw #1 C", "A>", "A/Saw #2 C", "Saw>", "Saw/x #3", "Sine #4"}},
      {"a greyed item is checked by its text before the -D goes",
       MenuSeparator::kNone,
       {{"-DPaste"}, {"Paste"}},
       "-DPaste",
       {"Paste #1 G C", "Paste #2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MenuItemList list(c.separator);
    for (const Entry& e : c.items) e.literal ? list.addLiteral(e.text) : list.add(e.text);
    // A fresh PopupMenu per case, so one case's `currentItem` cannot check items in the next.
    PopupMenu menu;
    menu.currentItem = c.current;
    EXPECT_EQ(flatten(*menu.build(list)), c.expected);
  }
}

// With the default 16 per column, 40 items get a break flag on ids 17 and 33, the first item of
// each new column. The layout then has to place them 16, 16 and 8 per column.
TEST(PopupMenu, ColumnsBreakPerMenuCountingSubmenuEntries) {
  MenuItemList plain;
  for (int i = 1; i <= 40; ++i) plain.add("item" + std::to_string(i));
  PopupMenu menu;
  ASSERT_EQ(menu.getItemsPerColumn(), 16);
  const auto built = menu.build(plain);
  std::vector<int> breaks;
  for (int i = 0; i < built->count(); ++i)
    if (built->item(i).flags & kMenuBarBreak) breaks.push_back(built->item(i).id);
  EXPECT_EQ(breaks, (std::vector<int>{17, 33}));
  const MenuLayout layout = layoutMenu(*built, menuTextWidth);
  std::vector<int> perColumn;
  for (std::size_t i = 0; i < layout.items.size(); ++i) {
    // A column starts wherever an item's left edge differs from the previous item's.
    if (i == 0 || layout.items[i].left != layout.items[i - 1].left) perColumn.push_back(0);
    ++perColumn.back();
  }
  EXPECT_EQ(perColumn, (std::vector<int>{16, 16, 8}));

  // Two per column: the submenu entry counts in the root, its items count in the submenu.
  MenuItemList paths(MenuSeparator::kPath);
  // With two per column, the root holds a, S>, b, c: "b" is the third root entry and starts a
  // column. Inside S the third item, "3", starts one, whatever the root's count.
  for (const char* t : {"a", "S\\1", "S\\2", "S\\3", "b", "c"}) paths.add(t);
  menu.setItemsPerColumn(2);
  EXPECT_EQ(flatten(*menu.build(paths)),
            (std::vector<std::string>{"a #1", "S>", "S/1 #2", "S/2 #3", "S/3 #4 B", "b #5 B", "c #6"}));
  // Zero is raised to one item per column.
  menu.setItemsPerColumn(0);
  EXPECT_EQ(menu.getItemsPerColumn(), 1);
}

TEST(MenuItemList, StoresSwapsAndSplits) {
  // Counts `onChanged` calls, so the checks below show which operations notify.
  struct Counting : MenuItemList {
    using MenuItemList::MenuItemList;
    int changes = 0;
    void onChanged() override { ++changes; }
  };
  Counting list(MenuSeparator::kPath);
  const char* const strings[] = {"One", "", "Two\\Leaf", nullptr};
  // The array ends at the nullptr. The empty string is not stored, and neither is the later
  // `add("")`, leaving two items.
  list.addAll(strings);
  list.add("");
  EXPECT_EQ(list.size(), 2);
  EXPECT_EQ(list.changes, 2);
  EXPECT_EQ(list.getLeaf(1), "Leaf");
  EXPECT_EQ(list.getLeaf(0), "One");
  list.swapItems(0, 1);
  // An index out of range swaps nothing. Swaps do not notify, since `changes` stays 2; `clear`
  // does notify, raising it to 3.
  list.swapItems(0, 7);
  EXPECT_EQ(list.text(0), "Two\\Leaf");
  EXPECT_EQ(list.changes, 2);
  // A text index past the end yields an empty string.
  EXPECT_EQ(list.text(9), "");
  list.clear();
  EXPECT_EQ(list.size(), 0);
  EXPECT_EQ(list.changes, 3);

  MenuItemList plain(strings, MenuSeparator::kNone);
  EXPECT_EQ(plain.size(), 2);
  EXPECT_EQ(plain.getLeaf(1), "Two\\Leaf");

  const struct {
    const char* text;
    std::vector<std::string> parts;
  } splits[] = {{"Single Cycle\\Sine", {"Single Cycle", "Sine"}},
                {"Off", {"Off"}},
                {"", {""}},
                {"\\a\\\\b\\", {"", "a", "", "b", ""}}};
  for (const auto& s : splits) EXPECT_EQ(splitPath(s.text, "\\"), s.parts) << s.text;
  EXPECT_EQ(splitPath("a\\b", ""), std::vector<std::string>{"a\\b"});
}

// Replaces the menus with a scripted choice for one test.
class ScriptedChoice {
 public:
  // The chooser lambda captures `this`, so the object must outlive every menu call it answers.
  explicit ScriptedChoice(int answer) : answer_(answer) {
    PopupMenu::setChooser([this](const CMenu& menu, CFrame* frame, const CPoint& point, int buttons) {
      shown = flatten(menu);
      this->frame = frame;
      this->point = point;
      this->buttons = buttons;
      // Answers are 1-based item ids. The tests treat 0 as a dismissed menu.
      return answer_;
    });
  }
  // Clears the chooser so later code shows real menus again.
  ~ScriptedChoice() { PopupMenu::setChooser(nullptr); }
  std::vector<std::string> shown;
  CFrame* frame = nullptr;
  CPoint point;
  int buttons = 0;

 private:
  int answer_;
};

// A 200×120 frame with BankPage placed 20 pixels down and the probe control at 30,10 on that page.
// A point local to the page therefore lies 20 pixels lower in frame coordinates.
SkinFixture probeSkin() {
  SkinFixture skin("menus");
  skin.ini("GeneralInfo: width=200, height=120")
      .ini("MainFrame: width=200, height=120")
      .ini("BankPage: width=200, height=100, y=20")
      .ini("Probe: width=40, height=20, x=30, y=10")
      .layout("ContainerPage BankPage(0) {")
      .layout("TestControl Probe(SeqNote1)")
      .layout("}");
  return skin;
}

// Item ids are program index + 1, so answer 5 selects program 4. Program names go in literally:
// "-Lead" stays plain text and the empty name shows as " #5". Breaks fall on #17 from the default
// 16 per column.
TEST(ProgramMenu, ListsEveryProgramLiterallyAndSwitches) {
  EditorFixture f(probeSkin());
  auto* probe = dynamic_cast<TestControl*>(f.editor()->findControl(param("SeqNote1").tag()));
  ASSERT_NE(probe, nullptr);
  f.synth().setProgramNameAt(3, "-Lead");
  f.synth().setProgramNameAt(4, "");
  f.synth().setProgram(7);
  const std::string current = f.synth().getBank().getProgram(7)->getName();
  ScriptedChoice choice(5);
  ProgramMenu(probe, kLButton, CPoint(35, 15));
  ASSERT_EQ(choice.shown.size(), 64u);
  EXPECT_EQ(choice.shown[3], "-Lead #4");
  EXPECT_EQ(choice.shown[4], " #5");
  EXPECT_EQ(choice.shown[7], current + " #8 C");
  EXPECT_EQ(choice.shown[16], f.synth().getBank().getProgram(16)->getName() + std::string(" #17 B"));
  EXPECT_EQ(choice.frame, f.frame());
  EXPECT_EQ(choice.point, CPoint(35, 35));  // the page lies 20 pixels down
  EXPECT_EQ(f.synth().getProgram(), 4);
}

TEST(NoteMenu, NinetySevenNotesWhoseValuesMapBackToTheNote) {
  EditorFixture f(probeSkin());
  auto* probe = dynamic_cast<TestControl*>(f.editor()->findControl(param("SeqNote1").tag()));
  ASSERT_NE(probe, nullptr);
  {
    ScriptedChoice choice(61);
    // Current note 60 checks item 61. Every twelfth item starts a new column, so each octave from
    // C1 on begins one.
    NoteMenu(probe, kRButton, CPoint(35, 15), 60, nullptr);
    ASSERT_EQ(choice.shown.size(), 97u);
    EXPECT_EQ(choice.shown[0], "C0 #1");
    EXPECT_EQ(choice.shown[12], "C1 #13 B");
    EXPECT_EQ(choice.shown[60], "C5 #61 B C");
    EXPECT_EQ(choice.shown[96], "C8 #97 B");
    EXPECT_EQ(choice.buttons, kRButton);
  }
  // Traced for item 61: v = 60.1/96. (2v − 1)·48 = 12.1 truncates to 12, plus 48 gives note 60.
  EXPECT_FLOAT_EQ(probe->getValue(), 60.1f / 96.0f);
  // The editor heard the choice as the user's: the parameter follows.
  EXPECT_FLOAT_EQ(f.synth().getParameter(probe->getTag()), probe->getValue());

  // Every item gives back its note through the sequencer's mapping; the two ends lie just
  // outside 0..1 and are handed on as they are.
  for (int r = 1; r <= NoteMenu::kNotes; ++r) {
    const float v = NoteMenu::valueOfItem(r);
    // `trunc` rounds toward zero, so each value has to sit just beyond its note on the side away
    // from the middle. The ends show this: item 1 gives −0.1/96 and item 97 gives 96.1/96, mapping
    // to 0 and 96.
    EXPECT_EQ(int(std::trunc((2.0f * v - 1.0f) * 48.0f)) + 48, r - 1) << formatNoteName(r - 1);
  }
  EXPECT_FLOAT_EQ(NoteMenu::valueOfItem(1), float(-0.1 / 96.0));
  EXPECT_FLOAT_EQ(NoteMenu::valueOfItem(97), float(96.1 / 96.0));

  // Dismissed: nothing changes and nothing is reported.
  const float before = probe->getValue();
  // Answer 0: the probe keeps its value.
  ScriptedChoice none(0);
  NoteMenu(probe, kRButton, CPoint(35, 15), 12, nullptr);
  EXPECT_EQ(probe->getValue(), before);
}

// The text a rename edits, as a control offers it.
class Renamable : public EditableString {
 public:
  // Supplies "program N" for index N. Committed text is ignored here.
  std::string getEditorSection() const override { return "NameEditor"; }
  std::string getText(int index) override { return "program " + std::to_string(index); }
  void setText(const char*, int) override {}
};

TEST(BankMenu, ThirteenCommandsActOnTheProgramGiven) {
  // The rename's box commits when the editor closes: the text outlives the editor.
  Renamable name;
  EditorFixture f(probeSkin());
  auto* probe = dynamic_cast<TestControl*>(f.editor()->findControl(param("SeqNote1").tag()));
  ASSERT_NE(probe, nullptr);
  ScriptedFileDialog dialog;
  ScopedFileDialogBackend dialogs(dialog);
  const CRect rect = probe->getViewSize();
  // Each call installs its own scripted answer and builds one BankMenu on the given program. It
  // returns whether the caller should redraw, plus the items shown.
  auto run = [&](int choice, int program) {
    ScriptedChoice c(choice);
    BankMenu menu(probe, &name, kRButton, CPoint(35, 15), program, rect);
    return std::make_pair(menu.changed, c.shown);
  };

  // The items; "Paste" is greyed while the clipboard is empty, the separator keeps number 9.
  const auto [dismissed, shown] = run(0, 5);
  EXPECT_FALSE(dismissed);
  EXPECT_EQ(shown,
            (std::vector<std::string>{"Write #1", "Export #2", "Import #3", "Import Sysex #4", "Rename #5",
                                      "Clear #6", "Copy #7", "Paste #8 G", "---", "Load Bank #10",
                                      "Save Bank #11", "Load Preset #12", "Save Preset #13"}));

  // The dialog commands, each cancelled: which dialog it asked for and whether the caller
  // redraws.
  const struct {
    int command;
    bool save;
    const char* pattern;
    bool changed;
  } dialogCommands[] = {
      {BankMenu::kExport, true, "*.txt", false},      {BankMenu::kImport, false, "*.txt", true},
      {BankMenu::kImportSysex, false, "*.syx", true}, {BankMenu::kLoadBank, false, "*.fxb", true},
      {BankMenu::kSaveBank, true, "*.fxb", false},    {BankMenu::kLoadPreset, false, "*.fxp", true},
      {BankMenu::kSavePreset, true, "*.fxp", false}};
  // No answer is queued, so each dialog is cancelled. Loads and imports still report a change;
  // saves and exports do not.
  for (const auto& d : dialogCommands) {
    SCOPED_TRACE(d.command);
    const std::size_t before = dialog.requests().size();
    EXPECT_EQ(run(d.command, 5).first, d.changed);
    // Each command must issue exactly one file dialog request.
    ASSERT_EQ(dialog.requests().size(), before + 1);
    EXPECT_EQ(dialog.requests().back().save, d.save);
    EXPECT_EQ(dialog.requests().back().filterPattern, d.pattern);
  }

  // Copy program 5, paste it over program 6; clear program 5, when the user agrees: the
  // question names the program, and without a Yes (Return, Escape, no answer) nothing changes.
  f.synth().setProgramNameAt(5, "Five");
  EXPECT_FALSE(run(BankMenu::kCopy, 5).first);
  // After a Copy, Paste (entry 7) is no longer greyed.
  EXPECT_EQ(run(0, 5).second[7], "Paste #8");
  test::hostLog().calls.clear();
  EXPECT_TRUE(run(BankMenu::kPaste, 6).first);
  EXPECT_STREQ(f.synth().getBank().getProgram(6)->getName(), "Five");
  // A program other than the current one changed its name: the host lists the names again.
  EXPECT_EQ(test::hostLog().count(vst::audioMasterUpdateDisplay), 1);
  // With no queued answer the confirmation is not a Yes, so program 5 keeps its name.
  f.boxes.clear();
  EXPECT_FALSE(run(BankMenu::kClear, 5).first);
  EXPECT_STREQ(f.synth().getBank().getProgram(5)->getName(), "Five");
  ASSERT_EQ(f.boxes.entries().size(), 1u);
  EXPECT_EQ(f.boxes.entries()[0].kind, BoxKind::Confirm);
  EXPECT_NE(f.boxes.entries()[0].text.find("\"Five\""), std::string::npos);
  f.boxes.pushAnswer(BoxAnswer::Yes);
  test::hostLog().calls.clear();
  EXPECT_TRUE(run(BankMenu::kClear, 5).first);
  EXPECT_STRNE(f.synth().getBank().getProgram(5)->getName(), "Five");
  EXPECT_EQ(test::hostLog().count(vst::audioMasterUpdateDisplay), 1);

  // Export and Save Preset write the program given, not the current one.
  f.synth().setProgramNameAt(6, "Six");
  // The current program is 0, so writing program 6's name proves the given program was used.
  ASSERT_EQ(f.synth().getProgram(), 0);
  const std::string text = (f.synth().makeInstallPath("six.txt")).value_or("");
  const std::string preset = (f.synth().makeInstallPath("six.fxp")).value_or("");
  dialog.pushAnswer(text);
  run(BankMenu::kExport, 6);
  dialog.pushAnswer(preset);
  run(BankMenu::kSavePreset, 6);
  // Imported into program 9, the host hears of its name.
  test::hostLog().calls.clear();
  dialog.pushAnswer(text);
  // The text exported from program 6 comes back into program 9.
  EXPECT_TRUE(run(BankMenu::kImport, 9).first);
  EXPECT_STREQ(f.synth().getBank().getProgram(9)->getName(), "Six");
  EXPECT_EQ(test::hostLog().count(vst::audioMasterUpdateDisplay), 1);
  Patch saved;
  ASSERT_TRUE(f.synth().loadPatchFile(preset.c_str(), saved));
  EXPECT_STREQ(saved.getName(), "Six");

  // Write stores the edit patch into the current program, whatever program was given, and
  // writes the autosave.
  const std::string autosave = f.synth().makeInstallPath("tmp.sav").value_or("");
  // The autosave is removed first, so its existence afterwards shows Write produced it.
  std::filesystem::remove(autosave);
  f.synth().setProgram(2);
  f.synth().getEditPatch().setParameter(param("MainLevel"), 0.125f);
  EXPECT_FALSE(run(BankMenu::kWrite, 9).first);
  EXPECT_EQ(f.synth().getBank().getProgram(2)->getParameter(param("MainLevel")), 0.125f);
  EXPECT_NE(f.synth().getBank().getProgram(9)->getParameter(param("MainLevel")), 0.125f);
  EXPECT_TRUE(std::filesystem::exists(autosave));

  // Rename opens the edit box over the given rectangle, in frame coordinates, on the program.
  EXPECT_TRUE(run(BankMenu::kRename, 7).first);
  auto* box = dynamic_cast<EditBox*>(f.frame()->getModalView());
  ASSERT_NE(box, nullptr);
  // The box sits at the control's rectangle moved 20 pixels down by the page offset.
  EXPECT_EQ(box->getViewSize(), CRect(rect).offset(0, 20));
  EXPECT_EQ(std::string(box->getText()), "program 7");
}

// ---- Real popups under Xvfb, with real input

using test::popupWindows;

struct FrameDeleter {
  // Releases the frame through `forget` rather than `delete`.
  void operator()(CFrame* f) const { f->forget(); }
};

TEST(PopupMenu, RealMenuChoosesInASubmenuAndEscapeDismisses) {
  test::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << "no display and no Xvfb";
  // A separate display connection, used to sync and to send the fake input.
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  std::unique_ptr<CFrame, FrameDeleter> frame(new CFrame(CRect(0, 0, 300, 200), kDesktopWindow, nullptr));
  ASSERT_TRUE(frame->hasWindow());
  frame->showWindow();
  // Waits until the frame's window requests reach the server before the menu opens.
  XSync(dpy, False);

  MenuItemList list(MenuSeparator::kPath);
  for (const char* t : {"Off", "Single Cycle\\Sine", "Single Cycle\\Saw", "-", "User-Defined\\User1"})
    list.add(t);
  PopupMenu menu;
  const auto built = menu.build(list);
  const MenuLayout root = layoutMenu(*built, menuTextWidth);
  const CPoint corner = frame->getScreenOrigin();
  const CPoint at(corner.h + 20, corner.v + 30);
  // Item rectangles are relative to the menu's origin `at`. The pointer goes 5 pixels inside the
  // folder entry.
  const CRect& folder = root.items[1];  // "Single Cycle"
  const CPoint onFolder(at.h + folder.left + 5, at.v + folder.top + 5);
  const MenuLayout sub = layoutMenu(*built->item(1).submenu, menuTextWidth);
  // The submenu opens beside the folder entry; its second item is "Saw", id 3.
  const CPoint onSaw(at.h + folder.right + 5, at.v + folder.top + sub.items[1].top + 5);

  int pass = 0;
  std::size_t most = 0;
  // The hook runs on each pass of the menu loop. It moves to the folder, then onto "Saw", then
  // clicks. `most` records the peak number of popup windows, expected to be 2: the root and the
  // submenu.
  CMenu::setPassHook([&] {
    ++pass;
    XSync(dpy, False);
    most = std::max(most, popupWindows(dpy).size());
    if (pass == 2) test::fakeMove(dpy, onFolder.h, onFolder.v);
    if (pass == 20) test::fakeMove(dpy, onSaw.h, onSaw.v);
    if (pass == 30) test::fakeClick(dpy, onSaw.h, onSaw.v);
    if (pass == 300) test::fakeKey(dpy, XK_Escape);  // a way out, should the choice never land
  });
  // "Saw" is id 3, after "Off" #1 and "Sine" #2.
  EXPECT_EQ(menu.track(frame.get(), kLButton, CPoint(20, 30), list), 3);
  EXPECT_EQ(most, 2u);
  XSync(dpy, False);
  // Both popup windows are gone once `track` returns.
  EXPECT_TRUE(popupWindows(dpy).empty());

  // Escape closes the menu without a choice.
  pass = 0;
  bool escaped = false;
  CMenu::setPassHook([&] {
    ++pass;
    if (pass == 10) {
      test::fakeKey(dpy, XK_Escape);
      escaped = true;
    } else if (pass == 300) {  // a way out: a click on the item "Off" would choose
      // Clicking "Off" would make `track` return 1, so a missed Escape fails the test instead of
      // leaving the loop running.
      test::fakeClick(dpy, onFolder.h, onFolder.v - 18);
    }
  });
  EXPECT_EQ(menu.track(frame.get(), kLButton, CPoint(20, 30), list), 0);
  EXPECT_TRUE(escaped);
  EXPECT_LT(pass, 300) << "Escape did not close the menu";
  // The hook captures `dpy`, so it is cleared before the display closes.
  CMenu::setPassHook(nullptr);
  XCloseDisplay(dpy);
}

}  // namespace
}  // namespace morvo
