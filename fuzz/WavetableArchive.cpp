// A ".vfs" archive: mounted, then every listed entry read back as text and as a sample.
#include <cstdint>
#include <memory>

#include "engine/waves/WavetableArchive.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  // Writes the fuzz bytes to a scratch file so the archive is mounted from a path.
  const std::string path = fuzz::Sandbox::get().scratch(data, size, "input.vfs");
  VfsWaveSource archive;
  // Inputs that do not mount end the run.
  if (archive.mount(path, VfsArchive::kRead) != kWaveOk) return 0;
  int entries = 0;
  for (const auto& [name, position] : archive.directory()) {
    // Caps the work per input at 64 directory entries.
    if (++entries > 64) break;
    std::unique_ptr<char[]> text;
    std::unique_ptr<int16_t[]> samples;
    int32_t length = 0;
    uint32_t rate = 0;
    archive.readText(name.c_str(), nullptr, text, length);
    archive.readSample(name.c_str(), nullptr, samples, length, rate);
  }
  std::unique_ptr<uint8_t[]> bytes;
  int32_t length = 0;
  // Entry 0 is read whatever the directory held, including when it was empty.
  archive.readEntry(0, bytes, length);
  return 0;
}
