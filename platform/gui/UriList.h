#pragma once
// Turns a text/uri-list (the data of a file drop) into local file paths: comment lines and
// anything but file: URIs on this machine are left out, %XX escapes are decoded.
//
// Threads: any. Locks: none.
#include <string>
#include <string_view>
#include <vector>

namespace morvo {

std::vector<std::string> parseUriList(std::string_view text);

}  // namespace morvo
