/*
 * Tests run the real MyVstiEditor against a FakeEditorModel that answers every EditorModel call
 * from plain public fields and logs each request, so a test can set up the model's state and then
 * check what the editor asked for. FakeEditor builds the fake and passes its ownership to the
 * editor while keeping a raw pointer in `model`. It then points the fake's `echo` at that editor,
 * so announcements and program changes come back to it. Views read and edit through two scratch
 * patches, and an edit reaches `patch` only when its callback returns true.
 */
#pragma once
// A fake of the editor model for view tests: an edit patch of its own, parameters, programs, a
// bank name and the type tables in plain fields, and a record of what the views asked of it
// (reads, changes, announcements, automation, file commands). FakeEditor opens the real editor
// on it over a test skin, with no synthesizer at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/EditorModel.h"
#include "editor/MyVstiEditor.h"
#include "patch/BlockTable.h"
#include "patch/Constants.h"
#include "patch/ParameterTable.h"
#include "patch/Patch.h"
#include "platform/gui/CFrame.h"
#include "tests/editor/EditorTestSupport.h"

namespace morvo::test {

class FakeEditorModel : public EditorModel {
 public:
  FakeEditorModel() {
    // Every parameter starts at its table default, so parameter() reads like a fresh synthesizer's
    // before a test sets anything.
    for (ParamId p : allParameters()) parameters[std::size_t(p.index())] = parameterInfo(p).defaultValue;
    // Each slot gets its own name (slot 3 reads "program 3"), so a test can tell which programs a
    // swap or rename touched.
    for (int i = 0; i < kNumPrograms; ++i) programNames[std::size_t(i)] = "program " + std::to_string(i);
  }

  // ---- What the fake holds
  Patch patch;
  // Indexed by ParamId::index(); invalid ids neither read nor write it.
  std::array<float, kNumParameters> parameters{};
  std::array<std::string, kNumPrograms> programNames;
  // Current program index; only setProgram changes it, and only to a value in 0..kNumPrograms-1.
  int current = 0;
  std::string bank = "Fake Bank";
  bool globalTuning = false;
  std::string globalScale = "Global Scale";
  // Type numbers skip values (0, 3, 7 and 0, 1, 5), so from the second entry on a list position
  // and a type number differ.
  std::vector<TypeChoice> effects{{0, "Off"}, {3, "Delay"}, {7, "Chorus"}};
  std::vector<TypeChoice> filters{{0, "Off"}, {1, "LP12"}, {5, "HP24"}};
  std::vector<std::string> waves{"Single Cycle\\Saw", "Bell", "Single Cycle\\Sine"};
  // Empty makes installPath and findInstallFile answer nullopt; FakeEditor sets it to the skin
  // folder with a trailing slash.
  std::string installFolder;
  // The standalone program's Setup and Record controls work (false: a plug-in host).
  bool standalone = false;
  // Returned as is by bankHasUnsavedChanges.
  bool unsavedBank = false;
  // Where an announcement goes on, as the synthesizer passes it to its editor; none: recorded only.
  EditorLink* echo = nullptr;

  // ---- What the views asked
  int reads = 0;
  // Counts changeBlocks calls that passed every check and ran the edit, whether or not the edit
  // was taken.
  int changes = 0;
  // In call order with repeats kept; announcementsOf counts one id.
  std::vector<BlockId> announced;
  // Filled only by setParameterAutomated, not by the plain setParameter.
  std::vector<std::pair<ParamId, float>> automated;
  // Gestures begun (true) and ended (false), in order.
  std::vector<std::pair<ParamId, bool>> gestures;
  // One text line per oscillator, filter, program or file command, e.g. "copy filter 0 1" or "save
  // patch 2".
  std::vector<std::string> commands;
  // Every control change the editor passed on: tag and value.
  std::vector<std::pair<int32_t, float>> controls;

  // For announced {A, B, A}, A gives 2 and an id never announced gives 0.
  int announcementsOf(BlockId id) const {
    int n = 0;
    for (BlockId b : announced) n += b == id;
    return n;
  }

