// The plain-array lane types (engine/simd/LanesPortable.h), which every kernel runs on where the
// processor has no SSE2, against the SSE2 ones bit for bit: each operation over a table of
// values that reach every corner (signed zeros, denormals, infinities, NaN, the ends of the
// int32 range).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>

#include "engine/simd/LanesPortable.h"
#include "engine/simd/LanesSse2.h"

namespace morvo {
namespace {

namespace sse = simd;
namespace plain = simd::portable;

// Used in kValues so the comparisons and selects below meet infinite operands.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The entries include values inside and outside the int32 range, so truncate is checked on both.
const float kValues[] = {0.0f,  -0.0f,          1.0f,   -1.5f,   2.5f,  1e-40f,        -1e-41f,
                         3e38f, -3e38f,         kInf,   -kInf,   kNaN,  -kNaN,         0.5f,
                         7.0f,  -2147483648.0f, 2.2e9f, -2.2e9f, 1e30f, 2147483520.0f, 65535.75f};

// Four values drawn from the table, a different draw each time.
struct Draw {
  // A fixed seed gives every run the same sequence of draws, so a failing round repeats when the
  // test is run again.
  std::mt19937 g{7};
  void operator()(float* v) {
    // Draws are made with replacement, so a call can give the same value in several lanes,
    // including equal a and b lanes.
    for (int k = 0; k < 4; ++k) v[k] = kValues[g() % std::size(kValues)];
  }
};

// Bits are compared rather than values so that -0.0f and 0.0f count as different, which == would
// treat as equal.
uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }

// The same bits, or both NaN: which of two NaNs an operation passes on follows the operand order
// the compiler picks for the plain arrays' scalar code.
bool sameBits(float a, float b) { return bits(a) == bits(b) || (a != a && b != b); }

// A failing ASSERT_TRUE leaves only this helper, so the calling test goes on to check the next
// operation.
template <class A, class B>
void expectSameLanes(A a, B b, const char* what) {
  alignas(16) float x[4], y[4];
  a.store(x);
  b.store(y);
  for (int k = 0; k < 4; ++k)
    ASSERT_TRUE(sameBits(x[k], y[k])) << what << ", lane " << k << ": " << x[k] << " against " << y[k];
}

TEST(PortableLanes, ArithmeticComparisonsAndSelectsMatchSse2) {
  Draw draw;
  // 2000 rounds of four lanes each pair the table's values many times over, including NaN against
  // every other entry.
  for (int round = 0; round < 2000; ++round) {
    alignas(16) float a[4], b[4];
    draw(a);
    draw(b);
    const sse::F32x4 sa = sse::F32x4::load(a), sb = sse::F32x4::load(b);
    const plain::F32x4 pa = plain::F32x4::load(a), pb = plain::F32x4::load(b);
    expectSameLanes(sa + sb, pa + pb, "+");
    expectSameLanes(sa - sb, pa - pb, "-");
    expectSameLanes(sa * sb, pa * pb, "*");
    expectSameLanes(sa / sb, pa / pb, "/");
    expectSameLanes(min(sa, sb), min(pa, pb), "min");
    expectSameLanes(max(sa, sb), max(pa, pb), "max");
    // A comparison with a NaN lane is false, so select then takes sb in that lane on both sides.
    expectSameLanes(select(sa < sb, sa, sb), select(pa < pb, pa, pb), "select <");
    expectSameLanes(select(sa >= sb, sa, sb), select(pa >= pb, pa, pb), "select >=");
    expectSameLanes(keep(sa > sb, sa), keep(pa > pb, pa), "keep >");
    EXPECT_EQ((sa < sb).all(), (pa < pb).all());
    // A lane with a NaN in either operand fails both >= and <, so any() is false only when every
    // lane has a NaN.
    EXPECT_EQ(((sa >= sb) | (sa < sb)).any(), ((pa >= pb) | (pa < pb)).any());
    EXPECT_EQ(notFinite(sa).any(), notFinite(pa).any());
    // round % 5 cycles the count passed to first through 0, 1, 2, 3 and 4.
    EXPECT_EQ((notFinite(sa) & sse::M32x4::first(round % 5)).any(),
              (notFinite(pa) & plain::M32x4::first(round % 5)).any());
    // Out-of-range and NaN inputs must truncate to the same integer on both sides, which toFloat
    // then carries into the bit comparison.
    expectSameLanes(toFloat(truncate(sa)), toFloat(truncate(pa)), "truncate");
    expectSameLanes(crossed(sa), crossed(pa), "crossed");
    expectSameLanes(lowHalves(sa, sb), lowHalves(pa, pb), "lowHalves");
    expectSameLanes(highHalf(sa), highHalf(pa), "highHalf");
    expectSameLanes(halvesSwapped(sa), halvesSwapped(pa), "halvesSwapped");
    expectSameLanes(sse::pair(a[0], b[1]), plain::pair(a[0], b[1]), "pair");
    // A double holds the exact product of two floats, so narrow is the only step that rounds.
    expectSameLanes(narrow(widen(sa) * widen(sb)), narrow(widen(pa) * widen(pb)), "widen, narrow");
    // Dividing by 3.0 leaves bits beyond float precision, so roundToFloat and narrow must both
    // round them the same way.
    sse::F64x2x2 sq = sse::F64x2x2::all(static_cast<double>(a[1]) / 3.0);
    plain::F64x2x2 pq = plain::F64x2x2::all(static_cast<double>(a[1]) / 3.0);
    expectSameLanes(roundToFloat(sq), roundToFloat(pq), "roundToFloat");
    expectSameLanes(narrow(sq), narrow(pq), "rounded in place");
  }
}

TEST(PortableLanes, IntegerLanesMatchSse2) {
  const int16_t samples[] = {-32768, 32767, 0, -1, 1, 12345, -23456, 7, 8};
  std::mt19937 g(3);
  for (int round = 0; round < 500; ++round) {
    alignas(16) int32_t at[4];
    // Indices run from 0 to 7 over the nine-entry table, so each index has one entry after it.
    for (int32_t& i : at) i = static_cast<int32_t>(g() % (std::size(samples) - 1));
    alignas(16) float f[4];
    // The added fraction is 0, 0.25, 0.5 or 0.75, which truncate drops again; for example 3.75
    // gives index 3.
    for (int k = 0; k < 4; ++k) f[k] = static_cast<float>(at[k]) + 0.25f * static_cast<float>(g() % 4);
    const sse::I32x4 si = truncate(sse::F32x4::load(f));
    const plain::I32x4 pi = truncate(plain::F32x4::load(f));
    const sse::I32x4 sw = gatherPairs(samples, si);
    const plain::I32x4 pw = gatherPairs(samples, pi);
    expectSameLanes(toFloat(lowHalfSigned(sw)), toFloat(lowHalfSigned(pw)), "low half");
    expectSameLanes(toFloat(highHalfSigned(sw)), toFloat(highHalfSigned(pw)), "high half");
    // The wrapped index arithmetic of the effects' interpolation, from a floor of doubles.
    const double x[2] = {static_cast<double>(f[0]) - 9.5, static_cast<double>(f[1]) * -1.75};
    const sse::I32x4 sf = floorToInt(sse::F64x2::setr(x[0], x[1]));
    const plain::I32x4 pf = floorToInt(plain::F64x2::setr(x[0], x[1]));
    const sse::I32x4 sn = sse::I32x4::all(9), sz = sse::I32x4::all(0);
    const plain::I32x4 pn = plain::I32x4::all(9), pz = plain::I32x4::all(0);
    // Lanes 0 and 1 only: the others are left unspecified.
    const sse::I32x4 si2 = sf + ((sf < sz) & sn) - ((sf > sn) & sn);
    // With masks of all ones or zero, an index below 0 gains 9 and one above 9 loses 9; for
    // example -2 becomes 7 and 11 becomes 2.
    const plain::I32x4 pi2 = pf + ((pf < pz) & pn) - ((pf > pn) & pn);
    EXPECT_EQ(si2.lane<0>(), pi2.lane<0>());
    EXPECT_EQ(si2.lane<1>(), pi2.lane<1>());
    EXPECT_EQ(sf.lane<0>(), pf.lane<0>());
    EXPECT_EQ(sf.lane<1>(), pf.lane<1>());
  }
}

TEST(PortableLanes, LoadsStoresAndTransposesMatchSse2) {
  alignas(16) float rows[4][4];
  for (int j = 0; j < 4; ++j)
    for (int k = 0; k < 4; ++k) rows[j][k] = static_cast<float>(10 * j + k);
  sse::F32x4 s[4];
  plain::F32x4 p[4];
  for (int j = 0; j < 4; ++j) s[j] = sse::F32x4::load(rows[j]), p[j] = plain::F32x4::load(rows[j]);
  sse::F32x4::transpose(s);
  plain::F32x4::transpose(p);
  for (int j = 0; j < 4; ++j) expectSameLanes(s[j], p[j], "transpose");
  // m runs from 0 to 4 inclusive, so it covers an empty load or store as well as a full one.
  for (int m = 0; m <= 4; ++m) {
    expectSameLanes(sse::F32x4::loadFirst(rows[1], m), plain::F32x4::loadFirst(rows[1], m), "loadFirst");
    // Both arrays start at -1, so a lane that storeFirst writes beyond m shows up as a difference
    // between them.
    float a[4] = {-1.0f, -1.0f, -1.0f, -1.0f}, b[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    s[2].storeFirst(a, m);
    p[2].storeFirst(b, m);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(bits(a[k]), bits(b[k])) << "storeFirst " << m;
  }
}

}  // namespace
}  // namespace morvo
