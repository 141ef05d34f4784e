// The oscillator kernels eight samples at a time. Built with AVX2 enabled (see
// engine/CMakeLists.txt) and entered only where the processor has it; everything defined here
// is local to this file but the entry points, so no AVX2 code stands in for an inline function
// the rest of the program calls.
#include <cstring>

#include "engine/voice/OscillatorKernels.h"
#include "engine/voice/OscillatorLanesAvx2.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace morvo::oscillator::detail {

#if defined(__AVX2__)

extern const bool avx2Built = true;

namespace {

using avx2::notFinite;
using avx2::row8;
using avx2::wrapEight;
using avx2::wrapHere;

// The same, out of line: a running phase wraps once a cycle, and the unrolled chains stay short.
[[gnu::noinline]] float wrapRunning(float p, float length, float loopLength) {
  return p >= length || p < 0.0f ? wrapPosition(p, length, loopLength) : p;
}

// The lanes below m set.
inline __m256i firstLanes(int32_t m) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(m), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// A run whose phase offset is held well inside the table: about as many of its reads land past
// the end as inside it (see readEight).
inline bool offsetWrapsOften(const PlainRun& r) {
  const float offset = r.phaseEnvelope[0] + r.fm;
  return offset > 0.125f * r.length && offset < r.length;
}

// Eight samples read at the running phases ph. With offsetWraps (a phase offset inside the
// table) about as many reads land past the end as inside it, in stretches a branch would often
// guess wrong: those take one loop back in every lane, without a branch, where that is the wrap.
template <bool offsetWraps>
inline __m256 readEight(const PlainRun& r, __m256 ph, __m256 phaseEnvelope, __m256 level) {
  __m256 q = _mm256_add_ps(_mm256_add_ps(ph, phaseEnvelope), _mm256_set1_ps(r.fm));
  const __m256 length = _mm256_set1_ps(r.length);
  if constexpr (offsetWraps) {
    const __m256 past = _mm256_cmp_ps(q, length, _CMP_GE_OQ);
    // q - 0 is q itself (-0 included) where the lane is not past the end.
    const __m256 back = _mm256_sub_ps(q, _mm256_and_ps(past, _mm256_set1_ps(r.loopLength)));
    const __m256 ok =
        _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(back, _mm256_setzero_ps(), _CMP_GE_OQ),
                                    _mm256_cmp_ps(back, length, _CMP_LT_OQ)),
                      _mm256_cmp_ps(q, _mm256_set1_ps(r.length + 4.0f * r.loopLength), _CMP_LT_OQ));
    q = _mm256_movemask_ps(ok) == 0xff ? back : wrapEight(r, q);
  } else {
    const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(q, _mm256_setzero_ps(), _CMP_GE_OQ),
                                        _mm256_cmp_ps(q, length, _CMP_LT_OQ));
    if (_mm256_movemask_ps(inside) != 0xff) q = wrapEight(r, q);
  }
  const __m256i i = _mm256_cvttps_epi32(q);
  // The pair at i and i + 1 in one 32-bit read; little-endian, so i's frame is the low half.
  const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(r.samples), i, 2);
  const __m256 a = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16));
  const __m256 b = _mm256_cvtepi32_ps(_mm256_srai_epi32(w, 16));
  const __m256 fraction = _mm256_sub_ps(q, _mm256_cvtepi32_ps(i));
  const __m256 y =
      _mm256_div_ps(_mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fraction)), _mm256_set1_ps(65536.0f));
  return _mm256_mul_ps(y, level);
}

}  // namespace

namespace {

// Moves the running phases of N runs through m <= 8 samples, run j's steps in steps[j], and gives
// the phases of each run as a vector (0 past m). The phases are put together in registers: read back
// from memory, eight single stores would have to reach the cache before the vector load could
// go, which holds each group's reads behind the ones before.
template <int N>
[[gnu::always_inline]] inline void chainEight(const PlainRun* r, float* phase, const float (*steps)[8],
                                              __m256* out, int32_t m = 8) {
  float x[N][8] = {};
  uint32_t lengthBits[N];
  for (int j = 0; j < N; ++j) std::memcpy(&lengthBits[j], &r[j].length, sizeof lengthBits[j]);
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    if (k >= m) break;
    for (int j = 0; j < N; ++j) {
      float p = phase[j] + steps[j][k];
      x[j][k] = p;
      uint32_t bits;
      std::memcpy(&bits, &p, sizeof bits);
      if (bits >= lengthBits[j]) [[unlikely]]
        p = wrapRunning(p, r[j].length, r[j].loopLength);
      phase[j] = p;
    }
  }
  for (int j = 0; j < N; ++j)
    out[j] = _mm256_setr_ps(x[j][0], x[j][1], x[j][2], x[j][3], x[j][4], x[j][5], x[j][6], x[j][7]);
}

