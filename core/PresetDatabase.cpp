/*
 * Keeps the preset library in an SQLite file with three tables: categories in a parent tree with a
 * stored item count, preset names with their category and keywords, and the encoded preset bytes
 * under the same id. Every public method opens a Call, and only the outermost Call sets the
 * busy-wait budget for the whole call. That budget is spent by onBusy, and the "in use" notice is
 * shown once as the outermost Call ends. Writes run inside a Transaction that takes the write lock
 * at once and rolls back unless committed. storePreset, loadPreset and refreshPresetKeywords turn
 * a Patch into a stored row and back: a 4-byte little-endian version header followed by the
 * patch's chunk.
 */
#include "core/PresetDatabase.h"

#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <thread>

#include "core/ByteText.h"
#include "patch/BlockTable.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "platform/os/ErrorMessages.h"

namespace morvo {
namespace {

constexpr const char* kCaption = "Morvo Error";

// PARENT_ID -1 is the top level. NITEMS holds the presets of the category and of all categories
// below it, as recountItems sums them up the parent chain.
constexpr const char* kCreateCategories =
    "CREATE TABLE CATEGORIES (CAT_ID INTEGER PRIMARY KEY NOT NULL, CAT_DESCRIPTION VARCHAR (50) "
    "NOT NULL, PARENT_ID INTEGER DEFAULT -1, NITEMS INTEGER DEFAULT 0);";
// CAT_ID -1 means no category. COMMENTS holds the keywords from buildPresetKeywords, which
// searchPresets matches.
constexpr const char* kCreatePresetsInfo =
    "CREATE TABLE PRESETS_INFO (P_ID INTEGER PRIMARY KEY, CAT_ID INTEGER DEFAULT -1, "
    "PRESET_NAME VARCHAR (24) NOT NULL, COMMENTS TEXT);";
constexpr const char* kCreatePresetsData =
    "CREATE TABLE PRESETS_DATA (P_ID INTEGER PRIMARY KEY NOT NULL, PRESET_DATA TEXT NOT NULL);";

// Gives 1 when CATEGORIES already has NITEMS and 0 otherwise; connect and upgradeLayout run the
// upgrade script only on 0.
constexpr const char* kProbe =
    "SELECT COUNT(*) FROM sqlite_master WHERE TYPE='table' AND tbl_name='CATEGORIES' AND SQL "
    "LIKE '%NITEMS%'";

// The older layout had CATEGORIES without NITEMS; the table is rebuilt with it.
constexpr const char* kUpgradeScript[] = {
    "CREATE TABLE CATEGORIES2 (CAT_ID INTEGER NOT NULL, CAT_DESCRIPTION VARCHAR (50) NOT NULL, "
    "PARENT_ID INTEGER DEFAULT -1);",
    "INSERT INTO CATEGORIES2 SELECT * FROM CATEGORIES;",
    "DROP TABLE CATEGORIES;",
    kCreateCategories,
    "INSERT INTO CATEGORIES(CAT_ID, CAT_DESCRIPTION, PARENT_ID) SELECT * FROM CATEGORIES2;",
    "DROP TABLE CATEGORIES2;",
};

// Its columns follow readItem's order: id, text, parent, count.
constexpr const char* kSelectCategory =
    "select CAT_ID, CAT_DESCRIPTION, PARENT_ID, NITEMS from CATEGORIES where CAT_ID=?";
// Same column order as categories, so a preset's CAT_ID lands in DatabaseItem::parent and its
// count is always 0.
constexpr const char* kSelectPresetInfo =
    "select P_ID, PRESET_NAME, CAT_ID, 0 from PRESETS_INFO where P_ID=?";

// Read as 64 bits and cut to 32, so only ids and counts within int32 come through unchanged.
int32_t columnInt(sqlite3_stmt* row, int i, int32_t whenNull) {
  if (sqlite3_column_type(row, i) == SQLITE_NULL) return whenNull;
  return static_cast<int32_t>(sqlite3_column_int64(row, i));
}

// Uses the byte count, so a text with an embedded NUL is kept whole. A NULL column gives an empty
// string.
std::string columnText(sqlite3_stmt* row, int i) {
  const auto* text = sqlite3_column_text(row, i);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(row, i)));
}

// Expects the columns id, text, parent, count. A NULL parent reads as the top level (-1) and a
// NULL count as 0.
DatabaseItem readItem(sqlite3_stmt* row) {
  DatabaseItem item;
  item.id = columnInt(row, 0, 0);
  item.text = columnText(row, 1);
  item.parent = columnInt(row, 2, -1);
  item.count = columnInt(row, 3, 0);
  return item;
}

