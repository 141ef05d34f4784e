#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/ByteText.h"
#include "core/PresetDatabase.h"
#include "platform/os/MessageBox.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- byte text

TEST(ByteText, RoundTripsAnyBytesWithoutZeroOrQuote) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
  Bytes noisy;
  uint32_t x = 12345;
  for (int i = 0; i < 5000; ++i) {
    x = x * 1664525u + 1013904223u;
    noisy.push_back(static_cast<uint8_t>(x >> 24));
  }
  const Bytes cases[] = {{}, {0x00}, {0x27, 0x27, 0x01, 0x00}, all, Bytes(300, 0x00), noisy};
  for (const Bytes& bytes : cases) {
    const std::string text = encodeByteText(bytes.data(), bytes.size());
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(text.find('\''), std::string::npos);
    // Every byte value present costs at most a few escapes over the whole input.
    EXPECT_LE(text.size(), 1 + bytes.size() + bytes.size() / 64 + 3);
    const auto back = decodeByteText(text.data(), text.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, bytes);
  }
}

TEST(ByteText, DecodesTheStoredFormAndRefusesBadEscapes) {
  // Offset 0x10; escapes for 0x00, 0x01, 0x27 before the offset is added; a plain 0x41.
  const std::string good = "\x10\x01\x01\x01\x02\x01\x03\x41";
  EXPECT_EQ(decodeByteText(good.data(), good.size()), (Bytes{0x10, 0x11, 0x37, 0x51}));
  // The stored form ends at its terminator.
  const std::string terminated("\x10\x41\0\x41", 4);
  EXPECT_EQ(decodeByteText(terminated.data(), terminated.size()), (Bytes{0x51}));

  const std::string bad[] = {"", std::string("\0\x41", 2), "\x10\x01\x04", "\x10\x41\x01", "\x10\x01\x00"};
  for (const std::string& text : bad) {
    EXPECT_FALSE(decodeByteText(text.data(), text.size()).has_value()) << text.size();
  }
}

// ---------------------------------------------------------------- database fixture

std::string freshLibrary(const std::string& name) {
  const auto path = (test::makeTempDir(name) / "morvo.db").string();
  EXPECT_TRUE(PresetDatabase::createLibrary(path));
  return path;
}

// Runs SQL on the file outside the class under test (setting up damaged or old libraries).
void rawExec(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

class PresetDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = freshLibrary(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(db_.open(path_));
    EXPECT_FALSE(db_.wasUpgraded());  // a new library has the current layout already
  }

  int32_t category(int32_t parent, const std::string& name) {
    EXPECT_TRUE(db_.addCategory(parent, name.c_str()));
    std::vector<DatabaseItem> items;
    EXPECT_TRUE(db_.listSubcategories(parent, items));
    for (const auto& item : items) {
      if (item.text == name) return item.id;
    }
    ADD_FAILURE() << "no category " << name;
    return -1;
  }

  int32_t preset(int32_t cat, const std::string& name, const std::string& keywords = "",
                 const Bytes& bytes = {1, 2, 3}) {
    EXPECT_TRUE(db_.addPreset(cat, name.c_str(), keywords.c_str(), bytes.data(), bytes.size()));
    std::vector<DatabaseItem> all;
    EXPECT_TRUE(db_.listAllPresets(all));
    int32_t id = -1;
    for (const auto& item : all) id = item.text == name ? std::max(id, item.id) : id;
    return id;
  }

  int32_t nitems(int32_t cat) {
    DatabaseItem item;
    item.count = -99;
    EXPECT_TRUE(db_.getCategory(cat, item));
    return item.count;
  }

  int32_t presetCategory(int32_t id) {
    DatabaseItem item;
    item.parent = -99;
    EXPECT_TRUE(db_.getPresetInfo(id, item));
    return item.parent;
  }

  // NITEMS of every category equals the number of presets filed anywhere in its subtree.
  void expectTreeCounts(PresetDatabase& db) {
    std::vector<DatabaseItem> presets;
    ASSERT_TRUE(db.listAllPresets(presets));
    std::map<int32_t, int32_t> direct;
    for (const auto& p : presets) ++direct[p.parent];
    std::function<int32_t(int32_t, int)> walk = [&](int32_t parent, int depth) -> int32_t {
      EXPECT_LT(depth, 64) << "category tree loops";
      std::vector<DatabaseItem> children;
      EXPECT_TRUE(db.listSubcategories(parent, children));
      int32_t total = direct[parent];
      for (const auto& c : children) {
        const int32_t sub = walk(c.id, depth + 1);
        EXPECT_EQ(c.count, sub) << "NITEMS of " << c.text;
        total += sub;
      }
      return total;
    };
    EXPECT_EQ(walk(-1, 0), static_cast<int32_t>(presets.size())) << "a preset in no category";
  }
  void expectTreeCounts() { expectTreeCounts(db_); }

  std::string path_;
  PresetDatabase db_;
  RecordingMessageBox boxes_;
  ScopedMessageBoxBackend scope_{boxes_};
};

