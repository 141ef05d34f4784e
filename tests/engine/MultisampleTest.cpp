/*
 * Checks that SampleZone fills four guard samples past its last frame from the loop start and
 * clamps bad settings, and that Multisample keeps each keymap entry on an existing zone and groups
 * neighbouring zones of one shape into bend families.
 */
#include <gtest/gtest.h>

#include "patch/Multisample.h"

namespace morvo {
namespace {

// Frame i holds 100 + i, so a guard value such as 106 names frame 6 as its source.
std::unique_ptr<int16_t[]> ramp(int frames) {
  auto data = SampleZone::allocate(frames);
  for (int i = 0; i < frames; ++i) data[i] = static_cast<int16_t>(100 + i);
  return data;
}

TEST(SampleZone, GuardSamplesRepeatTheLoopStart) {
  struct Case {
    int frames, loopStart;
    int16_t guard[4];
  };
  // Near the end the guard overlaps its own source: the copy repeats what it just wrote.
  const Case cases[] = {
      {8, 2, {102, 103, 104, 105}},
      {8, 6, {106, 107, 106, 107}},
      {8, 7, {107, 107, 107, 107}},
      {8, 0, {100, 101, 102, 103}},
  };
  for (const auto& c : cases) {
    SampleZone zone;
    zone.set(c.frames, c.loopStart, 440.0f, ramp(c.frames));
    // With loop start 6 of 8 frames the loop is two frames long, so the guards read 106, 107, 106,
    // 107.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(zone.data[c.frames + k], c.guard[k]) << c.loopStart << " " << k;
  }
}

TEST(SampleZone, LoopStartOutsideTheSampleIsClampedInside) {
  SampleZone zone;
  // A loop start of 8 lies past the last frame and is pulled back to 7; a negative one goes to 0.
  zone.set(8, 8, 1.0f, ramp(8));
  EXPECT_EQ(zone.loopStart, 7);
  zone.set(8, -5, 1.0f, ramp(8));
  EXPECT_EQ(zone.loopStart, 0);
  zone.set(5, 0, 1.0f, nullptr);
  EXPECT_EQ(zone.frames, 0);
}

TEST(Multisample, SetZonesKeepsEveryKeymapEntryValid) {
  Multisample ms;
  EXPECT_EQ(ms.zones(), nullptr);
  EXPECT_EQ(ms.zoneForKey(60), nullptr);
  // Keys from 64 up point at zone 200, which no zone list here has.
  for (int k = 0; k < Multisample::kKeys; ++k) ms.keymap[k] = static_cast<uint8_t>(k < 64 ? 1 : 200);

  auto zones = std::make_unique<SampleZone[]>(2);
  zones[1].set(4, 0, 261.63f, ramp(4));
  // setZones sends the out-of-range 200 entries back to zone 0 and keeps the valid 1 entries.
  ms.setZones(2, std::move(zones));
  EXPECT_EQ(ms.zoneCount, 2);
  EXPECT_EQ(ms.keymap[10], 1);
  EXPECT_EQ(ms.keymap[100], 0);
  EXPECT_EQ(ms.zoneForKey(10)->frames, 4);
  EXPECT_EQ(ms.zoneForKey(128), nullptr);

  ms.clear();
  EXPECT_EQ(ms.zoneCount, 0);
  EXPECT_EQ(ms.zones(), nullptr);
  EXPECT_EQ(ms.zoneForKey(10), nullptr);
}

// Four key ranges of 32 keys; each case gives the second to fourth zone's shape against the
// first (frames 8, loop 0, root 100 Hz) and the families the ranges fall into.
TEST(Multisample, BendFamiliesJoinNeighbouringZonesOfOneCycleShape) {
  struct Shape {
    int frames, loopStart;
    float root;
  };
  struct Case {
    Shape zones[4];
    uint8_t families[4];
  };
  const Shape same{8, 0, 100.0f};
  const Case cases[] = {
      {{same, same, same, same}, {0, 0, 0, 0}},
      {{same, {16, 0, 100.0f}, same, same}, {0, 1, 2, 2}},
      {{same, same, {8, 2, 100.0f}, same}, {0, 0, 1, 2}},
      {{same, same, same, {8, 0, 200.0f}}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    Multisample ms;
    for (int k = 0; k < Multisample::kKeys; ++k) ms.keymap[k] = static_cast<uint8_t>(k / 32);
    auto zones = std::make_unique<SampleZone[]>(4);
    for (int z = 0; z < 4; ++z)
      zones[z].set(c.zones[z].frames, c.zones[z].loopStart, c.zones[z].root, ramp(c.zones[z].frames));
    ms.setZones(4, std::move(zones));
    // A zone unlike its neighbour starts a new family: in the second case zone 1 stands alone, and
    // zones 2 and 3, alike again, share family 2.
    for (int k = 0; k < Multisample::kKeys; ++k)
      EXPECT_EQ(ms.bendFamily[k], c.families[k / 32]) << "key " << k;
  }

  // A zone that holds no samples joins nothing.
  Multisample ms;
  for (int k = 0; k < Multisample::kKeys; ++k) ms.keymap[k] = static_cast<uint8_t>(k / 64);
  auto zones = std::make_unique<SampleZone[]>(2);
  zones[0].set(8, 0, 100.0f, ramp(8));
  zones[1].set(8, 0, 100.0f, nullptr);
  ms.setZones(2, std::move(zones));
  EXPECT_NE(ms.bendFamily[0], ms.bendFamily[127]);
}

}  // namespace
}  // namespace morvo
