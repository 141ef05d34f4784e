// The factory's list of built effect types. Add one case per type:
//   case 1: return &makeEffect<StereoDelay>;
#include "engine/effects/ChorusEffects.h"
#include "engine/effects/DelayEffects.h"
#include "engine/effects/Effect.h"
#include "engine/effects/ModulationEffects.h"
#include "engine/effects/ReverbEffects.h"
#include "engine/effects/ToneEffects.h"

namespace morvo {

EffectMaker effectMaker(int32_t typeId) {
  switch (typeId) {
    case 1: return &makeEffect<StereoDelay>;
    case 2: return &makeEffect<CrossDelay>;
    case 80: return &makeEffect<AutoPan>;
    case 81: return &makeEffect<RotarySpeaker>;
    case 9: return &makeEffect<Chorus>;
    case 10: return &makeEffect<RichChorus>;
    case 50: return &makeEffect<CrazyComb>;
    case 15: return &makeEffect<Flanger>;
    case 20: return &makeEffect<Ensemble>;
    case 21: return &makeEffect<CrossEnsemble>;
    case 22: return &makeEffect<RichEnsemble>;
    case 30: return &makeEffect<QuadPhaser>;
    case 40: return &makeEffect<StereoReverb>;
    case 41: return &makeEffect<EightTapsReverb>;
    case 45: return &makeEffect<StereoOktaverb>;
    case 90: return &makeEffect<ThreeBandEq>;
    case 95: return &makeEffect<RingModulator>;
    case 97: return &makeEffect<Overdrive>;
    default: return nullptr;
  }
}

}  // namespace morvo
