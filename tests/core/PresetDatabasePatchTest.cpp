/*
 * Tests the path between a Patch and the preset library: storePreset files the patch's saved bytes
 * behind a four-byte header, with its name and keywords, and loadPreset decodes them back into a
 * Patch. Each test gets a fresh library file with one "Leads" category. A recording message-box
 * backend captures every box, so tests can check which warnings appear. Some tests change the file
 * through a separate raw sqlite3 connection to check refused rows, keyword rebuilding and an
 * upgrade delayed by a lock.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "core/ByteText.h"
#include "core/PresetDatabase.h"
#include "patch/BlockTable.h"
#include "patch/blocks/BreakpointCurve.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "platform/os/MessageBox.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

// Sizes a buffer with getMaxSize for the current format, saves into it and trims it to the
// writer's offset, so two patches compare by exactly the bytes save produced.
std::vector<uint8_t> storedForm(const Patch& patch) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(patch.getMaxSize(kFormatVersion)));
  ChunkWriter writer(bytes.data(), bytes.size());
  EXPECT_TRUE(patch.save(writer));
  bytes.resize(writer.offset());
  return bytes;
}

void setText(Patch& patch, BlockId text, const char* value) {
  // A reference dynamic_cast throws std::bad_cast when the block is not a StringBlock, so a wrong
  // block id fails the test instead of writing elsewhere.
  dynamic_cast<StringBlock&>(*patch.getBlock(text)).setString(value);
}

int32_t categoryOf(const Patch& patch) {
  return dynamic_cast<const IntBlock&>(*patch.getBlock(block("PRESET_CATEGORY"))).value();
}

class PresetPatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named after the running test, so no two tests share a library file.
    path_ = (test::makeTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name()) / "morvo.db")
                .string();
    ASSERT_TRUE(PresetDatabase::createLibrary(path_));
    ASSERT_TRUE(db_.open(path_));
    ASSERT_TRUE(db_.addCategory(-1, "Leads"));
    std::vector<DatabaseItem> cats;
    ASSERT_TRUE(db_.listSubcategories(-1, cats));
    // "Leads" is the only top-level (-1) category in a fresh library, so it is the first item
    // listed.
    leads_ = cats.at(0).id;
  }

  int32_t onlyPresetId() {
    std::vector<DatabaseItem> all;
    EXPECT_TRUE(db_.listAllPresets(all));
    EXPECT_EQ(all.size(), 1u);
    // Returns -1 for an empty library, after EXPECT_EQ has already flagged the count.
    return all.empty() ? -1 : all[0].id;
  }

  // Overwrites the data column of every PRESETS_DATA row through its own connection, outside
  // PresetDatabase; with one preset stored, that is this preset's data.
  void setStoredData(const std::string& sqlValue) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);
    const std::string sql = "UPDATE PRESETS_DATA SET PRESET_DATA=" + sqlValue;
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  }

  std::string path_;
  PresetDatabase db_;
  int32_t leads_ = -1;
  RecordingMessageBox boxes_;
  // Declared after boxes_, so it is built after the recorder and destroyed before it.
  ScopedMessageBoxBackend scope_{boxes_};
};

TEST_F(PresetPatchTest, StoreAndLoadRoundTripThePatchExactly) {
  Patch patch;
  patch.setName("Glass Lead");
  for (int i = 0; i < kNumParameters; i += 7)
    patch.setParameter(ParamId::fromIndex(i), static_cast<float>(i) / 300.0f);
  setText(patch, block("PATCH_AUTHOR"), "Ann Author");
  setText(patch, block("PATCH_COMMENT2"), "glassy");
  auto& curve = dynamic_cast<BreakpointCurve&>(*patch.getBlock(block("OSC1_KS")));
  curve.setEndLevel(0, 0.25f);
  dynamic_cast<IntBlock&>(*patch.getBlock(block("FX1_TYPE"))).setValue(3);

  ASSERT_TRUE(storePreset(db_, patch, leads_));
  EXPECT_EQ(categoryOf(patch), leads_);  // the category is written into the stored patch
  const int32_t id = onlyPresetId();

  Patch loaded;
  ASSERT_TRUE(loadPreset(db_, id, loaded));
  // Comparing the saved bytes checks every block at once, not only the fields set above.
  EXPECT_EQ(storedForm(loaded), storedForm(patch));

  // Name and keywords are searchable; the header is little-endian 21.
  std::vector<DatabaseItem> found;
  EXPECT_TRUE(db_.searchPresets("ann auth", found));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "Glass Lead");
  std::optional<StoredPresetData> data;
  ASSERT_TRUE(db_.getPresetData(id, data));
  ASSERT_TRUE(data && data->size >= 4);
  EXPECT_EQ(std::vector<uint8_t>(data->bytes.begin(), data->bytes.begin() + 4),
            (std::vector<uint8_t>{21, 0, 0, 0}));
  // The stored data is the header followed by the saved form, with nothing after it.
  EXPECT_EQ(data->bytes.size(), 4 + storedForm(patch).size());

  // Refiled in the library, the preset loads with its new category.
  ASSERT_TRUE(db_.movePreset(id, -1, leads_));
  ASSERT_TRUE(loadPreset(db_, id, loaded));
  EXPECT_EQ(categoryOf(loaded), -1);
  EXPECT_TRUE(boxes_.entries().empty());
}

TEST_F(PresetPatchTest, StoringWithoutCategoryUsesThePatchsOwn) {
  Patch patch;
  dynamic_cast<IntBlock&>(*patch.getBlock(block("PRESET_CATEGORY"))).setValue(leads_);
  // A category of -1 makes storePreset file the patch under its own PRESET_CATEGORY value.
  ASSERT_TRUE(storePreset(db_, patch, -1));
  DatabaseItem info;
  ASSERT_TRUE(db_.getPresetInfo(onlyPresetId(), info));
  EXPECT_EQ(info.parent, leads_);
  DatabaseItem cat;
  ASSERT_TRUE(db_.getCategory(leads_, cat));
  EXPECT_EQ(cat.count, 1);
}

TEST_F(PresetPatchTest, KeywordsOfAnEmptyPatchAreFiveSpaces) {
  Patch patch;
  // Consistent with five text fields each followed by one space, author first and PATCH_COMMENT4
  // last: "A", a space, three empty fields with their spaces, then "Z" and a space.
  EXPECT_EQ(buildPresetKeywords(patch), "     ");
  setText(patch, block("PATCH_AUTHOR"), "A");
  setText(patch, block("PATCH_COMMENT4"), "Z");
  EXPECT_EQ(buildPresetKeywords(patch), "A    Z ");
}

TEST_F(PresetPatchTest, UndecodableRowsAreRefusedAndLeaveThePatchAlone) {
  Patch stored;
  stored.setName("Victim");
  ASSERT_TRUE(storePreset(db_, stored, leads_));
  const int32_t id = onlyPresetId();
  std::optional<StoredPresetData> data;
  ASSERT_TRUE(db_.getPresetData(id, data));
  const std::string full(data->bytes.begin(), data->bytes.end());

  // Encodes the bytes to the stored text form, then writes that text as a hex blob literal cast to
  // TEXT, so no byte needs SQL quoting.
  auto encodedHex = [](const std::string& bytes) {
    const std::string text = encodeByteText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : text) {
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    return "CAST(X'" + hex + "' AS TEXT)";
  };
  struct Case {
    const char* what;
    std::string sqlValue;
  };
  const Case cases[] = {
      {"bad escape", "char(5, 1, 4, 65, 66)"},
      {"cut escape", "char(5, 65, 1)"},
      {"shorter than the header", encodedHex("\x15\x03")},
      {"patch cut in its name", encodedHex(full.substr(0, 20))},
      {"patch cut in its blocks", encodedHex(full.substr(0, full.size() / 2))},
      {"patch without its end marker", encodedHex(full.substr(0, full.size() - 4))},
  };
  for (const Case& c : cases) {
    setStoredData(c.sqlValue);
    // Cleared per case, so the single expected box belongs to this load.
    boxes_.clear();
    Patch target;
    target.setName("Untouched");
    EXPECT_FALSE(loadPreset(db_, id, target)) << c.what;
    // A refused load must leave the target's existing contents unchanged.
    EXPECT_STREQ(target.getName(), "Untouched") << c.what;
    ASSERT_EQ(boxes_.entries().size(), 1u) << c.what;
    EXPECT_EQ(boxes_.entries()[0].text, "Invalid patch/bank format") << c.what;
  }

  boxes_.clear();
  Patch target;
  // No row has this id, which gives the "corrupted" message instead of the format one.
  EXPECT_FALSE(loadPreset(db_, id + 1, target));
  ASSERT_EQ(boxes_.entries().size(), 1u);
  EXPECT_EQ(boxes_.entries()[0].text.rfind("This preset seems to be corrupted.", 0), 0u);
}

TEST_F(PresetPatchTest, RefreshAfterUpgradeRebuildsKeywordsAndCounts) {
  Patch patch;
  setText(patch, block("PATCH_COMMENT1"), "shimmer");
  ASSERT_TRUE(storePreset(db_, patch, leads_));
  const int32_t id = onlyPresetId();
  // Blanking the comments removes the searchable keywords, and NITEMS is set to a wrong 7;
  // refreshPresetKeywords must rebuild both from the stored patch.
  ASSERT_TRUE(db_.setComments(id, ""));
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);
    sqlite3_exec(raw, "UPDATE CATEGORIES SET NITEMS=7", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }
  std::vector<DatabaseItem> found;
  ASSERT_TRUE(db_.searchPresets("shimmer", found));
  EXPECT_TRUE(found.empty());

  EXPECT_TRUE(refreshPresetKeywords(db_));
  ASSERT_TRUE(db_.searchPresets("shimmer", found));
  EXPECT_EQ(found.size(), 1u);
  DatabaseItem cat;
  ASSERT_TRUE(db_.getCategory(leads_, cat));
  EXPECT_EQ(cat.count, 1);
}

// An older library held by another program when the instance opened it: the first ask opens it
// then, upgrades it and does what construction did after an upgrade (message 21, keywords).
TEST_F(PresetPatchTest, AnUpgradeHeldUpAtTheOpenIsDoneByTheFirstAsk) {
  Patch patch;
  setText(patch, block("PATCH_COMMENT1"), "shimmer");
  ASSERT_TRUE(storePreset(db_, patch, leads_));
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);
  // Rebuilds CATEGORIES without its NITEMS column, which is the older layout, and blanks the
  // keywords. It then leaves an exclusive transaction open so the new connection cannot read the
  // file.
  ASSERT_EQ(sqlite3_exec(raw,
                         "CREATE TABLE C2 AS SELECT CAT_ID, CAT_DESCRIPTION, PARENT_ID FROM CATEGORIES;"
                         "DROP TABLE CATEGORIES;"
                         "CREATE TABLE CATEGORIES (CAT_ID INTEGER PRIMARY KEY, CAT_DESCRIPTION VARCHAR(50), "
                         "PARENT_ID INTEGER DEFAULT -1);"
                         "INSERT INTO CATEGORIES SELECT * FROM C2; DROP TABLE C2;"
                         "UPDATE PRESETS_INFO SET COMMENTS='';"
                         "BEGIN EXCLUSIVE; UPDATE PRESETS_INFO SET PRESET_NAME='Held';",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  PresetDatabase held;
  // The pause hook does not sleep; it returns the requested milliseconds at once.
  held.setBusyPause([](int ms) { return ms; });
  held.openShared(path_);
  EXPECT_TRUE(held.isPending());
  // No box yet, because nothing has asked for the library.
  EXPECT_TRUE(boxes_.entries().empty());
  ASSERT_EQ(sqlite3_exec(raw, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);

  std::vector<DatabaseItem> found;
  ASSERT_TRUE(held.searchPresets("shimmer", found));
  EXPECT_TRUE(held.wasUpgraded());
  ASSERT_EQ(found.size(), 1u);
  // "Held" was written inside the exclusive transaction, so seeing it shows the library was opened
  // after COMMIT.
  EXPECT_EQ(found[0].text, "Held");
  DatabaseItem leads;
  ASSERT_TRUE(held.getCategory(leads_, leads));
  // NITEMS did not exist before the upgrade, so a count of 1 shows it was rebuilt.
  EXPECT_EQ(leads.count, 1);
  ASSERT_EQ(boxes_.entries().size(), 1u);
  // The only box is the upgrade warning; the search itself raised none.
  EXPECT_EQ(boxes_.entries()[0].caption, "Morvo Warning");
}

}  // namespace
}  // namespace morvo
