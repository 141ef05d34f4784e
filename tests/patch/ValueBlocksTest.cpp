// Value blocks: first the behaviour every class shares (stored form, text form, copies, old
// versions, hostile data), then what each class adds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "patch/Constants.h"
#include "patch/ValueBlocks.h"

namespace morvo {
namespace {

std::vector<uint8_t> savedBytes(const PatchBlock& b) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(b.getSize(kFormatVersion)));
  ChunkWriter w(bytes.data(), bytes.size());
  b.save(w);
  EXPECT_FALSE(w.failed());
  EXPECT_EQ(bytes.size(), w.offset());
  return bytes;
}

// True when the whole buffer was read without running out.
bool loadFrom(PatchBlock& b, const std::vector<uint8_t>& bytes, int version) {
  ChunkReader r(bytes.data(), bytes.size());
  b.load(r, version);
  return !r.failed() && r.atEnd();
}

std::string textOf(const PatchBlock& b) {
  char* out = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&out, &len);
  b.writeText(f);
  std::fclose(f);
  std::string s(out, len);
  std::free(out);
  return s;
}

bool readTextInto(PatchBlock& b, std::string text, int version, int size) {
  std::FILE* f = fmemopen(text.data(), text.size(), "r");
  const bool ok = b.readText(f, version, size);
  std::fclose(f);
  return ok;
}

struct Kind {
  const char* name;
  std::function<std::unique_ptr<PatchBlock>()> make;
  // Moves the block away from its defaults in every field it stores.
  std::function<void(PatchBlock&)> change;
  // Checks what the block promises after any load.
  std::function<void(const PatchBlock&)> invariants;
};

void stringInvariants(const PatchBlock& b) {
  const auto& s = dynamic_cast<const StringBlock&>(b);
  EXPECT_LE(std::strlen(s.getString()), static_cast<std::size_t>(s.getCapacity()));
}

