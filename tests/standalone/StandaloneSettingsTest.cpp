// The standalone program's nine settings: first start, the checks on what the store holds,
// and what OK in the Setup dialog stores.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/RegistryConfig.h"
#include "standalone/SetupDialog.h"
#include "standalone/StandaloneSettings.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

class Settings : public ::testing::Test {
 protected:
  // Removing the folder makes every load() a first start unless put() wrote values beforehand.
  void SetUp() override { std::filesystem::remove_all(RegistryConfig::settingsFolder()); }
  // Opens the default key afresh on each call, so each read sees what the last store wrote.
  static std::optional<std::string> stored(const char* name) {
    RegistryConfig key;
    key.openDefault();
    return key.getString(name);
  }
  static void put(const char* name, const char* text) {
    RegistryConfig key;
    key.openDefault();
    key.setString(name, text);
  }
};

TEST_F(Settings, FirstStartTakesTheDefaults) {
  StandaloneSettings s;
  s.load();
  // No MIDI port the user did not choose.
  EXPECT_EQ(-1, s.midiInDevice);
  EXPECT_EQ(-1, s.midiOutDevice);
  EXPECT_EQ("", s.midiInDeviceName);
  EXPECT_EQ(0, s.inputChannel);
  EXPECT_EQ(0, s.outputChannel);
  EXPECT_EQ(0, s.audioDevice);
  EXPECT_EQ(50, s.latency);
  EXPECT_FALSE(s.primary);
  EXPECT_EQ(44100, s.sampleRate);
  EXPECT_EQ(120.0f, s.tempo.load());

  // OK on the dialog as it opens writes the same nine values, in their text forms.
  s.store(s.controlValues());
  // "none" device indexes are written as -1, primary as "No", and a whole tempo without decimals.
  const std::vector<std::pair<const char*, const char*>> written = {
      {"midiInDevice", "-1"}, {"midiOutDevice", "-1"}, {"inputChannel", "0"},
      {"outputChannel", "0"}, {"audioDevice", "0"},    {"latency", "50"},
      {"primary", "No"},      {"sampleRate", "44100"}, {"tempo", "120"}};
  // value_or("(missing)") turns an unwritten name into a readable mismatch.
  for (const auto& [name, text] : written) EXPECT_EQ(text, stored(name).value_or("(missing)")) << name;
}

// Each case writes one name into an emptied store and loads fresh settings, and the member pointer
// picks the field to compare. The cases show the rules: the sample rate must be one of the listed
// rates (22050 and 0 become 44100), latency must be 1 to 2000 or it becomes 50, channels must be
// -1 to 15 or they become 0, and device indexes are taken as written.
TEST_F(Settings, StoredValuesAreChecked) {
  struct Case {
    const char* name;
    const char* text;
    int32_t StandaloneSettings::*field;
    int32_t expected;
  };
  const Case cases[] = {
      {"sampleRate", "48000", &StandaloneSettings::sampleRate, 48000},
      {"sampleRate", "96000", &StandaloneSettings::sampleRate, 96000},
      {"sampleRate", "22050", &StandaloneSettings::sampleRate, 44100},
      {"sampleRate", "0", &StandaloneSettings::sampleRate, 44100},
      {"latency", "1", &StandaloneSettings::latency, 1},
      {"latency", "2000", &StandaloneSettings::latency, 2000},
      {"latency", "2001", &StandaloneSettings::latency, 50},
      {"latency", "0", &StandaloneSettings::latency, 50},
      {"latency", "-15", &StandaloneSettings::latency, 50},
      {"inputChannel", "-1", &StandaloneSettings::inputChannel, -1},
      {"inputChannel", "15", &StandaloneSettings::inputChannel, 15},
      {"inputChannel", "-2", &StandaloneSettings::inputChannel, 0},
      {"outputChannel", "16", &StandaloneSettings::outputChannel, 0},
      {"outputChannel", "64", &StandaloneSettings::outputChannel, 0},
      {"outputChannel", "-1", &StandaloneSettings::outputChannel, -1},
      // Device indexes are the drivers' to judge.
      {"midiInDevice", "7", &StandaloneSettings::midiInDevice, 7},
      {"audioDevice", "-1", &StandaloneSettings::audioDevice, -1},
  };
  for (const Case& c : cases) {
    // Clearing per case keeps a value from the case before from being loaded.
    std::filesystem::remove_all(RegistryConfig::settingsFolder());
    put(c.name, c.text);
    StandaloneSettings s;
    s.load();
    EXPECT_EQ(c.expected, s.*c.field) << c.name << "=" << c.text;
  }
  const std::pair<const char*, float> tempos[] = {
      {"98.5", 98.5f}, {"0", 120.0f}, {"-3", 120.0f}, {"abc", 120.0f}};
  // Tempo is not cleared between cases because each put overwrites the last; zero, negative and
  // non-numeric text all give 120.
  for (const auto& [text, expected] : tempos) {
    put("tempo", text);
    StandaloneSettings s;
    s.load();
    EXPECT_EQ(expected, s.tempo.load()) << "tempo=" << text;
  }
}

