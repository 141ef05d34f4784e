// Program switching, program names, the clipboard and the initial patch.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "core/MyVsti.h"
#include "patch/BlockTable.h"
#include "platform/os/AudioThread.h"
#include "platform/os/ErrorMessages.h"
#include "platform/os/FileBuffer.h"

namespace morvo {
namespace {

constexpr std::size_t kProgramNameLength = 24;

bool validProgram(int32_t index) { return index >= 0 && index < kNumPrograms; }

// The initial patch is ours to trust only when it looks like a program file.
bool isProgramFileHeader(const uint8_t* bytes, std::size_t size) {
  return std::memcmp(bytes, "CcnK", 4) == 0 && std::memcmp(bytes + 8, "FPCh", 4) == 0 &&
         loadBE32(bytes + 56) <= size - kFxpHeaderSize;
}

}  // namespace

void MyVsti::setProgram(int32_t program) {
  if (!validProgram(program)) return;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    engine_.settings().lastNote = 255;
  }
  switchProgram(program);
}

void MyVsti::waitForFades() {
  // On the thread that renders (a MIDI program change inside the audio call, or a host's
  // automation or offline bounce between two of its calls) nobody renders the fades while we
  // wait: the voices are returned at once instead, as below. Elsewhere the fades get at most
  // one block's time, and only while the audio calls go on: a host that stopped calling
  // (suspended, or between blocks of a bounce on another thread) gets the switch at once.
  // What still sounds after that is cut, as on the audio thread.
  if (isAudioThread() || renderThread_.load(std::memory_order_relaxed) == std::this_thread::get_id()) return;
  using Clock = std::chrono::steady_clock;
  const auto block =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(blockSize / sampleRate));
  const auto start = Clock::now();
  const Clock::time_point lastCall{Clock::duration{lastRenderTime_.load(std::memory_order_relaxed)}};
  if (start - lastCall > 2 * block + std::chrono::milliseconds(5)) return;
  const auto deadline = start + block;
  while (soundingVoiceCount() > 0) {
    const auto now = Clock::now();
    if (now >= deadline) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, std::chrono::microseconds(250)));
  }
}

void MyVsti::switchProgram(int32_t index) {
  if (!validProgram(index)) return;
  if (killAllVoices()) waitForFades();
  const float savedGain = parameters_.defaultGain();
  parameters_.setDefaultGain(0.0f);
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    resetVoices();
  }
  setParameter(param("FxBypassMode"), 1.0f);
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    curProgram = index;
    editPatch_.assignUsing(*bank_.getProgram(index), patchScratch_.data(), patchScratch_.size());
  }
  clearDcRemover();
  applyPatch();
  parameters_.setDefaultGain(savedGain);
  setParameter(param("MainLevel"), getParameter(param("MainLevel")));
  updateDisplay();
}

void MyVsti::applyPatch() {
  char name[kProgramNameLength + 1];
  getProgramName(name);
  setProgramName(name);
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    blocks_.clearEffectsSetUp();
  }
  for (BlockId b : allBlocks()) notifyBlockChanged(b);
  // An effect its type's announcement set up holds the stored values already: applying them
  // again would give the same effect (costly for one with long lines), so only the editor
  // hears of them.
  bool setUp[2];
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    setUp[0] = blocks_.effectSetUp(0);
    setUp[1] = blocks_.effectSetUp(1);
  }
  for (ParamId p : allParameters()) {
    if (const int slot = effectParameterOf(p).slot; slot >= 0) {
      if (setUp[slot])
        announceStoredParameter(p);
      else
        applyStoredParameter(p);
    } else {
      setParameter(p, getParameter(p));
    }
  }
  // The effects run in parallel only when both slots hold one.
  const bool bothEffects =
      effectTypeOfBlock(block("FX1_TYPE")) != 0 && effectTypeOfBlock(block("FX2_TYPE")) != 0;
  if (!bothEffects) setParameter(param("FxSerialMode"), 1.0f);
}

void MyVsti::applyStoredParameter(ParamId id) {
  float stored;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    stored = editPatch_.getParameter(id);
    parameters_.apply(id, stored);
  }
  if (EditorLink* link = editorLink()) link->setParameter(id.tag(), stored);
}

void MyVsti::announceStoredParameter(ParamId id) {
  if (EditorLink* link = editorLink()) link->setParameter(id.tag(), getParameter(id));
}

