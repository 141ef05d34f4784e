/*
 * Adapts the synthesizer to the editor's model: most methods forward to MyVsti and take its
 * recursive engine lock wherever engine or edit-patch state is read or written, then mark the edit
 * patch or the bank as edited. Block reads go through one private Patch and block edits through a
 * second, both reserved to full capacity so that copying under the lock allocates nothing.
 * changeBlocks edits copies without the lock and writes them back only if the live blocks did not
 * move meanwhile, retrying otherwise. reportingChanges snapshots every parameter, runs an
 * operation and reports each value it changed. Bind messages carry live block addresses, which a
 * sorted table maps back to ids.
 */
#include "editor/SynthEditorModel.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>

#include "core/MyVsti.h"
#include "editor/MyVstiEditor.h"
#include "engine/EngineSettings.h"
#include "engine/effects/Effect.h"
#include "engine/voice/Filter.h"
#include "engine/waves/WaveLibrary.h"
#include "patch/BlockTable.h"
#include "patch/Constants.h"
#include "patch/ParameterTable.h"
#include "patch/Patch.h"
#include "patch/ProgramBank.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/BreakpointCurve.h"
#include "patch/blocks/Envelope.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/UserAssignBlock.h"

namespace morvo {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Converts field for field: id, text, parent and count.
LibraryItem libraryItem(const DatabaseItem& d) { return {d.id, d.text, d.parent, d.count}; }

// Clears the output first, so an empty input leaves an empty output rather than stale entries.
void toLibraryItems(const std::vector<DatabaseItem>& from, std::vector<LibraryItem>& to) {
  to.clear();
  to.reserve(from.size());
  for (const DatabaseItem& d : from) to.push_back(libraryItem(d));
}

// Valid programs are 0 to kNumPrograms − 1.
bool validProgram(int program) { return program >= 0 && program < kNumPrograms; }

// Copies a block's content as a load of its stored form would leave it, but without the stored
// form where the block can: the curves, spectra and assignments copy directly, and a disabled
// wave keeps its whole name. `scratch` holds any block's stored form, and a copy into a block
// with its whole capacity reserved allocates nothing, so this may run under the engine lock.
void copyContent(PatchBlock& to, const PatchBlock& from, BlockKind kind, std::vector<uint8_t>& scratch) {
  // Kinds with a direct copy return early; every other kind falls through to a save and load
  // through `scratch`.
  switch (kind) {
    case BlockKind::Envelope:
    case BlockKind::Curve:
      static_cast<BreakpointCurve&>(to).copyLoaded(static_cast<const BreakpointCurve&>(from));
      return;
    case BlockKind::Additive:
      static_cast<AdditiveBlock&>(to).copyLoaded(static_cast<const AdditiveBlock&>(from));
      return;
    case BlockKind::UserAssign:
      static_cast<UserAssignBlock&>(to).copyLoaded(static_cast<const UserAssignBlock&>(from));
      return;
    case BlockKind::ShapeId: {
      auto& shape = static_cast<ShapeIdBlock&>(to);
      const auto& source = static_cast<const ShapeIdBlock&>(from);
      shape.setString(source.getString());
      shape.setDisabled(source.isDisabled());
      return;
    }
    default: break;
  }
  // The writer is bounded by `scratch`, which the constructor sizes to the largest stored form of
  // any block. If the save does not fit, `to` is left untouched. Otherwise only the bytes actually
  // written are loaded back, in the current format version.
  ChunkWriter writer(scratch.data(), scratch.size());
  from.save(writer);
  if (writer.failed()) return;
  ChunkReader reader(scratch.data(), writer.offset());
  to.load(reader, kFormatVersion);
}

// The room an image (below) of any block takes beyond its stored form: a wave name's flag and
// whole text.
constexpr std::size_t kImageExtra = 4 + ShapeIdBlock::kCapacity;

// What tells whether a block's content moved: its stored form, and for a wave name also its flag
// and whole text (a disabled name's stored form leaves out its last character). Written into
// `image`, which holds any block's; its length.
std::size_t imageOf(const PatchBlock& block, BlockKind kind, std::vector<uint8_t>& image) {
  // The stored form goes first; for a wave name the flag and the whole text follow it, which is
  // what kImageExtra makes room for.
  ChunkWriter writer(image.data(), image.size());
  block.save(writer);
  if (kind == BlockKind::ShapeId) {
    const auto& shape = static_cast<const ShapeIdBlock&>(block);
    putInt32(writer, shape.isDisabled() ? 1 : 0);
    putBytes(writer, shape.getString(), ShapeIdBlock::kCapacity);
  }
  // A failed write reports a length one past the buffer's size. sameImage rejects any length
  // longer than its first buffer, so a failed image never matches and is always treated as
  // changed.
  return writer.failed() ? image.size() + 1 : writer.offset();
}

// Equal lengths and equal bytes. `b` must hold at least aLength bytes; every image buffer here is
// allocated with the same size.
bool sameImage(const std::vector<uint8_t>& a, std::size_t aLength, const std::vector<uint8_t>& b,
               std::size_t bLength) {
  return aLength == bLength && aLength <= a.size() &&
         std::equal(a.begin(), a.begin() + std::ptrdiff_t(aLength), b.begin());
}

// How often an edit runs again on fresh copies before the model gives up on a block that keeps
// moving; a program change or a chunk moves it once.
constexpr int kEditAttempts = 8;

}  // namespace

