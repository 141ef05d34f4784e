/*
 * Opens an ALSA playback device at a negotiated rate, block and ring size, then runs one render
 * thread that renders a block through the callback, converts it to 16-bit and writes it without
 * blocking. Every wait is a poll on the device's descriptors plus an eventfd that stop writes to,
 * so stop can wake the thread from any wait. When the device refuses frames, the pacing anchor
 * moves to now; when it takes everything at once, pace holds rendering to the clock. Errors go
 * through recover, and fail records the ones that end the thread.
 */
#include "platform/audio/AlsaPcmOutput.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/audio/AudioBlocks.h"
#include "platform/os/AudioThread.h"

namespace morvo {
namespace {

// How long stop waits for the render thread to end before it detaches it.
constexpr auto kStopWait = std::chrono::milliseconds(5000);
// A device that takes nothing for this long (beyond two blocks) is taken to be gone.
constexpr int64_t kStallMs = 2000;
// The longest single wait, so a stall is noticed and pacing stays fine-grained.
constexpr int kWaitSliceMs = 50;

// Open failures are silent by design; the library would print its own reasons to stderr.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void silenceLibrary() {
  // call_once installs the handler once per process, even when outputs are built on several
  // threads.
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(quietAlsa); });
}

}  // namespace

AlsaPcmOutput::AlsaPcmOutput(const std::string& device, int64_t latencyMs, bool usePrimary,
                             uint32_t sampleRate, const PaceClock* clock)
    : clock_(clock) {
  silenceLibrary();
  // A failed open can leave the PCM and the eventfd open; close releases both and zeroes the
  // block, so isOpen is false and framesPerBlock is 0.
  if (!open(device, latencyMs, usePrimary, sampleRate)) close();
}

AlsaPcmOutput::~AlsaPcmOutput() {
  // Closes only once the thread has ended, since a detached thread still uses pcm_ and stopFd_.
  if (stop()) close();
}

bool AlsaPcmOutput::open(const std::string& device, int64_t latencyMs, bool usePrimary, uint32_t sampleRate) {
  if (sampleRate == 0) return false;
  // With SND_PCM_NONBLOCK a full device makes writei return -EAGAIN instead of blocking, so all
  // waiting goes through wait, where the stop eventfd is also watched.
  if (snd_pcm_open(&pcm_, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    pcm_ = nullptr;
    return false;
  }
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  unsigned int rate = sampleRate;
  if (snd_pcm_hw_params_any(pcm_, hw) < 0 ||
      snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16_LE) < 0 ||
      snd_pcm_hw_params_set_channels(pcm_, hw, 2) < 0 ||
      snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate, nullptr) < 0 || rate == 0) {
    // rate_near may move the rate to the nearest supported one; 0 is refused because later steps
    // divide by sampleRate_.
    return false;
  }
  sampleRate_ = rate;

  snd_pcm_uframes_t maxBuffer = 0;
  if (snd_pcm_hw_params_get_buffer_size_max(hw, &maxBuffer) < 0) return false;
  // Example: 48000 Hz at 50 ms gives 9600 bytes, 2400 frames; with a device maximum of 3000 frames
  // the block becomes 1500.
  uint32_t block = blockFramesForRing(blockBytesFor(rate, latencyMs) / kBytesPerFrame, maxBuffer);
  if (block == 0) return false;

  // The period only tunes how often the device wakes us; the block stays what the latency says.
  snd_pcm_uframes_t period = block;
  // The result is ignored: a period the device will not take does not fail the open.
  snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr);
  snd_pcm_uframes_t buffer = 0;
  if (usePrimary) {
    // Primary mode: at least two blocks, then set_buffer_size_first picks the smallest buffer the
    // device allows from there, e.g. 4800 frames or more for a 2400-frame block.
    buffer = snd_pcm_uframes_t{block} * kMinRingBlocks;
    if (snd_pcm_hw_params_set_buffer_size_min(pcm_, hw, &buffer) < 0 ||
        snd_pcm_hw_params_set_buffer_size_first(pcm_, hw, &buffer) < 0) {
      return false;
    }
  } else {
    // Normal mode: five blocks capped at the device's maximum, then the nearest size the device
    // accepts.
    buffer = std::min<snd_pcm_uframes_t>(snd_pcm_uframes_t{block} * kRingBlocks, maxBuffer);
    if (snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer) < 0) return false;
  }
  if (snd_pcm_hw_params(pcm_, hw) < 0) return false;
  if (snd_pcm_hw_params_get_buffer_size(hw, &buffer) < 0) return false;
  // The device may grant less than was asked, so the block is fitted again to keep two blocks in
  // the ring.
  block = blockFramesForRing(block, buffer);
  if (block == 0) return false;
  ringFrames_ = static_cast<uint32_t>(std::min<snd_pcm_uframes_t>(buffer, UINT32_MAX));
  blockFrames_ = block;

  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  // avail_min of one block makes poll report the device writable only when a whole block fits; if
  // the software parameters cannot be read, the defaults stay.
  if (snd_pcm_sw_params_current(pcm_, sw) == 0) {
    snd_pcm_sw_params_set_avail_min(pcm_, sw, block);
    snd_pcm_sw_params(pcm_, sw);
  }

  const int count = snd_pcm_poll_descriptors_count(pcm_);
  if (count < 0) return false;
  // One slot more than the device needs: the stop eventfd goes last, where wait expects it.
  pollFds_.assign(static_cast<size_t>(count) + 1, pollfd{});
  if (snd_pcm_poll_descriptors(pcm_, pollFds_.data(), static_cast<unsigned>(count)) != count) return false;
  stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stopFd_ < 0) return false;
  pollFds_.back() = pollfd{stopFd_, POLLIN, 0};

  // Buffers are sized once here so the render thread never allocates.
  left_.assign(block, 0.0f);
  right_.assign(block, 0.0f);
  pcm16_.assign(size_t{block} * 2, 0);
  return true;
}

