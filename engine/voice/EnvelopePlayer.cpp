#include "engine/voice/EnvelopePlayer.h"

#include <emmintrin.h>

#include <cmath>

#include "engine/dsp/Denormal.h"
#include "patch/blocks/Envelope.h"

namespace morvo {

namespace {

// Long tempo-synced envelopes must not overflow the step counters.
constexpr float kMaxSegmentSteps = 1073741824.0f;  // 2^30

// Steps of a segment: truncated, at least 1 so the countdown always ends.
int32_t stepsOf(float samples) {
  if (!(samples >= 1.0f)) return 1;
  if (samples >= kMaxSegmentSteps) return static_cast<int32_t>(kMaxSegmentSteps);
  return static_cast<int32_t>(samples);
}

float flushed(float v) {
  flushDenormal(v);
  return v;
}

// Near power 0 the factor 1/(2^power - 1) grows without bound, and base + deviation becomes
// the small difference of two huge floats: the output freezes, overshoots, then jumps. Beyond
// twice the span such a segment counts its deviation from its own start level instead.
constexpr float kMaxBaseFactor = 2.0f;
bool fromStartLevel(float factor) { return std::fabs(factor) > kMaxBaseFactor; }

// Below this many steps the float steps stay within a few hundredths of a per cent of the
// shape; from here on they would drift further, so such runs step in double precision.
constexpr int32_t kWideSteps = 1 << 17;

}  // namespace

float identityLevelMap(float value, const void*) { return value; }

EnvelopePlayer::EnvelopePlayer() = default;

bool EnvelopePlayer::validSegment(int32_t index) const {
  if (index >= 0 && index < pointCount) return true;
  return index == kWrapIndex && releaseIndex != kNoLoop;
}

int32_t EnvelopePlayer::nextIndexOf(int32_t index) const {
  if (releaseIndex != kNoLoop) {
    // The loop's last segment goes on to the wrap entry, which goes on as the loop's first.
    if (index == loopLast) return kWrapIndex;
    if (index == kWrapIndex) return loopFirst == loopLast ? kWrapIndex : loopFirst + 1;
  }
  return index + 1;
}

float EnvelopePlayer::previousLevelOf(int32_t index) const {
  if (index == kWrapIndex) return mappedEndLevel[loopLast];
  return index == 0 ? startLevel : mappedEndLevel[index - 1];
}

float EnvelopePlayer::getSegmentSamples(int32_t index) const {
  return index >= 0 && index < kTableSize ? segmentSamples[index] : 0.0f;
}

bool EnvelopePlayer::prepare(float levelScale, float timeScale, float velocityFactor,
                             const Envelope& envelope, int32_t startDelay, float minSegmentSamples,
                             LevelMap levelMap, const void* mapContext) {
  if (levelMap == nullptr) levelMap = identityLevelMap;
  int32_t count = envelope.getCount();
  if (count > envelope.getCapacity()) count = envelope.getCapacity();
  if (count > kMaxSegments) count = kMaxSegments;
  if (count < 0) count = 0;
  pointCount = count;

  // Stored data can name any loop; only one inside the segments in use is played.
  const int32_t loopStart = envelope.getLoopStart();
  int32_t loopLength = envelope.getLoopLength();
  if (loopStart < 0 || loopLength < 0 || loopStart > count - loopLength) loopLength = 0;
  releaseIndex = loopLength != 0 ? loopStart + loopLength : kNoLoop;

  float minimum = minSegmentSamples;
  if (!(minimum >= 1.0f)) minimum = 1.0f;
  if (minimum > kMaxSegmentSteps) minimum = kMaxSegmentSteps;

  const float firstStart = count > 0 ? envelope.getSegment(0).startLevel : 0.0f;
  const float start = levelMap(firstStart * levelScale, mapContext);
  bool moves = false;
  float carry = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    const CurveSegment& seg = envelope.getSegment(i);
    const float a = envelope.getVelocityFactor(i);
    float samples = timeScale * ((a + (1.0f - a) * velocityFactor) * seg.duration) - carry;
    if (!(samples >= minimum)) {
      // A lengthened segment shortens the next one by the same amount.
      carry = std::isnan(samples) ? 0.0f : minimum - samples;
      samples = minimum;
    } else {
      carry = 0.0f;
    }
    if (samples > kMaxSegmentSteps) samples = kMaxSegmentSteps;
    segmentSamples[i] = samples;
    if (seg.endLevel != firstStart) moves = true;
    mappedEndLevel[i] = levelMap(levelScale * seg.endLevel, mapContext);
    float p = seg.power, c = seg.coefficient;
    if (!std::isfinite(p) || !std::isfinite(c)) p = 1.0f, c = 1.0f;  // straight
    curvePower[i] = p;
    curveFactor[i] = c;
  }