// Both patches are allocated without throwing and may be null. readBlock and changeBlocks then
// answer null or false instead of crashing.
SynthEditorModel::SynthEditorModel(MyVsti& synth)
    : synth_(synth), copies_(new (std::nothrow) Patch()), edits_(new (std::nothrow) Patch()) {
  // Room for every curve's whole capacity: a copy then allocates nothing under the lock.
  if (copies_) copies_->reserveFullCapacity();
  if (edits_) edits_->reserveFullCapacity();
  // `largest` is the biggest getMaxSize over the copy's blocks, with negative sizes counted as 0.
  // It sizes the scratch buffer and, with kImageExtra, each image buffer.
  std::size_t largest = 0;
  for (BlockId b : allBlocks()) {
    // Pairs each live edit-patch block's address with its id. The table is built once here, so
    // lookups hold only while the edit patch keeps these block objects.
    if (const PatchBlock* block = synth_.getEditPatch().getBlock(b)) blocksByAddress_.emplace_back(block, b);
    if (copies_)
      if (const PatchBlock* copy = copies_->getBlock(b))
        largest = std::max(largest, std::size_t(std::max(copy->getMaxSize(kFormatVersion), 0)));
  }
  // Sorted by address, so blockOfBindMessage can search it with lower_bound.
  std::sort(blocksByAddress_.begin(), blocksByAddress_.end());
  scratch_.assign(largest, 0);
  // One before-image buffer per edited block, for the live block and for the model's copy, indexed
  // like the ids passed to changeBlocks.
  for (auto* images : {&liveBefore_, &copyBefore_})
    for (auto& image : *images) image.assign(largest + kImageExtra, 0);
  imageNow_.assign(largest + kImageExtra, 0);
}

SynthEditorModel::~SynthEditorModel() = default;

std::unique_ptr<EditorModel> makeSynthEditorModel(MyVsti* synth) {
  // With a null synth there is no model. A failed allocation also yields an empty pointer.
  if (!synth) return nullptr;
  return std::unique_ptr<EditorModel>(new (std::nothrow) SynthEditorModel(*synth));
}

EditorHandle makeMyVstiEditor(MyVsti* synth) {
  // Both members of the handle are the same pointer, and both are null when the allocation fails.
  auto* editor = new (std::nothrow) MyVstiEditor(synth);
  return {editor, editor};
}

// ---- Blocks

const PatchBlock* SynthEditorModel::readBlock(BlockId id) {
  // Returns the model's own copy of the block, refreshed from the live block under the engine
  // lock. The pointer is the same for every call with an id, and the next read of that id
  // overwrites it. Edits use the other patch, so changeBlocks never disturbs a copy handed out
  // here.
  if (!id.valid() || !copies_) return nullptr;
  PatchBlock* copy = copies_->getBlock(id);
  if (!copy) return nullptr;
  // The kind is looked up before taking the lock, keeping the locked part to the copy itself.
  const BlockKind kind = blockEntry(id).kind;
  Lock lock(synth_.engineLock());
  const PatchBlock* live = synth_.getEditPatch().getBlock(id);
  if (!live) return nullptr;
  copyContent(*copy, *live, kind, scratch_);
  return copy;
}

