#pragma once
// WAV files: PCM and float samples read as 16-bit mono (split-list samples, spectrum analysis)
// and 16-bit frames written by the recorder.
//
// Threads: one object belongs to one thread at a time. Locks: none. Both do file I/O, so
// neither runs on the audio thread except as the recorder's owner arranges.
#include <cstdint>
#include <cstdio>
#include <string>

namespace morvo {

class WavReader {
 public:
  // Format tags of the "fmt " chunk (an extensible one is read as its sub-format's tag).
  static constexpr int kFormatPcm = 1;
  static constexpr int kFormatFloat = 3;
  static constexpr int kFormatExtensible = 0xFFFE;

  WavReader() = default;
  ~WavReader() { close(); }
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  // Opens a "RIFF"/"WAVE" file of PCM samples (8, 16, 24 or 32 bits) or 32-bit float samples,
  // plain or in the extensible form, mono or stereo, with its chunks in any order (a chunk of
  // odd size may or may not be followed by its pad byte), positioned at its "data" chunk. A
  // data chunk longer than the file is cut to what the file holds (isShort() tells). False
  // (and no file) when anything does not fit; failure() then says why.
  bool open(const std::string& path);
  void close();
  bool isOpen() const { return file_ != nullptr; }

  // Why the last open failed, in words for a message ("not a WAV file", "3 channels: mono or
  // stereo only", ...); empty after a success.
  const std::string& failure() const { return failure_; }
  // True when the data chunk announces more bytes than the file holds.
  bool isShort() const { return short_; }

  // Reads the data's whole frames as 16-bit mono into `out` (room for `capacity` samples; at
  // most frameCount() are written): stereo is averaged, 8-bit centred, 24 and 32 bits keep
  // their top 16 bits, floats are scaled by 32768 and held within 16 bits. Returns the bytes
  // read from the data chunk: frameCount() × frameBytes() when all of them could be. A part of
  // a frame at the end of the data is not read.
  int64_t readSamples(int16_t* out, int64_t capacity);

  // The whole frames of the data, and the bytes of one.
  int64_t frameCount() const;
  int64_t frameBytes() const { return file_ ? int64_t{channels_} * (bits_ / 8) : 0; }
  int format() const { return format_; }
  int channels() const { return channels_; }
  uint32_t sampleRate() const { return sampleRate_; }
  int bitsPerSample() const { return bits_; }
  int64_t dataSize() const { return dataSize_; }

 private:
  bool refuse(std::string why);

  std::FILE* file_ = nullptr;
  int format_ = 0;
  int channels_ = 0;
  uint32_t sampleRate_ = 0;
  int bits_ = 0;
  int64_t dataSize_ = 0;
  bool short_ = false;
  std::string failure_;
};

// The 44-byte header of a 16-bit PCM file of `channels` channels whose data chunk holds
// dataBytes (at most WavWriter::kMaxDataSize).
inline constexpr int kWavHeaderBytes = 44;
void makeWavHeader(uint8_t (&header)[kWavHeaderBytes], uint32_t sampleRate, int channels, int64_t dataBytes);

class WavWriter {
 public:
  // The largest data size the 32-bit header fields can carry.
  static constexpr int64_t kMaxDataSize = 0xFFFFFFFFll - 36;

  WavWriter() = default;
  ~WavWriter() { close(); }
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates the file and writes a 44-byte 16-bit PCM header with data size 0. Without a file
  // (it could not be created or the header not written) the writer stays silent.
  bool open(const std::string& path, uint32_t sampleRate, int channels);
  // Appends interleaved 16-bit frames. Frames that would carry the data past kMaxDataSize are
  // dropped, so the header stays true.
  void writeFrames(const int16_t* interleaved, int64_t frames);
  // Rewrites the header with the sizes of the frames written, and closes the file.
  void close();
  bool isOpen() const { return file_ != nullptr; }
  int64_t frames() const { return frames_; }

 private:
  bool writeHeader();

  std::FILE* file_ = nullptr;
  uint32_t sampleRate_ = 0;
  int channels_ = 0;
  int64_t frames_ = 0;
};

}  // namespace morvo
