/*
 * Parses split-list text in place. nextSplitListLine moves a cursor through the buffer, skips
 * blanks, line ends and ';' comment lines, cuts each line off with a NUL and keeps count of line
 * numbers. parseSplitList takes the first line as the title and every later line as one zone: five
 * '|' fields, with the first field split again on '-' into a key range. The title and sample names
 * are copied into strings, so the buffer only has to live for the call. The first bad line shows a
 * box whose text comes from splitListMessage, and parsing stops there.
 */
#include "engine/waves/SplitList.h"

#include <cmath>
#include <cstring>
#include <string>

#include "patch/NoteName.h"
#include "platform/os/CLocale.h"
#include "platform/os/MessageBox.h"

namespace morvo {

namespace {

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The field without the blanks and tabs around it, cut in place.
char* trimBlanks(char* field) {
  while (isBlank(*field)) ++field;
  // last starts on the terminating NUL and walks back over trailing blanks, so an all-blank field
  // ends up empty.
  char* last = field + std::strlen(field);
  while (last > field && isBlank(last[-1])) --last;
  *last = '\0';
  return field;
}

// Splits in place at `separator`. The first character of every field belongs to it, so the
// characters of a run of separators after the first open the next field.
std::vector<char*> splitFields(char* text, char separator) {
  // The text itself is the first field, so an empty text gives one empty field, never none.
  std::vector<char*> fields{text};
  char* p = text;
  // Stepping over the first character makes a leading separator part of the first field. For
  // example "|x" is a single field, and "a||b" gives "a" and "|b".
  if (*p) ++p;
  while (*p) {
    if (*p == separator) {
      *p++ = '\0';
      fields.push_back(p);
      // This skips the new field's first character, so a separator right after it stays in the
      // field.
      if (*p) ++p;
    } else {
      ++p;
    }
  }
  return fields;
}

float readRoot(const char* rootField, const char* centsField) {
  float hz = 0.0f;
  double root = 0.0;
  if (cscan(rootField, "%fHz", &hz) == 1) {
    root = hz;
  } else {
    const int note = parseNoteName(rootField);
    // -1 means the name could not be read, and the root stays 0. Otherwise equal temperament from
    // note 69 = 440 Hz applies: note 60 gives about 261.63 Hz.
    if (note != -1) root = 440.0 * std::pow(2.0, (note - 69) / 12.0);
  }
  int cents = 0;
  // Positive cents lower the root. For example 440 Hz with 100 cents becomes 440 / 2^(1/12), about
  // 415.3 Hz.
  if (scanDecimal(centsField, cents)) root *= std::pow(2.0, -static_cast<double>(cents) / 1200.0);
  const float result = static_cast<float>(root);
  // A result that overflows float becomes 0, the same as an unreadable root.
  return std::isfinite(result) ? result : 0.0f;
}

}  // namespace

char* nextSplitListLine(SplitListCursor& cursor, int& number) {
  char* p = cursor.at;
  char* const end = cursor.end;
  for (;;) {
    while (p < end && (*p == ' ' || *p == '\t' || isLineEnd(*p))) {
      // An LF counts a line, and so does a CR with no LF after it, so CR LF counts once.
      if (*p == '\n' || (*p == '\r' && !(p + 1 < end && p[1] == '\n'))) ++cursor.line;
      ++p;
    }
    // ';' starts a comment only as the first non-blank character of a line. The outer loop then
    // skips that line's end.
    if (p < end && *p == ';') {
      while (p < end && *p != '\0' && !isLineEnd(*p)) ++p;
      continue;
    }
    break;
  }
  char* line = p;
  // The number is taken after the skipping, so it is the line where the text starts, not where the
  // cursor was.
  number = cursor.line;
  while (p < end && *p != '\0' && !isLineEnd(*p)) ++p;
  if (p < end) {
    // A NUL inside the text ends a line too; stepping over it keeps the reader moving.
    const bool crLf = *p == '\r' && p + 1 < end && p[1] == '\n';
    // A NUL ends the line but adds no line number.
    if (isLineEnd(*p)) ++cursor.line;
    *p++ = '\0';
    // CR LF has to be known before the CR is overwritten with the NUL.
    if (crLf) ++p;
    // Eating further line ends here lets parseSplitList's loop stop once only line ends remain.
    while (p < end && isLineEnd(*p)) {
      if (*p == '\n' || (*p == '\r' && !(p + 1 < end && p[1] == '\n'))) ++cursor.line;
      ++p;
    }
  }
  cursor.at = p;
  return line;
}

std::string splitListMessage(const std::string& what, const std::string& origin, int line) {
  std::string text = what;
  // This puts origin on a line of its own even when `what` has no newline.
  if (text.empty() || text.back() != '\n') text += '\n';
  char where[32];
  cformat(where, sizeof where, ", line %d", line);
  return text + origin + where;
}

bool parseSplitList(char* text, int32_t length, SplitList& list, const std::string& origin) {
  // On false the list keeps the title and the zones read before the bad line.
  list.title.clear();
  list.zones.clear();
  if (!text || length <= 0) return false;
  SplitListCursor cursor{text, text + length};
  int number = 0;
  // The first line left after comments is the title, whatever it says.
  list.title = trimBlanks(nextSplitListLine(cursor, number));
  while (cursor.at < cursor.end) {
    char* line = nextSplitListLine(cursor, number);
    if (*line == '\0') continue;  // trailing comments and blanks, or a stray NUL
    // The copy is made before splitFields writes NULs into the line, so the box shows the whole
    // line.
    const std::string asRead = line;
    std::vector<char*> fields = splitFields(line, '|');
    // For example "C5-C6|a.wav|261.63Hz|0" gives four fields, and the box starts "4 splits:
    // C5-C6|...".
    if (fields.size() != 5) {
      char message[1200];
      cformat(message, sizeof message, "%d splits: %s\n", static_cast<int>(fields.size()), asRead.c_str());
      showMessageBox("error", splitListMessage(message, origin, number).c_str(), BoxKind::Plain);
      return false;
    }
    for (char*& field : fields) field = trimBlanks(field);
    std::vector<char*> range = splitFields(fields[0], '-');
    for (char*& bound : range) bound = trimBlanks(bound);
    SplitZone zone;
    zone.line = number;
    if (range.size() == 2) {
      zone.low = parseNoteName(range[0]);
      zone.high = parseNoteName(range[1]);
    }
    // A bad or negative note would index outside the keymap.
    if (range.size() != 2 || zone.low < 0 || zone.high < 0) {
      showMessageBox("error", splitListMessage("error on range", origin, number).c_str(), BoxKind::Plain);
      return false;
    }
    zone.sampleName = fields[1];
    zone.rootFrequency = readRoot(fields[2], fields[3]);
    int loop = 0;
    // A missing or unreadable loop start becomes frame 0.
    zone.loopStart = scanDecimal(fields[4], loop) ? loop : 0;
    list.zones.push_back(std::move(zone));
  }
  return true;
}

}  // namespace morvo
