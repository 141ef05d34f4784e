// The readable text form of one patch (".txt"): a header line with the synthesizer's id and the
// format version, the name, each parameter as its short name and "index:value", and each block
// as its display name, "M<index>:<size>" and the block's own text form.
//
// Written with LF line ends and numbers in the C locale; read with or without CR before LF and
// whatever the process locale. The reader parses the whole file into a copy of the program and
// takes each block through a cursor of exactly the size the file states, so a damaged block is
// refused alone (it keeps its content and its lines are passed over) and the rest of the file
// still reads in step.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/ChunkCodec.h"
#include "core/FileCommands.h"
#include "engine/effects/Effect.h"
#include "engine/voice/Filter.h"
#include "patch/ParameterTable.h"
#include "patch/Patch.h"
#include "patch/ProgramBank.h"
#include "patch/blocks/BreakpointCurve.h"
#include "patch/blocks/IntBlock.h"
#include "platform/os/CLocale.h"
#include "platform/os/ErrorMessages.h"
#include "platform/os/FileBuffer.h"
#include "platform/vst2/StoredText.h"

namespace morvo {
namespace {

constexpr int kHexBytesPerLine = 32;
constexpr std::size_t kLinePiece = 1023;  // lines longer than this arrive in pieces
constexpr char kHeaderStart[] = "Synth Id/Version:";
// Far above the longest patch text (every block at its largest, in hex): a larger file is not
// one, and is refused before it is read.
constexpr std::size_t kLargestPatchText = std::size_t{8} << 20;

// The file's lines as the text forms were written: pieces of at most 1023 characters, without
// their line break (LF, or CR LF). A last line without a line break is a line too.
class LineReader {
 public:
  LineReader(const uint8_t* data, std::size_t size)
      : data_(reinterpret_cast<const char*>(data)), size_(size) {}

