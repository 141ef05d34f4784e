#pragma once
// Whole-file reading for the readers of the program's files.
//
// Threads: any but the audio thread (file I/O, may show a box). Locks: none.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace morvo {

// Reads the whole file into the buffer and returns its size. The file is opened read-only, so
// a write-protected file loads. On failure the buffer is left empty, 0 is returned and a box
// says why: message 7 with the path when the file cannot be opened (or is not a regular file),
// message 1 when the memory cannot be had, message 8 with the path on a short read (an empty
// file is one) and for a file larger than `limit` bytes, which is refused from its size alone
// (nothing is allocated or read), so a huge file given in place of a small one costs nothing.
std::size_t readFileBuffer(const char* path, std::vector<uint8_t>& buffer,
                           std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace morvo
