/*
 * Helpers for the unit tests: fresh folders under the run's temporary root, whole-file reads and
 * writes, the process's byte-read count from /proc, and a polling wait. Two scoped guards change
 * per-process or per-thread state and undo it in their destructors: one sets LC_NUMERIC to a
 * decimal-comma locale, the other clears the file-permission capabilities from the calling
 * thread's effective set.
 */
#include "tests/support/TestSupport.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace morvo::test {

// Falls back to the system temp folder when no test main has set MORVO_TEST_ROOT.
std::filesystem::path tempRoot() {
  const char* r = std::getenv("MORVO_TEST_ROOT");
  return r ? std::filesystem::path(r) : std::filesystem::temp_directory_path();
}

std::filesystem::path makeTempDir(const std::string& name) {
  // The counter makes each call a new folder even for one name ("cache" twice gives cache-1 then
  // cache-2); remove_all clears anything left at that path before.
  static int counter = 0;
  auto p = tempRoot() / (name + "-" + std::to_string(++counter));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

uint64_t bytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  // /proc/self/io holds "key: value" pairs, so the loop stops at "rchar:"; a missing file or an
  // unreadable pair ends it with 0.
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

void waitUntil(const std::string& what, const std::function<bool()>& done, int everyMs) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto told = start;
  while (!done()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
    if (Clock::now() - told >= std::chrono::seconds(30)) {
      // Resetting `told` prints the message once per 30 seconds, not on every poll after the
      // first.
      told = Clock::now();
      std::fprintf(
          stderr, "still waiting for %s after %lld s\n", what.c_str(),
          static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(told - start).count()));
    }
  }
}

namespace {
constexpr const char* kCommaLocale = "de_DE.UTF-8";

bool setCommaLocale() {
  // Uses an installed locale first; only otherwise builds one with localedef and points LOCPATH at
  // it. A failed localedef shows as setlocale returning null.
  if (std::setlocale(LC_NUMERIC, kCommaLocale)) return true;
  const std::filesystem::path dir = tempRoot() / "locales";
  std::filesystem::create_directories(dir);
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + (dir / kCommaLocale).string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) == -1) return false;
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_NUMERIC, kCommaLocale) != nullptr;
}
}  // namespace

DecimalCommaLocale::DecimalCommaLocale() {
  // A null locale only queries, and the result is copied because a later setlocale may overwrite
  // that buffer.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  saved_ = previous ? previous : "C";
  // Its result is ignored; active() reports whether the locale took.
  setCommaLocale();
}

DecimalCommaLocale::~DecimalCommaLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }

bool DecimalCommaLocale::active() const {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 1.5);
  return std::string(text) == "1,5";
}

namespace {

__user_cap_header_struct capabilityHeader() {
  __user_cap_header_struct header{};
  // Version 3 uses two data structs, one per 32 capability bits, hence sets[2].
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;  // the calling thread
  return header;
}

}  // namespace

WithoutFileRights::WithoutFileRights() {
  static_assert(sizeof saved_ == 2 * sizeof(__user_cap_data_struct));
  __user_cap_header_struct header = capabilityHeader();
  __user_cap_data_struct sets[2] = {};
  // If capget fails nothing changes, and dropped_ stays false so the destructor does nothing.
  if (::syscall(SYS_capget, &header, sets) != 0) return;
  std::memcpy(saved_, sets, sizeof saved_);
  for (int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
    sets[right / 32].effective &= ~(1u << (right % 32));
  dropped_ = ::syscall(SYS_capset, &header, sets) == 0;
}

WithoutFileRights::~WithoutFileRights() {
  if (!dropped_) return;
  __user_cap_header_struct header = capabilityHeader();
  __user_cap_data_struct sets[2] = {};
  std::memcpy(sets, saved_, sizeof saved_);
  ::syscall(SYS_capset, &header, sets);
}

}  // namespace morvo::test
