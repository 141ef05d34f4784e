#include <gtest/gtest.h>
#include <sqlite3.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "core/PresetDatabase.h"
#include "editor/DatabaseBrowser.h"
#include "patch/Patch.h"
#include "platform/os/ErrorMessages.h"
#include "tests/editor/ListFixtures.h"

namespace morvo {
namespace {

using test::EditorFixture;
using test::kBankLeft;
using test::kBrowserLeft;
using test::kListTop;
using test::rowPoint;
using test::SkinFixture;

using Rows = std::vector<std::string>;

std::string category(const char* count, const char* name) {
  return std::string("\x01").append(count).append("\x82").append(name);
}
std::string up(const char* name) { return std::string("\x81(").append(name).append(")"); }
std::string searching(const char* keyword, const char* found) {
  return std::string("Search \"").append(keyword).append("\": ").append(found);
}

// The fixture library behind the two lists.
class BrowserTest : public ::testing::Test {
 protected:
  BrowserTest() : skin_(makeSkin()), lib(test::makeLibrary(skin_.folder())), f(skin_) { f.idle(); }

  static SkinFixture makeSkin() { return test::listSkin("browser"); }

  DatabaseBrowser& browser() { return *f.editor()->findControlAs<DatabaseBrowser>(test::kBrowserTag); }
  BankScrollList& bank() { return *f.editor()->findControlAs<BankScrollList>(kTagBankList); }
  PresetDatabase& db() { return f.synth().getDatabase(); }
  Rows rows() { return test::rowsOf(browser()); }
  void click(int row, int buttons = kLButton) {
    test::PointerScript(*f.frame()).click(rowPoint(kBrowserLeft, row), buttons);
    f.idle();
  }
  void drag(const CPoint& from, const CPoint& to) {
    test::PointerScript(*f.frame()).drag(from, to);
    f.idle();
  }
  // The names of the presets filed directly in a category.
  Rows presetsIn(int id) {
    std::vector<DatabaseItem> items;
    EXPECT_TRUE(db().listPresets(id, items));
    Rows names;
    for (const auto& i : items) names.push_back(i.text);
    return names;
  }
  int countOf(int id) {
    DatabaseItem item;
    EXPECT_TRUE(db().getCategory(id, item));
    return item.count;
  }

  SkinFixture skin_;
  test::Library lib;
  EditorFixture f;
};

TEST_F(BrowserTest, FoldersOpenAndTheUpRowLeadsBack) {
  // At the root there is no up row: row 0 is the first category.
  EXPECT_EQ(rows(),
            (Rows{category("003", "Bass"), category("000", "Empty"), category("002", "Pads"), "Loose Lead"}));
  EXPECT_FALSE(browser().hasUpRow());

  click(0);
  EXPECT_EQ(browser().getCurrentCategory().id, lib.bass);
  EXPECT_EQ(rows(), (Rows{up("Bass"), category("001", "Sub"), "Acid Bass", "Fat Bass"}));
  click(1);
  EXPECT_EQ(rows(), (Rows{up("Sub"), "Deep Sub"}));
  click(0);
  EXPECT_EQ(rows(), (Rows{up("Bass"), category("001", "Sub"), "Acid Bass", "Fat Bass"}));
  click(0);
  EXPECT_EQ(browser().getCurrentCategory().id, -1);
  EXPECT_EQ(rows().size(), 4u);
  EXPECT_EQ(browser().getSelectedRow(), -1);
}

// Another program holds the library: a list shown because the editor refreshed only glances at
// it (no wait, no box) and says so in a row; a click on that row asks, which may wait a moment
// and says when it still could not read; once the library is free a click lists it.
TEST_F(BrowserTest, ABusyLibraryIsShownInARowAndAskedForByAClick) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db().path().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
  f.boxes.clear();
  sendControlMessage(&browser(), ControlMessage{kMsgRefresh, 0, 0});
  f.idle();
  EXPECT_EQ(rows(), Rows{DatabaseBrowser::kBusyRowText});
  EXPECT_TRUE(f.boxes.entries().empty());

