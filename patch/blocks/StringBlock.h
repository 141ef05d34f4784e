#pragma once
// Fixed-capacity text blocks: the plain text (bank info, author, comments), the oscillator
// wave name with its disabled flag, the user-control labels and the parameter flag masks.
//
// A text of capacity N lives in a zero-filled buffer of N+1 bytes; the last byte is always
// zero. Every new text (set, loaded or read) replaces the whole buffer, so bytes behind the
// terminator are always zero and never carry an older text into a file.
//
// Threads: edited on the GUI thread (or by a loader), read by the audio thread under the
// owner's rules. Locks: none here; no operation allocates after construction except the
// text-form readers and writers, which are never called on the audio thread.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "patch/Ids.h"
#include "patch/blocks/PatchBlock.h"

namespace morvo {

class StringBlock : public PatchBlock {
 public:
  StringBlock(const char* displayName, const char* groupName, int capacity);

  // Stored form: the N buffer bytes (text, then zeros), at every version.
  int getSize(int version) const override;
  void save(ChunkWriter& cursor) const override;
  // Leaves the block unchanged when the data runs out.
  void load(ChunkReader& cursor, int version) override;
  // Text form: one line, the text (up to any CR or LF in it) and a line feed.
  void writeText(std::FILE* file) const override;
  // Takes one line (at most 1023 characters) cut at CR or LF; version and size are unused.
  // End of file reads as an empty line.
  bool readText(std::FILE* file, int version, int size) override;
  bool hasHexText() const override { return false; }

  // Clears the buffer, then keeps at most N characters of text (null gives an empty text).
  virtual void setString(const char* text);
  virtual const char* getString() const;

  int getCapacity() const { return capacity_; }

 protected:
  char* textBuffer() { return text_.get(); }
  const char* textBuffer() const { return text_.get(); }
  // Sets the text from n stored bytes (n <= N), which need not be terminated; the text ends
  // at the first zero byte and the rest of the buffer is cleared.
  void setStoredText(const char* bytes, int n);
  // Reads n stored bytes into the text as setStoredText does; false (block unchanged) when
  // the data ran out.
  bool loadStoredText(ChunkReader& cursor, int n);

 private:
  int capacity_;
  std::unique_ptr<char[]> text_;
};

// The wave name of an oscillator ("Off" for none) and a flag that switches the oscillator off
// while keeping the name. The flag travels inside the name field as a leading '*'.
class ShapeIdBlock : public StringBlock {
 public:
  static constexpr int kCapacity = 64;

  ShapeIdBlock(const char* displayName, const char* groupName);

  // Disabled: '*' and the first 63 bytes of the name; otherwise the 64 name bytes.
  void save(ChunkWriter& cursor) const override;
  // A stored name beginning with '*' loads as disabled, without that character.
  void load(ChunkReader& cursor, int version) override;
  void writeText(std::FILE* file) const override;
  bool readText(std::FILE* file, int version, int size) override;

  // True unless the name is empty or exactly "Off" (case-sensitive).
  bool hasShape() const;
  void setDisabled(bool disabled) { disabled_ = disabled; }
  bool isDisabled() const { return disabled_; }

 private:
  // Applies the '*' convention to the current text.
  void takeDisabledMark();

  bool disabled_ = false;
};

// A user control's label: 24 characters, of which versions before 18 stored only 12.
class UserLabelBlock : public StringBlock {
 public:
  static constexpr int kCapacity = 24;

  UserLabelBlock(const char* displayName, const char* groupName);

  int getSize(int version) const override;
  // Reads the stored size at the data's version; a 12-byte label clears the rest.
  void load(ChunkReader& cursor, int version) override;
};

class AuthorBlock : public StringBlock {
 public:
  static constexpr int kCapacity = 32;
  AuthorBlock(const char* displayName, const char* groupName);
};

class CommentBlock : public StringBlock {
 public:
  static constexpr int kCapacity = 32;
  CommentBlock(const char* displayName, const char* groupName);
};

// One character per parameter first..first+count-1: '0' switches the parameter off, anything
// else leaves it in effect. Capacity count+1; all '1' at construction.
class FlagMaskBlock : public StringBlock {
 public:
  FlagMaskBlock(const char* displayName, const char* groupName, int count, ParamId first);

  // Stored form: int32 first, then count+1 bytes (the flags and one zero byte).
  int getSize(int version) const override;
  void save(ChunkWriter& cursor) const override;
  // Keeps the first parameter this block was built with (the stored one is read and
  // dropped: the lookups depend on it). A loaded flag other than '0' becomes '1'.
  void load(ChunkReader& cursor, int version) override;

  // Every flag back to '1'.
  void enableAll();

  int getCount() const { return count_; }
  ParamId getFirst() const { return first_; }
  // False only when the parameter's flag is '0'; parameters outside the mask are enabled.
  bool isParameterEnabled(ParamId parameter) const;
  // Sets the parameter's flag to '1' or '0'; parameters outside the mask are ignored.
  void setParameterEnabled(ParamId parameter, bool enabled);

 private:
  // The parameter's flag 0..count-1, or -1 outside the mask.
  int flagOf(ParamId parameter) const;

  int count_;
  ParamId first_;
};

}  // namespace morvo
