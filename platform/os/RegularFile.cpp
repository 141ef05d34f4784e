/*
 * Opens a path for reading only when it names a regular file; the stream form wraps the checked
 * descriptor.
 */
#include "platform/os/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace morvo {

int openRegularFileDescriptor(const char* path) {
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  // O_NONBLOCK keeps open() from waiting on a FIFO before the type check below can reject it.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Reads block normally again once the type is known.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::FILE* openRegularFile(const char* path) {
  const int fd = openRegularFileDescriptor(path);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) ::close(fd);
  return file;
}

bool isRegularFile(const char* path) {
  struct stat info;
  return path && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace morvo