  // ---- Blocks
  const PatchBlock* readBlock(BlockId id) override {
    // The answer is the block's slot in copies_, refreshed from the live patch on each call. A
    // later read of the same block overwrites what an earlier caller holds.
    const PatchBlock* live = patch.getBlock(id);
    PatchBlock* copy = copies_.getBlock(id);
    // Null, and no read counted, when either patch has no block for the id.
    if (!live || !copy) return nullptr;
    ++reads;
    copy->copyFrom(*live);
    return copy;
  }
  // As the model over the synthesizer: the edit works on copies, which come back only when it
  // took them.
  bool changeBlocks(std::span<const BlockId> ids, const BlockEdit& edit) override {
    // Empty, oversized or null requests, and calls made from inside a running edit, fail without
    // counting a change.
    if (ids.empty() || ids.size() > kMaxEditBlocks || !edit || editing_) return false;
    std::array<PatchBlock*, kMaxEditBlocks> copies{};
    for (std::size_t i = 0; i < ids.size(); ++i) {
      PatchBlock* live = patch.getBlock(ids[i]);
      copies[i] = edits_.getBlock(ids[i]);
      // A repeated id would get the same copy from edits_ twice, so it is refused. Copies already
      // filled do no harm because the live patch is untouched.
      if (!live || !copies[i] || std::count(ids.begin(), ids.end(), ids[i]) > 1) return false;
      copies[i]->copyFrom(*live);
    }
    ++changes;
    // While the edit runs, editing_ makes any nested changeBlocks call fail.
    editing_ = true;
    const bool taken = edit(std::span<PatchBlock* const>(copies.data(), ids.size()));
    editing_ = false;
    // Refused edits leave the live patch as it was; their copies stay in edits_ until the next
    // edit overwrites them.
    if (taken)
      for (std::size_t i = 0; i < ids.size(); ++i) patch.getBlock(ids[i])->copyFrom(*copies[i]);
    return taken;
  }
  void announce(BlockId id) override {
    announced.push_back(id);
    // Forwarded like the synthesizer's notice to its editor; with no echo the id is only recorded.
    if (echo) echo->blockChanged(id);
  }
  ControlMessage bindMessage(BlockId id) override {
    // Carries this model's address and the live block's address. blockOfBindMessage reverses it by
    // scanning every block and gives an empty BlockId for another code, another model or an
    // unknown address.
    return {kMsgBindBlock, reinterpret_cast<intptr_t>(this), reinterpret_cast<intptr_t>(patch.getBlock(id))};
  }
  BlockId blockOfBindMessage(const ControlMessage& message) const override {
    if (message.code != kMsgBindBlock || message.first != reinterpret_cast<intptr_t>(this)) return {};
    for (BlockId b : allBlocks())
      if (reinterpret_cast<intptr_t>(patch.getBlock(b)) == message.second) return b;
    return {};
  }

  // ---- Parameters
  float parameter(ParamId id) override { return id.valid() ? parameters[std::size_t(id.index())] : 0.0f; }
  // Not an override: FakeEditor::setParameter and setParameterAutomated write through it.
  void setParameter(ParamId id, float value) {
    if (id.valid()) parameters[std::size_t(id.index())] = value;
  }
  void setParameterAutomated(ParamId id, float value) override {
    automated.emplace_back(id, value);
    setParameter(id, value);
  }
  void beginEdit(ParamId id) override { gestures.emplace_back(id, true); }
  void endEdit(ParamId id) override { gestures.emplace_back(id, false); }
  std::string parameterDisplay(ParamId id) override {
    // Value times 100, cut toward zero: 0.257 shows "25".
    return id.valid() ? std::to_string(int(parameter(id) * 100.0f)) : std::string();
  }
  const char* parameterLongName(ParamId id) override {
    return id.valid() ? parameterInfo(id).longName : nullptr;
  }
  std::optional<bool> isBipolar(ParamId id) override {
    if (!id.valid()) return std::nullopt;
    // True only for ids whose index a test put in `bipolar`, which starts empty.
    return std::find(bipolar.begin(), bipolar.end(), id.index()) != bipolar.end();
  }
  std::vector<TypeChoice> effectTypes() override { return effects; }
  std::vector<TypeChoice> filterTypes() override { return filters; }
  std::optional<std::string> effectParameterLabel(int slot, int index) override {
    // Only slots 0 and 1 have labels; slot 1, index 2 reads "FX2P3", and index is not
    // range-checked.
    if (slot < 0 || slot > 1) return std::nullopt;
    return "FX" + std::to_string(slot + 1) + "P" + std::to_string(index + 1);
  }
  // The same ratio for every oscillator.
  float oscillatorRatio(int) override { return 4.0f; }
  void setOscillatorFrequency(int oscillator, float ratio) override {
    commands.push_back("frequency " + std::to_string(oscillator) + " " + std::to_string(ratio));
  }
  void copyOscillator(int from, int to) override {
    commands.push_back("copy oscillator " + std::to_string(from) + " " + std::to_string(to));
  }
  void copyFilter(int from, int to) override {
    commands.push_back("copy filter " + std::to_string(from) + " " + std::to_string(to));
  }
  void controlChanged(int32_t tag, float value) override { controls.emplace_back(tag, value); }
  bool standaloneControlsWork() override { return standalone; }

