#pragma once
// The standalone program's synthesizer: the synthesizer object that is its own host. It
// answers the synthesizer's host requests, plays through the audio driver, takes MIDI from
// and sends MIDI to the MIDI driver, keeps the audio and MIDI settings, runs the main window
// around the editor and records the output to WAV files. The skin's Setup (kTagSetup) and
// Record (kTagRecord) controls reach it through onControlChanged.
//
// Threads:
// - window thread (the one that constructs it): construction, destruction, runMessageLoop,
//   restartAudio, onControlChanged, the Setup dialog and the recording's start and end, and
//   the host requests the synthesizer makes from parameter changes;
// - render thread (the audio driver's: ALSA's render thread or JACK's process thread):
//   renderAudioBlock, and the host's time request it makes;
// - the MIDI input thread touches only the MIDI driver's queues;
// - while a JACK server the drivers used is gone, a short-lived thread every few seconds asks
//   whether one runs again, and touches nothing of the object.
// Locks: the render thread holds the MIDI queue lock only while it hands a queue over, and
// only then the engine lock for the block; restartAudio ends the render thread before it
// takes the engine lock.
//
// Messages about the devices (one that cannot be opened, one kept by name that is gone, a MIDI
// port that failed) wait until the main window is shown, and are shown once each.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/MyVsti.h"
#include "editor/EditorTags.h"
#include "platform/audio/DirectSoundDriver.h"
#include "platform/audio/JackSession.h"
#include "platform/midi/MidiDriver.h"
#include "standalone/Recorder.h"
#include "standalone/StandaloneSettings.h"

namespace morvo {

class CFrame;
class X11Session;

inline constexpr const char* kMainWindowTitle = "Morvo 2.03";
// The main window's timer: the editor's idle and the drivers' health.
inline constexpr int kTimerMs = 200;

// The host's window request (audioMasterOpenWindow): the record a plug-in hands over.
struct VstWindow {
  char title[128];
  int16_t xPos;
  int16_t yPos;
  int16_t width;
  int16_t height;
  int32_t style;
  void* parent;
  void* userHandle;
  void* winHandle;
  char future[104];
};

// A key as the main window passes it to the editor: the arrow keys as virt 11 to 14, every
// key's virtual-key code of the system the program was written for in `character`, no
// modifiers. `kitKey` is the key as the GUI kit reads it.
VstKeyCode hostKeyCode(const VstKeyCode& kitKey);
// The editor's wheel distance for a wheel delta of the system the program was written for
// (120 a notch): delta x 0.008333334, so a notch is 1.0.
float wheelDistance(int delta);

class MyVstiStandalone : public MyVsti {
 public:
  // Window thread. The synthesizer with hostCallback as its host, its settings loaded and both
  // drivers started. `session`, when given, is told of the windows the program opens.
  explicit MyVstiStandalone(audioMasterCallback hostCallback, X11Session* session = nullptr);
  // Window thread. Stops the drivers, ends a recording (completing its file), closes the
  // editor and the main window and withdraws the instance when it is the published one; then
  // the synthesizer shuts down.
  ~MyVstiStandalone() override;

  // Window thread. Opens the main window around the editor and dispatches its events, with the
  // editor's idle every 200 ms, until the window is closed or requestQuit; the exit code (1
  // when no window could be opened).
  int runMessageLoop();
  // Window thread. Makes the drivers match the settings, restarting only the one whose device
  // or settings changed (or that failed or went away). The ports of our JACK client that are
  // made again are connected as they were when last seen in this run (through another device
  // or a JACK server that stopped meanwhile), but for the connection to a MIDI port no longer
  // chosen; an output made for the first time is connected to the first playback ports.
  void restartAudio();
  // Window thread: shows the device messages that wait (once the main window is shown).
  void showPendingMessages();
  // Window thread: the Setup and Record controls.
  void onControlChanged(int32_t tag, float value) override;
  bool actsOnStandaloneControls() const override { return true; }

  // Window thread: Record pressed: asks for a file and starts recording into it, or ends the
  // recording that runs (its file completed).
  void toggleRecording();

  // The audio driver's render callback (render thread). `user` is not read: the published
  // instance is, and until there is one the block is silence.
  static void renderAudioBlock(void* user, float* left, float* right, uint32_t frames);
  // The synthesizer's host callback; while no instance is published the file selector is run
  // (without an owner window) and every other request is answered with 1, but for the time
  // request, answered with none.
  static intptr_t hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                               float opt);
  // Any thread, signal handlers included (async-signal-safe): the message loop ends as when
  // the window is closed, and any box or dialog that is up ends at once (nothing chosen).
  static void requestQuit();
  static bool quitRequested();

