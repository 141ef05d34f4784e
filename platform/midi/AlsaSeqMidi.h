#pragma once
// The MIDI driver's ALSA sequencer ports: our client "Morvo" with an input port subscribed
// from the chosen source and an output port connected to the chosen destination, and one
// thread that reads the input and sends the waiting control changes.
//
// Input events are time-stamped by the sequencer on our own queue as they arrive, so their
// time does not depend on when the thread gets to read them; the queue's clock is tied to the
// driver's once, when the queue starts. The thread checks every half second that the source
// and destination still exist, and reports one that went away.
//
// Threads: open, start and close calls: the window thread. wake: any thread. The reading
// thread calls MidiDriver::onMidiInput. Locks: none of its own.
#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/MidiDriver.h"

namespace morvo {

inline constexpr const char* kSequencerClientName = "Morvo";

// The short messages a sequencer event stands for (status | data 1 << 8 | data 2 << 16), at
// most max of them (a 14-bit controller or a parameter number gives several); 0 for events
// that are not MIDI messages. System messages come out as their status byte alone.
int decodeSequencerEvent(snd_midi_event_t* parser, const snd_seq_event_t& event, uint32_t* messages, int max);

class AlsaSeqMidi {
 public:
  AlsaSeqMidi(MidiDriver& driver, ControlChangeQueue& outgoing);
  ~AlsaSeqMidi();
  AlsaSeqMidi(const AlsaSeqMidi&) = delete;
  AlsaSeqMidi& operator=(const AlsaSeqMidi&) = delete;

  // Appends the sequencer ports others can be read from (readable) or written to, ours left out.
  static void listPorts(bool readable, std::vector<MidiDevice>& out);

  // Window thread. openInput makes our input port; startInput starts the queue and the thread
  // and subscribes the port to the source; openOutput makes our output port and connects it.
  bool openInput(const MidiDevice& source);
  bool startInput();
  bool openOutput(const MidiDevice& destination);
  // Window thread. Ends the thread; close also closes the client with its ports.
  void stop();
  void close();

  // Any thread but the audio thread: the waiting control changes go out now rather than at the
  // thread's next look.
  void wake();

  bool lost() const {
    return inputLost_.load(std::memory_order_acquire) || outputLost_.load(std::memory_order_acquire);
  }
  // One line for each port that went away.
  std::string failure() const;

 private:
  bool openClient();
  bool startThread();
  void run();
  void readInput();
  void sendOutput();
  void checkPorts();
  void fail(bool input, const std::string& port);
  int64_t stampMs(const snd_seq_event_t& event) const;

  MidiDriver& driver_;
  ControlChangeQueue& outgoing_;
  snd_seq_t* seq_ = nullptr;
  snd_midi_event_t* parser_ = nullptr;
  int inPort_ = -1;
  int outPort_ = -1;
  int queue_ = -1;
  MidiDevice source_;
  MidiDevice destination_;
  // Driver clock minus queue clock, in microseconds.
  int64_t queueOffsetUs_ = 0;
  int wakeFd_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  // Each text is written once, before its flag.
  std::atomic<bool> inputLost_{false};
  std::atomic<bool> outputLost_{false};
  char inputFailure_[256] = {};
  char outputFailure_[256] = {};
};

}  // namespace morvo
