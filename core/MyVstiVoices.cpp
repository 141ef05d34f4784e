// Where the synthesizer meets its voices. Until the Voices parameter has created the pool,
// notes are ignored and every run renders silence.
#include <new>

#include "core/MyVsti.h"
#include "platform/os/AudioThread.h"

namespace morvo {

// The values the voices read are copied in before each call into the pool; the pointers
// never change for the life of the synthesizer.
void MyVsti::syncVoiceContext() {
  VoiceContext& c = voiceContext_;
  c.settings = &engineSettings_;
  c.oscillatorWaves = oscillatorWaves_;
  c.parameters = editPatch_.getParameters();
  c.sampleRate = sampleRate;
  c.halfSamplePeriod = halfSamplePeriod_;
  c.inverseTempo = inverseTempo_;
  c.voiceControlPeriod = voiceControlPeriod_;
  c.voiceControlStep = voiceControlStep_;
  c.pitchBend = pitchBend_;
  c.channelPressure = channelPressure_;
  c.sustainPedal = sustainPedal_;
}

float MyVsti::applyVoices(float value) {
  // Limited before the conversion: a huge value or NaN has no integer to truncate to.
  const float x = value * 31.0f + 0.1f;
  int32_t n = 1;
  if (x >= static_cast<float>(VoicePool::kMaxPolyphony - 1))
    n = VoicePool::kMaxPolyphony;
  else if (x >= 1.0f)
    n = static_cast<int32_t>(x) + 1;
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  if (voicePool_) {
    if (voicePool_->getPolyphony() != n) voicePool_->setPolyphony(n);
  } else {
    syncVoiceContext();
    bindVoicePatchBlocks(voiceContext_.blocks, editPatch_);
    voiceContext_.filterTables = &initFilterTables(sampleRate);
    std::unique_ptr<VoicePool> pool(new (std::nothrow) VoicePool(voiceContext_, n));
    // A pool short of the voices asked for is dropped; the next application tries again.
    if (pool && pool->getVoiceCount() >= n) voicePool_ = std::move(pool);
  }
  return static_cast<float>(n - 1) * 0.032258064f;
}

void MyVsti::renderVoices(int32_t samples) {
  if (samples <= 0) return;
  float* left = outputCursor_[0];
  float* right = outputCursor_[1];
  if (voicePool_) {
    syncVoiceContext();
    // The outputs were cleared (or hold the host's signal in the accumulating form).
    for (int32_t i = 0; i < samples; ++i) {
      float l = 0.0f;
      float r = 0.0f;
      voicePool_->renderSample(l, r);
      left[i] += l * engineSettings_.masterGain * panLeft_;
      right[i] += r * engineSettings_.masterGain * panRight_;
    }
  }
  outputCursor_[0] += samples;
  outputCursor_[1] += samples;
  blockFrame_ += samples;
}

void MyVsti::voiceNoteOn(uint8_t note, uint8_t velocity) {
  if (!voicePool_) return;
  syncVoiceContext();
  voicePool_->noteOn(note, velocity);
}

void MyVsti::voiceNoteOff(uint8_t note) {
  if (!voicePool_) return;
  syncVoiceContext();
  voicePool_->noteOff(note);
}

void MyVsti::voicesSetPitchBend(float ratio) {
  if (voicePool_) voicePool_->setPitchBend(ratio);
}

void MyVsti::voicesSetPolyAftertouch(uint8_t note, uint8_t value) {
  if (voicePool_) voicePool_->setPolyAftertouch(note, value);
}

void MyVsti::voicesSetChannelAftertouch(uint8_t value) {
  if (voicePool_) voicePool_->setChannelAftertouch(value);
}

void MyVsti::voicesAllNotesOff() {
  if (!voicePool_) return;
  syncVoiceContext();
  voicePool_->allNotesOff();
}

void MyVsti::voicesReleaseSustained() {
  if (!voicePool_) return;
  syncVoiceContext();
  voicePool_->releaseSustained();
}

void MyVsti::resetVoices() {
  if (!voicePool_) return;
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  voicePool_->reset();
  // A new sample rate: the filters follow its tables. Only a rate change gets here, and
  // that happens off the audio thread.
  if (!voiceContext_.filterTables || voiceContext_.filterTables->sampleRate != sampleRate) {
    syncVoiceContext();
    voiceContext_.filterTables = &initFilterTables(sampleRate);
    voicePool_->prepareFilters(*voiceContext_.filterTables);
  }
}

void MyVsti::sequencerNoteOn(uint8_t note, uint8_t velocity) { voiceNoteOn(note, velocity); }

bool MyVsti::killAllVoices() {
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  if (!voicePool_) return false;
  voicePool_->killAll();
  return true;
}

int MyVsti::soundingVoiceCount() {
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  return voicePool_ ? voicePool_->getSoundingList().count : 0;
}

}  // namespace morvo
