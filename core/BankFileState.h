#pragma once
// Whether the working bank holds changes that are not saved to a file: what the editor asks
// before another bank replaces it.
//
// Saved is the bank as it was last read from, or written to, a bank file (".fxb"), or as a
// host's bank chunk brought it (the host's project keeps it). Changes are those the user made
// in the editor since, which the editor's model marks: to the bank's programs, its name or its
// global tuning, and to the edit patch until a program switch drops them. What the host or MIDI
// change, and the values the engine keeps for the edit patch when a program is applied, are no
// changes of the user's.
//
// The autosave outlives an instance: whether the bank it keeps has changes not saved to a file is
// the settings value "BankUnsaved", which an instance writes at close when it knows (it changed
// the bank, or read or wrote a bank file); an instance that did neither leaves it as it is.
//
// This is not the autosave's record of what changed: that one follows every change of the
// bank, the host's included, and is cleared by the autosave.
//
// Threads: the marks on any thread (programSwitched on the audio thread for a MIDI program
// change): they only store flags, without locks. fingerprintOfOwnBank off the audio thread; it
// takes the engine lock.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace morvo {

class ProgramBank;

// The settings value that keeps, from one instance to the next, whether the autosaved bank
// holds changes not saved to a file.
inline constexpr const char* kBankUnsavedSetting = "BankUnsaved";

class BankFileState {
 public:
  // The synthesizer's bank, read under its engine lock; both outlive the state.
  BankFileState(std::recursive_mutex& engineLock, const ProgramBank& bank)
      : engineLock_(engineLock), bank_(bank) {}

  // The bank was just read from, or written to, a bank file, or a host's chunk brought it.
  void markSaved();
  // The bank was just read from the autosave, which said whether it has unsaved changes.
  void markReadFromAutosave(bool unsaved);
  // The user changed a program of the bank, its name or its global part.
  void markBankEdited() { bankEdited_.store(true, std::memory_order_relaxed); }
  // The user changed the edit patch.
  void markEditPatchEdited() { editPatchEdited_.store(true, std::memory_order_relaxed); }
  // A program switch drops the edit patch's changes.
  void programSwitched() { editPatchEdited_.store(false, std::memory_order_relaxed); }

  bool hasUnsavedChanges() const;
  // What "BankUnsaved" is to say at close; none when this instance does not know.
  std::optional<bool> unsavedToRemember() const;

  // The bank's programs (their stored forms) and name, to tell whether an operation changed
  // them; 0 when they could not be read.
  uint64_t fingerprintOfOwnBank();

 private:
  std::recursive_mutex& engineLock_;
  const ProgramBank& bank_;
  std::atomic<bool> bankEdited_{false};
  std::atomic<bool> editPatchEdited_{false};
  // The bank came from the autosave and nothing since told more (a file read or written).
  std::atomic<bool> fromAutosave_{false};
  std::atomic<bool> autosaveUnsaved_{false};
};

}  // namespace morvo
