/*
 * Converts between MIDI note numbers and names such as "C#5", where note = semitone + 12 * octave.
 * formatNoteName splits a note with floor division, so negative notes still get a semitone 0..11.
 * parseNoteName reads the letter and accidental itself and hands the octave, or a bare number, to
 * scanDecimal, which saturates instead of overflowing.
 */
#include "patch/NoteName.h"

#include <climits>
#include <cstdint>
#include <cstdio>

namespace morvo {

namespace {
constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Division truncates toward zero, so negatives are rounded down by adding 11 first: -1 gives -((11
// + 1) / 12) = -1, semitone -1 + 12 = 11, "B-1".
int floorDiv12(int note) { return note >= 0 ? note / 12 : -((11 - note) / 12); }
}  // namespace

void formatNoteName(int note, char* text, std::size_t capacity) {
  if (!text || capacity == 0) return;
  const int octave = floorDiv12(note);
  const int semitone = note - octave * 12;
  std::snprintf(text, capacity, "%s%d", kNames[semitone], octave);
}

std::string formatNoteName(int note) {
  char text[24];
  formatNoteName(note, text, sizeof text);
  return text;
}

bool scanDecimal(const char* text, int& value, const char** end) {
  if (!text) return false;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (*p < '0' || *p > '9') return false;
  int64_t magnitude = 0;
  // Past INT_MAX the digits are still consumed but no longer added, so the magnitude stays below
  // about 10 * INT_MAX and the int64 cannot overflow.
  for (; *p >= '0' && *p <= '9'; ++p)
    if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (*p - '0');
  int64_t v = negative ? -magnitude : magnitude;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  value = static_cast<int>(v);
  if (end) *end = p;
  return true;
}

int parseNoteName(const char* text) {
  if (!text) return -1;
  int note = 0;
  const char c = text[0];
  if (c >= 'A' && c <= 'G') {
    // Indexed from 'A'; "Db5" gives 2 - 1 = 1, plus 12 * 5, note 61.
    static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    int semitone = kSemitone[c - 'A'];
    const char* p = text + 1;
    if (*p == '#' && c != 'E' && c != 'B') {
      ++semitone;
      ++p;
    } else if (*p == 'b' && c != 'C' && c != 'F') {
      --semitone;
      ++p;
    }
    int octave = 0;
    if (!scanDecimal(p, octave)) return -1;
    // Octaves far outside the keyboard are out of range either way; bounding them keeps
    // the product from overflowing.
    if (octave > 11) return -1;
    if (octave < -11) octave = -11;
    note = semitone + 12 * octave;
  } else {
    // A bare number has no octave form, so a negative one is rejected here.
    if (!scanDecimal(text, note) || note < 0) return -1;
  }
  return note > 127 ? -1 : note;
}

}  // namespace morvo
