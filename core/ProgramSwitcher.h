#pragma once
// The program switching: a switch sends the voices into their kill fades (and lets them ring
// while another thread renders them), silences the output, copies the bank's program into the
// edit patch and applies every block and parameter of it. A MIDI program change runs it on
// the audio thread, where nothing may be allocated or read from disk, so what a switch needs
// is made ahead, off that thread, whenever the bank's programs change (prepareBank): the waves
// they play, a spare effect of every type they use, and their curve tables. Also here: the
// program names, storing and copying the edit patch, the clipboard and the initial patch.
//
// Threads: switches on the host's GUI thread, the editor's, or the audio thread for a MIDI
// program change; each step takes the engine lock (a switch as a whole does not). The
// preparations run off the audio thread (where they do nothing) and take the engine lock only
// to read the bank and to swap in what they made. noteAudioCall on the audio thread; no lock.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/SynthState.h"
#include "patch/Ids.h"

namespace morvo {

class BlockApplier;
class ChunkReader;
class EditorLink;
class Engine;
class ParameterApplier;
class Patch;
class ProgramBank;
class WaveLibrary;

class ProgramSwitcher {
 public:
  // What a switch asks of the synthesizer that owns it. Called on the switching thread, never
  // with the engine lock held by the switch.
  class Host {
   public:
    virtual ~Host() = default;
    // The synthesizer's whole parameter change (the callback under the engine lock, the patch,
    // the editor) and block announcement.
    virtual void setParameter(ParamId id, float value) = 0;
    virtual void notifyBlockChanged(BlockId block) = 0;
    // The editor to tell, or null.
    virtual EditorLink* editorLink() const = 0;
    // Asks the host to show the programs again.
    virtual void updateDisplay() = 0;
    // Program i was switched to and applied.
    virtual void programSwitched(int32_t index) = 0;
    // One audio block's length as the host announced it, in seconds.
    virtual float blockSeconds() const = 0;
    // A file of the install folder, and a program chunk read into a patch (its version, or 0
    // when refused, message shown): the initial patch.
    virtual std::optional<std::string> makeInstallPath(const char* name, const char* subfolder) const = 0;
    virtual int32_t readProgramChunk(ChunkReader& cursor, Patch& patch) = 0;
  };

  // The clock a switch waits by; a test gives its own.
  class Clock {
   public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleepFor(std::chrono::steady_clock::duration duration) = 0;
  };

  // currentProgram: the index the host reads, which a switch sets. The wave library may be
  // null; all outlive the switcher.
  ProgramSwitcher(Host& host, const SynthState& state, Engine& engine, std::atomic<int32_t>& currentProgram,
                  ParameterApplier& parameters, BlockApplier& blocks,
                  const std::shared_ptr<WaveLibrary>& waveLibrary);
  ~ProgramSwitcher();

  // Room for one patch's stored form, so a switch copies without allocating. Construction;
  // throws std::bad_alloc.
  void reserveScratch(std::size_t bytes);
  // The audio call's thread and time: a switch waits for the fades only while the audio calls
  // go on, on another thread. Audio thread; no lock.
  void noteAudioCall();
  // On the thread that made the last audio call (which cannot render while it waits).
  bool isRenderThread() const;
  // Null for the steady clock. Before any switch.
  void setClock(Clock* clock) { clock_ = clock; }

  // ---- Switching: for 0..63, other indexes do nothing ----
  // Forgets the glide's last note, then switches.
  void setProgram(int32_t program);
  void switchProgram(int32_t index);
  // Applies the whole edit patch: its name, all blocks, all parameters.
  void applyPatch();

  // ---- The bank's programs ----
  // The edit patch into program i, which becomes the current one.
  void storeProgram(int32_t index);
  // The edit patch into program i; false for no program.
  bool copyProgram(int32_t destination);
  // The edit patch's name, and a new one for it (cut at 24 characters; the editor and the host
  // hear of it).
  void getProgramName(char* name);
  void setProgramName(const char* name);
  // Program i's name; the current program is the edit patch.
  void setProgramNameAt(int32_t index, const char* name);
  bool getProgramNameIndexed(int32_t index, char* text);
  void copyProgramToClipboard(int32_t index);
  void pasteProgram(int32_t index);
  Patch* clipboard() { return clipboardPatch_.get(); }
  // Program i becomes the initial patch of the install folder, or with builtIn (or without a
  // usable file) the default patch.
  void initProgram(int32_t index, bool builtIn);

  // ---- What a switch on the audio thread needs, made ahead ----
  // All three below; whoever changes the bank's programs in place calls it.
  void prepareBank(const Patch* changed = nullptr);
  // Decodes the waves the bank's programs name and swaps them in as the set a program change
  // on the audio thread picks from; whoever changes a program's shapes in place calls it. With
  // `changed`, only when that patch is one of the bank's programs.
  void prepareBankWaves(const Patch* changed = nullptr);
  // Makes a spare effect of every type the bank's programs use in each slot, so a program
  // change on the audio thread swaps effects instead of creating them.
  void prepareBankEffects();
  // Renders the curve and waveshaper tables of the bank's programs and the edit patch, so a
  // program change copies them. Like prepareBankWaves for `changed` (the edit patch counts).
  void prepareBankCurves(const Patch* changed = nullptr);

 private:
  std::chrono::steady_clock::time_point now();
  // Lets the kill fades ring while another thread renders them, at most one block's time.
  void waitForFades();
  // Sends every voice into its kill fade, under the engine lock; true when a pool exists.
  bool killAllVoices();
  int soundingVoiceCount();
  void clearDcRemover();
  // The edit patch's value. Takes the engine lock.
  float storedValue(ParamId id);
  // Applies the edit patch's value and keeps it as stored, whatever the callback returns: an
  // effect keeps the value given and quantises a synced one for itself, so a program change
  // must not turn the stored value into the quantised one. Takes the engine lock.
  void applyStoredParameter(ParamId id);
  // Only tells the editor of the edit patch's value. Takes the engine lock.
  void announceStoredParameter(ParamId id);
  // The caller holds the engine lock.
  int32_t effectTypeOfBlock(BlockId block) const;

  Host& host_;
  SynthState state_;
  Engine& engine_;
  std::recursive_mutex& engineLock_;
  Patch& editPatch_;
  ProgramBank& bank_;
  std::atomic<int32_t>& currentProgram_;
  ParameterApplier& parameters_;
  BlockApplier& blocks_;
  const std::shared_ptr<WaveLibrary>& waveLibrary_;
  Clock* clock_ = nullptr;
  // The thread and the clock's time of the last audio call.
  std::atomic<std::thread::id> renderThread_{};
  std::atomic<int64_t> lastRenderTime_{0};
  std::vector<uint8_t> patchScratch_;
  std::unique_ptr<Patch> clipboardPatch_;
};

}  // namespace morvo
