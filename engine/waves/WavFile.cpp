/*
 * WavReader walks a RIFF/WAVE file's chunks to find "fmt " and "data", checks the format and
 * leaves the file positioned at the data. readSamples then turns the data's frames into 16-bit
 * mono. Every failed open goes through refuse, which closes the file and zeroes the format, so
 * frameCount and readSamples give 0 until an open succeeds. WavWriter writes a header with no data
 * at open, appends frames after it, and close writes the header again with the frames counted.
 * Both writes of the header go through makeWavHeader.
 */
#include "engine/waves/WavFile.h"

#include "platform/os/RegularFile.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace morvo {

// Mono 16-bit data is read straight into the sample buffer.
static_assert(std::endian::native == std::endian::little);

namespace {

uint32_t le32(const uint8_t* p) {
  // Assembles a little-endian value byte by byte, whatever the host order.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

int16_t toSample16(const uint8_t* p, int bytes) {
  switch (bytes) {
    // 8-bit samples are unsigned and centred on 128: 0 gives -32768, 128 gives 0, 255 gives 32512.
    case 1: return static_cast<int16_t>((p[0] - 128) * 256);
    case 2: return static_cast<int16_t>(le16(p));
    default:  // 24 and 32 bits: the top two bytes
      // For 24 bits this reads bytes 1-2, for 32 bits bytes 2-3.
      return static_cast<int16_t>(le16(p + bytes - 2));
  }
}

// A float sample as the top 16 bits of the same value in 24 or 32 bits would give: floor of
// x × 32768, held within 16 bits (not-a-number is silence).
int16_t floatToSample16(const uint8_t* p) {
  float x;
  std::memcpy(&x, p, 4);
  // Only NaN compares unequal to itself.
  if (!(x == x)) return 0;
  // For example 0.5 gives 16384 and -1.0 gives -32768. 1.0 gives 32768, which is held at 32767, as
  // is +infinity.
  const float scaled = std::floor(x * 32768.0f);
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<int16_t>(scaled);
}

// The tail every standard sub-format identifier of an extensible "fmt " shares after its
// 2-byte format tag.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A chunk id is four printable ASCII bytes. Anything else ends the chunk walk.
bool isChunkId(const uint8_t* id) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  return true;
}

}  // namespace

bool WavReader::refuse(std::string why) {
  // Closing first means a failed open leaves no file and zeroed format fields, while the reason is
  // kept.
  close();
  failure_ = std::move(why);
  return false;
}

