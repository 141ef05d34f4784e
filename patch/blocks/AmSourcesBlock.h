#pragma once
// The sources of one amplitude-modulation product: three places, each an output index
// (oscillators 0..5, the AM products 6 and 7) or -1 for empty. Default {0, -1, -1}.
// Stored form at every version: three int32. Text form: hex.
//
// Threads: edited on the GUI thread (or by a loader), read by the audio thread under the
// owner's rules. Locks: none.
#include <cstdint>

#include "patch/blocks/PatchBlock.h"

namespace morvo {

class AmSourcesBlock : public PatchBlock {
 public:
  static constexpr int kNumPlaces = 3;
  static constexpr int32_t kMaxSource = 7;

  AmSourcesBlock(const char* displayName, const char* groupName);

  int getSize(int version) const override;
  void save(ChunkWriter& cursor) const override;
  // A loaded index outside -1..7 becomes -1. Unchanged when the data runs out.
  void load(ChunkReader& cursor, int version) override;

  // Into the first empty place; when all are used, the list shifts one place on (the last
  // source is dropped) and the new one takes place 0. No test for a source already listed.
  // Indexes outside 0..7 are ignored.
  void addSource(int32_t source);
  // The first place holding the source becomes empty; nothing else moves.
  void removeSource(int32_t source);

  // -1 for an empty place or a place outside 0..2.
  int32_t getSource(int place) const;

 private:
  int32_t sources_[kNumPlaces] = {0, -1, -1};
};

}  // namespace morvo
