/*
 * Extends the curve's stored form with loop, tempo sync, tempo, one velocity factor per segment
 * and a level. The factors live in a second array that grows with the segment storage. Every load
 * and copy ends in cleanLoaded, which clamps factors and level and checks the loop. The
 * point-editing overrides renumber the loop around the curve's own edit.
 */
#include "patch/blocks/Envelope.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace morvo {

Envelope::Envelope(const char* displayName, const char* groupName, int capacity, int count, int presetShape)
    : BreakpointCurve(displayName, groupName, capacity, count, 1.0f),
      velocityFactors_(new float[static_cast<std::size_t>(stored_)]) {
  std::fill_n(velocityFactors_.get(), stored_, restVelocityFactor_);
  applyPresetShape(presetShape);
  updateStartTimes(0);
  checkLoop();
}

int Envelope::getSize(int version) const {
  // 24 bytes for the three curve ints plus loop start, loop length and tempo sync; 32 per segment
  // is the segment plus its factor. Tempo is added from version 14 and level from 17, so count 4
  // at version 17 gives 160 bytes.
  return 24 + 32 * count_ + (version >= 14 ? 4 : 0) + (version >= 17 ? 4 : 0);
}

int Envelope::getMaxSize(int version) const {
  return 24 + 32 * capacity_ + (version >= 14 ? 4 : 0) + (version >= 17 ? 4 : 0);
}

void Envelope::save(ChunkWriter& cursor) const {
  BreakpointCurve::save(cursor);
  putInt32(cursor, loopStart_);
  putInt32(cursor, loopLength_);
  putInt32(cursor, tempoSync_);
  putFloats(cursor, &tempo_, 1);
  putFloats(cursor, velocityFactors_.get(), count_);
  putFloats(cursor, &level_, 1);
}

void Envelope::load(ChunkReader& cursor, int version) {
  const int fixed = 12 + (version >= 14 ? 4 : 0) + (version >= 17 ? 4 : 0);
  const int stored = loadCurve(cursor, 4, fixed);
  if (stored < 0) return;
  getInt32(cursor, loopStart_);
  getInt32(cursor, loopLength_);
  getInt32(cursor, tempoSync_);
  tempo_ = 120.0f;
  if (version >= 14) getFloats(cursor, &tempo_, 1);
  if (!std::isfinite(tempo_)) tempo_ = 120.0f;
  getFloats(cursor, velocityFactors_.get(), count_);
  // Factors past the clamped count are skipped, as loadCurve skipped their segments.
  cursor.take(static_cast<std::size_t>(stored - count_) * 4);
  level_ = 1.0f;
  if (version >= 17) getFloats(cursor, &level_, 1);
  cleanLoaded();
}

bool Envelope::copyLoaded(const BreakpointCurve& other) {
  const auto& o = static_cast<const Envelope&>(other);
  if (!BreakpointCurve::copyLoaded(o)) return false;
  loopStart_ = o.loopStart_;
  loopLength_ = o.loopLength_;
  tempoSync_ = o.tempoSync_;
  tempo_ = std::isfinite(o.tempo_) ? o.tempo_ : 120.0f;
  std::copy_n(o.velocityFactors_.get(), count_, velocityFactors_.get());
  level_ = o.level_;
  cleanLoaded();
  return true;
}

void Envelope::cleanLoaded() {
  // Every value written back, so that the loop has no branch and runs in vector lanes.
  float* factors = velocityFactors_.get();
  for (int i = 0; i < stored_; ++i) {
    const float f = factors[i];
    factors[i] = f >= 0.0f && f <= 1.0f ? f : 0.0f;
  }
  if (!(restVelocityFactor_ >= 0.0f && restVelocityFactor_ <= 1.0f)) restVelocityFactor_ = 0.0f;
  // The level scales every point of the envelope, whose levels are 0..1: a damaged one must
  // not make a voice play 1e26 times louder.
  level_ = std::isnan(level_) ? 1.0f : std::clamp(level_, 0.0f, 1.0f);
  checkLoop();
}

bool Envelope::growStorage(int n) {
  std::unique_ptr<float[]> grown(new (std::nothrow) float[static_cast<std::size_t>(n)]);
  if (!grown) return false;
  // Copied before the base call raises stored_. The new array replaces the old only once both have
  // grown, so a failure leaves them in step.
  std::copy_n(velocityFactors_.get(), stored_, grown.get());
  std::fill(grown.get() + stored_, grown.get() + n, restVelocityFactor_);
  if (!BreakpointCurve::growStorage(n)) return false;
  velocityFactors_ = std::move(grown);
  return true;
}

void Envelope::checkLoop() {
  // In 64 bits so start + length cannot overflow. Count 4 with start 3 and length 2 becomes start
  // 3, length 0; start -2 becomes 0.
  if (loopStart_ < 0 || loopLength_ < 0 || static_cast<int64_t>(loopStart_) + loopLength_ > count_) {
    loopStart_ = std::clamp(loopStart_, 0, count_);
    loopLength_ = 0;
  }
}

void Envelope::setLoop(int start, int length) {
  loopStart_ = start;
  loopLength_ = length;
  checkLoop();
}

void Envelope::removePoint(int i) {
  if (i < 0 || i >= count_ - 1) return;
  // Segment i absorbs i + 1: before the loop the start moves down, inside it the length shrinks.
  // Start 1, length 2 and i = 0 give start 1, length 1.
  if (i + 1 < loopStart_)
    loopStart_ -= 1;
  else if (i < loopStart_ + loopLength_ && loopLength_ > 0)
    loopLength_ -= 1;
  BreakpointCurve::removePoint(i);
}

int Envelope::insertPoint(float t, float level) {
  const int i = BreakpointCurve::insertPoint(t, level);
  if (i == -1) return -1;
  // i is the split segment. Start 1, length 2 and a split of segment 2 give length 3.
  if (i < loopStart_)
    loopStart_ += 1;
  else if (i < loopStart_ + loopLength_)
    loopLength_ += 1;
  return i;
}

void Envelope::movePoint(int i, float dt) {
  if (!validIndex(i) || std::isnan(dt)) return;
  // The next segment keeps its duration, so the total time changes by the clamped dt.
  setDuration(i, std::max(0.0f, std::as_const(*this).getSegment(i).duration + dt));
}

float Envelope::getLoopStartTime() const {
  return validIndex(loopStart_) ? getSegment(loopStart_).startTime : 0.0f;
}

float Envelope::getLoopDuration() const {
  const int last = loopStart_ + loopLength_ - 1;
  if (loopLength_ < 1 || !validIndex(loopStart_) || !validIndex(last)) return 0.0f;
  // Four segments of 0.25 with start 1 and length 2 give 0.75 - 0.25 = 0.5.
  return getSegment(last).startTime + getSegment(last).duration - getSegment(loopStart_).startTime;
}

float Envelope::getLoopEndLevel() const {
  const int last = loopStart_ + loopLength_ - 1;
  return loopLength_ >= 1 && validIndex(last) ? getSegment(last).endLevel : 0.0f;
}

}  // namespace morvo