bool WavReader::open(const std::string& path) {
  close();
  failure_.clear();
  file_ = openRegularFile(path.c_str());
  // ENOENT is told apart as "not found"; every other failure to open reads "cannot be opened".
  if (!file_) return refuse(errno == ENOENT ? "not found" : "cannot be opened");
  // The RIFF size at bytes 4-7 is not used. The walk is bounded by the size found by seeking to
  // the end.
  uint8_t riff[12];
  if (std::fread(riff, 1, sizeof riff, file_) != sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    return refuse("not a WAV file");
  if (std::fseek(file_, 0, SEEK_END) != 0) return refuse("cannot be read");
  const int64_t fileSize = std::ftell(file_);
  if (fileSize < 0 || std::fseek(file_, 12, SEEK_SET) != 0) return refuse("cannot be read");

  // Every chunk is visited once, in file order, until both "fmt " and "data" are known.
  uint8_t fmt[40] = {};
  // The 40 bytes hold the extensible form. A shorter chunk leaves the rest zero.
  uint32_t fmtSize = 0;
  bool haveFmt = false, haveData = false;
  int64_t dataAt = 0, declared = 0;
  int64_t at = 12;
  // The walk stops once both chunks are found, or when fewer than 8 bytes remain for a chunk
  // header.
  while (!(haveFmt && haveData) && at + 8 <= fileSize) {
    uint8_t chunk[8];
    // A failed seek or read ends the walk. What has been found by then decides the result below.
    if (std::fseek(file_, static_cast<long>(at), SEEK_SET) != 0 || std::fread(chunk, 1, 8, file_) != 8) break;
    if (!isChunkId(chunk)) break;
    const uint32_t size = le32(chunk + 4);
    // Only the first "fmt " and the first "data" count, and later ones are passed over. An "fmt "
    // whose read came up short is not counted, so a later one can still be taken.
    if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFmt) {
      fmtSize = size;
      const std::size_t want = size < sizeof fmt ? size : sizeof fmt;
      haveFmt = std::fread(fmt, 1, want, file_) == want;
    } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
      haveData = true;
      // Only the data's position and declared size are recorded here. A size past the end of the
      // file moves `at` beyond fileSize and ends the walk.
      dataAt = at + 8;
      declared = size;
    }
    // For example a chunk at 12 of size 16 is followed by one at 36.
    at += 8 + int64_t{size};
    // RIFF pads a chunk of odd size to an even length; some writers leave the pad out, in which
    // case the next chunk's id starts where the pad byte would be.
    if ((size & 1) != 0 && at < fileSize) {
      uint8_t pad = 0;
      // Only a zero byte is taken as the pad. Any other byte is read as the start of the next
      // chunk id.
      if (std::fseek(file_, static_cast<long>(at), SEEK_SET) == 0 && std::fread(&pad, 1, 1, file_) == 1 &&
          pad == 0)
        ++at;
    }
  }
  // The fields read below lie within the first 16 bytes: the tag at 0, channels at 2, rate at 4
  // and bits at 14.
  if (!haveFmt || fmtSize < 16) return refuse("no \"fmt \" chunk");
  format_ = le16(fmt);
  channels_ = le16(fmt + 2);
  sampleRate_ = le32(fmt + 4);
  bits_ = le16(fmt + 14);
  // The extensible form needs an extension size of at least 22 at offset 16. Its sub-format starts
  // at 24 with the 2-byte tag, and the rest is compared at 26.
  if (format_ == kFormatExtensible) {
    if (fmtSize < 40 || le16(fmt + 16) < 22 ||
        std::memcmp(fmt + 26, kSubFormatTail, sizeof kSubFormatTail) != 0)
      return refuse("an extensible format without a known sub-format");
    // The sub-format's tag stands in for the format from here on, so the checks below treat both
    // forms the same.
    format_ = le16(fmt + 24);
  }
  char why[96];
  if (format_ != kFormatPcm && format_ != kFormatFloat) {
    std::snprintf(why, sizeof why, "sample format %d: only PCM and 32-bit float samples are read", format_);
    return refuse(why);
  }
  if (format_ == kFormatPcm && bits_ != 8 && bits_ != 16 && bits_ != 24 && bits_ != 32) {
    std::snprintf(why, sizeof why, "%d-bit samples: 8, 16, 24 or 32 bits are read", bits_);
    return refuse(why);
  }
  if (format_ == kFormatFloat && bits_ != 32) {
    std::snprintf(why, sizeof why, "%d-bit float samples: only 32-bit floats are read", bits_);
    return refuse(why);
  }
  if (channels_ != 1 && channels_ != 2) {
    std::snprintf(why, sizeof why, "%d channels: mono or stereo only", channels_);
    return refuse(why);
  }
  if (!haveData) return refuse("no \"data\" chunk");
  // For example a 1000-byte file with data at 44 that declares 2000 bytes gets dataSize_ 956, and
  // isShort() is true.
  const int64_t held = fileSize - dataAt;
  dataSize_ = held < declared ? held : declared;
  short_ = declared > held;
  if (dataSize_ < 0 || std::fseek(file_, static_cast<long>(dataAt), SEEK_SET) != 0)
    return refuse("cannot be read");
  return true;
}

void WavReader::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  // failure_ is left alone so that failure() still holds the reason after refuse closes.
  format_ = channels_ = bits_ = 0;
  sampleRate_ = 0;
  dataSize_ = 0;
  short_ = false;
}

int64_t WavReader::frameCount() const {
  if (!file_) return 0;
  // Integer division drops a part frame. For example 957 bytes of 16-bit stereo give 239 frames.
  return dataSize_ / channels_ / (bits_ / 8);
}

