#pragma once
// The oscillator and FM kernels over lanes of time, written once for any float lane type L of
// engine/simd: F32x4 in the baseline build (OscillatorKernels.cpp, FmKernels.cpp) and F32x8 in
// the AVX2 one (OscillatorKernelsAvx2.cpp, FmKernelsAvx2.cpp, used only where the processor
// has it). Each lane does one sample's IEEE single operations in the order of the scalar forms
// (the voice's single-sample path), so every width gives the same bytes. L gives, beside its
// arithmetic: loadu/storeu, loadFirst/storeFirst (the lanes below m, for a run's last samples),
// setr from an array, comparisons giving masks (all, any, first(m)), select and keep, and the
// integer lanes of truncate, toFloat, gatherPairs, lowHalfSigned and highHalfSigned.
//
// Threads: pure functions of their arguments; any thread. Allocate nothing; take no lock.
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/voice/FmKernels.h"
#include "engine/voice/OscillatorKernels.h"

namespace morvo::oscillator::lanes {

template <class L>
using Mask = decltype(std::declval<L>() < std::declval<L>());

// The scalar wrap, out of line: few reads need it, and the loops around it stay short. A
// template over L so that each instruction set's copy is its own.
template <class L>
[[gnu::noinline]] float wrapOne(float p, float length, float loopLength) {
  return wrapPosition(p, length, loopLength);
}

// A running phase's wrap back into the table, where it left it: it wraps once a cycle.
template <class L>
[[gnu::noinline]] float wrapRunning(float p, float length, float loopLength) {
  return p >= length || p < 0.0f ? wrapPosition(p, length, loopLength) : p;
}

// A row's lanes from sample t on: m of them (the rest +0) where m is below the width, all of
// them its first value where it is held.
template <class L>
[[gnu::always_inline]] inline L rowLanes(const float* row, bool held, int32_t t, int32_t m = L::kWidth) {
  if (held) return L(row[0]);
  if (m == L::kWidth) return L::loadu(row + t);
  return L::loadFirst(row + t, m);
}

// The wrap of read positions q (see wrapPosition) where some lie outside 0..length: the usual
// steps in lanes (within four loops past the end one loop back, within one length below 0 one
// length on, where that lands inside), the rest one at a time.
template <class L>
inline L wrapLanes(const PlainRun& r, L q) {
  const L zero = L::zero();
  const L length(r.length);
  const Mask<L> inside = (q >= zero) & (q < length);
  const L back = q - L(r.loopLength);
  const L on = q + length;
  const Mask<L> isBack = ((q >= length) & (q < L(r.length + 4.0f * r.loopLength))) & (back < length);
  const Mask<L> isOn = ((q < zero) & (q >= zero - length)) & (on < length);
  if (!(inside | (isBack | isOn)).all()) {
    alignas(32) float p[L::kWidth];
    q.store(p);
    for (float& x : p) x = wrapOne<L>(x, r.length, r.loopLength);
    return L::load(p);
  }
  return select(isOn, on, select(isBack, back, q));
}

// A run whose phase offset is held well inside the table: about as many of its reads land past
// the end as inside it (see readLanes). Inline functions that do not depend on L are always
// inlined: a file built for a wider instruction set must not leave a copy of its own for the
// rest of the program to link against.
[[gnu::always_inline]] inline bool offsetWrapsOften(const PlainRun& r) {
  const float offset = r.phaseEnvelope[0] + r.fm;
  return offset > 0.125f * r.length && offset < r.length;
}

// The wave read at running phases ph plus the phase envelope and the FM input, times level.
// With OffsetWraps (a phase offset inside the table) about as many reads land past the end as
// inside it, in stretches a branch would often guess wrong: those take one loop back in every
// lane, without a branch, where that is the wrap. The division by 65536 is the multiplication
// by its exact reciprocal.
template <class L, bool OffsetWraps>
inline L readLanes(const PlainRun& r, L ph, L phaseEnvelope, L fm, L level) {
  L q = (ph + phaseEnvelope) + fm;
  const L length(r.length);
  if constexpr (OffsetWraps) {
    // q - 0 is q itself (-0 included) where the lane is not past the end.
    const L back = q - keep(q >= length, L(r.loopLength));
    const Mask<L> ok = ((back >= L::zero()) & (back < length)) & (q < L(r.length + 4.0f * r.loopLength));
    q = ok.all() ? back : wrapLanes(r, q);
  } else {
    if (!((q >= L::zero()) & (q < length)).all()) q = wrapLanes(r, q);
  }
  const auto i = truncate(q);
  // The pair at i and i + 1 in one 32-bit read; little-endian, so i's frame is the low half.
  const auto w = gatherPairs(r.samples, i);
  const L a = toFloat(lowHalfSigned(w));
  const L b = toFloat(highHalfSigned(w));
  const L fraction = q - toFloat(i);
  const L y = (a + (b - a) * fraction) * L(1.0f / 65536.0f);
  return y * level;
}

// The steps of the running phases of a run over lanes from sample k on (m of them).
template <class L>
[[gnu::always_inline]] inline L stepLanes(const PlainRun& r, int32_t k, int32_t m = L::kWidth) {
  return ((L(r.ratio) * rowLanes<L>(r.pitchEnvelope, (r.held & kHeldPitchEnvelope) != 0, k, m)) *
          L(r.increment)) *
         rowLanes<L>(r.pitch, (r.held & kHeldPitch) != 0, k, m);
}

[[gnu::always_inline]] inline float stepAt(const PlainRun& r, int32_t t) {
  return r.ratio * rowAt(r.pitchEnvelope, (r.held & kHeldPitchEnvelope) != 0, t) * r.increment *
         rowAt(r.pitch, (r.held & kHeldPitch) != 0, t);
}

// Moves the running phases of N runs through a piece of m samples: ph[j][k] holds run j's step
// at sample k and becomes its running phase there. Written out per chain, so that each phase
// stays in a register and the N serial chains overlap.
template <int N, int Piece>
[[gnu::always_inline]] inline void advancePhases(const PlainRun* r, float* phase, float (*ph)[Piece],
                                                 int32_t m) {
  auto advance = [&](float& x, float* steps, float length, float loopLength, int32_t k) {
    x = x + steps[k];
    steps[k] = x;
    // One integer compare passes every phase in 0..length (a positive float's bits grow with
    // it); the rest meet the exact test.
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    uint32_t lengthBits;
    std::memcpy(&lengthBits, &length, sizeof lengthBits);
    if (bits >= lengthBits && (x >= length || x < 0.0f)) x = wrapPosition(x, length, loopLength);
  };
  float p0 = phase[0];
  float p1 = N > 1 ? phase[N > 1 ? 1 : 0] : 0.0f;
  float p2 = N > 2 ? phase[N > 2 ? 2 : 0] : 0.0f;
  const float length0 = r[0].length, loop0 = r[0].loopLength;
  const float length1 = r[N > 1 ? 1 : 0].length, loop1 = r[N > 1 ? 1 : 0].loopLength;
  const float length2 = r[N > 2 ? 2 : 0].length, loop2 = r[N > 2 ? 2 : 0].loopLength;
  for (int32_t k = 0; k < m; ++k) {
    advance(p0, ph[0], length0, loop0, k);
    if constexpr (N > 1) advance(p1, ph[N > 1 ? 1 : 0], length1, loop1, k);
    if constexpr (N > 2) advance(p2, ph[N > 2 ? 2 : 0], length2, loop2, k);
  }
  phase[0] = p0;
  if constexpr (N > 1) phase[1] = p1;
  if constexpr (N > 2) phase[2] = p2;
}

// Moves the running phases of N runs through m <= W samples, run j's steps in steps[j], and
// gives the phases of each run as lanes (+0 past m). The lanes are put together in registers:
// read back from memory, single stores would have to reach the cache before the vector load
// could go, which holds each group's reads behind the ones before.
template <class L, int N>
[[gnu::always_inline]] inline void chainLanes(const PlainRun* r, float* phase,
                                              const float (*steps)[L::kWidth], L* out,
                                              int32_t m = L::kWidth) {
  constexpr int W = L::kWidth;
  float x[N][W] = {};
  uint32_t lengthBits[N];
  for (int j = 0; j < N; ++j) std::memcpy(&lengthBits[j], &r[j].length, sizeof lengthBits[j]);
#pragma GCC unroll 8
  for (int k = 0; k < W; ++k) {
    if (k >= m) break;
    for (int j = 0; j < N; ++j) {
      float p = phase[j] + steps[j][k];
      x[j][k] = p;
      uint32_t bits;
      std::memcpy(&bits, &p, sizeof bits);
      if (bits >= lengthBits[j]) [[unlikely]]
        p = wrapRunning<L>(p, r[j].length, r[j].loopLength);
      phase[j] = p;
    }
  }
  for (int j = 0; j < N; ++j) out[j] = L::setr(x[j]);
}

// N plain runs, their running phases one group of lanes ahead of the reads: the reads wait for
// their gathers, the chains for their adds, and each fills the other's wait.
template <class L, int N>
void renderChained(const PlainRun* runs, PlainResult* results, int32_t n) {
  constexpr int W = L::kWidth;
  PlainRun r[N];  // copies the stores to out cannot alias
  float phase[N];
  Mask<L> bad[N];
  for (int j = 0; j < N; ++j) {
    r[j] = runs[j];
    phase[j] = results[j].phase;
    bad[j] = Mask<L>::none();
  }
  alignas(32) float step[N][W];
  auto steps = [&](int32_t k, int32_t m) {
    for (int j = 0; j < N; ++j) stepLanes<L>(r[j], k, m).store(step[j]);
  };
  bool offsetWraps[N];
  for (int j = 0; j < N; ++j) offsetWraps[j] = n > 0 && offsetWrapsOften(r[j]);
  // Lanes from sample k on: all of them, or the first m (their outputs written under a mask).
  auto read = [&](int32_t k, const L* at, int32_t m) {
    for (int j = 0; j < N; ++j) {
      const L phaseEnvelope = rowLanes<L>(r[j].phaseEnvelope, (r[j].held & kHeldPhaseEnvelope) != 0, k, m);
      const L level = rowLanes<L>(r[j].level, (r[j].held & kHeldLevel) != 0, k, m);
      const L fm(r[j].fm);
      const L y = offsetWraps[j] ? readLanes<L, true>(r[j], at[j], phaseEnvelope, fm, level)
                                 : readLanes<L, false>(r[j], at[j], phaseEnvelope, fm, level);
      if (m == W) {
        bad[j] = bad[j] | notFinite(y);
        y.storeu(r[j].out + k);
      } else {
        bad[j] = bad[j] | (notFinite(y) & Mask<L>::first(m));
        y.storeFirst(r[j].out + k, m);
      }
    }
  };
  const int32_t full = n & ~(W - 1);
  if (full > 0) {
    L at[N];
    steps(0, W);
    chainLanes<L, N>(r, phase, step, at);
    for (int32_t k = W; k < full; k += W) {
      L next[N];
      steps(k, W);
      chainLanes<L, N>(r, phase, step, next);
      read(k - W, at, W);
      for (int j = 0; j < N; ++j) at[j] = next[j];
    }
    read(full - W, at, W);
  }
  if (full < n) {
    L at[N];
    steps(full, n - full);
    chainLanes<L, N>(r, phase, step, at, n - full);
    read(full, at, n - full);
  }
  for (int j = 0; j < N; ++j) results[j] = {phase[j], !bad[j].any()};
}

// Samples per piece of renderPieces: a piece's running phases are serial chains, and its reads
// overlap with the next piece's.
template <class L>
inline constexpr int32_t kPiece = 4 * L::kWidth;

// N plain runs in pieces: the chains of the N runs overlap one another, and the reads of a piece
// are free to overlap.
template <class L, int N>
void renderPieces(const PlainRun* runs, PlainResult* results, int32_t n) {
  constexpr int W = L::kWidth;
  constexpr int32_t Piece = kPiece<L>;
  PlainRun r[N];  // copies the stores to out cannot alias
  float phase[N];
  Mask<L> bad[N];
  for (int j = 0; j < N; ++j) {
    r[j] = runs[j];
    phase[j] = results[j].phase;
    bad[j] = Mask<L>::none();
  }
  bool offsetWraps[N];
  for (int j = 0; j < N; ++j) offsetWraps[j] = n > 0 && offsetWrapsOften(r[j]);
  alignas(32) float ph[N][Piece];
  for (int32_t c = 0; c < n; c += Piece) {
    const int32_t m = n - c < Piece ? n - c : Piece;
    const int32_t vectors = m & ~(W - 1);
    for (int j = 0; j < N; ++j) {
      for (int32_t k = 0; k < vectors; k += W) stepLanes<L>(r[j], c + k).store(ph[j] + k);
      for (int32_t k = vectors; k < m; ++k) ph[j][k] = stepAt(r[j], c + k);
    }
    advancePhases<N, Piece>(r, phase, ph, m);
    for (int j = 0; j < N; ++j) {
      const bool heldPhaseEnvelope = (r[j].held & kHeldPhaseEnvelope) != 0;
      const bool heldLevel = (r[j].held & kHeldLevel) != 0;
      const L fm(r[j].fm);
      auto read = [&](int32_t k, int32_t lanes) {
        const L phaseEnvelope = rowLanes<L>(r[j].phaseEnvelope, heldPhaseEnvelope, c + k, lanes);
        const L level = rowLanes<L>(r[j].level, heldLevel, c + k, lanes);
        const L at = L::load(ph[j] + k);
        return offsetWraps[j] ? readLanes<L, true>(r[j], at, phaseEnvelope, fm, level)
                              : readLanes<L, false>(r[j], at, phaseEnvelope, fm, level);
      };
      for (int32_t k = 0; k < vectors; k += W) {
        const L y = read(k, W);
        bad[j] = bad[j] | notFinite(y);
        y.storeu(r[j].out + c + k);
      }
      if (vectors < m) {
        // The last few samples through the lanes too, their rows read and their outputs written
        // under a mask; vectors + W <= Piece here, so the padding fits in ph.
        const int32_t rest = m - vectors;
        for (int32_t k = rest; k < W; ++k) ph[j][vectors + k] = 0.0f;
        const L y = read(vectors, rest);
        bad[j] = bad[j] | (notFinite(y) & Mask<L>::first(rest));
        y.storeFirst(r[j].out + c + vectors, rest);
      }
    }
  }
  for (int j = 0; j < N; ++j) results[j] = {phase[j], !bad[j].any()};
}

// Up to three plain runs: one gains most from its chain overlapping its own reads, several over
// a long run from their chains overlapping one another (measured).
template <class L>
void renderPlain(const PlainRun* runs, PlainResult* results, int count, int32_t n) {
  constexpr int32_t kLong = kPiece<L>;
  if (count == 1)
    renderChained<L, 1>(runs, results, n);
  else if (count == 2)
    n > kLong ? renderPieces<L, 2>(runs, results, n) : renderChained<L, 2>(runs, results, n);
  else
    n > kLong ? renderPieces<L, 3>(runs, results, n) : renderChained<L, 3>(runs, results, n);
}

// Lanes from sample t on: all of them, or the first m under a mask at the end.
template <class L, class Each>
[[gnu::always_inline]] inline void forLanes(int32_t n, Each each) {
  constexpr int W = L::kWidth;
  int32_t t = 0;
  for (; t + W <= n; t += W) each(t, W);
  if (t < n) each(t, n - t);
}

template <class L>
[[gnu::always_inline]] inline L loadLanes(const float* p, int32_t m) {
  return m == L::kWidth ? L::loadu(p) : L::loadFirst(p, m);
}

template <class L>
[[gnu::always_inline]] inline void storeLanes(L x, float* p, int32_t m) {
  if (m == L::kWidth)
    x.storeu(p);
  else
    x.storeFirst(p, m);
}

template <class L>
bool product3(const float* const* factor, const int32_t* stride, float* out, int32_t n) {
  const float* f0 = factor[0];
  const float* f1 = factor[1];
  const float* f2 = factor[2];
  const bool s0 = stride[0] != 0, s1 = stride[1] != 0, s2 = stride[2] != 0;
  Mask<L> bad = Mask<L>::none();
  forLanes<L>(n, [&](int32_t t, int32_t m) {
    auto at = [&](const float* f, bool moving) { return moving ? loadLanes<L>(f + t, m) : L(*f); };
    const L p = (at(f0, s0) * at(f1, s1)) * at(f2, s2);
    bad = bad | (m == L::kWidth ? notFinite(p) : notFinite(p) & Mask<L>::first(m));
    storeLanes(p, out + t, m);
  });
  return !bad.any();
}

template <class L>
void mixSources(const MixTarget* targets, int targetCount, const float* am1, const float* am2, bool amHeld,
                int32_t n) {
  for (int d = 0; d < targetCount; ++d) {
    const MixTarget& mix = targets[d];
    float* to = mix.to;
    const int count = mix.count;
    const float w1 = mix.amWeight[0], w2 = mix.amWeight[1];
    const bool amRow = mix.am && !amHeld;
    const float term = mix.am && amHeld ? am1[0] * w1 + am2[0] * w2 : 0.0f;
    const bool addTerm = mix.am && amHeld && term != 0.0f;
    forLanes<L>(n, [&](int32_t t, int32_t m) {
      L acc = L::zero();
      for (int k = 0; k < count; ++k) acc = acc + loadLanes<L>(mix.source[k] + t, m) * L(mix.weight[k]);
      if (amRow)
        acc = acc + (loadLanes<L>(am1 + t, m) * L(w1) + loadLanes<L>(am2 + t, m) * L(w2));
      else if (addTerm)
        acc = acc + L(term);
      storeLanes(acc, to + t, m);
    });
  }
}

template <class L>
bool allFinite(const float* v, int32_t n) {
  Mask<L> bad = Mask<L>::none();
  forLanes<L>(n, [&](int32_t t, int32_t m) { bad = bad | notFinite(loadLanes<L>(v + t, m)); });
  return !bad.any();
}

}  // namespace morvo::oscillator::lanes

