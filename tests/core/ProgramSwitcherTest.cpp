// The program switch: its steps in order, over an engine and a patch with a host of the test's
// own; and its wait for the kill fades, on a clock of the test's own: how long a switch lets the
// fading voices ring depends on who renders them and when the last audio call came.
#include "core/ProgramSwitcher.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/BlockApplier.h"
#include "core/EditorLink.h"
#include "core/ParameterApplier.h"
#include "engine/voice/VoicePool.h"
#include "patch/BlockTable.h"
#include "patch/ProgramBank.h"
#include "tests/core/CallbackTestFixture.h"
#include "tests/core/OwnedSynthState.h"
#include "tests/support/MidiEvents.h"

namespace morvo {
namespace {

using test::CallbackTest;
using Steady = std::chrono::steady_clock;

// Time moves only when the switch sleeps or the test says so.
struct StepClock : ProgramSwitcher::Clock {
  Steady::time_point now() override { return at; }
  void sleepFor(Steady::duration duration) override {
    if (onSleep) onSleep();
    at += duration;
    slept += duration;
  }
  Steady::time_point at{std::chrono::hours(1)};
  Steady::duration slept{};
  std::function<void()> onSleep;
};

// A switcher over an engine, a patch and a bank of its own, with a host that changes parameters
// and announces blocks as the synthesizer does, and writes down each step of the switch with
// the default gain at that moment.
struct SwitchRig : test::OwnedSynthState,
                   ProgramSwitcher::Host,
                   ParameterApplier::Targets,
                   BlockApplier::Owner,
                   EditorLink {
  struct Step {
    std::string what;
    float gain;
  };

  std::shared_ptr<WaveLibrary> noLibrary;
  Engine engine;
  ParameterApplier parameters{engine, editPatch, *this};
  BlockApplier blocks{lock, engine, editPatch,
                      BlockApplier::Sources{registry, noLibrary, globalTuning, useGlobalTuning}, *this};
  ProgramSwitcher switcher{*this, state, engine, current, parameters, blocks, noLibrary};
  std::vector<Step> steps;
  bool recording = false;

  SwitchRig() {
    editPatch.reserveFullCapacity();
    switcher.reserveScratch(static_cast<std::size_t>(editPatch.getMaxSize(kFormatVersion)));
    engine.bindPatch(editPatch);
    engine.initTables();
    engine.setSampleRate(44100.0f);
    Engine::ParallelBuffers room;
    for (auto& b : room) b.reserve(441);
    engine.setBlockSize(441, room);
    for (ParamId p : allParameters()) setParameter(p, editPatch.getParameter(p));
    Engine::VoiceGrowth growth;
    if (engine.planVoiceGrowth(growth)) {
      Engine::makeVoices(growth);
      engine.adoptVoices(growth);
    }
  }
  ~SwitchRig() override { engine.freeTables(); }

  void note(const std::string& what) {
    if (recording) steps.push_back({what, parameters.defaultGain()});
  }
  static std::string paramStep(ParamId id) { return "parameter " + std::to_string(id.index()); }

  // ---- The host ----
  void setParameter(ParamId id, float value) override {
    {
      std::lock_guard<std::recursive_mutex> hold(lock);
      editPatch.setParameter(id, parameters.apply(id, value));
    }
    note(paramStep(id));
  }
  void notifyBlockChanged(BlockId block) override {
    blocks.apply(block);
    note("block " + std::to_string(block.number()));
  }
  void prepareBankWaves() override {}
  EditorLink* editorLink() const override { return const_cast<SwitchRig*>(this); }
  void updateDisplay() override { note("display"); }
  void programSwitched(int32_t index) override { note("switched " + std::to_string(index)); }
  float blockSeconds() const override { return 0.01f; }
  std::optional<std::string> makeInstallPath(const char*, const char*) const override { return std::nullopt; }
  int32_t readProgramChunk(ChunkReader&, Patch&) override { return 0; }

  // ---- The editor: an effect's stored values are only announced to it ----
  void setParameter(int32_t tag, float) override { note(paramStep(ParamId::fromIndex(tag))); }
  void programNameChanged(const char* name) override { note(std::string("name ") + name); }
};

TEST(ProgramSwitcher, ASwitchFadesSilencesCopiesAppliesAndRestoresInOrder) {
  auto rig = std::make_unique<SwitchRig>();
  rig->bank.setProgramName(3, "Third");
  rig->bank.getProgram(3)->setParameter(param("MainLevel"), 0.6f);
  rig->engine.noteOn(60, 100);
  ASSERT_GT(rig->engine.soundingVoiceCount(), 0);

  // An audio call on another thread a moment ago: the switch lets the fades ring, and while it
  // waits every voice is fading and the output not yet silenced.
  StepClock clock;
  rig->switcher.setClock(&clock);
  std::thread([&] { rig->switcher.noteAudioCall(); }).join();
  bool fading = true;
  clock.onSleep = [&] {
    for (const Voice* v = rig->engine.voicePool()->getSoundingList().head; v; v = v->getNext())
      fading = fading && v->isKilled();
    if (rig->steps.empty()) rig->note("fade");
  };

  rig->recording = true;
  rig->switcher.setProgram(3);

  std::vector<std::string> expected{"fade"};
  EXPECT_TRUE(fading);
  const std::size_t silenced = expected.size();
  expected.push_back(SwitchRig::paramStep(param("FxBypassMode")));  // voices back, effects bypassed
  expected.push_back("name Third");                                 // the copy, its name first
  expected.push_back("display");
  for (BlockId b : allBlocks()) expected.push_back("block " + std::to_string(b.number()));
  for (ParamId p : allParameters()) expected.push_back(SwitchRig::paramStep(p));
  expected.push_back(SwitchRig::paramStep(param("FxSerialMode")));  // no effects: serial
  const std::size_t restored = expected.size();
  expected.push_back(SwitchRig::paramStep(param("MainLevel")));
  expected.push_back("display");
  expected.push_back("switched 3");

  std::vector<std::string> seen;
  for (const SwitchRig::Step& s : rig->steps) seen.push_back(s.what);
  ASSERT_EQ(expected, seen);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(seen[i]);
    EXPECT_EQ(i >= silenced && i < restored ? 0.0f : 1.0f, rig->steps[i].gain);
  }
  EXPECT_EQ(3, rig->current.load());
  EXPECT_EQ(0, rig->engine.soundingVoiceCount());
  EXPECT_STREQ("Third", rig->editPatch.getName());
  EXPECT_EQ(0.6f, rig->editPatch.getParameter(param("MainLevel")));
}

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