bool SynthEditorModel::changeBlocks(std::span<const BlockId> ids, const BlockEdit& edit) {
  const std::size_t n = ids.size();
  // Refuses an empty or oversized list, a missing edit function, a missing edit patch, and any
  // call made while an edit is already running.
  if (n == 0 || n > kMaxEditBlocks || !edit || !edits_ || editing_) return false;
  std::array<PatchBlock*, kMaxEditBlocks> copies{};
  std::array<BlockKind, kMaxEditBlocks> kinds{};
  for (std::size_t i = 0; i < n; ++i) {
    // Rejects invalid ids and repeated ones. For ids {A, B, A}, at i = 2 the search of the first
    // two finds A and the call fails. Otherwise both entries would share one copy and the block
    // would be written back twice.
    if (!ids[i].valid() ||
        std::find(ids.begin(), ids.begin() + std::ptrdiff_t(i), ids[i]) != ids.begin() + std::ptrdiff_t(i))
      return false;
    copies[i] = edits_->getBlock(ids[i]);
    kinds[i] = blockEntry(ids[i]).kind;
    // Both the model's copy and the live block must exist. Later passes dereference the live block
    // without checking again.
    if (!copies[i] || !synth_.getEditPatch().getBlock(ids[i])) return false;
  }
  // The copies are the model's own, one per block: an edit inside this one would overwrite them.
  editing_ = true;
  // Done clears editing_ on every way out: a refused edit, success, and running out of attempts.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{editing_};
  std::array<std::size_t, kMaxEditBlocks> liveLength{}, copyLength{};
  for (int attempt = 0; attempt < kEditAttempts; ++attempt) {
    {
      // Copying each live block and taking its image under one lock makes the image describe
      // exactly the state that was copied.
      Lock lock(synth_.engineLock());
      for (std::size_t i = 0; i < n; ++i) {
        const PatchBlock& live = *synth_.getEditPatch().getBlock(ids[i]);
        copyContent(*copies[i], live, kinds[i], scratch_);
        liveLength[i] = imageOf(live, kinds[i], liveBefore_[i]);
      }
    }
    // The copy's own image, taken outside the lock, is the baseline for deciding whether the edit
    // changed anything. The live image is the baseline for deciding whether another thread changed
    // the live block.
    for (std::size_t i = 0; i < n; ++i) copyLength[i] = imageOf(*copies[i], kinds[i], copyBefore_[i]);
    // The edit runs on the copies without the engine lock. If it returns false, the call fails and
    // nothing is written back.
    if (!edit(std::span<PatchBlock* const>(copies.data(), n))) return false;
    bool unchanged = true;
    for (std::size_t i = 0; i < n && unchanged; ++i)
      unchanged =
          sameImage(copyBefore_[i], copyLength[i], imageNow_, imageOf(*copies[i], kinds[i], imageNow_));
    if (unchanged) return editPatchEdited();  // nothing to hand back
    // This lock lives to the end of the loop pass, so `continue` releases it before the next
    // attempt copies again.
    Lock lock(synth_.engineLock());
    bool moved = false;
    for (std::size_t i = 0; i < n && !moved; ++i)
      moved = !sameImage(liveBefore_[i], liveLength[i], imageNow_,
                         imageOf(*synth_.getEditPatch().getBlock(ids[i]), kinds[i], imageNow_));
    if (moved) continue;
    // Written back under the same lock as the check, so no change can slip in between checking and
    // writing.
    for (std::size_t i = 0; i < n; ++i)
      copyContent(*synth_.getEditPatch().getBlock(ids[i]), *copies[i], kinds[i], scratch_);
    return editPatchEdited();
  }
  // Reached only after kEditAttempts passes in which some live block moved each time. Nothing has
  // been written back.
  return false;
}

void SynthEditorModel::announce(BlockId id) {
  // Invalid ids are ignored. Otherwise the edit patch is marked and the synth is told which block
  // changed.
  if (!id.valid()) return;
  editPatchEdited();
  synth_.notifyBlockChanged(id);
}

ControlMessage SynthEditorModel::bindMessage(BlockId id) {
  // The message pairs the synth's address with the live block's address. The block address is null
  // when the edit patch has no block for the id.
  return {kMsgBindBlock, reinterpret_cast<intptr_t>(&synth_),
          reinterpret_cast<intptr_t>(synth_.getEditPatch().getBlock(id))};
}

BlockId SynthEditorModel::blockOfBindMessage(const ControlMessage& message) const {
  // Messages of another message code, or carrying another synth's address, map to an invalid id.
  if (message.code != kMsgBindBlock || message.first != reinterpret_cast<intptr_t>(&synth_)) return {};
  const auto* block = reinterpret_cast<const PatchBlock*>(message.second);
  // Binary search on the sorted address table. An address that is not in the table, including
  // null, gives an invalid BlockId.
  auto it = std::lower_bound(blocksByAddress_.begin(), blocksByAddress_.end(), block,
                             [](const auto& entry, const PatchBlock* b) { return entry.first < b; });
  return it != blocksByAddress_.end() && it->first == block ? it->second : BlockId();
}

// ---- Parameters

float SynthEditorModel::parameter(ParamId id) { return synth_.getParameter(id); }

void SynthEditorModel::setParameterAutomated(ParamId id, float value) {
  // The edit patch is marked only for a valid id. The value is passed on either way.
  editPatchEdited(id.valid());
  synth_.setParameterAutomated(id, value);
}

void SynthEditorModel::beginEdit(ParamId id) { synth_.beginParameterGesture(id); }

void SynthEditorModel::endEdit(ParamId id) { synth_.endParameterGesture(id); }

SynthEditorModel::ParameterValues SynthEditorModel::parameterValues() {
  ParameterValues values{};
  // All parameters are read under one lock, so the snapshot is consistent across a concurrent
  // program change. Each value is stored at its parameter's index.
  Lock lock(synth_.engineLock());
  for (ParamId p : allParameters()) values[std::size_t(p.index())] = synth_.getEditPatch().getParameter(p);
  return values;
}

