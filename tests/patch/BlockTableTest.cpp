/*
 * Checks the block table against itself and against fixed expectations, and changes nothing. Each
 * key must be unique and must resolve back to its own block through findBlockByKey. The
 * compile-time block() lookup must agree with that run-time lookup. Numbered families must occupy
 * consecutive blocks. Chosen entries at family edges must carry the expected key and change
 * callback.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "patch/BlockTable.h"

namespace morvo {
namespace {

using C = BlockCallback;

TEST(BlockTable, KeysAreUniqueAndFound) {
  std::set<std::string> seen;
  for (BlockId b : allBlocks()) {
    // set::insert reports false in .second for a key already seen, so a repeated key fails with
    // that key printed.
    EXPECT_TRUE(seen.insert(blockEntry(b).key).second) << blockEntry(b).key;
    EXPECT_EQ(b, findBlockByKey(blockEntry(b).key));
  }
  // An unknown key and a null pointer must both give the default BlockId rather than any real
  // block.
  EXPECT_EQ(BlockId(), findBlockByKey("osc1_env"));
  EXPECT_EQ(BlockId(), findBlockByKey(nullptr));
  // The lookup when compiling finds the same block as the one at run time.
  static_assert(block("FX1_TYPE").number() == 140);
  EXPECT_EQ(block("OSC6_KB_DETUNE"), findBlockByKey("OSC6_KB_DETUNE"));
}

// Code reaches a family member as the first member plus its oscillator, filter or slot: each
// family's keys must run in that order with nothing between them.
TEST(BlockTable, FamiliesAreContiguous) {
  // Where the member's number stands in a key: right after one of these.
  const char* const markers[] = {"OSC",          "FLT", "FX", "AM", "ADDITIVE_SETTINGS", "USER_CONTROL_TEXT",
                                 "PATCH_COMMENT"};
  int families = 0;
  for (BlockId first : allBlocks()) {
    const std::string key = blockEntry(first).key;
    for (const char* marker : markers) {
      const std::size_t length = std::strlen(marker);
      const std::size_t at = key.find(marker);
      // Only a family's first member has '1' right after the marker. For OSC1_ENV, the marker OSC
      // is at 0 with length 3, and the character at 3 is '1'. Keys where the marker is missing or
      // is followed by another character are skipped.
      if (at == std::string::npos || key.compare(at + length, 1, "1") != 0) continue;
      ++families;
      int members = 1;
      // Members are probed by swapping that digit for 2 to 9, and the first missing key ends the
      // family. OSC3_ENV, for example, must be found at first + 2.
      for (char k = '2'; k <= '9'; ++k) {
        std::string member = key;
        member[at + length] = k;
        const BlockId found = findBlockByKey(member.c_str());
        if (!found.valid()) break;
        EXPECT_EQ(first + (k - '1'), found) << member;
        ++members;
      }
      // A family with a single member fails, since a lone '1' would not be a family.
      EXPECT_GE(members, 2) << key;
    }
  }
  // Requiring more than 40 families keeps a marker that stops matching from passing unnoticed.
  EXPECT_GT(families, 40);
}

// Pins each listed block's key and callback by its position in blockTable. It then counts the
// entries per callback, so moving a callback onto or off any entry changes a count.
TEST(BlockTable, KeysAndCallbacksAtFamilyEdges) {
  struct Case {
    int block;
    const char* key;
    BlockCallback callback;
  };
  const Case cases[] = {
      {0, "OSC1_ENV", C::None},
      {17, "OSC6_PITCHENV", C::None},
      {18, "OSC1_KS", C::RenderCurveTable},
      {107, "OSC6_VT_WS", C::RenderCurveTable},
      {108, "FLT1_ENV", C::None},
      {121, "FLT2_VR", C::RenderCurveTable},
      {122, "OSC1_WAVESHAPE", C::OnWaveshapeChanged},
      {133, "OSC6_SHAPE_ID", C::OnShapeIdChanged},
      {134, "FLT1_MODE", C::IgnoreBlockChange},
      {137, "FLT2_PAN_KT", C::RenderCurveTable},
      {141, "FX2_TYPE", C::OnEffectTypeChanged},
      {143, "AM2_SETTINGS", C::IgnoreBlockChange},
      {144, "USER_CONTROLS_ASSIGNMENT", C::None},
      {145, "MICROTUNING_SCALE", C::OnTuningChanged},
      {155, "AFTERTOUCH_OSC6_WS", C::RenderCurveTable},
      {161, "USER_CONTROL_TEXT6", C::None},
      {166, "PATCH_COMMENT4", C::None},
      {167, "GLOBAL_PITCH_ENV", C::None},
      {168, "ENVELOPES_MASTER", C::None},
      {183, "VIBRATO_AMOUNT_VEL", C::RenderCurveTable},
      {189, "ADDITIVE_SETTINGS6", C::OnAdditiveChanged},
      {190, "FIXED_PITCH_VALUES", C::IgnoreBlockChange},
      {193, "MATRIX_DISABLED_FLT_OUT_SETTINGS", C::IgnoreBlockChange},
      {199, "OSC6_FM_KS", C::RenderCurveTable},
      {205, "OSC6_PHASE_ENV", C::None},
      {211, "OSC6_KS_FINE", C::RenderCurveTable},
      {212, "PRESET_CATEGORY", C::None},
      {214, "FLT2_REZENV", C::None},
      {218, "FLT2_VRT", C::RenderCurveTable},
      {224, "OSC6_KB_DETUNE", C::RenderCurveTable},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.key, blockTable[c.block].key) << c.block;
    EXPECT_EQ(c.callback, blockTable[c.block].changeCallback) << c.block;
  }
  // std::map::operator[] starts a callback seen for the first time at zero.
  std::map<BlockCallback, int> counts;
  for (const BlockEntry& e : blockTable) ++counts[e.changeCallback];
  EXPECT_EQ(153, counts[C::RenderCurveTable]);
  EXPECT_EQ(6, counts[C::OnWaveshapeChanged]);
  EXPECT_EQ(6, counts[C::OnShapeIdChanged]);
  EXPECT_EQ(8, counts[C::IgnoreBlockChange]);
  EXPECT_EQ(2, counts[C::OnEffectTypeChanged]);
  EXPECT_EQ(1, counts[C::OnTuningChanged]);
  EXPECT_EQ(6, counts[C::OnAdditiveChanged]);
}

}  // namespace
}  // namespace morvo
