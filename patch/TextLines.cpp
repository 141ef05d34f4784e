/*
 * Reads one line, or one piece of a long line, into a caller's buffer and cuts any CR/LF ending.
 */
#include "patch/TextLines.h"

#include <cstring>

namespace morvo {

bool readTextLine(std::FILE* file, char* line, int size) {
  if (size <= 0) return false;
  line[0] = '\0';
  if (!file || !std::fgets(line, size, file)) {
    line[0] = '\0';
    return false;
  }
  return true;
}

void cutLineEnd(char* line) { line[std::strcspn(line, "\r\n")] = '\0'; }

}  // namespace morvo
