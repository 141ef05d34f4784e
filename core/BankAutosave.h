#pragma once
// The working bank's autosave, "tmp.sav" in the install folder: the bank that new instances
// and the standalone program start from. All the instances of a host share it, so none writes
// its whole bank over it: at close (and on the Write command) an instance writes back only what
// it changed since it read the bank, into the bank as the file holds it at that moment, under a
// lock file, so that instances that changed different programs keep each other's changes. Of
// two instances that changed the same program, the one that writes later wins.
//
// Changed is what differs from the bank as read: a program whose stored form is another (its
// parameters, blocks and name, from the editor, the host, MIDI or an import; the edit patch
// counts as the current program at close), and the bank's own settings (its name, the global
// tuning and the bank information). Applying a program keeps some values the engine's way (a
// polyphony rounded to whole voices): a program as a switch applied it is no change. Two events
// start anew:
// - a bank the user loads from a file replaces the working bank: all of it counts as changed,
//   and the autosave becomes that bank whole;
// - a chunk the host sets (a project reopened) is the new start of what it replaces: only what
//   changes after it counts. A program the chunk gives back as it was (the host restoring the
//   state it just asked for) keeps what it had.
//
// An autosave that is there but gives no bank (damaged, of a newer version, not a file) may be
// the user's only copy: closing never writes over it, and says when changes could not go into
// it. Only the Write command replaces it, as the user asked.
//
// Threads: programApplied on any thread (the audio thread on a MIDI program change), where it
// allocates nothing; the others on the host's or the editor's GUI thread, or the constructing
// one, never the audio thread. Each takes the engine lock only to read or note the bank.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/SynthState.h"
#include "patch/Constants.h"

namespace morvo {

class ChunkCodec;
class Patch;

class BankAutosave {
 public:
  // What the autosave asks of the synthesizer that owns it; never called with the engine lock
  // held by the autosave.
  class Host {
   public:
    virtual ~Host() = default;
    // The edit patch into program i, so that what is written is the bank as it plays.
    virtual void storeProgram(int32_t index) = 0;
    // A file of the install folder; none without one.
    virtual std::optional<std::string> makeInstallPath(const char* name, const char* subfolder) const = 0;
  };

  // The codec reads and writes the bank files; it outlives the autosave.
  BankAutosave(Host& host, const SynthState& state, ChunkCodec& chunks);

  // Construction: reads the autosave into the bank (which selects its program), or without a
  // readable one the installed factory bank; false when neither gave a bank.
  bool load();
  // Construction, at its end: the bank as it is now is the one read.
  void remember();
  // Program `index` was switched to and applied.
  void programApplied(int32_t index);
  // The user replaced the bank with one from a file.
  void bankReplaced();
  // Around a chunk the host sets: the bank before it, then what the chunk replaced, when it was
  // read.
  void hostChunkBegins();
  void hostChunkEnded(bool read);
  // The Write command: the changed programs, or the whole bank where there is no autosave yet
  // (or one that gives no bank).
  void write();
  // Closing: the changed programs, when there are any.
  void writeAtClose();

 private:
  struct Snapshot;
  struct OnDisk;
  // The programs and settings as closing would write them (with storeEditPatch, the edit
  // patch stored into its program first); false when there was no memory.
  bool takeSnapshot(Snapshot& snapshot, bool storeEditPatch);
  // The fingerprint of the patch's stored form, saved into scratch_; 0 when it does not fit.
  // Engine lock held.
  uint64_t fingerprintOf(const Patch& patch);
  // The autosave as the file holds it; throws std::bad_alloc.
  void readOnDisk(const std::string& path, OnDisk& disk);
  void writeChanges(bool atClose);

  Host& host_;
  SynthState state_;
  ChunkCodec& chunks_;
  // Under the engine lock: the fingerprints of each program as read (or as last written; 0
  // for none, which counts as changed), of each as its switch applied it while it was
  // unchanged, and of the bank's settings; room for one program's stored form.
  bool remembered_ = false;
  std::array<uint64_t, kNumPrograms> read_{};
  std::array<uint64_t, kNumPrograms> applied_{};
  uint64_t settingsRead_ = 0;
  std::vector<uint8_t> scratch_;
  // The bank before a host's chunk (the host's thread alone).
  std::array<uint64_t, kNumPrograms> beforeChunk_{};
  uint64_t settingsBeforeChunk_ = 0;
};

}  // namespace morvo