// Keyword inside a LIKE pattern: '\' escapes the pattern's own characters.
std::string likePattern(const char* keyword) {
  // For example, "5%_a" becomes "%5\%\_a%". A null or empty keyword gives "%%", which matches
  // every preset name.
  std::string pattern = "%";
  for (const char* p = keyword ? keyword : ""; *p; ++p) {
    if (*p == '%' || *p == '_' || *p == '\\') pattern.push_back('\\');
    pattern.push_back(*p);
  }
  pattern.push_back('%');
  return pattern;
}

// A linear search over the visited ids; the tree walks use it to stop when a parent chain loops
// back on itself.
bool contains(const std::vector<int32_t>& ids, int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// One call of the interface; calls it makes itself belong to it.
class PresetDatabase::Call {
 public:
  // Only the first Call in a nesting resets the budget, because callDepth_ is 0 only there. Calls
  // such as listCategory's inner lists then share it, and endCall reports with the outermost
  // notice.
  Call(PresetDatabase& db, Notice notice) : db_(db), notice_(notice) {
    if (db_.callDepth_++ == 0) db_.beginCall();
  }
  ~Call() {
    if (--db_.callDepth_ == 0) db_.endCall(notice_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

 private:
  PresetDatabase& db_;
  Notice notice_;
};

// Rolls back when it goes out of scope uncommitted (unless SQLite already did).
class PresetDatabase::Transaction {
 public:
  // IMMEDIATE takes the write lock here, so any wait happens before the first write and not
  // between statements. began() is false when the lock could not be had.
  explicit Transaction(PresetDatabase& db) : db_(db) {
    began_ = db_.exec("BEGIN IMMEDIATE TRANSACTION;", {}) == SQLITE_OK;
  }
  // A COMMIT that fails leaves committed_ false, so the destructor still rolls back.
  ~Transaction() {
    if (began_ && !committed_ && db_.db_ && !sqlite3_get_autocommit(db_.db_)) {
      // Its own failure has nothing more to tell: the first error was shown.
      sqlite3_exec(db_.db_, "ROLLBACK TRANSACTION;", nullptr, nullptr, nullptr);
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool began() const { return began_; }
  bool commit() {
    committed_ = db_.exec("COMMIT TRANSACTION;", {}) == SQLITE_OK;
    return committed_;
  }

 private:
  PresetDatabase& db_;
  bool began_ = false;
  bool committed_ = false;
};

// Compacts before closing, because VACUUM needs the open connection.
PresetDatabase::~PresetDatabase() {
  if (!db_) return;
  compactIfMostlyFree();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

namespace {

int64_t pragmaValue(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  int64_t value = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    value = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return value;
}

}  // namespace

void PresetDatabase::compactIfMostlyFree() {
  // Compaction rewrites the whole file: worth it only when a quarter of its pages is free, and
  // never on a file or folder this process may not write (a system-wide install), which says
  // nothing. It does not wait for another connection's lock either: one that writes or reads
  // now keeps the file as it is, and the next close compacts it.
  if (sqlite3_db_readonly(db_, "main") != 0 || ::access(path_.c_str(), W_OK) != 0) return;
  // A bare file name has no parent path, so the current directory is tested instead.
  const std::string folder = std::filesystem::path(path_).parent_path().string();
  if (::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) return;
  const int64_t pages = pragmaValue(db_, "PRAGMA page_count;");
  const int64_t free = pragmaValue(db_, "PRAGMA freelist_count;");
  // With 1000 pages, 250 free pages give 1000, which is not above 1000, so nothing is done; 251
  // free pages trigger VACUUM.
  if (pages <= 0 || free < 0 || free * 4 <= pages) return;
  // A zero timeout replaces the onBusy handler, so a held lock fails VACUUM at once. exec then
  // marks the call as given up instead of showing an error.
  sqlite3_busy_timeout(db_, 0);
  exec("VACUUM;", {});
}

namespace {

// Returns the time actually slept, capped at kBusyWaitLimitMs, so oversleeping counts against the
// call's budget.
int sleepMeasured(int milliseconds) {
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  const auto passed = std::chrono::steady_clock::now() - start;
  return static_cast<int>(
      std::min<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(passed).count(),
                        PresetDatabase::kBusyWaitLimitMs));
}

}  // namespace

// SQLite calls onBusy each time a needed lock is held by another connection.
void PresetDatabase::waitForOthers() { sqlite3_busy_handler(db_, &PresetDatabase::onBusy, this); }

// The budget belongs to the call: waitLimitMs_ set by beginCall or open, spent through
// busyWaitedMs_. Pauses double with tries (1, 2, 4, 8, 16, 32 ms) and are capped by
// kBusyPauseMaxMs and by what is left. With a limit of 100 ms and 90 ms waited, try 6 sleeps 10
// ms. At least 1 ms is counted, so a pause function that reports 0 still ends the waiting.
int PresetDatabase::onBusy(void* self, int tries) {
  auto& db = *static_cast<PresetDatabase*>(self);
  const int left = db.waitLimitMs_ - db.busyWaitedMs_;
  if (left <= 0) return 0;  // SQLite answers SQLITE_BUSY: the call gives up
  const int pause = std::min({1 << std::min(tries, 5), kBusyPauseMaxMs, left});
  const int passed = db.busyPause_ ? db.busyPause_(pause) : sleepMeasured(pause);
  db.busyWaitedMs_ += std::max(passed, 1);
  return 1;
}

// clock_, when set, replaces the steady clock; the result is in milliseconds.
int64_t PresetDatabase::now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Runs with callDepth_ already at 1, so the Calls made by finishUpgrade's refresh nest inside this
// one. A connection left pending by a busy probe or upgrade is tried again here.
void PresetDatabase::beginCall() {
  busyWaitedMs_ = 0;
  callGaveUp_ = false;
  // Soon after a call gave up the library is most likely still held: one try, no waiting.
  waitLimitMs_ = glancing_ || (givingUp_ && now() - gaveUpAt_ < kBusyQuietMs) ? 0 : callWaitLimitMs_;
  if (pending_ && connect() && upgraded_) finishUpgrade();
}

// Notices are shown once per kind while give-ups follow one another within kBusyQuietMs. A quiet
// gap of that length clears the shown flags, so each kind can be shown again.
void PresetDatabase::endCall(Notice notice) {
  if (!callGaveUp_) {
    if (db_) givingUp_ = false;  // the library answered
    return;
  }
  if (glancing_) return;  // nobody asked: nothing to tell, and the next ask waits its moment
  const int64_t t = now();
  if (!givingUp_ || t - gaveUpAt_ >= kBusyQuietMs)
    std::fill(std::begin(noticeShown_), std::end(noticeShown_), false);
  givingUp_ = true;
  gaveUpAt_ = t;
  bool& shown = noticeShown_[static_cast<int>(notice)];
  if (shown) return;
  shown = true;
  // Indexed by the Notice value, so its order follows Notice: not read, not changed, not stored.
  static constexpr const char* kNotDone[kNotices] = {"and could not be read.", "nothing was changed.",
                                                     "the preset was not stored."};
  // Shown as a call ends, from a destructor: nothing here may throw.
  char text[160];
  // NotRead gives "...another program and could not be read."; the others give "...another
  // program: nothing was changed." and so on.
  std::snprintf(text, sizeof text,
                "The preset library is in use by another program%s%s Try again in a moment.",
                notice == Notice::NotRead ? " " : ": ", kNotDone[static_cast<int>(notice)]);
  showError(MessageId::DatabaseError, BoxKind::Warning, kCaption, text);
}

void PresetDatabase::showDatabaseError() {
  showError(MessageId::DatabaseError, BoxKind::Warning, kCaption, db_ ? sqlite3_errmsg(db_) : nullptr);
}

// Binds are numbered from 1 in list order. Steps until SQLITE_DONE, handing each row to onRow, and
// returns SQLITE_OK on success. A busy or locked result, including extended codes through the low
// byte, is kept for endCall to report once. Any other error is shown at once.
int PresetDatabase::exec(const char* sql, std::initializer_list<Bind> binds, const RowFunction& onRow) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
  int index = 1;
  for (const Bind& b : binds) {
    if (rc != SQLITE_OK) break;
    if (b.isText) {
      // SIZE_MAX marks a NUL-terminated text (length -1). SQLITE_TRANSIENT makes SQLite copy the
      // bytes before the bind returns.
      const int n = b.length == SIZE_MAX ? -1 : static_cast<int>(b.length);
      rc = sqlite3_bind_text(stmt, index, b.text, n, SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_int64(stmt, index, b.number);
    }
    ++index;
  }
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW && onRow) onRow(stmt);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    if (rc == SQLITE_OK) break;
  }
  if (rc != SQLITE_OK) {
    // The text must be read before finalize resets it.
    if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
      callGaveUp_ = true;
    else
      showDatabaseError();
  }
  sqlite3_finalize(stmt);
  return rc;
}

// False without a connection, and then no statement is prepared.
bool PresetDatabase::run(const char* sql, std::initializer_list<Bind> binds, const RowFunction& onRow) {
  return db_ && exec(sql, binds, onRow) == SQLITE_OK;
}

// Gives the first column of the last row, or 0 when there is no row.
bool PresetDatabase::queryInt(const char* sql, std::initializer_list<Bind> binds, int64_t& value) {
  value = 0;
  return run(sql, binds, [&](sqlite3_stmt* row) { value = sqlite3_column_int64(row, 0); });
}

// The SQL must select id, text, parent and count in readItem's order.
bool PresetDatabase::listItems(const char* sql, std::initializer_list<Bind> binds,
                               std::vector<DatabaseItem>& items) {
  items.clear();
  return run(sql, binds, [&](sqlite3_stmt* row) { items.push_back(readItem(row)); });
}

// Refused while a connection is open or inside a call. waitMs is the busy budget for connect's
// probe and upgrade.
bool PresetDatabase::open(const std::string& path, int waitMs) {
  if (db_ || callDepth_ != 0) return false;
  path_ = path;
  waitLimitMs_ = std::max(waitMs, 0);
  busyWaitedMs_ = 0;
  const bool opened = connect();
  callGaveUp_ = false;  // nobody asked for anything yet: nothing to tell
  return opened;
}

// The upgrade notice and keyword refresh come only after open has returned, outside any call.
void PresetDatabase::openShared(const std::string& path) {
  if (open(path, kOpenWaitMs) && upgraded_) finishUpgrade();
}

// Opens read-write without create, so a missing file fails here. The handle is closed even when
// the open failed, because a failed open may still set db_.
bool PresetDatabase::connect() {
  pending_ = false;
  upgraded_ = false;
  const int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    showError(MessageId::DatabaseError, BoxKind::Warning, kCaption,
              db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return false;
  }
  waitForOthers();
  // A give-up from earlier in the same call is kept aside and merged back at the end, so endCall
  // still reports it.
  const bool gaveUpBefore = callGaveUp_;
  callGaveUp_ = false;
  // The probe is the first read: a file that is no SQLite 3 database fails here. One that
  // another connection holds is tried again by the next call; so is an upgrade it holds up.
  int64_t layouts = 0;
  bool ok = queryInt(kProbe, {}, layouts);
  if (ok && layouts == 0) {
    upgraded_ = upgradeLayout();
    // An upgrade that failed only because another instance had already upgraded the file leaves
    // callGaveUp_ false, so the connection is kept.
    ok = upgraded_ || !callGaveUp_;
  }
  if (!ok) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    pending_ = callGaveUp_;
  }
  callGaveUp_ = callGaveUp_ || gaveUpBefore;
  return ok;
}

// Recounts the categories and rewrites every preset's keywords, now that the upgraded table has
// NITEMS.
void PresetDatabase::finishUpgrade() {
  showError(MessageId::LibraryUpgrade, BoxKind::Notice, "Morvo Warning");
  refreshPresetKeywords(*this);
}

// Any early return rolls back through the Transaction destructor. False also when nothing needed
// upgrading, which connect tells apart through callGaveUp_.
bool PresetDatabase::upgradeLayout() {
  Transaction transaction(*this);
  if (!transaction.began()) return false;
  // Another instance may have upgraded the file while this one waited for the lock.
  int64_t layouts = 0;
  if (!queryInt(kProbe, {}, layouts)) return false;
  if (layouts != 0) {
    transaction.commit();
    return false;
  }
  for (const char* sql : kUpgradeScript) {
    if (!run(sql, {})) return false;
  }
  return transaction.commit();
}

// Works on its own local PresetDatabase, whose destructor closes the new file; this object's
// connection is not touched.
bool PresetDatabase::createLibrary(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    showError(MessageId::DatabaseError, BoxKind::Warning, kCaption, "The library file exists already");
    return false;
  }
  PresetDatabase db;
  const int rc = sqlite3_open_v2(path.c_str(), &db.db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    showError(MessageId::DatabaseError, BoxKind::Warning, kCaption,
              db.db_ ? sqlite3_errmsg(db.db_) : sqlite3_errstr(rc));
    sqlite3_close_v2(db.db_);
    db.db_ = nullptr;
    return false;
  }
  db.waitForOthers();
  Transaction transaction(db);
  // The three tables are created in one transaction, so a failure leaves no half-made layout.
  const bool ok = transaction.began() && db.run(kCreateCategories, {}) && db.run(kCreatePresetsInfo, {}) &&
                  db.run(kCreatePresetsData, {}) && transaction.commit();
  return ok;
}

// ?1 is bound once and used twice, matching the keyword in the name or in the keywords.
bool PresetDatabase::searchPresets(const char* keyword, std::vector<DatabaseItem>& items) {
  Call call(*this, Notice::NotRead);
  const std::string pattern = likePattern(keyword);
  return listItems(
      "select P_ID, PRESET_NAME, CAT_ID, 0 from PRESETS_INFO where PRESET_NAME like ?1 escape "
      "'\\' or COMMENTS like ?1 escape '\\' order by PRESET_NAME",
      {pattern}, items);
}

bool PresetDatabase::listSubcategories(int32_t parent, std::vector<DatabaseItem>& items) {
  Call call(*this, Notice::NotRead);
  return listItems(
      "select CAT_ID, CAT_DESCRIPTION, PARENT_ID, NITEMS from CATEGORIES where PARENT_ID=? order "
      "by CAT_DESCRIPTION",
      {parent}, items);
}

bool PresetDatabase::listPresets(int32_t category, std::vector<DatabaseItem>& items) {
  Call call(*this, Notice::NotRead);
  return listItems(
      "select P_ID, PRESET_NAME, CAT_ID, 0 from PRESETS_INFO where CAT_ID=? order by PRESET_NAME", {category},
      items);
}

bool PresetDatabase::listAllPresets(std::vector<DatabaseItem>& items) {
  Call call(*this, Notice::NotRead);
  return listItems("select P_ID, PRESET_NAME, CAT_ID, 0 from PRESETS_INFO", {}, items);
}

// Both lists run even when the first fails, under the one Call of this method.
bool PresetDatabase::listCategory(int32_t category, std::vector<DatabaseItem>& subcategories,
                                  std::vector<DatabaseItem>& presets) {
  Call call(*this, Notice::NotRead);
  const bool subOk = listSubcategories(category, subcategories);
  const bool presetsOk = listPresets(category, presets);
  return subOk && presetsOk;
}

// -1 when the count could not be read; counts above int32 are clamped.
int PresetDatabase::countPresets() {
  Call call(*this, Notice::NotRead);
  int64_t n = 0;
  if (!queryInt("select count(*) from PRESETS_INFO", {}, n)) return -1;
  return static_cast<int>(std::min<int64_t>(n, INT32_MAX));
}

bool PresetDatabase::renameCategory(int32_t id, const char* text) {
  Call call(*this, Notice::NotChanged);
  return run("update CATEGORIES set CAT_DESCRIPTION=? where CAT_ID=?", {text, id});
}

bool PresetDatabase::addCategory(int32_t parent, const char* text) {
  Call call(*this, Notice::NotChanged);
  // The NULL id lets SQLite assign the next rowid; a new category starts with 0 items.
  return run("insert into CATEGORIES values(NULL, ?, ?, 0)", {text, parent});
}

// Opens no Call, so it can run inside another method's transaction. A missing row still returns
// true, with found false and item untouched.
bool PresetDatabase::findCategory(int32_t id, DatabaseItem& item, bool& found) {
  found = false;
  return run(kSelectCategory, {id}, [&](sqlite3_stmt* row) {
    item = readItem(row);
    found = true;
  });
}

// Returns true even when no such category exists, and item is then left as it was.
bool PresetDatabase::getCategory(int32_t id, DatabaseItem& item) {
  Call call(*this, Notice::NotRead);
  bool found = false;
  return findCategory(id, item, found);
}

// Leaves item untouched when there is no row; loadPreset relies on this to detect a missing
// preset.
bool PresetDatabase::getPresetInfo(int32_t id, DatabaseItem& item) {
  Call call(*this, Notice::NotRead);
  return run(kSelectPresetInfo, {id}, [&](sqlite3_stmt* row) { item = readItem(row); });
}

// A NULL CAT_ID reads as -1.
bool PresetDatabase::findPresetCategory(int64_t preset, int32_t& category, bool& found) {
  found = false;
  return run("select CAT_ID from PRESETS_INFO where P_ID=?", {preset}, [&](sqlite3_stmt* row) {
    category = columnInt(row, 0, -1);
    found = true;
  });
}

// No row leaves result empty, which loadPreset reports as corrupted. Bytes that do not decode, or
// more than INT32_MAX of them, give size -1. bad_alloc is caught inside the row callback, so the
// statement still steps and is finalized.
bool PresetDatabase::getPresetData(int32_t id, std::optional<StoredPresetData>& result) {
  Call call(*this, Notice::NotRead);
  result.reset();
  bool outOfMemory = false;
  const bool ok = run("select PRESET_DATA from PRESETS_DATA where P_ID=?", {id}, [&](sqlite3_stmt* row) {
    try {
      StoredPresetData data;
      // Read as stored: the text is not UTF-8 and must not be converted.
      const auto* text = static_cast<const char*>(sqlite3_column_blob(row, 0));
      const int n = sqlite3_column_bytes(row, 0);
      auto bytes = text ? decodeByteText(text, static_cast<std::size_t>(n)) : std::nullopt;
      if (bytes && bytes->size() <= INT32_MAX) {
        data.size = static_cast<int32_t>(bytes->size());
        data.bytes = std::move(*bytes);
      } else {
        data.size = -1;
      }
      result = std::move(data);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    }
  });
  if (outOfMemory) {
    result.reset();
    showError(MessageId::OutOfMemory, BoxKind::Warning, kCaption);
  }
  return ok;
}

bool PresetDatabase::setComments(int32_t id, const char* text) {
  Call call(*this, Notice::NotChanged);
  return run("update PRESETS_INFO set COMMENTS=? where P_ID=?", {text, id});
}

// Adds delta to the category and to each ancestor. For example, with 7 under 3 under the top
// level, +1 raises the NITEMS of 7 and of 3. The walk stops at -1, at a missing category, or at an
// id already visited.
bool PresetDatabase::addToItemCount(int32_t category, int32_t delta) {
  Call call(*this, Notice::NotChanged);
  if (!db_) return false;
  std::vector<int32_t> visited;
  for (int32_t c = category; c != -1 && !contains(visited, c);) {
    visited.push_back(c);
    if (!run("update CATEGORIES set NITEMS=NITEMS+(?) where CAT_ID=?", {delta, c})) return false;
    DatabaseItem item;
    bool found = false;
    if (!findCategory(c, item, found)) return false;
    c = found ? item.parent : -1;
  }
  return true;
}

int PresetDatabase::countPresetsNamed(const char* name) {
  Call call(*this, Notice::NotRead);
  if (!db_) return -1;
  int64_t same = 0;
  if (!queryInt("select count(*) from PRESETS_INFO where PRESET_NAME=?", {name}, same)) return -1;
  return int(std::min<int64_t>(same, INT32_MAX));
}

// The duplicate question comes before the transaction, so the write lock is not held while the box
// is open. Every write after that rolls back together if one step fails.
bool PresetDatabase::addPreset(int32_t category, const char* name, const char* keywords, const uint8_t* bytes,
                               std::size_t size, DuplicateName duplicates) {
  Call call(*this, Notice::NotStored);
  if (!db_) return false;
  int64_t same = 0;
  if (!queryInt("select count(*) from PRESETS_INFO where PRESET_NAME=?", {name}, same)) return false;
  if (same != 0) {
    if (duplicates == DuplicateName::Skip) return false;
    if (duplicates == DuplicateName::Ask && showError(MessageId::PresetAlreadyStored, BoxKind::Question,
                                                      kCaption, name ? name : "") != BoxAnswer::Yes)
      return false;
  }
  Transaction transaction(*this);
  if (!transaction.began()) return false;
  if (category != -1) {
    DatabaseItem item;
    bool found = false;
    if (!findCategory(category, item, found)) return false;
    // A category that no longer exists stores the preset at the top level, and its count goes to
    // no category.
    if (!found) category = -1;
  }
  if (!run("INSERT into PRESETS_INFO values(NULL, ?, ?, ?)", {category, name, keywords})) {
    return false;
  }
  // The info row's new id links the data row to it.
  const int64_t id = sqlite3_last_insert_rowid(db_);
  std::string text;
  try {
    text = encodeByteText(bytes, bytes ? size : 0);
  } catch (const std::bad_alloc&) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, kCaption);
    return false;
  }
  return run("INSERT into PRESETS_DATA values(?, ?)", {id, text}) && addToItemCount(category, +1) &&
         transaction.commit();
}

