/*
 * Reads and writes the host's chunks and the preset files that wrap them. Writers measure the
 * chunk under the engine lock, allocate outside it, then write magic, version, current program,
 * the program or bank body, the global part and the editor state; files add an fxp or fxb header
 * and go through writeFileAtomically. Readers parse into scratch objects outside the lock and take
 * it only to assign the result, then ask the host to prepare the bank and switch programs. The
 * dialogs start in the folder kept in the settings and store the new folder only after success.
 */
#include "core/ChunkCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/EditorLink.h"
#include "patch/Patch.h"
#include "patch/ProgramBank.h"
#include "patch/blocks/TuningScaleBlock.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/ErrorMessages.h"
#include "platform/os/FileBuffer.h"
#include "platform/os/FileSelect.h"
#include "platform/os/InstallPath.h"
#include "platform/os/RegistryConfig.h"

namespace morvo {
namespace {

// Three 32-bit words: magic, version, and a flags word holding the current program.
constexpr int kChunkHeaderSize = 12;
// The global part starts with these zero words; they are written as zeros and skipped on reading,
// never interpreted.
constexpr int kReservedGlobalWords = 64;
constexpr std::size_t kBankNameLength = 23;

void refuse(MessageId message) { showError(message, BoxKind::Warning, "Morvo Error"); }

// Splits only at '/': "dir/Lead.fxb" gives "Lead.fxb", and a path with no slash is returned whole.
std::string fileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads a preset file whole; false (message shown) when it cannot hold its header.
bool readPresetFile(const char* path, std::size_t headerSize, std::vector<uint8_t>& bytes) {
  const std::size_t n = readFileBuffer(path, bytes);
  if (n < headerSize) {
    // An empty or unreadable file (0 bytes) fails silently; only a short file that holds something
    // gets the format message.
    if (n > 0) refuse(MessageId::InvalidFormat);
    return false;
  }
  return true;
}

void putTag(uint8_t* p, const char tag[4]) { std::memcpy(p, tag, 4); }

// What a program file and a bank file begin with alike: the magic, the kind, our id and format,
// and how many parameters or programs follow.
void putFileHeaderStart(uint8_t* header, const char kind[4], uint32_t count) {
  // The magic goes at 0 and the kind at 8, then big-endian words 1, the id, the format and the
  // count at 12 through 24; bytes 4..7 are not written here.
  putTag(header, "CcnK");
  putTag(header + 8, kind);
  storeBE32(header + 12, 1);
  storeBE32(header + 16, static_cast<uint32_t>(kUniqueId));
  storeBE32(header + 20, kFormatVersion);
  storeBE32(header + 24, count);
}

// Reads magic, version and flags; refuses (message shown) a foreign magic, a newer version or
// a chunk too short to hold the header.
bool readChunkHeader(ChunkReader& cursor, int32_t& version, int32_t& flags) {
  int32_t magic = 0;
  getInt32(cursor, magic);
  getInt32(cursor, version);
  getInt32(cursor, flags);
  // cursor.failed() covers a chunk shorter than the three words; the previous ID's magic is read
  // like our own.
  if (cursor.failed() || (magic != kUniqueId && magic != kLegacyChunkMagic)) {
    refuse(MessageId::InvalidFormat);
    return false;
  }
  // Older versions pass; callers upgrade the loaded programs afterwards. Only a version newer than
  // ours is refused.
  if (version > kFormatVersion) {
    refuse(MessageId::NewerVersion);
    return false;
  }
  return true;
}

// The header and a T read into a new object, so that a refused chunk changes nothing; null
// (message shown) when refused.
template <class T>
std::unique_ptr<T> readScratch(ChunkReader& cursor, int32_t& version, int32_t& flags) {
  if (!readChunkHeader(cursor, version, flags)) return nullptr;
  // With nothrow new, a failed allocation gives null, which becomes a message here instead of an
  // exception.
  std::unique_ptr<T> scratch(new (std::nothrow) T());
  if (!scratch) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return nullptr;
  }
  // load may report success while the cursor ran past the end, so both are checked.
  if (!scratch->load(cursor, version) || cursor.failed()) {
    refuse(MessageId::InvalidFormat);
    return nullptr;
  }
  return scratch;
}

}  // namespace