void SynthEditorModel::reportChangesSince(const ParameterValues& before) {
  const ParameterValues after = parameterValues();
  // Exact float comparison: each parameter whose value differs marks the edit patch and is
  // reported once. An operation that changed three parameters gives three reports.
  for (ParamId p : allParameters())
    if (after[std::size_t(p.index())] != before[std::size_t(p.index())]) {
      editPatchEdited();
      synth_.reportEditorChange(p, after[std::size_t(p.index())]);
    }
}

template <class F>
auto SynthEditorModel::reportingChanges(F&& operation) {
  const ParameterValues before = parameterValues();
  if constexpr (std::is_void_v<decltype(operation())>) {
    operation();
    reportChangesSince(before);
  } else {
    auto result = operation();
    reportChangesSince(before);
    return result;
  }
}

std::string SynthEditorModel::parameterDisplay(ParamId id) {
  if (!id.valid()) return {};
  // The buffer starts zeroed and its last byte is forced to a terminator, so even a display text
  // that fills the buffer ends inside it.
  char display[kParameterTextSize] = {};
  synth_.getParameterDisplay(id.tag(), display);
  display[kParameterTextSize - 1] = '\0';
  return display;
}

const char* SynthEditorModel::parameterLongName(ParamId id) { return synth_.getParameterLongName(id); }

std::optional<bool> SynthEditorModel::isBipolar(ParamId id) {
  int32_t flag = 0;
  // nullopt when the synth gives no answer for the parameter; otherwise any nonzero flag means
  // bipolar.
  if (!synth_.isParameterBipolar(id, &flag)) return std::nullopt;
  return flag != 0;
}

std::optional<std::string> SynthEditorModel::effectParameterLabel(int slot, int index) {
  // The effect is made anew under this lock when its type changes.
  Lock lock(synth_.engineLock());
  const Effect* effect = synth_.engine().effect(slot);
  // nullopt means the slot has no effect. An effect with no label for the index gives an empty
  // string, which keeps the two cases apart.
  if (!effect) return std::nullopt;
  const char* text = effect->parameterLabel(index);
  return std::string(text ? text : "");
}

std::vector<TypeChoice> SynthEditorModel::effectTypes() {
  std::vector<TypeChoice> out;
  // The table ends at the first entry with id −1, which is not included.
  for (int i = 0; effectTypeTable[i].id != -1; ++i)
    out.push_back({effectTypeTable[i].id, effectTypeTable[i].name});
  return out;
}

std::vector<TypeChoice> SynthEditorModel::filterTypes() {
  std::vector<TypeChoice> out;
  for (int i = 0; filterTypeTable[i].id != -1; ++i)
    out.push_back({filterTypeTable[i].id, filterTypeTable[i].name});
  return out;
}

float SynthEditorModel::oscillatorRatio(int i) {
  // An oscillator out of range gives 0.
  if (i < 0 || i >= kOscillatorCount) return 0.0f;
  Lock lock(synth_.engineLock());
  const EngineSettings& settings = synth_.engine().settings();
  // The coarse index is clamped to the table: a negative index uses the first entry, one past the
  // end the last. The result is that semitone ratio times the fine ratio.
  const int index = std::clamp(settings.coarseIndex[i], 0, int(semitoneRatioTable.size()) - 1);
  return semitoneRatioTable[std::size_t(index)] * settings.fineRatio[i];
}

void SynthEditorModel::setOscillatorFrequency(int oscillator, float ratio) {
  // Wrapped so that every parameter the synth changes while setting the frequency is reported
  // afterwards. copyOscillator and copyFilter below are wrapped the same way.
  reportingChanges([&] { synth_.setOscillatorFrequency(oscillator, ratio); });
}

void SynthEditorModel::copyOscillator(int from, int to) {
  reportingChanges([&] { synth_.copyOscillator(from, to); });
}

void SynthEditorModel::copyFilter(int from, int to) {
  reportingChanges([&] { synth_.copyFilter(from, to); });
}

void SynthEditorModel::controlChanged(int32_t tag, float value) { synth_.onControlChanged(tag, value); }

bool SynthEditorModel::standaloneControlsWork() { return synth_.actsOnStandaloneControls(); }

// ---- MIDI

void SynthEditorModel::formatMidiController(ParamId id, char* text, std::size_t size) {
  synth_.formatMidiController(id, text, size);
}

void SynthEditorModel::armMidiLearn(ParamId id) { synth_.armMidiLearn(id); }

void SynthEditorModel::clearMidiController(ParamId id) { synth_.assignMidiController(id, 255); }

void SynthEditorModel::saveMidiConfig() { synth_.saveMidiConfig(); }

bool SynthEditorModel::midiOut() { return synth_.getMidiOut(); }

void SynthEditorModel::setMidiOut(bool on) { synth_.setMidiOut(on); }

