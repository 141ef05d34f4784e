#include "patch/blocks/CurveSegment.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvo {

namespace {

float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

float clampLevel(float value, float fallback) {
  if (std::isnan(value)) return fallback;
  return std::clamp(value, 0.0f, 1.0f);
}

// The powers setCurve gives: 1 - 480 d^3 .. 1 - 960 d^3 for |d| < 0.5, with a little room.
constexpr float kMinPower = -59.0f;
constexpr float kMaxPower = 121.0f;

// The coefficient setCurve pairs with a power, or NaN where there is none.
double coefficientOf(float power) { return 1.0 / (std::exp2(static_cast<double>(power)) - 1.0); }

}  // namespace

int CurveSegment::getSize(int) const { return kStoredSize; }

void CurveSegment::save(ChunkWriter& cursor) const {
  const float fields[7] = {startTime, duration, startLevel, endLevel, power, coefficient, curveValue};
  putFloats(cursor, fields, 7);
}

void CurveSegment::load(ChunkReader& cursor, int) {
  float fields[7];
  if (getFloats(cursor, fields, 7)) loadFields(fields);
}

void CurveSegment::copyLoaded(const CurveSegment& other) {
  const float fields[7] = {other.startTime, other.duration,    other.startLevel, other.endLevel,
                           other.power,     other.coefficient, other.curveValue};
  loadFields(fields);
}

void CurveSegment::loadFields(const float (&fields)[7]) {
  startTime = finiteOr(fields[0], 0.0f);
  duration = finiteOr(fields[1], 1.0f);
  startLevel = clampLevel(fields[2], 1.0f);
  endLevel = clampLevel(fields[3], 1.0f);
  power = fields[4];
  coefficient = fields[5];
  // Players grow a segment's deviation by 1 + step x power each sample, so a power setCurve
  // cannot give makes them overflow within a few samples; and a coefficient that does not
  // belong to its power scales the segment out of its levels' span. A damaged pair plays
  // straight; a coefficient rounded otherwise is derived again from its power.
  if (!(power >= kMinPower && power <= kMaxPower) || !std::isfinite(coefficient)) {
    power = 1.0f;
    coefficient = 1.0f;
  } else if (const double c = coefficientOf(power); !(std::fabs(coefficient - c) <= 1e-3 * std::fabs(c))) {
    if (std::isfinite(c) && std::fabs(c) <= std::numeric_limits<float>::max()) {
      coefficient = static_cast<float>(c);
    } else {
      power = 1.0f;
      coefficient = 1.0f;
    }
  }
  curveValue = finiteOr(fields[6], 0.5f);
}

void CurveSegment::copyContent(const CurveSegment& other) {
  startTime = other.startTime;
  duration = other.duration;
  startLevel = other.startLevel;
  endLevel = other.endLevel;
  power = other.power;
  coefficient = other.coefficient;
  curveValue = other.curveValue;
}

void CurveSegment::setCurve(float value) {
  curveValue = std::isnan(value) ? 0.5f : std::clamp(value, 0.0f, 1.0f);
  float c = endLevel > startLevel ? curveValue : 1.0f - curveValue;
  c = std::clamp(c, 0.0001f, 0.9999f);
  const double d = static_cast<double>(c) - 0.5;
  const float e = static_cast<float>(d * d * d);
  power = static_cast<float>(d <= 0.0 ? 1.0 - 960.0 * e : 1.0 - 480.0 * e);
  // In double: in float, powers near 0 give 2^p - 1 == 0.
  coefficient = static_cast<float>(1.0 / (std::exp2(static_cast<double>(power)) - 1.0));
}

void CurveSegment::render(float* out, int n) const {
  if (n <= 0) return;
  if (n == 1) {
    out[0] = (startLevel + endLevel) / 2.0f;
    return;
  }
  const double s = static_cast<float>(0.1f / static_cast<float>(n));
  const double p = power;
  const double c = coefficient;
  double e = 1.0;
  double f = c;
  out[0] = 0.0f;
  for (int i = 1; i < n; ++i) {
    for (int k = 0; k < 10; ++k) {
      const double g = s * e + 1e-32;
      f = f * (1.0 + p * g);
      e = e * (1.0 - g);
    }
    out[i] = static_cast<float>(f - c);
  }
  // The reciprocal and the product stay in double (golden tables depend on it).
  const double r = 1.0 / static_cast<double>(out[n - 1]);
  const double start = startLevel;
  const double span = static_cast<double>(endLevel) - start;
  bool finite = std::isfinite(r);
  for (int j = 0; j < n && finite; ++j) {
    out[j] = static_cast<float>(start + r * static_cast<double>(out[j]) * span);
    finite = std::isfinite(out[j]);
  }
  // r x out[n-1] in double is 1 only to within an ulp, which a level of 0 would show.
  out[n - 1] = endLevel;
  if (!finite) {
    // A stored shape pair that degenerates (no rise, or overflow) falls back to a line.
    for (int j = 0; j < n; ++j)
      out[j] = static_cast<float>(start + span * static_cast<double>(j) / static_cast<double>(n - 1));
  }
}

}  // namespace morvo
