/*
 * Keeps fixed-capacity texts in a capacity+1 byte buffer that every setter clears before filling.
 * Stored reads go through loadStoredText, which stages the bytes so a short read leaves the text
 * untouched. ShapeIdBlock carries its disabled flag as a leading '*' in both stored and text
 * forms, UserLabelBlock's stored size depends on the version, and FlagMaskBlock uses the buffer as
 * one flag character per parameter behind a stored first-parameter index.
 */
#include "patch/blocks/StringBlock.h"

#include <cstring>
#include <vector>

#include "patch/TextLines.h"

namespace morvo {

// ---- StringBlock

StringBlock::StringBlock(const char* displayName, const char* groupName, int capacity)
    : PatchBlock(displayName, groupName),
      capacity_(capacity > 0 ? capacity : 0),
      text_(new char[static_cast<std::size_t>(capacity_) + 1]()) {}

int StringBlock::getSize(int) const { return capacity_; }

void StringBlock::save(ChunkWriter& cursor) const { putBytes(cursor, text_.get(), capacity_); }

void StringBlock::load(ChunkReader& cursor, int) { loadStoredText(cursor, capacity_); }

void StringBlock::writeText(std::FILE* file) const {
  // A line break inside the text (from stored data) would shift every later line of the
  // file; the reader stops there anyway.
  const char* text = getString();
  std::fwrite(text, 1, std::strcspn(text, "\r\n"), file);
  std::fputc('\n', file);
}

bool StringBlock::readText(std::FILE* file, int, int) {
  char line[kTextLineSize];
  readTextLine(file, line, kTextLineSize);
  cutLineEnd(line);
  setString(line);
  return true;
}

void StringBlock::setString(const char* text) {
  std::memset(text_.get(), 0, static_cast<std::size_t>(capacity_) + 1);
  if (!text) return;
  // strnlen caps the copy at capacity, so a longer text is cut and the last buffer byte, the
  // terminator, is never written.
  std::memcpy(text_.get(), text, strnlen(text, static_cast<std::size_t>(capacity_)));
}

const char* StringBlock::getString() const { return text_.get(); }

void StringBlock::setStoredText(const char* bytes, int n) {
  std::memset(text_.get(), 0, static_cast<std::size_t>(capacity_) + 1);
  if (n > capacity_) n = capacity_;
  if (n <= 0) return;
  // Copying only up to the first zero keeps the bytes behind the terminator zero, even when the
  // stored data has other bytes there.
  std::memcpy(text_.get(), bytes, strnlen(bytes, static_cast<std::size_t>(n)));
}

namespace {

// Staging for a stored text: on the stack for every block this program has, so a program
// switch on the audio thread loads its texts without allocating.
class TextStaging {
 public:
  explicit TextStaging(int n) {
    if (n > static_cast<int>(sizeof local_)) heap_.resize(static_cast<std::size_t>(n));
  }
  char* data() { return heap_.empty() ? local_ : heap_.data(); }

