// The typed ids: conversions from outside numbers, family arithmetic, and the mix-ups that
// must not compile.
#include <gtest/gtest.h>

#include <type_traits>

#include "patch/BlockTable.h"
#include "patch/Ids.h"
#include "patch/ParameterTable.h"
#include "patch/Patch.h"

namespace morvo {
namespace {

// These concepts are true only when Patch accepts an Id of that type, so the static_asserts below
// catch any implicit conversion at compile time.
template <class Id>
concept BlockArgument = requires(Patch& p, Id id) {
  p.getBlock(id);
};
template <class Id>
concept ParameterArgument = requires(Patch& p, Id id) {
  p.getParameter(id);
};

// A parameter is no block and neither is a number; neither converts into the other.
static_assert(BlockArgument<BlockId> && !BlockArgument<ParamId> && !BlockArgument<int>);
static_assert(ParameterArgument<ParamId> && !ParameterArgument<BlockId> && !ParameterArgument<int>);
static_assert(!std::is_convertible_v<ParamId, BlockId> && !std::is_convertible_v<BlockId, ParamId>);
// Neither id converts to int, so neither can slip unnoticed into integer arithmetic or comparison.
static_assert(!std::is_convertible_v<ParamId, int> && !std::is_convertible_v<BlockId, int>);

// Each outside number is converted both ways. A -1 column means the result must be the invalid id,
// whose index() or number() reads -1.
TEST(Ids, OutsideNumbersConvertOnlyWhenInRange) {
  struct Case {
    int32_t number;
    int32_t parameter;  // index of ParamId::fromIndex, -1 for none
    int32_t block;      // number of BlockId::fromNumber, -1 for none
  };
  // Parameters run 0..207 and blocks 0..224. So 208 and 224 are blocks but no parameter, 225 is
  // neither, and INT32_MIN must not wrap into either range.
  const Case cases[] = {{-1, -1, -1},   {0, 0, 0},     {207, 207, 207},          {208, -1, 208},
                        {224, -1, 224}, {225, -1, -1}, {-2147483647 - 1, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(c.parameter, ParamId::fromIndex(c.number).index());
    EXPECT_EQ(c.parameter >= 0, ParamId::fromIndex(c.number).valid());
    EXPECT_EQ(c.block, BlockId::fromNumber(c.number).number());
    EXPECT_EQ(c.block >= 0, BlockId::fromNumber(c.number).valid());
  }
  EXPECT_FALSE(ParamId().valid());
  EXPECT_FALSE(BlockId().valid());
}

// Skin tags share one numbering. Tags 0..207 name parameters and tags 208..432 name blocks, with
// block number = tag - 208; for example 208 + 140 is block 140, FX1_TYPE.
TEST(Ids, SkinTagsNameParametersThenBlocks) {
  const struct {
    int32_t tag;
    ParamId parameter;
    BlockId block;
  } cases[] = {
      {-1, {}, {}},
      {0, param("Voices"), {}},
      {207, param("UserSlider6"), {}},
      {208, {}, block("OSC1_ENV")},
      {208 + 140, {}, block("FX1_TYPE")},
      {432, {}, block("OSC6_KB_DETUNE")},
      {433, {}, {}},
      {10000, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(c.parameter, ParamId::fromTag(c.tag));
    EXPECT_EQ(c.block, BlockId::fromTag(c.tag));
    // Only valid ids are checked for the reverse mapping; the tag of an invalid id is checked
    // below as -1.
    if (c.parameter.valid()) {
      EXPECT_EQ(c.tag, c.parameter.tag());
    }
    if (c.block.valid()) {
      EXPECT_EQ(c.tag, c.block.tag());
    }
  }
  EXPECT_EQ(-1, BlockId().tag());
  EXPECT_EQ(-1, ParamId().tag());
}

// Adding an offset moves an id within its own table. Leaving the table gives the invalid id
// instead of crossing into the other table or wrapping.
TEST(Ids, FamilyArithmeticStaysInsideItsTable) {
  // Coarse1..Coarse6 are consecutive rows, so +5 reaches Coarse6 and their difference is 5.
  EXPECT_EQ(param("Coarse6"), param("Coarse1") + 5);
  EXPECT_EQ(5, param("Coarse6") - param("Coarse1"));
  EXPECT_EQ(block("FLT2_ENV"), block("FLT1_ENV") + 1);
  EXPECT_EQ(ParamId(), param("UserSlider6") + 1);
  EXPECT_EQ(ParamId(), param("Voices") + -1);
  EXPECT_EQ(BlockId(), block("OSC6_KB_DETUNE") + 1);
  EXPECT_EQ(BlockId(), BlockId() + 1) << "no block stays none";
  int count = 0;
  // allBlocks() and allParameters() must each visit every id once, in number order from 0.
  for (BlockId b : allBlocks()) EXPECT_EQ(count++, b.number());
  EXPECT_EQ(kNumBlocks, count);
  count = 0;
  for (ParamId p : allParameters()) EXPECT_EQ(count++, p.index());
  EXPECT_EQ(kNumParameters, count);
}

}  // namespace
}  // namespace morvo
