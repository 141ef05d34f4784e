/*
 * Owns kNumPrograms patches, created and named in the constructor and never replaced, plus a
 * 24-byte bank name. save always writes every patch followed by the name field. load reads the
 * name only from kFirstVersionWithName onward, so older data leaves the name empty.
 */
#include "patch/ProgramBank.h"

#include <cstdio>
#include <cstring>

namespace morvo {

ProgramBank::ProgramBank() {
  std::memset(name_, 0, sizeof name_);
  for (int i = 0; i < kNumPrograms; ++i) {
    programs_[i] = std::make_unique<Patch>();
    char text[Patch::kNameSize];
    // For example, i = 7 gives "program 07".
    std::snprintf(text, sizeof text, "program %02d", i);
    programs_[i]->setName(text);  // zero-filled behind the text, so stored names are stable
  }
}

ProgramBank::~ProgramBank() = default;

Patch* ProgramBank::getProgram(int index) {
  return index >= 0 && index < kNumPrograms ? programs_[index].get() : nullptr;
}

const Patch* ProgramBank::getProgram(int index) const {
  return index >= 0 && index < kNumPrograms ? programs_[index].get() : nullptr;
}

void ProgramBank::setProgramName(int index, const char* text) {
  if (Patch* p = getProgram(index)) p->setName(text);
}

void ProgramBank::resetProgram(int index) {
  Patch* p = getProgram(index);
  if (p == nullptr) return;
  // A full default patch is built on each call and copied in through assign. This allocates its
  // blocks and a scratch buffer.
  const Patch fresh;
  p->assign(fresh);
}

void ProgramBank::setName(const char* text) {
  std::memset(name_, 0, sizeof name_);
  if (text != nullptr) std::strncpy(name_, text, kMaxNameLength);
}

int ProgramBank::getSize(int version) const {
  int size = 0;
  for (const auto& p : programs_) size += p->getSize(version);
  return size + (version >= kFirstVersionWithName ? kNameSize : 0);
}

int ProgramBank::getMaxSize(int version) const {
  return kNumPrograms * programs_[0]->getMaxSize(version) +
         (version >= kFirstVersionWithName ? kNameSize : 0);
}

bool ProgramBank::save(ChunkWriter& cursor) const {
  for (const auto& p : programs_)
    if (!p->save(cursor)) return false;
  putBytes(cursor, name_, kNameSize);
  return !cursor.failed();
}

bool ProgramBank::load(ChunkReader& cursor, int version) {
  for (const auto& p : programs_)
    if (!p->load(cursor, version)) return false;
  // The name is cleared before reading, so the 25th byte stays zero and a full 24-byte stored name
  // is still terminated. After a failed read the name is cleared again.
  std::memset(name_, 0, sizeof name_);
  if (version >= kFirstVersionWithName && !getBytes(cursor, name_, kNameSize)) {
    std::memset(name_, 0, sizeof name_);
    return false;
  }
  return true;
}

}  // namespace morvo
