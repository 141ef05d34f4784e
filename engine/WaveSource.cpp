/*
 * Maps an archive error code to its message text.
 */
#include "engine/WaveSource.h"

namespace morvo {

const char* vfsErrorText(int code) {
  static constexpr const char* kTexts[10] = {"",
                                             "Out of memory",
                                             "Bad format",
                                             "File not found",
                                             "Vfs not mounted",
                                             "Bad crc",
                                             "Bad offset",
                                             "Read error",
                                             "File is already present",
                                             "Bad file format"};
  // Codes outside 0..9 get the same text as code 0.
  return code >= 0 && code < 10 ? kTexts[code] : "";
}

}  // namespace morvo
