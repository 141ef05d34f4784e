#pragma once
// A playable wave: up to 128 keys mapped to zones, each zone one looped 16-bit mono sample.
// Built from an additive spectrum (patch/) or from a split list through a wave source (engine/).
//
// Threads: any, but a Multisample is not synchronised: the owner builds a new one off the
// audio path and swaps it in under the engine lock. Locks: none.
#include <array>
#include <cstdint>
#include <memory>

namespace morvo {

// One looped sample. `data` holds frames + 4 samples: the 4 guard samples behind the end repeat
// the 4 samples from loopStart, so interpolation past the last frame needs no wrap test.
struct SampleZone {
  int32_t frames = 0;
  int32_t loopStart = 0;
  float rootFrequency = 0.0f;
  std::unique_ptr<int16_t[]> data;

  SampleZone() = default;
  SampleZone(SampleZone&&) noexcept = default;
  SampleZone& operator=(SampleZone&&) noexcept = default;
  SampleZone(const SampleZone&) = delete;
  SampleZone& operator=(const SampleZone&) = delete;

  // Takes ownership of `samples` (frames + 4 entries) and fills the guard samples. A loop start
  // outside 0..frames-1 is clamped into it, so the guard copy never leaves the buffer.
  void set(int32_t frameCount, int32_t loopStartFrame, float root, std::unique_ptr<int16_t[]> samples);

  // A buffer for `frames` samples plus the 4 guard samples; null when memory runs out.
  static std::unique_ptr<int16_t[]> allocate(int64_t frames);
};

class Multisample {
 public:
  static constexpr int kKeys = 128;

  // Zone index for each MIDI note. Every entry names an existing zone while zoneCount > 0.
  std::array<uint8_t, kKeys> keymap{};
  int32_t zoneCount = 0;
  // Neighbouring keys whose zones are versions of one cycle (the same length, loop and root: a
  // cycle's band limits, or the cycles a split list gives to key ranges) share a number here,
  // so that a bent voice may play the zone meant for the pitch it sounds at. setZones and
  // updateBendFamilies fill it from the keymap.
  std::array<uint8_t, kKeys> bendFamily{};

  Multisample() = default;
  Multisample(Multisample&&) noexcept = default;
  Multisample& operator=(Multisample&&) noexcept = default;
  Multisample(const Multisample&) = delete;
  Multisample& operator=(const Multisample&) = delete;

  // Deletes the zones; zoneCount 0. The keymap is left as it is (no entry is readable).
  void clear();

  // The zone array, null when there are none.
  SampleZone* zones() { return zoneArray.get(); }
  const SampleZone* zones() const { return zoneArray.get(); }

  // Replaces the zones by `newZones` (count entries). Keymap entries that name no zone of the
  // new array are sent to zone 0, so a voice can index by the keymap without checking.
  void setZones(int32_t count, std::unique_ptr<SampleZone[]> newZones);

  // The zone that plays `note` (0..127), or null when there are no zones or the note is outside.
  const SampleZone* zoneForKey(int note) const;

  // Numbers the bend families again after the keymap changed; allocates nothing.
  void updateBendFamilies();

 private:
  std::unique_ptr<SampleZone[]> zoneArray;
};

}  // namespace morvo
