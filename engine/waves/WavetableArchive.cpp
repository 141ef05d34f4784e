/*
 * Reads and writes the wave archives: a magic header, then records of a NUL-ended name, a 13-byte
 * entry header and the packed bytes. mount opens the file and scanDirectory walks the records into
 * a map from name to header offset. find and readEntry seek back to a header, check its sizes
 * against the file, unpack the bytes with decodeEntry and verify them with vfsChecksum. addEntry
 * packs and appends a record. fileLock_ serializes every use of the shared FILE position, and
 * VfsWaveSource exposes entries as split-list text and 16-bit samples.
 */
#include "engine/waves/WavetableArchive.h"

#include "platform/os/RegularFile.h"

#include <cstring>
#include <new>

namespace morvo {

namespace {

// One codec byte, then the raw length, packed length and checksum as little-endian 32-bit words at
// offsets 1, 5 and 9.
constexpr size_t kHeaderBytes = 13;

uint32_t readLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int16_t readLe16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

void putLe16(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

// Significant bits of m, at least 1: 0 gives 1 and 5 gives 3. For a 15-bit magnitude the result is
// at most 15.
int bitLength(uint32_t m) {
  int n = 1;
  while (m >> n) ++n;
  return n;
}

// The adaptive state both directions of the predictive codec share.
struct PredictorState {
  // Encoder and decoder must call adapt with the same m and x in the same order, or their k and
  // predictions drift apart and every later sample decodes wrong.
  int16_t x1 = 0, x2 = 0, x3 = 0;
  int k = 15;
  uint32_t mask = 0x7FFF;
  // Starts with k = (3840 + 16) >> 8 = 15. After a magnitude of bit length 3, avg = (3840 + 768)
  // >> 1 = 2304, so k = 9 and mask = 511.
  int avg = 3840;

  // Third-order extrapolation from the last three samples, wrapped to 16 bits. Both sides wrap the
  // same way, so the residual stays exact.
  int16_t predict() const { return static_cast<int16_t>(3 * (x1 - x2) + x3); }
  void adapt(uint32_t m, int16_t x) {
    avg = (avg + 256 * bitLength(m)) >> 1;
    k = (avg + 16) >> 8;
    mask = (1u << k) - 1;
    x3 = x2;
    x2 = x1;
    x1 = x;
  }
};

VfsEntryHeader parseHeader(const uint8_t* p) {
  VfsEntryHeader h;
  h.codec = p[0];
  h.rawLength = readLe32(p + 1);
  h.packedLength = readLe32(p + 5);
  h.checksum = readLe32(p + 9);
  return h;
}

// Leaves the file position at the end, so every caller seeks before reading.
int64_t fileSizeOf(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  return size < 0 ? -1 : static_cast<int64_t>(size);
}

}  // namespace

// Packs bits most significant first. value must already fit in n bits, because it is added rather
// than masked. Callers pass at most 16 bits, so with at most 7 bits pending the accumulator holds
// under 24.
void BitWriter::put(uint32_t value, int n) {
  if (n <= 0) return;
  accumulator_ = (accumulator_ << n) + value;
  pending_ = static_cast<uint8_t>(pending_ + n);
  while (pending_ > 7) {
    pending_ = static_cast<uint8_t>(pending_ - 8);
    out_.push_back(static_cast<uint8_t>(accumulator_ >> pending_));
    accumulator_ &= (1u << pending_) - 1;
    ++written_;
  }
}

void BitWriter::flush() {
  // Pads the last partial byte with zero bits on the right. The decoder never reads them because
  // it stops after count samples.
  if (pending_ != 0 && pending_ != 8) {
    out_.push_back(static_cast<uint8_t>(accumulator_ << (8 - pending_)));
    ++written_;
  }
  pending_ = 0;
  accumulator_ = 0;
}

// Past the input it feeds zero bytes and sets failed_, so a caller must test failed() rather than
// trust the value.
uint32_t BitReader::get(int n) {
  if (n <= 0) return 0;
  while (pending_ < n) {
    uint32_t byte = 0;
    if (left_ > 0) {
      byte = *in_++;
      --left_;
    } else {
      failed_ = true;
    }
    accumulator_ = (accumulator_ << 8) | byte;
    pending_ = static_cast<uint8_t>(pending_ + 8);
  }
  pending_ = static_cast<uint8_t>(pending_ - n);
  const uint32_t value = (accumulator_ >> pending_) & ((1u << n) - 1);
  accumulator_ &= (1u << pending_) - 1;
  return value;
}

std::vector<uint8_t> StoredSampleCodec::encode(const uint8_t* samples, size_t byteCount) {
  return std::vector<uint8_t>(samples, samples + byteCount);
}

size_t StoredSampleCodec::decode(const uint8_t* packed, size_t packedLength, uint8_t* out, size_t capacity) {
  // A packing longer than the room is refused with 0, which callers treat as failure, as they do
  // an empty entry.
  if (packedLength > capacity) return 0;
  if (packedLength > 0) std::memcpy(out, packed, packedLength);
  return packedLength;
}

// Writes the sample count as 32 bits, then a Rice code per sample: the low k bits of the
// magnitude, (m >> k) zero bits, a 1, then the sign. Example: x = -3 with prediction 0 gives r =
// 0xFFFD, s = 1 and m = ~r & 0x7FFF = 2. At k = 15 that is 2 in 15 bits, then 1, then 1: 17 bits.
std::vector<uint8_t> PredictiveSampleCodec::encode(const uint8_t* samples, size_t byteCount) {
  // An empty result makes addEntry store the bytes unpacked instead.
  if (byteCount % 2 != 0 || byteCount / 2 > 0xFFFFFFFFu) return {};
  const size_t count = byteCount / 2;
  // Once the packing runs past byteCount - 16 bytes it is abandoned with an empty result, so
  // stored data is kept whenever packing saves too little.
  const int64_t limit = static_cast<int64_t>(byteCount) - 16;
  std::vector<uint8_t> out(4);
  putLe32(out.data(), static_cast<uint32_t>(count));
  out.reserve(byteCount);
  BitWriter bits(out);
  PredictorState st;
  for (size_t i = 0; i < count; ++i) {
    const int16_t x = readLe16(samples + 2 * i);
    const auto r = static_cast<uint16_t>(x - st.predict());
    const uint32_t s = r >> 15;
    const uint32_t m = (s == 0 ? r : static_cast<uint16_t>(~r)) & 0x7FFFu;
    bits.put(m & st.mask, st.k);
    // The unary part can run to 16383 bits: emit it in pieces the accumulator holds.
    for (uint32_t zeros = m >> st.k; zeros > 0;) {
      const int n = zeros > 16 ? 16 : static_cast<int>(zeros);
      bits.put(0, n);
      zeros -= static_cast<uint32_t>(n);
    }
    bits.put(1, 1);
    bits.put(s, 1);
    st.adapt(m, x);
    if (static_cast<int64_t>(bits.bytesWritten()) > limit) return {};
  }
  bits.flush();
  return out;
}

size_t PredictiveSampleCodec::decode(const uint8_t* packed, size_t packedLength, uint8_t* out,
                                     size_t capacity) {
  if (packedLength < 4) return 0;
  const uint32_t count = readLe32(packed);
  // The count comes from the file, so it is checked against the room before anything is written.
  if (count > capacity / 2) return 0;
  BitReader bits(packed + 4, packedLength - 4);
  PredictorState st;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t low = bits.get(st.k);
    // A magnitude above 15 bits cannot come from the encoder; stopping there also bounds the
    // zero run of a corrupt stream.
    const uint32_t maxZeros = (0x7FFFu - low) >> st.k;
    uint32_t zeros = 0;
    while (bits.get(1) == 0) {
      if (bits.failed() || ++zeros > maxZeros) return 0;
    }
    const uint32_t m = low + (zeros << st.k);
    const uint32_t s = bits.get(1);
    if (bits.failed()) return 0;
    // Undoes the encoder's complement. Example: m = 2 with s = 1 gives ~2 | 0x8000, which
    // truncates to 0xFFFD, that is -3.
    const auto r = static_cast<uint16_t>(s == 0 ? m : (~m | 0x8000u));
    const auto x = static_cast<int16_t>(st.predict() + r);
    putLe16(out + 2 * static_cast<size_t>(i), x);
    st.adapt(m, x);
  }
  return 2 * static_cast<size_t>(count);
}

size_t decodeEntry(const uint8_t* packed, size_t packedLength, uint8_t* out, size_t capacity, int codecType) {
  // Only the low nibble selects the codec; higher bits carry flags such as kListedWave. An unknown
  // codec decodes to 0, a failure.
  switch (codecType & 0x0F) {
    case 0: return StoredSampleCodec().decode(packed, packedLength, out, capacity);
    case 1: return PredictiveSampleCodec().decode(packed, packedLength, out, capacity);
    default: return 0;
  }
}

// A running byte sum, XOR-folded after each byte, so order matters. Example: bytes {1, 2} give
// sums 1 and 3, and 1 ^ 3 = 2.
uint32_t vfsChecksum(const uint8_t* bytes, size_t length) {
  uint32_t s = 0, c = 0;
  for (size_t i = 0; i < length; ++i) {
    s += bytes[i];
    c ^= s;
  }
  return c;
}

// The limit is checked before the 0x7FFFFFFE cap, so an oversized file reads as a bad format and
// is never loaded. An empty file returns kWaveOk with null text and length 0. The file is closed
// on every path that opened it.
int readWholeFile(const std::string& path, std::unique_ptr<char[]>& text, int32_t& length, int64_t limit) {
  text.reset();
  length = 0;
  std::FILE* f = openRegularFile(path.c_str());
  if (!f) return kWaveFileNotFound;
  const int64_t size = fileSizeOf(f);
  int result = kWaveOk;
  if (size < 0) {
    result = kWaveReadError;
  } else if (size > limit) {
    result = kWaveBadFileFormat;
  } else if (size > 0x7FFFFFFE) {
    result = kWaveOutOfMemory;
  } else if (size > 0) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
    if (!buffer) {
      result = kWaveOutOfMemory;
    } else if (std::fseek(f, 0, SEEK_SET) != 0 ||
               std::fread(buffer.get(), 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
      result = kWaveReadError;
    } else {
      buffer[size] = '\0';
      text = std::move(buffer);
      length = static_cast<int32_t>(size);
    }
  }
  std::fclose(f);
  return result;
}

VfsArchive::~VfsArchive() { closeFile(); }

void VfsArchive::closeFile() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  fileSize_ = 0;
}

