#pragma once
// The abstract data block of a patch: a stored form per format version, a text form, and
// copying through the stored form (so a copy applies whatever the loader does).
//
// Threads: blocks of the edit patch are changed on the GUI thread and read by the audio
// thread under the owner's rules. Locks: none here.
#include <cstdint>
#include <cstdio>

#include "patch/ChunkStream.h"
#include "patch/Ids.h"

namespace morvo {

class PatchBlock {
 public:
  PatchBlock(const char* displayName, const char* groupName)
      : displayName_(displayName), groupName_(groupName) {}
  virtual ~PatchBlock() = default;
  PatchBlock(const PatchBlock&) = delete;
  PatchBlock& operator=(const PatchBlock&) = delete;

  // Stored size in bytes at the given format version.
  virtual int getSize(int version) const;
  // Largest stored size at that version (curves and envelopes: their whole capacity).
  virtual int getMaxSize(int version) const;
  // Writes the current stored form.
  virtual void save(ChunkWriter& cursor) const;
  // Reads a stored form of the given version. Stops cleanly where the data ends (the cursor
  // is then failed); values from outside are clamped by each class.
  virtual void load(ChunkReader& cursor, int version);
  // Hex text form: " %02X" per byte, 32 a line, one closing line feed.
  virtual void writeText(std::FILE* file) const;
  // Reads the hex text form of `size` bytes at `version`. False (and nothing read past the
  // block's own lines) when size is negative or larger than getMaxSize(version).
  virtual bool readText(std::FILE* file, int version, int size);
  // True when the text form is the hex form above; false for the one-line text forms.
  virtual bool hasHexText() const { return true; }
  // Copies content (not names or index) through the stored form at the current version.
  virtual PatchBlock& assign(const PatchBlock& other);
  virtual void copyFrom(const PatchBlock& other);
  virtual void reserved(int32_t, int32_t) {}

  const char* getDisplayName() const { return displayName_; }
  const char* getGroupName() const { return groupName_; }
  // The block's place in its patch; none for a block outside a patch.
  BlockId getIndex() const { return index_; }
  void setIndex(BlockId index) { index_ = index; }

 protected:
  // Loads `size` bytes of hex text into a zero-filled buffer of at least `minSize` bytes
  // and hands it to load(). Shared by classes whose text form is the hex form.
  bool readHexText(std::FILE* file, int version, int size, int minSize);

 private:
  const char* displayName_;
  const char* groupName_;
  BlockId index_;
};

}  // namespace morvo
