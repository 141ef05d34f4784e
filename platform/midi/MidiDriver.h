#pragma once
// The standalone program's MIDI: one input port whose channel messages are collected, each
// with its frame inside the coming audio block, for the synthesizer; and one output port for
// the control changes the synthesizer's MIDI out produces.
//
// Input collects into two queues, each laid out as a VstEvents list with its own storage: the
// input thread fills one while the synthesizer reads the other, and at every audio block the
// render thread hands the filled queue over and swaps them under queueLock:
//
//   driver.setBlockFrames(frames);
//   { std::lock_guard<std::mutex> lock(driver.queueLock());
//     synth.processEvents(driver.current()->list());
//     driver.swapQueues(); }
//   // ...and only then render the block under the engine lock.
//
// Ports are those of inputDevices() and outputDevices(): ALSA sequencer ports first, then
// JACK MIDI ports while a JACK server runs. A sequencer event's frame comes from its time
// stamp on our sequencer queue; a JACK event read in the cycle that also renders the audio
// keeps its own frame exactly; other JACK events (the audio plays elsewhere) are stamped from
// their frame in the cycle.
//
// Channels outside -1..15 read as 0. The input and the output are chosen apart: either opens
// without the other. An input that cannot be opened is left out silently; one that cannot be
// started gives "midiInStart failed"; an output that cannot be opened gives "midiOutOpen
// failed". The driver shows no box itself: its owner shows openFailures (caption "Error")
// where the user sees them. A port that goes away while open is reported by deviceLost and
// failure, which names every port that went.
//
// Threads: construction, stop, close, destruction and the device lists: the window thread.
// onMidiInput and queueEvent: the input's thread (sequencer thread or JACK process thread).
// swapQueues, current, setBlockFrames: the render thread (swapQueues and current under
// queueLock). sendControlChange: any thread, no lock. Locks: queueLock, held only for one
// queue write or one hand-over; never held together with the engine lock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi/ControlChangeQueue.h"
#include "platform/vst2/Vst2Types.h"

namespace morvo {

class AlsaSeqMidi;
class JackMidi;

inline constexpr int32_t kMidiQueueSize = 16384;

// One queue: a VstEvents list of up to 16384 events with the storage they point into.
struct MidiEventQueue {
  int32_t numEvents = 0;
  intptr_t reserved = 0;
  VstEvent* events[kMidiQueueSize] = {};
  VstMidiEvent storage[kMidiQueueSize] = {};
  // When the block this queue collects for began, in ms since the driver opened.
  int64_t blockStartMs = 0;

  VstEvents* list() { return reinterpret_cast<VstEvents*>(this); }
};

enum class MidiPortKind { Sequencer, Jack };

struct MidiDevice {
  std::string name;  // "client: port" (sequencer) or "JACK: client:port"
  MidiPortKind kind = MidiPortKind::Sequencer;
  int client = -1;  // sequencer address
  int port = -1;
  std::string jackPort;  // JACK port name
};

// The frame of an event stamped stampMs in a block that began at blockStartMs: 1..blockFrames-1
// as computed, 0 as 1, anything else (late, or early) as blockFrames - 1.
int32_t midiDeltaFrames(int64_t stampMs, int64_t blockStartMs, int32_t samplesPerMs, uint32_t blockFrames);

class MidiDriver {
 public:
  // Window thread. Opens input device midiInDevice and output device midiOutDevice of the
  // device lists (an index outside its list opens nothing). An output that does not open is a
  // failure beside a listed input, or when its index is 0 or more.
  MidiDriver(int32_t midiInDevice, int32_t midiOutDevice, int32_t inputChannel, int32_t outputChannel,
             uint32_t sampleRate, uint32_t blockFrames);
  // Window thread. Opens the input and output of those names (MidiDevice::name; "" or a name
  // not listed opens nothing). An output that does not open is a failure only when one was
  // chosen (outputChosen).
  MidiDriver(const std::string& midiIn, const std::string& midiOut, bool outputChosen, int32_t inputChannel,
             int32_t outputChannel, uint32_t sampleRate, uint32_t blockFrames);
  ~MidiDriver();
  MidiDriver(const MidiDriver&) = delete;
  MidiDriver& operator=(const MidiDriver&) = delete;

