/*
 * Checks how skin settings turn a skin's "skin.ini" into named sections of key/value strings and
 * how those strings are read back as text, integers, colours, file paths, bitmaps and fonts. Each
 * test starts from an empty shared section store, which `SetUp` clears. `load` then writes a fresh
 * install folder and builds a `SkinSettings` on it that reads the file through `loadIfFirst`. The
 * bitmap test also follows the shared bitmap and font caches, which live as long as at least one
 * editor is alive.
 */
#include <gtest/gtest.h>

#include <climits>

#include "editor/BitmapFont.h"
#include "editor/SkinSettings.h"
#include "tests/editor/SkinTestSupport.h"
#include "tests/gui/BmpTestData.h"

namespace morvo {
namespace {

using test::makeSkinFolder;

class SkinIni : public ::testing::Test {
 protected:
  // The section store is shared by every `SkinSettings`, so clearing it here keeps one test's
  // sections out of the next.
  void SetUp() override { skinSections().clear(); }

  // Loads `ini` and answers look-ups through a fresh editor's settings.
  SkinSettings& load(const std::string& ini) {
    // The folder and the settings are kept as members, so the reference that is returned stays
    // valid for the whole test body.
    folder_ = makeSkinFolder("skin", ini);
    settings_ = std::make_unique<SkinSettings>(folder_);
    settings_->loadIfFirst();
    return *settings_;
  }

