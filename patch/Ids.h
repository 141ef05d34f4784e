#pragma once
// Typed ids of the patch's parameters (0..207) and data blocks (0..224), so that a block
// cannot be passed where a parameter is meant, nor either of them mistaken for an index, a
// count or a skin tag.
//
// Getting an id:
// - In code, by the table's key, checked when compiling (a typo does not build):
//   param("MainLevel") (patch/ParameterTable.h), block("FX1_TYPE") (patch/BlockTable.h).
//   A member of a family is its first member plus the offset: param("Coarse1") + oscillator,
//   block("FLT1_ENV") + filter.
// - From a number that came from outside (a host's parameter index, a number stored in a
//   file, a skin tag), only through the checked conversions below; they give an invalid id for
//   a number out of range, and every operation taking an id treats an invalid one as "none".
//     ParamId::fromIndex(hostIndex)   0..207
//     BlockId::fromNumber(stored)     0..224
//     ParamId::fromTag(tag)           control tags 0..207
//     BlockId::fromTag(tag)           control tags 208..432 (208 + block number)
//   and back with index(), number() and tag() (tag() of an invalid id is -1).
//
// Threads: plain values; any thread.
#include <compare>
#include <cstdint>

#include "patch/Constants.h"

namespace morvo {

// A control tag from the skin layout: 0..207 parameters, 208..432 data blocks.
inline constexpr int32_t kFirstBlockTag = kNumParameters;

class ParamId {
 public:
  // No parameter.
  constexpr ParamId() = default;

  static constexpr ParamId fromIndex(int32_t index) {
    return index >= 0 && index < kNumParameters ? ParamId(index) : ParamId();
  }
  static constexpr ParamId fromTag(int32_t tag) { return fromIndex(tag); }

  constexpr bool valid() const { return index_ >= 0; }
  // 0..207, or -1 for no parameter.
  constexpr int32_t index() const { return index_; }
  constexpr int32_t tag() const { return index_; }

  // The family member `offset` places on; no parameter when that leaves the table.
  constexpr ParamId operator+(int32_t offset) const {
    return valid() ? fromIndex(index_ + offset) : ParamId();
  }
  constexpr ParamId& operator++() { return *this = *this + 1; }
  // How many places `from` lies before this one: a member's place in its family.
  constexpr int32_t operator-(ParamId from) const { return index_ - from.index_; }

  friend constexpr bool operator==(ParamId, ParamId) = default;
  friend constexpr auto operator<=>(ParamId, ParamId) = default;

 private:
  constexpr explicit ParamId(int32_t index) : index_(index) {}
  int32_t index_ = -1;
};

class BlockId {
 public:
  // No block.
  constexpr BlockId() = default;

  static constexpr BlockId fromNumber(int32_t number) {
    return number >= 0 && number < kNumBlocks ? BlockId(number) : BlockId();
  }
  static constexpr BlockId fromTag(int32_t tag) {
    return tag >= kFirstBlockTag ? fromNumber(tag - kFirstBlockTag) : BlockId();
  }

  constexpr bool valid() const { return number_ >= 0; }
  // 0..224, or -1 for no block.
  constexpr int32_t number() const { return number_; }
  constexpr int32_t tag() const { return valid() ? kFirstBlockTag + number_ : -1; }

  // The family member `offset` places on; no block when that leaves the table.
  constexpr BlockId operator+(int32_t offset) const {
    return valid() ? fromNumber(number_ + offset) : BlockId();
  }
  constexpr BlockId& operator++() { return *this = *this + 1; }
  // How many places `from` lies before this one: a member's place in its family.
  constexpr int32_t operator-(BlockId from) const { return number_ - from.number_; }

  friend constexpr bool operator==(BlockId, BlockId) = default;
  friend constexpr auto operator<=>(BlockId, BlockId) = default;

 private:
  constexpr explicit BlockId(int32_t number) : number_(number) {}
  int32_t number_ = -1;
};

// Every parameter or block in table order: for (ParamId p : allParameters()).
template <class Id, Id (*kMake)(int32_t), int32_t kCount>
class IdRange {
 public:
  class iterator {
   public:
    constexpr explicit iterator(int32_t i) : i_(i) {}
    constexpr Id operator*() const { return kMake(i_); }
    constexpr iterator& operator++() {
      ++i_;
      return *this;
    }
    friend constexpr bool operator==(iterator, iterator) = default;

   private:
    int32_t i_;
  };
  constexpr iterator begin() const { return iterator(0); }
  constexpr iterator end() const { return iterator(kCount); }
};

constexpr auto allParameters() { return IdRange<ParamId, &ParamId::fromIndex, kNumParameters>(); }
constexpr auto allBlocks() { return IdRange<BlockId, &BlockId::fromNumber, kNumBlocks>(); }

}  // namespace morvo
