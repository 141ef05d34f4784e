#pragma once
// One program: 208 normalised parameter values, a name of up to 24 characters and the 225
// data blocks, built from one fixed list and never replaced (editor views hold pointers to
// them). Whole patches are copied only by `assign`, which leaves what the stored form and the
// blocks' loaders would leave.
//
// Threads: a patch belongs to its owner; the synthesizer's edit patch is changed under the
// owner's rules. Locks: none here.
#include <cstdint>
#include <memory>

#include "patch/ChunkStream.h"
#include "patch/Constants.h"
#include "patch/Ids.h"
#include "patch/blocks/PatchBlock.h"

namespace morvo {

enum class BlockKind : uint8_t;  // patch/BlockTable.h

class Patch {
 public:
  static constexpr int kNameSize = 25;  // 24 characters and a terminator
  static constexpr int kMaxNameLength = kNameSize - 1;
  // Name, parameters, 225 block numbers and the end marker.
  static constexpr int kFixedSize = kNameSize + kNumParameters * 4 + kNumBlocks * 4 + 4;

  // Name "Default" padded with blanks to 24 characters, every parameter at its default.
  Patch();
  ~Patch();
  Patch(const Patch&) = delete;
  Patch& operator=(const Patch&) = delete;

  // Stores the value only; the synthesizer applies values. No parameter is ignored.
  void setParameter(ParamId id, float value);
  // 0 for no parameter.
  float getParameter(ParamId id) const;
  // The 208 values by parameter index, for readers that index them in bulk (the voices).
  const float* getParameters() const { return parameters_; }

  // Always zero-terminated within its 25 bytes.
  const char* getName() const { return name_; }
  // Clears the whole field, then keeps at most 24 characters (a null text leaves it empty).
  void setName(const char* text);

  // Null for no block.
  PatchBlock* getBlock(BlockId id);
  const PatchBlock* getBlock(BlockId id) const;
  // The block as class T when its table entry is of kind a or b (the patch makes each block
  // from its entry, so the kind names the class), else null: a table check instead of a
  // dynamic_cast, for the callbacks a program change runs for every block.
  template <class T>
  T* blockOfKind(BlockId id, BlockKind a, BlockKind b) {
    return isOfKind(id, a, b) ? static_cast<T*>(blocks_[id.number()].get()) : nullptr;
  }
  template <class T>
  const T* blockOfKind(BlockId id, BlockKind a, BlockKind b) const {
    return const_cast<Patch*>(this)->blockOfKind<T>(id, a, b);
  }
  template <class T>
  T* blockOfKind(BlockId id, BlockKind a) {
    return blockOfKind<T>(id, a, a);
  }
  template <class T>
  const T* blockOfKind(BlockId id, BlockKind a) const {
    return blockOfKind<T>(id, a, a);
  }
  // A valid id whose table entry is of kind a or b.
  static bool isOfKind(BlockId id, BlockKind a, BlockKind b);

  int getSize(int version) const;
  int getMaxSize(int version) const;

  // The stored layout at the current format version. False when the buffer was too small.
  bool save(ChunkWriter& cursor) const;

  // Reads the stored layout of the given version. Blocks missing from the data keep their
  // content. Parameter values are clamped to 0..1 (not-a-number gives the default). False
  // when the data ran out: the patch then holds whatever was read before that point, so
  // callers that must not show a partial patch load into a scratch patch first.
  bool load(ChunkReader& cursor, int version);

  // Copies name, parameters and every block's content from other through the stored form.
  Patch& assign(const Patch& other);
  // The same copy through a caller's buffer of at least other's stored size, so that it
  // allocates nothing when this patch's curves have room for other's segments (a program
  // change on the audio thread, into the edit patch). Curves and envelopes are copied
  // without their stored form, to the same result.
  Patch& assignUsing(const Patch& other, uint8_t* scratch, std::size_t size);

  // Storage for every curve's and envelope's whole capacity, so that no later load or copy
  // into this patch allocates (the edit patch, which a program change on the audio thread
  // copies into). False when it could not be had; what the patch holds does not change.
  bool reserveFullCapacity();

  // Brings a patch just loaded at `version` up to the current format.
  void upgrade(int version);

  // A parameter value read from outside data as the patch keeps it: limited to 0..1, and the
  // parameter's default for not-a-number. Every reader of stored values uses it.
  static float loadedParameterValue(ParamId id, float value);

 private:
  void buildBlocks();

  template <class T>
  T& blockAs(BlockId id) {
    return static_cast<T&>(*blocks_[id.number()]);
  }
  float& value(ParamId id) { return parameters_[id.index()]; }

  float parameters_[kNumParameters];
  char name_[kNameSize];
  std::unique_ptr<PatchBlock> blocks_[kNumBlocks];
};

}  // namespace morvo
