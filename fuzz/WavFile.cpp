// A WAV file read whole into a buffer of the size its header announces (capped).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/waves/WavFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  const std::string path = fuzz::Sandbox::get().scratch(data, size, "input.wav");
  WavReader reader;
  if (!reader.open(path)) return 0;
  const int64_t frames = std::clamp<int64_t>(reader.frameCount(), 1, 1 << 20);
  const int64_t channels = std::max(1, reader.channels());
  std::vector<int16_t> out(static_cast<std::size_t>(frames * channels));
  reader.readSamples(out.data(), frames);
  return 0;
}
