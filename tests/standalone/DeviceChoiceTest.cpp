// The standalone synthesizer choosing its devices, without a display: devices kept by name
// while the lists change, a message when no audio device opens, and a Setup OK that restarts
// only what changed and leaves the user's JACK connections as they were.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/MessageBox.h"
#include "platform/os/RegistryConfig.h"
#include "standalone/MyVstiStandalone.h"
#include "tests/platform/drivers/DriverTestSupport.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

namespace fs = std::filesystem;

// An ALSA configuration of file PCMs: "default" and the listed devices given.
void useAlsaDevices(const fs::path& dir, const std::vector<std::string>& listed) {
  std::string conf = "</usr/share/alsa/alsa.conf>\n";
  const auto pcm = [&](const std::string& name, const std::string& hint) {
    conf += "pcm." + name + " {\n  type file\n  slave.pcm null\n  format raw\n  file \"" +
            (dir / (name + ".raw")).string() + "\"\n" + hint + "}\n";
  };
  pcm("!default", "");
  for (const std::string& name : listed) pcm(name, "  hint { show on description \"" + name + "\" }\n");
  test::writeFile(dir / "asound.conf", conf);
  setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
  snd_config_update_free_global();
}

class Devices : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::makeTempDir("devices");
    // No JACK server, unless the test started its own (which named itself the default).
    if (!withJack()) setenv("JACK_DEFAULT_SERVER", "morvo-no-such-server", 1);
    fs::remove_all(RegistryConfig::settingsFolder());
    put("path", test::makeTempDir("install").string() + "/");
  }
  void TearDown() override {
    synth.reset();
    unsetenv("ALSA_CONFIG_PATH");
    snd_config_update_free_global();
  }
  virtual bool withJack() const { return false; }
  static void put(const char* name, const std::string& text) {
    RegistryConfig key;
    key.openDefault();
    key.setString(name, text);
  }
  MyVstiStandalone& make() {
    synth = std::make_unique<MyVstiStandalone>(&MyVstiStandalone::hostCallback);
    return *synth;
  }
  // The boxes shown once the main window would be, one text each.
  std::vector<std::string> shownTexts() {
    boxes.clear();
    synth->showPendingMessages();
    std::vector<std::string> texts;
    for (const auto& e : boxes.entries()) texts.push_back(e.text);
    return texts;
  }

  fs::path dir;
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scopedBoxes{boxes};
  std::unique_ptr<MyVstiStandalone> synth;
};

TEST_F(Devices, TheKeptNameDecidesAfterTheListChanged) {
  useAlsaDevices(dir, {"morvo_one", "morvo_two"});
  std::vector<std::string> names;
  for (const AudioDevice& d : DirectSoundDriver::devices()) names.push_back(d.name);
  const auto one = std::find(names.begin(), names.end(), "morvo_one");
  ASSERT_NE(names.end(), one);
  // Kept when "morvo_two" stood where "morvo_one" stands now.
  put("audioDevice", std::to_string(one - names.begin()));
  put("audioDeviceName", "morvo_two");
  MyVstiStandalone& s = make();
  ASSERT_TRUE(s.audioDriver()->isOpen());
  EXPECT_EQ("morvo_two", s.audioDriver()->deviceName());
  EXPECT_TRUE(shownTexts().empty());

  // Unplugged: the default plays, and a message names the device.
  s.settings().audioDeviceName = "morvo_three";
  s.restartAudio();
  EXPECT_EQ("default", s.audioDriver()->deviceName());
  const std::vector<std::string> texts = shownTexts();
  ASSERT_EQ(1u, texts.size());
  EXPECT_NE(std::string::npos, texts[0].find("\"morvo_three\"")) << texts[0];

  // A MIDI port kept by a name that is gone is named too, and none is opened.
  s.settings().midiInDeviceName = "JACK: keyboard:out";
  s.restartAudio();
  EXPECT_FALSE(s.midiDriver()->inputOpen());
  const std::vector<std::string> midi = shownTexts();
  ASSERT_EQ(1u, midi.size());
  EXPECT_NE(std::string::npos, midi[0].find("\"JACK: keyboard:out\"")) << midi[0];
}

