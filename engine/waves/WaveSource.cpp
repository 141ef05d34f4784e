#include "engine/waves/WaveSource.h"

#include <cmath>
#include <new>
#include <string>

#include "engine/waves/SplitList.h"
#include "platform/os/MessageBox.h"

namespace morvo {

const char* vfsErrorText(int code) {
  static constexpr const char* kTexts[10] = {
      "",        "Out of memory", "Bad format", "File not found",          "Vfs not mounted",
      "Bad crc", "Bad offset",    "Read error", "File is already present", "Bad file format"};
  return code >= 0 && code < 10 ? kTexts[code] : "";
}

std::string WaveSource::textOrigin(const char* name, const char*) const { return name ? name : ""; }

int WaveSource::loadMultisample(const char* name, const char* context, Multisample& multisample) {
  std::unique_ptr<char[]> text;
  int32_t length = 0;
  const int result = readText(name, context, text, length);
  if (result != kWaveOk) return result;
  if (!text || length <= 0) return kWaveBadFileFormat;
  return buildMultisample(text.get(), context, length, multisample, textOrigin(name, context));
}

int WaveSource::buildMultisample(const char* text, const char* context, int32_t length,
                                 Multisample& multisample, const std::string& origin) {
  if (!text || length <= 0) return kWaveBadFileFormat;
  std::string copy(text, static_cast<size_t>(length));  // parsed in place
  SplitList list;
  if (!parseSplitList(copy.data(), length, list, origin)) return kWaveBadFileFormat;
  // The keymap holds zone indexes in bytes.
  if (list.zones.size() > 256) return kWaveBadFileFormat;
  const auto count = static_cast<int32_t>(list.zones.size());
  std::unique_ptr<SampleZone[]> zones;
  if (count > 0) {
    zones.reset(new (std::nothrow) SampleZone[static_cast<size_t>(count)]);
    if (!zones) return kWaveOutOfMemory;
  }

  // The keymap is built aside, so a refused list leaves the multisample as it was.
  auto keymap = multisample.keymap;
  int result = kWaveOk;
  for (int32_t i = 0; i < count; ++i) {
    const SplitZone& z = list.zones[static_cast<size_t>(i)];
    for (int k = z.low; k <= z.high && k < Multisample::kKeys; ++k)
      keymap[static_cast<size_t>(k)] = static_cast<uint8_t>(i);
    // A voice plays at rate/root: a root that is not a positive number would stall it.
    if (!(z.rootFrequency > 0.0f) || !std::isfinite(z.rootFrequency)) {
      if (result == kWaveOk) result = kWaveBadFileFormat;
      continue;
    }
    std::unique_ptr<int16_t[]> samples;
    int32_t byteCount = 0;
    uint32_t rate = kNativeRate;
    const int read = readSample(z.sampleName.c_str(), context, samples, byteCount, rate);
    if (read != kWaveOk || !samples) {
      if (result == kWaveOk) result = read != kWaveOk ? read : kWaveReadError;
      continue;
    }
    // Read at the voices' native rate, a sample made at another rate would play off its pitch
    // by the ratio of the two: its root moves by that ratio instead.
    const float root = static_cast<float>(static_cast<double>(z.rootFrequency) * kNativeRate /
                                          (rate > 0 ? rate : kNativeRate));
    if (!(root > 0.0f) || !std::isfinite(root)) {
      if (result == kWaveOk) result = kWaveBadFileFormat;
      continue;
    }
    const int32_t frames = byteCount / 2;
    if (z.loopStart < 0 || z.loopStart >= frames) {
      showMessageBox(z.sampleName.c_str(),
                     splitListMessage("Loop point is out of range.", origin, z.line).c_str(), BoxKind::Plain);
      return kWaveBadFileFormat;
    }
    zones[i].set(frames, z.loopStart, root, std::move(samples));
  }
  multisample.keymap = keymap;
  multisample.setZones(count, std::move(zones));
  return result;
}

}  // namespace morvo