  click(0);
  EXPECT_EQ(rows(), Rows{DatabaseBrowser::kBusyRowText});
  ASSERT_EQ(f.boxes.entries().size(), 1u);
  EXPECT_NE(f.boxes.entries()[0].text.find("in use by another program"), std::string::npos);

  ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  click(0);
  EXPECT_EQ(rows(),
            (Rows{category("003", "Bass"), category("000", "Empty"), category("002", "Pads"), "Loose Lead"}));
  EXPECT_FALSE(browser().hasBusyRow());
}

TEST_F(BrowserTest, PresetsLoadIntoTheEditPatchAndTheArrowsStepThroughThem) {
  click(0);  // Bass
  click(3);
  EXPECT_STREQ(f.synth().getEditPatch().getName(), "Fat Bass");
  EXPECT_EQ(browser().getSelectedRow(), 3);
  EXPECT_EQ(f.frame()->getFocusView(), &browser());

  VstKeyCode down{};
  down.virt = kVirtKeyDown;
  const struct {
    uint8_t key;
    int row;
    const char* loaded;
  } keys[] = {{kVirtKeyDown, 2, "Acid Bass"}, {kVirtKeyUp, 3, "Fat Bass"}, {kVirtKeyRight, 2, "Acid Bass"}};
  for (const auto& k : keys) {
    VstKeyCode key{};
    key.virt = k.key;
    EXPECT_EQ(f.frame()->handleKeyDown(key), 1);
    f.idle();
    EXPECT_EQ(browser().getSelectedRow(), k.row);
    EXPECT_STREQ(f.synth().getEditPatch().getName(), k.loaded);
  }
  // Without a selected preset the keys pass.
  click(1);  // Sub: nothing selected there
  EXPECT_EQ(f.frame()->handleKeyDown(down), -1);
}

TEST_F(BrowserTest, CountsOfAThousandAndMoreKeepTheNameInPlace) {
  ASSERT_TRUE(db().addToItemCount(lib.empty, 1200));
  sendRefresh(&browser());
  EXPECT_TRUE(browser().isStale());
  f.idle();
  EXPECT_EQ(browser().text(1), category("999", "Empty"));
  EXPECT_EQ(DatabaseBrowser::categoryRow(LibraryItem{7, "-Odd \\ name", -1, 42}),
            category("042", "-Odd \\ name"));
}

TEST_F(BrowserTest, TheMenuOffersWhatTheRowAllows) {
  test::ListMenuAnswer menu;
  const Rows folderAll{"Keyword mode", "New Category", "Rename", "Delete"};
  const Rows folderPreset{"Keyword mode", "New Category", "(Rename)", "Delete"};
  const Rows folderNone{"Keyword mode", "New Category", "(Rename)", "(Delete)"};
  click(0, kRButton);
  EXPECT_EQ(menu.shown, folderAll);
  EXPECT_EQ(menu.at, rowPoint(kBrowserLeft, 0));
  EXPECT_EQ(menu.buttons & kRButton, kRButton);
  click(3, kRButton);
  EXPECT_EQ(menu.shown, folderPreset);
  click(6, kRButton);  // below the rows
  EXPECT_EQ(menu.shown, folderNone);
  click(0);  // into Bass: the up row offers neither
  click(0, kRButton);
  EXPECT_EQ(menu.shown, folderNone);
  click(1, kRButton);
  EXPECT_EQ(menu.shown, folderAll);

  menu.choice = DatabaseBrowser::kSwitchMode;
  click(2, kRButton);
  ASSERT_TRUE(test::commitEditBox(*f.frame(), "bass"));
  menu.choice = 0;
  click(1, kRButton);
  EXPECT_EQ(menu.shown, (Rows{"Folder mode", "(New Category)", "(Rename)", "Delete"}));
  click(5, kRButton);
  EXPECT_EQ(menu.shown, (Rows{"Folder mode", "(New Category)", "(Rename)", "(Delete)"}));
}

// While a row is dragged, the list under the pointer outlines where it would land: a category
// or the up row for a preset moved inside the browser (none over a row of its own category), the
// whole browser or a category for a program of the bank list, a program row for a preset.
TEST_F(BrowserTest, ADraggedRowShowsWhereItWouldLand) {
  using Marks = std::vector<std::pair<int, int>>;  // bank list, browser; each change once
  auto watch = [this](const CPoint& from, const CPoint& to) {
    Marks seen;
    std::deque<CPoint> path;
    for (int i = 1; i <= 8; ++i)
      path.emplace_back(from.h + (to.h - from.h) * i / 8, from.v + (to.v - from.v) * i / 8);
    CFrame& frame = *f.frame();
    frame.setPumpHook([&] {
      const std::pair<int, int> now{bank().getMarkedRow(), browser().getMarkedRow()};
      if (seen.empty() || seen.back() != now) seen.push_back(now);
      if (path.empty()) {
        frame.setPointerState(to, 0);
        return;
      }
      frame.setPointerState(path.front(), kLButton);
      path.pop_front();
    });
    frame.setPointerState(from, kLButton);
    frame.handleMouseDown(from, kLButton);
    frame.setPumpHook(nullptr);
    f.idle();
    return seen;
  };
  const int none = ScrollList::kNoMark;
  click(0);  // Bass: up, Sub, Acid Bass, Fat Bass
  // Fat Bass over Acid Bass (its own category: nothing), then onto Sub.
  EXPECT_EQ(watch(rowPoint(kBrowserLeft, 3), rowPoint(kBrowserLeft, 1)), (Marks{{none, none}, {none, 1}}));
  EXPECT_EQ(presetsIn(lib.sub), (Rows{"Deep Sub", "Fat Bass"}));
  EXPECT_EQ(browser().getMarkedRow(), none);
  // A program onto a preset row files into the category shown: the whole list.
  EXPECT_EQ(watch(rowPoint(kBankLeft, 2), rowPoint(kBrowserLeft, 2)),
            (Marks{{none, none}, {none, ScrollList::kWholeList}}));
  EXPECT_EQ(browser().getMarkedRow(), none);
  // A preset onto a program row loads there: the bank list shows it.
  EXPECT_EQ(watch(rowPoint(kBrowserLeft, 2), rowPoint(kBankLeft, 2)), (Marks{{none, none}, {2, none}}));
  EXPECT_EQ(bank().getMarkedRow(), none);
}

// While a row's menu is open the row is outlined, in the bank list as in the browser; a menu
// opened below the rows marks none. The mark goes with the menu.
TEST_F(BrowserTest, ARightClickedRowIsMarkedWhileItsMenuIsOpen) {
  test::ListMenuAnswer menu;
  std::vector<int> marks;
  menu.whileOpen = [&] { marks.push_back(bank().getMarkedRow()), marks.push_back(browser().getMarkedRow()); };
  test::PointerScript(*f.frame()).click(rowPoint(kBankLeft, 3), kRButton);
  click(2, kRButton);
  click(6, kRButton);  // below the rows
  const int none = ScrollList::kNoMark;
  EXPECT_EQ(marks, (std::vector<int>{3, none, none, 2, none, none}));
  EXPECT_EQ(bank().getMarkedRow(), none);
  EXPECT_EQ(browser().getMarkedRow(), none);
}

TEST_F(BrowserTest, CategoriesAreMadeRenamedAndDeleted) {
  test::ListMenuAnswer menu(DatabaseBrowser::kNewCategory);
  click(0);  // Bass
  click(2, kRButton);
  EXPECT_EQ(rows(), (Rows{up("Bass"), category("000", "(new category)"), category("001", "Sub"), "Acid Bass",
                          "Fat Bass"}));
  std::vector<DatabaseItem> children;
  ASSERT_TRUE(db().listSubcategories(lib.bass, children));
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].text, "(new category)");

  // The box covers the row's text; what is typed renames the category.
  menu.choice = DatabaseBrowser::kRename;
  click(1, kRButton);
  CView* box = f.frame()->getModalView();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->getViewSize(), CRect(kBrowserLeft + 3, kListTop + 11, kBrowserLeft + 137, kListTop + 18));
  ASSERT_TRUE(test::commitEditBox(*f.frame(), "Reese's"));
  f.idle();
  EXPECT_EQ(rows()[1], category("000", "Reese's"));

  // Deleting a preset, when the user agrees: the question names it, and without a Yes the
  // preset stays.
  menu.choice = DatabaseBrowser::kDelete;
  f.boxes.clear();
  click(3, kRButton);  // Acid Bass
  EXPECT_EQ(rows(),
            (Rows{up("Bass"), category("000", "Reese's"), category("001", "Sub"), "Acid Bass", "Fat Bass"}));
  ASSERT_EQ(f.boxes.entries().size(), 1u);
  EXPECT_EQ(f.boxes.entries()[0].kind, BoxKind::Confirm);
  EXPECT_NE(f.boxes.entries()[0].text.find("\"Acid Bass\""), std::string::npos);
  f.boxes.pushAnswer(BoxAnswer::Yes);
  click(3, kRButton);
  EXPECT_EQ(rows(), (Rows{up("Bass"), category("000", "Reese's"), category("001", "Sub"), "Fat Bass"}));
  // Then an empty category, then one with contents: its question can cancel the delete, and
  // Yes takes its presets along.
  click(1, kRButton);
  EXPECT_EQ(rows(), (Rows{up("Bass"), category("001", "Sub"), "Fat Bass"}));
  f.boxes.clear();
  f.boxes.pushAnswer(BoxAnswer::Cancel);
  click(1, kRButton);
  EXPECT_EQ(rows(), (Rows{up("Bass"), category("001", "Sub"), "Fat Bass"}));
  ASSERT_EQ(f.boxes.entries().size(), 1u);
  EXPECT_EQ(f.boxes.entries()[0].kind, BoxKind::QuestionCancel);
  f.boxes.pushAnswer(BoxAnswer::Yes);
  click(1, kRButton);
  EXPECT_EQ(rows(), (Rows{up("Bass"), "Fat Bass"}));
  click(0);
  EXPECT_EQ(rows()[0], category("001", "Bass"));
  // Nothing is deleted from the up row or below the rows.
  click(0);
  click(0, kRButton);
  click(5, kRButton);
  EXPECT_EQ(rows(), (Rows{up("Bass"), "Fat Bass"}));
}

