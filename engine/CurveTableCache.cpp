#include "engine/CurveTableCache.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "patch/blocks/BreakpointCurve.h"

namespace morvo {
namespace {

constexpr int kFieldsPerSegment = 7;
// The most segments a curve's content is described with on the audio thread, where `find`
// builds the description on the stack; a longer curve is not looked up.
constexpr int kMaxFindSegments = 128;
constexpr std::size_t kMaxKey = 2 + kFieldsPerSegment * kMaxFindSegments;

// Writes the content into out (at least 2 + 7 * count floats); returns its length.
std::size_t writeKey(const BreakpointCurve& curve, int size, float* out) {
  const int count = curve.getCount();
  out[0] = static_cast<float>(size);
  out[1] = static_cast<float>(count);
  float* p = out + 2;
  for (int i = 0; i < count; ++i) {
    const CurveSegment& s = curve.getSegment(i);
    *p++ = s.startTime;
    *p++ = s.duration;
    *p++ = s.startLevel;
    *p++ = s.endLevel;
    *p++ = s.power;
    *p++ = s.coefficient;
    *p++ = s.curveValue;
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace

void CurveTableCache::describe(const BreakpointCurve& curve, int size, std::vector<float>& out) {
  const std::size_t at = out.size();
  out.resize(at + 2 + kFieldsPerSegment * static_cast<std::size_t>(curve.getCount()));
  writeKey(curve, size, out.data() + at);
}

// Bitwise, so that -0 and 0 (or two NaNs) count as different content, as they may render
// differently. Four independent streams over pairs of floats, so that a lookup on the audio
// thread does not wait on one multiply after another.
uint64_t CurveTableCache::hashOf(const float* key, std::size_t n) {
  constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
  constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
  auto round = [](uint64_t h, uint64_t w) { return std::rotl(h + w * kPrime2, 31) * kPrime1; };
  uint64_t h[4] = {kPrime1, kPrime2, ~kPrime1, ~kPrime2};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (std::size_t k = 0; k < 4; ++k) {
      uint64_t w;
      std::memcpy(&w, key + i + 2 * k, sizeof w);
      h[k] = round(h[k], w);
    }
  }
  uint64_t out = std::rotl(h[0], 1) + std::rotl(h[1], 7) + std::rotl(h[2], 12) + std::rotl(h[3], 18) + n;
  for (; i < n; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &key[i], sizeof bits);
    out = round(out, bits);
  }
  out ^= out >> 33;
  out *= kPrime2;
  out ^= out >> 29;
  return out;
}

std::size_t CurveTableCache::keyLength(const float* key) {
  return 2 + kFieldsPerSegment * static_cast<std::size_t>(key[1]);
}

bool CurveTableCache::matches(const Entry& e, const float* key, std::size_t n) const {
  const float* mine = keys_.data() + e.key;
  return keyLength(mine) == n && std::memcmp(mine, key, n * sizeof(float)) == 0;
}

void CurveTableCache::collect(const BreakpointCurve& curve, int size) {
  if (size <= 0 || curve.getCount() < 1) return;
  const uint32_t at = static_cast<uint32_t>(keys_.size());
  describe(curve, size, keys_);
  entries_.push_back({0, at, 0, size});
}

void CurveTableCache::build() {
  std::vector<float> keys;
  std::vector<Entry> unique;
  std::size_t tableFloats = 0;
  // Hash every collected content, keep the first of each; the collected keys stay as
  // they are until the copies are made.
  for (Entry& e : entries_) e.hash = hashOf(keys_.data() + e.key, keyLength(keys_.data() + e.key));
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
  for (const Entry& e : entries_) {
    const float* key = keys_.data() + e.key;
    const std::size_t n = keyLength(key);
    bool seen = false;
    for (auto it = unique.rbegin(); it != unique.rend() && it->hash == e.hash; ++it) {
      if (keyLength(keys.data() + it->key) == n &&
          std::memcmp(keys.data() + it->key, key, n * sizeof(float)) == 0) {
        seen = true;
        break;
      }
    }
    if (seen) continue;
    Entry u = e;
    u.key = static_cast<uint32_t>(keys.size());
    u.table = static_cast<uint32_t>(tableFloats);
    keys.insert(keys.end(), key, key + n);
    tableFloats += static_cast<std::size_t>(e.size);
    unique.push_back(u);
  }
  keys_.swap(keys);
  entries_.swap(unique);
  tables_.assign(tableFloats, 0.0f);
  // Render through a curve of the same content, so the table is the very one the curve
  // itself would give.
  for (const Entry& e : entries_) {
    const float* key = keys_.data() + e.key;
    const int count = static_cast<int>(key[1]);
    BreakpointCurve curve("", "", count, count, 0.0f);
    const float* p = key + 2;
    for (int i = 0; i < count; ++i) {
      CurveSegment& s = curve.getSegment(i);
      s.startTime = *p++;
      s.duration = *p++;
      s.startLevel = *p++;
      s.endLevel = *p++;
      s.power = *p++;
      s.coefficient = *p++;
      s.curveValue = *p++;
    }
    curve.render(tables_.data() + e.table, e.size);
  }
}

const float* CurveTableCache::find(const BreakpointCurve& curve, int size) const {
  if (entries_.empty() || curve.getCount() < 1 || curve.getCount() > kMaxFindSegments) return nullptr;
  float key[kMaxKey];
  const std::size_t n = writeKey(curve, size, key);
  const uint64_t h = hashOf(key, n);
  auto it = std::lower_bound(entries_.begin(), entries_.end(), h,
                             [](const Entry& e, uint64_t value) { return e.hash < value; });
  for (; it != entries_.end() && it->hash == h; ++it) {
    if (it->size == size && matches(*it, key, n)) return tables_.data() + it->table;
  }
  return nullptr;
}

void CurveTableCache::swap(CurveTableCache& other) noexcept {
  keys_.swap(other.keys_);
  tables_.swap(other.tables_);
  entries_.swap(other.entries_);
}

}  // namespace morvo
