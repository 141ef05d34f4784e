#include "engine/waves/WaveLibrary.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>

#include "engine/waves/WavFile.h"
#include "platform/os/ErrorMessages.h"
#include "platform/os/InstallPath.h"
#include "platform/os/RegistryConfig.h"
#include "platform/os/RegularFile.h"

namespace morvo {

namespace fs = std::filesystem;

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The regular files of a folder whose extension matches (any case), sorted by name.
std::vector<fs::path> listFiles(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError) && equalsIgnoringCase(it->path().extension().string(), extension))
      files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return files;
}

// The waveform name of a split list: its first line, at most 255 characters, without the blanks
// and tabs around it.
bool readFirstLine(const fs::path& file, std::string& line) {
  std::FILE* f = openRegularFile(file.c_str());
  if (!f) return false;
  char buffer[256] = {};
  if (!std::fgets(buffer, sizeof buffer, f)) buffer[0] = '\0';
  std::fclose(f);
  line = buffer;
  line = line.substr(0, line.find('\n'));
  line = line.substr(0, line.find('\r'));
  line.erase(0, line.find_first_not_of(" \t"));
  line.erase(line.find_last_not_of(" \t") + 1);
  return true;
}

std::mutex sharedLibraryLock;
std::weak_ptr<WaveLibrary> sharedLibrary;

// The first sample file of the load running on this thread that could not be used, and why:
// the waveform message names it, so the user knows which file of the split list to look at.
thread_local std::string sampleFailure;

}  // namespace

std::string findFileIgnoringCase(const std::string& path) {
  std::error_code ec;
  if (path.empty() || fs::exists(path, ec)) return path;
  const fs::path whole(path);
  fs::path found = whole.root_path();
  for (const fs::path& part : whole.relative_path()) {
    fs::path next = found / part;
    if (!fs::exists(next, ec)) {
      std::vector<fs::path> matches;
      for (fs::directory_iterator it(found.empty() ? fs::path(".") : found, ec), end; !ec && it != end;
           it.increment(ec))
        if (equalsIgnoringCase(it->path().filename().string(), part.string()))
          matches.push_back(it->path().filename());
      if (matches.empty()) return path;
      std::sort(matches.begin(), matches.end());
      next = found / matches.front();
    }
    found = next;
  }
  return found.string();
}

WaveLibrary::WaveLibrary(const RegistryConfig& config) {
  const auto folder = config.getString("path");
  if (!folder || folder->empty()) return;
  const fs::path waves = joinPath(*folder, "waves");
  for (const fs::path& file : listFiles(waves, ".vfs")) {
    auto archive = std::unique_ptr<VfsWaveSource>(new (std::nothrow) VfsWaveSource);
    if (!archive || archive->mount(file.string(), VfsArchive::kRead) != kWaveOk) continue;
    if (archive->version() == 0) {
      showError(MessageId::OutdatedWaves, BoxKind::Warning, "Morvo Error");
      break;
    }
    archives_.push_back(std::move(archive));
  }
  for (const fs::path& file : listFiles(waves / "External", ".txt")) {
    std::string name;
    if (readFirstLine(file, name)) externalWaves_[name] = file.filename().string();
  }
}

WaveLibrary::~WaveLibrary() = default;

std::shared_ptr<WaveLibrary> WaveLibrary::acquire(const RegistryConfig& config) {
  std::lock_guard<std::mutex> lock(sharedLibraryLock);
  std::shared_ptr<WaveLibrary> library = sharedLibrary.lock();
  if (!library) {
    try {
      library = std::make_shared<WaveLibrary>(config);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    sharedLibrary = library;
  }
  return library;
}

int WaveLibrary::loadWave(const RegistryConfig& config, const char* name, Multisample& multisample) {
  if (!name || !*name) return kWaveFileNotFound;
  // An archive that has the name but fails to load it is remembered, so that failure is the
  // one reported when nothing else has the wave.
  int archiveFailure = kWaveOk;
  for (const auto& archive : archives_) {
    const int result = archive->loadMultisample(name, nullptr, multisample);
    if (result == kWaveOk) return kWaveOk;
    if (result != kWaveFileNotFound && archiveFailure == kWaveOk) archiveFailure = result;
  }
  const auto folder = config.getString("path");
  if (!folder) return archiveFailure != kWaveOk ? archiveFailure : kWaveFileNotFound;

  int result = kWaveFileNotFound;
  sampleFailure.clear();
  const auto it = externalWaves_.find(name);
  if (it != externalWaves_.end())
    result = loadMultisample(it->second.c_str(), folder->c_str(), multisample);
  else if (archiveFailure != kWaveOk)
    result = archiveFailure;
  if (result != kWaveOk) {
    std::string detail = std::string(name) + ":" + vfsErrorText(result);
    if (!sampleFailure.empty()) detail += "\n" + sampleFailure;
    showError(MessageId::WaveLoadError, BoxKind::Warning, "Morvo Error", detail.c_str());
  }
  sampleFailure.clear();
  return result;
}

std::shared_ptr<const Multisample> WaveLibrary::cachedWave(const RegistryConfig& config, const char* name) {
  if (!name) return nullptr;
  const std::string_view key(name);
  {
    std::lock_guard<std::mutex> lock(cacheLock_);
    if (const auto it = cache_.find(key); it != cache_.end()) return it->second;
  }
  // Decoded without the cache lock, so a slow read or a message box holds up no other name;
  // should two threads race for one name, the first stored wins and the other is dropped.
  std::shared_ptr<Multisample> wave;
  try {
    wave = std::make_shared<Multisample>();
  } catch (const std::bad_alloc&) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return nullptr;  // not remembered: memory may come back
  }
  loadWave(config, name, *wave);
  ++cacheLoads_;
  std::shared_ptr<const Multisample> result;
  if (wave->zoneCount > 0) result = std::move(wave);
  try {
    std::lock_guard<std::mutex> lock(cacheLock_);
    return cache_.emplace(std::string(key), std::move(result)).first->second;
  } catch (const std::bad_alloc&) {
    return result;
  }
}