  // Window thread: the settings, the drivers (none after a failed restart) and the main window
  // (none until the message loop opens it).
  StandaloneSettings& settings() { return settings_; }
  DirectSoundDriver* audioDriver() const { return audioDriver_.get(); }
  MidiDriver* midiDriver() const { return midiDriver_.get(); }
  CFrame* mainWindow() const { return mainFrame_; }
  // Window thread: how many times each driver was made (tests see what a restart touched).
  int audioStarts() const { return audioStarts_; }
  int midiStarts() const { return midiStarts_; }

 private:
  // What a driver is made from: equal choices need no restart.
  struct AudioChoice {
    std::string device;
    int64_t latency = 0;
    bool primary = false;
    int32_t sampleRate = 0;
    bool operator==(const AudioChoice&) const = default;
  };
  struct MidiChoice {
    std::string input;
    std::string output;
    std::string inputPort;  // the JACK ports they stand for ("" for sequencer ports)
    std::string outputPort;
    // An output was asked for, though perhaps by a position (older files) where none stands:
    // the driver then says it could not open it.
    bool outputChosen = false;
    int32_t inputChannel = 0;
    int32_t outputChannel = 0;
    bool operator==(const MidiChoice&) const = default;
  };
  // The choices the settings make among the devices there are now; a device kept by a name
  // that is not listed is noted in `missing`.
  AudioChoice audioChoice(std::string& missing) const;
  MidiChoice midiChoice(std::string& missingInput, std::string& missingOutput) const;
  void startMidi(const MidiChoice& choice);
  // Takes the MIDI driver from the render thread and MIDI out, once neither uses it.
  void withdrawMidi();
  void report(const char* caption, const std::string& text);

  void render(float* left, float* right, uint32_t frames);
  intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  VstTimeInfo* timeInfo(intptr_t request);
  void sendMidiOut(const VstEvents* events);
  intptr_t openWindow(const VstWindow* window);
  uintptr_t mainWindowHandle() const;
  // Window thread: the editor's frame, when the editor is the kit's and open.
  CFrame* editorFrame() const;
  void runSetupDialog();
  // Redraws the program's windows without taking their input (while a modal dialog runs);
  // a main window closed meanwhile asks the program to quit.
  void paintWindows();
  static void paintWindowsWhileModal();
  void onTimer();
  // Pumps and redraws the program's windows (the editor's only withEditor).
  void pumpWindows(bool withEditor);
  void keyFromMainWindow(VstKeyCode key, bool down);
  void wheelFromMainWindow(float notches);
  void showDriverFailures();
  // Keeps what our JACK ports are connected to, read again only after the graph changed.
  void rememberRouting();
  // While the JACK server the drivers played on is gone: asks in the background, every few
  // seconds, whether one runs again, and once it does restarts the drivers on it.
  void reconnectJack();
  bool jackServerLost() const;
  void checkRecording();
  void endRecording(Recorder* recorder);

  friend class MainWindowInput;

  StandaloneSettings settings_;
  X11Session* session_;
  std::unique_ptr<MidiDriver> midiDriver_;
  // The MIDI driver as the render thread and MIDI out see it, and how many of them use it now.
  std::atomic<MidiDriver*> renderMidi_{nullptr};
  std::atomic<int> midiUsers_{0};
  std::unique_ptr<DirectSoundDriver> audioDriver_;
  AudioChoice runningAudio_;
  MidiChoice runningMidi_;
  // Our JACK ports' connections as last seen, kept while the ports are gone.
  JackSession::Routing jackRouting_;
  uint64_t routingChangesSeen_ = 0;
  uint64_t routingChangesPending_ = 0;
  // Whether a JACK server answers, asked off the window thread (a failed ask takes a few ms).
  std::future<bool> serverProbe_;
  std::chrono::steady_clock::time_point nextProbe_{};
  int audioStarts_ = 0;
  int midiStarts_ = 0;
  RecorderSlot recorderSlot_;
  // Where the render thread converts a block for the recording, sized at every restart.
  std::vector<int16_t> recordScratch_;
  uint32_t runningRate_ = 0;
  CFrame* mainFrame_ = nullptr;
  bool mainShown_ = false;
  std::vector<CFrame*> hostWindows_;
  std::thread::id windowThread_;
  // Device messages waiting for the main window: caption and text.
  std::vector<std::pair<std::string, std::string>> pendingMessages_;
  // The audio driver's failure as it was shown ("" until then).
  std::string audioFailureShown_;
  // The MIDI failure the last look saw, and what of it was shown.
  std::string midiFailureSeen_;
  std::string midiFailureShown_;
};

// Window thread. Publishes the instance that the render thread and the host callback serve
// (none withdraws it).
void publishStandaloneInstance(MyVstiStandalone* instance);
MyVstiStandalone* standaloneInstance();

}  // namespace morvo
