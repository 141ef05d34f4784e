#pragma once
// Test failures name typed ids by their number.
#include <ostream>

#include "patch/Ids.h"

namespace morvo {

inline void PrintTo(ParamId id, std::ostream* os) { *os << "parameter " << id.index(); }
inline void PrintTo(BlockId id, std::ostream* os) { *os << "block " << id.number(); }

}  // namespace morvo
