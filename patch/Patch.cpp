/*
 * Holds one program: a fixed-length name, the normalised parameter values and one data block per
 * entry of the block table, each built once in the constructor. The stored form is written by save
 * and read by load: the name, all parameter floats, then a (block number, block data) pair for
 * each block and an end marker. Values read from outside pass through loadedParameterValue before
 * they are kept. assign and assignUsing produce the same result as a save followed by a load, but
 * copy curves, envelopes, spectra and user assignments directly. upgrade then adjusts a patch
 * loaded at an older version, step by step.
 */
#include "patch/Patch.h"

#include <cmath>
#include <cstring>
#include <new>

#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/AmSourcesBlock.h"
#include "patch/blocks/BreakpointCurve.h"
#include "patch/blocks/Envelope.h"
#include "patch/blocks/FixedPitchBlock.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/TuningScaleBlock.h"
#include "patch/blocks/UserAssignBlock.h"

namespace morvo {
namespace {

// Each table kind maps to exactly one class, which is what blockOfKind and blockAs rely on when
// they static_cast a block after checking only its table kind. A kind not handled by the switch
// yields null.
PatchBlock* createBlock(const BlockEntry& d) {
  const char* n = d.displayName;
  const char* g = d.groupName;
  switch (d.kind) {
    case BlockKind::Envelope: return new Envelope(n, g, d.capacity, d.segments, d.presetShape);
    case BlockKind::Curve: return new BreakpointCurve(n, g, d.capacity, d.segments, d.level);
    case BlockKind::ShapeId: return new ShapeIdBlock(n, g);
    case BlockKind::FilterMode: return new FilterModeBlock(n, g, 0);
    case BlockKind::EffectType: return new EffectTypeBlock(n, g, 0);
    case BlockKind::AmSources: return new AmSourcesBlock(n, g);
    case BlockKind::UserAssign: return new UserAssignBlock(n, g);
    case BlockKind::TuningScale: return new TuningScaleBlock(n, g);
    case BlockKind::UserLabel: return new UserLabelBlock(n, g);
    case BlockKind::Author: return new AuthorBlock(n, g);
    case BlockKind::Comment: return new CommentBlock(n, g);
    case BlockKind::Int: return new IntBlock(n, g, 0);
    case BlockKind::Additive: return new AdditiveBlock(n, g);
    case BlockKind::FixedPitch: return new FixedPitchBlock(n, g);
    case BlockKind::FlagMask: return new FlagMaskBlock(n, g, d.capacity, d.firstParameter);
    case BlockKind::PresetCategory: return new PresetCategoryBlock(n, g);
  }
  return nullptr;
}

}  // namespace

// Infinities are clamped like any other value, so +inf becomes 1. For example, 1.3 becomes 1 and
// -0.2 becomes 0. NaN takes the parameter's default, or 0 when the id names no parameter.
float Patch::loadedParameterValue(ParamId id, float value) {
  // Parameter values are normalised; values from outside are held to 0..1.
  if (std::isnan(value)) return id.valid() ? parameterInfo(id).defaultValue : 0.0f;
  return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// The memset supplies the 25th byte as the terminator, because the memcpy fills only the first 24.
// Blocks are built after the defaults are set, from the table order.
Patch::Patch() {
  std::memset(name_, 0, sizeof name_);
  std::memcpy(name_, "Default                 ", kMaxNameLength);
  for (ParamId p : allParameters()) value(p) = parameterInfo(p).defaultValue;
  buildBlocks();
}

Patch::~Patch() = default;

void Patch::buildBlocks() {
  for (BlockId b : allBlocks()) {
    blocks_[b.number()].reset(createBlock(blockEntry(b)));
    blocks_[b.number()]->setIndex(b);
  }
}

// The loop keeps going after a failed reservation, so every curve that can get its storage does
// get it. The result is false if any one of them failed.
bool Patch::reserveFullCapacity() {
  bool complete = true;
  for (BlockId b : allBlocks()) {
    const BlockKind kind = blockEntry(b).kind;
    if (kind != BlockKind::Envelope && kind != BlockKind::Curve) continue;
    auto& curve = blockAs<BreakpointCurve>(b);
    if (!curve.reserveSegments(curve.getCapacity())) complete = false;
  }
  return complete;
}

void Patch::setParameter(ParamId id, float newValue) {
  if (id.valid()) value(id) = newValue;
}

float Patch::getParameter(ParamId id) const { return id.valid() ? parameters_[id.index()] : 0.0f; }

void Patch::setName(const char* text) {
  std::memset(name_, 0, sizeof name_);
  if (text != nullptr) std::strncpy(name_, text, kMaxNameLength);
}

bool Patch::isOfKind(BlockId id, BlockKind a, BlockKind b) {
  if (!id.valid()) return false;
  const BlockKind k = blockEntry(id).kind;
  return k == a || k == b;
}

PatchBlock* Patch::getBlock(BlockId id) { return id.valid() ? blocks_[id.number()].get() : nullptr; }

const PatchBlock* Patch::getBlock(BlockId id) const {
  return id.valid() ? blocks_[id.number()].get() : nullptr;
}

int Patch::getSize(int version) const {
  int size = kFixedSize;
  for (const auto& b : blocks_) size += b->getSize(version);
  return size;
}

int Patch::getMaxSize(int version) const {
  int size = kFixedSize;
  for (const auto& b : blocks_) size += b->getMaxSize(version);
  return size;
}

// Blocks are written in table order, each preceded by its number, and -1 closes the list. The
// write calls do not stop on their own, so a too-small buffer shows only in the cursor's failed
// state at the end.
bool Patch::save(ChunkWriter& cursor) const {
  putBytes(cursor, name_, kNameSize);
  putFloats(cursor, parameters_, kNumParameters);
  for (BlockId b : allBlocks()) {
    putInt32(cursor, b.number());
    blocks_[b.number()]->save(cursor);
  }
  putInt32(cursor, -1);
  return !cursor.failed();
}

// The name and values are read into locals first, so data too short for them leaves the name and
// parameters unchanged. Byte 24 is then forced to zero.
bool Patch::load(ChunkReader& cursor, int version) {
  char name[kNameSize];
  float values[kNumParameters];
  if (!getBytes(cursor, name, kNameSize) || !getFloats(cursor, values, kNumParameters)) return false;
  std::memcpy(name_, name, kNameSize);
  name_[kMaxNameLength] = 0;  // a name without a terminator counts as its first 24 characters
  for (ParamId p : allParameters()) value(p) = loadedParameterValue(p, values[p.index()]);

  // Blocks come as (number, stored form) in any order until a number outside 0..224 (the end
  // marker -1 in every file we write) or the 225th block.
  int loaded = 0;
  // Each valid number loads that block, and a repeated number loads the same block again and still
  // counts toward the limit. For example, the numbers 5, 5, -1 load block 5 twice and stop at -1.
  // A number such as 300 stops the loop without counting as the end marker.
  bool sawEndMarker = false;
  for (;;) {
    int32_t number = 0;
    if (!getInt32(cursor, number)) return false;
    const BlockId id = BlockId::fromNumber(number);
    if (!id.valid()) {
      sawEndMarker = number == -1;
      break;
    }
    blocks_[id.number()]->load(cursor, version);
    if (cursor.failed()) return false;
    if (++loaded == kNumBlocks) break;
  }
  // When the loop stopped after the last allowed block, or on an out-of-range number other than
  // -1, one more 4-byte value is consumed here. Its value is not checked. In a file written by
  // save this is the -1 that follows the last block.
  if (!sawEndMarker) {
    int32_t marker = 0;
    if (!getInt32(cursor, marker)) return false;
  }
  return true;
}

Patch& Patch::assign(const Patch& other) {
  if (&other == this) return *this;
  // The buffer is sized by this patch's maximum, because all patches are built from the same
  // table. If the allocation fails, the patch is left unchanged.
  const int size = getMaxSize(kFormatVersion);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
  if (!buffer) return *this;
  return assignUsing(other, buffer.get(), static_cast<std::size_t>(size));
}

Patch& Patch::assignUsing(const Patch& other, uint8_t* scratch, std::size_t size) {
  if (&other == this || !scratch || size < static_cast<std::size_t>(other.getSize(kFormatVersion)))
    return *this;
  // As other.save and load would, block by block in the stored order; the curves, envelopes,
  // spectra and user-control assignments (most of the blocks and of the bytes) copy their
  // content directly.
  std::memcpy(name_, other.name_, kNameSize);
  name_[kMaxNameLength] = 0;
  // The parameters pass through the same clamping that load applies, so a copy of a patch holding
  // out-of-range values matches its saved-and-loaded form.
  for (ParamId p : allParameters()) value(p) = loadedParameterValue(p, other.parameters_[p.index()]);
  for (BlockId b : allBlocks()) {
    PatchBlock& mine = *blocks_[b.number()];
    const PatchBlock& theirs = *other.blocks_[b.number()];
    const BlockKind kind = blockEntry(b).kind;
    if (kind == BlockKind::Envelope || kind == BlockKind::Curve) {
      if (!static_cast<BreakpointCurve&>(mine).copyLoaded(static_cast<const BreakpointCurve&>(theirs)))
        break;  // as a load refused there: the blocks after it keep their content
      continue;
    }
    if (kind == BlockKind::Additive) {
      static_cast<AdditiveBlock&>(mine).copyLoaded(static_cast<const AdditiveBlock&>(theirs));
      continue;
    }
    if (kind == BlockKind::UserAssign) {
      static_cast<UserAssignBlock&>(mine).copyLoaded(static_cast<const UserAssignBlock&>(theirs));
      continue;
    }
    // Each block is written to the start of the scratch buffer and read back at the current
    // version, so the buffer is reused for every block. A write or read failure stops the copy,
    // and later blocks keep their content.
    ChunkWriter writer(scratch, size);
    theirs.save(writer);
    ChunkReader reader(scratch, writer.offset());
    mine.load(reader, kFormatVersion);
    if (writer.failed() || reader.failed()) break;
  }
  return *this;
}

// Versions outside 1..20 are left untouched. The steps accumulate: a patch loaded at version 3
// receives every step from "v <= 3" onward. Per-oscillator parameters and blocks are addressed as
// the first oscillator's id plus the oscillator index.
void Patch::upgrade(int version) {
  if (version < 1 || version > 20) return;
  const int v = version;
  if (v <= 2)
    for (int i = 0; i < kOscillatorCount; ++i) value(param("RndPitchDepth1") + i) = 0.0f;
  if (v <= 3) value(param("PitchBendRange")) = 0.02f;  // 2 semitones
  if (v <= 5)
    for (BlockId b : {block("MATRIX_DISABLED_FM_SETTINGS"), block("MATRIX_DISABLED_OSC_OUT_SETTINGS"),
                      block("MATRIX_DISABLED_FLT_OUT_SETTINGS")})
      blockAs<FlagMaskBlock>(b).enableAll();
  if (v <= 6) {
    value(param("FMScaling")) = 1.0f;  // linear, as those patches were made
    blockAs<BreakpointCurve>(block("FLT1_VR")).applyPresetShape(3);
    blockAs<BreakpointCurve>(block("FLT2_VR")).applyPresetShape(3);
  }
  if (v <= 7) value(param("FX1-TempoSync")) = value(param("FX2-TempoSync")) = 0.0f;
  if (v <= 8)
    for (int i = 0; i < kOscillatorCount; ++i)
      blockAs<BreakpointCurve>(block("OSC1_FM_KS") + i).applyPresetShape(3);
  if (v <= 9) {
    // The phase envelope's start phase turns by half a cycle; random phase (above 0.99) stays.
    for (int i = 0; i < kOscillatorCount; ++i) {
      float& phase = value(param("PhaseEnvMod1") + i);
      if (!(phase < 0.99f)) continue;
      // For example, a phase of 0.2 gives x = 0.2 × 1.010101 - 0.5 = -0.298. That wraps to 0.702
      // and is stored as 0.702 × 0.99 ≈ 0.695. The same oscillator's phase envelope is then set
      // flat at level 1.
      float x = phase * 1.010101f - 0.5f;
      if (x < 0.0f) x += 1.0f;
      phase = x * 0.99f;
      Envelope& env = blockAs<Envelope>(block("OSC1_PHASE_ENV") + i);
      for (int s = 0; s < env.getCount(); ++s) {
        env.setStartLevel(s, 1.0f);
        env.setEndLevel(s, 1.0f);
      }
      env.setLevel(1.0f);
    }
  }
  if (v <= 11)
    for (int i = 0; i < kOscillatorCount; ++i) {
      // The waveshaper envelope is reset only for oscillators whose waveshape curve reports 0 from
      // getEnabled.
      if (blockAs<BreakpointCurve>(block("OSC1_WAVESHAPE") + i).getEnabled() != 0)
        continue;  // waveshaper in use
      Envelope& env = blockAs<Envelope>(block("OSC1_WSENV") + i);
      env.applyPresetShape(3);
      env.setLevel(1.0f);
    }
  if (v <= 17) {
    for (BlockId b : {block("FLT1_KRT"), block("FLT2_KRT"), block("FLT1_VRT"), block("FLT2_VRT")})
      blockAs<BreakpointCurve>(b).applyPresetShape(3);
    for (BlockId b : {block("FLT1_REZENV"), block("FLT2_REZENV")}) {
      blockAs<Envelope>(b).applyPresetShape(3);
      blockAs<Envelope>(b).setLevel(1.0f);
    }
  }
  if (v <= 19)
    for (int i = 0; i < kOscillatorCount; ++i)
      blockAs<BreakpointCurve>(block("OSC1_KB_DETUNE") + i).applyPresetShape(1);
  if (v <= 20) blockAs<PresetCategoryBlock>(block("PRESET_CATEGORY")).setValue(-1);
}

}  // namespace morvo
