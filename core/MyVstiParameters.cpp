// Parameter changes, block-change notifications and MIDI controllers.
#include <cmath>
#include <cstdio>

#include "core/MyVsti.h"
#include "engine/Filter.h"
#include "patch/IntBlock.h"
#include "patch/ParameterDisplay.h"
#include "patch/ParameterTable.h"

namespace morvo {
namespace {

bool validParameter(int32_t index) { return index >= 0 && index < kNumParameters; }

float clampUnit(float v) {
  if (!(v >= 0.0f)) return 0.0f;  // NaN too
  return v > 1.0f ? 1.0f : v;
}

}  // namespace

void MyVsti::setParameter(int32_t index, float value) {
  if (validParameter(index)) {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    editPatch_.setParameter(index, clampUnit(value));
  }
  if (EditorLink* link = editorLink()) link->setParameter(index, value);
}

float MyVsti::getParameter(int32_t index) { return validParameter(index) ? editPatch_.getParameter(index) : 0.0f; }

void MyVsti::setParameterAutomated(int32_t index, float value) {
  setParameter(index, value);
  if (validParameter(index)) callHost(vst::audioMasterAutomate, index, 0, nullptr, getParameter(index));
}

void MyVsti::getParameterLabel(int32_t index, char* label) {
  if (validParameter(index)) vstCopyString(label, ParameterTable[index].unitLabel, 8);
}

void MyVsti::getParameterName(int32_t index, char* text) {
  if (validParameter(index)) vstCopyString(text, ParameterTable[index].shortName, 14);
}

void MyVsti::getParameterDisplay(int32_t index, char* text) {
  if (!validParameter(index)) {
    text[0] = '\0';
    return;
  }
  if (ParameterTable[index].displayFunction) ParameterTable[index].displayFunction(editPatch_.getParameter(index), text);
  else text[0] = '\0';
}

void MyVsti::notifyBlockChanged(int32_t block) {
  if (block < 0 || block >= kNumBlocks) return;
  if (EditorLink* link = editorLink()) link->blockChanged(block);
}

void MyVsti::setMidiOut(bool on) {
  if (on == midiOut_) return;
  midiOut_ = on;
  registry_.setInt("MidiOut", on ? 1 : 0);
}

void MyVsti::stepParameterUp(int32_t index) {
  if (!validParameter(index)) return;
  setParameterAutomated(index, clampUnit(getParameter(index) + ParameterTable[index].stepSize));
}

void MyVsti::stepParameterDown(int32_t index) {
  if (!validParameter(index)) return;
  setParameterAutomated(index, clampUnit(getParameter(index) - ParameterTable[index].stepSize));
}

bool MyVsti::isParameterBipolar(int32_t) { return false; }

void MyVsti::onControlChange(uint8_t, uint8_t) {}

void MyVsti::onTempoChanged() {}

void MyVsti::loadControllerConfiguration() {}

void MyVsti::applyBendRange(float) {}

void MyVsti::resizeParallelBuffers() {
  const std::size_t n = static_cast<std::size_t>(blockSize > 0 ? blockSize : 1024);
  for (auto& b : parallelBuffers_) b.assign(n, 0.0f);
}

void MyVsti::buildFilterTables(float rate) { initFilterTables(rate); }

int32_t MyVsti::effectTypeOfBlock(int block) const {
  const auto* b = dynamic_cast<const EffectTypeBlock*>(editPatch_.getBlock(block));
  return b ? b->value() : 0;
}

}  // namespace morvo