// Each case changes one control from what controlValues showed and checks the one stored value.
TEST_F(Settings, SetupOkStoresWhatTheControlsHold) {
  enum class Control { kTempo, kLatency, kInputChannel, kOutputChannel, kPrimary, kRate, kAudio, kMidiOut };
  struct Case {
    const char* what;
    Control control;
    const char* text;  // a field's text
    int selection;     // a list's selection, or the check box
    const char* name;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {"empty tempo",              Control::kTempo,         "",                   0, "tempo",         "120"},
      {"tempo 0",                  Control::kTempo,         "0",                  0, "tempo",         "120"},
      {"tempo 98.50",              Control::kTempo,         "98.50",              0, "tempo",         "98.5"},
      {"tempo past 15 characters", Control::kTempo,         "000000000000000140", 0, "tempo",         "120"},
      {"latency not a number",     Control::kLatency,       "abc",                0, "latency",       "50"},
      {"empty latency",            Control::kLatency,       "",                   0, "latency",       "50"},
      {"latency 80",               Control::kLatency,       "80",                 0, "latency",       "80"},
      {"latency out of range",     Control::kLatency,       "5000",               0, "latency",       "50"},
      {"input channel \"3\"",      Control::kInputChannel,  "",                   3, "inputChannel",  "2"},
      {"input channel \"all\"",    Control::kInputChannel,  "",                   0, "inputChannel",  "-1"},
      {"output channel \"none\"",  Control::kOutputChannel, "",                   0, "outputChannel", "-1"},
      {"output channel \"16\"",    Control::kOutputChannel, "",                  16, "outputChannel", "15"},
      {"no channel selected",      Control::kOutputChannel, "",                  -1, "outputChannel", "0"},
      {"primary ticked",           Control::kPrimary,       "",                   1, "primary",       "Yes"},
      {"96000 chosen",             Control::kRate,          "",                   4, "sampleRate",    "96000"},
      {"no rate chosen",           Control::kRate,          "",                  -1, "sampleRate",    "48000"},
      {"no audio device chosen",   Control::kAudio,         "",                  -1, "audioDevice",   "0"},
      {"MIDI output 2",            Control::kMidiOut,       "",                   3, "midiOutDevice", "2"},
      {"MIDI output \"none\"",     Control::kMidiOut,       "",                   0, "midiOutDevice", "-1"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::filesystem::remove_all(RegistryConfig::settingsFolder());
    // Starting from a stored rate of 48000 shows that a cleared rate selection (-1) keeps the
    // loaded 48000 rather than the 44100 default.
    put("sampleRate", "48000");
    StandaloneSettings s;
    s.load();
    SetupControlValues controls = s.controlValues();
    switch (c.control) {
      case Control::kTempo: controls.tempoText = c.text; break;
      case Control::kLatency: controls.latencyText = c.text; break;
      case Control::kInputChannel: controls.inputChannelSelection = c.selection; break;
      case Control::kOutputChannel: controls.outputChannelSelection = c.selection; break;
      case Control::kPrimary: controls.primary = c.selection != 0; break;
      case Control::kRate: controls.sampleRateSelection = c.selection; break;
      case Control::kAudio: controls.audioSelection = c.selection; break;
      case Control::kMidiOut: controls.midiOutSelection = c.selection; break;
    }
    // The input list has "all" at 0, so selection 3 is stored as "2"; the output and MIDI lists
    // have "none" at 0, so 16 is stored as "15" and MIDI selection 3 as "2". A selection of -1
    // keeps the loaded value. Tempo text longer than 15 characters is refused and stored as 120,
    // even though its digits read 140.
    s.store(controls);
    EXPECT_EQ(c.expected, stored(c.name).value_or("(missing)")) << c.what;
  }
}

TEST_F(Settings, TheDialogShowsTheSettings) {
  EXPECT_EQ((std::vector<std::string>{"44100", "48000", "64000", "88200", "96000"}),
            SetupDialog::sampleRateEntries());
  // Both channel lists hold 17 entries, "all" or "none" at 0 and then "1" to "16", so zero-based
  // channel n is entry n+1.
  const std::vector<std::string> in = SetupDialog::inputChannelEntries();
  const std::vector<std::string> out = SetupDialog::outputChannelEntries();
  ASSERT_EQ(17u, in.size());
  ASSERT_EQ(17u, out.size());
  EXPECT_EQ("all", in[0]);
  EXPECT_EQ("none", out[0]);
  EXPECT_EQ("1", in[1]);
  EXPECT_EQ("16", out[16]);

  put("inputChannel", "-1");
  put("outputChannel", "4");
  put("sampleRate", "88200");
  put("latency", "15");
  put("tempo", "133.333");
  StandaloneSettings s;
  s.load();
  const SetupControlValues c = s.controlValues();
  EXPECT_EQ(0, c.inputChannelSelection);
  // Output channel 4 is thus entry 5, 88200 is entry 3 of the five rates, and 133.333 is shown
  // with two decimals.
  EXPECT_EQ(5, c.outputChannelSelection);
  EXPECT_EQ(3, c.sampleRateSelection);
  EXPECT_EQ("15", c.latencyText);
  EXPECT_EQ("133.33", c.tempoText);
}

// A card plugged in, a JACK client come or gone: the lists change, the kept names decide.
TEST_F(Settings, DevicesAreFoundByNameAfterTheListsChanged) {
  const std::vector<std::string> names = {"default", "hw:CARD=USB,DEV=0", "hw:CARD=PCH,DEV=0", "JACK"};
  // position is the index kept from an earlier run, and index is the place expected in names now.
  struct Case {
    const char* name;
    int32_t position;
    int32_t index;
    bool missing;
  };
  // clang-format off
  const Case cases[] = {
      {"JACK",              2, 3,  false},  // the name wins over a stale position
      {"hw:CARD=PCH,DEV=0", 1, 2,  false},
      {"hw:CARD=GONE",      1, -1, true},   // a name not listed is missing, its position unused
      {"",                  1, 1,  false},  // an older file: the position
      {"",                  9, -1, false},  // outside the list: none
      {"",                 -1, -1, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The name is looked up first; an empty name falls back to the position if it lies inside the
    // list, and a non-empty name not listed gives -1 with missing set, whatever the position.
    const DevicePlace place = placeDevice(c.name, c.position, names);
    EXPECT_EQ(c.index, place.index) << c.name << " at " << c.position;
    EXPECT_EQ(c.missing, place.missing) << c.name << " at " << c.position;
  }

  // The dialog shows the kept device where it now stands, and OK keeps its name beside it.
  put("audioDevice", "2");
  put("audioDeviceName", "JACK");
  put("midiInDevice", "0");  // an older file: position only
  StandaloneSettings s;
  s.load();
  SetupDeviceLists lists;
  // The labels differ from the names, so only a match by name can place the kept device.
  for (const std::string& n : names) lists.audio.push_back({n + " shown", n});
  lists.midiIn = {{"Through", "Midi Through: Port-0"}, {"Keys", "JACK: keys:out"}};
  SetupControlValues shown = s.controlValues(lists);
  // JACK was kept at position 2 and now stands at 3, where its name is found.
  EXPECT_EQ(3, shown.audioSelection);
  EXPECT_EQ(1, shown.midiInSelection);  // after "none"
  s.store(shown, lists);
  // OK writes the new position beside the name, and gives the MIDI input, which was kept only by
  // position 0, its name.
  EXPECT_EQ("3", stored("audioDevice").value_or("-"));
  EXPECT_EQ("JACK", stored("audioDeviceName").value_or("-"));
  EXPECT_EQ("Midi Through: Port-0", stored("midiInDeviceName").value_or("-"));

  // JACK is down: nothing is shown chosen, and OK does not forget it.
  lists.audio.pop_back();
  // With JACK gone nothing matches, and storing the -1 selection leaves both the old position and
  // the name in place.
  shown = s.controlValues(lists);
  EXPECT_EQ(-1, shown.audioSelection);
  s.store(shown, lists);
  EXPECT_EQ("3", stored("audioDevice").value_or("-"));
  EXPECT_EQ("JACK", stored("audioDeviceName").value_or("-"));

  // Choosing another device keeps that one.
  shown.audioSelection = 1;
  s.store(shown, lists);
  EXPECT_EQ("1", stored("audioDevice").value_or("-"));
  EXPECT_EQ("hw:CARD=USB,DEV=0", stored("audioDeviceName").value_or("-"));
}

TEST_F(Settings, NoneInTheMidiListsUnchoosesAPort) {
  SetupDeviceLists lists;
  lists.midiIn = {{"Keys", "JACK: keys:out"}};
  lists.midiOut = {{"Expander", "JACK: expander:in"}};
  StandaloneSettings s;
  s.load();
  // A first start shows "none" chosen in both.
  SetupControlValues shown = s.controlValues(lists);
  // Each MIDI list shows "none" at 0, so port i is selection i+1 and is stored as index i;
  // selection 1 stores midiOutDevice "0".
  EXPECT_EQ(0, shown.midiInSelection);
  EXPECT_EQ(0, shown.midiOutSelection);
  shown.midiInSelection = 1;
  shown.midiOutSelection = 1;
  s.store(shown, lists);
  EXPECT_EQ("JACK: keys:out", stored("midiInDeviceName").value_or("-"));
  EXPECT_EQ("0", stored("midiOutDevice").value_or("-"));

  // The keyboard is gone for good: shown unchosen, kept by OK, and let go by "none".
  lists.midiIn.clear();
  // The input list is empty, so the kept name matches nothing and the selection is -1, while the
  // output still matches at 1.
  shown = s.controlValues(lists);
  EXPECT_EQ(-1, shown.midiInSelection);
  EXPECT_EQ(1, shown.midiOutSelection);
  s.store(shown, lists);
  EXPECT_EQ("JACK: keys:out", stored("midiInDeviceName").value_or("-"));
  shown.midiInSelection = 0;
  shown.midiOutSelection = 0;
  // "none" removes both name entries and stores -1, and the next controlValues shows "none" chosen
  // again.
  s.store(shown, lists);
  for (const char* name : {"midiInDeviceName", "midiOutDeviceName"}) EXPECT_FALSE(stored(name)) << name;
  EXPECT_EQ("-1", stored("midiInDevice").value_or("-"));
  EXPECT_EQ("-1", stored("midiOutDevice").value_or("-"));
  EXPECT_EQ(0, s.controlValues(lists).midiInSelection);
}

TEST_F(Settings, OkWithSettingsThatCannotBeWrittenSaysWhere) {
  StandaloneSettings s;
  s.load();
  EXPECT_TRUE(s.lastStoreWritten());
  SetupControlValues shown = s.controlValues();
  // A normal store first writes the file and reports where it is.
  EXPECT_TRUE(s.store(shown));
  EXPECT_EQ(RegistryConfig::settingsFolder() + "/Morvo2.conf", s.location());

  // With the folder made read-only and the store run inside a WithoutFileRights scope, the write
  // fails.
  ASSERT_EQ(0, ::chmod(RegistryConfig::settingsFolder().c_str(), 0555));
  shown.latencyText = "80";
  bool written = true;
  {
    test::WithoutFileRights user;
    written = s.store(shown);
  }
  // Rights are restored before the checks, so a failed expectation does not leave the folder
  // unwritable for the next SetUp's remove_all.
  ASSERT_EQ(0, ::chmod(RegistryConfig::settingsFolder().c_str(), 0755));
  EXPECT_FALSE(written);
  EXPECT_FALSE(s.lastStoreWritten());
  EXPECT_EQ(80, s.latency) << "taken for this run all the same";
  // The file still holds the "50" written by the first store.
  EXPECT_EQ("50", stored("latency").value_or("-"));
}

TEST_F(Settings, TheDialogShowsTheRateInUse) {
  put("sampleRate", "44100");
  StandaloneSettings s;
  s.load();
  SetupDeviceLists lists;
  lists.rateInUse = 48000;  // JACK plays at its server's rate
  // The rate in use decides what is shown: 48000 is entry 1 even though 44100 is stored, and
  // storing that selection unchanged keeps 44100, while a changed selection (4, so 96000) is
  // written.
  SetupControlValues shown = s.controlValues(lists);
  EXPECT_EQ(1, shown.sampleRateSelection);
  s.store(shown, lists);  // left as shown: the setting stays
  EXPECT_EQ("44100", stored("sampleRate").value_or("-"));
  shown.sampleRateSelection = 4;
  s.store(shown, lists);
  EXPECT_EQ("96000", stored("sampleRate").value_or("-"));

  // A rate in use that the list lacks is shown after the others.
  lists.rateInUse = 22050;
  EXPECT_EQ((std::vector<std::string>{"44100", "48000", "64000", "88200", "96000", "22050"}),
            SetupDialog::sampleRateEntries(lists.rateInUse));
  shown = s.controlValues(lists);
  // The appended 22050 is entry 5 and is shown chosen; storing it unchanged leaves the 96000
  // stored before.
  EXPECT_EQ(5, shown.sampleRateSelection);
  s.store(shown, lists);
  EXPECT_EQ("96000", stored("sampleRate").value_or("-"));
}

}  // namespace
}  // namespace morvo
