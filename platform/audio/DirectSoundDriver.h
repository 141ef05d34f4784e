#pragma once
// The standalone program's audio output: one device chosen by its place in the device list,
// played block by block from a render callback that knows nothing of the device.
//
// The list is "default" first, then the ALSA PCM devices the device hints name, then "JACK"
// while a JACK server runs. An ALSA device plays 16-bit interleaved stereo: the block is the
// latency at the sample rate (1..2000 ms, else 50), the device's buffer a ring of five blocks,
// or in primary mode the smallest buffer it allows that holds two; the float block the callback
// renders is converted with pcm16FromSample. JACK plays the callback's floats as they are, at
// the server's rate and period; latency and primary mode do not apply to it.
//
// A driver whose device cannot be opened still exists: it has no render thread, plays nothing
// and has framesPerBlock 0. A device that goes away while playing (unplugged, the JACK server
// stopped) ends the rendering by itself; deviceLost and failure then report it.
//
// Threads: construction, start, stop, destruction and the device list: the window thread. The
// callback runs on the render thread (ALSA) or the JACK process thread, never both at once.
// framesPerBlock, sampleRate, deviceLost, failure: any thread. Locks: none of its own; stop is
// called without holding any lock the callback takes, so its wait ends with the current block.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioOutput.h"

namespace morvo {

class JackOutput;

inline constexpr const char* kDefaultAudioDevice = "default";
inline constexpr const char* kJackAudioDevice = "JACK";

struct AudioDevice {
  std::string name;         // what the driver opens ("default", "hw:CARD=PCH,DEV=0", "JACK")
  std::string description;  // what the device says of itself, on one line
};

class DirectSoundDriver {
 public:
  // Opens the device at deviceIndex of devices(); an index outside the list opens "default".
  // The sample rate is the one asked for; the device may play at the nearest it supports
  // (JACK: the server's), which sampleRate() then gives.
  DirectSoundDriver(int32_t deviceIndex, int64_t latencyMs, bool usePrimary, uint32_t sampleRate);
  // Opens the device of that name (an AudioDevice's name; "" opens "default").
  DirectSoundDriver(const std::string& deviceName, int64_t latencyMs, bool usePrimary, uint32_t sampleRate);
  ~DirectSoundDriver();
  DirectSoundDriver(const DirectSoundDriver&) = delete;
  DirectSoundDriver& operator=(const DirectSoundDriver&) = delete;

  // Window thread. The devices in list order.
  static std::vector<AudioDevice> devices();

  // Window thread. Starts rendering with callback(user, ...); nothing without an open device.
  // JACK's ports are connected to the first playback ports unless connectDefaults is false
  // (the caller makes the connections they had before).
  void start(AudioRenderCallback callback, void* user, bool connectDefaults = true);
  // Window thread. Ends rendering and releases the device: asks the render thread to end and
  // waits for it up to 5 s, never killing it. False when it did not end in time; it then keeps
  // what it uses, and the callback may still run once more.
  bool stop();

  // Any thread. Frames of every block (0 without an open device), and the rate played at.
  uint32_t framesPerBlock() const { return framesPerBlock_; }
  uint32_t sampleRate() const { return sampleRate_; }
  // Any thread. The device opened ("" when none could be).
  const std::string& deviceName() const { return deviceName_; }
  bool isOpen() const { return output_ != nullptr; }
  // The device asked for, and why it could not be opened ("" when it is open).
  const std::string& requestedName() const { return requestedName_; }
  const std::string& openError() const { return openError_; }
  bool isJack() const { return jack_ != nullptr; }
  // Any thread. True once the device went away while playing; failure says what happened.
  bool deviceLost() const { return output_ && output_->lost(); }
  std::string failure() const { return output_ ? output_->failure() : std::string(); }
  // The ALSA device's buffer in frames (0 for JACK or without a device).
  uint32_t bufferFrames() const { return bufferFrames_; }

 private:
  void open(const std::string& name, int64_t latencyMs, bool usePrimary, uint32_t sampleRate);

  std::unique_ptr<AudioOutput> output_;
  JackOutput* jack_ = nullptr;  // output_, when it is JACK's
  std::string requestedName_;
  std::string openError_;
  std::string deviceName_;
  uint32_t framesPerBlock_ = 0;
  uint32_t sampleRate_ = 0;
  uint32_t bufferFrames_ = 0;
};

}  // namespace morvo
