#pragma once
// Value display functions of the parameters: each turns a normalised value into the short
// text the host and the editor show. All arithmetic is single precision, so the digits are
// the same wherever the text is made.
//
// The buffer must hold at least kDisplayTextSize bytes; the text is zero-terminated and at
// most three characters plus a sign. Values outside 0..1 (and NaN) are shown as the nearest
// end of the range, which keeps every text inside the buffer.
//
// Threads: any. Locks: none. They read no state.
namespace morvo {

inline constexpr int kDisplayTextSize = 8;

using DisplayFunction = void (*)(float value, char* text);

void displayPercent(float value, char* text);       // "000".."100"
void displayPercentOrOff(float value, char* text);  // "OFF" for 0, else as displayPercent
void displayOnOff(float value, char* text);         // "ON" from 0.5, else "OFF"
void displayBipolar(float value, char* text);       // "-99".."+0".."+99"
void displayCoarse(float value, char* text);        // "-48".."+48" semitones
void displayVoices(float value, char* text);        // "01".."32"
void displaySteps(float value, char* text);         // "00".."16"
void displayPitchMod(float value, char* text);      // "OFF", "001".."096" semitones
void displayNoteName(float value, char* text);      // note 0..96, "C4" at 0.5
void displayPhaseMod(float value, char* text);      // "RND" above 0.99, else percent of 0..0.99
void displayFmScaling(float value, char* text);     // "DX7" for exactly 1.0, else "LIN"
void displayBendRange(float value, char* text);     // "00".."12" semitones

}  // namespace morvo