// All state is reset first, so a failed mount leaves the archive unmounted and every read returns
// kWaveNotMounted.
int VfsArchive::mount(const std::string& path, int openMode) {
  std::lock_guard<std::mutex> lock(fileLock_);
  closeFile();
  archiveName_.clear();
  mounted_ = false;
  version_ = 0;
  reserved_ = 0;
  directory_.clear();

  if (openMode < kRead || openMode > kCreate) return kWaveFileNotFound;
  const char* mode = openMode == kRead ? "rb" : openMode == kAppend ? "ab+" : "wb+";
  // An archive that exists must be a regular file, whatever it is opened for.
  if (openMode != kCreate && !isRegularFile(path.c_str())) return kWaveFileNotFound;
  file_ = openMode == kRead ? openRegularFile(path.c_str()) : std::fopen(path.c_str(), mode);
  if (!file_) return kWaveFileNotFound;
  const size_t slash = path.find_last_of("/\\");
  archiveName_ = slash == std::string::npos ? path : path.substr(slash + 1);

  // A new archive gets a 12-byte header ("sfv_", version 1, reserved 0). It is then reopened for
  // appending, so scanDirectory reads the header back like any other archive.
  if (openMode == kCreate) {
    uint8_t header[12] = {'s', 'f', 'v', '_'};
    putLe32(header + 4, 1);
    const bool written = std::fwrite(header, 1, sizeof header, file_) == sizeof header;
    closeFile();
    if (!written) return kWaveReadError;
    file_ = std::fopen(path.c_str(), "ab+");
    if (!file_) return kWaveFileNotFound;
    openMode = kAppend;
  }
  openMode_ = openMode;
  const int result = scanDirectory();
  if (result != kWaveOk) {
    directory_.clear();
    closeFile();
    return result;
  }
  mounted_ = true;
  return kWaveOk;
}

