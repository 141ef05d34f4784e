/*
 * Formats a diagnostic message, hands it to the installed sink, and copies it to stderr when
 * MORVO_DEBUG is set.
 */
#include "platform/gui/DebugLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/os/CLocale.h"

namespace morvo {

namespace {
DebugLogSink& sink() {
  // Built on first use, so a sink can be installed before any message is logged.
  static DebugLogSink s;
  return s;
}
}  // namespace

void debugLog(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vcformat(text, sizeof text, format, args);
  va_end(args);
  // An empty std::function sink is skipped.
  if (sink()) sink()(text);
  if (std::getenv("MORVO_DEBUG")) std::fputs(text, stderr);
}

DebugLogSink setDebugLogSink(DebugLogSink s) { return std::exchange(sink(), std::move(s)); }

}  // namespace morvo
