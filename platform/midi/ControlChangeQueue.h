#pragma once
// The control changes waiting to go out: any thread adds, the output's own thread (the
// sequencer thread or the JACK process thread) takes them in order.
//
// Bounded and lock-free, so a control change sent on the audio thread neither blocks nor
// allocates; when full, the newest is dropped.
//
// Threads: push from any thread; pop from one consumer thread at a time. Locks: none.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace morvo {

class ControlChangeQueue {
 public:
  struct Item {
    uint32_t message;  // status | data 1 << 8 | data 2 << 16
    int32_t frame;     // frame of the JACK cycle it was sent in, -1 when sent outside one
  };

  ControlChangeQueue();
  ControlChangeQueue(const ControlChangeQueue&) = delete;
  ControlChangeQueue& operator=(const ControlChangeQueue&) = delete;

  bool push(const Item& item);
  bool pop(Item& item);

 private:
  static constexpr size_t kSize = 1024;  // a power of two
  struct Slot {
    std::atomic<size_t> sequence;
    Item item;
  };
  Slot slots_[kSize];
  alignas(64) std::atomic<size_t> head_{0};
  alignas(64) std::atomic<size_t> tail_{0};
};

}  // namespace morvo
