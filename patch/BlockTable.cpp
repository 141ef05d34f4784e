/*
 * Run-time key lookup: null or unmatched keys give an empty BlockId.
 */
#include "patch/BlockTable.h"

#include <cstring>

namespace morvo {

BlockId findBlockByKey(const char* key) {
  if (key == nullptr) return {};
  for (BlockId b : allBlocks())
    if (std::strcmp(blockEntry(b).key, key) == 0) return b;
  return {};
}

}  // namespace morvo
