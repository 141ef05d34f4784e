#pragma once
// The wave source over the install folder: the wavetable archives of "waves/*.vfs", searched
// first, and the user's split lists in "waves/External", indexed by the waveform name on
// their first line, whose samples are WAV files. One library serves every synthesizer
// instance of the process: the first acquire creates it, the last release deletes it.
//
// Decoded waves are cached by name for the life of the library, so a wave is read from disk
// once per process; each synthesizer keeps a WaveSet of the waves its programs name, from which
// the audio thread picks without touching the library.
//
// Threads: any but the audio thread (file I/O, message boxes that may wait for an answer off
// it). The index is built in the constructor and never changes after, so it is shared without
// a lock; each archive guards its own file position and the cache has a lock of its own. No
// engine lock is taken here.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/waves/WaveSource.h"
#include "engine/waves/WavetableArchive.h"

namespace morvo {

class RegistryConfig;

// Waves by name, decoded ahead of need. Built and changed off the audio thread under the
// owner's engine lock; the audio thread only looks names up (no allocation, no lock of its own).
class WaveSet {
 public:
  struct Entry {
    std::string name;
    // Null when the wave could not be loaded: known missing, not to be looked for again.
    std::shared_ptr<const Multisample> wave;
  };

  // The entry of a name, null when the set does not know it. Allocates nothing.
  const Entry* find(std::string_view name) const;
  // Adds the name, or replaces its wave. Off the audio thread; may throw std::bad_alloc.
  void add(std::string_view name, std::shared_ptr<const Multisample> wave);
  std::size_t size() const { return entries_.size(); }

  // Waves built from additive spectra, by the spectrum's fingerprint. find gives null for an
  // unknown one and allocates nothing; add is off the audio thread and may throw std::bad_alloc.
  const std::shared_ptr<const Multisample>* findSpectrum(uint64_t fingerprint) const;
  void addSpectrum(uint64_t fingerprint, std::shared_ptr<const Multisample> wave);

  void swap(WaveSet& other) noexcept;

  // Waves the oscillators held when this set was swapped in: whatever the audio thread lets go
  // of later is still owned here, so its memory is freed off the audio thread.
  static constexpr std::size_t kOscillators = 6;
  std::array<std::shared_ptr<const Multisample>, kOscillators> retained;

 private:
  std::vector<Entry> entries_;                                                    // sorted by name
  std::vector<std::pair<uint64_t, std::shared_ptr<const Multisample>>> spectra_;  // sorted by fingerprint
};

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

  // The named wave, decoded by loadWave on the first request only and shared from then on.
  // A failure is remembered too (null, its message shown once), so no name is read twice.
  // A load that failed but left zones keeps them, as loadWave leaves them. Thread-safe.
  std::shared_ptr<const Multisample> cachedWave(const RegistryConfig& config, const char* name);
  // How many names the cache has read from disk.
  int64_t cacheLoads() const { return cacheLoads_.load(); }

  // The path of a split list of "waves/External" of the install folder given as context.
  std::string textOrigin(const char* fileName, const char* installFolder) const override;
  // A split list of "waves/External" of the install folder given as context; one larger than
  // 1 MiB is refused from its size (kWaveBadFileFormat), unread.
  int readText(const char* fileName, const char* installFolder, std::unique_ptr<char[]>& text,
               int32_t& length) override;
  // A WAV sample as 16-bit mono: a full path, or a file of "waves/External". Names written on
  // Windows ('\' between folders, any case) are matched to the files there.
  int readSample(const char* name, const char* installFolder, std::unique_ptr<int16_t[]>& samples,
                 int32_t& byteCount, uint32_t& sampleRate) override;

  const std::vector<std::unique_ptr<VfsWaveSource>>& archives() const { return archives_; }
  const std::map<std::string, std::string>& externalWaves() const { return externalWaves_; }

 private:
  std::vector<std::unique_ptr<VfsWaveSource>> archives_;
  std::map<std::string, std::string> externalWaves_;
  std::mutex cacheLock_;
  std::map<std::string, std::shared_ptr<const Multisample>, std::less<>> cache_;
  std::atomic<int64_t> cacheLoads_{0};
};

// The file that `path` names, matching each folder and file name without regard to case when
// the exact name does not exist; `path` itself when nothing matches.
std::string findFileIgnoringCase(const std::string& path);

}  // namespace morvo
