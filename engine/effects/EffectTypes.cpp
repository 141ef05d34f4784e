// The effect types, one row each in menu order (see Effect.h for adding one). The menus, the
// factory and each effect's id, name and labels are read from here.
#include <string_view>

#include "engine/effects/ChorusEffects.h"
#include "engine/effects/DelayEffects.h"
#include "engine/effects/Effect.h"
#include "engine/effects/ModulationEffects.h"
#include "engine/effects/ReverbEffects.h"
#include "engine/effects/ToneEffects.h"

namespace morvo {

constexpr EffectTypeInfo effectTypeTable[kEffectTypeCount + 1] = {
    {0, "Off", kNoLabels, &makeEffect<NullEffect>},
    {1, "Stereo Delay", kLabelsDelay, &makeEffect<StereoDelay>},
    {2, "Cross Delay", kLabelsDelay, &makeEffect<CrossDelay>},
    {80, "AutoPan", kLabelsAutoPan, &makeEffect<AutoPan>},
    {81, "Rotary Speaker", kLabelsRotary, &makeEffect<RotarySpeaker>},
    {9, "Chorus 1", kLabelsChorus, &makeEffect<Chorus>},
    {10, "Rich Chorus", kLabelsRichChorus, &makeEffect<RichChorus>},
    {50, "CrazyComb", kLabelsCrazyComb, &makeEffect<CrazyComb>},
    {15, "Flanger 1", kLabelsChorus, &makeEffect<Flanger>},
    {20, "Stereo Ensemble", kLabelsEnsemble, &makeEffect<Ensemble>},
    {21, "Cross-Ensemble", kLabelsEnsemble, &makeEffect<CrossEnsemble>},
    {22, "Rich Ensemble", kLabelsRichEnsemble, &makeEffect<RichEnsemble>},
    {30, "Quad Phaser", kLabelsPhaser, &makeEffect<QuadPhaser>},
    {40, "Stereo Reverb", kLabelsReverb, &makeEffect<StereoReverb>},
    {41, "8 Taps Reverb", kLabelsEightTaps, &makeEffect<EightTapsReverb>},
    {45, "Stereo Oktaverb", kLabelsReverb, &makeEffect<StereoOktaverb>},
    {90, "3-bands EQ", kLabelsEq, &makeEffect<ThreeBandEq>},
    {95, "Ring Modulator", kLabelsRingModulator, &makeEffect<RingModulator>},
    {97, "Overdrive", kLabelsOverdrive, &makeEffect<Overdrive>},
    {-1, "", kNoLabels, nullptr},
};

namespace {

// A row copied from its neighbour and half edited, or kEffectTypeCount raised without a row,
// shows here: the ids (patches store them), names (program texts name types by them) and makers
// are each one per row, "Off" comes first and the end row last.
constexpr bool wellFormed() {
  if (effectTypeTable[0].id != 0 || effectTypeTable[kEffectTypeCount].id != -1 ||
      effectTypeTable[kEffectTypeCount].make != nullptr)
    return false;
  for (int i = 0; i < kEffectTypeCount; ++i) {
    const EffectTypeInfo& a = effectTypeTable[i];
    if (a.id < 0 || a.name == nullptr || *a.name == '\0' || a.make == nullptr) return false;
    if (a.labels < kNoLabels || a.labels >= kEffectLabelGroupCount) return false;
    for (int j = 0; j < i; ++j) {
      const EffectTypeInfo& b = effectTypeTable[j];
      if (a.id == b.id || std::string_view(a.name) == b.name || a.make == b.make) return false;
    }
  }
  return true;
}
static_assert(wellFormed(), "effectTypeTable: every id, name and maker once, \"Off\" first, end row last");

}  // namespace

}  // namespace morvo