void makeBankFileHeader(uint8_t (&header)[kFxbHeaderSize], uint32_t chunkSize) {
  std::memset(header, 0, sizeof header);
  // Zeroing all 160 bytes first leaves every field not set here at zero; the chunk size goes at
  // offset 156.
  putFileHeaderStart(header, "FBCh", kNumPrograms);
  storeBE32(header + 156, chunkSize);
}

ChunkCodec::ChunkCodec(Host& host, const SynthState& state)
    : host_(host),
      state_(state),
      engineLock_(state.engineLock),
      editPatch_(state.editPatch),
      bank_(state.bank) {}

int ChunkCodec::getGlobalDataSize(int version) const {
  // Before version 16 the global part is only the reserved words, so version 15 gives 64 * 4 = 256
  // bytes.
  if (version < 16) return kReservedGlobalWords * 4;
  // The 4 bytes are the global tuning switch written by writeGlobalData; the order and sizes must
  // match that writer and readBankChunk's reads.
  return kReservedGlobalWords * 4 + 4 + state_.globalTuning.getSize(version) + bankInfo_.getSize(version);
}

void ChunkCodec::writeGlobalData(ChunkWriter& cursor) const {
  for (int i = 0; i < kReservedGlobalWords; ++i) putInt32(cursor, 0);
  putInt32(cursor, state_.useGlobalTuning);
  state_.globalTuning.save(cursor);
  bankInfo_.save(cursor);
}

std::size_t ChunkCodec::chunkSize(bool isProgram, const Patch* program) {
  // The body is the given program, or the edit patch when none is given, or the whole bank.
  const int body =
      isProgram ? (program ? *program : editPatch_).getSize(kFormatVersion) : bank_.getSize(kFormatVersion);
  return static_cast<std::size_t>(kChunkHeaderSize + body + getGlobalDataSize(kFormatVersion) +
                                  kEditorStateSize);
}

bool ChunkCodec::buildChunk(bool isProgram, std::vector<uint8_t>& out, bool editorState,
                            const Patch* program) {
  // The buffer is allocated outside the engine lock, so a playing audio thread never waits on
  // the allocator; should a program switch change the size meanwhile, it is sized again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::size_t size = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(engineLock_);
      size = chunkSize(isProgram, program);
    }
    try {
      // assign zero-fills, so any byte the writer skips stays zero.
      out.assign(size, 0);
    } catch (const std::bad_alloc&) {
      out.clear();
      return false;
    }
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    // Measured again under the same lock hold as the write, so the body cannot change between this
    // check and writeChunk.
    if (chunkSize(isProgram, program) == size) return writeChunk(isProgram, out, editorState, program);
  }
  out.clear();
  return false;
}

bool ChunkCodec::writeChunk(bool isProgram, std::vector<uint8_t>& out, bool editorState,
                            const Patch* program) {
  ChunkWriter cursor(out.data(), out.size());
  putInt32(cursor, kUniqueId);
  putInt32(cursor, kFormatVersion);
  // Only the low byte is kept; readBankChunk reads this word as flags and selects that program.
  putInt32(cursor, state_.currentProgram.load() & 0xFF);
  if (isProgram)
    (program ? *program : editPatch_).save(cursor);
  else
    bank_.save(cursor);
  writeGlobalData(cursor);
  GuiStateWords state = defaultGuiState();
  // The editor fills in its state only when asked and when one exists; otherwise the default state
  // is written.
  if (const EditorLink* link = editorState ? host_.editorLink() : nullptr) link->saveGuiState(state);
  putFloats(cursor, state.data(), kEditorStateWords);
  // Success needs the cursor to have filled the buffer exactly, so a write that falls short of
  // chunkSize's measure also fails.
  return !cursor.failed() && cursor.offset() == out.size();
}

