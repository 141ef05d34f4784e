#include "patch/Multisample.h"

#include <new>

namespace morvo {

void SampleZone::set(int32_t frameCount, int32_t loopStartFrame, float root,
                     std::unique_ptr<int16_t[]> samples) {
  if (frameCount < 0) frameCount = 0;
  if (loopStartFrame >= frameCount) loopStartFrame = frameCount - 1;
  if (loopStartFrame < 0) loopStartFrame = 0;
  frames = frameCount;
  loopStart = loopStartFrame;
  rootFrequency = root;
  data = std::move(samples);
  if (!data) {
    frames = 0;
    return;
  }
  // Element by element in order: near the end the source and the guard overlap, and the
  // guard must then repeat samples it has just written.
  for (int32_t k = 0; k < 4; ++k) data[frames + k] = data[loopStart + k];
}

std::unique_ptr<int16_t[]> SampleZone::allocate(int64_t frames) {
  if (frames < 0 || frames > (int64_t{1} << 31) - 5) return nullptr;
  return std::unique_ptr<int16_t[]>(new (std::nothrow) int16_t[static_cast<size_t>(frames) + 4]());
}

void Multisample::clear() {
  zoneArray.reset();
  zoneCount = 0;
}

void Multisample::setZones(int32_t count, std::unique_ptr<SampleZone[]> newZones) {
  zoneArray = std::move(newZones);
  zoneCount = zoneArray ? (count > 0 ? count : 0) : 0;
  if (zoneCount == 0) {
    zoneArray.reset();
    return;
  }
  for (auto& entry : keymap)
    if (entry >= zoneCount) entry = 0;
  updateBendFamilies();
}

namespace {

// Zones that play one frequency at their own speed from loops of one length can only be
// versions of one cycle for different keys: band limits of a single cycle, or the waves a
// split list gives to each key range.
bool sameCycle(const SampleZone& a, const SampleZone& b) {
  return a.data && b.data && a.frames > 0 && a.frames == b.frames && a.loopStart == b.loopStart &&
         a.rootFrequency == b.rootFrequency;
}

}  // namespace

void Multisample::updateBendFamilies() {
  uint8_t family = 0;
  for (int key = 0; key < kKeys; ++key) {
    const size_t k = static_cast<size_t>(key);
    if (key > 0 && keymap[k] != keymap[k - 1] &&
        !(keymap[k] < zoneCount && keymap[k - 1] < zoneCount &&
          sameCycle(zoneArray[keymap[k - 1]], zoneArray[keymap[k]])))
      ++family;
    bendFamily[k] = family;
  }
}

const SampleZone* Multisample::zoneForKey(int note) const {
  if (zoneCount <= 0 || note < 0 || note >= kKeys) return nullptr;
  return &zoneArray[keymap[static_cast<size_t>(note)]];
}

}  // namespace morvo
