/*
 * Keeps a curve's segments in storage that grows on demand up to the capacity, with rest_ standing
 * for every segment beyond it. Writable getSegment grows the storage first, and growStorage is
 * virtual so derived classes grow their own per-segment arrays with it; const reads fall back to
 * rest_. Edits end in updateStartTimes, which re-chains start times from the first changed
 * segment. Loads check the whole stored size before they change anything.
 */
#include "patch/blocks/BreakpointCurve.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace morvo {

BreakpointCurve::BreakpointCurve(const char* displayName, const char* groupName, int capacity, int count,
                                 float level)
    : PatchBlock(displayName, groupName),
      capacity_(std::max(capacity, 1)),
      count_(std::clamp(count, 1, std::max(capacity, 1))),
      stored_(count_),
      segments_(new CurveSegment[static_cast<std::size_t>(count_)]) {
  // Capacity 8, count 4, level 1 gives four stored segments of duration 0.25 starting at 0, 0.25,
  // 0.5 and 0.75; segments 4..7 read as rest_.
  rest_.duration = 1.0f / static_cast<float>(count_);
  rest_.startLevel = level;
  rest_.endLevel = level;
  for (int i = 0; i < stored_; ++i) segments_[i].copyContent(rest_);
  segments_[0].startTime = 0.0f;
  updateStartTimes(0);
}

CurveSegment& BreakpointCurve::getSegment(int i) {
  if (i < stored_ || reserveSegments(i + 1)) return segments_[i];
  // Writes the storage cannot reach land in this per-thread spare, so callers still get a
  // reference.
  static thread_local CurveSegment discarded;
  return discarded;
}

bool BreakpointCurve::reserveSegments(int n) {
  n = std::min(n, static_cast<int>(capacity_));
  return n <= stored_ || growStorage(n);
}

bool BreakpointCurve::growStorage(int n) {
  std::unique_ptr<CurveSegment[]> grown(new (std::nothrow) CurveSegment[static_cast<std::size_t>(n)]);
  if (!grown) return false;
  for (int i = 0; i < stored_; ++i) grown[i].copyContent(segments_[i]);
  for (int i = stored_; i < n; ++i) grown[i].copyContent(rest_);
  segments_ = std::move(grown);
  stored_ = n;
  return true;
}

// Count, capacity and enabled as int32, then 28 bytes per segment in use: count 4 gives 124 bytes;
// getMaxSize uses the capacity instead.
int BreakpointCurve::getSize(int) const { return 12 + CurveSegment::kStoredSize * count_; }

int BreakpointCurve::getMaxSize(int) const { return 12 + CurveSegment::kStoredSize * capacity_; }

void BreakpointCurve::save(ChunkWriter& cursor) const {
  putInt32(cursor, count_);
  putInt32(cursor, capacity_);
  putInt32(cursor, enabled_);
  for (int i = 0; i < count_; ++i) segments_[i].save(cursor);
}

void BreakpointCurve::load(ChunkReader& cursor, int) { loadCurve(cursor, 0, 0); }

int BreakpointCurve::loadCurve(ChunkReader& cursor, int trailingBytesPerSegment, int trailingFixedBytes) {
  int32_t count = 0, capacity = 0, enabled = 0;
  getInt32(cursor, count);
  getInt32(cursor, capacity);
  getInt32(cursor, enabled);
  // In 64 bits so a huge stored count cannot overflow. Every byte the caller expects after the
  // segments counts too, so nothing changes unless all of it is there.
  const int64_t needed = static_cast<int64_t>(count) * (CurveSegment::kStoredSize + trailingBytesPerSegment) +
                         trailingFixedBytes;
  if (cursor.failed() || count < 1 || needed > static_cast<int64_t>(cursor.remaining())) {
    cursor.fail();
    return -1;
  }
  if (!reserveSegments(count)) {
    cursor.fail();
    return -1;
  }
  enabled_ = enabled;
  count_ = std::min(count, capacity_);
  for (int i = 0; i < count_; ++i) segments_[i].load(cursor, 0);
  // Stored segments past the capacity were part of the size check; their bytes are skipped so the
  // cursor ends after the curve. Capacity 4 and stored count 6 load four and skip 56 bytes.
  cursor.take(static_cast<std::size_t>(count - count_) * CurveSegment::kStoredSize);
  return count;
}

bool BreakpointCurve::copyLoaded(const BreakpointCurve& other) {
  if (!reserveSegments(other.count_)) return false;
  enabled_ = other.enabled_;
  count_ = std::min(other.count_, capacity_);
  for (int i = 0; i < count_; ++i) segments_[i].copyLoaded(other.segments_[i]);
  return true;
}

void BreakpointCurve::updateStartTimes(int first) {
  first = std::max(first, 0);
  if (first >= capacity_) return;
  // The const overload reads the start without growing storage; from there times chain by duration
  // up to count_.
  float t = std::as_const(*this).getSegment(first).startTime;
  for (int i = first; i < count_; ++i) {
    segments_[i].startTime = t;
    t += segments_[i].duration;
  }
}