std::vector<Kind> kinds() {
  return {
      {"StringBlock", [] { return std::make_unique<StringBlock>("Bank Info", "Bank", 32); },
       [](PatchBlock& b) { dynamic_cast<StringBlock&>(b).setString("A bank of pads"); },
       stringInvariants},
      {"ShapeIdBlock", [] { return std::make_unique<ShapeIdBlock>("Osc1 Shape", "Osc"); },
       [](PatchBlock& b) {
         auto& s = dynamic_cast<ShapeIdBlock&>(b);
         s.setString("Single Cycle\\Sine");
         s.setDisabled(true);
       },
       stringInvariants},
      {"UserLabelBlock", [] { return std::make_unique<UserLabelBlock>("User1 Name", "User"); },
       [](PatchBlock& b) { dynamic_cast<StringBlock&>(b).setString("Brightness and body"); },
       stringInvariants},
      {"AuthorBlock", [] { return std::make_unique<AuthorBlock>("Author", "Info"); },
       [](PatchBlock& b) { dynamic_cast<StringBlock&>(b).setString("Somebody"); },
       stringInvariants},
      {"CommentBlock", [] { return std::make_unique<CommentBlock>("Comment1", "Info"); },
       [](PatchBlock& b) { dynamic_cast<StringBlock&>(b).setString("warm, slow attack"); },
       stringInvariants},
      {"FlagMaskBlock",
       [] { return std::make_unique<FlagMaskBlock>("Disabled FM", "Disabled FM", 48, 26); },
       [](PatchBlock& b) {
         auto& m = dynamic_cast<FlagMaskBlock&>(b);
         m.setParameterEnabled(26, false);
         m.setParameterEnabled(73, false);
       },
       [](const PatchBlock& b) {
         const auto& m = dynamic_cast<const FlagMaskBlock&>(b);
         EXPECT_EQ(26, m.getFirst());
         EXPECT_LE(std::strlen(m.getString()), 49u);
       }},
      {"IntBlock", [] { return std::make_unique<IntBlock>("unused", "unused"); },
       [](PatchBlock& b) { dynamic_cast<IntBlock&>(b).setValue(-123456789); }, nullptr},
      {"FilterModeBlock", [] { return std::make_unique<FilterModeBlock>("Flt1 Mode", "Flt"); },
       [](PatchBlock& b) { dynamic_cast<IntBlock&>(b).setValue(7); }, nullptr},
      {"EffectTypeBlock", [] { return std::make_unique<EffectTypeBlock>("FX1 Type", "FX"); },
       [](PatchBlock& b) { dynamic_cast<IntBlock&>(b).setValue(3); }, nullptr},
      {"PresetCategoryBlock",
       [] { return std::make_unique<PresetCategoryBlock>("Category", "Info"); },
       [](PatchBlock& b) { dynamic_cast<IntBlock&>(b).setValue(42); }, nullptr},
      {"AmSourcesBlock", [] { return std::make_unique<AmSourcesBlock>("AM1 Sources", "AM"); },
       [](PatchBlock& b) {
         auto& a = dynamic_cast<AmSourcesBlock&>(b);
         a.addSource(6);
         a.removeSource(0);
         a.addSource(3);
         a.addSource(7);  // {3, 6, 7}
       },
       [](const PatchBlock& b) {
         const auto& a = dynamic_cast<const AmSourcesBlock&>(b);
         for (int p = 0; p < AmSourcesBlock::kNumPlaces; ++p) {
           EXPECT_GE(a.getSource(p), -1);
           EXPECT_LE(a.getSource(p), 7);
         }
       }},
      {"UserAssignBlock", [] { return std::make_unique<UserAssignBlock>("User Assign", "User"); },
       [](PatchBlock& b) {
         auto& u = dynamic_cast<UserAssignBlock&>(b);
         for (int c = 0; c < UserAssignBlock::kNumControls; ++c) {
           for (int r = 0; r <= c; ++r) {
             const int row = u.addAssignment(c, 10 * c + r);
             u.setValue0(row, c, 0.25f * static_cast<float>(r));
             u.setValue1(row, c, 0.5f - 0.01f * static_cast<float>(c));
           }
         }
         u.addAssignment(5, 207 - 6);  // the last parameter below the user controls
       },
       [](const PatchBlock& b) {
         const auto& u = dynamic_cast<const UserAssignBlock&>(b);
         for (int r = 0; r < UserAssignBlock::kNumRows; ++r) {
           for (int c = 0; c < UserAssignBlock::kNumControls; ++c) {
             const int t = u.getTarget(r, c);
             EXPECT_TRUE(t == -1 || (t >= 0 && t < 202)) << t;
             EXPECT_TRUE(std::isfinite(u.getValue0(r, c)));
             EXPECT_TRUE(std::isfinite(u.getValue1(r, c)));
           }
         }
       }},
      {"FixedPitchBlock", [] { return std::make_unique<FixedPitchBlock>("Fixed Pitchs", "Fixed"); },
       [](PatchBlock& b) {
         auto& f = dynamic_cast<FixedPitchBlock&>(b);
         f.setEnabled(2, 1);
         f.setFrequency(2, 261.63f);
         f.setFrequency(5, 30.0f);
       },
       [](const PatchBlock& b) {
         const auto& f = dynamic_cast<const FixedPitchBlock&>(b);
         for (int i = 0; i < FixedPitchBlock::kNumOscillators; ++i) {
           EXPECT_TRUE(std::isfinite(f.getFrequency(i)));
           EXPECT_GE(f.getNote(i), -116);
           EXPECT_LE(f.getNote(i), 144);
         }
       }},
  };
}

TEST(ValueBlocks, SaveLoadTextAndCopyRoundTripAtCurrentVersion) {
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    auto changed = k.make();
    k.change(*changed);
    const std::vector<uint8_t> bytes = savedBytes(*changed);
    ASSERT_EQ(static_cast<std::size_t>(changed->getSize(kFormatVersion)), bytes.size());
    ASSERT_NE(savedBytes(*k.make()), bytes) << "the change must reach the stored form";

    auto loaded = k.make();
    EXPECT_TRUE(loadFrom(*loaded, bytes, kFormatVersion));
    EXPECT_EQ(bytes, savedBytes(*loaded));

    auto fromText = k.make();
    const std::string text = textOf(*changed);
    EXPECT_TRUE(readTextInto(*fromText, text + "NEXT\n", kFormatVersion,
                             changed->getSize(kFormatVersion)));
    EXPECT_EQ(bytes, savedBytes(*fromText)) << text;

    auto assigned = k.make();
    assigned->setIndex(12);
    EXPECT_EQ(assigned.get(), &assigned->assign(*changed));
    EXPECT_EQ(bytes, savedBytes(*assigned));
    EXPECT_EQ(12, assigned->getIndex());
    EXPECT_EQ(std::string(k.make()->getDisplayName()), assigned->getDisplayName());

    auto copied = k.make();
    copied->copyFrom(*changed);
    EXPECT_EQ(bytes, savedBytes(*copied));

    EXPECT_EQ(changed.get(), &changed->assign(*changed));
    EXPECT_EQ(bytes, savedBytes(*changed));
  }
}

