/*
 * Connects the program to MIDI ports through an ALSA sequencer part or a JACK part, chosen per
 * device by its kind and created on first use, so one part can hold both the input and the output.
 * The public constructors delegate to the private one, which wires the two event queues, and then
 * call open, which opens the input before the output. Input threads pass messages through accepts
 * and append them under queueLock_ into current_, each with a frame computed against that queue's
 * blockStartMs; the render thread swaps the queues. Control changes go out through outgoing_,
 * which both parts share.
 */
#include "platform/midi/MidiDriver.h"

#include <cstddef>

#include "platform/audio/JackSession.h"
#include "platform/midi/AlsaSeqMidi.h"
#include "platform/midi/JackMidi.h"
#include "platform/os/AudioThread.h"

namespace morvo {

// list() casts a queue to VstEvents, so its leading fields must sit where VstEvents has them.
static_assert(offsetof(MidiEventQueue, numEvents) == offsetof(VstEvents, numEvents));
static_assert(offsetof(MidiEventQueue, reserved) == offsetof(VstEvents, reserved));
static_assert(offsetof(MidiEventQueue, events) == offsetof(VstEvents, events));

namespace {

constexpr int32_t kDefaultChannel = 0;
constexpr int32_t kMidiEventByteSize = 24;  // the event's size after its type and size fields

// -1 is kept: for input it accepts every channel, and for output it sends nothing.
int32_t checkedChannel(int32_t channel) { return channel >= -1 && channel <= 15 ? channel : kDefaultChannel; }

}  // namespace

// Example at 48000 Hz (48 samples a ms) with 512 frames, so last is 511: 5 ms after the block
// start gives 240; 11 ms gives 528, which becomes 511; a negative elapsed time also becomes 511.
int32_t midiDeltaFrames(int64_t stampMs, int64_t blockStartMs, int32_t samplesPerMs, uint32_t blockFrames) {
  const int64_t last = blockFrames > 0 ? int64_t{blockFrames} - 1 : 0;
  const int64_t elapsed = stampMs - blockStartMs;
  // Beyond a block's worth of milliseconds the product could only overflow, never fit.
  if (elapsed < 0 || elapsed > int64_t{blockFrames} + 1) return static_cast<int32_t>(last);
  const int64_t frames = elapsed * samplesPerMs;
  // An event stamped in the block's first millisecond lands on frame 1, or on 0 in a one-frame
  // block.
  if (frames == 0) return static_cast<int32_t>(last >= 1 ? 1 : 0);
  return static_cast<int32_t>(frames >= 1 && frames <= last ? frames : last);
}

// samplesPerMs_ drops the fraction: 44100 Hz gives 44.
MidiDriver::MidiDriver(int32_t inputChannel, int32_t outputChannel, uint32_t sampleRate, uint32_t blockFrames)
    : inputChannel_(checkedChannel(inputChannel)),
      outputChannel_(checkedChannel(outputChannel)),
      samplesPerMs_(static_cast<int32_t>(sampleRate / 1000u)),
      timeBase_(std::chrono::steady_clock::now()),
      blockFrames_(blockFrames),
      queues_(std::make_unique<MidiEventQueue[]>(2)) {
  // Every slot of events points at the storage slot with the same index before any event arrives.
  for (int q = 0; q < 2; ++q) {
    for (int32_t i = 0; i < kMidiQueueSize; ++i) {
      queues_[q].events[i] = reinterpret_cast<VstEvent*>(&queues_[q].storage[i]);
    }
  }
  // The first queue's blockStartMs is 0, the time base, so events before the first swap are timed
  // from construction.
  current_ = &queues_[0];
}

MidiDriver::MidiDriver(int32_t midiInDevice, int32_t midiOutDevice, int32_t inputChannel,
                       int32_t outputChannel, uint32_t sampleRate, uint32_t blockFrames)
    : MidiDriver(inputChannel, outputChannel, sampleRate, blockFrames) {
  const std::vector<MidiDevice> inputs = inputDevices();
  const std::vector<MidiDevice> outputs = outputDevices();
  // A negative index, or one past the list's end, gives nullptr and so opens nothing.
  const auto at = [](const std::vector<MidiDevice>& list, int32_t index) -> const MidiDevice* {
    return index >= 0 && static_cast<size_t>(index) < list.size() ? &list[static_cast<size_t>(index)]
                                                                  : nullptr;
  };
  // Beside an input, as the system's driver does, an output is always tried.
  const MidiDevice* input = at(inputs, midiInDevice);
  // With no input found and midiOutDevice -1, an output that fails to open adds no failure.
  open(input, at(outputs, midiOutDevice), input || midiOutDevice >= 0);
}

MidiDriver::MidiDriver(const std::string& midiIn, const std::string& midiOut, bool outputChosen,
                       int32_t inputChannel, int32_t outputChannel, uint32_t sampleRate, uint32_t blockFrames)
    : MidiDriver(inputChannel, outputChannel, sampleRate, blockFrames) {
  // With duplicate names, the first device listed wins.
  const auto find = [](const std::vector<MidiDevice>& list, const std::string& name) -> const MidiDevice* {
    if (name.empty()) return nullptr;
    for (const MidiDevice& d : list)
      if (d.name == name) return &d;
    return nullptr;
  };
  const std::vector<MidiDevice> inputs = inputDevices();
  const std::vector<MidiDevice> outputs = outputDevices();
  open(find(inputs, midiIn), find(outputs, midiOut), outputChosen);
}

void MidiDriver::open(const MidiDevice* input, const MidiDevice* output, bool outputWanted) {
  // The output is a choice of its own: it opens whether or not an input was chosen or opened.
  if (input) {
    if (!openInput(*input)) {
      // close also runs stop, so taking_ stays false and no input is queued later, even once the
      // output opens.
      close();  // silently: no input (nothing else is open yet)
    } else if (!startInput(*input)) {
      close();
      openFailures_.push_back("midiInStart failed");
    } else {
      inputOpen_.store(true);
    }
  }
  if (!output || !openOutput(*output)) {
    if (outputWanted) openFailures_.push_back("midiOutOpen failed");
    return;
  }
  outputOpen_.store(true);
}

MidiDriver::~MidiDriver() { close(); }

// The index constructor counts across this order: sequencer ports first, then JACK ports.
std::vector<MidiDevice> MidiDriver::inputDevices() {
  std::vector<MidiDevice> list;
  AlsaSeqMidi::listPorts(true, list);
  JackMidi::listPorts(true, list);
  return list;
}

std::vector<MidiDevice> MidiDriver::outputDevices() {
  std::vector<MidiDevice> list;
  AlsaSeqMidi::listPorts(false, list);
  JackMidi::listPorts(false, list);
  return list;
}

bool MidiDriver::openInput(const MidiDevice& device) {
  if (device.kind == MidiPortKind::Jack) {
    if (!jack_) jack_ = std::make_unique<JackMidi>(*this, outgoing_);
    return jack_->openInput(device);
  }
  if (!sequencer_) sequencer_ = std::make_unique<AlsaSeqMidi>(*this, outgoing_);
  return sequencer_->openInput(device);
}

bool MidiDriver::startInput(const MidiDevice& device) {
  // This depends on openInput having just created the part for this kind.
  return device.kind == MidiPortKind::Jack ? jack_->startInput() : sequencer_->startInput();
}

bool MidiDriver::openOutput(const MidiDevice& device) {
  // The kind is recorded even when opening fails; sendControlChange reads it to decide whether to
  // wake the sequencer.
  outputKind_ = device.kind;
  if (device.kind == MidiPortKind::Jack) {
    if (!jack_) jack_ = std::make_unique<JackMidi>(*this, outgoing_);
    return jack_->openOutput(device);
  }
  if (!sequencer_) sequencer_ = std::make_unique<AlsaSeqMidi>(*this, outgoing_);
  return sequencer_->openOutput(device);
}

// The status is the low byte. Example: 0x91 passes for input channel 1 or -1, while 0xF8 fails the
// range test.
bool MidiDriver::accepts(uint32_t message) const {
  const uint32_t status = message & 0xFF;
  if (inputChannel_ != -1 && static_cast<int32_t>(status & 0x0F) != inputChannel_) return false;
  return status >= 0x80 && status < 0xF0;  // channel messages only
}

// The caller holds queueLock_.
void MidiDriver::append(uint32_t message, int32_t deltaFrames) {
  const int32_t n = current_->numEvents;
  VstMidiEvent& event = current_->storage[n];
  event = VstMidiEvent{};
  event.type = vst::kVstMidiType;
  event.byteSize = kMidiEventByteSize;
  event.deltaFrames = deltaFrames;
  event.midiData[0] = static_cast<char>(message & 0xFF);
  event.midiData[1] = static_cast<char>((message >> 8) & 0xFF);
  event.midiData[2] = static_cast<char>((message >> 16) & 0xFF);
  current_->events[n] = reinterpret_cast<VstEvent*>(&event);
  // A block of more than 16384 events starts over and loses the earlier ones.
  current_->numEvents = (n + 1) & (kMidiQueueSize - 1);
}

void MidiDriver::onMidiInput(uint32_t message, int64_t stampMs) {
  if (!accepts(message) || !taking_.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(queueLock_);
  // The frame is measured against the queue the event lands in, because it is read under the same
  // lock.
  append(message,
         midiDeltaFrames(stampMs, current_->blockStartMs, samplesPerMs_.load(std::memory_order_relaxed),
                         blockFrames_.load(std::memory_order_relaxed)));
}

void MidiDriver::queueEvent(uint32_t message, int32_t deltaFrames) {
  if (!accepts(message) || !taking_.load(std::memory_order_relaxed)) return;
  const uint32_t frames = blockFrames_.load(std::memory_order_relaxed);
  const int32_t last = frames > 0 ? static_cast<int32_t>(frames - 1) : 0;
  std::lock_guard<std::mutex> lock(queueLock_);
  // Example with 512 frames: -3 becomes 0 and 600 becomes 511. Unlike midiDeltaFrames, frame 0 is
  // kept.
  append(message, deltaFrames < 0 ? 0 : deltaFrames > last ? last : deltaFrames);
}

void MidiDriver::swapQueues() {
  fillIndex_ = 1 - fillIndex_;
  current_ = &queues_[fillIndex_];
  // Only the queue that will now be filled is emptied; the one just handed over keeps its events
  // until the next swap.
  current_->numEvents = 0;
  current_->blockStartMs = nowMs();
}

int64_t MidiDriver::nowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - timeBase_)
      .count();
}