// oldCategory is overwritten with the stored category, so the counts follow the database. A
// missing preset commits an empty transaction and returns true.
bool PresetDatabase::movePreset(int32_t preset, int32_t newCategory, int32_t oldCategory) {
  Call call(*this, Notice::NotChanged);
  if (!db_) return false;
  Transaction transaction(*this);
  if (!transaction.began()) return false;
  bool found = false;
  if (!findPresetCategory(preset, oldCategory, found)) return false;
  if (!found) return transaction.commit();
  return run("update PRESETS_INFO set CAT_ID=? where P_ID=?", {newCategory, preset}) &&
         addToItemCount(oldCategory, -1) && addToItemCount(newCategory, +1) && transaction.commit();
}

// As in movePreset, the category is read from the row. Counts fall only when the preset was found.
bool PresetDatabase::deletePreset(int32_t preset, int32_t category) {
  Call call(*this, Notice::NotChanged);
  if (!db_) return false;
  Transaction transaction(*this);
  if (!transaction.began()) return false;
  bool found = false;
  if (!findPresetCategory(preset, category, found)) return false;
  if (!run("delete from PRESETS_INFO where P_ID=?", {preset}) ||
      !run("delete from PRESETS_DATA where P_ID=?", {preset})) {
    return false;
  }
  return (!found || addToItemCount(category, -1)) && transaction.commit();
}

