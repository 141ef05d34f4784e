#include "patch/ParameterDisplay.h"

#include "patch/NoteName.h"

#include <cstdio>
#include <cstring>

namespace morvo {
namespace {

// Stored values are not limited to 0..1 (hosts and files may give anything); the texts are.
float clampUnit(float value) {
  if (!(value >= 0.0f)) return 0.0f;  // NaN too
  return value > 1.0f ? 1.0f : value;
}

// Truncation toward zero of a float that clampUnit has bounded.
int trunc(float x) { return static_cast<int>(x); }

void put(char* text, const char* s) { std::snprintf(text, kDisplayTextSize, "%s", s); }
// Every caller's integer has at most three digits; the bound lets the compiler see that too.
void putInt(char* text, const char* format, int n) {
  n = n < -999 ? -999 : (n > 999 ? 999 : n);
  std::snprintf(text, kDisplayTextSize, format, n);
}

int percentOf(float value) { return trunc(clampUnit(value) * 100.0f); }

}  // namespace

void displayPercent(float value, char* text) { putInt(text, "%03d", percentOf(value)); }

void displayPercentOrOff(float value, char* text) {
  const int p = percentOf(value);
  if (p == 0)
    put(text, "OFF");
  else
    putInt(text, "%03d", p);
}

void displayOnOff(float value, char* text) { put(text, value >= 0.5f ? "ON" : "OFF"); }

void displayBipolar(float value, char* text) { putInt(text, "%+02d", trunc(clampUnit(value) * 198.0f) - 99); }

void displayCoarse(float value, char* text) {
  putInt(text, "%+02d", trunc((clampUnit(value) - 0.5f) * 96.0f));
}

void displayVoices(float value, char* text) {
  putInt(text, "%02d", trunc(clampUnit(value) * 31.0f + 0.1f) + 1);
}

void displaySteps(float value, char* text) { putInt(text, "%02d", trunc(clampUnit(value) * 16.0f)); }

void displayPitchMod(float value, char* text) {
  const int semitones = trunc(clampUnit(value) * 96.0f);
  if (semitones == 0)
    put(text, "OFF");
  else
    putInt(text, "%03d", semitones);
}

void displayNoteName(float value, char* text) {
  int note = 48 + trunc((2.0f * clampUnit(value) - 1.0f) * 48.0f);
  note = note < 0 ? 0 : (note > 96 ? 96 : note);
  formatNoteName(note, text, kDisplayTextSize);
}

void displayPhaseMod(float value, char* text) {
  if (value > 0.99f) {
    put(text, "RND");
    return;
  }
  const float stretched = value * 1.010101f;  // rounded to single precision before the percent
  displayPercent(stretched, text);
}

void displayFmScaling(float value, char* text) { put(text, value == 1.0f ? "DX7" : "LIN"); }

void displayBendRange(float value, char* text) {
  putInt(text, "%02d", trunc(clampUnit(value) * 100.0f + 0.1f));
}

}  // namespace morvo
