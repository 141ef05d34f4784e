#include "platform/gui/AEffGUIEditor.h"

#include <chrono>
#include <thread>

#include "platform/gui/CFrame.h"
#include "platform/os/MessageBox.h"

namespace morvo {

int AEffGUIEditor::knobMode_ = kCircularMode;

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect) : AEffEditor(effect) {}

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

int32_t AEffGUIEditor::onKeyDown(const VstKeyCode& key) {
  VstKeyCode k = key;
  return frame_ ? int32_t(frame_->onKeyDown(k)) : -1;
}

int32_t AEffGUIEditor::onKeyUp(const VstKeyCode& key) {
  VstKeyCode k = key;
  return frame_ ? int32_t(frame_->onKeyUp(k)) : -1;
}

bool AEffGUIEditor::setKnobMode(int32_t mode) {
  knobMode_ = mode;
  return true;
}

int32_t AEffGUIEditor::onWheel(float distance) {
  if (frame_) frame_->onWheel(distance);
  return 1;
}

void AEffGUIEditor::setParameter(int32_t, float) {}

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