std::vector<std::string> names(const std::vector<DatabaseItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.text);
  return out;
}

// ---------------------------------------------------------------- tree and counts

TEST_F(PresetDatabaseTest, CountsFollowEveryOperationOverTheWholeSubtree) {
  const int32_t pads = category(-1, "Pads");
  const int32_t warm = category(pads, "Warm");
  const int32_t deep = category(warm, "Deep");
  const int32_t bass = category(-1, "Bass");

  const int32_t a = preset(deep, "Aurora");
  preset(deep, "Borealis");
  preset(warm, "Cloud");
  const int32_t d = preset(bass, "Drop");
  preset(-1, "Loose");
  EXPECT_EQ(nitems(pads), 3);
  EXPECT_EQ(nitems(warm), 3);
  EXPECT_EQ(nitems(deep), 2);
  expectTreeCounts();

  EXPECT_TRUE(db_.movePreset(a, bass, deep));
  EXPECT_EQ(presetCategory(a), bass);
  expectTreeCounts();
  // A caller that does not know the old category (search results) still keeps counts right.
  EXPECT_TRUE(db_.movePreset(d, deep, -1));
  EXPECT_EQ(nitems(bass), 1);
  EXPECT_EQ(nitems(pads), 3);
  expectTreeCounts();

  EXPECT_TRUE(db_.deletePreset(d, -1));
  EXPECT_EQ(nitems(pads), 2);
  expectTreeCounts();

  EXPECT_TRUE(db_.renameCategory(warm, "Warmer"));
  std::vector<DatabaseItem> subs, presets;
  EXPECT_TRUE(db_.listCategory(pads, subs, presets));
  EXPECT_EQ(names(subs), std::vector<std::string>{"Warmer"});
  EXPECT_TRUE(presets.empty());
  EXPECT_EQ(db_.countPresets(), 4);
  expectTreeCounts();
  EXPECT_TRUE(boxes_.entries().empty());
}

TEST_F(PresetDatabaseTest, DeletingACategoryAsksAndMovesOrDropsItsContents) {
  const int32_t top = category(-1, "Top");
  const int32_t mid = category(top, "Mid");
  const int32_t low = category(mid, "Low");
  const int32_t other = category(top, "Other");
  preset(mid, "M1");
  preset(low, "L1");
  preset(low, "L2");
  preset(other, "O1");

  // Cancel (also the answer without a person): nothing goes.
  std::vector<DatabaseItem> subs, presets;
  for (const bool answered : {true, false}) {
    boxes_.clear();
    if (answered) boxes_.pushAnswer(BoxAnswer::Cancel);
    EXPECT_FALSE(db_.deleteCategory(mid));
    ASSERT_EQ(boxes_.entries().size(), 1u);
    EXPECT_EQ(boxes_.entries()[0].kind, BoxKind::QuestionCancel);
    EXPECT_TRUE(db_.listCategory(top, subs, presets));
    EXPECT_EQ(names(subs), (std::vector<std::string>{"Mid", "Other"}));
    EXPECT_EQ(db_.countPresets(), 4);
  }

  // No: contents move up to the parent, whose count stays.
  boxes_.clear();
  boxes_.pushAnswer(BoxAnswer::No);
  EXPECT_TRUE(db_.deleteCategory(mid));
  ASSERT_EQ(boxes_.entries().size(), 1u);
  EXPECT_EQ(boxes_.entries()[0].caption, "Deleting Category");
  EXPECT_TRUE(db_.listCategory(top, subs, presets));
  EXPECT_EQ(names(subs), (std::vector<std::string>{"Low", "Other"}));
  EXPECT_EQ(names(presets), std::vector<std::string>{"M1"});
  EXPECT_EQ(nitems(top), 4);
  expectTreeCounts();

  // Yes: contents go with it, and the ancestors stop counting them.
  boxes_.clear();
  boxes_.pushAnswer(BoxAnswer::Yes);
  EXPECT_TRUE(db_.deleteCategory(low));
  EXPECT_EQ(nitems(top), 2);
  EXPECT_EQ(db_.countPresets(), 2);
  std::optional<StoredPresetData> data;
  std::vector<DatabaseItem> all;
  ASSERT_TRUE(db_.listAllPresets(all));
  for (const auto& p : all) {
    EXPECT_TRUE(db_.getPresetData(p.id, data));
    EXPECT_TRUE(data.has_value());
  }
  expectTreeCounts();

  // An empty category goes without a question; the top level is not a category.
  boxes_.clear();
  const int32_t empty = category(top, "Empty");
  EXPECT_TRUE(db_.deleteCategory(empty));
  EXPECT_FALSE(db_.deleteCategory(-1));
  EXPECT_TRUE(boxes_.entries().empty());
  EXPECT_EQ(db_.countPresets(), 2);
  expectTreeCounts();
}

