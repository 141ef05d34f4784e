#pragma once
// Developer diagnostics (layout problems of a skin, refused values): written to stderr when
// MORVO_DEBUG is set, and to the sink a test installs.
//
// Threads: GUI thread. Locks: none.
#include <functional>
#include <string>

namespace morvo {

void debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Installs a sink that receives every message (nullptr: none); returns the previous one.
using DebugLogSink = std::function<void(const std::string&)>;
DebugLogSink setDebugLogSink(DebugLogSink sink);

}  // namespace morvo
