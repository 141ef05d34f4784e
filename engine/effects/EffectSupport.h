#pragma once
// Small helpers shared by the effect types: defaults, mix and feedback mappings, line
// lengths and limited reads, rate storing, the dry pass for a line that could not be
// sized, and the state-variable section of the equaliser and the overdrive. Internal to
// engine/; no allocation, no locks.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "engine/dsp/DelayLine.h"

namespace morvo::effectsupport {

// A type's default parameter values, applied from index 0 up (from its constructor).
template <class FxType>
void applyDefaults(FxType& fx, std::initializer_list<float> values) {
  int index = 0;
  for (float v : values) fx.setParameter(index++, v);
}

// The wet mix is written directly by the synthesizer; NaN counts as 0.
inline float unitMix(float mix) {
  if (!(mix > 0.0f)) return 0.0f;
  return mix < 1.0f ? mix : 1.0f;
}

// trunc(n) as a line length: at least 2 (sequential reads need it), and -1 (a length
// DelayBuffer::resize refuses, leaving the line empty and the effect dry) for a count
// no line may have.
inline int32_t lineSamples(float n) {
  if (!(n >= 2.0f)) return 2;
  if (!(n <= static_cast<float>(kMaxDelayBufferSize))) return -1;
  return static_cast<int32_t>(n);
}

// lineSamples plus one, for lines read at fractional delays up to their full length; a
// refused count stays refused.
inline int32_t paddedLineSamples(float n) {
  const int32_t samples = lineSamples(n);
  return samples < 0 ? samples : samples + 1;
}

// A fractional read position limited to the line: 0 <= d <= size.
inline float clampDelay(float d, int32_t size) {
  const float top = static_cast<float>(size);
  return d > 0.0f ? (d < top ? d : top) : 0.0f;
}

// Reads line at delay d, limited to 0..size (size is the line's, hoisted by the caller).
inline float readClamped(const DelayBuffer& line, float d, int32_t size) {
  return line.readFractional(clampDelay(d, size));
}

// A read swinging with the oscillator output s (-1..1) between 1 and 1 + 2 depth samples.
inline float readSwung(const DelayBuffer& line, float s, float depth, int32_t size) {
  return readClamped(line, (s + 1.0f) * depth + 1.0f, size);
}

// The wet/dry mix of one output sample.
inline float blend(float dry, float wet, float mix) { return dry + mix * (wet - dry); }

// A bipolar feedback gain: none at v = 0.5, -top at 0 and +top at 1.
inline float bipolarFeedback(float v, float top) { return (2.0f * v - 1.0f) * top; }

inline float clampFloat(float x, float lo, float hi) { return x > lo ? (x < hi ? x : hi) : lo; }

// 2 sin(angle), the rotation coefficient of a QuadratureOscillator.
inline float rotation(float angle) { return 2.0f * static_cast<float>(std::sin(static_cast<double>(angle))); }

// Oscillators renormalised once per block stay stable only at low rates; every setting of
// the effects lies far below this, which only odd host tempos could exceed.
inline constexpr float kMaxLfoCoefficient = 0.5f;
inline float lfoCoefficient(float k) { return clampFloat(k, -kMaxLfoCoefficient, kMaxLfoCoefficient); }

// Damping coefficient of the feedback smoothers, (1 - 2 f / sampleRate)^2. Above the
// Nyquist frequency the formula folds back (at 22.05 kHz it reaches 1 and freezes the
// path); a frequency at or above Nyquist means no damping instead.
inline float dampingCoefficient(float frequency, float inverseSampleRate) {
  float a = 1.0f - frequency * inverseSampleRate * 2.0f;
  if (!(a > 0.0f)) a = 0.0f;
  return a * a;
}

inline bool validRate(float rate) { return rate > 0.0f && std::isfinite(rate); }

// Stores a new sample rate into an effect's rate fields, for types that must size their
// lines between storing it and re-applying the parameters. An unusable inverse is
// replaced by 1 / rate; an unusable rate stores nothing and gives false.
inline bool storeSampleRate(float rate, float inverseRate, float& sampleRate, float& inverseSampleRate) {
  if (!validRate(rate)) return false;
  sampleRate = rate;
  inverseSampleRate = (inverseRate > 0.0f && std::isfinite(inverseRate)) ? inverseRate : 1.0f / rate;
  return true;
}

inline void passDry(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
  if (frames <= 0) return;
  const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(float);
  if (outL != inL) std::memmove(outL, inL, bytes);
  if (outR != inR) std::memmove(outR, inR, bytes);
}

// One state-variable section {q, f, low, band, high}. The frequency it runs at is limited
// so that f^2 + 2 f q stays below 3.6 (stability needs < 4): at 44.1 kHz and above no
// setting reaches the limit, while at lower rates the top cutoffs would otherwise diverge.
struct StateVariableSection {
  float q = 0.0f;
  float f = 0.0f;
  float low = 0.0f;
  float band = 0.0f;
  float high = 0.0f;
  float requestedF = 0.0f;

  void setFrequency(float value) {
    requestedF = value;
    limit();
  }
  void setQ(float value) {
    q = value;
    limit();
  }
  void clearState() { low = band = high = 0.0f; }
  // One sample; input already carries the denormal offset.
  void step(float input) { stepSection(low, band, high, f, q, input); }

  // The same on state held in the caller's locals.
  static void stepSection(float& low, float& band, float& high, float f, float q, float input) {
    low = low + f * band;
    high = input - q * band - low;
    band = band + f * high;
  }

 private:
  void limit() {
    const double top = -static_cast<double>(q) + std::sqrt(static_cast<double>(q) * q + 3.6);
    f = static_cast<double>(requestedF) < top ? requestedF : static_cast<float>(top);
  }
};

// f = 2 sin(pi fc / sampleRate) for the cutoff 8100 v^2 + 50 Hz.
inline float sectionFrequency(float v, float inverseSampleRate) {
  return rotation((v * v * 8100.0f + 50.0f) * inverseSampleRate * 3.1415925f);
}

// q = 1 - 0.99 v^4.
inline float sectionQ(float v) {
  const float v2 = v * v;
  return 1.0f - 0.99f * (v2 * v2);
}

}  // namespace morvo::effectsupport