TEST_F(PresetDatabaseTest, AddingAPresetChecksNameAndCategory) {
  const int32_t cat = category(-1, "Keys");
  const int32_t gone = category(-1, "Gone");
  EXPECT_TRUE(db_.deleteCategory(gone));

  // A category that no longer exists files the preset at the top level.
  const int32_t p = preset(gone, "Orphan");
  EXPECT_EQ(presetCategory(p), -1);
  EXPECT_EQ(nitems(cat), 0);

  preset(cat, "Piano");
  boxes_.pushAnswer(BoxAnswer::No);
  const Bytes bytes{9};
  EXPECT_FALSE(db_.addPreset(cat, "Piano", "", bytes.data(), bytes.size()));
  ASSERT_EQ(boxes_.entries().size(), 1u);
  EXPECT_NE(boxes_.entries()[0].text.find("Piano"), std::string::npos);
  EXPECT_EQ(db_.countPresets(), 2);
  EXPECT_EQ(nitems(cat), 1);

  boxes_.pushAnswer(BoxAnswer::Yes);
  EXPECT_TRUE(db_.addPreset(cat, "Piano", "", bytes.data(), bytes.size()));
  EXPECT_EQ(db_.countPresets(), 3);
  EXPECT_EQ(nitems(cat), 2);
  expectTreeCounts();
}

TEST_F(PresetDatabaseTest, StoredBytesComeBackExactlyAndBadTextIsFlagged) {
  Bytes bytes(20000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  const int32_t id = preset(-1, "Big", "", bytes);
  std::optional<StoredPresetData> data;
  ASSERT_TRUE(db_.getPresetData(id, data));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->size, static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(data->bytes, bytes);

  EXPECT_TRUE(db_.getPresetData(id + 100, data));
  EXPECT_FALSE(data.has_value());

  rawExec(path_, "update PRESETS_DATA set PRESET_DATA=char(5, 1, 4, 65)");
  EXPECT_TRUE(db_.getPresetData(id, data));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->size, -1);
  EXPECT_TRUE(boxes_.entries().empty());
}

// ---------------------------------------------------------------- search

TEST_F(PresetDatabaseTest, KeywordsAreMatchedLiterally) {
  preset(-1, "It's On", "");
  preset(-1, "Its On", "");
  preset(-1, "100% Saw", "");
  preset(-1, "1000 Saws", "");
  preset(-1, "a_b", "");
  preset(-1, "axb", "");
  preset(-1, "Back\\Slash", "");
  preset(-1, "Plain", "Jane Doe  bright pad   ");
  preset(-1, "x' OR '1'='1", "");

  struct Case {
    const char* keyword;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"'", {"It's On", "x' OR '1'='1"}},
      {"%", {"100% Saw"}},
      {"_", {"a_b"}},
      {"\\", {"Back\\Slash"}},
      {"BRIGHT", {"Plain"}},
      {"' OR '1'='1", {"x' OR '1'='1"}},
      {"'; DROP TABLE PRESETS_INFO; --", {}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    std::vector<DatabaseItem> items{DatabaseItem{}};
    EXPECT_TRUE(db_.searchPresets(c.keyword, items));
    EXPECT_EQ(names(items), c.found) << c.keyword;
  }
  std::vector<DatabaseItem> all;
  EXPECT_TRUE(db_.searchPresets("", all));
  EXPECT_EQ(all.size(), 9u);
  EXPECT_EQ(all.front().text, "100% Saw");
  EXPECT_TRUE(boxes_.entries().empty());
}

