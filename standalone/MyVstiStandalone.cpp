#include "standalone/MyVstiStandalone.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <string>

#include "editor/AppWindow.h"
#include "platform/audio/JackSession.h"
#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/CTextEdit.h"
#include "platform/os/ErrorMessages.h"
#include "platform/os/FileSelect.h"
#include "platform/os/MessageBox.h"
#include "standalone/SetupDialog.h"
#include "standalone/X11Session.h"

namespace morvo {

namespace {

std::atomic<MyVstiStandalone*> gInstance{nullptr};
constinit std::atomic<bool> gQuit{false};
// Written by a quit request so the message loop wakes at once (a signal may reach any thread).
constinit std::atomic<int> gWakeFd{-1};
// The one time record the host hands out; only the render thread asks for it.
VstTimeInfo gTimeInfo{};

constexpr const char* kErrorCaption = "Morvo Error";
// The caption of the MIDI driver's own messages.
constexpr const char* kMidiCaption = "Error";
constexpr int kPathBytes = 1024;
// How often a JACK server that went away is looked for again.
constexpr auto kJackProbeInterval = std::chrono::seconds(2);

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= text.size() && !text.empty()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

}  // namespace

void publishStandaloneInstance(MyVstiStandalone* instance) {
  gInstance.store(instance, std::memory_order_release);
}

MyVstiStandalone* standaloneInstance() { return gInstance.load(std::memory_order_acquire); }

// ---- Keys and wheel of the main window

VstKeyCode hostKeyCode(const VstKeyCode& kitKey) {
  VstKeyCode key;
  key.modifier = 0;
  switch (kitKey.virt) {
    case kVirtKeyLeft: key.virt = kVirtKeyLeft, key.character = 0x25; return key;
    case kVirtKeyUp: key.virt = kVirtKeyUp, key.character = 0x26; return key;
    case kVirtKeyRight: key.virt = kVirtKeyRight, key.character = 0x27; return key;
    case kVirtKeyDown: key.virt = kVirtKeyDown, key.character = 0x28; return key;
    case kVirtKeyBack: key.character = 0x08; return key;
    case kVirtKeyTab: key.character = 0x09; return key;
    case kVirtKeyReturn:
    case kVirtKeyEnter: key.character = 0x0D; return key;
    case kVirtKeyEscape: key.character = 0x1B; return key;
    case kVirtKeyDelete: key.character = 0x2E; return key;
    case kVirtKeyHome: key.character = 0x24; return key;
    case kVirtKeyEnd: key.character = 0x23; return key;
    default: break;
  }
  const int c = kitKey.character;
  if (c >= 'a' && c <= 'z') {
    key.character = c - 'a' + 'A';
  } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') {
    key.character = c;
  } else {
    // The other keys of a US keyboard, shifted or not, by the key they are on.
    // clang-format off
    static constexpr struct { char text; int code; } kKeys[] = {
        {')', '0'}, {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
        {'*', '8'}, {'(', '9'}, {';', 0xBA}, {':', 0xBA}, {'=', 0xBB}, {'+', 0xBB}, {',', 0xBC},
        {'<', 0xBC}, {'-', 0xBD}, {'_', 0xBD}, {'.', 0xBE}, {'>', 0xBE}, {'/', 0xBF}, {'?', 0xBF},
        {'`', 0xC0}, {'~', 0xC0}, {'[', 0xDB}, {'{', 0xDB}, {'\\', 0xDC}, {'|', 0xDC}, {']', 0xDD},
        {'}', 0xDD}, {'\'', 0xDE}, {'"', 0xDE}};
    // clang-format on
    for (const auto& k : kKeys)
      if (c == k.text) key.character = k.code;
  }
  return key;
}

float wheelDistance(int delta) { return float(int16_t(delta)) * 0.008333334f; }

// The main window's own surface under the editor: it takes the keys and the wheel that reach
// the main window rather than the editor, as the system's main window procedure would.
class MainWindowInput : public CView {
 public:
  MainWindowInput(const CRect& size, MyVstiStandalone& owner) : CView(size), owner_(owner) {}
  void draw(CDrawContext* context) override {
    context->setFillColor(CColor{240, 240, 240, 0});
    context->fillRect(size_);
    setDirty(false);
  }
  long onKeyDown(VstKeyCode& key) override {
    owner_.keyFromMainWindow(key, true);
    return 1;
  }
  long onKeyUp(VstKeyCode& key) override {
    owner_.keyFromMainWindow(key, false);
    return 1;
  }
  bool onWheel(CDrawContext*, const CPoint&, float distance) override {
    owner_.wheelFromMainWindow(distance);
    return true;
  }

