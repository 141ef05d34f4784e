/*
 * Maps user controls to parameter targets in a grid of rows by controls, each cell holding a
 * target index (-1 for none) and two values. load, copyLoaded, setTarget and addAssignment run
 * each new target through isTarget, so they keep only valid parameters that are not themselves
 * user controls. addAssignment, clearControl and compact work on one control's column of rows.
 */
#include "patch/blocks/UserAssignBlock.h"

#include <cmath>

#include "patch/ParameterTable.h"

namespace morvo {

namespace {
constexpr float kDefaultValue0 = 0.0f;
constexpr float kDefaultValue1 = 1.0f;
constexpr int kShortFormVersion = 15;

// A user control driving a user control would recurse through the apply callbacks.
bool isTarget(ParamId p) { return p.valid() && !isUserControl(p); }
}  // namespace

UserAssignBlock::UserAssignBlock(const char* displayName, const char* groupName)
    : PatchBlock(displayName, groupName) {
  reset();
}

void UserAssignBlock::reset() {
  for (int i = 0; i < kNumEntries; ++i) {
    target_[i] = -1;
    value0_[i] = kDefaultValue0;
    value1_[i] = kDefaultValue1;
  }
}

int UserAssignBlock::entry(int row, int control) {
  if (row < 0 || row >= kNumRows || control < 0 || control >= kNumControls) return -1;
  // Row-major: entry(1, 0) is kNumControls, so row 0 holds every control's first assignment.
  return row * kNumControls + control;
}

int UserAssignBlock::getSize(int version) const {
  // Before version 15 only row 0 was stored: kNumControls entries of three 4-byte fields each.
  return (version < kShortFormVersion ? kNumControls : kNumEntries) * 3 * 4;
}

void UserAssignBlock::save(ChunkWriter& cursor) const {
  putFloats(cursor, target_, kNumEntries);
  putFloats(cursor, value0_, kNumEntries);
  putFloats(cursor, value1_, kNumEntries);
}

void UserAssignBlock::load(ChunkReader& cursor, int version) {
  const int n = version < kShortFormVersion ? kNumControls : kNumEntries;
  int32_t target[kNumEntries];
  float value0[kNumEntries];
  float value1[kNumEntries];
  getFloats(cursor, target, n);
  getFloats(cursor, value0, n);
  if (!getFloats(cursor, value1, n)) return;
  // The short form carries no data for rows past row 0, so they are cleared instead of keeping the
  // previous patch's entries.
  if (n < kNumEntries) reset();
  for (int i = 0; i < n; ++i) {
    // A rejected target becomes -1, while its two values are still taken.
    target_[i] = isTarget(ParamId::fromIndex(target[i])) ? target[i] : -1;
    value0_[i] = std::isfinite(value0[i]) ? value0[i] : kDefaultValue0;
    value1_[i] = std::isfinite(value1[i]) ? value1[i] : kDefaultValue1;
  }
}

void UserAssignBlock::copyLoaded(const UserAssignBlock& other) {
  for (int i = 0; i < kNumEntries; ++i) {
    target_[i] = isTarget(ParamId::fromIndex(other.target_[i])) ? other.target_[i] : -1;
    value0_[i] = std::isfinite(other.value0_[i]) ? other.value0_[i] : kDefaultValue0;
    value1_[i] = std::isfinite(other.value1_[i]) ? other.value1_[i] : kDefaultValue1;
  }
}

int UserAssignBlock::addAssignment(int control, ParamId parameter) {
  if (control < 0 || control >= kNumControls || !isTarget(parameter)) return -1;
  for (int row = 0; row < kNumRows; ++row) {
    int32_t& t = target_[entry(row, control)];
    // Returns the first row that already holds the parameter or is free, whichever comes first in
    // row order; -1 when every row holds another target.
    if (t == parameter.index()) return row;
    if (t == -1) {
      t = parameter.index();
      return row;
    }
  }
  return -1;
}

void UserAssignBlock::clearControl(int control) {
  if (control < 0 || control >= kNumControls) return;
  for (int row = 0; row < kNumRows; ++row) target_[entry(row, control)] = -1;
}

void UserAssignBlock::compact() {
  for (int c = 0; c < kNumControls; ++c) {
    int to = 0;
    for (int row = 0; row < kNumRows; ++row) {
      const int from = entry(row, c);
      if (target_[from] == -1) continue;
      // to never passes from, so moving entries upward never overwrites one that has not been read
      // yet.
      const int dst = entry(to++, c);
      if (dst == from) continue;
      target_[dst] = target_[from];
      value0_[dst] = value0_[from];
      value1_[dst] = value1_[from];
    }
    // Only the targets of the freed rows are cleared; their values stay. Example: with three rows
    // holding -1, 7, 9, the column becomes 7, 9, -1.
    for (int row = to; row < kNumRows; ++row) target_[entry(row, c)] = -1;
  }
}

ParamId UserAssignBlock::getTarget(int row, int control) const {
  const int i = entry(row, control);
  // An out-of-range row or control gives a default ParamId.
  return i < 0 ? ParamId() : ParamId::fromIndex(target_[i]);
}

float UserAssignBlock::getValue0(int row, int control) const {
  const int i = entry(row, control);
  return i < 0 ? kDefaultValue0 : value0_[i];
}

float UserAssignBlock::getValue1(int row, int control) const {
  const int i = entry(row, control);
  return i < 0 ? kDefaultValue1 : value1_[i];
}

void UserAssignBlock::setTarget(int row, int control, ParamId target) {
  const int i = entry(row, control);
  if (i >= 0 && isTarget(target)) target_[i] = target.index();
}

void UserAssignBlock::clearTarget(int row, int control) {
  const int i = entry(row, control);
  if (i >= 0) target_[i] = -1;
}

void UserAssignBlock::setValue0(int row, int control, float value) {
  const int i = entry(row, control);
  // Values are stored as given; the finite check applies only in load and copyLoaded.
  if (i >= 0) value0_[i] = value;
}

void UserAssignBlock::setValue1(int row, int control, float value) {
  const int i = entry(row, control);
  if (i >= 0) value1_[i] = value;
}

}  // namespace morvo
