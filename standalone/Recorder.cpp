/*
 * Records stereo 16-bit PCM to a WAV file through a ring of frames. append copies blocks in on the
 * render thread. A writer thread runs drain every 20 ms to convert them to little-endian bytes and
 * write them, and close stops that thread before draining the rest itself. The counters written_
 * and taken_ only grow: their difference is the fill, and each one modulo capacity_ is a ring
 * position. RecorderSlot hands a Recorder to the render thread and takes it back.
 */
#include "standalone/Recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/waves/WavFile.h"
#include "platform/audio/AudioBlocks.h"

namespace morvo {

namespace {
// How often the writer looks for queued frames.
constexpr auto kWriterPeriod = std::chrono::milliseconds(20);
// Frames the writer converts and writes at a time.
constexpr std::size_t kChunkFrames = 16384;
// The data would pass what a WAV header can state.
constexpr int kTooLong = -1;
}  // namespace

// The header goes out first with 0 data bytes. If open or that write fails, capacity_ stays 0 and
// no thread starts, so append and close leave the file alone.
Recorder::Recorder(const std::string& path, uint32_t sampleRate) : path_(path), sampleRate_(sampleRate) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return;
  uint8_t header[kWavHeaderBytes];
  makeWavHeader(header, sampleRate_, 2, 0);
  if (writeAll(header, sizeof header) != sizeof header) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // At 48000 Hz the ring holds 192000 frames (384000 samples). A rate of 0 still gets 4 frames, so
  // the modulo never divides by zero.
  capacity_ = uint64_t(std::max<uint32_t>(sampleRate, 1)) * kQueueSeconds;
  queue_.assign(std::size_t(capacity_) * 2, 0);
  bytes_.assign(kChunkFrames * 4, 0);
  writerThread_ = std::thread([this] { writerLoop(); });
}

Recorder::~Recorder() { close(); }

void Recorder::append(const int16_t* interleaved, uint32_t frames) {
  if (capacity_ == 0 || frames == 0) return;
  const uint64_t written = written_.load(std::memory_order_relaxed);
  const uint64_t taken = taken_.load(std::memory_order_acquire);
  // With capacity 192000, a fill of 191990 and a block of 32 frames, only 10 would fit, so the
  // whole block is dropped.
  if (capacity_ - (written - taken) < frames) {
    dropped_.fetch_add(frames, std::memory_order_relaxed);
    return;
  }
  const uint64_t start = written % capacity_;
  // A block that crosses the end is split: from start 191995, 5 frames go to the end and the other
  // 27 to the front.
  const uint64_t first = std::min<uint64_t>(frames, capacity_ - start);
  std::memcpy(&queue_[std::size_t(start) * 2], interleaved, std::size_t(first) * 2 * sizeof(int16_t));
  if (first < frames)
    std::memcpy(queue_.data(), interleaved + first * 2, std::size_t(frames - first) * 2 * sizeof(int16_t));
  // Stored with release after the copy, so the writer's acquire load sees the samples before it
  // counts them.
  written_.store(written + frames, std::memory_order_release);
}

std::size_t Recorder::writeAll(const uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes that is not an error counts as a full disk.
    if (n <= 0) {
      error_ = n < 0 ? errno : ENOSPC;
      break;
    }
    done += std::size_t(n);
  }
  return done;
}

// Cuts off a partly written frame and rewrites the header without syncing. Only then does it set
// failed_, whose release makes error_ visible to failure().
void Recorder::fail(int error) {
  error_ = error;
  const int64_t frames = fileFrames_.load(std::memory_order_acquire);
  [[maybe_unused]] const int rc = ::ftruncate(fd_, off_t(kWavHeaderBytes + frames * 4));
  updateHeader(false);
  failed_.store(true, std::memory_order_release);
}

void Recorder::updateHeader(bool sync) {
  const int64_t frames = fileFrames_.load(std::memory_order_acquire);
  // The data is on the disk before the header that states it.
  if (sync) ::fdatasync(fd_);
  uint8_t header[kWavHeaderBytes];
  makeWavHeader(header, sampleRate_, 2, frames * 4);
  if (::pwrite(fd_, header, sizeof header, 0) == ssize_t(sizeof header))
    headerFrames_.store(frames, std::memory_order_release);
}

