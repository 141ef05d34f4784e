// The built morvo_standalone as a user meets it, on a private X server and a private JACK
// server (`jackd -d dummy`) with the factory content: it plays what a MIDI keyboard sends, a
// second start only brings the first to the front, it quits cleanly when its window is closed
// or it is sent SIGTERM, and its Record and Setup buttons work under a scripted pointer.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <jack/midiport.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/DirectSoundDriver.h"
#include "platform/gui/CMenu.h"
#include "platform/midi/MidiDriver.h"
#include "platform/os/RegistryConfig.h"
#include "tests/gui/XvfbServer.h"
#include "tests/platform/drivers/DriverTestSupport.h"
#include "tests/standalone/ScriptedPointer.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace morvo {
namespace {

namespace fs = std::filesystem;
using test::pause;

constexpr unsigned kRate = 48000;
constexpr const char* kTitle = "Morvo 2.03";

// The frequency whose period the signal repeats best (normalised autocorrelation), between
// 60 and 1000 Hz; the shortest period that comes within 10 % of the best, so no octave below.
double pitchHz(const std::vector<float>& x, std::size_t from, std::size_t count) {
  const std::size_t minLag = kRate / 1000, maxLag = kRate / 60;
  if (from + count + maxLag > x.size()) return 0;
  std::vector<double> r(maxLag + 2, 0.0);
  for (std::size_t lag = minLag; lag <= maxLag + 1; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      xy += double(x[i]) * x[i + lag];
      xx += double(x[i]) * x[i];
      yy += double(x[i + lag]) * x[i + lag];
    }
    r[lag] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
  }
  double best = 0;
  for (std::size_t lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[lag]);
  for (std::size_t lag = minLag + 1; lag <= maxLag; ++lag) {
    if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
      const double d = a - 2 * b + c;
      const double shift = d != 0 ? 0.5 * (a - c) / d : 0;
      return kRate / (double(lag) + shift);
    }
  }
  return 0;
}

double noteHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// "Section: key=value, key=value" lines of skin.ini.
std::map<std::string, int> skinSection(const fs::path& ini, const std::string& section) {
  std::map<std::string, int> keys;
  std::ifstream in(ini);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(section + ":", 0) != 0) continue;
    std::string rest = line.substr(section.size() + 1);
    std::size_t at = 0;
    while (at < rest.size()) {
      std::size_t end = rest.find(',', at);
      if (end == std::string::npos) end = rest.size();
      const std::string pair = rest.substr(at, end - at);
      const std::size_t eq = pair.find('=');
      if (eq != std::string::npos) {
        std::string key = pair.substr(0, eq);
        key.erase(0, key.find_first_not_of(' '));
        keys[key] = std::atoi(pair.c_str() + eq + 1);
      }
      at = end + 1;
    }
    break;
  }
  return keys;
}

// What the header of a file still being written states, and how long the file is.
struct StatedData {
  uint32_t riff = 0;
  uint32_t data = 0;
  std::size_t fileSize = 0;
};

StatedData statedData(const fs::path& path) {
  StatedData d;
  const std::vector<uint8_t> b = test::readFile(path);
  d.fileSize = b.size();
  if (b.size() < 44) return d;
  auto le32 = [&](std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  };
  d.riff = le32(4);
  d.data = le32(40);
  return d;
}

struct WavHeader {
  bool valid = false;
  uint32_t rate = 0;
  uint32_t frames = 0;
};

