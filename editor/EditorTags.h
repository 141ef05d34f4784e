#pragma once
// Control tags: the number a skin binds each view to. 0..207 a parameter, 208..432 a data block
// of the edit patch (208 + block number), 10000 and up an editor command; 30000 and 30001 the
// standalone program's Setup and Record buttons. Tags 433..9999 name nothing. A tag becomes a
// typed id through ParamId::fromTag and BlockId::fromTag (patch/Ids.h).
//
// Threads: constants, any thread.
#include <cstdint>

#include "patch/Ids.h"

namespace morvo {

inline constexpr int32_t kFirstCommandTag = 10000;

inline constexpr bool isCommandTag(int32_t tag) { return tag >= kFirstCommandTag; }

// The command tags: every control tag of 10000 and up that the editor, its views, the skin
// generator or the standalone program name. The one table of them; nothing else writes one as a
// number.
enum CommandTag : int32_t {
  kTagTabs = 10000,
  kTagPresetName = 10001,
  kTagFirstOscWaveform = 10002,  // oscillator k = 0..5 is 10002 + k
  kTagLastOscWaveform = 10007,
  kTagMidiOut = 10023,
  kTagLearn = 10024,
  kTagAssign = 10025,
  kTagFirstSeqStep = 10026,  // radio k = 1..16 is 10025 + k
  kTagLastSeqStep = 10041,
  kTagLoadSequencer = 10042,
  kTagSaveSequencer = 10043,
  // Source k = 0..7 (the six oscillators, then the two products) of the first and of the second
  // amplitude-modulation product.
  kTagFirstRingSource1 = 10046,
  kTagFirstRingSource2 = 10054,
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
  kTagAdditiveCycle = 10081,
  kTagFirstAdditiveRadio = 10082,  // radio k = 0..5 selects ADDITIVE_SETTINGS1 + k
  kTagLastAdditiveRadio = 10087,
  kTagBankMenu = 10088,
  kTagPresetLibrary = 10089,
  kTagInfoList = 10090,
  kTagFirstAssignTarget = 10092,  // row r = 0..15 of the assignment page is 10092 + r
  kTagLastAssignTarget = 10107,
  kTagFirstAssignMin = 10108,  // the row's value at the user control's 0 end
  kTagLastAssignMin = 10123,
  kTagFirstAssignMax = 10124,  // the row's value at the user control's 1 end
  kTagLastAssignMax = 10139,
  kTagAssignClose = 10140,
  kTagAssignCloseRestore = 10141,
  kTagWebPage = 10144,
  // The standalone program's buttons; the plug-in does nothing with them.
  kTagSetup = 30000,
  kTagRecord = 30001,
};

// The sources of one amplitude-modulation product.
inline constexpr int kRingSourceCount = 8;

// The LEDs of the page tabs the editor lights.
inline constexpr int kLedFirstOscillator = 1;  // .. 6
inline constexpr int kLedFilter1 = 7;
inline constexpr int kLedFilter2 = 8;
inline constexpr int kLedSequencer = 10;
inline constexpr int kLedEffects = 11;

}  // namespace morvo
