#include "platform/midi/ControlChangeQueue.h"

namespace morvo {

// Each slot's sequence says whose turn it is: equal to a position, the slot is free for the
// producer that claims that position; one past it, it holds that position's item.
ControlChangeQueue::ControlChangeQueue() {
  for (size_t i = 0; i < kSize; ++i) slots_[i].sequence.store(i, std::memory_order_relaxed);
}

bool ControlChangeQueue::push(const Item& item) {
  size_t position = tail_.load(std::memory_order_relaxed);
  Slot* slot = nullptr;
  for (;;) {
    slot = &slots_[position & (kSize - 1)];
    const size_t sequence = slot->sequence.load(std::memory_order_acquire);
    const auto lag = static_cast<std::ptrdiff_t>(sequence - position);
    if (lag == 0) {
      if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) break;
    } else if (lag < 0) {
      return false;
    } else {
      position = tail_.load(std::memory_order_relaxed);
    }
  }
  slot->item = item;
  slot->sequence.store(position + 1, std::memory_order_release);
  return true;
}

bool ControlChangeQueue::pop(Item& item) {
  const size_t position = head_.load(std::memory_order_relaxed);
  Slot& slot = slots_[position & (kSize - 1)];
  if (slot.sequence.load(std::memory_order_acquire) != position + 1) return false;
  item = slot.item;
  slot.sequence.store(position + kSize, std::memory_order_release);
  head_.store(position + 1, std::memory_order_relaxed);
  return true;
}

}  // namespace morvo
