// The settings files of the editor's commands: sequencer (".seq"), effect (".rfx"), envelope
// (".env") and additive spectrum (".add"), the WAV analysis and the tuning file dialog.
//
// Every reader takes the whole file into memory and parses it into scratch objects through a
// bounded cursor; only a file read to the end of its layout changes the synthesizer.
#include "core/SettingsFiles.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/FileCommands.h"
#include "engine/effects/Effect.h"
#include "engine/waves/WavFile.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/Patch.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/Envelope.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/TuningScaleBlock.h"
#include "platform/os/ErrorMessages.h"
#include "platform/os/FileBuffer.h"
#include "platform/os/RegularFile.h"

namespace morvo {
namespace {

// A sequencer file holds the random mode, then every step's note, velocity and length and
// the step count and speed, in parameter order.
constexpr ParamId kFirstSeqStep = param("SeqNote1");
constexpr int kSeqSteps = 50;
static_assert(kFirstSeqStep + (kSeqSteps - 1) == param("Speed"));
// An effect file holds the slot's type, its six parameters, mix and sync.
constexpr BlockId kFirstEffectType = block("FX1_TYPE");
constexpr ParamId kFirstEffectParameter = param("FX1-Param1");
constexpr int kEffectParameters = 6;
constexpr ParamId kFirstEffectMix = param("FX1-DryWetMix");
constexpr ParamId kFirstEffectSync = param("FX1-TempoSync");

// Every settings file is a few kilobytes at most: a larger one is none of them, and is refused
// from its size before it is read.
constexpr std::size_t kLargestSettingsFile = std::size_t{1} << 20;

std::size_t readSettingsFile(const char* path, std::vector<uint8_t>& bytes) {
  return readFileBuffer(path, bytes, kLargestSettingsFile);
}

void refuseFile(const char* path) { showError(MessageId::ReadError, BoxKind::Warning, "Morvo Error", path); }

bool hasMagic(const std::vector<uint8_t>& bytes, const char (&magic)[5]) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), magic, 4) == 0;
}

// Runs f with the lock held, or without one when none is given.
template <class F>
void underLock(std::recursive_mutex* lock, F&& f) {
  if (lock) {
    std::lock_guard<std::recursive_mutex> guard(*lock);
    f();
  } else {
    f();
  }
}

// The stored form of a block behind a magic and the current format version.
template <class Block>
std::vector<uint8_t> blockFileBytes(const char (&magic)[5], const Block& block, std::recursive_mutex* lock) {
  std::vector<uint8_t> bytes;
  underLock(lock, [&] {
    bytes.assign(8 + static_cast<std::size_t>(block.getSize(kFormatVersion)), 0);
    ChunkWriter cursor(bytes.data(), bytes.size());
    putBytes(cursor, magic, 4);
    putInt32(cursor, kFormatVersion);
    block.save(cursor);
  });
  return bytes;
}

// Reads the file, finds which of the two forms it is and leaves the cursor at the block's
// stored form; false (box shown) for a file that cannot be read or has another magic.
bool openBlockFile(const char* path, const char (&magic)[5], const char (&oldMagic)[5],
                   std::vector<uint8_t>& bytes, int32_t& version, std::size_t& offset) {
  if (!path || readSettingsFile(path, bytes) == 0) return false;
  if (hasMagic(bytes, oldMagic)) {
    version = kOldSettingsFileVersion;
    offset = 4;
    return true;
  }
  if (hasMagic(bytes, magic)) {
    ChunkReader cursor(bytes.data(), bytes.size());
    cursor.take(4);
    if (getInt32(cursor, version)) {
      offset = cursor.offset();
      return true;
    }
  }
  refuseFile(path);
  return false;
}

// A stored segment count the block can hold: 1..capacity. The loaders would cut a larger one
// to the capacity; from a file it means the file is not what it claims.
bool countFits(const uint8_t* stored, std::size_t size, int capacity) {
  if (size < 4) return false;
  const auto count = static_cast<int32_t>(loadBE32(stored));
  return count >= 1 && count <= capacity;
}

float loadedValue(ParamId parameter, float value) { return Patch::loadedParameterValue(parameter, value); }

}  // namespace

// ---- Envelopes and additive spectra, for any block ----