// Escape in the keyword box leaves folder mode as it was; in a rename box it renames nothing.
TEST_F(BrowserTest, EscapeLeavesTheListAsItWas) {
  test::ListMenuAnswer menu(DatabaseBrowser::kSwitchMode);
  VstKeyCode escape;
  escape.virt = kVirtKeyEscape;
  click(0);  // Bass
  const Rows before = rows();
  click(2, kRButton);
  EXPECT_EQ(browser().getMode(), DatabaseBrowser::kKeywordMode);
  f.frame()->handleKeyDown(escape);
  f.idle();
  EXPECT_EQ(f.frame()->getModalView(), nullptr);
  EXPECT_EQ(browser().getMode(), DatabaseBrowser::kFolderMode);
  EXPECT_EQ(rows(), before);
  menu.choice = DatabaseBrowser::kRename;
  click(1, kRButton);
  ASSERT_NE(f.frame()->getModalView(), nullptr);
  VstKeyCode x;
  x.character = 'x';
  f.frame()->handleKeyDown(x);
  f.frame()->handleKeyDown(escape);
  f.idle();
  EXPECT_EQ(rows(), before);
}

TEST_F(BrowserTest, KeywordModeSearchesNamesAndKeywords) {
  test::ListMenuAnswer menu(DatabaseBrowser::kSwitchMode);
  click(0);  // Bass
  const CPoint press = rowPoint(kBrowserLeft, 2);
  click(2, kRButton);
  EXPECT_EQ(browser().getMode(), DatabaseBrowser::kKeywordMode);
  // The box is as large as a row's text, centred on the press.
  CView* box = f.frame()->getModalView();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->getViewSize(), CRect(kBrowserLeft + 3, press.v - 3, kBrowserLeft + 137, press.v + 4));
  ASSERT_TRUE(test::commitEditBox(*f.frame(), "pad"));
  f.idle();
  // The first row says that the list is a search, for what, and how many it found.
  EXPECT_EQ(rows(), (Rows{searching("pad", "2 presets"), "Glass Pad", "Warm Pad"}));
  EXPECT_EQ(browser().getCurrentCategory().id, -1);

  // Renaming in keyword mode edits the keyword.
  browser().setText("SHIMMER", 0);
  EXPECT_EQ(rows(), (Rows{searching("SHIMMER", "1 preset"), "Glass Pad"}));
  EXPECT_EQ(browser().getText(0), "SHIMMER");
  browser().setText("", 0);
  EXPECT_EQ(rows(), (Rows{searching("", "6 presets"), "Acid Bass", "Deep Sub", "Fat Bass", "Glass Pad",
                          "Loose Lead", "Warm Pad"}));
  browser().setText("100%_'", 0);
  EXPECT_EQ(rows(), Rows{searching("100%_'", "nothing found")});

  // A click loads (the search row itself does nothing); a refresh searches again.
  browser().setText("bass", 0);
  click(0);
  EXPECT_EQ(browser().getSelectedRow(), -1);
  click(2);
  EXPECT_STREQ(f.synth().getEditPatch().getName(), "Fat Bass");
  menu.choice = DatabaseBrowser::kDelete;
  click(0, kRButton);
  EXPECT_EQ(menu.shown, (Rows{"Folder mode", "(New Category)", "(Rename)", "(Delete)"}));
  EXPECT_EQ(rows(), (Rows{searching("bass", "2 presets"), "Acid Bass", "Fat Bass"}));
  f.boxes.pushAnswer(BoxAnswer::Yes);
  click(1, kRButton);
  EXPECT_EQ(rows(), (Rows{searching("bass", "1 preset"), "Fat Bass"}));
  EXPECT_EQ(browser().getSelectedRow(), 1);

  menu.choice = DatabaseBrowser::kSwitchMode;
  click(0, kRButton);
  EXPECT_EQ(browser().getMode(), DatabaseBrowser::kFolderMode);
  EXPECT_EQ(rows(),
            (Rows{category("002", "Bass"), category("000", "Empty"), category("002", "Pads"), "Loose Lead"}));
}

