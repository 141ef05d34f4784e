/*
 * Runs one ALSA sequencer client with an input port stamped by a private queue and an output port,
 * served by a single thread. That thread polls the sequencer and an eventfd. It hands each
 * incoming event to the driver as packed short messages with a driver-clock time in milliseconds,
 * and it sends out the shared control change queue. The client id sits in a process-wide atomic so
 * port listings skip it. Ports that vanish are found by periodic lookup and reported once.
 */
#include "platform/midi/AlsaSeqMidi.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace morvo {
namespace {

// How often the thread looks for control changes sent without a wake (from the audio thread).
constexpr int kLookMs = 10;
// Looks between two checks that the source and destination still exist.
constexpr int kLooksPerCheck = 50;

// Our own client while a driver has it open, left out of the device lists.
std::atomic<int> ownClient{-1};

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Installs the no-op error handler once per process, so library error messages are discarded.
void silenceLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(quietAlsa); });
}

// Program change (0xCn) and channel pressure (0xDn) carry one data byte and other channel messages
// two; any system status counts as one byte.
int messageLength(uint8_t status) {
  if (status >= 0xF0) return 1;
  const uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

}  // namespace

// Cutting the decoded bytes at each status byte works because openInput turns running status off,
// so every message repeats its status; for example 90 3C 64 becomes 0x643C90. A data byte where a
// status should be, a truncated message or a system status ends the loop, and a negative decode
// result yields 0.
int decodeSequencerEvent(snd_midi_event_t* parser, const snd_seq_event_t& event, uint32_t* messages,
                         int max) {
  if (!parser || max <= 0 || snd_seq_ev_is_variable(&event)) return 0;  // sysex and other long data
  unsigned char bytes[16];
  snd_seq_event_t copy = event;  // the decoder takes a non-const event
  const long length = snd_midi_event_decode(parser, bytes, sizeof bytes, &copy);
  int count = 0;
  for (long i = 0; i < length && count < max;) {
    const uint8_t status = bytes[i];
    if (status < 0x80) break;
    const int size = messageLength(status);
    if (i + size > length) break;
    uint32_t message = status;
    if (size > 1) message |= uint32_t{bytes[i + 1]} << 8;
    if (size > 2) message |= uint32_t{bytes[i + 2]} << 16;
    messages[count++] = message;
    if (status >= 0xF0) break;
    i += size;
  }
  return count;
}

// If the eventfd can't be made, wakeFd_ stays negative and startThread refuses to start.
AlsaSeqMidi::AlsaSeqMidi(MidiDriver& driver, ControlChangeQueue& outgoing)
    : driver_(driver), outgoing_(outgoing), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  silenceLibrary();
}

AlsaSeqMidi::~AlsaSeqMidi() {
  close();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Uses a short-lived client of its own, so listing works without an open instance. A port needs
// both the direct and the subscription capability of the chosen direction and must not be marked
// no-export. The system client, this client and an open instance's client are skipped.
void AlsaSeqMidi::listPorts(bool readable, std::vector<MidiDevice>& out) {
  silenceLibrary();
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return;
  const unsigned need = readable ? (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)
                                 : (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
  const int self = snd_seq_client_id(seq);
  snd_seq_client_info_t* client = nullptr;
  snd_seq_port_info_t* port = nullptr;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    if (id == SND_SEQ_CLIENT_SYSTEM || id == self || id == ownClient.load()) continue;
    snd_seq_port_info_set_client(port, id);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      const unsigned caps = snd_seq_port_info_get_capability(port);
      if ((caps & need) != need || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
      MidiDevice device;
      device.name =
          std::string(snd_seq_client_info_get_name(client)) + ": " + snd_seq_port_info_get_name(port);
      device.kind = MidiPortKind::Sequencer;
      device.client = id;
      device.port = snd_seq_port_info_get_port(port);
      out.push_back(std::move(device));
    }
  }
  snd_seq_close(seq);
}

// Both directions share one client; its id is published so listings skip it.
bool AlsaSeqMidi::openClient() {
  if (seq_) return true;
  if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
    seq_ = nullptr;
    return false;
  }
  snd_seq_set_client_name(seq_, kSequencerClientName);
  ownClient.store(snd_seq_client_id(seq_));
  return true;
}

