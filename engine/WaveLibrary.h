#pragma once
// The wave source over the install folder: the wavetable archives of "waves/*.vfs", searched
// first, and the user's split lists in "waves/External", indexed by the waveform name on
// their first line, whose samples are WAV files. One library serves every synthesizer
// instance of the process: the first acquire creates it, the last release deletes it.
//
// Threads: any but the audio thread (file I/O, message boxes that may wait for an answer off
// it). The index is built in the constructor and never changes after, so it is shared without
// a lock; each archive guards its own file position. No engine lock is taken here.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/WaveSource.h"
#include "engine/WavetableArchive.h"

namespace morvo {

class RegistryConfig;

class WaveLibrary final : public WaveSource {
 public:
  // Mounts the archives and indexes the split lists of the install folder named by the
  // setting "path"; without it the library stays empty. Folder listings are sorted by name,
  // so a later file wins a duplicate name whatever the file system's order.
  explicit WaveLibrary(const RegistryConfig& config);
  ~WaveLibrary() override;

  // The library of the process, created on first use.
  static std::shared_ptr<WaveLibrary> acquire(const RegistryConfig& config);

  // Loads the named waveform: archives in order, then the split lists. A failure shows
  // message 19 with the name and the code's text, and is returned.
  int loadWave(const RegistryConfig& config, const char* name, Multisample& multisample);

  // A split list of "waves/External" of the install folder given as context.
  int readText(const char* fileName, const char* installFolder, std::unique_ptr<char[]>& text,
               int32_t& length) override;
  // A WAV sample as 16-bit mono: a full path, or a file of "waves/External". Names written on
  // Windows ('\' between folders, any case) are matched to the files there.
  int readSample(const char* name, const char* installFolder, std::unique_ptr<int16_t[]>& samples,
                 int32_t& byteCount) override;

  const std::vector<std::unique_ptr<VfsWaveSource>>& archives() const { return archives_; }
  const std::map<std::string, std::string>& externalWaves() const { return externalWaves_; }

 private:
  std::vector<std::unique_ptr<VfsWaveSource>> archives_;
  std::map<std::string, std::string> externalWaves_;
};

// The file that `path` names, matching each folder and file name without regard to case when
// the exact name does not exist; `path` itself when nothing matches.
std::string findFileIgnoringCase(const std::string& path);

}  // namespace morvo
