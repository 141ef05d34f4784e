// Value blocks: first the behaviour every class shares (stored form, text form, copies, old
// versions, hostile data), then what each class adds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "patch/Constants.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/ValueBlocks.h"

namespace morvo {
namespace {

// Sizes the buffer from getSize at the current format version and then checks that save neither
// overran it nor left bytes unwritten, so every test that uses this helper also checks that
// getSize and save agree. The bytes are returned even when those checks fail.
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
  // The reader spans the whole buffer, and atEnd is required as well as !failed. A load that reads
  // fewer bytes than were given therefore counts as a failure, just as one that runs short does.
  ChunkReader r(bytes.data(), bytes.size());
  b.load(r, version);
  return !r.failed() && r.atEnd();
}

std::string textOf(const PatchBlock& b) {
  // open_memstream allocates and grows the buffer itself. out and len are only final after fclose,
  // which is why the string is built after closing and the buffer is released with free.
  char* out = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&out, &len);
  b.writeText(f);
  std::fclose(f);
  std::string s(out, len);
  std::free(out);
  return s;
}

// text is taken by value so that fmemopen reads from a buffer this call owns. version and size are
// passed straight to readText, and only its return value is reported, not how much of the text was
// consumed.
bool readTextInto(PatchBlock& b, std::string text, int version, int size) {
  std::FILE* f = fmemopen(text.data(), text.size(), "r");
  const bool ok = b.readText(f, version, size);
  std::fclose(f);
  return ok;
}

// Describes one block class for the shared tests below. make must return a fresh block in its
// default state each time, because the tests compare against savedBytes of a new block.
struct Kind {
  const char* name;
  // invariants may be nullptr (the integer kinds pass it), so callers test it before calling.
  std::function<std::unique_ptr<PatchBlock>()> make;
  // Moves the block away from its defaults in every field it stores.
  std::function<void(PatchBlock&)> change;
  // Checks what the block promises after any load.
  std::function<void(const PatchBlock&)> invariants;
};

// strlen requires the held text to be zero-terminated; its length may equal the capacity but never
// exceed it.
void stringInvariants(const PatchBlock& b) {
  const auto& s = dynamic_cast<const StringBlock&>(b);
  EXPECT_LE(std::strlen(s.getString()), static_cast<std::size_t>(s.getCapacity()));
}

// Every change function must alter the stored form, or the first shared test asserts. Each kind
// builds its block with the names and arguments that the per-class tests below also use.
std::vector<Kind> kinds() {
  return {
      {"StringBlock", [] { return std::make_unique<StringBlock>("Bank Info", "Bank", 32); },
       [](PatchBlock& b) { dynamic_cast<StringBlock&>(b).setString("A bank of pads"); }, stringInvariants},
      {"ShapeIdBlock", [] { return std::make_unique<ShapeIdBlock>("Osc1 Shape", "Osc"); },
       [](PatchBlock& b) {
         auto& s = dynamic_cast<ShapeIdBlock&>(b);
         // The backslash is a plain character in the name. setDisabled makes the stored form begin
         // with '*' (see DisabledFlagTravelsAsLeadingStar).
         s.setString("Single Cycle\\Sine");
         s.setDisabled(true);
       },
       stringInvariants},
      {"UserLabelBlock", [] { return std::make_unique<UserLabelBlock>("User1 Name", "User"); },
       [](PatchBlock& b) { dynamic_cast<StringBlock&>(b).setString("Brightness and body"); },
       stringInvariants},
      {"AuthorBlock", [] { return std::make_unique<AuthorBlock>("Author", "Info"); },
       [](PatchBlock& b) { dynamic_cast<StringBlock&>(b).setString("Somebody"); }, stringInvariants},
      {"CommentBlock", [] { return std::make_unique<CommentBlock>("Comment1", "Info"); },
       [](PatchBlock& b) { dynamic_cast<StringBlock&>(b).setString("warm, slow attack"); }, stringInvariants},
      {"FlagMaskBlock",
       [] { return std::make_unique<FlagMaskBlock>("Disabled FM", "Disabled FM", 48, param("FM1/1")); },
       [](PatchBlock& b) {
         // The mask starts at FM1/1, so switching it off clears the mask's first flag. FM Ring2/6
         // is a second parameter inside the 48-flag mask.
         auto& m = dynamic_cast<FlagMaskBlock&>(b);
         m.setParameterEnabled(param("FM1/1"), false);
         m.setParameterEnabled(param("FM Ring2/6"), false);
       },
       [](const PatchBlock& b) {
         // After any load the first parameter stays as constructed, whatever the data held, and
         // the mask text stays within 49 characters.
         const auto& m = dynamic_cast<const FlagMaskBlock&>(b);
         EXPECT_EQ(param("FM1/1"), m.getFirst());
         EXPECT_LE(std::strlen(m.getString()), 49u);
       }},
      {"IntBlock", [] { return std::make_unique<IntBlock>("unused", "unused"); },
       [](PatchBlock& b) { dynamic_cast<IntBlock&>(b).setValue(-123456789); }, nullptr},
      {"FilterModeBlock", [] { return std::make_unique<FilterModeBlock>("Flt1 Mode", "Flt"); },
       [](PatchBlock& b) { dynamic_cast<IntBlock&>(b).setValue(7); }, nullptr},
      {"EffectTypeBlock", [] { return std::make_unique<EffectTypeBlock>("FX1 Type", "FX"); },
       [](PatchBlock& b) { dynamic_cast<IntBlock&>(b).setValue(3); }, nullptr},
      {"PresetCategoryBlock", [] { return std::make_unique<PresetCategoryBlock>("Category", "Info"); },
       [](PatchBlock& b) { dynamic_cast<IntBlock&>(b).setValue(42); }, nullptr},
      {"AmSourcesBlock", [] { return std::make_unique<AmSourcesBlock>("AM1 Sources", "AM"); },
       [](PatchBlock& b) {
         // Traced with the rules from AddAndRemove: the default {0, -1, -1} becomes {0, 6, -1}
         // (first empty place filled), then {-1, 6, -1} (removal clears in place), then {3, 6,
         // -1}, and finally {3, 6, 7}.
         auto& a = dynamic_cast<AmSourcesBlock&>(b);
         a.addSource(6);
         a.removeSource(0);
         a.addSource(3);
         a.addSource(7);  // {3, 6, 7}
       },
       [](const PatchBlock& b) {
         const auto& a = dynamic_cast<const AmSourcesBlock&>(b);
         // -1 marks an empty place; 0 to 7 are the only sources kept after a load.
         for (int p = 0; p < AmSourcesBlock::kNumPlaces; ++p) {
           EXPECT_GE(a.getSource(p), -1);
           EXPECT_LE(a.getSource(p), 7);
         }
       }},
      {"UserAssignBlock", [] { return std::make_unique<UserAssignBlock>("User Assign", "User"); },
       [](PatchBlock& b) {
         auto& u = dynamic_cast<UserAssignBlock&>(b);
         // Control c gets c + 1 rows with targets 10 * c + r, so control 0 holds index 0 and
         // control 5 holds 50 to 55. The values are written to the row that addAssignment returns.
         for (int c = 0; c < UserAssignBlock::kNumControls; ++c) {
           for (int r = 0; r <= c; ++r) {
             const int row = u.addAssignment(c, ParamId::fromIndex(10 * c + r));
             u.setValue0(row, c, 0.25f * static_cast<float>(r));
             u.setValue1(row, c, 0.5f - 0.01f * static_cast<float>(c));
           }
         }
         // Control 5 now has a seventh row. Its result is not needed because the default values
         // already differ from nothing.
         u.addAssignment(5, param("RndPitchDepth6"));  // the last parameter below the user controls
       },
       [](const PatchBlock& b) {
         const auto& u = dynamic_cast<const UserAssignBlock&>(b);
         // Every slot must be either the empty ParamId or a valid parameter that is not a user
         // control, with both values finite, however hostile the loaded data was.
         for (int r = 0; r < UserAssignBlock::kNumRows; ++r) {
           for (int c = 0; c < UserAssignBlock::kNumControls; ++c) {
             const ParamId t = u.getTarget(r, c);
             EXPECT_TRUE(t == ParamId() || (t.valid() && !isUserControl(t))) << t.index();
             EXPECT_TRUE(std::isfinite(u.getValue0(r, c)));
             EXPECT_TRUE(std::isfinite(u.getValue1(r, c)));
           }
         }
       }},
      {"FixedPitchBlock", [] { return std::make_unique<FixedPitchBlock>("Fixed Pitchs", "Fixed"); },
       [](PatchBlock& b) {
         // A non-zero enabled value and two frequencies on different oscillators make the enabled
         // words and frequency words both differ from the defaults.
         auto& f = dynamic_cast<FixedPitchBlock&>(b);
         f.setEnabled(2, 1);
         f.setFrequency(2, 261.63f);
         f.setFrequency(5, 30.0f);
       },
       [](const PatchBlock& b) {
         const auto& f = dynamic_cast<const FixedPitchBlock&>(b);
         for (int i = 0; i < FixedPitchBlock::kNumOscillators; ++i) {
           EXPECT_TRUE(std::isfinite(f.getFrequency(i)));
           // -116 and 123 are the notes of the clamped frequencies 0.01 and 9999.99 (see
           // SetFrequencyClampsAndDerivesTheNote).
           EXPECT_GE(f.getNote(i), -116);
           EXPECT_LE(f.getNote(i), 123);
         }
       }},
  };
}

