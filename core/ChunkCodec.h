#pragma once
// The chunk and file codecs: the host's chunks (a program or the whole bank behind magic,
// version and current program, then the global part and the editor's state), the ".fxp" and
// ".fxb" files that hold them behind their headers, and the bank menu's dialogs for those files.
// The autosave of the bank in the install folder ("tmp.sav") is BankAutosave's.
//
// Every reader is total over outside bytes: it reads into scratch objects and changes the
// synthesizer only when the whole chunk was read, so a refused chunk changes nothing (message
// 4 for a foreign or short chunk, 5 for a newer version). Writers replace files atomically.
//
// Threads: the host's or the editor's GUI thread, never the audio thread. The files are read
// and checked outside the engine lock, which each operation takes only to read or change the
// synthesizer; the program switch a read causes takes it for each step.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/SynthState.h"
#include "patch/ChunkStream.h"
#include "patch/blocks/StringBlock.h"
#include "platform/vst2/Vst2Types.h"

namespace morvo {

class EditorLink;
class Patch;
class ProgramBank;
struct DialogKind;

// The synthesizer's unique ID, which its chunks begin with; chunks of the previous one are read
// like our own.
inline constexpr int32_t kUniqueId = vst::fourCC('M', 'V', 'T', '4');
inline constexpr int32_t kLegacyChunkMagic = vst::fourCC('M', 'V', 'T', '3');
inline constexpr const char* kAutosaveName = "tmp.sav";
// The factory bank in the install folder's presets folder: listed by the bank-name menu, and
// the bank that plays when the autosave is missing or cannot be read.
inline constexpr const char* kFactoryBankName = "Factory.fxb";
inline constexpr int kEditorStateWords = 31;
inline constexpr int kEditorStateSize = kEditorStateWords * 4;
inline constexpr int kFxbHeaderSize = 160;
inline constexpr int kFxpHeaderSize = 60;

// The header of an ".fxb" file holding a bank chunk of chunkSize bytes.
void makeBankFileHeader(uint8_t (&header)[kFxbHeaderSize], uint32_t chunkSize);

class ChunkCodec {
 public:
  // What the codecs ask of the synthesizer that owns them; never called with the engine lock
  // held by a codec.
  class Host {
   public:
    virtual ~Host() = default;
    // The edit patch into program i: every chunk holds the bank as it plays.
    virtual void storeProgram(int32_t index) = 0;
    // Program i switched to and applied, after a read changed it.
    virtual void setProgram(int32_t index) = 0;
    // What a program change on the audio thread needs, made again for a changed patch (null:
    // the whole bank).
    virtual void prepareBank(const Patch* changed) = 0;
    // The editor whose state a chunk carries, or null.
    virtual EditorLink* editorLink() const = 0;
    // The file dialog; true with the chosen path.
    virtual bool selectFile(void* parentWindow, int32_t command, const char* title, const char* initialFolder,
                            char* returnPath, int32_t returnSize, const VstFileType& fileType) = 0;
  };

  ChunkCodec(Host& host, const SynthState& state);

  // ---- Host chunks ----
  // The edit patch is stored into the current program first. The chunk stays valid until the
  // next one of its kind; its size, 0 when there was no memory (message shown).
  int32_t getChunk(void** data, bool isProgram);
  // A program chunk into the current program (then switched to), or a bank chunk into the
  // bank; 1 on success, 0 when refused.
  int32_t setChunk(void* data, int32_t size, bool isProgram);
  // The chunk's version, or 0 when refused (message shown). The cursor ends after the patch.
  int32_t readProgramChunk(ChunkReader& cursor, Patch& patch);
  // 1 on success, 0 when refused. Into the synthesizer's own bank also the global part and the
  // editor's state, and the chunk's program is selected.
  int32_t readBankChunk(ChunkReader& cursor, ProgramBank& bank);
  // The global part: 64 reserved words, then from version 16 the global tuning switch and
  // scale and the bank information text. Engine lock held by the caller.
  void writeGlobalData(ChunkWriter& cursor) const;
  int getGlobalDataSize(int version) const;

  // ---- Preset files ----
  // An ".fxb" from the start of an open file.
  bool writeBankFile(std::FILE* file);
  // An ".fxp" of program 0..63; the current one (also for -1) is the edit patch, stored into it
  // first.
  bool writePatchFile(const char* path, int32_t program = -1);
  bool loadBankFile(const char* path, ProgramBank& bank);
  bool loadPatchFile(const char* path, Patch& patch);
  // The bank menu's file commands. Names are the file's name without its folder.
  bool loadBankDialog(void* parentWindow, char* name, std::size_t capacity);
  bool saveBankDialog(void* parentWindow, char* name, std::size_t capacity);
  bool loadPatchDialog(void* parentWindow, int32_t program);
  bool savePatchDialog(void* parentWindow, int32_t program = -1);

 private:
  void readEditorState(ChunkReader& cursor, int version);
  // Writes the bank as an .fxb into a temporary file beside path and renames it over path.
  bool writeBankFileAtomically(const std::string& path);
  // Without editorState the chunk carries the default editor state, as at close. A program
  // chunk holds `program`, the edit patch when none is given.
  bool buildChunk(bool isProgram, std::vector<uint8_t>& out, bool editorState = true,
                  const Patch* program = nullptr);
  std::size_t chunkSize(bool isProgram, const Patch* program = nullptr);  // engine lock held
  bool writeChunk(bool isProgram, std::vector<uint8_t>& out, bool editorState,
                  const Patch* program = nullptr);  // engine lock held, out sized
  bool chooseFile(void* parentWindow, const DialogKind& kind, char (&path)[1024]);

  Host& host_;
  SynthState state_;
  std::recursive_mutex& engineLock_;
  Patch& editPatch_;
  ProgramBank& bank_;
  // Chunks handed to the host; valid until the next chunk of the same kind.
  std::vector<uint8_t> programChunk_;
  std::vector<uint8_t> bankChunk_;
  // The bank information text the bank chunk carries in its global part.
  StringBlock bankInfo_{"Bank Info", "Bank Info", 32};
};

}  // namespace morvo
