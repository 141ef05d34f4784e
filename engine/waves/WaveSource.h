#pragma once
// Wave sources: readers of named split lists and 16-bit samples, and the multisample built from
// a split list. The result codes here are shared by every wave loader.
//
// Threads: any thread may build multisamples, but a WaveSource implementation says whether it
// may be shared. Nothing here takes the engine lock: callers load off the audio path and swap
// the result in under it.
#include <cstdint>
#include <memory>
#include <string>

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
  // The rate at which a sample plays at its root frequency when it is read at its own speed:
  // a sample of another rate has its root moved, so it keeps its pitch at any host rate.
  static constexpr uint32_t kNativeRate = 44100;

  // The named sample as 16-bit mono with room for 4 more samples behind it, its size in bytes
  // (without the room) and the rate it was made at (kNativeRate when it does not say).
  virtual int readSample(const char* name, const char* context, std::unique_ptr<int16_t[]>& samples,
                         int32_t& byteCount, uint32_t& sampleRate) = 0;

  // Where the named split list is, as a message names it: its path for a file; by default the
  // name itself.
  virtual std::string textOrigin(const char* name, const char* context) const;

  // readText, then buildMultisample on the text. A failed read is returned at once; an empty
  // text is refused with kWaveBadFileFormat.
  int loadMultisample(const char* name, const char* context, Multisample& multisample);

  // Parses a split list and reads every sample it names. On a format error (boxes shown) or a
  // loop point outside a sample the multisample is left as it was and the result is
  // kWaveBadFileFormat. Otherwise the new zones replace the old ones; a sample that cannot be
  // read leaves its zone empty and the first such failure is the result. A zone's root is the
  // sample's pitch at its own rate. Every box names `origin` (where the text came from) and the
  // line.
  int buildMultisample(const char* text, const char* context, int32_t length, Multisample& multisample,
                       const std::string& origin);
};

}  // namespace morvo