void MyVsti::storeProgram(int32_t index) {
  if (!validProgram(index)) return;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    bank_.getProgram(index)->assign(editPatch_);
  }
  // The edit patch's waves are in the wave set already (every shape change puts them there),
  // so a store, which every chunk request makes, needs no new set.
  if (index != curProgram) setProgram(index);
}

bool MyVsti::copyProgram(int32_t destination) {
  if (!validProgram(destination)) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    bank_.getProgram(destination)->assign(editPatch_);
  }
  prepareBank();
  return true;
}

void MyVsti::getProgramName(char* name) {
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  vstCopyString(name, editPatch_.getName(), kProgramNameLength);
}

void MyVsti::setProgramName(char* name) {
  char cut[kProgramNameLength + 1];
  vstCopyString(cut, name, kProgramNameLength);
  {
    // A MIDI program change on the audio thread may be rewriting the edit patch.
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    editPatch_.setName(cut);
  }
  if (EditorLink* link = editorLink()) link->programNameChanged(cut);
  updateDisplay();
}

void MyVsti::setProgramNameAt(int32_t index, const char* name) {
  if (!validProgram(index)) return;
  char cut[kProgramNameLength + 1];
  vstCopyString(cut, name, kProgramNameLength);
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    bank_.setProgramName(index, cut);
    if (index == curProgram) editPatch_.setName(cut);
  }
  if (EditorLink* link = editorLink()) link->programNameChangedAt(index, cut);
  updateDisplay();
}

bool MyVsti::getProgramNameIndexed(int32_t, int32_t index, char* text) {
  if (!validProgram(index) || !text) return false;
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  // The current program is the edit patch, as its chunk is: a rename shows before any store.
  const Patch& program = index == curProgram ? editPatch_ : *bank_.getProgram(index);
  vstCopyString(text, program.getName(), kProgramNameLength);
  return true;
}

void MyVsti::copyProgramToClipboard(int32_t index) {
  if (!validProgram(index)) return;
  if (!clipboardPatch_) {
    clipboardPatch_.reset(new (std::nothrow) Patch());
    if (!clipboardPatch_) return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    clipboardPatch_->assign(index == curProgram ? editPatch_ : *bank_.getProgram(index));
  }
}

void MyVsti::pasteProgram(int32_t index) {
  if (!validProgram(index) || !clipboardPatch_) return;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    bank_.getProgram(index)->assign(*clipboardPatch_);
  }
  prepareBank();
  if (index == curProgram) setProgram(index);
}

bool MyVsti::storePreset(Patch& patch, int32_t category) {
  return morvo::storePreset(database_, patch, category);
}

bool MyVsti::loadPreset(int32_t id, Patch& patch) {
  // Read aside, so the patch changes only under the engine lock.
  std::unique_ptr<Patch> scratch(new (std::nothrow) Patch());
  if (!scratch) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return false;
  }
  if (!morvo::loadPreset(database_, id, *scratch)) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    patch.assign(*scratch);
  }
  prepareBank(&patch);
  if (&patch == &editPatch_) applyPatch();
  return true;
}

void MyVsti::initProgram(int32_t index, bool builtIn) {
  if (!validProgram(index)) return;
  bool loaded = false;
  if (!builtIn) {
    if (auto path = makeInstallPath("default.fxp", "presets")) {
      std::vector<uint8_t> bytes;
      const std::size_t n = readFileBuffer(path->c_str(), bytes);
      if (n >= static_cast<std::size_t>(kFxpHeaderSize) && isProgramFileHeader(bytes.data(), n)) {
        // Read into a scratch patch so a refused file leaves the program as it was.
        Patch scratch;
        ChunkReader cursor(bytes.data() + kFxpHeaderSize, n - kFxpHeaderSize);
        if (readProgramChunk(cursor, scratch) != 0) {
          std::lock_guard<std::recursive_mutex> lock(engineLock_);
          bank_.getProgram(index)->assign(scratch);
          loaded = true;
        }
      } else if (n > 0) {
        showError(MessageId::InvalidFormat, BoxKind::Warning, "Morvo Error");
      }
    }
  }
  if (!loaded) {
    const Patch fresh;
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    bank_.getProgram(index)->assign(fresh);
  }
  prepareBank();
  if (index == curProgram) setProgram(index);
}

}  // namespace morvo
