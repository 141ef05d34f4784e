#pragma once
// One MIDI channel message as the engine plays it: its frame in the block it was handed over
// for, and its bytes (status, then two data bytes). Whoever feeds the engine turns its own
// events into these at the boundary: the plug-in a host's event list, the standalone program
// its MIDI input.
#include <cstdint>

namespace morvo {

struct MidiEvent {
  int32_t deltaFrames = 0;
  uint8_t data[3] = {};
};

}  // namespace morvo
