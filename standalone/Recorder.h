#pragma once
// Recording of the program's output to a 16-bit stereo WAV file, and the hand-over of a
// recording between the window thread, which starts and ends it, and the render thread, which
// gives it every block.
//
// The render thread never touches the file: it copies each block into a queue, and a writer
// thread of the recorder appends what is queued to the file. Ending a recording first takes it
// away from the render thread (RecorderSlot::withdraw waits out a block being copied), then
// writes what is left and completes the header. So every block from the one after the start
// to the one before the end is in the file whole.
//
// The header does not wait for the end: after each second of audio written, the data is synced
// to the disk and the header rewritten to state it, so a recording cut off by a crash or a power
// loss keeps what was written up to the last second. When the file can take no more (the disk
// is full) the recording stops growing: the file is cut to its whole frames, its header states
// them, and failed() tells the owner, who ends the recording and says why.
//
// Threads and locks: see each operation. The render thread's part takes no lock, allocates
// nothing and does no I/O.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvo {

class Recorder {
 public:
  // Seconds of audio the queue holds while the writer is held up.
  static constexpr uint32_t kQueueSeconds = 4;

  // Window thread. Creates the file (a header of 0 frames) and starts the writer; isOpen() is
  // false when the file could not be created, and the recorder then writes nothing.
  Recorder(const std::string& path, uint32_t sampleRate);
  // Window thread. close() when still open.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  uint32_t sampleRate() const { return sampleRate_; }
  const std::string& path() const { return path_; }

  // Render thread. Queues one block of interleaved stereo frames whole, or, when the queue
  // lacks room for all of it, none (counted in droppedFrames).
  void append(const int16_t* interleaved, uint32_t frames);

  // Window thread, once nothing appends any more: ends the writer, writes what is queued,
  // completes the header and closes the file.
  void close();

  // Window thread after close: frames in the file. Any thread: frames queued, and dropped;
  // the frames the header states now.
  int64_t frames() const { return fileFrames_.load(std::memory_order_acquire); }
  uint64_t queuedFrames() const { return written_.load(std::memory_order_acquire); }
  uint64_t droppedFrames() const { return dropped_.load(std::memory_order_relaxed); }
  int64_t headerFrames() const { return headerFrames_.load(std::memory_order_acquire); }

  // Any thread: the file took no more (the writer stopped writing); failure says why, in words
  // for the user ("the disk is full").
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  std::string failure() const;

 private:
  void writerLoop();
  // Writer thread (or the window thread after it ended): moves the queued frames to the file,
  // and states them in the header once a second of audio came since it last did (always when
  // `final`).
  void drain(bool final);
  // Writes until done or refused; the bytes written (error_ says why when short).
  std::size_t writeAll(const uint8_t* bytes, std::size_t size);
  void updateHeader(bool sync);
  void fail(int error);

  std::string path_;
  int fd_ = -1;
  uint32_t sampleRate_;
  std::vector<int16_t> queue_;  // capacity_ interleaved frames
  uint64_t capacity_ = 0;
  std::vector<uint8_t> bytes_;        // the writer's little-endian copy
  std::atomic<uint64_t> written_{0};  // frames queued by the render thread, ever
  std::atomic<uint64_t> taken_{0};    // frames moved to the file (or dropped by a failed file), ever
  std::atomic<uint64_t> dropped_{0};
  std::atomic<int64_t> fileFrames_{0};
  std::atomic<int64_t> headerFrames_{0};
  std::atomic<bool> failed_{false};
  int error_ = 0;  // written before failed_
  std::mutex wakeLock_;
  std::condition_variable wake_;
  bool ending_ = false;  // under wakeLock_
  std::thread writerThread_;
};

// The recording the render thread feeds, if any.
class RecorderSlot {
 public:
  // Window thread. The render thread feeds `recorder` from its next block on.
  void publish(Recorder* recorder);
  // Window thread. Takes the recorder back (none when there is none) once the render thread is
  // no longer copying a block into it; nothing feeds it afterwards.
  Recorder* withdraw();
  // Window thread: the published recorder.
  Recorder* current() const { return recorder_.load(std::memory_order_acquire); }

  // Render thread. Converts the block to 16-bit stereo in `scratch` (room for 2 x frames
  // values) and queues it in the published recorder; nothing when none is published.
  void feed(const float* left, const float* right, uint32_t frames, int16_t* scratch);

 private:
  std::atomic<Recorder*> recorder_{nullptr};
  std::atomic<bool> feeding_{false};
};

}  // namespace morvo
