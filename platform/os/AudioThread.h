#pragma once
// Marks the thread that runs the audio call, so services that would block or do I/O (message
// boxes) can take their real-time-safe road there instead.
//
// Threads: any. Locks: none. Allocates nothing.

namespace morvo {

// True while the calling thread is inside an AudioThreadScope.
bool isAudioThread();

// Marks the calling thread as the audio thread for its lifetime; scopes nest.
class AudioThreadScope {
 public:
  AudioThreadScope();
  ~AudioThreadScope();
  AudioThreadScope(const AudioThreadScope&) = delete;
  AudioThreadScope& operator=(const AudioThreadScope&) = delete;

 private:
  bool previous_;
};

}  // namespace morvo
