// The MIDI driver's timing and queues, without any device.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/midi/ControlChangeQueue.h"
#include "platform/midi/MidiDriver.h"
#include "platform/os/MessageBox.h"

namespace morvo {
namespace {

TEST(MidiTiming, StampsBecomeFramesOfTheBlock) {
  struct Case {
    int64_t afterStartMs;
    uint32_t blockFrames;
    int32_t deltaFrames;
  };
  // clang-format off
  const Case cases[] = {
      { 10, 2205,  440},
      { 60, 2205, 2204},  // late: the block's last frame
      {  0, 2205,    1},
      { 50, 2205, 2200},
      { 50, 2200, 2199},  // exactly one block on
      { -1, 2205, 2204},  // early: also the last frame
      {std::numeric_limits<int64_t>::max() / 2, 2205, 2204},
      {std::numeric_limits<int64_t>::min() / 2, 2205, 2204},
      {  0,    1,    0},  // never beyond the block
      {  5,    0,    0},
  };
  // clang-format on
  const int64_t start = 123456;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.afterStartMs << " ms into " << c.blockFrames);
    // The third argument scales milliseconds to frames: 10 ms gives 10 × 44 = 440. Anything past
    // the block (60 ms → 2640, or exactly 2200 in a 2200-frame block) or before the start (-1 ms)
    // lands on blockFrames − 1. A stamp equal to the start gives frame 1, not 0.
    EXPECT_EQ(c.deltaFrames, midiDeltaFrames(start + c.afterStartMs, start, 44, c.blockFrames));
  }
}

// A driver without ports, fed as its input thread would feed it.
class MidiQueues : public testing::Test {
 protected:
  // The two -1 arguments are the ports, so the driver opens no device. 2205 frames at 44100 Hz is
  // the 50 ms block that the timing cases above use.
  std::unique_ptr<MidiDriver> make(int32_t inputChannel, int32_t outputChannel = 0) {
    return std::make_unique<MidiDriver>(-1, -1, inputChannel, outputChannel, 44100, 2205);
  }
  static int32_t count(MidiDriver& d) {
    // Takes the same lock that swapQueues is called under in the tests below, so the count is not
    // read while a queue is being swapped.
    std::lock_guard<std::mutex> lock(d.queueLock());
    return d.current()->numEvents;
  }
  RecordingMessageBox boxes_;
  // Members are built in declaration order, so boxes_ exists before scope_ routes message boxes
  // into it. They are destroyed in reverse, so scope_ ends first.
  ScopedMessageBoxBackend scope_{boxes_};
};

TEST_F(MidiQueues, ChannelsOutsideTheRangeReadAsTheFirst) {
  // Each pair is a requested channel and the channel read back. -1 stays -1; every other value
  // outside 0..15 reads as 0.
  const int32_t channels[][2] = {{-1, -1}, {0, 0}, {15, 15}, {16, 0}, {64, 0}, {-2, 0}};
  for (const auto& c : channels) {
    auto d = make(c[0], c[0]);
    EXPECT_EQ(c[1], d->inputChannel()) << c[0];
    EXPECT_EQ(c[1], d->outputChannel()) << c[0];
  }
}

// A message packs its status in the low byte, then two data bytes. In 0x643C92 the status is 0x92
// (note on, channel 2), the note is 0x3C and the velocity is 0x64. A -1 input channel passes every
// channel-voice status but no system or data byte.
TEST_F(MidiQueues, InputChannelAndStatusFilter) {
  struct Case {
    int32_t inputChannel;
    uint32_t message;
    bool queued;
  };
  // clang-format off
  const Case cases[] = {
      { 2, 0x643C92, true},  { 2, 0x643C90, false}, {-1, 0x643C92, true}, {-1, 0x643C90, true},
      {-1, 0x0000F8, false}, { 8, 0x0000F8, false},  // clock: a system message on any setting
      {-1, 0x0000F0, false}, {-1, 0x00007F, false},  // sysex start, a stray data byte
      {64, 0x643C90, true},  {64, 0x643C91, false},  // 64 is channel 1 (0)
      { 3, 0x0005C3, true},  { 3, 0x4000E3, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inputChannel << " / " << std::hex << c.message);
    // A fresh driver per case keeps one case's queued event from counting in the next.
    auto d = make(c.inputChannel);
    d->onMidiInput(c.message, d->nowMs());
    EXPECT_EQ(c.queued ? 1 : 0, count(*d));
  }
  EXPECT_TRUE(boxes_.entries().empty());  // no input device was chosen: silence, no box
}