// ---- Assign mode

void SynthEditorModel::trackAssignTarget(ParamId id, float value) { synth_.trackUserAssignTarget(id, value); }

ParamId SynthEditorModel::assignTarget() { return synth_.getAssignTarget(); }

float SynthEditorModel::assignValueBefore() { return synth_.getAssignValueBefore(); }

float SynthEditorModel::assignValueAfter() { return synth_.getAssignValueAfter(); }

// ---- Tuning

bool SynthEditorModel::usesGlobalTuning() {
  Lock lock(synth_.engineLock());
  // Read under the engine lock, and any nonzero value means on.
  return synth_.getUseGlobalTuning() != 0;
}

void SynthEditorModel::setUsesGlobalTuning(bool on) {
  synth_.bankFileState().markBankEdited();  // the bank keeps the switch
  Lock lock(synth_.engineLock());
  synth_.setUseGlobalTuning(on ? 1 : 0);
}

std::string SynthEditorModel::globalTuningName() {
  Lock lock(synth_.engineLock());
  // Read under the engine lock and returned as a copy, so the name stays valid after the lock is
  // released.
  return synth_.getGlobalTuning().getString();
}

// ---- Waves

std::vector<std::string> SynthEditorModel::waveNames() {
  std::vector<std::string> names;
  const WaveLibrary* library = synth_.waveLibrary();
  // Without a wave library the list is empty.
  if (!library) return names;
  // Lists waves from mounted archives whose entries carry the listed-wave flag, then every
  // external wave. Names are not deduplicated.
  for (const auto& archive : library->archives())
    if (archive && archive->mounted())
      for (const auto& [name, entry] : archive->directory())
        if (entry.header.codec & VfsArchive::kListedWave) names.push_back(name);
  for (const auto& [name, file] : library->externalWaves()) names.push_back(name);
  return names;
}

std::vector<WaveArchiveInfo> SynthEditorModel::waveArchives() {
  std::vector<WaveArchiveInfo> out;
  const WaveLibrary* library = synth_.waveLibrary();
  if (!library) return out;
  for (const auto& archive : library->archives()) {
    if (!archive || !archive->mounted()) continue;
    long long waves = 0;
    // Counts with the same flag test that waveNames uses, so the totals match its list.
    for (const auto& entry : archive->directory())
      if (entry.second.header.codec & VfsArchive::kListedWave) ++waves;
    out.push_back({archive->archiveName(), waves});
  }
  return out;
}

int SynthEditorModel::externalWaveCount() {
  const WaveLibrary* library = synth_.waveLibrary();
  return library ? int(library->externalWaves().size()) : 0;
}

OscillatorPreview SynthEditorModel::previewOscillator(int oscillator, int note, int columns) {
  OscillatorPreview preview;
  // An invalid oscillator or a column count of zero or less gives an empty preview, with every
  // flag false.
  if (oscillator < 0 || oscillator >= kOscillatorCount || columns <= 0) return preview;
  preview.samples.assign(std::size_t(columns), 0.0f);
  // Reserved before the lock is taken, so the assign below does not allocate while the lock is
  // held.
  preview.shaperTable.reserve(kWaveshaperTableSize);
  // The wave and the shaper's table belong to the engine, which a program change on another
  // thread may rebuild at any moment.
  Lock lock(synth_.engineLock());
  const Multisample& wave = synth_.engine().oscillatorWave(oscillator);
  if (wave.zoneCount > 0 && wave.zones()) {
    preview.hasZones = true;
    const SampleZone* zone = wave.zoneForKey(note);
    if (zone && zone->frames > 0 && zone->data) {
      preview.sampled = true;
      // With 1000 frames and 200 columns the step is 5, so column i reads frame floor(5i). The min
      // keeps the last column from reading past the end of the zone.
      const float step = float(zone->frames) / float(columns);
      for (int i = 0; i < columns; ++i) {
        const int at = std::min(int(std::floor(float(i) * step)), zone->frames - 1);
        preview.samples[std::size_t(i)] = float(zone->data[std::size_t(at)]) / 32767.5f;
      }
    }
  }
  // The shaper table is copied only when the engine has one for this oscillator; otherwise it
  // stays empty.
  if (const float* t = synth_.engine().settings().waveshaperTable(oscillator))
    preview.shaperTable.assign(t, t + kWaveshaperTableSize);
  return preview;
}

// ---- Programs and the bank

bool SynthEditorModel::editPatchEdited(bool edited) {
  // Marks the edit patch only when the argument is true, and returns the argument so callers can
  // wrap a success result in it.
  if (edited) synth_.bankFileState().markEditPatchEdited();
  return edited;
}

bool SynthEditorModel::bankHasUnsavedChanges() { return synth_.bankFileState().hasUnsavedChanges(); }