TEST_F(BrowserTest, DroppedFilesAreFiledUnderThePointer) {
  test::PresetFiles files(skin_.folder() / "drops");
  const std::string one = files.fxp("one.fxp", "One"), bankFile = files.fxb("many.fxb", "Many");
  f.boxes.clear();

  // A bank on the empty category: its 64 programs land there.
  f.frame()->handleFileDrop({bankFile}, rowPoint(kBrowserLeft, 1));
  f.idle();
  EXPECT_EQ(presetsIn(lib.empty).size(), 64u);
  EXPECT_EQ(rows()[1], category("064", "Empty"));

  // Inside Sub: on the up row the file goes to Bass, on a preset row to Sub itself.
  click(0);
  click(1);
  ASSERT_EQ(browser().getCurrentCategory().id, lib.sub);
  f.frame()->handleFileDrop({one}, rowPoint(kBrowserLeft, 0));
  f.idle();
  EXPECT_EQ(presetsIn(lib.bass), (Rows{"Acid Bass", "Fat Bass", "One"}));
  f.boxes.pushAnswer(BoxAnswer::Yes);  // the name is there already: file it again
  f.frame()->handleFileDrop({one, "readme.txt", ""}, rowPoint(kBrowserLeft, 1));
  f.idle();
  EXPECT_EQ(presetsIn(lib.sub), (Rows{"Deep Sub", "One"}));
  EXPECT_EQ(rows(), (Rows{up("Sub"), "Deep Sub", "One"}));
}