 private:
  MyVstiStandalone& owner_;
};

// ---- Construction and shutdown

MyVstiStandalone::MyVstiStandalone(audioMasterCallback hostCallback, X11Session* session)
    : MyVsti(hostCallback), session_(session), windowThread_(std::this_thread::get_id()) {
  if (gWakeFd.load() < 0) gWakeFd.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  settings_.load();
  restartAudio();
}

MyVstiStandalone::~MyVstiStandalone() {
  if (midiDriver_) midiDriver_->stop();
  if (audioDriver_) {
    audioDriver_->stop();
    audioDriver_.reset();
  }
  if (midiDriver_) {
    withdrawMidi();
    midiDriver_->close();
    midiDriver_.reset();
  }
  if (Recorder* recorder = recorderSlot_.withdraw()) endRecording(recorder);
  if (editor) editor->close();
  for (CFrame* window : hostWindows_) window->forget();
  hostWindows_.clear();
  // After the editor, whose window lies inside it.
  if (mainFrame_) {
    mainFrame_->forget();
    mainFrame_ = nullptr;
  }
  recordScratch_.clear();
  settings_.close();
  // The synthesizer's own shutdown, which follows, is served without the parts above: the
  // render thread ended with the audio driver, so nothing is in the middle of a block.
  MyVstiStandalone* self = this;
  gInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

// ---- Drivers

MyVstiStandalone::AudioChoice MyVstiStandalone::audioChoice(std::string& missing) const {
  std::vector<std::string> names;
  for (const AudioDevice& d : DirectSoundDriver::devices()) names.push_back(d.name);
  const DevicePlace place = placeDevice(settings_.audioDeviceName, settings_.audioDevice, names);
  if (place.missing) missing = settings_.audioDeviceName;
  AudioChoice choice;
  choice.device = place.index >= 0 ? names[std::size_t(place.index)] : std::string(kDefaultAudioDevice);
  // JACK plays at the server's rate and period: the other settings do not reach it.
  if (choice.device != kJackAudioDevice) {
    choice.latency = settings_.latency;
    choice.primary = settings_.primary;
    choice.sampleRate = settings_.sampleRate;
  }
  return choice;
}

MyVstiStandalone::MidiChoice MyVstiStandalone::midiChoice(std::string& missingInput,
                                                          std::string& missingOutput) const {
  const auto choose = [](const std::vector<MidiDevice>& list, const std::string& kept, int32_t position,
                         std::string& name, std::string& port, std::string& missing) {
    std::vector<std::string> names;
    for (const MidiDevice& d : list) names.push_back(d.name);
    const DevicePlace place = placeDevice(kept, position, names);
    if (place.missing) missing = kept;
    if (place.index < 0) return;
    name = list[std::size_t(place.index)].name;
    port = list[std::size_t(place.index)].jackPort;
  };
  MidiChoice choice;
  choose(MidiDriver::inputDevices(), settings_.midiInDeviceName, settings_.midiInDevice, choice.input,
         choice.inputPort, missingInput);
  choose(MidiDriver::outputDevices(), settings_.midiOutDeviceName, settings_.midiOutDevice, choice.output,
         choice.outputPort, missingOutput);
  choice.outputChosen =
      !choice.output.empty() || (settings_.midiOutDeviceName.empty() && settings_.midiOutDevice >= 0);
  choice.inputChannel = settings_.inputChannel;
  choice.outputChannel = settings_.outputChannel;
  return choice;
}

void MyVstiStandalone::withdrawMidi() {
  renderMidi_.store(nullptr, std::memory_order_seq_cst);
  while (midiUsers_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

void MyVstiStandalone::startMidi(const MidiChoice& choice) {
  midiDriver_.reset(new (std::nothrow) MidiDriver(choice.input, choice.output, choice.outputChosen,
                                                  choice.inputChannel, choice.outputChannel, runningRate_,
                                                  audioDriver_ ? audioDriver_->framesPerBlock() : 0));
  ++midiStarts_;
  runningMidi_ = choice;
  midiFailureSeen_.clear();
  midiFailureShown_.clear();
  if (!midiDriver_) return;
  for (const std::string& failure : midiDriver_->openFailures()) report(kMidiCaption, failure);
}

void MyVstiStandalone::rememberRouting() {
  routingChangesSeen_ = JackSession::connectionChanges();
  // Ports that are not there now (no JACK audio, a server that stopped) keep what they had.
  for (auto& [port, peers] : JackSession::currentRouting()) jackRouting_[port] = std::move(peers);
}

void MyVstiStandalone::restartAudio() {
  // What our JACK ports are connected to, so that ports made again are connected again.
  rememberRouting();
  JackSession::Routing& routing = jackRouting_;

  std::string missingAudio, missingInput, missingOutput;
  const AudioChoice audio = audioChoice(missingAudio);
  const MidiChoice midi = midiChoice(missingInput, missingOutput);
  const bool newAudio =
      !audioDriver_ || !audioDriver_->isOpen() || audioDriver_->deviceLost() || !(audio == runningAudio_);
  const bool midiAsAsked = midiDriver_ && (runningMidi_.input.empty() || midiDriver_->inputOpen()) &&
                           (runningMidi_.output.empty() || midiDriver_->outputOpen());
  const bool newMidi = !midiAsAsked || midiDriver_->deviceLost() || !(midi == runningMidi_);

  if (newMidi) {
    // A connection to the port that was chosen before is no longer wanted.
    const auto forget = [&routing](const char* port, const std::string& chosen, const std::string& before) {
      if (before.empty() || before == chosen) return;
      const auto it = routing.find(port);
      if (it != routing.end()) std::erase(it->second, before);
    };
    forget("midi_in", midi.inputPort, runningMidi_.inputPort);
    forget("midi_out", midi.outputPort, runningMidi_.outputPort);
  }

  // The render thread must be gone before the engine lock is taken: it may be waiting for it.
  if (newAudio && audioDriver_) {
    audioDriver_->stop();
    audioDriver_.reset();
  }
  if (newMidi && midiDriver_) {
    withdrawMidi();
    midiDriver_->close();
    midiDriver_.reset();
  }

  // A device kept by name that is not there is told at every start and every OK.
  if (!missingAudio.empty())
    report(kErrorCaption,
           "The audio device \"" + missingAudio + "\" is not there: the default device is tried instead.");
  if (!missingInput.empty())
    report(kErrorCaption, "The MIDI input \"" + missingInput + "\" is not there: no MIDI input is taken.");
  if (!missingOutput.empty())
    report(kErrorCaption, "The MIDI output \"" + missingOutput + "\" is not there: no MIDI output is sent.");

  if (newAudio) {
    Recorder* endedRecording = nullptr;
    {
      std::unique_lock<std::recursive_mutex> lock(engineLock());
      audioDriver_.reset(new (std::nothrow) DirectSoundDriver(
          audio.device, settings_.latency, settings_.primary, uint32_t(settings_.sampleRate)));
      ++audioStarts_;
      runningAudio_ = audio;
      audioFailureShown_.clear();
      if (!audioDriver_) {
        lock.unlock();
        showError(MessageId::OutOfMemory, BoxKind::Warning, kErrorCaption);
        return;
      }
      const uint32_t frames = audioDriver_->framesPerBlock();
      // The device may play at another rate than the one asked for (JACK plays at the server's).
      runningRate_ = audioDriver_->sampleRate() ? audioDriver_->sampleRate() : uint32_t(settings_.sampleRate);
      setBlockSize(int32_t(frames));
      bool scratch = true;
      try {
        recordScratch_.assign(std::size_t(frames) * 2, 0);
      } catch (const std::bad_alloc&) {
        scratch = false;
      }
      if (!scratch) {
        audioDriver_->stop();
        audioDriver_.reset();
        lock.unlock();
        showError(MessageId::OutOfMemory, BoxKind::Warning, kErrorCaption);
        return;
      }
      if (midiDriver_) midiDriver_->setSampleRate(runningRate_);
      setSampleRate(float(runningRate_));
      // A WAV file has one rate: a recording made at another one ends here.
      if (Recorder* recording = recorderSlot_.current(); recording && recording->sampleRate() != runningRate_)
        endedRecording = recorderSlot_.withdraw();
    }
    if (endedRecording) {
      endRecording(endedRecording);
      setParameter(kTagRecord, 0.0f);
    }
    if (!audioDriver_->isOpen()) {
      report(kErrorCaption, "No sound: the audio device \"" + audioDriver_->requestedName() +
                                "\" could not be opened: " + audioDriver_->openError() + ".");
    }
  }

  if (newMidi) {
    startMidi(midi);
    if (!midiDriver_) {
      if (audioDriver_) audioDriver_->stop();
      audioDriver_.reset();
      showError(MessageId::OutOfMemory, BoxKind::Warning, kErrorCaption);
      return;
    }
    renderMidi_.store(midiDriver_.get(), std::memory_order_seq_cst);
  }

  if (newAudio) {
    // Outputs that existed keep their connections; new ones go to the first playback ports.
    const bool hadOutputs = routing.count("out_left") || routing.count("out_right");
    audioDriver_->start(&MyVstiStandalone::renderAudioBlock, this, !hadOutputs);
  }
  if (newAudio || newMidi) JackSession::restoreRouting(routing);
  if (mainShown_) showPendingMessages();
}

void MyVstiStandalone::report(const char* caption, const std::string& text) {
  pendingMessages_.emplace_back(caption, text);
}

void MyVstiStandalone::showPendingMessages() {
  // One box for each caption, its messages one under the other.
  while (!pendingMessages_.empty()) {
    const std::string caption = pendingMessages_.front().first;
    std::string text;
    for (auto it = pendingMessages_.begin(); it != pendingMessages_.end();) {
      if (it->first != caption) {
        ++it;
        continue;
      }
      text += (text.empty() ? "" : "\n") + it->second;
      it = pendingMessages_.erase(it);
    }
    showMessageBox(caption.c_str(), text.c_str(),
                   caption == kMidiCaption ? BoxKind::Plain : BoxKind::Warning);
  }
}

void MyVstiStandalone::renderAudioBlock(void*, float* left, float* right, uint32_t frames) {
  MyVstiStandalone* self = gInstance.load(std::memory_order_acquire);
  if (!self) {
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    return;
  }
  self->render(left, right, frames);
}

void MyVstiStandalone::render(float* left, float* right, uint32_t frames) {
  midiUsers_.fetch_add(1, std::memory_order_seq_cst);
  if (MidiDriver* midi = renderMidi_.load(std::memory_order_seq_cst)) {
    midi->setBlockFrames(frames);
    std::lock_guard<std::mutex> lock(midi->queueLock());
    processEvents(midi->current()->list());
    midi->swapQueues();
  }
  midiUsers_.fetch_sub(1, std::memory_order_release);
  float* outputs[2] = {left, right};
  processReplacing(nullptr, outputs, int32_t(frames));
  if (std::size_t(frames) * 2 <= recordScratch_.size())
    recorderSlot_.feed(left, right, frames, recordScratch_.data());
}

void MyVstiStandalone::showDriverFailures() {
  std::string text;
  if (audioDriver_ && audioFailureShown_.empty() && audioDriver_->deviceLost()) {
    audioFailureShown_ = audioDriver_->failure();
    text = audioFailureShown_;
  }
  // The texts are made only once something went: the look comes by five times a second.
  if (midiDriver_ && (midiDriver_->deviceLost() || !midiFailureSeen_.empty())) {
    // Ports that go together (a device unplugged) are noticed one after the other: a failure
    // is shown once it held still for a look, with the ports not shown before.
    const std::string midi = midiDriver_->failure();
    if (midi != midiFailureSeen_) {
      midiFailureSeen_ = midi;
    } else if (midi != midiFailureShown_) {
      const std::vector<std::string> shown = lines(midiFailureShown_);
      for (const std::string& line : lines(midi)) {
        // A JACK server that stopped is told once, for audio and MIDI together.
        if (std::find(shown.begin(), shown.end(), line) != shown.end() || line == audioFailureShown_)
          continue;
        text += (text.empty() ? "" : "\n") + line;
      }
      midiFailureShown_ = midi;
    }
  }
  if (text.empty()) return;
  if (jackServerLost()) text += "\nThe sound comes back through it as soon as it runs again.";
  showMessageBox(kErrorCaption, text.c_str(), BoxKind::Warning);
}

void MyVstiStandalone::checkRecording() {
  Recorder* recording = recorderSlot_.current();
  if (!recording || !recording->failed()) return;
  Recorder* recorder = recorderSlot_.withdraw();
  const std::string text = "The recording stopped: " + recorder->failure() + ".\n" + recorder->path() +
                           " holds what was recorded until then.";
  endRecording(recorder);
  setParameter(kTagRecord, 0.0f);
  showMessageBox(kErrorCaption, text.c_str(), BoxKind::Warning);
}

// ---- Host requests

intptr_t MyVstiStandalone::hostCallback(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                        float opt) {
  MyVstiStandalone* self = gInstance.load(std::memory_order_acquire);
  if (!self) {
    // The synthesizer's construction may ask for its install folder: a dialog granted without
    // being shown would choose nothing.
    if (opcode == vst::audioMasterOpenFileSelector)
      return runFileSelector(static_cast<VstFileSelect*>(ptr), nullptr);
    if (opcode == vst::audioMasterCloseFileSelector)
      return releaseFileSelector(static_cast<VstFileSelect*>(ptr));
    // Every other request is granted, but a time request gets no record: its answer is a
    // pointer, and 1 would be one.
    return opcode == vst::audioMasterGetTime ? 0 : 1;
  }
  return self->answer(opcode, index, value, ptr, opt);
}

intptr_t MyVstiStandalone::answer(int32_t opcode, int32_t, intptr_t value, void* ptr, float) {
  switch (opcode) {
    case vst::audioMasterAutomate: return 1;
    case vst::audioMasterVersion: return 2;
    case vst::audioMasterIdle:
      // Only the window thread may touch the editor.
      if (editor && std::this_thread::get_id() == windowThread_) editor->idle();
      return 1;
    case vst::audioMasterGetTime: return reinterpret_cast<intptr_t>(timeInfo(value));
    case vst::audioMasterProcessEvents: sendMidiOut(static_cast<const VstEvents*>(ptr)); return 1;
    case vst::audioMasterCanDo: return 1;
    case vst::audioMasterOpenWindow: return openWindow(static_cast<const VstWindow*>(ptr));
    case vst::audioMasterUpdateDisplay: return 1;
    case vst::audioMasterOpenFileSelector:
      return runFileSelector(static_cast<VstFileSelect*>(ptr), reinterpret_cast<void*>(mainWindowHandle()));
    case vst::audioMasterCloseFileSelector: releaseFileSelector(static_cast<VstFileSelect*>(ptr)); return 1;
    default: return 0;
  }
}

VstTimeInfo* MyVstiStandalone::timeInfo(intptr_t request) {
  gTimeInfo.flags = 0;
  if (request & vst::kVstTempoValid) {
    gTimeInfo.tempo = double(settings_.tempo.load(std::memory_order_relaxed));
    gTimeInfo.flags = vst::kVstTempoValid;
  }
  return &gTimeInfo;
}

void MyVstiStandalone::sendMidiOut(const VstEvents* events) {
  if (settings_.outputChannel == -1 || !events || events->numEvents < 1 || !events->events[0]) return;
  const VstEvent* first = events->events[0];
  if (first->type != vst::kVstMidiType) return;
  const auto* midi = reinterpret_cast<const VstMidiEvent*>(first);
  // Any thread, while OK may be swapping the MIDI driver: used as the render thread uses it.
  midiUsers_.fetch_add(1, std::memory_order_seq_cst);
  if (MidiDriver* driver = renderMidi_.load(std::memory_order_seq_cst))
    driver->sendControlChange(uint8_t(midi->midiData[1]), uint8_t(midi->midiData[2]));
  midiUsers_.fetch_sub(1, std::memory_order_release);
}

intptr_t MyVstiStandalone::openWindow(const VstWindow* request) {
  if (!request) return 0;
  char title[sizeof request->title + 1] = {};
  std::copy(request->title, request->title + sizeof request->title, title);
  CFrame* window = createAppWindow(title, request->xPos, request->yPos, request->width, request->height);
  if (!window) return 0;
  hostWindows_.push_back(window);
  return intptr_t(window->getSystemWindow());
}

uintptr_t MyVstiStandalone::mainWindowHandle() const {
  return mainFrame_ && mainFrame_->hasWindow() ? mainFrame_->getSystemWindow() : 0;
}

// ---- The Setup and Record controls

void MyVstiStandalone::onControlChanged(int32_t tag, float value) {
  if (tag == kTagSetup && value == 0.0f) {
    runSetupDialog();
  } else if (tag == kTagRecord) {
    toggleRecording();
  }
}

void MyVstiStandalone::runSetupDialog() {
  SetupDialogHooks hooks;
  hooks.beforeShow = [this](uintptr_t window) {
    if (session_) session_->markDialog(window, mainWindowHandle());
  };
  hooks.whileOpen = [this] { paintWindows(); };
  hooks.shouldCancel = [] { return quitRequested(); };
  SetupDeviceLists lists = SetupDialog::deviceLists();
  // The rate shown is the one the device plays at.
  if (audioDriver_ && audioDriver_->isOpen()) lists.rateInUse = int32_t(runningRate_);
  if (SetupDialog::run(settings_, lists, mainFrame_, hooks) != 1 || quitRequested()) return;
  if (!settings_.lastStoreWritten()) {
    const std::string text = "The settings could not be saved in " + settings_.location() +
                             ".\nThey apply until the program ends.";
    showMessageBox(kErrorCaption, text.c_str(), BoxKind::Warning);
  }
  restartAudio();
}

void MyVstiStandalone::toggleRecording() {
  if (Recorder* recorder = recorderSlot_.withdraw()) {
    endRecording(recorder);
    return;
  }
  char* path = new (std::nothrow) char[kPathBytes];
  if (!path) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, kErrorCaption);
    return;
  }
  path[0] = '\0';
  VstFileType wav = makeFileType("WAV Files", "wav");
  VstFileSelect record{};
  record.command = vst::kVstFileSave;
  record.type = vst::kVstFileType;
  vstCopyString(record.title, "Save WAV File", sizeof record.title - 1);
  record.initialPath = nullptr;
  record.returnPath = path;
  record.sizeReturnPath = kPathBytes;
  record.fileTypes = &wav;
  record.nbFileTypes = 1;
  // A quit while the dialog was up ends it; no recording starts then.
  if (callHost(vst::audioMasterOpenFileSelector, 0, 0, &record) && !quitRequested()) {
    auto* recorder = new (std::nothrow) Recorder(path, runningRate_);
    if (!recorder) {
      showError(MessageId::OutOfMemory, BoxKind::Warning, kErrorCaption);
      setParameter(kTagRecord, 0.0f);
    } else if (!recorder->isOpen()) {
      showError(MessageId::WriteError, BoxKind::Warning, kErrorCaption);
      recorder->close();
      delete recorder;
      setParameter(kTagRecord, 0.0f);
    } else {
      recorderSlot_.publish(recorder);
    }
  } else {
    setParameter(kTagRecord, 0.0f);
  }
  callHost(vst::audioMasterCloseFileSelector, 0, 0, &record);
  delete[] path;
}

void MyVstiStandalone::endRecording(Recorder* recorder) {
  recorder->close();
  delete recorder;
}

// ---- Main window and message loop

void MyVstiStandalone::requestQuit() {
  gQuit.store(true);
  endModalDialogs();
  if (const int fd = gWakeFd.load(); fd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
  }
}

bool MyVstiStandalone::quitRequested() { return gQuit.load(); }

CFrame* MyVstiStandalone::editorFrame() const {
  auto* gui = dynamic_cast<AEffGUIEditor*>(editor);
  return gui ? gui->getFrame() : nullptr;
}

void MyVstiStandalone::keyFromMainWindow(VstKeyCode key, bool down) {
  if (!editor || !keysRequired()) return;
  // A text field of the editor being edited takes the characters themselves, as a system
  // edit control would.
  CFrame* frame = editorFrame();
  auto* field = frame ? dynamic_cast<CTextEdit*>(frame->getFocusView()) : nullptr;
  const VstKeyCode passed = field && field->isEditing() ? key : hostKeyCode(key);
  if (down)
    editor->onKeyDown(passed);
  else
    editor->onKeyUp(passed);
}

void MyVstiStandalone::wheelFromMainWindow(float notches) {
  vendorSpecific(vst::fourCC('s', 't', 'C', 'A'), vst::fourCC('W', 'h', 'e', 'e'), nullptr,
                 wheelDistance(int(notches * 120.0f)));
}

void MyVstiStandalone::pumpWindows(bool withEditor) {
  mainFrame_->idle();
  if (CFrame* frame = editorFrame(); frame && withEditor) frame->idle();
  for (auto it = hostWindows_.begin(); it != hostWindows_.end();) {
    (*it)->idle();
    if ((*it)->hasWindow()) {
      ++it;
    } else {
      (*it)->forget();
      it = hostWindows_.erase(it);
    }
  }
}

void MyVstiStandalone::paintWindows() {
  if (std::this_thread::get_id() != windowThread_) return;
  // Only what the display asks for (exposures, a close): a modal wait comes by often, and the
  // views' own changes can wait for it to end.
  std::vector<CFrame*> frames{mainFrame_};
  if (CFrame* frame = editorFrame()) frames.push_back(frame);
  if (!mainFrame_ || !CFrame::waitForEvents(frames, 0)) return;
  if (mainFrame_) {
    mainFrame_->idle(false);
    // Closed while a dialog was up: the program ends once the dialog has.
    if (!mainFrame_->hasWindow()) requestQuit();
  }
  if (CFrame* frame = editorFrame()) frame->idle(false);
}

void MyVstiStandalone::paintWindowsWhileModal() {
  if (MyVstiStandalone* self = gInstance.load(std::memory_order_acquire)) self->paintWindows();
}

void MyVstiStandalone::onTimer() {
  if (editor) editor->idle();
  showPendingMessages();
  showDriverFailures();
  checkRecording();
  // Read once the graph held still for a tick: until the server's next cycle a read may still
  // give the connections as they were.
  if (const uint64_t changes = JackSession::connectionChanges(); changes != routingChangesSeen_) {
    if (changes == routingChangesPending_)
      rememberRouting();
    else
      routingChangesPending_ = changes;
  }
  reconnectJack();
}

bool MyVstiStandalone::jackServerLost() const {
  return (audioDriver_ && audioDriver_->isJack() && audioDriver_->deviceLost()) ||
         (midiDriver_ && midiDriver_->jackServerLost());
}

void MyVstiStandalone::reconnectJack() {
  if (!jackServerLost()) return;
  if (serverProbe_.valid()) {
    if (serverProbe_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    if (serverProbe_.get()) {
      restartAudio();
      return;
    }
  }
  const auto now = std::chrono::steady_clock::now();
  if (now < nextProbe_) return;
  nextProbe_ = now + kJackProbeInterval;
  try {
    serverProbe_ = std::async(std::launch::async, [] { return JackSession::serverRunning(); });
  } catch (const std::system_error&) {
    // No thread now: asked again at the next interval.
  }
}

int MyVstiStandalone::runMessageLoop() {
  ERect* rect = nullptr;
  int left = 0, top = 0, right = 100, bottom = 100;
  if (editor && editor->getRect(&rect) && rect) {
    left = rect->left;
    top = rect->top;
    right = rect->right;
    bottom = rect->bottom;
  }
  // Shown only once the editor is inside and painted: a window shown before would stay black
  // while the skin loads.
  const int width = right - left, height = bottom - top;
  if (surfaceSizeFits(width, height)) {
    mainFrame_ = new (std::nothrow) CFrame(CRect(0, 0, width, height), kDesktopWindow, nullptr);
    if (mainFrame_ && !mainFrame_->hasWindow()) {
      mainFrame_->forget();
      mainFrame_ = nullptr;
    }
  }
  if (!mainFrame_) {
    std::fprintf(stderr, "morvo_standalone: the main window could not be opened\n");
    return 1;
  }
  mainFrame_->setTitle(kMainWindowTitle);
  mainFrame_->moveWindowTo(left + 30, top + 30);
  if (session_) session_->setWindowClass(mainFrame_->getSystemWindow());
  auto* input = new MainWindowInput(CRect(0, 0, width, height), *this);
  mainFrame_->addView(input);
  mainFrame_->setFocusView(input);
  if (editor) editor->open(reinterpret_cast<void*>(mainFrame_->getSystemWindow()));
  setProgram(getProgram());
  if (CFrame* frame = editorFrame()) frame->idle();
  mainFrame_->showWindow();
  mainShown_ = true;
  pumpWindows(true);
  if (session_) session_->announceMainWindow(mainFrame_->getSystemWindow());
  setModalWaitHook(&MyVstiStandalone::paintWindowsWhileModal);
  showPendingMessages();

  // Asleep until a window has events, a quit is asked for, or the editor's idle is due.
  const auto period = std::chrono::milliseconds(kTimerMs);
  auto timer = std::chrono::steady_clock::now() + period;
  bool events = true;  // what came while the window was being shown
  while (!quitRequested()) {
    auto now = std::chrono::steady_clock::now();
    const bool due = now >= timer;
    // The editor's idle redraws the editor's window itself.
    if (events) pumpWindows(!due);
    if (!mainFrame_->hasWindow()) break;  // closed: the program ends
    if (mainFrame_->getFocusView() != input) mainFrame_->setFocusView(input);
    if (due) {
      onTimer();
      now = std::chrono::steady_clock::now();
      timer = now + period;
    }
    if (quitRequested() || !mainFrame_->hasWindow()) break;
    std::vector<CFrame*> frames{mainFrame_};
    if (CFrame* frame = editorFrame()) frames.push_back(frame);
    frames.insert(frames.end(), hostWindows_.begin(), hostWindows_.end());
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(timer - now).count() + 1;
    // The wake descriptor is written only by a quit, which ends the loop: it is never drained.
    events = CFrame::waitForEvents(frames, int(wait), gWakeFd.load());
  }
  setModalWaitHook(nullptr);
  return 0;
}

}  // namespace morvo
