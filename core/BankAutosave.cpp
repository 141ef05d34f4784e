#include "core/BankAutosave.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>

#include "core/ChunkCodec.h"
#include "core/EditorLink.h"
#include "patch/ChunkStream.h"
#include "patch/Patch.h"
#include "patch/ProgramBank.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/TuningScaleBlock.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/ErrorMessages.h"
#include "platform/os/RegularFile.h"

namespace morvo {
namespace {

constexpr int kChunkHeaderSize = 12;
constexpr int kReservedGlobalWords = 64;
constexpr int kBankNameSize = ProgramBank::kNameSize;
// Far beyond any bank of ours: a larger file is none and is not read.
constexpr std::size_t kLargestAutosave = std::size_t(256) << 20;

// Compared within the process only, never stored: eight bytes a step, each step mixed down,
// the tail byte by byte; never 0, which stands for none.
uint64_t fingerprint(const uint8_t* bytes, std::size_t n) {
  uint64_t hash = 14695981039346656037ull;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 32;
  }
  for (; i < n; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash == 0 ? 1 : hash;
}

// An exclusive lock on "<autosave>.lock" for its life, so that instances closing at once read,
// merge and write one after the other. Where the file cannot be had (a folder that refuses it,
// something else planted at its path, never followed) it holds nothing and the write goes on.
class AutosaveLock {
 public:
  explicit AutosaveLock(const std::string& autosave)
      : fd_(::open((autosave + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                   0600)) {
    struct stat info;
    if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) release();
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0)
      if (errno != EINTR) release();
  }
  ~AutosaveLock() { release(); }
  AutosaveLock(const AutosaveLock&) = delete;
  AutosaveLock& operator=(const AutosaveLock&) = delete;

