/*
 * Builds and runs the modal Setup dialog. A table of groups, labels and controls placed in dialog
 * units is turned into pixel rectangles: one DialogFace draws the groups and labels, and each
 * control becomes its own view on a new CFrame. run fills the controls from
 * StandaloneSettings::controlValues, then loops, idling the frame and calling the owner's hooks,
 * until accept or cancel sets a result. On OK only, it reads the controls back into
 * SetupControlValues and hands them to StandaloneSettings::store.
 */
#include "standalone/SetupDialog.h"

#include <algorithm>

#include "platform/audio/DirectSoundDriver.h"
#include "platform/gui/CFrame.h"
#include "platform/midi/MidiDriver.h"
#include "platform/os/MessageBox.h"
#include "standalone/DialogControls.h"

namespace morvo {

namespace {

constexpr int kWidthUnits = 229;
constexpr int kHeightUnits = 193;
// A closed list is as tall as a field.
constexpr int kListUnits = 12;
// The longest the dialog waits for its windows' events before it looks at its hooks again.
constexpr int kWaitMs = 50;

// Groups and labels carry id 0 and are only drawn; controls are looked up by their Control id.
enum class Kind { kGroup, kLabel, kControl };

struct Placed {
  Kind kind;
  int id;
  const char* text;
  int x, y, width, height;  // dialog units
};

// The channel column stands 6 units left of where the system's font put it, so that "Output
// channel", wider in DejaVu Sans, ends inside the Midi group.
constexpr int kChannelColumn = 168;

// clang-format off
constexpr Placed kLayout[] = {
    {Kind::kControl, SetupDialog::kOk, "OK", 173, 169, 50, 14},
    {Kind::kControl, SetupDialog::kCancel, "Cancel", 117, 169, 50, 14},
    {Kind::kGroup, 0, "Audio", 3, 7, 223, 67},
    {Kind::kLabel, 0, "Device", 10, 17, 23, 8},
    {Kind::kControl, SetupDialog::kAudioDevice, "", 9, 26, 211, kListUnits},
    {Kind::kLabel, 0, "Latency (ms)", 10, 45, 39, 8},
    {Kind::kControl, SetupDialog::kLatency, "", 9, 55, 42, 12},
    {Kind::kLabel, 0, "Sample Rate", 65, 45, 41, 8},
    {Kind::kControl, SetupDialog::kSampleRate, "", 65, 55, 53, kListUnits},
    {Kind::kControl, SetupDialog::kPrimary, "Primary buffer", 132, 55, 88, 12},
    {Kind::kGroup, 0, "Midi", 3, 78, 223, 75},
    {Kind::kLabel, 0, "Input", 10, 89, 29, 8},
    {Kind::kControl, SetupDialog::kMidiIn, "", 10, 99, 146, kListUnits},
    {Kind::kLabel, 0, "Input channel", kChannelColumn, 89, 48, 8},
    {Kind::kControl, SetupDialog::kInputChannel, "", kChannelColumn, 99, 42, kListUnits},
    {Kind::kLabel, 0, "Output", 10, 117, 20, 8},
    {Kind::kControl, SetupDialog::kMidiOut, "", 10, 127, 146, kListUnits},
    {Kind::kLabel, 0, "Output channel", kChannelColumn, 117, 52, 8},
    {Kind::kControl, SetupDialog::kOutputChannel, "", kChannelColumn, 127, 42, kListUnits},
    {Kind::kLabel, 0, "Default tempo", 5, 160, 44, 8},
    {Kind::kControl, SetupDialog::kTempo, "", 5, 170, 42, 12},
};
// clang-format on

CRect rectOf(const Placed& p) { return dialogUnits().rect(p.x, p.y, p.width, p.height); }

// Only controls are searched, so a group or label is never returned; an unknown id gives null.
const Placed* find(int id) {
  for (const Placed& p : kLayout)
    if (p.kind == Kind::kControl && p.id == id) return &p;
  return nullptr;
}

// Seventeen entries: `first` at index 0, then channel k at index k. store therefore maps selection
// 0 to channel value -1 and "16" to 15.
std::vector<std::string> channelEntries(const char* first) {
  std::vector<std::string> entries{first};
  for (int i = 1; i <= 16; ++i) entries.push_back(std::to_string(i));
  return entries;
}

}  // namespace

// An audio device is shown by its description when it has one, else by its name, and kept by its
// name. MIDI ports are shown and kept by name. rateInUse is left as SetupDeviceLists starts it.
SetupDeviceLists SetupDialog::deviceLists() {
  SetupDeviceLists lists;
  for (const AudioDevice& d : DirectSoundDriver::devices())
    lists.audio.push_back({d.description.empty() ? d.name : d.description, d.name});
  for (const MidiDevice& d : MidiDriver::inputDevices()) lists.midiIn.push_back({d.name, d.name});
  for (const MidiDevice& d : MidiDriver::outputDevices()) lists.midiOut.push_back({d.name, d.name});
  return lists;
}

CPoint SetupDialog::size() { return CPoint(dialogUnits().x(kWidthUnits), dialogUnits().y(kHeightUnits)); }

// An id with no control in kLayout gives an empty rectangle.
CRect SetupDialog::controlRect(int id) {
  const Placed* p = find(id);
  return p ? rectOf(*p) : CRect();
}

std::vector<std::string> SetupDialog::inputChannelEntries() { return channelEntries("all"); }
std::vector<std::string> SetupDialog::outputChannelEntries() { return channelEntries("none"); }

std::vector<std::string> SetupDialog::sampleRateEntries(int32_t rateInUse) {
  std::vector<std::string> entries;
  for (int32_t rate : sampleRateChoices(rateInUse)) entries.push_back(std::to_string(rate));
  return entries;
}

namespace {

// With `first` (the "none" entry), the list's entry i is shown at i + 1, the shift that
// takeMidiPort and showMidiPort undo.
std::vector<std::string> shownEntries(const std::vector<DeviceEntry>& list, const char* first = nullptr) {
  std::vector<std::string> shown;
  if (first) shown.push_back(first);
  for (const DeviceEntry& e : list) shown.push_back(e.shown);
  return shown;
}

}  // namespace

int SetupDialog::run(StandaloneSettings& settings, const SetupDeviceLists& lists, CFrame* owner,
                     const SetupDialogHooks& hooks) {
  const CPoint dialogSize = size();
  CFrame* frame = new CFrame(CRect(0, 0, dialogSize.h, dialogSize.v), kDesktopWindow, nullptr);
  // A frame without a system window cannot be shown, and the dialog answers 0.
  if (!frame->hasWindow()) {
    frame->forget();
    return 0;
  }
  // Stays -1 while unanswered. accept and cancel set a result only while it is -1, so the first
  // answer wins: Enter in a field followed by a click on Cancel in the same pass still gives OK.
  int result = -1;
  const auto accept = [&result] {
    if (result < 0) result = 1;
  };
  const auto cancel = [&result] {
    if (result < 0) result = 0;
  };

  const SetupControlValues shown = settings.controlValues(lists);
  auto* face = new DialogFace(CRect(0, 0, dialogSize.h, dialogSize.v));
  for (const Placed& p : kLayout) {
    if (p.kind == Kind::kGroup) face->addGroup(rectOf(p), p.text);
    if (p.kind == Kind::kLabel) face->addLabel(rectOf(p), p.text);
  }
  frame->addView(face);
  const auto list = [&](int id, const std::vector<std::string>& entries, int selection) {
    // Each list opens with the selection controlValues derived; a device or rate not found there
    // gives -1.
    auto* view = new DropDownList(controlRect(id), entries, selection);
    frame->addView(view);
    return view;
  };
  DropDownList* audio = list(kAudioDevice, shownEntries(lists.audio), shown.audioSelection);
  DropDownList* rate = list(kSampleRate, sampleRateEntries(lists.rateInUse), shown.sampleRateSelection);
  DropDownList* midiIn = list(kMidiIn, shownEntries(lists.midiIn, kNoMidiPort), shown.midiInSelection);
  DropDownList* inChannel = list(kInputChannel, inputChannelEntries(), shown.inputChannelSelection);
  DropDownList* midiOut = list(kMidiOut, shownEntries(lists.midiOut, kNoMidiPort), shown.midiOutSelection);
  DropDownList* outChannel = list(kOutputChannel, outputChannelEntries(), shown.outputChannelSelection);
  // The latency text is read as whole milliseconds, so this field gets false where the tempo field
  // gets true.
  auto* latency = new NumberField(controlRect(kLatency), shown.latencyText, false, accept, cancel);
  frame->addView(latency);
  // The field shows two decimals, so it must take the point that a typed tempo needs.
  auto* tempo = new NumberField(controlRect(kTempo), shown.tempoText, true, accept, cancel);
  frame->addView(tempo);
  auto* primary = new CheckBox(controlRect(kPrimary), find(kPrimary)->text, shown.primary);
  frame->addView(primary);
  frame->addView(new PushButton(controlRect(kCancel), "Cancel", false, cancel));
  frame->addView(new PushButton(controlRect(kOk), "OK", true, accept));
  // DialogKeys holds the focus whenever no field does, so keys typed outside a field reach accept
  // and cancel.
  auto* keys = new DialogKeys(accept, cancel);
  frame->addView(keys);
  frame->setFocusView(keys);

  frame->setTitle("Setup");
  CPoint at;
  // Centred over the owner's view from its screen origin, else over the whole screen. For example,
  // an owner 400 pixels wide and a dialog 500 wide put it 50 pixels left of the owner.
  if (owner && owner->hasWindow()) {
    const CRect& o = owner->getViewSize();
    at = owner->getScreenOrigin();
    at.offset((o.width() - dialogSize.h) / 2, (o.height() - dialogSize.v) / 2);
  } else {
    const CPoint screen = frame->getScreenSize();
    at = CPoint((screen.h - dialogSize.h) / 2, (screen.v - dialogSize.v) / 2);
  }
  // Called before moveWindowTo and showWindow, so the owner can mark the window while it is still
  // hidden.
  if (hooks.beforeShow) hooks.beforeShow(frame->getSystemWindow());
  // Clamped so the window never starts above or left of the screen's origin.
  frame->moveWindowTo(std::max(0, at.h), std::max(0, at.v));
  frame->showWindow();

  while (result < 0) {
    if (hooks.onPass) hooks.onPass(*frame);
    frame->idle();
    // An answer given during idle ends the pass before the hooks run again.
    if (result >= 0) break;
    // A window closed by the window manager leaves no system window; that answers 0.
    if (!frame->hasWindow()) {
      result = 0;  // closed by the window manager
      break;
    }
    // A field that ended its edit gives the keys back to the dialog.
    if (!frame->getFocusView()) frame->setFocusView(keys);
    if (hooks.whileOpen) hooks.whileOpen();
    // Checked on every pass, so a quit request ends the dialog within one wait.
    if ((hooks.shouldCancel && hooks.shouldCancel()) || modalDialogsEnded()) result = 0;
    if (result < 0) CFrame::waitForEvents({frame}, kWaitMs);
  }

  // The controls are read only on OK, and before forget(); any other answer leaves the settings
  // untouched.
  if (result == 1) {
    SetupControlValues values;
    values.audioSelection = audio->getSelection();
    values.sampleRateSelection = rate->getSelection();
    values.midiInSelection = midiIn->getSelection();
    values.inputChannelSelection = inChannel->getSelection();
    values.midiOutSelection = midiOut->getSelection();
    values.outputChannelSelection = outChannel->getSelection();
    values.latencyText = latency->getText();
    values.tempoText = tempo->getText();
    values.primary = primary->isChecked();
    settings.store(values, lists);
  }
  frame->forget();
  return result;
}

}  // namespace morvo