bool loadEnvelopeFile(const char* path, Envelope& envelope, std::recursive_mutex* lock) {
  std::vector<uint8_t> bytes;
  int32_t version = 0;
  std::size_t offset = 0;
  if (!openBlockFile(path, kEnvelopeMagic, kOldEnvelopeMagic, bytes, version, offset)) return false;
  const uint8_t* stored = bytes.data() + offset;
  const std::size_t size = bytes.size() - offset;
  std::unique_ptr<Envelope> scratch(new (std::nothrow) Envelope(
      envelope.getDisplayName(), envelope.getGroupName(), envelope.getCapacity(), 1, -1));
  if (!scratch) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return false;
  }
  ChunkReader cursor(stored, size);
  const bool fits = countFits(stored, size, envelope.getCapacity());
  if (fits) scratch->load(cursor, version);
  if (!fits || cursor.failed()) {
    refuseFile(path);
    return false;
  }
  underLock(lock, [&] { envelope.assign(*scratch); });
  return true;
}

bool writeEnvelopeFile(const char* path, const Envelope& envelope, std::recursive_mutex* lock) {
  const std::vector<uint8_t> bytes = blockFileBytes(kEnvelopeMagic, envelope, lock);
  return saveFile(path, bytes.data(), bytes.size());
}

bool readAdditiveFile(const char* path, AdditiveBlock& block, std::recursive_mutex* lock) {
  std::vector<uint8_t> bytes;
  int32_t version = 0;
  std::size_t offset = 0;
  if (!openBlockFile(path, kAdditiveMagic, kOldAdditiveMagic, bytes, version, offset)) return false;
  AdditiveBlock scratch(block.getDisplayName(), block.getGroupName());
  ChunkReader cursor(bytes.data() + offset, bytes.size() - offset);
  scratch.load(cursor, version);
  if (cursor.failed()) {
    refuseFile(path);
    return false;
  }
  underLock(lock, [&] { block.assign(scratch); });
  return true;
}

bool writeAdditiveFile(const char* path, const AdditiveBlock& block, std::recursive_mutex* lock) {
  const std::vector<uint8_t> bytes = blockFileBytes(kAdditiveMagic, block, lock);
  return saveFile(path, bytes.data(), bytes.size());
}

// ---- Sequencer settings ----

bool FileCommands::loadSequencerFile(const char* path) {
  std::vector<uint8_t> bytes;
  if (!path || readSettingsFile(path, bytes) == 0) return false;
  ChunkReader cursor(bytes.data(), bytes.size());
  float values[1 + kSeqSteps];
  int32_t version = 0;
  const bool ok = hasMagic(bytes, kSequencerMagic) && cursor.take(4) && getInt32(cursor, version) &&
                  getFloats(cursor, values, 1 + kSeqSteps);
  if (!ok) {
    refuseFile(path);
    return false;
  }
  host_.setParameter(param("SeqRandomMode"), loadedValue(param("SeqRandomMode"), values[0]));
  for (int k = 0; k < kSeqSteps; ++k)
    host_.setParameter(kFirstSeqStep + k, loadedValue(kFirstSeqStep + k, values[1 + k]));
  return true;
}

bool FileCommands::writeSequencerFile(const char* path) {
  uint8_t bytes[8 + 4 * (1 + kSeqSteps)];
  float values[1 + kSeqSteps];
  {
    std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
    values[0] = state_.editPatch.getParameter(param("SeqRandomMode"));
    for (int k = 0; k < kSeqSteps; ++k) values[1 + k] = state_.editPatch.getParameter(kFirstSeqStep + k);
  }
  ChunkWriter cursor(bytes, sizeof bytes);
  putBytes(cursor, kSequencerMagic, 4);
  putInt32(cursor, kFormatVersion);
  putFloats(cursor, values, 1 + kSeqSteps);
  return saveFile(path, bytes, sizeof bytes);
}

bool FileCommands::loadSequencerDialog(void* parentWindow) {
  char path[1024];
  if (!chooseFile(parentWindow, kLoadSequencer, path)) return false;
  const bool ok = loadSequencerFile(path);
  rememberFolder(kLoadSequencer, path);
  return ok;
}

bool FileCommands::saveSequencerDialog(void* parentWindow) {
  char path[1024];
  if (!chooseFile(parentWindow, kSaveSequencer, path) || !writeSequencerFile(path)) return false;
  rememberFolder(kSaveSequencer, path);
  return true;
}

