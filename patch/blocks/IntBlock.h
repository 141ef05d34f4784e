#pragma once
// One-integer blocks: a plain stored integer and the filter type, effect type and preset
// category of a patch. The classes share every operation and differ only in identity and
// default. Stored form at every version: one int32. Text form: hex.
//
// Threads: set on the GUI thread (or by a loader), read by the audio thread under the owner's
// rules. Locks: none.
#include <cstdint>

#include "patch/blocks/PatchBlock.h"

namespace morvo {

class IntBlock : public PatchBlock {
 public:
  IntBlock(const char* displayName, const char* groupName, int32_t initial = 0)
      : PatchBlock(displayName, groupName), value_(initial) {}

  int getSize(int version) const override;
  void save(ChunkWriter& cursor) const override;
  // Leaves the value unchanged when the data runs out.
  void load(ChunkReader& cursor, int version) override;

  int32_t value() const { return value_; }
  void setValue(int32_t value) { value_ = value; }

 private:
  int32_t value_;
};

// Filter type id (the filter type table's ids) of filter 1 or 2.
class FilterModeBlock : public IntBlock {
 public:
  FilterModeBlock(const char* displayName, const char* groupName, int32_t initial = 0)
      : IntBlock(displayName, groupName, initial) {}
};

// Effect type id of effect 1 or 2; 0 is "Off".
class EffectTypeBlock : public IntBlock {
 public:
  EffectTypeBlock(const char* displayName, const char* groupName, int32_t initial = 0)
      : IntBlock(displayName, groupName, initial) {}
};

// The patch's category in the preset database; -1 for none.
class PresetCategoryBlock : public IntBlock {
 public:
  PresetCategoryBlock(const char* displayName, const char* groupName)
      : IntBlock(displayName, groupName, -1) {}
};

}  // namespace morvo
