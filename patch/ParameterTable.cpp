#include "patch/ParameterTable.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace morvo {
namespace {
// clang-format off

using A = ApplyCallback;

constexpr const char* kOsc[6] = {"Osc1", "Osc2", "Osc3", "Osc4", "Osc5", "Osc6"};

constexpr const char* kCoarse[6] = {"Coarse1", "Coarse2", "Coarse3", "Coarse4", "Coarse5", "Coarse6"};
constexpr const char* kFine[6] = {"Fine1", "Fine2", "Fine3", "Fine4", "Fine5", "Fine6"};
constexpr const char* kLfo[6] = {"Lfo1", "Lfo2", "Lfo3", "Lfo4", "Lfo5", "Lfo6"};
constexpr const char* kPhaseEnvMod[6] = {"PhaseEnvMod1", "PhaseEnvMod2", "PhaseEnvMod3",
                                         "PhaseEnvMod4", "PhaseEnvMod5", "PhaseEnvMod6"};
constexpr const char* kPitchMod[6] = {"PitchMod1", "PitchMod2", "PitchMod3",
                                      "PitchMod4", "PitchMod5", "PitchMod6"};
constexpr const char* kOutF1[6] = {"Out1->F1", "Out2->F1", "Out3->F1", "Out4->F1", "Out5->F1", "Out6->F1"};
constexpr const char* kOutF2[6] = {"Out1->F2", "Out2->F2", "Out3->F2", "Out4->F2", "Out5->F2", "Out6->F2"};
constexpr const char* kOutRaw[6] = {"Out1->Raw", "Out2->Raw", "Out3->Raw",
                                    "Out4->Raw", "Out5->Raw", "Out6->Raw"};
constexpr const char* kGlideTime[6] = {"GlideTime1", "GlideTime2", "GlideTime3",
                                       "GlideTime4", "GlideTime5", "GlideTime6"};
constexpr const char* kRndPitch[6] = {"RndPitchDepth1", "RndPitchDepth2", "RndPitchDepth3",
                                      "RndPitchDepth4", "RndPitchDepth5", "RndPitchDepth6"};

// FM matrix: source s (0..7) by modulated oscillator t (0..5).
constexpr const char* kFmLong[8] = {"FM1", "FM2", "FM3", "FM4", "FM5", "FM6", "FM Ring1", "FM Ring2"};
constexpr const char* kFmShort[8][6] = {
    {"FM1/1", "FM1/2", "FM1/3", "FM1/4", "FM1/5", "FM1/6"},
    {"FM2/1", "FM2/2", "FM2/3", "FM2/4", "FM2/5", "FM2/6"},
    {"FM3/1", "FM3/2", "FM3/3", "FM3/4", "FM3/5", "FM3/6"},
    {"FM4/1", "FM4/2", "FM4/3", "FM4/4", "FM4/5", "FM4/6"},
    {"FM5/1", "FM5/2", "FM5/3", "FM5/4", "FM5/5", "FM5/6"},
    {"FM6/1", "FM6/2", "FM6/3", "FM6/4", "FM6/5", "FM6/6"},
    {"FM Ring1/1", "FM Ring1/2", "FM Ring1/3", "FM Ring1/4", "FM Ring1/5", "FM Ring1/6"},
    {"FM Ring2/1", "FM Ring2/2", "FM Ring2/3", "FM Ring2/4", "FM Ring2/5", "FM Ring2/6"},
};
constexpr A kFmCallback[8] = {A::Fm1, A::Fm2, A::Fm3, A::Fm4, A::Fm5, A::Fm6, A::FmRing1, A::FmRing2};

#define MORVO_16(prefix)                                                                     \
  {prefix "1", prefix "2", prefix "3", prefix "4", prefix "5", prefix "6", prefix "7",       \
   prefix "8", prefix "9", prefix "10", prefix "11", prefix "12", prefix "13", prefix "14", \
   prefix "15", prefix "16"}
constexpr const char* kSeqNoteLong[16] = MORVO_16("Note ");
constexpr const char* kSeqNoteShort[16] = MORVO_16("SeqNote");
constexpr const char* kSeqVelLong[16] = MORVO_16("Vel ");
constexpr const char* kSeqVelShort[16] = MORVO_16("SeqVel");
constexpr const char* kSeqLengthLong[16] = MORVO_16("Length ");
constexpr const char* kSeqLengthShort[16] = MORVO_16("SeqLength");
#undef MORVO_16

constexpr const char* kFx1Long[6] = {"FX1-1", "FX1-2", "FX1-3", "FX1-4", "FX1-5", "FX1-6"};
constexpr const char* kFx1Short[6] = {"FX1-Param1", "FX1-Param2", "FX1-Param3",
                                      "FX1-Param4", "FX1-Param5", "FX1-Param6"};
constexpr const char* kFx2Long[6] = {"FX2-1", "FX2-2", "FX2-3", "FX2-4", "FX2-5", "FX2-6"};
constexpr const char* kFx2Short[6] = {"FX2-Param1", "FX2-Param2", "FX2-Param3",
                                      "FX2-Param4", "FX2-Param5", "FX2-Param6"};
constexpr const char* kUnusedShort[4] = {"Unused1", "Unused2", "Unused3", "Unused4"};
constexpr const char* kUserLong[6] = {"(User 1)", "(User 2)", "(User 3)", "(User 4)", "(User 5)", "(User 6)"};
constexpr const char* kUserShort[6] = {"UserSlider1", "UserSlider2", "UserSlider3",
                                       "UserSlider4", "UserSlider5", "UserSlider6"};

constexpr float kVoiceStep = 0.032258064f;  // 1/31: one step is one voice

// Voices, the Lfo rows, the global modes from Fx Mode to FM Scaling and the user controls
// themselves may not be targets of a user control.
constexpr bool isUserAssignable(int i) {
  return !(i == 0 || (i >= 14 && i <= 19) || (i >= 181 && i <= 193) || (i >= 202 && i <= 207));
}

struct Row {
  const char* longName;
  const char* groupName;
  const char* shortName;
  ApplyCallback callback;
  DisplayFunction display;
  int sub;
  float defaultValue;
};

constexpr Row row(int i) {
  if (i == 0) return {"Voices", "General", "Voices", A::Voices, displayVoices, 0, 0.5f};
  if (i == 1) return {"Main Level", "General", "MainLevel", A::MainLevel, displayPercent, 0, 0.25f};
  if (i <= 7) return {"Freq.Coarse", kOsc[i - 2], kCoarse[i - 2], A::Coarse, displayCoarse, i - 2, 0.5f};
  if (i <= 13) return {"Freq.Fine", kOsc[i - 8], kFine[i - 8], A::Fine, displayBipolar, i - 8, 0.5f};
  if (i <= 19) return {"Lfo", kOsc[i - 14], kLfo[i - 14], A::Lfo, displayOnOff, i - 14, 0.1f};
  if (i <= 25)
    return {"Phase Mod.", kOsc[i - 20], kPhaseEnvMod[i - 20], A::PhaseEnvMod, displayPhaseMod, i - 20, 0.5f};
  if (i <= 73) {
    const int s = (i - 26) / 6, t = (i - 26) % 6;
    return {kFmLong[s], kOsc[t], kFmShort[s][t], kFmCallback[s], displayPercentOrBlank, t, 0.0f};
  }
  if (i <= 79) return {"Pitch Mod.", kOsc[i - 74], kPitchMod[i - 74], A::PitchMod, displayPitchMod, i - 74, 0.0f};
  if (i <= 85)
    return {"Out1", kOsc[i - 80], kOutF1[i - 80], A::OscOutputFilter1, displayPercentOrBlank, i - 80, 0.0f};
  if (i <= 91)
    return {"Out2", kOsc[i - 86], kOutF2[i - 86], A::OscOutputFilter2, displayPercentOrBlank, i - 86, 0.0f};
  if (i <= 97)
    return {"Raw", kOsc[i - 92], kOutRaw[i - 92], A::OscOutputRaw, displayPercentOrBlank, i - 92,
            i == 92 ? 0.25f : 0.0f};
  if (i <= 103)
    return {"Glide Time", kOsc[i - 98], kGlideTime[i - 98], A::GlideTime, displayPercent, i - 98, 0.0f};
  if (i == 104) return {"Glide", "General", "Glide Toggle", A::GlideToggle, displayOnOff, 0, 0.0f};
  if (i <= 106)
    return {"Out1", i == 105 ? "AM1" : "AM2", i == 105 ? "AM1->F1" : "AM2->F1", A::AmOutputFilter1,
            displayPercentOrBlank, i - 105, 0.0f};
  if (i <= 108)
    return {"Out2", i == 107 ? "AM1" : "AM2", i == 107 ? "AM1->F2" : "AM2->F2", A::AmOutputFilter2,
            displayPercentOrBlank, i - 107, 0.0f};
  if (i <= 110)
    return {"Raw", i == 109 ? "AM1" : "AM2", i == 109 ? "AM1->Raw" : "AM2->Raw", A::AmOutputRaw,
            displayPercentOrBlank, i - 109, 0.0f};
  if (i <= 112)
    return {"Cutoff", i == 111 ? "Flt1" : "Flt2", i == 111 ? "Cutoff1" : "Cutoff2", A::Cutoff, displayPercent,
            i - 111, 0.0f};
  if (i <= 114)
    return {"Rez", i == 113 ? "Flt1" : "Flt2", i == 113 ? "Rez1" : "Rez2", A::Resonance, displayPercent, i - 113,
            0.0f};
  if (i <= 116)
    return {"Freq.EnvMod", i == 115 ? "Flt1 EnvMod" : "Flt2 EnvMod", i == 115 ? "EnvMod1" : "EnvMod2", A::Store,
            displayPercent, i - 115, 0.0f};
  if (i <= 132) return {kSeqNoteLong[i - 117], "Seq", kSeqNoteShort[i - 117], A::SeqNote, displayNoteName, i - 117, 0.5f};
  if (i <= 148)
    return {kSeqVelLong[i - 133], "Seq", kSeqVelShort[i - 133], A::SeqVelocity, displayPercentOrOff, i - 133, 0.5f};
  if (i <= 164)
    return {kSeqLengthLong[i - 149], "Seq", kSeqLengthShort[i - 149], A::SeqLength, displayPercent, i - 149, 0.5f};
  if (i == 165) return {"Steps", "Seq", "Nsteps", A::SeqSteps, displaySteps, 0, 0.0f};
  if (i == 166) return {"Speed", "Seq", "Speed", A::SeqSpeed, displayPercent, 0, 0.0f};
  // The effect rows' own texts come from the effect object; displayPercent is a fallback.
  if (i <= 172) return {kFx1Long[i - 167], "FX1", kFx1Short[i - 167], A::EffectParam1, displayPercent, i - 167, 0.0f};
  if (i <= 178) return {kFx2Long[i - 173], "FX2", kFx2Short[i - 173], A::EffectParam2, displayPercent, i - 173, 0.0f};
  if (i <= 180)
    return {"Dry/Wet", i == 179 ? "FX1" : "FX2", i == 179 ? "FX1-DryWetMix" : "FX2-DryWetMix", A::EffectMix,
            displayPercent, i - 179, 0.5f};
  if (i == 181) return {"Fx Mode", "General", "FxSerialMode", A::EffectSerial, displayOnOff, 0, 1.0f};
  if (i == 182) return {"Fx Bypass", "General", "FxBypassMode", A::EffectBypass, displayOnOff, 0, 0.0f};
  if (i == 183) return {"Random", "Seq", "SeqRandomMode", A::SeqRandom, displayOnOff, 0, 0.0f};
  if (i <= 187) return {"Unused", "", kUnusedShort[i - 184], A::Store, displayPercent, i - 184, 1.0f};
  if (i <= 189)
    return {"Rez.EnvMod", i == 188 ? "Flt1" : "Flt2", i == 188 ? "RezMod1" : "RezMod2", A::Store, displayPercent,
            i - 188, 1.0f};
  if (i == 190) return {"DC Remove", "General", "DCRemove", A::DcRemove, displayOnOff, 0, 1.0f};
  if (i <= 192)
    return {"Sync", i == 191 ? "FX1" : "FX2", i == 191 ? "FX1-TempoSync" : "FX2-TempoSync", A::EffectTempoSync,
            displayOnOff, i - 191, 1.0f};
  if (i == 193) return {"FM Scaling", "General", "FMScaling", A::FmScaling, displayFmScaling, 0, 1.0f};
  if (i == 194) return {"Bend Range", "General", "PitchBendRange", A::BendRange, displayBendRange, 0, 0.02f};
  if (i == 195) return {"Vib. Depth", "General", "VibratoDepth", A::VibratoDepth, displayPercent, 0, 1.0f};
  if (i <= 201)
    return {"Pitch Rnd.", kOsc[i - 196], kRndPitch[i - 196], A::RandomPitch, displayPercentOrOff, i - 196, 0.0f};
  return {kUserLong[i - 202], "General", kUserShort[i - 202], A::UserSlider, displayPercent, i - 202, 1.0f};
}

constexpr ParameterInfo makeInfo(int i) {
  const Row r = row(i);
  const bool noUnit = (i >= 2 && i <= 7) || (i >= 167 && i <= 178);
  return ParameterInfo{
      static_cast<uint8_t>(i == 1 ? 7 : kNoController),  // MainLevel follows channel volume
      r.longName,
      r.groupName,
      r.shortName,
      noUnit ? "" : " ",
      r.callback,
      r.display,
      r.sub,
      isUserAssignable(i),
      r.defaultValue,
      0.0f,
      i == 194 ? 0.12f : 1.0f,  // bend range: 0..12 semitones
      i == 0 ? kVoiceStep : 0.01f,
  };
}

template <std::size_t... I>
constexpr std::array<ParameterInfo, sizeof...(I)> makeTable(std::index_sequence<I...>) {
  return {{makeInfo(static_cast<int>(I))...}};
}

}  // namespace

constinit std::array<ParameterInfo, kNumParameters> ParameterTable =
    makeTable(std::make_index_sequence<kNumParameters>{});

// clang-format on
int findParameterByShortName(const char* shortName) {
  if (shortName == nullptr) return -1;
  for (int i = 0; i < kNumParameters; ++i)
    if (std::strcmp(ParameterTable[i].shortName, shortName) == 0) return i;
  return -1;
}

uint8_t getParameterController(int index) {
  if (index < 0 || index >= kNumParameters) return kNoController;
  return std::atomic_ref<uint8_t>(ParameterTable[index].midiController).load(std::memory_order_relaxed);
}

void setParameterController(int index, uint8_t controller) {
  if (index < 0 || index >= kNumParameters) return;
  std::atomic_ref<uint8_t>(ParameterTable[index].midiController).store(controller, std::memory_order_relaxed);
}

}  // namespace morvo