// The running phases of group g + 1 are worked out while group g is read: the reads wait for
// their gathers, the chains for their adds, and each fills the other's wait.
template <int N>
void renderN(const PlainRun* runs, PlainResult* results, int32_t n) {
  PlainRun r[N];  // copies the stores to out cannot alias
  float phase[N];
  __m256i bad[N];
  for (int j = 0; j < N; ++j) {
    r[j] = runs[j];
    phase[j] = results[j].phase;
    bad[j] = _mm256_setzero_si256();
  }
  // Rows from sample k on: eight samples, or the first m of them (the rest 0) at the end.
  auto rowAt8 = [&](const float* row, bool held, int32_t k, int32_t m) {
    if (held) return _mm256_set1_ps(row[0]);
    if (m == 8) return _mm256_loadu_ps(row + k);
    return _mm256_maskload_ps(row + k, firstLanes(m));
  };
  alignas(32) float step[N][8];
  auto steps = [&](int32_t k, int32_t m) {
    for (int j = 0; j < N; ++j)
      _mm256_store_ps(
          step[j],
          _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(r[j].ratio),
                                                    rowAt8(r[j].pitchEnvelope,
                                                           (r[j].held & kHeldPitchEnvelope) != 0, k, m)),
                                      _mm256_set1_ps(r[j].increment)),
                        rowAt8(r[j].pitch, (r[j].held & kHeldPitch) != 0, k, m)));
  };
  // Runs whose phase offset sends many reads past the end (see readEight).
  bool offsetWraps[N];
  for (int j = 0; j < N; ++j) offsetWraps[j] = n > 0 && offsetWrapsOften(r[j]);
  auto read = [&](int32_t k, const __m256* at, int32_t m) {
    for (int j = 0; j < N; ++j) {
      const __m256 phaseEnvelope = rowAt8(r[j].phaseEnvelope, (r[j].held & kHeldPhaseEnvelope) != 0, k, m);
      const __m256 level = rowAt8(r[j].level, (r[j].held & kHeldLevel) != 0, k, m);
      const __m256 y = offsetWraps[j] ? readEight<true>(r[j], at[j], phaseEnvelope, level)
                                      : readEight<false>(r[j], at[j], phaseEnvelope, level);
      if (m == 8) {
        bad[j] = _mm256_or_si256(bad[j], notFinite(y));
        _mm256_storeu_ps(r[j].out + k, y);
      } else {
        bad[j] = _mm256_or_si256(bad[j], _mm256_and_si256(notFinite(y), firstLanes(m)));
        _mm256_maskstore_ps(r[j].out + k, firstLanes(m), y);
      }
    }
  };
  const int32_t full = n & ~7;
  if (full > 0) {
    __m256 at[N];
    steps(0, 8);
    chainEight<N>(r, phase, step, at);
    for (int32_t k = 8; k < full; k += 8) {
      __m256 next[N];
      steps(k, 8);
      chainEight<N>(r, phase, step, next);
      read(k - 8, at, 8);
      for (int j = 0; j < N; ++j) at[j] = next[j];
    }
    read(full - 8, at, 8);
  }
  if (full < n) {
    // The last few samples through the lanes too, their rows read and their outputs written
    // under a mask.
    __m256 at[N];
    steps(full, n - full);
    chainEight<N>(r, phase, step, at, n - full);
    read(full, at, n - full);
  }
  for (int j = 0; j < N; ++j) results[j] = {phase[j], _mm256_movemask_epi8(bad[j]) == 0};
}

// Two or three runs: their chains overlap one another, and a piece of 32 samples at a time
// leaves the reads of a piece free to overlap.
constexpr int32_t kPiece = 32;

