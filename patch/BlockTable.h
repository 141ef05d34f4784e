#pragma once
// The 225 data blocks of a patch by number: each block's key (skins and the editor's layout
// name blocks by it) and the slot of its change callback. The callbacks are members of the
// synthesizer object in a layer above; the table names them by id and the synthesizer maps
// each id to its member.
//
// Threads: constant, read from every thread without a lock.
#include <array>
#include <cstdint>

#include "patch/Constants.h"

namespace morvo {

enum class BlockCallback : uint8_t {
  None,                 // nothing runs (envelopes, texts, user assignments, the plain integer)
  RenderCurveTable,     // renderCurveTable: the 153 scaling curves
  OnWaveshapeChanged,   // onWaveshapeChanged: waveshaper curves 122..127
  OnShapeIdChanged,     // onShapeIdChanged: oscillator wave names 128..133
  IgnoreBlockChange,    // ignoreBlockChange: values read where they are used
  OnEffectTypeChanged,  // onEffectTypeChanged: effect types 140, 141
  OnTuningChanged,      // onTuningChanged: the tuning scale 145
  OnAdditiveChanged,    // onAdditiveChanged: additive spectra 184..189
};
inline constexpr int kNumBlockCallbacks = static_cast<int>(BlockCallback::OnAdditiveChanged) + 1;

struct BlockEntry {
  const char* key;
  BlockCallback changeCallback;
};

// Indexed by block number 0..224.
extern const std::array<BlockEntry, kNumBlocks> blockTable;

// Number of the block with this key (exact, case-sensitive), or -1.
int findBlockByKey(const char* key);

}  // namespace morvo
