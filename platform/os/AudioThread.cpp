#include "platform/os/AudioThread.h"

namespace morvo {
namespace {
// Initial-exec: in a dlopen'ed plug-in the default model may allocate the thread's block on its
// first access, which would be on the audio thread.
[[gnu::tls_model("initial-exec")]] thread_local bool onAudioThread = false;
}  // namespace

bool isAudioThread() { return onAudioThread; }

AudioThreadScope::AudioThreadScope() : previous_(onAudioThread) { onAudioThread = true; }

AudioThreadScope::~AudioThreadScope() { onAudioThread = previous_; }

}  // namespace morvo