// One block per kind is changed, and its stored bytes are the reference for every other route:
// binary load, text, assign, copyFrom and self-assignment must all reproduce them exactly.
TEST(ValueBlocks, SaveLoadTextAndCopyRoundTripAtCurrentVersion) {
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    auto changed = k.make();
    k.change(*changed);
    const std::vector<uint8_t> bytes = savedBytes(*changed);
    ASSERT_EQ(static_cast<std::size_t>(changed->getSize(kFormatVersion)), bytes.size());
    // Without this check a change that never reached the stored form would let every later
    // comparison pass trivially.
    ASSERT_NE(savedBytes(*k.make()), bytes) << "the change must reach the stored form";

    auto loaded = k.make();
    EXPECT_TRUE(loadFrom(*loaded, bytes, kFormatVersion));
    EXPECT_EQ(bytes, savedBytes(*loaded));

    auto fromText = k.make();
    const std::string text = textOf(*changed);
    // A trailing line is appended so that readText cannot rely on end of file to stop. The stored
    // size is passed as the size argument.
    EXPECT_TRUE(readTextInto(*fromText, text + "NEXT\n", kFormatVersion, changed->getSize(kFormatVersion)));
    EXPECT_EQ(bytes, savedBytes(*fromText)) << text;

    auto assigned = k.make();
    // Giving the target its own index shows that assign leaves the index alone while it copies the
    // stored contents.
    assigned->setIndex(BlockId::fromNumber(12));
    EXPECT_EQ(assigned.get(), &assigned->assign(*changed));
    EXPECT_EQ(bytes, savedBytes(*assigned));
    EXPECT_EQ(BlockId::fromNumber(12), assigned->getIndex());
    EXPECT_EQ(std::string(k.make()->getDisplayName()), assigned->getDisplayName());

    auto copied = k.make();
    copied->copyFrom(*changed);
    EXPECT_EQ(bytes, savedBytes(*copied));

    // Assigning a block to itself must return the same block and leave its stored form unchanged.
    EXPECT_EQ(changed.get(), &changed->assign(*changed));
    EXPECT_EQ(bytes, savedBytes(*changed));
  }
}

