// The editor's commands (controls bound to tags of 10000 and up), the parameter mirrors and
// the lights of the page tabs.
#include <cmath>
#include <mutex>

#include "core/MyVsti.h"
#include "editor/EditorTags.h"
#include "editor/MyVstiEditor.h"
#include "editor/SkinControl.h"
#include "editor/ViewInterfaces.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "platform/gui/CFrame.h"
#include "platform/os/Desktop.h"

namespace morvo {

namespace {

// A momentary button acts when it is released.
bool released(float value) { return value == 0.0f; }

// The maker's web page, unless the settings name another ("WebPage").
constexpr const char* kDefaultWebPage = "https://tarnwick.example/morvo";

}  // namespace

bool MyVstiEditor::handleCommand(CControl* control, int32_t tag, float value, int) {
  const bool release = released(value);
  auto redrawAll = [this] {
    if (frame_) frame_->setDirty(true);
  };
  if (tag == kTagTabs) {
    if (auto* tabs = dynamic_cast<ITabsView*>(control)) {
      const int selected = tabs->getSelectedTab();
      if (selected != currentPage_) showPage(selected);
    }
  } else if (tag == kTagMidiOut) {
    if (synth_) synth_->setMidiOut(value != 0.0f);
  } else if (tag == kTagLearn) {
    const bool wasLearning = learnMode_;
    learnMode_ = value != 0.0f;
    redrawAll();
    if (wasLearning && !learnMode_ && synth_) {
      // A parameter left armed would take the next controller without anyone watching.
      synth_->armMidiLearn(ParamId());
      synth_->saveMidiConfig();
    }
  } else if (tag == kTagAssign) {
    assignMode_ = value != 0.0f;
    redrawAll();
  } else if (tag >= kTagFirstSeqStep && tag <= kTagLastSeqStep) {
    if (synth_) synth_->setParameter(param("Nsteps"), value * float(tag - kTagAssign) / 16.0f);
  } else if (tag == kTagLoadSequencer || tag == kTagSaveSequencer) {
    if (release && synth_) {
      if (tag == kTagLoadSequencer)
        synth_->loadSequencerDialog(dialogParent());
      else
        synth_->saveSequencerDialog(dialogParent());
    }
  } else if (tag >= kTagLoadEffect1 && tag <= kTagSaveEffect2) {
    if (release && synth_) {
      const int32_t effect = (tag - kTagLoadEffect1) % 2;
      if (tag <= kTagLoadEffect2)
        synth_->loadEffectDialog(dialogParent(), effect);
      else
        synth_->saveEffectDialog(dialogParent(), effect);
    }
  } else if (tag >= kTagLoadAdditive && tag <= kTagAdditiveFromWav) {
    if (release) additiveFileCommand(tag);
  } else if (tag == kTagWebPage) {
    if (release && synth_) {
      const std::string page = synth_->getRegistry().getString("WebPage").value_or(kDefaultWebPage);
      openWithDesktop(page.c_str());
    }
  } else if (tag == kTagSwapEffects) {
    if (release) {
      swapEffects();
      redrawAll();
    }
  } else if (tag == kTagEffect1Sync || tag == kTagEffect2Sync) {
    if (synth_) synth_->setParameter(param("FX1-TempoSync") + (tag == kTagEffect1Sync ? 0 : 1), value);
    redrawAll();
  } else if (tag == kTagPopupKeep || tag == kTagAssignClose) {
    if (release) closePopupPage(0);
  } else if (tag == kTagAssignCloseRestore) {
    if (release) closePopupPage(1);
  } else if (tag == kTagPopupRestore) {
    if (release) {
      if (auto* ratio = findControlAs<IRestorableView>(kTagRatioDisplay)) ratio->restore();
      if (auto* pitch = findControlAs<IRestorableView>(kTagPitchDisplay)) pitch->restore();
      closePopupPage(1);
    }
  } else if (tag == kTagRatioMode || tag == kTagFixedMode) {
    const int32_t other = tag == kTagRatioMode ? kTagFixedMode : kTagRatioMode;
    setParameter(other, 1.0f - value);
    if (auto* pitch = findControlAs<IFixedPitchView>(kTagPitchDisplay))
      pitch->setFixedEnabled(tag == kTagRatioMode ? 1.0f - value : value);
  } else if (tag >= kTagFirstAdditiveRadio && tag <= kTagLastAdditiveRadio) {
    if (value == 1.0f) {
      for (int32_t t = kTagFirstAdditiveRadio; t <= kTagLastAdditiveRadio; ++t)
        if (t != tag) setParameter(t, 0.0f);
      if (auto* container = dynamic_cast<CViewContainer*>(control ? control->getParentView() : nullptr))
        broadcastSelect(container, 0,
                        (block("ADDITIVE_SETTINGS1") + (tag - kTagFirstAdditiveRadio)).number());
    } else if (control) {
      // A radio button cannot be switched off.
      control->setValue(1.0f);
      control->setDirty(true);
    }
  }
  postUpdate();
  return true;
}

void* MyVstiEditor::dialogParent() const {
  return frame_ ? reinterpret_cast<void*>(frame_->getOuterWindow()) : nullptr;
}

// The additive page's file commands act on the spectrum its additive view shows.
void MyVstiEditor::additiveFileCommand(int32_t tag) {
  CView* view = findControl(kTagAdditiveView);
  auto* additive = dynamic_cast<IAdditiveView*>(view);
  if (!additive || !synth_) return;
  const BlockId shown = additive->getShownBlock();
  if (shown < block("ADDITIVE_SETTINGS1") || shown > block("ADDITIVE_SETTINGS6")) return;
  auto* spectrum = dynamic_cast<AdditiveBlock*>(synth_->getEditPatch().getBlock(shown));
  if (!spectrum) return;
  if (tag == kTagSaveAdditive) {
    synth_->saveAdditiveDialog(dialogParent(), *spectrum);
    return;
  }
  if (tag == kTagLoadAdditive)
    synth_->loadAdditiveDialog(dialogParent(), *spectrum);
  else
    synth_->loadWavDialog(dialogParent(), *spectrum);
  sendControlMessage(view, ControlMessage{kMsgDataChanged, shown.number(), 0});
}

void MyVstiEditor::swapEffects() {
  if (!synth_) return;
  Patch& patch = synth_->getEditPatch();
  auto* fx1 = dynamic_cast<IntBlock*>(patch.getBlock(block("FX1_TYPE")));
  auto* fx2 = dynamic_cast<IntBlock*>(patch.getBlock(block("FX2_TYPE")));
  if (fx1 && fx2) {
    {
      std::lock_guard<std::recursive_mutex> lock(synth_->engineLock());
      const int32_t type1 = fx1->value();
      fx1->setValue(fx2->value());
      fx2->setValue(type1);
    }
    synth_->notifyBlockChanged(block("FX1_TYPE"));
    synth_->notifyBlockChanged(block("FX2_TYPE"));
  }
  auto swap = [this](ParamId a, ParamId b) {
    const float va = synth_->getParameter(a);
    const float vb = synth_->getParameter(b);
    synth_->setParameter(a, vb);
    synth_->setParameter(b, va);
  };
  for (int32_t i = 0; i < 6; ++i) swap(param("FX1-Param1") + i, param("FX2-Param1") + i);
  swap(param("FX1-DryWetMix"), param("FX2-DryWetMix"));
  swap(param("FX1-TempoSync"), param("FX2-TempoSync"));
}

void MyVstiEditor::updateParameterMirrors(ParamId id, float value) {
  if (id == param("Nsteps")) {
    for (int32_t t = kTagFirstSeqStep; t <= kTagLastSeqStep; ++t) setParameter(t, 0.0f);
    if (value != 0.0f) {
      const float k = std::trunc(16.0f * value);
      if (k >= 1.0f && k <= 16.0f) setParameter(kTagAssign + int32_t(k), 1.0f);
    }
    if (auto* tabs = findControlAs<ITabsView>(kTagTabs)) tabs->setLed(kLedSequencer, value != 0.0f);
  } else if (id == param("FX1-TempoSync") || id == param("FX2-TempoSync")) {
    if (auto* c = findControlAs<CControl>(id == param("FX1-TempoSync") ? kTagEffect1Sync : kTagEffect2Sync)) {
      c->setValue(value);
      c->setDirty(true);
    }
  }
}

void MyVstiEditor::updateTabLeds(BlockId changed) {
  auto* tabs = findControlAs<ITabsView>(kTagTabs);
  if (!tabs || !synth_) return;
  Patch& patch = synth_->getEditPatch();
  // A program change on the audio thread may be rewriting the edit patch.
  std::lock_guard<std::recursive_mutex> lock(synth_->engineLock());
  if (changed >= block("OSC1_SHAPE_ID") && changed <= block("OSC6_SHAPE_ID")) {
    if (auto* shape = dynamic_cast<ShapeIdBlock*>(patch.getBlock(changed)))
      tabs->setLed(kLedFirstOscillator + (changed - block("OSC1_SHAPE_ID")),
                   shape->hasShape() && !shape->isDisabled());
  } else if (changed == block("FLT1_MODE") || changed == block("FLT2_MODE")) {
    if (auto* mode = dynamic_cast<IntBlock*>(patch.getBlock(changed)))
      tabs->setLed(changed == block("FLT1_MODE") ? kLedFilter1 : kLedFilter2, mode->value() != 0);
  } else if (changed == block("FX1_TYPE") || changed == block("FX2_TYPE")) {
    auto* fx1 = dynamic_cast<IntBlock*>(patch.getBlock(block("FX1_TYPE")));
    auto* fx2 = dynamic_cast<IntBlock*>(patch.getBlock(block("FX2_TYPE")));
    if (fx1 && fx2) tabs->setLed(kLedEffects, fx1->value() != 0 || fx2->value() != 0);
  }
}

}  // namespace morvo
