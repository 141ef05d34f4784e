/*
 * Keeps the three AM source places of one product. Loading and adding accept only output indexes
 * 0..7, with load turning anything else into -1. Adding fills the first empty place or pushes the
 * list along; removing empties one place; reads outside the places give -1.
 */
#include "patch/blocks/AmSourcesBlock.h"

namespace morvo {

namespace {
bool isSource(int32_t s) { return s >= 0 && s <= AmSourcesBlock::kMaxSource; }
}  // namespace

AmSourcesBlock::AmSourcesBlock(const char* displayName, const char* groupName)
    : PatchBlock(displayName, groupName) {}

int AmSourcesBlock::getSize(int) const { return 4 * kNumPlaces; }

void AmSourcesBlock::save(ChunkWriter& cursor) const { putFloats(cursor, sources_, kNumPlaces); }

void AmSourcesBlock::load(ChunkReader& cursor, int) {
  int32_t s[kNumPlaces];
  if (!getFloats(cursor, s, kNumPlaces)) return;
  // The voice indexes its outputs with these.
  for (int i = 0; i < kNumPlaces; ++i) sources_[i] = isSource(s[i]) ? s[i] : -1;
}

void AmSourcesBlock::addSource(int32_t source) {
  if (!isSource(source)) return;
  for (int32_t& place : sources_) {
    if (place == -1) {
      place = source;
      return;
    }
  }
  // Reached only when all three places hold a source: {3, 5, 6} plus 1 gives {1, 3, 5}, and the 6
  // is lost.
  sources_[2] = sources_[1];
  sources_[1] = sources_[0];
  sources_[0] = source;
}

void AmSourcesBlock::removeSource(int32_t source) {
  for (int32_t& place : sources_) {
    if (place == source) {
      place = -1;
      return;
    }
  }
}

int32_t AmSourcesBlock::getSource(int place) const {
  return place >= 0 && place < kNumPlaces ? sources_[place] : -1;
}

}  // namespace morvo