TEST_F(MidiQueues, EventsAreFilledInAndHandedOverInTurn) {
  auto d = make(-1);
  MidiEventQueue* first = nullptr;
  int64_t start = 0;
  {
    std::lock_guard<std::mutex> lock(d->queueLock());
    // The swap stamps the new current queue's blockStartMs, which should agree with nowMs() to
    // within 1 ms.
    d->swapQueues();  // as the render thread does at every block
    first = d->current();
    start = first->blockStartMs;
  }
  EXPECT_LE(std::abs(d->nowMs() - start), 1);
  d->onMidiInput(0x7F3C90, start + 10);
  d->onMidiInput(0x003C80, start + 60);
  // In order, these become frames 440 (10 ms), 2204 (60 ms, clamped) and 1 (stamp equal to the
  // start).
  d->onMidiInput(0x401FB5, start);
  {
    std::lock_guard<std::mutex> lock(d->queueLock());
    MidiEventQueue* q = d->current();
    ASSERT_EQ(3, q->list()->numEvents);
    // The VstEvents list that list() returns points into the queue's own events array, so no
    // events are copied.
    ASSERT_EQ(&q->events[0], &q->list()->events[0]);
    const auto* e = reinterpret_cast<const VstMidiEvent*>(q->events[0]);
    EXPECT_EQ(1, e->type);
    EXPECT_EQ(24, e->byteSize);
    EXPECT_EQ(440, e->deltaFrames);
    EXPECT_EQ(0, e->flags);
    EXPECT_EQ(0, e->noteLength);
    EXPECT_EQ(0, e->noteOffset);
    EXPECT_EQ(static_cast<char>(0x90), e->midiData[0]);
    EXPECT_EQ(0x3C, e->midiData[1]);
    EXPECT_EQ(0x7F, e->midiData[2]);
    EXPECT_EQ(0, e->midiData[3]);
    EXPECT_EQ(0, e->detune);
    EXPECT_EQ(2204, reinterpret_cast<const VstMidiEvent*>(q->events[1])->deltaFrames);
    EXPECT_EQ(1, reinterpret_cast<const VstMidiEvent*>(q->events[2])->deltaFrames);
    // Two queues alternate. The one becoming current is emptied, while the one handed over keeps
    // its events until it comes round again.
    d->swapQueues();
    EXPECT_NE(first, d->current());
    EXPECT_EQ(0, d->current()->numEvents);
    EXPECT_EQ(3, first->numEvents);  // what was handed over stays until its next turn
    d->swapQueues();
    EXPECT_EQ(first, d->current());
    EXPECT_EQ(0, first->numEvents);
  }
}

TEST_F(MidiQueues, BlockFramesFollowTheRenderThread) {
  auto d = make(-1);
  d->setBlockFrames(256);
  int64_t start = 0;
  {
    std::lock_guard<std::mutex> lock(d->queueLock());
    start = d->current()->blockStartMs;
  }
  // 10 ms would be 440 frames, so it clamps to 255, the last frame of the 256-frame block set
  // above. queueEvent clamps 300 the same way, but frame 0 stays 0.
  d->onMidiInput(0x7F3C90, start + 10);  // 440 frames: beyond a 256-frame block
  d->queueEvent(0x7F3C90, 300);
  d->queueEvent(0x7F3C90, 0);  // a frame already known is kept, the first one included
  std::lock_guard<std::mutex> lock(d->queueLock());
  ASSERT_EQ(3, d->current()->numEvents);
  EXPECT_EQ(255, d->current()->storage[0].deltaFrames);
  EXPECT_EQ(255, d->current()->storage[1].deltaFrames);
  EXPECT_EQ(0, d->current()->storage[2].deltaFrames);
}

TEST_F(MidiQueues, MoreThanAQueueStartsOver) {
  auto d = make(-1);
  // kMidiQueueSize note-ons for note 1 fill the queue. The next event, note 2, restarts the count
  // at one and overwrites storage[0].
  for (int i = 0; i < kMidiQueueSize; ++i) d->onMidiInput(0x7F0190, d->nowMs());
  d->onMidiInput(0x7F0290, d->nowMs());
  std::lock_guard<std::mutex> lock(d->queueLock());
  EXPECT_EQ(1, d->current()->numEvents);
  EXPECT_EQ(2, d->current()->storage[0].midiData[1]);  // the 16385th overwrote the first
}

