/*
 * Plays stereo output as the audio part of the shared JACK session. The constructor registers two
 * float output ports and attaches itself, so the process thread calls renderCycle from then on and
 * writes silence until start sets running_. start stores the callback and may connect the ports to
 * physical playback ports. stop clears running_ and waits for any cycle in progress to end. The
 * destructor tears the ports and session down only when that wait succeeded.
 */
#include "platform/audio/JackOutput.h"

#include <algorithm>
#include <cstring>

namespace morvo {

JackOutput::JackOutput() : session_(JackSession::open()) {
  if (!session_) {
    openError_ = "no JACK server is running";
    return;
  }
  left_ = session_->registerPort("out_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
  right_ = session_->registerPort("out_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
  // A period of 0 frames would make blockFrames_ 0, and renderCycle's block loop would then never
  // advance.
  if (!left_ || !right_ || session_->bufferSize() == 0) {
    openError_ = "the JACK server gave no output ports";
    // Drops whichever port did register; unregisterPort ignores a null one.
    release();
    return;
  }
  sampleRate_ = session_->sampleRate();
  blockFrames_ = session_->bufferSize();
  session_->attachAudio(this);
}

JackOutput::~JackOutput() {
  // When stop reports that a cycle may still be running this object, the ports and session are
  // left in place.
  if (stop()) release();
}

void JackOutput::release() {
  if (session_) {
    session_->disconnect(left_);  // still written (silence) until detached
    session_->disconnect(right_);
    session_->detachAudio(this);
    session_->unregisterPort(left_);
    session_->unregisterPort(right_);
  }
  left_ = right_ = nullptr;
  session_.reset();
  blockFrames_ = 0;
}

bool JackOutput::start(AudioRenderCallback callback, void* user) {
  if (!session_ || !callback || running_.load() || session_->lost()) return false;
  // Both are stored before the release store of running_, so a cycle that sees running_ true also
  // sees them.
  callback_ = callback;
  user_ = user;
  running_.store(true, std::memory_order_release);
  const std::vector<std::string> speakers =
      connectOnStart_ ? session_->otherPorts(JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput)
                      : std::vector<std::string>();
  if (!speakers.empty()) {
    session_->connect(jack_port_name(left_), speakers[0].c_str());
    // With one physical port, min(1, 0) = 0 and both channels go to it; with two or more, right
    // goes to the second.
    session_->connect(jack_port_name(right_), speakers[std::min<size_t>(1, speakers.size() - 1)].c_str());
  }
  return true;
}

bool JackOutput::stop() {
  // Already stopped: there is no callback to wait out.
  if (!running_.exchange(false)) return true;
  return session_->waitForCycle();
}

std::string JackOutput::failure() const {
  if (!lost()) return std::string();
  const std::string reason = session_->lostReason();
  return reason.empty() ? "The JACK server stopped" : "The JACK server stopped: " + reason;
}

void JackOutput::renderCycle(JackSession& session, jack_nframes_t frames) {
  auto* left = static_cast<float*>(jack_port_get_buffer(left_, frames));
  auto* right = static_cast<float*>(jack_port_get_buffer(right_, frames));
  if (!left || !right) return;
  if (!running_.load()) {  // sequentially consistent with stop and its wait for the cycle
    std::memset(left, 0, sizeof(float) * frames);
    std::memset(right, 0, sizeof(float) * frames);
    return;
  }
  for (jack_nframes_t start = 0; start < frames;) {
    // Example: blockFrames_ 256 and a 1024-frame period give four blocks of 256; a 300-frame
    // period gives 256, then 44.
    const jack_nframes_t count = std::min<jack_nframes_t>(frames - start, blockFrames_);
    // Queued before the callback so MIDI lands at the block's own frames; endBlock then resets
    // renderFrame to -1.
    session.queueMidi(start, count);
    callback_(user_, left + start, right + start, count);
    session.endBlock();
    start += count;
  }
}

}  // namespace morvo
