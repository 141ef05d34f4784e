#include "platform/os/RegistryConfig.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/os/AtomicFile.h"
#include "platform/os/CLocale.h"
#include "platform/os/RegularFile.h"

namespace morvo {
namespace {

// Closes a descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

enum class ReadResult { Ok, Missing, Failed };

// The file holds a few dozen short values; one far larger is not ours to read (or to rewrite),
// and is never read into memory.
constexpr off_t kLargestSettings = off_t{1} << 20;

ReadResult readWholeFile(const std::string& path, std::string& out) {
  out.clear();
  std::FILE* f = openRegularFile(path.c_str());
  if (!f) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  struct stat info;
  if (::fstat(::fileno(f), &info) != 0 || info.st_size > kLargestSettings) {
    std::fclose(f);
    return ReadResult::Failed;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return failed ? ReadResult::Failed : ReadResult::Ok;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Value names compare without regard to ASCII case, as the registry's do.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// A name must stay one token of one line.
bool validName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (c == '=' || c == '\n' || c == '\r' || c == '\0') return false;
  return true;
}

std::string escapeValue(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += *p;
    }
  }
  return out;
}

// A backslash before anything but n, r or a backslash is kept as it stands, so a value
// typed by hand with single backslashes reads as typed.
std::string unescapeValue(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == 'n' || next == 'r' || next == '\\') {
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// One line of the file, without its line end (a CR before the LF is dropped too).
struct Line {
  std::string_view text;
  std::string_view name;  // empty when the line holds no name=value pair
  std::string_view value;
};

std::string_view trimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<Line> splitLines(std::string_view content) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view text = content.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    Line line{text, {}, {}};
    // Blanks around the name and the value are the hand of whoever edited the file, not part
    // of either ("path = /some/folder/").
    const std::size_t eq = text.find('=');
    if (eq != std::string_view::npos) {
      line.name = trimBlanks(text.substr(0, eq));
      line.value = trimBlanks(text.substr(eq + 1));
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The leading decimal number of the text, 0 when there is none, clamped to the int range.
int leadingInt(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && isCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-value);
  return static_cast<int>(value > INT_MAX ? INT_MAX : value);
}

}  // namespace

std::string RegistryConfig::settingsFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/morvo";
  const char* home = std::getenv("HOME");
  if (home && home[0]) return std::string(home) + "/.config/morvo";
  return {};
}

bool RegistryConfig::openDefault() { return open(kRegistryKey, kRegistryClass); }

bool RegistryConfig::open(std::string_view subKey, std::string_view /*className*/) {
  close();
  const std::size_t cut = subKey.find_last_of("\\/");
  const std::string_view leaf = cut == std::string_view::npos ? subKey : subKey.substr(cut + 1);
  if (leaf.empty() || leaf == "." || leaf == ".." || leaf.find('\0') != std::string_view::npos) return false;
  const std::string folder = settingsFolder();
  if (folder.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) return false;
  file_ = folder + "/" + std::string(leaf) + ".conf";
  return true;
}

void RegistryConfig::close() { file_.clear(); }

std::optional<std::string> RegistryConfig::getString(std::string_view name) const {
  if (file_.empty() || !validName(name)) return std::nullopt;
  std::string content;
  if (readWholeFile(file_, content) != ReadResult::Ok) return std::nullopt;
  for (const Line& line : splitLines(content))
    if (sameName(line.name, name)) return unescapeValue(line.value);
  return std::nullopt;
}

bool RegistryConfig::getBool(std::string_view name, bool defaultValue) const {
  const std::optional<std::string> text = getString(name);
  if (!text) return defaultValue;
  return *text == "Yes";
}

int RegistryConfig::getInt(std::string_view name, int defaultValue) const {
  const std::optional<std::string> text = getString(name);
  if (!text) return defaultValue;
  return leadingInt(*text);
}

float RegistryConfig::getFloat(std::string_view name, float defaultValue) const {
  const std::optional<std::string> text = getString(name);
  if (!text) return defaultValue;
  double value = 0.0;
  if (cscan(text->c_str(), "%lf", &value) != 1) value = 0.0;
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) return defaultValue;
  const float f = static_cast<float>(value);
  return f == 0.0f ? defaultValue : f;
}

bool RegistryConfig::setString(std::string_view name, const char* text) {
  if (!text) return write(name, nullptr);
  const std::string value(text);
  return write(name, &value);
}

bool RegistryConfig::setBool(std::string_view name, bool value) {
  return setString(name, value ? "Yes" : "No");
}

bool RegistryConfig::setInt(std::string_view name, int value) {
  char text[16];
  cformat(text, sizeof text, "%d", value);
  return setString(name, text);
}

bool RegistryConfig::setFloat(std::string_view name, float value) {
  char text[32];
  cformat(text, sizeof text, "%g", static_cast<double>(value));
  return setString(name, text);
}

bool RegistryConfig::write(std::string_view name, const std::string* value) {
  if (file_.empty() || !validName(name)) return false;
  const std::string lockPath = file_ + ".lock";
  // Whatever is planted at the lock's path is never followed, created through or waited on: only
  // a regular file of our own serves as the lock.
  FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  struct stat info;
  if (lock.get() < 0 || ::fstat(lock.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  while (::flock(lock.get(), LOCK_EX) != 0)
    if (errno != EINTR) return false;

  // Under the lock: read what the others wrote, change one line, replace the whole file.
  std::string content;
  // A file that exists but cannot be read is left alone rather than replaced by one value.
  if (readWholeFile(file_, content) == ReadResult::Failed) return false;
  std::string out;
  bool found = false;
  for (const Line& line : splitLines(content)) {
    if (sameName(line.name, name)) {
      if (!found && value) {
        out.append(name).append("=").append(escapeValue(value->c_str())).append("\n");
      }
      found = true;
      continue;
    }
    out.append(line.text).append("\n");
  }
  if (!found) {
    if (!value) return true;  // nothing to remove
    out.append(name).append("=").append(escapeValue(value->c_str())).append("\n");
  }

  return writeFileAtomically(file_.c_str(), out.data(), out.size()) == FileWriteResult::Written;
}

}  // namespace morvo