int32_t ChunkCodec::getChunk(void** data, bool isProgram) {
  if (!data) return 0;
  *data = nullptr;
  // Runs before buildChunk takes the lock, as the Host contract forbids calling it under a codec's
  // lock.
  host_.storeProgram(state_.currentProgram);
  std::vector<uint8_t>& chunk = isProgram ? programChunk_ : bankChunk_;
  if (!buildChunk(isProgram, chunk)) {
    // Swapping with an empty vector frees the buffer's memory, not just its contents.
    std::vector<uint8_t>().swap(chunk);
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return 0;
  }
  *data = chunk.data();
  return static_cast<int32_t>(chunk.size());
}

int32_t ChunkCodec::readProgramChunk(ChunkReader& cursor, Patch& patch) {
  int32_t version = 0, flags = 0;
  const std::unique_ptr<Patch> scratch = readScratch<Patch>(cursor, version, flags);
  if (!scratch) return 0;
  // The upgrade runs on the scratch copy outside the lock, so the lock is held only for the
  // assign.
  scratch->upgrade(version);
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    patch.assign(*scratch);
  }
  // Called after the lock is released, with the changed patch.
  host_.prepareBank(&patch);
  // A chunk without a version (0 or less) still counts as read.
  return version > 0 ? version : 1;
}

void ChunkCodec::readEditorState(ChunkReader& cursor, int version) {
  EditorLink* link = host_.editorLink();
  if (!link) return;
  // The editor's state is cosmetic: a chunk that ends early leaves the editor as it is.
  if (cursor.remaining() < static_cast<std::size_t>(kEditorStateSize)) return;
  GuiStateWords state{};
  getFloats(cursor, state.data(), kEditorStateWords);
  link->loadGuiState(state, version);
}

int32_t ChunkCodec::readBankChunk(ChunkReader& cursor, ProgramBank& bank) {
  int32_t version = 0, flags = 0;
  const std::unique_ptr<ProgramBank> scratch = readScratch<ProgramBank>(cursor, version, flags);
  if (!scratch) return 0;
  // Every scratch program is upgraded from the chunk's version before anything in the synthesizer
  // changes.
  for (int i = 0; i < kNumPrograms; ++i) scratch->getProgram(i)->upgrade(version);
  // Only the synthesizer's own bank reads the global part and the editor state; for any other
  // bank, the cursor stops after the programs.
  const bool own = &bank == &bank_;
  // Another thread may be loading a bank of its own (a host's chunk, a file dropped on the
  // editor): what it writes under the engine lock is read under it.
  int32_t useGlobal = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    // For a chunk older than version 16 this value stays, so the switch is stored back unchanged
    // while tuning and info stay null and are not assigned.
    useGlobal = state_.useGlobalTuning;
  }
  std::unique_ptr<TuningScaleBlock> tuning;
  std::unique_ptr<StringBlock> info;
  if (own) {
    std::vector<uint8_t> skip(kReservedGlobalWords * 4);
    getBytes(cursor, skip.data(), static_cast<int>(skip.size()));
    if (version >= 16) {
      tuning.reset(new (std::nothrow) TuningScaleBlock("Global Tuning Scale", "Global Tuning"));
      info.reset(new (std::nothrow) StringBlock("Bank Info", "Bank Info", 32));
      if (!tuning || !info) {
        showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
        return 0;
      }
      getInt32(cursor, useGlobal);
      tuning->load(cursor, version);
      info->load(cursor, version);
    }
    // A short global part refuses the whole chunk, which is still possible here because nothing
    // has been assigned yet.
    if (cursor.failed()) {
      refuse(MessageId::InvalidFormat);
      return 0;
    }
  }
  // The whole chunk was read: now it may change the synthesizer.
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    // All programs and the name are replaced in one lock hold, so other holders of the lock never
    // see a partly replaced bank.
    for (int i = 0; i < kNumPrograms; ++i) bank.getProgram(i)->assign(*scratch->getProgram(i));
    bank.setName(scratch->getName());
  }
  if (!own) return 1;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    // Any nonzero stored switch is normalized to 1.
    state_.useGlobalTuning = useGlobal ? 1 : 0;
    if (tuning) state_.globalTuning.assign(*tuning);
    if (info) bankInfo_.assign(*info);
  }
  host_.prepareBank(nullptr);
  if (EditorLink* link = host_.editorLink()) link->bankChanged();
  // The cursor now stands after the global part, where the editor state begins.
  readEditorState(cursor, version);
  // The mask gives 0..255, so only the upper bound needs checking: an out-of-range value such as
  // 200 selects program 0.
  const int32_t program = flags & 0xFF;
  host_.setProgram(program < kNumPrograms ? program : 0);
  return 1;
}

