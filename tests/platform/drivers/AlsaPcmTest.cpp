// The audio driver on ALSA, playing into file PCMs of a private configuration: no sound card.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/AlsaPcmOutput.h"
#include "platform/audio/AudioBlocks.h"
#include "platform/audio/DirectSoundDriver.h"
#include "tests/platform/drivers/DriverTestSupport.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

// Values across and beyond full scale, different on each frame and channel.
float leftAt(uint64_t frame) { return static_cast<float>(static_cast<int>(frame % 401) - 200) / 100.0f; }
float rightAt(uint64_t frame) { return -0.75f * leftAt(frame + 7); }

struct Renderer {
  std::atomic<uint64_t> frames{0};
  std::atomic<uint32_t> largestBlock{0};
  static void render(void* user, float* left, float* right, uint32_t n) {
    auto* r = static_cast<Renderer*>(user);
    const uint64_t first = r->frames.load();
    for (uint32_t i = 0; i < n; ++i) {
      left[i] = leftAt(first + i);
      right[i] = rightAt(first + i);
    }
    if (n > r->largestBlock.load()) r->largestBlock.store(n);
    r->frames.store(first + n);
  }
};

// Two file PCMs in a configuration of the test's own: "morvotest", listed by the device
// hints, and "default".
class AlsaPcm : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::makeTempDir("alsa");
    const std::string conf =
        "</usr/share/alsa/alsa.conf>\n"
        "pcm.morvotest {\n"
        "  type file\n  slave.pcm null\n  format raw\n"
        "  file \"" +
        (dir_ / "listed.raw").string() +
        "\"\n"
        "  hint { show on description \"Morvo test output\" }\n"
        "}\n"
        "pcm.!default {\n"
        "  type file\n  slave.pcm null\n  format raw\n"
        "  file \"" +
        (dir_ / "default.raw").string() +
        "\"\n"
        "}\n";
    test::writeFile(dir_ / "asound.conf", conf);
    setenv("ALSA_CONFIG_PATH", (dir_ / "asound.conf").c_str(), 1);
    snd_config_update_free_global();  // read the configuration afresh
  }
  void TearDown() override {
    unsetenv("ALSA_CONFIG_PATH");
    snd_config_update_free_global();
  }

  static int32_t indexOf(const std::string& name) {
    const std::vector<AudioDevice> list = DirectSoundDriver::devices();
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].name == name) return static_cast<int32_t>(i);
    }
    return -1;
  }

  std::filesystem::path dir_;
};

TEST_F(AlsaPcm, DevicesStartWithDefaultAndIncludeTheHints) {
  const std::vector<AudioDevice> list = DirectSoundDriver::devices();
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ("default", list[0].name);
  const int32_t listed = indexOf("morvotest");
  ASSERT_GT(listed, 0);
  EXPECT_EQ("Morvo test output", list[static_cast<size_t>(listed)].description);
  EXPECT_NE("JACK", list.back().name);  // no JACK server runs for this test
}

TEST_F(AlsaPcm, PlaysTheCallbackSamplesAsSixteenBitStereo) {
  const int32_t listed = indexOf("morvotest");
  ASSERT_GT(listed, 0);
  DirectSoundDriver driver(listed, 50, false, 44100);
  ASSERT_TRUE(driver.isOpen());
  EXPECT_EQ("morvotest", driver.deviceName());
  EXPECT_EQ(2205u, driver.framesPerBlock());
  EXPECT_EQ(44100u, driver.sampleRate());

  Renderer renderer;
  driver.start(&Renderer::render, &renderer);
  const uint64_t wanted = 12 * 2205;
  // One block more than is checked: the block rendered last may not be written when stopped.
  test::waitUntil("twelve blocks", [&] { return renderer.frames.load() >= wanted + 2205; });
  EXPECT_TRUE(driver.stop());
  EXPECT_EQ(2205u, renderer.largestBlock.load());
  EXPECT_FALSE(driver.deviceLost());

  const std::vector<uint8_t> bytes = test::readFile(dir_ / "listed.raw");
  const size_t frames = bytes.size() / 4;
  ASSERT_GE(frames, wanted);
  EXPECT_EQ(0u, frames % 2205);
  EXPECT_LE(frames, renderer.frames.load());
  size_t wrong = 0;
  for (size_t i = 0; i < frames; ++i) {
    const auto left = static_cast<int16_t>(bytes[4 * i] | bytes[4 * i + 1] << 8);
    const auto right = static_cast<int16_t>(bytes[4 * i + 2] | bytes[4 * i + 3] << 8);
    if (left != pcm16FromSample(leftAt(i)) || right != pcm16FromSample(rightAt(i))) {
      if (++wrong < 5) ADD_FAILURE() << "frame " << i << ": " << left << ", " << right;
    }
  }
  EXPECT_EQ(0u, wrong);
}

