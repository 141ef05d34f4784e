#pragma once
// Plays through an ALSA PCM device, opened by name: 16-bit interleaved stereo, one render
// thread that renders a block and writes it, a ring of blocks as the device's buffer.
//
// The ring is five blocks, or in primary mode the smallest buffer the device allows that
// still holds two; a device whose buffer cannot hold two blocks gets blocks of half its buffer.
// The render thread waits on the device and on a stop signal together, so stop never waits
// for a device that has stalled; a device that takes samples faster than it could play them
// (null, file) is held to the clock instead of spinning.
//
// Threads: the window thread; the callback runs on the render thread. Locks: none.
#include <alsa/asoundlib.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioOutput.h"

namespace morvo {

// The time the render thread paces against and measures stalls by: the steady clock, or a
// test's own.
class PaceClock {
 public:
  virtual ~PaceClock() = default;
  // Render thread.
  virtual std::chrono::steady_clock::time_point now() const = 0;
};

class AlsaPcmOutput : public AudioOutput {
 public:
  // `clock` (the steady clock when null) must outlive the output.
  AlsaPcmOutput(const std::string& device, int64_t latencyMs, bool usePrimary, uint32_t sampleRate,
                const PaceClock* clock = nullptr);
  ~AlsaPcmOutput() override;
  AlsaPcmOutput(const AlsaPcmOutput&) = delete;
  AlsaPcmOutput& operator=(const AlsaPcmOutput&) = delete;

  bool isOpen() const { return pcm_ != nullptr; }
  uint32_t framesPerBlock() const override { return blockFrames_; }
  uint32_t sampleRate() const override { return sampleRate_; }
  // The device's buffer: the ring the blocks are written into.
  uint32_t bufferFrames() const { return ringFrames_; }
  bool start(AudioRenderCallback callback, void* user) override;
  bool stop() override;
  bool lost() const override { return lost_.load(std::memory_order_acquire); }
  std::string failure() const override;

 private:
  bool open(const std::string& device, int64_t latencyMs, bool usePrimary, uint32_t sampleRate);
  void run();
  bool writeBlock();
  bool pace();
  // Waits for the device (when withDevice) or the stop signal; false when asked to stop.
  bool wait(int timeoutMs, bool withDevice, unsigned short* deviceEvents);
  bool recover(long error);
  void fail(const char* what, int error);
  void close();
  std::chrono::steady_clock::time_point now() const {
    return clock_ ? clock_->now() : std::chrono::steady_clock::now();
  }

  snd_pcm_t* pcm_ = nullptr;
  int stopFd_ = -1;
  uint32_t sampleRate_ = 0;
  uint32_t blockFrames_ = 0;
  uint32_t ringFrames_ = 0;
  std::vector<float> left_, right_;
  std::vector<int16_t> pcm16_;
  std::vector<struct pollfd> pollFds_;
  AudioRenderCallback callback_ = nullptr;
  void* user_ = nullptr;

  const PaceClock* clock_;
  // Pacing: frames rendered since the anchor, when the device last made us wait.
  std::chrono::steady_clock::time_point anchor_;
  uint64_t renderedSinceAnchor_ = 0;

  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex exitMutex_;
  std::condition_variable exitSignal_;
  bool exited_ = false;
  std::atomic<bool> lost_{false};
  char failure_[256] = {};
};

}  // namespace morvo
