#include "engine/waves/WavFile.h"

#include "platform/os/RegularFile.h"

#include <bit>
#include <cstring>
#include <vector>

namespace morvo {

// Mono 16-bit data is read straight into the sample buffer.
static_assert(std::endian::native == std::endian::little);

namespace {

uint32_t le32(const uint8_t* p) {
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
    case 1: return static_cast<int16_t>((p[0] - 128) * 256);
    case 2: return static_cast<int16_t>(le16(p));
    default:  // 24 and 32 bits: the top two bytes
      return static_cast<int16_t>(le16(p + bytes - 2));
  }
}

}  // namespace

bool WavReader::open(const std::string& path) {
  close();
  file_ = openRegularFile(path.c_str());
  if (!file_) return false;
  uint8_t h[36];
  bool ok = std::fread(h, 1, sizeof h, file_) == sizeof h && std::memcmp(h, "RIFF", 4) == 0 &&
            std::memcmp(h + 8, "WAVE", 4) == 0 && std::memcmp(h + 12, "fmt ", 4) == 0;
  const uint32_t fmtSize = ok ? le32(h + 16) : 0;
  if (ok) {
    format_ = le16(h + 20);
    channels_ = le16(h + 22);
    sampleRate_ = le32(h + 24);
    bits_ = le16(h + 34);
    ok = fmtSize >= 16 && format_ == 1 && (channels_ == 1 || channels_ == 2) &&
         (bits_ == 8 || bits_ == 16 || bits_ == 24 || bits_ == 32);
  }
  // Chunks are skipped by their declared size (no pad byte), as the files we read expect.
  if (ok) ok = std::fseek(file_, static_cast<long>(fmtSize - 16), SEEK_CUR) == 0;
  while (ok) {
    uint8_t chunk[8];
    if (std::fread(chunk, 1, 8, file_) != 8) {
      ok = false;
      break;
    }
    const uint32_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      const long here = std::ftell(file_);
      if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) {
        ok = false;
        break;
      }
      const int64_t held = std::ftell(file_) - int64_t{here};
      dataSize_ = held < int64_t{size} ? held : int64_t{size};
      ok = dataSize_ >= 0 && std::fseek(file_, here, SEEK_SET) == 0;
      break;
    }
    ok = std::fseek(file_, static_cast<long>(size), SEEK_CUR) == 0;
  }
  if (!ok) close();
  return ok;
}

void WavReader::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  format_ = channels_ = bits_ = 0;
  sampleRate_ = 0;
  dataSize_ = 0;
}

int64_t WavReader::frameCount() const {
  if (!file_) return 0;
  return dataSize_ / channels_ / (bits_ / 8);
}

int64_t WavReader::readSamples(int16_t* out, int64_t capacity) {
  if (!file_ || !out || capacity <= 0) return 0;
  const int64_t frames = frameCount() < capacity ? frameCount() : capacity;
  if (channels_ == 1 && bits_ == 16) {
    // Read whole; an odd last byte lands in the room behind the frames when there is any.
    const int64_t bytes = dataSize_ <= 2 * capacity ? dataSize_ : 2 * frames;
    return static_cast<int64_t>(std::fread(out, 1, static_cast<size_t>(bytes), file_));
  }
  const int n = bits_ / 8;
  const size_t frameBytes = static_cast<size_t>(n * channels_);
  std::vector<uint8_t> block(frameBytes * 4096);
  int64_t done = 0, bytesRead = 0;
  while (done < frames) {
    const int64_t want = frames - done < 4096 ? frames - done : 4096;
    const size_t got = std::fread(block.data(), 1, frameBytes * static_cast<size_t>(want), file_);
    bytesRead += static_cast<int64_t>(got);
    const int64_t whole = static_cast<int64_t>(got / frameBytes);
    for (int64_t i = 0; i < whole; ++i) {
      const uint8_t* f = &block[static_cast<size_t>(i) * frameBytes];
      int value = toSample16(f, n);
      if (channels_ == 2) value = (value + toSample16(f + n, n)) / 2;
      out[done + i] = static_cast<int16_t>(value);
    }
    done += whole;
    if (whole < want) break;
  }
  return bytesRead;
}

void makeWavHeader(uint8_t (&h)[kWavHeaderBytes], uint32_t sampleRate, int channels, int64_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, static_cast<uint32_t>(36 + dataBytes));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);
  put16(h + 22, static_cast<uint16_t>(channels));
  put32(h + 24, sampleRate);
  put32(h + 28, sampleRate * static_cast<uint32_t>(channels) * 2);
  put16(h + 32, static_cast<uint16_t>(channels * 2));
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, static_cast<uint32_t>(dataBytes));
}

bool WavWriter::writeHeader() {
  uint8_t h[kWavHeaderBytes];
  makeWavHeader(h, sampleRate_, channels_, frames_ * channels_ * 2);
  return std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, file_) == sizeof h;
}

bool WavWriter::open(const std::string& path, uint32_t sampleRate, int channels) {
  close();
  if (channels < 1 || channels > 2) return false;
  file_ = std::fopen(path.c_str(), "wb+");
  if (!file_) return false;
  sampleRate_ = sampleRate;
  channels_ = channels;
  frames_ = 0;
  if (!writeHeader()) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  return true;
}

void WavWriter::writeFrames(const int16_t* interleaved, int64_t frames) {
  if (!file_ || !interleaved || frames <= 0) return;
  const int64_t room = kMaxDataSize / (channels_ * 2) - frames_;
  if (frames > room) frames = room;
  if (frames <= 0) return;
  uint8_t bytes[4096];
  const int64_t perBlock = static_cast<int64_t>(sizeof bytes) / (2 * channels_);
  for (int64_t done = 0; done < frames;) {
    const int64_t n = frames - done < perBlock ? frames - done : perBlock;
    const int64_t samples = n * channels_;
    for (int64_t i = 0; i < samples; ++i)
      put16(bytes + 2 * i, static_cast<uint16_t>(interleaved[done * channels_ + i]));
    const size_t written = std::fwrite(bytes, 1, static_cast<size_t>(2 * samples), file_);
    frames_ += static_cast<int64_t>(written) / (2 * channels_);
    if (written != static_cast<size_t>(2 * samples)) return;
    done += n;
  }
}

void WavWriter::close() {
  if (!file_) return;
  writeHeader();
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace morvo
