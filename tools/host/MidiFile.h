#pragma once
// Standard MIDI file reading for the test host: every channel message of every track, with
// its time in seconds after the tempo map.
#include <cstdint>
#include <string>
#include <vector>

namespace morvo::host {

struct TimedMidi {
  double seconds;
  uint8_t bytes[3];
};

// False with a reason in error when the file is not a readable standard MIDI file.
bool readMidiFile(const std::string& path, std::vector<TimedMidi>& out, std::string& error);
bool parseMidiBytes(const std::vector<uint8_t>& data, std::vector<TimedMidi>& out, std::string& error);

}  // namespace morvo::host
