#pragma once
// The standalone program's audio and MIDI settings, kept under the synthesizer's own settings
// key (shared with its values), and what the Setup dialog's controls turn into.
//
// Every value read from the store or taken from the dialog is checked: a sample rate outside
// kSampleRates reads as 44100, a latency outside 1..2000 ms as 50, a channel outside -1..15 as
// 0, a tempo that is not a positive number as 120. So the drivers never see a value that would
// make a wrong block size, a malformed MIDI status or a sample rate of 0.
//
// A device is kept by its name ("audioDeviceName", "midiInDeviceName", "midiOutDeviceName")
// beside its position in the dialog's list ("audioDevice", ...). Lists change as cards are
// plugged in and JACK clients come and go, so the name decides when there is one; the position
// alone (files of older versions) is still read. A first start chooses the default audio device
// and no MIDI port.
//
// Threads: the window thread (the store is a file). `tempo` is also read by the render thread
// (the host's time request), so it is atomic. Locks: none of the engine's.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/AudioBlocks.h"
#include "platform/os/RegistryConfig.h"

namespace morvo {

// The rates the Setup dialog offers, in its order.
inline constexpr std::array<int32_t, 5> kSampleRates = {44100, 48000, 64000, 88200, 96000};

inline constexpr int32_t kDefaultSampleRate = 44100;
inline constexpr float kDefaultTempo = 120.0f;

// One entry of a device list: what the list shows, and the name the settings keep for it
// (what the driver opens by).
struct DeviceEntry {
  std::string shown;
  std::string name;
};

// The devices the Setup dialog lists, in the drivers' order, and the rate the running audio
// device plays at (0 when none plays).
struct SetupDeviceLists {
  std::vector<DeviceEntry> audio;
  std::vector<DeviceEntry> midiIn;
  std::vector<DeviceEntry> midiOut;
  int32_t rateInUse = 0;
};

// The first entry of the MIDI input and output lists: no port.
inline constexpr const char* kNoMidiPort = "none";

// What the Setup dialog's controls hold: each list's selection (-1 for none) and the text of
// the two fields. The channel lists are "all" (input) or "none" (output), then "1" to "16";
// the MIDI port lists are kNoMidiPort, then the ports of SetupDeviceLists.
struct SetupControlValues {
  int midiInSelection = -1;
  int inputChannelSelection = -1;
  int midiOutSelection = -1;
  int outputChannelSelection = -1;
  int audioSelection = -1;
  int sampleRateSelection = -1;
  std::string latencyText;
  std::string tempoText;
  bool primary = false;
};

// The sample-rate list: kSampleRates, and after them the rate in use when it is not one of them.
std::vector<int32_t> sampleRateChoices(int32_t rateInUse);

// Where a kept device stands in a list of device names: the entry of its name when a name is
// kept (missing when the list lacks it), else its position (none when outside the list).
struct DevicePlace {
  int32_t index = -1;
  bool missing = false;
};
DevicePlace placeDevice(const std::string& name, int32_t position, const std::vector<std::string>& names);

// The latency field as a number: its leading digits (spaces before them skipped); 50 when
// there are none, when they do not fit, or when the number is outside 1..2000.
int32_t latencyFromText(const std::string& text);
// The tempo field as a number, from its first 15 characters; 120 when it is not a positive
// finite number.
float tempoFromText(const std::string& text);

class StandaloneSettings {
 public:
  // A device's position in its list, and its name ("" when only a position is kept). The
  // position is -1 for none.
  int32_t midiInDevice = -1;
  std::string midiInDeviceName;
  int32_t midiOutDevice = -1;
  std::string midiOutDeviceName;
  int32_t inputChannel = 0;   // 0..15, -1 for all
  int32_t outputChannel = 0;  // 0..15, -1 for none
  int32_t audioDevice = 0;
  std::string audioDeviceName;
  int32_t latency = kDefaultLatencyMs;
  bool primary = false;
  int32_t sampleRate = kDefaultSampleRate;
  std::atomic<float> tempo{kDefaultTempo};

  // Opens the key and reads the values, each checked (missing ones take their defaults).
  void load();
  // Takes the dialog's values (checked) and writes them all, in the order of the fields above.
  // A device list left without a selection keeps its device, listed or not (a JACK server that
  // is down keeps its choice); a sample rate left at the rate in use keeps the setting. False
  // when not every value could be written (they are taken all the same, for this run).
  bool store(const SetupControlValues& controls, const SetupDeviceLists& lists = {});
  // Whether the last store wrote every value (true before any), and where they are kept: the
  // settings file, or what stands in the way of one.
  bool lastStoreWritten() const { return written_; }
  std::string location() const;
  // What the dialog shows for these settings among `lists`: the selections and the two
  // fields' text. The sample rate shown is the rate in use when a device plays.
  SetupControlValues controlValues(const SetupDeviceLists& lists = {}) const;
  void close();

  // The checks of every value read or taken.
  static int32_t checkedSampleRate(int32_t rate);
  static int32_t checkedLatency(int64_t ms);
  static int32_t checkedChannel(int32_t channel);
  static float checkedTempo(float tempo);

 private:
  RegistryConfig key_;
  bool written_ = true;
};

}  // namespace morvo