TEST_F(MidiQueues, StoppedDriverTakesNoInputAndSendsNothing) {
  // Output channel 3 is set, but with no output port outputOpen() is false.
  auto d = make(-1, 3);
  EXPECT_FALSE(d->outputOpen());
  d->sendControlChange(7, 100);  // no output port: nothing, and no harm
  d->stop();
  d->onMidiInput(0x7F3C90, d->nowMs());
  EXPECT_EQ(0, count(*d));
  // Closing twice checks that a second close is harmless.
  d->close();
  d->close();
  EXPECT_FALSE(d->deviceLost());
}

TEST_F(MidiQueues, InputAndHandOverOnTheirOwnThreadsLoseNothing) {
  auto d = make(-1);
  constexpr int kEvents = 200000;
  std::atomic<bool> done{false};
  std::atomic<int64_t> handedSoFar{0};
  std::thread input([&] {
    for (int i = 0; i < kEvents; ++i) {
      // Never a full queue ahead of the hand-over, however the threads are scheduled.
      while (i - handedSoFar.load() > kMidiQueueSize / 2) std::this_thread::yield();
      // Status 0x90, velocity 0x40, and a note that cycles through 0..127, so the reader can check
      // order across swaps.
      d->onMidiInput(0x400090u | uint32_t(i % 128) << 8, d->nowMs());
    }
    done.store(true);
  });
  // The render thread's part: hand the filled queue over, swap, and read what was handed over.
  int64_t handed = 0;
  int expectedNote = 0;
  bool inOrder = true;
  for (;;) {
    // done is read before the locked drain. Once it is true, every event was queued before this
    // final pass, and the pass collects them all.
    const bool last = done.load();
    {
      std::lock_guard<std::mutex> lock(d->queueLock());
      MidiEventQueue* q = d->current();
      for (int32_t i = 0; i < q->numEvents; ++i) {
        const auto* e = reinterpret_cast<const VstMidiEvent*>(q->events[i]);
        inOrder = inOrder && e->midiData[1] == expectedNote;
        expectedNote = (expectedNote + 1) % 128;
      }
      handed += q->numEvents;
      handedSoFar.store(handed);
      d->swapQueues();
    }
    if (last) break;
    // The pause lets the input thread fill the queue between hand-overs.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  input.join();
  EXPECT_EQ(kEvents, handed);
  EXPECT_TRUE(inOrder);
}

TEST(ControlChangeQueue, ManySendersOneReaderEveryItemOnceInOrder) {
  ControlChangeQueue queue;
  constexpr int kSenders = 4;
  constexpr int kEach = 50000;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&queue, s] {
      for (int i = 0; i < kEach;) {
        // The sender id travels as the message and its sequence number as the frame. A false push
        // means the queue is full, so the sender retries the same item.
        if (queue.push({uint32_t(s), i})) ++i;  // full: the reader catches up
      }
    });
  }
  std::vector<int> next(kSenders, 0);
  int received = 0;
  bool inOrder = true;
  ControlChangeQueue::Item item{};
  while (received < kSenders * kEach) {
    if (!queue.pop(item)) continue;
    // Each sender's frames must arrive as 0, 1, 2, … with none skipped or repeated.
    inOrder = inOrder && item.frame == next[item.message]++;
    ++received;
  }
  for (std::thread& t : senders) t.join();
  EXPECT_TRUE(inOrder);
  EXPECT_FALSE(queue.pop(item));
  for (int s = 0; s < kSenders; ++s) EXPECT_EQ(kEach, next[s]);
}

TEST(ControlChangeQueue, FullQueueDropsTheNewest) {
  ControlChangeQueue queue;
  int pushed = 0;
  while (queue.push({0xB0, pushed})) ++pushed;
  EXPECT_EQ(1024, pushed);
  ControlChangeQueue::Item item{};
  ASSERT_TRUE(queue.pop(item));
  // Frame 0 comes out first, showing the refused push dropped the newest item and kept the oldest.
  EXPECT_EQ(0, item.frame);
  // One pop frees one slot, so the next push succeeds again.
  EXPECT_TRUE(queue.push({0xB0, 9999}));
}

}  // namespace
}  // namespace morvo
