// The standalone synthesizer as its own host, without a display or a sound device: the host
// requests it answers, the render path's MIDI hand-over, the keys and wheel of its main window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/GuiTypes.h"
#include "platform/os/FileSelect.h"
#include "platform/os/MessageBox.h"
#include "platform/os/RegistryConfig.h"
#include "standalone/MyVstiStandalone.h"
#include "tests/support/MidiEvents.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

class Standalone : public ::testing::Test {
 protected:
  void SetUp() override {
    // No sound card and no MIDI: the drivers exist without devices.
    setenv("ALSA_CONFIG_PATH", (test::tempRoot() / "no-alsa.conf").c_str(), 1);
    setenv("JACK_DEFAULT_SERVER", "morvo-no-such-server", 1);
    std::filesystem::remove_all(RegistryConfig::settingsFolder());
    RegistryConfig key;
    key.openDefault();
    key.setString("path", test::makeTempDir("install").string() + "/");
    key.setString("tempo", "98.5");
  }
  void TearDown() override {
    publishStandaloneInstance(nullptr);
    synth.reset();
  }
  MyVstiStandalone& make() {
    synth = std::make_unique<MyVstiStandalone>(&MyVstiStandalone::hostCallback);
    return *synth;
  }
  static intptr_t call(int32_t opcode, intptr_t value = 0, void* ptr = nullptr) {
    return MyVstiStandalone::hostCallback(nullptr, opcode, 0, value, ptr, 0.0f);
  }

  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scopedBoxes{boxes};
  std::unique_ptr<MyVstiStandalone> synth;
};

