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

// The sizes of the runs of command tags below: one tag per item, consecutive.
inline constexpr int kSeqStepCount = 16;          // the sequencer's step radios
inline constexpr int kRingSourceCount = 8;        // the sources of one amplitude-modulation product
inline constexpr int kAdditiveSpectrumCount = 6;  // ADDITIVE_SETTINGS1..6
inline constexpr int kAssignRowCount = 16;        // the rows of the assignment page

// The command tags: every control tag of 10000 and up that the editor, its views, the skin
// generator or the standalone program name. The one table of them; nothing else writes one as a
// number. The numbers are what skin files bind, so none may move: a new command takes a free
// number, and a run's last tag follows from its first and its count.
enum CommandTag : int32_t {
  kTagTabs = 10000,
  kTagPresetName = 10001,
  kTagFirstOscWaveform = 10002,  // oscillator k = 0..5 is 10002 + k
  kTagLastOscWaveform = kTagFirstOscWaveform + kOscillatorCount - 1,
  kTagMidiOut = 10023,
  kTagLearn = 10024,
  kTagAssign = 10025,
  kTagFirstSeqStep = 10026,  // radio k = 1..16 is 10025 + k
  kTagLastSeqStep = kTagFirstSeqStep + kSeqStepCount - 1,
  kTagLoadSequencer = 10042,
  kTagSaveSequencer = 10043,
  // Source k = 0..7 (the six oscillators, then the two products) of the first and of the second
  // amplitude-modulation product.
  kTagFirstRingSource1 = 10046,
  kTagFirstRingSource2 = kTagFirstRingSource1 + kRingSourceCount,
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
  kTagLastAdditiveRadio = kTagFirstAdditiveRadio + kAdditiveSpectrumCount - 1,
  kTagBankMenu = 10088,
  kTagPresetLibrary = 10089,
  kTagInfoList = 10090,
  kTagFirstAssignTarget = 10092,  // row r = 0..15 of the assignment page is 10092 + r
  kTagLastAssignTarget = kTagFirstAssignTarget + kAssignRowCount - 1,
  kTagFirstAssignMin = kTagLastAssignTarget + 1,  // the row's value at the user control's 0 end
  kTagLastAssignMin = kTagFirstAssignMin + kAssignRowCount - 1,
  kTagFirstAssignMax = kTagLastAssignMin + 1,  // the row's value at the user control's 1 end
  kTagLastAssignMax = kTagFirstAssignMax + kAssignRowCount - 1,
  kTagAssignClose = 10140,
  kTagAssignCloseRestore = 10141,
  kTagWebPage = 10144,
  // The standalone program's buttons; the plug-in does nothing with them.
  kTagSetup = 30000,
  kTagRecord = 30001,
};

// Every run ends below the next tag, so a count that grows cannot silently take a neighbour's
// number.
static_assert(kTagLastOscWaveform < kTagMidiOut);
static_assert(kTagAssign < kTagFirstSeqStep && kTagLastSeqStep < kTagLoadSequencer);
static_assert(kTagSaveSequencer < kTagFirstRingSource1);
static_assert(kTagFirstRingSource2 + kRingSourceCount - 1 < kTagBankList);
static_assert(kTagAdditiveCycle < kTagFirstAdditiveRadio && kTagLastAdditiveRadio < kTagBankMenu);
static_assert(kTagInfoList < kTagFirstAssignTarget && kTagLastAssignMax < kTagAssignClose);
static_assert(kTagWebPage < kTagSetup);

// The LEDs of the page tabs the editor lights.
inline constexpr int kLedFirstOscillator = 1;  // .. 6
inline constexpr int kLedFilter1 = 7;
inline constexpr int kLedFilter2 = 8;
inline constexpr int kLedSequencer = 10;
inline constexpr int kLedEffects = 11;

}  // namespace morvo