TEST_F(Devices, NoAudioDeviceIsToldOnceWithWhichAndWhy) {
  setenv("ALSA_CONFIG_PATH", (dir / "missing.conf").c_str(), 1);  // no sound card, no JACK
  snd_config_update_free_global();
  MyVstiStandalone& s = make();
  ASSERT_FALSE(s.audioDriver()->isOpen());
  std::vector<std::string> texts = shownTexts();
  ASSERT_EQ(1u, texts.size());
  EXPECT_NE(std::string::npos, texts[0].find("\"default\"")) << texts[0];
  EXPECT_NE(std::string::npos, texts[0].find("could not be opened: ")) << texts[0];
  EXPECT_TRUE(shownTexts().empty()) << "told twice";
  // OK in Setup tries again, and tells again.
  s.restartAudio();
  EXPECT_EQ(1u, shownTexts().size());
}

// A JACK server with a keyboard and a recorder of the test's own (client "tester").
class JackDevices : public Devices {
 protected:
  void SetUp() override {
    Devices::SetUp();
    ASSERT_TRUE(server.running()) << server.problem();
    useAlsaDevices(dir, {});
    tester = std::make_unique<test::JackTestClient>("tester");
    ASSERT_TRUE(tester->get());
    for (const char* port : {"notes", "other", "third"})
      tester->addPort(port, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    tester->addPort("ear", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    tester->activate();
  }
  void TearDown() override {
    Devices::TearDown();
    tester.reset();
  }
  bool withJack() const override { return true; }
  // Each read sees the graph after the changes made before it (see settle).
  bool connected(const char* source, const char* destination) const {
    tester->settle();
    jack_port_t* port = jack_port_by_name(tester->get(), destination);
    return port && jack_port_connected_to(port, source);
  }
  bool exists(const char* name) const {
    tester->settle();
    return jack_port_by_name(tester->get(), name) != nullptr;
  }
  std::vector<std::string> playback() const {
    tester->settle();
    std::vector<std::string> ports;
    const char** names =
        jack_get_ports(tester->get(), nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    for (const char** p = names; p && *p; ++p) ports.emplace_back(*p);
    if (names) jack_free(names);
    return ports;
  }

  test::JackTestServer server;
  std::unique_ptr<test::JackTestClient> tester;
};

TEST_F(JackDevices, OkRestartsOnlyWhatChangedAndKeepsEveryConnection) {
  put("audioDeviceName", "JACK");
  MyVstiStandalone& s = make();
  ASSERT_TRUE(s.audioDriver()->isOpen()) << s.audioDriver()->openError();
  // A first start connects no MIDI port that nobody chose.
  EXPECT_FALSE(s.midiDriver()->inputOpen());
  EXPECT_FALSE(exists("Morvo:midi_in"));

  s.settings().midiInDeviceName = "JACK: tester:notes";
  s.restartAudio();
  EXPECT_EQ(1, s.audioStarts()) << "the audio restarted for a MIDI change";
  EXPECT_EQ(2, s.midiStarts());
  ASSERT_TRUE(connected("tester:notes", "Morvo:midi_in"));

  // The user's own routing: into a recorder, a second keyboard, one speaker only.
  const std::vector<std::string> speakers = playback();
  ASSERT_GE(speakers.size(), 2u);
  ASSERT_TRUE(connected("Morvo:out_right", speakers[1].c_str()));
  ASSERT_TRUE(tester->connect("Morvo:out_left", "tester:ear"));
  ASSERT_TRUE(tester->connect("tester:other", "Morvo:midi_in"));
  ASSERT_EQ(0, jack_disconnect(tester->get(), "Morvo:out_right", speakers[1].c_str()));

  // OK with nothing changed touches nothing.
  s.restartAudio();
  EXPECT_EQ(1, s.audioStarts());
  EXPECT_EQ(2, s.midiStarts());
  EXPECT_TRUE(connected("Morvo:out_left", "tester:ear"));
  EXPECT_TRUE(connected("tester:other", "Morvo:midi_in"));
  EXPECT_FALSE(connected("Morvo:out_right", speakers[1].c_str()));

  // Another MIDI input: only MIDI restarts; its port comes back with the user's connections,
  // the newly chosen source instead of the old one.
  s.settings().midiInDeviceName = "JACK: tester:third";
  s.restartAudio();
  EXPECT_EQ(1, s.audioStarts());
  EXPECT_EQ(3, s.midiStarts());
  EXPECT_TRUE(connected("tester:third", "Morvo:midi_in"));
  EXPECT_TRUE(connected("tester:other", "Morvo:midi_in"));
  EXPECT_FALSE(connected("tester:notes", "Morvo:midi_in"));
  EXPECT_TRUE(connected("Morvo:out_left", "tester:ear"));

  // Audio to ALSA and MIDI changed together: the JACK client itself starts again, with the
  // same port names and the connections they had.
  s.settings().audioDeviceName = "default";
  s.settings().midiInDeviceName = "JACK: tester:notes";
  s.restartAudio();
  EXPECT_EQ(2, s.audioStarts());
  EXPECT_EQ(4, s.midiStarts());
  EXPECT_FALSE(exists("Morvo:out_left"));
  EXPECT_TRUE(connected("tester:notes", "Morvo:midi_in"));
  EXPECT_TRUE(connected("tester:other", "Morvo:midi_in"));
  EXPECT_FALSE(connected("tester:third", "Morvo:midi_in"));
}

TEST_F(JackDevices, RoutingComesBackWhenJackIsChosenAgain) {
  put("audioDeviceName", "JACK");
  put("midiOutDeviceName", "JACK: tester:in");
  tester->addPort("in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
  tester->addPort("tape", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
  MyVstiStandalone& s = make();
  ASSERT_TRUE(s.audioDriver()->isOpen()) << s.audioDriver()->openError();
  // The user's own routing: into a recorder, one speaker only, MIDI out to a second place.
  const std::vector<std::string> speakers = playback();
  ASSERT_GE(speakers.size(), 2u);
  ASSERT_TRUE(exists("Morvo:midi_out"));
  ASSERT_TRUE(tester->connect("Morvo:out_left", "tester:ear"));
  ASSERT_TRUE(tester->connect("Morvo:midi_out", "tester:tape"));
  ASSERT_EQ(0, jack_disconnect(tester->get(), "Morvo:out_right", speakers[1].c_str()));

  // To an ALSA device and MIDI out to none: the JACK client goes, ports and all.
  s.settings().audioDeviceName = "default";
  s.settings().midiOutDeviceName.clear();
  s.settings().midiOutDevice = -1;
  s.restartAudio();
  EXPECT_FALSE(exists("Morvo:out_left"));
  EXPECT_FALSE(exists("Morvo:midi_out"));

  // Back to JACK: the outputs as the user had them, not the first playback ports.
  s.settings().audioDeviceName = "JACK";
  s.restartAudio();
  ASSERT_TRUE(s.audioDriver()->isJack());
  EXPECT_TRUE(connected("Morvo:out_left", "tester:ear"));
  EXPECT_TRUE(connected("Morvo:out_left", speakers[0].c_str()));
  EXPECT_FALSE(connected("Morvo:out_right", speakers[1].c_str()));
  // MIDI out again: its second place comes back, the destination it had given up does not.
  s.settings().midiOutDeviceName = "JACK: tester:tape";
  s.restartAudio();
  EXPECT_TRUE(connected("Morvo:midi_out", "tester:tape"));
  EXPECT_FALSE(connected("Morvo:midi_out", "tester:in"));
}

TEST_F(JackDevices, TheMidiDriversOwnMessagesWaitForTheMainWindow) {
  // An input kept by position and an output position past the list, as older files hold them.
  std::vector<std::string> inputs;
  for (const MidiDevice& d : MidiDriver::inputDevices()) inputs.push_back(d.name);
  const auto notes = std::find(inputs.begin(), inputs.end(), "JACK: tester:notes");
  ASSERT_NE(inputs.end(), notes);
  put("midiInDevice", std::to_string(notes - inputs.begin()));
  put("midiOutDevice", "99");
  MyVstiStandalone& s = make();
  EXPECT_TRUE(s.midiDriver()->inputOpen());
  for (const auto& e : boxes.entries())
    EXPECT_NE("Error", e.caption) << "a box before the main window: " << e.text;
  ASSERT_EQ(std::vector<std::string>{"midiOutOpen failed"}, shownTexts());
  EXPECT_EQ("Error", boxes.entries()[0].caption);
}

}  // namespace
}  // namespace morvo