// The text reader takes exactly the writer's lines, so the next block's text follows.
TEST(ValueBlocks, TextFormLeavesTheNextLineInPlace) {
  // A raw FILE is used instead of readTextInto so that the stream position after readText can be
  // inspected.
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    auto changed = k.make();
    k.change(*changed);
    const std::string text = textOf(*changed) + "NEXT\n";
    // fmemopen takes a non-const pointer. The stream is opened for reading only, so the string is
    // not written.
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    auto back = k.make();
    EXPECT_TRUE(back->readText(f, kFormatVersion, changed->getSize(kFormatVersion)));
    // Sixteen bytes are enough for "NEXT\n" and its terminator. Reading anything else means
    // readText took too much or too little of the text.
    char line[16] = {};
    ASSERT_NE(nullptr, std::fgets(line, sizeof line, f));
    EXPECT_STREQ("NEXT\n", line);
    std::fclose(f);
  }
}

// Every version, including those before 1 and after the current one, reads exactly its own
// stored size.
TEST(ValueBlocks, EachVersionConsumesItsStoredSize) {
  // The list covers negatives, zero, the versions around 15 and 18 where UserAssignBlock and
  // UserLabelBlock change their forms, and a version far past the current one.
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
      // Older forms are never larger than the current one, so they can be read from a prefix of
      // current-version bytes.
      ASSERT_LE(static_cast<std::size_t>(size), bytes.size()) << "version " << v;
      // For these blocks the largest size a version allows equals its stored size.
      EXPECT_EQ(size, b->getMaxSize(v));
      // The reader is limited to the first size bytes, so atEnd proves the load used exactly its
      // own size at version v.
      ChunkReader r(bytes.data(), static_cast<std::size_t>(size));
      b->load(r, v);
      EXPECT_FALSE(r.failed()) << "version " << v;
      EXPECT_TRUE(r.atEnd()) << "version " << v;
      if (k.invariants) k.invariants(*b);
    }
  }
}

// Every cut from 0 up to one byte short must fail the load and leave the block as it was. No
// partial field may be applied.
TEST(ValueBlocks, TruncatedDataLeavesTheBlockUnchanged) {
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    auto changed = k.make();
    k.change(*changed);
    const std::vector<uint8_t> bytes = savedBytes(*changed);
    // Start from a block that differs from the data, so a partial load would show.
    auto target = k.make();
    // target is reused across all cuts, so each cut is compared with the same default bytes. An
    // earlier partial load would also show here.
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
  // A fixed seed keeps the 200 rounds per kind the same on every run.
  std::mt19937 rng(1234);
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    const int size = k.make()->getSize(kFormatVersion);
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
      for (auto& x : bytes) x = static_cast<uint8_t>(rng());
      // In every fourth round the specials cycle through the words, offset by round, so each word
      // position meets different special values across rounds.
      if (round % 4 == 0) {
        // Whole words of specials: NaN, infinities, extreme integers.
        const uint32_t specials[] = {0x7FC00000u, 0x7F800000u, 0xFF800000u,
                                     0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu};
        // Only whole words are overwritten. A tail shorter than 4 bytes keeps its random bytes,
        // for example 1 byte of the 53 of a 48-flag mask.
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
          storeBE32(bytes.data() + i, specials[(i / 4 + static_cast<std::size_t>(round)) % 6]);
      }
      auto b = k.make();
      // Any byte pattern of the right size must load completely; out-of-range values are
      // corrected, not refused.
      ASSERT_TRUE(loadFrom(*b, bytes, kFormatVersion));
      if (k.invariants) k.invariants(*b);
      // Saving the corrected block and loading it again must give the same bytes, so one pass of
      // correction reaches a fixed point.
      const std::vector<uint8_t> once = savedBytes(*b);
      auto again = k.make();
      ASSERT_TRUE(loadFrom(*again, once, kFormatVersion));
      ASSERT_EQ(once, savedBytes(*again)) << "round " << round;
    }
  }
}

// From version 15 the form holds three 384-byte sections: targets, first values and second values,
// each 16 rows × 6 controls × 4 bytes. That gives 1152 bytes. Earlier versions hold three 24-byte
// sections, which gives 72 bytes.
TEST(ValueBlocks, HexTextRefusesSizesBeyondTheVersionsLargestForm) {
  struct Case {
    int version;
    int size;
    bool accepted;
  } cases[] = {{21, 1152, true}, {21, 1153, false}, {21, -1, false}, {14, 72, true},
               {14, 73, false},  {14, 0, true},     {0, 72, true},   {22, 1152, true}};
  for (const Case& c : cases) {
    UserAssignBlock u("User Assign", "User");
    // The same one-word text is given in every case, so the result here depends only on the
    // version and the size.
    EXPECT_EQ(c.accepted, readTextInto(u, " 00 00 00 05\n", c.version, c.size)) << c.version << " " << c.size;
  }
}

// ---- Text family

TEST(StringBlocks, DefaultsAndSizesPerVersion) {
  struct Case {
    std::unique_ptr<StringBlock> block;
    const char* text;
    // Version 0 and the other versions before 18 use this size as well (checked below).
    int sizeBefore18;  // stored size at version 17
    int size;          // from version 18
  };
  // UserLabelBlock grows from 12 to 24 bytes at version 18. A 6-flag mask stores 11 bytes: a
  // 4-byte word, 6 flag characters and a terminator. The shape name defaults to "Off", and a mask
  // defaults to all '1'.
  Case cases[] = {
      {std::make_unique<StringBlock>("Bank Info", "Bank", 32), "", 32, 32},
      {std::make_unique<ShapeIdBlock>("Osc1", "Osc"), "Off", 64, 64},
      {std::make_unique<UserLabelBlock>("User1", "User"), "", 12, 24},
      {std::make_unique<AuthorBlock>("Author", "Info"), "", 32, 32},
      {std::make_unique<CommentBlock>("Comment", "Info"), "", 32, 32},
      {std::make_unique<FlagMaskBlock>("Disabled Flt Out", "x", 6, param("AM1->F1")), "111111", 11, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block->getDisplayName());
    EXPECT_STREQ(c.text, c.block->getString());
    EXPECT_EQ(c.sizeBefore18, c.block->getSize(17));
    EXPECT_EQ(c.sizeBefore18, c.block->getSize(0));
    EXPECT_EQ(c.size, c.block->getSize(18));
    EXPECT_EQ(c.size, c.block->getSize(22));
  }
}

