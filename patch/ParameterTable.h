#pragma once
// The static description of the 208 automatable parameters: names for the host, the
// editor and the text forms, the display function, the default and editor range, and the
// apply callback that turns a value into engine state. The rows are defined here, once, so
// that code names a parameter by its short name when compiling: param("MainLevel").
//
// The apply callbacks are members of the synthesizer object, which lives in a layer above
// this one; the table names them by id (`ApplyCallback`) and the synthesizer maps each id to
// its member.
//
// Adding a parameter: a row's number is its identity wherever a value is stored or exchanged,
// and nothing stored says which parameter a value belongs to.
// - A stored patch (Patch::save and Patch::load: program and bank chunks, ".fxp" and ".fxb"
//   files, the autosave, the preset library) is its name, then exactly kNumParameters floats in
//   row order, then the blocks (these tagged by number). Patch::load takes kNumParameters floats
//   at every format version. A row inserted in the middle hands every later stored value to its
//   neighbour. A row added at the end changes kNumParameters, so older patches lose their
//   alignment too (the first block number would be read as the new value): it needs a new
//   kFormatVersion, Patch::load reading 208 values for older versions, and the new row at its
//   default in Patch::upgrade.
// - The row number is also the host's parameter index (automation in host projects), the
//   "index:value" of patch text files, the slot in the MIDI controller map ("midicfg", two hex
//   digits per row), a user control's stored targets, a flag mask's position and a skin's tag;
//   block tags start after the last row (kFirstBlockTag), so a new row moves every block tag a
//   skin binds by number.
// So rows never move or go; a new one goes at the end, with the format step above. The program
// chunk layout test (ChunkCodecTest) pins the positions.
//
// Threads: the table is read from every thread without a lock. Only `midiController` changes
// after start-up (MIDI learn, the stored controller map); read and write it through
// getParameterController / setParameterController, which make the byte access atomic.
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "patch/Constants.h"
#include "patch/Ids.h"
#include "patch/ParameterDisplay.h"

