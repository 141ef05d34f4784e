/*
 * Keeps the standalone program's settings in a RegistryConfig key and translates them to and from
 * the Setup dialog's control values. load reads and checks each value. controlValues turns the
 * kept values into list selections and texts against the current device lists, and store turns the
 * dialog's answer back into values and writes them all. Devices are kept both by position and by
 * name: placeDevice finds a named device wherever it is listed now, and uses the position only
 * when no name was kept.
 */
#include "standalone/StandaloneSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/os/CLocale.h"

namespace morvo {

namespace {

// Names of the values in the config key; each device keeps a position value and a name value.
constexpr const char* kMidiInDevice = "midiInDevice";
constexpr const char* kMidiInDeviceName = "midiInDeviceName";
constexpr const char* kMidiOutDevice = "midiOutDevice";
constexpr const char* kMidiOutDeviceName = "midiOutDeviceName";
constexpr const char* kInputChannel = "inputChannel";
constexpr const char* kOutputChannel = "outputChannel";
constexpr const char* kAudioDevice = "audioDevice";
constexpr const char* kAudioDeviceName = "audioDeviceName";
constexpr const char* kLatency = "latency";
constexpr const char* kPrimary = "primary";
constexpr const char* kSampleRate = "sampleRate";
constexpr const char* kTempo = "tempo";

// The tempo field is read from this many characters at most.
constexpr std::size_t kTempoChars = 15;

// A kept device from a list's selection: the entry chosen, or, with none chosen, what was kept.
void takeDevice(int selection, const std::vector<DeviceEntry>& list, int32_t& position, std::string& name) {
  // A negative selection (the list showed nothing) keeps the position and name as they were.
  if (selection < 0) return;
  position = selection;
  // A selection past the list's end keeps the position but no name.
  name = std::size_t(selection) < list.size() ? list[std::size_t(selection)].name : std::string();
}

int showDevice(const std::string& name, int32_t position, const std::vector<DeviceEntry>& list) {
  // With no devices listed, a position kept without a name is shown as is; a kept name cannot be
  // found, so nothing is selected.
  if (list.empty()) return name.empty() ? position : -1;
  std::vector<std::string> names;
  for (const DeviceEntry& e : list) names.push_back(e.name);
  return placeDevice(name, position, names).index;
}

// The MIDI lists start with "none": it stands for no port kept (position -1, no name).
void takeMidiPort(int selection, const std::vector<DeviceEntry>& list, int32_t& position, std::string& name) {
  if (selection == 0) {
    position = -1;
    name.clear();
    return;
  }
  // Selections after "none" move down one to index the list; -1 stays -1, so takeDevice keeps what
  // was kept.
  takeDevice(selection < 0 ? -1 : selection - 1, list, position, name);
}

int showMidiPort(const std::string& name, int32_t position, const std::vector<DeviceEntry>& list) {
  // No port kept selects "none" at 0. A port found at i selects i + 1, and one not found selects
  // nothing (-1).
  if (name.empty() && position < 0) return 0;
  const int shown = showDevice(name, position, list);
  return shown < 0 ? -1 : shown + 1;
}

bool putName(RegistryConfig& key, const char* value, const std::string& name) {
  // An empty name goes to setString as nullptr, not as an empty string.
  return key.setString(value, name.empty() ? nullptr : name.c_str());
}

}  // namespace

std::vector<int32_t> sampleRateChoices(int32_t rateInUse) {
  std::vector<int32_t> rates(kSampleRates.begin(), kSampleRates.end());
  // A rate in use that kSampleRates lacks is added last, at index kSampleRates.size(), so it can
  // still be shown.
  if (rateInUse > 0 && std::find(rates.begin(), rates.end(), rateInUse) == rates.end())
    rates.push_back(rateInUse);
  return rates;
}

DevicePlace placeDevice(const std::string& name, int32_t position, const std::vector<std::string>& names) {
  DevicePlace place;
  // A kept name wins over the position. Found, it gives the index where it is listed now; not
  // found, the place is marked missing and the position is ignored. Only with no name is the
  // position used, and only when it is in range.
  if (!name.empty()) {
    const auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end())
      place.missing = true;
    else
      place.index = int32_t(at - names.begin());
  } else if (position >= 0 && std::size_t(position) < names.size()) {
    place.index = position;
  }
  return place;
}

int32_t latencyFromText(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  int64_t value = 0;
  std::size_t digits = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
    value = value * 10 + (text[i] - '0');
    if (value > UINT32_MAX) return kDefaultLatencyMs;
  }
  if (digits == 0) return kDefaultLatencyMs;
  return StandaloneSettings::checkedLatency(value);
}

float tempoFromText(const std::string& text) {
  // Only the first 15 characters are scanned. Text that holds no number, and a tempo that is not
  // finite or not above 0, give kDefaultTempo.
  const std::string head = text.substr(0, kTempoChars);
  float value = 0.0f;
  if (cscan(head.c_str(), "%f", &value) != 1) return kDefaultTempo;
  return StandaloneSettings::checkedTempo(value);
}

int32_t StandaloneSettings::checkedSampleRate(int32_t rate) {
  // Only a rate in kSampleRates is kept; any other, such as an added rate in use, becomes
  // kDefaultSampleRate.
  return std::find(kSampleRates.begin(), kSampleRates.end(), rate) != kSampleRates.end() ? rate
                                                                                         : kDefaultSampleRate;
}

int32_t StandaloneSettings::checkedLatency(int64_t ms) {
  return ms >= 1 && ms <= kMaxLatencyMs ? int32_t(ms) : kDefaultLatencyMs;
}