  bool next(std::string& line) {
    line.clear();
    if (pos_ >= size_) return false;
    const std::size_t limit = pos_ + kLinePiece < size_ ? pos_ + kLinePiece : size_;
    std::size_t end = pos_;
    while (end < limit && data_[end] != '\n') ++end;
    line.assign(data_ + pos_, end - pos_);
    pos_ = end < size_ && data_[end] == '\n' ? end + 1 : end;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
  std::size_t position() const { return pos_; }
  void seek(std::size_t pos) { pos_ = pos; }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// "%d" as scanf reads it (blanks first), without its undefined behaviour on overflow: values
// beyond 32 bits are held at the limits. Null when there is no number.
const char* scanInt(const char* p, int32_t& out) {
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  const long long v = std::strtoll(p, &end, 10);
  if (end == p) return nullptr;
  out = v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v));
  return end;
}

// The first line of a patch text, "Synth Id/Version: <id>/<version>" (the id is not tested); a
// byte order mark before it, as some editors save, is passed over and noted in `utf8`.
bool isHeaderLine(std::string& line, bool& utf8) {
  static constexpr char kBom[] = "\xEF\xBB\xBF";
  utf8 = line.compare(0, 3, kBom) == 0;
  if (utf8) line.erase(0, 3);
  return line.compare(0, std::strlen(kHeaderStart), kHeaderStart) == 0;
}

bool isControlCode(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// A name as the file gives it, in the stored texts' single bytes (Windows-1252), as the writer
// wrote it; a file an editor saved as UTF-8 (with its byte order mark) is turned back into them.
// Control codes (a tab, a stray carriage return) become blanks, as they do in sysex names.
std::string nameFromLine(const std::string& line, bool utf8) {
  std::string name = utf8 ? utf8ToStoredText(line) : line;
  for (char& c : name)
    if (isControlCode(c)) c = ' ';
  return name;
}

// "M<index>:<size>" of a block.
bool scanBlockLine(const std::string& line, int32_t& index, int32_t& size) {
  if (line.empty() || line[0] != 'M') return false;
  const char* p = scanInt(line.c_str() + 1, index);
  return p && *p == ':' && scanInt(p + 1, size);
}

// "<index>:<value>" of a parameter.
bool scanParameterLine(const std::string& line, int32_t& index, float& value) {
  const char* p = scanInt(line.c_str(), index);
  return p && *p == ':' && cscan(p + 1, "%f", &value) == 1;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One " %02X" group at pos; text that is not hexadecimal gives 0.
uint8_t hexByteAt(const std::string& line, std::size_t pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  int value = 0;
  for (int digits = 0; digits < 2 && pos < line.size(); ++digits, ++pos) {
    const int d = hexDigit(line[pos]);
    if (d < 0) break;
    value = value * 16 + d;
  }
  return static_cast<uint8_t>(value);
}

// Reads the hex text of bytes.size() bytes, consuming exactly the lines the writer made for that
// size (32 groups a line, then one closing line). False when the file ends first.
bool readHexBytes(LineReader& lines, std::vector<uint8_t>& bytes) {
  std::string line;
  if (!lines.next(line)) return false;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = pos < line.size() ? hexByteAt(line, pos) : 0;
    if (i % kHexBytesPerLine == kHexBytesPerLine - 1) {
      if (!lines.next(line)) return false;
      pos = 0;
    } else {
      pos += 3;
    }
  }
  return true;
}

// Passes over the lines of a block that is not read: at most the lines its hex text would take
// for that size, and only while they look like hex text (empty, or beginning with a blank), so
// that a damaged size cannot swallow the labels and values behind it.
void skipHexLines(LineReader& lines, int32_t size) {
  long long limit = size >= 0 ? size / kHexBytesPerLine + 1 : LLONG_MAX;
  std::string line;
  while (limit-- > 0) {
    const std::size_t before = lines.position();
    if (!lines.next(line)) return;
    if (!line.empty() && line[0] != ' ') {
      lines.seek(before);
      return;
    }
  }
}

// A curve's stored segment count must fit its capacity; the loader would cut a larger one.
bool curveCountFits(const PatchBlock& block, const std::vector<uint8_t>& bytes) {
  const auto* curve = dynamic_cast<const BreakpointCurve*>(&block);
  if (!curve) return true;
  if (bytes.size() < 4) return false;
  const auto count = static_cast<int32_t>(loadBE32(bytes.data()));
  return count >= 1 && count <= curve->getCapacity();
}

// One block's text at the file's version, into the patch. A refused block keeps its content.
void readBlockText(LineReader& lines, Patch& patch, BlockId id, int32_t size, int version) {
  PatchBlock* block = patch.getBlock(id);
  if (!block || size < 0 || size > block->getMaxSize(version)) {
    // A block this program does not have, or a size no block of its kind can have.
    if (block && !block->hasHexText()) {
      std::string line;
      lines.next(line);
    } else {
      skipHexLines(lines, size);
    }
    return;
  }
  if (!block->hasHexText()) {
    std::string line;
    if (!lines.next(line)) return;
    line.push_back('\n');
    std::FILE* f = fmemopen(line.data(), line.size(), "r");
    if (!f) return;
    block->readText(f, version, size);
    std::fclose(f);
    return;
  }
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  if (!readHexBytes(lines, bytes) || !curveCountFits(*block, bytes)) return;
  // Loading may stop half way: the old content is kept aside to be put back.
  std::vector<uint8_t> backup(static_cast<std::size_t>(block->getMaxSize(kFormatVersion)));
  ChunkWriter kept(backup.data(), backup.size());
  block->save(kept);
  ChunkReader cursor(bytes.data(), bytes.size());
  block->load(cursor, version);
  if (cursor.failed()) {
    ChunkReader back(backup.data(), kept.offset());
    block->load(back, kFormatVersion);
  }
}

// Type ids this program does not know play as "Off".
void dropUnknownTypeIds(Patch& patch) {
  for (BlockId b : allBlocks()) {
    PatchBlock* block = patch.getBlock(b);
    if (auto* fx = dynamic_cast<EffectTypeBlock*>(block)) {
      if (effectMenuIndex(fx->value()) < 0) fx->setValue(0);
    } else if (auto* filter = dynamic_cast<FilterModeBlock*>(block)) {
      if (filterMenuIndex(filter->value()) < 0) filter->setValue(0);
    }
  }
}

bool writeText(std::FILE* file, const Patch& patch) {
  cprint(file, "%s %d/%d\n", kHeaderStart, kUniqueId, kFormatVersion);
  // The name's stored bytes as they are, but for control codes: a line break inside it (from
  // stored data) would shift every later line.
  for (const char* c = patch.getName(); *c; ++c) std::fputc(isControlCode(*c) ? ' ' : *c, file);
  std::fputc('\n', file);
  for (ParamId p : allParameters()) {
    cprint(file, "%s\n", parameterInfo(p).shortName);
    cprint(file, "%d:%f\n", p.index(), static_cast<double>(patch.getParameter(p)));
  }
  for (BlockId b : allBlocks()) {
    const PatchBlock* block = patch.getBlock(b);
    cprint(file, "%s\n", block->getDisplayName());
    cprint(file, "M%d:%d\n", b.number(), block->getSize(kFormatVersion));
    block->writeText(file);
  }
  return !std::ferror(file);
}

}  // namespace

bool FileCommands::writePatchText(const char* path, int32_t program) {
  if (!path || program >= kNumPrograms) return false;
  const bool current = program < 0 || program == state_.currentProgram;
  if (current) host_.storeProgram(state_.currentProgram);
  std::unique_ptr<Patch> snapshot(new (std::nothrow) Patch());
  if (!snapshot) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
    snapshot->assign(current ? state_.editPatch : *state_.bank.getProgram(program));
  }
  return saveFile(path, [&](std::FILE* file) { return writeText(file, *snapshot); });
}

bool FileCommands::readPatchText(const char* path, int32_t program) {
  if (!path || program < 0 || program >= kNumPrograms) return false;
  std::vector<uint8_t> bytes;
  if (readFileBuffer(path, bytes, kLargestPatchText) == 0) return false;
  std::unique_ptr<Patch> work(new (std::nothrow) Patch());
  if (!work) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
    work->assign(*state_.bank.getProgram(program));
  }

