#pragma once
// Plays through the JACK server: two float output ports rendered in the server's process
// cycle, at its rate and period, connected to the first physical playback ports unless the
// caller restores connections of its own.
//
// The ports are written from opening on (silence until start), since a port nobody writes
// would repeat its last period. framesPerBlock is the server's period when opened; should the server later
// run longer periods, each is rendered in blocks of at most that size, so the callback never gets more.
//
// Threads: the window thread; the callback runs on the JACK process thread. Locks: none.
#include <jack/jack.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/audio/AudioOutput.h"
#include "platform/audio/JackSession.h"

namespace morvo {

class JackOutput : public AudioOutput, private JackSession::AudioPart {
 public:
  JackOutput();
  ~JackOutput() override;
  JackOutput(const JackOutput&) = delete;
  JackOutput& operator=(const JackOutput&) = delete;

  bool isOpen() const { return session_ != nullptr; }
  // Why it could not be opened ("" when it is open).
  const std::string& openError() const { return openError_; }
  // Whether start connects the ports to the first physical playback ports (on by default; off
  // when the caller makes the connections the ports had before).
  void setConnectOnStart(bool connect) { connectOnStart_ = connect; }
  uint32_t framesPerBlock() const override { return blockFrames_; }
  uint32_t sampleRate() const override { return sampleRate_; }
  bool start(AudioRenderCallback callback, void* user) override;
  bool stop() override;
  bool lost() const override { return session_ && session_->lost(); }
  std::string failure() const override;

 private:
  void renderCycle(JackSession& session, jack_nframes_t frames) override;
  void release();

  std::shared_ptr<JackSession> session_;
  jack_port_t* left_ = nullptr;
  jack_port_t* right_ = nullptr;
  uint32_t sampleRate_ = 0;
  uint32_t blockFrames_ = 0;
  AudioRenderCallback callback_ = nullptr;
  void* user_ = nullptr;
  std::atomic<bool> running_{false};
  bool connectOnStart_ = true;
  std::string openError_;
};

}  // namespace morvo
