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
#include <string>

namespace morvo {
namespace {

// A temporary is named after its target, hidden and marked with its writer's process id:
// ".good.fxb.tmp<pid>-<count>-<salt>". Earlier versions wrote the same without the leading dot.
constexpr char kTemporaryMark[] = ".tmp";

std::string temporaryName(const std::string& target, unsigned pid, unsigned count, unsigned salt) {
  const std::filesystem::path p(target);
  std::string name(1, '.');
  name.append(p.filename().string()).append(kTemporaryMark).append(std::to_string(pid));
  name.append(1, '-').append(std::to_string(count)).append(1, '-').append(std::to_string(salt));
  return (p.parent_path() / name).string();
}

// The writer's process id when the name is one of our temporaries (hidden or of the earlier
// form): "<name>.tmp<digits>-<digits>-<digits>"; 0 otherwise.
long temporaryWriter(const std::string& name) {
  const std::size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string::npos || mark == 0 || (name[0] == '.' && mark == 1)) return 0;
  const char* p = name.c_str() + mark + std::strlen(kTemporaryMark);
  long numbers[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
    char* end = nullptr;
    numbers[i] = std::strtol(p, &end, 10);
    p = end;
    if (*p != (i < 2 ? '-' : '\0')) return 0;
    if (i < 2) ++p;
  }
  return numbers[0];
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
  // What an earlier save there left when its process died half way.
  removeStaleTemporaries(target.c_str());
  return FileWriteResult::Written;
}

void removeStaleTemporaries(const char* path) {
  if (!path || !*path) return;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error), end; !error && it != end;
       it.increment(error)) {
    const long pid = temporaryWriter(it->path().filename().string());
    if (pid <= 0) continue;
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
