#include "platform/os/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

namespace morvo {
namespace {

// A temporary is named after its target, hidden and marked with its writer's process id:
// ".good.fxb.tmp<pid>-<count>-<salt>".
constexpr char kTemporaryMark[] = ".tmp";

std::string temporaryName(const std::string& target, unsigned pid, unsigned count, unsigned salt) {
  const std::filesystem::path p(target);
  std::string name(1, '.');
  name.append(p.filename().string()).append(kTemporaryMark).append(std::to_string(pid));
  name.append(1, '-').append(std::to_string(count)).append(1, '-').append(std::to_string(salt));
  return (p.parent_path() / name).string();
}

// A decimal number as std::to_string writes one (no sign, no leading zero, no more digits than
// the type holds); advances p past it. False when the text there is not one.
bool readCanonicalNumber(const char*& p, unsigned long& value) {
  const char* start = p;
  value = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    if (p - start >= 10) return false;
    value = value * 10 + static_cast<unsigned long>(*p - '0');
    ++p;
  }
  return p > start && !(*start == '0' && p - start > 1);
}

// The writer's process id when `name` is one of our temporaries for `target` (a file name):
// exactly ".<target>.tmp<pid>-<count>-<salt>", as temporaryName makes it; 0 otherwise. Only
// names we make are ours: a user's "holiday.tmp2024-05-01", or another file's temporary, is not.
unsigned long temporaryWriter(const std::string& name, const std::string& target) {
  const std::string prefix = "." + target + kTemporaryMark;
  if (target.empty() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  const char* p = name.c_str() + prefix.size();
  unsigned long numbers[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (!readCanonicalNumber(p, numbers[i])) return 0;
    if (*p != (i < 2 ? '-' : '\0')) return 0;
    if (i < 2) ++p;
  }
  return numbers[0] <= static_cast<unsigned long>(std::numeric_limits<pid_t>::max()) ? numbers[0] : 0;
}

// Opens a new file beside path with O_EXCL. Opening with 0666 lets the umask decide the mode of
// a new file, as for any file the program creates.
int openTemporary(const std::string& path, std::string& temp) {
  static std::atomic<unsigned> counter{0};
  const auto clock = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = temporaryName(path, static_cast<unsigned>(::getpid()), counter++,
                         (clock + static_cast<unsigned>(attempt) * 7919u) % 100000u);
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
  // What an earlier save of this file left when its process died half way.
  removeStaleTemporaries(target.c_str());
  return FileWriteResult::Written;
}

void removeStaleTemporaries(const char* path) {
  if (!path || !*path) return;
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.parent_path();
  const std::string targetName = target.filename().string();
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error), end; !error && it != end;
       it.increment(error)) {
    const unsigned long pid = temporaryWriter(it->path().filename().string(), targetName);
    if (pid == 0) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // its writer lives
    std::error_code ignored;
    std::filesystem::remove(it->path(), ignored);
  }
}

FileWriteResult writeFileAtomically(const char* path, const void* data, std::size_t size) {
  return writeFileAtomically(
      path, [&](std::FILE* file) { return size == 0 || std::fwrite(data, 1, size, file) == size; });
}

}  // namespace morvo