// Yes deletes everything below the category. No first moves its presets and subcategories up to
// its parent. Cancel changes nothing.
bool PresetDatabase::deleteCategory(int32_t id) {
  Call call(*this, Notice::NotChanged);
  // -1 is the top level, not a category: deleting "it" would take the whole library.
  if (!db_ || id == -1) return false;
  int64_t presets = 0;
  int64_t subcategories = 0;
  if (!queryInt("select count(*) from PRESETS_INFO where CAT_ID=?", {id}, presets) ||
      !queryInt("select count(*) from CATEGORIES where PARENT_ID=?", {id}, subcategories)) {
    return false;
  }
  // Asked before the write lock is taken, so other instances are not kept waiting on the box.
  const bool asked = presets != 0 || subcategories != 0;
  const BoxAnswer answer =
      asked ? showError(MessageId::DeleteCategoryContents, BoxKind::QuestionCancel, "Deleting Category")
            : BoxAnswer::No;
  if (answer == BoxAnswer::Cancel) return false;
  const bool deleteContents = answer == BoxAnswer::Yes;

  Transaction transaction(*this);
  if (!transaction.began()) return false;
  DatabaseItem self;
  bool found = false;
  if (!findCategory(id, self, found)) return false;
  const int32_t parent = found ? self.parent : -1;
  // Contents that arrived after the question was skipped are kept, as for No.
  if (!deleteContents) {
    if (!run("update PRESETS_INFO set CAT_ID=? where CAT_ID=?", {parent, id}) ||
        !run("update CATEGORIES set PARENT_ID=? where PARENT_ID=?", {parent, id})) {
      return false;
    }
  }
  std::vector<int32_t> visited;
  int64_t deleted = 0;
  if (!deleteCategoryTree(id, visited, deleted)) return false;
  // After No, the moved presets stay under the parent, whose NITEMS already counted them, so
  // deleted is 0 and no count changes.
  if (deleted != 0 && !addToItemCount(parent, static_cast<int32_t>(-deleted))) return false;
  return transaction.commit();
}