  LineReader lines(bytes.data(), bytes.size());
  std::string line;
  int32_t version = kFormatVersion;
  bool utf8 = false;
  // Anything but a patch text would otherwise be taken line by line as names and values.
  if (!lines.next(line) || !isHeaderLine(line, utf8)) {
    showError(MessageId::ReadError, BoxKind::Warning, "Morvo Error", path);
    return false;
  }
  const std::size_t slash = line.rfind('/');
  if (!scanInt(line.c_str() + slash + 1, version)) version = kFormatVersion;
  if (lines.next(line)) work->setName(nameFromLine(line, utf8).c_str());
  // Pairs of lines: a label, which is not read, then a parameter value or a block header.
  std::string label;
  while (lines.next(label) && lines.next(line)) {
    int32_t index = 0, size = 0;
    float value = 0.0f;
    if (scanBlockLine(line, index, size)) {
      readBlockText(lines, *work, BlockId::fromNumber(index), size, version);
    } else if (scanParameterLine(line, index, value)) {
      const ParamId id = ParamId::fromIndex(index);
      if (id.valid()) work->setParameter(id, Patch::loadedParameterValue(id, value));
    }
  }
  dropUnknownTypeIds(*work);
  work->upgrade(version);

  Patch* target = state_.bank.getProgram(program);
  {
    std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
    target->assign(*work);
  }
  host_.prepareBank(target);
  if (program == state_.currentProgram) host_.setProgram(program);
  return true;
}

bool FileCommands::exportPatchText(void* parentWindow, int32_t program) {
  if (program >= kNumPrograms) return false;
  char path[1024];
  if (!chooseFile(parentWindow, kExportPatchText, path) || !writePatchText(path, program)) return false;
  rememberFolder(kExportPatchText, path);
  return true;
}

bool FileCommands::importPatchText(void* parentWindow, int32_t program) {
  if (program < 0 || program >= kNumPrograms) return false;
  char path[1024];
  if (!chooseFile(parentWindow, kImportPatchText, path) || !readPatchText(path, program)) return false;
  rememberFolder(kImportPatchText, path);
  return true;
}

}  // namespace morvo
