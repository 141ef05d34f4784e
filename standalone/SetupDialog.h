#pragma once
// The modal "Setup" dialog of the standalone program: the audio device, latency, sample rate
// and primary mode; the MIDI input and output ("none" first) with their channels; the default
// tempo. It opens filled from the settings, and OK stores what it shows
// (StandaloneSettings::store); Cancel, Escape or closing its window store nothing.
//
// Laid out in dialog units of the dialog font (DialogControls.h), 229 by 193 of them.
//
// Threads: the window thread (it runs its own event loop until answered). Locks: none.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/GuiTypes.h"
#include "standalone/StandaloneSettings.h"

namespace morvo {

class CFrame;

// What the dialog's owner does while it runs.
struct SetupDialogHooks {
  // Before the window is shown, with its system window (to mark it as a dialog of the owner).
  std::function<void(uintptr_t window)> beforeShow;
  // On every pass of the loop (the owner's windows keep painting).
  std::function<void()> whileOpen;
  // True ends the dialog as Cancel would (the program is asked to quit).
  std::function<bool()> shouldCancel;
  // On every pass, with the dialog's frame (tests drive it through this).
  std::function<void(CFrame&)> onPass;
};

class SetupDialog {
 public:
  enum Control : int {
    kOk = 1,
    kCancel = 2,
    kSampleRate = 1000,
    kAudioDevice = 1001,
    kLatency = 1002,
    kPrimary = 1003,
    kInputChannel = 1004,
    kOutputChannel = 1005,
    kMidiIn = 1006,
    kMidiOut = 1007,
    kTempo = 1008,
  };

  // The devices as the drivers list them now; rateInUse is the caller's.
  static SetupDeviceLists deviceLists();
  // The dialog's size and a control's rectangle (its closed size for a list), in pixels.
  static CPoint size();
  static CRect controlRect(int id);
  // The channel lists: "all" or "none", then "1" to "16"; the sample-rate list, with the rate
  // in use after the usual ones when it is not among them.
  static std::vector<std::string> inputChannelEntries();
  static std::vector<std::string> outputChannelEntries();
  static std::vector<std::string> sampleRateEntries(int32_t rateInUse = 0);

  // Runs the dialog over `owner` (none: centred on the screen) until it is answered: 1 for OK,
  // with the settings stored; 0 for Cancel, when no window can be shown, or when the program
  // is ending (modalDialogsEnded, MessageBox.h).
  static int run(StandaloneSettings& settings, const SetupDeviceLists& lists, CFrame* owner,
                 const SetupDialogHooks& hooks = {});
};

}  // namespace morvo
