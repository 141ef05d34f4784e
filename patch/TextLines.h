#pragma once
// Line reading for the text forms. Lines are at most 1023 characters (longer lines arrive
// in pieces); files are written with LF and read tolerating CR LF.
//
// Threads: any. Locks: none.
#include <cstdio>

namespace morvo {

inline constexpr int kTextLineSize = 1024;

// Reads the next line (or piece of at most size-1 characters) into line. At end of file
// line is empty and the result is false.
bool readTextLine(std::FILE* file, char* line, int size);

// Cuts a line at its first CR or LF.
void cutLineEnd(char* line);

}  // namespace morvo