// ---- Effect settings ----

void FileCommands::loadEffectFile(const char* path, int32_t effect, bool quiet) {
  if (effect < 0 || effect > 1) return;
  std::vector<uint8_t> bytes;
  if (!path || readSettingsFile(path, bytes) == 0) return;
  if (!hasMagic(bytes, kEffectMagic)) {
    if (!quiet) refuseFile(path);
    return;
  }
  ChunkReader cursor(bytes.data(), bytes.size());
  cursor.take(4);
  int32_t version = 0;
  getInt32(cursor, version);
  EffectTypeBlock type("FX Type", "Type");
  type.load(cursor, version);
  float values[kEffectParameters + 2];
  getFloats(cursor, values, kEffectParameters + 2);
  if (cursor.failed()) {
    refuseFile(path);
    return;
  }
  // A type this program does not know plays as "Off".
  const int32_t id = effectMenuIndex(type.value()) >= 0 ? type.value() : 0;
  const BlockId typeBlock = kFirstEffectType + effect;
  {
    std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
    if (auto* target = dynamic_cast<EffectTypeBlock*>(state_.editPatch.getBlock(typeBlock)))
      target->setValue(id);
  }
  ParamId parameters[kEffectParameters + 2];
  for (int i = 0; i < kEffectParameters; ++i)
    parameters[i] = kFirstEffectParameter + kEffectParameters * effect + i;
  parameters[kEffectParameters] = kFirstEffectMix + effect;
  parameters[kEffectParameters + 1] = kFirstEffectSync + effect;
  for (int i = 0; i < kEffectParameters + 2; ++i)
    host_.setParameter(parameters[i], loadedValue(parameters[i], values[i]));
  host_.notifyBlockChanged(typeBlock);
}

bool FileCommands::writeEffectFile(const char* path, int32_t effect) {
  if (effect < 0 || effect > 1) return false;
  std::vector<uint8_t> bytes;
  {
    std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
    const PatchBlock& type = *state_.editPatch.getBlock(kFirstEffectType + effect);
    bytes.assign(8 + static_cast<std::size_t>(type.getSize(kFormatVersion)) + 4 * (kEffectParameters + 2), 0);
    ChunkWriter cursor(bytes.data(), bytes.size());
    putBytes(cursor, kEffectMagic, 4);
    putInt32(cursor, kFormatVersion);
    type.save(cursor);
    float values[kEffectParameters + 2];
    for (int i = 0; i < kEffectParameters; ++i)
      values[i] = state_.editPatch.getParameter(kFirstEffectParameter + kEffectParameters * effect + i);
    values[kEffectParameters] = state_.editPatch.getParameter(kFirstEffectMix + effect);
    values[kEffectParameters + 1] = state_.editPatch.getParameter(kFirstEffectSync + effect);
    putFloats(cursor, values, kEffectParameters + 2);
  }
  return saveFile(path, bytes.data(), bytes.size());
}

bool FileCommands::loadEffectDialog(void* parentWindow, int32_t effect) {
  if (effect < 0 || effect > 1) return false;
  char path[1024];
  if (!chooseFile(parentWindow, kLoadEffect, path)) return false;
  loadEffectFile(path, effect, false);
  rememberFolder(kLoadEffect, path);
  return true;
}

bool FileCommands::saveEffectDialog(void* parentWindow, int32_t effect) {
  if (effect < 0 || effect > 1) return false;
  char path[1024];
  if (!chooseFile(parentWindow, kSaveEffect, path) || !writeEffectFile(path, effect)) return false;
  rememberFolder(kSaveEffect, path);
  return true;
}

// ---- Envelopes ----

bool FileCommands::loadEnvelopeDialog(void* parentWindow, Envelope& envelope) {
  char path[1024];
  bool ok = false;
  if (chooseFile(parentWindow, kLoadEnvelope, path)) {
    ok = loadEnvelopeFile(path, envelope, &state_.engineLock);
    rememberFolder(kLoadEnvelope, path);
  }
  // Announced whatever happened: the editor may have changed the envelope before asking.
  host_.notifyBlockChanged(envelope.getIndex());
  return ok;
}