// A bank whose presets are in the library already asks once for the whole drop, and the answer
// holds for every one of them: No files none again, Yes files all again.
TEST_F(BrowserTest, ABankDroppedAgainAsksOnceForAllItsPresets) {
  test::PresetFiles files(skin_.folder() / "drops");
  const std::string bankFile = files.fxb("many.fxb", "Many");
  f.frame()->handleFileDrop({bankFile}, rowPoint(kBrowserLeft, 1));
  f.idle();
  ASSERT_EQ(presetsIn(lib.empty).size(), 64u);
  for (const BoxAnswer answer : {BoxAnswer::No, BoxAnswer::Yes}) {
    SCOPED_TRACE(answer == BoxAnswer::Yes ? "yes" : "no");
    f.boxes.clear();
    f.boxes.pushAnswer(answer);
    f.frame()->handleFileDrop({bankFile}, rowPoint(kBrowserLeft, 1));
    f.idle();
    const auto shown = f.boxes.entries();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, BoxKind::Question);
    EXPECT_EQ(shown[0].caption, "Morvo Error");
    EXPECT_EQ(shown[0].text, std::string(errorMessageText(MessageId::PresetAlreadyStored)) +
                                 "\nMany 00, Many 01, Many 02 and 61 more"
                                 "\n(one answer for all such presets of this drop)");
    EXPECT_EQ(presetsIn(lib.empty).size(), answer == BoxAnswer::Yes ? 128u : 64u);
  }
}

