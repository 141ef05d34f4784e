#pragma once
// MIDI events as a host hands them to the plug-in.
#include <cstdint>

#include "platform/vst2/Vst2Types.h"

namespace morvo::test {

inline VstMidiEvent midiEvent(uint8_t status, uint8_t data1, uint8_t data2) {
  VstMidiEvent e{};
  e.type = vst::kVstMidiType;
  e.byteSize = sizeof e;
  e.midiData[0] = static_cast<char>(status);
  e.midiData[1] = static_cast<char>(data1);
  e.midiData[2] = static_cast<char>(data2);
  return e;
}

// A list of the one event, which must outlive it.
inline VstEvents listOf(VstMidiEvent& e) {
  VstEvents list{};
  list.numEvents = 1;
  vst::eventAt(list, 0) = reinterpret_cast<VstEvent*>(&e);
  return list;
}

}  // namespace morvo::test
