#pragma once
// Fixtures of the list tests: a skin with the bank list (kTagBankList) and the database browser
// (kTagPresetLibrary, as in the default skin) side by side, eight rows of ten pixels each, drawn
// with the fixture fonts; a preset library to browse; preset files; and the geometry the pointer needs.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/MyVsti.h"
#include "core/PresetDatabase.h"
#include "editor/DatabaseBrowser.h"
#include "editor/EditorTags.h"
#include "editor/ScrollList.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/Patch.h"
#include "patch/blocks/StringBlock.h"
#include "platform/gui/CMenu.h"
#include "platform/gui/CTextEdit.h"
#include "tests/editor/ViewFixtures.h"

namespace morvo::test {

// clang-format off
inline constexpr CColor kRowPaper{28, 34, 44, 0};
inline constexpr CColor kRowEdge{48, 56, 70, 0};
inline constexpr CColor kSelectedPaper{40, 70, 110, 0};
inline constexpr CColor kRowInk{200, 205, 210, 0};
inline constexpr CColor kEmptyInk{120, 100, 90, 0};
// clang-format on

// The editor refreshes the bank name menu at kTagBankMenu, not the browser: nothing the editor
// reports changes the database.
inline constexpr long kBrowserTag = kTagPresetLibrary;
inline constexpr int kListTop = 4;
inline constexpr int kBankLeft = 4;
inline constexpr int kBrowserLeft = 156;
inline constexpr int kListRowHeight = 10;  // a label of 9 and a spacing of 1
inline constexpr int kListRows = 8;

// Row r's middle as the pointer gives it (frame coordinates), for a list whose top-left corner
// is at (left, kListTop) and that shows its first row at the top.
inline CPoint rowPoint(int left, int row) { return CPoint(left + 20, kListTop + row * kListRowHeight + 4); }

// The two lists in a frame of 310 x 92; `extra` adds or replaces keys of the shared "List"
// section (for instance ", evenScroll=1").
inline SkinFixture listSkin(const std::string& name, const std::string& extra = "") {
  SkinFixture skin = viewSkin(name, 310, 92);
  // The rows leave 10 pixels of the list's 150 to the bar and its gap.
  skin.bitmap("row.bmp", panelBmp(140, 9, kRowPaper, kRowEdge))
      .bitmap("row_sel.bmp", panelBmp(140, 9, kSelectedPaper, kInk))
      .bitmap("rowfont.bmp", fixtureFontBmp(kRowInk, kRowPaper))
      .bitmap("selfont.bmp", fixtureFontBmp(kInk, kSelectedPaper))
      .bitmap("emptyfont.bmp", fixtureFontBmp(kEmptyInk, kRowPaper))
      .ini(
          "List: width=150, height=9, hspace=3, vspace=1, font=selfont.bmp, fontDisabled=rowfont.bmp, "
          "background=row_sel.bmp, backgroundDisabled=row.bmp, nitems=8, spacing=1, scrollbarWidth=6, "
          "scrollbarPosition=1, scrollbarSpacing=4, scrollbarColor=101418, handleColor=8890A0, "
          "handleWidth=2" +
          extra)
      .ini("Bank: @=List, x=" + std::to_string(kBankLeft) + ", y=" + std::to_string(kListTop))
      .ini("Browser: @=List, x=" + std::to_string(kBrowserLeft) + ", y=" + std::to_string(kListTop) +
           ", fontEmptyCategory=emptyfont.bmp")
      .layout("BankScrollList Bank(" + std::to_string(kTagBankList) + ")")
      .layout("DatabaseBrowser Browser(" + std::to_string(kBrowserTag) + ")");
  return skin;
}

// The library the browser tests browse (ids in the order made, from 1):
//   Bass (1): Sub (3) with "Deep Sub"; "Fat Bass", "Acid Bass"
//   Empty (2)
//   Pads (4): "Warm Pad", "Glass Pad"
//   top level: "Loose Lead"
// The keywords of "Glass Pad" hold "shimmer".
struct Library {
  int bass = 1, empty = 2, sub = 3, pads = 4;
};

inline void namePatch(Patch& p, const char* name, const char* comment) {
  p.setName(name);
  if (auto* text = dynamic_cast<StringBlock*>(p.getBlock(block("PATCH_COMMENT1")))) text->setString(comment);
}

inline Library makeLibrary(const std::filesystem::path& folder) {
  const std::string path = (folder / "morvo.db").string();
  std::filesystem::remove(path);
  EXPECT_TRUE(PresetDatabase::createLibrary(path));
  PresetDatabase db;
  EXPECT_TRUE(db.open(path));
  Library lib;
  EXPECT_TRUE(db.addCategory(-1, "Bass"));
  EXPECT_TRUE(db.addCategory(-1, "Empty"));
  EXPECT_TRUE(db.addCategory(lib.bass, "Sub"));
  EXPECT_TRUE(db.addCategory(-1, "Pads"));
  const struct {
    const char* name;
    int category;
    const char* comment;
  } presets[] = {{"Deep Sub", lib.sub, ""},  {"Fat Bass", lib.bass, ""},         {"Acid Bass", lib.bass, ""},
                 {"Warm Pad", lib.pads, ""}, {"Glass Pad", lib.pads, "shimmer"}, {"Loose Lead", -1, ""}};
  for (const auto& p : presets) {
    Patch patch;
    namePatch(patch, p.name, p.comment);
    EXPECT_TRUE(storePreset(db, patch, p.category)) << p.name;
  }
  return lib;
}

// Files to drop: ".fxp" files of one named program each, and an ".fxb" file whose programs are
// named "<prefix> 00" .. "<prefix> 63", written by a synthesizer of their own.
class PresetFiles {
 public:
  explicit PresetFiles(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_);
  }
  std::string fxp(const std::string& file, const char* programName) {
    MyVsti& s = maker();
    s.setProgramNameAt(s.getProgram(), programName);
    const std::string path = (folder_ / file).string();
    EXPECT_TRUE(s.writePatchFile(path.c_str()));
    return path;
  }
  std::string fxb(const std::string& file, const std::string& prefix) {
    MyVsti& s = maker();
    for (int i = 0; i < kNumPrograms; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%s %02d", prefix.c_str(), i);
      s.setProgramNameAt(i, name);
    }
    const std::string path = (folder_ / file).string();
    std::FILE* out = std::fopen(path.c_str(), "wb+");
    EXPECT_NE(out, nullptr);
    if (out) {
      EXPECT_TRUE(s.writeBankFile(out));
      std::fclose(out);
    }
    return path;
  }