// A clock the test moves by hand, counting how often the render thread reads it.
struct HandClock : PaceClock {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::atomic<int64_t> micros{0};
  mutable std::atomic<uint64_t> reads{0};
  std::chrono::steady_clock::time_point now() const override {
    ++reads;
    return start + std::chrono::microseconds(micros.load());
  }
};

// The null device behind the file takes samples at once; the driver still keeps to its clock,
// a ring and a block ahead of what the clock says has played, instead of spinning.
TEST_F(AlsaPcm, PacesToItsClockARingAndABlockAhead) {
  HandClock clock;
  AlsaPcmOutput out("morvotest", 50, false, 44100, &clock);
  ASSERT_TRUE(out.isOpen());
  ASSERT_EQ(2205u, out.framesPerBlock());
  ASSERT_EQ(11025u, out.bufferFrames());
  Renderer renderer;
  ASSERT_TRUE(out.start(&Renderer::render, &renderer));
  // Rendering stops at the first block past what may be ahead: frames played by the clock,
  // the ring and a block. It is seen to stop when the render thread reads the clock again and
  // again without rendering.
  auto rendersUpTo = [&](uint64_t played) {
    const uint64_t ahead = played + 11025 + 2205;
    const uint64_t expected = (ahead / 2205 + 1) * 2205;
    test::waitUntil("the render thread to catch up with the clock",
                    [&] { return renderer.frames.load() >= expected; });
    const uint64_t reads = clock.reads.load();
    test::waitUntil("the render thread to wait for the clock",
                    [&] { return clock.reads.load() >= reads + 10; });
    EXPECT_EQ(expected, renderer.frames.load()) << played << " frames played";
  };
  rendersUpTo(0);          // seven blocks at once
  clock.micros += 100000;  // 4410 frames played: two blocks more
  rendersUpTo(4410);
  clock.micros += 1000000;
  rendersUpTo(4410 + 44100);
  EXPECT_TRUE(out.stop());  // the stop signal ends the wait for the clock
  EXPECT_FALSE(out.lost());
}

TEST_F(AlsaPcm, DeviceBufferHoldsTheRing) {
  const int32_t listed = indexOf("morvotest");
  ASSERT_GT(listed, 0);
  struct Case {
    int64_t latencyMs;
    bool primary;
    uint32_t rate;
    uint32_t framesPerBlock;
    uint32_t bufferFrames;
  };
  // clang-format off
  const Case cases[] = {
      {  50, false, 44100, 2205, 11025},  // five blocks
      {  15, false, 44100,  661,  3305},
      {   0, false, 44100, 2205, 11025},  // latency 0 plays 50 ms, never silence
      {  50, true,  44100, 2205,  4410},  // primary: the smallest ring, two blocks
      {  10, true,  48000,  480,   960},
      {  50, false,     0,    0,     0},  // nothing opens at no rate
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latencyMs << " ms, primary " << c.primary << ", " << c.rate);
    DirectSoundDriver driver(listed, c.latencyMs, c.primary, c.rate);
    EXPECT_EQ(c.framesPerBlock, driver.framesPerBlock());
    EXPECT_EQ(c.bufferFrames, driver.bufferFrames());
    EXPECT_EQ(c.framesPerBlock != 0, driver.isOpen());
  }
}

TEST_F(AlsaPcm, IndexOutsideTheListOpensTheDefault) {
  for (int32_t index : {-1, 999}) {
    DirectSoundDriver driver(index, 20, false, 48000);
    EXPECT_EQ("default", driver.deviceName());
    EXPECT_EQ(960u, driver.framesPerBlock());
    Renderer renderer;
    driver.start(&Renderer::render, &renderer);
    test::waitUntil("three blocks", [&] { return renderer.frames.load() >= 960 * 3; });
    EXPECT_TRUE(driver.stop());
  }
  EXPECT_GE(std::filesystem::file_size(dir_ / "default.raw"), 960u * 3 * 4);
}

TEST_F(AlsaPcm, UnopenedDriverIsSilentAndHarmless) {
  setenv("ALSA_CONFIG_PATH", (dir_ / "missing.conf").c_str(), 1);  // no device at all
  snd_config_update_free_global();
  DirectSoundDriver driver(0, 50, false, 44100);
  EXPECT_FALSE(driver.isOpen());
  EXPECT_EQ(0u, driver.framesPerBlock());
  EXPECT_EQ("", driver.deviceName());
  Renderer renderer;
  driver.start(&Renderer::render, &renderer);
  EXPECT_TRUE(driver.stop());
  EXPECT_EQ(0u, renderer.frames.load());
  EXPECT_FALSE(driver.deviceLost());
}

}  // namespace
}  // namespace morvo
