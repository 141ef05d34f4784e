#include "standalone/Recorder.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/audio/AudioBlocks.h"

namespace morvo {

namespace {
// How often the writer looks for queued frames.
constexpr auto kWriterPeriod = std::chrono::milliseconds(20);
}  // namespace

Recorder::Recorder(const std::string& path, uint32_t sampleRate) : sampleRate_(sampleRate) {
  if (!writer_.open(path, sampleRate, 2)) return;
  capacity_ = uint64_t(std::max<uint32_t>(sampleRate, 1)) * kQueueSeconds;
  queue_.assign(std::size_t(capacity_) * 2, 0);
  writerThread_ = std::thread([this] { writerLoop(); });
}

Recorder::~Recorder() { close(); }

void Recorder::append(const int16_t* interleaved, uint32_t frames) {
  if (capacity_ == 0 || frames == 0) return;
  const uint64_t written = written_.load(std::memory_order_relaxed);
  const uint64_t taken = taken_.load(std::memory_order_acquire);
  if (capacity_ - (written - taken) < frames) {
    dropped_.fetch_add(frames, std::memory_order_relaxed);
    return;
  }
  const uint64_t start = written % capacity_;
  const uint64_t first = std::min<uint64_t>(frames, capacity_ - start);
  std::memcpy(&queue_[std::size_t(start) * 2], interleaved, std::size_t(first) * 2 * sizeof(int16_t));
  if (first < frames)
    std::memcpy(queue_.data(), interleaved + first * 2, std::size_t(frames - first) * 2 * sizeof(int16_t));
  written_.store(written + frames, std::memory_order_release);
}

void Recorder::drain() {
  const uint64_t written = written_.load(std::memory_order_acquire);
  uint64_t taken = taken_.load(std::memory_order_relaxed);
  while (taken < written) {
    const uint64_t start = taken % capacity_;
    const uint64_t run = std::min(written - taken, capacity_ - start);
    writer_.writeFrames(&queue_[std::size_t(start) * 2], int64_t(run));
    taken += run;
    taken_.store(taken, std::memory_order_release);
  }
}

void Recorder::writerLoop() {
  std::unique_lock<std::mutex> lock(wakeLock_);
  while (!ending_) {
    wake_.wait_for(lock, kWriterPeriod);
    lock.unlock();
    drain();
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
  if (!writer_.isOpen()) return;
  drain();
  writer_.close();
}

void RecorderSlot::publish(Recorder* recorder) { recorder_.store(recorder, std::memory_order_seq_cst); }

Recorder* RecorderSlot::withdraw() {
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
