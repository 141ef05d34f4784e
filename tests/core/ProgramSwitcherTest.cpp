// The program switch's wait for the kill fades, on a clock of the test's own: how long a switch
// lets the fading voices ring depends on who renders them and when the last audio call came.
#include "core/ProgramSwitcher.h"

#include <chrono>
#include <thread>
#include <vector>

#include "tests/core/CallbackTestFixture.h"
#include "tests/support/MidiEvents.h"

namespace morvo {
namespace {

using test::CallbackTest;
using Steady = std::chrono::steady_clock;

// Time moves only when the switch sleeps or the test says so.
struct StepClock : ProgramSwitcher::Clock {
  Steady::time_point now() override { return at; }
  void sleepFor(Steady::duration duration) override {
    at += duration;
    slept += duration;
  }
  Steady::time_point at{std::chrono::hours(1)};
  Steady::duration slept{};
};

// One block of 441 frames (10 ms at 44.1 kHz) with a note in it.
void renderNote(MyVsti& s) {
  std::vector<float> l(441), r(441);
  float* outs[2] = {l.data(), r.data()};
  VstMidiEvent note = test::midiEvent(0x90, 60, 100);
  VstEvents list = test::listOf(note);
  s.processEvents(&list);
  s.processReplacing(nullptr, outs, 441);
}

TEST_F(CallbackTest, ASwitchLetsTheFadesRingOnlyWhileAnotherThreadRendersThem) {
  MyVsti& s = make();
  s.setBlockSize(441);
  StepClock clock;
  s.programSwitcher().setClock(&clock);
  const auto block = std::chrono::milliseconds(10);
  struct Case {
    const char* what;
    Steady::duration sinceLastCall;
    bool fromTheRenderThread;
    Steady::duration wait;
  };
  const Case cases[] = {
      {"audio calls go on: at most one block", std::chrono::milliseconds(3), false, block},
      {"audio calls stopped: at once", 2 * block + std::chrono::milliseconds(6), false, {}},
      {"on the thread that renders: at once", {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock.slept = {};
    std::thread audio([&] {
      renderNote(s);
      ASSERT_GT(s.engine().soundingVoiceCount(), 0);
      if (c.fromTheRenderThread) s.setProgram(1);
    });
    audio.join();
    clock.at += c.sinceLastCall;
    if (!c.fromTheRenderThread) s.setProgram(1);
    EXPECT_NEAR(std::chrono::duration<double>(c.wait).count(),
                std::chrono::duration<double>(clock.slept).count(), 1e-6);
    EXPECT_EQ(0, s.engine().soundingVoiceCount());  // what did not fade is cut
  }
}

}  // namespace
}  // namespace morvo
