/*
 * Exercises Patch, which holds a name, one float per parameter and a fixed list of 225 typed
 * blocks, saved to and loaded from a chunk stream. Helpers save a patch into a buffer of
 * getMaxSize bytes and build hand-made big-endian streams, so loads can be fed exact byte layouts.
 * Those layouts include early end markers, duplicate or out-of-range block numbers, an older
 * format version, out-of-range floats, truncation and random damage. Other tests check that assign
 * and assignUsing leave the same result as a save followed by a load, that names are bounded, and
 * which of the eleven upgrade steps run for each version.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/Patch.h"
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

// Saves into a buffer sized by getMaxSize, then trims it to the bytes the writer used. EXPECT_TRUE
// records a failed save without stopping the test.
std::vector<uint8_t> saved(const Patch& p) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(p.getMaxSize(kFormatVersion)));
  ChunkWriter w(bytes.data(), bytes.size());
  EXPECT_TRUE(p.save(w));
  bytes.resize(w.offset());
  return bytes;
}

// A dynamic_cast on a reference throws std::bad_cast if the block is not a T, so a wrong type
// fails the test instead of being misread.
template <class T>
T& blockOf(Patch& p, BlockId b) {
  return dynamic_cast<T&>(*p.getBlock(b));
}

// A little-endian-independent writer for hand-made streams.
struct Stream {
  std::vector<uint8_t> bytes;
  // Writes v as four big-endian bytes through storeBE32, the order the loader reads, whatever the
  // host's byte order.
  void i32(int32_t v) {
    uint8_t b[4];
    storeBE32(b, static_cast<uint32_t>(v));
    raw(b, 4);
  }
  // Copies the float's bit pattern, so NaN and infinity reach the stream unchanged.
  void f32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    i32(static_cast<int32_t>(u));
  }
  void raw(const void* p, std::size_t n) {
    auto c = static_cast<const uint8_t*>(p);
    for (std::size_t k = 0; k < n; ++k) bytes.push_back(c[k]);
  }
  // Name and parameters of a patch head.
  void head(const char* name, float parameter) {
    // The zero fill supplies the terminator and padding, because the name is copied without its
    // own terminator.
    char field[Patch::kNameSize] = {};
    std::memcpy(field, name, std::strlen(name));  // callers pass short names
    raw(field, sizeof field);
    // Every parameter gets the same value. A head is the name field followed by kNumParameters
    // floats, and the block list comes after it.
    for (int i = 0; i < kNumParameters; ++i) f32(parameter);
  }
};

// A new patch must have a space-padded default name and every parameter at its table default.
// Blocks 0..224 must be of the listed concrete types, each reporting its own id.
TEST(Patch, NewPatchHasDefaultsAndTheFixedBlockList) {
  Patch p;
  EXPECT_STREQ("Default                 ", p.getName());
  for (ParamId i : allParameters()) EXPECT_EQ(parameterInfo(i).defaultValue, p.getParameter(i)) << i.index();

  struct Range {
    int first, last;
    const std::type_info& type;
  };
  const Range ranges[] = {
      {0, 17, typeid(Envelope)},
      {18, 107, typeid(BreakpointCurve)},
      {108, 109, typeid(Envelope)},
      {110, 127, typeid(BreakpointCurve)},
      {128, 133, typeid(ShapeIdBlock)},
      {134, 135, typeid(FilterModeBlock)},
      {136, 139, typeid(BreakpointCurve)},
      {140, 141, typeid(EffectTypeBlock)},
      {142, 143, typeid(AmSourcesBlock)},
      {144, 144, typeid(UserAssignBlock)},
      {145, 145, typeid(TuningScaleBlock)},
      {146, 155, typeid(BreakpointCurve)},
      {156, 161, typeid(UserLabelBlock)},
      {162, 162, typeid(AuthorBlock)},
      {163, 166, typeid(CommentBlock)},
      {167, 167, typeid(Envelope)},
      {168, 168, typeid(IntBlock)},
      {169, 183, typeid(BreakpointCurve)},
      {184, 189, typeid(AdditiveBlock)},
      {190, 190, typeid(FixedPitchBlock)},
      {191, 193, typeid(FlagMaskBlock)},
      {194, 199, typeid(BreakpointCurve)},
      {200, 205, typeid(Envelope)},
      {206, 211, typeid(BreakpointCurve)},
      {212, 212, typeid(PresetCategoryBlock)},
      {213, 214, typeid(Envelope)},
      {215, 224, typeid(BreakpointCurve)},
  };
  // next checks that the ranges start at 0 and are contiguous, so a gap fails before any type is
  // compared.
  int next = 0;
  for (const Range& r : ranges) {
    ASSERT_EQ(next, r.first);
    for (int b = r.first; b <= r.last; ++b) {
      const PatchBlock* block = p.getBlock(BlockId::fromNumber(b));
      ASSERT_NE(nullptr, block);
      EXPECT_EQ(r.type, typeid(*block)) << b;
      EXPECT_EQ(BlockId::fromNumber(b), block->getIndex());
      // Envelopes also pass this cast. They hold up to 128 segments and start with 4 or 5, while
      // plain curves hold 8 and start with 1.
      if (auto* curve = dynamic_cast<const BreakpointCurve*>(block)) {
        const bool envelope = r.type == typeid(Envelope);
        // Blocks 0..5 and 108..109 are the envelopes that start with five segments.
        const bool fiveSegments = b <= 5 || b == 108 || b == 109;
        EXPECT_EQ(envelope ? 128 : 8, curve->getCapacity()) << b;
        EXPECT_EQ(!envelope ? 1 : fiveSegments ? 5 : 4, curve->getCount()) << b;
        // Curves 136..139 and 219..224 start at half level; all other plain curves start at full
        // level.
        const bool halfLevel = (b >= 136 && b <= 139) || b >= 219;
        if (!envelope) {
          EXPECT_EQ(halfLevel ? 0.5f : 1.0f, curve->getSegment(0).startLevel) << b;
        }
      }
    }
    next = r.last + 1;
  }
  EXPECT_EQ(kNumBlocks, next);
  // Numbers outside 0..224 yield nullptr, not a block.
  EXPECT_EQ(nullptr, p.getBlock(BlockId::fromNumber(-1)));
  EXPECT_EQ(nullptr, p.getBlock(BlockId::fromNumber(kNumBlocks)));

  // Envelope preset shapes: attack-decay starts at 0, pitch at 0.5, WS and phase at 1.0.
  EXPECT_EQ(0.0f, blockOf<Envelope>(p, block("OSC1_ENV")).getSegment(0).startLevel);
  EXPECT_EQ(1.0f, blockOf<Envelope>(p, block("OSC1_ENV")).getSegment(0).endLevel);
  EXPECT_EQ(1.0f, blockOf<Envelope>(p, block("OSC1_WSENV")).getSegment(0).startLevel);
  EXPECT_EQ(0.5f, blockOf<Envelope>(p, block("OSC1_PITCHENV")).getSegment(2).endLevel);
  EXPECT_EQ(0.5f, blockOf<Envelope>(p, block("GLOBAL_PITCH_ENV")).getSegment(0).startLevel);
  EXPECT_EQ(1.0f, blockOf<Envelope>(p, block("FLT1_REZENV")).getSegment(3).endLevel);

  // Each mask covers consecutive parameters from first. FM1/1 starts the 48 FM and ring rows
  // 26..73, Out1->F1 starts the 18 oscillator output rows 80..97, and AM1->F1 starts the 6 AM rows
  // 105..110.
  const struct {
    BlockId block;
    int count;
    ParamId first;
  } masks[] = {{block("MATRIX_DISABLED_FM_SETTINGS"), 48, param("FM1/1")},
               {block("MATRIX_DISABLED_OSC_OUT_SETTINGS"), 18, param("Out1->F1")},
               {block("MATRIX_DISABLED_FLT_OUT_SETTINGS"), 6, param("AM1->F1")}};
  for (const auto& m : masks) {
    EXPECT_EQ(m.count, blockOf<FlagMaskBlock>(p, m.block).getCount());
    EXPECT_EQ(m.first, blockOf<FlagMaskBlock>(p, m.block).getFirst());
  }
  // A new patch has category -1, the same value that upgrade step 11 sets.
  EXPECT_EQ(-1, blockOf<PresetCategoryBlock>(p, block("PRESET_CATEGORY")).value());

  // Names, including those that do not follow the block's key.
  const struct {
    int block;
    const char* display;
    const char* group;
  } names[] = {
      {0, "Osc1 Level", "Osc Level"},
      {23, "Osc6 KT Level", "Level"},
      {30, "Osc1 KT WS Level", "WS Amount"},
      {53, "Osc6 VS Pitch Env Time", "Pitch Env. Time"},
      {54, "Osc1 KT Pitch Env Level", "Pitch Env. Level"},
      {107, "Osc6 VS WT", "WS Time"},
      {113, "Flt2 KS Time", "Cutoff Time"},
      {134, "Filter1 Mode", "Mode"},
      {143, "AM2", "AM2"},
      {161, "User Control 6", "User6"},
      {166, "Patch Comment 4", "Comment 4"},
      {168, "unused", "unused"},
      {169, "Global Pitch Amount", "Global Pitch Amount"},
      {189, "Additive 6", "Add6"},
      {190, "Fixed Pitchs", "Fixed"},
      {193, "Disabled Flt Out", "Disabled Flt Out"},
      {224, "Osc6 Detuning", "Detuning"},
  };
  // Both the display name and the group name are compared exactly, text for text.
  for (const auto& n : names) {
    EXPECT_STREQ(n.display, p.getBlock(BlockId::fromNumber(n.block))->getDisplayName()) << n.block;
    EXPECT_STREQ(n.group, p.getBlock(BlockId::fromNumber(n.block))->getGroupName()) << n.block;
  }
}

// A default patch stores to 18688 bytes at kFormatVersion. getMaxSize must exceed that, leaving
// room for added segments.
TEST(Patch, DefaultPatchStoresTo18688BytesAndRoundTrips) {
  Patch p;
  EXPECT_EQ(18688, p.getSize(kFormatVersion));
  EXPECT_EQ(18688u, saved(p).size());
  EXPECT_GT(p.getMaxSize(kFormatVersion), p.getSize(kFormatVersion));

  p.setName("Round Trip");
  p.setParameter(param("Voices"), 0.25f);
  p.setParameter(param("UserSlider6"), 0.75f);
  blockOf<Envelope>(p, block("OSC4_ENV")).insertPoint(0.1f, 0.3f);
  blockOf<BreakpointCurve>(p, block("OSC3_VT_PITCHENV")).setEndLevel(0, 0.2f);
  blockOf<ShapeIdBlock>(p, block("OSC3_SHAPE_ID")).setString("Single Cycle\\Sine");
  blockOf<EffectTypeBlock>(p, block("FX2_TYPE")).setValue(7);
  // The edits add a segment and a string, so getSize must follow the content and still match the
  // saved length.
  const std::vector<uint8_t> bytes = saved(p);
  EXPECT_EQ(static_cast<std::size_t>(p.getSize(kFormatVersion)), bytes.size());

  Patch q;
  ChunkReader r(bytes.data(), bytes.size());
  // The load must consume the whole stream, and saving the loaded patch must reproduce the bytes,
  // so nothing is lost or reordered.
  ASSERT_TRUE(q.load(r, kFormatVersion));
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(bytes, saved(q));
  EXPECT_STREQ("Round Trip", q.getName());
  EXPECT_EQ(0.25f, q.getParameter(param("Voices")));
}

// A block list is a sequence of pairs, each a block number and that block's data. It ends at a -1
// marker, at a number outside 0..224, or after 225 entries.
TEST(Patch, BlockListRulesOnLoad) {
  Patch source;
  blockOf<IntBlock>(source, block("ENVELOPES_MASTER")).setValue(42);

  {  // An early end marker: listed blocks load, the rest keep their content, -1 is consumed.
    Stream s;
    s.head("Short", 0.5f);
    // 168 is ENVELOPES_MASTER, an IntBlock whose data is one int32.
    s.i32(168);
    s.i32(42);
    s.i32(-1);
    s.i32(0x7777);  // not part of the patch
    Patch p;
    blockOf<IntBlock>(p, block("ENVELOPES_MASTER")).setValue(1);
    blockOf<PresetCategoryBlock>(p, block("PRESET_CATEGORY")).setValue(9);
    ChunkReader r(s.bytes.data(), s.bytes.size());
    ASSERT_TRUE(p.load(r, kFormatVersion));
    // Only the trailing 0x7777 word remains unread, so the -1 marker was consumed.
    EXPECT_EQ(s.bytes.size() - 4, r.offset());
    EXPECT_EQ(42, blockOf<IntBlock>(p, block("ENVELOPES_MASTER")).value());
    // A block missing from the list keeps what it held before the load, here category 9, instead
    // of being reset.
    EXPECT_EQ(9, blockOf<PresetCategoryBlock>(p, block("PRESET_CATEGORY")).value());
    EXPECT_STREQ("Short", p.getName());
  }
  {  // All 225 blocks: exactly one more int32 is read, whatever it holds.
    // A full save lists all 225 blocks, and its last four bytes are the marker slot. Overwriting
    // them with an arbitrary value shows that the slot is read and ignored, while the 8 extra
    // bytes stay unread.
    std::vector<uint8_t> bytes = saved(source);
    storeBE32(&bytes[bytes.size() - 4], 0x12345678);
    bytes.resize(bytes.size() + 8, 0xEE);
    Patch p;
    ChunkReader r(bytes.data(), bytes.size());
    ASSERT_TRUE(p.load(r, kFormatVersion));
    EXPECT_EQ(bytes.size() - 8, r.offset());
    EXPECT_EQ(42, blockOf<IntBlock>(p, block("ENVELOPES_MASTER")).value());
  }
  {  // Duplicates count toward the 225; a number outside 0..224 stops and is followed by one more.
    Stream s;
    s.head("Dup", 0.5f);
    // All 225 entries name block 168, so the last value written, 224, wins. The 226th word is then
    // taken as the marker slot even though it reads 168.
    for (int k = 0; k < kNumBlocks; ++k) {
      s.i32(168);
      s.i32(k);
    }
    s.i32(168);  // the marker slot: read, not obeyed
    s.i32(0x7777);
    Patch p;
    ChunkReader r(s.bytes.data(), s.bytes.size());
    ASSERT_TRUE(p.load(r, kFormatVersion));
    EXPECT_EQ(s.bytes.size() - 4, r.offset());
    EXPECT_EQ(kNumBlocks - 1, blockOf<IntBlock>(p, block("ENVELOPES_MASTER")).value());

    Stream t;
    t.head("Stop", 0.5f);
    // After the stray 300, exactly one more word, the -1, is consumed.
    t.i32(300);
    t.i32(-1);
    t.i32(0x7777);
    ChunkReader r2(t.bytes.data(), t.bytes.size());
    ASSERT_TRUE(p.load(r2, kFormatVersion));
    EXPECT_EQ(t.bytes.size() - 4, r2.offset());
  }
}

TEST(Patch, LoadsAnOlderVersionAndUpgradesIt) {
  // A version-13 patch: envelopes without tempo and level, 12-byte user labels, and no
  // blocks after 168 (written before they existed).
  Stream s;
  s.head("Old Sound", 0.5f);
  s.i32(2);  // OSC3_ENV with one segment
  s.i32(1);
  s.i32(128);
  s.i32(0);
  // Seven floats of the single segment; the fourth, 0.8, is read back as its end level.
  for (float f : {0.0f, 2.0f, 0.0f, 0.8f, 1.0f, 1.0f, 0.5f}) s.f32(f);
  s.i32(0);     // loop start
  s.i32(0);     // loop length
  s.i32(0);     // tempo sync
  s.f32(0.5f);  // velocity factor
  s.i32(156);
  // Version 13 reads a user label as exactly 12 bytes; these carry no terminator, yet getString
  // must return all 12.
  s.raw("Label of 12.", 12);
  s.i32(168);
  s.i32(77);
  s.i32(-1);

  Patch p;
  // These two blocks are moved away from their defaults before the load. The version-13 stream
  // does not list them, so only upgrade can bring them back.
  blockOf<Envelope>(p, block("FLT1_REZENV")).applyPresetShape(2);
  blockOf<BreakpointCurve>(p, block("OSC1_KB_DETUNE")).applyPresetShape(3);
  ChunkReader r(s.bytes.data(), s.bytes.size());
  // Tempo and level are absent from the old envelope layout, so they must come out as 120 and 1.0.
  ASSERT_TRUE(p.load(r, 13));
  EXPECT_TRUE(r.atEnd());
  const Envelope& env = blockOf<Envelope>(p, block("OSC3_ENV"));
  EXPECT_EQ(1, env.getCount());
  EXPECT_EQ(0.8f, env.getSegment(0).endLevel);
  EXPECT_EQ(120.0f, env.getTempo());
  EXPECT_EQ(1.0f, env.getLevel());
  EXPECT_STREQ("Label of 12.", blockOf<UserLabelBlock>(p, block("USER_CONTROL_TEXT1")).getString());
  EXPECT_EQ(77, blockOf<IntBlock>(p, block("ENVELOPES_MASTER")).value());

  p.upgrade(13);  // steps 9 to 11 bring the blocks the old format did not have to their start
  EXPECT_EQ(1.0f, blockOf<Envelope>(p, block("FLT1_REZENV")).getSegment(0).startLevel);
  EXPECT_EQ(0.5f, blockOf<BreakpointCurve>(p, block("OSC1_KB_DETUNE")).getSegment(0).startLevel);
  EXPECT_EQ(-1, blockOf<PresetCategoryBlock>(p, block("PRESET_CATEGORY")).value());
  // The head set PitchBendRange to 0.5, and the step that resets it runs only up to version 3, so
  // it stays.
  EXPECT_EQ(0.5f, p.getParameter(param("PitchBendRange"))) << "steps for older versions stay out";
}

// The name has no terminator, so getName must stop at exactly 24 characters. NaN falls back to the
// table default, +inf and 1e30 clamp to 1, -3 clamps to 0, and 0.3 stays.
TEST(Patch, OutsideValuesAreClampedOnLoad) {
  Stream s;
  char name[Patch::kNameSize];
  std::memset(name, 'N', sizeof name);  // no terminator anywhere
  s.raw(name, sizeof name);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (int i = 0; i < kNumParameters; ++i)
    s.f32(i == 0 ? nan : i == 1 ? inf : i == 2 ? -3.0f : i == 3 ? 0.3f : 1e30f);
  // A -1 right after the head ends the block list, so every block keeps its default.
  s.i32(-1);
  Patch p;
  ChunkReader r(s.bytes.data(), s.bytes.size());
  ASSERT_TRUE(p.load(r, kFormatVersion));
  EXPECT_EQ(std::string(24, 'N'), p.getName());
  EXPECT_EQ(parameterInfo(param("Voices")).defaultValue, p.getParameter(param("Voices")));
  EXPECT_EQ(1.0f, p.getParameter(param("MainLevel")));
  EXPECT_EQ(0.0f, p.getParameter(param("Coarse1")));
  EXPECT_EQ(0.3f, p.getParameter(param("Coarse2")));
  EXPECT_EQ(1.0f, p.getParameter(param("Coarse3")));
}

// Every prefix of a valid stream must fail to load, checked byte by byte up to 2000 and in steps
// of 97 after that; the whole stream must load.
TEST(Patch, TruncatedAndCorruptStreamsAreRefusedCleanly) {
  Patch source;
  source.setName("Source");
  const std::vector<uint8_t> bytes = saved(source);
  Patch p;
  for (std::size_t n = 0; n < bytes.size(); n += (n < 2000 ? 1 : 97)) {
    ChunkReader r(bytes.data(), n);
    EXPECT_FALSE(p.load(r, kFormatVersion)) << n;
  }
  ChunkReader whole(bytes.data(), bytes.size());
  EXPECT_TRUE(p.load(whole, kFormatVersion));

  // Random damage, at every version: loads may fail but must stay inside the data.
  std::mt19937 random(5);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<uint8_t> damaged = bytes;
    for (int k = 0; k < 16; ++k) damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
    ChunkReader r(damaged.data(), damaged.size());
    Patch q;
    // Versions run from -1 to 22. The result is ignored and only the reader offset is checked.
    q.load(r, static_cast<int>(random() % 24) - 1);
    EXPECT_LE(r.offset(), damaged.size());
  }
}

// assign goes through the stored form, so the 1.5 start level arrives clamped to 1.0, and the
// target keeps its own block objects.
TEST(Patch, AssignCopiesThroughTheStoredForm) {
  Patch a, b;
  a.setName("Copied");
  a.setParameter(param("Fine3"), 0.9f);
  blockOf<ShapeIdBlock>(a, block("OSC1_SHAPE_ID")).setString("Wave");
  blockOf<ShapeIdBlock>(a, block("OSC1_SHAPE_ID")).setDisabled(true);
  blockOf<BreakpointCurve>(a, block("OSC1_KS")).getSegment(0).startLevel = 1.5f;  // a loader clamps this
  blockOf<Envelope>(a, block("OSC1_ENV")).insertPoint(0.05f, 0.7f);
  const PatchBlock* before = b.getBlock(block("OSC1_ENV"));

  b.assign(a);
  EXPECT_STREQ("Copied", b.getName());
  EXPECT_EQ(0.9f, b.getParameter(param("Fine3")));
  EXPECT_STREQ("Wave", blockOf<ShapeIdBlock>(b, block("OSC1_SHAPE_ID")).getString());
  EXPECT_TRUE(blockOf<ShapeIdBlock>(b, block("OSC1_SHAPE_ID")).isDisabled());
  EXPECT_EQ(1.0f, blockOf<BreakpointCurve>(b, block("OSC1_KS")).getSegment(0).startLevel);
  // The default OSC1_ENV has 5 segments, and one inserted point makes 6.
  EXPECT_EQ(6, blockOf<Envelope>(b, block("OSC1_ENV")).getCount());
  EXPECT_EQ(before, b.getBlock(block("OSC1_ENV"))) << "blocks are never replaced";
  EXPECT_STREQ("Osc1 Level", b.getBlock(block("OSC1_ENV"))->getDisplayName());

  const std::vector<uint8_t> snapshot = saved(b);
  // Assigning a patch to itself must leave its stored bytes unchanged.
  b.assign(b);
  EXPECT_EQ(snapshot, saved(b));
}

// The copy a program change makes takes the curves, envelopes and spectra directly: it must
// leave what a save and a load leave, out-of-range values cleaned alike, into a patch with
// room for every segment and into one that grows.
TEST(Patch, AssignUsingLeavesWhatTheStoredFormLeaves) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 rng(11);
  // Values from -0.5 to 1.5 fall both inside and outside 0..1, so clamping is exercised.
  auto u = [&rng] { return std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng); };
  // Round 3 puts NaN in parameters and end levels, and round 2 gives envelopes a NaN tempo and an
  // infinite level. Odd rounds use a 25-character name, one more than is kept.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    Patch source;
    source.setName(round % 2 ? "a name of all twenty-five" : "Short");
    for (ParamId p : allParameters()) source.setParameter(p, round == 3 ? nan : u());
    for (BlockId b : allBlocks()) {
      const BlockKind kind = blockEntry(b).kind;
      if (kind == BlockKind::Envelope || kind == BlockKind::Curve) {
        auto& curve = blockOf<BreakpointCurve>(source, b);
        // Adds up to 11 random points; since u() reaches -0.5 and 1.5, some times fall outside the
        // curve's span.
        for (int k = static_cast<int>(rng() % 12); k > 0; --k)
          curve.insertPoint(u() * curve.getTotalTime(), u());
        for (int i = 0; i < curve.getCount(); ++i) {
          curve.getSegment(i).startLevel = u();
          curve.getSegment(i).endLevel = round == 3 ? nan : u();
          // About one power in five is NaN.
          curve.getSegment(i).power = rng() % 5 ? u() : nan;
        }
        curve.setEnabled(static_cast<int32_t>(rng() % 3));
        if (auto* env = dynamic_cast<Envelope*>(&curve)) {
          for (int i = 0; i < 128; ++i) env->setVelocityFactor(i, u());
          env->setLoop(static_cast<int>(rng() % 4), static_cast<int>(rng() % 3));
          env->setTempo(round == 2 ? nan : 90.0f);
          env->setLevel(round == 2 ? std::numeric_limits<float>::infinity() : u());
        }
      } else if (kind == BlockKind::Additive) {
        auto& spectrum = blockOf<AdditiveBlock>(source, b);
        for (int h = 0; h < AdditiveBlock::kHarmonics; ++h) spectrum.setAmplitude(h, h % 7 ? u() : nan);
      } else if (kind == BlockKind::UserAssign) {
        auto& assign = blockOf<UserAssignBlock>(source, b);
        for (int row = 0; row < UserAssignBlock::kNumRows; ++row)
          for (int c = 0; c < UserAssignBlock::kNumControls; ++c) {
            if (rng() % 3)
              assign.setTarget(row, c, ParamId::fromIndex(static_cast<int32_t>(rng() % kNumParameters)));
            assign.setValue0(row, c, rng() % 9 ? u() : nan);
            assign.setValue1(row, c, rng() % 11 ? u() : std::numeric_limits<float>::infinity());
          }
      }
    }
    // stored is the reference: it loads the saved bytes, then loads them again after receiving the
    // same stray velocity factor as the copies.
    Patch stored, full, light;
    ASSERT_TRUE(full.reserveFullCapacity());
    std::vector<uint8_t> bytes = saved(source);
    ChunkReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(stored.load(reader, kFormatVersion));
    // Sized by getMaxSize, the most any stored form can need, and handed to assignUsing as its
    // buffer.
    std::vector<uint8_t> scratch(static_cast<std::size_t>(source.getMaxSize(kFormatVersion)));
    for (Patch* copy : {&full, &light}) {
      // Out-of-range factors of its own beyond the count are cleaned too, as a load does.
      blockOf<Envelope>(*copy, block("OSC2_ENV")).setVelocityFactor(100, 7.0f);
      copy->assignUsing(source, scratch.data(), scratch.size());
    }
    blockOf<Envelope>(stored, block("OSC2_ENV")).setVelocityFactor(100, 7.0f);
    ChunkReader again(bytes.data(), bytes.size());
    ASSERT_TRUE(stored.load(again, kFormatVersion));

    // Byte equality of the saves is checked first, then all 128 velocity factors of every envelope
    // are compared directly as well.
    const std::vector<uint8_t> expected = saved(stored);
    EXPECT_EQ(expected, saved(full));
    EXPECT_EQ(expected, saved(light));
    for (BlockId b : allBlocks()) {
      const auto* want = dynamic_cast<const Envelope*>(std::as_const(stored).getBlock(b));
      if (!want) continue;
      for (const Patch* copy : {&full, &light}) {
        const auto& got = dynamic_cast<const Envelope&>(*copy->getBlock(b));
        for (int i = 0; i < 128; ++i) ASSERT_EQ(want->getVelocityFactor(i), got.getVelocityFactor(i)) << i;
      }
    }
  }
}

// Names are cut to 24 characters and stored in a zero-filled field, so 'x' is followed only by
// zeros; nullptr gives the empty name.
TEST(Patch, NameIsBoundedAndZeroFilled) {
  Patch p;
  p.setName("a name far longer than the twenty-four characters");
  EXPECT_EQ(std::string("a name far longer than t"), p.getName());
  p.setName("x");
  const std::vector<uint8_t> bytes = saved(p);
  EXPECT_EQ('x', bytes[0]);
  for (int i = 1; i < Patch::kNameSize; ++i) EXPECT_EQ(0, bytes[i]) << i;
  p.setName(nullptr);
  EXPECT_STREQ("", p.getName());
  // setParameter ignores out-of-range ids, which then read as 0.
  p.setParameter(ParamId::fromIndex(-1), 0.5f);
  p.setParameter(ParamId::fromIndex(kNumParameters), 0.5f);
  EXPECT_EQ(0.0f, p.getParameter(ParamId::fromIndex(kNumParameters)));
}

// Each upgrade step leaves a mark that shows whether it ran.
struct UpgradeProbe {
  Patch p;
  // Each mark moves one value away from what its upgrade step sets, so afterwards it shows whether
  // that step ran.
  UpgradeProbe() {
    // RndPitchDepth1..6 are consecutive rows, so adding i reaches every oscillator.
    for (int i = 0; i < kOscillatorCount; ++i) p.setParameter(param("RndPitchDepth1") + i, 0.7f);
    p.setParameter(param("PitchBendRange"), 0.5f);
    blockOf<FlagMaskBlock>(p, block("MATRIX_DISABLED_OSC_OUT_SETTINGS"))
        .setParameterEnabled(param("Out2->F1"), false);
    p.setParameter(param("FMScaling"), 0.0f);
    blockOf<BreakpointCurve>(p, block("FLT1_VR")).applyPresetShape(2);
    p.setParameter(param("FX1-TempoSync"), 1.0f);
    blockOf<BreakpointCurve>(p, block("OSC4_FM_KS")).applyPresetShape(2);
    p.setParameter(param("PhaseEnvMod1"), 0.25f);
    // 0.995 is above 0.99, where phaseMod shows RND; step 7 must leave this value and
    // OSC2_PHASE_ENV alone.
    p.setParameter(param("PhaseEnvMod2"), 0.995f);
    blockOf<Envelope>(p, block("OSC1_PHASE_ENV")).applyPresetShape(2);
    blockOf<Envelope>(p, block("OSC1_PHASE_ENV")).setLevel(0.5f);
    blockOf<Envelope>(p, block("OSC2_PHASE_ENV")).applyPresetShape(2);
    blockOf<BreakpointCurve>(p, block("OSC2_WAVESHAPE")).setEnabled(1);
    blockOf<Envelope>(p, block("OSC1_WSENV")).applyPresetShape(2);
    blockOf<Envelope>(p, block("OSC2_WSENV")).applyPresetShape(2);
    blockOf<BreakpointCurve>(p, block("FLT2_KRT")).applyPresetShape(2);
    blockOf<Envelope>(p, block("FLT2_REZENV")).applyPresetShape(2);
    blockOf<Envelope>(p, block("FLT2_REZENV")).setLevel(0.5f);
    blockOf<BreakpointCurve>(p, block("OSC3_KB_DETUNE")).applyPresetShape(3);
    blockOf<PresetCategoryBlock>(p, block("PRESET_CATEGORY")).setValue(5);
  }
  float startOf(BlockId b, int s = 0) { return blockOf<BreakpointCurve>(p, b).getSegment(s).startLevel; }
  // Which of the eleven steps ran, as a bit mask (bit 0 = step 1).
  unsigned stepsRun() {
    unsigned m = 0;
    // Each check looks for the value its step sets, and some steps count only when all of their
    // marks changed.
    if (p.getParameter(param("RndPitchDepth4")) == 0.0f) m |= 1u << 0;
    if (p.getParameter(param("PitchBendRange")) == 0.02f) m |= 1u << 1;
    if (blockOf<FlagMaskBlock>(p, block("MATRIX_DISABLED_OSC_OUT_SETTINGS"))
            .isParameterEnabled(param("Out2->F1")))
      m |= 1u << 2;
    if (p.getParameter(param("FMScaling")) == 1.0f && startOf(block("FLT1_VR")) == 1.0f) m |= 1u << 3;
    if (p.getParameter(param("FX1-TempoSync")) == 0.0f) m |= 1u << 4;
    if (startOf(block("OSC4_FM_KS")) == 1.0f) m |= 1u << 5;
    // Step 7 counts only when PhaseEnvMod1 left 0.25, segment 3 of OSC1_PHASE_ENV starts at 1, and
    // its level is back at 1.
    if (p.getParameter(param("PhaseEnvMod1")) != 0.25f && startOf(block("OSC1_PHASE_ENV"), 3) == 1.0f &&
        blockOf<Envelope>(p, block("OSC1_PHASE_ENV")).getLevel() == 1.0f)
      m |= 1u << 6;
    if (startOf(block("OSC1_WSENV")) == 1.0f) m |= 1u << 7;
    if (startOf(block("FLT2_KRT")) == 1.0f && startOf(block("FLT2_REZENV")) == 1.0f &&
        blockOf<Envelope>(p, block("FLT2_REZENV")).getLevel() == 1.0f)
      m |= 1u << 8;
    if (startOf(block("OSC3_KB_DETUNE")) == 0.5f) m |= 1u << 9;
    if (blockOf<PresetCategoryBlock>(p, block("PRESET_CATEGORY")).value() == -1) m |= 1u << 10;
    return m;
  }
};

// limits[s] is the highest version at which step s + 1 runs. Steps run only from version 1 up to
// their limit, so versions -1, 0 and those above 20 run none.
TEST(Patch, UpgradeRunsEveryStepUpToTheVersion) {
  const int limits[11] = {2, 3, 5, 6, 7, 8, 9, 11, 17, 19, 20};
  for (int v = -1; v <= 23; ++v) {
    UpgradeProbe probe;
    probe.p.upgrade(v);
    unsigned expected = 0;
    for (int s = 0; s < 11; ++s)
      if (v >= 1 && v <= limits[s]) expected |= 1u << s;
    EXPECT_EQ(expected, probe.stepsRun()) << "version " << v;
    // Versions 1..9 run step 7, which moves PhaseEnvMod1 from 0.25 to about 0.745 while
    // PhaseEnvMod2 stays at 0.995.
    if (v >= 1 && v <= 9) {
      EXPECT_NEAR(0.745f, probe.p.getParameter(param("PhaseEnvMod1")), 1e-6f);
      EXPECT_EQ(0.995f, probe.p.getParameter(param("PhaseEnvMod2")));
      EXPECT_EQ(0.0f, probe.startOf(block("OSC2_PHASE_ENV"), 3))
          << "an oscillator at random phase keeps its envelope";
      EXPECT_EQ(0.0f, probe.startOf(block("OSC2_WSENV"))) << "a waveshaper in use keeps its envelope";
    }
  }
}

}  // namespace
}  // namespace morvo