  startLevel = start;
  loopFirst = 0;
  loopLast = -1;
  if (loopLength != 0) {
    const int32_t s = loopStart;
    loopFirst = s;
    loopLast = loopStart + loopLength - 1;
    segmentSamples[kWrapIndex] = segmentSamples[s];
    mappedEndLevel[kWrapIndex] = mappedEndLevel[s];
    curvePower[kWrapIndex] = curvePower[s];
    curveFactor[kWrapIndex] = curveFactor[s];
  }

  if (pointCount != 0) {
    enterSegment(0);
  } else {
    currentIndex = 0;
    fromStart = false;
    segmentDeviation = deviation = 0.0f;
    base = start;
    segmentLength = 0;
    stepFactor = progress = power = 0.0f;
    remaining = 1000;
    nextSegment = 0;
  }
  resumeIndex = -1;
  output = pointCount != 0 ? mappedEndLevel[0] : start;
  if (startDelay > 0) {
    remaining = segmentLength = startDelay;
    stepFactor = 0.0f;
    nextSegment = 0;
  }
  beginRun();
  return moves;
}

float EnvelopePlayer::tick() {
  --remaining;
  if (wide) {
    const double d = wideProgress * static_cast<double>(stepFactor);
    if (fromStart)
      wideDeviation += (static_cast<double>(segmentDeviation) + wideDeviation) * (d * power);
    else
      wideDeviation *= 1.0 + d * power;
    wideProgress *= 1.0 - d;
    deviation = static_cast<float>(wideDeviation);
    progress = static_cast<float>(wideProgress);
  } else {
    const double d = static_cast<double>(progress) * static_cast<double>(stepFactor);
    if (fromStart)  // the same growth, counted from the start level
      deviation =
          static_cast<float>(deviation + (static_cast<double>(segmentDeviation) + deviation) * (d * power));
    else
      deviation = static_cast<float>(deviation * (1.0 + d * power));
    progress = static_cast<float>(progress * (1.0 - d));
  }
  if (remaining <= 0) enterSegment(nextSegment);
  output = base + deviation;
  return output;
}