// "SFV_" archives have only the 4-byte magic and count as version 0; "sfv_" archives add two
// 32-bit words.
int VfsArchive::scanDirectory() {
  fileSize_ = fileSizeOf(file_);
  if (fileSize_ < 0 || std::fseek(file_, 0, SEEK_SET) != 0) return kWaveReadError;
  uint8_t magic[8];
  if (std::fread(magic, 1, 4, file_) != 4) return kWaveBadFormat;
  if (std::memcmp(magic, "SFV_", 4) == 0) {
    version_ = 0;
    reserved_ = 0;
  } else if (std::memcmp(magic, "sfv_", 4) == 0) {
    if (std::fread(magic, 1, 8, file_) != 8) return kWaveBadFormat;
    version_ = readLe32(magic);
    reserved_ = readLe32(magic + 4);
  } else {
    return kWaveBadFormat;
  }

  int64_t position = std::ftell(file_);
  std::string name;
  for (;;) {
    name.clear();
    int c;
    // fgetc returns 0 at the name's terminator and EOF at the end, so either ends the name.
    while ((c = std::fgetc(file_)) > 0) {
      if (name.size() == kMaxNameLength) return kWaveBadFormat;
      name.push_back(static_cast<char>(c));
    }
    // The end of the file inside a name or a header ends the directory.
    if (c == EOF) break;
    // position now points at the entry header, which is what the directory records.
    position += static_cast<int64_t>(name.size()) + 1;
    uint8_t raw[kHeaderBytes];
    if (std::fread(raw, 1, kHeaderBytes, file_) != kHeaderBytes) break;
    VfsEntryPosition entry{position, parseHeader(raw)};
    // A repeated name keeps the later record.
    directory_[name] = entry;
    position += static_cast<int64_t>(kHeaderBytes) + entry.header.packedLength;
    // An entry whose data runs past the end stays listed; reading it fails.
    if (position >= fileSize_ || std::fseek(file_, position, SEEK_SET) != 0) break;
  }
  return kWaveOk;
}