  // Window thread. The devices in list order.
  static std::vector<MidiDevice> inputDevices();
  static std::vector<MidiDevice> outputDevices();

  // Input thread. A short message (status | data 1 << 8 | data 2 << 16) stamped stampMs (ms
  // since the driver opened): queued unless outside the input channel or not a channel message.
  void onMidiInput(uint32_t message, int64_t stampMs);
  // Input thread. The same, at a frame of the coming block already known.
  void queueEvent(uint32_t message, int32_t deltaFrames);

  // Render thread, under queueLock, after handing current() over: the other queue starts
  // collecting for the next block.
  void swapQueues();
  MidiEventQueue* current() { return current_; }
  std::mutex& queueLock() { return queueLock_; }
  // Render thread. Frames of the block being rendered.
  void setBlockFrames(uint32_t frames) { blockFrames_.store(frames, std::memory_order_relaxed); }
  // Window thread, while no block renders: the rate the audio now plays at.
  void setSampleRate(uint32_t sampleRate) {
    samplesPerMs_.store(static_cast<int32_t>(sampleRate / 1000u), std::memory_order_relaxed);
  }

  // Any thread. Sends controller and value on the output channel; nothing without an output
  // port, for output channel -1, or for data outside 0..127.
  void sendControlChange(int32_t controller, int32_t value);

  // Window thread. stop: no more input is taken. close: the ports are closed as well.
  void stop();
  void close();

  // Any thread.
  int32_t inputChannel() const { return inputChannel_; }
  int32_t outputChannel() const { return outputChannel_; }
  bool inputOpen() const { return inputOpen_.load(); }
  bool outputOpen() const { return outputOpen_.load(); }
  bool deviceLost() const;
  // Whether the JACK server that its JACK ports were on went away.
  bool jackServerLost() const;
  // What went away, one line a port ("" while all is well).
  std::string failure() const;
  // Window thread. What failed in opening the ports ("midiInStart failed", "midiOutOpen
  // failed"), for the owner to show.
  const std::vector<std::string>& openFailures() const { return openFailures_; }

  // Any thread. Milliseconds since the driver opened, the clock of the time stamps.
  int64_t nowMs() const;
  std::chrono::steady_clock::time_point timeBase() const { return timeBase_; }

 private:
  MidiDriver(int32_t inputChannel, int32_t outputChannel, uint32_t sampleRate, uint32_t blockFrames);
  void open(const MidiDevice* input, const MidiDevice* output, bool outputWanted);
  bool openInput(const MidiDevice& device);
  bool startInput(const MidiDevice& device);
  bool openOutput(const MidiDevice& device);
  void append(uint32_t message, int32_t deltaFrames);
  bool accepts(uint32_t message) const;

  const int32_t inputChannel_;
  const int32_t outputChannel_;
  std::atomic<int32_t> samplesPerMs_;
  const std::chrono::steady_clock::time_point timeBase_;
  std::atomic<uint32_t> blockFrames_;

  std::mutex queueLock_;
  std::unique_ptr<MidiEventQueue[]> queues_;
  int fillIndex_ = 0;
  MidiEventQueue* current_ = nullptr;

  ControlChangeQueue outgoing_;
  std::unique_ptr<AlsaSeqMidi> sequencer_;
  std::unique_ptr<JackMidi> jack_;
  MidiPortKind outputKind_ = MidiPortKind::Sequencer;
  std::atomic<bool> inputOpen_{false};
  std::atomic<bool> outputOpen_{false};
  std::atomic<bool> taking_{true};
  std::vector<std::string> openFailures_;
};

}  // namespace morvo
