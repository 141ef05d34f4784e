/*
 * Tests the patch text format through fileCommands. writePatchText saves the current program as
 * readable lines, readPatchText reads such a file into a chosen program, and exportPatchText and
 * importPatchText wrap both in file dialogs. scramble fills a program with seeded values unlike
 * the defaults, storedForm turns a block into its saved bytes, and expectSamePatch compares two
 * programs by name, by parameters and by those bytes. Each test gets its own temporary folder from
 * the fixture, whose boxes collects message boxes; tests clear it before the calls they check.
 * Damaged files are made by splicing strings, so each case names exactly which blocks must keep
 * their old content.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/MyVsti.h"
#include "engine/effects/Effect.h"
#include "engine/voice/Filter.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/AmSourcesBlock.h"
#include "patch/blocks/Envelope.h"
#include "patch/blocks/FixedPitchBlock.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/TuningScaleBlock.h"
#include "patch/blocks/UserAssignBlock.h"
#include "platform/os/FileSelect.h"
#include "platform/os/RegistryConfig.h"
#include "tests/core/CallbackTestFixture.h"

namespace morvo {
namespace {

namespace fs = std::filesystem;

// Sized by getSize for the current format version and filled by save, so two blocks compare equal
// exactly when their saved bytes do.
std::vector<uint8_t> storedForm(const PatchBlock& block) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(block.getSize(kFormatVersion)));
  ChunkWriter w(bytes.data(), bytes.size());
  block.save(w);
  return bytes;
}

// text with [at, at + length) replaced (built anew: GCC warns falsely about replace in place).
std::string spliced(const std::string& text, std::size_t at, std::size_t length, const std::string& with) {
  return text.substr(0, at) + with + text.substr(at + length);
}

// Bytes are taken as they are, so CR characters and a missing final newline stay visible to the
// tests.
std::string slurp(const fs::path& p) {
  const auto bytes = test::readFile(p);
  return {bytes.begin(), bytes.end()};
}

// A program unlike the default in every block and parameter, the same for the same seed.
void scramble(Patch& patch, unsigned seed) {
  // A fixed seed gives the same sequence, so two calls with one seed build equal programs.
  std::mt19937 rng(seed);
  auto unit = [&] { return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng); };
  // Modulo gives 0..n−1; text draws from the 95 printable ASCII characters, space to tilde.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto text = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(' ' + pick(95)));
    return s;
  };
  // The name is "P", the seed, a blank and 20 random characters, so names differ from seed to
  // seed.
  std::string name = std::to_string(seed);
  name.insert(name.begin(), 'P');
  name += ' ';
  name += text(20);
  patch.setName(name.c_str());
  // Every parameter gets a value in [0, 1).
  for (ParamId i : allParameters()) patch.setParameter(i, unit());
  for (BlockId b : allBlocks()) {
    PatchBlock* block = patch.getBlock(b);
    // The casts are tried in order and the first match wins, so each block is changed by one
    // branch only; a block matching none keeps its default.
    if (auto* env = dynamic_cast<Envelope*>(block)) {
      // Between 0 and 5 points are inserted at random times within the envelope's total time.
      for (int k = pick(6); k > 0; --k) env->insertPoint(unit() * env->getTotalTime(), unit());
      env->setCurve(0, unit());
      env->setLoop(1, pick(3));
      env->setTempoSync(pick(2));
      env->setTempo(60.0f + 100.0f * unit());
      env->setLevel(unit());
      env->setVelocityFactor(0, unit());
    } else if (auto* curve = dynamic_cast<BreakpointCurve*>(block)) {
      for (int k = pick(4); k > 0; --k) curve->insertPoint(unit() * curve->getTotalTime(), unit());
      curve->setCurve(0, unit());
      curve->setEnabled(pick(2));
    } else if (auto* shape = dynamic_cast<ShapeIdBlock*>(block)) {
      // One of six user shape names, with the shape disabled at random.
      shape->setString(("User-Defined\\User" + std::to_string(1 + pick(6))).c_str());
      shape->setDisabled(pick(2) == 1);
    } else if (auto* mask = dynamic_cast<FlagMaskBlock*>(block)) {
      for (int i = 0; i < mask->getCount(); ++i)
        mask->setParameterEnabled(mask->getFirst() + i, pick(2) == 1);
    } else if (auto* scale = dynamic_cast<TuningScaleBlock*>(block)) {
      scale->setString(text(40).c_str());
      scale->setBaseFrequency(8.0f + unit());
      for (int i = 0; i < TuningScaleBlock::kNotes; ++i) scale->getCents()[i] += unit() * 50.0f;
    } else if (auto* label = dynamic_cast<StringBlock*>(block)) {
      // The length is random, from 0 up to the block's capacity inclusive.
      label->setString(text(pick(label->getCapacity() + 1)).c_str());
    } else if (auto* fx = dynamic_cast<EffectTypeBlock*>(block)) {
      // Effect and filter blocks get ids from their tables; both are tried before IntBlock, which
      // takes any 32-bit pattern.
      fx->setValue(effectTypeTable[pick(kEffectTypeCount)].id);
    } else if (auto* filter = dynamic_cast<FilterModeBlock*>(block)) {
      filter->setValue(filterTypeTable[pick(kFilterTypeCount)].id);
    } else if (auto* number = dynamic_cast<IntBlock*>(block)) {
      number->setValue(static_cast<int32_t>(rng()));
    } else if (auto* am = dynamic_cast<AmSourcesBlock*>(block)) {
      am->addSource(pick(6));
    } else if (auto* assign = dynamic_cast<UserAssignBlock*>(block)) {
      // Each of the six controls gets one target among the ten parameters starting at Coarse1.
      for (int c = 0; c < 6; ++c) assign->addAssignment(c, param("Coarse1") + pick(10));
      assign->setValue1(0, 2, unit());
    } else if (auto* add = dynamic_cast<AdditiveBlock*>(block)) {
      // Harmonics are visited with random strides of 1 to 8.
      for (int h = 0; h < 64; h += 1 + pick(8)) add->setAmplitude(h, unit());
      add->setPhase(pick(64), unit());
    } else if (auto* fixed = dynamic_cast<FixedPitchBlock*>(block)) {
      fixed->setFrequency(pick(6), 20.0f + 2000.0f * unit());
    }
  }
}

// Names and blocks byte for byte; parameters to the six decimals the text keeps.
void expectSamePatch(const Patch& expected, const Patch& actual, const std::string& where) {
  EXPECT_STREQ(expected.getName(), actual.getName()) << where;
  // Six decimals round by at most 5e-7, within the 6e-7 allowed; for example, 0.1234567 is written
  // as 0.123457, 3e-7 off.
  for (ParamId i : allParameters())
    EXPECT_NEAR(expected.getParameter(i), actual.getParameter(i), 6e-7)
        << where << " parameter " << i.index();
  for (BlockId b : allBlocks())
    EXPECT_EQ(storedForm(*expected.getBlock(b)), storedForm(*actual.getBlock(b)))
        << where << " block " << b.number();
}

class PatchTextTest : public test::CallbackTest {
 protected:
  void SetUp() override {
    CallbackTest::SetUp();
    // A fresh folder for each test, so files from one test never feed another.
    dir = test::makeTempDir("patchtext");
  }
  std::unique_ptr<MyVsti> makeSynth() {
    auto s = std::make_unique<MyVsti>(test::quietHost);
    boxes.clear();  // the missing autosave of a new install folder
    return s;
  }
  // Path of a file in this test's folder, as the string the file commands take.
  std::string file(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

TEST_F(PatchTextTest, TheTextIsReadableLinesInTheCLocale) {
  auto s = makeSynth();
  // A line break in the name checks how the writer handles it.
  s->getEditPatch().setName("Bright\nPad");
  s->setParameter(param("Coarse1"), 0.375f);
  dynamic_cast<AuthorBlock&>(*s->getEditPatch().getBlock(block("PATCH_AUTHOR"))).setString("Jo");
  bool comma = false;
  {
    // The file is written while a locale with a decimal comma is active, if one exists; values
    // must still use a point, as the search for 0.375000 checks.
    test::DecimalCommaLocale locale;
    comma = locale.active();
    ASSERT_TRUE(s->fileCommands().writePatchText(file("a.txt").c_str()));
  }
  const std::string text = slurp(dir / "a.txt");
  // A line break inside the name would shift every later line: it is written as a blank.
  EXPECT_EQ(0u, text.find("Synth Id/Version: 1297503284/21\nBright Pad\n"));
  // A parameter pair is its label line, then "index:value" with six decimals.
  EXPECT_NE(std::string::npos, text.find("\nCoarse1\n2:0.375000\n"));
  // A block pair is its label, then "M<number>:<size>", then its bytes in hex, each preceded by a
  // blank.
  EXPECT_NE(std::string::npos, text.find("\nOsc1 Level\nM0:192\n 00 00 00 05 00 00 00 80"));
  // A text block is written as its text, not in hex.
  EXPECT_NE(std::string::npos, text.find("\nPatch Author\nM162:32\nJo\n"));
  EXPECT_EQ(std::string::npos, text.find('\r'));
  EXPECT_EQ('\n', text.back());
  // The export stored the edit patch into the current program first.
  EXPECT_STREQ("Bright\nPad", s->getBank().getProgram(0)->getName());
  // Not a failure: the message only tells that the comma case could not be tried here.
  if (!comma) std::printf("no locale with a decimal comma here: only the C locale was tried\n");
}

TEST_F(PatchTextTest, AWholeBankTravelsAsTextIntoAFreshInstance) {
  auto a = makeSynth();
  // Seeds 1000 + p give each program different content.
  for (int p = 0; p < kNumPrograms; ++p)
    scramble(*a->getBank().getProgram(p), 1000u + static_cast<unsigned>(p));
  for (int p = 0; p < kNumPrograms; ++p) {
    // Each program is made current before its export, since the export writes the current program.
    a->setProgram(p);
    ASSERT_TRUE(a->fileCommands().writePatchText(
        file(std::string("p").append(std::to_string(p)).append(".txt")).c_str()))
        << p;
  }
  auto b = makeSynth();
  // Read back in reverse order into the matching slots, so the target comes from the argument and
  // not from the order of reading.
  for (int p = kNumPrograms - 1; p >= 0; --p)
    ASSERT_TRUE(b->fileCommands().readPatchText(
        file(std::string("p").append(std::to_string(p)).append(".txt")).c_str(), p))
        << p;
  for (int p = 0; p < kNumPrograms; ++p)
    expectSamePatch(*a->getBank().getProgram(p), *b->getBank().getProgram(p), "program " + std::to_string(p));
  // Program 0 is the current one: it is playing what was imported.
  expectSamePatch(*b->getBank().getProgram(0), b->getEditPatch(), "edit patch");
  // The import also rebuilt the running effect with the imported type.
  EXPECT_EQ(dynamic_cast<IntBlock&>(*b->getEditPatch().getBlock(block("FX1_TYPE"))).value(),
            b->engine().effect(0)->typeId());
}

// Damaged lines are refused one block or value at a time; the rest of the file reads in step.
TEST_F(PatchTextTest, DamagedBlocksKeepTheirContentAndTheRestStillReads) {
  auto s = makeSynth();
  // Seed 7 gives the written file, and seed 8 gives the content the program holds before each
  // read.
  scramble(s->getEditPatch(), 7);
  ASSERT_TRUE(s->fileCommands().writePatchText(file("good.txt").c_str()));
  const std::string good = slurp(dir / "good.txt");
  // Program 5 holds something else: each case is read into it afresh.
  constexpr int kProgram = 5;
  Patch old;
  scramble(old, 8);
  Patch expected;
  {
    // A clean read of the undamaged file gives the reference that every damaged case compares
    // with.
    s->getBank().getProgram(kProgram)->assign(old);
    ASSERT_TRUE(s->fileCommands().readPatchText(file("good.txt").c_str(), kProgram));
    expected.assign(*s->getBank().getProgram(kProgram));
  }
  // Program 0 received the edit patch when it was exported, so a clean import must match it.
  expectSamePatch(*s->getBank().getProgram(0), expected, "clean import");

  // The line after a block's header, and the text of that block up to the next label.
  auto headerAt = [&](int block) {
    const std::string key = "\nM" + std::to_string(block) + ":";
    return good.find(key) + 1;
  };
  auto replaceHeader = [&](const std::string& text, int block, const std::string& header) {
    const std::size_t at = text.find("\nM" + std::to_string(block) + ":") + 1;
    // The whole header line, up to but not including its newline, is replaced.
    return spliced(text, at, text.find('\n', at) - at, header);
  };
  auto replaceFirstBytes = [&](const std::string& text, int block, const std::string& bytes) {
    const std::size_t at = text.find('\n', text.find("\nM" + std::to_string(block) + ":") + 1) + 1;
    // Overwrites the first bytes of the block's hex text; " 00 00 00 09" is 12 characters, four
    // bytes.
    return spliced(text, at, bytes.size(), bytes);
  };
  struct Case {
    std::string what;
    std::string text;
    std::vector<int> keptBlocks;  // blocks that keep the program's old content
  };
  // Each case damages one block and names it in keptBlocks; every other block must still read as
  // in the clean import.
  std::vector<Case> cases = {
      {"size too small for the scale", replaceHeader(good, 145, "M145:4"), {145}},
      {"negative size", replaceHeader(good, 0, "M0:-5"), {0}},
      {"huge size", replaceHeader(good, 145, "M145:2147483647"), {145}},
      {"size beyond 32 bits", replaceHeader(good, 145, "M145:99999999999999"), {145}},
      {"size of a text past its longest", replaceHeader(good, 162, "M162:33"), {162}},
      {"curve count beyond capacity", replaceFirstBytes(good, 18, " 00 00 00 09"), {18}},
      {"curve count 0", replaceFirstBytes(good, 19, " 00 00 00 00"), {19}},
      {"envelope count beyond capacity", replaceFirstBytes(good, 6, " 00 00 00 81"), {6}},
      {"negative envelope count", replaceFirstBytes(good, 7, " FF FF FF FF"), {7}},
  };
  // An unknown block with its hex text is passed over without losing step.
  {
    std::string hex;
    // 70 bytes with a line break after every 32nd give lines of 32, 32 and 6 bytes.
    for (int i = 0; i < 70; ++i) hex.append(i % 32 == 31 ? " 7E\n" : " 7E");
    // Searching back from two characters before block 200's header skips the newline that ends its
    // label, so this finds where the label line starts.
    const std::size_t label = good.rfind('\n', headerAt(200) - 2) + 1;
    cases.push_back({"unknown block", spliced(good, label, 0, "Future Block\nM300:70\n" + hex + "\n"), {}});
  }
  // The file ends inside the text of the last block.
  cases.push_back({"cut inside the last block", good.substr(0, good.size() - 40), {224}});
  for (const Case& c : cases) {
    // Program 5 is reset to the old content before each case, so kept blocks can be told from read
    // ones.
    s->getBank().getProgram(kProgram)->assign(old);
    test::writeFile(dir / "damaged.txt", c.text);
    boxes.clear();
    // Damage is neither fatal nor reported: the read succeeds and no message box appears.
    ASSERT_TRUE(s->fileCommands().readPatchText(file("damaged.txt").c_str(), kProgram)) << c.what;
    EXPECT_TRUE(boxes.entries().empty()) << c.what;
    const Patch& got = *s->getBank().getProgram(kProgram);
    for (BlockId b : allBlocks()) {
      const bool kept = std::find(c.keptBlocks.begin(), c.keptBlocks.end(), b.number()) != c.keptBlocks.end();
      EXPECT_EQ(storedForm(*(kept ? old : expected).getBlock(b)), storedForm(*got.getBlock(b)))
          << c.what << ": block " << b.number();
    }
    // Name and parameters come from undamaged lines of the same text, so they must equal the clean
    // import exactly.
    EXPECT_STREQ(expected.getName(), got.getName()) << c.what;
    for (ParamId i : allParameters()) EXPECT_EQ(expected.getParameter(i), got.getParameter(i)) << c.what;
  }

  // Cut at the end of each pair: what was before it is read, the rest keeps the old content.
  for (int block : {0, 100, 223}) {
    // end is the newline before the next block's header, and going back from it finds where that
    // block's label starts, so the cut keeps this block's pair whole and drops everything after.
    const std::size_t end = good.find("\nM" + std::to_string(block + 1) + ":");
    const std::size_t labelStart = good.rfind('\n', end - 1) + 1;
    s->getBank().getProgram(kProgram)->assign(old);
    test::writeFile(dir / "cut.txt", good.substr(0, labelStart));
    ASSERT_TRUE(s->fileCommands().readPatchText(file("cut.txt").c_str(), kProgram));
    const Patch& got = *s->getBank().getProgram(kProgram);
    for (BlockId b : allBlocks())
      EXPECT_EQ(storedForm(*(b.number() <= block ? expected : old).getBlock(b)), storedForm(*got.getBlock(b)))
          << "cut after " << block << ": block " << b.number();
  }
  // A file that ends after its header keeps the program as it was.
  s->getBank().getProgram(kProgram)->assign(old);
  const std::vector<uint8_t> before = storedForm(*old.getBlock(block("OSC1_ENV")));
  // A file with only the header still succeeds and leaves the whole program as it was.
  test::writeFile(dir / "header.txt", std::string("Synth Id/Version: 1297503284/21\n"));
  ASSERT_TRUE(s->fileCommands().readPatchText(file("header.txt").c_str(), kProgram));
  expectSamePatch(old, *s->getBank().getProgram(kProgram), "header only");
  // An empty or missing file is not read at all.
  test::writeFile(dir / "empty.txt", std::string());
  // An empty file reads as an error and a missing one fails to open; each shows one message box
  // naming the file.
  EXPECT_FALSE(s->fileCommands().readPatchText(file("empty.txt").c_str(), kProgram));
  EXPECT_FALSE(s->fileCommands().readPatchText(file("missing.txt").c_str(), kProgram));
  ASSERT_EQ(2u, boxes.entries().size());
  EXPECT_EQ("Error reading file\n" + file("empty.txt"), boxes.entries()[0].text);
  EXPECT_EQ("Error opening file\n" + file("missing.txt"), boxes.entries()[1].text);
  // Neither failure touches the program.
  expectSamePatch(old, *s->getBank().getProgram(kProgram), "unreadable");
}

TEST_F(PatchTextTest, ValuesAreLimitedLineEndsAndLocalesDoNotMatter) {
  auto s = makeSynth();
  scramble(s->getEditPatch(), 11);
  ASSERT_TRUE(s->fileCommands().writePatchText(file("good.txt").c_str()));
  std::string good = slurp(dir / "good.txt");
  Patch expected;
  // Read into program 9 so that expected holds exactly what a clean read gives, six-decimal
  // rounding included.
  ASSERT_TRUE(s->fileCommands().readPatchText(file("good.txt").c_str(), 9));
  expected.assign(*s->getBank().getProgram(9));

  // Windows line ends, read under a locale with a decimal comma.
  std::string crlf;
  // Every LF becomes CR LF.
  for (char c : good) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  test::writeFile(dir / "crlf.txt", crlf);
  // Program 9 is reset first, so only a working read can bring back the expected content.
  s->getBank().resetProgram(9);
  bool comma = false;
  {
    test::DecimalCommaLocale locale;
    comma = locale.active();
    ASSERT_TRUE(s->fileCommands().readPatchText(file("crlf.txt").c_str(), 9));
  }
  expectSamePatch(expected, *s->getBank().getProgram(9), comma ? "CRLF, decimal comma" : "CRLF");

  // Values from outside 0..1, not-a-number, unknown type ids, a last line without its break.
  std::string wild = good;
  auto valueLine = [&](int index) {
    const std::string key = std::string("\n").append(std::to_string(index)).append(":");
    // Returns where the "index:value" line starts and its length without the newline.
    const std::size_t at = wild.find(key) + 1;
    return std::make_pair(at, wild.find('\n', at) - at);
  };
  // Worked: indexes 5 to 8 are Coarse4, Coarse5, Coarse6 and Fine1. NaN gives Coarse4 its default,
  // −3 is limited to 0, and 1e9 and inf are limited to 1.
  for (auto [index, value] :
       std::vector<std::pair<int, std::string>>{{5, "nan"}, {6, "-3"}, {7, "1e9"}, {8, "inf"}}) {
    const auto [at, length] = valueLine(index);
    wild = spliced(wild, at, length, std::to_string(index) + ":" + value);
  }
  // The first four bytes of block 140's hex text become an effect id not in the table, which reads
  // back as 0 in FX1_TYPE.
  const std::size_t fx = wild.find('\n', wild.find("\nM140:") + 1) + 1;
  wild = spliced(wild, fx, 12, " 00 00 30 39");
  // Block 135 likewise gets a value no filter type has, and it reads back as 0 in FLT2_MODE.
  const std::size_t filter = wild.find('\n', wild.find("\nM135:") + 1) + 1;
  wild = spliced(wild, filter, 12, " 7F FF FF FF");
  wild += "Voices\n0:0.25";  // a last pair without a line break still counts
  test::writeFile(dir / "wild.txt", wild);
  ASSERT_TRUE(s->fileCommands().readPatchText(file("wild.txt").c_str(), 9));
  const Patch& got = *s->getBank().getProgram(9);
  EXPECT_EQ(parameterInfo(param("Coarse4")).defaultValue, got.getParameter(param("Coarse4")));
  EXPECT_EQ(0.0f, got.getParameter(param("Coarse5")));
  EXPECT_EQ(1.0f, got.getParameter(param("Coarse6")));
  EXPECT_EQ(1.0f, got.getParameter(param("Fine1")));
  // The unterminated Voices pair at the end sets 0.25.
  EXPECT_EQ(0.25f, got.getParameter(param("Voices")));
  EXPECT_EQ(0, dynamic_cast<const IntBlock&>(*got.getBlock(block("FX1_TYPE"))).value());
  EXPECT_EQ(0, dynamic_cast<const IntBlock&>(*got.getBlock(block("FLT2_MODE"))).value());
}

TEST_F(PatchTextTest, AnOlderVersionIsUpgradedAndTheCurrentProgramApplied) {
  auto s = makeSynth();
  s->setProgram(4);
  test::writeFile(dir / "v9.txt",
                  std::string("Synth Id/Version: 1297503284/9\r\nOld One\r\nPhaseEnvMod1\r\n20:0.25\r\n"));
  ASSERT_TRUE(s->fileCommands().readPatchText(file("v9.txt").c_str(), 4));
  EXPECT_STREQ("Old One", s->getBank().getProgram(4)->getName());
  // The version 9 value 0.25 is upgraded to 0.745 for the current version.
  EXPECT_NEAR(0.745f, s->getBank().getProgram(4)->getParameter(param("PhaseEnvMod1")), 1e-6f);
  // Program 4 is current, so the import also reaches the edit patch the synth plays.
  EXPECT_STREQ("Old One", s->getEditPatch().getName());
  EXPECT_NEAR(0.745f, s->getParameter(param("PhaseEnvMod1")), 1e-6f);
  // Without a version number the version is the current one: no upgrade.
  test::writeFile(dir / "plain.txt", std::string("Synth Id/Version: ?\nPlain\nPhaseEnvMod1\n20:0.25\n"));
  ASSERT_TRUE(s->fileCommands().readPatchText(file("plain.txt").c_str(), 2));
  // No upgrade: 0.25 is kept as written.
  EXPECT_EQ(0.25f, s->getBank().getProgram(2)->getParameter(param("PhaseEnvMod1")));
  EXPECT_STREQ("Old One", s->getEditPatch().getName());  // program 2 is not playing
  // Neither file raised a message box.
  EXPECT_TRUE(boxes.entries().empty());
}

// Only a patch text is read: any other file is refused with message 8 naming it, and changes
// nothing.
TEST_F(PatchTextTest, FilesThatAreNoPatchTextAreRefused) {
  auto s = makeSynth();
  // Program 3 is made current, scrambled, then made current again so that the edit patch takes the
  // scrambled content; the export first stores the edit patch into the current program, which
  // would otherwise overwrite it.
  s->setProgram(3);
  scramble(*s->getBank().getProgram(3), 5);
  s->setProgram(3);
  ASSERT_TRUE(s->fileCommands().writePatchText(file("good.txt").c_str()));
  const std::string good = slurp(dir / "good.txt");
  // Everything after the header line.
  const std::string body = good.substr(good.find('\n') + 1);
  std::string binary(24, '\0');
  // Bytes that are not text, repeated on two lines.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 37 + 1);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a split list", "Voices\nC0-B9|a.wav|C5|0|0\n"},
      {"a patch text without its header", body},
      {"binary bytes", binary + "\n" + binary},
      {"the header not on the first line", "\n" + good},
      {"a header in lower case", "synth id/version: 1297503284/21\n" + body},
  };
  // Saves every program to bytes, so the whole bank can be compared before and after each refusal.
  const auto bank = [&] {
    std::vector<std::vector<uint8_t>> all;
    for (int i = 0; i < kNumPrograms; ++i) {
      const Patch& p = *s->getBank().getProgram(i);
      std::vector<uint8_t> bytes(static_cast<std::size_t>(p.getSize(kFormatVersion)));
      ChunkWriter w(bytes.data(), bytes.size());
      p.save(w);
      all.push_back(bytes);
    }
    return all;
  };
  const auto before = bank();
  const std::string editName = s->getEditPatch().getName();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::writeFile(dir / "other.txt", c.text);
    boxes.clear();
    // Each refusal returns false with exactly one "Error reading file" box and leaves the bank and
    // the edit patch unchanged.
    EXPECT_FALSE(s->fileCommands().readPatchText(file("other.txt").c_str(), 3));
    ASSERT_EQ(1u, boxes.entries().size());
    EXPECT_EQ("Error reading file\n" + file("other.txt"), boxes.entries()[0].text);
    EXPECT_EQ(before, bank());
    EXPECT_EQ(editName, s->getEditPatch().getName());
  }
  // A huge file is refused from its size, before it is read (reading this sparse one would fail
  // for want of memory, message 1).
  test::writeFile(dir / "huge.txt", good);
  std::error_code error;
  // 1 << 43 bytes is 8 TiB, made sparse; if the file system refuses, a 200 MiB file is used
  // instead.
  fs::resize_file(dir / "huge.txt", uint64_t{1} << 43, error);
  if (error) fs::resize_file(dir / "huge.txt", uint64_t{200} << 20);
  boxes.clear();
  // Refused with the same reading message rather than a memory one, and the bank stays unchanged.
  EXPECT_FALSE(s->fileCommands().readPatchText(file("huge.txt").c_str(), 3));
  ASSERT_EQ(1u, boxes.entries().size());
  EXPECT_EQ("Error reading file\n" + file("huge.txt"), boxes.entries()[0].text);
  // Removed at once so the large file does not outlive the check.
  fs::remove(dir / "huge.txt");
  EXPECT_EQ(before, bank());

  // A byte order mark before the header is no reason to refuse.
  const std::string marked = "\xEF\xBB\xBF" + good;
  test::writeFile(dir / "marked.txt", marked);
  boxes.clear();
  ASSERT_TRUE(s->fileCommands().readPatchText(file("marked.txt").c_str(), 3));
  EXPECT_TRUE(boxes.entries().empty());
}

// A name travels in the stored texts' single bytes (Windows-1252), as the writer writes them:
// accented letters and the euro sign come back as they went. Control codes become blanks both
// ways, as in names from sysex dumps. A file an editor saved as UTF-8, with its byte order mark,
// has its name turned back into single bytes.
TEST_F(PatchTextTest, NamesTravelInTheirStoredBytes) {
  auto s = makeSynth();
  // The name holds single bytes above 127, a tab and a control code.
  s->setProgramNameAt(0, "Caf\xE9 \x80 \xD1o\tB\x01");
  s->setProgram(0);
  ASSERT_TRUE(s->fileCommands().writePatchText(file("named.txt").c_str()));
  const std::string text = slurp(dir / "named.txt");
  // The tab and the control code are written as blanks; the other bytes go out unchanged.
  EXPECT_EQ(0u, text.find("Synth Id/Version: 1297503284/21\nCaf\xE9 \x80 \xD1o B \n"));
  ASSERT_TRUE(s->fileCommands().readPatchText(file("named.txt").c_str(), 5));
  // Read back into program 5, the name has the same bytes as written.
  EXPECT_STREQ("Caf\xE9 \x80 \xD1o B ", s->getBank().getProgram(5)->getName());

  // header is the first line with its newline; body is what follows the name line, so a case can
  // put its own name between them.
  const std::string header = text.substr(0, text.find('\n') + 1);
  const std::string body = text.substr(text.find('\n', header.size()) + 1);
  const struct {
    const char* what;
    std::string text;
    const char* name;
  } files[] = {
      {"tabs and control codes",
       header +
           "Bra\tss\x01\x1F"
           "1\x7F\r\n" +
           body,
       "Bra ss  1 "},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + header + "Caf\xC3\xA9 \xE2\x82\xAC\tOK\r\n" + body,
       "Caf\xE9 \x80 OK"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    test::writeFile(dir / "other.txt", f.text);
    boxes.clear();
    // Each file reads into program 6 with no message box; control codes come out as blanks and the
    // UTF-8 text as single bytes.
    ASSERT_TRUE(s->fileCommands().readPatchText(file("other.txt").c_str(), 6));
    EXPECT_TRUE(boxes.entries().empty());
    EXPECT_STREQ(f.name, s->getBank().getProgram(6)->getName());
  }
}

TEST_F(PatchTextTest, DialogsRememberTheImportFolder) {
  auto s = makeSynth();
  // Dialog answers are queued in order, and the scope makes the scripted dialog the one the synth
  // opens.
  ScriptedFileDialog dialog;
  ScopedFileDialogBackend scopedDialog(dialog);
  RegistryConfig config;
  // The default configuration is where the remembered importPath is read back.
  config.openDefault();
  s->setProgramNameAt(0, "Exported");
  dialog.pushAnswer(file("out.txt"));
  // A successful export remembers the folder of the file it wrote.
  ASSERT_TRUE(s->exportPatchText(nullptr));
  EXPECT_EQ(dir.string(), config.getString("importPath").value_or(""));
  // A save that fails keeps the folder it had.
  dialog.pushAnswer((dir / "no" / "such" / "folder.txt").string());
  // The save fails to open a file in a folder that does not exist, shows one message box and
  // leaves importPath alone.
  EXPECT_FALSE(s->exportPatchText(nullptr));
  EXPECT_EQ(dir.string(), config.getString("importPath").value_or(""));
  ASSERT_EQ(1u, boxes.entries().size());
  EXPECT_EQ("Error opening file\n" + (dir / "no" / "such" / "folder.txt").string(), boxes.entries()[0].text);

  const fs::path other = test::makeTempDir("patchtext-other");
  fs::copy_file(dir / "out.txt", other / "in.txt");
  dialog.pushAnswer((other / "in.txt").string());
  // An import from another folder remembers that folder instead.
  ASSERT_TRUE(s->importPatchText(nullptr, 12));
  EXPECT_STREQ("Exported", s->getBank().getProgram(12)->getName());
  EXPECT_EQ(other.string(), config.getString("importPath").value_or(""));
  // No answer means the dialog was cancelled, so the import returns false.
  dialog.pushAnswer(std::nullopt);
  EXPECT_FALSE(s->importPatchText(nullptr, 12));
  // Program 64 is refused before any dialog opens: only four requests are recorded.
  EXPECT_FALSE(s->importPatchText(nullptr, 64));

  const auto requests = dialog.requests();
  ASSERT_EQ(4u, requests.size());
  const char* titles[] = {"Export Patch", "Export Patch", "Import Patch", "Import Patch"};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(titles[i], requests[i].title);
    // The first two requests are save dialogs and the last two are open dialogs, all filtered to
    // .txt.
    EXPECT_EQ(i < 2, requests[i].save);
    EXPECT_EQ("Patches (*.txt)", requests[i].filterName);
    EXPECT_EQ("txt", requests[i].defaultExtension);
  }
  // Each import dialog starts in the folder remembered at that moment: the export's folder, then
  // the folder the first import came from.
  EXPECT_EQ(dir.string(), requests[2].initialFolder);
  EXPECT_EQ(other.string(), requests[3].initialFolder);
}

}  // namespace
}  // namespace morvo
