/*
 * Pins down the static parameter table and its display formatters. A compact list of families is
 * expanded row by row and compared with ParameterTable. Each family is a run of consecutive rows
 * sharing printf-style names, a default, a display function and an apply callback, and the
 * families must cover all rows in order. Further tests check ranges, steps, unit labels, default
 * MIDI controllers, which rows a user may assign, and exact short-name lookup. They also check the
 * shared controller setter and the exact text each display function writes into a buffer of
 * kDisplayTextSize.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "patch/ParameterDisplay.h"
#include "patch/ParameterTable.h"

namespace morvo {
namespace {

using A = ApplyCallback;

// One family of rows: member k (1-based) of the family is row first + k - 1. Formats take
// the member number once (or not at all).
struct Family {
  // first is the table row of the family's first listed member; count is how many consecutive rows
  // follow it.
  int first, count;
  const char* longName;
  const char* groupName;
  const char* shortName;
  float defaultValue;
  // Compared by function pointer identity, not by the text it produces.
  DisplayFunction display;
  // Several unrelated families share A::Store, so the callback alone does not identify a family.
  ApplyCallback callback;
};

// Formats one name for member k. A format with no %d ignores the extra argument, which snprintf
// allows, and the result is cut at 63 characters.
std::string fmt(const char* format, int k) {
  char text[64];
  std::snprintf(text, sizeof text, format, k);
  return text;
}

// The Raw family is split into rows 92 and 93..97 because oscillator 1's Raw output defaults to
// 0.25 while oscillators 2..6 default to 0.
const Family kFamilies[] = {
    {0, 1, "Voices", "General", "Voices", 0.5f, displayVoices, A::Voices},
    {1, 1, "Main Level", "General", "MainLevel", 0.25f, displayPercent, A::MainLevel},
    {2, 6, "Freq.Coarse", "Osc%d", "Coarse%d", 0.5f, displayCoarse, A::Coarse},
    {8, 6, "Freq.Fine", "Osc%d", "Fine%d", 0.5f, displayBipolar, A::Fine},
    {14, 6, "Lfo", "Osc%d", "Lfo%d", 0.1f, displayOnOff, A::Lfo},
    {20, 6, "Phase Mod.", "Osc%d", "PhaseEnvMod%d", 0.5f, displayPhaseMod, A::PhaseEnvMod},
    {26, 6, "FM1", "Osc%d", "FM1/%d", 0.0f, displayPercent, A::Fm1},
    {32, 6, "FM2", "Osc%d", "FM2/%d", 0.0f, displayPercent, A::Fm2},
    {38, 6, "FM3", "Osc%d", "FM3/%d", 0.0f, displayPercent, A::Fm3},
    {44, 6, "FM4", "Osc%d", "FM4/%d", 0.0f, displayPercent, A::Fm4},
    {50, 6, "FM5", "Osc%d", "FM5/%d", 0.0f, displayPercent, A::Fm5},
    {56, 6, "FM6", "Osc%d", "FM6/%d", 0.0f, displayPercent, A::Fm6},
    {62, 6, "FM Ring1", "Osc%d", "FM Ring1/%d", 0.0f, displayPercent, A::FmRing1},
    {68, 6, "FM Ring2", "Osc%d", "FM Ring2/%d", 0.0f, displayPercent, A::FmRing2},
    {74, 6, "Pitch Mod.", "Osc%d", "PitchMod%d", 0.0f, displayPitchMod, A::PitchMod},
    {80, 6, "Out1", "Osc%d", "Out%d->F1", 0.0f, displayPercent, A::OscOutputFilter1},
    {86, 6, "Out2", "Osc%d", "Out%d->F2", 0.0f, displayPercent, A::OscOutputFilter2},
    {92, 1, "Raw", "Osc%d", "Out%d->Raw", 0.25f, displayPercent, A::OscOutputRaw},
    {93, 5, "Raw", "Osc%d", "Out%d->Raw", 0.0f, displayPercent, A::OscOutputRaw},  // members 2..6
    {98, 6, "Glide Time", "Osc%d", "GlideTime%d", 0.0f, displayPercent, A::GlideTime},
    {104, 1, "Glide", "General", "Glide Toggle", 0.0f, displayOnOff, A::GlideToggle},
    {105, 2, "Out1", "AM%d", "AM%d->F1", 0.0f, displayPercent, A::AmOutputFilter1},
    {107, 2, "Out2", "AM%d", "AM%d->F2", 0.0f, displayPercent, A::AmOutputFilter2},
    {109, 2, "Raw", "AM%d", "AM%d->Raw", 0.0f, displayPercent, A::AmOutputRaw},
    {111, 2, "Cutoff", "Flt%d", "Cutoff%d", 0.0f, displayPercent, A::Cutoff},
    {113, 2, "Rez", "Flt%d", "Rez%d", 0.0f, displayPercent, A::Resonance},
    {115, 2, "Freq.EnvMod", "Flt%d EnvMod", "EnvMod%d", 0.0f, displayPercent, A::Store},
    {117, 16, "Note %d", "Seq", "SeqNote%d", 0.5f, displayNoteName, A::SeqNote},
    {133, 16, "Vel %d", "Seq", "SeqVel%d", 0.5f, displayPercentOrOff, A::SeqVelocity},
    {149, 16, "Length %d", "Seq", "SeqLength%d", 0.5f, displayPercent, A::SeqLength},
    {165, 1, "Steps", "Seq", "Nsteps", 0.0f, displaySteps, A::SeqSteps},
    {166, 1, "Speed", "Seq", "Speed", 0.0f, displayPercent, A::SeqSpeed},
    {167, 6, "FX1-%d", "FX1", "FX1-Param%d", 0.0f, displayPercent, A::EffectParam1},
    {173, 6, "FX2-%d", "FX2", "FX2-Param%d", 0.0f, displayPercent, A::EffectParam2},
    {179, 2, "Dry/Wet", "FX%d", "FX%d-DryWetMix", 0.5f, displayPercent, A::EffectMix},
    {181, 1, "Fx Mode", "General", "FxSerialMode", 1.0f, displayOnOff, A::EffectSerial},
    {182, 1, "Fx Bypass", "General", "FxBypassMode", 0.0f, displayOnOff, A::EffectBypass},
    {183, 1, "Random", "Seq", "SeqRandomMode", 0.0f, displayOnOff, A::SeqRandom},
    {184, 4, "Unused", "", "Unused%d", 1.0f, displayPercent, A::Store},
    {188, 2, "Rez.EnvMod", "Flt%d", "RezMod%d", 1.0f, displayPercent, A::Store},
    {190, 1, "DC Remove", "General", "DCRemove", 1.0f, displayOnOff, A::DcRemove},
    {191, 2, "Sync", "FX%d", "FX%d-TempoSync", 1.0f, displayOnOff, A::EffectTempoSync},
    {193, 1, "FM Scaling", "General", "FMScaling", 1.0f, displayFmScaling, A::FmScaling},
    {194, 1, "Bend Range", "General", "PitchBendRange", 0.02f, displayBendRange, A::BendRange},
    {195, 1, "Vib. Depth", "General", "VibratoDepth", 1.0f, displayPercent, A::VibratoDepth},
    {196, 6, "Pitch Rnd.", "Osc%d", "RndPitchDepth%d", 0.0f, displayPercentOrOff, A::RandomPitch},
    {202, 6, "(User %d)", "General", "UserSlider%d", 1.0f, displayPercent, A::UserSlider},
};

TEST(ParameterTable, EveryRowMatchesItsFamily) {
  int covered = 0;
  for (const Family& f : kFamilies) {
    // Rows 93..97 are members 2..6 of the Raw family.
    const int firstMember = f.first == 93 ? 2 : 1;
    for (int m = 0; m < f.count; ++m) {
      // i is the table row; k is the 1-based member number that the formats and subIndex use.
      const int i = f.first + m, k = firstMember + m;
      const ParameterInfo& p = ParameterTable[i];
      SCOPED_TRACE("parameter " + std::to_string(i));
      // covered counts the rows already seen, so any gap or overlap between families makes it
      // differ from i.
      EXPECT_EQ(covered, i) << "families must cover the rows in order";
      EXPECT_EQ(fmt(f.longName, k), p.longName);
      EXPECT_EQ(fmt(f.groupName, k), p.groupName);
      EXPECT_EQ(fmt(f.shortName, k), p.shortName);
      EXPECT_EQ(f.defaultValue, p.defaultValue);
      EXPECT_EQ(f.display, p.displayFunction);
      EXPECT_EQ(f.callback, p.applyCallback);
      // subIndex is the 0-based member number; for row 95, Raw member 4, it must be 3.
      EXPECT_EQ(k - 1, p.subIndex);
      ++covered;
    }
  }
  // Ending exactly at kNumParameters proves that no row is left unlisted after the last family.
  EXPECT_EQ(kNumParameters, covered);
}

TEST(ParameterTable, RangesStepsLabelsControllersAndAssignability) {
  for (int i = 0; i < kNumParameters; ++i) {
    const ParameterInfo& p = ParameterTable[i];
    SCOPED_TRACE("parameter " + std::to_string(i));
    EXPECT_EQ(0.0f, p.minValue);
    // Row 194 is PitchBendRange, whose maximum is 0.12; every other row spans 0..1.
    EXPECT_EQ(i == 194 ? 0.12f : 1.0f, p.maxValue);
    // Row 0, Voices, steps by the float nearest 1/31; all other rows step by 0.01.
    EXPECT_EQ(i == 0 ? 0.032258064f : 0.01f, p.stepSize);
    // The coarse tuning rows 2..7 and the twelve effect parameter rows 167..178 carry an empty
    // unit label; all other rows carry a single space.
    const bool noUnit = (i >= 2 && i <= 7) || (i >= 167 && i <= 178);
    EXPECT_STREQ(noUnit ? "" : " ", p.unitLabel);
    // Only MainLevel, row 1, starts with controller 7; every other row reports 255.
    EXPECT_EQ(i == 1 ? 7 : 255, getParameterController(ParamId::fromIndex(i)));
    // Rows a user may not assign: Voices, the Lfo switches 14..19, rows 181..193 from Fx Mode
    // through FM Scaling, and the six user sliders 202..207.
    const bool locked = i == 0 || (i >= 14 && i <= 19) || (i >= 181 && i <= 193) || i >= 202;
    EXPECT_EQ(!locked, p.userAssignable);
  }
  // One voice per step: 31 steps reach the top exactly.
  EXPECT_EQ(1.0f, ParameterTable[0].stepSize * 31.0f);
}

// Short names are the lookup key. Each must be unique, must resolve back to its own row, and must
// fit in 14 characters.
TEST(ParameterTable, ShortNamesAreUniqueKeys) {
  std::set<std::string> seen;
  for (int i = 0; i < kNumParameters; ++i) {
    EXPECT_TRUE(seen.insert(ParameterTable[i].shortName).second) << ParameterTable[i].shortName;
    EXPECT_EQ(ParamId::fromIndex(i), findParameterByShortName(ParameterTable[i].shortName));
    EXPECT_LE(std::strlen(ParameterTable[i].shortName), 14u) << "hosts get at most 14 characters";
  }
  EXPECT_EQ(36, findParameterByShortName("FM2/5").index());  // oscillator 2 modulates oscillator 5
  EXPECT_EQ(62, findParameterByShortName("FM Ring1/1").index());
  EXPECT_EQ(104, findParameterByShortName("Glide Toggle").index());
  // Lookup is case-sensitive and needs the whole name: a lower-case form or a prefix finds
  // nothing, and nullptr yields the invalid id.
  EXPECT_EQ(ParamId(), findParameterByShortName("glide toggle"));
  EXPECT_EQ(ParamId(), findParameterByShortName("Glide"));
  EXPECT_EQ(ParamId(), findParameterByShortName(nullptr));
}

// The controller is stored in the shared table row, so setting it through the id changes
// ParameterTable[20].midiController. Because later tests see this global state, the test resets it
// to kNoController.
TEST(ParameterTable, ControllerIsSharedAndBoundsChecked) {
  const ParamId p = ParamId::fromIndex(20);
  setParameterController(p, 74);
  EXPECT_EQ(74, getParameterController(p));
  EXPECT_EQ(74, ParameterTable[20].midiController);
  setParameterController(p, kNoController);
  EXPECT_EQ(kNoController, getParameterController(p));
  // The setter ignores out-of-range ids, and the getter reads them back as kNoController.
  setParameterController(ParamId::fromIndex(-1), 3);
  setParameterController(ParamId::fromIndex(kNumParameters), 3);
  EXPECT_EQ(kNoController, getParameterController(ParamId::fromIndex(-1)));
  EXPECT_EQ(kNoController, getParameterController(ParamId::fromIndex(kNumParameters)));
}

// Holds one expected text for one display function and one input; name only labels failures.
struct DisplayCase {
  DisplayFunction function;
  const char* name;
  float value;
  const char* text;
};

// Non-finite inputs used to check that every formatter still produces an in-range text.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Percent truncates value * 100, so 0.29f reads 029, and percentOrOff shows OFF below 0.01.
// Bipolar maps 0..1 to -99..+99 and coarse maps it to -48..+48, both signed. Voices goes 01..32 in
// steps of 1/31. Note names span C0..C8 at 96 steps, so 0.51 * 96 = 48.96 stays C4 while 0.52 * 96
// = 49.92 reaches C#4. PitchMod scales by 96 and shows OFF for 0.005, which gives 0.48. PhaseMod
// shows RND above 0.99, and only exactly 1.0 gives DX7.
const DisplayCase kDisplayCases[] = {
    {displayPercent, "percent", 0.0f, "000"},
    {displayPercent, "percent", 0.25f, "025"},
    {displayPercent, "percent", 1.0f, "100"},
    // Single precision: these products fall just below the integer.
    {displayPercent, "percent", 0.53f, "052"},
    {displayPercent, "percent", 0.29f, "029"},
    {displayPercentOrOff, "percentOrOff", 0.0099f, "OFF"},
    {displayPercentOrOff, "percentOrOff", 0.5f, "050"},
    {displayOnOff, "onOff", 0.5f, "ON"},
    {displayOnOff, "onOff", 0.3f, "OFF"},
    {displayBipolar, "bipolar", 0.0f, "-99"},
    {displayBipolar, "bipolar", 0.5f, "+0"},
    {displayBipolar, "bipolar", 1.0f, "+99"},
    {displayCoarse, "coarse", 0.0f, "-48"},
    {displayCoarse, "coarse", 0.5f, "+0"},
    {displayCoarse, "coarse", 0.49f, "+0"},  // toward zero, not floor
    {displayCoarse, "coarse", 1.0f, "+48"},
    {displayVoices, "voices", 0.0f, "01"},
    {displayVoices, "voices", 0.032258064f, "02"},
    {displayVoices, "voices", 0.5f, "16"},
    {displayVoices, "voices", 1.0f, "32"},
    {displaySteps, "steps", 0.5f, "08"},
    {displaySteps, "steps", 1.0f, "16"},
    {displayPitchMod, "pitchMod", 0.005f, "OFF"},
    {displayPitchMod, "pitchMod", 0.5f, "048"},
    {displayPitchMod, "pitchMod", 1.0f, "096"},
    {displayNoteName, "noteName", 0.0f, "C0"},
    {displayNoteName, "noteName", 0.25f, "C2"},
    {displayNoteName, "noteName", 0.5f, "C4"},
    {displayNoteName, "noteName", 0.51f, "C4"},
    {displayNoteName, "noteName", 0.52f, "C#4"},
    {displayNoteName, "noteName", 1.0f, "C8"},
    {displayPhaseMod, "phaseMod", 0.5f, "050"},
    {displayPhaseMod, "phaseMod", 0.99f, "099"},
    {displayPhaseMod, "phaseMod", 0.991f, "RND"},
    {displayFmScaling, "fmScaling", 1.0f, "DX7"},
    {displayFmScaling, "fmScaling", 0.99999994f, "LIN"},
    {displayFmScaling, "fmScaling", 0.0f, "LIN"},
    {displayBendRange, "bendRange", 0.005f, "00"},
    {displayBendRange, "bendRange", 0.02f, "02"},
    {displayBendRange, "bendRange", 0.12f, "12"},
    // Stored values may lie outside 0..1: shown as the nearest end, never past the buffer.
    {displayPercent, "percent", 1e6f, "100"},
    {displayPercent, "percent", -3.0f, "000"},
    {displayPercent, "percent", kNaN, "000"},
    {displayBipolar, "bipolar", -kInf, "-99"},
    {displayCoarse, "coarse", 1e9f, "+48"},
    {displayVoices, "voices", kNaN, "01"},
    {displayPitchMod, "pitchMod", 1e30f, "096"},
    {displayNoteName, "noteName", -1e30f, "C0"},
    {displayNoteName, "noteName", kNaN, "C0"},
    {displayPhaseMod, "phaseMod", kNaN, "000"},
    {displayPhaseMod, "phaseMod", -kInf, "000"},
    {displayBendRange, "bendRange", 5.0f, "100"},
};

// Every case gets a fresh heap buffer of exactly kDisplayTextSize bytes.
TEST(ParameterDisplay, Texts) {
  for (const DisplayCase& c : kDisplayCases) {
    // Exactly the promised buffer, so a longer text shows up under the address sanitizer.
    char* text = new char[kDisplayTextSize];
    // The function must write a terminated string; STREQ compares up to that terminator.
    c.function(c.value, text);
    EXPECT_STREQ(c.text, text) << c.name << "(" << c.value << ")";
    delete[] text;
  }
}

// Every row's default must format to 2 or 3 characters, so a change to a default or formatter that
// widens the text fails here.
TEST(ParameterDisplay, EveryRowsDefaultHasAShortText) {
  for (const ParameterInfo& p : ParameterTable) {
    char text[kDisplayTextSize];
    p.displayFunction(p.defaultValue, text);
    EXPECT_GE(std::strlen(text), 2u) << p.shortName;
    EXPECT_LE(std::strlen(text), 3u) << p.shortName;
  }
}

}  // namespace
}  // namespace morvo