int64_t WavReader::readSamples(int16_t* out, int64_t capacity) {
  if (!file_ || !out || capacity <= 0) return 0;
  const int64_t frames = frameCount() < capacity ? frameCount() : capacity;
  // Mono 16-bit data is copied byte for byte; this relies on the little-endian assert above. The
  // byte count from fread is returned as it stands.
  if (channels_ == 1 && bits_ == 16 && format_ == kFormatPcm)
    return static_cast<int64_t>(std::fread(out, 1, static_cast<size_t>(2 * frames), file_));
  const int n = bits_ / 8;
  const bool isFloat = format_ == kFormatFloat;
  const size_t frameBytes = static_cast<size_t>(n * channels_);
  // Other formats go through a block of 4096 frames at a time.
  std::vector<uint8_t> block(frameBytes * 4096);
  int64_t done = 0, bytesRead = 0;
  while (done < frames) {
    const int64_t want = frames - done < 4096 ? frames - done : 4096;
    const size_t got = std::fread(block.data(), 1, frameBytes * static_cast<size_t>(want), file_);
    bytesRead += static_cast<int64_t>(got);
    // Bytes of a part frame count in bytesRead but are not converted.
    const int64_t whole = static_cast<int64_t>(got / frameBytes);
    for (int64_t i = 0; i < whole; ++i) {
      const uint8_t* f = &block[static_cast<size_t>(i) * frameBytes];
      int value = isFloat ? floatToSample16(f) : toSample16(f, n);
      // The average is taken in int, truncating toward zero: (3 + -4) / 2 gives 0.
      if (channels_ == 2) value = (value + (isFloat ? floatToSample16(f + n) : toSample16(f + n, n))) / 2;
      out[done + i] = static_cast<int16_t>(value);
    }
    done += whole;
    // A short read means the data ran out, and done stays below frames.
    if (whole < want) break;
  }
  return bytesRead;
}

void makeWavHeader(uint8_t (&h)[kWavHeaderBytes], uint32_t sampleRate, int channels, int64_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  // The RIFF size is the data plus 36: "WAVE" (4), the "fmt " chunk (8 + 16) and the data chunk
  // header (8).
  put32(h + 4, static_cast<uint32_t>(36 + dataBytes));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);
  put16(h + 22, static_cast<uint16_t>(channels));
  put32(h + 24, sampleRate);
  // The byte rate is rate × channels × 2, and the block align is channels × 2.
  put32(h + 28, sampleRate * static_cast<uint32_t>(channels) * 2);
  put16(h + 32, static_cast<uint16_t>(channels * 2));
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, static_cast<uint32_t>(dataBytes));
}

bool WavWriter::writeHeader() {
  uint8_t h[kWavHeaderBytes];
  makeWavHeader(h, sampleRate_, channels_, frames_ * channels_ * 2);
  // The header sits at offset 0, so the writer seeks back there after frames have been written.
  return std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, file_) == sizeof h;
}

bool WavWriter::open(const std::string& path, uint32_t sampleRate, int channels) {
  close();
  if (channels < 1 || channels > 2) return false;
  // "wb+" empties an existing file.
  file_ = std::fopen(path.c_str(), "wb+");
  if (!file_) return false;
  sampleRate_ = sampleRate;
  channels_ = channels;
  frames_ = 0;
  // The header for zero frames takes up the first 44 bytes, so frames are appended after it.
  if (!writeHeader()) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  return true;
}

void WavWriter::writeFrames(const int16_t* interleaved, int64_t frames) {
  if (!file_ || !interleaved || frames <= 0) return;
  // For stereo the room is kMaxDataSize / 4 frames, less those already written.
  const int64_t room = kMaxDataSize / (channels_ * 2) - frames_;
  if (frames > room) frames = room;
  if (frames <= 0) return;
  uint8_t bytes[4096];
  // Each block of 4096 bytes holds 2048 mono or 1024 stereo frames.
  const int64_t perBlock = static_cast<int64_t>(sizeof bytes) / (2 * channels_);
  for (int64_t done = 0; done < frames;) {
    const int64_t n = frames - done < perBlock ? frames - done : perBlock;
    const int64_t samples = n * channels_;
    for (int64_t i = 0; i < samples; ++i)
      put16(bytes + 2 * i, static_cast<uint16_t>(interleaved[done * channels_ + i]));
    const size_t written = std::fwrite(bytes, 1, static_cast<size_t>(2 * samples), file_);
    // Only whole frames written count, so the header matches the data. A short write ends the
    // call.
    frames_ += static_cast<int64_t>(written) / (2 * channels_);
    if (written != static_cast<size_t>(2 * samples)) return;
    done += n;
  }
}

void WavWriter::close() {
  if (!file_) return;
  // The header gets the frame count reached so far, even after a short write.
  writeHeader();
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace morvo
