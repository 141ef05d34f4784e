// The ALSA output playing into a file PCM behind the null device, which takes samples at once:
// how far ahead of the clock the render thread runs once it has filled the ring (the tests
// check with a clock of their own that it keeps a ring and a block ahead), and how long a stop
// takes while the render thread waits for the clock.
#include <benchmark/benchmark.h>

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/audio/AlsaPcmOutput.h"

namespace {

struct Counter {
  std::atomic<uint64_t> frames{0};
  static void render(void* user, float* left, float* right, uint32_t n) {
    auto* c = static_cast<Counter*>(user);
    for (uint32_t i = 0; i < n; ++i) left[i] = right[i] = 0.0f;
    c->frames += n;
  }
};

// A private ALSA configuration with the file PCM "morvobench", made once.
void useBenchDevice() {
  static const bool made = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("morvo-alsa-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream conf(dir / "asound.conf");
    conf << "</usr/share/alsa/alsa.conf>\npcm.morvobench {\n  type file\n  slave.pcm null\n  format raw\n"
         << "  file \"/dev/null\"\n}\n";
    conf.close();
    setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
    snd_config_update_free_global();
    return true;
  }();
  (void)made;
}

void BM_AlsaFileOutputPaceAndStop(benchmark::State& state) {
  useBenchDevice();
  using Clock = std::chrono::steady_clock;
  double aheadMs = 0, stopMs = 0;
  for (auto _ : state) {
    morvo::AlsaPcmOutput out("morvobench", 50, false, 44100);
    if (!out.isOpen()) {
      state.SkipWithError("the file PCM does not open");
      return;
    }
    Counter counter;
    const auto started = Clock::now();
    out.start(&Counter::render, &counter);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    aheadMs += (double(counter.frames.load()) / 44100.0 - elapsed) * 1000.0;
    const auto stopping = Clock::now();
    out.stop();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - stopping).count();
    stopMs += ms;
    state.SetIterationTime(ms / 1000.0);
  }
  const double n = double(state.iterations());
  // A ring of five 50 ms blocks and one block more: about 300 ms ahead.
  state.counters["ahead_ms"] = aheadMs / n;
  state.counters["stop_ms"] = stopMs / n;
}
BENCHMARK(BM_AlsaFileOutputPaceAndStop)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