  // ---- MIDI
  void formatMidiController(ParamId, char* text, std::size_t size) override {
    // snprintf cuts "---" to fit size, and a size of 0 writes nothing.
    if (size) std::snprintf(text, size, "%s", "---");
  }
  void armMidiLearn(ParamId) override {}
  void clearMidiController(ParamId) override {}
  void saveMidiConfig() override {}
  bool midiOut() override { return false; }
  void setMidiOut(bool) override {}

  // ---- Assign mode
  void trackAssignTarget(ParamId id, float) override { target = id; }
  ParamId assignTarget() override { return target; }
  float assignValueBefore() override { return 0.0f; }
  float assignValueAfter() override { return 1.0f; }

  // ---- Tuning
  bool usesGlobalTuning() override { return globalTuning; }
  void setUsesGlobalTuning(bool on) override { globalTuning = on; }
  std::string globalTuningName() override { return globalScale; }

  // ---- Waves
  std::vector<std::string> waveNames() override { return waves; }
  std::vector<WaveArchiveInfo> waveArchives() override { return {{"Fake.vfs", 3}}; }
  int externalWaveCount() override { return 0; }
  OscillatorPreview previewOscillator(int, int, int) override { return {}; }

  // ---- Programs and the bank
  int program() override { return current; }
  // As the synthesizer's program change, which hands the editor every block of the new edit
  // patch (the fake keeps its patch).
  void setProgram(int p) override {
    // Out-of-range programs change nothing and echo nothing.
    if (p < 0 || p >= kNumPrograms) return;
    current = p;
    if (echo)
      for (BlockId b : allBlocks()) echo->blockChanged(b);
  }
  // current is kept in range by setProgram.
  std::string programName() override { return programNames[std::size_t(current)]; }
  std::string programNameAt(int p) override {
    return p >= 0 && p < kNumPrograms ? programNames[std::size_t(p)] : std::string();
  }
  void setProgramNameAt(int p, const char* name) override {
    // A null name is stored as an empty one.
    if (p >= 0 && p < kNumPrograms) programNames[std::size_t(p)] = name ? name : "";
  }
  std::string bankName() override { return bank; }
  // A null name becomes empty; longer names keep their first 23 characters.
  void setBankName(const char* name) override { bank = std::string(name ? name : "").substr(0, 23); }
  bool hasClipboardProgram() override { return false; }
  void initProgram(int p) override { commands.push_back("init " + std::to_string(p)); }
  void copyProgramToClipboard(int) override {}
  void pasteProgram(int) override {}
  void writeProgram() override { commands.push_back("write"); }
  bool bankHasUnsavedChanges() override { return unsavedBank; }
  // Swaps names only. Equal or out-of-range indices return false and leave both as they were.
  bool swapPrograms(int a, int b) override {
    if (a == b || a < 0 || b < 0 || a >= kNumPrograms || b >= kNumPrograms) return false;
    std::swap(programNames[std::size_t(a)], programNames[std::size_t(b)]);
    return true;
  }

