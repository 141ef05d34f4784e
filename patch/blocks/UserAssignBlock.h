#pragma once
// The assignments of the six user controls: per control up to 16 rows of {target parameter,
// value at 0, value at 1}, in three parallel arrays indexed row * 6 + control. An empty row
// has target -1; a control's rows are used from row 0 up to the first empty one.
//
// Stored form from version 15: 96 int32 targets, 96 value0 floats, 96 value1 floats (1152
// bytes); before 15 only row 0 of each control (72 bytes). Text form: hex.
//
// Threads: edited on the GUI thread (or by a loader), read by the user-control apply
// callbacks under the engine lock. Locks: none here.
#include <cstdint>

#include "patch/Ids.h"
#include "patch/blocks/PatchBlock.h"

namespace morvo {

class UserAssignBlock : public PatchBlock {
 public:
  static constexpr int kNumControls = 6;
  static constexpr int kNumRows = 16;
  static constexpr int kNumEntries = kNumControls * kNumRows;

  UserAssignBlock(const char* displayName, const char* groupName);

  int getSize(int version) const override;
  void save(ChunkWriter& cursor) const override;
  // The short form resets every row before it fills row 0. A target that is not a parameter
  // index, or is a user control, becomes -1; a non-finite value becomes its default. Unchanged when
  // the data runs out.
  void load(ChunkReader& cursor, int version) override;
  // What a save of other and a load at the current version leave, without the stored form.
  void copyLoaded(const UserAssignBlock& other);

  // The row that holds the parameter, or the first empty row, which then gets it (its values
  // stay); -1 when the control's 16 rows hold other parameters, or for a control out of
  // range or a parameter that cannot be a target.
  int addAssignment(int control, ParamId parameter);
  // Empties every row of the control; the values stay.
  void clearControl(int control);
  // Moves each control's used rows, in order, to the front; the rest become empty.
  void compact();

  // Out-of-range rows or controls read as an empty row (no parameter) and are ignored when set.
  ParamId getTarget(int row, int control) const;
  float getValue0(int row, int control) const;
  float getValue1(int row, int control) const;
  // A target that cannot be one (no parameter, or a user control) is ignored, as are rows and
  // controls out of range.
  void setTarget(int row, int control, ParamId target);
  // Empties the row; its values stay.
  void clearTarget(int row, int control);
  void setValue0(int row, int control, float value);
  void setValue1(int row, int control, float value);

 private:
  static int entry(int row, int control);
  void reset();

  int32_t target_[kNumEntries];
  float value0_[kNumEntries];
  float value1_[kNumEntries];
};

}  // namespace morvo
