#pragma once
// One thread per process that does, off the audio thread, what an audio call found wanting
// (voices for a polyphony raised by a MIDI program change or controller): the audio thread
// raises a flag and wakes the worker, which runs the owner's task for each flag it finds
// raised. A flag still raised after its task (the work could not be done yet) is looked at
// again every 20 ms; with none raised the thread sleeps until woken. The thread runs while at
// least one owner is registered.
//
// Threads: add and remove from any thread but the audio thread; tasks run on the worker's
// own thread; wake from any thread, the audio thread included. Locks: a private mutex, held
// while a task runs, so remove waits for a running task of its owner to end. Tasks must not
// call add or remove.
#include <atomic>

namespace morvo {

class IdleWorker {
 public:
  using Task = void (*)(void* owner);

  // Runs task(owner) on the worker whenever *wanted is found true. The flag belongs to the
  // owner (the task clears it) and must outlive the registration.
  static void add(void* owner, Task task, const std::atomic<bool>* wanted);
  // After it returns, no task of the owner runs or will run. Stops the thread with the last
  // owner. Unknown owners are ignored.
  static void remove(void* owner);
  // Looks at the flags now: whoever raises a flag calls it. Takes no lock and never blocks (a
  // semaphore post), so the audio thread may call it.
  static void wake();
};

}  // namespace morvo
