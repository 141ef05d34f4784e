/*
 * One int32 is the whole stored form; a failed read keeps the current value.
 */
#include "patch/blocks/IntBlock.h"

namespace morvo {

int IntBlock::getSize(int) const { return 4; }

void IntBlock::save(ChunkWriter& cursor) const { putInt32(cursor, value_); }

void IntBlock::load(ChunkReader& cursor, int) {
  int32_t v = 0;
  if (getInt32(cursor, v)) value_ = v;
}

}  // namespace morvo
