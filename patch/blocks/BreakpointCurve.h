#pragma once
// A chain of curve segments: the scaling curves (key, velocity, pressure to a factor,
// rendered into 128-point tables) and the base of the envelopes. Segment i runs from point i
// to point i+1; the curve has count + 1 points.
//
// Threads: edited on the GUI thread; rendered and read under the engine lock. Locks: none.
#include <cstdint>
#include <memory>

#include "patch/blocks/CurveSegment.h"

namespace morvo {

class BreakpointCurve : public PatchBlock {
 public:
  // Allocates capacity segments (at least 1), each of duration 1/count and both levels at
  // level; count is kept within 1..capacity.
  BreakpointCurve(const char* displayName, const char* groupName, int capacity, int count, float level);

  int getSize(int version) const override;
  int getMaxSize(int version) const override;
  void save(ChunkWriter& cursor) const override;
  // The allocated capacity is kept whatever the data says. A stored count below 1, or one
  // whose bytes run past the data, refuses the load (the block is unchanged, the cursor
  // fails); a count above the capacity is clamped and the extra segments are skipped.
  void load(ChunkReader& cursor, int version) override;

  virtual void updateStartTimes(int first);
  // For 0 <= i < count - 1: segment i absorbs segment i + 1.
  virtual void removePoint(int i);
  // Splits the first segment that contains t; -1 (and no change) when full or when no
  // segment contains t.
  virtual int insertPoint(float t, float level);
  virtual void setDuration(int i, float duration);
  // Sets the level of point i (start of segment i, end of segment i - 1).
  virtual void setStartLevel(int i, float level);
  // Sets the level of point i + 1 (end of segment i, start of segment i + 1).
  virtual void setEndLevel(int i, float level);
  virtual void setCurve(int i, float curveValue);
  // Moves the boundary between segments i and i + 1 within their joint span.
  virtual void movePoint(int i, float dt);

  // The whole curve over n samples, each segment in proportion to its duration.
  void render(float* out, int n) const;
  // 0 attack-decay, 1 all 0.5, 2 all 0, 3 all 1.0; other numbers do nothing.
  void applyPresetShape(int shape);

  int getCount() const { return count_; }
  int getCapacity() const { return capacity_; }
  int32_t getEnabled() const { return enabled_; }
  void setEnabled(int32_t enabled) { enabled_ = enabled; }
  // 0 <= i < capacity.
  CurveSegment& getSegment(int i) { return segments_[i]; }
  const CurveSegment& getSegment(int i) const { return segments_[i]; }
  // startTime + duration of the last segment in use.
  float getTotalTime() const;

 protected:
  bool validIndex(int i) const { return i >= 0 && i < capacity_; }
  // Reads count, capacity, enabled and the segments; returns the stored count (already
  // checked to be at least 1 and clamped to the capacity in count_), or -1 when refused.
  // `trailingBytesPerSegment` and `trailingFixedBytes` describe what follows the segments,
  // so that a count whose data runs past the end is refused before anything changes.
  int loadCurve(ChunkReader& cursor, int trailingBytesPerSegment, int trailingFixedBytes);

  int32_t capacity_;
  int32_t count_;
  int32_t enabled_ = 0;
  std::unique_ptr<CurveSegment[]> segments_;
};

}  // namespace morvo
