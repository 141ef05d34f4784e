#pragma once
// A chain of curve segments: the scaling curves (key, velocity, pressure to a factor,
// rendered into 128-point tables) and the base of the envelopes. Segment i runs from point i
// to point i+1; the curve has count + 1 points.
//
// The capacity is what the stored form carries and what editing may reach; storage is held
// only for the segments used so far and grows as they are (a bank holds 64 patches of 29
// envelopes with room for 128 segments each, most of them using a handful). Every segment
// beyond the storage has one and the same content, kept once, so a curve reads exactly as if
// it held its whole capacity. Growth allocates: a patch the audio thread writes into reserves
// its whole capacity first (Patch::reserveFullCapacity).
//
// Threads: edited on the GUI thread; rendered and read under the engine lock. Locks: none.
#include <cstdint>
#include <memory>

#include "patch/blocks/CurveSegment.h"

namespace morvo {

class BreakpointCurve : public PatchBlock {
 public:
  // Capacity segments (at least 1), each of duration 1/count and both levels at level; count
  // is kept within 1..capacity. Storage is made for the count only.
  BreakpointCurve(const char* displayName, const char* groupName, int capacity, int count, float level);

  int getSize(int version) const override;
  int getMaxSize(int version) const override;
  void save(ChunkWriter& cursor) const override;
  // The capacity is kept whatever the data says. A stored count below 1, or one whose bytes
  // run past the data, refuses the load (the block is unchanged, the cursor fails), as does
  // storage that cannot grow to the count; a count above the capacity is clamped and the
  // extra segments are skipped. Allocation-free once the storage holds the count.
  void load(ChunkReader& cursor, int version) override;

  // What a save of other and a load at the current version would do, without the stored form
  // (a program change copies 180 curves); false where that load would be refused (storage
  // that cannot grow), and nothing changes then. Other must be of the same class.
  // Allocation-free once the storage holds other's count.
  virtual bool copyLoaded(const BreakpointCurve& other);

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
  // Segments that have storage (count <= stored <= capacity).
  int getStoredCount() const { return stored_; }
  // Storage for the first n segments (at most the capacity); false when it cannot be had.
  // Allocates unless it holds them already; what the curve reads does not change.
  bool reserveSegments(int n);
  int32_t getEnabled() const { return enabled_; }
  void setEnabled(int32_t enabled) { enabled_ = enabled; }
  // 0 <= i < capacity. The writable form makes storage up to segment i (should that fail,
  // writes go nowhere).
  CurveSegment& getSegment(int i);
  const CurveSegment& getSegment(int i) const { return i < stored_ ? segments_[i] : rest_; }
  // startTime + duration of the last segment in use.
  float getTotalTime() const;

 protected:
  bool validIndex(int i) const { return i >= 0 && i < capacity_; }
  // Moves the storage to n > stored segments; the new ones take the content of the rest.
  // Derived classes grow what they keep per segment alongside.
  virtual bool growStorage(int n);
  // Reads count, capacity, enabled and the segments; returns the stored count (already
  // checked to be at least 1 and clamped to the capacity in count_), or -1 when refused.
  // `trailingBytesPerSegment` and `trailingFixedBytes` describe what follows the segments,
  // so that a count whose data runs past the end is refused before anything changes.
  int loadCurve(ChunkReader& cursor, int trailingBytesPerSegment, int trailingFixedBytes);

  int32_t capacity_;
  int32_t count_;
  int32_t enabled_ = 0;
  int32_t stored_;
  std::unique_ptr<CurveSegment[]> segments_;
  // The content of every segment from stored_ to the capacity.
  CurveSegment rest_;
};

}  // namespace morvo