// Seventy characters are cut to the 64-character capacity of ShapeIdBlock.
TEST(StringBlocks, SetStringCutsToCapacityAndClearsOldText) {
  ShapeIdBlock shape("Osc1", "Osc");
  const std::string seventy(70, 'x');
  shape.setString(seventy.c_str());
  EXPECT_EQ(std::string(64, 'x'), shape.getString());

  StringBlock s("Bank Info", "Bank", 32);
  // The shorter second text must leave no trace of the first: the stored 32 bytes are "short"
  // followed by zeros only.
  s.setString("a long first text of the bank");
  s.setString("short");
  std::vector<uint8_t> expected(32, 0);
  std::memcpy(expected.data(), "short", 5);
  EXPECT_EQ(expected, savedBytes(s));
  // A null pointer is taken as empty text.
  s.setString(nullptr);
  EXPECT_STREQ("", s.getString());
}

TEST(StringBlocks, LoadKeepsTextUpToTheFirstZero) {
  // Bytes behind a stored terminator are not carried on.
  std::vector<uint8_t> bytes(32, 'q');
  // The 'q' bytes after the terminator are not kept; saving writes zeros in their place.
  std::memcpy(bytes.data(), "Pad\0", 4);
  AuthorBlock a("Author", "Info");
  ASSERT_TRUE(loadFrom(a, bytes, kFormatVersion));
  EXPECT_STREQ("Pad", a.getString());
  std::vector<uint8_t> expected(32, 0);
  std::memcpy(expected.data(), "Pad", 3);
  EXPECT_EQ(expected, savedBytes(a));
}

// The text form is one line. It is cut at the first CR or LF, and a comma is kept as it is.
TEST(StringBlocks, TextFormIsOneLine) {
  struct Case {
    const char* input;
    const char* text;
  } cases[] = {
      {"Warm pad\n", "Warm pad"}, {"Warm pad\r\n", "Warm pad"},
      {"Cut\rhere\n", "Cut"},     {"", ""},  // end of file
      {"1,5 dB\n", "1,5 dB"},
  };
  for (const Case& c : cases) {
    CommentBlock b("Comment", "Info");
    b.setString("old");
    // Version 0 and a negative size do not stop a one-line text from being read.
    EXPECT_TRUE(readTextInto(b, c.input, 0, -5)) << c.input;
    EXPECT_STREQ(c.text, b.getString()) << c.input;
  }
  CommentBlock b("Comment", "Info");
  b.setString("Strings & brass");
  EXPECT_EQ("Strings & brass\n", textOf(b));
  // A line break in stored text must not add a line to the file.
  std::vector<uint8_t> bytes(32, 0);
  // Loaded bytes may hold a newline, but the text form stops at it so the file gains no extra
  // line.
  std::memcpy(bytes.data(), "Two\nlines", 9);
  ASSERT_TRUE(loadFrom(b, bytes, kFormatVersion));
  EXPECT_EQ("Two\n", textOf(b));
  ShapeIdBlock shape("Osc1", "Osc");
  // setString keeps the CR LF, but the text writer stops at the CR. The '*' shows the disabled
  // flag.
  shape.setString("Saw\r\nNEXT");
  shape.setDisabled(true);
  EXPECT_EQ("*Saw\n", textOf(shape));
}

TEST(ShapeIdBlock, DisabledFlagTravelsAsLeadingStar) {
  ShapeIdBlock shape("Osc1", "Osc");
  EXPECT_FALSE(shape.isDisabled());
  // A full 64-character name plus the flag: the '*' takes the first stored byte, so only 63 'n'
  // follow and the last character is dropped.
  const std::string name64(64, 'n');
  shape.setString(name64.c_str());
  shape.setDisabled(true);
  std::vector<uint8_t> bytes = savedBytes(shape);
  EXPECT_EQ('*', bytes[0]);
  EXPECT_EQ(std::vector<uint8_t>(63, 'n'), std::vector<uint8_t>(bytes.begin() + 1, bytes.end()));

  ShapeIdBlock back("Osc1", "Osc");
  ASSERT_TRUE(loadFrom(back, bytes, kFormatVersion));
  EXPECT_TRUE(back.isDisabled());
  EXPECT_EQ(std::string(63, 'n'), back.getString());

  // A stored name that merely begins with '*' also reads as disabled; a second '*' stays.
  std::vector<uint8_t> stars(64, 0);
  std::memcpy(stars.data(), "**Saw", 5);
  ASSERT_TRUE(loadFrom(back, stars, kFormatVersion));
  EXPECT_TRUE(back.isDisabled());
  EXPECT_STREQ("*Saw", back.getString());

  // back was disabled by the previous load, so this shows that a name without '*' clears the flag
  // again.
  std::vector<uint8_t> plain(64, 0);
  std::memcpy(plain.data(), "Saw", 3);
  ASSERT_TRUE(loadFrom(back, plain, kFormatVersion));
  EXPECT_FALSE(back.isDisabled());
}

// The text form uses the same leading '*' as the stored form.
TEST(ShapeIdBlock, TextFormCarriesTheFlag) {
  ShapeIdBlock shape("Osc1", "Osc");
  shape.setString("Single Cycle\\Saw");
  shape.setDisabled(true);
  EXPECT_EQ("*Single Cycle\\Saw\n", textOf(shape));

  struct Case {
    std::string line;
    bool disabled;
    std::string name;
  } cases[] = {
      {"User-Defined\\User1\n", false, "User-Defined\\User1"},
      {"*Off\r\n", true, "Off"},
      {std::string("*").append(70, 'z').append("\n"), true, std::string(63, 'z')},  // cut to 64 first
      {"\n", false, ""},
  };
  for (const Case& c : cases) {
    ShapeIdBlock b("Osc1", "Osc");
    // Each block starts with the opposite flag, so every case proves that readText sets the flag
    // in both directions.
    b.setDisabled(!c.disabled);
    EXPECT_TRUE(readTextInto(b, c.line, kFormatVersion, 64));
    EXPECT_EQ(c.disabled, b.isDisabled()) << c.line;
    EXPECT_EQ(c.name, b.getString()) << c.line;
  }
}

