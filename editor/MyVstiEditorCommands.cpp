// The editor's commands (controls bound to the command tags of editor/EditorTags.h), the
// parameter mirrors and the lights of the page tabs.
#include <cmath>

#include "editor/EditorTags.h"
#include "editor/MyVstiEditor.h"
#include "editor/SkinControl.h"
#include "editor/ViewInterfaces.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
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
  // The momentary commands below act only when `release` is true, that is on value 0, so a press
  // followed by a release runs a command once.
  const bool release = released(value);
  auto redrawAll = [this] {
    if (frame_) frame_->setDirty(true);
  };
  // The tab control's selection picks the page. showPage runs only when the selection differs from
  // the shown page, so reselecting the current tab does nothing.
  if (tag == kTagTabs) {
    if (auto* tabs = dynamic_cast<ITabsView*>(control)) {
      const int selected = tabs->getSelectedTab();
      if (selected != currentPage_) showPage(selected);
    }
  } else if (tag == kTagMidiOut) {
    if (model_) model_->setMidiOut(value != 0.0f);
  } else if (tag == kTagLearn) {
    // Only leaving learn mode (true to false) disarms the learn parameter and saves the controller
    // map. Entering learn mode just redraws the frame.
    const bool wasLearning = learnMode_;
    learnMode_ = value != 0.0f;
    redrawAll();
    if (wasLearning && !learnMode_ && model_) {
      // A parameter left armed would take the next controller without anyone watching.
      model_->armMidiLearn(ParamId());
      model_->saveMidiConfig();
    }
  } else if (tag == kTagAssign) {
    assignMode_ = value != 0.0f;
    redrawAll();
  } else if (tag >= kTagFirstSeqStep && tag <= kTagLastSeqStep) {
    // A step button's step count is its offset from kTagAssign, and step k sets Nsteps to value *
    // k / 16. Pressing the fourth step (value 1) gives 0.25, and updateParameterMirrors turns that
    // back into lit buttons.
    if (model_) model_->setParameterAutomated(param("Nsteps"), value * float(tag - kTagAssign) / 16.0f);
  } else if (tag == kTagLoadSequencer || tag == kTagSaveSequencer) {
    if (release && model_) {
      if (tag == kTagLoadSequencer)
        model_->loadSequencerDialog(dialogParent());
      else
        model_->saveSequencerDialog(dialogParent());
    }
  } else if (tag >= kTagLoadEffect1 && tag <= kTagSaveEffect2) {
    if (release && model_) {
      // Even offsets from kTagLoadEffect1 pick effect 0 and odd offsets pick effect 1. Tags up to
      // kTagLoadEffect2 open the load dialog and the rest open the save dialog.
      const int32_t effect = (tag - kTagLoadEffect1) % 2;
      if (tag <= kTagLoadEffect2)
        model_->loadEffectDialog(dialogParent(), effect);
      else
        model_->saveEffectDialog(dialogParent(), effect);
    }
  } else if (tag >= kTagLoadAdditive && tag <= kTagAdditiveFromWav) {
    if (release) additiveFileCommand(tag);
  } else if (tag == kTagWebPage) {
    if (release && model_) {
      const std::string page = model_->setting("WebPage").value_or(kDefaultWebPage);
      openWithDesktop(page.c_str());
    }
  } else if (tag == kTagSwapEffects) {
    if (release) {
      swapEffects();
      redrawAll();
    }
  } else if (tag == kTagEffect1Sync || tag == kTagEffect2Sync) {
    // The second effect's sync parameter is taken as the id right after the first's, so
    // kTagEffect2Sync writes FX1-TempoSync + 1.
    if (model_)
      model_->setParameterAutomated(param("FX1-TempoSync") + (tag == kTagEffect1Sync ? 0 : 1), value);
    redrawAll();
  } else if (tag == kTagPopupKeep || tag == kTagAssignClose) {
    if (release) closePopupPage(0);
  } else if (tag == kTagAssignCloseRestore) {
    if (release) closePopupPage(1);
  } else if (tag == kTagPopupRestore) {
    if (release) cancelPitchPage();
  } else if (tag == kTagRatioMode || tag == kTagFixedMode) {
    // Ratio and fixed mode work as a pair: the other button gets 1 - value, and the pitch
    // display's fixed entry follows the fixed-mode state. Ratio pressed to 1, for example, sets
    // fixed to 0 and disables it.
    const int32_t other = tag == kTagRatioMode ? kTagFixedMode : kTagRatioMode;
    setParameter(other, 1.0f - value);
    if (auto* pitch = findControlAs<IFixedPitchView>(kTagPitchDisplay))
      pitch->setFixedEnabled(tag == kTagRatioMode ? 1.0f - value : value);
  } else if (tag >= kTagFirstAdditiveRadio && tag <= kTagLastAdditiveRadio) {
    // Only switching a radio on acts. The other radios are cleared through setParameter, and the
    // button's container gets a select for the additive block at the radio's offset; the third
    // radio selects ADDITIVE_SETTINGS1 + 2.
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

void MyVstiEditor::cancelPitchPage() {
  // The displays are restored before the page closes, so their old values are back by the time the
  // owner hears result 1.
  if (auto* ratio = findControlAs<IRestorableView>(kTagRatioDisplay)) ratio->restore();
  if (auto* pitch = findControlAs<IRestorableView>(kTagPitchDisplay)) pitch->restore();
  closePopupPage(1);
}

long MyVstiEditor::onPopupKey(const VstKeyCode& key) {
  const bool confirm = key.virt == kVirtKeyReturn || key.virt == kVirtKeyEnter;
  const bool cancel = key.virt == kVirtKeyEscape;
  // With no frame, or with any key but Return, Enter or Escape, the key is not taken (-1).
  if (!frame_ || !(confirm || cancel)) return -1;
  // As the pages' own buttons: the pitch page keeps what its displays wrote through (result 0)
  // or puts it back (result 1); the assignment page keeps the rows (0) or restores them (1).
  const CView* shown = frame_->getModalView();
  if (shown && shown == getPage(kCMPage)) {
    if (cancel)
      cancelPitchPage();
    else
      closePopupPage(0);
  } else if (shown && shown == getPage(kUserAssignmentsPage)) {
    closePopupPage(cancel ? 1 : 0);
  } else {
    // A modal view other than these two pages, or none at all, does not take the key.
    return -1;
  }
  postUpdate();
  return 1;
}

void* MyVstiEditor::dialogParent() const {
  // Without a frame the dialogs get a null parent.
  return frame_ ? reinterpret_cast<void*>(frame_->getOuterWindow()) : nullptr;
}

// The additive page's file commands act on the spectrum its additive view shows.
void MyVstiEditor::additiveFileCommand(int32_t tag) {
  CView* view = findControl(kTagAdditiveView);
  auto* additive = dynamic_cast<IAdditiveView*>(view);
  if (!additive || !model_) return;
  const BlockId shown = additive->getShownBlock();
  // Only a block from ADDITIVE_SETTINGS1 to ADDITIVE_SETTINGS6 is acted on; with any other shown
  // block the command does nothing.
  if (shown < block("ADDITIVE_SETTINGS1") || shown > block("ADDITIVE_SETTINGS6")) return;
  // Saving leaves the block's data as it is, so only the two loads below notify the view.
  if (tag == kTagSaveAdditive) {
    model_->saveAdditiveDialog(dialogParent(), shown);
    return;
  }
  if (tag == kTagLoadAdditive)
    model_->loadAdditiveDialog(dialogParent(), shown);
  else
    model_->loadWavDialog(dialogParent(), shown);
  // After a load the additive view hears kMsgDataChanged with the block's number.
  sendControlMessage(view, ControlMessage{kMsgDataChanged, shown.number(), 0});
}

void MyVstiEditor::swapEffects() {
  if (!model_) return;
  // Both types in one change, so that a program change cannot come between the two.
  const bool swapped = model_->change<IntBlock, IntBlock>(block("FX1_TYPE"), block("FX2_TYPE"),
                                                          [](IntBlock& fx1, IntBlock& fx2) {
                                                            const int32_t type1 = fx1.value();
                                                            fx1.setValue(fx2.value());
                                                            fx2.setValue(type1);
                                                          });
  // The two type blocks are announced only when the model applied the change.
  if (swapped) {
    model_->announce(block("FX1_TYPE"));
    model_->announce(block("FX2_TYPE"));
  }
  // Both values are read before either write, so the pair really swaps and does not end up with
  // b's value twice.
  auto swap = [this](ParamId a, ParamId b) {
    const float va = model_->parameter(a);
    const float vb = model_->parameter(b);
    model_->setParameterAutomated(a, vb);
    model_->setParameterAutomated(b, va);
  };
  // The six effect parameters of each slot are taken as consecutive ids starting at FX1-Param1 and
  // FX2-Param1.
  for (int32_t i = 0; i < 6; ++i) swap(param("FX1-Param1") + i, param("FX2-Param1") + i);
  swap(param("FX1-DryWetMix"), param("FX2-DryWetMix"));
  swap(param("FX1-TempoSync"), param("FX2-TempoSync"));
}

void MyVstiEditor::updateParameterMirrors(ParamId id, float value) {
  if (id == param("Nsteps")) {
    // Every step button goes off first, then the one for trunc(16 * value) lights. A value of 0.25
    // gives 4 and lights kTagAssign + 4, zero lights none, and the sequencer tab light shows
    // whether Nsteps is non-zero.
    for (int32_t t = kTagFirstSeqStep; t <= kTagLastSeqStep; ++t) setParameter(t, 0.0f);
    if (value != 0.0f) {
      const float k = std::trunc(16.0f * value);
      if (k >= 1.0f && k <= 16.0f) setParameter(kTagAssign + int32_t(k), 1.0f);
    }
    if (auto* tabs = findControlAs<ITabsView>(kTagTabs)) tabs->setLed(kLedSequencer, value != 0.0f);
  } else if (id == param("FX1-TempoSync") || id == param("FX2-TempoSync")) {
    // The sync buttons are set directly, not through setParameter, and are marked for redraw.
    if (auto* c = findControlAs<CControl>(id == param("FX1-TempoSync") ? kTagEffect1Sync : kTagEffect2Sync)) {
      c->setValue(value);
      c->setDirty(true);
    }
  }
}

void MyVstiEditor::updateTabLeds(BlockId changed) {
  auto* tabs = findControlAs<ITabsView>(kTagTabs);
  if (!tabs || !model_) return;
  // The oscillator blocks run in order, so a block's offset from OSC1_SHAPE_ID picks its light
  // after kLedFirstOscillator. The light is on only for a shape that exists and is not disabled.
  if (changed >= block("OSC1_SHAPE_ID") && changed <= block("OSC6_SHAPE_ID")) {
    if (const auto* shape = model_->read<ShapeIdBlock>(changed))
      tabs->setLed(kLedFirstOscillator + (changed - block("OSC1_SHAPE_ID")),
                   shape->hasShape() && !shape->isDisabled());
  } else if (changed == block("FLT1_MODE") || changed == block("FLT2_MODE")) {
    // A filter light is on for any mode other than 0.
    if (const auto* mode = model_->read<IntBlock>(changed))
      tabs->setLed(changed == block("FLT1_MODE") ? kLedFilter1 : kLedFilter2, mode->value() != 0);
  } else if (changed == block("FX1_TYPE") || changed == block("FX2_TYPE")) {
    // One light serves both effect slots, so a change to either type reads both. The light stays
    // as it is when either block cannot be read.
    const auto* fx1 = model_->read<IntBlock>(block("FX1_TYPE"));
    const auto* fx2 = model_->read<IntBlock>(block("FX2_TYPE"));
    if (fx1 && fx2) tabs->setLed(kLedEffects, fx1->value() != 0 || fx2->value() != 0);
  }
}

}  // namespace morvo