int VfsArchive::find(const std::string& name, std::unique_ptr<uint8_t[]>& data, int32_t& length) {
  data.reset();
  length = 0;
  std::lock_guard<std::mutex> lock(fileLock_);
  if (!mounted_) return kWaveNotMounted;
  const auto it = directory_.find(name);
  if (it == directory_.end()) return kWaveFileNotFound;
  return readEntryLocked(it->second.headerOffset, data, length);
}

int VfsArchive::readEntry(int64_t headerOffset, std::unique_ptr<uint8_t[]>& data, int32_t& length) {
  data.reset();
  length = 0;
  std::lock_guard<std::mutex> lock(fileLock_);
  return readEntryLocked(headerOffset, data, length);
}

// The caller holds fileLock_; both find and readEntry take it before calling.
int VfsArchive::readEntryLocked(int64_t headerOffset, std::unique_ptr<uint8_t[]>& data, int32_t& length) {
  if (!mounted_) return kWaveNotMounted;
  uint8_t raw[kHeaderBytes];
  if (headerOffset < 0 || headerOffset > fileSize_ || std::fseek(file_, headerOffset, SEEK_SET) != 0 ||
      std::fread(raw, 1, kHeaderBytes, file_) != kHeaderBytes)
    return kWaveBadOffset;
  const VfsEntryHeader h = parseHeader(raw);
  const int64_t dataStart = headerOffset + static_cast<int64_t>(kHeaderBytes);
  // Sizes come from the file: the packed bytes must lie inside it, and the decoded size must be
  // one the codec can reach from them (no codec packs better than 3 bits a sample).
  if (h.packedLength > fileSize_ - dataStart) return kWaveBadOffset;
  const uint64_t rawLength = h.rawLength;
  // Example: 100 packed bytes allow at most 1616 raw bytes. The first test keeps outSize below the
  // 32-bit length range.
  if (rawLength > 0x7FFFFFF0u - spareBytes_ || rawLength > 16 * uint64_t{h.packedLength} + 16)
    return kWaveBadOffset;

  // Zero-filled, with one byte past the decoded data for the terminating NUL.
  const size_t outSize = spareBytes_ + static_cast<size_t>(rawLength) + 1;
  std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[outSize]());
  std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[h.packedLength + size_t{1}]);
  if (!out || !packed) return kWaveOutOfMemory;
  if (std::fread(packed.get(), 1, h.packedLength, file_) != h.packedLength) return kWaveBadOffset;
  const size_t decoded =
      decodeEntry(packed.get(), h.packedLength, out.get(), static_cast<size_t>(rawLength), h.codec);
  // An empty decode is a failure; a decoded size other than the recorded one would leave bytes
  // the checksum cannot vouch for.
  if (decoded == 0 || decoded != rawLength) return kWaveBadOffset;
  if (vfsChecksum(out.get(), static_cast<size_t>(rawLength)) != h.checksum) return kWaveBadCrc;
  // The NUL lets text entries be used as C strings, and readText copies it along.
  out[rawLength] = 0;
  data = std::move(out);
  length = static_cast<int32_t>(rawLength);
  return kWaveOk;
}