// The queue only timestamps arriving events; the source is just recorded here and subscribed in
// startInput.
bool AlsaSeqMidi::openInput(const MidiDevice& source) {
  if (!openClient()) return false;
  queue_ = snd_seq_alloc_named_queue(seq_, kSequencerClientName);
  if (queue_ < 0) return false;
  snd_seq_port_info_t* info = nullptr;
  snd_seq_port_info_alloca(&info);
  snd_seq_port_info_set_name(info, "MIDI in");
  snd_seq_port_info_set_capability(info, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
  snd_seq_port_info_set_type(info, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  // The sequencer stamps each event with our queue's real time as it is delivered.
  snd_seq_port_info_set_timestamping(info, 1);
  snd_seq_port_info_set_timestamp_real(info, 1);
  snd_seq_port_info_set_timestamp_queue(info, queue_);
  if (snd_seq_create_port(seq_, info) < 0) return false;
  inPort_ = snd_seq_port_info_get_port(info);
  if (snd_midi_event_new(64, &parser_) < 0) {
    parser_ = nullptr;
    return false;
  }
  // Running status is off, because decodeSequencerEvent relies on a status byte before every
  // message.
  snd_midi_event_no_status(parser_, 1);
  source_ = source;
  return true;
}

// Reads the started queue's clock and the driver's clock together to fix the offset. A queue at 2
// us and a driver at 5,000,000 us give 4,999,998, so an event stamped 1.5 s maps to 6,499,998 us.
// The offset is set before the thread is created, which makes it visible there without atomics.
bool AlsaSeqMidi::startInput() {
  if (!seq_ || inPort_ < 0) return false;
  if (snd_seq_start_queue(seq_, queue_, nullptr) < 0 || snd_seq_drain_output(seq_) < 0) return false;
  snd_seq_queue_status_t* status = nullptr;
  snd_seq_queue_status_alloca(&status);
  if (snd_seq_get_queue_status(seq_, queue_, status) < 0) return false;
  const snd_seq_real_time_t* real = snd_seq_queue_status_get_real_time(status);
  const int64_t queueUs = int64_t{real->tv_sec} * 1000000 + real->tv_nsec / 1000;
  const int64_t driverUs = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - driver_.timeBase())
                               .count();
  queueOffsetUs_ = driverUs - queueUs;
  if (snd_seq_connect_from(seq_, inPort_, source_.client, source_.port) < 0) return false;
  return startThread();
}

bool AlsaSeqMidi::openOutput(const MidiDevice& destination) {
  if (!openClient()) return false;
  outPort_ = snd_seq_create_simple_port(seq_, "MIDI out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (outPort_ < 0) return false;
  if (snd_seq_connect_to(seq_, outPort_, destination.client, destination.port) < 0) {
    snd_seq_delete_simple_port(seq_, outPort_);
    outPort_ = -1;
    return false;
  }
  destination_ = destination;
  return startThread();
}

// One thread serves both directions, so a second open doesn't start another.
bool AlsaSeqMidi::startThread() {
  if (thread_.joinable()) return true;
  if (wakeFd_ < 0) return false;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// Makes the thread's poll return now; a failed write only delays output until the next look.
void AlsaSeqMidi::wake() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void AlsaSeqMidi::stop() {
  if (!thread_.joinable()) return;
  // The thread never waits longer than one look, so the join is short.
  stopping_.store(true);
  wake();
  thread_.join();
}

// The shared id is cleared only if it still names this client, so another instance's id survives.
void AlsaSeqMidi::close() {
  stop();
  if (seq_) {
    int expected = snd_seq_client_id(seq_);
    ownClient.compare_exchange_strong(expected, -1);
    snd_seq_close(seq_);  // ports, subscriptions and the queue go with the client
    seq_ = nullptr;
  }
  if (parser_) snd_midi_event_free(parser_);
  parser_ = nullptr;
  inPort_ = outPort_ = queue_ = -1;
}

std::string AlsaSeqMidi::failure() const {
  std::string text;
  if (inputLost_.load(std::memory_order_acquire)) text = inputFailure_;
  if (outputLost_.load(std::memory_order_acquire)) {
    if (!text.empty()) text += '\n';
    text += outputFailure_;
  }
  return text;
}

// Only the first loss per port is recorded. Both buffers have one size, so either is bounded by
// sizeof inputFailure_. The release store publishes the text to failure and lost.
void AlsaSeqMidi::fail(bool input, const std::string& port) {
  std::atomic<bool>& flag = input ? inputLost_ : outputLost_;
  if (flag.load()) return;
  char* text = input ? inputFailure_ : outputFailure_;
  std::snprintf(text, sizeof inputFailure_, "The MIDI %s \"%s\" disappeared", input ? "input" : "output",
                port.c_str());
  flag.store(true, std::memory_order_release);
}

// Unstamped events take the driver's current time. Otherwise the offset is added and microseconds
// are rounded down, also below zero: -1500 gives -2499 / 1000 = -2, not -1.
int64_t AlsaSeqMidi::stampMs(const snd_seq_event_t& event) const {
  if ((event.flags & SND_SEQ_TIME_STAMP_MASK) != SND_SEQ_TIME_STAMP_REAL) return driver_.nowMs();
  const int64_t us =
      int64_t{event.time.time.tv_sec} * 1000000 + event.time.time.tv_nsec / 1000 + queueOffsetUs_;
  return us >= 0 ? us / 1000 : (us - 999) / 1000;
}

// Sequencer descriptors come first, present only with an input port, and the eventfd comes last.
// Each pass waits at most kLookMs, resets the eventfd counter by reading it and serves both
// directions. Ports are checked every kLooksPerCheck passes, about every 500 ms, and sooner when
// wakes are frequent.
void AlsaSeqMidi::run() {
  const int count = inPort_ >= 0 ? snd_seq_poll_descriptors_count(seq_, POLLIN) : 0;
  std::vector<pollfd> fds(static_cast<size_t>(count > 0 ? count : 0) + 1);
  if (count > 0) snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(count), POLLIN);
  fds.back() = pollfd{wakeFd_, POLLIN, 0};
  int looks = 0;
  while (!stopping_.load()) {
    for (pollfd& f : fds) f.revents = 0;
    ::poll(fds.data(), fds.size(), kLookMs);
    if (fds.back().revents) {
      uint64_t drained = 0;
      [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &drained, sizeof drained);
    }
    if (stopping_.load()) break;
    if (inPort_ >= 0) readInput();
    if (outPort_ >= 0) sendOutput();
    if (++looks >= kLooksPerCheck) {
      looks = 0;
      checkPorts();
    }
  }
}

// Reads until the nonblocking client has nothing left and returns a negative code; every message
// of one event shares its stamp.
void AlsaSeqMidi::readInput() {
  for (;;) {
    snd_seq_event_t* event = nullptr;
    const int rc = snd_seq_event_input(seq_, &event);
    if (rc == -ENOSPC) continue;  // the input pool overran: what was lost is lost, go on
    if (rc < 0 || !event) return;
    uint32_t messages[4];
    const int n = decodeSequencerEvent(parser_, *event, messages, 4);
    if (n > 0) {
      const int64_t stamp = stampMs(*event);
      for (int i = 0; i < n; ++i) driver_.onMidiInput(messages[i], stamp);
    }
  }
}

// Each item goes out as a controller event on the low nibble of its status, directly to the output
// port's subscribers; the frame is not used. For example, 0x4007B2 is channel 2, controller 7,
// value 64.
void AlsaSeqMidi::sendOutput() {
  ControlChangeQueue::Item item{};
  while (outgoing_.pop(item)) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_source(&event, outPort_);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    snd_seq_ev_set_controller(&event, item.message & 0x0F, (item.message >> 8) & 0x7F,
                              (item.message >> 16) & 0x7F);
    snd_seq_event_output_direct(seq_, &event);  // a full pool drops it, as a full queue would
  }
}

// Looking up the remembered client and port fails once that port no longer exists.
void AlsaSeqMidi::checkPorts() {
  snd_seq_port_info_t* info = nullptr;
  snd_seq_port_info_alloca(&info);
  if (inPort_ >= 0 && snd_seq_get_any_port_info(seq_, source_.client, source_.port, info) < 0) {
    fail(true, source_.name);
  }
  if (outPort_ >= 0 && snd_seq_get_any_port_info(seq_, destination_.client, destination_.port, info) < 0) {
    fail(false, destination_.name);
  }
}

}  // namespace morvo