TEST_F(BrowserTest, PresetsMoveByDragInFolderModeOnly) {
  click(0);  // Bass: up, Sub, Acid Bass, Fat Bass
  // Onto its own row: nothing.
  drag(rowPoint(kBrowserLeft, 3), rowPoint(kBrowserLeft, 3).offset(30, 0));
  EXPECT_EQ(presetsIn(lib.bass), (Rows{"Acid Bass", "Fat Bass"}));
  // Onto a category row: into it.
  drag(rowPoint(kBrowserLeft, 3), rowPoint(kBrowserLeft, 1));
  EXPECT_EQ(presetsIn(lib.sub), (Rows{"Deep Sub", "Fat Bass"}));
  EXPECT_EQ(rows(), (Rows{up("Bass"), category("002", "Sub"), "Acid Bass"}));
  EXPECT_EQ(countOf(lib.bass), 3);
  drag(rowPoint(kBrowserLeft, 2), rowPoint(kBrowserLeft, 2).offset(0, 3));  // still its own row
  EXPECT_EQ(presetsIn(lib.bass), (Rows{"Acid Bass"}));
  // Onto the up row: into the parent, the root here.
  drag(rowPoint(kBrowserLeft, 2), rowPoint(kBrowserLeft, 0));
  EXPECT_EQ(presetsIn(-1), (Rows{"Acid Bass", "Loose Lead"}));
  EXPECT_EQ(countOf(lib.bass), 2);

  // In keyword mode a preset dragged onto another stays in its category.
  test::ListMenuAnswer menu(DatabaseBrowser::kSwitchMode);
  click(0, kRButton);
  ASSERT_TRUE(test::commitEditBox(*f.frame(), "pad"));
  f.idle();
  drag(rowPoint(kBrowserLeft, 1), rowPoint(kBrowserLeft, 2));
  EXPECT_EQ(presetsIn(lib.pads), (Rows{"Glass Pad", "Warm Pad"}));
  EXPECT_EQ(countOf(lib.pads), 2);
}