namespace morvo {

// Apply callback slots, one per synthesizer member. Families whose members differ only by
// matrix column or route have one slot per column.
enum class ApplyCallback : uint8_t {
  Voices,       // applyVoices
  MainLevel,    // applyMainLevel
  Coarse,       // applyCoarse
  Fine,         // applyFine
  Lfo,          // applyLfo
  PhaseEnvMod,  // applyPhaseEnvMod
  Fm1,          // applyFm, source column 0 (oscillator 1)
  Fm2,
  Fm3,
  Fm4,
  Fm5,
  Fm6,
  FmRing1,           // applyFm, source column 6 (AM product 1)
  FmRing2,           // applyFm, source column 7 (AM product 2)
  PitchMod,          // applyPitchMod
  OscOutputFilter1,  // applyOscOutput into filter 1
  OscOutputFilter2,  // applyOscOutput into filter 2
  OscOutputRaw,      // applyOscOutput, raw
  GlideTime,         // applyGlideTime
  GlideToggle,       // applyGlideToggle
  AmOutputFilter1,   // applyAmOutput into filter 1
  AmOutputFilter2,   // applyAmOutput into filter 2
  AmOutputRaw,       // applyAmOutput, raw
  Cutoff,            // applyCutoff
  Resonance,         // applyResonance
  Store,             // applyStore
  SeqNote,           // applySeqNote
  SeqVelocity,       // applySeqVelocity
  SeqLength,         // applySeqLength
  SeqSteps,          // applySeqSteps
  SeqSpeed,          // applySeqSpeed
  EffectParam1,      // applyEffectParam on effect 1
  EffectParam2,      // applyEffectParam on effect 2
  EffectMix,         // applyEffectMix
  EffectSerial,      // applyEffectSerial
  EffectBypass,      // applyEffectBypass
  SeqRandom,         // applySeqRandom
  DcRemove,          // applyDcRemove
  EffectTempoSync,   // applyEffectTempoSync
  FmScaling,         // applyFmScaling
  BendRange,         // applyBendRange
  VibratoDepth,      // applyVibratoDepth
  RandomPitch,       // applyRandomPitch
  UserSlider,        // applyUserSlider
};
inline constexpr int kNumApplyCallbacks = static_cast<int>(ApplyCallback::UserSlider) + 1;

inline constexpr uint8_t kNoController = 255;

struct ParameterInfo {
  uint8_t midiController;  // 0..127, kNoController for none; see getParameterController
  const char* const longName;
  const char* const groupName;
  const char* const shortName;  // unique; the stable key for hosts, text files and skins
  const char* const unitLabel;
  const ApplyCallback applyCallback;
  const DisplayFunction displayFunction;
  const int32_t subIndex;  // member of the family, passed to the apply callback
  const bool userAssignable;
  const float defaultValue;
  const float minValue;
  const float maxValue;
  const float stepSize;
};

// The rows, as defined; the short names are the keys of param().
namespace parameter_rows {
// clang-format off
using A = ApplyCallback;

inline constexpr const char* kOsc[6] = {"Osc1", "Osc2", "Osc3", "Osc4", "Osc5", "Osc6"};

inline constexpr const char* kCoarse[6] = {"Coarse1", "Coarse2", "Coarse3", "Coarse4", "Coarse5", "Coarse6"};
inline constexpr const char* kFine[6] = {"Fine1", "Fine2", "Fine3", "Fine4", "Fine5", "Fine6"};
inline constexpr const char* kLfo[6] = {"Lfo1", "Lfo2", "Lfo3", "Lfo4", "Lfo5", "Lfo6"};
inline constexpr const char* kPhaseEnvMod[6] = {"PhaseEnvMod1", "PhaseEnvMod2", "PhaseEnvMod3",
                                                "PhaseEnvMod4", "PhaseEnvMod5", "PhaseEnvMod6"};
inline constexpr const char* kPitchMod[6] = {"PitchMod1", "PitchMod2", "PitchMod3",
                                             "PitchMod4", "PitchMod5", "PitchMod6"};
inline constexpr const char* kOutF1[6] = {"Out1->F1", "Out2->F1", "Out3->F1", "Out4->F1", "Out5->F1", "Out6->F1"};
inline constexpr const char* kOutF2[6] = {"Out1->F2", "Out2->F2", "Out3->F2", "Out4->F2", "Out5->F2", "Out6->F2"};
inline constexpr const char* kOutRaw[6] = {"Out1->Raw", "Out2->Raw", "Out3->Raw",
                                           "Out4->Raw", "Out5->Raw", "Out6->Raw"};
inline constexpr const char* kGlideTime[6] = {"GlideTime1", "GlideTime2", "GlideTime3",
                                              "GlideTime4", "GlideTime5", "GlideTime6"};
inline constexpr const char* kRndPitch[6] = {"RndPitchDepth1", "RndPitchDepth2", "RndPitchDepth3",
                                             "RndPitchDepth4", "RndPitchDepth5", "RndPitchDepth6"};

// FM matrix: source s (0..7) by modulated oscillator t (0..5).
inline constexpr const char* kFmLong[8] = {"FM1", "FM2", "FM3", "FM4", "FM5", "FM6", "FM Ring1", "FM Ring2"};
inline constexpr const char* kFmShort[8][6] = {
    {"FM1/1", "FM1/2", "FM1/3", "FM1/4", "FM1/5", "FM1/6"},
    {"FM2/1", "FM2/2", "FM2/3", "FM2/4", "FM2/5", "FM2/6"},
    {"FM3/1", "FM3/2", "FM3/3", "FM3/4", "FM3/5", "FM3/6"},
    {"FM4/1", "FM4/2", "FM4/3", "FM4/4", "FM4/5", "FM4/6"},
    {"FM5/1", "FM5/2", "FM5/3", "FM5/4", "FM5/5", "FM5/6"},
    {"FM6/1", "FM6/2", "FM6/3", "FM6/4", "FM6/5", "FM6/6"},
    {"FM Ring1/1", "FM Ring1/2", "FM Ring1/3", "FM Ring1/4", "FM Ring1/5", "FM Ring1/6"},
    {"FM Ring2/1", "FM Ring2/2", "FM Ring2/3", "FM Ring2/4", "FM Ring2/5", "FM Ring2/6"},
};
inline constexpr A kFmCallback[8] = {A::Fm1, A::Fm2, A::Fm3, A::Fm4, A::Fm5, A::Fm6, A::FmRing1, A::FmRing2};

inline constexpr const char* kSeqNoteLong[16] = {
    "Note 1", "Note 2", "Note 3", "Note 4",
    "Note 5", "Note 6", "Note 7", "Note 8",
    "Note 9", "Note 10", "Note 11", "Note 12",
    "Note 13", "Note 14", "Note 15", "Note 16"
};
inline constexpr const char* kSeqNoteShort[16] = {
    "SeqNote1", "SeqNote2", "SeqNote3", "SeqNote4",
    "SeqNote5", "SeqNote6", "SeqNote7", "SeqNote8",
    "SeqNote9", "SeqNote10", "SeqNote11", "SeqNote12",
    "SeqNote13", "SeqNote14", "SeqNote15", "SeqNote16"
};
inline constexpr const char* kSeqVelLong[16] = {
    "Vel 1", "Vel 2", "Vel 3", "Vel 4",
    "Vel 5", "Vel 6", "Vel 7", "Vel 8",
    "Vel 9", "Vel 10", "Vel 11", "Vel 12",
    "Vel 13", "Vel 14", "Vel 15", "Vel 16"
};
inline constexpr const char* kSeqVelShort[16] = {
    "SeqVel1", "SeqVel2", "SeqVel3", "SeqVel4",
    "SeqVel5", "SeqVel6", "SeqVel7", "SeqVel8",
    "SeqVel9", "SeqVel10", "SeqVel11", "SeqVel12",
    "SeqVel13", "SeqVel14", "SeqVel15", "SeqVel16"
};
inline constexpr const char* kSeqLengthLong[16] = {
    "Length 1", "Length 2", "Length 3", "Length 4",
    "Length 5", "Length 6", "Length 7", "Length 8",
    "Length 9", "Length 10", "Length 11", "Length 12",
    "Length 13", "Length 14", "Length 15", "Length 16"
};
inline constexpr const char* kSeqLengthShort[16] = {
    "SeqLength1", "SeqLength2", "SeqLength3", "SeqLength4",
    "SeqLength5", "SeqLength6", "SeqLength7", "SeqLength8",
    "SeqLength9", "SeqLength10", "SeqLength11", "SeqLength12",
    "SeqLength13", "SeqLength14", "SeqLength15", "SeqLength16"
};

inline constexpr const char* kFx1Long[6] = {"FX1-1", "FX1-2", "FX1-3", "FX1-4", "FX1-5", "FX1-6"};
inline constexpr const char* kFx1Short[6] = {"FX1-Param1", "FX1-Param2", "FX1-Param3",
                                             "FX1-Param4", "FX1-Param5", "FX1-Param6"};
inline constexpr const char* kFx2Long[6] = {"FX2-1", "FX2-2", "FX2-3", "FX2-4", "FX2-5", "FX2-6"};
inline constexpr const char* kFx2Short[6] = {"FX2-Param1", "FX2-Param2", "FX2-Param3",
                                             "FX2-Param4", "FX2-Param5", "FX2-Param6"};
inline constexpr const char* kUnusedShort[4] = {"Unused1", "Unused2", "Unused3", "Unused4"};
inline constexpr const char* kUserLong[6] = {"(User 1)", "(User 2)", "(User 3)", "(User 4)", "(User 5)", "(User 6)"};
inline constexpr const char* kUserShort[6] = {"UserSlider1", "UserSlider2", "UserSlider3",
                                              "UserSlider4", "UserSlider5", "UserSlider6"};

inline constexpr float kVoiceStep = 0.032258064f;  // 1/31: one step is one voice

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
    return {kFmLong[s], kOsc[t], kFmShort[s][t], kFmCallback[s], displayPercent, t, 0.0f};
  }
  if (i <= 79) return {"Pitch Mod.", kOsc[i - 74], kPitchMod[i - 74], A::PitchMod, displayPitchMod, i - 74, 0.0f};
  if (i <= 85)
    return {"Out1", kOsc[i - 80], kOutF1[i - 80], A::OscOutputFilter1, displayPercent, i - 80, 0.0f};
  if (i <= 91)
    return {"Out2", kOsc[i - 86], kOutF2[i - 86], A::OscOutputFilter2, displayPercent, i - 86, 0.0f};
  if (i <= 97)
    return {"Raw", kOsc[i - 92], kOutRaw[i - 92], A::OscOutputRaw, displayPercent, i - 92,
            i == 92 ? 0.25f : 0.0f};
  if (i <= 103)
    return {"Glide Time", kOsc[i - 98], kGlideTime[i - 98], A::GlideTime, displayPercent, i - 98, 0.0f};
  if (i == 104) return {"Glide", "General", "Glide Toggle", A::GlideToggle, displayOnOff, 0, 0.0f};
  if (i <= 106)
    return {"Out1", i == 105 ? "AM1" : "AM2", i == 105 ? "AM1->F1" : "AM2->F1", A::AmOutputFilter1,
            displayPercent, i - 105, 0.0f};
  if (i <= 108)
    return {"Out2", i == 107 ? "AM1" : "AM2", i == 107 ? "AM1->F2" : "AM2->F2", A::AmOutputFilter2,
            displayPercent, i - 107, 0.0f};
  if (i <= 110)
    return {"Raw", i == 109 ? "AM1" : "AM2", i == 109 ? "AM1->Raw" : "AM2->Raw", A::AmOutputRaw,
            displayPercent, i - 109, 0.0f};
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

// clang-format on
}  // namespace parameter_rows

