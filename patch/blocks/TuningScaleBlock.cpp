/*
 * Holds a 128-note scale as a base frequency plus per-note cents, with the scale's name in the
 * inherited text buffer. The stored and hex text forms are the 60 name bytes, the base and the
 * cents. loadTunFile parses a file into local arrays and commits them only after the whole file
 * has been read. The free functions turn a scale into note frequencies and build pitch-bend ratio
 * tables.
 */
#include "patch/blocks/TuningScaleBlock.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "platform/os/CLocale.h"
#include "platform/os/ErrorMessages.h"
#include "platform/os/RegularFile.h"

namespace morvo {

namespace {

constexpr int kTunLineSize = 512;  // lines of at most 511 characters; longer ones come in pieces
// A scale is a few hundred short lines; a far larger file is no scale, and is not read through.
constexpr off_t kLargestTunFile = off_t{1} << 20;

// Note i sits 100·i cents above the base, so note 12 is at 1200 cents, one octave up.
void fillEqualTemperament(float& base, float* cents) {
  base = kDefaultBaseFrequency;
  for (int i = 0; i < TuningScaleBlock::kNotes; ++i) cents[i] = 100.0f * static_cast<float>(i);
}

void showFileError(MessageId id, const char* path) {
  showError(id, errorMessage(id).kind, errorMessage(id).caption, path);
}

}  // namespace

TuningScaleBlock::TuningScaleBlock(const char* displayName, const char* groupName)
    : StringBlock(displayName, groupName, kNameSize), cents_(new float[kNotes]) {
  resetToEqualTemperament();
}

void TuningScaleBlock::resetToEqualTemperament() {
  fillEqualTemperament(baseFrequency_, cents_.get());
  setString("Equal Temperament");
}

int TuningScaleBlock::getSize(int) const { return kNameSize + 4 + 4 * kNotes; }

void TuningScaleBlock::save(ChunkWriter& cursor) const {
  StringBlock::save(cursor);
  putFloats(cursor, &baseFrequency_, 1);
  putFloats(cursor, cents_.get(), kNotes);
}

void TuningScaleBlock::load(ChunkReader& cursor, int) {
  char name[kNameSize];
  float base = 0.0f;
  float cents[kNotes];
  getBytes(cursor, name, kNameSize);
  getFloats(cursor, &base, 1);
  getFloats(cursor, cents, kNotes);
  // All three reads go to locals and the cursor is checked once, so short data changes nothing.
  if (cursor.failed()) return;
  setStoredText(name, kNameSize);
  baseFrequency_ = (base == 0.0f || !std::isfinite(base)) ? kDefaultBaseFrequency : base;
  for (int i = 0; i < kNotes; ++i)
    cents_[i] = std::isfinite(cents[i]) ? cents[i] : 100.0f * static_cast<float>(i);
}

void TuningScaleBlock::writeText(std::FILE* file) const { PatchBlock::writeText(file); }

bool TuningScaleBlock::readText(std::FILE* file, int version, int size) {
  return PatchBlock::readText(file, version, size);
}

bool TuningScaleBlock::loadTunFile(const char* path) {
  std::FILE* file = openRegularFile(path);
  if (!file) {
    showFileError(MessageId::OpenError, path);
    return false;
  }
  struct stat info;
  // The size check runs on the opened file before any line is read.
  if (::fstat(::fileno(file), &info) != 0 || info.st_size > kLargestTunFile) {
    std::fclose(file);
    showFileError(MessageId::InvalidFormat, path);
    return false;
  }
  float base;
  float cents[kNotes];
  fillEqualTemperament(base, cents);
  enum class State { Outside, FloatSection, IntegerSection } state = State::Outside;
  int count = 0;
  bool noteRead = false;
  int lastIndex = 0;
  char line[kTunLineSize];
  while (std::fgets(line, kTunLineSize, file)) {
    if (state == State::Outside) {
      // "[Tuning]" at the start of a line selects the decimal section; found after a carriage
      // return inside a line, it selects the integer section. Once a section is entered, state
      // never returns to Outside.
      if (std::strncmp(line, "[Tuning]", 8) == 0)
        state = State::FloatSection;
      else if (std::strstr(line, "\r[Tuning]"))
        state = State::IntegerSection;
      continue;
    }
    if (line[0] == ';' || line[0] == '\0') continue;
    int index = 0;
    if (state == State::FloatSection) {
      float value = 0.0f;
      // The line's first character is not checked, so "Note 5=103.5" sets note 5 to 103.5 cents.
      if (cscan(line + 1, "ote %d=%f", &index, &value) == 2) {
        if (index >= 0 && index < kNotes)
          cents[index] = std::isfinite(value) ? value : 100.0f * static_cast<float>(index);
        // An index outside 0..127 still counts and still becomes lastIndex.
        ++count;
        noteRead = true;
        lastIndex = index;
      } else if (cscan(line + 1, "asefreq=%f", &value) == 1) {
        base = std::isfinite(value) ? value : kDefaultBaseFrequency;
      }
    } else {
      int value = 0;
      if (cscan(line + 1, "ote %d=%d", &index, &value) == 2) {
        if (index >= 0 && index < kNotes) cents[index] = static_cast<float>(value);
        ++count;
        noteRead = true;
        lastIndex = index;
      }
    }
  }
  std::fclose(file);

  // Only the integer section demands exactly 128 note lines; the decimal section accepts any
  // number.
  if (state == State::IntegerSection && count != kNotes) {
    showFileError(MessageId::InvalidFormat, path);
    resetToEqualTemperament();
    return false;
  }
  if (noteRead && lastIndex >= 0 && lastIndex <= 126) {
    // Repeat the scale's period over the rest of the keyboard.
    const int k = lastIndex;
    // Each note past k takes the note k below it plus cents[k]. Example: k=12 with cents[12]=1200
    // gives cents[13]=cents[1]+1200 and cents[24]=2400, because earlier notes are extended first.
    for (int i = k + 1; i < kNotes; ++i) cents[i] = cents[i - k] + cents[k];
  }
  baseFrequency_ = base;
  std::memcpy(cents_.get(), cents, sizeof cents);

  // Named after the file: the part after the last folder separator, without its extension.
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  char text[kTunLineSize] = {};
  std::strncpy(text, name, sizeof text - 1);
  // The extension is removed only when the path has a folder part: "scales/just.tun" gives "just",
  // but "just.tun" keeps its extension. setString then cuts the name to 60 characters.
  if (name != path) {
    if (char* dot = std::strrchr(text, '.')) *dot = '\0';
  }
  setString(text);
  return true;
}

void buildNoteFrequencies(const float* cents, float baseFrequency, float* out) {
  const float r = static_cast<float>(std::pow(2.0, static_cast<double>(0.0833333358f)));
  for (int i = 0; i < TuningScaleBlock::kNotes; ++i) {
    const float exponent = cents[i] * 0.00999999978f;
    // Example: cents 6900 at the default base gives 8.1758 × 2^5.75, which is 440 Hz.
    const float f = static_cast<float>(static_cast<double>(baseFrequency) *
                                       std::pow(static_cast<double>(r), static_cast<double>(exponent)));
    out[i] = std::isfinite(f) ? f : 0.0f;
  }
}

void buildBendTable(float* out, float semitones) {
  const float r = static_cast<float>(std::pow(2.0, static_cast<double>(semitones * 0.0833333358f)));
  for (int i = 0; i < kBendTableSize; ++i)
    out[i] = static_cast<float>(std::pow(static_cast<double>(r), i / 64.0 - 1.0));
}

}  // namespace morvo