int32_t EnvelopePlayer::tickBlock(float* out, int32_t n) {
  int32_t stopTick = isRunning() ? n : 0;
  int32_t k = 0;
  while (k < n) {
    // Up to the tick that ends the segment, the mode of stepping stays the same.
    int32_t c = n - k;
    if (remaining <= 0)
      c = 1;
    else if (remaining < c)
      c = remaining;
    float* o = out + k;
    const double pw = power;
    if (holds()) {
      // d is 0: deviation * 1.0 and progress * 1.0 are themselves.
      const float v = base + deviation;
      for (int32_t j = 0; j < c; ++j) o[j] = v;
    } else if (wide) {
      double wp = wideProgress;
      double wd = wideDeviation;
      const double sf = stepFactor;
      const double sd = segmentDeviation;
      const float b = base;
      if (fromStart) {
        for (int32_t j = 0; j < c; ++j) {
          const double d = wp * sf;
          wd += (sd + wd) * (d * pw);
          wp *= 1.0 - d;
          o[j] = b + static_cast<float>(wd);
        }
      } else {
        for (int32_t j = 0; j < c; ++j) {
          const double d = wp * sf;
          wd *= 1.0 + d * pw;
          wp *= 1.0 - d;
          o[j] = b + static_cast<float>(wd);
        }
      }
      wideProgress = wp;
      wideDeviation = wd;
      deviation = static_cast<float>(wd);
      progress = static_cast<float>(wp);
    } else {
      float p = progress;
      float dv = deviation;
      const double sf = stepFactor;
      const float b = base;
      if (fromStart) {
        const double sd = segmentDeviation;
        for (int32_t j = 0; j < c; ++j) {
          const double d = static_cast<double>(p) * sf;
          dv = static_cast<float>(dv + (sd + dv) * (d * pw));
          p = static_cast<float>(p * (1.0 - d));
          o[j] = b + dv;
        }
      } else {
        for (int32_t j = 0; j < c; ++j) {
          const double d = static_cast<double>(p) * sf;
          dv = static_cast<float>(dv * (1.0 + d * pw));
          p = static_cast<float>(p * (1.0 - d));
          o[j] = b + dv;
        }
      }
      deviation = dv;
      progress = p;
    }
    remaining -= c;
    k += c;
    if (remaining <= 0) {
      enterSegment(nextSegment);
      out[k - 1] = base + deviation;
      if (!isRunning() && stopTick == n) stopTick = k - 1;
    }
  }
  if (n > 0) output = out[n - 1];
  return stopTick;
}

