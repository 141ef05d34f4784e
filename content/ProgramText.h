#pragma once
// The factory programs' readable text form.
//
//   # a comment (whole lines only)
//   program Warm Saw Bass        starts a program: the name, at most 24 characters
//   category Bass/Synth          preset-library category ('/' between levels)
//   Cutoff1 = 0.42               a parameter by its short name, a normalised value 0..1
//   OSC1_SHAPE_ID = Single Cycle\Saw      a text block by its key (names, comments, author)
//   FLT1_MODE = Lowpass -24dB/Oct         a filter mode or effect type by its name or id
//   OSC1_ENV = adsr 0.005 0.4 0.6 0.3     an envelope (see below)
//   OSC1_VS = levels 0.3 1                a scaling curve (see below)
//   AM1_SETTINGS = 0 1           AM sources (oscillators 0..5, AM products 6 and 7)
//   FIXED_PITCH_VALUES = 2:110   fixed pitches, oscillator (1..6):Hz
//
// Envelopes (durations in seconds):
//   adsr A D S R        0 -> 1 over A, to S over D, S held (the sustain loop), to 0 over R
//   ad A D              0 -> 1 over A, back to 0 over D; no loop, so it ignores note-off
//   env L0 d:l d:l ...  from L0, each segment a duration and the level it reaches
//   preset N            the preset shapes (0 attack-decay, 1 all 0.5, 2 all 0, 3 all 1)
// followed by any of: "loop START COUNT" (segments of the sustain loop; env only),
// "level X" (overall level), "curve C" (0.5 straight; the same shape for every segment),
// "velocity V" (share of each segment's time that does not follow velocity, 0..1),
// "sync" (durations in beats at 120 per minute, following the host's tempo).
// Scaling curves (over keys, velocities or pressure 0..127):
//   levels a b ...      points at equal distances      ramp   same as "levels 0 1"
//   flat L              the same level everywhere       preset N
// followed by any of: "curve C", "enabled" (waveshaper curves are in use only then).
//
// Every program starts from the default patch with a rising key-pitch curve (0 -> 1) on all
// six oscillators, so that every oscillator follows the keyboard unless told otherwise. The
// parameters of an effect slot that the text does not name ("FX1-Param1".."FX1-Param6") take
// the defaults of the slot's effect type, wherever in the program the type is set.
#include <memory>
#include <string>
#include <vector>

#include "patch/Patch.h"

namespace morvo::content {

struct FactoryProgram {
  std::string category;
  std::unique_ptr<Patch> patch;
};

// The starting point of every program.
void resetToBase(Patch& patch);

// Applies one setting; false with a message when the key or the value is not understood.
bool applySetting(Patch& patch, const std::string& key, const std::string& value, std::string& error);

// Parses a whole text and appends its programs, each finished with its effects' defaults. False with "line N:
// message" on the first error (programs parsed before it stay appended).
bool parsePrograms(const std::string& text, std::vector<FactoryProgram>& programs, std::string& error);

}  // namespace morvo::content