 private:
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

}  // namespace

// The programs' stored forms one after the other, then the settings: the bank's name and the
// global part, as a bank chunk holds them at the current version.
struct BankAutosave::Snapshot {
  std::vector<uint8_t> bytes;
  std::array<std::size_t, kNumPrograms + 1> begin{};  // begin[kNumPrograms]: the settings
  std::array<uint64_t, kNumPrograms> programs{};
  uint64_t settings = 0;
  int32_t current = 0;
};

// The autosave as the file holds it: its programs, and its settings in a snapshot's form.
struct BankAutosave::OnDisk {
  enum class State { Missing, Read, Unreadable };
  State state = State::Missing;
  std::unique_ptr<ProgramBank> bank;
  std::vector<uint8_t> settings;
};

namespace {

// Reads the file quietly: the caller says what a file that gives no bank means.
bool readWhole(const std::string& path, std::vector<uint8_t>& bytes, bool& missing) {
  missing = false;
  const int fd = openRegularFileDescriptor(path.c_str());
  if (fd < 0) {
    // Nothing there, or no folder to hold it (which the write then reports).
    missing = errno == ENOENT || errno == ENOTDIR;
    return false;
  }
  struct stat info;
  bool ok = ::fstat(fd, &info) == 0 && info.st_size >= 0 && std::size_t(info.st_size) <= kLargestAutosave;
  if (ok) {
    try {
      bytes.assign(std::size_t(info.st_size), 0);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    done += n > 0 ? std::size_t(n) : 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace

BankAutosave::BankAutosave(Host& host, const SynthState& state, ChunkCodec& chunks)
    : host_(host), state_(state), chunks_(chunks) {}

bool BankAutosave::load() {
  auto autosave = host_.makeInstallPath(kAutosaveName, nullptr);
  if (!autosave) return false;
  removeStaleTemporaries(autosave->c_str());  // of a host that died while one was written
  bool loaded = chunks_.loadBankFile(autosave->c_str(), state_.bank);
  // Without the user's bank (deleted to start afresh, or one this version cannot read) the
  // factory programs play rather than silent defaults; the box above said what happened.
  const auto factory = host_.makeInstallPath(kFactoryBankName, "presets");
  std::error_code error;
  if (!loaded && factory && std::filesystem::is_regular_file(*factory, error))
    loaded = chunks_.loadBankFile(factory->c_str(), state_.bank);
  return loaded;
}

uint64_t BankAutosave::fingerprintOf(const Patch& patch) {
  ChunkWriter cursor(scratch_.data(), scratch_.size());
  if (!patch.save(cursor) || cursor.failed()) return 0;
  return fingerprint(scratch_.data(), cursor.offset());
}

bool BankAutosave::takeSnapshot(Snapshot& snapshot, bool storeEditPatch) {
  if (storeEditPatch) host_.storeProgram(state_.currentProgram);
  const ProgramBank& bank = state_.bank;
  // The room is measured under the engine lock and had outside it, so a playing audio thread
  // never waits on the allocator; should a program switch change the size meanwhile, again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::size_t size = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
      size = std::size_t(bank.getSize(kFormatVersion) + chunks_.getGlobalDataSize(kFormatVersion));
    }
    try {
      snapshot.bytes.assign(size, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
    if (std::size_t(bank.getSize(kFormatVersion) + chunks_.getGlobalDataSize(kFormatVersion)) != size)
      continue;
    ChunkWriter cursor(snapshot.bytes.data(), size);
    for (int i = 0; i < kNumPrograms; ++i) {
      snapshot.begin[std::size_t(i)] = cursor.offset();
      bank.getProgram(i)->save(cursor);
    }
    snapshot.begin[kNumPrograms] = cursor.offset();
    putBytes(cursor, bank.getName(), kBankNameSize);
    chunks_.writeGlobalData(cursor);
    snapshot.current = state_.currentProgram;
    if (cursor.failed() || cursor.offset() != size) return false;
    break;
  }
  if (snapshot.bytes.empty()) return false;
  const uint8_t* bytes = snapshot.bytes.data();
  for (std::size_t i = 0; i < kNumPrograms; ++i)
    snapshot.programs[i] = fingerprint(bytes + snapshot.begin[i], snapshot.begin[i + 1] - snapshot.begin[i]);
  snapshot.settings =
      fingerprint(bytes + snapshot.begin[kNumPrograms], snapshot.bytes.size() - snapshot.begin[kNumPrograms]);
  return true;
}

void BankAutosave::remember() {
  std::size_t room = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
    room = std::size_t(state_.editPatch.getMaxSize(kFormatVersion));
  }
  std::vector<uint8_t> scratch;
  Snapshot snapshot;
  bool taken = false;
  try {
    scratch.assign(room, 0);
    taken = takeSnapshot(snapshot, false);
  } catch (const std::bad_alloc&) {}
  std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
  scratch_.swap(scratch);
  read_ = taken ? snapshot.programs : decltype(read_){};  // without: all of it counts as changed
  settingsRead_ = taken ? snapshot.settings : 0;
  applied_ = {};
  const int32_t current = state_.currentProgram;
  if (current >= 0 && current < kNumPrograms)
    applied_[std::size_t(current)] = fingerprintOf(state_.editPatch);
  remembered_ = true;
}

void BankAutosave::programApplied(int32_t index) {
  std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
  if (!remembered_ || index < 0 || index >= kNumPrograms || state_.currentProgram != index) return;
  const auto i = std::size_t(index);
  const uint64_t stored = fingerprintOf(*state_.bank.getProgram(index));
  if (stored != 0 && (stored == read_[i] || stored == applied_[i]))
    applied_[i] = fingerprintOf(state_.editPatch);
}

void BankAutosave::bankReplaced() {
  std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
  read_ = {};
  applied_ = {};
  settingsRead_ = 0;
}

void BankAutosave::hostChunkBegins() {
  Snapshot before;
  const bool taken = takeSnapshot(before, false);
  beforeChunk_ = taken ? before.programs : decltype(beforeChunk_){};
  settingsBeforeChunk_ = taken ? before.settings : 0;
}

void BankAutosave::hostChunkEnded(bool read) {
  if (!read) return;
  Snapshot after;
  const bool taken = takeSnapshot(after, false);
  std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
  if (!remembered_) return;
  for (std::size_t i = 0; i < kNumPrograms; ++i) {
    const uint64_t now = taken ? after.programs[i] : 0;
    if (now != 0 && now == beforeChunk_[i]) continue;
    read_[i] = now;
    applied_[i] = 0;
  }
  if (!taken || after.settings != settingsBeforeChunk_) settingsRead_ = taken ? after.settings : 0;
  // The chunk's program was just applied: as it is now, it is no change.
  const int32_t current = state_.currentProgram;
  if (current >= 0 && current < kNumPrograms) {
    const auto c = std::size_t(current);
    const uint64_t stored = fingerprintOf(*state_.bank.getProgram(current));
    if (stored != 0 && stored == read_[c]) applied_[c] = fingerprintOf(state_.editPatch);
  }
}

void BankAutosave::readOnDisk(const std::string& path, OnDisk& disk) {
  std::vector<uint8_t> file;
  bool missing = false;
  if (!readWhole(path, file, missing)) {
    disk.state = missing ? OnDisk::State::Missing : OnDisk::State::Unreadable;
    return;
  }
  disk.state = OnDisk::State::Unreadable;
  if (file.size() < std::size_t(kFxbHeaderSize)) return;
  ChunkReader cursor(file.data() + kFxbHeaderSize, file.size() - kFxbHeaderSize);
  int32_t magic = 0, version = 0, flags = 0;
  getInt32(cursor, magic);
  getInt32(cursor, version);
  getInt32(cursor, flags);
  if (cursor.failed() || (magic != kUniqueId && magic != kLegacyChunkMagic) || version > kFormatVersion)
    return;
  disk.bank = std::make_unique<ProgramBank>();
  if (!disk.bank->load(cursor, version)) return;
  for (int i = 0; i < kNumPrograms; ++i) disk.bank->getProgram(i)->upgrade(version);
  // The global part, read as the chunk readers do and kept at the current version.
  TuningScaleBlock tuning("Global Tuning Scale", "Global Tuning");
  StringBlock info("Bank Info", "Bank Info", 32);
  int32_t useGlobal = 0;
  cursor.take(kReservedGlobalWords * 4);
  if (version >= 16) {
    getInt32(cursor, useGlobal);
    tuning.load(cursor, version);
    info.load(cursor, version);
  }
  if (cursor.failed()) return;
  disk.settings.assign(std::size_t(kBankNameSize + chunks_.getGlobalDataSize(kFormatVersion)), 0);
  ChunkWriter out(disk.settings.data(), disk.settings.size());
  putBytes(out, disk.bank->getName(), kBankNameSize);
  for (int i = 0; i < kReservedGlobalWords; ++i) putInt32(out, 0);
  putInt32(out, useGlobal);
  tuning.save(out);
  info.save(out);
  if (!out.failed() && out.offset() == disk.settings.size()) disk.state = OnDisk::State::Read;
}

void BankAutosave::write() { writeChanges(false); }

void BankAutosave::writeAtClose() { writeChanges(true); }

void BankAutosave::writeChanges(bool atClose) {
  const auto path = host_.makeInstallPath(kAutosaveName, nullptr);
  if (!path) return;
  Snapshot ours;
  if (!takeSnapshot(ours, true)) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return;
  }
  std::array<bool, kNumPrograms> changed{};
  bool settingsChanged = false;
  bool anyChanged = false;
  {
    std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
    for (std::size_t i = 0; i < kNumPrograms; ++i) {
      changed[i] = ours.programs[i] != read_[i] && ours.programs[i] != applied_[i];
      anyChanged = anyChanged || changed[i];
    }
    settingsChanged = ours.settings != settingsRead_;
    anyChanged = anyChanged || settingsChanged;
  }
  if (atClose && !anyChanged) return;

  const AutosaveLock lock(*path);
  // The bank as the file holds it now, written meanwhile by other instances.
  OnDisk disk;
  try {
    readOnDisk(*path, disk);
  } catch (const std::bad_alloc&) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return;
  }

  // What goes where: ours where changed, or all of ours where the file gives no bank to
  // merge into (none yet, or one the Write command replaces as the user asked).
  const bool whole = disk.state != OnDisk::State::Read;
  if (disk.state == OnDisk::State::Unreadable && atClose) {
    const std::string detail = *path +
                               "\nThe bank there could not be read, so the programs changed here were not "
                               "written into it.";
    showError(MessageId::WriteError, BoxKind::Warning, "Morvo Error", detail.c_str());
    return;
  }
  std::size_t size = kChunkHeaderSize + kEditorStateSize;
  for (int i = 0; i < kNumPrograms; ++i) {
    const auto p = std::size_t(i);
    size += whole || changed[p] ? ours.begin[p + 1] - ours.begin[p]
                                : std::size_t(disk.bank->getProgram(i)->getSize(kFormatVersion));
  }
  size += whole || settingsChanged ? ours.bytes.size() - ours.begin[kNumPrograms] : disk.settings.size();
  std::vector<uint8_t> chunk;
  try {
    chunk.assign(size, 0);
  } catch (const std::bad_alloc&) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return;
  }
  ChunkWriter cursor(chunk.data(), chunk.size());
  putInt32(cursor, kUniqueId);
  putInt32(cursor, kFormatVersion);
  putInt32(cursor, ours.current & 0xFF);
  for (int i = 0; i < kNumPrograms; ++i) {
    const auto p = std::size_t(i);
    if (whole || changed[p])
      putBytes(cursor, ours.bytes.data() + ours.begin[p], int(ours.begin[p + 1] - ours.begin[p]));
    else
      disk.bank->getProgram(i)->save(cursor);
  }
  if (whole || settingsChanged)
    putBytes(cursor, ours.bytes.data() + ours.begin[kNumPrograms],
             int(ours.bytes.size() - ours.begin[kNumPrograms]));
  else
    putBytes(cursor, disk.settings.data(), int(disk.settings.size()));
  const GuiStateWords state = defaultGuiState();  // as a bank written without its editor
  putFloats(cursor, state.data(), kEditorStateWords);
  if (cursor.failed() || cursor.offset() != chunk.size()) {
    showError(MessageId::UnknownError, BoxKind::Warning, "Morvo Error");
    return;
  }

  uint8_t header[kFxbHeaderSize];
  makeBankFileHeader(header, uint32_t(chunk.size()));
  const auto writeFile = [&](std::FILE* f) {
    return std::fwrite(header, 1, sizeof header, f) == sizeof header &&
           std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
  };
  switch (writeFileAtomically(path->c_str(), writeFile)) {
    case FileWriteResult::Written: break;
    case FileWriteResult::CannotCreate: {
      // A read-only install folder refuses every close; one box per process says so.
      static std::atomic<bool> createFailureShown{false};
      if (!atClose || !createFailureShown.exchange(true))
        showError(MessageId::OpenError, BoxKind::Warning, "Morvo Error", path->c_str());
      return;
    }
    case FileWriteResult::WriteFailed:
      showError(MessageId::WriteError, BoxKind::Warning, "Morvo Error");
      return;
  }
  std::lock_guard<std::recursive_mutex> hold(state_.engineLock);
  for (std::size_t i = 0; i < kNumPrograms; ++i)
    if (whole || changed[i]) read_[i] = ours.programs[i];
  if (whole || settingsChanged) settingsRead_ = ours.settings;
}

}  // namespace morvo
