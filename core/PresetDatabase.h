#pragma once
// The preset library "morvo.db": a tree of categories and the presets filed in them, in an
// SQLite 3 file of the install folder. Each category keeps in NITEMS the number of presets in
// its whole subtree; every operation here keeps it right.
//
// Every statement is prepared with bound values; no user text becomes SQL. Every instance of
// the synthesizer holds its own connection to the same file, so each connection waits for the
// others, but only a moment (see kBusyWaitLimitMs), and every change that runs more than one
// statement takes the write lock up front (BEGIN IMMEDIATE) and is rolled back as a whole when
// any part of it fails.
//
// A library that another program keeps busy (a writer that does not let go, a shell in BEGIN
// EXCLUSIVE) never holds up its caller: the synthesizer's construction leaves it to be opened
// by the first call that needs it, and a call that does not get it gives up, says so once
// (message 14 with what was not done: not read, nothing changed, the preset not stored) and
// changes nothing.
//
// A statement that fails otherwise shows message 14 with SQLite's text. The questions of
// messages 15 and 17 go through showError too (the test recorder answers them in tests). The
// database never calls into the synthesizer: the operations that move presets into and out of
// a patch (see the end of this file) return what the caller applies.
//
// Threads: one object belongs to one thread at a time (the GUI thread, or the constructing
// thread); never the audio thread. Locks: none of the engine's; SQLite's file locks only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "patch/Patch.h"

struct sqlite3;
struct sqlite3_stmt;

namespace morvo {

// One listed row. Categories: {CAT_ID, CAT_DESCRIPTION, PARENT_ID, NITEMS}; presets:
// {P_ID, PRESET_NAME, CAT_ID, 0}. A NULL parent reads as -1, a NULL count as 0.
struct DatabaseItem {
  int32_t id = 0;
  std::string text;
  int32_t parent = -1;
  int32_t count = 0;
};

// The decoded bytes of a stored preset; size -1 when its text did not decode.
struct StoredPresetData {
  int32_t size = 0;
  std::vector<uint8_t> bytes;
};

// What filing a preset does with a name the library holds already: ask (message 15), file it
// anyway, or leave it out. A caller that files many presets asks once itself.
enum class DuplicateName { Ask, Add, Skip };

class PresetDatabase {
 public:
  // How long one call below (every statement of it, its transaction and commit included) keeps
  // trying for another connection's lock before it gives up. The editor waits meanwhile, so
  // this is a moment: other instances' changes take milliseconds, and a store that still does
  // not get the library says that it was not stored, while the preset stays where it was.
  static constexpr int kBusyWaitLimitMs = 500;
  // What openShared, the synthesizer's construction, waits for the library.
  static constexpr int kOpenWaitMs = 50;
  // After a call gave up, the calls that follow within this time try once without waiting and
  // repeat none of its messages (a bank of 64 presets dropped on a busy library neither holds
  // the editor for half a minute nor opens 64 boxes); a call that gets the library ends that.
  static constexpr int kBusyQuietMs = 3000;
  // The pauses between tries grow from 1 ms to this.
  static constexpr int kBusyPauseMaxMs = 25;
  // One pause between tries for a lock: asked for the milliseconds to wait, answers the ones
  // that passed. The default sleeps and measures; tests count the waiting with their own.
  using BusyPause = std::function<int(int milliseconds)>;
  // Milliseconds of a steady clock, for the quiet time after a call gave up.
  using Clock = std::function<int64_t()>;

  PresetDatabase() = default;
  // Closes the file, when open, compacting it ("VACUUM") first when a large share of it is free
  // pages. Compaction is skipped without a message when the file or its folder is read-only or
  // another connection holds a lock on it.
  ~PresetDatabase();
  PresetDatabase(const PresetDatabase&) = delete;
  PresetDatabase& operator=(const PresetDatabase&) = delete;

  // Opens an existing library (a missing file is not created) and brings a library without
  // NITEMS to the current layout; wasUpgraded() then tells the caller to show message 21 and
  // run refreshPresetKeywords. False (message 14 shown, database closed) when the file cannot
  // be opened or read; a failed upgrade is rolled back and leaves the file open as it was.
  // Another connection's lock is waited for up to waitMs; when it stays, false without a
  // message, and the library is pending: the next call below opens it (and when it upgrades
  // it then, shows message 21 and rebuilds the keywords itself).
  bool open(const std::string& path, int waitMs = kBusyWaitLimitMs);
  // The synthesizer's open: waits kOpenWaitMs at most, and after an upgrade shows message 21
  // and rebuilds the keywords.
  void openShared(const std::string& path);
  // Creates an empty library file with the current layout; false (message 14) when the file
  // exists already or cannot be created. For installers and tests; the synthesizer only opens.
  static bool createLibrary(const std::string& path);

