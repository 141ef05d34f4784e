#pragma once
// Wavetable archives (".vfs"): a flat run of named entries (split lists and 16-bit samples),
// each stored plainly or packed by the lossless predictive sample codec, each with a checksum.
// Integers are 32-bit little-endian.
//
// Threads: an archive may be read from several threads; its file position is guarded by a lock
// of its own (never the engine lock). Writing (addEntry) belongs to one thread.
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/waves/WaveSource.h"

namespace morvo {

// Appends bits most significant first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  // Appends the n low bits of value (n <= 24).
  void put(uint32_t value, int n);
  // Pads a partial last byte with 0 bits and emits it.
  void flush();
  size_t bytesWritten() const { return written_; }

 private:
  std::vector<uint8_t>& out_;
  uint8_t pending_ = 0;
  uint32_t accumulator_ = 0;
  size_t written_ = 0;
};

class BitReader {
 public:
  BitReader(const uint8_t* in, size_t length) : in_(in), left_(length) {}
  // The next n bits (n <= 24) as an unsigned number; past the end `failed()` is set and 0 bits
  // are supplied.
  uint32_t get(int n);
  bool failed() const { return failed_; }

 private:
  const uint8_t* in_;
  size_t left_;
  uint8_t pending_ = 0;
  uint32_t accumulator_ = 0;
  bool failed_ = false;
};

class SampleCodec {
 public:
  virtual ~SampleCodec() = default;
  // Packs byteCount bytes; the packed bytes, or an empty vector when the codec refuses.
  virtual std::vector<uint8_t> encode(const uint8_t* samples, size_t byteCount) = 0;
  // Unpacks into out (capacity bytes); the decoded byte count, or 0 when the data is bad or
  // would not fit.
  virtual size_t decode(const uint8_t* packed, size_t packedLength, uint8_t* out, size_t capacity) = 0;
};

// Type 0: the bytes as they are.
class StoredSampleCodec final : public SampleCodec {
 public:
  std::vector<uint8_t> encode(const uint8_t* samples, size_t byteCount) override;
  size_t decode(const uint8_t* packed, size_t packedLength, uint8_t* out, size_t capacity) override;
};

// Type 1: little-endian 16-bit samples, predicted from the three before and the residual coded
// with an adaptive split of k low bits and a unary high part.
class PredictiveSampleCodec final : public SampleCodec {
 public:
  // Refuses an odd byte count and input whose code would not come out smaller than
  // byteCount - 16 bytes.
  std::vector<uint8_t> encode(const uint8_t* samples, size_t byteCount) override;
  size_t decode(const uint8_t* packed, size_t packedLength, uint8_t* out, size_t capacity) override;
};

// Decodes with the codec of the low 4 bits of codecType; 0 for an unknown type.
size_t decodeEntry(const uint8_t* packed, size_t packedLength, uint8_t* out, size_t capacity, int codecType);

// s += b; c ^= s over the unsigned bytes; the checksum is c.
uint32_t vfsChecksum(const uint8_t* bytes, size_t length);

// The whole file with a NUL behind its last byte. An empty file gives kWaveOk, length 0 and no
// text. Read-only files load. A file larger than `limit` bytes gives kWaveBadFileFormat from
// its size alone: nothing is allocated or read.
int readWholeFile(const std::string& path, std::unique_ptr<char[]>& text, int32_t& length,
                  int64_t limit = INT64_MAX);

struct VfsEntryHeader {
  uint8_t codec = 0;  // low 4 bits: codec type; 0x80: listed as a waveform in the shape menu
  uint32_t rawLength = 0;
  uint32_t packedLength = 0;
  uint32_t checksum = 0;
};

struct VfsEntryPosition {
  int64_t headerOffset = 0;
  VfsEntryHeader header;
};

class VfsArchive {
 public:
  static constexpr uint8_t kListedWave = 0x80;
  static constexpr size_t kMaxNameLength = 255;

  enum OpenMode { kRead = 0, kAppend = 1, kCreate = 2 };

  explicit VfsArchive(size_t spareBytes = 0) : spareBytes_(spareBytes) {}
  virtual ~VfsArchive();
  VfsArchive(const VfsArchive&) = delete;
  VfsArchive& operator=(const VfsArchive&) = delete;

  // Opens and indexes the archive. Create writes a fresh current-form header first and then
  // continues as Append. An archive whose entry names run longer than kMaxNameLength is
  // refused with kWaveBadFormat.
  int mount(const std::string& path, int openMode);

  // The named entry (exact, case-sensitive) in a new buffer of spareBytes + length + 1 bytes
  // with a NUL at [length].
  int find(const std::string& name, std::unique_ptr<uint8_t[]>& data, int32_t& length);
  int readEntry(int64_t headerOffset, std::unique_ptr<uint8_t[]>& data, int32_t& length);

  // Appends an entry packed with codecType (1 falls back to 0 when the codec refuses the data).
  // Needs an archive mounted for appending; a name already present gives kWaveAlreadyPresent.
  // Empty entries are refused (kWaveBadFormat), since readers refuse an empty decode.
  int addEntry(const std::string& name, const uint8_t* bytes, size_t length, int codecType, bool listedWave);

  bool mounted() const { return mounted_; }
  uint32_t version() const { return version_; }
  uint32_t reserved() const { return reserved_; }
  const std::string& archiveName() const { return archiveName_; }
  const std::map<std::string, VfsEntryPosition>& directory() const { return directory_; }

 private:
  void closeFile();
  int scanDirectory();
  int readEntryLocked(int64_t headerOffset, std::unique_ptr<uint8_t[]>& data, int32_t& length);

  std::mutex fileLock_;
  std::FILE* file_ = nullptr;
  int64_t fileSize_ = 0;
  size_t spareBytes_;
  int openMode_ = kRead;
  bool mounted_ = false;
  uint32_t version_ = 0;
  uint32_t reserved_ = 0;
  std::map<std::string, VfsEntryPosition> directory_;
  std::string archiveName_;
};

// An archive that serves split lists and samples by entry name; the context is not used.
class VfsWaveSource final : public VfsArchive, public WaveSource {
 public:
  VfsWaveSource() : VfsArchive(8) {}
  int readText(const char* name, const char* context, std::unique_ptr<char[]>& text,
               int32_t& length) override;
  int readSample(const char* name, const char* context, std::unique_ptr<int16_t[]>& samples,
                 int32_t& byteCount, uint32_t& sampleRate) override;
};

}  // namespace morvo
