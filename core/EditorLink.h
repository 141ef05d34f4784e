#pragma once
// What the synthesizer object knows of its editor. The editor lives in a layer above; the
// plug-in and the standalone program install a factory that makes it. Without a factory (tests,
// headless use) the synthesizer gets a plain editor that is always ready and shows nothing.
//
// Threads: creation and deletion on the thread that constructs or destroys the synthesizer.
// The notifications may arrive on any thread (the audio thread included): implementations only
// store values and mark views dirty. Locks: none taken here.
#include <cstdint>

#include "platform/vst2/AudioEffect.h"

namespace morvo {

class MyVsti;

class EditorLink {
 public:
  virtual ~EditorLink() = default;
  // False when the editor could not set itself up; the synthesizer then deletes it.
  virtual bool ready() const { return true; }
  virtual void setParameter(int32_t, float) {}
  virtual void blockChanged(int32_t) {}
  virtual void programNameChanged(const char*) {}
  virtual void programNameChangedAt(int32_t, const char*) {}
  virtual void tempoChanged(float) {}
  // Mouse wheel from the host; 1 when handled.
  virtual int32_t onWheel(float) { return 0; }
  // The bank was replaced: bank controls refresh.
  virtual void bankChanged() {}
  // The editor's 31 state words stored in chunks; the default is six times
  // {1, 0, 0, 0, 0} then 0.
  virtual void saveGuiState(float* words) const;
  virtual void loadGuiState(const float*, int32_t) {}
};

inline void EditorLink::saveGuiState(float* words) const {
  for (int i = 0; i < 31; ++i) words[i] = (i < 30 && i % 5 == 0) ? 1.0f : 0.0f;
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