// Depth first: children are deleted before their parent, and visited ids skip cycles. Only the
// number of PRESETS_INFO rows removed is added to deleted.
bool PresetDatabase::deleteCategoryTree(int32_t id, std::vector<int32_t>& visited, int64_t& deleted) {
  visited.push_back(id);
  std::vector<DatabaseItem> children;
  if (!listSubcategories(id, children)) return false;
  for (const DatabaseItem& child : children) {
    if (contains(visited, child.id)) continue;
    if (!deleteCategoryTree(child.id, visited, deleted)) return false;
  }
  if (!run("delete from PRESETS_DATA where P_ID in (SELECT P_ID from PRESETS_INFO where "
           "CAT_ID=?)",
           {id}) ||
      !run("delete from PRESETS_INFO where CAT_ID=?", {id})) {
    return false;
  }
  deleted += sqlite3_changes(db_);
  return run("delete from CATEGORIES where CAT_ID=?", {id});
}

// All counts are zeroed, then each category's preset count is added to it and to all its
// ancestors. For example, with 7 under 3, two presets in 7 and one in 3 give 7 a total of 2 and 3
// a total of 3. Presets at the top level (-1) add to nothing.
bool PresetDatabase::recountItems() {
  Call call(*this, Notice::NotChanged);
  if (!db_) return false;
  Transaction transaction(*this);
  if (!transaction.began()) return false;
  if (!run("update CATEGORIES set NITEMS=0", {})) return false;

  struct Entry {
    int32_t parent = -1;
    int64_t total = 0;
  };
  std::map<int32_t, Entry> entries;
  if (!run("select CAT_ID, CAT_DESCRIPTION, PARENT_ID from CATEGORIES", {},
           [&](sqlite3_stmt* row) { entries[columnInt(row, 0, 0)].parent = columnInt(row, 2, -1); })) {
    return false;
  }
  std::vector<std::pair<int32_t, int64_t>> counts;
  // 'x' and -1 only fill the text and parent columns; the count is in column 3.
  if (!run("select PRESETS_INFO.CAT_ID, 'x', -1, SUM(1) FROM PRESETS_INFO GROUP BY "
           "PRESETS_INFO.CAT_ID",
           {}, [&](sqlite3_stmt* row) {
             counts.emplace_back(columnInt(row, 0, -1), sqlite3_column_int64(row, 3));
           })) {
    return false;
  }
  for (const auto& [category, n] : counts) {
    std::vector<int32_t> visited;
    for (int32_t c = category; c != -1 && !contains(visited, c);) {
      visited.push_back(c);
      Entry& entry = entries[c];
      entry.total += n;
      c = entry.parent;
    }
  }
  for (const auto& [category, entry] : entries) {
    // Zero totals are skipped because every row was already set to 0.
    if (entry.total == 0) continue;
    const auto total = static_cast<int32_t>(std::min<int64_t>(entry.total, INT32_MAX));
    if (!run("update CATEGORIES set NITEMS=? where CAT_ID=?", {total, category})) return false;
  }
  return transaction.commit();
}

