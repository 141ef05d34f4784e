#pragma once
// What the audio driver plays through: an ALSA PCM device or the JACK server.
//
// Threads: the window thread, but the render callback, which runs on the output's render
// thread (ALSA) or the JACK process thread. lost and failure: any thread.
#include <cstdint>
#include <string>

namespace morvo {

// Renders one block of float stereo, frames no more than the driver's framesPerBlock. Runs on
// the audio thread: it must not allocate, block or do I/O.
using AudioRenderCallback = void (*)(void* user, float* left, float* right, uint32_t frames);

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual uint32_t framesPerBlock() const = 0;
  virtual uint32_t sampleRate() const = 0;
  // Starts rendering into the device; false when it cannot start (nothing plays).
  virtual bool start(AudioRenderCallback callback, void* user) = 0;
  // Ends rendering: true once the callback runs no more, false when it still ran after the
  // bounded wait (the output must then be left alive for it).
  virtual bool stop() = 0;
  // True once the device went away or failed while playing; it then plays nothing more.
  virtual bool lost() const = 0;
  virtual std::string failure() const = 0;
};

}  // namespace morvo