TEST_F(Standalone, HostRequestsBeforeAndAfterPublication) {
  MyVstiStandalone& s = make();
  ASSERT_NE(nullptr, s.audioDriver());
  ASSERT_NE(nullptr, s.midiDriver());
  EXPECT_EQ(0u, s.audioDriver()->framesPerBlock());
  EXPECT_EQ(98.5f, s.settings().tempo.load());

  // Until main publishes the instance, every request is answered with 1, but the time request,
  // whose answer is read as a record, gets none.
  for (int32_t opcode : {0, 1, 3, 6, 8, 37, 42, 43, 99}) EXPECT_EQ(1, call(opcode)) << opcode;
  // The file selector alone is no request to grant: it is run (here cancelled).
  {
    ScriptedFileDialog cancelled;
    ScopedFileDialogBackend scopedDialog(cancelled);
    char path[64] = {};
    VstFileSelect record{};
    record.returnPath = path;
    record.sizeReturnPath = sizeof path;
    EXPECT_EQ(0, call(vst::audioMasterOpenFileSelector, 0, &record));
    EXPECT_EQ(1u, cancelled.requests().size());
    EXPECT_EQ(1, call(vst::audioMasterCloseFileSelector, 0, &record));
  }
  EXPECT_EQ(0, call(vst::audioMasterGetTime, vst::kVstTempoValid));

  publishStandaloneInstance(&s);
  struct Case {
    int32_t opcode;
    intptr_t answer;
  } cases[] = {{vst::audioMasterAutomate, 1},      {vst::audioMasterVersion, 2},
               {vst::audioMasterIdle, 1},          {vst::audioMasterCanDo, 1},
               {vst::audioMasterUpdateDisplay, 1}, {vst::audioMasterWantMidi, 0},
               {vst::audioMasterBeginEdit, 0},     {vst::audioMasterEndEdit, 0},
               {vst::audioMasterSizeWindow, 0},    {vst::audioMasterGetSampleRate, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.answer, call(c.opcode)) << c.opcode;

  auto* time = reinterpret_cast<VstTimeInfo*>(call(vst::audioMasterGetTime, 0));
  ASSERT_NE(nullptr, time);
  EXPECT_EQ(0, time->flags);
  time = reinterpret_cast<VstTimeInfo*>(call(vst::audioMasterGetTime, vst::kVstTempoValid));
  EXPECT_EQ(vst::kVstTempoValid, time->flags);
  EXPECT_EQ(98.5, time->tempo);

  // MIDI out with no output channel, and with no list at all, sends nothing and answers 1.
  s.settings().outputChannel = -1;
  VstMidiEvent cc = test::midiEvent(0xB0, 7, 100);
  VstEvents list = test::listOf(cc);
  EXPECT_EQ(1, call(vst::audioMasterProcessEvents, 0, &list));
  EXPECT_EQ(1, call(vst::audioMasterProcessEvents, 0, nullptr));

  // The file selector is the program's own.
  ScriptedFileDialog dialog;
  ScopedFileDialogBackend scopedDialog(dialog);
  dialog.pushAnswer("/tmp/take.wav");
  char path[1024] = {};
  VstFileType wav = makeFileType("WAV Files", "wav");
  VstFileSelect record{};
  record.command = vst::kVstFileSave;
  record.returnPath = path;
  record.sizeReturnPath = sizeof path;
  record.fileTypes = &wav;
  record.nbFileTypes = 1;
  EXPECT_EQ(1, call(vst::audioMasterOpenFileSelector, 0, &record));
  EXPECT_STREQ("/tmp/take.wav", path);
  EXPECT_EQ(1, call(vst::audioMasterCloseFileSelector, 0, &record));
  EXPECT_EQ(0, call(vst::audioMasterOpenFileSelector, 0, &record));  // the script is spent: cancelled

  // Once it is gone, the synthesizer's last requests (and a block still asking for the time)
  // are answered without it.
  synth.reset();
  EXPECT_EQ(nullptr, standaloneInstance());
  EXPECT_EQ(0, call(vst::audioMasterGetTime, vst::kVstTempoValid));
}

TEST_F(Standalone, TheInstallFolderDialogOfAFirstStartIsShown) {
  // Neither the settings nor the places an installer uses name an install folder: the program
  // asks while it is being made, before it is published.
  RegistryConfig key;
  key.openDefault();
  key.setString("path", nullptr);
  const auto folder = test::makeTempDir("located");
  ScriptedFileDialog dialog;
  ScopedFileDialogBackend scopedDialog(dialog);
  dialog.pushAnswer((folder / "morvo.db").string());
  make();
  ASSERT_EQ(1u, dialog.requests().size());
  EXPECT_EQ("Define install path", dialog.requests()[0].title);
  EXPECT_EQ(folder.string() + "/", key.getString("path").value_or(""));
}

TEST_F(Standalone, RenderHandsTheMidiQueueOverOnce) {
  MyVstiStandalone& s = make();
  s.setBlockSize(64);
  std::vector<float> left(64, 1.0f), right(64, 1.0f);

  // Unpublished: silence, and the queued note waits.
  s.midiDriver()->queueEvent(0x90 | 60 << 8 | 100 << 16, 10);
  MyVstiStandalone::renderAudioBlock(&s, left.data(), right.data(), 64);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(0.0f, left[i] + right[i]) << i;
  ASSERT_EQ(nullptr, s.engine().voicePool()->getSoundingList().head);

  publishStandaloneInstance(&s);
  MyVstiStandalone::renderAudioBlock(&s, left.data(), right.data(), 64);
  EXPECT_EQ(0, s.midiDriver()->current()->numEvents);
  ASSERT_NE(nullptr, s.engine().voicePool()->getSoundingList().head);
  // The next block does not play the note again: the list handed over is spent.
  s.resetVoices();
  MyVstiStandalone::renderAudioBlock(&s, left.data(), right.data(), 64);
  EXPECT_EQ(nullptr, s.engine().voicePool()->getSoundingList().head);
}

TEST(MainWindowKeys, ReachTheEditorAsTheSystemsVirtualKeys) {
  struct Case {
    uint8_t virt;
    int32_t character;
    uint8_t modifier;
    int32_t hostCharacter;
    uint8_t hostVirt;
  } cases[] = {
      {kVirtKeyLeft, 0, 0, 0x25, 11},
      {kVirtKeyUp, 0, 1, 0x26, 12},
      {kVirtKeyRight, 0, 4, 0x27, 13},
      {kVirtKeyDown, 0, 0, 0x28, 14},
      {0, 'a', 0, 'A', 0},
      {0, 'Q', 1, 'Q', 0},
      {0, '7', 0, '7', 0},
      {0, '&', 1, '7', 0},
      {0, ' ', 0, ' ', 0},
      {0, '-', 0, 0xBD, 0},
      {0, '.', 0, 0xBE, 0},
      {kVirtKeyReturn, 0, 0, 0x0D, 0},
      {kVirtKeyEscape, 0, 0, 0x1B, 0},
      {kVirtKeyBack, 0, 0, 0x08, 0},
      {kVirtKeyDelete, 0, 0, 0x2E, 0},
      {0, 0xE9, 0, 0, 0},
  };
  for (const Case& c : cases) {
    VstKeyCode kit;
    kit.virt = c.virt;
    kit.character = c.character;
    kit.modifier = c.modifier;
    const VstKeyCode host = hostKeyCode(kit);
    EXPECT_EQ(c.hostCharacter, host.character) << int(c.virt) << " " << c.character;
    EXPECT_EQ(c.hostVirt, host.virt) << int(c.virt) << " " << c.character;
    EXPECT_EQ(0, host.modifier);
  }
  // A notch of the wheel (120) is a distance of one.
  EXPECT_NEAR(1.0f, wheelDistance(120), 1e-6f);
  EXPECT_NEAR(-1.0f, wheelDistance(-120), 1e-6f);
  EXPECT_NEAR(0.5f, wheelDistance(60), 1e-6f);
}

}  // namespace
}  // namespace morvo
