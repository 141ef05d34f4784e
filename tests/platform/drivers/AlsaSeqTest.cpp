// The MIDI driver on the ALSA sequencer. Decoding needs no device; the ports do, and that
// test says why it was skipped where the machine has no sequencer.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi/AlsaSeqMidi.h"
#include "platform/midi/MidiDriver.h"
#include "platform/os/MessageBox.h"
#include "tests/platform/drivers/DriverTestSupport.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

// Each case builds a sequencer event and checks the packed short messages decodeSequencerEvent
// returns: status in the low byte, then each data byte above it. For example, note on channel 2,
// key 60, velocity 100 gives 0x90|2 = 0x92, 0x3C and 0x64, so 0x643C92.
TEST(AlsaSequencer, EventsDecodeToShortMessages) {
  snd_midi_event_t* parser = nullptr;
  ASSERT_EQ(0, snd_midi_event_new(64, &parser));
  // Running status is turned off, so every message keeps its own status byte, even when two in a
  // row share one.
  snd_midi_event_no_status(parser, 1);
  unsigned char sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  struct Case {
    const char* what;
    void (*make)(snd_seq_event_t&, unsigned char*);
    // Expected words in order; an empty list means the event yields no short message, as with
    // sysex and a port leaving.
    std::vector<uint32_t> messages;
  };
  // clang-format off
  const Case cases[] = {
      {"note on",   [](snd_seq_event_t& e, unsigned char*) { snd_seq_ev_set_noteon(&e, 2, 60, 100); },  {0x643C92}},
      {"note off",  [](snd_seq_event_t& e, unsigned char*) { snd_seq_ev_set_noteoff(&e, 1, 60, 0); },   {0x003C81}},
      {"velocity 0 stays a note on",
                    [](snd_seq_event_t& e, unsigned char*) { snd_seq_ev_set_noteon(&e, 0, 61, 0); },    {0x003D90}},
      {"pressure",  [](snd_seq_event_t& e, unsigned char*) { snd_seq_ev_set_keypress(&e, 5, 60, 30); }, {0x1E3CA5}},
      {"control",   [](snd_seq_event_t& e, unsigned char*) { snd_seq_ev_set_controller(&e, 0, 7, 100); }, {0x6407B0}},
      {"program",   [](snd_seq_event_t& e, unsigned char*) { snd_seq_ev_set_pgmchange(&e, 3, 5); },     {0x05C3}},
      {"channel pressure",
                    [](snd_seq_event_t& e, unsigned char*) { snd_seq_ev_set_chanpress(&e, 4, 90); },    {0x5AD4}},
      {"bend centre", [](snd_seq_event_t& e, unsigned char*) { snd_seq_ev_set_pitchbend(&e, 0, 0); },   {0x4000E0}},
      {"bend down", [](snd_seq_event_t& e, unsigned char*) { snd_seq_ev_set_pitchbend(&e, 15, -8192); }, {0x0000EF}},
      {"14-bit control", [](snd_seq_event_t& e, unsigned char*) {
          // A 14-bit value is split into two 7-bit controls: 0x1234 >> 7 = 0x24 on controller 7,
          // and 0x1234 & 0x7F = 0x34 on controller 7 + 32 = 0x27.
          e.type = SND_SEQ_EVENT_CONTROL14;
          e.data.control.channel = 0;
          e.data.control.param = 7;
          e.data.control.value = 0x1234;
        }, {0x2407B0, 0x3427B0}},
      {"clock",     [](snd_seq_event_t& e, unsigned char*) { e.type = SND_SEQ_EVENT_CLOCK; },           {0xF8}},
      {"sysex",     [](snd_seq_event_t& e, unsigned char* d) { snd_seq_ev_set_sysex(&e, 6, d); },        {}},
      {"port gone", [](snd_seq_event_t& e, unsigned char*) { e.type = SND_SEQ_EVENT_PORT_EXIT; },       {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    snd_seq_event_t event;
    // Clearing before every case keeps fields set by the previous case out of this event.
    snd_seq_ev_clear(&event);
    c.make(event, sysex);
    uint32_t messages[4] = {};
    // Room for four words is passed as the limit; the 14-bit case needs two of them.
    const int n = decodeSequencerEvent(parser, event, messages, 4);
    // A zero or negative count is read as no messages, so a failed decode compares as an empty
    // list.
    EXPECT_EQ(c.messages, std::vector<uint32_t>(messages, messages + (n > 0 ? n : 0)));
  }
  snd_midi_event_free(parser);
}

// Position of the first device whose name matches exactly, or -1 when none does.
int32_t indexOf(const std::vector<MidiDevice>& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

TEST(AlsaSequencer, NotesInControlChangesOutAndAPortThatGoesAway) {
  if (!std::filesystem::exists("/dev/snd/seq")) {
    GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is missing)";
  }
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scope(boxes);
  snd_seq_t* keyboard = nullptr;
  // Non-blocking, so reading the sink's events below returns at once when nothing has arrived and
  // the wait can poll again.
  ASSERT_EQ(0, snd_seq_open(&keyboard, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK));
  snd_seq_set_client_name(keyboard, "Morvo test keyboard");
  // The driver subscribes to the readable port as its input and writes to the writable sink as its
  // output.
  const int keys = snd_seq_create_simple_port(
      keyboard, "keys", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, SND_SEQ_PORT_TYPE_MIDI_GENERIC);
  const int sink = snd_seq_create_simple_port(
      keyboard, "sink", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, SND_SEQ_PORT_TYPE_MIDI_GENERIC);
  ASSERT_GE(keys, 0);
  ASSERT_GE(sink, 0);
  const int32_t in = indexOf(MidiDriver::inputDevices(), "Morvo test keyboard: keys");
  const int32_t out = indexOf(MidiDriver::outputDevices(), "Morvo test keyboard: sink");
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);

  // Channel 5 is the one the control change must carry; 2205 frames are 50 ms at 44100 Hz.
  MidiDriver midi(in, out, -1, 5, 44100, 2205);
  ASSERT_TRUE(midi.inputOpen());
  ASSERT_TRUE(midi.outputOpen());
  EXPECT_TRUE(boxes.entries().empty());
  // The driver's own sequencer client must not be listed as an input it could open.
  EXPECT_EQ(-1, indexOf(MidiDriver::inputDevices(), std::string(kSequencerClientName) + ": MIDI out"));

  {
    std::lock_guard<std::mutex> lock(midi.queueLock());
    // Starts a fresh block under the queue lock, so the note below is waited for as the block's
    // only event.
    midi.swapQueues();
  }
  snd_seq_event_t note;
  snd_seq_ev_clear(&note);
  snd_seq_ev_set_source(&note, keys);
  snd_seq_ev_set_subs(&note);
  // Delivered at once to the port's subscribers, with no sequencer queue scheduling it.
  snd_seq_ev_set_direct(&note);
  snd_seq_ev_set_noteon(&note, 3, 60, 100);
  ASSERT_GE(snd_seq_event_output_direct(keyboard, &note), 0);
  test::waitUntil("the note", [&] {
    std::lock_guard<std::mutex> lock(midi.queueLock());
    return midi.current()->numEvents == 1;
  });
  // Read only after the note is in the queue, so it bounds from above when the note arrived.
  const int64_t seen = midi.nowMs();
  {
    std::lock_guard<std::mutex> lock(midi.queueLock());
    const VstMidiEvent& e = midi.current()->storage[0];
    EXPECT_EQ(static_cast<char>(0x93), e.midiData[0]);
    EXPECT_EQ(60, e.midiData[1]);
    EXPECT_EQ(100, e.midiData[2]);
    // Stamped by the sequencer when it delivered the note: after the block began and before
    // the note was seen here (44 frames a millisecond, the last frame for a late one).
    const int64_t seenAfterMs = seen - midi.current()->blockStartMs;
    EXPECT_GE(e.deltaFrames, 1);
    // For a note seen 10 ms into the block the bound is (10 + 1) * 44 = 484 frames, capped at
    // 2204, the last frame of a 2205-frame block.
    EXPECT_LE(e.deltaFrames, std::min<int64_t>((seenAfterMs + 1) * 44, 2204));
  }

  midi.sendControlChange(7, 100);
  snd_seq_event_t* heard = nullptr;
  test::waitUntil("the control change", [&] {
    heard = nullptr;
    // Events of other types are read and passed over until a controller turns up.
    return snd_seq_event_input(keyboard, &heard) >= 0 && heard && heard->type == SND_SEQ_EVENT_CONTROLLER;
  });
  EXPECT_EQ(5, heard->data.control.channel);
  EXPECT_EQ(7u, heard->data.control.param);
  EXPECT_EQ(100, heard->data.control.value);

  // Removing the port acts as the keyboard being unplugged; the driver must notice and name it.
  snd_seq_delete_simple_port(keyboard, keys);
  test::waitUntil("the lost port", [&] { return midi.deviceLost(); });
  EXPECT_EQ("The MIDI input \"Morvo test keyboard: keys\" disappeared", midi.failure());
  // The driver is closed before the test's own sequencer client is.
  midi.close();
  snd_seq_close(keyboard);
}

}  // namespace
}  // namespace morvo