void AlsaPcmOutput::close() {
  if (pcm_) snd_pcm_close(pcm_);
  pcm_ = nullptr;
  if (stopFd_ >= 0) ::close(stopFd_);
  stopFd_ = -1;
  blockFrames_ = 0;
  ringFrames_ = 0;
}

bool AlsaPcmOutput::start(AudioRenderCallback callback, void* user) {
  // stopping_ is never reset, so an output that was stopped cannot start again.
  if (!pcm_ || !callback || thread_.joinable() || stopping_.load()) return false;
  callback_ = callback;
  user_ = user;
  try {
    thread_ = std::thread([this] {
      run();
      // exited_ is set under the mutex so stop can wait with a timeout, which join cannot.
      std::lock_guard<std::mutex> lock(exitMutex_);
      exited_ = true;
      exitSignal_.notify_all();
    });
  } catch (const std::system_error&) {
    return false;  // no thread: the driver stays silent, as after any failed open
  }
  return true;
}

bool AlsaPcmOutput::stop() {
  stopping_.store(true);
  if (!thread_.joinable()) return true;
  const uint64_t one = 1;
  // The eventfd write wakes any poll in wait.
  [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
  std::unique_lock<std::mutex> lock(exitMutex_);
  if (!exitSignal_.wait_for(lock, kStopWait, [this] { return exited_; })) {
    // Never killed: the thread keeps this object (left alive by the driver) until it ends.
    thread_.detach();
    return false;
  }
  lock.unlock();
  thread_.join();
  return true;
}

// failure_ is read only after lost() has loaded true with acquire, which pairs with the release in
// fail, so the text is complete.
std::string AlsaPcmOutput::failure() const { return lost() ? std::string(failure_) : std::string(); }

void AlsaPcmOutput::fail(const char* what, int error) {
  if (error) {
    std::snprintf(failure_, sizeof failure_, "%s: %s", what, snd_strerror(error));
  } else {
    std::snprintf(failure_, sizeof failure_, "%s", what);
  }
  lost_.store(true, std::memory_order_release);
}

void AlsaPcmOutput::run() {
  AudioThreadScope audioThread;
  anchor_ = now();
  renderedSinceAnchor_ = 0;
  while (!stopping_.load(std::memory_order_relaxed)) {
    callback_(user_, left_.data(), right_.data(), blockFrames_);
    convertToPcm16(left_.data(), right_.data(), pcm16_.data(), blockFrames_);
    if (!writeBlock()) break;
    renderedSinceAnchor_ += blockFrames_;
    if (!pace()) break;
  }
  // Drop discards the queued frames so playback ends at once; it runs after a stop and after a
  // failure alike.
  snd_pcm_drop(pcm_);
}

bool AlsaPcmOutput::wait(int timeoutMs, bool withDevice, unsigned short* deviceEvents) {
  // Without the device only the last entry, the eventfd, is polled: an interruptible sleep.
  pollfd* fds = withDevice ? pollFds_.data() : &pollFds_.back();
  const nfds_t count = withDevice ? pollFds_.size() : 1;
  for (size_t i = 0; i < count; ++i) fds[i].revents = 0;
  const int rc = ::poll(fds, count, timeoutMs);
  // Stop wins even when the device became ready in the same poll.
  if (stopping_.load(std::memory_order_relaxed) || (rc > 0 && pollFds_.back().revents)) return false;
  if (deviceEvents) {
    *deviceEvents = 0;
    if (rc > 0) {
      // ALSA turns the raw results of the device's descriptors into POLLOUT or POLLERR; the count
      // leaves out the eventfd.
      snd_pcm_poll_descriptors_revents(pcm_, pollFds_.data(), static_cast<unsigned>(pollFds_.size() - 1),
                                       deviceEvents);
    }
  }
  return true;
}

bool AlsaPcmOutput::recover(long error) {
  // An interrupted write is simply tried again.
  if (error == -EINTR) return true;
  if (error == -EPIPE) {  // an underrun: start again from an empty buffer
    const int rc = snd_pcm_prepare(pcm_);
    if (rc < 0) fail("The audio device could not restart", rc);
    return rc >= 0;
  }
  if (error == -ESTRPIPE) {  // suspended: resume when the device allows, without blocking stop
    for (;;) {
      const int rc = snd_pcm_resume(pcm_);
      if (rc == 0) return true;
      if (rc != -EAGAIN) break;
      // Resume is retried every 10 ms while stop stays watched.
      if (!wait(10, false, nullptr)) return false;
    }
    // Any other resume error: prepare restarts the device from an empty buffer.
    const int rc = snd_pcm_prepare(pcm_);
    if (rc < 0) fail("The audio device could not resume", rc);
    return rc >= 0;
  }
  fail("The audio device stopped", static_cast<int>(error));
  return false;
}

bool AlsaPcmOutput::writeBlock() {
  // Example: a 2400-frame block at 48000 Hz gives 2000 + 100 = 2100 ms before the device counts as
  // stalled.
  const int64_t stallMs = kStallMs + 2 * static_cast<int64_t>(blockFrames_) * 1000 / sampleRate_;
  auto lastProgress = now();
  uint32_t done = 0;
  while (done < blockFrames_) {
    if (stopping_.load(std::memory_order_relaxed)) return false;
    // Two int16 values per frame, hence done * 2.
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, pcm16_.data() + size_t{done} * 2, blockFrames_ - done);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      // Any partial write restarts the stall timer, so a slow device that keeps taking frames is
      // not lost.
      lastProgress = now();
      continue;
    }
    if (n == 0 || n == -EAGAIN) {
      // The device is pacing us, so the clock need not.
      anchor_ = now();
      renderedSinceAnchor_ = 0;
      unsigned short events = 0;
      if (!wait(kWaitSliceMs, true, &events)) return false;
      // Error events are read through the state, since XRUN and SUSPENDED can still recover.
      if (events & (POLLERR | POLLHUP | POLLNVAL)) {
        const snd_pcm_state_t state = snd_pcm_state(pcm_);
        if (state == SND_PCM_STATE_DISCONNECTED) {
          fail("The audio device disappeared", -ENODEV);
          return false;
        }
        if (state == SND_PCM_STATE_XRUN && !recover(-EPIPE)) return false;
        if (state == SND_PCM_STATE_SUSPENDED && !recover(-ESTRPIPE)) return false;
      }
      if (std::chrono::duration_cast<std::chrono::milliseconds>(now() - lastProgress).count() > stallMs) {
        fail("The audio device stopped taking samples", 0);
        return false;
      }
      continue;
    }
    if (!recover(n)) return false;
  }
  return true;
}

// Holds rendering to at most the frames the clock says have played plus the ring and one block.
// Example: 48000 Hz, ring 12000, block 2400, 100 ms since the anchor: allowed is 4800 + 14400 =
// 19200; with 21600 rendered it is 2400 frames ahead, 51 ms, so it waits 50 and checks again.
bool AlsaPcmOutput::pace() {
  for (;;) {
    const uint64_t elapsed =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now() - anchor_).count());
    const uint64_t played = elapsed * sampleRate_ / 1000000u;
    const uint64_t allowed = played + ringFrames_ + blockFrames_;
    if (renderedSinceAnchor_ <= allowed) return true;
    const uint64_t aheadMs = (renderedSinceAnchor_ - allowed) * 1000u / sampleRate_ + 1;
    if (!wait(static_cast<int>(std::min<uint64_t>(aheadMs, kWaitSliceMs)), false, nullptr)) return false;
  }
}

}  // namespace morvo
