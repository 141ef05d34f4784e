// The factory's list of built effect types. Add one case per type:
//   case 1: return &makeEffect<StereoDelay>;
#include "engine/Effect.h"

namespace morvo {

EffectMaker effectMaker(int32_t typeId) {
  switch (typeId) {
    default:
      return nullptr;
  }
}

}  // namespace morvo
