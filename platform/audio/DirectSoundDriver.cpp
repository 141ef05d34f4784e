/*
 * Lists the playable devices from ALSA's hints and a running JACK server, and owns one output,
 * ALSA or JACK, opened by name. The constructors turn an index or name into a name; open builds
 * the output and copies its block size, rate and buffer into the driver. stop frees the output
 * only once its render thread has ended; the destructor goes through stop.
 */
#include "platform/audio/DirectSoundDriver.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <cstring>

#include "platform/audio/AlsaPcmOutput.h"
#include "platform/audio/JackOutput.h"
#include "platform/audio/JackSession.h"

namespace morvo {
namespace {

std::string hint(void* entry, const char* id) {
  // The hint text is allocated by ALSA and must be freed by the caller.
  char* text = snd_device_name_get_hint(entry, id);
  if (!text) return std::string();
  std::string s(text);
  std::free(text);
  return s;
}

std::string oneLine(std::string s) {
  // Example: "HDA Intel\nFront" becomes "HDA Intel, Front".
  for (size_t at = s.find('\n'); at != std::string::npos; at = s.find('\n', at)) s.replace(at, 1, ", ");
  return s;
}

}  // namespace

std::vector<AudioDevice> DirectSoundDriver::devices() {
  std::vector<AudioDevice> list{{kDefaultAudioDevice, "Default ALSA device"}};
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) == 0 && hints) {
    for (void** h = hints; *h; ++h) {
      const std::string name = hint(*h, "NAME");
      const std::string io = hint(*h, "IOID");
      // A hint without IOID serves both directions; input-only devices are skipped.
      if (name.empty() || (!io.empty() && io != "Output")) continue;
      bool known = false;
      for (AudioDevice& d : list) {
        if (d.name != name) continue;
        known = true;
        // A repeated name stays one entry; "default" always takes the hint's description in place
        // of its fixed label.
        if (d.description.empty() || name == kDefaultAudioDevice) d.description = oneLine(hint(*h, "DESC"));
      }
      if (!known) list.push_back({name, oneLine(hint(*h, "DESC"))});
    }
    snd_device_name_free_hint(hints);
  }
  // JACK comes last, so its index follows the ALSA devices.
  if (JackSession::serverRunning()) list.push_back({kJackAudioDevice, "JACK server"});
  return list;
}

DirectSoundDriver::DirectSoundDriver(int32_t deviceIndex, int64_t latencyMs, bool usePrimary,
                                     uint32_t sampleRate) {
  std::string name = kDefaultAudioDevice;
  // Index 0 and negative indices open "default" without listing the devices.
  if (deviceIndex > 0) {
    const std::vector<AudioDevice> list = devices();
    if (static_cast<size_t>(deviceIndex) < list.size()) name = list[static_cast<size_t>(deviceIndex)].name;
  }
  open(name, latencyMs, usePrimary, sampleRate);
}

DirectSoundDriver::DirectSoundDriver(const std::string& deviceName, int64_t latencyMs, bool usePrimary,
                                     uint32_t sampleRate) {
  open(deviceName.empty() ? std::string(kDefaultAudioDevice) : deviceName, latencyMs, usePrimary, sampleRate);
}

void DirectSoundDriver::open(const std::string& name, int64_t latencyMs, bool usePrimary,
                             uint32_t sampleRate) {
  requestedName_ = name;
  if (name == kJackAudioDevice) {
    auto jack = std::make_unique<JackOutput>();
    if (!jack->isOpen()) {
      openError_ = jack->openError();
      return;
    }
    // jack_ is the same object as output_, kept typed for setConnectOnStart.
    jack_ = jack.get();
    output_ = std::move(jack);
  } else {
    auto alsa = std::make_unique<AlsaPcmOutput>(name, latencyMs, usePrimary, sampleRate);
    if (!alsa->isOpen()) {
      openError_ = alsa->openError();
      return;
    }
    // Only ALSA reports a buffer; for JACK bufferFrames_ stays 0.
    bufferFrames_ = alsa->bufferFrames();
    output_ = std::move(alsa);
  }
  deviceName_ = name;
  framesPerBlock_ = output_->framesPerBlock();
  sampleRate_ = output_->sampleRate();
}

DirectSoundDriver::~DirectSoundDriver() { stop(); }

void DirectSoundDriver::start(AudioRenderCallback callback, void* user, bool connectDefaults) {
  if (jack_) jack_->setConnectOnStart(connectDefaults);
  if (output_) output_->start(callback, user);
}

bool DirectSoundDriver::stop() {
  if (!output_) return true;
  if (!output_->stop()) {
    // A render thread that did not end still uses the output: leave it to it rather than
    // free what it touches.
    static_cast<void>(output_.release());
    // jack_ pointed into the released output, so isJack turns false.
    jack_ = nullptr;
    return false;
  }
  output_.reset();
  jack_ = nullptr;
  return true;
}

}  // namespace morvo