 private:
  MyVsti& maker() {
    if (!maker_) maker_ = std::make_unique<MyVsti>(recordingHost);
    return *maker_;
  }
  std::filesystem::path folder_;
  std::unique_ptr<MyVsti> maker_;
};

// The rows of a list as they are now.
inline std::vector<std::string> rowsOf(ScrollList& list) {
  list.ensureRows();
  std::vector<std::string> rows;
  for (int i = 0; i < list.size(); ++i) rows.push_back(list.text(i));
  return rows;
}

// Answers the next menus with `choice` and keeps the shown items: "Rename" for an item one can
// choose, "(Rename)" for a greyed one.
class ListMenuAnswer {
 public:
  explicit ListMenuAnswer(int choice = 0) : choice(choice) {
    PopupMenu::setChooser([this](const CMenu& m, CFrame*, const CPoint& p, int b) {
      shown.clear();
      for (int i = 0; i < m.count(); ++i) {
        const CMenu::Item& item = m.item(i);
        shown.push_back((item.flags & kMenuGrayed) ? "(" + item.text + ")" : item.text);
      }
      at = p;
      buttons = b;
      ++opened;
      if (whileOpen) whileOpen();
      return this->choice;
    });
  }
  ~ListMenuAnswer() { PopupMenu::setChooser(nullptr); }
  int choice;
  // Runs while each menu is open.
  std::function<void()> whileOpen;
  int opened = 0;
  int buttons = 0;
  CPoint at;
  std::vector<std::string> shown;
};

// Types `text` into the edit box that is open now (replacing its text) and ends the edit.
inline bool commitEditBox(CFrame& frame, const std::string& text) {
  auto* box = dynamic_cast<CTextEdit*>(frame.getModalView());
  if (!box) return false;
  box->setText(text.c_str());
  VstKeyCode enter{};
  enter.virt = kVirtKeyReturn;
  frame.handleKeyDown(enter);
  return true;
}

}  // namespace morvo::test
