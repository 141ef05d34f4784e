#include "core/IdleWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace morvo {
namespace {

struct Owner {
  std::atomic<bool> wanted{false};
  std::mutex mutex;
  std::condition_variable done;
  int runs = 0;

  static void task(void* self) {
    auto* o = static_cast<Owner*>(self);
    o->wanted = false;
    std::lock_guard<std::mutex> lock(o->mutex);
    ++o->runs;
    o->done.notify_all();
  }
  // Waits for the worker to have run the task `n` times in all, however long that takes (a
  // worker that never runs it leaves the test to its timeout).
  bool ranTimes(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return runs >= n; });
    return true;
  }
};

// A raised flag gets its owner's task run off the raising thread; the thread stops with the
// last owner and starts again with the next.
TEST(IdleWorker, RunsTheTaskOfARaisedFlagUntilItsOwnerIsRemoved) {
  for (int round = 0; round < 2; ++round) {
    Owner a, b;
    IdleWorker::add(&a, Owner::task, &a.wanted);
    IdleWorker::add(&b, Owner::task, &b.wanted);
    a.wanted = true;
    IdleWorker::wake();
    ASSERT_TRUE(a.ranTimes(1));
    b.wanted = true;
    IdleWorker::wake();
    ASSERT_TRUE(b.ranTimes(1));
    IdleWorker::remove(&a);
    a.wanted = true;  // no longer looked at
    b.wanted = true;
    IdleWorker::wake();
    ASSERT_TRUE(b.ranTimes(2));
    IdleWorker::remove(&b);
    IdleWorker::remove(&b);  // unknown by now: ignored
    EXPECT_EQ(1, a.runs);
  }
}

// Work that could not be done yet is tried again without another wake, and an owner that
// comes with its flag raised is served.
TEST(IdleWorker, AFlagLeftRaisedIsTriedAgainAndAnOwnerMayComeRaised) {
  struct Stubborn : Owner {
    static void task(void* self) {  // leaves the flag raised on its first run
      auto* o = static_cast<Stubborn*>(self);
      std::lock_guard<std::mutex> lock(o->mutex);
      if (++o->runs >= 2) o->wanted = false;
      o->done.notify_all();
    }
  };
  Owner first;
  IdleWorker::add(&first, Owner::task, &first.wanted);  // the thread runs
  Stubborn stubborn;
  stubborn.wanted = true;
  IdleWorker::add(&stubborn, Stubborn::task, &stubborn.wanted);
  ASSERT_TRUE(stubborn.ranTimes(2));
  IdleWorker::remove(&stubborn);
  IdleWorker::remove(&first);
  EXPECT_EQ(0, first.runs);
}

}  // namespace
}  // namespace morvo
