#pragma once
// The views that carry the layout: `ContainerPage` (a page or container of controls) and the
// two frames, `MainFrame` (a child of the host's window) and `ChildFrame` (under the desktop).
// Each sizes itself from its skin section when it receives the apply-skin message (code 2).
//
// Threads: GUI thread only. Locks: none.
#include <cstdint>

#include "editor/ControlMessage.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/CView.h"

namespace morvo {

class ContainerPage : public CViewContainer {
 public:
  // The creator's listener and tag are not used.
  ContainerPage();
  long notify(CView* sender, const void* message) override;
  // Shown as a popup (the frame's modal view), the page takes Return and Escape as its OK and
  // Cancel (EditorForViews::onPopupKey).
  long onKeyDown(VstKeyCode& key) override;
  // Code 2: background, size ("width", "height", else the bitmap's) and skin offset.
  virtual long onControlMessage(CView* sender, const ControlMessage& message);

 protected:
  ~ContainerPage() override;
};

class MainFrame : public CFrame {
 public:
  // `parentWindow`: the host's window, which the creator receives as its tag.
  explicit MainFrame(uintptr_t parentWindow);
  long notify(CView* sender, const void* message) override;
  // Code 2: editor, background, size (the bitmap's, else "width" and "height"), frame size,
  // skin offset, then the window is shown.
  virtual long onControlMessage(CView* sender, const ControlMessage& message);

 protected:
  ~MainFrame() override;
};

class ChildFrame : public MainFrame {
 public:
  // A window under the desktop; the creator's tag is not used.
  ChildFrame();

 protected:
  ~ChildFrame() override;
};

}  // namespace morvo
