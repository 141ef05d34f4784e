/*
 * Gives patch blocks an empty stored form, a hex text form built by saving into a buffer, and
 * copying by saving one block and loading its bytes into another. A subclass that supplies
 * getSize, save and load therefore gets text and copy support from these defaults.
 */
#include "patch/blocks/PatchBlock.h"

#include <cstring>
#include <vector>

#include "patch/Constants.h"
#include "patch/TextLines.h"
#include "platform/os/CLocale.h"

namespace morvo {

int PatchBlock::getSize(int) const { return 0; }

int PatchBlock::getMaxSize(int version) const { return getSize(version); }

void PatchBlock::save(ChunkWriter&) const {}

void PatchBlock::load(ChunkReader&, int) {}

void PatchBlock::writeText(std::FILE* file) const {
  const int n = getSize(kFormatVersion);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(n > 0 ? n : 0));
  ChunkWriter w(bytes.data(), bytes.size());
  save(w);
  for (int i = 0; i < n; ++i) {
    std::fprintf(file, " %02X", bytes[static_cast<std::size_t>(i)]);
    // A line break follows every 32nd byte, so a 64-byte block ends with an empty line, which
    // readHexText consumes as the third line it reads.
    if (i % 32 == 31) std::fputc('\n', file);
  }
  std::fputc('\n', file);
}

bool PatchBlock::readText(std::FILE* file, int version, int size) {
  return readHexText(file, version, size, getMaxSize(version));
}

bool PatchBlock::readHexText(std::FILE* file, int version, int size, int minSize) {
  // minSize is getMaxSize(version) here, so a size over the block's capacity is refused before any
  // line is read.
  if (size < 0 || size > minSize) return false;
  // The loader may expect more than `size` bytes for this version: it then reads zeros.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(minSize), 0);
  char line[kTextLineSize];
  readTextLine(file, line, kTextLineSize);
  std::size_t pos = 0;
  for (int i = 0; i < size; ++i) {
    const std::size_t len = std::strlen(line);
    unsigned value = 0;
    if (pos < len && cscan(line + pos, "%02X", &value) == 1)
      bytes[static_cast<std::size_t>(i)] = static_cast<uint8_t>(value & 0xFF);
    if (i % 32 == 31) {
      readTextLine(file, line, kTextLineSize);
      pos = 0;
    } else {
      // Each byte takes three characters of " %02X"; pos stops at the line end, so bytes missing
      // from a short line stay zero.
      pos = pos + 3 < len ? pos + 3 : len;
    }
  }
  ChunkReader r(bytes.data(), bytes.size());
  load(r, version);
  return true;
}

PatchBlock& PatchBlock::assign(const PatchBlock& other) {
  if (&other == this) return *this;
  copyFrom(other);
  return *this;
}

void PatchBlock::copyFrom(const PatchBlock& other) {
  const int n = getMaxSize(kFormatVersion);
  const int m = other.getSize(kFormatVersion);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(n > m ? n : m), 0);
  ChunkWriter w(bytes.data(), bytes.size());
  other.save(w);
  // The reader sees only the bytes the other block actually wrote, while the buffer fits both this
  // block's largest form and the other's.
  ChunkReader r(bytes.data(), w.offset());
  load(r, kFormatVersion);
}

}  // namespace morvo