template <int N>
void renderPieces(const PlainRun* runs, PlainResult* results, int32_t n) {
  PlainRun r[N];  // copies the stores to out cannot alias
  float phase[N];
  __m256i bad[N];
  for (int j = 0; j < N; ++j) {
    r[j] = runs[j];
    phase[j] = results[j].phase;
    bad[j] = _mm256_setzero_si256();
  }
  bool offsetWraps[N];
  for (int j = 0; j < N; ++j) offsetWraps[j] = n > 0 && offsetWrapsOften(r[j]);
  alignas(32) float ph[N][kPiece];
  for (int32_t c = 0; c < n; c += kPiece) {
    const int32_t m = n - c < kPiece ? n - c : kPiece;
    const int32_t vectors = m & ~7;
    for (int j = 0; j < N; ++j) {
      const bool heldPitchEnvelope = (r[j].held & kHeldPitchEnvelope) != 0;
      const bool heldPitch = (r[j].held & kHeldPitch) != 0;
      const __m256 ratio = _mm256_set1_ps(r[j].ratio);
      const __m256 increment = _mm256_set1_ps(r[j].increment);
      for (int32_t k = 0; k < vectors; k += 8) {
        const __m256 step = _mm256_mul_ps(
            _mm256_mul_ps(_mm256_mul_ps(ratio, row8(r[j].pitchEnvelope, heldPitchEnvelope, c + k)),
                          increment),
            row8(r[j].pitch, heldPitch, c + k));
        _mm256_store_ps(ph[j] + k, step);
      }
      for (int32_t k = vectors; k < m; ++k)
        ph[j][k] = r[j].ratio * rowAt(r[j].pitchEnvelope, heldPitchEnvelope, c + k) * r[j].increment *
                   rowAt(r[j].pitch, heldPitch, c + k);
    }
    advancePhases<N, kPiece>(r, phase, ph, m);
    for (int j = 0; j < N; ++j) {
      const bool heldPhaseEnvelope = (r[j].held & kHeldPhaseEnvelope) != 0;
      const bool heldLevel = (r[j].held & kHeldLevel) != 0;
      for (int32_t k = 0; k < vectors; k += 8) {
        const __m256 phaseEnvelope = row8(r[j].phaseEnvelope, heldPhaseEnvelope, c + k);
        const __m256 level = row8(r[j].level, heldLevel, c + k);
        const __m256 y = offsetWraps[j]
                             ? readEight<true>(r[j], _mm256_load_ps(ph[j] + k), phaseEnvelope, level)
                             : readEight<false>(r[j], _mm256_load_ps(ph[j] + k), phaseEnvelope, level);
        bad[j] = _mm256_or_si256(bad[j], notFinite(y));
        _mm256_storeu_ps(r[j].out + c + k, y);
      }
      if (vectors < m) {
        // The last few samples through the lanes too, their rows read and their outputs written
        // under a mask; vectors + 8 <= kPiece here, so the padding fits in ph.
        const int32_t rest = m - vectors;
        const __m256i lanes = firstLanes(rest);
        const __m256 phaseEnvelope = heldPhaseEnvelope
                                         ? _mm256_set1_ps(r[j].phaseEnvelope[0])
                                         : _mm256_maskload_ps(r[j].phaseEnvelope + c + vectors, lanes);
        const __m256 level =
            heldLevel ? _mm256_set1_ps(r[j].level[0]) : _mm256_maskload_ps(r[j].level + c + vectors, lanes);
        for (int32_t k = rest; k < 8; ++k) ph[j][vectors + k] = 0.0f;
        const __m256 at = _mm256_load_ps(ph[j] + vectors);
        const __m256 y = offsetWraps[j] ? readEight<true>(r[j], at, phaseEnvelope, level)
                                        : readEight<false>(r[j], at, phaseEnvelope, level);
        bad[j] = _mm256_or_si256(bad[j], _mm256_and_si256(notFinite(y), lanes));
        _mm256_maskstore_ps(r[j].out + c + vectors, lanes, y);
      }
    }
  }
  for (int j = 0; j < N; ++j) results[j] = {phase[j], _mm256_movemask_epi8(bad[j]) == 0};
}

}  // namespace

