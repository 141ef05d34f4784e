#pragma once
// Reverbs: "Stereo Reverb", "Stereo Oktaverb" and "8 Taps Reverb".
// Threads: like every effect, used under the engine lock; allocation only in the line
// resizes of the length parameters ("Time", "Room size", "Color") and the sample rate.

#include "engine/dsp/DelayLine.h"
#include "engine/dsp/OnePole.h"
#include "engine/effects/Effect.h"

namespace morvo {

// Three lines fed by allpass-diffused differences of each other's low-passed outputs.
struct ReverbNetwork {
  FirstOrderAllpass allpass[3];
  DelayBuffer line[3];
  OnePoleLowpass low[3];
  float gain = -0.445f;

  void reset();
  bool ready() const { return !line[0].empty() && !line[1].empty() && !line[2].empty(); }
  // One frame with input x, every line read twice (an octave up); returns y0 + y1 + y2. When
  // lineOneReadFirst, line 1 is read once before its write and once after.
  float runDouble(float x, bool lineOneReadFirst);
};

class StereoReverb : public Effect {
 public:
  explicit StereoReverb(float rate) : StereoReverb(rate, true) {}
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
  void processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) override;
  void reset() override;

  const ReverbNetwork& network(int channel) const { return channel == 0 ? left : right; }
  // Whether the block loop runs four lanes to a vector (AVX, where the processor has it) rather
  // than two; allowWideLanes(false) holds it at two, for tests. Any thread; no lock.
  static bool wideLanes();
  static void allowWideLanes(bool allowed);

 protected:
  // limited: the Stereo Reverb's stability limits on Length and Diffusion (the Oktaverb,
  // reading at double speed, decays at every setting without them).
  StereoReverb(float rate, bool limited);
  float applyParameter(int index, float v) override;
  // The Oktaverb, frame by frame: the lines are read at twice the write speed and the dry signal
  // is the plain input rather than the offset one.
  void runOctave(const float* inL, const float* inR, float* outLeft, float* outRight, int32_t frames);
  // Both networks side by side in vector lanes (see ReverbLanes.h), with the line positions
  // held over runs that wrap no line; with dc, the remover's steps on the input first.
  void runPaired(const float* inL, const float* inR, float* outLeft, float* outRight, int32_t frames,
                 DcRemover* dc = nullptr);

  friend struct EffectFrameForms;
  ReverbNetwork left, right;
  bool limited;
  float length = 0.0f;
  float outL = 0.0f;
  float outR = 0.0f;
};

// The Stereo Reverb reading its lines at twice the write speed; its dry signal is the
// plain input.
class StereoOktaverb final : public StereoReverb {
 public:
  explicit StereoOktaverb(float rate) : StereoReverb(rate, false) {}
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
  void processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) override;
};

// Diffuser, colour line and a one-second line per side read at eight weighted taps, with
// the feedback crossing sides.
class EightTapsReverb final : public Effect {
 public:
  explicit EightTapsReverb(float rate);
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
  void reset() override;
  void setSampleRate(float rate, float inverseRate) override;
  // Sizes both main lines to one second (trunc(sampleRate) samples).
  void resizeLines();

  int32_t lineLengthSamples() const { return lineLength; }
  int32_t tapDelay(int channel, int index) const {
    return channel == 0 ? tapsL[index & 7] : tapsR[index & 7];
  }
  const DelayBuffer& mainLine(int channel) const { return channel == 0 ? mainL : mainR; }
  const DelayBuffer& diffuserLine(int channel) const { return channel == 0 ? diffL : diffR; }
  const DelayBuffer& colorLine(int channel) const { return channel == 0 ? colorL : colorR; }
  // process one frame at a time, each tap read as the frame comes: the form the block loop
  // must match bit for bit, and process itself where a tap is shorter than two frames.
  void processFrames(const float* inL, const float* inR, float* outL, float* outR, int32_t frames);

 protected:
  float applyParameter(int index, float v) override;

 private:
  struct Diffuser {
    float k = 0.0f;
    float inverseK = 0.0f;
    float inverseKMinusK = 0.0f;
    void set(float value) {
      k = value;
      inverseK = 1.0f / value;
      inverseKMinusK = inverseK - value;
    }
  };

  static constexpr int32_t kTapStretch = 256;
  bool ready() const;

  DelayBuffer mainL, mainR;
  DelayBuffer diffL, diffR;
  Diffuser diffuseL, diffuseR;
  DelayBuffer colorL, colorR;
  OnePoleSmoother dampL, dampR;
  float feedback = 0.0f;
  int32_t tapsL[8] = {};
  int32_t tapsR[8] = {};
  int32_t lineLength = 0;
  float lastL = 0.0f;
  float lastR = 0.0f;
};

}  // namespace morvo