  // ---- Files: recorded, never run
  bool exportPatchText(void*, int p) override { return record("export " + std::to_string(p)); }
  bool importPatchText(void*, int) override { return record("import"); }
  void importSysex(void*) override { record("sysex"); }
  bool loadBankDialog(void*) override { return record("load bank"); }
  bool saveBankDialog(void*) override { return record("save bank"); }
  bool loadPatchDialog(void*, int) override { return record("load patch"); }
  bool savePatchDialog(void*, int p) override { return record("save patch " + std::to_string(p)); }
  bool loadSequencerDialog(void*) override { return record("load sequencer"); }
  bool saveSequencerDialog(void*) override { return record("save sequencer"); }
  bool loadEffectDialog(void*, int e) override { return record("load effect " + std::to_string(e)); }
  bool saveEffectDialog(void*, int e) override { return record("save effect " + std::to_string(e)); }
  bool loadEnvelopeDialog(void*, BlockId b) override { return record("load envelope " + key(b)); }
  bool saveEnvelopeDialog(void*, BlockId b) override { return record("save envelope " + key(b)); }
  bool loadAdditiveDialog(void*, BlockId b) override { return record("load additive " + key(b)); }
  bool saveAdditiveDialog(void*, BlockId b) override { return record("save additive " + key(b)); }
  bool loadWavDialog(void*, BlockId b) override { return record("load wav " + key(b)); }
  bool analyseWavFile(const char*, BlockId b) override { return record("analyse wav " + key(b)); }
  bool loadAdditiveFile(const char*, BlockId b) override { return record("load add " + key(b)); }
  bool loadTuningDialog(void*) override { return record("load tuning"); }
  bool loadBank(const char* path) override { return record(std::string("bank ") + path); }
  bool loadPatchIntoProgram(const char*, int p) override { return record("patch into " + std::to_string(p)); }
  bool readBankFile(const char*, ProgramBank&) override { return false; }
  bool readPatchFile(const char*, Patch&) override { return false; }

  // ---- The preset library: empty
  bool listCategory(int32_t, std::vector<LibraryItem>& c, std::vector<LibraryItem>& p, LibraryLook) override {
    // Listing and search empty their outputs and succeed; findCategory succeeds without filling
    // the item.
    c.clear();
    p.clear();
    return true;
  }
  bool searchPresets(const char*, std::vector<LibraryItem>& p, LibraryLook) override {
    p.clear();
    return true;
  }
  bool libraryWasBusy() override { return false; }
  bool findCategory(int32_t, LibraryItem&) override { return true; }
  bool addCategory(int32_t, const char*) override { return false; }
  bool renameCategory(int32_t, const char*) override { return false; }
  bool deleteCategory(int32_t) override { return false; }
  bool deletePreset(int32_t, int32_t) override { return false; }
  bool movePreset(int32_t, int32_t, int32_t) override { return false; }
  int countPresets() override { return 0; }
  bool loadPreset(int32_t) override { return false; }
  bool loadPresetIntoProgram(int32_t, int) override { return false; }
  bool storePreset(Patch&, int32_t, DuplicatePresets) override { return false; }
  int countPresetsNamed(const char*) override { return 0; }
  bool storeProgram(int, int32_t) override { return false; }

  // ---- Install folder, settings, host
  std::optional<std::string> installPath(const char* name, const char* subfolder) override {
    // Folder, then subfolder plus "/", then name: folder "/s/", subfolder "waves" and name "a.vfs"
    // give "/s/waves/a.vfs". A null name adds nothing.
    if (installFolder.empty()) return std::nullopt;
    std::string path = installFolder;
    if (subfolder) path += std::string(subfolder) + "/";
    return path + (name ? name : "");
  }
  std::optional<std::string> findInstallFile(const char* name, const char* subfolder) override {
    // No file is checked for; the built path is returned whenever installFolder is set.
    return installPath(name, subfolder);
  }
  std::optional<std::string> setting(const char*) override { return std::nullopt; }
  // There are no stored settings, so the caller's fallback always wins.
  bool settingBool(const char*, bool fallback) override { return fallback; }
  float tempo() override { return 120.0f; }
  AudioEffect* effect() override { return nullptr; }
  intptr_t callHost(int32_t, int32_t, intptr_t) override { return 0; }

  // Parameter indices that isBipolar reports as bipolar.
  std::vector<int32_t> bipolar;

