#include "engine/voice/OscillatorKernels.h"
#include "engine/voice/OscillatorLanesSse2.h"

#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvo::oscillator {

namespace detail {
// Defined by OscillatorKernelsAvx2.cpp when it is built with AVX2 enabled.
extern const bool avx2Built;
void renderPlainAvx2(const PlainRun* runs, PlainResult* results, int count, int32_t n);
bool product3Avx2(const float* const* factor, const int32_t* stride, float* out, int32_t n);
void mixSourcesAvx2(const MixTarget* targets, int targetCount, const float* am1, const float* am2,
                    bool amHeld, int32_t n);
bool allFiniteAvx2(const float* v, int32_t n);
}  // namespace detail

namespace {

bool avx2Usable() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return detail::avx2Built && __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Decided once, at load time, so that the audio path reads a plain value.
const bool avx2Lanes = avx2Usable();
std::atomic<int> widthLimit{8};

inline float readSample(const int16_t* samples, float p, float level) {
  const float y = interpolate16(p, samples) / 65536.0f;
  return y * level;
}

inline bool isFinite(float x) {
  int32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7fffffff) <= 0x7f7fffff;
}

#if defined(__SSE2__)
using sse2::notFinite;
using sse2::readFour;
using sse2::row4;

// Samples per piece: the running phase of one piece is a serial chain, and the reads of the piece
// before it overlap with it.
constexpr int32_t kPiece = 16;

// N plain runs side by side: their running phases are N chains that overlap.
template <int N>
void renderPlainSse2(const PlainRun* runs, PlainResult* results, int32_t n) {
  PlainRun r[N];  // copies the stores to out cannot alias
  float phase[N];
  __m128i bad[N];
  bool finite[N];
  for (int j = 0; j < N; ++j) {
    r[j] = runs[j];
    phase[j] = results[j].phase;
    bad[j] = _mm_setzero_si128();
    finite[j] = true;
  }
  alignas(16) float ph[N][kPiece];
  for (int32_t c = 0; c < n; c += kPiece) {
    const int32_t m = n - c < kPiece ? n - c : kPiece;
    const int32_t vectors = m & ~3;
    for (int j = 0; j < N; ++j) {
      const bool heldPitchEnvelope = (r[j].held & kHeldPitchEnvelope) != 0;
      const bool heldPitch = (r[j].held & kHeldPitch) != 0;
      const __m128 ratio = _mm_set1_ps(r[j].ratio);
      const __m128 increment = _mm_set1_ps(r[j].increment);
      for (int32_t k = 0; k < vectors; k += 4) {
        const __m128 step = _mm_mul_ps(
            _mm_mul_ps(_mm_mul_ps(ratio, row4(r[j].pitchEnvelope, heldPitchEnvelope, c + k)), increment),
            row4(r[j].pitch, heldPitch, c + k));
        _mm_store_ps(ph[j] + k, step);
      }
      for (int32_t k = vectors; k < m; ++k)
        ph[j][k] = r[j].ratio * rowAt(r[j].pitchEnvelope, heldPitchEnvelope, c + k) * r[j].increment *
                   rowAt(r[j].pitch, heldPitch, c + k);
    }
    advancePhases<N, kPiece>(r, phase, ph, m);
    for (int j = 0; j < N; ++j) {
      const bool heldPhaseEnvelope = (r[j].held & kHeldPhaseEnvelope) != 0;
      const bool heldLevel = (r[j].held & kHeldLevel) != 0;
      for (int32_t k = 0; k < vectors; k += 4) {
        const __m128 y =
            readFour(r[j], _mm_load_ps(ph[j] + k), row4(r[j].phaseEnvelope, heldPhaseEnvelope, c + k),
                     _mm_set1_ps(r[j].fm), row4(r[j].level, heldLevel, c + k));
        bad[j] = _mm_or_si128(bad[j], notFinite(y));
        _mm_storeu_ps(r[j].out + c + k, y);
      }
      for (int32_t k = vectors; k < m; ++k) {
        const float p = wrapPosition(ph[j][k] + rowAt(r[j].phaseEnvelope, heldPhaseEnvelope, c + k) + r[j].fm,
                                     r[j].length, r[j].loopLength);
        r[j].out[c + k] = readSample(r[j].samples, p, rowAt(r[j].level, heldLevel, c + k));
        finite[j] = finite[j] && isFinite(r[j].out[c + k]);
      }
    }
  }
  for (int j = 0; j < N; ++j) results[j] = {phase[j], finite[j] && _mm_movemask_epi8(bad[j]) == 0};
}
#endif

}  // namespace

PlainResult renderPlainScalar(const PlainRun& r, float phase, int32_t n) {
  bool finite = true;
  for (int32_t t = 0; t < n; ++t) {
    phase = phase + r.ratio * rowAt(r.pitchEnvelope, r.held & kHeldPitchEnvelope, t) * r.increment *
                        rowAt(r.pitch, r.held & kHeldPitch, t);
    const float p = wrapPosition(phase + rowAt(r.phaseEnvelope, r.held & kHeldPhaseEnvelope, t) + r.fm,
                                 r.length, r.loopLength);
    if (phase >= r.length || phase < 0.0f) phase = wrapPosition(phase, r.length, r.loopLength);
    r.out[t] = readSample(r.samples, p, rowAt(r.level, r.held & kHeldLevel, t));
    finite = finite && isFinite(r.out[t]);
  }
  return {phase, finite};
}

