// The audio call: events at their frames, the voice sum, the DC remover and the effects.
#include <cfenv>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/MyVsti.h"
#include "platform/os/AudioThread.h"

namespace morvo {
namespace {

// (1 + cos(pi v / 127)) / 2 to six decimals: 1.0 at 0, 0.493816 at 64, 0.0 at 127.
struct PanTable {
  float v[128];
  PanTable() {
    for (int i = 0; i < 128; ++i) {
      const double x = (1.0 + std::cos(M_PI * i / 127.0)) / 2.0;
      v[i] = static_cast<float>(std::round(x * 1e6) / 1e6);
    }
  }
};
const PanTable kPanTable;

}  // namespace

int32_t MyVsti::processEvents(VstEvents* events) {
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  // While a program switch runs, what waits and what arrives is dropped.
  if (defaultGain_.load() == 0.0f) {
    dropQueuedEvents(false);
    return 1;
  }
  // A host may hand over several lists for one block: they all play.
  if (events && events->numEvents > 0) queueEvents(*events);
  return 1;
}

void MyVsti::queueEvents(const VstEvents& events) {
  if (runCount_ == kMaxEventRuns)
    --runCount_;  // the last run grows instead
  else
    runStarts_[static_cast<std::size_t>(runCount_)] = queuedCount_;
  for (int32_t i = 0; i < events.numEvents && queuedCount_ < kMaxQueuedEvents; ++i) {
    const VstEvent* e = events.events[i];
    if (!e || e->type != vst::kVstMidiType) continue;  // only MIDI is played
    queuedEvents_[queuedCount_++] = *reinterpret_cast<const VstMidiEvent*>(e);
  }
  runStarts_[static_cast<std::size_t>(++runCount_)] = queuedCount_;
}

void MyVsti::dropQueuedEvents(bool carriedToo) {
  queuedCount_ = carriedToo ? 0 : carriedCount_;
  carriedCount_ = queuedCount_;
  runCount_ = queuedCount_ > 0 ? 1 : 0;
  runStarts_[0] = 0;
  runStarts_[1] = queuedCount_;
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
  renderThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  renderCalls_.fetch_add(1, std::memory_order_relaxed);
  outputCursor_[0] = outputs[0];
  outputCursor_[1] = outputs[1];

  if (VstTimeInfo* time = getTimeInfo(vst::kVstTempoValid)) {
    if (time->flags & vst::kVstTempoValid) {
      std::lock_guard<std::recursive_mutex> lock(engineLock_);
      const float hostTempo = static_cast<float>(time->tempo);
      if (hostTempo != tempo_ && std::isfinite(hostTempo) && hostTempo > 0.0f) {
        tempo_ = hostTempo;
        inverseTempo_ = 1.0f / hostTempo;
        onTempoChanged();
        for (auto& fx : effects_)
          if (fx) fx->setTempo(tempo_, inverseTempo_);
        if (EditorLink* link = editorLink()) link->tempoChanged(tempo_);
      }
    }
  }
  std::fesetround(FE_TONEAREST);

  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  blockFrame_ = 0;
  // The runs merged in frame order; on equal frames the earlier run goes first.
  int32_t next[kMaxEventRuns];
  for (int32_t r = 0; r < runCount_; ++r) next[r] = runStarts_[static_cast<std::size_t>(r)];
  auto earliest = [&](int32_t& run) -> const VstMidiEvent* {
    const VstMidiEvent* best = nullptr;
    for (int32_t r = 0; r < runCount_; ++r) {
      if (next[r] == runStarts_[static_cast<std::size_t>(r) + 1]) continue;
      const VstMidiEvent* e = &queuedEvents_[next[r]];
      if (!best || e->deltaFrames < best->deltaFrames) {
        best = e;
        run = r;
      }
    }
    return best;
  };
  while (blockFrame_ < frames) {
    int32_t runEnd = frames;
    int32_t run = 0;
    while (const VstMidiEvent* e = earliest(run)) {
      if (e->deltaFrames >= frames) break;  // belongs to a later block
      if (blockFrame_ < e->deltaFrames) {
        runEnd = e->deltaFrames;
        break;
      }
      ++next[run];
      handleMidiEvent(reinterpret_cast<const VstEvent*>(e));
    }
    renderVoices(runEnd - blockFrame_);
  }
  // What is left belongs to later blocks: it becomes the next block's first run, in frame
  // order, its frames made relative to that block.
  int32_t kept = 0;
  int32_t run = 0;
  while (const VstMidiEvent* e = earliest(run)) {
    ++next[run];
    VstMidiEvent copy = *e;
    copy.deltaFrames = copy.deltaFrames > frames ? copy.deltaFrames - frames : 0;
    spareEvents_[kept++] = copy;
  }
  std::swap(queuedEvents_, spareEvents_);
  queuedCount_ = carriedCount_ = kept;
  dropQueuedEvents(false);
  denormalOffset_ = -denormalOffset_;

  float* left = outputs[0];
  float* right = outputs[1];
  if (engineSettings_.dcRemove) {
    float x1l = dcState_[0], y1l = dcState_[1], x1r = dcState_[2], y1r = dcState_[3];
    for (int32_t i = 0; i < frames; ++i) {
      const float xl = left[i];
      const float yl = xl - x1l + dcPole_ * y1l + 1e-24f;
      x1l = xl;
      y1l = yl;
      left[i] = yl;
      const float xr = right[i];
      const float yr = xr - x1r + dcPole_ * y1r - 1e-24f;
      x1r = xr;
      y1r = yr;
      right[i] = yr;
    }
    dcState_[0] = x1l;
    dcState_[1] = y1l;
    dcState_[2] = x1r;
    dcState_[3] = y1r;
  }
  if (!engineSettings_.bypassEffects && effects_[0] && effects_[1]) {
    EffectBuffers buffers;
    if (!engineSettings_.serialEffects && !parallelBuffers_[0].empty()) {
      buffers.a = parallelBuffers_[0].data();
      buffers.b = parallelBuffers_[1].data();
      buffers.c = parallelBuffers_[2].data();
      buffers.d = parallelBuffers_[3].data();
      buffers.capacity = static_cast<int32_t>(parallelBuffers_[0].size());
    }
    processEffects(*effects_[0], *effects_[1], engineSettings_.serialEffects || buffers.capacity == 0, left,
                   right, buffers, frames);
  }
}

void MyVsti::handleMidiEvent(const VstEvent* event) {
  if (!event || event->type != vst::kVstMidiType) return;
  const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
  const uint8_t status = static_cast<uint8_t>(midi->midiData[0]);
  if (status < 0x80 || status > 0xEF) return;
  const uint8_t d1 = static_cast<uint8_t>(midi->midiData[1]) & 0x7F;
  const uint8_t d2 = static_cast<uint8_t>(midi->midiData[2]) & 0x7F;
  switch (status & 0xF0) {
    case 0x80: voiceNoteOff(d1); break;
    case 0x90:
      if (d2 > 0)
        voiceNoteOn(d1, d2);
      else
        voiceNoteOff(d1);
      break;
    case 0xA0: onPolyPressure(d1, d2); break;
    case 0xB0: onControlChange(d1, d2); break;
    case 0xC0: setProgram(d1); break;
    case 0xD0: onChannelPressure(d1); break;
    case 0xE0: onPitchBend(d2, d1); break;
    default: break;
  }
}

void MyVsti::onPitchBend(uint8_t msb, uint8_t lsb) {
  // The high byte alone moves in sixty-fourths of the range (18.75 cents at 12 semitones) and
  // stops one short of the top: the fine byte places the bend between table entries. 8192 is
  // the centre, exactly unbent; 0 and 16383 are the whole range down and up.
  const int value = (msb & 0x7F) << 7 | (lsb & 0x7F);
  const double position = value <= 8192 ? value / 128.0 : 64.0 + (value - 8192) * 64.0 / 8191.0;
  const int i = static_cast<int>(position);
  const float* table = engineSettings_.bendTable.data();
  pitchBend_ =
      i >= kBendTableSize - 1
          ? table[kBendTableSize - 1]
          : static_cast<float>(table[i] + (position - i) * (static_cast<double>(table[i + 1]) - table[i]));
  voicesSetPitchBend(pitchBend_);
}

void MyVsti::onPanController(uint8_t value) {
  panLeft_ = kPanTable.v[value & 0x7F];
  panRight_ = 1.0f - panLeft_;
}

void MyVsti::onPolyPressure(uint8_t note, uint8_t value) {
  channelPressure_ = 0;
  voicesSetPolyAftertouch(note, value);
}

void MyVsti::onChannelPressure(uint8_t value) {
  channelPressure_ = value;
  voicesSetChannelAftertouch(value);
}

void MyVsti::buildSampleRateTables() {
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  buildFilterTables(sampleRate);
  for (auto& fx : effects_)
    if (fx) fx->setSampleRate(sampleRate, 1.0f / sampleRate);
  for (auto& spares : spareEffects_)
    for (auto& fx : spares) fx->setSampleRate(sampleRate, 1.0f / sampleRate);
  for (ParamId p : allParameters()) setParameter(p, getParameter(p));
}

}  // namespace morvo
