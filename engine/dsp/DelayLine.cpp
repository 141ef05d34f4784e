/*
 * Sizes and zeroes a delay line's storage, growing the memory only past its largest earlier size.
 */
#include "engine/dsp/DelayLine.h"

#include <algorithm>
#include <new>

namespace morvo {

bool DelayBuffer::resize(int32_t n) {
  writePosition_ = 0;
  readPosition_ = 1;
  if (n < 0 || n > kMaxDelayBufferSize) {
    data_.reset();
    size_ = capacity_ = 0;
    return false;
  }
  // The old memory is freed before the allocation, so a failure leaves an empty line with no
  // capacity.
  if (n > capacity_) {
    data_.reset();
    size_ = capacity_ = 0;
    data_.reset(new (std::nothrow) float[static_cast<size_t>(n)]);
    if (!data_) return false;
    capacity_ = n;
  }
  size_ = n;
  clear();
  return true;
}

void DelayBuffer::clear() {
  if (data_) std::fill_n(data_.get(), size_, 0.0f);
}

}  // namespace morvo