// A 16-bit stereo WAV whose header states the file's true length.
WavHeader readWavHeader(const fs::path& path) {
  WavHeader h;
  const std::vector<uint8_t> b = test::readFile(path);
  if (b.size() < 44) return h;
  auto le32 = [&](std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  };
  auto le16 = [&](std::size_t at) { return uint32_t(b[at] | b[at + 1] << 8); };
  h.valid = !std::memcmp(b.data(), "RIFF", 4) && le32(4) == b.size() - 8 &&
            !std::memcmp(b.data() + 8, "WAVEfmt ", 8) && le16(20) == 1 && le16(22) == 2 && le16(34) == 16 &&
            le16(32) == 4 && !std::memcmp(b.data() + 36, "data", 4) && le32(40) == b.size() - 44 &&
            le32(28) == le32(24) * 4;
  h.rate = le32(24);
  h.frames = le32(40) / 4;
  return h;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb.available()) GTEST_SKIP() << "no X server";
    ASSERT_TRUE(jack.running()) << jack.problem();
    root = test::makeTempDir("standalone");
    // No ALSA device: the lists (and the device numbers in the settings) are the same here and
    // in the program.
    setenv("ALSA_CONFIG_PATH", (root / "no-alsa.conf").c_str(), 1);
    fs::create_directories(root / "bin");
    makeInstall();
  }

  void TearDown() override {
    for (pid_t pid : running) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    ::chmod(RegistryConfig::settingsFolder().c_str(), 0755);
    snd_config_update_free_global();  // the next test's ALSA configuration is read afresh
  }

  void makeInstall() {
    install = root / "install";
    fs::create_directories(install);
    const fs::path share = MORVO_TEST_SHARE_DIR;
    for (const auto& entry : fs::directory_iterator(share)) {
      const std::string name = entry.path().filename().string();
      // What the program writes is a copy; the rest is shared with the build.
      if (name == "tmp.sav" || name == "morvo.db")
        fs::copy_file(entry.path(), install / name);
      else
        fs::create_directory_symlink(entry.path(), install / name);
    }
    fs::remove_all(RegistryConfig::settingsFolder());
    RegistryConfig key;
    key.openDefault();
    key.setString("path", install.string() + "/");
    const std::vector<AudioDevice> audio = DirectSoundDriver::devices();
    for (std::size_t i = 0; i < audio.size(); ++i)
      if (audio[i].name == kJackAudioDevice) key.setInt("audioDevice", int(i));
  }

  // Makes the MIDI input and output the JACK ports `input` and `output` ("client:port"), by
  // their places in the lists.
  void useMidiPorts(const std::string& input, const std::string& output) {
    const auto indexOf = [](const std::vector<MidiDevice>& list, const std::string& port) {
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].jackPort == port) return int(i);
      return -1;
    };
    const int in = indexOf(MidiDriver::inputDevices(), input);
    const int out = indexOf(MidiDriver::outputDevices(), output);
    ASSERT_GE(in, 0) << input << " is not among the MIDI inputs";
    ASSERT_GE(out, 0) << output << " is not among the MIDI outputs";
    RegistryConfig key;
    key.openDefault();
    key.setInt("midiInDevice", in);
    key.setString("midiInDeviceName", "JACK: " + input);
    key.setInt("midiOutDevice", out);
    key.setString("midiOutDeviceName", "JACK: " + output);
  }

  // Starts the program with the test's settings, display and JACK server, and a file dialog
  // that answers with what answer.txt holds.
  pid_t start() {
    std::ofstream zenity(root / "bin" / "zenity");
    if (zenityScript.empty())
      zenity << "#!/bin/sh\nexec cat '" << (root / "answer.txt").string() << "'\n";
    else
      zenity << zenityScript;
    zenity.close();
    fs::permissions(root / "bin" / "zenity", fs::perms::owner_all);
    std::vector<std::string> env;
    const auto overridden = [this](const std::string& v) {
      for (const std::string& own : programEnv)
        if (v.rfind(own.substr(0, own.find('=') + 1), 0) == 0) return true;
      return false;
    };
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("MORVO_HEADLESS=", 0) == 0 || v.rfind("PATH=", 0) == 0 ||
          v.rfind("LSAN_OPTIONS=", 0) == 0 || overridden(v))
        continue;
      env.push_back(v);
    }
    env.insert(env.end(), programEnv.begin(), programEnv.end());
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + (root / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    // Under the leak checker, fontconfig's caches (kept until the process ends) are no leak.
    test::writeFile(root / "lsan.supp", std::string("leak:libfontconfig.so\n"));
    env.push_back("LSAN_OPTIONS=suppressions=" + (root / "lsan.supp").string());
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string program = MORVO_STANDALONE_PROGRAM;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const std::string log = (root / "program.log").string();
    const pid_t pid = fork();
    if (pid == 0) {
      // Ends with the test, should the test itself end early.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      // Root, as tests often run, would write into a read-only folder: the program is held to
      // the file permissions any user has.
      if (keepsToFilePermissions)
        for (int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) prctl(PR_CAPBSET_DROP, right);
      execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
    if (pid > 0) running.push_back(pid);
    return pid;
  }

  // The exit status, once the program has ended (the leak checker's scan at the end of a
  // sanitizer build takes its time on a loaded machine).
  int waitExit(pid_t pid) {
    int status = 0;
    test::waitUntil(
        "the program to end", [&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10);
    std::erase(running, pid);
    return status;
  }

  // The program ends with 0 (its log says why not).
  void expectCleanExit(pid_t pid) {
    const int status = waitExit(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log();
  }
  void terminate(pid_t pid) {
    kill(pid, SIGTERM);
    expectCleanExit(pid);
  }

  // Return in a box or dialog, with the pointer over it, as a user answers it.
  void answer(unsigned long window) {
    pressReturnOn(window);
    pointer.waitUntilGone(window);
  }
  // The same, for a box the program opens its next window right after: that window may get
  // the box's id, so the box's going is seen by what comes next.
  void pressReturnOn(unsigned long window) {
    const test::ScreenRect at = pointer.geometry(window);
    pointer.move(at.x + at.width / 2, at.y + 8);
    pointer.key("Return");
  }

  std::string log() const {
    std::ifstream in(root / "program.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The program's main window once the program has named it to later starts, which it does
  // when the editor is inside and the first program's sound is set (setting it silences what
  // plays); 0 when it named a window that is not shown and titled.
  unsigned long waitUntilReady() {
    unsigned long main = 0;
    test::waitUntil(
        "the program's main window", [&] { return (main = namedMainWindow()) != 0; }, 20);
    if (main != pointer.waitForWindow(kTitle)) return 0;
    return main;
  }

  // The main window the program has named to later starts (0 while it has named none), at one
  // look.
  unsigned long namedMainWindow() {
    Display* d = pointer.display();
    const Atom selection = XInternAtom(d, ("_MORVO_STANDALONE_" + std::to_string(getuid())).c_str(), False);
    const Atom named = XInternAtom(d, "_MORVO_MAIN_WINDOW", False);
    const Window owner = XGetSelectionOwner(d, selection);
    if (owner == None) return 0;
    unsigned long main = 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, owner, named, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      if (type == XA_WINDOW && format == 32 && count == 1) main = *reinterpret_cast<Window*>(data);
      XFree(data);
    }
    return main;
  }

  // Waits for the first of two windows to be shown: its title, the other's empty when it was
  // not.
  std::string waitForEither(const std::string& one, const std::string& other) {
    std::string shown;
    test::waitUntil(
        "the window \"" + one + "\" or \"" + other + "\"",
        [&] {
          if (pointer.findWindow(one)) shown = one;
          if (shown.empty() && pointer.findWindow(other)) shown = other;
          return !shown.empty();
        },
        20);
    return shown;
  }

  // SETUP is clicked and the dialog waited for; or, when a message box comes first (the program
  // takes no click while one is up), its caption.
  std::string openSetup(const test::ScreenRect& main) {
    clickSkinControl(main, "StandaloneSetup");
    return waitForEither("Setup", "Morvo Error");
  }

  // The program takes a click (no message box is up): SETUP opens its dialog, Escape closes it.
  void setupOpensAndCloses(unsigned long window) {
    ASSERT_EQ("Setup", openSetup(pointer.geometry(window)));
    answerDialog(pointer.findWindow("Setup"), "Escape");
  }

  // What the user sees, left in <build>/screenshots.
  void keepScreenshot(unsigned long window, const char* name) {
    const char* build = std::getenv("MORVO_BINARY_DIR");
    const fs::path shots = fs::path(build ? build : ".") / "screenshots";
    fs::create_directories(shots);
    pause(300);
    EXPECT_TRUE(pointer.screenshot(window, shots / name));
  }

  // The centre of a Setup dialog control shown at `at`, from its place in dialog units (the
  // dialog is 229 by 193 of them).
  static std::pair<int, int> dialogPoint(const test::ScreenRect& at, int x, int y, int width, int height) {
    return {at.x + (2 * x + width) * at.width / (2 * 229), at.y + (2 * y + height) * at.height / (2 * 193)};
  }

  // Opens the list of the Setup dialog at `list` and picks its entry `index` from the menu below
  // it.
  void chooseInList(std::pair<int, int> list, int index) {
    pointer.click(list.first, list.second);
    const unsigned long menu = pointer.waitForPopup();
    const test::ScreenRect m = pointer.geometry(menu);
    pointer.click(m.x + 12, m.y + index * kMenuItemHeight + kMenuItemHeight / 2);
    pointer.waitUntilGone(menu);
  }

  // OK (Return) or Cancel (Escape) on the Setup dialog. Its going is told by its title: a box
  // that comes right after it may get its window's id.
  void answerDialog(unsigned long dialog, const char* key) {
    const test::ScreenRect at = pointer.geometry(dialog);
    pointer.move(at.x + at.width / 2, at.y + 8);
    pointer.key(key);
    test::waitUntil(
        "the Setup dialog to close", [&] { return pointer.findWindow("Setup") == 0; }, 20);
  }

  // The program finds the install where the install script puts it: under the user's data.
  void installForTheUser() {
    fs::create_directories(root / "data");
    fs::create_directory_symlink(install, root / "data" / "morvo");
    programEnv.push_back("XDG_DATA_HOME=" + (root / "data").string());
  }

  // ALSA devices of file PCMs (sound going nowhere): "default" and "morvotest".
  void useAlsaFiles() {
    std::string conf = "</usr/share/alsa/alsa.conf>\n";
    for (const char* name : {"!default", "morvotest"}) {
      conf += std::string("pcm.") + name + " {\n  type file\n  slave.pcm null\n  format raw\n  file \"" +
              (root / "alsa.raw").string() + "\"\n";
      if (std::string(name) == "morvotest") conf += "  hint { show on description \"morvotest\" }\n";
      conf += "}\n";
    }
    test::writeFile(root / "asound.conf", conf);
    setenv("ALSA_CONFIG_PATH", (root / "asound.conf").c_str(), 1);
    snd_config_update_free_global();
  }

  static std::string stored(const char* name) {
    RegistryConfig key;
    key.openDefault();
    return key.getString(name).value_or("(missing)");
  }

  static bool portExists(const char* name) {
    test::JackTestClient probe("probe");
    return probe.get() && jack_port_by_name(probe.get(), name) != nullptr;
  }

  static bool connected(const char* source, const char* destination) {
    test::JackTestClient probe("probe");
    jack_port_t* port = probe.get() ? jack_port_by_name(probe.get(), destination) : nullptr;
    return port && jack_port_connected_to(port, source);
  }

  // Asks the window manager's way for the window to close.
  void closeWindow(unsigned long window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(pointer.display(), "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(pointer.display(), "WM_DELETE_WINDOW", False));
    XSendEvent(pointer.display(), window, False, NoEventMask, &e);
    XSync(pointer.display(), False);
  }

  // Clicks a control of the skin's standalone page, in the main window shown at `main`.
  void clickSkinControl(const test::ScreenRect& main, const char* control) {
    const fs::path ini = install / "skin" / "skin.ini";
    std::map<std::string, int> page = skinSection(ini, "StandalonePage");
    std::map<std::string, int> view = skinSection(ini, control);
    ASSERT_TRUE(page.count("y") && view.count("x")) << "the skin has no " << control;
    pointer.click(main.x + page["x"] + view["x"] + 12, main.y + page["y"] + view["y"] + 10);
  }

  // The file dialog, when not one that answers with what answer.txt holds.
  std::string zenityScript;
  // Whether the program is held to the file permissions, as a user who is not root is.
  bool keepsToFilePermissions = false;
  // "NAME=value" for the program only.
  std::vector<std::string> programEnv;
  test::XvfbServer xvfb{"1280x800x24"};  // the whole main window on the screen
  test::JackTestServer jack{kRate, 256};
  test::ScriptedPointer pointer;
  fs::path root;
  fs::path install;
  std::vector<pid_t> running;
};

// What a JACK client plays into the program and hears back from it.
class Keyboard {
 public:
  struct Note {
    int note;
    double at;      // seconds from the start
    double length;  // seconds
  };
  explicit Keyboard(std::vector<Note> phrase) : client_("tester"), phrase_(std::move(phrase)) {
    heard_.resize(std::size_t(kRate) * 5);
    notes_ = client_.addPort("notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    controls_ = client_.addPort("controls", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    ear_ = client_.addPort("ear", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    client_.onProcess([this](jack_nframes_t n) { process(n); });
    client_.activate();
  }
  // The process thread reads what the other members hold: it ends first.
  ~Keyboard() { client_.close(); }
  bool connectEar() { return client_.connect("Morvo:out_left", "tester:ear"); }
  void play() { start_ = -2; }
  bool done() const { return filled_.load() >= heard_.size(); }
  const std::vector<float>& heard() const { return heard_; }

 private:
  void process(jack_nframes_t n) {
    void* out = jack_port_get_buffer(notes_, n);
    jack_midi_clear_buffer(out);
    if (start_ == -2) start_ = now_;
    if (start_ >= 0) {
      for (const Note& note : phrase_) {
        for (int on = 0; on < 2; ++on) {
          const int64_t frame = start_ + int64_t((note.at + (on ? 0 : note.length)) * kRate);
          if (frame < now_ || frame >= now_ + int64_t(n)) continue;
          const unsigned char bytes[3] = {uint8_t(on ? 0x90 : 0x80), uint8_t(note.note),
                                          uint8_t(on ? 100 : 0)};
          jack_midi_event_write(out, jack_nframes_t(frame - now_), bytes, 3);
        }
      }
      const auto* in = static_cast<const float*>(jack_port_get_buffer(ear_, n));
      std::size_t filled = filled_.load();
      for (jack_nframes_t i = 0; i < n && filled < heard_.size(); ++i) heard_[filled++] = in[i];
      filled_.store(filled);
    }
    now_ += n;
  }

  test::JackTestClient client_;
  std::vector<Note> phrase_;
  jack_port_t* notes_ = nullptr;
  jack_port_t* controls_ = nullptr;
  jack_port_t* ear_ = nullptr;
  std::vector<float> heard_;
  std::atomic<std::size_t> filled_{0};
  int64_t now_ = 0;
  std::atomic<int64_t> start_{-1};
};

// C3 E3 G3 C4, as the factory bank's first program (a saw bass) plays them.
const std::vector<Keyboard::Note> kPhrase = {{48, 0.5, 0.6}, {52, 1.5, 0.6}, {55, 2.5, 0.6}, {60, 3.5, 0.6}};

// The keyboard, its MIDI input connected, plays the phrase into the program and hears it back
// at the notes' pitches.
void expectPhrasePlayed(Keyboard& keyboard) {
  test::waitUntil(
      "the MIDI input connected",
      [] {
        test::JackTestClient probe("probe");
        jack_port_t* port = probe.get() ? jack_port_by_name(probe.get(), "Morvo:midi_in") : nullptr;
        return port && jack_port_connected_to(port, "tester:notes");
      },
      20);
  ASSERT_TRUE(keyboard.connectEar());
  keyboard.play();
  // The server waits for every client's cycle, so on a loaded machine (or under the sanitizers)
  // the phrase's five seconds may take longer than that: its time is the server's.
  test::waitUntil("the phrase heard", [&] { return keyboard.done(); });

  for (const Keyboard::Note& note : kPhrase) {
    const std::size_t from = std::size_t((note.at + 0.15) * kRate);
    const double hz = pitchHz(keyboard.heard(), from, kRate / 8);
    EXPECT_NEAR(1.0, hz / noteHz(note.note), 0.02) << "note " << note.note << " sounded at " << hz << " Hz";
  }
  // Between the notes the bass has died away.
  double quiet = 0;
  for (std::size_t i = std::size_t(1.35 * kRate); i < std::size_t(1.45 * kRate); ++i)
    quiet = std::max(quiet, double(std::fabs(keyboard.heard()[i])));
  EXPECT_LT(quiet, 0.05);
}

TEST_F(Program, PlaysThePhraseItsMidiInputGetsThenQuitsWhenClosed) {
  Keyboard keyboard(kPhrase);
  useMidiPorts("tester:notes", "tester:controls");
  const auto autosaved = fs::last_write_time(install / "tmp.sav");
  const pid_t pid = start();
  ASSERT_GT(pid, 0);
  const unsigned long window = waitUntilReady();
  ASSERT_NE(0ul, window) << log();
  expectPhrasePlayed(keyboard);

  // The window manager's close: the program ends with 0; its bank, only played, is not rewritten.
  closeWindow(window);
  expectCleanExit(pid);
  EXPECT_EQ(fs::last_write_time(install / "tmp.sav"), autosaved);
}

TEST_F(Program, ASecondStartRaisesTheFirstAndTheFirstQuitsOnSigterm) {
  const pid_t first = start();
  ASSERT_GT(first, 0);
  const unsigned long window = waitUntilReady();
  ASSERT_NE(0ul, window) << log();

  // Another window over it; the test watches what is asked of the window manager.
  Display* d = pointer.display();
  const Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 600, 400, 0, 0, 0);
  XStoreName(d, cover, "cover");
  XMapRaised(d, cover);
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);

  const pid_t second = start();
  const int status = waitExit(second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  bool activated = false;
  const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  XSync(d, False);  // what the second copy asked before it ended is here now
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == ClientMessage && e.xclient.message_type == active && e.xclient.window == window)
      activated = true;
  }
  EXPECT_TRUE(activated) << "no request to activate the first window";
  Window rootWindow = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  XQueryTree(d, DefaultRootWindow(d), &rootWindow, &parent, &children, &n);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(window, children[n - 1]) << "the first window is not on top";
  XFree(children);
  EXPECT_TRUE(pointer.shown(window));

  const auto autosaved = fs::last_write_time(install / "tmp.sav");
  kill(first, SIGTERM);
  const int firstStatus = waitExit(first);
  EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << log();
  EXPECT_EQ(fs::last_write_time(install / "tmp.sav"), autosaved);
}

TEST_F(Program, RecordButtonWritesAWavWhoseHeaderIsRight) {
  const pid_t pid = start();
  ASSERT_GT(pid, 0);
  const unsigned long window = waitUntilReady();
  ASSERT_NE(0ul, window) << log();
  test::waitUntil(
      "the program's JACK ports", [] { return portExists("Morvo:out_left"); }, 20);
  pause(500);
  const test::ScreenRect main = pointer.geometry(window);

  // The recording's time is the server's, which on a loaded machine runs slower than the
  // clock: a client of the server's counts it.
  std::atomic<uint64_t> served{0};
  test::JackTestClient clock("clock");
  clock.onProcess([&](jack_nframes_t n) { served += n; });
  clock.activate();
  // The file is made a moment before the recording starts; at most this much is missed.
  const uint64_t startSlack = kRate / 10;

  // Record, one second, Record again.
  const fs::path first = root / "take1.wav";
  test::writeFile(root / "answer.txt", first.string() + "\n");
  const uint64_t beforeStart = served;
  clickSkinControl(main, "StandaloneRecord");
  test::waitUntil(
      "the first take's file", [&] { return fs::exists(first); }, 10);
  const uint64_t started = served;
  test::waitUntil("a second of the server's time", [&] { return served - started >= kRate; });
  const uint64_t beforeStop = served;
  clickSkinControl(main, "StandaloneRecord");
  test::waitUntil(
      "the first take's header",
      [&] { return readWavHeader(first).valid && readWavHeader(first).frames > 0; }, 10);
  const uint64_t stopped = served;
  const WavHeader take = readWavHeader(first);
  EXPECT_EQ(kRate, take.rate);
  EXPECT_GE(take.frames + startSlack, beforeStop - started);
  EXPECT_LE(take.frames, stopped - beforeStart);

  // A recording that runs when the program is ended is completed too.
  const fs::path second = root / "take2.wav";
  test::writeFile(root / "answer.txt", second.string() + "\n");
  clickSkinControl(main, "StandaloneRecord");
  test::waitUntil(
      "the second take's file", [&] { return fs::exists(second); }, 10);
  const uint64_t secondStarted = served;
  test::waitUntil("half a second of the server's time", [&] { return served - secondStarted >= kRate / 2; });
  const uint64_t beforeEnd = served;
  terminate(pid);
  const WavHeader last = readWavHeader(second);
  EXPECT_TRUE(last.valid);
  EXPECT_GE(last.frames + startSlack, beforeEnd - secondStarted);
}

TEST_F(Program, SetupButtonOpensTheDialogAndOkRestartsAudio) {
  const pid_t pid = start();
  ASSERT_GT(pid, 0);
  const unsigned long window = waitUntilReady();
  ASSERT_NE(0ul, window) << log();
  test::waitUntil(
      "the program's JACK ports", [] { return portExists("Morvo:out_left"); }, 20);
  pause(500);
  const test::ScreenRect main = pointer.geometry(window);
  keepScreenshot(window, "standalone-main-window.png");

  // Cancel first: nothing is stored.
  clickSkinControl(main, "StandaloneSetup");
  unsigned long dialog = pointer.waitForWindow("Setup");
  const test::ScreenRect at = pointer.geometry(dialog);
  keepScreenshot(dialog, "standalone-setup.png");
  pointer.move(at.x + at.width / 2, at.y + 8);
  pointer.key("Escape");
  pointer.waitUntilGone(dialog);
  RegistryConfig key;
  key.openDefault();
  EXPECT_FALSE(key.getString("latency"));

  // The user's own routing: into a recorder, and one speaker only.
  test::JackTestClient recorder("recorder");
  ASSERT_NE(nullptr, recorder.addPort("in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput));
  recorder.activate();
  ASSERT_TRUE(recorder.connect("Morvo:out_left", "recorder:in"));
  ASSERT_TRUE(connected("Morvo:out_right", "system:playback_2"));
  ASSERT_EQ(0, jack_disconnect(recorder.get(), "Morvo:out_right", "system:playback_2"));

  // OK stores the nine values and plays on through JACK, as routed: nothing changed, nothing
  // restarts.
  clickSkinControl(main, "StandaloneSetup");
  dialog = pointer.waitForWindow("Setup");
  pause(300);
  pointer.move(at.x + at.width / 2, at.y + 8);
  pointer.key("Return");
  pointer.waitUntilGone(dialog);
  EXPECT_EQ("50", key.getString("latency").value_or("-"));
  EXPECT_EQ("No", key.getString("primary").value_or("-"));
  EXPECT_EQ("JACK", key.getString("audioDeviceName").value_or("-"));
  // The program takes the next click only once OK's restart is done.
  clickSkinControl(main, "StandaloneSetup");
  dialog = pointer.waitForWindow("Setup");
  pointer.move(at.x + at.width / 2, at.y + 8);
  pointer.key("Escape");
  pointer.waitUntilGone(dialog);
  EXPECT_TRUE(connected("Morvo:out_left", "recorder:in"));
  EXPECT_FALSE(connected("Morvo:out_right", "system:playback_2"));

  terminate(pid);
}

TEST_F(Program, ALostJackServerIsReportedAndTheProgramGoesOn) {
  const pid_t pid = start();
  ASSERT_GT(pid, 0);
  ASSERT_NE(0ul, waitUntilReady()) << log();
  test::waitUntil(
      "the program's JACK ports", [] { return portExists("Morvo:out_left"); }, 20);
  ASSERT_EQ(0ul, pointer.findWindow("Morvo Error")) << "a message before the server went";
  jack.stop();
  const unsigned long box = pointer.waitForWindow("Morvo Error");
  answer(box);
  terminate(pid);
}

TEST_F(Program, TheMainWindowIsShownWithTheEditorAlreadyInside) {
  // Every top-level window the program makes, and whether something was shown inside it
  // before it was shown itself (a window shown empty stays black while the skin loads).
  Display* d = pointer.display();
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  const pid_t pid = start();
  ASSERT_GT(pid, 0);
  std::map<Window, bool> filled;
  std::optional<bool> editorFirst;
  // Events come in the server's order; waits for the next however long it takes.
  while (!editorFirst) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == CreateNotify && e.xcreatewindow.parent == DefaultRootWindow(d) &&
        !e.xcreatewindow.override_redirect) {
      const Window w = e.xcreatewindow.window;
      XSelectInput(d, w, SubstructureNotifyMask);
      XSync(d, False);
      // What was made inside before we listened.
      bool any = false;
      Window rootWindow = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (XQueryTree(d, w, &rootWindow, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i) {
          XWindowAttributes a;
          if (XGetWindowAttributes(d, children[i], &a) && a.map_state != IsUnmapped) any = true;
        }
        if (children) XFree(children);
      }
      filled[w] = any;
    } else if (e.type == MapNotify && filled.count(e.xmap.event)) {
      filled[e.xmap.event] = true;  // a window inside one of them was shown
    } else if (e.type == MapNotify && e.xmap.event == DefaultRootWindow(d) && filled.count(e.xmap.window)) {
      char* name = nullptr;
      if (XFetchName(d, e.xmap.window, &name) && name && std::string(name) == kTitle)
        editorFirst = filled[e.xmap.window];
      if (name) XFree(name);
    }
  }
  XSelectInput(d, DefaultRootWindow(d), NoEventMask);
  EXPECT_TRUE(*editorFirst) << "the main window was shown before the editor was inside";
  terminate(pid);
}

TEST_F(Program, SigtermEndsAMessageBoxThatIsUpAndTheBankIsSaved) {
  // A keyboard that turns the main level down: the bank changes.
  std::atomic<bool> send{false};
  std::atomic<int> cyclesSince{0};
  auto keys = std::make_unique<test::JackTestClient>("keys");
  jack_port_t* out = keys->addPort("out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  ASSERT_NE(nullptr, keys->addPort("in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput));
  keys->onProcess([&](jack_nframes_t n) {
    void* buffer = jack_port_get_buffer(out, n);
    jack_midi_clear_buffer(buffer);
    if (send.exchange(false)) {
      const unsigned char volume[3] = {0xB0, 7, 3};
      jack_midi_event_write(buffer, 0, volume, 3);
      cyclesSince = 0;
    }
    ++cyclesSince;
  });
  keys->activate();
  useMidiPorts("keys:out", "keys:in");
  const std::vector<uint8_t> bank = test::readFile(install / "tmp.sav");
  const pid_t pid = start();
  ASSERT_GT(pid, 0);
  ASSERT_NE(0ul, waitUntilReady()) << log();
  test::waitUntil(
      "the keyboard connected", [] { return connected("keys:out", "Morvo:midi_in"); }, 20);
  send = true;
  // The server runs every client in each cycle, the program in the one that sends.
  test::waitUntil("the keyboard's control change played", [&] { return !send && cyclesSince > 8; });
  keys.reset();  // the library can hang closing a client of a dead server

  // The server goes away: a box says so, and nobody is at the screen to answer it.
  jack.stop();
  pointer.waitForWindow("Morvo Error");
  // It stayed under its message box before, until a logout killed it.
  terminate(pid);
  EXPECT_NE(bank, test::readFile(install / "tmp.sav")) << "the changed bank was not saved";
}

TEST_F(Program, SigtermDuringTheRecordDialogEndsItAndRecordsNothing) {
  // A file dialog nobody answers; it names its process once it runs.
  const fs::path pidFile = root / "dialog.pid";
  zenityScript = "#!/bin/sh\necho $$ > '" + (root / "dialog.tmp").string() + "'\nmv '" +
                 (root / "dialog.tmp").string() + "' '" + pidFile.string() + "'\nexec sleep 600\n";
  const pid_t pid = start();
  ASSERT_GT(pid, 0);
  const unsigned long window = waitUntilReady();
  ASSERT_NE(0ul, window) << log();
  test::waitUntil(
      "the program's JACK ports", [] { return portExists("Morvo:out_left"); }, 20);
  clickSkinControl(pointer.geometry(window), "StandaloneRecord");
  test::waitUntil(
      "the file dialog", [&] { return fs::exists(pidFile); }, 10);
  const std::vector<uint8_t> text = test::readFile(pidFile);
  const pid_t dialog = std::atoi(std::string(text.begin(), text.end()).c_str());
  ASSERT_GT(dialog, 0);

  // It waited for its file dialog before.
  terminate(pid);
  EXPECT_NE(0, kill(dialog, 0)) << "the file dialog still runs";
  for (const auto& entry : fs::directory_iterator(root))
    EXPECT_NE(".wav", entry.path().extension()) << entry.path();
}

TEST_F(Program, ARecordingCutOffByAKillKeepsWhatWasWritten) {
  const pid_t pid = start();
  ASSERT_GT(pid, 0);
  const unsigned long window = waitUntilReady();
  ASSERT_NE(0ul, window) << log();
  test::waitUntil(
      "the program's JACK ports", [] { return portExists("Morvo:out_left"); }, 20);
  const fs::path take = root / "take.wav";
  test::writeFile(root / "answer.txt", take.string() + "\n");
  clickSkinControl(pointer.geometry(window), "StandaloneRecord");
  test::waitUntil(
      "the take's file", [&] { return fs::exists(take); }, 10);
  // Once the header states some audio (before, it stated none until the end), the power goes.
  test::waitUntil(
      "a header that states some audio", [&] { return statedData(take).data > 0; }, 20);
  kill(pid, SIGKILL);
  waitExit(pid);
  const StatedData stated = statedData(take);
  EXPECT_GE(stated.data, kRate * 4) << "less than a second stated";
  EXPECT_EQ(0u, stated.data % 4);
  EXPECT_EQ(stated.data + 36, stated.riff);
  EXPECT_LE(44 + std::size_t(stated.data), stated.fileSize) << "the header states more than the file holds";
}

TEST_F(Program, WithoutAnAudioDeviceAMessageOnTheWindowSaysWhichAndWhy) {
  // JACK was chosen, but its server does not answer the program, and there is no sound card.
  programEnv.push_back("JACK_DEFAULT_SERVER=morvo-no-such-server");
  RegistryConfig key;
  key.openDefault();
  key.setString("audioDeviceName", "JACK");
  const pid_t pid = start();
  ASSERT_GT(pid, 0);
  const unsigned long box = pointer.waitForWindow("Morvo Error");
  // Shown over the main window, not before it.
  const unsigned long main = pointer.findWindow(kTitle);
  EXPECT_NE(0ul, main) << "the message came before the main window";
  keepScreenshot(box, "standalone-no-audio-device.png");
  answer(box);
  terminate(pid);
}

TEST_F(Program, ClosingTheWindowUnderAMessageBoxEndsTheProgram) {
  programEnv.push_back("JACK_DEFAULT_SERVER=morvo-no-such-server");  // a message comes at start
  const pid_t pid = start();
  ASSERT_GT(pid, 0);
  pointer.waitForWindow("Morvo Error");
  closeWindow(pointer.waitForWindow(kTitle));
  // It stayed under its message box before.
  expectCleanExit(pid);
}

TEST_F(Program, AFirstStartTakesTheInstalledContentAndShowsTheEditor) {
  zenityScript = "#!/bin/sh\ntouch '" + (root / "dialog-args.txt").string() + "'\nexit 1\n";
  installForTheUser();
  useAlsaFiles();  // the default device plays (into nothing): no message about the sound
  // No settings file (deleted to reset the settings), one of garbage, one with an empty path.
  const std::optional<std::string> files[] = {std::nullopt, std::string("\x01\xff garbage\n\n=\n"),
                                              std::string("path=\nlatency=50\n")};
  for (const std::optional<std::string>& file : files) {
    SCOPED_TRACE(file.value_or("(none)"));
    fs::remove_all(RegistryConfig::settingsFolder());
    if (file) test::writeFile(fs::path(RegistryConfig::settingsFolder()) / "Morvo2.conf", *file);
    const pid_t pid = start();
    ASSERT_GT(pid, 0);
    // Without the install found, a message (and a dialog) would come before the main window.
    test::waitUntil(
        "the main window or a message",
        [&] { return namedMainWindow() != 0 || pointer.findWindow("Morvo Error") != 0; }, 20);
    ASSERT_EQ(0ul, pointer.findWindow("Morvo Error")) << log();
    const unsigned long window = waitUntilReady();
    ASSERT_NE(0ul, window) << log();
    EXPECT_EQ((root / "data" / "morvo").string() + "/", stored("path"));
    if (!file) {
      keepScreenshot(window, "standalone-first-start.png");
    }
    // The editor is there: its SETUP opens the dialog.
    setupOpensAndCloses(window);
    EXPECT_FALSE(fs::exists(root / "dialog-args.txt")) << "the install folder was asked for";
    terminate(pid);
  }
}

TEST_F(Program, AFirstStartWithJackChosenPlaysTheFactoryBank) {
  // Settings without the install folder, but with JACK and a keyboard chosen.
  installForTheUser();
  Keyboard keyboard(kPhrase);
  useMidiPorts("tester:notes", "tester:controls");
  RegistryConfig key;
  key.openDefault();
  key.setString("path", nullptr);
  const pid_t pid = start();
  ASSERT_GT(pid, 0);
  ASSERT_NE(0ul, waitUntilReady()) << log();
  expectPhrasePlayed(keyboard);
  terminate(pid);
}

TEST_F(Program, WithoutAnInstallTheFolderIsAskedForAndACancelIsExplained) {
  // The dialog says what it was asked, and is cancelled.
  zenityScript = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (root / "dialog-args.txt").string() + "'\nexit 1\n";
  RegistryConfig key;
  key.openDefault();
  key.setString("path", nullptr);
  pid_t pid = start();
  ASSERT_GT(pid, 0);
  pressReturnOn(pointer.waitForWindow("Morvo Error"));  // message 20
  const unsigned long note = pointer.waitForWindow("Morvo Warning");
  keepScreenshot(note, "standalone-no-install-folder.png");
  pressReturnOn(note);
  const std::vector<uint8_t> args = test::readFile(root / "dialog-args.txt");
  EXPECT_NE(std::string::npos, std::string(args.begin(), args.end()).find("--title=Define install path"));
  ASSERT_NE(0ul, waitUntilReady()) << log();
  EXPECT_EQ("(missing)", stored("path"));
  terminate(pid);

  // Asked again at the next start, and this time answered with the preset library.
  zenityScript.clear();
  test::writeFile(root / "answer.txt", (install / "morvo.db").string() + "\n");
  pid = start();
  ASSERT_GT(pid, 0);
  pressReturnOn(pointer.waitForWindow("Morvo Error"));
  const unsigned long window = waitUntilReady();
  ASSERT_NE(0ul, window) << log();
  EXPECT_EQ(install.string() + "/", stored("path"));
  setupOpensAndCloses(window);
  terminate(pid);
}

TEST_F(Program, AMidiOutputChosenAloneMakesItsPort) {
  test::JackTestClient expander("expander");
  ASSERT_NE(nullptr, expander.addPort("in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput));
  expander.activate();
  RegistryConfig key;
  key.openDefault();
  key.setString("midiOutDeviceName", "JACK: expander:in");
  key.setInt("midiOutDevice", 0);
  const pid_t pid = start();
  ASSERT_GT(pid, 0);
  const unsigned long window = waitUntilReady();
  ASSERT_NE(0ul, window) << log();
  test::waitUntil(
      "the MIDI output connected", [] { return connected("Morvo:midi_out", "expander:in"); }, 20);
  EXPECT_FALSE(portExists("Morvo:midi_in"));
  // No message: the next click is taken.
  setupOpensAndCloses(window);
  terminate(pid);
}

TEST_F(Program, NoneInTheMidiListsLetsAPortGo) {
  // A keyboard and an expander chosen; the keyboard is gone for good.
  test::JackTestClient expander("expander");
  ASSERT_NE(nullptr, expander.addPort("in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput));
  expander.activate();
  RegistryConfig key;
  key.openDefault();
  key.setString("midiInDeviceName", "JACK: gone:out");
  key.setString("midiOutDeviceName", "JACK: expander:in");
  pid_t pid = start();
  ASSERT_GT(pid, 0);
  answer(pointer.waitForWindow("Morvo Error"));  // the keyboard is not there
  const unsigned long window = waitUntilReady();
  ASSERT_NE(0ul, window) << log();
  test::waitUntil(
      "the MIDI output connected", [] { return connected("Morvo:midi_out", "expander:in"); }, 20);

  // "none" stands first in both lists.
  ASSERT_EQ("Setup", openSetup(pointer.geometry(window)));
  unsigned long dialog = pointer.findWindow("Setup");
  const test::ScreenRect at = pointer.geometry(dialog);
  chooseInList(dialogPoint(at, 10, 99, 146, 12), 0);
  chooseInList(dialogPoint(at, 10, 127, 146, 12), 0);
  keepScreenshot(dialog, "standalone-setup-no-midi.png");
  answerDialog(dialog, "Return");
  EXPECT_EQ("(missing)", stored("midiInDeviceName"));
  EXPECT_EQ("(missing)", stored("midiOutDeviceName"));
  EXPECT_EQ("-1", stored("midiInDevice"));
  EXPECT_EQ("-1", stored("midiOutDevice"));
  // Nothing is said about the keyboard any more, and the expander is let go.
  setupOpensAndCloses(window);
  EXPECT_FALSE(portExists("Morvo:midi_out"));
  terminate(pid);

  // Nor at the next start.
  pid = start();
  ASSERT_GT(pid, 0);
  const unsigned long again = waitUntilReady();
  ASSERT_NE(0ul, again) << log();
  setupOpensAndCloses(again);
  terminate(pid);
}

TEST_F(Program, SettingsThatCannotBeSavedAreSaidToBeLost) {
  keepsToFilePermissions = true;
  const pid_t pid = start();
  ASSERT_GT(pid, 0);
  const unsigned long window = waitUntilReady();
  ASSERT_NE(0ul, window) << log();
  ASSERT_EQ(0, ::chmod(RegistryConfig::settingsFolder().c_str(), 0555));
  ASSERT_EQ("Setup", openSetup(pointer.geometry(window)));
  answerDialog(pointer.findWindow("Setup"), "Return");
  const unsigned long box = pointer.waitForWindow("Morvo Error");
  keepScreenshot(box, "standalone-settings-not-saved.png");
  answer(box);
  EXPECT_EQ("(missing)", stored("latency"));
  terminate(pid);
}

TEST_F(Program, JackRoutingComesBackAfterAnotherDevice) {
  useAlsaFiles();
  const std::vector<AudioDevice> devices = DirectSoundDriver::devices();
  ASSERT_EQ(kJackAudioDevice, devices.back().name);
  RegistryConfig key;
  key.openDefault();
  key.setInt("audioDevice", int(devices.size() - 1));
  key.setString("audioDeviceName", kJackAudioDevice);
  const pid_t pid = start();
  ASSERT_GT(pid, 0);
  const unsigned long window = waitUntilReady();
  ASSERT_NE(0ul, window) << log();
  test::waitUntil(
      "the program's JACK ports", [] { return portExists("Morvo:out_left"); }, 20);

  // The user's own routing: into a recorder, and one speaker only.
  test::JackTestClient recorder("recorder");
  ASSERT_NE(nullptr, recorder.addPort("in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput));
  recorder.activate();
  ASSERT_TRUE(recorder.connect("Morvo:out_left", "recorder:in"));
  ASSERT_TRUE(connected("Morvo:out_right", "system:playback_2"));
  ASSERT_EQ(0, jack_disconnect(recorder.get(), "Morvo:out_right", "system:playback_2"));

  // An ALSA device, then JACK again, through Setup.
  for (int device : {0, int(devices.size() - 1)}) {
    ASSERT_EQ("Setup", openSetup(pointer.geometry(window)));
    const unsigned long dialog = pointer.findWindow("Setup");
    const test::ScreenRect at = pointer.geometry(dialog);
    chooseInList(dialogPoint(at, 9, 26, 211, 12), device);
    answerDialog(dialog, "Return");
    EXPECT_EQ(devices[std::size_t(device)].name, stored("audioDeviceName"));
  }
  test::waitUntil(
      "the recorder connected again", [] { return connected("Morvo:out_left", "recorder:in"); }, 20);
  recorder.settle();
  EXPECT_TRUE(connected("Morvo:out_left", "system:playback_1"));
  EXPECT_FALSE(connected("Morvo:out_right", "system:playback_2"));
  terminate(pid);
}

TEST_F(Program, AJackServerStartedAgainIsPlayedThroughAgain) {
  auto first = std::make_unique<Keyboard>(kPhrase);
  useMidiPorts("tester:notes", "tester:controls");
  const pid_t pid = start();
  ASSERT_GT(pid, 0);
  ASSERT_NE(0ul, waitUntilReady()) << log();
  test::waitUntil(
      "the MIDI input connected", [] { return connected("tester:notes", "Morvo:midi_in"); }, 20);
  first.reset();  // the library can hang closing a client of a dead server
  jack.stop();
  // The message stays up until answered: meanwhile the server is started again, and the
  // keyboard comes back with it.
  const unsigned long box = pointer.waitForWindow("Morvo Error");
  keepScreenshot(box, "standalone-jack-stopped.png");
  ASSERT_TRUE(jack.restart());
  Keyboard keyboard(kPhrase);
  answer(box);
  test::waitUntil(
      "the program's JACK ports again", [] { return portExists("Morvo:out_left"); }, 20);
  test::waitUntil(
      "the speakers connected again", [] { return connected("Morvo:out_left", "system:playback_1"); }, 20);
  expectPhrasePlayed(keyboard);
  terminate(pid);
}

}  // namespace
}  // namespace morvo