int32_t ChunkCodec::setChunk(void* data, int32_t size, bool isProgram) {
  // A null or non-positive size is refused with the format message.
  if (!data || size <= 0) {
    refuse(MessageId::InvalidFormat);
    return 0;
  }
  ChunkReader cursor(static_cast<const uint8_t*>(data), static_cast<std::size_t>(size));
  if (!isProgram) return readBankChunk(cursor, bank_);
  std::unique_ptr<Patch> scratch(new (std::nothrow) Patch());
  // An allocation failure here returns 0 without a message.
  if (!scratch) return 0;
  const int32_t version = readProgramChunk(cursor, *scratch);
  if (version == 0) return 0;
  // A program chunk's global part is skipped, never applied, and its size depends on the chunk's
  // own version.
  std::vector<uint8_t> skip(static_cast<std::size_t>(getGlobalDataSize(version)));
  getBytes(cursor, skip.data(), static_cast<int>(skip.size()));
  // The editor state is read only when skipping did not run past the end.
  if (!cursor.failed()) readEditorState(cursor, version);
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    // This replaces the stored current program; setProgram then applies it to the edit patch.
    bank_.getProgram(state_.currentProgram)->assign(*scratch);
  }
  host_.prepareBank(nullptr);
  host_.setProgram(state_.currentProgram);
  return 1;
}

bool ChunkCodec::writeBankFile(std::FILE* file) {
  if (!file) return false;
  void* data = nullptr;
  // getChunk stores the edit patch first; the returned pointer stays valid in bankChunk_ until the
  // next bank chunk.
  const int32_t size = getChunk(&data, false);
  if (size == 0) {
    showError(MessageId::UnknownError, BoxKind::Warning, "Morvo Error");
    return false;
  }
  uint8_t header[kFxbHeaderSize];
  makeBankFileHeader(header, static_cast<uint32_t>(size));
  // Rewinding puts the header at the file's start whatever the stream position was.
  std::rewind(file);
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  ok = ok && std::fwrite(data, 1, static_cast<std::size_t>(size), file) == static_cast<std::size_t>(size);
  ok = ok && std::fflush(file) == 0;
  if (!ok) showError(MessageId::WriteError, BoxKind::Warning, "Morvo Error");
  return ok;
}

bool ChunkCodec::writeBankFileAtomically(const std::string& path) {
  // A half-written bank must never replace a good one: write beside it, then rename.
  bool written = false;
  // The assignment inside the lambda keeps writeBankFile's own result for the WriteFailed case.
  switch (writeFileAtomically(path.c_str(), [&](std::FILE* file) { return written = writeBankFile(file); })) {
    case FileWriteResult::Written: return true;
    case FileWriteResult::CannotCreate:
      showError(MessageId::OpenError, BoxKind::Warning, "Morvo Error", path.c_str());
      return false;
    case FileWriteResult::WriteFailed:
      if (written)
        showError(MessageId::WriteError, BoxKind::Warning, "Morvo Error");  // else writing the bank said why
      return false;
  }
  // Reached only for a result value not listed above.
  return false;
}

