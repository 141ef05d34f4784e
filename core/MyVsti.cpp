// Construction, destruction and identity of the synthesizer object, and its preset database
// calls.
#include "core/MyVsti.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "core/IdleWorker.h"
#include "engine/waves/WaveLibrary.h"
#include "platform/os/ErrorMessages.h"
#include "platform/os/FileSelect.h"
#include "platform/os/InstallPath.h"
#include "platform/os/MessageBox.h"

namespace morvo {
namespace {

// Process-wide state shared by every instance. Hosts may create instances on several
// threads, so the count and the library pointer change under one mutex.
std::mutex gProcessMutex;
int gInstanceCount = 0;
EditorFactory gEditorFactory = nullptr;

constexpr float kMaxDefaultGain = 4.0f;
constexpr float kMinSampleRate = 8000.0f;
constexpr float kMaxSampleRate = 768000.0f;
constexpr int32_t kWheelVendor = vst::fourCC('s', 't', 'C', 'A');
constexpr int32_t kWheelSelector = vst::fourCC('W', 'h', 'e', 'e');

EditorHandle makeHeadlessEditor(MyVsti* synth) {
  auto* e = new (std::nothrow) HeadlessEditor(synth);
  return {e, e};
}

}  // namespace

void MyVsti::setEditorFactory(EditorFactory factory) { gEditorFactory = factory; }

int MyVsti::instanceCount() {
  std::lock_guard<std::mutex> lock(gProcessMutex);
  return gInstanceCount;
}

MyVsti::MyVsti(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParameters),
      globalTuning_("Global Tuning Scale", "Global Tuning") {
  registry_.openDefault();

  // The settings name no install folder (a first start, a reset or damaged settings file; an
  // empty one would name the host's folder): the one an installer made is taken unasked.
  if (!makeInstallPath("")) {
    if (const std::optional<std::string> installed = findInstalledContent())
      registry_.setString("path", *installed + "/");
    else
      askForInstallFolder();
  }

  // The edit patch alone keeps room for every segment: a MIDI program change copies a bank
  // program into it on the audio thread.
  const bool editRoom = editPatch_.reserveFullCapacity();
  try {
    if (!editRoom) throw std::bad_alloc();
    programs_.reserveScratch(static_cast<std::size_t>(editPatch_.getMaxSize(kFormatVersion)));
    for (auto& b : accumulateBuffers_) b.assign(static_cast<std::size_t>(blockSize), 0.0f);
  } catch (const std::bad_alloc&) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return;  // refused by the caller; destruction undoes only what was built
  }

  initEngineTables();
  tablesBuilt_ = true;

  midiOut_ = registry_.getInt("MidiOut", 0) != 0;
  // A factor of the main level: up to four times (+12 dB); one that is no gain at all means the
  // default, as a stored 0 does.
  const float gain = registry_.getFloat("DefaultGain", 1.0f);
  parameters_.setDefaultGain(gain > 0.0f ? std::min(gain, kMaxDefaultGain) : 1.0f);

  // A library another program holds is opened when the editor first asks for it: a host that
  // creates instances must not wait for it.
  if (auto db = makeInstallPath("morvo.db")) database_.openShared(*db);

  {
    std::lock_guard<std::mutex> lock(gProcessMutex);
    if (gInstanceCount == 0) midiLearn_.load();
    waveLibrary_ = WaveLibrary::acquire(registry_);
    ++gInstanceCount;
    instanceCounted_ = true;
  }

  setNumInputs(0);
  setNumOutputs(2);
  canProcessReplacing();
  programsAreChunks();
  isSynth();
  hasClip(false);
  setUniqueID(kUniqueId);
  applyBendRange(0, 0.2f);
  onPitchBend(64, 0);
  onPanController(64);

  sampleRate = 44100.0f;
  buildSampleRateTables();
  clearDcRemover();

  if (autosave_.load()) {
    bankFile_.markReadFromAutosave(registry_.getBool(kBankUnsavedSetting, false));
  } else {
    prepareBank();  // a loaded bank prepared itself
    // Without the autosave the engine's tables must still exist before the first note.
    {
      std::lock_guard<std::recursive_mutex> lock(engineLock_);
      engine_.settings().lastNote = 255;
    }
    switchProgram(0);
  }
  resetVoices();
  clearDcRemover();

