/*
 * Loads a whole regular file into a byte vector. A file that fstat reports as larger than the
 * limit is refused before anything is allocated, and each failure shows an error box before 0 is
 * returned.
 */
#include "platform/os/FileBuffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "platform/os/ErrorMessages.h"
#include "platform/os/RegularFile.h"

namespace morvo {

std::size_t readFileBuffer(const char* path, std::vector<uint8_t>& buffer, std::size_t limit) {
  buffer.clear();
  const int fd = openRegularFileDescriptor(path);
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    if (fd >= 0) ::close(fd);
    showError(MessageId::OpenError, BoxKind::Warning, "Morvo Error", path ? path : "");
    return 0;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size > limit) {
    ::close(fd);
    showError(MessageId::ReadError, BoxKind::Warning, "Morvo Error", path);
    return 0;
  }
  try {
    // resize may throw both for a size beyond what the vector can hold and when memory runs out;
    // either gives message 1.
    buffer.resize(size);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return 0;
  } catch (const std::length_error&) {
    ::close(fd);
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return 0;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer.data() + done, size - done);
    // A read interrupted by a signal is retried. End of file or an error stops the loop, and the
    // check after it reports that as a short read.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Zero bytes read counts as a short read, so an empty file is refused too.
  if (size == 0 || done < size) {
    buffer.clear();
    buffer.shrink_to_fit();
    showError(MessageId::ReadError, BoxKind::Warning, "Morvo Error", path);
    return 0;
  }
  return size;
}

}  // namespace morvo
