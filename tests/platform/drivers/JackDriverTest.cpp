// The audio driver on a private JACK server (`jackd -d dummy`), with test clients
// at the other end of every connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/DirectSoundDriver.h"
#include "platform/os/MessageBox.h"
#include "tests/platform/drivers/DriverTestSupport.h"

namespace morvo {
namespace {

using test::JackTestClient;
using test::JackTestServer;
using test::waitFor;

int32_t indexOf(const std::vector<AudioDevice>& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

class Jack : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running()) << server_.problem();
    jackIndex_ = indexOf(DirectSoundDriver::devices(), "JACK");
    ASSERT_GT(jackIndex_, 0);
  }

  JackTestServer server_;
  int32_t jackIndex_ = -1;
  RecordingMessageBox boxes_;
  ScopedMessageBoxBackend scope_{boxes_};
};

// What a test client heard: samples that were not zero and MIDI events, by absolute frame.
struct Heard {
  struct Sample {
    jack_nframes_t frame;
    float left;
    float right;
  };
  struct Midi {
    jack_nframes_t frame;
    uint8_t bytes[3];
  };
  std::mutex mutex;
  std::vector<Sample> samples;
  std::vector<Midi> midi;
  std::vector<jack_nframes_t> periods;

  Heard() {
    samples.reserve(1 << 16);
    midi.reserve(1 << 10);
    periods.reserve(1 << 12);
  }
};

// Renders a rising ramp whose values go beyond full scale: JACK must get them as they are.
struct RampRenderer {
  std::atomic<uint64_t> frames{0};
  static void render(void* user, float* left, float* right, uint32_t n) {
    auto* r = static_cast<RampRenderer*>(user);
    const uint64_t first = r->frames.load();
    for (uint32_t i = 0; i < n; ++i) {
      left[i] = 0.001f + static_cast<float>((first + i) % 3000) / 1000.0f;  // 0.001 .. 3.0
      right[i] = -left[i];
    }
    r->frames.store(first + n);
  }
};

TEST_F(Jack, PlaysTheCallbackFloatsAtTheServerRateAndPeriod) {
  DirectSoundDriver driver(jackIndex_, 50, true, 44100);  // latency, mode and rate do not apply
  ASSERT_TRUE(driver.isOpen());
  EXPECT_EQ("JACK", driver.deviceName());
  EXPECT_EQ(256u, driver.framesPerBlock());
  EXPECT_EQ(48000u, driver.sampleRate());

  Heard heard;
  std::atomic<uint64_t> cycles{0};
  JackTestClient listener("listener");
  jack_port_t* inLeft = listener.addPort("left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
  jack_port_t* inRight = listener.addPort("right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
  listener.onProcess([&](jack_nframes_t n) {
    cycles.fetch_add(1);
    const jack_nframes_t t0 = jack_last_frame_time(listener.get());
    const auto* l = static_cast<const float*>(jack_port_get_buffer(inLeft, n));
    const auto* r = static_cast<const float*>(jack_port_get_buffer(inRight, n));
    std::lock_guard<std::mutex> lock(heard.mutex);
    for (jack_nframes_t i = 0; i < n; ++i) {
      if ((l[i] != 0.0f || r[i] != 0.0f) && heard.samples.size() < heard.samples.capacity()) {
        heard.samples.push_back({t0 + i, l[i], r[i]});
      }
    }
  });
  listener.activate();
  ASSERT_TRUE(listener.connect("Morvo:out_left", "listener:left"));
  ASSERT_TRUE(listener.connect("Morvo:out_right", "listener:right"));
  const uint64_t connectedAt = cycles.load();  // connections take effect at a cycle boundary
  ASSERT_TRUE(waitFor([&] { return cycles.load() >= connectedAt + 3; }, 3000));

  RampRenderer renderer;
  driver.start(&RampRenderer::render, &renderer);
  ASSERT_TRUE(waitFor(
      [&] {
        std::lock_guard<std::mutex> lock(heard.mutex);
        return heard.samples.size() >= 8000;
      },
      5000));
  EXPECT_TRUE(driver.stop());
  const uint64_t rendered = renderer.frames.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(rendered, renderer.frames.load());  // stopped means no more callbacks

  std::lock_guard<std::mutex> lock(heard.mutex);
  // The ramp arrives unchanged and without a gap, frame after frame. A loaded machine may
  // make the server skip a whole cycle (no client runs): the frame time then moves on by
  // whole periods, but no sample may be lost or repeated.
  const float first = heard.samples[0].left;
  const uint64_t start = static_cast<uint64_t>(std::lround((first - 0.001f) * 1000.0f));
  for (size_t i = 0; i < 8000; ++i) {
    const float want = 0.001f + static_cast<float>((start + i) % 3000) / 1000.0f;
    ASSERT_EQ(want, heard.samples[i].left) << i;
    ASSERT_EQ(-want, heard.samples[i].right) << i;
    if (i > 0) {
      ASSERT_EQ(1u, (heard.samples[i].frame - heard.samples[i - 1].frame) % 256) << i;
    }
  }
}

}  // namespace
}  // namespace morvo