  const EditorHandle handle = gEditorFactory ? gEditorFactory(this) : makeHeadlessEditor(this);
  if (!handle.editor || !handle.link) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    delete handle.editor;
  } else {
    setEditor(handle.editor);
    editorLink_ = handle.link;
    editorReady_ = handle.link->ready();
    if (!editorReady_) destroyEditor();
  }
  resetVoices();
  clearDcRemover();
  autosave_.remember();
  IdleWorker::add(
      this, [](void* self) { static_cast<MyVsti*>(self)->growVoices(); }, &voicesWanted_);
  idleWorkerAdded_ = true;
}

MyVsti::~MyVsti() {
  if (idleWorkerAdded_) IdleWorker::remove(this);
  resetVoices();
  if (instanceCounted_) {
    // Written without the editor, so the chunk carries the default editor state.
    AEffEditor* attached = editor;
    editor = nullptr;
    autosave_.writeAtClose();  // only when something changed
    editor = attached;
    if (const std::optional<bool> unsaved = bankFile_.unsavedToRemember())
      registry_.setBool(kBankUnsavedSetting, *unsaved);
  }
  if (tablesBuilt_) freeEngineTables();
  if (instanceCounted_) {
    std::lock_guard<std::mutex> lock(gProcessMutex);
    --gInstanceCount;
    waveLibrary_.reset();  // the last instance's release deletes the library
  }
  // The base destructor deletes the editor.
}

void MyVsti::destroyEditor() {
  delete editor;
  setEditor(nullptr);
  editorLink_ = nullptr;
}

void MyVsti::initEngineTables() {
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  engine_.bindPatch(editPatch_);
  engine_.initTables();
}

void MyVsti::freeEngineTables() {
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  engine_.freeTables();
}

void MyVsti::clearDcRemover() {
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  engine_.clearDcRemover();
}

// ---- Identity ----

bool MyVsti::getEffectName(char* name) {
  vstCopyString(name, kProductName, 32);
  return true;
}

bool MyVsti::getVendorString(char* text) {
  vstCopyString(text, kVendorName, 64);
  return true;
}

bool MyVsti::getProductString(char* text) {
  vstCopyString(text, kProductName, 64);
  return true;
}

bool MyVsti::getOutputProperties(int32_t index, VstPinProperties* properties) {
  if (index < 0 || index > 1 || !properties) return false;
  std::snprintf(properties->label, sizeof properties->label, "MRVO%1d", static_cast<int>(index + 1));
  properties->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
  return true;
}

int32_t MyVsti::canDo(char* text) {
  static const char* const kCanDo[] = {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents",
                                       "sendVstMidiEvent", "receiveVstTimeInfo",  "conformsToWindowRules"};
  if (!text) return -1;
  for (const char* s : kCanDo)
    if (std::strcmp(text, s) == 0) return 1;
  return -1;
}

intptr_t MyVsti::vendorSpecific(int32_t a, intptr_t b, void*, float value) {
  if (editor && editorLink_ && a == kWheelVendor && b == kWheelSelector)
    return editorLink_->onWheel(value) == 1 ? 1 : 0;
  return 0;
}

bool MyVsti::updateDisplay() {
  callHost(vst::audioMasterUpdateDisplay);
  return true;
}

// ---- Sample rate, block size, suspend and resume ----

void MyVsti::setSampleRate(float rate) {
  // Below and above these the tables and filters no longer hold (at 10 Hz no program's output
  // stays finite): such a rate is refused and the one in use kept.
  if (!(rate >= kMinSampleRate && rate <= kMaxSampleRate)) return;
  AudioEffect::setSampleRate(rate);
  buildSampleRateTables();
  clearDcRemover();
}

void MyVsti::setBlockSize(int32_t size) {
  if (size <= 0) return;
  // The new size's buffers first: when they cannot be had, the size is refused and the old
  // one stays with its buffers. The parallel ones get room for a later switch to parallel,
  // which may come on the audio thread.
  const auto n = static_cast<std::size_t>(size);
  std::vector<float> accumulate[2], parallel[4];
  try {
    for (auto& b : accumulate) b.assign(n, 0.0f);
    for (auto& b : parallel) b.reserve(n);
  } catch (const std::exception&) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  AudioEffect::setBlockSize(size);
  for (int i = 0; i < 2; ++i) accumulateBuffers_[i].swap(accumulate[i]);
  engine_.setBlockSize(size, parallel);
  engine_.resetVoices();
}

