/*
 * Connects JACK MIDI ports through a shared JackSession and is driven by its process cycle.
 * beginCycle captures the input buffer and the cycle's start on the driver clock. queueInput hands
 * input events inside a frame range to the driver, and endCycle delivers what is left and writes
 * the waiting control changes to the output buffer. Losses come from portGone for the connected
 * ports and from the session for the server.
 */
#include "platform/midi/JackMidi.h"

#include <algorithm>

namespace morvo {

JackMidi::JackMidi(MidiDriver& driver, ControlChangeQueue& outgoing) : driver_(driver), outgoing_(outgoing) {}

JackMidi::~JackMidi() { close(); }

// A readable device is a JACK output port, one we read from, and a writable device is a JACK input
// port.
void JackMidi::listPorts(bool readable, std::vector<MidiDevice>& out) {
  for (std::string& port :
       JackSession::listPorts(JACK_DEFAULT_MIDI_TYPE, readable ? JackPortIsOutput : JackPortIsInput)) {
    MidiDevice device;
    device.name = "JACK: " + port;
    device.kind = MidiPortKind::Jack;
    device.jackPort = std::move(port);
    out.push_back(std::move(device));
  }
}

bool JackMidi::openInput(const MidiDevice& source) {
  if (!session_) session_ = JackSession::open();
  if (!session_) return false;
  in_ = session_->registerPort("midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
  if (!in_) return false;
  source_ = source.jackPort;
  sourceName_ = source.name;
  return true;
}

bool JackMidi::startInput() {
  if (!in_ || !session_->connect(source_.c_str(), jack_port_name(in_))) return false;
  return attach();
}

bool JackMidi::openOutput(const MidiDevice& destination) {
  if (!session_) session_ = JackSession::open();
  if (!session_) return false;
  out_ = session_->registerPort("midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  if (!out_) return false;
  if (!session_->connect(jack_port_name(out_), destination.jackPort.c_str())) {
    session_->unregisterPort(out_);
    out_ = nullptr;
    return false;
  }
  destination_ = destination.jackPort;
  destinationName_ = destination.name;
  return attach();
}

// Attaches to the session's cycle once, however many directions are opened.
bool JackMidi::attach() {
  if (!attached_) session_->attachMidi(this);
  attached_ = true;
  return true;
}

void JackMidi::close() {
  if (session_) {
    // Disconnected while still attached, so the output is cleared until nobody reads it.
    session_->disconnect(in_);
    session_->disconnect(out_);
    if (attached_) session_->detachMidi(this);
    attached_ = false;
    session_->unregisterPort(in_);
    session_->unregisterPort(out_);
  }
  in_ = out_ = nullptr;
  session_.reset();
}

bool JackMidi::lost() const {
  return inputGone_.load() || outputGone_.load() || (session_ && session_->lost());
}

std::string JackMidi::failure() const {
  if (session_ && session_->lost()) {
    const std::string reason = session_->lostReason();
    return reason.empty() ? "The JACK server stopped" : "The JACK server stopped: " + reason;
  }
  std::string text;
  if (inputGone_.load()) text = "The MIDI input \"" + sourceName_ + "\" disappeared";
  if (outputGone_.load()) {
    if (!text.empty()) text += '\n';
    text += "The MIDI output \"" + destinationName_ + "\" disappeared";
  }
  return text;
}

// Port names are compared in full; a loss counts only while our own port of that direction exists.
void JackMidi::portGone(const char* name) {
  if (in_ && source_ == name) inputGone_.store(true);
  if (out_ && destination_ == name) outputGone_.store(true);
}

// Events not taken by queueInput during the cycle stay pending from inNext_ until endCycle.
void JackMidi::beginCycle(jack_nframes_t frames) {
  inBuffer_ = in_ ? jack_port_get_buffer(in_, frames) : nullptr;
  inCount_ = inBuffer_ ? jack_midi_get_event_count(inBuffer_) : 0;
  inNext_ = 0;
  cycleUs_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                   driver_.timeBase())
                 .count();
}

// With atFrames, the event is queued at its frame relative to start, or 0 if it lies before.
// Otherwise its time is the cycle start plus its frame in microseconds: frame 480 at 48000 Hz adds
// 10,000 us, which is passed on as milliseconds.
void JackMidi::deliver(const jack_midi_event_t& event, bool atFrames, jack_nframes_t start) {
  if (event.size == 0 || !event.buffer) return;
  uint32_t message = event.buffer[0];
  if (event.size > 1) message |= uint32_t{event.buffer[1]} << 8;
  if (event.size > 2) message |= uint32_t{event.buffer[2]} << 16;
  if (atFrames) {
    driver_.queueEvent(message, static_cast<int32_t>(event.time >= start ? event.time - start : 0));
    return;
  }
  const int64_t us = cycleUs_ + int64_t{event.time} * 1000000 / session_->sampleRate();
  driver_.onMidiInput(message, us / 1000);
}

// Delivers pending events that lie before start + count and stops at the first later one, relying
// on JACK's time order; an event that can't be read is skipped.
void JackMidi::queueInput(jack_nframes_t start, jack_nframes_t count, bool atFrames) {
  jack_midi_event_t event;
  while (inNext_ < inCount_) {
    if (jack_midi_event_get(&event, inBuffer_, inNext_) != 0) {
      ++inNext_;
      continue;
    }
    if (event.time >= start + count) return;
    ++inNext_;
    deliver(event, atFrames, start);
  }
}

// Input that the cycle's queueInput calls didn't reach is delivered with a time, not a frame.
void JackMidi::endCycle(jack_nframes_t frames) {
  jack_midi_event_t event;
  for (; inNext_ < inCount_; ++inNext_) {
    if (jack_midi_event_get(&event, inBuffer_, inNext_) == 0) deliver(event, false, 0);
  }
  if (!out_) return;
  void* buffer = jack_port_get_buffer(out_, frames);
  if (!buffer) return;
  // The output buffer is cleared every cycle before writing, as JACK requires.
  jack_midi_clear_buffer(buffer);
  jack_nframes_t last = 0;
  ControlChangeQueue::Item item{};
  while (outgoing_.pop(item)) {
    // Frames 0 and -1 both go to frame 0, a frame past the cycle goes to its last frame, and no
    // item goes before the previous one. With 256 frames, items at 300, 100 and -1 all land at
    // 255.
    jack_nframes_t at = item.frame > 0 ? static_cast<jack_nframes_t>(item.frame) : 0;
    at = std::max(std::min(at, frames - 1), last);  // events go out in time order
    const jack_midi_data_t bytes[3] = {static_cast<jack_midi_data_t>(item.message & 0xFF),
                                       static_cast<jack_midi_data_t>((item.message >> 8) & 0x7F),
                                       static_cast<jack_midi_data_t>((item.message >> 16) & 0x7F)};
    jack_midi_event_write(buffer, at, bytes, 3);  // a full buffer drops it
    last = at;
  }
}

}  // namespace morvo