  std::filesystem::path folder_;
  std::unique_ptr<SkinSettings> settings_;
};

TEST_F(SkinIni, LinesSectionsAndItems) {
  // The value is longer than one read of a line can hold, so part of the line spills over, as
  // checked at the end.
  const std::string longValue(600, 'v');
  auto& s = load(
      "; comment: a=1\n"
      " ; Lead: x=1\n"       // not a comment: a section named ";  Lead"
      "Bare section name\n"  // no ':' -> ignored
      "Twice: a=1, b=2\n"
      "Twice: c=3\n"  // replaces, does not merge
      "Base: x=1, y=2, z=3\n"
      "Derived: @=Base, x=9\n"
      "Override: x=5, @=Base\n"  // the copied x wins
      "Early: @=Later, w=1\n"    // Later is not stored yet
      "Later: q=1\n"
      "Self: a=1\n"
      "Self: @=Self, b=2\n"  // its own earlier definition
      "  Spaced \t:  key one = value = two ,empty=, =nokey, noequals\r\n"
      "Long: k=" +
      longValue +
      "\n"
      "Last: end=yes");  // no line end
  EXPECT_EQ(s.getString("; Lead", "x"), "1");
  EXPECT_EQ(s.getString("Bare section name", "a"), "");
  // The second "Twice" line replaces the whole section, so "a" from the first line is gone.
  EXPECT_EQ(s.getString("Twice", "a"), "");
  EXPECT_EQ(s.getString("Twice", "c"), "3");
  EXPECT_EQ(s.getString("Derived", "x"), "9");
  EXPECT_EQ(s.getString("Derived", "z"), "3");
  // Items are applied in order, so the "x" copied from "Base" by the later "@" overwrites the
  // "x=5" set before it.
  EXPECT_EQ(s.getString("Override", "x"), "1");
  // "@" copies only sections that are already stored when the line is read, so nothing defined
  // later reaches "Early".
  EXPECT_EQ(s.getString("Early", "q"), "");
  EXPECT_EQ(s.getString("Early", "w"), "1");
  // "@=Self" copies the earlier "Self" before the new line replaces it, so both "a" and "b"
  // survive.
  EXPECT_EQ(s.getString("Self", "a"), "1");
  EXPECT_EQ(s.getString("Self", "b"), "2");
  // Keys and values are trimmed, "\r" included, and only the first "=" splits an item, so the
  // value keeps its inner "=".
  EXPECT_EQ(s.getString("Spaced", "key one"), "value = two");
  EXPECT_EQ(s.getString("Spaced", "empty"), "");
  EXPECT_EQ(s.getString("Spaced", ""), "nokey");
  EXPECT_EQ(s.getString("Spaced", "noequals"), "");
  EXPECT_EQ(s.getString("Last", "end"), "yes");
  // 511 characters at a time: the rest of the long line is a line of its own, without ':'.
  EXPECT_EQ(s.getString("Long", "k").size(), 511u - 8u);
  EXPECT_EQ(s.getString("Missing", "x"), "");
}

TEST_F(SkinIni, LaterLoadsReplaceSectionsAndKeepOthers) {
  // A private store is used instead of the shared one, so loads can be chained on it directly.
  SkinSections store;
  const auto dir = test::makeTempDir("ini");
  test::writeFile(dir / "a.ini", std::string("A: x=1\nB: y=2\n"));
  test::writeFile(dir / "b.ini", std::string("A: z=3\n"));
  ASSERT_TRUE(loadSkinIni(dir / "a.ini", store));
  ASSERT_TRUE(loadSkinIni(dir / "b.ini", store));
  // A missing file reports failure and does not disturb what was loaded before.
  EXPECT_FALSE(loadSkinIni(dir / "missing.ini", store));
  EXPECT_EQ(store["A"], (SkinSection{{"z", "3"}}));
  EXPECT_EQ(store["B"], (SkinSection{{"y", "2"}}));
}

TEST_F(SkinIni, IntegersAndColours) {
  auto& s = load(
      "V: n=12px, neg= -7, text=abc, empty=, huge=99999999999, hex6=FF8000, hex5=FF800, "
      "hex4=FF80, spaced=1 2 3, lower=0a0b0c\n");
  const struct {
    const char* key;
    int value;
  } ints[] = {{"n", 12}, {"neg", -7}, {"text", 0}, {"empty", 0}, {"missing", 0}, {"huge", INT_MAX}};
  for (const auto& c : ints) EXPECT_EQ(s.getInt("V", c.key), c.value) << c.key;

  const struct {
    const char* key;
    bool ok;
    CColor colour;
  } colours[] = {{"hex6", true, {255, 128, 0, 0}}, {"hex5", true, {255, 128, 0, 0}},
                 {"hex4", false, {1, 2, 3, 4}},    {"spaced", true, {1, 2, 3, 0}},
                 {"lower", true, {10, 11, 12, 0}}, {"missing", false, {1, 2, 3, 4}}};
  for (const auto& c : colours) {
    // Each colour starts as {1, 2, 3, 4}, so a failed parse can be seen to leave it untouched; a
    // successful parse sets the fourth component to 0.
    CColor col{1, 2, 3, 4};
    EXPECT_EQ(s.getColor("V", c.key, col), c.ok) << c.key;
    EXPECT_EQ(col, c.colour) << c.key;
  }
}

TEST_F(SkinIni, SkinFilePathsStayInTheSkinFolder) {
  // Backslashes become path separators, and the name is placed under the install folder's "skin"
  // folder.
  EXPECT_EQ(skinFilePath("/inst", "knobs\\big.bmp"), std::filesystem::path("/inst/skin/knobs/big.bmp"));
  EXPECT_EQ(skinFilePath("/inst", "a.bmp"), std::filesystem::path("/inst/skin/a.bmp"));
  // A name that climbs out of the skin folder, or an empty install folder, gives an empty path.
  EXPECT_TRUE(skinFilePath("/inst", "..\\..\\etc\\passwd").empty());
  EXPECT_TRUE(skinFilePath("", "a.bmp").empty());
}

TEST_F(SkinIni, BitmapsAreCachedSharedAndFreedWithTheLastEditor) {
  // No editor may still be alive from another test, or the cache would not be freed at the end.
  ASSERT_EQ(SkinSettings::liveEditors(), 0);
  const auto folder =
      makeSkinFolder("bitmaps", "P: bg=back.bmp, sub=sub\\k.bmp, gone=missing.bmp, font=font.bmp, none=\n");
  std::filesystem::create_directories(folder / "skin" / "sub");
  test::writeFile(folder / "skin" / "back.bmp", test::makeBmp24(4, 3, std::vector<uint32_t>(12, 0x102030)));
  test::writeFile(folder / "skin" / "sub" / "k.bmp", test::makeBmp24(2, 2, std::vector<uint32_t>(4, 0)));
  test::writeFile(folder / "skin" / "font.bmp", test::makeBmp24(2, 2, std::vector<uint32_t>(4, 0)));
  {
    auto first = std::make_unique<test::SkinTestEditor>(folder);
    auto second = std::make_unique<test::SkinTestEditor>(folder);
    EXPECT_EQ(SkinSettings::liveEditors(), 2);
    SkinBitmap* a = first->getBitmap("P", "bg");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getWidth(), 4);
    EXPECT_EQ(a->getHeight(), 3);
    const int refs = a->getNbReference();
    // Both editors receive the same bitmap, and each editor that fetches it adds one reference.
    EXPECT_EQ(second->getBitmap("P", "bg"), a);  // one bitmap for every editor
    EXPECT_EQ(a->getNbReference(), refs + 1);
    ASSERT_NE(first->getBitmap("P", "sub"), nullptr);
    // A missing file, an empty value and an absent key each give no bitmap.
    EXPECT_EQ(first->getBitmap("P", "gone"), nullptr);
    EXPECT_EQ(first->getBitmap("P", "none"), nullptr);
    EXPECT_EQ(first->getBitmap("P", "absent"), nullptr);
    BitmapFont* f = first->getFont("P", "font");
    ASSERT_NE(f, nullptr);
    std::filesystem::remove(folder / "skin" / "font.bmp");
    EXPECT_EQ(second->getFont("P", "font"), f);  // cached fonts outlive their files
    EXPECT_EQ(first->getFont("P", "gone"), nullptr);
    // The count of three matches the three bitmap files that exist.
    EXPECT_EQ(skinBitmapCacheSize(), 3u);
    first.reset();
    // The second editor is still alive, so the cache stays.
    EXPECT_EQ(skinBitmapCacheSize(), 3u);
  }
  EXPECT_EQ(SkinSettings::liveEditors(), 0);
  // The last editor is gone, so both the bitmap cache and the font cache are emptied.
  EXPECT_EQ(skinBitmapCacheSize(), 0u);
  EXPECT_EQ(fontCacheSize(), 0u);
}

TEST_F(SkinIni, NoInstallFolderGivesEmptyBitmapsAndNoSections) {
  test::SkinTestEditor editor{std::filesystem::path()};
  EXPECT_EQ(editor.getString("GeneralInfo", "width"), "");
  // Without an install folder the loader still returns a bitmap object, but it is empty, not
  // loaded and not cached.
  SkinBitmap* b = loadSkinBitmap(std::filesystem::path(), "back.bmp");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getWidth(), 0);
  EXPECT_EQ(b->getHeight(), 0);
  EXPECT_FALSE(b->isLoaded());
  EXPECT_EQ(skinBitmapCacheSize(), 0u);
}

}  // namespace
}  // namespace morvo
