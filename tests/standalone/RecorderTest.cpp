// Recordings started and ended while a render thread feeds blocks: every file holds whole,
// consecutive blocks and a header that states exactly what it holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/AudioThread.h"
#include "standalone/Recorder.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 64;
constexpr int kNumbers = 30000;

// A float that the 16-bit conversion turns into exactly k.
float encode(int k) { return float((k + 0.5) / 32767.5); }

uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, std::size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// Checks the header and returns the frames as (left, right) pairs.
std::vector<std::pair<int16_t, int16_t>> readWav(const std::filesystem::path& path) {
  const std::vector<uint8_t> b = test::readFile(path);
  std::vector<std::pair<int16_t, int16_t>> frames;
  EXPECT_GE(b.size(), 44u);
  if (b.size() < 44) return frames;
  EXPECT_EQ(0, std::memcmp(b.data(), "RIFF", 4));
  EXPECT_EQ(b.size() - 8, le32(b, 4));
  EXPECT_EQ(0, std::memcmp(b.data() + 8, "WAVEfmt ", 8));
  EXPECT_EQ(16u, le32(b, 16));
  EXPECT_EQ(1, le16(b, 20));  // PCM
  EXPECT_EQ(2, le16(b, 22));
  EXPECT_EQ(kRate, le32(b, 24));
  EXPECT_EQ(kRate * 4, le32(b, 28));
  EXPECT_EQ(4, le16(b, 32));
  EXPECT_EQ(16, le16(b, 34));
  EXPECT_EQ(0, std::memcmp(b.data() + 36, "data", 4));
  EXPECT_EQ(b.size() - 44, le32(b, 40));
  for (std::size_t at = 44; at + 4 <= b.size(); at += 4)
    frames.push_back({int16_t(le16(b, at)), int16_t(le16(b, at + 2))});
  return frames;
}

TEST(Recorder, HandOverLosesNoBlockAndKeepsTheHeaderTrue) {
  RecorderSlot slot;
  std::atomic<bool> running{true};
  // Blocks fed so far, and how many may be: never so many past a take's start that its queue
  // could fill, however long the window thread is kept from ending it.
  std::atomic<int64_t> fed{0}, allowed{0};
  // Every frame carries its block's number (left) and its place in the block (right).
  std::thread render([&] {
    AudioThreadScope audioThread;
    std::vector<float> left(kBlock), right(kBlock);
    std::vector<int16_t> scratch(kBlock * 2);
    for (int block = 0; running.load(); block = (block + 1) % kNumbers) {
      for (uint32_t i = 0; i < kBlock; ++i) {
        left[i] = encode(block);
        right[i] = encode(int(i));
      }
      while (running.load() && fed.load() >= allowed.load())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      slot.feed(left.data(), right.data(), kBlock, scratch.data());
      ++fed;
      std::this_thread::sleep_for(std::chrono::microseconds(700));
    }
  });

  const std::filesystem::path dir = test::makeTempDir("takes");
  constexpr int64_t kMostBlocksATake = Recorder::kQueueSeconds * kRate / kBlock / 2;
  for (int take = 0; take < 6; ++take) {
    const std::filesystem::path path = dir / ("take" + std::to_string(take) + ".wav");
    auto* recorder = new Recorder(path.string(), kRate);
    ASSERT_TRUE(recorder->isOpen());
    const int64_t start = fed.load();
    allowed = start + kMostBlocksATake;
    slot.publish(recorder);
    // Takes of different lengths, ended while the render thread goes on feeding.
    test::waitUntil("the take's blocks", [&] { return fed.load() >= start + 40 + 30 * take; });
    ASSERT_EQ(recorder, slot.withdraw());
    recorder->close();
    EXPECT_EQ(0u, recorder->droppedFrames());
    const int64_t written = recorder->frames();
    EXPECT_EQ(recorder->queuedFrames(), uint64_t(written)) << "take " << take;
    delete recorder;

    const auto frames = readWav(path);
    ASSERT_EQ(std::size_t(written), frames.size());
    ASSERT_GT(frames.size(), 0u);
    ASSERT_EQ(0u, frames.size() % kBlock) << "take " << take;
    int previous = -1;
    for (std::size_t f = 0; f < frames.size(); f += kBlock) {
      const int block = frames[f].first;
      if (previous >= 0) {
        ASSERT_EQ((previous + 1) % kNumbers, block) << "take " << take << " frame " << f;
      }
      for (uint32_t i = 0; i < kBlock; ++i) {
        ASSERT_EQ(block, frames[f + i].first) << "take " << take << " frame " << f + i;
        ASSERT_EQ(int(i), frames[f + i].second) << "take " << take << " frame " << f + i;
      }
      previous = block;
    }
  }
  EXPECT_EQ(nullptr, slot.withdraw());
  running = false;
  render.join();
}

TEST(Recorder, AFileThatCannotBeMadeRecordsNothing) {
  Recorder recorder((test::makeTempDir("gone") / "no-such-folder" / "take.wav").string(), kRate);
  EXPECT_FALSE(recorder.isOpen());
  const int16_t frame[2] = {1, 2};
  recorder.append(frame, 1);
  recorder.close();
  EXPECT_EQ(0, recorder.frames());
}

}  // namespace
}  // namespace morvo
