#pragma once
// Control tags: the number a skin binds each view to. 0..207 a parameter, 208..432 a data block
// of the edit patch (208 + block number), 10000 and up an editor command; 30000 and 30001 the
// standalone program's Setup and Record buttons. Tags 433..9999 name nothing.
//
// Threads: constants, any thread.
#include <cstdint>

#include "patch/Constants.h"

namespace morvo {

inline constexpr int32_t kFirstBlockTag = kNumParameters;
inline constexpr int32_t kLastBlockTag = kFirstBlockTag + kNumBlocks - 1;
inline constexpr int32_t kFirstCommandTag = 10000;

inline constexpr bool isParameterTag(int32_t tag) { return tag >= 0 && tag < kNumParameters; }
inline constexpr bool isBlockTag(int32_t tag) { return tag >= kFirstBlockTag && tag <= kLastBlockTag; }
inline constexpr bool isCommandTag(int32_t tag) { return tag >= kFirstCommandTag; }
inline constexpr int32_t blockOfTag(int32_t tag) { return tag - kFirstBlockTag; }
inline constexpr int32_t tagOfBlock(int32_t block) { return kFirstBlockTag + block; }

// The command tags the editor itself knows.
enum CommandTag : int32_t {
  kTagTabs = 10000,
  kTagPresetName = 10001,
  kTagMidiOut = 10023,
  kTagLearn = 10024,
  kTagAssign = 10025,
  kTagFirstSeqStep = 10026,  // radio k = 1..16 is 10025 + k
  kTagLastSeqStep = 10041,
  kTagLoadSequencer = 10042,
  kTagSaveSequencer = 10043,
  kTagBankList = 10062,
  kTagSwapEffects = 10064,
  kTagLoadEffect1 = 10065,
  kTagLoadEffect2 = 10066,
  kTagSaveEffect1 = 10067,
  kTagSaveEffect2 = 10068,
  kTagEffect1Sync = 10069,
  kTagEffect2Sync = 10070,
  kTagPopupKeep = 10071,
  kTagPopupRestore = 10072,
  kTagRatioMode = 10073,
  kTagFixedMode = 10074,
  kTagRatioDisplay = 10075,
  kTagPitchDisplay = 10076,
  kTagLoadAdditive = 10077,
  kTagSaveAdditive = 10078,
  kTagAdditiveFromWav = 10079,
  kTagAdditiveView = 10080,
  kTagFirstAdditiveRadio = 10082,  // radio k = 0..5 selects additive block 184 + k
  kTagLastAdditiveRadio = 10087,
  kTagBankMenu = 10088,
  kTagAssignClose = 10140,
  kTagAssignCloseRestore = 10141,
  kTagWebPage = 10144,
};

// The parameters and blocks the editor's commands, mirrors, tab lights and GUI state follow
// (keys and short names as the skin writes them).
inline constexpr int32_t kParamSeqSteps = 165;          // "Nsteps"
inline constexpr int32_t kParamFirstEffect1 = 167;      // "FX1-Param1" .. "FX1-Param6"
inline constexpr int32_t kParamFirstEffect2 = 173;      // "FX2-Param1" .. "FX2-Param6"
inline constexpr int32_t kParamEffect1Mix = 179;        // "FX1-DryWetMix"
inline constexpr int32_t kParamEffect2Mix = 180;        // "FX2-DryWetMix"
inline constexpr int32_t kParamEffect1Sync = 191;       // "FX1-TempoSync"
inline constexpr int32_t kParamEffect2Sync = 192;       // "FX2-TempoSync"
inline constexpr int32_t kParamFirstUserControl = 202;  // "UserSlider1" .. "UserSlider6"
inline constexpr int32_t kParamLastUserControl = 207;
inline constexpr int32_t kBlockFirstOscEnv = 0;      // "OSC1_ENV" .. "OSC6_ENV"
inline constexpr int32_t kBlockFirstOscKs = 18;      // "OSC1_KS" ..
inline constexpr int32_t kBlockFirstOscVs = 84;      // "OSC1_VS" ..
inline constexpr int32_t kBlockFirstShape = 128;     // "OSC1_SHAPE_ID" .. "OSC6_SHAPE_ID"
inline constexpr int32_t kBlockFilter1Mode = 134;    // "FLT1_MODE"
inline constexpr int32_t kBlockFilter2Mode = 135;    // "FLT2_MODE"
inline constexpr int32_t kBlockEffect1Type = 140;    // "FX1_TYPE"
inline constexpr int32_t kBlockEffect2Type = 141;    // "FX2_TYPE"
inline constexpr int32_t kBlockUserAssign = 144;     // "USER_CONTROLS_ASSIGNMENT"
inline constexpr int32_t kBlockFirstAdditive = 184;  // "ADDITIVE_SETTINGS1" .. 6
inline constexpr int kNumOscillators = 6;

// The LEDs of the page tabs the editor lights.
inline constexpr int kLedFirstOscillator = 1;  // .. 6
inline constexpr int kLedFilter1 = 7;
inline constexpr int kLedFilter2 = 8;
inline constexpr int kLedSequencer = 10;
inline constexpr int kLedEffects = 11;

}  // namespace morvo