// hasShape is false only for empty text and the exact name "Off". Case and a trailing space count,
// and the disabled flag does not change the result.
TEST(ShapeIdBlock, HasShape) {
  struct Case {
    const char* name;
    bool shape;
  } cases[] = {{"", false},   {"Off", false}, {"off", true},
               {"OFF", true}, {"Off ", true}, {"Single Cycle\\Sine", true}};
  for (const Case& c : cases) {
    ShapeIdBlock b("Osc1", "Osc");
    b.setString(c.name);
    EXPECT_EQ(c.shape, b.hasShape()) << '"' << c.name << '"';
    b.setDisabled(true);
    EXPECT_EQ(c.shape, b.hasShape()) << "the flag does not hide the name";
  }
}

TEST(UserLabelBlock, OldVersionsStoreTwelveCharacters) {
  std::vector<uint8_t> bytes(24, 0);
  // Twenty characters in a 24-byte buffer. Versions before 18 read only the first 12 bytes.
  std::memcpy(bytes.data(), "Filter Cutoff Amount", 20);
  struct Case {
    int version;
    std::size_t consumed;
    const char* text;
  } cases[] = {{17, 12, "Filter Cutof"},
               {18, 24, "Filter Cutoff Amount"},
               {0, 12, "Filter Cutof"},
               {30, 24, "Filter Cutoff Amount"}};
  for (const Case& c : cases) {
    UserLabelBlock b("User1", "User");
    // The old text is longer than 12, so a 12-byte load must replace it whole and not keep its
    // tail.
    b.setString("Resonance and drive mix");  // longer than 12: nothing of it may survive
    ChunkReader r(bytes.data(), bytes.size());
    b.load(r, c.version);
    // The offset proves how many bytes each version consumed: 12 below 18, 24 from 18.
    EXPECT_EQ(c.consumed, r.offset()) << c.version;
    EXPECT_STREQ(c.text, b.getString()) << c.version;
  }
}

// A 48-flag mask stores a big-endian 4-byte word, 48 '1' characters and a zero: 53 bytes, also at
// version 1. The text form has only the flags and a newline.
TEST(FlagMaskBlock, StoredFormOfTheFmMask) {
  FlagMaskBlock fm("Disabled FM", "Disabled FM", 48, param("FM1/1"));
  EXPECT_EQ(std::string(48, '1'), fm.getString());
  std::vector<uint8_t> expected = {0x00, 0x00, 0x00, 0x1A};
  expected.insert(expected.end(), 48, '1');
  expected.push_back(0);
  EXPECT_EQ(expected, savedBytes(fm));
  EXPECT_EQ(53, fm.getSize(1));
  EXPECT_EQ(std::string(48, '1') + "\n", textOf(fm));
}

TEST(FlagMaskBlock, LoadKeepsItsFirstParameterAndReadsFlagsAsOnOrOff) {
  // The leading word is ignored in favour of the constructor's first parameter. Flags read '0' as
  // off and any other byte as on, including 'x' and zero bytes. The last byte fills the terminator
  // position.
  std::vector<uint8_t> bytes = {0x7F, 0xFF, 0xFF, 0xFF, '0', '1', 'x', '\0', '0', '\0', 'j'};
  const ParamId first = param("AM1->F1");
  FlagMaskBlock m("Disabled Flt Out", "Disabled Flt Out", 6, first);
  ASSERT_TRUE(loadFrom(m, bytes, kFormatVersion));
  EXPECT_EQ(first, m.getFirst());
  EXPECT_STREQ("011101", m.getString());
  const bool enabled[] = {false, true, true, true, false, true};
  // Flag i belongs to the parameter first + i.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(enabled[i], m.isParameterEnabled(first + i)) << i;
  // Outside the mask every parameter is in effect.
  EXPECT_TRUE(m.isParameterEnabled(param("Glide Toggle")));
  EXPECT_TRUE(m.isParameterEnabled(param("Cutoff1")));
  // Parameters outside the mask, including the lowest int index, report enabled, and setting them
  // changes nothing in the mask.
  EXPECT_TRUE(m.isParameterEnabled(ParamId::fromIndex(-2147483647 - 1)));
  m.setParameterEnabled(param("Cutoff1"), false);
  m.setParameterEnabled(param("Glide Toggle"), false);
  EXPECT_STREQ("011101", m.getString());
  // enableAll sets every flag back to '1'.
  m.enableAll();
  EXPECT_STREQ("111111", m.getString());
}

TEST(FlagMaskBlock, ShortTextKeepsLaterFlagsInEffect) {
  FlagMaskBlock m("Disabled Osc Out", "Disabled Osc Out", 18, param("Out1->F1"));
  // The size 23 is 4 + 18 + 1 for this mask. Only four flags are in the text; the other fourteen
  // stay '1'.
  ASSERT_TRUE(readTextInto(m, "0110\n", kFormatVersion, 23));
  EXPECT_FALSE(m.isParameterEnabled(param("Out1->F1")));
  EXPECT_TRUE(m.isParameterEnabled(param("Out5->F1")));
  // A flag switched off behind the short text shows in the text form too.
  m.setParameterEnabled(param("Out6->Raw"), false);
  EXPECT_EQ(
      "01101111111111111"
      "0\n",
      textOf(m));
}

// ---- Integer family