void MyVsti::suspend() {
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    engine_.dropQueuedEvents(true);  // notes of before the pause are not played after it
  }
  resetVoices();
  clearDcRemover();
}

void MyVsti::resume() { wantEvents(1); }

// ---- The editor during an import ----

EditorLink* MyVsti::detachEditor() {
  EditorLink* link = editorLink();
  editorFlagBeforeDetach_ = (cEffect.flags & vst::effFlagsHasEditor) != 0;
  editorDetached_ = true;
  setFlag(vst::effFlagsHasEditor, false);
  return link;
}

void MyVsti::reattachEditor() {
  setFlag(vst::effFlagsHasEditor, editorFlagBeforeDetach_);
  editorDetached_ = false;
}

// ---- Preset database ----

bool MyVsti::storePreset(Patch& patch, int32_t category) {
  return morvo::storePreset(database_, patch, category);
}

bool MyVsti::loadPreset(int32_t id, Patch& patch) {
  // Read aside, so the patch changes only under the engine lock.
  std::unique_ptr<Patch> scratch(new (std::nothrow) Patch());
  if (!scratch) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return false;
  }
  if (!morvo::loadPreset(database_, id, *scratch)) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    patch.assign(*scratch);
  }
  prepareBank(&patch);
  if (&patch == &editPatch_) applyPatch();
  return true;
}

// ---- Install folder and dialogs ----

void MyVsti::askForInstallFolder() {
  showError(MessageId::InstallPathMissing, BoxKind::Notice, "Morvo Error");
  char chosen[1024] = {};
  const VstFileType type = makeFileType("Morvo presets database", "db");
  std::string refused;
  if (selectFile(nullptr, vst::kVstFileLoad, "Define install path", nullptr, chosen, sizeof chosen, type)) {
    // A relative answer names no folder we could find again, and the root is no install
    // folder: only an existing folder named from the root is kept.
    const std::string folder = folderOfPath(chosen);
    std::error_code error;
    if (folder.size() > 1 && folder.front() == '/' && std::filesystem::is_directory(folder, error)) {
      registry_.setString("path", folder + "/");
      return;
    }
    refused = chosen;
  }
  const std::string text =
      (refused.empty() ? std::string("No install folder was chosen.")
                       : "\"" + refused + "\" names no folder that can be found again.") +
      "\nMorvo runs without one: the editor cannot be shown, there are no waves, presets\n"
      "or preset library, the programs are silent and the bank is not saved.\n"
      "The folder is asked for again at the next start.";
  showMessageBox("Morvo Warning", text.c_str(), BoxKind::Notice);
}

std::optional<std::string> MyVsti::makeInstallPath(const char* name, const char* subfolder) const {
  return morvo::makeInstallPath(registry_, name ? name : "", subfolder ? subfolder : "");
}

bool MyVsti::selectFile(void* parentWindow, int32_t command, const char* title, const char* initialFolder,
                        char* returnPath, int32_t returnSize, const VstFileType& fileType) {
  // The host's own dialog first, when it offers one.
  class AudioMasterSelector : public HostFileSelector {
   public:
    AudioMasterSelector(audioMasterCallback master, AEffect* effect) : master_(master), effect_(effect) {}
    bool openFileSelector(VstFileSelect& record) override {
      return master_ && master_(effect_, vst::audioMasterOpenFileSelector, 0, 0, &record, 0.0f) != 0;
    }
    void closeFileSelector(VstFileSelect& record) override {
      if (master_) master_(effect_, vst::audioMasterCloseFileSelector, 0, 0, &record, 0.0f);
    }

   private:
    audioMasterCallback master_;
    AEffect* effect_;
  };
  AudioMasterSelector host(audioMaster, &cEffect);
  if (!morvo::selectFile(parentWindow, command, title, initialFolder, returnPath, returnSize, fileType,
                         &host))
    return false;
  return command != vst::kVstFileSave || addTypeExtension(returnPath, returnSize, fileType);
}

}  // namespace morvo
