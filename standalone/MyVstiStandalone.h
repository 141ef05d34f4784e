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
// - the MIDI input thread touches only the MIDI driver's queues.
// Locks: the render thread holds the MIDI queue lock only while it hands a queue over, and
// only then the engine lock for the block; restartAudio ends the render thread before it
// takes the engine lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/MyVsti.h"
#include "editor/EditorTags.h"
#include "platform/audio/DirectSoundDriver.h"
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
  // Window thread. Ends both drivers, then makes them anew from the settings.
  void restartAudio();
  // Window thread: the Setup and Record controls.
  void onControlChanged(int32_t tag, float value) override;

  // Window thread: Record pressed: asks for a file and starts recording into it, or ends the
  // recording that runs (its file completed).
  void toggleRecording();
  // Window thread: ends the recording that runs, if any.
  void stopRecording();
  // Any thread.
  bool isRecording() const { return recorderSlot_.active(); }

  // The audio driver's render callback (render thread). `user` is not read: the published
  // instance is, and until there is one the block is silence.
  static void renderAudioBlock(void* user, float* left, float* right, uint32_t frames);
  // The synthesizer's host callback; while no instance is published every request is answered
  // with 1, but for the time request, answered with none.
  static intptr_t hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                               float opt);
  // Any thread, signal handlers included: the message loop ends as when the window is closed.
  static void requestQuit();
  static bool quitRequested();

  // Window thread: the settings, the drivers (none after a failed restart), the main window
  // (none until the message loop opens it), and the rate the drivers run at (the settings'
  // when no device is open).
  StandaloneSettings& settings() { return settings_; }
  DirectSoundDriver* audioDriver() const { return audioDriver_.get(); }
  MidiDriver* midiDriver() const { return midiDriver_.get(); }
  CFrame* mainWindow() const { return mainFrame_; }
  uint32_t runningSampleRate() const { return runningRate_; }

 private:
  void render(float* left, float* right, uint32_t frames);
  intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  VstTimeInfo* timeInfo(intptr_t request);
  void sendMidiOut(const VstEvents* events);
  intptr_t openWindow(const VstWindow* window);
  uintptr_t mainWindowHandle() const;
  // Window thread: the editor's frame, when the editor is the kit's and open.
  CFrame* editorFrame() const;
  void runSetupDialog();
  // Redraws the program's windows without taking their input (while a modal dialog runs).
  void paintWindows();
  void onTimer();
  void pumpWindows();
  void keyFromMainWindow(VstKeyCode key, bool down);
  void wheelFromMainWindow(float notches);
  void showDriverFailures();
  void endRecording(Recorder* recorder);

  friend class MainWindowInput;

  StandaloneSettings settings_;
  X11Session* session_;
  std::unique_ptr<MidiDriver> midiDriver_;
  std::unique_ptr<DirectSoundDriver> audioDriver_;
  RecorderSlot recorderSlot_;
  // Where the render thread converts a block for the recording, sized at every restart.
  std::vector<int16_t> recordScratch_;
  uint32_t runningRate_ = 0;
  CFrame* mainFrame_ = nullptr;
  std::vector<CFrame*> hostWindows_;
  std::thread::id windowThread_;
  bool audioFailureShown_ = false;
  bool midiFailureShown_ = false;
};

// Window thread. Publishes the instance that the render thread and the host callback serve
// (none withdraws it).
void publishStandaloneInstance(MyVstiStandalone* instance);
MyVstiStandalone* standaloneInstance();

}  // namespace morvo
