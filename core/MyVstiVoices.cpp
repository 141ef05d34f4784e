// Where the synthesizer meets its voices. Until the voice pool exists the synthesizer is
// silent: notes are ignored and every run renders zeros.
#include <cstring>

#include "core/MyVsti.h"

namespace morvo {

void MyVsti::renderVoices(int32_t samples) {
  if (samples <= 0) return;
  // The outputs were cleared (or hold the host's signal in the accumulating form).
  outputCursor_[0] += samples;
  outputCursor_[1] += samples;
  blockFrame_ += samples;
}

void MyVsti::voiceNoteOn(uint8_t, uint8_t) {}
void MyVsti::voiceNoteOff(uint8_t) {}
void MyVsti::voicesSetPitchBend(float) {}
void MyVsti::voicesSetPolyAftertouch(uint8_t, uint8_t) {}
void MyVsti::voicesSetChannelAftertouch(uint8_t) {}
void MyVsti::voicesAllNotesOff() {}
void MyVsti::voicesReleaseSustained() {}

void MyVsti::resetVoices() {}

void MyVsti::sequencerNoteOn(uint8_t, uint8_t) {}

bool MyVsti::waitForVoicesToFade() { return false; }

int MyVsti::soundingVoiceCount() { return 0; }

}  // namespace morvo