  // Replace the pause between tries for a lock, the clock and the wait of each call (null, or
  // no limit given: the defaults); for tests.
  void setBusyPause(BusyPause pause) { busyPause_ = std::move(pause); }
  void setClock(Clock clock) { clock_ = std::move(clock); }
  void setBusyWaitLimit(int milliseconds = kBusyWaitLimitMs) { callWaitLimitMs_ = milliseconds; }

  // While one lives, calls only glance at the library (a list shown as the editor opens, not a
  // user's request): one try without waiting, and no message when another program holds it.
  class Glance {
   public:
    explicit Glance(PresetDatabase& db) : db_(db), was_(db.glancing_) { db_.glancing_ = true; }
    ~Glance() { db_.glancing_ = was_; }
    Glance(const Glance&) = delete;
    Glance& operator=(const Glance&) = delete;

   private:
    PresetDatabase& db_;
    bool was_;
  };
  // The last call met the library held by another program and gave up.
  bool lastCallFoundBusy() const { return callGaveUp_; }

  bool isOpen() const { return db_ != nullptr; }
  // Known but kept busy by another connection so far: the next call tries to open it.
  bool isPending() const { return pending_; }
  bool wasUpgraded() const { return upgraded_; }
  const std::string& path() const { return path_; }

  // While the database is closed, each operation below fails at once (false, or -1) without a
  // message. While it is pending, each first tries to open it. Lists are emptied before they
  // are filled.

  // Presets whose name or keyword text contains the keyword (case-insensitive for ASCII; '%',
  // '_', quotes and backslashes in it are plain characters), ordered by name.
  bool searchPresets(const char* keyword, std::vector<DatabaseItem>& items);
  // Categories directly under parent (-1: top level), ordered by description.
  bool listSubcategories(int32_t parent, std::vector<DatabaseItem>& items);
  // Presets filed directly in the category, ordered by name.
  bool listPresets(int32_t category, std::vector<DatabaseItem>& items);
  bool listAllPresets(std::vector<DatabaseItem>& items);
  bool listCategory(int32_t category, std::vector<DatabaseItem>& subcategories,
                    std::vector<DatabaseItem>& presets);
  // The number of presets, or -1 on error.
  int countPresets();
  // The number of presets of that name, or -1 on error.
  int countPresetsNamed(const char* name);

  bool renameCategory(int32_t id, const char* text);
  bool addCategory(int32_t parent, const char* text);
  // True when the statement ran; the item is untouched when there is no such category.
  bool getCategory(int32_t id, DatabaseItem& item);
  // True when the statement ran; the item is untouched when there is no such preset.
  bool getPresetInfo(int32_t id, DatabaseItem& item);
  // True when the statement ran; result stays empty when there is no such preset.
  bool getPresetData(int32_t id, std::optional<StoredPresetData>& result);
  bool setComments(int32_t id, const char* text);

  // Adds delta to NITEMS of the category and of each of its ancestors (a damaged tree whose
  // parents loop is walked once round).
  bool addToItemCount(int32_t category, int32_t delta);
  // Files a preset. A name already present asks message 15 first (No: false, nothing
  // changed), or is filed or left out as `duplicates` says; a category that does not exist
  // files it at the top level (-1).
  bool addPreset(int32_t category, const char* name, const char* keywords, const uint8_t* bytes,
                 std::size_t size, DuplicateName duplicates = DuplicateName::Ask);
  // Refiles a preset. The counts follow the category the preset is filed in now; oldCategory
  // is only a hint (a browser in search mode does not know it).
  bool movePreset(int32_t preset, int32_t newCategory, int32_t oldCategory);
  // Deletes a preset; the counts follow the category it is filed in (category is a hint).
  bool deletePreset(int32_t preset, int32_t category);
  // Deletes a category. When it holds presets or subcategories, message 17 asks whether they
  // go too; No moves them up to the category's parent, Cancel deletes nothing (false). The
  // ancestors' counts drop by the presets deleted.
  bool deleteCategory(int32_t id);
  // Rebuilds NITEMS of every category from the presets.
  bool recountItems();

 private:
  // What a call that did not get the library failed to do, for its message.
  enum class Notice { NotRead, NotChanged, NotStored };
  static constexpr int kNotices = 3;

