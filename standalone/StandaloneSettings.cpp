#include "standalone/StandaloneSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/os/CLocale.h"

namespace morvo {

namespace {

constexpr const char* kMidiInDevice = "midiInDevice";
constexpr const char* kMidiOutDevice = "midiOutDevice";
constexpr const char* kInputChannel = "inputChannel";
constexpr const char* kOutputChannel = "outputChannel";
constexpr const char* kAudioDevice = "audioDevice";
constexpr const char* kLatency = "latency";
constexpr const char* kPrimary = "primary";
constexpr const char* kSampleRate = "sampleRate";
constexpr const char* kTempo = "tempo";

// The tempo field is read from this many characters at most.
constexpr std::size_t kTempoChars = 15;

}  // namespace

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
  const std::string head = text.substr(0, kTempoChars);
  float value = 0.0f;
  if (cscan(head.c_str(), "%f", &value) != 1) return kDefaultTempo;
  return StandaloneSettings::checkedTempo(value);
}

int32_t StandaloneSettings::checkedSampleRate(int32_t rate) {
  return std::find(kSampleRates.begin(), kSampleRates.end(), rate) != kSampleRates.end() ? rate
                                                                                         : kDefaultSampleRate;
}

int32_t StandaloneSettings::checkedLatency(int64_t ms) {
  return ms >= 1 && ms <= kMaxSettingLatencyMs ? int32_t(ms) : kDefaultLatencyMs;
}

int32_t StandaloneSettings::checkedChannel(int32_t channel) {
  return channel >= -1 && channel <= 15 ? channel : 0;
}

float StandaloneSettings::checkedTempo(float tempo) {
  return std::isfinite(tempo) && tempo > 0.0f ? tempo : kDefaultTempo;
}

void StandaloneSettings::load() {
  key_.openDefault();
  midiInDevice = key_.getInt(kMidiInDevice, 0);
  midiOutDevice = key_.getInt(kMidiOutDevice, 0);
  inputChannel = checkedChannel(key_.getInt(kInputChannel, 0));
  outputChannel = checkedChannel(key_.getInt(kOutputChannel, 0));
  audioDevice = key_.getInt(kAudioDevice, 0);
  latency = checkedLatency(key_.getInt(kLatency, kDefaultLatencyMs));
  primary = key_.getBool(kPrimary, false);
  sampleRate = checkedSampleRate(key_.getInt(kSampleRate, kDefaultSampleRate));
  tempo.store(checkedTempo(key_.getFloat(kTempo, kDefaultTempo)));
}

void StandaloneSettings::store(const SetupControlValues& c) {
  midiInDevice = c.midiInSelection;
  midiOutDevice = c.midiOutSelection;
  inputChannel = checkedChannel(c.inputChannelSelection - 1);
  outputChannel = checkedChannel(c.outputChannelSelection - 1);
  audioDevice = c.audioSelection;
  if (c.sampleRateSelection >= 0 && std::size_t(c.sampleRateSelection) < kSampleRates.size())
    sampleRate = kSampleRates[std::size_t(c.sampleRateSelection)];
  latency = latencyFromText(c.latencyText);
  tempo.store(tempoFromText(c.tempoText));
  primary = c.primary;

  key_.setInt(kMidiInDevice, midiInDevice);
  key_.setInt(kMidiOutDevice, midiOutDevice);
  key_.setInt(kInputChannel, inputChannel);
  key_.setInt(kOutputChannel, outputChannel);
  key_.setInt(kAudioDevice, audioDevice);
  key_.setInt(kLatency, latency);
  key_.setBool(kPrimary, primary);
  key_.setInt(kSampleRate, sampleRate);
  key_.setFloat(kTempo, tempo.load());
}

SetupControlValues StandaloneSettings::controlValues() const {
  SetupControlValues c;
  c.midiInSelection = midiInDevice;
  c.inputChannelSelection = inputChannel + 1;
  c.midiOutSelection = midiOutDevice;
  c.outputChannelSelection = outputChannel + 1;
  c.audioSelection = audioDevice;
  const auto rate = std::find(kSampleRates.begin(), kSampleRates.end(), sampleRate);
  c.sampleRateSelection = rate == kSampleRates.end() ? -1 : int(rate - kSampleRates.begin());
  c.latencyText = std::to_string(uint32_t(latency));
  char text[64];
  cformat(text, sizeof text, "%.2f", double(tempo.load()));
  c.tempoText = text;
  c.primary = primary;
  return c;
}

void StandaloneSettings::close() { key_.close(); }

}  // namespace morvo
