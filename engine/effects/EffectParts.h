#pragma once
// Building blocks that several effect types derive from. Internal to engine/.

#include "engine/dsp/QuadratureOscillator.h"
#include "engine/effects/Effect.h"
#include "engine/effects/EffectSupport.h"

namespace morvo {

// An effect with oscillator rate parameters that follow the tempo in synced mode.
class OscillatorEffect : public Effect {
 protected:
  using Effect::Effect;

  // Sets lfo from v and returns the value to keep: in synced mode the note length's rate
  // (limited like every oscillator renormalised once per block), else freeCoefficient.
  float applyOscillatorRate(QuadratureOscillator& lfo, float v, float freeCoefficient) {
    if (tempoSync) {
      const SyncedValue synced = syncedValue(v);
      lfo.setCoefficient(effectsupport::lfoCoefficient(syncedRateCoefficient(synced.beats)));
      return synced.kept;
    }
    lfo.setCoefficient(freeCoefficient);
    return v;
  }
};

}  // namespace morvo
