#include "content/SysexSettings.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "core/MyVsti.h"
#include "core/SettingsFiles.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/Envelope.h"
#include "patch/blocks/IntBlock.h"

namespace fs = std::filesystem;

namespace morvo::content {
namespace {

constexpr double kPi = 3.14159265358979323846;

bool failed(const fs::path& path) {
  std::fprintf(stderr, "morvo_make_sysex_settings: cannot write %s\n", path.string().c_str());
  return false;
}

// ---- Effects ----

struct EffectSetting {
  const char* file;
  int32_t type;
  float parameters[6];
  float mix;
};

// A light chorus for width, then a short, soft room: what a DX7 usually went through, kept low
// so voices made for a dry output still sound as themselves.
constexpr EffectSetting kEffects[2] = {
    {"dx7-a.rfx", 9, {0.25f, 0.35f, 0.3f, 0.0f, 0.0f, 0.0f}, 0.3f},    // Chorus 1
    {"dx7-b.rfx", 40, {0.3f, 0.6f, 0.55f, 0.7f, 0.0f, 0.0f}, 0.18f}};  // Stereo Reverb

bool writeEffects(MyVsti& synth, const fs::path& folder) {
  for (int e = 0; e < 2; ++e) {
    const EffectSetting& s = kEffects[e];
    {
      std::lock_guard<std::recursive_mutex> lock(synth.engineLock());
      if (auto* type = dynamic_cast<IntBlock*>(synth.getEditPatch().getBlock(block("FX1_TYPE") + e)))
        type->setValue(s.type);
    }
    synth.notifyBlockChanged(block("FX1_TYPE") + e);
    for (int k = 0; k < 6; ++k) synth.setParameter(param("FX1-Param1") + 6 * e + k, s.parameters[k]);
    synth.setParameter(param("FX1-DryWetMix") + e, s.mix);
    synth.setParameter(param("FX1-TempoSync") + e, 0.0f);
    const fs::path path = folder / s.file;
    if (!synth.fileCommands().writeEffectFile(path.string().c_str(), e)) return failed(path);
  }
  return true;
}

// ---- LFO waves ----

// Levels are pitch offsets around the centre 0.5; one cycle of the loop lasts 1 (the import
// stretches it to the LFO's speed).
struct Step {
  float duration;
  float level;
  float curve = 0.5f;
};

// A jump: as short as a segment may be once the cycle is stretched to its speed.
constexpr float kJump = 0.005f;

// Segment 0 holds the centre through the LFO's delay; the lead-in steps run once; the loop
// repeats one cycle and ends where it starts, so every pass joins the next without a step;
// on release the pitch glides back to the centre.
bool writeLfo(const fs::path& path, const std::vector<Step>& leadIn, const std::vector<Step>& cycle) {
  const int count = 1 + static_cast<int>(leadIn.size() + cycle.size()) + 1;
  Envelope env("LFO", "LFO", 128, count, 1);
  std::vector<Step> steps = {{1.0f, 0.5f}};
  steps.insert(steps.end(), leadIn.begin(), leadIn.end());
  steps.insert(steps.end(), cycle.begin(), cycle.end());
  steps.push_back({0.05f, 0.5f});
  env.setStartLevel(0, 0.5f);
  for (int j = 0; j < count; ++j) {
    env.setEndLevel(j, steps[j].level);
    env.setDuration(j, steps[j].duration);
    env.setCurve(j, steps[j].curve);
  }
  env.setLoop(1 + static_cast<int>(leadIn.size()), static_cast<int>(cycle.size()));
  return writeEnvelopeFile(path.string().c_str(), env) || failed(path);
}

bool writeLfos(const fs::path& folder) {
  const float hold = 0.25f - kJump;
  // Quarter-sine bends: fast then slow away from the centre, slow then fast back to it.
  const std::vector<Step> sine = {
      {0.25f, 1.0f, 0.67f}, {0.25f, 0.5f, 0.639f}, {0.25f, 0.0f, 0.33f}, {0.25f, 0.5f, 0.361f}};
  const std::vector<Step> cycles[6] = {
      {{0.25f, 1.0f}, {0.5f, 0.0f}, {0.25f, 0.5f}},                                // triangle
      {{0.5f - kJump, 0.0f}, {2 * kJump, 1.0f}, {0.5f - kJump, 0.5f}},             // saw down
      {{0.5f - kJump, 1.0f}, {2 * kJump, 0.0f}, {0.5f - kJump, 0.5f}},             // saw up
      {{0.5f - kJump, 1.0f}, {kJump, 0.0f}, {0.5f - kJump, 0.0f}, {kJump, 1.0f}},  // square
      sine,
      // Sample and hold: four held values a cycle, in an order that does not climb or fall.
      {{hold, 0.8f},
       {kJump, 0.25f},
       {hold, 0.25f},
       {kJump, 0.65f},
       {hold, 0.65f},
       {kJump, 0.1f},
       {hold, 0.1f},
       {kJump, 0.8f}},
  };
  // Square and sample-and-hold start their cycle away from the centre.
  const std::vector<Step> leadIns[6] = {{}, {}, {}, {{kJump, 1.0f}}, {}, {{kJump, 0.8f}}};
  for (int w = 0; w < 6; ++w)
    if (!writeLfo(folder / kLfoEnvelopeFiles[w], leadIns[w], cycles[w])) return false;
  return true;
}

// ---- Four-operator waves ----

// The waves of the four-operator instruments as shapes over one cycle (x in 0..1): the sine,
// its half-wave and double-speed forms, and a peaked (squared) variant of each.
double fourOpWave(int wave, double x) {
  const bool firstHalf = x < 0.5;
  const double s = std::sin(2 * kPi * x);
  const double s2 = std::sin(4 * kPi * x);
  const auto peaked = [](double v) { return v * std::fabs(v); };
  switch (wave) {
    case 1: return peaked(s);
    case 2: return firstHalf ? s : 0.0;
    case 3: return firstHalf ? peaked(s) : 0.0;
    case 4: return firstHalf ? s2 : 0.0;
    case 5: return firstHalf ? peaked(s2) : 0.0;
    case 6: return firstHalf ? std::fabs(s2) : 0.0;
    case 7: return firstHalf ? s2 * s2 : 0.0;
    default: return s;
  }
}

bool writeSpectra(const fs::path& folder) {
  constexpr int kFrames = 4096;
  std::vector<int16_t> cycle(kFrames);
  for (int wave = 1; wave < 8; ++wave) {
    for (int i = 0; i < kFrames; ++i)
      cycle[i] =
          static_cast<int16_t>(std::lround(32767.0 * fourOpWave(wave, static_cast<double>(i) / kFrames)));
    AdditiveBlock spectrum("Additive", "Add");
    spectrum.analyzeSample(cycle.data(), kFrames);
    const fs::path path = folder / ("tx-" + std::to_string(wave + 1) + ".add");
    if (!writeAdditiveFile(path.string().c_str(), spectrum)) return failed(path);
  }
  return true;
}

}  // namespace

bool writeSysexSettings(MyVsti& synth, const fs::path& folder) {
  const fs::path effects = folder / "Effects Settings";
  const fs::path lfos = folder / "Envelope Settings" / "DX7";
  const fs::path spectra = folder / "Additive Settings";
  for (const fs::path& f : {effects, lfos, spectra}) {
    std::error_code ec;
    fs::create_directories(f, ec);
    if (ec) return failed(f);
  }
  return writeEffects(synth, effects) && writeLfos(lfos) && writeSpectra(spectra);
}

}  // namespace morvo::content