// ---------------------------------------------------------------- opening and the layout

TEST(PresetDatabaseOpen, RefusesMissingAndForeignFilesWithMessage14) {
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scope(boxes);
  const auto dir = test::makeTempDir("open-refusals");
  const auto missing = (dir / "morvo.db").string();
  const auto foreign = (dir / "foreign.db").string();
  test::writeFile(foreign,
                  std::string("** This file contains an SQLite 2.1 database **") + std::string(2000, 'x'));

  for (const auto& path : {missing, foreign}) {
    boxes.clear();
    PresetDatabase db;
    EXPECT_FALSE(db.open(path));
    EXPECT_FALSE(db.isOpen());
    ASSERT_EQ(boxes.entries().size(), 1u) << path;
    EXPECT_EQ(boxes.entries()[0].text.rfind("Error while performing database operation\n", 0), 0u);
    // A closed database fails at once and quietly.
    std::vector<DatabaseItem> items;
    EXPECT_FALSE(db.listAllPresets(items));
    EXPECT_EQ(db.countPresets(), -1);
    EXPECT_EQ(boxes.entries().size(), 1u);
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(PresetDatabase::createLibrary(foreign));
}

TEST(PresetDatabaseOpen, OldLayoutIsUpgradedOnceAndCountsRebuilt) {
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scope(boxes);
  const auto path = (test::makeTempDir("old-layout") / "morvo.db").string();
  rawExec(path,
          "CREATE TABLE CATEGORIES (CAT_ID INTEGER PRIMARY KEY, CAT_DESCRIPTION VARCHAR(50), "
          "PARENT_ID INTEGER DEFAULT -1);"
          "CREATE TABLE PRESETS_INFO (P_ID INTEGER PRIMARY KEY, CAT_ID INTEGER, PRESET_NAME "
          "VARCHAR(24), COMMENTS TEXT);"
          "CREATE TABLE PRESETS_DATA (P_ID INTEGER, PRESET_DATA TEXT);"
          "INSERT INTO CATEGORIES VALUES(1, 'Leads', -1);"
          "INSERT INTO CATEGORIES VALUES(2, 'Mono', 1);"
          "INSERT INTO PRESETS_INFO VALUES(1, 2, 'Solo', NULL);"
          "INSERT INTO PRESETS_INFO VALUES(2, 1, 'Scream', NULL);"
          "INSERT INTO PRESETS_INFO VALUES(3, 7, 'Lost', NULL);");
  {
    PresetDatabase db;
    ASSERT_TRUE(db.open(path));
    EXPECT_TRUE(db.wasUpgraded());
    DatabaseItem item;
    EXPECT_TRUE(db.getCategory(2, item));
    EXPECT_EQ(item.text, "Mono");
    EXPECT_EQ(item.parent, 1);
    EXPECT_EQ(item.count, 0);
    EXPECT_TRUE(db.recountItems());
    EXPECT_TRUE(db.getCategory(1, item));
    EXPECT_EQ(item.count, 2);
    EXPECT_TRUE(db.getCategory(2, item));
    EXPECT_EQ(item.count, 1);
  }
  PresetDatabase again;
  ASSERT_TRUE(again.open(path));
  EXPECT_FALSE(again.wasUpgraded());
  EXPECT_TRUE(boxes.entries().empty());
}

TEST(PresetDatabaseOpen, FailedUpgradeIsRolledBack) {
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scope(boxes);
  const auto path = (test::makeTempDir("bad-layout") / "morvo.db").string();
  // Two columns: the copy into the three-column table fails half way through the script.
  rawExec(path,
          "CREATE TABLE CATEGORIES (CAT_ID INTEGER, CAT_DESCRIPTION TEXT);"
          "INSERT INTO CATEGORIES VALUES(1, 'Kept');");
  PresetDatabase db;
  EXPECT_TRUE(db.open(path));
  EXPECT_FALSE(db.wasUpgraded());
  EXPECT_EQ(boxes.entries().size(), 1u);
  int tables = 0;
  std::string text;
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  sqlite3_exec(
      raw, "SELECT name FROM sqlite_master WHERE type='table'",
      [](void* n, int, char**, char**) { return ++*static_cast<int*>(n), 0; }, &tables, nullptr);
  sqlite3_exec(
      raw, "SELECT CAT_DESCRIPTION FROM CATEGORIES",
      [](void* t, int, char** v, char**) { return *static_cast<std::string*>(t) = v[0], 0; }, &text, nullptr);
  sqlite3_close(raw);
  EXPECT_EQ(tables, 1);
  EXPECT_EQ(text, "Kept");
  // The connection holds no lock: another one writes at once, without waiting.
  rawExec(path, "INSERT INTO CATEGORIES VALUES(2, 'Other');");
}

TEST_F(PresetDatabaseTest, AnEditThatFailsHalfWayIsRolledBack) {
  const int32_t cat = category(-1, "Cat");
  rawExec(path_,
          "CREATE TRIGGER refuse BEFORE INSERT ON PRESETS_DATA BEGIN "
          "SELECT RAISE(ABORT, 'disk says no'); END;");
  const Bytes bytes{1, 2};
  EXPECT_FALSE(db_.addPreset(cat, "Half", "", bytes.data(), bytes.size()));
  ASSERT_EQ(boxes_.entries().size(), 1u);
  EXPECT_NE(boxes_.entries()[0].text.find("disk says no"), std::string::npos);
  EXPECT_EQ(db_.countPresets(), 0);
  EXPECT_EQ(nitems(cat), 0);
  // The next edit starts a transaction of its own.
  EXPECT_TRUE(db_.addCategory(cat, "Sub"));
  expectTreeCounts();
}

TEST_F(PresetDatabaseTest, ALoopingParentChainIsWalkedOnce) {
  const int32_t a = category(-1, "A");
  const int32_t b = category(a, "B");
  rawExec(path_,
          ("UPDATE CATEGORIES SET PARENT_ID=" + std::to_string(b) + " WHERE CAT_ID=" + std::to_string(a))
              .c_str());
  preset(b, "P");
  EXPECT_EQ(nitems(a), 1);
  EXPECT_EQ(nitems(b), 1);
  EXPECT_TRUE(db_.recountItems());
  EXPECT_EQ(nitems(a), 1);
  boxes_.pushAnswer(BoxAnswer::Yes);
  EXPECT_TRUE(db_.deleteCategory(a));
  EXPECT_EQ(db_.countPresets(), 0);
}

// ---------------------------------------------------------------- two instances

// A wait for the lock long enough for any machine, where a test is about waiting in turn and
// not about the limit.
constexpr int kPatientMs = 600000;

TEST_F(PresetDatabaseTest, TwoConnectionsShareTheFile) {
  const int32_t cat = category(-1, "Shared");
  PresetDatabase other;
  ASSERT_TRUE(other.open(path_));
  // Writers in a tight loop keep each other out for longer than an editor would wait: what is
  // shown here is that waiting in turn loses nothing.
  db_.setBusyWaitLimit(kPatientMs);
  other.setBusyWaitLimit(kPatientMs);

  // What one connection files, the other sees and can refile or delete.
  const int32_t mine = preset(cat, "Mine");
  std::vector<DatabaseItem> items;
  ASSERT_TRUE(other.listPresets(cat, items));
  EXPECT_EQ(names(items), std::vector<std::string>{"Mine"});
  EXPECT_TRUE(other.movePreset(mine, -1, cat));
  EXPECT_EQ(nitems(cat), 0);

  // Both write at once; every edit waits for the other's lock and none is lost.
  constexpr int kEach = 40;
  std::atomic<int> failures{0};
  auto writer = [&](PresetDatabase& db, const char* prefix) {
    for (int i = 0; i < kEach; ++i) {
      const std::string name = prefix + std::to_string(i);
      const Bytes bytes(100, static_cast<uint8_t>(i));
      if (!db.addPreset(cat, name.c_str(), "", bytes.data(), bytes.size())) ++failures;
    }
  };
  std::thread t1(writer, std::ref(db_), "one-");
  std::thread t2(writer, std::ref(other), "two-");
  t1.join();
  t2.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(db_.countPresets(), 2 * kEach + 1);
  EXPECT_EQ(nitems(cat), 2 * kEach);
  expectTreeCounts(other);
  EXPECT_TRUE(boxes_.entries().empty());
}

// ---------------------------------------------------------------- a busy library

// Another connection in the way, moved on by the waiting connection's pauses: how long it
// keeps its lock is counted in the waiter's pauses, not read from a clock.
struct OtherConnection {
  explicit OtherConnection(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK); }
  ~OtherConnection() {
    endRead();
    endWrite();
    sqlite3_close(db);
  }
  // EXCLUSIVE keeps readers out too; IMMEDIATE with a change pending only other writers.
  void write(const char* begin) {
    ASSERT_EQ(sqlite3_exec(db, begin, nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, "INSERT INTO CATEGORIES VALUES(NULL, 'other', -1, 0);", nullptr, nullptr, nullptr),
        SQLITE_OK);
  }
  void endWrite() {
    if (!sqlite3_get_autocommit(db)) {
      EXPECT_EQ(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
  }
  // A read in progress: writers get in, but cannot commit until it ends.
  void read() {
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master", -1, &reading, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(reading), SQLITE_ROW);
  }
  void endRead() {
    if (reading) sqlite3_finalize(reading);
    reading = nullptr;
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* reading = nullptr;
};

TEST(PresetDatabaseBusy, AStoreWaitsForOtherConnectionsUpToTheLimit) {
  constexpr int kNever = INT32_MAX;
  constexpr int kLimit = PresetDatabase::kBusyWaitLimitMs;
  // Times are milliseconds of waiting; the other connection's write lock is held from the
  // start until writeUntil, a read of it runs from readFrom until readUntil.
  struct Case {
    const char* name;
    bool lockedWhileOpening;  // an exclusive lock: the open's first read waits
    int writeUntil;
    int readFrom;
    int readUntil;
    bool stored;
  };
  const Case cases[] = {
      {"opening waits for a writer", true, kLimit / 2, kNever, kNever, true},
      {"a store waits for a writer", false, kLimit / 2, kNever, kNever, true},
      {"a reader keeps the commit waiting", false, 0, 0, kLimit / 2, true},
      {"a writer holds the lock almost up to the limit", false, kLimit - 30, kNever, kNever, true},
      {"a writer never lets go", false, kNever, kNever, kNever, false},
      {"a reader never lets the commit through", false, 0, 0, kNever, false},
      // The waits of one change add up: for the lock and for the commit together, the limit.
      {"waits for the lock and for the commit", false, kLimit * 2 / 5, kLimit * 2 / 5, kLimit * 4 / 5, true},
      {"waits for the lock and for the commit too long", false, kLimit * 3 / 5, kLimit * 3 / 5,
       kLimit * 6 / 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMessageBox boxes;
    ScopedMessageBoxBackend scope(boxes);
    const std::string path = freshLibrary("busy");
    PresetDatabase db;
    OtherConnection other(path);
    int waited = 0;
    int pauses = 0;
    bool readDone = false;
    const auto moveOn = [&] {
      if (waited >= c.writeUntil) other.endWrite();
      if (waited >= c.readFrom && !other.reading && !readDone) other.read();
      if (waited >= c.readUntil && other.reading) {
        other.endRead();
        readDone = true;
      }
    };
    db.setBusyPause([&](int ms) {
      EXPECT_GT(ms, 0);
      EXPECT_LE(ms, PresetDatabase::kBusyPauseMaxMs);
      waited += ms;
      ++pauses;
      moveOn();
      return ms;
    });
    if (c.lockedWhileOpening) other.write("BEGIN EXCLUSIVE;");
    EXPECT_TRUE(db.open(path));
    if (!db.isOpen()) continue;
    if (!c.lockedWhileOpening && c.writeUntil > 0) other.write("BEGIN IMMEDIATE;");
    moveOn();
    const Bytes bytes{1, 2, 3};
    EXPECT_EQ(db.addPreset(-1, "Busy", "", bytes.data(), bytes.size()), c.stored);
    EXPECT_GT(pauses, 10);  // it waited, in small steps
    EXPECT_LE(waited, kLimit + PresetDatabase::kBusyPauseMaxMs);
    other.endRead();
    other.endWrite();
    EXPECT_EQ(db.countPresets(), c.stored ? 1 : 0);
    if (c.stored) {
      EXPECT_TRUE(boxes.entries().empty());
    } else {
      ASSERT_EQ(boxes.entries().size(), 1u);
      EXPECT_NE(boxes.entries()[0].text.find("the preset was not stored"), std::string::npos);
    }
  }
}

TEST(PresetDatabaseBusy, EightWritersAtOnceLoseNoStore) {
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scope(boxes);
  const std::string path = freshLibrary("writers");
  constexpr int kWriters = 8;
  constexpr int kEach = 25;
  std::atomic<int> ready{0};
  std::atomic<int> refusedOpens{0};
  std::atomic<int> lostStores{0};
  // Each writer opens its own connection as an instance does, all at once, and stores.
  auto writer = [&](int w) {
    ++ready;
    while (ready.load() < kWriters) std::this_thread::yield();
    PresetDatabase db;
    db.setBusyWaitLimit(kPatientMs);
    if (!db.open(path, kPatientMs)) {
      ++refusedOpens;
      return;
    }
    std::vector<DatabaseItem> items;
    for (int i = 0; i < kEach; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "w%d-%d", w, i);
      const Bytes bytes(200, static_cast<uint8_t>(i));
      if (!db.addPreset(-1, name, "", bytes.data(), bytes.size())) ++lostStores;
      if (!db.listAllPresets(items)) ++lostStores;  // a browser refreshing its list
    }
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) threads.emplace_back(writer, w);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(refusedOpens.load(), 0);
  EXPECT_EQ(lostStores.load(), 0);
  PresetDatabase db;
  ASSERT_TRUE(db.open(path));
  EXPECT_EQ(db.countPresets(), kWriters * kEach);
  EXPECT_TRUE(boxes.entries().empty());
}

// A library another program holds (a shell in BEGIN EXCLUSIVE): the instance's open waits a
// moment and leaves it for later; each ask waits a moment at most, once, and says what was not
// done; once it is let go, the next ask opens it. Waiting and time are counted, not measured.
TEST(PresetDatabaseBusy, ALibraryHeldByAnotherProgramIsOpenedWhenFirstAskedFor) {
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scope(boxes);
  const std::string path = freshLibrary("held");
  OtherConnection other(path);
  other.write("BEGIN EXCLUSIVE;");
  PresetDatabase db;
  int waited = 0;
  int64_t clock = 0;
  db.setBusyPause([&](int ms) { return waited += ms, ms; });
  db.setClock([&] { return clock; });
  db.openShared(path);
  EXPECT_FALSE(db.isOpen());
  EXPECT_TRUE(db.isPending());
  EXPECT_GT(waited, 0);
  EXPECT_LE(waited, PresetDatabase::kOpenWaitMs + PresetDatabase::kBusyPauseMaxMs);
  EXPECT_TRUE(boxes.entries().empty()) << "nobody asked for the library yet";

  const Bytes bytes{1, 2, 3};
  std::vector<DatabaseItem> subs, presets;
  struct Ask {
    const char* name;
    std::function<bool()> ask;
    int64_t later;        // milliseconds since the ask before
    bool waits;           // for the lock, a moment at most
    const char* message;  // the box it opens, none when one like it was just shown
  };
  const Ask asks[] = {
      // A list shown as the editor opens only glances: no wait, no box.
      {"glance",
       [&] {
         PresetDatabase::Glance glance(db);
         return db.listCategory(-1, subs, presets);
       },
       0, false, nullptr},
      {"browse", [&] { return db.listCategory(-1, subs, presets); }, 0, true, "could not be read"},
      // Soon after: one try each, and no box said twice.
      {"store", [&] { return db.addPreset(-1, "Mine", "", bytes.data(), bytes.size()); }, 10, false,
       "the preset was not stored"},
      {"search", [&] { return db.searchPresets("x", presets); }, 10, false, nullptr},
      {"delete", [&] { return db.deletePreset(1, -1); }, 10, false, "nothing was changed"},
      {"store again", [&] { return db.addPreset(-1, "Mine", "", bytes.data(), bytes.size()); }, 10, false,
       nullptr},
      // Asked again later: it waits and says so again.
      {"browse later", [&] { return db.listCategory(-1, subs, presets); }, PresetDatabase::kBusyQuietMs, true,
       "could not be read"},
  };
  for (const Ask& a : asks) {
    SCOPED_TRACE(a.name);
    clock += a.later;
    waited = 0;
    const std::size_t shown = boxes.entries().size();
    EXPECT_FALSE(a.ask());
    EXPECT_TRUE(db.lastCallFoundBusy());
    EXPECT_EQ(a.waits, waited > 0);
    EXPECT_LE(waited, PresetDatabase::kBusyWaitLimitMs + PresetDatabase::kBusyPauseMaxMs);
    ASSERT_EQ(boxes.entries().size(), shown + (a.message ? 1 : 0));
    if (a.message) {
      EXPECT_NE(boxes.entries().back().text.find("in use by another program"), std::string::npos);
      EXPECT_NE(boxes.entries().back().text.find(a.message), std::string::npos);
    }
  }
  EXPECT_TRUE(db.isPending());

  // Let go: the next ask opens the library and is answered.
  other.endWrite();
  boxes.clear();
  EXPECT_TRUE(db.addPreset(-1, "Mine", "", bytes.data(), bytes.size()));
  EXPECT_TRUE(db.isOpen());
  EXPECT_FALSE(db.isPending());
  EXPECT_TRUE(db.listCategory(-1, subs, presets));
  EXPECT_EQ(names(subs), std::vector<std::string>{"other"});
  EXPECT_EQ(names(presets), std::vector<std::string>{"Mine"});
  EXPECT_TRUE(boxes.entries().empty());
}

int64_t pragmaOf(const std::string& path, const char* pragma) {
  sqlite3* db = nullptr;
  int64_t value = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, pragma, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return value;
}

TEST(PresetDatabaseClose, CompactsOnlyAMostlyFreeFileThatNobodyWrites) {
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scope(boxes);
  const std::string path = freshLibrary("compaction");
  const Bytes bytes(4000, 7);
  auto fill = [&](int n) {
    PresetDatabase db;
    ASSERT_TRUE(db.open(path));
    for (int i = 0; i < n; ++i)
      db.addPreset(-1, std::to_string(1000 + i).c_str(), "", bytes.data(), bytes.size());
  };
  fill(60);
  // A few presets gone: a small share of free pages is left as it is.
  rawExec(path, "delete from PRESETS_DATA where P_ID in (select P_ID from PRESETS_INFO limit 5)");
  const int64_t pages = pragmaOf(path, "pragma page_count");
  const int64_t free = pragmaOf(path, "pragma freelist_count");
  ASSERT_GT(free, 0);
  {
    PresetDatabase db;
    ASSERT_TRUE(db.open(path));
  }
  EXPECT_EQ(free, pragmaOf(path, "pragma freelist_count"));
  EXPECT_EQ(pages, pragmaOf(path, "pragma page_count"));

  // Most of it free, but another connection is writing: not now.
  rawExec(path, "delete from PRESETS_DATA");
  const int64_t mostlyFree = pragmaOf(path, "pragma freelist_count");
  ASSERT_GT(mostlyFree * 4, pragmaOf(path, "pragma page_count"));
  sqlite3* writer = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &writer));
  ASSERT_EQ(
      SQLITE_OK,
      sqlite3_exec(
          writer,
          "begin immediate; insert into CATEGORIES (CAT_DESCRIPTION, PARENT_ID, NITEMS) values ('w', -1, 0);",
          nullptr, nullptr, nullptr));
  {
    PresetDatabase db;
    ASSERT_TRUE(db.open(path));
  }
  sqlite3_exec(writer, "rollback", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  EXPECT_EQ(mostlyFree, pragmaOf(path, "pragma freelist_count"));

  // Alone with a mostly free file: compacted.
  {
    PresetDatabase db;
    ASSERT_TRUE(db.open(path));
  }
  EXPECT_EQ(0, pragmaOf(path, "pragma freelist_count"));
  EXPECT_TRUE(boxes.entries().empty());
}

}  // namespace
}  // namespace morvo
