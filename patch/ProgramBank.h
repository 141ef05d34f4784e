#pragma once
// The 64 programs of the synthesizer and the bank name.
//
// Threads: belongs to its owner (the synthesizer). Locks: none here.
#include <memory>

#include "patch/ChunkStream.h"
#include "patch/Constants.h"
#include "patch/Patch.h"

namespace morvo {

class ProgramBank {
 public:
  static constexpr int kNameSize = 24;  // the stored field
  static constexpr int kMaxNameLength = kNameSize - 1;
  static constexpr int kFirstVersionWithName = 18;

  // 64 default patches named "program 00".."program 63"; the bank name is empty.
  ProgramBank();
  ~ProgramBank();
  ProgramBank(const ProgramBank&) = delete;
  ProgramBank& operator=(const ProgramBank&) = delete;

  // Program 0..63, or null outside that range.
  Patch* getProgram(int index);
  const Patch* getProgram(int index) const;

  // At most 24 characters are kept. Indexes outside 0..63 are ignored.
  void setProgramName(int index, const char* text);
  // Program `index` becomes a copy of a freshly built default patch (named "Default").
  void resetProgram(int index);

  // At most 23 characters. A name loaded from data may fill the whole 24-byte field.
  void setName(const char* text);
  const char* getName() const { return name_; }

  int getSize(int version) const;
  int getMaxSize(int version) const;

  // The 64 patches, then the 24 name bytes. False when the buffer was too small.
  bool save(ChunkWriter& cursor) const;
  // The 64 patches of that version, then from version 18 on the name. False when the data ran
  // out; the bank then holds whatever was read, so callers load into a scratch bank first.
  bool load(ChunkReader& cursor, int version);

 private:
  std::unique_ptr<Patch> programs_[kNumPrograms];
  char name_[kNameSize + 1];  // the field plus a terminator that is never stored
};

}  // namespace morvo