int32_t StandaloneSettings::checkedChannel(int32_t channel) {
  // -1 stands for the "all"/"none" entry and 0 to 15 for channels 1 to 16; anything else becomes
  // 0, channel 1.
  return channel >= -1 && channel <= 15 ? channel : 0;
}

float StandaloneSettings::checkedTempo(float tempo) {
  return std::isfinite(tempo) && tempo > 0.0f ? tempo : kDefaultTempo;
}

void StandaloneSettings::load() {
  key_.openDefault();
  // Missing values take the defaults given. Device positions and names are not checked here; they
  // are placed against the lists only in controlValues.
  midiInDevice = key_.getInt(kMidiInDevice, -1);
  midiInDeviceName = key_.getString(kMidiInDeviceName).value_or("");
  midiOutDevice = key_.getInt(kMidiOutDevice, -1);
  midiOutDeviceName = key_.getString(kMidiOutDeviceName).value_or("");
  inputChannel = checkedChannel(key_.getInt(kInputChannel, 0));
  outputChannel = checkedChannel(key_.getInt(kOutputChannel, 0));
  audioDevice = key_.getInt(kAudioDevice, 0);
  audioDeviceName = key_.getString(kAudioDeviceName).value_or("");
  latency = checkedLatency(key_.getInt(kLatency, kDefaultLatencyMs));
  primary = key_.getBool(kPrimary, false);
  sampleRate = checkedSampleRate(key_.getInt(kSampleRate, kDefaultSampleRate));
  tempo.store(checkedTempo(key_.getFloat(kTempo, kDefaultTempo)));
}

bool StandaloneSettings::store(const SetupControlValues& c, const SetupDeviceLists& lists) {
  takeMidiPort(c.midiInSelection, lists.midiIn, midiInDevice, midiInDeviceName);
  takeMidiPort(c.midiOutSelection, lists.midiOut, midiOutDevice, midiOutDeviceName);
  // Selection 0 ("all" or "none") gives -1 and selection k gives k - 1. No selection (-1) gives
  // -2, which checkedChannel turns into 0.
  inputChannel = checkedChannel(c.inputChannelSelection - 1);
  outputChannel = checkedChannel(c.outputChannelSelection - 1);
  takeDevice(c.audioSelection, lists.audio, audioDevice, audioDeviceName);
  // Built the way the dialog built its list, so the selection indexes the same rates.
  const std::vector<int32_t> rates = sampleRateChoices(lists.rateInUse);
  if (c.sampleRateSelection >= 0 && std::size_t(c.sampleRateSelection) < rates.size()) {
    const int32_t chosen = rates[std::size_t(c.sampleRateSelection)];
    // The rate in use is shown, not chosen: left as shown it changes nothing.
    if (chosen != lists.rateInUse) sampleRate = checkedSampleRate(chosen);
  }
  latency = latencyFromText(c.latencyText);
  tempo.store(tempoFromText(c.tempoText));
  primary = c.primary;

  // A folder that could not be made at start may be there now.
  if (!key_.isOpen()) key_.openDefault();
  // Every value is written even after one fails; &= makes the result false if any write did.
  bool written = key_.setInt(kMidiInDevice, midiInDevice);
  written &= putName(key_, kMidiInDeviceName, midiInDeviceName);
  written &= key_.setInt(kMidiOutDevice, midiOutDevice);
  written &= putName(key_, kMidiOutDeviceName, midiOutDeviceName);
  written &= key_.setInt(kInputChannel, inputChannel);
  written &= key_.setInt(kOutputChannel, outputChannel);
  written &= key_.setInt(kAudioDevice, audioDevice);
  written &= putName(key_, kAudioDeviceName, audioDeviceName);
  written &= key_.setInt(kLatency, latency);
  written &= key_.setBool(kPrimary, primary);
  written &= key_.setInt(kSampleRate, sampleRate);
  written &= key_.setFloat(kTempo, tempo.load());
  written_ = written;
  return written;
}

std::string StandaloneSettings::location() const {
  // The key's file once it is open; otherwise the settings folder, or a message when no folder can
  // be named.
  if (key_.isOpen()) return key_.filePath();
  const std::string folder = RegistryConfig::settingsFolder();
  return folder.empty() ? std::string("no settings folder (neither XDG_CONFIG_HOME nor HOME is set)")
                        : folder;
}

SetupControlValues StandaloneSettings::controlValues(const SetupDeviceLists& lists) const {
  SetupControlValues c;
  c.midiInSelection = showMidiPort(midiInDeviceName, midiInDevice, lists.midiIn);
  c.inputChannelSelection = inputChannel + 1;
  c.midiOutSelection = showMidiPort(midiOutDeviceName, midiOutDevice, lists.midiOut);
  c.outputChannelSelection = outputChannel + 1;
  c.audioSelection = showDevice(audioDeviceName, audioDevice, lists.audio);
  const std::vector<int32_t> rates = sampleRateChoices(lists.rateInUse);
  // A rate in use is shown over the stored one. With 44100 in use and 48000 stored, 44100 is
  // selected, and store ignores it if it is left as is.
  const int32_t shown = lists.rateInUse > 0 ? lists.rateInUse : sampleRate;
  const auto rate = std::find(rates.begin(), rates.end(), shown);
  c.sampleRateSelection = rate == rates.end() ? -1 : int(rate - rates.begin());
  // Written as bare digits, the form latencyFromText reads back.
  c.latencyText = std::to_string(uint32_t(latency));
  char text[64];
  // Two decimals: a tempo of 120 shows as "120.00", which tempoFromText reads back as 120.
  cformat(text, sizeof text, "%.2f", double(tempo.load()));
  c.tempoText = text;
  c.primary = primary;
  return c;
}

void StandaloneSettings::close() { key_.close(); }

}  // namespace morvo
