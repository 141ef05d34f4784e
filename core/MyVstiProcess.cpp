// The audio call, MIDI dispatch and the voices' handlers.
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>

#include "core/IdleWorker.h"
#include "core/MyVsti.h"
#include "platform/os/AudioThread.h"

namespace morvo {
namespace {

// Legal settings (AM products at full depth, stacked chords, automation) reach far past full
// scale; beyond +18 dBFS nothing reaches a host, a device or a recording. Below it every sample
// passes unchanged.
void holdToCeiling(float* x, int32_t frames) {
  for (int32_t i = 0; i < frames; ++i) x[i] = std::min(std::max(x[i], -kOutputCeiling), kOutputCeiling);
}

MidiEvent engineEvent(const VstMidiEvent& midi) {
  MidiEvent e;
  e.deltaFrames = midi.deltaFrames;
  for (int i = 0; i < 3; ++i) e.data[i] = static_cast<uint8_t>(midi.midiData[i]);
  return e;
}

}  // namespace

int32_t MyVsti::processEvents(VstEvents* events) {
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  // A host may hand over several lists for one block: each is a list of its own and they all
  // play. More MIDI events than the engine queues are never played, so none are kept.
  if (!events || events->numEvents <= 0) {
    if (parameters_.defaultGain() == 0.0f) engine_.dropQueuedEvents(false);
    return 1;
  }
  int32_t count = 0;
  for (int32_t i = 0; i < events->numEvents && count < Engine::kMaxQueuedEvents; ++i) {
    const VstEvent* e = vst::eventAt(*events, i);
    if (e && e->type == vst::kVstMidiType)
      incomingEvents_[static_cast<std::size_t>(count++)] =
          engineEvent(*reinterpret_cast<const VstMidiEvent*>(e));
  }
  queueMidiEvents(incomingEvents_.data(), count);
  return 1;
}

void MyVsti::queueMidiEvents(const MidiEvent* events, int32_t count) {
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  // While a program switch runs, what waits and what arrives is dropped.
  if (parameters_.defaultGain() == 0.0f) {
    engine_.dropQueuedEvents(false);
    return;
  }
  engine_.queueEvents(events, count);
}

void MyVsti::processReplacing(float**, float** outputs, int32_t frames) {
  if (!outputs || !outputs[0] || !outputs[1] || frames <= 0) return;
  std::memset(outputs[0], 0, sizeof(float) * static_cast<std::size_t>(frames));
  std::memset(outputs[1], 0, sizeof(float) * static_cast<std::size_t>(frames));
  renderBlock(outputs, frames);
}

void MyVsti::process(float**, float** outputs, int32_t frames) {
  if (!outputs || !outputs[0] || !outputs[1] || frames <= 0) return;
  // The DC remover and the effects must act on the synthesizer's own signal, not on what the
  // host already had in its buffers: render apart, then add.
  if (static_cast<std::size_t>(frames) > accumulateBuffers_[0].size()) {
    renderBlock(outputs, frames);  // a host sending more than it announced: best effort
    return;
  }
  float* own[2] = {accumulateBuffers_[0].data(), accumulateBuffers_[1].data()};
  std::memset(own[0], 0, sizeof(float) * static_cast<std::size_t>(frames));
  std::memset(own[1], 0, sizeof(float) * static_cast<std::size_t>(frames));
  renderBlock(own, frames);
  for (int32_t i = 0; i < frames; ++i) {
    outputs[0][i] += own[0][i];
    outputs[1][i] += own[1][i];
  }
}

void MyVsti::renderBlock(float** outputs, int32_t frames) {
  AudioThreadScope audioThread;
  programs_.noteAudioCall();
  followHostTempo();
  std::fesetround(FE_TONEAREST);
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    EventSink sink(*this);
    engine_.render(outputs, frames, sink);
    engine_.removeDcAndRunEffects(outputs, frames);  // ends with the non-finite guard
    holdToCeiling(outputs[0], frames);
    holdToCeiling(outputs[1], frames);
    if (engine_.missingVoices() > 0 && !voicesWanted_.exchange(true, std::memory_order_relaxed))
      IdleWorker::wake();
  }
}

void MyVsti::followHostTempo() {
  VstTimeInfo* time = getTimeInfo(vst::kVstTempoValid);
  if (!time || !(time->flags & vst::kVstTempoValid)) return;
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  const float hostTempo = static_cast<float>(time->tempo);
  if (hostTempo == engine_.tempo() || !std::isfinite(hostTempo) || !(hostTempo > 0.0f)) return;
  engine_.setTempo(hostTempo);
  parameters_.onTempoChanged();
  if (EditorLink* link = editorLink()) link->tempoChanged(hostTempo);
}

void MyVsti::handleMidiEvent(const VstEvent* event) {
  if (!event || event->type != vst::kVstMidiType) return;
  handleMidiEvent(engineEvent(*reinterpret_cast<const VstMidiEvent*>(event)));
}

void MyVsti::handleMidiEvent(const MidiEvent& event) {
  const uint8_t status = event.data[0];
  if (status < 0x80 || status > 0xEF) return;
  const uint8_t d1 = event.data[1] & 0x7F;
  const uint8_t d2 = event.data[2] & 0x7F;
  switch (status & 0xF0) {
    case 0x80: engine_.noteOff(d1); break;
    case 0x90:
      if (d2 > 0)
        engine_.noteOn(d1, d2);
      else
        engine_.noteOff(d1);
      break;
    case 0xA0: onPolyPressure(d1, d2); break;
    case 0xB0: onControlChange(d1, d2); break;
    case 0xC0: setProgram(d1); break;
    case 0xD0: onChannelPressure(d1); break;
    case 0xE0: onPitchBend(d2, d1); break;
    default: break;
  }
}

void MyVsti::onPitchBend(uint8_t msb, uint8_t lsb) { engine_.setPitchBend(msb, lsb); }

void MyVsti::onPanController(uint8_t value) { engine_.setPan(value); }

void MyVsti::onPolyPressure(uint8_t note, uint8_t value) { engine_.setPolyPressure(note, value); }

void MyVsti::onChannelPressure(uint8_t value) { engine_.setChannelPressure(value); }

void MyVsti::sequencerNoteOn(uint8_t note, uint8_t velocity) { engine_.noteOn(note, velocity); }

void MyVsti::buildSampleRateTables() {
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  engine_.setSampleRate(sampleRate);
  for (ParamId p : allParameters()) setParameter(p, getParameter(p));
}

void MyVsti::growVoices() {
  if (isAudioThread() || programs_.isRenderThread()) return;
  voicesWanted_.store(false, std::memory_order_relaxed);
  Engine::VoiceGrowth growth;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    if (!engine_.planVoiceGrowth(growth)) return;
  }
  Engine::makeVoices(growth);
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  engine_.adoptVoices(growth);
}

void MyVsti::resetVoices() {
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  engine_.resetVoices();
}

}  // namespace morvo