bool product3Avx2(const float* const* factor, const int32_t* stride, float* out, int32_t n) {
  const float* f0 = factor[0];
  const float* f1 = factor[1];
  const float* f2 = factor[2];
  const bool s0 = stride[0] != 0, s1 = stride[1] != 0, s2 = stride[2] != 0;
  // Eight products from t on, or the first of them under a mask at the end.
  auto productAt = [&](int32_t t, auto at) {
    auto factorAt = [&](const float* f, bool moving) { return moving ? at(f + t) : _mm256_set1_ps(*f); };
    return _mm256_mul_ps(_mm256_mul_ps(factorAt(f0, s0), factorAt(f1, s1)), factorAt(f2, s2));
  };
  __m256i bad = _mm256_setzero_si256();
  int32_t t = 0;
  for (; t + 8 <= n; t += 8) {
    const __m256 p = productAt(t, [](const float* q) { return _mm256_loadu_ps(q); });
    bad = _mm256_or_si256(bad, notFinite(p));
    _mm256_storeu_ps(out + t, p);
  }
  if (t < n) {
    const __m256i lanes = firstLanes(n - t);
    const __m256 p = productAt(t, [&](const float* q) { return _mm256_maskload_ps(q, lanes); });
    bad = _mm256_or_si256(bad, _mm256_and_si256(notFinite(p), lanes));
    _mm256_maskstore_ps(out + t, lanes, p);
  }
  return _mm256_movemask_epi8(bad) == 0;
}

void mixSourcesAvx2(const MixTarget* targets, int targetCount, const float* am1, const float* am2,
                    bool amHeld, int32_t n) {
  for (int d = 0; d < targetCount; ++d) {
    const MixTarget& mix = targets[d];
    float* to = mix.to;
    const int count = mix.count;
    const float w1 = mix.amWeight[0], w2 = mix.amWeight[1];
    const bool amRow = mix.am && !amHeld;
    const float term = mix.am && amHeld ? am1[0] * w1 + am2[0] * w2 : 0.0f;
    const bool addTerm = mix.am && amHeld && term != 0.0f;
    // Eight samples from t on, or the first of them under a mask at the end.
    auto mixAt = [&](int32_t t, auto at) {
      __m256 acc = _mm256_setzero_ps();
      for (int k = 0; k < count; ++k)
        acc = _mm256_add_ps(acc, _mm256_mul_ps(at(mix.source[k] + t), _mm256_set1_ps(mix.weight[k])));
      if (amRow)
        acc = _mm256_add_ps(acc, _mm256_add_ps(_mm256_mul_ps(at(am1 + t), _mm256_set1_ps(w1)),
                                               _mm256_mul_ps(at(am2 + t), _mm256_set1_ps(w2))));
      else if (addTerm)
        acc = _mm256_add_ps(acc, _mm256_set1_ps(term));
      return acc;
    };
    int32_t t = 0;
    for (; t + 8 <= n; t += 8)
      _mm256_storeu_ps(to + t, mixAt(t, [](const float* p) { return _mm256_loadu_ps(p); }));
    if (t < n) {
      const __m256i lanes = firstLanes(n - t);
      _mm256_maskstore_ps(to + t, lanes,
                          mixAt(t, [&](const float* p) { return _mm256_maskload_ps(p, lanes); }));
    }
  }
}

bool allFiniteAvx2(const float* v, int32_t n) {
  __m256i bad = _mm256_setzero_si256();
  int32_t t = 0;
  for (; t + 8 <= n; t += 8) bad = _mm256_or_si256(bad, notFinite(_mm256_loadu_ps(v + t)));
  if (t < n) {
    const __m256i lanes = firstLanes(n - t);
    bad = _mm256_or_si256(bad, _mm256_and_si256(notFinite(_mm256_maskload_ps(v + t, lanes)), lanes));
  }
  return _mm256_movemask_epi8(bad) == 0;
}

void renderPlainAvx2(const PlainRun* runs, PlainResult* results, int count, int32_t n) {
  // Measured: one run gains most from its chain overlapping its own reads; several runs over a
  // long run from their chains overlapping one another.
  if (count == 1)
    renderN<1>(runs, results, n);
  else if (count == 2)
    n > 32 ? renderPieces<2>(runs, results, n) : renderN<2>(runs, results, n);
  else
    n > 32 ? renderPieces<3>(runs, results, n) : renderN<3>(runs, results, n);
}

#else

extern const bool avx2Built = false;

void renderPlainAvx2(const PlainRun*, PlainResult*, int, int32_t) {}
bool product3Avx2(const float* const*, const int32_t*, float*, int32_t) { return false; }
void mixSourcesAvx2(const MixTarget*, int, const float*, const float*, bool, int32_t) {}
bool allFiniteAvx2(const float*, int32_t) { return false; }

#endif

}  // namespace morvo::oscillator::detail
