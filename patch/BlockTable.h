/*
 * Holds the compile-time description of every patch block and the lookups over it. The block_rows
 * helpers turn a short argument list into a full BlockEntry, fixing the sizes and callback for
 * that kind of row. An immediately invoked lambda strings those rows into blockTable in
 * block-number order. blockEntry() reads a row by number, block() turns a key into a BlockId
 * during compilation, and findBlockByKey() does the same at run time. Nothing here changes after
 * compilation, so no lookup needs state or setup.
 */
#pragma once
// The 225 data blocks of a patch, defined once: each block's key (skins and the editor's
// layout name blocks by it), its kind and sizes (what the patch builds for it) and the slot of
// its change callback. Code names a block by its key when compiling: block("FX1_TYPE").
//
// The callbacks are members of the synthesizer object in a layer above; the table names them
// by slot and the synthesizer maps each slot to its member.
//
// Threads: constant, read from every thread without a lock.
#include <array>
#include <cstdint>
#include <string_view>

#include "patch/Constants.h"
#include "patch/Ids.h"
#include "patch/ParameterTable.h"

namespace morvo {

// The value of each enumerator is the callback's slot number, stored in one byte per row. A row's
// kind does not fix its callback: Curve rows built by curve() get RenderCurveTable, while those
// built by waveshaper() get OnWaveshapeChanged, so dispatch must read changeCallback, not kind.
enum class BlockCallback : uint8_t {
  // Used by every envelope() row and by the plain rows of kinds UserAssign, UserLabel, Author,
  // Comment, Int and PresetCategory.
  None,                 // nothing runs (envelopes, texts, user assignments, the plain integer)
  // Set by curve() for every row it builds.
  RenderCurveTable,     // renderCurveTable: the 153 scaling curves
  // Set only by waveshaper(), which the table uses for blocks 122 to 127.
  OnWaveshapeChanged,   // onWaveshapeChanged: the waveshaper curves
  // Blocks 128 to 133, all of kind ShapeId.
  OnShapeIdChanged,     // onShapeIdChanged: the oscillator wave names
  // Used by the FilterMode, AmSources and FixedPitch rows and by every flagMask() row.
  IgnoreBlockChange,    // ignoreBlockChange: values read where they are used
  // Blocks 140 and 141.
  OnEffectTypeChanged,  // onEffectTypeChanged: the effect types
  // Block 145 only.
  OnTuningChanged,      // onTuningChanged: the tuning scale
  // Blocks 184 to 189.
  OnAdditiveChanged,    // onAdditiveChanged: the additive spectra
};
// Counts slots as the last enumerator's value plus one: OnAdditiveChanged is 7, giving 8. An
// enumerator added after it leaves this count short unless the expression is moved to the new last
// one.
inline constexpr int kNumBlockCallbacks = static_cast<int>(BlockCallback::OnAdditiveChanged) + 1;

// The class the patch builds for a block.
enum class BlockKind : uint8_t {
  // Rows from envelope(): blocks 0 to 17, 108, 109, 167, 200 to 205, 213 and 214, each holding 128
  // points.
  Envelope,
  // Rows from both curve() and waveshaper(), each holding 8 points and starting with one segment.
  Curve,
  // One block per oscillator, numbers 128 to 133.
  ShapeId,
  // Blocks 134 and 135, one per filter.
  FilterMode,
  // FX1_TYPE and FX2_TYPE, blocks 140 and 141.
  EffectType,
  // Blocks 142 and 143.
  AmSources,
  // Block 144 only.
  UserAssign,
  // Block 145 only, the sole row with OnTuningChanged.
  TuningScale,
  // Blocks 156 to 161, six label rows.
  UserLabel,
  // Block 162 only.
  Author,
  // Blocks 163 to 166.
  Comment,
  // Block 168 only, whose display and group names are both "unused".
  Int,
  // Blocks 184 to 189, one per oscillator.
  Additive,
  // Block 190 only.
  FixedPitch,
  // Blocks 191 to 193, the only rows whose firstParameter is set.
  FlagMask,
  // Block 212 only.
  PresetCategory,
};

// One row of the table. Fields a kind does not use are zero, or empty for firstParameter. The
// block_rows helpers brace-initialise rows by position, and capacity, segments and presetShape are
// all int32_t. Reordering those fields would therefore still compile while swapping their meanings
// in every row.
struct BlockEntry {
  // Must be unique: block() stops at the first match, so a later row with a repeated key could
  // never be reached by key.
  const char* key;
  BlockKind kind;
  // Chosen by the helper that built the row, not derived from kind.
  BlockCallback changeCallback;
  // Values in the table: 128 for envelopes, 8 for curves, 48, 18 and 6 for the three flag masks, 0
  // for every plain row.
  int32_t capacity;        // envelopes and curves: points held; flag masks: flags
  // Values in the table: 5 for OSCn_ENV and FLTn_ENV, 4 for every other envelope, 1 for every
  // curve, 0 otherwise.
  int32_t segments;        // envelopes and curves: segments of a new block
  // The table uses 0 for OSCn_ENV and FLTn_ENV, 1 for the OSCn_PITCHENV and GLOBAL_PITCH_ENV rows,
  // and 3 for the WSENV, PHASE_ENV and REZENV rows; other kinds hold 0.
  int32_t presetShape;     // envelopes: the preset shape of a new block
  // 1.0 for most curves and for every waveshaper; 0.5 for the pan curves 136 to 139 and the detune
  // curves 219 to 224; 0 for every other kind.
  float level;             // curves: the level of a new block
  ParamId firstParameter;  // flag masks: the parameter of the first flag
  // Per-row label, not used for lookup; block 168 carries "unused".
  const char* displayName;
  // Shared by many rows: "Level", for instance, groups blocks 18 to 23 with 84 to 89.
  const char* groupName;
};

namespace block_rows {
using C = BlockCallback;
using K = BlockKind;

// Builds an envelope row with 128 points and no callback. For example, envelope("OSC1_ENV", 5, 0,
// ...) gives capacity 128, segments 5, presetShape 0 and level 0.
constexpr BlockEntry envelope(const char* key, int32_t segments, int32_t shape, const char* name,
                              const char* group) {
  return {key, K::Envelope, C::None, 128, segments, shape, 0.0f, {}, name, group};
}
// Builds a curve row of 8 points and one segment that triggers RenderCurveTable; only the level
// varies, 1.0 or 0.5 in the table.
constexpr BlockEntry curve(const char* key, float level, const char* name, const char* group) {
  return {key, K::Curve, C::RenderCurveTable, 8, 1, 0, level, {}, name, group};
}
// Same sizes as curve(), but with level fixed at 1.0 and the OnWaveshapeChanged callback.
// Waveshaper rows are therefore of Curve kind yet route to a different slot.
constexpr BlockEntry waveshaper(const char* key, const char* name, const char* group) {
  return {key, K::Curve, C::OnWaveshapeChanged, 8, 1, 0, 1.0f, {}, name, group};
}
// Stores the flag count in capacity along with the first flag's parameter; for block 191 that is
// 48 flags from param("FM1/1"). Segments, shape and level stay 0.
constexpr BlockEntry flagMask(const char* key, int32_t flags, ParamId first, const char* name,
                              const char* group) {
  return {key, K::FlagMask, C::IgnoreBlockChange, flags, 0, 0, 0.0f, first, name, group};
}
// For kinds with no sizes: every numeric field is zero and firstParameter is empty. The caller
// names kind and callback, e.g. EffectType with OnEffectTypeChanged for block 140.
constexpr BlockEntry plain(const char* key, BlockKind kind, BlockCallback callback, const char* name,
                           const char* group) {
  return {key, kind, callback, 0, 0, 0, 0.0f, {}, name, group};
}
}  // namespace block_rows

// Indexed by block number 0..224; read it through blockEntry().
// clang-format off
inline constexpr std::array<BlockEntry, kNumBlocks> blockTable = [] {
  using namespace block_rows;
  // Rows must stay in block-number order because a row's position is its number; the trailing
  // comments record it. More rows than kNumBlocks would not compile, and fewer would leave the
  // trailing rows value-initialised with null keys. As an inline constexpr variable, one table
  // serves every translation unit.
  return std::array<BlockEntry, kNumBlocks>{{
    envelope("OSC1_ENV", 5, 0, "Osc1 Level", "Osc Level"),  // 0
    envelope("OSC2_ENV", 5, 0, "Osc2 Level", "Osc Level"),  // 1
    envelope("OSC3_ENV", 5, 0, "Osc3 Level", "Osc Level"),  // 2
    envelope("OSC4_ENV", 5, 0, "Osc4 Level", "Osc Level"),  // 3
    envelope("OSC5_ENV", 5, 0, "Osc5 Level", "Osc Level"),  // 4
    envelope("OSC6_ENV", 5, 0, "Osc6 Level", "Osc Level"),  // 5
    envelope("OSC1_WSENV", 4, 3, "Osc1 WS Env", "WS Amount"),  // 6
    envelope("OSC2_WSENV", 4, 3, "Osc2 WS Env", "WS Amount"),  // 7
    envelope("OSC3_WSENV", 4, 3, "Osc3 WS Env", "WS Amount"),  // 8
    envelope("OSC4_WSENV", 4, 3, "Osc4 WS Env", "WS Amount"),  // 9
    envelope("OSC5_WSENV", 4, 3, "Osc5 WS Env", "WS Amount"),  // 10
    envelope("OSC6_WSENV", 4, 3, "Osc6 WS Env", "WS Amount"),  // 11
    envelope("OSC1_PITCHENV", 4, 1, "Osc1 Pitch", "Osc Pitch"),  // 12
    envelope("OSC2_PITCHENV", 4, 1, "Osc2 Pitch", "Osc Pitch"),  // 13
    envelope("OSC3_PITCHENV", 4, 1, "Osc3 Pitch", "Osc Pitch"),  // 14
    envelope("OSC4_PITCHENV", 4, 1, "Osc4 Pitch", "Osc Pitch"),  // 15
    envelope("OSC5_PITCHENV", 4, 1, "Osc5 Pitch", "Osc Pitch"),  // 16
    envelope("OSC6_PITCHENV", 4, 1, "Osc6 Pitch", "Osc Pitch"),  // 17
    curve("OSC1_KS", 1.0f, "Osc1 KT Level", "Level"),  // 18
    curve("OSC2_KS", 1.0f, "Osc2 KT Level", "Level"),  // 19
    curve("OSC3_KS", 1.0f, "Osc3 KT Level", "Level"),  // 20
    curve("OSC4_KS", 1.0f, "Osc4 KT Level", "Level"),  // 21
    curve("OSC5_KS", 1.0f, "Osc5 KT Level", "Level"),  // 22
    curve("OSC6_KS", 1.0f, "Osc6 KT Level", "Level"),  // 23
    curve("OSC1_KT", 1.0f, "Osc1 KT Time", "Time"),  // 24
    curve("OSC2_KT", 1.0f, "Osc2 KT Time", "Time"),  // 25
    curve("OSC3_KT", 1.0f, "Osc3 KT Time", "Time"),  // 26
    curve("OSC4_KT", 1.0f, "Osc4 KT Time", "Time"),  // 27
    curve("OSC5_KT", 1.0f, "Osc5 KT Time", "Time"),  // 28
    curve("OSC6_KT", 1.0f, "Osc6 KT Time", "Time"),  // 29
    curve("OSC1_KS_WS", 1.0f, "Osc1 KT WS Level", "WS Amount"),  // 30
    curve("OSC2_KS_WS", 1.0f, "Osc2 KT WS Level", "WS Amount"),  // 31
    curve("OSC3_KS_WS", 1.0f, "Osc3 KT WS Level", "WS Amount"),  // 32
    curve("OSC4_KS_WS", 1.0f, "Osc4 KT WS Level", "WS Amount"),  // 33
    curve("OSC5_KS_WS", 1.0f, "Osc5 KT WS Level", "WS Amount"),  // 34
    curve("OSC6_KS_WS", 1.0f, "Osc6 KT WS Level", "WS Amount"),  // 35
    curve("OSC1_KT_WS", 1.0f, "Osc1 KT WS Time", "WS Time"),  // 36
    curve("OSC2_KT_WS", 1.0f, "Osc2 KT WS Time", "WS Time"),  // 37
    curve("OSC3_KT_WS", 1.0f, "Osc3 KT WS Time", "WS Time"),  // 38
    curve("OSC4_KT_WS", 1.0f, "Osc4 KT WS Time", "WS Time"),  // 39
    curve("OSC5_KT_WS", 1.0f, "Osc5 KT WS Time", "WS Time"),  // 40
    curve("OSC6_KT_WS", 1.0f, "Osc6 KT WS Time", "WS Time"),  // 41
    curve("OSC1_VS_PITCHENV", 1.0f, "Osc1 VS Pitch Env Level", "Pitch Env. Level"),  // 42
    curve("OSC2_VS_PITCHENV", 1.0f, "Osc2 VS Pitch Env Level", "Pitch Env. Level"),  // 43
    curve("OSC3_VS_PITCHENV", 1.0f, "Osc3 VS Pitch Env Level", "Pitch Env. Level"),  // 44
    curve("OSC4_VS_PITCHENV", 1.0f, "Osc4 VS Pitch Env Level", "Pitch Env. Level"),  // 45
    curve("OSC5_VS_PITCHENV", 1.0f, "Osc5 VS Pitch Env Level", "Pitch Env. Level"),  // 46
    curve("OSC6_VS_PITCHENV", 1.0f, "Osc6 VS Pitch Env Level", "Pitch Env. Level"),  // 47
    curve("OSC1_VT_PITCHENV", 1.0f, "Osc1 VS Pitch Env Time", "Pitch Env. Time"),  // 48
    curve("OSC2_VT_PITCHENV", 1.0f, "Osc2 VS Pitch Env Time", "Pitch Env. Time"),  // 49
    curve("OSC3_VT_PITCHENV", 1.0f, "Osc3 VS Pitch Env Time", "Pitch Env. Time"),  // 50
    curve("OSC4_VT_PITCHENV", 1.0f, "Osc4 VS Pitch Env Time", "Pitch Env. Time"),  // 51
    curve("OSC5_VT_PITCHENV", 1.0f, "Osc5 VS Pitch Env Time", "Pitch Env. Time"),  // 52
    curve("OSC6_VT_PITCHENV", 1.0f, "Osc6 VS Pitch Env Time", "Pitch Env. Time"),  // 53
    curve("OSC1_KS_PITCHENV", 1.0f, "Osc1 KT Pitch Env Level", "Pitch Env. Level"),  // 54
    curve("OSC2_KS_PITCHENV", 1.0f, "Osc2 KT Pitch Env Level", "Pitch Env. Level"),  // 55
    curve("OSC3_KS_PITCHENV", 1.0f, "Osc3 KT Pitch Env Level", "Pitch Env. Level"),  // 56
    curve("OSC4_KS_PITCHENV", 1.0f, "Osc4 KT Pitch Env Level", "Pitch Env. Level"),  // 57
    curve("OSC5_KS_PITCHENV", 1.0f, "Osc5 KT Pitch Env Level", "Pitch Env. Level"),  // 58
    curve("OSC6_KS_PITCHENV", 1.0f, "Osc6 KT Pitch Env Level", "Pitch Env. Level"),  // 59
    curve("OSC1_KT_PITCHENV", 1.0f, "Osc1 KT Pitch Env Time", "Pitch Env. Time"),  // 60
    curve("OSC2_KT_PITCHENV", 1.0f, "Osc2 KT Pitch Env Time", "Pitch Env. Time"),  // 61
    curve("OSC3_KT_PITCHENV", 1.0f, "Osc3 KT Pitch Env Time", "Pitch Env. Time"),  // 62
    curve("OSC4_KT_PITCHENV", 1.0f, "Osc4 KT Pitch Env Time", "Pitch Env. Time"),  // 63
    curve("OSC5_KT_PITCHENV", 1.0f, "Osc5 KT Pitch Env Time", "Pitch Env. Time"),  // 64
    curve("OSC6_KT_PITCHENV", 1.0f, "Osc6 KT Pitch Env Time", "Pitch Env. Time"),  // 65
    curve("OSC1_VS_PHASE", 1.0f, "Osc1 VS Phase", "Phase"),  // 66
    curve("OSC2_VS_PHASE", 1.0f, "Osc2 VS Phase", "Phase"),  // 67
    curve("OSC3_VS_PHASE", 1.0f, "Osc3 VS Phase", "Phase"),  // 68
    curve("OSC4_VS_PHASE", 1.0f, "Osc4 VS Phase", "Phase"),  // 69
    curve("OSC5_VS_PHASE", 1.0f, "Osc5 VS Phase", "Phase"),  // 70
    curve("OSC6_VS_PHASE", 1.0f, "Osc6 VS Phase", "Phase"),  // 71
    curve("OSC1_KS_PHASE", 1.0f, "Osc1 KT Phase", "Phase"),  // 72
    curve("OSC2_KS_PHASE", 1.0f, "Osc2 KT Phase", "Phase"),  // 73
    curve("OSC3_KS_PHASE", 1.0f, "Osc3 KT Phase", "Phase"),  // 74
    curve("OSC4_KS_PHASE", 1.0f, "Osc4 KT Phase", "Phase"),  // 75
    curve("OSC5_KS_PHASE", 1.0f, "Osc5 KT Phase", "Phase"),  // 76
    curve("OSC6_KS_PHASE", 1.0f, "Osc6 KT Phase", "Phase"),  // 77
    curve("OSC1_KPITCH", 1.0f, "Osc1 KT Pitch", "Pitch"),  // 78
    curve("OSC2_KPITCH", 1.0f, "Osc2 KT Pitch", "Pitch"),  // 79
    curve("OSC3_KPITCH", 1.0f, "Osc3 KT Pitch", "Pitch"),  // 80
    curve("OSC4_KPITCH", 1.0f, "Osc4 KT Pitch", "Pitch"),  // 81
    curve("OSC5_KPITCH", 1.0f, "Osc5 KT Pitch", "Pitch"),  // 82
    curve("OSC6_KPITCH", 1.0f, "Osc6 KT Pitch", "Pitch"),  // 83
    curve("OSC1_VS", 1.0f, "Osc1 VS Level", "Level"),  // 84
    curve("OSC2_VS", 1.0f, "Osc2 VS Level", "Level"),  // 85
    curve("OSC3_VS", 1.0f, "Osc3 VS Level", "Level"),  // 86
    curve("OSC4_VS", 1.0f, "Osc4 VS Level", "Level"),  // 87
    curve("OSC5_VS", 1.0f, "Osc5 VS Level", "Level"),  // 88
    curve("OSC6_VS", 1.0f, "Osc6 VS Level", "Level"),  // 89
    curve("OSC1_VT", 1.0f, "Osc1 VS Time", "Time"),  // 90
    curve("OSC2_VT", 1.0f, "Osc2 VS Time", "Time"),  // 91
    curve("OSC3_VT", 1.0f, "Osc3 VS Time", "Time"),  // 92
    curve("OSC4_VT", 1.0f, "Osc4 VS Time", "Time"),  // 93
    curve("OSC5_VT", 1.0f, "Osc5 VS Time", "Time"),  // 94
    curve("OSC6_VT", 1.0f, "Osc6 VS Time", "Time"),  // 95
    curve("OSC1_VS_WS", 1.0f, "Osc1 VS WS", "WS Amount"),  // 96
    curve("OSC2_VS_WS", 1.0f, "Osc2 VS WS", "WS Amount"),  // 97
    curve("OSC3_VS_WS", 1.0f, "Osc3 VS WS", "WS Amount"),  // 98
    curve("OSC4_VS_WS", 1.0f, "Osc4 VS WS", "WS Amount"),  // 99
    curve("OSC5_VS_WS", 1.0f, "Osc5 VS WS", "WS Amount"),  // 100
    curve("OSC6_VS_WS", 1.0f, "Osc6 VS WS", "WS Amount"),  // 101
    curve("OSC1_VT_WS", 1.0f, "Osc1 VS WT", "WS Time"),  // 102
    curve("OSC2_VT_WS", 1.0f, "Osc2 VS WT", "WS Time"),  // 103
    curve("OSC3_VT_WS", 1.0f, "Osc3 VS WT", "WS Time"),  // 104
    curve("OSC4_VT_WS", 1.0f, "Osc4 VS WT", "WS Time"),  // 105
    curve("OSC5_VT_WS", 1.0f, "Osc5 VS WT", "WS Time"),  // 106
    curve("OSC6_VT_WS", 1.0f, "Osc6 VS WT", "WS Time"),  // 107
    envelope("FLT1_ENV", 5, 0, "Flt1 Env", "Cutoff"),  // 108
    envelope("FLT2_ENV", 5, 0, "Flt2 Env", "Cutoff"),  // 109
    curve("FLT1_KS", 1.0f, "Flt1 KS Cutoff", "Cutoff Level"),  // 110
    curve("FLT2_KS", 1.0f, "Flt2 KS Cutoff", "Cutoff Level"),  // 111
    curve("FLT1_KT", 1.0f, "Flt1 KS Time", "Cutoff Time"),  // 112
    curve("FLT2_KT", 1.0f, "Flt2 KS Time", "Cutoff Time"),  // 113
    curve("FLT1_KR", 1.0f, "Flt1 KS Rez", "Rez"),  // 114
    curve("FLT2_KR", 1.0f, "Flt2 KS Rez", "Rez"),  // 115
    curve("FLT1_VS", 1.0f, "Flt1 VS Cutoff", "Cutoff Level"),  // 116
    curve("FLT2_VS", 1.0f, "Flt2 VS Cutoff", "Cutoff Level"),  // 117
    curve("FLT1_VT", 1.0f, "Flt1 VS Time", "Cutoff Time"),  // 118
    curve("FLT2_VT", 1.0f, "Flt2 VS Time", "Cutoff Time"),  // 119
    curve("FLT1_VR", 1.0f, "Flt1 VS Rez", "Rez"),  // 120
    curve("FLT2_VR", 1.0f, "Flt2 VS Rez", "Rez"),  // 121
    waveshaper("OSC1_WAVESHAPE", "Osc1 WS Curve", "WS"),  // 122
    waveshaper("OSC2_WAVESHAPE", "Osc2 WS Curve", "WS"),  // 123
    waveshaper("OSC3_WAVESHAPE", "Osc3 WS Curve", "WS"),  // 124
    waveshaper("OSC4_WAVESHAPE", "Osc4 WS Curve", "WS"),  // 125
    waveshaper("OSC5_WAVESHAPE", "Osc5 WS Curve", "WS"),  // 126
    waveshaper("OSC6_WAVESHAPE", "Osc6 WS Curve", "WS"),  // 127
    plain("OSC1_SHAPE_ID", K::ShapeId, C::OnShapeIdChanged, "Osc1 Shape", "Shape"),  // 128
    plain("OSC2_SHAPE_ID", K::ShapeId, C::OnShapeIdChanged, "Osc2 Shape", "Shape"),  // 129
    plain("OSC3_SHAPE_ID", K::ShapeId, C::OnShapeIdChanged, "Osc3 Shape", "Shape"),  // 130
    plain("OSC4_SHAPE_ID", K::ShapeId, C::OnShapeIdChanged, "Osc4 Shape", "Shape"),  // 131
    plain("OSC5_SHAPE_ID", K::ShapeId, C::OnShapeIdChanged, "Osc5 Shape", "Shape"),  // 132
    plain("OSC6_SHAPE_ID", K::ShapeId, C::OnShapeIdChanged, "Osc6 Shape", "Shape"),  // 133
    plain("FLT1_MODE", K::FilterMode, C::IgnoreBlockChange, "Filter1 Mode", "Mode"),  // 134
    plain("FLT2_MODE", K::FilterMode, C::IgnoreBlockChange, "Filter2 Mode", "Mode"),  // 135
    curve("FLT1_PAN_KT", 0.5f, "Flt1 KT Pan", "Pan"),  // 136
    curve("FLT2_PAN_KT", 0.5f, "Flt2 KT Pan", "Pan"),  // 137
    curve("FLT1_PAN_VS", 0.5f, "Flt1 VS Pan", "Pan"),  // 138
    curve("FLT2_PAN_VS", 0.5f, "Flt2 VS Pan", "Pan"),  // 139
    plain("FX1_TYPE", K::EffectType, C::OnEffectTypeChanged, "FX1 Type", "Type"),  // 140
    plain("FX2_TYPE", K::EffectType, C::OnEffectTypeChanged, "FX2 Type", "Type"),  // 141
    plain("AM1_SETTINGS", K::AmSources, C::IgnoreBlockChange, "AM1", "AM1"),  // 142
    plain("AM2_SETTINGS", K::AmSources, C::IgnoreBlockChange, "AM2", "AM2"),  // 143
    plain("USER_CONTROLS_ASSIGNMENT", K::UserAssign, C::None, "User Assign", "User"),  // 144
    plain("MICROTUNING_SCALE", K::TuningScale, C::OnTuningChanged, "Tuning Scale", "Tuning"),  // 145
    curve("AFTERTOUCH_FLT1_CUTOFF", 1.0f, "Flt1 AT Cutoff", "AT Cutoff"),  // 146
    curve("AFTERTOUCH_FLT2_CUTOFF", 1.0f, "Flt2 AT Cutoff", "AT Cutoff"),  // 147
    curve("AFTERTOUCH_FLT1_REZ", 1.0f, "Flt1 AT Rez", "AT Rez"),  // 148
    curve("AFTERTOUCH_FLT2_REZ", 1.0f, "Flt2 AT Rez", "AT Rez"),  // 149
    curve("AFTERTOUCH_OSC1_WS", 1.0f, "Osc1 AT WS", "AT WS"),  // 150
    curve("AFTERTOUCH_OSC2_WS", 1.0f, "Osc2 AT WS", "AT WS"),  // 151
    curve("AFTERTOUCH_OSC3_WS", 1.0f, "Osc3 AT WS", "AT WS"),  // 152
    curve("AFTERTOUCH_OSC4_WS", 1.0f, "Osc4 AT WS", "AT WS"),  // 153
    curve("AFTERTOUCH_OSC5_WS", 1.0f, "Osc5 AT WS", "AT WS"),  // 154
    curve("AFTERTOUCH_OSC6_WS", 1.0f, "Osc6 AT WS", "AT WS"),  // 155
    plain("USER_CONTROL_TEXT1", K::UserLabel, C::None, "User Control 1", "User1"),  // 156
    plain("USER_CONTROL_TEXT2", K::UserLabel, C::None, "User Control 2", "User2"),  // 157
    plain("USER_CONTROL_TEXT3", K::UserLabel, C::None, "User Control 3", "User3"),  // 158
    plain("USER_CONTROL_TEXT4", K::UserLabel, C::None, "User Control 4", "User4"),  // 159
    plain("USER_CONTROL_TEXT5", K::UserLabel, C::None, "User Control 5", "User5"),  // 160
    plain("USER_CONTROL_TEXT6", K::UserLabel, C::None, "User Control 6", "User6"),  // 161
    plain("PATCH_AUTHOR", K::Author, C::None, "Patch Author", "Author"),  // 162
    plain("PATCH_COMMENT1", K::Comment, C::None, "Patch Comment 1", "Comment 1"),  // 163
    plain("PATCH_COMMENT2", K::Comment, C::None, "Patch Comment 2", "Comment 2"),  // 164
    plain("PATCH_COMMENT3", K::Comment, C::None, "Patch Comment 3", "Comment 3"),  // 165
    plain("PATCH_COMMENT4", K::Comment, C::None, "Patch Comment 4", "Comment 4"),  // 166
    envelope("GLOBAL_PITCH_ENV", 4, 1, "Global Pitch Env", "Global Pitch"),  // 167
    plain("ENVELOPES_MASTER", K::Int, C::None, "unused", "unused"),  // 168
    curve("VIBRATO_AMOUNT_KS", 1.0f, "Global Pitch Amount", "Global Pitch Amount"),  // 169
    curve("VIBRATO_AMOUNT_AFT", 1.0f, "Vibrato Aft. Amount", "Vib. Aft."),  // 170
    curve("OSC1_FM_VS", 1.0f, "Osc1 VS FM", "FM/Vel"),  // 171
    curve("OSC2_FM_VS", 1.0f, "Osc2 VS FM", "FM/Vel"),  // 172
    curve("OSC3_FM_VS", 1.0f, "Osc3 VS FM", "FM/Vel"),  // 173
    curve("OSC4_FM_VS", 1.0f, "Osc4 VS FM", "FM/Vel"),  // 174
    curve("OSC5_FM_VS", 1.0f, "Osc5 VS FM", "FM/Vel"),  // 175
    curve("OSC6_FM_VS", 1.0f, "Osc6 VS FM", "FM/Vel"),  // 176
    curve("OSC1_FM_AT", 1.0f, "Osc1 AT FM", "FM/Aft"),  // 177
    curve("OSC2_FM_AT", 1.0f, "Osc2 AT FM", "FM/Aft"),  // 178
    curve("OSC3_FM_AT", 1.0f, "Osc3 AT FM", "FM/Aft"),  // 179
    curve("OSC4_FM_AT", 1.0f, "Osc4 AT FM", "FM/Aft"),  // 180
    curve("OSC5_FM_AT", 1.0f, "Osc5 AT FM", "FM/Aft"),  // 181
    curve("OSC6_FM_AT", 1.0f, "Osc6 AT FM", "FM/Aft"),  // 182
    curve("VIBRATO_AMOUNT_VEL", 1.0f, "Vibrato Vel. Amount", "Vib. Vel."),  // 183
    plain("ADDITIVE_SETTINGS1", K::Additive, C::OnAdditiveChanged, "Additive 1", "Add1"),  // 184
    plain("ADDITIVE_SETTINGS2", K::Additive, C::OnAdditiveChanged, "Additive 2", "Add2"),  // 185
    plain("ADDITIVE_SETTINGS3", K::Additive, C::OnAdditiveChanged, "Additive 3", "Add3"),  // 186
    plain("ADDITIVE_SETTINGS4", K::Additive, C::OnAdditiveChanged, "Additive 4", "Add4"),  // 187
    plain("ADDITIVE_SETTINGS5", K::Additive, C::OnAdditiveChanged, "Additive 5", "Add5"),  // 188
    plain("ADDITIVE_SETTINGS6", K::Additive, C::OnAdditiveChanged, "Additive 6", "Add6"),  // 189
    plain("FIXED_PITCH_VALUES", K::FixedPitch, C::IgnoreBlockChange, "Fixed Pitchs", "Fixed"),  // 190
    flagMask("MATRIX_DISABLED_FM_SETTINGS", 48, param("FM1/1"), "Disabled FM", "Disabled FM"),  // 191
    flagMask("MATRIX_DISABLED_OSC_OUT_SETTINGS", 18, param("Out1->F1"), "Disabled Osc Out", "Disabled Osc Out"),  // 192
    flagMask("MATRIX_DISABLED_FLT_OUT_SETTINGS", 6, param("AM1->F1"), "Disabled Flt Out", "Disabled Flt Out"),  // 193
    curve("OSC1_FM_KS", 1.0f, "Osc1 KS FM", "FM Amount"),  // 194
    curve("OSC2_FM_KS", 1.0f, "Osc2 KS FM", "FM Amount"),  // 195
    curve("OSC3_FM_KS", 1.0f, "Osc3 KS FM", "FM Amount"),  // 196
    curve("OSC4_FM_KS", 1.0f, "Osc4 KS FM", "FM Amount"),  // 197
    curve("OSC5_FM_KS", 1.0f, "Osc5 KS FM", "FM Amount"),  // 198
    curve("OSC6_FM_KS", 1.0f, "Osc6 KS FM", "FM Amount"),  // 199
    envelope("OSC1_PHASE_ENV", 4, 3, "Osc1 Phase", "Osc Phase"),  // 200
    envelope("OSC2_PHASE_ENV", 4, 3, "Osc2 Phase", "Osc Phase"),  // 201
    envelope("OSC3_PHASE_ENV", 4, 3, "Osc3 Phase", "Osc Phase"),  // 202
    envelope("OSC4_PHASE_ENV", 4, 3, "Osc4 Phase", "Osc Phase"),  // 203
    envelope("OSC5_PHASE_ENV", 4, 3, "Osc5 Phase", "Osc Phase"),  // 204
    envelope("OSC6_PHASE_ENV", 4, 3, "Osc6 Phase", "Osc Phase"),  // 205
    curve("OSC1_KS_FINE", 1.0f, "Osc1 KS Fine", "Fine Amount"),  // 206
    curve("OSC2_KS_FINE", 1.0f, "Osc2 KS Fine", "Fine Amount"),  // 207
    curve("OSC3_KS_FINE", 1.0f, "Osc3 KS Fine", "Fine Amount"),  // 208
    curve("OSC4_KS_FINE", 1.0f, "Osc4 KS Fine", "Fine Amount"),  // 209
    curve("OSC5_KS_FINE", 1.0f, "Osc5 KS Fine", "Fine Amount"),  // 210
    curve("OSC6_KS_FINE", 1.0f, "Osc6 KS Fine", "Fine Amount"),  // 211
    plain("PRESET_CATEGORY", K::PresetCategory, C::None, "Preset Category", "Category"),  // 212
    envelope("FLT1_REZENV", 4, 3, "Flt1 RezEnv", "Rez"),  // 213
    envelope("FLT2_REZENV", 4, 3, "Flt2 RezEnv", "Rez"),  // 214
    curve("FLT1_KRT", 1.0f, "Flt1 KS RezTime", "Rez Time"),  // 215
    curve("FLT2_KRT", 1.0f, "Flt2 KS RezTime", "Rez Time"),  // 216
    curve("FLT1_VRT", 1.0f, "Flt1 VS RezTime", "Rez Time"),  // 217
    curve("FLT2_VRT", 1.0f, "Flt2 VS RezTime", "Rez Time"),  // 218
    curve("OSC1_KB_DETUNE", 0.5f, "Osc1 Detuning", "Detuning"),  // 219
    curve("OSC2_KB_DETUNE", 0.5f, "Osc2 Detuning", "Detuning"),  // 220
    curve("OSC3_KB_DETUNE", 0.5f, "Osc3 Detuning", "Detuning"),  // 221
    curve("OSC4_KB_DETUNE", 0.5f, "Osc4 Detuning", "Detuning"),  // 222
    curve("OSC5_KB_DETUNE", 0.5f, "Osc5 Detuning", "Detuning"),  // 223
    curve("OSC6_KB_DETUNE", 0.5f, "Osc6 Detuning", "Detuning"),  // 224
  }};
}();
// clang-format on

// The entry of a valid block.
constexpr const BlockEntry& blockEntry(BlockId id) {
  // Indexes directly with no range check, so id must hold a number from 0 to 224;
  // block("FX2_TYPE") reads row 141.
  return blockTable[static_cast<std::size_t>(id.number())];
}

// The block with this key, found when compiling; a key that is no block's does not compile.
consteval BlockId block(std::string_view key) {
  // Scans the 225 rows in order and returns the first whose key equals the argument;
  // block("FX1_TYPE") stops at i = 140 and gives BlockId::fromNumber(140). Being consteval, it
  // runs only during compilation, so the scan costs nothing at run time.
  for (int32_t i = 0; i < kNumBlocks; ++i)
    if (key == blockTable[static_cast<std::size_t>(i)].key) return BlockId::fromNumber(i);
  // Reached only when no row matched. A throw cannot be evaluated in a constant expression, so the
  // call fails to compile instead of returning.
  throw "no block has this key";
}

// The block with this key (exact, case-sensitive), or no block.
BlockId findBlockByKey(const char* key);

}  // namespace morvo