TEST_F(BrowserTest, ProgramsAndPresetsTradeWithTheBankList) {
  MyVsti& synth = f.synth();
  synth.setProgramNameAt(0, "First");
  synth.setProgramNameAt(2, "Second");
  // Program 0 plays with an edit: the edit patch is what is stored.
  synth.setParameter(param("Coarse4").index(), 0.625f);
  const float edited = synth.getEditPatch().getParameter(param("Coarse4"));

  drag(rowPoint(kBankLeft, 2), rowPoint(kBrowserLeft, 2));  // onto Pads
  drag(rowPoint(kBankLeft, 0), rowPoint(kBrowserLeft, 2));
  EXPECT_EQ(presetsIn(lib.pads), (Rows{"First", "Glass Pad", "Second", "Warm Pad"}));
  std::vector<DatabaseItem> found;
  ASSERT_TRUE(db().searchPresets("First", found));
  ASSERT_EQ(found.size(), 1u);
  Patch stored;
  ASSERT_TRUE(loadPreset(db(), found[0].id, stored));
  EXPECT_EQ(stored.getParameter(param("Coarse4")), edited);
  EXPECT_EQ(rows()[2], category("004", "Pads"));

  // A preset dropped on a row of the bank list loads into that program; on the current one it
  // plays at once.
  click(2);  // into Pads: up, First, Glass Pad, ...
  ASSERT_EQ(rows()[2], "Glass Pad");
  test::hostLog().calls.clear();
  drag(rowPoint(kBrowserLeft, 2), rowPoint(kBankLeft, 4));
  EXPECT_STREQ(synth.getBank().getProgram(4)->getName(), "Glass Pad");
  EXPECT_EQ(test::hostLog().count(vst::audioMasterUpdateDisplay), 1);  // the host lists it
  EXPECT_EQ(bank().text(4), "Glass Pad");
  EXPECT_EQ(synth.getProgram(), 0);
  drag(rowPoint(kBrowserLeft, 2), rowPoint(kBankLeft, 0));
  EXPECT_STREQ(synth.getEditPatch().getName(), "Glass Pad");
  EXPECT_STREQ(synth.getBank().getProgram(0)->getName(), "Glass Pad");
  EXPECT_EQ(bank().text(0), "Glass Pad");
  // Dragging a category or the up row carries nothing.
  drag(rowPoint(kBrowserLeft, 0), rowPoint(kBankLeft, 5));
  EXPECT_STRNE(synth.getBank().getProgram(5)->getName(), "Glass Pad");
}

// The bank list scrolled part of a row, its current program selected, one program with an empty
// name and one whose name begins with '-'; the browser at the root (an empty category in its own
// font), inside a category (the up row, a subcategory, a selected preset), and in keyword mode.
TEST_F(BrowserTest, GoldenImagesOfBothListsInEveryMode) {
  MyVsti& synth = f.synth();
  synth.setProgramNameAt(4, "");
  synth.setProgramNameAt(5, "-Lead");
  synth.setProgram(3);
  f.idle();
  bank().scrollBy(-5);
  EXPECT_TRUE(f.matchesGolden("lists_folder_root"));

  click(0);
  click(3);
  EXPECT_TRUE(f.matchesGolden("lists_folder_category"));

  test::ListMenuAnswer menu(DatabaseBrowser::kSwitchMode);
  click(0, kRButton);
  ASSERT_TRUE(test::commitEditBox(*f.frame(), "a"));
  f.idle();
  click(2);
  EXPECT_TRUE(f.matchesGolden("lists_keyword"));
}

}  // namespace
}  // namespace morvo
