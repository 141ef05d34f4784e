/*
 * Sizes the layout's page and frame views from their skin section when the apply-skin control
 * message reaches them through notify. A ContainerPage takes "width" and "height" first and falls
 * back to its background bitmap. A MainFrame takes the bitmap's size first, records the message's
 * editor, resizes the window and shows it. Both finish with applySkinOffset on the rectangle they
 * computed.
 */
#include "editor/SkinPages.h"

#include <algorithm>

#include "editor/EditorForViews.h"
#include "editor/SkinControl.h"
#include "editor/SkinSettings.h"
#include "platform/gui/AEffGUIEditor.h"

namespace morvo {

namespace {
// Page sizes from a skin are kept within what a surface can be.
int clampSize(int v) { return std::clamp(v, -kMaxSurfaceSide, kMaxSurfaceSide); }
}  // namespace

ContainerPage::ContainerPage() : CViewContainer(CRect(0, 0, 0, 0), nullptr, nullptr) {
  setMode(0);
  setOffscreenDrawing(false);
}

ContainerPage::~ContainerPage() = default;

long ContainerPage::notify(CView* sender, const void* message) {
  // Control messages stop here whether or not they are handled; only other senders reach
  // CViewContainer::notify.
  if (isControlMessageSender(sender)) {
    if (!message) return 0;
    return onControlMessage(sender, *static_cast<const ControlMessage*>(message));
  }
  return CViewContainer::notify(sender, message);
}

long ContainerPage::onKeyDown(VstKeyCode& key) {
  CFrame* frame = getFrame();
  // Keys reach the editor only while this page is the frame's modal view; otherwise -1 leaves the
  // key to others.
  if (!frame || frame->getModalView() != this) return -1;
  if (EditorForViews* editor = getEditor(this)) return editor->onPopupKey(key);
  return -1;
}

// A zero width or height from the ini falls back to the bitmap's only when a background bitmap
// exists; without one the zero stays.
long ContainerPage::onControlMessage(CView*, const ControlMessage& message) {
  if (message.code != kMsgApplySkin) return 0;
  SkinLookup* skin = skinLookupOf(message);
  if (!skin) return 0;
  const std::string section = message.instanceName();
  SkinBitmap* bitmap = skin->getBitmap(section, "background");
  int width = clampSize(skin->getInt(section, "width"));
  int height = clampSize(skin->getInt(section, "height"));
  if (bitmap) {
    if (width == 0) width = bitmap->getWidth();
    if (height == 0) height = bitmap->getHeight();
    setBackground(bitmap);
  }
  // The rectangle is laid out around the origin whatever the sign: a width of -100 gives left -100
  // and right 0.
  const CRect rect(std::min(0, width), std::min(0, height), std::max(0, width), std::max(0, height));
  applySkinOffset(this, *skin, section, rect);
  return 0;
}

MainFrame::MainFrame(uintptr_t parentWindow) : CFrame(CRect(0, 0, 0, 0), parentWindow, nullptr) {}

MainFrame::~MainFrame() = default;

// Unlike the page, the frame drops every message that is not a control message instead of passing
// it to CFrame.
long MainFrame::notify(CView* sender, const void* message) {
  if (isControlMessageSender(sender) && message)
    return onControlMessage(sender, *static_cast<const ControlMessage*>(message));
  return 0;
}

long MainFrame::onControlMessage(CView*, const ControlMessage& message) {
  if (message.code != kMsgApplySkin) return 0;
  SkinLookup* skin = skinLookupOf(message);
  // Done before the skin check, so the editor is recorded even when the message carries no skin.
  setEditor(message.editor());
  if (!skin) return 0;
  const std::string section = message.instanceName();
  SkinBitmap* bitmap = skin->getBitmap(section, "background");
  int width = 0;
  int height = 0;
  // The bitmap's size wins here; the ini's width and height are read only when there is no
  // background.
  if (bitmap) {
    setBackground(bitmap);
    width = bitmap->getWidth();
    height = bitmap->getHeight();
  } else {
    width = skin->getInt(section, "width");
    height = skin->getInt(section, "height");
  }
  // A size the window cannot take is refused (and logged); the frame keeps its size.
  setSize(width, height);
  // Uses the frame's current size rather than width and height, since setSize may have refused
  // them.
  applySkinOffset(this, *skin, section, CRect(0, 0, getViewSize().width(), getViewSize().height()));
  showWindow();
  return 0;
}

ChildFrame::ChildFrame() : MainFrame(kDesktopWindow) {}

ChildFrame::~ChildFrame() = default;

}  // namespace morvo