void EnvelopePlayer::tickBlocks(EnvelopePlayer* const* players, float* const* out, int count, int32_t n,
                                int32_t* stopTick) {
  constexpr int kLanes = 4;
  if (n <= 0) return;
  EnvelopePlayer* plain[kLanes];
  float* plainOut[kLanes];
  int plainIndex[kLanes];
  int plainCount = 0;
  EnvelopePlayer* wideOnes[kLanes];
  float* wideOut[kLanes];
  int wideIndex[kLanes];
  int wideCount = 0;
  auto noteStop = [&](int k, const EnvelopePlayer& e) {
    if (stopTick) stopTick[k] = e.isRunning() ? n : n - 1;
  };

  // Four plain runs at once; unused lanes repeat lane 0, writing the same values again.
  auto flushPlain = [&] {
    float p[kLanes], dv[kLanes], b[kLanes];
    double sf[kLanes], pw[kLanes];
    float* o[kLanes];
    for (int k = 0; k < kLanes; ++k) {
      const EnvelopePlayer& e = *plain[k < plainCount ? k : 0];
      p[k] = e.progress;
      dv[k] = e.deviation;
      b[k] = e.base;
      sf[k] = e.stepFactor;
      pw[k] = e.power;
      o[k] = plainOut[k < plainCount ? k : 0];
    }
    // Two lanes to a vector of doubles; each lane rounds to float where tick() does.
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d sfA = _mm_set_pd(sf[1], sf[0]), sfB = _mm_set_pd(sf[3], sf[2]);
    const __m128d pwA = _mm_set_pd(pw[1], pw[0]), pwB = _mm_set_pd(pw[3], pw[2]);
    __m128d pA = _mm_cvtps_pd(_mm_set_ps(0.0f, 0.0f, p[1], p[0]));
    __m128d pB = _mm_cvtps_pd(_mm_set_ps(0.0f, 0.0f, p[3], p[2]));
    __m128d dvA = _mm_cvtps_pd(_mm_set_ps(0.0f, 0.0f, dv[1], dv[0]));
    __m128d dvB = _mm_cvtps_pd(_mm_set_ps(0.0f, 0.0f, dv[3], dv[2]));
    const __m128 bases = _mm_set_ps(b[3], b[2], b[1], b[0]);
    for (int32_t t = 0; t < n; ++t) {
      const __m128d dA = _mm_mul_pd(pA, sfA);
      const __m128d dB = _mm_mul_pd(pB, sfB);
      const __m128 dvFA = _mm_cvtpd_ps(_mm_mul_pd(dvA, _mm_add_pd(one, _mm_mul_pd(dA, pwA))));
      const __m128 dvFB = _mm_cvtpd_ps(_mm_mul_pd(dvB, _mm_add_pd(one, _mm_mul_pd(dB, pwB))));
      pA = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(pA, _mm_sub_pd(one, dA))));
      pB = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(pB, _mm_sub_pd(one, dB))));
      dvA = _mm_cvtps_pd(dvFA);
      dvB = _mm_cvtps_pd(dvFB);
      alignas(16) float v[kLanes];
      _mm_store_ps(v, _mm_add_ps(bases, _mm_movelh_ps(dvFA, dvFB)));
      for (int k = 0; k < kLanes; ++k) o[k][t] = v[k];
    }
    {
      alignas(16) float v[kLanes];
      _mm_store_ps(v, _mm_movelh_ps(_mm_cvtpd_ps(pA), _mm_cvtpd_ps(pB)));
      for (int k = 0; k < kLanes; ++k) p[k] = v[k];
      _mm_store_ps(v, _mm_movelh_ps(_mm_cvtpd_ps(dvA), _mm_cvtpd_ps(dvB)));
      for (int k = 0; k < kLanes; ++k) dv[k] = v[k];
    }
    for (int k = 0; k < plainCount; ++k) {
      EnvelopePlayer& e = *plain[k];
      e.deviation = dv[k];
      e.progress = p[k];
      e.finishRun(o[k], n);
      noteStop(plainIndex[k], e);
    }
    plainCount = 0;
  };
  auto flushWide = [&] {
    double wp[kLanes], wd[kLanes], sf[kLanes], pw[kLanes];
    float b[kLanes];
    float* o[kLanes];
    for (int k = 0; k < kLanes; ++k) {
      const EnvelopePlayer& e = *wideOnes[k < wideCount ? k : 0];
      wp[k] = e.wideProgress;
      wd[k] = e.wideDeviation;
      b[k] = e.base;
      sf[k] = e.stepFactor;
      pw[k] = e.power;
      o[k] = wideOut[k < wideCount ? k : 0];
    }
    for (int32_t t = 0; t < n; ++t) {
      for (int k = 0; k < kLanes; ++k) {
        const double d = wp[k] * sf[k];
        wd[k] *= 1.0 + d * pw[k];
        wp[k] *= 1.0 - d;
        o[k][t] = b[k] + static_cast<float>(wd[k]);
      }
    }
    for (int k = 0; k < wideCount; ++k) {
      EnvelopePlayer& e = *wideOnes[k];
      e.wideProgress = wp[k];
      e.wideDeviation = wd[k];
      e.deviation = static_cast<float>(wd[k]);
      e.progress = static_cast<float>(wp[k]);
      e.finishRun(o[k], n);
      noteStop(wideIndex[k], e);
    }
    wideCount = 0;
  };

  for (int k = 0; k < count; ++k) {
    EnvelopePlayer& e = *players[k];
    const bool whole = e.remaining >= n && e.isRunning() && !e.fromStart && !e.holds();
    if (whole && !e.wide) {
      plain[plainCount] = &e;
      plainIndex[plainCount] = k;
      plainOut[plainCount++] = out[k];
      if (plainCount == kLanes) flushPlain();
    } else if (whole) {
      wideOnes[wideCount] = &e;
      wideIndex[wideCount] = k;
      wideOut[wideCount++] = out[k];
      if (wideCount == kLanes) flushWide();
    } else {
      const int32_t stop = e.tickBlock(out[k], n);
      if (stopTick) stopTick[k] = stop;
    }
  }
  if (plainCount > 0) flushPlain();
  if (wideCount > 0) flushWide();
}

