#pragma once
// Note names: "C", "C#", "D", ... "B" followed by the octave; note = semitone + 12 * octave,
// so 60 is "C5" and 0 is "C0".
//
// Threads: any. Locks: none.
#include <cstddef>
#include <string>

namespace morvo {

// "C5" for 60; negative notes give negative octaves ("B-1" for -1). Writes at most
// capacity - 1 characters and always terminates (when capacity > 0).
void formatNoteName(int note, char* text, std::size_t capacity);
std::string formatNoteName(int note);

// A note name (upper-case letter, optional '#' or 'b', octave) or a plain number: the note
// 0..127, or -1. A name with a negative octave gives that negative note unchanged.
int parseNoteName(const char* text);

// Reads a decimal integer as "%d" does (leading white space, optional sign); the value is
// saturated to the int range. Returns false when no digit follows. `end` receives the position
// after the number when given.
bool scanDecimal(const char* text, int& value, const char** end = nullptr);

}  // namespace morvo
