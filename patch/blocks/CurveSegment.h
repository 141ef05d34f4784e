#pragma once
// One segment of a breakpoint curve: a power-law ramp from startLevel to endLevel over
// duration, shaped by curveValue (0.5 is straight).
//
// Threads: edited on the GUI thread; read by the audio thread under the owner's rules.
// Locks: none here.
#include "patch/blocks/PatchBlock.h"

namespace morvo {

class CurveSegment : public PatchBlock {
 public:
  CurveSegment() : PatchBlock("unnamed", "unnamed") {}
  CurveSegment(const char* displayName, const char* groupName) : PatchBlock(displayName, groupName) {}

  int getSize(int version) const override;
  void save(ChunkWriter& cursor) const override;
  // Levels are clamped to 0..1; non-finite values take the field's default, a power that
  // setCurve cannot give (or a non-finite one) makes the segment straight, and a coefficient
  // that does not belong to its power is derived from it.
  void load(ChunkReader& cursor, int version) override;

  // Sets curveValue and derives power and coefficient from it and the current levels.
  void setCurve(float value);
  // Writes n samples of the segment; the first is startLevel, the last endLevel.
  void render(float* out, int n) const;

  // Content only (names stay with the object).
  void copyContent(const CurveSegment& other);
  // The content as a save of other and a load would leave it, without the stored form.
  void copyLoaded(const CurveSegment& other);

  static constexpr int kStoredSize = 28;

  float startTime = 0.0f;
  float duration = 1.0f;
  float startLevel = 1.0f;
  float endLevel = 1.0f;
  float power = 1.0f;
  float coefficient = 1.0f;
  float curveValue = 0.5f;

 private:
  void loadFields(const float (&fields)[7]);
};

}  // namespace morvo