// Example: output channel 2, controller 7 and value 100 give 0x6407B2.
void MidiDriver::sendControlChange(int32_t controller, int32_t value) {
  if (!outputOpen_.load() || outputChannel_ < 0) return;
  if (controller < 0 || controller > 127 || value < 0 || value > 127) return;
  const uint32_t message = (0xB0u | static_cast<uint32_t>(outputChannel_)) |
                           static_cast<uint32_t>(controller) << 8 | static_cast<uint32_t>(value) << 16;
  outgoing_.push({message, JackSession::renderFrame()});
  // The sequencer is woken only from threads other than the audio thread.
  if (outputKind_ == MidiPortKind::Sequencer && sequencer_ && !isAudioThread()) sequencer_->wake();
}

void MidiDriver::stop() {
  // The sequencer thread is ended before the queue lock is taken: it may be waiting for it.
  // A JACK cycle only ever waits for the lock, briefly, and takes nothing after this.
  if (sequencer_) sequencer_->stop();
  std::lock_guard<std::mutex> lock(queueLock_);
  taking_.store(false);
}

void MidiDriver::close() {
  // Input stops before the parts close; the flags are cleared last.
  stop();
  if (sequencer_) sequencer_->close();
  if (jack_) jack_->close();
  inputOpen_.store(false);
  outputOpen_.store(false);
}

bool MidiDriver::deviceLost() const { return (sequencer_ && sequencer_->lost()) || (jack_ && jack_->lost()); }

bool MidiDriver::jackServerLost() const { return jack_ && jack_->serverLost(); }

std::string MidiDriver::failure() const {
  std::string text = sequencer_ ? sequencer_->failure() : std::string();
  const std::string jack = jack_ ? jack_->failure() : std::string();
  // Sequencer lines come first, then JACK lines, with a newline between them only when both have
  // text.
  if (!jack.empty()) text += (text.empty() ? "" : "\n") + jack;
  return text;
}

}  // namespace morvo
