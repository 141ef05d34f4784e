#include "platform/gui/AEffGUIEditor.h"

#include <chrono>
#include <thread>

#include "platform/gui/CFrame.h"
#include "platform/os/MessageBox.h"

namespace morvo {

int AEffGUIEditor::knobMode_ = kCircularMode;

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect) : effect_(effect) {}

AEffGUIEditor::~AEffGUIEditor() = default;

bool AEffGUIEditor::getRect(ERect** rect) {
  if (rect) *rect = &rect_;
  return true;
}

bool AEffGUIEditor::open(void* parentWindow) {
  systemWindow_ = parentWindow;
  return true;
}

void AEffGUIEditor::close() { systemWindow_ = nullptr; }

void AEffGUIEditor::idle() {
  // Boxes raised on the audio thread wait in a queue until the GUI thread comes by.
  showQueuedMessageBoxes();
  if (updateFlag_.exchange(false)) update();
  if (frame_) frame_->idle();
}

long AEffGUIEditor::onKeyDown(VstKeyCode& key) { return frame_ ? frame_->onKeyDown(key) : -1; }

long AEffGUIEditor::onKeyUp(VstKeyCode& key) { return frame_ ? frame_->onKeyUp(key) : -1; }

long AEffGUIEditor::setKnobMode(int mode) {
  knobMode_ = mode;
  return 1;
}

bool AEffGUIEditor::onWheel(float distance) {
  if (frame_) frame_->onWheel(distance);
  return true;
}

void AEffGUIEditor::setParameter(long, float) {}

void AEffGUIEditor::draw(ERect*) {
  if (frame_) frame_->redraw();
}

void AEffGUIEditor::doIdleStuff() {
  hostIdle();
  if (frame_) frame_->idle();
  // Mouse loops call this on every pass: don't let them spin a core.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void AEffGUIEditor::beginEdit(long) {}
void AEffGUIEditor::endEdit(long) {}
bool AEffGUIEditor::sizeWindow(int, int) { return false; }

}  // namespace morvo
