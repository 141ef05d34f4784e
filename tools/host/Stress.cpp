// morvo_host stress: opens and closes many instances, then plays one while other threads send
// hostile automation (NaN, infinity, values and indexes out of range), switch programs and set
// chunks (valid and damaged), with random MIDI and odd host tempos (0, negative, NaN) on the
// rendering thread. Fails when the output goes non-finite or past the plug-in's ceiling of
// +18 dBFS, or a parameter reads back outside 0..1. The run lasts --seconds, and however slow
// the machine, until every thread has done its share of work while the others ran; a deadlock
// never ends it (the caller's timeout does). The longest wait between two blocks is printed,
// not judged: how long a lock is held is a figure for benchmarks.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst2/Vst2Types.h"

namespace morvo::host {
namespace {

namespace vst = morvo::vst;
using Clock = std::chrono::steady_clock;

constexpr int32_t kBlock = 256;
constexpr float kRate = 44100.0f;
// No sample the plug-in hands out may pass +18 dBFS, whatever the settings.
constexpr float kCeiling = 8.0f;

struct Instance {
  void* lib = nullptr;
  AEffect* effect = nullptr;
  intptr_t call(int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0) {
    return effect->dispatcher(effect, op, index, value, ptr, opt);
  }
};

bool open(const std::string& path, audioMasterCallback host, Instance& in) {
  in.lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!in.lib) {
    std::fprintf(stderr, "stress: cannot load %s: %s\n", path.c_str(), dlerror());
    return false;
  }
  using Entry = AEffect* (*)(audioMasterCallback);
  auto entry = reinterpret_cast<Entry>(dlsym(in.lib, "VSTPluginMain"));
  in.effect = entry ? entry(host) : nullptr;
  if (!in.effect || in.effect->magic != vst::kEffectMagic) {
    std::fprintf(stderr, "stress: %s did not start\n", path.c_str());
    in.effect = nullptr;
    return false;
  }
  in.call(vst::effOpen);
  in.call(vst::effSetSampleRate, 0, 0, nullptr, kRate);
  in.call(vst::effSetBlockSize, 0, kBlock);
  return true;
}

void close(Instance& in) {
  if (in.effect) in.call(vst::effClose);
  in.effect = nullptr;
  // The library stays loaded: the process ends soon, and dlclose would hide leaks' stacks.
}

// Plays one block; false when any sample is not finite or passes the ceiling. The peak
// follows the finite samples.
bool play(Instance& in, std::vector<float>& left, std::vector<float>& right, float& peak) {
  float* outs[2] = {left.data(), right.data()};
  in.effect->processReplacing(in.effect, nullptr, outs, kBlock);
  bool good = true;
  for (int32_t i = 0; i < kBlock; ++i) {
    const float l = left[static_cast<size_t>(i)], r = right[static_cast<size_t>(i)];
    if (!std::isfinite(l) || !std::isfinite(r)) return false;
    peak = std::max({peak, std::fabs(l), std::fabs(r)});
    good = good && std::fabs(l) <= kCeiling && std::fabs(r) <= kCeiling;
  }
  return good;
}

std::vector<uint8_t> getChunk(Instance& in, bool program) {
  void* data = nullptr;
  const intptr_t n = in.call(vst::effGetChunk, program ? 1 : 0, 0, &data);
  if (n <= 0 || !data) return {};
  const auto* p = static_cast<const uint8_t*>(data);
  return {p, p + n};
}

const float kHostileValues[] = {std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                1e30f,
                                -1e30f,
                                -1.0f,
                                2.0f,
                                std::numeric_limits<float>::denorm_min(),
                                0.0f,
                                1.0f};
const double kHostileTempos[] = {120.0,
                                 0.0,
                                 -60.0,
                                 1e-9,
                                 999.0,
                                 1e12,
                                 std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity()};

}  // namespace