inline constexpr std::array<ParameterInfo, kNumParameters> kParameterDefinitions =
    parameter_rows::makeTable(std::make_index_sequence<kNumParameters>{});

// The process's table: the definitions, with the controller bytes that MIDI learn rewrites.
// Indexed by parameter number; read it through parameterInfo().
extern constinit std::array<ParameterInfo, kNumParameters> ParameterTable;

// The row of a valid parameter.
inline const ParameterInfo& parameterInfo(ParamId id) {
  return ParameterTable[static_cast<std::size_t>(id.index())];
}

// The parameter with this short name, found when compiling; a name that is no parameter's
// does not compile.
consteval ParamId param(std::string_view shortName) {
  for (int32_t i = 0; i < kNumParameters; ++i)
    if (shortName == kParameterDefinitions[static_cast<std::size_t>(i)].shortName)
      return ParamId::fromIndex(i);
  throw "no parameter has this short name";
}

// UserSlider1..UserSlider6: they drive other parameters and are never driven by one, so no
// chain of user controls can loop.
constexpr bool isUserControl(ParamId id) { return id >= param("UserSlider1") && id <= param("UserSlider6"); }

// The rows that set an effect's own parameters: slot 0 (FX1) or 1 (FX2) and the effect's
// parameter 0..5; slot -1 for every other row.
struct EffectParameter {
  int slot = -1;
  int index = -1;
};
constexpr EffectParameter effectParameterOf(ParamId id) {
  if (id >= param("FX1-Param1") && id <= param("FX1-Param6"))
    return {0, id.index() - param("FX1-Param1").index()};
  if (id >= param("FX2-Param1") && id <= param("FX2-Param6"))
    return {1, id.index() - param("FX2-Param1").index()};
  return {};
}

// The parameter with this short name (exact, case-sensitive), or no parameter.
ParamId findParameterByShortName(const char* shortName);

// kNoController for no parameter.
uint8_t getParameterController(ParamId id);
void setParameterController(ParamId id, uint8_t controller);

}  // namespace morvo
