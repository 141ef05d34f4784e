#pragma once
// Split lists: small text files that name one sample per key range.
//
//   ; comment
//   Title line
//   C5-C6|piano-c5.wav|261.63Hz|0|1200
//
// Fields are the key range (low-high, note names or numbers), the sample name, the root (a
// frequency read as "%fHz", else a note name), the detune in cents and the loop start frame.
// A run of separators counts as one; its characters after the first belong to the next field.
// Blanks and tabs around the title, every field and both ends of the range are not part of them.
//
// Threads: any. Locks: none. Errors are reported in message boxes (never blocking).
#include <cstdint>
#include <string>
#include <vector>

namespace morvo {

struct SplitZone {
  int low = 0;   // 0..127
  int high = 0;  // 0..127
  float rootFrequency = 0.0f;
  int32_t loopStart = 0;
  std::string sampleName;
  int line = 0;  // where the zone stands in its file, for messages
};

struct SplitList {
  std::string title;
  std::vector<SplitZone> zones;
};

// Both take a text with a NUL at `end` (text[length]).
//
// A place in a split list's text, and the number of the line it is on (from 1; CR LF, LF and
// CR alone each end a line).
struct SplitListCursor {
  char* at = nullptr;
  char* end = nullptr;
  int line = 1;
};
// Reads the next line at the cursor (not past its end): skips blanks, tabs, line ends and
// comment lines, ends the line with a NUL in place and leaves the cursor at the line after it.
// `number` is the returned line's number. The returned line is empty when the text ran out.
char* nextSplitListLine(SplitListCursor& cursor, int& number);

// Parses `length` bytes of `text` (changed in place). On a line that is not five fields or a
// range that is not two valid notes, shows a box (caption "error") and returns false; its text
// names `origin` (the list's file) and the line. An empty text is refused without a box.
bool parseSplitList(char* text, int32_t length, SplitList& list, const std::string& origin);

// The text of a box refusing something on a line of a split list: `what`, then on a line of its
// own the list's file and the line.
std::string splitListMessage(const std::string& what, const std::string& origin, int line);

}  // namespace morvo