int stressCommand(const std::string& path, audioMasterCallback host, double& tempo, int argc, char** argv) {
  double seconds = 5;
  int churn = 16;
  unsigned seed = 1;
  for (int i = 0; i < argc; i += 2) {
    const std::string a = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "usage: morvo_host stress PLUGIN [--seconds S] [--instances N] [--seed N]\n");
      return 2;
    } else if (a == "--seconds")
      seconds = std::atof(argv[i + 1]);
    else if (a == "--instances")
      churn = std::atoi(argv[i + 1]);
    else if (a == "--seed")
      seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    else {
      std::fprintf(stderr, "usage: morvo_host stress PLUGIN [--seconds S] [--instances N] [--seed N]\n");
      return 2;
    }
  }
  std::vector<float> left(kBlock), right(kBlock);

  // Instances come and go, several alive at once, each playing a little.
  {
    std::vector<Instance> alive;
    for (int i = 0; i < churn; ++i) {
      Instance in;
      if (!open(path, host, in)) return 1;
      in.call(vst::effMainsChanged, 0, 1);
      float peak = 0;
      if (!play(in, left, right, peak)) {
        std::fprintf(stderr,
                     "stress: a new instance played non-finite samples or beyond the ceiling (peak %g)\n",
                     static_cast<double>(peak));
        return 3;
      }
      alive.push_back(in);
      if (alive.size() == 4 || i + 1 == churn) {
        for (auto& a : alive) {
          a.call(vst::effMainsChanged, 0, 0);
          close(a);
        }
        alive.clear();
      }
    }
  }

  Instance in;
  if (!open(path, host, in)) return 1;
  const std::vector<uint8_t> bank = getChunk(in, false), program = getChunk(in, true);
  const int32_t numParams = in.effect->numParams, numPrograms = in.effect->numPrograms;
  in.call(vst::effMainsChanged, 0, 1);

  std::atomic<bool> stop{false};
  float peak = 0;  // the rendering thread's alone until it is joined
  std::atomic<long> blocks{0}, badBlocks{0}, automations{0}, badValues{0}, chunks{0}, accepted{0},
      hostCalls{0};
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  // The rendering thread's alone until it is joined.
  Clock::duration longestGap{};

  std::thread render([&] {
    std::mt19937 rng(seed);
    std::vector<VstMidiEvent> events(16);
    std::vector<uint8_t> list(sizeof(VstEvents) + sizeof(VstEvent*) * events.size());
    auto last = Clock::now();
    while (!stop) {
      if (rng() % 16 == 0) tempo = kHostileTempos[rng() % std::size(kHostileTempos)];
      const int count = static_cast<int>(rng() % 6);
      auto* ev = reinterpret_cast<VstEvents*>(list.data());
      ev->numEvents = count;
      ev->reserved = 0;
      for (int i = 0; i < count; ++i) {
        VstMidiEvent& e = events[static_cast<size_t>(i)];
        e = VstMidiEvent{};
        e.type = vst::kVstMidiType;
        e.byteSize = sizeof(VstMidiEvent);
        // Mostly in the block; now and then before it or past its end, as careless hosts send.
        e.deltaFrames = rng() % 8 ? static_cast<int32_t>(rng() % kBlock) : static_cast<int32_t>(rng()) % 4096;
        // Mostly channel 1 voice messages, so notes really sound; any status now and then.
        e.midiData[0] = static_cast<char>(rng() % 4 ? 0x80 + 0x10 * (rng() % 7) : 0x80 | (rng() % 0x80));
        e.midiData[1] = static_cast<char>(rng() % 8 ? rng() % 128 : rng() % 256);
        e.midiData[2] = static_cast<char>(rng() % 8 ? rng() % 128 : rng() % 256);
        VstEvent* p = reinterpret_cast<VstEvent*>(&e);
        std::memcpy(list.data() + offsetof(VstEvents, events) + sizeof(VstEvent*) * static_cast<size_t>(i),
                    &p, sizeof p);
      }
      if (count) in.call(vst::effProcessEvents, 0, 0, ev);
      if (!play(in, left, right, peak)) ++badBlocks;
      ++blocks;
      const auto now = Clock::now();
      longestGap = std::max(longestGap, now - last);
      last = now;
    }
  });

  std::thread automation([&] {
    std::mt19937 rng(seed + 1);
    char text[512];
    while (!stop) {
      int32_t index = static_cast<int32_t>(rng() % static_cast<unsigned>(numParams));
      if (rng() % 16 == 0)
        index = rng() % 2 ? -1 - static_cast<int32_t>(rng() % 1000)
                          : numParams + static_cast<int32_t>(rng() % 1000);
      const float value = rng() % 2 ? kHostileValues[rng() % std::size(kHostileValues)]
                                    : static_cast<float>(rng() % 1001) / 1000.0f;
      in.effect->setParameter(in.effect, index, value);
      // Whatever the host sends, what it reads back (and saves) is a parameter value.
      const float back = in.effect->getParameter(in.effect, index);
      if (!(back >= 0.0f && back <= 1.0f)) ++badValues;
      in.call(vst::effGetParamDisplay, index, 0, text);
      in.call(vst::effGetParamName, index, 0, text);
      in.call(vst::effGetParamLabel, index, 0, text);
      ++automations;
    }
  });

  std::thread hostSide([&] {
    std::mt19937 rng(seed + 2);
    char name[512];
    while (!stop) {
      switch (rng() % 5) {
        case 0: {
          const int32_t p = rng() % 8 ? static_cast<int32_t>(rng() % static_cast<unsigned>(numPrograms))
                                      : static_cast<int32_t>(rng());
          in.call(vst::effSetProgram, 0, p);
          in.call(vst::effGetProgramNameIndexed, static_cast<int32_t>(rng() % 200) - 50, 0, name);
          break;
        }
        case 1:
        case 2: {
          const bool isProgram = rng() % 2;
          std::vector<uint8_t> c = isProgram ? program : bank;
          switch (rng() % 4) {
            case 0: break;  // intact
            case 1: c.resize(rng() % (c.size() + 1)); break;
            case 2:
              for (int k = 0; k < 16 && !c.empty(); ++k) c[rng() % c.size()] = static_cast<uint8_t>(rng());
              break;
            case 3:
              c.resize(rng() % 4096);
              for (auto& b : c) b = static_cast<uint8_t>(rng());
              break;
          }
          if (c.empty()) c.push_back(0);
          if (in.call(vst::effSetChunk, isProgram ? 1 : 0, static_cast<intptr_t>(c.size()), c.data()))
            ++accepted;
          ++chunks;
          break;
        }
        case 3: getChunk(in, rng() % 2); break;
        case 4: {
          // Renamed while MIDI program changes rewrite the edit patch; longer than a name.
          std::snprintf(name, sizeof name, "renamed %u with a name too long to keep",
                        static_cast<unsigned>(rng() % 1000));
          in.call(vst::effSetProgramName, 0, 0, name);
          in.call(vst::effGetProgramName, 0, 0, name);
          break;
        }
      }
      ++hostCalls;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  // Every thread does its share while the others run: a slow machine makes the run longer,
  // never different.
  constexpr long kMinBlocks = 400, kMinAutomations = 2000, kMinHostCalls = 200;
  while (Clock::now() < until || blocks < kMinBlocks || automations < kMinAutomations ||
         hostCalls < kMinHostCalls)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  render.join();
  automation.join();
  hostSide.join();
  in.call(vst::effMainsChanged, 0, 0);
  close(in);
  std::printf(
      "stress: %d instances opened and closed; %ld blocks, %ld non-finite or beyond the ceiling, peak %g "
      "(ceiling "
      "%g), longest wait between "
      "blocks %.1f ms; %ld automations, %ld read back outside 0..1; %ld host calls, %ld chunks set, %ld "
      "accepted\n",
      churn, blocks.load(), badBlocks.load(), static_cast<double>(peak), static_cast<double>(kCeiling),
      std::chrono::duration<double, std::milli>(longestGap).count(), automations.load(), badValues.load(),
      hostCalls.load(), chunks.load(), accepted.load());
  return badBlocks == 0 && badValues == 0 ? 0 : 3;
}

}  // namespace morvo::host