const WaveSet::Entry* WaveSet::find(std::string_view name) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                   [](const Entry& e, std::string_view n) { return e.name < n; });
  return it != entries_.end() && it->name == name ? &*it : nullptr;
}

void WaveSet::add(std::string_view name, std::shared_ptr<const Multisample> wave) {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                   [](const Entry& e, std::string_view n) { return e.name < n; });
  if (it != entries_.end() && it->name == name)
    it->wave = std::move(wave);
  else
    entries_.insert(it, Entry{std::string(name), std::move(wave)});
}

const std::shared_ptr<const Multisample>* WaveSet::findSpectrum(uint64_t fingerprint) const {
  const auto it = std::lower_bound(spectra_.begin(), spectra_.end(), fingerprint,
                                   [](const auto& e, uint64_t f) { return e.first < f; });
  return it != spectra_.end() && it->first == fingerprint ? &it->second : nullptr;
}

void WaveSet::addSpectrum(uint64_t fingerprint, std::shared_ptr<const Multisample> wave) {
  const auto it = std::lower_bound(spectra_.begin(), spectra_.end(), fingerprint,
                                   [](const auto& e, uint64_t f) { return e.first < f; });
  if (it != spectra_.end() && it->first == fingerprint)
    it->second = std::move(wave);
  else
    spectra_.emplace(it, fingerprint, std::move(wave));
}

void WaveSet::swap(WaveSet& other) noexcept {
  entries_.swap(other.entries_);
  spectra_.swap(other.spectra_);
  retained.swap(other.retained);
}

std::string WaveLibrary::textOrigin(const char* fileName, const char* installFolder) const {
  if (!fileName || !installFolder) return fileName ? fileName : "";
  return joinPath(joinPath(installFolder, "waves/External"), fileName);
}

int WaveLibrary::readText(const char* fileName, const char* installFolder, std::unique_ptr<char[]>& text,
                          int32_t& length) {
  text.reset();
  length = 0;
  if (!fileName || !installFolder) return kWaveFileNotFound;
  // A split list names at most 256 zones in short lines; a far larger file is none.
  constexpr int64_t kLargestSplitList = int64_t{1} << 20;
  return readWholeFile(joinPath(joinPath(installFolder, "waves/External"), fileName), text, length,
                       kLargestSplitList);
}

int WaveLibrary::readSample(const char* name, const char* installFolder, std::unique_ptr<int16_t[]>& samples,
                            int32_t& byteCount, uint32_t& sampleRate) {
  samples.reset();
  byteCount = 0;
  sampleRate = kNativeRate;
  if (!name || !*name) return kWaveFileNotFound;
  std::string file = name;
  std::replace(file.begin(), file.end(), '\\', '/');
  const bool fullPath = name[0] == '/' || name[0] == '\\' || name[1] == ':';
  if (!fullPath) {
    if (!installFolder) return kWaveFileNotFound;
    file = joinPath(joinPath(installFolder, "waves/External"), file);
  }
  WavReader reader;
  const std::string found = findFileIgnoringCase(file);
  if (!reader.open(found)) {
    // A file that is there but cannot be played is not "not found".
    if (sampleFailure.empty()) sampleFailure = found + ": " + reader.failure();
    return isRegularFile(found.c_str()) ? kWaveBadFileFormat : kWaveFileNotFound;
  }
  // The whole frames the data holds: a file cut inside its last frame plays without that part
  // of a frame, as one cut on a frame's boundary plays without the frames it lost.
  const int64_t frames = reader.frameCount();
  if (frames > (INT32_MAX - 8) / 2) return kWaveOutOfMemory;
  std::unique_ptr<int16_t[]> buffer(new (std::nothrow) int16_t[static_cast<size_t>(frames) + 4]());
  if (!buffer) return kWaveOutOfMemory;
  if (reader.readSamples(buffer.get(), frames + 4) != frames * reader.frameBytes()) return kWaveReadError;
  samples = std::move(buffer);
  byteCount = static_cast<int32_t>(2 * frames);
  // A header that gives no rate says nothing about it: the sample plays at the native rate.
  sampleRate = reader.sampleRate() > 0 ? reader.sampleRate() : kNativeRate;
  return kWaveOk;
}

}  // namespace morvo