bool SynthEditorModel::programsChanged(bool changed) {
  // With false nothing happens. With true the bank is marked, the host is asked to refresh its
  // display, and the editor link, if any, is told that the bank changed.
  if (!changed) return false;
  synth_.bankFileState().markBankEdited();
  // Programs other than the current one may have new names: the host lists them again, and
  // so do the editor's bank views.
  synth_.updateDisplay();
  if (EditorLink* link = synth_.editorLink()) link->bankChanged();
  return true;
}

int SynthEditorModel::program() { return synth_.getProgram(); }

void SynthEditorModel::setProgram(int program) { synth_.setProgram(program); }

std::string SynthEditorModel::programName() {
  char name[64] = {};  // names are at most 24 characters
  synth_.getProgramName(name);
  return name;
}

std::string SynthEditorModel::programNameAt(int program) {
  char name[64] = {};
  synth_.getProgramNameIndexed(0, program, name);
  return name;
}

void SynthEditorModel::setProgramNameAt(int program, const char* name) {
  // Invalid programs are ignored, and a null name is stored as an empty one.
  if (!validProgram(program)) return;
  synth_.bankFileState().markBankEdited();
  synth_.setProgramNameAt(program, name ? name : "");
}

std::string SynthEditorModel::bankName() {
  // A chunk loaded on a host thread renames the bank under the engine lock.
  Lock lock(synth_.engineLock());
  return synth_.getBank().getName();
}

void SynthEditorModel::setBankName(const char* name) {
  synth_.bankFileState().markBankEdited();
  Lock lock(synth_.engineLock());
  synth_.getBank().setName(name);
}

bool SynthEditorModel::hasClipboardProgram() { return synth_.getClipboardProgram() != nullptr; }

void SynthEditorModel::initProgram(int program) {
  synth_.initProgram(program, false);
  programsChanged();
}

void SynthEditorModel::copyProgramToClipboard(int program) { synth_.copyProgramToClipboard(program); }

void SynthEditorModel::pasteProgram(int program) {
  synth_.pasteProgram(program);
  programsChanged();
}

void SynthEditorModel::writeProgram() {
  synth_.bankFileState().markBankEdited();
  synth_.storeProgram(synth_.getProgram());
  synth_.autosaveBank();
}

bool SynthEditorModel::swapPrograms(int a, int b) {
  // Swapping a program with itself, or an invalid index, fails without touching the bank.
  if (a == b || !validProgram(a) || !validProgram(b)) return false;
  // Allocated before the lock is taken; an allocation failure fails the swap.
  std::unique_ptr<Patch> spare(new (std::nothrow) Patch());
  if (!spare) return false;
  const int current = synth_.getProgram();
  {
    Lock lock(synth_.engineLock());
    ProgramBank& bank = synth_.getBank();
    // The current program's sound is its edit patch: keep its edits with it when it moves.
    if (current == a || current == b) bank.getProgram(current)->assign(synth_.getEditPatch());
    // A three-way exchange through the spare: a goes to the spare, b to a, and the spare to b.
    spare->assign(*bank.getProgram(a));
    bank.getProgram(a)->assign(*bank.getProgram(b));
    bank.getProgram(b)->assign(*spare);
  }
  return programsChanged(true);
}

// ---- Files

bool SynthEditorModel::exportPatchText(void* window, int program) {
  // The program is checked first, so the synth is never asked to export an invalid index.
  return validProgram(program) && synth_.exportPatchText(window, program);
}

bool SynthEditorModel::importPatchText(void* window, int program) {
  // The bank is marked and announced only when the import reports success.
  return programsChanged(synth_.importPatchText(window, program));
}

void SynthEditorModel::importSysex(void* window) {
  // The import says nothing of what it did: a dialog cancelled, or a file refused, changes
  // nothing.
  const uint64_t before = synth_.bankFileState().fingerprintOfOwnBank();
  synth_.importSysexDialog(window);
  programsChanged(before == 0 || synth_.bankFileState().fingerprintOfOwnBank() != before);
}

bool SynthEditorModel::loadBankDialog(void* window) { return synth_.loadBankDialog(window, nullptr, 0); }

bool SynthEditorModel::saveBankDialog(void* window) { return synth_.saveBankDialog(window, nullptr, 0); }

bool SynthEditorModel::loadPatchDialog(void* window, int program) {
  return programsChanged(synth_.loadPatchDialog(window, program));
}

bool SynthEditorModel::savePatchDialog(void* window, int program) {
  return validProgram(program) && synth_.savePatchDialog(window, program);
}

bool SynthEditorModel::loadSequencerDialog(void* window) {
  // Parameters that the loaded sequence changes are reported, and the dialog's result is returned
  // after reporting.
  return reportingChanges([&] { return synth_.loadSequencerDialog(window); });
}

bool SynthEditorModel::saveSequencerDialog(void* window) { return synth_.saveSequencerDialog(window); }

