// The chunk codec alone, over state of its own and a host that writes down what it is asked:
// what a bank chunk carries from one synthesizer to another, what reading one asks of its
// owner, and that a refused chunk asks nothing and changes nothing. The files and dialogs are
// tested through the synthesizer (MyVstiTest).
#include "core/ChunkCodec.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "patch/ParameterTable.h"
#include "patch/Patch.h"
#include "patch/ProgramBank.h"
#include "patch/blocks/TuningScaleBlock.h"
#include "platform/os/MessageBox.h"
#include "platform/os/RegistryConfig.h"
#include "tests/core/OwnedSynthState.h"

namespace morvo {
namespace {

struct CodecRig : test::OwnedSynthState, ChunkCodec::Host {
  ChunkCodec codec{*this, state};
  std::vector<std::string> asked;

  void storeProgram(int32_t index) override {
    asked.push_back("store " + std::to_string(index));
    bank.getProgram(index)->assign(editPatch);
  }
  void setProgram(int32_t index) override {
    asked.push_back("program " + std::to_string(index));
    current = index;
  }
  void prepareBank(const Patch* changed) override {
    asked.push_back(changed ? "prepare patch" : "prepare bank");
  }
  EditorLink* editorLink() const override { return nullptr; }
  bool selectFile(void*, int32_t, const char*, const char*, char*, int32_t, const VstFileType&) override {
    return false;
  }
};

TEST(ChunkCodec, ABankChunkCarriesTheBankItsGlobalPartAndItsProgram) {
  auto from = std::make_unique<CodecRig>();
  from->bank.setName("Mine");
  from->current = 5;
  from->editPatch.setName("Five, edited");  // the current program as it plays
  from->useGlobalTuning = 1;
  from->globalTuning.setBaseFrequency(432.0f);
  void* data = nullptr;
  const int32_t size = from->codec.getChunk(&data, false);
  ASSERT_GT(size, 0);
  EXPECT_EQ(std::vector<std::string>{"store 5"}, from->asked);

  auto to = std::make_unique<CodecRig>();
  ASSERT_EQ(1, to->codec.setChunk(data, size, false));
  EXPECT_EQ((std::vector<std::string>{"prepare bank", "program 5"}), to->asked);
  EXPECT_STREQ("Mine", to->bank.getName());
  EXPECT_STREQ("Five, edited", to->bank.getProgram(5)->getName());
  EXPECT_EQ(1, to->useGlobalTuning);
  EXPECT_EQ(432.0f, to->globalTuning.getBaseFrequency());
}

TEST(ChunkCodec, ARefusedChunkAsksNothingAndChangesNothing) {
  auto from = std::make_unique<CodecRig>();
  from->bank.setName("Mine");
  void* data = nullptr;
  const int32_t size = from->codec.getChunk(&data, false);
  ASSERT_GT(size, 12);
  const auto* bytes = static_cast<const uint8_t*>(data);
  struct Case {
    const char* what;
    std::size_t at;  // the byte changed, or the length kept when beyond the header
    uint8_t value;
    bool cut;
  };
  const Case cases[] = {
      {"another magic", 0, 'X', false},
      {"a newer version", 7, uint8_t(kFormatVersion + 1), false},
      {"cut inside the bank", std::size_t(size) / 2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> chunk(bytes, bytes + (c.cut ? c.at : std::size_t(size)));
    if (!c.cut) chunk[c.at] = c.value;
    auto to = std::make_unique<CodecRig>();
    RecordingMessageBox boxes;
    ScopedMessageBoxBackend scoped(boxes);
    EXPECT_EQ(0, to->codec.setChunk(chunk.data(), int32_t(chunk.size()), false));
    EXPECT_TRUE(to->asked.empty());
    EXPECT_STRNE("Mine", to->bank.getName());
    EXPECT_EQ(1u, boxes.entries().size());
  }
}

// The layout every stored program shares (program and bank chunks, preset files, the autosave
// and the library): header, name, the parameter values by row number with no names, then the
// blocks. The offsets below are written out, not derived from the table, so a parameter inserted
// before one of them moves that one's value away from where stored programs hold it and fails
// here, and one added at the end changes the sizes. ParameterTable.h says how to add a parameter;
// only a deliberate format step changes these numbers.
TEST(ChunkCodec, AProgramChunkKeepsItsLayout) {
  auto rig = std::make_unique<CodecRig>();
  rig->current = 3;
  rig->editPatch.setName("Layout");
  // Every value distinct and exact in a float.
  for (ParamId p : allParameters()) rig->editPatch.setParameter(p, float(p.index() + 1) / 512.0f);
  void* data = nullptr;
  const int32_t size = rig->codec.getChunk(&data, true);
  // Header 12, patch 18688 (name 25, 208 values, 225 blocks with their numbers, end marker),
  // global part 868, editor state 124.
  ASSERT_EQ(19692, size);
  const auto* bytes = static_cast<const uint8_t*>(data);
  const auto word = [&](std::size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           uint32_t(bytes[at + 3]);
  };
  EXPECT_EQ(std::string("MVT4"), std::string(reinterpret_cast<const char*>(bytes), 4));
  EXPECT_EQ(21u, word(4));  // the format version
  EXPECT_EQ(3u, word(8));   // the current program
  EXPECT_EQ(std::string("Layout") + std::string(19, '\0'),
            std::string(reinterpret_cast<const char*>(bytes) + 12, 25));
  const struct {
    ParamId parameter;
    std::size_t at;
  } values[] = {
      {param("Voices"), 37},        {param("MainLevel"), 41},       {param("Coarse1"), 45},
      {param("FM1/1"), 141},        {param("Cutoff1"), 481},        {param("EnvMod1"), 497},
      {param("SeqNote1"), 505},     {param("Nsteps"), 697},         {param("FX1-Param1"), 705},
      {param("FxSerialMode"), 761}, {param("PitchBendRange"), 813}, {param("UserSlider6"), 865},
  };
  for (const auto& v : values)
    EXPECT_EQ(rig->editPatch.getParameter(v.parameter), std::bit_cast<float>(word(v.at)))
        << parameterInfo(v.parameter).shortName << " at " << v.at;
  EXPECT_EQ(0u, word(869));  // the first block's number, right after the last value
}

}  // namespace
}  // namespace morvo