void BreakpointCurve::setDuration(int i, float duration) {
  if (!validIndex(i)) return;
  getSegment(i).duration = duration;
  updateStartTimes(i);
}

void BreakpointCurve::setStartLevel(int i, float level) {
  if (i >= 0 && i < count_) segments_[i].startLevel = level;
  if (i > 0 && i <= capacity_) getSegment(i - 1).endLevel = level;
}

void BreakpointCurve::setEndLevel(int i, float level) {
  if (validIndex(i)) getSegment(i).endLevel = level;
  if (i >= -1 && i < count_ - 1) segments_[i + 1].startLevel = level;
}

void BreakpointCurve::setCurve(int i, float curveValue) {
  if (validIndex(i)) getSegment(i).setCurve(curveValue);
}

int BreakpointCurve::insertPoint(float t, float level) {
  if (count_ >= capacity_ || count_ <= 0) return -1;
  int i = -1;
  for (int s = 0; s < count_; ++s) {
    const CurveSegment& seg = segments_[s];
    if (seg.startTime <= t && t <= seg.startTime + seg.duration) {
      i = s;
      break;
    }
  }
  if (i < 0 || !reserveSegments(count_ + 1)) return -1;
  // Shifts segments i..count-1 up one, so segment i + 1 starts as a copy of segment i. Segment 0
  // spanning 0..1, split at t = 0.4, becomes 0..0.4 and then 0.4..1 (duration 1 - 0.4).
  for (int s = count_; s > i; --s) segments_[s].copyContent(segments_[s - 1]);
  CurveSegment& first = segments_[i];
  CurveSegment& second = segments_[i + 1];
  first.duration = t - first.startTime;
  first.endLevel = level;
  second.startTime = t;
  second.startLevel = level;
  second.duration = second.duration - first.duration;
  ++count_;
  updateStartTimes(i);
  return i;
}

void BreakpointCurve::removePoint(int i) {
  if (i < 0 || i >= count_ - 1) return;
  // Segment i takes the joint duration and the end level of i + 1, so the total time stays the
  // same; later segments shift down one place.
  segments_[i].duration += segments_[i + 1].duration;
  segments_[i].endLevel = segments_[i + 1].endLevel;
  for (int s = i + 1; s < count_ - 1; ++s) segments_[s].copyContent(segments_[s + 1]);
  --count_;
  updateStartTimes(i);
}

void BreakpointCurve::movePoint(int i, float dt) {
  if (i < 0 || i >= count_ - 1 || std::isnan(dt)) return;
  const float old = segments_[i].duration;
  const float limit = old + segments_[i + 1].duration;
  // Clamped to 0..limit so neither segment goes negative: durations 0.3 and 0.2 with dt 0.4 become
  // 0.5 and 0.
  const float d = std::min(std::max(old + dt, 0.0f), limit);
  setDuration(i, d);
  setDuration(i + 1, segments_[i + 1].duration - (d - old));
}

float BreakpointCurve::getTotalTime() const {
  const CurveSegment& last = segments_[count_ - 1];
  return last.startTime + last.duration;
}

void BreakpointCurve::render(float* out, int n) const {
  if (n <= 0) return;
  const float inv = 1.0f / getTotalTime();
  int remaining = n;
  for (int i = 0; i < count_ - 1; ++i) {
    // A share that is not a number or negative (total time 0, negative durations) gets
    // nothing; no share takes more than what is left.
    const float share = segments_[i].duration * static_cast<float>(n) * inv;
    int k = 0;
    // Whole samples only, fractions dropped, and the last segment takes what is left: n = 100 with
    // durations 0.333, 0.333 and 0.334 gives 33, 33 and 34.
    if (share >= static_cast<float>(remaining))
      k = remaining;
    else if (share > 0.0f)
      k = static_cast<int>(share);
    segments_[i].render(out, k);
    out += k;
    remaining -= k;
  }
  segments_[count_ - 1].render(out, remaining);
}

void BreakpointCurve::applyPresetShape(int shape) {
  switch (shape) {
    case 0:
      setStartLevel(0, 0.0f);
      setEndLevel(0, 1.0f);
      setEndLevel(1, 0.5f);
      setEndLevel(2, 0.35f);
      setEndLevel(3, 0.15f);
      // Set last, so the end of the last segment in use is 0 even when the count is below 5.
      setEndLevel(count_ - 1, 0.0f);
      break;
    case 1:
    case 2:
    case 3: {
      const float level = shape == 1 ? 0.5f : shape == 2 ? 0.0f : 1.0f;
      for (int b = 0; b < stored_; ++b) {
        setStartLevel(b, level);
        setEndLevel(b, level);
      }
      // Beyond the storage (and so beyond the count) only the end levels change.
      rest_.endLevel = level;
      break;
    }
    default: break;
  }
}

}  // namespace morvo
