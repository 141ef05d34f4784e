#pragma once
// What the synthesizer object knows of its editor. The editor lives in a layer above; the
// plug-in and the standalone program install a factory that makes it. Without a factory (tests,
// headless use) the synthesizer gets a plain editor that is always ready and shows nothing.
//
// Threads: creation and deletion on the thread that constructs or destroys the synthesizer.
// The notifications may arrive on any thread (the audio thread included): off the editor's GUI
// thread an implementation only records what changed, without locks or allocation, and applies
// it on its GUI thread later. Locks: none taken here.
#include <array>
#include <cstdint>

#include "patch/Ids.h"
#include "platform/vst2/AudioEffect.h"

namespace morvo {

class MyVsti;

// The editor's state inside every chunk: 31 words (big-endian in the chunk), floats as their
// bit patterns.
inline constexpr int kGuiStateWords = 31;
using GuiStateWords = std::array<int32_t, kGuiStateWords>;

// Six times {zoom 1.0, offset 0.0, curve 0, curve 0, curve 0}, then page 0.
GuiStateWords defaultGuiState();

class EditorLink {
 public:
  virtual ~EditorLink() = default;
  // False when the editor could not set itself up; the synthesizer then deletes it.
  // Construction thread.
  virtual bool ready() const { return true; }
  // Any thread; after every parameter change: its tag (ParamId::tag()) and the value the patch
  // kept. An index the host gave that is no parameter arrives as given, its value unchanged.
  virtual void setParameter(int32_t, float) {}
  // Any thread; after a block's change callback ran.
  virtual void blockChanged(BlockId) {}
  // Any thread; the current program, or program i of the bank, got a new name.
  virtual void programNameChanged(const char*) {}
  virtual void programNameChangedAt(int32_t, const char*) {}
  // The audio thread; the host's tempo changed.
  virtual void tempoChanged(float) {}
  // Mouse wheel from the host; 1 when handled. The host's GUI thread.
  virtual int32_t onWheel(float) { return 0; }
  // Any thread; the bank was replaced: bank controls refresh.
  virtual void bankChanged() {}
  // The GUI thread, during a long operation there (a sysex import): one idle step of the
  // editor's own, so it keeps painting.
  virtual void doIdleStuff() {}
  // Any thread, with the engine lock held (a chunk is being written).
  virtual void saveGuiState(GuiStateWords& words) const { words = defaultGuiState(); }
  // Any thread (a chunk is being read); called only when the chunk holds the whole state.
  virtual void loadGuiState(const GuiStateWords&, int32_t /*version*/) {}
};

inline GuiStateWords defaultGuiState() {
  GuiStateWords words{};
  constexpr int32_t kOneBits = 0x3F800000;  // 1.0f
  for (int i = 0; i < 30; i += 5) words[i] = kOneBits;
  return words;
}

// One object seen two ways: as the plug-in interface's editor and as the notification target.
struct EditorHandle {
  AEffEditor* editor = nullptr;
  EditorLink* link = nullptr;
};

using EditorFactory = EditorHandle (*)(MyVsti* synth);

// The editor a synthesizer gets without a factory: always ready, no window.
class HeadlessEditor : public AEffEditor, public EditorLink {
 public:
  using AEffEditor::AEffEditor;
};

}  // namespace morvo