int VfsArchive::addEntry(const std::string& name, const uint8_t* bytes, size_t length, int codecType,
                         bool listedWave) {
  std::lock_guard<std::mutex> lock(fileLock_);
  if (!mounted_ || openMode_ == kRead) return kWaveNotMounted;
  if (name.empty() || name.size() > kMaxNameLength || name.find('\0') != std::string::npos || length == 0 ||
      length > 0x7FFFFFF0u || (codecType & 0x0F) > 1)
    return kWaveBadFormat;
  // Names are unique in the directory, so adding one already listed is refused rather than
  // appended again.
  if (directory_.count(name)) return kWaveAlreadyPresent;

  std::vector<uint8_t> packed;
  int type = codecType & 0x0F;
  if (type == 1) packed = PredictiveSampleCodec().encode(bytes, length);
  if (packed.empty()) {
    type = 0;
    packed = StoredSampleCodec().encode(bytes, length);
  }
  VfsEntryHeader h;
  h.codec = static_cast<uint8_t>(type | (listedWave ? kListedWave : 0));
  h.rawLength = static_cast<uint32_t>(length);
  h.packedLength = static_cast<uint32_t>(packed.size());
  h.checksum = vfsChecksum(bytes, length);

  // Same layout scanDirectory parses: name, NUL, header, packed bytes.
  std::vector<uint8_t> record(name.begin(), name.end());
  record.push_back(0);
  const size_t headerAt = record.size();
  record.resize(headerAt + kHeaderBytes);
  record[headerAt] = h.codec;
  putLe32(&record[headerAt + 1], h.rawLength);
  putLe32(&record[headerAt + 5], h.packedLength);
  putLe32(&record[headerAt + 9], h.checksum);
  record.insert(record.end(), packed.begin(), packed.end());

  // The end offset is taken before writing. Writes in append mode go to the end, so the header
  // lands at end + headerAt.
  const int64_t end = fileSizeOf(file_);
  if (end < 0 || std::fwrite(record.data(), 1, record.size(), file_) != record.size() ||
      std::fflush(file_) != 0)
    return kWaveReadError;
  fileSize_ = end + static_cast<int64_t>(record.size());
  directory_[name] = VfsEntryPosition{end + static_cast<int64_t>(headerAt), h};
  return kWaveOk;
}

// The context is ignored: an archive serves every install folder alike.
int VfsWaveSource::readText(const char* name, const char*, std::unique_ptr<char[]>& text, int32_t& length) {
  text.reset();
  std::unique_ptr<uint8_t[]> data;
  const int result = find(name ? name : "", data, length);
  if (result != kWaveOk) return result;
  text.reset(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
  if (!text) {
    length = 0;
    return kWaveOutOfMemory;
  }
  std::memcpy(text.get(), data.get(), static_cast<size_t>(length) + 1);
  return kWaveOk;
}

int VfsWaveSource::readSample(const char* name, const char*, std::unique_ptr<int16_t[]>& samples,
                              int32_t& byteCount, uint32_t& sampleRate) {
  samples.reset();
  sampleRate = kNativeRate;
  std::unique_ptr<uint8_t[]> data;
  const int result = find(name ? name : "", data, byteCount);
  if (result != kWaveOk) return result;
  const size_t frames = static_cast<size_t>(byteCount) / 2;
  // Four zeroed samples follow the data, as readSample promises. An odd trailing byte is dropped
  // from the frames but stays counted in byteCount.
  samples.reset(new (std::nothrow) int16_t[frames + 4]());
  if (!samples) {
    byteCount = 0;
    return kWaveOutOfMemory;
  }
  for (size_t i = 0; i < frames; ++i) samples[i] = readLe16(&data[2 * i]);
  return kWaveOk;
}

}  // namespace morvo
