#pragma once
// Helpers shared by the unit tests.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/IdPrinters.h"

namespace morvo::test {

// A fresh folder under the run's temporary root, removed with the process's temp root.
std::filesystem::path makeTempDir(const std::string& name);

// The temporary root this run points XDG_CONFIG_HOME and XDG_DATA_HOME into.
std::filesystem::path tempRoot();

void writeFile(const std::filesystem::path& p, const std::string& bytes);
void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::filesystem::path& p);

// The bytes this process has read through read() and its kin so far (Linux: "rchar" of
// /proc/self/io), so a test can bound what a reader read; 0 when the kernel does not say.
uint64_t bytesReadSoFar();

// Waits however long it takes for done() to hold, looking every `everyMs`. Nothing here decides
// how long is too long: a wait for what never comes is ended by the test's timeout, and
// meanwhile it says every 30 seconds what it is still waiting for.
void waitUntil(const std::string& what, const std::function<bool()>& done, int everyMs = 1);

// Sets LC_NUMERIC to a locale that writes a decimal comma for the life of the scope, as a host
// may, and restores the one before. The locale is made with localedef in the run's temporary
// folder when the system has none (scripts/setup.sh installs one).
class DecimalCommaLocale {
 public:
  DecimalCommaLocale();
  ~DecimalCommaLocale();
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;
  // True when the locale in force writes "1,5" for one and a half.
  bool active() const;

 private:
  std::string saved_;
};

// For the life of the scope, the calling thread keeps to file permissions as any user must:
// root (as tests often run) would write into a read-only folder. Restores its rights after.
class WithoutFileRights {
 public:
  WithoutFileRights();
  ~WithoutFileRights();
  WithoutFileRights(const WithoutFileRights&) = delete;
  WithoutFileRights& operator=(const WithoutFileRights&) = delete;

 private:
  bool dropped_ = false;
  uint32_t saved_[6] = {};  // the thread's capability sets as the kernel gives them
};

}  // namespace morvo::test
