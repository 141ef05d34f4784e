/*
 * Tests ProgramBank, which holds 64 named programs and a bank name, and which sizes, saves and
 * loads them through ChunkWriter and ChunkReader at a given format version. The helper saved()
 * writes a bank into a buffer sized by getSize, so every test that uses it also checks that save
 * and getSize agree. minimalBank() builds bank bytes by hand, so loading can be checked against a
 * layout that save did not produce. The tests cover default names, size arithmetic, round trips,
 * the version-18 bank name, truncated input, name length limits and program reset.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "patch/ParameterTable.h"
#include "patch/ProgramBank.h"

namespace morvo {
namespace {

std::vector<uint8_t> saved(const ProgramBank& bank) {
  // The buffer is sized for the current version only, so save must write exactly that many bytes;
  // the next check fails if getSize and save disagree.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(bank.getSize(kFormatVersion)));
  ChunkWriter w(bytes.data(), bytes.size());
  EXPECT_TRUE(bank.save(w));
  EXPECT_EQ(bytes.size(), w.offset());
  return bytes;
}

// 64 patches that hold only name, parameters and the end marker (valid at any version),
// followed by `tail`.
std::vector<uint8_t> minimalBank(const std::vector<uint8_t>& tail) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < kNumPrograms; ++i) {
    char name[25] = {};
    // Names run from "p0" to "p63" and are zero-padded to the 25-byte field, terminator slot
    // included.
    std::snprintf(name, sizeof name, "p%d", i);
    bytes.insert(bytes.end(), name, name + sizeof name);
    for (int k = 0; k < kNumParameters; ++k) {
      const uint8_t half[4] = {0x3F, 0x00, 0x00, 0x00};  // 0.5
      bytes.insert(bytes.end(), half, half + 4);
    }
    // Four 0xFF bytes close each patch and follow straight after its parameters.
    bytes.insert(bytes.end(), 4, 0xFF);
  }
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

TEST(ProgramBank, NewBankNamesItsPrograms) {
  ProgramBank bank;
  EXPECT_STREQ("", bank.getName());
  EXPECT_STREQ("program 00", bank.getProgram(0)->getName());
  EXPECT_STREQ("program 05", bank.getProgram(5)->getName());
  EXPECT_STREQ("program 63", bank.getProgram(63)->getName());
  // Indices outside 0..kNumPrograms-1 give nullptr rather than a program.
  EXPECT_EQ(nullptr, bank.getProgram(-1));
  EXPECT_EQ(nullptr, bank.getProgram(kNumPrograms));
  // Bytes behind a name are zero, so stored banks do not depend on earlier names.
  const std::vector<uint8_t> bytes = saved(bank);
  EXPECT_EQ(0, std::memcmp(bytes.data(), "program 00\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 25));
}

TEST(ProgramBank, SizesFollowTheLayout) {
  ProgramBank bank;
  // The layout is 64 fixed-size programs followed by a 24-byte bank name.
  EXPECT_EQ(64 * 18688 + 24, bank.getSize(21));
  // User labels store 12 bytes below version 18, and the bank name appears at 18.
  EXPECT_EQ(4632, bank.getSize(18) - bank.getSize(17));
  // The bank's maximum size follows the same rule: 64 program maxima, plus the name from version
  // 18 on.
  EXPECT_EQ(64 * bank.getProgram(0)->getMaxSize(21) + 24, bank.getMaxSize(21));
  EXPECT_EQ(64 * bank.getProgram(0)->getMaxSize(17), bank.getMaxSize(17));
}

TEST(ProgramBank, RoundTripsAtTheCurrentVersion) {
  ProgramBank bank;
  bank.setName("My Bank");
  bank.setProgramName(63, "Last One");
  bank.getProgram(63)->setParameter(param("MainLevel"), 0.8f);
  const std::vector<uint8_t> bytes = saved(bank);

  ProgramBank copy;
  ChunkReader r(bytes.data(), bytes.size());
  ASSERT_TRUE(copy.load(r, kFormatVersion));
  EXPECT_TRUE(r.atEnd());
  EXPECT_STREQ("My Bank", copy.getName());
  EXPECT_STREQ("Last One", copy.getProgram(63)->getName());
  EXPECT_EQ(0.8f, copy.getProgram(63)->getParameter(param("MainLevel")));
  // Saving the loaded copy reproduces the original bytes, so load keeps everything save writes.
  EXPECT_EQ(bytes, saved(copy));
}

TEST(ProgramBank, NameIsStoredFromVersion18) {
  const std::vector<uint8_t> name = {'O', 'l', 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> bytes = minimalBank(name);
  {
    ProgramBank bank;
    bank.setName("previous");
    ChunkReader r(bytes.data(), bytes.size());
    // Below version 18 the trailing 24 bytes are not read, and the name set before loading is
    // cleared.
    ASSERT_TRUE(bank.load(r, 17));
    EXPECT_STREQ("", bank.getName());
    EXPECT_EQ(bytes.size() - 24, r.offset());
    EXPECT_STREQ("p63", bank.getProgram(63)->getName());
  }
  {
    ProgramBank bank;
    ChunkReader r(bytes.data(), bytes.size());
    ASSERT_TRUE(bank.load(r, 18));
    EXPECT_STREQ("Old", bank.getName());
    EXPECT_TRUE(r.atEnd());
  }
  {  // A name without a terminator is cut at its field and stored back as it came.
    const std::vector<uint8_t> full = minimalBank(std::vector<uint8_t>(24, 'Z'));
    ProgramBank bank;
    ChunkReader r(full.data(), full.size());
    ASSERT_TRUE(bank.load(r, 21));
    EXPECT_EQ(std::string(24, 'Z'), bank.getName());
    const std::vector<uint8_t> again = saved(bank);
    EXPECT_EQ(std::vector<uint8_t>(24, 'Z'), std::vector<uint8_t>(again.end() - 24, again.end()));
  }
  {  // Truncated: refused, at the name and inside the patches.
    // The cuts fall one byte short of the bank name, one byte short of the last patch's end
    // marker, and at 100 bytes, inside the first patch's parameters (25 name bytes plus 75).
    for (std::size_t cut : {bytes.size() - 1, bytes.size() - 24 - 1, std::size_t{100}}) {
      ProgramBank bank;
      ChunkReader r(bytes.data(), cut);
      EXPECT_FALSE(bank.load(r, 21)) << cut;
    }
  }
}

TEST(ProgramBank, NamesAreBoundedAndResetRestoresDefaults) {
  ProgramBank bank;
  bank.setName("abcdefghijklmnopqrstuvwxyz1234");  // 30 characters
  // setName keeps at most 23 characters, while a loaded name may fill all 24 bytes.
  EXPECT_EQ(std::string("abcdefghijklmnopqrstuvw"), bank.getName());
  bank.setProgramName(2, "a program name over twenty-four");
  // Program names are cut to 24 characters.
  EXPECT_EQ(std::string("a program name over twen"), bank.getProgram(2)->getName());
  // Out-of-range program indices are ignored.
  bank.setProgramName(64, "ignored");
  bank.setProgramName(-1, "ignored");

  bank.getProgram(2)->setParameter(param("Voices"), 0.0f);
  bank.resetProgram(2);
  // A reset program's name is "Default" padded with spaces to 24 characters.
  EXPECT_STREQ("Default                 ", bank.getProgram(2)->getName());
  EXPECT_EQ(parameterInfo(param("Voices")).defaultValue, bank.getProgram(2)->getParameter(param("Voices")));
  // An out-of-range reset does nothing.
  bank.resetProgram(99);
}

}  // namespace
}  // namespace morvo
