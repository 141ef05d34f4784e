#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editor/ScrollList.h"
#include "engine/waves/WavetableArchive.h"
#include "patch/Patch.h"
#include "tests/editor/FakeEditorModel.h"
#include "tests/editor/ListFixtures.h"

namespace morvo {
namespace {

namespace fs = std::filesystem;
using test::EditorFixture;
using test::FakeEditor;
using test::kBankLeft;
using test::kBrowserLeft;
using test::kListTop;
using test::rowPoint;
using test::SkinFixture;

template <class Fixture>
BankScrollList* bankList(Fixture& f) {
  return f.editor()->template findControlAs<BankScrollList>(kTagBankList);
}
DatabaseBrowser* browser(EditorFixture& f) {
  return f.editor()->findControlAs<DatabaseBrowser>(test::kBrowserTag);
}

VstKeyCode arrow(uint8_t virt) {
  VstKeyCode k{};
  k.virt = virt;
  return k;
}

// Eight rows of ten pixels over 64 programs: the bar spans x 140..146 of the list and y 0..79, its
// handle track is inset by 2, the handle is 8 * 75 / 64 = 9 pixels high, and the handle travels
// 77 * 8 * position / (80 * 64) pixels.
TEST(ScrollList, ScrollsByPixelsWithinTheRows) {
  const struct {
    bool even;
    int start;
    int step;
    int position;
    int first;
    int offset;
  } cases[] = {
      {false, 0, 25, 25, 2, -5},     {false, 25, -30, 0, 0, 0}, {false, 0, 1000, 560, 56, 0},
      {false, 560, -1, 559, 55, -9}, {false, 0, 3, 3, 0, -3},   {true, 0, 3, 4, 0, -4},
      {true, 10, -3, 6, 0, -6},      {true, 10, 2, 12, 1, -2},  {true, 10, -2, 6, 0, -6},
      {true, 10, -1, 8, 0, -8},      {true, 0, 0, 0, 0, 0},
  };
  for (const bool even : {false, true}) {
    FakeEditor f(test::listSkin(even ? "scroll_even" : "scroll_plain", even ? ", evenScroll=1" : ""));
    BankScrollList* list = bankList(f);
    ASSERT_NE(list, nullptr);
    list->ensureRows();
    ASSERT_EQ(list->size(), 64);
    ASSERT_TRUE(list->isBarShown());
    EXPECT_EQ(list->getBarRect(), CRect(140, 0, 146, 79));
    EXPECT_EQ(list->getHandleRect(), CRect(142, 2, 144, 11));
    for (const auto& c : cases) {
      if (c.even != even) continue;
      list->scrollBy(-100000);
      list->scrollBy(c.start);
      ASSERT_EQ(list->getScrollPosition(), c.start);
      EXPECT_TRUE(list->scrollBy(c.step));
      EXPECT_EQ(list->getScrollPosition(), c.position) << c.start << " + " << c.step;
      EXPECT_EQ(list->getFirstRow(), c.first) << c.start << " + " << c.step;
      EXPECT_EQ(list->getPixelOffset(), c.offset) << c.start << " + " << c.step;
      EXPECT_EQ(list->getHandleRect().top, 2 + 77 * 8 * c.position / (80 * 64));
    }
    // At the end the handle stays on the bar.
    list->scrollBy(100000);
    EXPECT_EQ(list->getHandleRect(), CRect(142, 69, 144, 78));

    // A locked list does not move.
    list->setScrollLocked(true);
    EXPECT_FALSE(list->scrollBy(-10));
    EXPECT_FALSE(list->scrollScaled(-10));
    EXPECT_EQ(list->getScrollPosition(), 560);
    list->setScrollLocked(false);
  }
}

TEST(ScrollList, AShortOrEmptyListDoesNotScroll) {
  // The browser with no library has no rows at all; with the library its root shows four.
  SkinFixture skin = test::listSkin("scroll_short");
  EditorFixture empty(skin);
  DatabaseBrowser* none = browser(empty);
  none->ensureRows();
  EXPECT_EQ(none->size(), 0);
  EXPECT_FALSE(none->scrollBy(10));
  EXPECT_FALSE(none->isBarShown());

  test::makeLibrary(skin.folder());
  EditorFixture f(skin);
  DatabaseBrowser* root = browser(f);
  root->ensureRows();
  EXPECT_EQ(root->size(), 4);
  EXPECT_FALSE(root->isBarShown());
  root->scrollBy(10);
  test::PointerScript(*f.frame()).wheel(rowPoint(kBrowserLeft, 1), -1.0f);
  EXPECT_EQ(root->getScrollPosition(), 0);
}

// A wheel notch is ten pixels, scaled by rows / visible rows: 80 pixels over 64 rows in 8.
TEST(ScrollList, AWheelNotchScrollsEightyPixels) {
  FakeEditor f(test::listSkin("scroll_wheel"));
  BankScrollList* list = bankList(f);
  test::PointerScript pointer(*f.frame());
  const CPoint over = rowPoint(kBankLeft, 3);
  const struct {
    float distance;
    int position;
  } notches[] = {{-1.0f, 80}, {-1.0f, 160}, {1.0f, 80}, {1.0f, 0}, {1.0f, 0}, {-0.25f, 2}, {-7.0f, 560}};
  for (const auto& n : notches) {
    pointer.wheel(over, n.distance);
    EXPECT_EQ(list->getScrollPosition(), n.position) << n.distance;
  }
}

TEST(ScrollList, PointsBetweenRowsHitNoRow) {
  FakeEditor f(test::listSkin("scroll_rows"));
  BankScrollList* list = bankList(f);
  list->ensureRows();
  // The text is 7 pixels high in rows of 10: the last two pixels of a row lie between rows.
  const struct {
    int position;
    int y;
    int row;
  } cases[] = {{0, 0, 0},  {0, 7, 0},  {0, 8, -1},  {0, 9, -1}, {0, 10, 1},    {0, 77, 7},
               {25, 0, 2}, {25, 2, 2}, {25, 3, -1}, {25, 5, 3}, {560, 79, -1}, {560, 70, 63}};
  for (const auto& c : cases) {
    list->scrollBy(-100000);
    list->scrollBy(c.position);
    EXPECT_EQ(list->rowAt(CPoint(20, c.y)), c.row) << c.position << " at " << c.y;
  }
}

TEST(ScrollList, TheHandleDragsAndTheBarPages) {
  FakeEditor f(test::listSkin("scroll_handle"));
  BankScrollList* list = bankList(f);
  list->ensureRows();
  test::PointerScript pointer(*f.frame());
  const int barX = kBankLeft + 143;

  // Two moves of five pixels, each scaled by 8.
  pointer.drag(CPoint(barX, kListTop + 6), CPoint(barX, kListTop + 16), 2);
  EXPECT_EQ(list->getScrollPosition(), 80);
  EXPECT_EQ(list->getSelectedRow(), 0);  // a handle drag selects nothing

  // A click beside the handle pages toward it by 25 pixels while the button is held.
  pointer.click(CPoint(barX, kListTop + 70));
  EXPECT_EQ(list->getScrollPosition(), 105);
  pointer.click(CPoint(barX, kListTop + 1));
  EXPECT_EQ(list->getScrollPosition(), 80);
  // On the handle (extended by its inset) paging stops at once.
  const CRect handle = list->getHandleRect();
  pointer.click(CPoint(barX, kListTop + handle.bottom + 1));
  EXPECT_EQ(list->getScrollPosition(), 80);
}

// The bar stands left or right of the rows; the skin's divisors are never below 1.
TEST(ScrollList, TheSkinPlacesBarAndRows) {
  const struct {
    const char* extra;
    CRect bar;
    CRect text;
    int rowHeight;
    int rows;
  } cases[] = {
      {"", CRect(140, 0, 146, 79), CRect(3, 1, 137, 8), 10, 8},
      {", scrollbarPosition=0", CRect(3, 0, 9, 79), CRect(16, 1, 150, 8), 10, 8},
      {", nitems=0", CRect(140, 0, 146, 9), CRect(3, 1, 137, 8), 10, 1},
      {", height=0, spacing=0, vspace=0", CRect(140, 0, 146, 7), CRect(3, 0, 137, 0), 1, 8},
  };
  int n = 0;
  for (const auto& c : cases) {
    FakeEditor f(test::listSkin(std::string("scroll_skin").append(1, char('0' + n++)), c.extra));
    BankScrollList* list = bankList(f);
    list->ensureRows();
    EXPECT_EQ(list->getBarRect(), c.bar) << c.extra;
    EXPECT_EQ(list->rowTextRect(0), c.text) << c.extra;
    EXPECT_EQ(list->getRowHeight(), c.rowHeight) << c.extra;
    EXPECT_EQ(list->getVisibleRows(), c.rows) << c.extra;
    EXPECT_EQ(list->getViewSize().height(), c.rowHeight * c.rows) << c.extra;
    // Every interaction still works on the smallest geometry.
    test::PointerScript pointer(*f.frame());
    pointer.wheel(CPoint(kBankLeft + 20, kListTop), -1.0f);
    EXPECT_GT(list->getScrollPosition(), 0) << c.extra;
    pointer.click(CPoint(kBankLeft + 20, kListTop));
    f.idle();
  }
}

// ---- The bank list

TEST(BankScrollList, ShowsEveryProgramAndFollowsTheCurrentOne) {
  EditorFixture f(test::listSkin("bank_rows"));
  MyVsti& synth = f.synth();
  synth.setProgramNameAt(3, "");
  synth.setProgramNameAt(4, "-Lead");
  BankScrollList* list = bankList(f);
  f.idle();
  const std::vector<std::string> rows = test::rowsOf(*list);
  ASSERT_EQ(rows.size(), 64u);
  for (int p = 0; p < 64; ++p) {
    char name[32] = {};
    synth.getProgramNameIndexed(0, p, name);
    EXPECT_EQ(rows[std::size_t(p)], name) << p;
  }
  EXPECT_EQ(rows[3], "");
  EXPECT_EQ(rows[4], "-Lead");
  EXPECT_EQ(list->getSelectedRow(), synth.getProgram());

  // A refresh only marks the rows stale; drawing rebuilds them.
  synth.getBank().setProgramName(7, "Quietly");
  sendRefresh(list);
  EXPECT_TRUE(list->isStale());
  EXPECT_NE(list->text(7), "Quietly");
  f.idle();
  EXPECT_FALSE(list->isStale());
  EXPECT_EQ(list->text(7), "Quietly");

  // A program change on another thread (a MIDI program change) reaches the list at the next idle,
  // and the list scrolls so that the selection keeps its place.
  std::thread([&] { synth.setProgram(40); }).join();
  EXPECT_EQ(list->getSelectedRow(), 0);
  f.idle();
  EXPECT_EQ(list->getSelectedRow(), 40);
  EXPECT_EQ(list->getFirstRow(), 40);
}

TEST(BankScrollList, ClicksAndArrowKeysChooseThePrograms) {
  EditorFixture f(test::listSkin("bank_clicks"));
  MyVsti& synth = f.synth();
  BankScrollList* list = bankList(f);
  f.idle();
  test::PointerScript pointer(*f.frame());

  pointer.click(rowPoint(kBankLeft, 2));
  f.idle();
  EXPECT_EQ(synth.getProgram(), 2);
  EXPECT_EQ(list->getSelectedRow(), 2);
  EXPECT_EQ(list->getScrollPosition(), 0);  // the program change does not scroll the list
  EXPECT_EQ(f.frame()->getFocusView(), list);

  // Between two rows: nothing.
  pointer.click(CPoint(kBankLeft + 20, kListTop + 4 * 10 + 8));
  f.idle();
  EXPECT_EQ(synth.getProgram(), 2);
  EXPECT_EQ(list->getSelectedRow(), 2);

  const struct {
    uint8_t key;
    int program;
  } keys[] = {{kVirtKeyDown, 3}, {kVirtKeyUp, 2},  {kVirtKeyLeft, 1},
              {kVirtKeyUp, 0},   {kVirtKeyUp, 63}, {kVirtKeyRight, 0}};
  for (const auto& k : keys) {
    EXPECT_EQ(f.frame()->handleKeyDown(arrow(k.key)), 1);
    f.idle();
    EXPECT_EQ(synth.getProgram(), k.program);
    EXPECT_EQ(list->getSelectedRow(), k.program);
  }
  VstKeyCode other{};
  other.character = 'a';
  EXPECT_EQ(f.frame()->handleKeyDown(other), -1);
}

TEST(BankScrollList, DroppedFilesFillTheProgramsFromTheRow) {
  SkinFixture skin = test::listSkin("bank_drops");
  EditorFixture f(skin);
  MyVsti& synth = f.synth();
  test::PresetFiles files(skin.folder() / "drops");
  const std::string one = files.fxp("one.fxp", "One"), two = files.fxp("two.FXP", "Two"),
                    three = files.fxp("three.fxp", "Three");
  const std::string bank = files.fxb("bank.fxb", "Banked"), bank2 = files.fxb("bank2.FXB", "Other");
  test::writeFile(skin.folder() / "drops" / "broken.fxp", std::string(80, 'x'));
  const std::string broken = (skin.folder() / "drops" / "broken.fxp").string();
  BankScrollList* list = bankList(f);
  f.idle();
  list->scrollBy(560);  // rows 56..63 show
  const CPoint row62 = rowPoint(kBankLeft, 62 - 56);
  auto name = [&](int p) {
    char text[32] = {};
    synth.getProgramNameIndexed(0, p, text);
    return std::string(text);
  };

  // The third file lands in program 0, the current one, which plays it at once.
  synth.getEditPatch().setParameter(param("Coarse4"), 0.375f);
  f.frame()->handleFileDrop({one, two, three}, row62);
  f.idle();
  EXPECT_EQ(name(62), "One");
  EXPECT_EQ(name(63), "Two");
  EXPECT_EQ(name(0), "Three");
  EXPECT_EQ(list->text(62), "One");
  EXPECT_STREQ(synth.getEditPatch().getName(), "Three");
  EXPECT_EQ(synth.getProgram(), 0);
  EXPECT_NE(synth.getEditPatch().getParameter(param("Coarse4")), 0.375f);
  // So the bank written next holds the dropped program, not the edit before it.
  synth.storeProgram(0);
  EXPECT_STREQ(synth.getBank().getProgram(0)->getName(), "Three");

  // A file that does not load still takes its place; other names are passed over.
  synth.setProgramNameAt(63, "Kept");
  f.frame()->handleFileDrop({two, broken, "notes.txt", "", one}, row62);
  f.idle();
  EXPECT_EQ(name(62), "Two");
  EXPECT_EQ(name(63), "Kept");
  EXPECT_EQ(name(0), "One");

  // Two banks do nothing; one bank replaces the bank, but the programs dropped above are not
  // saved to a file: only when the user says so, and the question names the bank.
  const std::string before = name(10);
  f.frame()->handleFileDrop({bank, bank2}, row62);
  f.idle();
  EXPECT_EQ(name(10), before);
  f.boxes.clear();
  f.frame()->handleFileDrop({bank2}, row62);
  f.idle();
  EXPECT_EQ(name(10), before);
  ASSERT_EQ(f.boxes.entries().size(), 1u);
  EXPECT_EQ(f.boxes.entries()[0].kind, BoxKind::Confirm);
  EXPECT_NE(f.boxes.entries()[0].text.find("\"bank2\""), std::string::npos);
  f.boxes.pushAnswer(BoxAnswer::Yes);
  f.frame()->handleFileDrop({bank2}, row62);
  f.idle();
  EXPECT_EQ(name(10), "Other 10");
  EXPECT_EQ(list->text(10), "Other 10");

  // Below the last row nothing happens.
  list->scrollBy(-1000);
  f.frame()->handleFileDrop({bank}, CPoint(kBankLeft + 20, kListTop + 79));
  f.idle();
  EXPECT_EQ(name(10), "Other 10");
}

TEST(BankScrollList, DraggingRowFiveOntoNineExchangesThePrograms) {
  EditorFixture f(test::listSkin("bank_drag"));
  MyVsti& synth = f.synth();
  BankScrollList* list = bankList(f);
  f.idle();
  test::PointerScript pointer(*f.frame());
  for (int p = 0; p < 12; ++p) synth.setProgramNameAt(p, std::string("P").append(std::to_string(p)).c_str());

  // Rows 3..10 show.
  list->scrollBy(30);
  auto at = [&](int row) { return rowPoint(kBankLeft, row - 3); };

  // Program 5 plays, with an edit not yet stored: both travel to 9.
  pointer.click(at(5));
  synth.setParameter(param("Coarse4").index(), 0.625f);
  const float edited = synth.getEditPatch().getParameter(param("Coarse4"));
  ASSERT_NE(synth.getBank().getProgram(5)->getParameter(param("Coarse4")), edited);
  pointer.drag(at(5), at(9));
  f.idle();
  EXPECT_STREQ(synth.getBank().getProgram(5)->getName(), "P9");
  EXPECT_STREQ(synth.getBank().getProgram(9)->getName(), "P5");
  EXPECT_EQ(list->text(5), "P9");
  EXPECT_EQ(list->text(9), "P5");
  EXPECT_EQ(synth.getProgram(), 9);
  EXPECT_EQ(list->getSelectedRow(), 9);
  EXPECT_STREQ(synth.getEditPatch().getName(), "P5");
  EXPECT_EQ(synth.getEditPatch().getParameter(param("Coarse4")), edited);
  EXPECT_EQ(list->getScrollPosition(), 30);

  // Two programs the current one is not among: only they change places.
  pointer.drag(at(4), at(3));
  f.idle();
  EXPECT_EQ(list->text(4), "P3");
  EXPECT_EQ(list->text(3), "P4");
  EXPECT_EQ(synth.getProgram(), 9);

  // Onto itself, or between rows: nothing.
  pointer.drag(at(6), at(6).offset(40, 0));
  pointer.drag(at(6), CPoint(kBankLeft + 20, kListTop + 38));
  f.idle();
  EXPECT_EQ(list->text(6), "P6");
  EXPECT_EQ(list->text(7), "P7");
}

TEST(BankScrollList, TheRightButtonOpensTheBankMenuAndRenamesInPlace) {
  EditorFixture f(test::listSkin("bank_menu"));
  MyVsti& synth = f.synth();
  BankScrollList* list = bankList(f);
  f.idle();
  test::ListMenuAnswer menu(BankMenu::kRename);
  test::PointerScript pointer(*f.frame());

  pointer.click(rowPoint(kBankLeft, 3), kRButton);
  EXPECT_EQ(menu.opened, 1);
  EXPECT_EQ(menu.shown.size(), 13u);
  EXPECT_EQ(menu.at, rowPoint(kBankLeft, 3));
  // The box covers the row's text, in frame coordinates.
  CView* box = f.frame()->getModalView();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->getViewSize(), CRect(kBankLeft + 3, kListTop + 31, kBankLeft + 137, kListTop + 38));
  ASSERT_TRUE(test::commitEditBox(*f.frame(), "Renamed"));
  f.idle();
  EXPECT_STREQ(synth.getBank().getProgram(3)->getName(), "Renamed");
  EXPECT_EQ(list->text(3), "Renamed");
  EXPECT_EQ(synth.getProgram(), 0);  // renaming does not switch