 private:
  char local_[256];
  std::vector<char> heap_;
};

}  // namespace

bool StringBlock::loadStoredText(ChunkReader& cursor, int n) {
  TextStaging bytes(n);
  // On failure nothing has been copied into the text, so the block keeps its previous content.
  if (!getBytes(cursor, bytes.data(), n)) return false;
  setStoredText(bytes.data(), n);
  return true;
}

// ---- ShapeIdBlock

ShapeIdBlock::ShapeIdBlock(const char* displayName, const char* groupName)
    : StringBlock(displayName, groupName, kCapacity) {
  setString("Off");
}

void ShapeIdBlock::save(ChunkWriter& cursor) const {
  if (!disabled_) {
    StringBlock::save(cursor);
    return;
  }
  char bytes[kCapacity];
  bytes[0] = '*';
  // Buffer bytes 0..62 follow the '*', so a 64-character name loses its last character in the
  // stored form.
  std::memcpy(bytes + 1, textBuffer(), kCapacity - 1);
  putBytes(cursor, bytes, kCapacity);
}

void ShapeIdBlock::load(ChunkReader& cursor, int) {
  // A short read returns false before the mark is applied, so the disabled flag also stays as it
  // was.
  if (loadStoredText(cursor, kCapacity)) takeDisabledMark();
}

void ShapeIdBlock::writeText(std::FILE* file) const {
  if (disabled_) std::fputc('*', file);
  StringBlock::writeText(file);
}

bool ShapeIdBlock::readText(std::FILE* file, int version, int size) {
  // The text form is the '*' from writeText followed by the name: "*Saw" reads back as the name
  // "Saw", disabled.
  StringBlock::readText(file, version, size);
  takeDisabledMark();
  return true;
}

void ShapeIdBlock::takeDisabledMark() {
  char* text = textBuffer();
  disabled_ = text[0] == '*';
  // The move takes the terminator along; the buffer's last byte stays zero.
  if (disabled_) std::memmove(text, text + 1, kCapacity);
}

bool ShapeIdBlock::hasShape() const {
  const char* text = getString();
  // This checks the text after any '*' has been taken off, so a disabled "Off" still has no shape.
  return text[0] != '\0' && std::strcmp(text, "Off") != 0;
}

// ---- UserLabelBlock

UserLabelBlock::UserLabelBlock(const char* displayName, const char* groupName)
    : StringBlock(displayName, groupName, kCapacity) {}

// Example: data of version 17 stores 12 bytes; version 18 and later store all 24.
int UserLabelBlock::getSize(int version) const { return version < 18 ? 12 : kCapacity; }

void UserLabelBlock::load(ChunkReader& cursor, int version) { loadStoredText(cursor, getSize(version)); }

// ---- AuthorBlock, CommentBlock

AuthorBlock::AuthorBlock(const char* displayName, const char* groupName)
    : StringBlock(displayName, groupName, kCapacity) {}

CommentBlock::CommentBlock(const char* displayName, const char* groupName)
    : StringBlock(displayName, groupName, kCapacity) {}

// ---- FlagMaskBlock

FlagMaskBlock::FlagMaskBlock(const char* displayName, const char* groupName, int count, ParamId first)
    : StringBlock(displayName, groupName, (count > 0 ? count : 0) + 1),
      count_(count > 0 ? count : 0),
      first_(first) {
  enableAll();
}

// A 4-byte first index plus count+1 flag bytes: a mask of 10 flags stores 15 bytes.
int FlagMaskBlock::getSize(int) const { return count_ + 5; }

void FlagMaskBlock::save(ChunkWriter& cursor) const {
  putInt32(cursor, first_.index());
  putBytes(cursor, textBuffer(), count_ + 1);
}

void FlagMaskBlock::load(ChunkReader& cursor, int) {
  int32_t storedFirst = 0;
  // Read only to advance the cursor; its value is never compared with first_.
  getInt32(cursor, storedFirst);
  TextStaging staging(count_ + 1);
  char* flags = staging.data();
  if (!getBytes(cursor, flags, count_ + 1)) return;
  // A zero byte is not '0', so a stored mask whose text ends early loads with those flags set to
  // '1'.
  for (int i = 0; i < count_; ++i) flags[i] = flags[i] == '0' ? '0' : '1';
  flags[count_] = '\0';
  setStoredText(flags, count_ + 1);
}

void FlagMaskBlock::enableAll() { std::memset(textBuffer(), '1', static_cast<std::size_t>(count_)); }

int FlagMaskBlock::flagOf(ParamId parameter) const {
  if (!parameter.valid() || !first_.valid()) return -1;
  // Example: with first at index 100 and count 8, parameter 105 gives flag 5 and parameter 108
  // gives -1.
  const int i = parameter.index() - first_.index();
  return i >= 0 && i < count_ ? i : -1;
}

bool FlagMaskBlock::isParameterEnabled(ParamId parameter) const {
  const int i = flagOf(parameter);
  return i < 0 || textBuffer()[i] != '0';
}

void FlagMaskBlock::setParameterEnabled(ParamId parameter, bool enabled) {
  const int i = flagOf(parameter);
  if (i < 0) return;
  // A short text leaves zero flags (in effect); make them '1' so the flag set here is not
  // hidden behind a terminator in the text form.
  char* flags = textBuffer();
  // Zero flags can come from setString or readText with a shorter text.
  for (int j = 0; j < count_; ++j)
    if (flags[j] == '\0') flags[j] = '1';
  flags[i] = enabled ? '1' : '0';
}

}  // namespace morvo