  void compactIfMostlyFree();
  // SQLite's busy handler: pauses and asks to try again until the call's limit of waiting has
  // passed since it began.
  static int onBusy(void* self, int tries);
  void waitForOthers();
  // Opens path_, waiting for another connection as the current call may; a library kept busy
  // is left pending, without a message.
  bool connect();
  // After an upgrade of the layout: message 21 and the keywords of every preset.
  void finishUpgrade();
  int64_t now() const;
  // Around each call of the interface (nested calls count as the outer one): the budget of
  // waiting, the open of a pending library, and the message of a call that gave up.
  void beginCall();
  void endCall(Notice notice);
  class Call;
  class Statement;
  class Transaction;
  using RowFunction = std::function<void(sqlite3_stmt*)>;
  // One bound value: an integer, or a text (null text binds an empty one).
  struct Bind {
    Bind(int64_t v) : isText(false), number(v) {}            // NOLINT: implicit on purpose
    Bind(int32_t v) : isText(false), number(v) {}            // NOLINT
    Bind(const char* t) : isText(true), text(t ? t : "") {}  // NOLINT
    Bind(const std::string& t) : isText(true), text(t.data()), length(t.size()) {}  // NOLINT
    bool isText;
    int64_t number = 0;
    const char* text = nullptr;
    std::size_t length = SIZE_MAX;  // SIZE_MAX: up to the terminator
  };

  // Prepares, binds and steps one statement; calls onRow per row. Returns SQLite's result
  // code (SQLITE_OK when it ran); on an error shows message 14, except for another
  // connection's lock, which the call reports as a whole when it ends.
  int exec(const char* sql, std::initializer_list<Bind> binds, const RowFunction& onRow = {});
  bool run(const char* sql, std::initializer_list<Bind> binds, const RowFunction& onRow = {});
  bool listItems(const char* sql, std::initializer_list<Bind> binds, std::vector<DatabaseItem>& items);
  bool queryInt(const char* sql, std::initializer_list<Bind> binds, int64_t& value);
  // getCategory with an answer to whether the row exists.
  bool findCategory(int32_t id, DatabaseItem& item, bool& found);
  // The category a preset is filed in; found false when there is no such preset.
  bool findPresetCategory(int64_t preset, int32_t& category, bool& found);
  bool upgradeLayout();
  // Deletes the category, its subcategories and their presets, depth first; adds the number
  // of presets deleted to deleted. Each category is visited once even in a damaged tree.
  bool deleteCategoryTree(int32_t id, std::vector<int32_t>& visited, int64_t& deleted);
  void showDatabaseError();

  sqlite3* db_ = nullptr;
  std::string path_;
  bool upgraded_ = false;
  bool pending_ = false;
  BusyPause busyPause_;
  Clock clock_;
  int callWaitLimitMs_ = kBusyWaitLimitMs;
  int waitLimitMs_ = kBusyWaitLimitMs;  // of the current call
  int busyWaitedMs_ = 0;                // of the current call
  int callDepth_ = 0;
  bool callGaveUp_ = false;  // the current call met a lock it could not wait out
  bool glancing_ = false;
  // Since the last call that gave up, no call got the library: when it gave up, and which
  // messages were shown since.
  bool givingUp_ = false;
  int64_t gaveUpAt_ = 0;
  bool noticeShown_[kNotices] = {};
};

// ---- Presets and patches (the synthesizer's storePreset and loadPreset delegate here) ----

// The keyword text of a patch: its author and four comment texts, each followed by a space.
std::string buildPresetKeywords(const Patch& patch);

// Files the patch under its name and keywords: 4 bytes of little-endian header (the format
// version) and the patch's stored form. A category other than -1 is first written into the
// patch's PRESET_CATEGORY block (a visible change to the patch); -1 takes the category from
// that block. A name the library holds already is handled as `duplicates` says. Returns whether
// the preset was added.
bool storePreset(PresetDatabase& db, Patch& patch, int32_t category,
                 DuplicateName duplicates = DuplicateName::Ask);

// Loads a stored preset into the patch, upgraded from its stored version, with its current
// category in PRESET_CATEGORY. The patch is changed only when the whole preset read cleanly:
// no such preset shows message 16, bytes that do not decode (bad text, cut header or patch)
// message 4. Returns whether the patch was loaded; when it is the edit patch the caller then
// applies it (the database knows nothing of the synthesizer).
bool loadPreset(PresetDatabase& db, int32_t id, Patch& patch);

// The work after an upgrade of the layout: counts rebuilt, and every preset's keyword text
// built from its patch. The caller shows message 21 first. Presets that do not load keep
// their text (and show their message). False when a statement failed.
bool refreshPresetKeywords(PresetDatabase& db);

}  // namespace morvo