  // Clear, on program 6, asks first; the menu's change refreshes the list.
  synth.setProgramNameAt(6, "Soon gone");
  menu.choice = BankMenu::kClear;
  pointer.click(rowPoint(kBankLeft, 6), kRButton);
  f.idle();
  EXPECT_EQ(list->text(6), "Soon gone");
  f.boxes.pushAnswer(BoxAnswer::Yes);
  pointer.click(rowPoint(kBankLeft, 6), kRButton);
  f.idle();
  EXPECT_NE(list->text(6), "Soon gone");

  // Outside every row no menu opens.
  menu.opened = 0;
  pointer.click(CPoint(kBankLeft + 20, kListTop + 9), kRButton);
  EXPECT_EQ(menu.opened, 0);
}

// A rename box over a row ends when the program changes (the host's, or MIDI's on the audio
// thread), when the page changes or when the list scrolls: what was typed goes to the program
// the box was opened for, and no box is left over another program's row.
TEST(BankScrollList, ARenameEndsWhenItsRowNoLongerShowsItsProgram) {
  EditorFixture f(test::listSkin("bank_rename_ends"));
  MyVsti& synth = f.synth();
  BankScrollList* list = bankList(f);
  f.idle();
  test::ListMenuAnswer menu(BankMenu::kRename);
  test::PointerScript pointer(*f.frame());
  const struct {
    const char* name;
    std::function<void()> change;
    int current;  // afterwards
  } cases[] = {
      {"the host switches programs", [&] { synth.setProgram(5); }, 5},
      {"a MIDI program change",
       [&] {
         std::thread([&] { synth.setProgram(6); }).join();
         f.idle();
       },
       6},
      {"another page", [&] { f.editor()->showPage(2); }, 6},
      {"the list scrolls", [&] { list->scrollBy(20); }, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    list->scrollBy(-1000);
    synth.setProgramNameAt(3, "Three");
    pointer.click(rowPoint(kBankLeft, 3), kRButton);
    auto* box = dynamic_cast<EditBox*>(f.frame()->getModalView());
    ASSERT_NE(box, nullptr);
    box->setText("Typed");
    c.change();
    f.idle();
    EXPECT_EQ(EditBox::openIn(f.frame()), nullptr);
    EXPECT_EQ(f.frame()->getModalView(), nullptr);
    EXPECT_STREQ(synth.getBank().getProgram(3)->getName(), "Typed");
    EXPECT_EQ(synth.getProgram(), c.current);
    EXPECT_STRNE(synth.getEditPatch().getName(), "Typed");
  }
}

// ---- The information page

TEST(InfoScrollList, ReadsTheInformationPage) {
  SkinFixture skin = test::listSkin("info_page");
  skin.ini("Info: @=List, x=4, y=4").layout("InfoScrollList Info(" + std::to_string(kTagInfoList) + ")");
  const fs::path waves = skin.folder() / "waves";
  fs::create_directories(waves / "External");
  {
    VfsArchive archive;
    ASSERT_EQ(archive.mount((waves / "factory.vfs").string(), VfsArchive::kCreate), kWaveOk);
    const std::string list = "Sine\nC0-G10|tone.raw|60|0|0\n";
    const auto* bytes = reinterpret_cast<const uint8_t*>(list.data());
    ASSERT_EQ(archive.addEntry("Single Cycle\\Sine", bytes, list.size(), 0, true), kWaveOk);
    ASSERT_EQ(archive.addEntry("Single Cycle\\Saw", bytes, list.size(), 0, true), kWaveOk);
    ASSERT_EQ(archive.addEntry("Hidden", bytes, list.size(), 0, false), kWaveOk);
  }
  test::writeFile(waves / "External" / "alpha.txt", "Alpha\nC0-G10|a.wav|60|0|0\n");
  test::makeLibrary(skin.folder());
  EditorFixture f(skin);
  auto* info = f.editor()->findControlAs<InfoScrollList>(kTagInfoList);
  ASSERT_NE(info, nullptr);
  f.idle();
  EXPECT_EQ(test::rowsOf(*info), (std::vector<std::string>{
                                     "Morvo 2.03",
                                     std::string(77, '-'),
                                     "VST plugin technology by Steinberg Media Technologies ag.",
                                     "Included waveforms",
                                     "   factory.vfs: 2 waveforms",
                                     "   External waves: 1 waveforms",
                                     "Number of presets in database: 6",
                                     std::string("Setup path: ").append(skin.folder().string()).append("/"),
                                     "for more presets, waveforms, skins and tutorials",
                                 }));

  // A line can be selected; dragging it rearranges nothing.
  test::PointerScript pointer(*f.frame());
  pointer.click(rowPoint(4, 3));
  EXPECT_EQ(info->getSelectedRow(), 3);
  pointer.drag(rowPoint(4, 0), rowPoint(4, 2));
  EXPECT_EQ(info->text(0), "Morvo 2.03");
  EXPECT_EQ(info->getKind(), kDragInfoRow);
}

}  // namespace
}  // namespace morvo