TEST(IntBlocks, DefaultsAndHexText) {
  IntBlock plain("unused", "unused");
  IntBlock given("unused", "unused", 9);
  FilterModeBlock filter("Flt1 Mode", "Flt");
  EffectTypeBlock effect("FX1 Type", "FX");
  PresetCategoryBlock category("Category", "Info");
  EXPECT_EQ(0, plain.value());
  EXPECT_EQ(9, given.value());
  EXPECT_EQ(0, filter.value());
  EXPECT_EQ(0, effect.value());
  // PresetCategoryBlock defaults to -1, while the other integer blocks default to 0 or the
  // constructor's value.
  EXPECT_EQ(-1, category.value());
  // The text form is the four big-endian bytes in hex, each preceded by a space, then a newline.
  EXPECT_EQ(" FF FF FF FF\n", textOf(category));
  // The integer form is 4 bytes at any version, even a negative one.
  EXPECT_EQ(4, category.getSize(-3));

  // 0x00000102 reads as 258.
  ASSERT_TRUE(readTextInto(effect, " 00 00 01 02\n", 3, 4));
  EXPECT_EQ(258, effect.value());
}

// ---- AM sources

TEST(AmSourcesBlock, AddAndRemove) {
  // Only places 0 to 2 are collected; place 3 and place -1 are checked separately at the end.
  auto sources = [](const AmSourcesBlock& a) {
    return std::vector<int>{a.getSource(0), a.getSource(1), a.getSource(2)};
  };
  AmSourcesBlock a("AM1", "AM");
  EXPECT_EQ((std::vector<int>{0, -1, -1}), sources(a));
  a.addSource(1);
  a.addSource(2);
  EXPECT_EQ((std::vector<int>{0, 1, 2}), sources(a));
  // With all places filled, the new source goes to place 0, the others move down, and the last (2)
  // is dropped.
  a.addSource(5);
  EXPECT_EQ((std::vector<int>{5, 0, 1}), sources(a));
  // Removing clears the place in place without closing the gap.
  a.removeSource(0);
  EXPECT_EQ((std::vector<int>{5, -1, 1}), sources(a));
  // A new source fills the first empty place when there is one.
  a.addSource(7);  // the other AM product is a source too
  EXPECT_EQ((std::vector<int>{5, 7, 1}), sources(a));
  a.addSource(5);  // no test for a source already listed
  EXPECT_EQ((std::vector<int>{5, 5, 7}), sources(a));
  // Only the first matching place is cleared.
  a.removeSource(5);
  EXPECT_EQ((std::vector<int>{-1, 5, 7}), sources(a));
  // Removing a source that is not listed, and adding 8 or -1, change nothing; only 0 to 7 are
  // added.
  a.removeSource(3);
  a.addSource(8);
  a.addSource(-1);
  EXPECT_EQ((std::vector<int>{-1, 5, 7}), sources(a));
  // Places outside 0 to 2 read as -1.
  EXPECT_EQ(-1, a.getSource(3));
  EXPECT_EQ(-1, a.getSource(-1));
}

TEST(AmSourcesBlock, LoadMapsUnknownIndexesToEmpty) {
  struct Case {
    int32_t stored;
    int32_t loaded;
  } cases[] = {{-1, -1}, {0, 0},   {5, 5},   {6, 6},          {7, 7},
               {8, -1},  {99, -1}, {-2, -1}, {INT32_MIN, -1}, {INT32_MAX, -1}};
  for (const Case& c : cases) {
    // Three big-endian words, one per place. The stored value sits in the middle place so that its
    // neighbours show it is read on its own.
    std::vector<uint8_t> bytes(12);
    storeBE32(bytes.data(), 3);
    storeBE32(bytes.data() + 4, static_cast<uint32_t>(c.stored));
    storeBE32(bytes.data() + 8, 4);
    AmSourcesBlock a("AM1", "AM");
    // Version 5 is used to show this rule also holds for an old version.
    ASSERT_TRUE(loadFrom(a, bytes, 5));
    EXPECT_EQ(3, a.getSource(0));
    EXPECT_EQ(c.loaded, a.getSource(1)) << c.stored;
    EXPECT_EQ(4, a.getSource(2));
  }
}

// ---- User assignments

// Targets of one control as a compact picture: rows 0..n-1.
std::vector<int> targetsOf(const UserAssignBlock& u, int control, int rows) {
  std::vector<int> t;
  for (int r = 0; r < rows; ++r) t.push_back(u.getTarget(r, control).index());
  return t;
}

TEST(UserAssignBlock, AddAssignment) {
  UserAssignBlock u("User Assign", "User");
  // Each control has 16 rows: the p-th new target goes to row p.
  for (int p = 0; p < 16; ++p) EXPECT_EQ(p, u.addAssignment(2, ParamId::fromIndex(100 + p)));
  // A target already listed returns its existing row. Once all 16 rows are used, a new target is
  // refused with -1.
  EXPECT_EQ(3, u.addAssignment(2, ParamId::fromIndex(103)));
  EXPECT_EQ(-1, u.addAssignment(2, ParamId::fromIndex(50)));
  EXPECT_EQ(0, u.addAssignment(3, ParamId::fromIndex(50)));  // controls are independent

  UserAssignBlock v("User Assign", "User");
  v.setValue0(0, 1, 0.3f);
  // The new row keeps 0.3, set before it had a target, and the default second value of 1.0.
  EXPECT_EQ(0, v.addAssignment(1, ParamId::fromIndex(7)));
  EXPECT_FLOAT_EQ(0.3f, v.getValue0(0, 1));  // a new row keeps its values
  EXPECT_FLOAT_EQ(1.0f, v.getValue1(0, 1));

  // Controls and parameters that cannot be assigned.
  const int refused[][2] = {{-1, 5}, {6, 5}, {0, -1}, {0, 208}, {0, 202}, {0, 207}};
  for (const auto& r : refused)
    EXPECT_EQ(-1, v.addAssignment(r[0], ParamId::fromIndex(r[1]))) << r[0] << "," << r[1];
  EXPECT_EQ(0, v.addAssignment(0, ParamId::fromIndex(201)));
}

