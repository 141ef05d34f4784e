// A skin bitmap: whatever the file holds, a decoded image has exactly width x height pixels
// within the size limit.
#include <cstdint>
#include <cstdlib>

#include "platform/gui/BmpReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto image = morvo::decodeBmp(data, size);
  if (!image) return 0;
  if (image->width <= 0 || image->height <= 0 ||
      static_cast<int64_t>(image->width) * image->height > morvo::kMaxBmpPixels ||
      image->pixels.size() !=
          static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height))
    std::abort();
  return 0;
}
