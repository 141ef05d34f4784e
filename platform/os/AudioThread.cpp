#include "platform/os/AudioThread.h"

namespace morvo {
namespace {
thread_local bool onAudioThread = false;
}  // namespace

bool isAudioThread() {
  return onAudioThread;
}

AudioThreadScope::AudioThreadScope() : previous_(onAudioThread) {
  onAudioThread = true;
}

AudioThreadScope::~AudioThreadScope() {
  onAudioThread = previous_;
}

}  // namespace morvo
