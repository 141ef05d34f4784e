/*
 * Runs the C library's printf and scanf families under the C locale, so numbers use a decimal
 * point whatever the host's locale is. Each entry point creates a ScopedCLocale, which switches
 * this thread to a shared C locale and restores the thread's previous locale when the call
 * returns.
 */
#include "platform/os/CLocale.h"

#include <locale.h>
#include <clocale>
#include <cstdio>

namespace morvo {
namespace {

locale_t cLocale() {
  // Created once, on first use, and never freed; every thread shares it, because uselocale only
  // selects it for the calling thread.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Switches this thread to the C locale for its lifetime.
class ScopedCLocale {
 public:
  ScopedCLocale() : previous_(uselocale(cLocale())) {}
  ~ScopedCLocale() { uselocale(previous_); }
  ScopedCLocale(const ScopedCLocale&) = delete;
  ScopedCLocale& operator=(const ScopedCLocale&) = delete;

 private:
  locale_t previous_;
};

}  // namespace

int vcformat(char* buffer, std::size_t size, const char* format, std::va_list args) {
  ScopedCLocale scope;
  return std::vsnprintf(buffer, size, format, args);
}

int cformat(char* buffer, std::size_t size, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int n = vcformat(buffer, size, format, args);
  va_end(args);
  return n;
}

int cscan(const char* text, const char* format, ...) {
  ScopedCLocale scope;
  std::va_list args;
  va_start(args, format);
  const int n = std::vsscanf(text, format, args);
  va_end(args);
  return n;
}

int cprint(void* file, const char* format, ...) {
  ScopedCLocale scope;
  std::va_list args;
  va_start(args, format);
  const int n = std::vfprintf(static_cast<std::FILE*>(file), format, args);
  va_end(args);
  return n;
}

}  // namespace morvo