bool SynthEditorModel::loadEffectDialog(void* window, int effect) {
  return reportingChanges([&] { return synth_.loadEffectDialog(window, effect); });
}

bool SynthEditorModel::saveEffectDialog(void* window, int effect) {
  return synth_.saveEffectDialog(window, effect);
}

// The dialogs below read and write the edit patch's blocks themselves, under the engine lock.

bool SynthEditorModel::loadEnvelopeDialog(void* window, BlockId envelope) {
  // A missing block, or one that is not an envelope, gives false without opening the dialog. The
  // edit patch is marked only when the load succeeds. The other load functions below follow the
  // same pattern.
  auto* env = dynamic_cast<Envelope*>(synth_.getEditPatch().getBlock(envelope));
  return editPatchEdited(env && synth_.loadEnvelopeDialog(window, *env));
}

bool SynthEditorModel::saveEnvelopeDialog(void* window, BlockId envelope) {
  const auto* env = dynamic_cast<const Envelope*>(synth_.getEditPatch().getBlock(envelope));
  return env && synth_.saveEnvelopeDialog(window, *env);
}

bool SynthEditorModel::loadAdditiveDialog(void* window, BlockId spectrum) {
  auto* block = dynamic_cast<AdditiveBlock*>(synth_.getEditPatch().getBlock(spectrum));
  return editPatchEdited(block && synth_.loadAdditiveDialog(window, *block));
}

bool SynthEditorModel::saveAdditiveDialog(void* window, BlockId spectrum) {
  const auto* block = dynamic_cast<const AdditiveBlock*>(synth_.getEditPatch().getBlock(spectrum));
  return block && synth_.saveAdditiveDialog(window, *block);
}

bool SynthEditorModel::loadWavDialog(void* window, BlockId spectrum) {
  auto* block = dynamic_cast<AdditiveBlock*>(synth_.getEditPatch().getBlock(spectrum));
  return editPatchEdited(block && synth_.loadWavDialog(window, *block));
}

bool SynthEditorModel::analyseWavFile(const char* path, BlockId spectrum) {
  auto* block = dynamic_cast<AdditiveBlock*>(synth_.getEditPatch().getBlock(spectrum));
  return editPatchEdited(block && synth_.analyseWavFile(path, *block));
}

bool SynthEditorModel::loadAdditiveFile(const char* path, BlockId spectrum) {
  auto* block = dynamic_cast<AdditiveBlock*>(synth_.getEditPatch().getBlock(spectrum));
  return editPatchEdited(block && synth_.loadAdditiveFile(path, *block));
}

bool SynthEditorModel::loadTuningDialog(void* window) {
  // Into the bank's global scale or the edit patch's: either way the bank is no longer the file's.
  const bool loaded = synth_.loadTuningDialog(window);
  // Marks the bank only when the dialog actually loaded a scale.
  if (loaded) synth_.bankFileState().markBankEdited();
  return loaded;
}

bool SynthEditorModel::loadBank(const char* path) { return synth_.loadBankFile(path, synth_.getBank()); }

bool SynthEditorModel::loadPatchIntoProgram(const char* path, int program) {
  // The index is checked before getProgram is called, so an invalid program is never dereferenced.
  return programsChanged(validProgram(program) &&
                         synth_.loadPatchFile(path, *synth_.getBank().getProgram(program)));
}

bool SynthEditorModel::readBankFile(const char* path, ProgramBank& bank) {
  // Loads into the caller's bank rather than the synth's, and marks nothing.
  return synth_.loadBankFile(path, bank);
}

bool SynthEditorModel::readPatchFile(const char* path, Patch& patch) {
  return synth_.loadPatchFile(path, patch);
}

// ---- The preset library

bool SynthEditorModel::listCategory(int32_t category, std::vector<LibraryItem>& subcategories,
                                    std::vector<LibraryItem>& presets, LibraryLook look) {
  std::vector<DatabaseItem> c, p;
  PresetDatabase& db = synth_.getDatabase();
  std::optional<PresetDatabase::Glance> glance;
  // Constructed only for the Glance look, and lives until the function returns, around the listing
  // and both conversions.
  if (look == LibraryLook::Glance) glance.emplace(db);
  const bool ok = db.listCategory(category, c, p);
  // Both outputs are overwritten even when the listing fails.
  toLibraryItems(c, subcategories);
  toLibraryItems(p, presets);
  return ok;
}

bool SynthEditorModel::searchPresets(const char* keyword, std::vector<LibraryItem>& presets,
                                     LibraryLook look) {
  std::vector<DatabaseItem> p;
  PresetDatabase& db = synth_.getDatabase();
  std::optional<PresetDatabase::Glance> glance;
  if (look == LibraryLook::Glance) glance.emplace(db);
  const bool ok = db.searchPresets(keyword, p);
  toLibraryItems(p, presets);
  return ok;
}

bool SynthEditorModel::libraryWasBusy() { return synth_.getDatabase().lastCallFoundBusy(); }

