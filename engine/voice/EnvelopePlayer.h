#pragma once
// Plays one breakpoint envelope sample by sample inside a voice: per-segment tables built at
// note-on (lengths, target levels, curve coefficients scaled by level, time and velocity),
// one step per tick, the sustain loop, release, a 4000-step fade-out, resuming after a fade
// and gliding to another player's position.
//
// Threads: owned by one voice and used under the engine lock. Allocation-free: the tables
// live inside the object. They keep only what a segment cannot derive at its start (a voice
// holds 29 players): the next index, the reciprocal, the start deviation and the base level
// follow from these and the loop, computed the same way each time.

#include <cstdint>

namespace morvo {

class Envelope;

// Maps a level of the envelope to the value the player outputs (identity, pitch, phase).
using LevelMap = float (*)(float value, const void* context);
float identityLevelMap(float value, const void* context);

class EnvelopePlayer {
 public:
  static constexpr int kMaxSegments = 128;
  // The loop's wrap entry has an index of its own, so that a full 128-segment envelope
  // can loop and still have its end point at 128.
  static constexpr int kWrapIndex = 129;
  static constexpr int kTableSize = 130;
  // releaseIndex of an envelope without a sustain loop.
  static constexpr int32_t kNoLoop = -1;
  static constexpr int32_t kFadeSamples = 4000;

  EnvelopePlayer();

  // Builds the tables and starts segment 0 (after startDelay steps at the start level).
  // Returns true when some segment's end level differs from the first start level.
  // A loop that does not lie within the segments in use counts as no loop. Segments last
  // at least minSegmentSamples and at least one step.
  bool prepare(float levelScale, float timeScale, float velocityFactor, const Envelope& envelope,
               int32_t startDelay, float minSegmentSamples, LevelMap levelMap, const void* mapContext);
  float tick();
  // n ticks, output i into out[i]: the arithmetic of n calls of tick(). A run where the level
  // cannot move (nothing left of the segment's progress, a flat segment) only fills in the level.
  // Gives the first tick after which the player no longer runs (as tickBlocks).
  int32_t tickBlock(float* out, int32_t n);
  // tickBlock for each player, out[k] its outputs. Players whose segment runs past the first
  // n - 1 ticks step side by side in lanes of doubles (laneWidth() to a vector), so one's
  // latency hides another's; each lane does its player's arithmetic in its order.
  // stopTick, when given, receives for each player the first tick after which it no longer
  // runs (0 when it did not run before, n when it runs on).
  static void tickBlocks(EnvelopePlayer* const* players, float* const* out, int count, int32_t n,
                         int32_t* stopTick = nullptr);
  // Lanes of doubles in one vector of tickBlocks: 4 with AVX, otherwise 2. Any thread.
  static int laneWidth();
  // Holds the width at 2 (lanes 2) or lets it be 4 again where the processor has AVX; for
  // tests and benchmarks that compare the two. Any thread.
  static void limitLaneWidth(int lanes);
  // Index pointCount is the end point (the player stops); kWrapIndex is the loop wrap.
  void enterSegment(int32_t index);
  // Note-off. A player whose envelope did not move must be ticked from here on too, so that
  // it reaches its end and the voice can finish.
  void release();
  // Fades out over 4000 steps, whatever is running. As with release, tick it from here on.
  void kill();
  void restartLoop();
  void jumpTo(int32_t index, float level, float timeFraction);

  float getOutput() const { return output; }
  bool isRunning() const { return segmentLength != 0; }
  int32_t getSegmentLength() const { return segmentLength; }
  int32_t getRemaining() const { return remaining; }
  int32_t getCurrentIndex() const { return currentIndex; }
  int32_t getNextSegment() const { return nextSegment; }
  int32_t getResumeIndex() const { return resumeIndex; }
  int32_t getPointCount() const { return pointCount; }
  int32_t getReleaseIndex() const { return releaseIndex; }
  float getSegmentSamples(int32_t index) const;

 private:
  bool validSegment(int32_t index) const;
  int32_t nextIndexOf(int32_t index) const;
  // The mapped level a segment starts from: the end of the one before (of the loop's last for
  // the wrap entry), or the start level for the first.
  float previousLevelOf(int32_t index) const;
  // No step can move the output, so progress need not be followed until the segment ends.
  bool holds() const;
  // After n ticks stepped outside tick(): the countdown, a segment ending at the last tick.
  void finishRun(float* out, int32_t n);
  void stop();
  void startFade();
  // Call after setting up a run (segment, fade, ramp): long runs step in double precision.
  void beginRun();

  float segmentSamples[kTableSize] = {};
  float mappedEndLevel[kTableSize] = {};
  float curvePower[kTableSize] = {};
  float curveFactor[kTableSize] = {};
  float startLevel = 0.0f;
  int32_t loopFirst = 0;
  int32_t loopLast = -1;

  float progress = 0.0f;
  float deviation = 0.0f;
  float stepFactor = 0.0f;
  float power = 0.0f;
  float base = 0.0f;
  float segmentDeviation = 0.0f;
  float output = 0.0f;
  // The running segment's deviation counts from its start level (base), not from baseLevel.
  bool fromStart = false;
  // A long run keeps progress and deviation here instead: a float step of 1/n rounds away a
  // share of every step's change that grows with n (5 % over 30 s).
  bool wide = false;
  double wideProgress = 0.0;
  double wideDeviation = 0.0;
  int32_t pointCount = kMaxSegments;
  int32_t segmentLength = 1;
  int32_t remaining = 0;
  int32_t releaseIndex = kNoLoop;
  int32_t currentIndex = 0;
  int32_t nextSegment = 0;
  int32_t resumeIndex = -1;
};

}  // namespace morvo