TEST(UserAssignBlock, SetTargetTakesParametersAndEmptyRowsOnly) {
  UserAssignBlock u("User Assign", "User");
  // setTarget writes the given row directly; rows 0 to 2 stay empty.
  u.setTarget(3, 2, ParamId::fromIndex(50));
  EXPECT_EQ(50, u.getTarget(3, 2).index());
  // Not a target, or no such row or control: nothing changes.
  for (const int t : {-2, 202, 207, 208}) u.setTarget(3, 2, ParamId::fromIndex(t));
  u.setTarget(16, 2, ParamId::fromIndex(7));
  u.setTarget(3, 6, ParamId::fromIndex(7));
  EXPECT_EQ(50, u.getTarget(3, 2).index());
  EXPECT_EQ((std::vector<int>{-1, -1, -1, 50}), targetsOf(u, 2, 4));
  // clearTarget on row 16 changes nothing; on row 3 it empties the slot.
  u.clearTarget(16, 2);
  u.clearTarget(3, 2);
  EXPECT_EQ(-1, u.getTarget(3, 2).index());
}

// compact moves the non-empty rows of a control up in their order, and each row's two values move
// with its target.
TEST(UserAssignBlock, CompactMovesRowsWithTheirValues) {
  constexpr int E = -1;
  struct Case {
    std::vector<int> before;
    std::vector<int> after;
  } cases[] = {
      {{10, E, E, 11, 12}, {10, 11, 12, E, E}},
      {{E, E, 11}, {11, E, E}},
      {{E, E, E}, {E, E, E}},
      {{1, 2, 3}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    UserAssignBlock u("User Assign", "User");
    // Fill rows through a stored form so gaps can be placed anywhere.
    std::vector<uint8_t> bytes = savedBytes(u);
    for (std::size_t r = 0; r < c.before.size(); ++r) {
      // Each section is row-major with 6 controls per row, so row r of control 4 is word r * 6 +
      // 4. Value0 and value1 start at bytes 384 and 768.
      const std::size_t i = r * 6 + 4;  // control 4
      storeBE32(bytes.data() + 4 * i, static_cast<uint32_t>(c.before[r]));
      // Each row gets distinct values so that a move without its values would show.
      float v0 = 0.1f * static_cast<float>(r), v1 = 1.0f - v0;
      uint32_t bits;
      std::memcpy(&bits, &v0, 4);
      storeBE32(bytes.data() + 384 + 4 * i, bits);
      std::memcpy(&bits, &v1, 4);
      storeBE32(bytes.data() + 768 + 4 * i, bits);
    }
    ASSERT_TRUE(loadFrom(u, bytes, kFormatVersion));
    u.compact();
    EXPECT_EQ(c.after, targetsOf(u, 4, static_cast<int>(c.after.size())));
    // Each moved row still carries the values it had.
    for (std::size_t r = 0; r < c.after.size(); ++r) {
      if (c.after[r] == E) continue;
      // The targets in each case are unique, so matching a target finds the row it came from.
      std::size_t from = 0;
      while (c.before[from] != c.after[r]) ++from;
      EXPECT_FLOAT_EQ(0.1f * static_cast<float>(from), u.getValue0(static_cast<int>(r), 4));
      EXPECT_FLOAT_EQ(1.0f - 0.1f * static_cast<float>(from), u.getValue1(static_cast<int>(r), 4));
    }
    // Control 0 was never filled and must still be empty after compacting control 4.
    EXPECT_EQ(std::vector<int>(16, E), targetsOf(u, 0, 16)) << "other controls untouched";
  }
}

TEST(UserAssignBlock, ClearControlEmptiesRowsAndKeepsValues) {
  UserAssignBlock u("User Assign", "User");
  u.addAssignment(1, ParamId::fromIndex(9));
  u.addAssignment(1, ParamId::fromIndex(10));
  u.addAssignment(2, ParamId::fromIndex(11));
  // Row 1 of control 1 holds 0.5; clearControl must keep it.
  u.setValue1(1, 1, 0.5f);
  u.clearControl(1);
  // Controls 6 and -1 are out of range and are ignored.
  u.clearControl(6);
  u.clearControl(-1);
  EXPECT_EQ(std::vector<int>(16, -1), targetsOf(u, 1, 16));
  EXPECT_FLOAT_EQ(0.5f, u.getValue1(1, 1));
  EXPECT_EQ(11, u.getTarget(0, 2).index());
}

TEST(UserAssignBlock, ShortFormBeforeVersion15FillsRowZeroOnly) {
  // The short form holds 6 targets, then 6 first values, then 6 second values, 24 bytes each.
  std::vector<uint8_t> bytes(72);
  for (int c = 0; c < 6; ++c) {
    storeBE32(bytes.data() + 4 * c, static_cast<uint32_t>(20 + c));
    const float v0 = 0.25f, v1 = 0.75f;
    uint32_t bits;
    std::memcpy(&bits, &v0, 4);
    storeBE32(bytes.data() + 24 + 4 * c, bits);
    std::memcpy(&bits, &v1, 4);
    storeBE32(bytes.data() + 48 + 4 * c, bits);
  }
  for (int version : {14, 1, 0, -1}) {
    UserAssignBlock u("User Assign", "User");
    // Filling all 16 rows of control 0 with 0.9 makes it visible that loading resets rows 1 to 15.
    for (int r = 0; r < 16; ++r) {
      u.addAssignment(0, ParamId::fromIndex(100 + r));
      u.setValue0(r, 0, 0.9f);
    }
    ASSERT_TRUE(loadFrom(u, bytes, version)) << version;
    for (int c = 0; c < 6; ++c) {
      EXPECT_EQ(20 + c, u.getTarget(0, c).index());
      EXPECT_FLOAT_EQ(0.25f, u.getValue0(0, c));
      EXPECT_FLOAT_EQ(0.75f, u.getValue1(0, c));
      // Rows 1 to 15 go back to empty with values 0 and 1.
      for (int r = 1; r < 16; ++r) {
        EXPECT_EQ(-1, u.getTarget(r, c).index());
        EXPECT_FLOAT_EQ(0.0f, u.getValue0(r, c));
        EXPECT_FLOAT_EQ(1.0f, u.getValue1(r, c));
      }
    }
  }
}

TEST(UserAssignBlock, LoadRefusesBadTargetsAndNonFiniteValues) {
  struct Case {
    int32_t target;
    uint32_t value0Bits;
    int32_t loadedTarget;
    float loadedValue0;
  } cases[] = {
      {5, 0x3F000000u, 5, 0.5f},     {207, 0x3F000000u, -1, 0.5f}, {202, 0x3F000000u, -1, 0.5f},
      {201, 0x3F000000u, 201, 0.5f}, {208, 0x3F000000u, -1, 0.5f}, {-7, 0x3F000000u, -1, 0.5f},
      {3, 0x7FC00000u, 3, 0.0f},     {3, 0x7F800000u, 3, 0.0f},    {3, 0xFF800000u, 3, 0.0f},
      {3, 0xC0000000u, 3, -2.0f},
  };
  for (const Case& c : cases) {
    UserAssignBlock u("User Assign", "User");
    std::vector<uint8_t> bytes = savedBytes(u);
    // Word 7 is row 1, control 1 (1 * 6 + 1). The NaN second value must come back as the default
    // 1.0.
    storeBE32(bytes.data() + 4 * 7, static_cast<uint32_t>(c.target));  // row 1, control 1
    storeBE32(bytes.data() + 384 + 4 * 7, c.value0Bits);
    storeBE32(bytes.data() + 768 + 4 * 7, 0x7FC00000u);
    ASSERT_TRUE(loadFrom(u, bytes, kFormatVersion));
    EXPECT_EQ(c.loadedTarget, u.getTarget(1, 1).index()) << c.target;
    EXPECT_FLOAT_EQ(c.loadedValue0, u.getValue0(1, 1)) << std::hex << c.value0Bits;
    EXPECT_FLOAT_EQ(1.0f, u.getValue1(1, 1));
  }
}

// ---- Fixed pitch

TEST(FixedPitchBlock, SetFrequencyClampsAndDerivesTheNote) {
  // setFrequency clamps to [0.01, 9999.99] and turns NaN into 440. The note is derived from the
  // kept frequency and truncated toward zero, so one octave adds 12: 440 gives 68 and 880 gives
  // 80. The default note of 69 is not derived this way.
  struct Case {
    float hz;
    float stored;
    int note;
  } cases[] = {
      {440.0f, 440.0f, 68},  // exact A lands one below
      {880.0f, 880.0f, 80},     {13.75f, 13.75f, 8},       {466.17f, 466.17f, 70},
      {261.63f, 261.63f, 60},   {0.0f, 0.01f, -116},  // truncated toward zero
      {-50.0f, 0.01f, -116},    {10000.0f, 9999.99f, 123}, {INFINITY, 9999.99f, 123},
      {-INFINITY, 0.01f, -116}, {NAN, 440.0f, 68},
  };
  for (const Case& c : cases) {
    FixedPitchBlock f("Fixed Pitchs", "Fixed");
    EXPECT_EQ(69, f.getNote(3));
    f.setFrequency(3, c.hz);
    EXPECT_EQ(c.stored, f.getFrequency(3)) << c.hz;
    EXPECT_EQ(c.note, f.getNote(3)) << c.hz;
    EXPECT_EQ(69, f.getNote(2)) << "other oscillators untouched";
  }
  FixedPitchBlock f("Fixed Pitchs", "Fixed");
  // Oscillator indexes 6 and -1 are ignored. Oscillator 6 reads as 440 and not enabled.
  f.setFrequency(6, 100.0f);
  f.setFrequency(-1, 100.0f);
  f.setEnabled(6, 1);
  EXPECT_EQ(440.0f, f.getFrequency(6));
  EXPECT_FALSE(f.isEnabled(6));
}

TEST(FixedPitchBlock, LoadDerivesNotesFromStoredFrequencies) {
  struct Case {
    uint32_t bits;
    float frequency;  // as kept
    int note;
  } cases[] = {
      {0x43DC0000u, 440.0f, 68},          // 440
      {0x44DC0000u, 1760.0f, 92},         // 1760
      {0x00000000u, 0.0f, -116},          // kept, note from the clamped 0.01
      {0x7F7FFFFFu, 3.4028235e38f, 123},  // kept, note from the clamped 9999.99
      {0x7FC00000u, 440.0f, 68},          // NaN: default
      {0xFF800000u, 440.0f, 68},          // -inf: default
  };
  for (const Case& c : cases) {
    // Six enabled words followed by six frequency words. Oscillator 4's frequency is at byte 24 +
    // 16, read as version 9.
    std::vector<uint8_t> bytes(48, 0);
    storeBE32(bytes.data() + 4 * 4, 0xFFFFFFFFu);  // any non-zero flag is "enabled"
    storeBE32(bytes.data() + 24 + 4 * 4, c.bits);
    FixedPitchBlock f("Fixed Pitchs", "Fixed");
    ASSERT_TRUE(loadFrom(f, bytes, 9));
    EXPECT_TRUE(f.isEnabled(4));
    // The enabled word is kept as it was stored, -1 here, while isEnabled reports any non-zero
    // value as on.
    EXPECT_EQ(-1, f.getEnabled(4));
    EXPECT_FALSE(f.isEnabled(0));
    EXPECT_EQ(c.frequency, f.getFrequency(4)) << std::hex << c.bits;
    EXPECT_EQ(c.note, f.getNote(4)) << std::hex << c.bits;
  }
}

TEST(FixedPitchBlock, CopyCarriesTheNote) {
  FixedPitchBlock a("Fixed Pitchs", "Fixed"), b("Fixed Pitchs", "Fixed");
  a.setFrequency(0, 110.0f);
  // assign copies the derived note along with the frequency: 110 Hz is two octaves below 440, so
  // 68 - 24 gives 44.
  b.assign(a);
  EXPECT_EQ(a.getNote(0), b.getNote(0));
  EXPECT_EQ(44, b.getNote(0));
}

}  // namespace
}  // namespace morvo
