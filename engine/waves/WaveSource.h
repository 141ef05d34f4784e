#pragma once
// Wave sources: readers of named split lists and 16-bit samples, and the multisample built from
// a split list. The result codes here are shared by every wave loader.
//
// Threads: any thread may build multisamples, but a WaveSource implementation says whether it
// may be shared. Nothing here takes the engine lock: callers load off the audio path and swap
// the result in under it.
#include <cstdint>
#include <memory>

#include "patch/Multisample.h"

namespace morvo {

enum WaveResult : int {
  kWaveOk = 0,
  kWaveOutOfMemory = 1,
  kWaveBadFormat = 2,
  kWaveFileNotFound = 3,
  kWaveNotMounted = 4,
  kWaveBadCrc = 5,
  kWaveBadOffset = 6,
  kWaveReadError = 7,
  kWaveAlreadyPresent = 8,
  kWaveBadFileFormat = 9,
};

// The text of a result code; "" for 0 and for codes outside 0..9.
const char* vfsErrorText(int code);

class WaveSource {
 public:
  virtual ~WaveSource() = default;

  // The whole text of the named split list, NUL-terminated, and its length without the NUL.
  virtual int readText(const char* name, const char* context, std::unique_ptr<char[]>& text,
                       int32_t& length) = 0;
  // The named sample as 16-bit mono with room for 4 more samples behind it, and its size in
  // bytes (without the room).
  virtual int readSample(const char* name, const char* context, std::unique_ptr<int16_t[]>& samples,
                         int32_t& byteCount) = 0;

  // readText, then buildMultisample on the text. A failed read is returned at once; an empty
  // text is refused with kWaveBadFileFormat.
  int loadMultisample(const char* name, const char* context, Multisample& multisample);

  // Parses a split list and reads every sample it names. On a format error (boxes shown) or a
  // loop point outside a sample the multisample is left as it was and the result is
  // kWaveBadFileFormat. Otherwise the new zones replace the old ones; a sample that cannot be
  // read leaves its zone empty and the first such failure is the result.
  int buildMultisample(const char* text, const char* context, int32_t length, Multisample& multisample);
};

}  // namespace morvo