void renderPlain(const PlainRun* runs, PlainResult* results, int count, int32_t n) {
  const bool eight = width() == 8;
  while (count > 0) {
    // Up to three chains at a time: more would not stay in registers.
    const int group = count == 4 ? 2 : (count < 3 ? count : 3);
#if defined(__SSE2__)
    if (eight)
      detail::renderPlainAvx2(runs, results, group, n);
    else if (group == 1)
      renderPlainSse2<1>(runs, results, n);
    else if (group == 2)
      renderPlainSse2<2>(runs, results, n);
    else
      renderPlainSse2<3>(runs, results, n);
#else
    (void)eight;
    for (int j = 0; j < group; ++j) results[j] = renderPlainScalar(runs[j], results[j].phase, n);
#endif
    runs += group;
    results += group;
    count -= group;
  }
}

bool product3(const float* const* factor, const int32_t* stride, float* out, int32_t n) {
  if (width() == 8) return detail::product3Avx2(factor, stride, out, n);
  int32_t t = 0;
  bool finite = true;
#if defined(__SSE2__)
  __m128i bad = _mm_setzero_si128();
  const float* f0 = factor[0];
  const float* f1 = factor[1];
  const float* f2 = factor[2];
  const bool s0 = stride[0] != 0, s1 = stride[1] != 0, s2 = stride[2] != 0;
  for (; t + 4 <= n; t += 4) {
    const __m128 a = s0 ? _mm_loadu_ps(f0 + t) : _mm_set1_ps(*f0);
    const __m128 b = s1 ? _mm_loadu_ps(f1 + t) : _mm_set1_ps(*f1);
    const __m128 c = s2 ? _mm_loadu_ps(f2 + t) : _mm_set1_ps(*f2);
    const __m128 p = _mm_mul_ps(_mm_mul_ps(a, b), c);
    bad = _mm_or_si128(bad, notFinite(p));
    _mm_storeu_ps(out + t, p);
  }
  finite = _mm_movemask_epi8(bad) == 0;
#endif
  for (; t < n; ++t) {
    out[t] = factor[0][t * stride[0]] * factor[1][t * stride[1]] * factor[2][t * stride[2]];
    finite = finite && isFinite(out[t]);
  }
  return finite;
}

void mixSources(const MixTarget* targets, int targetCount, const float* am1, const float* am2, bool amHeld,
                int32_t n) {
  if (width() == 8) {
    detail::mixSourcesAvx2(targets, targetCount, am1, am2, amHeld, n);
    return;
  }
  for (int d = 0; d < targetCount; ++d) {
    const MixTarget& m = targets[d];
    float* to = m.to;
    const int count = m.count;
    const float w1 = m.amWeight[0], w2 = m.amWeight[1];
    const bool amRow = m.am && !amHeld;
    const float term = m.am && amHeld ? am1[0] * w1 + am2[0] * w2 : 0.0f;
    const bool addTerm = m.am && amHeld && term != 0.0f;
    int32_t t = 0;
#if defined(__SSE2__)
    for (; t + 4 <= n; t += 4) {
      __m128 acc = _mm_setzero_ps();
      for (int k = 0; k < count; ++k)
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(m.source[k] + t), _mm_set1_ps(m.weight[k])));
      if (amRow)
        acc = _mm_add_ps(acc, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(am1 + t), _mm_set1_ps(w1)),
                                         _mm_mul_ps(_mm_loadu_ps(am2 + t), _mm_set1_ps(w2))));
      else if (addTerm)
        acc = _mm_add_ps(acc, _mm_set1_ps(term));
      _mm_storeu_ps(to + t, acc);
    }
#endif
    for (; t < n; ++t) {
      float acc = 0.0f;
      for (int k = 0; k < count; ++k) acc += m.source[k][t] * m.weight[k];
      if (amRow)
        acc += am1[t] * w1 + am2[t] * w2;
      else if (addTerm)
        acc += term;
      to[t] = acc;
    }
  }
}

bool allFinite(const float* v, int32_t n) {
  if (width() == 8) return detail::allFiniteAvx2(v, n);
  int32_t t = 0;
  bool finite = true;
#if defined(__SSE2__)
  __m128i bad = _mm_setzero_si128();
  for (; t + 4 <= n; t += 4) bad = _mm_or_si128(bad, notFinite(_mm_loadu_ps(v + t)));
  finite = _mm_movemask_epi8(bad) == 0;
#endif
  for (; t < n; ++t) finite = finite && isFinite(v[t]);
  return finite;
}

int width() { return avx2Lanes && widthLimit.load(std::memory_order_relaxed) >= 8 ? 8 : 4; }

void limitWidth(int lanes) { widthLimit.store(lanes, std::memory_order_relaxed); }

}  // namespace morvo::oscillator