bool FileCommands::saveEnvelopeDialog(void* parentWindow, const Envelope& envelope) {
  char path[1024];
  if (!chooseFile(parentWindow, kSaveEnvelope, path) ||
      !writeEnvelopeFile(path, envelope, &state_.engineLock))
    return false;
  rememberFolder(kSaveEnvelope, path);
  return true;
}

// ---- Additive spectra and WAV analysis ----

bool FileCommands::loadAdditiveFile(const char* path, AdditiveBlock& block) {
  if (!readAdditiveFile(path, block, &state_.engineLock)) return false;
  host_.notifyBlockChanged(block.getIndex());
  return true;
}

bool FileCommands::loadAdditiveDialog(void* parentWindow, AdditiveBlock& block) {
  char path[1024];
  if (!chooseFile(parentWindow, kLoadAdditive, path) || !loadAdditiveFile(path, block)) return false;
  rememberFolder(kLoadAdditive, path);
  return true;
}

bool FileCommands::saveAdditiveDialog(void* parentWindow, const AdditiveBlock& block) {
  char path[1024];
  if (!chooseFile(parentWindow, kSaveAdditive, path) || !writeAdditiveFile(path, block, &state_.engineLock))
    return false;
  rememberFolder(kSaveAdditive, path);
  return true;
}

bool FileCommands::analyseWavFile(const char* path, AdditiveBlock& block) {
  WavReader reader;
  if (!path || !reader.open(path)) {
    // A file that is not there names itself; one that is there also says what is wrong with it.
    if (!path || !isRegularFile(path)) {
      showError(MessageId::OpenError, BoxKind::Warning, "Morvo Error", path ? path : "");
    } else {
      const std::string detail = std::string(path) + ": " + reader.failure();
      showError(MessageId::ReadError, BoxKind::Warning, "Morvo Error", detail.c_str());
    }
    return false;
  }
  // Data shorter than its header announces is a damaged file, not a shorter cycle.
  if (reader.isShort()) {
    showError(MessageId::ReadError, BoxKind::Warning, "Morvo Error", path);
    return false;
  }
  const int64_t frames = reader.frameCount();
  std::vector<int16_t> samples;
  try {
    if (frames >= INT_MAX) throw std::bad_alloc();
    // One sample more than the frames, so even a file of no frames has a buffer to read into.
    samples.assign(static_cast<std::size_t>(frames) + 1, 0);
  } catch (const std::bad_alloc&) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return false;
  }
  const int64_t wanted = frames * reader.channels() * (reader.bitsPerSample() / 8);
  if (reader.readSamples(samples.data(), frames + 1) < wanted) {
    showError(MessageId::ReadError, BoxKind::Warning, "Morvo Error", path);
    return false;
  }
  AdditiveBlock scratch(block.getDisplayName(), block.getGroupName());
  scratch.assign(block);
  scratch.analyzeSample(samples.data(), static_cast<int>(frames));
  {
    std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
    block.assign(scratch);
  }
  host_.notifyBlockChanged(block.getIndex());
  return true;
}

bool FileCommands::loadWavDialog(void* parentWindow, AdditiveBlock& block) {
  char path[1024];
  bool ok = false;
  if (chooseFile(parentWindow, kLoadWav, path) && analyseWavFile(path, block)) {
    rememberFolder(kLoadWav, path);
    ok = true;
  }
  host_.notifyBlockChanged(block.getIndex());
  return ok;
}

// ---- Tuning files ----

bool FileCommands::loadTuningDialog(void* parentWindow) {
  char path[1024];
  if (!chooseFile(parentWindow, kLoadTuning, path)) return false;
  auto* patchScale = dynamic_cast<TuningScaleBlock*>(state_.editPatch.getBlock(block("MICROTUNING_SCALE")));
  TuningScaleBlock* target = &state_.globalTuning;
  // The scale is read into a copy, so the voices never see one half-read.
  TuningScaleBlock scratch(target->getDisplayName(), target->getGroupName());
  {
    std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
    if (state_.useGlobalTuning != 1 && patchScale) target = patchScale;
    scratch.assign(*target);
  }
  const bool ok = scratch.loadTunFile(path);
  {
    std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
    target->assign(scratch);
  }
  host_.notifyBlockChanged(block("MICROTUNING_SCALE"));
  rememberFolder(kLoadTuning, path);
  return ok;
}

}  // namespace morvo
