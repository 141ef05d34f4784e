#include "platform/os/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace morvo {
namespace {

// Opens a new file beside path with O_EXCL. Opening with 0666 lets the umask decide the mode of
// a new file, as for any file the program creates.
int openTemporary(const std::string& path, std::string& temp) {
  static std::atomic<unsigned> counter{0};
  const auto clock = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string((clock + static_cast<unsigned>(attempt) * 7919u) % 100000u);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

FileWriteResult writeFileAtomically(const char* path, const std::function<bool(std::FILE*)>& write) {
  if (!path || !*path) return FileWriteResult::CannotCreate;
  // Renaming over a link would replace the link: a bank kept elsewhere would stop being updated.
  std::string target = path;
  struct stat link;
  if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (!error && !resolved.empty()) target = resolved.string();
  }
  std::string temp;
  const int fd = openTemporary(target, temp);
  if (fd < 0) return FileWriteResult::CannotCreate;
  struct stat old;
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    ::close(fd);
    ::unlink(temp.c_str());
    return FileWriteResult::CannotCreate;
  }
  bool ok = write(file);
  ok = ok && std::fflush(file) == 0 && !std::ferror(file) && ::fsync(fd) == 0;
  ok = (std::fclose(file) == 0) && ok;
  ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return FileWriteResult::WriteFailed;
  }
  return FileWriteResult::Written;
}

void removeStaleTemporaries(const char* path) {
  if (!path || !*path) return;
  const std::filesystem::path target(path);
  const std::string prefix = target.filename().string() + ".tmp";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || end == name.c_str() + prefix.size() || *end != '-') continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // its writer lives
    std::error_code ignored;
    std::filesystem::remove(entry.path(), ignored);
  }
}

FileWriteResult writeFileAtomically(const char* path, const void* data, std::size_t size) {
  return writeFileAtomically(
      path, [&](std::FILE* file) { return size == 0 || std::fwrite(data, 1, size, file) == size; });
}

}  // namespace morvo