// ---------------------------------------------------------------- presets and patches

namespace {
// The stored version header in front of the patch chunk.
constexpr std::size_t kHeaderSize = 4;

// Null when the patch has no such block or it is of another type.
PresetCategoryBlock* categoryBlock(Patch& patch) {
  return dynamic_cast<PresetCategoryBlock*>(patch.getBlock(block("PRESET_CATEGORY")));
}
}  // namespace

// Every block in the range adds its text followed by one blank; a block that is not a StringBlock
// adds only the blank.
std::string buildPresetKeywords(const Patch& patch) {
  std::string keywords;
  // The author and the four comment lines, in block order.
  for (BlockId b = block("PATCH_AUTHOR"); b <= block("PATCH_COMMENT4"); ++b) {
    if (const auto* text = dynamic_cast<const StringBlock*>(patch.getBlock(b))) {
      keywords += text->getString();
    }
    keywords += ' ';
  }
  return keywords;
}

// A given category is written into the patch before saving, so the stored bytes match the row.
// With -1, the patch's own category is used instead.
bool storePreset(PresetDatabase& db, Patch& patch, int32_t category, DuplicateName duplicates) {
  if (PresetCategoryBlock* block = categoryBlock(patch)) {
    if (category != -1) {
      block->setValue(category);
    } else {
      category = block->value();
    }
  }
  std::vector<uint8_t> buffer;
  try {
    // Sized for the largest patch; only writer.offset() bytes after the header are stored.
    buffer.resize(kHeaderSize + static_cast<std::size_t>(patch.getMaxSize(kFormatVersion)));
  } catch (const std::bad_alloc&) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, kCaption);
    return false;
  }
  // The header alone is little-endian; the patch after it is big-endian like every chunk.
  const auto version = static_cast<uint32_t>(kFormatVersion);
  // For example, version 0x0102 gives the bytes 02 01 00 00.
  for (std::size_t i = 0; i < kHeaderSize; ++i) buffer[i] = static_cast<uint8_t>(version >> (8 * i));
  ChunkWriter writer(buffer.data() + kHeaderSize, buffer.size() - kHeaderSize);
  if (!patch.save(writer)) {
    showError(MessageId::UnknownError, BoxKind::Warning, kCaption);
    return false;
  }
  const std::string keywords = buildPresetKeywords(patch);
  return db.addPreset(category, patch.getName(), keywords.c_str(), buffer.data(),
                      kHeaderSize + writer.offset(), duplicates);
}