// The text reader takes exactly the writer's lines, so the next block's text follows.
TEST(ValueBlocks, TextFormLeavesTheNextLineInPlace) {
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    auto changed = k.make();
    k.change(*changed);
    const std::string text = textOf(*changed) + "NEXT\n";
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    auto back = k.make();
    EXPECT_TRUE(back->readText(f, kFormatVersion, changed->getSize(kFormatVersion)));
    char line[16] = {};
    ASSERT_NE(nullptr, std::fgets(line, sizeof line, f));
    EXPECT_STREQ("NEXT\n", line);
    std::fclose(f);
  }
}

// Every version, including those before 1 and after the current one, reads exactly its own
// stored size.
TEST(ValueBlocks, EachVersionConsumesItsStoredSize) {
  const int versions[] = {-7, 0, 1, 10, 14, 15, 16, 17, 18, 20, 21, 22, 1000};
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    auto changed = k.make();
    k.change(*changed);
    const std::vector<uint8_t> bytes = savedBytes(*changed);
    for (int v : versions) {
      auto b = k.make();
      const int size = b->getSize(v);
      ASSERT_GE(size, 0);
      ASSERT_LE(static_cast<std::size_t>(size), bytes.size()) << "version " << v;
      EXPECT_EQ(size, b->getMaxSize(v));
      ChunkReader r(bytes.data(), static_cast<std::size_t>(size));
      b->load(r, v);
      EXPECT_FALSE(r.failed()) << "version " << v;
      EXPECT_TRUE(r.atEnd()) << "version " << v;
      if (k.invariants) k.invariants(*b);
    }
  }
}

TEST(ValueBlocks, TruncatedDataLeavesTheBlockUnchanged) {
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    auto changed = k.make();
    k.change(*changed);
    const std::vector<uint8_t> bytes = savedBytes(*changed);
    // Start from a block that differs from the data, so a partial load would show.
    auto target = k.make();
    const std::vector<uint8_t> untouched = savedBytes(*target);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      ChunkReader r(bytes.data(), cut);
      target->load(r, kFormatVersion);
      EXPECT_TRUE(r.failed()) << "cut " << cut;
      ASSERT_EQ(untouched, savedBytes(*target)) << "cut " << cut;
    }
  }
}

// Random bytes of the right size: the block keeps its promises, and a second pass through
// the stored form changes nothing more.
TEST(ValueBlocks, HostileBytesAreClampedAndStable) {
  std::mt19937 rng(1234);
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    const int size = k.make()->getSize(kFormatVersion);
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
      for (auto& x : bytes) x = static_cast<uint8_t>(rng());
      if (round % 4 == 0) {
        // Whole words of specials: NaN, infinities, extreme integers.
        const uint32_t specials[] = {0x7FC00000u, 0x7F800000u, 0xFF800000u, 0x80000000u,
                                     0x7FFFFFFFu, 0xFFFFFFFFu};
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
          storeBE32(bytes.data() + i, specials[(i / 4 + static_cast<std::size_t>(round)) % 6]);
      }
      auto b = k.make();
      ASSERT_TRUE(loadFrom(*b, bytes, kFormatVersion));
      if (k.invariants) k.invariants(*b);
      const std::vector<uint8_t> once = savedBytes(*b);
      auto again = k.make();
      ASSERT_TRUE(loadFrom(*again, once, kFormatVersion));
      ASSERT_EQ(once, savedBytes(*again)) << "round " << round;
    }
  }
}

TEST(ValueBlocks, HexTextRefusesSizesBeyondTheVersionsLargestForm) {
  struct Case {
    int version;
    int size;
    bool accepted;
  } cases[] = {{21, 1152, true}, {21, 1153, false}, {21, -1, false}, {14, 72, true},
               {14, 73, false},  {14, 0, true},     {0, 72, true},   {22, 1152, true}};
  for (const Case& c : cases) {
    UserAssignBlock u("User Assign", "User");
    EXPECT_EQ(c.accepted, readTextInto(u, " 00 00 00 05\n", c.version, c.size))
        << c.version << " " << c.size;
  }
}

}  // namespace
}  // namespace morvo
