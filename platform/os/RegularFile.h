#pragma once
// Opening the program's input files. A FIFO or a device where a file is expected would block
// open() or read() for ever, and a folder opens as well: only a regular file (a link's target
// counts) is opened, and without waiting.
//
// Threads: any but the audio thread (file I/O). Locks: none.
#include <cstdio>

namespace morvo {

// A descriptor open for reading, or -1 with errno set (ENOENT when missing, EINVAL when the
// path names something other than a regular file).
int openRegularFileDescriptor(const char* path);
// The same as a stream in binary read mode, or null.
std::FILE* openRegularFile(const char* path);
// For readers that open by path themselves: true when the path names a regular file now.
bool isRegularFile(const char* path);

}  // namespace morvo