// Loads into a scratch patch, so the target is unchanged on any failure. The category block is
// then set from the row's CAT_ID, overriding the stored value.
bool loadPreset(PresetDatabase& db, int32_t id, Patch& patch) {
  std::optional<StoredPresetData> data;
  if (!db.getPresetData(id, data)) return false;
  if (!data) {
    showError(MessageId::PresetCorrupted, BoxKind::Warning, kCaption);
    return false;
  }
  if (data->size < 0 || data->bytes.size() < kHeaderSize) {
    showError(MessageId::InvalidFormat, BoxKind::Warning, kCaption);
    return false;
  }
  const uint8_t* bytes = data->bytes.data();
  // Only the low two header bytes are read as the version.
  const int version = bytes[0] | (bytes[1] << 8);
  std::unique_ptr<Patch> scratch;
  try {
    scratch = std::make_unique<Patch>();
  } catch (const std::bad_alloc&) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, kCaption);
    return false;
  }
  ChunkReader reader(bytes + kHeaderSize, data->bytes.size() - kHeaderSize);
  if (!scratch->load(reader, version)) {
    showError(MessageId::InvalidFormat, BoxKind::Warning, kCaption);
    return false;
  }
  scratch->upgrade(version);
  DatabaseItem info;
  info.id = id ^ 1;  // anything but id: the item is left untouched when there is no row
  if (db.getPresetInfo(id, info) && info.id == id) {
    if (PresetCategoryBlock* block = categoryBlock(*scratch)) block->setValue(info.parent);
  }
  patch.assign(*scratch);
  return true;
}

// A failed recount is remembered but the keywords are still rewritten. Presets that fail to load
// are skipped, after loadPreset has shown why.
bool refreshPresetKeywords(PresetDatabase& db) {
  bool ok = db.recountItems();
  std::vector<DatabaseItem> presets;
  if (!db.listAllPresets(presets)) return false;
  std::unique_ptr<Patch> patch;
  try {
    patch = std::make_unique<Patch>();
  } catch (const std::bad_alloc&) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, kCaption);
    return false;
  }
  for (const DatabaseItem& item : presets) {
    if (!loadPreset(db, item.id, *patch)) continue;
    ok = db.setComments(item.id, buildPresetKeywords(*patch).c_str()) && ok;
  }
  return ok;
}

}  // namespace morvo