 private:
  // Returns true so the dialog methods above report success.
  bool record(const std::string& command) {
    commands.push_back(command);
    return true;
  }
  // Invalid ids read "none", so recorded commands stay readable.
  static std::string key(BlockId b) { return b.valid() ? blockEntry(b).key : "none"; }

  // Reads and edits use separate patches, so a readBlock during an edit cannot overwrite the copy
  // being edited.
  Patch copies_;
  Patch edits_;
  bool editing_ = false;
  // Default-constructed until trackAssignTarget sets it.
  ParamId target;
};

// The real editor opened, without a window, on a test skin over a fake model. It answers as
// EditorFixture does, so a view test moves between the two by its fixture's type.
class FakeEditor {
 public:
  // `standalone`: the model answers as the standalone program's synthesizer does.
  explicit FakeEditor(const SkinFixture& skin, bool standalone = false)
      : FakeEditor(skin, EditorFixture::Options{}, standalone) {}
  FakeEditor(const SkinFixture& skin, EditorFixture::Options options, bool standalone = false) {
    registerStandInViews();
    skin.write();
    // Skin sections are emptied only when SkinSettings reports no live editors.
    if (SkinSettings::liveEditors() == 0) skinSections().clear();
    auto fake = std::make_unique<FakeEditorModel>();
    // Trailing slash because installPath appends the subfolder directly.
    fake->installFolder = skin.folder().string() + "/";
    fake->standalone = standalone;
    // Taken before the move; valid as long as editor_, which owns the fake.
    model = fake.get();
    editor_ = std::make_unique<MyVstiEditor>(std::move(fake));
    // Set only once the editor exists, so nothing echoes while the editor is being built.
    model->echo = editor_.get();
    // False when options ask not to open, or when the editor is not ready or fails to open.
    opened = options.open && open();
  }
  // The editor is closed here, before the members are destroyed.
  ~FakeEditor() { close(); }
  FakeEditor(const FakeEditor&) = delete;
  FakeEditor& operator=(const FakeEditor&) = delete;

  // Opened with no parent window; a not-ready editor is never asked to open.
  bool open() { return editor_->ready() && editor_->open(nullptr); }
  void close() { editor_->close(); }
  MyVstiEditor* editor() const { return editor_.get(); }
  CFrame* frame() const { return editor_->getFrame(); }
  void idle(int times = 1) {
    for (int i = 0; i < times; ++i) editor_->idle();
  }
  template <class T>
  T* first(int32_t tag) const {
    return editor_->findControlAs<T>(tag);
  }
  // As the synthesizer's setParameter: the model keeps the value and the editor hears of it.
  void setParameter(ParamId id, float value) {
    // The model is updated first, so the editor finds the new value if it reads back; the editor
    // is told by the parameter's tag.
    model->setParameter(id, value);
    editor_->setParameter(id.tag(), value);
  }
  // Index overloads go through ParamId::fromIndex.
  void setParameter(int32_t index, float value) { setParameter(ParamId::fromIndex(index), value); }
  float getParameter(ParamId id) const { return model->parameter(id); }
  float getParameter(int32_t index) const { return getParameter(ParamId::fromIndex(index)); }
  cairo_surface_t* surface() const { return frame()->getBackBufferContext()->getSurface(); }
  ::testing::AssertionResult matchesGolden(const std::string& name, int tolerance = 0) {
    // One idle first, so pending redraws reach the back buffer before the comparison.
    idle();
    return test::matchesGolden(surface(), "editor", name, tolerance);
  }

  // Declared before `scope`, which takes it, and both are built before the constructor body runs,
  // so message boxes raised while the editor is created or opened are recorded here.
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scope{boxes};
  FakeEditorModel* model = nullptr;
  // Set once by the constructor; calling open() later does not update it.
  bool opened = false;

 private:
  std::unique_ptr<MyVstiEditor> editor_;
};

// The edit patch a view test lays out and reads: the fake's own, or the synthesizer's.
inline Patch& editPatchOf(FakeEditor& f) { return f.model->patch; }
// Lets the same test body lay out or read the edit patch under either fixture.
inline Patch& editPatchOf(EditorFixture& f) { return f.synth().getEditPatch(); }

}  // namespace morvo::test