void Recorder::drain(bool final) {
  const uint64_t written = written_.load(std::memory_order_acquire);
  uint64_t taken = taken_.load(std::memory_order_relaxed);
  while (taken < written) {
    const uint64_t start = taken % capacity_;
    // A run stops at the ring's end, at what is queued, and at 16384 frames, the size of bytes_.
    const uint64_t run = std::min<uint64_t>({written - taken, capacity_ - start, kChunkFrames});
    if (!failed()) {
      const int64_t room = WavWriter::kMaxDataSize / 4 - fileFrames_.load(std::memory_order_relaxed);
      // n shrinks to the frames the WAV data limit still allows; fewer than run ends the file with
      // kTooLong.
      const std::size_t n = std::size_t(std::min<int64_t>(int64_t(run), std::max<int64_t>(room, 0)));
      const int16_t* samples = &queue_[std::size_t(start) * 2];
      for (std::size_t i = 0; i < n * 2; ++i) {
        const auto v = uint16_t(samples[i]);
        bytes_[2 * i] = uint8_t(v);
        bytes_[2 * i + 1] = uint8_t(v >> 8);
      }
      const std::size_t done = writeAll(bytes_.data(), n * 4);
      // Whole frames only: what a frame began with is cut off again by fail().
      fileFrames_.fetch_add(int64_t(done / 4), std::memory_order_acq_rel);
      if (done < n * 4)
        fail(error_);
      else if (n < run)
        fail(kTooLong);
    }
    // A file that failed takes nothing more: what comes is dropped.
    taken += run;
    taken_.store(taken, std::memory_order_release);
  }
  if (failed()) return;
  const int64_t frames = fileFrames_.load(std::memory_order_acquire);
  // While running, the header is rewritten with a sync once sampleRate_ frames (one second) came
  // since it last was. At the end it is rewritten only when it differs, and without a sync.
  if (final ? frames != headerFrames() : frames - headerFrames() >= int64_t(sampleRate_))
    updateHeader(!final);
}

void Recorder::writerLoop() {
  std::unique_lock<std::mutex> lock(wakeLock_);
  while (!ending_) {
    // Wakes every 20 ms or on close's notify. The lock is dropped while draining, so close can set
    // ending_ meanwhile.
    wake_.wait_for(lock, kWriterPeriod);
    lock.unlock();
    drain(false);
    lock.lock();
  }
}

void Recorder::close() {
  if (writerThread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(wakeLock_);
      ending_ = true;
    }
    wake_.notify_one();
    writerThread_.join();
  }
  if (fd_ < 0) return;
  // Runs after the join, so no other thread drains now.
  drain(true);
  ::close(fd_);
  fd_ = -1;
}

std::string Recorder::failure() const {
  if (!failed()) return std::string();
  switch (error_) {
    case ENOSPC:
    case EDQUOT: return "the disk is full";
    case EFBIG: return "the file can grow no larger";
    case kTooLong: return "a WAV file holds no more";
    default: return std::strerror(error_);
  }
}

void RecorderSlot::publish(Recorder* recorder) { recorder_.store(recorder, std::memory_order_seq_cst); }

Recorder* RecorderSlot::withdraw() {
  // Both sides use seq_cst: if feed's load saw the recorder, its earlier store of true to feeding_
  // is seen by this loop.
  Recorder* recorder = recorder_.exchange(nullptr, std::memory_order_seq_cst);
  // A block that saw the recorder before the exchange is being copied: wait for it. Later
  // blocks see none.
  while (feeding_.load(std::memory_order_seq_cst)) std::this_thread::yield();
  return recorder;
}

void RecorderSlot::feed(const float* left, const float* right, uint32_t frames, int16_t* scratch) {
  feeding_.store(true, std::memory_order_seq_cst);
  if (Recorder* recorder = recorder_.load(std::memory_order_seq_cst)) {
    convertToPcm16(left, right, scratch, frames);
    recorder->append(scratch, frames);
  }
  feeding_.store(false, std::memory_order_release);
}

}  // namespace morvo
