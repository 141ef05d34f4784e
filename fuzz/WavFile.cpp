// A WAV file read whole into a buffer of the size its header announces (capped), through the
// reader alone, as a split list's sample and as the additive analysis reads it. A refusal always
// says why; what is read stays within its buffer and its announced size.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/waves/WavFile.h"
#include "engine/waves/WaveLibrary.h"
#include "fuzz/FuzzSupport.h"
#include "patch/BlockTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "platform/os/RegistryConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  const std::string path = fuzz::Sandbox::get().scratch(data, size, "input.wav");
  WavReader reader;
  if (!reader.open(path)) {
    if (reader.failure().empty() || reader.isOpen()) std::abort();
    return 0;
  }
  if (!reader.failure().empty() || reader.dataSize() < 0) std::abort();
  const int64_t frames = std::clamp<int64_t>(reader.frameCount(), 1, 1 << 20);
  const int64_t channels = std::max(1, reader.channels());
  std::vector<int16_t> out(static_cast<std::size_t>(frames * channels));
  if (reader.readSamples(out.data(), frames) > std::min(reader.dataSize(), frames * reader.frameBytes()))
    std::abort();
  reader.close();

  // Small files only: the library and the analysis read every frame.
  if (size > (1 << 16)) return 0;
  static const RegistryConfig none;
  static WaveLibrary library(none);
  std::unique_ptr<int16_t[]> samples;
  int32_t bytes = 0;
  uint32_t rate = 0;
  if (library.readSample(path.c_str(), nullptr, samples, bytes, rate) == 0 &&
      (!samples || bytes < 0 || rate == 0))
    std::abort();
  MyVsti& s = fuzz::synth();
  auto* block = dynamic_cast<AdditiveBlock*>(s.getEditPatch().getBlock(morvo::block("ADDITIVE_SETTINGS1")));
  if (!block) std::abort();
  s.analyseWavFile(path.c_str(), *block);
  return 0;
}