bool ChunkCodec::writePatchFile(const char* path, int32_t program) {
  // A negative program means the current one, handled next; only the upper bound is refused here.
  if (!path || program >= kNumPrograms) return false;
  if (program < 0) program = state_.currentProgram;
  void* data = nullptr;
  int32_t size = 0;
  std::vector<uint8_t> other;
  // The current program goes through getChunk so the edit patch is stored first; any other program
  // is built from its stored copy into a local buffer.
  if (program == state_.currentProgram) {
    size = getChunk(&data, true);
  } else if (buildChunk(true, other, true, bank_.getProgram(program))) {
    data = other.data();
    size = static_cast<int32_t>(other.size());
  } else {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
  }
  // Size is 0 after either failure, and a message has already been shown in both cases.
  if (size == 0) return false;
  uint8_t header[kFxpHeaderSize] = {};
  putFileHeaderStart(header, "FPCh", kNumParameters);
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    const char* name = bank_.getProgram(program)->getName();
    // The name field spans bytes 28..51; the header was zero-initialized, so a shorter name ends
    // in zeros, and a 24-character name fills the field with no terminator.
    std::memcpy(header + 28, name, std::min<std::size_t>(std::strlen(name), 24));
  }
  storeBE32(header + 56, static_cast<uint32_t>(size));
  // Beside the target and renamed over it: a failed save leaves the old file whole.
  const auto write = [&](std::FILE* file) {
    return std::fwrite(header, 1, sizeof header, file) == sizeof header &&
           std::fwrite(data, 1, static_cast<std::size_t>(size), file) == static_cast<std::size_t>(size);
  };
  switch (writeFileAtomically(path, write)) {
    case FileWriteResult::Written: return true;
    case FileWriteResult::CannotCreate:
      showError(MessageId::OpenError, BoxKind::Warning, "Morvo Error", path);
      break;
    case FileWriteResult::WriteFailed:
      showError(MessageId::WriteError, BoxKind::Warning, "Morvo Error");
      break;
  }
  return false;
}

bool ChunkCodec::loadBankFile(const char* path, ProgramBank& bank) {
  if (!path) return false;
  std::vector<uint8_t> bytes;
  if (!readPresetFile(path, kFxbHeaderSize, bytes)) return false;
  // The fxb header's fields are not checked; the chunk behind it carries its own magic and
  // version.
  ChunkReader cursor(bytes.data() + kFxbHeaderSize, bytes.size() - kFxbHeaderSize);
  if (readBankChunk(cursor, bank) == 0) return false;
  bool named = false;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    // A nameless bank takes the file's name, cut to 23 characters, so "dir/MyBank.fxb" becomes
    // "MyBank.fxb".
    if (bank.getName()[0] == '\0') {
      char name[kBankNameLength + 1];
      vstCopyString(name, fileNameOf(path).c_str(), kBankNameLength);
      bank.setName(name);
      named = true;
    }
  }
  // The editor is told again only for the synthesizer's own bank, because its name changed after
  // readBankChunk's notice.
  if (named && &bank == &bank_)
    if (EditorLink* link = host_.editorLink()) link->bankChanged();
  return true;
}

bool ChunkCodec::loadPatchFile(const char* path, Patch& patch) {
  if (!path) return false;
  std::vector<uint8_t> bytes;
  if (!readPresetFile(path, kFxpHeaderSize, bytes)) return false;
  ChunkReader cursor(bytes.data() + kFxpHeaderSize, bytes.size() - kFxpHeaderSize);
  const int32_t version = readProgramChunk(cursor, patch);
  if (version == 0) return false;
  // Editor state is taken from a patch file only when loading into the edit patch with an editor
  // open; the global part before it is skipped.
  if (&patch == &editPatch_ && host_.editorLink()) {
    std::vector<uint8_t> skip(static_cast<std::size_t>(getGlobalDataSize(version)));
    getBytes(cursor, skip.data(), static_cast<int>(skip.size()));
    if (!cursor.failed()) readEditorState(cursor, version);
  }
  return true;
}