namespace morvo::fm::lanes {

using oscillator::kHeldLevel;
using oscillator::kHeldPhaseEnvelope;
using oscillator::lanes::Mask;

template <class L>
void sum(const Sum& s, float* out, int32_t n) {
  const L scale(s.scale);
  oscillator::lanes::forLanes<L>(n, [&](int32_t t, int32_t m) {
    L acc = L::zero();
    for (int k = 0; k < s.count; ++k) {
      const L x = s.stride[k] != 0 ? oscillator::lanes::loadLanes<L>(s.source[k] + t, m) : L(s.source[k][0]);
      acc = acc + L(s.amount[k]) * x;
    }
    oscillator::lanes::storeLanes(acc * scale, out + t, m);
  });
}

// An FM oscillator's run in pieces: the running phase of a piece is a serial chain; the reads
// of the piece overlap with the next one's.
template <class L>
bool render(const Run& fr, float& phase, int32_t n) {
  constexpr int W = L::kWidth;
  constexpr int32_t Piece = oscillator::lanes::kPiece<L>;
  const oscillator::PlainRun r = fr.run;  // a copy: the stores to out cannot alias it
  const float* fm = fr.fm;
  const bool heldPhaseEnvelope = (r.held & kHeldPhaseEnvelope) != 0;
  const bool heldLevel = (r.held & kHeldLevel) != 0;
  Mask<L> bad = Mask<L>::none();
  float x = phase;
  alignas(32) float ph[1][Piece];
  for (int32_t c = 0; c < n; c += Piece) {
    const int32_t m = n - c < Piece ? n - c : Piece;
    const int32_t vectors = m & ~(W - 1);
    for (int32_t k = 0; k < vectors; k += W) oscillator::lanes::stepLanes<L>(r, c + k).store(ph[0] + k);
    for (int32_t k = vectors; k < m; ++k) ph[0][k] = oscillator::lanes::stepAt(r, c + k);
    oscillator::lanes::advancePhases<1, Piece>(&r, &x, ph, m);
    auto read = [&](int32_t k, int32_t lanes) {
      using oscillator::lanes::rowLanes;
      return oscillator::lanes::readLanes<L, false>(
          r, L::load(ph[0] + k), rowLanes<L>(r.phaseEnvelope, heldPhaseEnvelope, c + k, lanes),
          oscillator::lanes::loadLanes<L>(fm + c + k, lanes), rowLanes<L>(r.level, heldLevel, c + k, lanes));
    };
    for (int32_t k = 0; k < vectors; k += W) {
      const L y = read(k, W);
      bad = bad | notFinite(y);
      y.storeu(r.out + c + k);
    }
    if (vectors < m) {
      // The last few samples through the lanes too, their inputs read and their outputs written
      // under a mask; vectors + W <= Piece here, so the padding fits in ph.
      const int32_t rest = m - vectors;
      for (int32_t k = rest; k < W; ++k) ph[0][vectors + k] = 0.0f;
      const L y = read(vectors, rest);
      bad = bad | (notFinite(y) & Mask<L>::first(rest));
      y.storeFirst(r.out + c + vectors, rest);
    }
  }
  phase = x;
  return !bad.any();
}

}  // namespace morvo::fm::lanes
