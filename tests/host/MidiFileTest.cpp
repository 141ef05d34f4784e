#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/host/MidiFile.h"

namespace morvo::host {
namespace {

std::vector<uint8_t> file(const std::vector<uint8_t>& track, uint16_t division = 96) {
  std::vector<uint8_t> d = {'M',
                            'T',
                            'h',
                            'd',
                            0,
                            0,
                            0,
                            6,
                            0,
                            0,
                            0,
                            1,
                            static_cast<uint8_t>(division >> 8),
                            static_cast<uint8_t>(division)};
  const uint32_t n = static_cast<uint32_t>(track.size());
  for (uint8_t b : {uint8_t('M'), uint8_t('T'), uint8_t('r'), uint8_t('k'), uint8_t(n >> 24),
                    uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)})
    d.push_back(b);
  for (uint8_t b : track) d.push_back(b);
  return d;
}

TEST(MidiFile, RunningStatusAndTempoChanges) {
  // Note on at 0, running-status note off a quarter later (0.5 s at 120 bpm), then the tempo
  // doubles and a note on a quarter later lands 0.25 s after that.
  const std::vector<uint8_t> track = {0x00, 0x90, 60,   100,                    //
                                      0x60, 60,   0,                            // running status
                                      0x00, 0xFF, 0x51, 3,   0x03, 0xD0, 0x90,  // 250000 us
                                      0x60, 0x91, 62,   90,                     //
                                      0x00, 0xFF, 0x2F, 0};
  std::vector<TimedMidi> out;
  std::string err;
  ASSERT_TRUE(parseMidiBytes(file(track), out, err)) << err;
  ASSERT_EQ(3u, out.size());
  EXPECT_DOUBLE_EQ(0.0, out[0].seconds);
  EXPECT_DOUBLE_EQ(0.5, out[1].seconds);
  EXPECT_EQ(0x90, out[1].bytes[0]);
  EXPECT_EQ(0, out[1].bytes[2]);
  EXPECT_DOUBLE_EQ(0.75, out[2].seconds);
  EXPECT_EQ(0x91, out[2].bytes[0]);
}

TEST(MidiFile, TruncatedAndForeignDataDoNotOverrun) {
  std::vector<TimedMidi> out;
  std::string err;
  EXPECT_FALSE(parseMidiBytes({'R', 'I', 'F', 'F'}, out, err));
  auto d = file({0x00, 0x90, 60, 100, 0x83});  // delta cut in the middle
  d[21] = 0x7F;                                // track length claims far more than exists
  EXPECT_TRUE(parseMidiBytes(d, out, err));
  EXPECT_EQ(1u, out.size());
}

}  // namespace
}  // namespace morvo::host
