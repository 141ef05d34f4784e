#include "engine/voice/EnvelopePlayer.h"

#include <atomic>
#include <cmath>

#include "engine/dsp/Denormal.h"
#include "engine/voice/EnvelopeLaneKernels.h"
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

bool avxUsable() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return envelopelanes::avxLanesBuilt && __builtin_cpu_supports("avx");
#else
  return false;
#endif
}

// Decided once, at load time, so that the audio path reads a plain value.
const bool avxLanes = avxUsable();
std::atomic<int> widthLimit{4};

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

bool EnvelopePlayer::holds() const {
  if (!(power - power == 0.0f)) return false;  // 1 + d * power must stay finite
  // d is 0: deviation * 1.0 and progress * 1.0 stay.
  if (!wide && !fromStart && (progress == 0.0f || stepFactor == 0.0f)) return true;
  // A flat segment (a sustain level): a zero deviation stays zero. Counted from the start
  // level, +0 + (sd + +0) * x is +0 again while sd is 0; otherwise each step may turn its sign,
  // which base + deviation shows only where base is -0.
  const double dv = wide ? wideDeviation : static_cast<double>(deviation);
  if (dv != 0.0) return false;
  if (fromStart) return segmentDeviation == 0.0f && !std::signbit(dv);
  return !(base == 0.0f && std::signbit(base));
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

int EnvelopePlayer::laneWidth() {
  return avxLanes && widthLimit.load(std::memory_order_relaxed) >= 4 ? 4 : 2;
}

void EnvelopePlayer::limitLaneWidth(int lanes) { widthLimit.store(lanes, std::memory_order_relaxed); }

void EnvelopePlayer::tickBlocks(EnvelopePlayer* const* players, float* const* out, int count, int32_t n,
                                int32_t* stopTick) {
  using envelopelanes::kMaxLanes;
  if (n <= 0) return;
  // Players whose segment lasts the run wait here by kind (wide * 2 + fromStart), to step
  // side by side with others of their kind.
  struct Waiting {
    EnvelopePlayer* player[kMaxLanes];
    int index[kMaxLanes];
    int count = 0;
  };
  Waiting waiting[4];
  const bool avx = laneWidth() == 4;
  envelopelanes::LaneBlock block;

  auto flush = [&](int kind) {
    Waiting& w = waiting[kind];
    const bool wide = kind >= 2;
    const int lanes = (w.count + 3) & ~3;
    for (int k = 0; k < lanes; ++k) {
      const int from = k < w.count ? k : 0;
      const EnvelopePlayer& e = *w.player[from];
      block.progress[k] = wide ? e.wideProgress : e.progress;
      block.deviation[k] = wide ? e.wideDeviation : e.deviation;
      block.stepFactor[k] = e.stepFactor;
      block.power[k] = e.power;
      block.segmentDeviation[k] = e.segmentDeviation;
      block.base[k] = e.base;
      block.out[k] = out[w.index[from]];
    }
    if (!(avx && envelopelanes::runAvx(block, lanes, n, wide, kind & 1)))
      envelopelanes::run<simd::F64x2x2>(block, lanes, n, wide, kind & 1);
    for (int k = 0; k < w.count; ++k) {
      EnvelopePlayer& e = *w.player[k];
      if (wide) {
        e.wideProgress = block.progress[k];
        e.wideDeviation = block.deviation[k];
      }
      e.deviation = static_cast<float>(block.deviation[k]);
      e.progress = static_cast<float>(block.progress[k]);
      e.finishRun(out[w.index[k]], n);
      if (stopTick) stopTick[w.index[k]] = e.isRunning() ? n : n - 1;
    }
    w.count = 0;
  };

  for (int k = 0; k < count; ++k) {
    EnvelopePlayer& e = *players[k];
    if (e.remaining >= n && e.isRunning() && !e.holds()) {
      const int kind = (e.wide ? 2 : 0) + (e.fromStart ? 1 : 0);
      Waiting& w = waiting[kind];
      w.player[w.count] = &e;
      w.index[w.count++] = k;
      if (w.count == kMaxLanes) flush(kind);
    } else {
      const int32_t stop = e.tickBlock(out[k], n);
      if (stopTick) stopTick[k] = stop;
    }
  }
  for (int kind = 0; kind < 4; ++kind)
    if (waiting[kind].count > 0) flush(kind);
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
