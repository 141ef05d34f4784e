#pragma once
// A breakpoint envelope with a sustain loop, tempo sync, per-segment velocity factors and an
// overall level; the voices play it through their envelope players.
//
// Threads: edited on the GUI thread; the voices read it at note-on under the engine lock.
// Locks: none here.
#include <memory>

#include "patch/blocks/BreakpointCurve.h"

namespace morvo {

class Envelope : public BreakpointCurve {
 public:
  Envelope(const char* displayName, const char* groupName, int capacity, int count, int presetShape);

  int getSize(int version) const override;
  int getMaxSize(int version) const override;
  void save(ChunkWriter& cursor) const override;
  // As the curve's load; besides, a loop that does not lie within the segments in use
  // becomes "no loop", and velocity factors outside 0..1 become 0.
  void load(ChunkReader& cursor, int version) override;
  // Other must be an envelope too.
  bool copyLoaded(const BreakpointCurve& other) override;

  void removePoint(int i) override;
  int insertPoint(float t, float level) override;
  // Lengthens or shortens segment i (not below 0); the following points move with it.
  void movePoint(int i, float dt) override;

  // Meaningful only while the loop length is at least 1.
  float getLoopStartTime() const;
  float getLoopDuration() const;
  float getLoopEndLevel() const;

  int getLoopStart() const { return loopStart_; }
  int getLoopLength() const { return loopLength_; }
  // Sets the sustain loop; a loop that does not lie within the segments in use (negative
  // values, or start + length beyond the count) becomes "no loop" (length 0).
  void setLoop(int start, int length);
  int32_t getTempoSync() const { return tempoSync_; }
  void setTempoSync(int32_t on) { tempoSync_ = on; }
  float getTempo() const { return tempo_; }
  void setTempo(float tempo) { tempo_ = tempo; }
  float getLevel() const { return level_; }
  void setLevel(float level) { level_ = level; }
  // 0 <= i < capacity; out-of-range indexes read 0 and write nothing. Writing makes storage
  // up to segment i.
  float getVelocityFactor(int i) const {
    return validIndex(i) ? (i < stored_ ? velocityFactors_[i] : restVelocityFactor_) : 0.0f;
  }
  void setVelocityFactor(int i, float factor) {
    if (validIndex(i) && reserveSegments(i + 1)) velocityFactors_[i] = factor;
  }

 protected:
  bool growStorage(int n) override;

 private:
  void checkLoop();
  // What every load does last: factors outside 0..1 become 0, the loop is checked.
  void cleanLoaded();

  int32_t loopStart_ = 1;
  int32_t loopLength_ = 2;
  int32_t tempoSync_ = 0;
  float tempo_ = 120.0f;
  // Stored alongside the segments; restVelocityFactor_ is that of every segment beyond.
  std::unique_ptr<float[]> velocityFactors_;
  float restVelocityFactor_ = 0.25f;
  float level_ = 1.0f;
};

}  // namespace morvo
