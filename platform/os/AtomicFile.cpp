#include "platform/os/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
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
  const std::string target = path;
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

FileWriteResult writeFileAtomically(const char* path, const void* data, std::size_t size) {
  return writeFileAtomically(
      path, [&](std::FILE* file) { return size == 0 || std::fwrite(data, 1, size, file) == size; });
}

}  // namespace morvo