bool SynthEditorModel::findCategory(int32_t id, LibraryItem& item) {
  // Seeded from the item's current fields. The item is written back whatever the lookup returns.
  DatabaseItem d{item.id, item.text, item.parent, item.count};
  const bool ok = synth_.getDatabase().getCategory(id, d);
  item = libraryItem(d);
  return ok;
}

bool SynthEditorModel::addCategory(int32_t parent, const char* name) {
  return synth_.getDatabase().addCategory(parent, name);
}

bool SynthEditorModel::renameCategory(int32_t id, const char* name) {
  return synth_.getDatabase().renameCategory(id, name);
}

bool SynthEditorModel::deleteCategory(int32_t id) { return synth_.getDatabase().deleteCategory(id); }

bool SynthEditorModel::deletePreset(int32_t id, int32_t category) {
  return synth_.getDatabase().deletePreset(id, category);
}

bool SynthEditorModel::movePreset(int32_t id, int32_t category, int32_t oldCategory) {
  return synth_.getDatabase().movePreset(id, category, oldCategory);
}

int SynthEditorModel::countPresets() { return synth_.getDatabase().countPresets(); }

bool SynthEditorModel::loadPreset(int32_t id) {
  return editPatchEdited(synth_.loadPreset(id, synth_.getEditPatch()));
}

bool SynthEditorModel::loadPresetIntoProgram(int32_t id, int program) {
  return programsChanged(validProgram(program) &&
                         synth_.loadPreset(id, *synth_.getBank().getProgram(program)));
}

int SynthEditorModel::countPresetsNamed(const char* name) {
  return synth_.getDatabase().countPresetsNamed(name);
}

bool SynthEditorModel::storePreset(Patch& patch, int32_t category, DuplicatePresets duplicates) {
  // Maps the editor's choice onto the database's: Add to Add, Skip to Skip, and anything else to
  // Ask.
  const DuplicateName d = duplicates == DuplicatePresets::Add    ? DuplicateName::Add
                          : duplicates == DuplicatePresets::Skip ? DuplicateName::Skip
                                                                 : DuplicateName::Ask;
  return morvo::storePreset(synth_.getDatabase(), patch, category, d);
}

bool SynthEditorModel::storeProgram(int program, int32_t category) {
  if (!validProgram(program)) return false;
  // Copied under the engine lock and stored outside it: the audio thread never waits on the
  // database, and a program change there cannot rewrite the patch halfway through the store.
  std::unique_ptr<Patch> copy(new (std::nothrow) Patch());
  if (!copy) return false;
  // Re-evaluated at each call. The current program's sound lives in the edit patch; any other
  // program lives in the bank.
  auto source = [&]() -> Patch& {
    return program == synth_.getProgram() ? synth_.getEditPatch() : *synth_.getBank().getProgram(program);
  };
  {
    Lock lock(synth_.engineLock());
    copy->assign(source());
  }
  // A failed store returns false before anything in the patch is changed.
  if (!synth_.storePreset(*copy, category)) return false;
  if (category != -1) {
    // Filing a program names its category in it, as storing the program itself would.
    synth_.bankFileState().markBankEdited();
    Lock lock(synth_.engineLock());
    // A patch without a PRESET_CATEGORY block of this type is left as it is, and the call still
    // returns true.
    if (auto* filed = dynamic_cast<PresetCategoryBlock*>(source().getBlock(block("PRESET_CATEGORY"))))
      filed->setValue(category);
  }
  return true;
}

// ---- Install folder, settings and host

std::optional<std::string> SynthEditorModel::installPath(const char* name, const char* subfolder) {
  return synth_.makeInstallPath(name, subfolder);
}

std::optional<std::string> SynthEditorModel::findInstallFile(const char* name, const char* subfolder) {
  const auto path = synth_.makeInstallPath(name, subfolder);
  // No install path gives nullopt. Otherwise the result is the case-insensitive lookup of that
  // path.
  if (!path) return std::nullopt;
  return findFileIgnoringCase(*path);
}

std::optional<std::string> SynthEditorModel::setting(const char* name) {
  return synth_.getRegistry().getString(name);
}

bool SynthEditorModel::settingBool(const char* name, bool fallback) {
  return synth_.getRegistry().getBool(name, fallback);
}

float SynthEditorModel::tempo() { return synth_.getTempo(); }

AudioEffect* SynthEditorModel::effect() { return &synth_; }

intptr_t SynthEditorModel::callHost(int32_t opcode, int32_t index, intptr_t value) {
  audioMasterCallback host = synth_.getAudioMaster();
  // Without a host callback the answer is 0. The call passes the synth's AEffect, with a null
  // pointer and 0 as the last two arguments.
  return host ? host(synth_.getAeffect(), opcode, index, value, nullptr, 0.0f) : 0;
}

}  // namespace morvo