// ---- The bank menu's dialogs ----

struct DialogKind {
  int32_t command;
  const char* title;
  const char* folderValue;  // the settings value that keeps the dialog's folder
  const char* typeName;
  const char* extension;
};

namespace {

// A load and a save of the same kind share one settings value, so a bank saved in one folder is
// looked for there next time.
constexpr DialogKind kLoadBank{vst::kVstFileLoad, "Load FX Bank", "BankPath", "FX Banks", "fxb"};
constexpr DialogKind kSaveBank{vst::kVstFileSave, "Save FX Bank", "BankPath", "FX Banks", "fxb"};
constexpr DialogKind kLoadPatch{vst::kVstFileLoad, "Load FX Patch", "PatchPath", "FX Patches", "fxp"};
constexpr DialogKind kSavePatch{vst::kVstFileSave, "Save FX Patch", "PatchPath", "FX Patches", "fxp"};

}  // namespace

bool ChunkCodec::chooseFile(void* parentWindow, const DialogKind& kind, char (&path)[1024]) {
  path[0] = '\0';
  // A missing stored folder gives an empty string as the dialog's starting folder.
  const std::string folder = state_.registry.getString(kind.folderValue).value_or(std::string());
  return host_.selectFile(parentWindow, kind.command, kind.title, folder.c_str(), path, sizeof path,
                          makeFileType(kind.typeName, kind.extension));
}

bool ChunkCodec::loadBankDialog(void* parentWindow, char* name, std::size_t capacity) {
  // Cleared first, so a failed load leaves an empty name.
  if (name && capacity) name[0] = '\0';
  char path[1024];
  // The folder is remembered only after the file was chosen and loaded.
  if (!chooseFile(parentWindow, kLoadBank, path) || !loadBankFile(path, bank_)) return false;
  state_.registry.setString(kLoadBank.folderValue, folderOfPath(path));
  // capacity - 1 leaves room for the terminator, as with the 23-character bank name above.
  if (name && capacity) vstCopyString(name, fileNameOf(path).c_str(), capacity - 1);
  return true;
}

bool ChunkCodec::saveBankDialog(void* parentWindow, char* name, std::size_t capacity) {
  char path[1024];
  if (!chooseFile(parentWindow, kSaveBank, path)) return false;
  if (!writeBankFileAtomically(path)) return false;
  state_.registry.setString(kSaveBank.folderValue, folderOfPath(path));
  if (name && capacity) vstCopyString(name, fileNameOf(path).c_str(), capacity - 1);
  return true;
}

bool ChunkCodec::loadPatchDialog(void* parentWindow, int32_t program) {
  // Unlike the save dialog, -1 is not accepted here: the target must be a stored program.
  if (program < 0 || program >= kNumPrograms) return false;
  char path[1024];
  if (!chooseFile(parentWindow, kLoadPatch, path)) return false;
  std::vector<uint8_t> bytes;
  bool ok = false;
  if (readPresetFile(path, kFxpHeaderSize, bytes)) {
    ChunkReader cursor(bytes.data() + kFxpHeaderSize, bytes.size() - kFxpHeaderSize);
    // The file is read straight into the bank's program; the edit patch changes only through
    // setProgram when that program is current.
    ok = readProgramChunk(cursor, *bank_.getProgram(program)) != 0;
    if (ok && program == state_.currentProgram) host_.setProgram(program);
  }
  if (ok) state_.registry.setString(kLoadPatch.folderValue, folderOfPath(path));
  return ok;
}

bool ChunkCodec::savePatchDialog(void* parentWindow, int32_t program) {
  // A negative program reaches writePatchFile, which takes it as the current program.
  if (program >= kNumPrograms) return false;
  char path[1024];
  if (!chooseFile(parentWindow, kSavePatch, path)) return false;
  if (!writePatchFile(path, program)) return false;
  state_.registry.setString(kSavePatch.folderValue, folderOfPath(path));
  return true;
}

}  // namespace morvo