void EnvelopePlayer::finishRun(float* out, int32_t n) {
  remaining -= n;
  if (remaining <= 0) {
    enterSegment(nextSegment);
    out[n - 1] = base + deviation;
  }
  output = out[n - 1];
}

void EnvelopePlayer::stop() {
  nextSegment = pointCount;
  segmentLength = 0;
  stepFactor = progress = power = 0.0f;
  remaining = 1000;
  beginRun();
}

void EnvelopePlayer::beginRun() {
  wide = segmentLength >= kWideSteps;
  wideProgress = progress;
  wideDeviation = deviation;
}

void EnvelopePlayer::enterSegment(int32_t i) {
  if (!validSegment(i)) {  // the end point, or an index these tables do not hold
    stop();
    return;
  }
  currentIndex = i;
  const float previous = previousLevelOf(i);
  fromStart = fromStartLevel(curveFactor[i]);
  segmentDeviation = flushed((mappedEndLevel[i] - previous) * curveFactor[i]);
  deviation = fromStart ? 0.0f : segmentDeviation;
  // A segment whose curve factor is too large counts from its start level itself.
  base = fromStart ? previous : previous - segmentDeviation;
  remaining = segmentLength = stepsOf(segmentSamples[i]);
  progress = 1.0f;
  stepFactor = 1.0f / segmentSamples[i];
  power = curvePower[i];
  nextSegment = nextIndexOf(i);
  beginRun();
}

void EnvelopePlayer::startFade() {
  const float v = output;
  resumeIndex = currentIndex;
  fromStart = false;
  nextSegment = pointCount;
  remaining = segmentLength = kFadeSamples;
  stepFactor = 0.00025f;
  power = -4.0f;
  progress = 1.0f;
  segmentDeviation = deviation = v * 1.0666667f;
  base = v - deviation;
  beginRun();
}

void EnvelopePlayer::release() {
  if (releaseIndex == pointCount) {
    startFade();  // the loop ends at the last point: nothing to release into
  } else if (releaseIndex == kNoLoop) {
    // runs on to its end
  } else {
    const float v = output;
    enterSegment(releaseIndex);
    segmentDeviation = flushed((mappedEndLevel[releaseIndex] - v) * curveFactor[releaseIndex]);
    deviation = fromStart ? 0.0f : segmentDeviation;
    base = v - deviation;
    beginRun();
  }
}

void EnvelopePlayer::kill() { startFade(); }

void EnvelopePlayer::restartLoop() {
  if (resumeIndex == -1 || !validSegment(resumeIndex)) {
    currentIndex = pointCount;
    stop();
    return;
  }
  const int32_t r = resumeIndex;
  const float t = mappedEndLevel[r];
  currentIndex = r;
  fromStart = false;
  nextSegment = nextIndexOf(r);
  remaining = segmentLength = 100;
  stepFactor = 0.01f;
  power = 2.0f;
  progress = 1.0f;
  segmentDeviation = deviation = t * 0.33333334f;
  base = -deviation;
  beginRun();
}

void EnvelopePlayer::jumpTo(int32_t i, float level, float timeFraction) {
  if (!validSegment(i)) {
    stop();
    return;
  }
  currentIndex = i;
  fromStart = false;
  power = 2.0f;
  segmentDeviation = deviation = (mappedEndLevel[i] - level) * 0.33333334f;
  base = level - deviation;
  float n = segmentSamples[i] * (timeFraction > 0.25f ? timeFraction : 0.25f);
  if (!(n >= 50.0f)) n = 50.0f;
  if (n > kMaxSegmentSteps) n = kMaxSegmentSteps;
  remaining = segmentLength = static_cast<int32_t>(n);
  progress = 1.0f;
  output = level;
  stepFactor = 1.0f / n;
  nextSegment = nextIndexOf(i);
  beginRun();
}

}  // namespace morvo
