#include "core/IdleWorker.h"

#include <semaphore.h>
#include <algorithm>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace morvo {
namespace {

// How long a raised flag may wait: a few notes' worth, well within what a program change
// that raised the polyphony leaves unplayed at worst.
constexpr auto kPeriod = std::chrono::milliseconds(20);

struct Registration {
  void* owner;
  IdleWorker::Task task;
  const std::atomic<bool>* wanted;
};

struct WorkerState {
  WorkerState() { sem_init(&wake, 0, 0); }
  std::mutex mutex;
  // A semaphore rather than a condition variable: posting it is safe on the audio thread.
  sem_t wake;
  std::vector<Registration> owners;
  std::thread thread;
  // Each thread gets a stop flag of its own: a thread being stopped must not see the flag an
  // owner added meanwhile cleared again for the thread that replaces it.
  std::shared_ptr<bool> stop;
};

// Never destroyed: a host that exits without closing an instance leaves the thread running,
// and destroying a running thread's handle would end the process.
WorkerState& state() {
  static WorkerState& s = *new WorkerState;
  return s;
}

// Waits for a post, or until the period has passed when `timed`.
void waitForWake(sem_t& wake, bool timed) {
  if (!timed) {
    while (sem_wait(&wake) != 0 && errno == EINTR) {}
    return;
  }
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_nsec += std::chrono::nanoseconds(kPeriod).count();
  if (until.tv_nsec >= 1000000000L) {
    until.tv_nsec -= 1000000000L;
    ++until.tv_sec;
  }
  while (sem_timedwait(&wake, &until) != 0 && errno == EINTR) {}
}

void run(std::shared_ptr<bool> stop) {
  WorkerState& s = state();
  std::unique_lock<std::mutex> lock(s.mutex);
  while (!*stop) {
    bool pending = false;
    for (const Registration& r : s.owners) {
      if (r.wanted->load(std::memory_order_relaxed)) r.task(r.owner);
      pending = pending || r.wanted->load(std::memory_order_relaxed);
    }
    lock.unlock();
    // Asleep until woken while nothing is wanted (an idle host pays nothing); a task that could
    // not do its work yet is tried again each period.
    waitForWake(s.wake, pending);
    lock.lock();
  }
}

}  // namespace

void IdleWorker::add(void* owner, Task task, const std::atomic<bool>* wanted) {
  if (!owner || !task || !wanted) return;
  WorkerState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.owners.push_back({owner, task, wanted});
  if (s.thread.joinable()) {
    sem_post(&s.wake);  // its flag may be raised already
    return;
  }
  try {
    s.stop = std::make_shared<bool>(false);
    s.thread = std::thread(run, s.stop);
  } catch (const std::exception&) {
    // No worker: owners then get their work done only by their own calls off the audio thread.
  }
}

void IdleWorker::remove(void* owner) {
  WorkerState& s = state();
  std::thread finished;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    std::erase_if(s.owners, [owner](const Registration& r) { return r.owner == owner; });
    if (s.owners.empty() && s.thread.joinable()) {
      *s.stop = true;
      sem_post(&s.wake);
      finished = std::move(s.thread);
    }
  }
  if (finished.joinable()) finished.join();
}

void IdleWorker::wake() { sem_post(&state().wake); }

}  // namespace morvo
