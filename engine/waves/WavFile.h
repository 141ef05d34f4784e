#pragma once
// WAV files: PCM samples read as 16-bit mono (split-list samples, spectrum analysis) and
// 16-bit frames written by the recorder.
//
// Threads: one object belongs to one thread at a time. Locks: none. Both do file I/O, so
// neither runs on the audio thread except as the recorder's owner arranges.
#include <cstdint>
#include <cstdio>
#include <string>

namespace morvo {

class WavReader {
 public:
  WavReader() = default;
  ~WavReader() { close(); }
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  // Opens a PCM "RIFF"/"WAVE" file whose "fmt " chunk comes first, positioned at its "data"
  // chunk. Refuses 0 or more than 2 channels and sample sizes other than 8, 16, 24 and 32
  // bits. A data chunk longer than the file is cut to what the file holds. False (and no
  // file) when anything does not fit.
  bool open(const std::string& path);
  void close();
  bool isOpen() const { return file_ != nullptr; }

  // Reads the data as 16-bit mono into `out` (room for `capacity` samples; at most
  // frameCount() are written): stereo is averaged, 8-bit centred, 24 and 32 bits keep their
  // top 16 bits. Returns the bytes read from the data chunk.
  int64_t readSamples(int16_t* out, int64_t capacity);

  int64_t frameCount() const;
  int format() const { return format_; }
  int channels() const { return channels_; }
  uint32_t sampleRate() const { return sampleRate_; }
  int bitsPerSample() const { return bits_; }
  int64_t dataSize() const { return dataSize_; }

 private:
  std::FILE* file_ = nullptr;
  int format_ = 0;
  int channels_ = 0;
  uint32_t sampleRate_ = 0;
  int bits_ = 0;
  int64_t dataSize_ = 0;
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
