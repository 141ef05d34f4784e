#pragma once
// The MIDI driver's JACK ports: "midi_in", connected from the chosen source, and "midi_out",
// connected to the chosen destination, on the process's shared JACK client.
//
// While the audio driver renders on the same client, input events go into the queue block by
// block at their own frames (see JackSession). Otherwise each is stamped with the time its
// cycle was read plus its frame in the period: JACK's own frame clock runs up to a period (and
// in a late cycle more) behind, which would date events before the block that takes them and
// so move them to its end; this way they keep their spacing and are never early. Control changes are written
// in the cycle after they were sent, or, when sent while a block renders, in that same cycle at the block's
// first frame.
//
// Threads: open, start and close: the window thread; the cycle calls: the JACK process
// thread. Locks: none of its own on the process thread.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/JackSession.h"
#include "platform/midi/MidiDriver.h"

namespace morvo {

class JackMidi : private JackSession::MidiPart {
 public:
  JackMidi(MidiDriver& driver, ControlChangeQueue& outgoing);
  ~JackMidi() override;
  JackMidi(const JackMidi&) = delete;
  JackMidi& operator=(const JackMidi&) = delete;

  // Appends the JACK MIDI ports of other clients we can read from (readable) or write to.
  static void listPorts(bool readable, std::vector<MidiDevice>& out);

  bool openInput(const MidiDevice& source);
  bool startInput();
  bool openOutput(const MidiDevice& destination);
  // Ends the part in the cycles; the driver stops taking input before.
  void close();

  bool lost() const;
  // Any thread: the JACK server went away (the ports with it).
  bool serverLost() const { return session_ && session_->lost(); }
  std::string failure() const;

 private:
  bool attach();
  void deliver(const jack_midi_event_t& event, bool atFrames, jack_nframes_t start);
  void beginCycle(jack_nframes_t frames) override;
  void queueInput(jack_nframes_t start, jack_nframes_t count, bool atFrames) override;
  void endCycle(jack_nframes_t frames) override;
  void portGone(const char* name) override;

  MidiDriver& driver_;
  ControlChangeQueue& outgoing_;
  std::shared_ptr<JackSession> session_;
  jack_port_t* in_ = nullptr;
  jack_port_t* out_ = nullptr;
  std::string source_;
  std::string destination_;
  std::string sourceName_;
  std::string destinationName_;
  bool attached_ = false;

  // Process thread only: this cycle's input.
  void* inBuffer_ = nullptr;
  uint32_t inCount_ = 0;
  uint32_t inNext_ = 0;
  int64_t cycleUs_ = 0;  // when the cycle read its input, in µs of the driver's clock

  std::atomic<bool> inputGone_{false};
  std::atomic<bool> outputGone_{false};
};

}  // namespace morvo
