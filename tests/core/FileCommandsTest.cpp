// The file commands alone, over state of their own and a host that writes down what it is
// asked: how the sysex import deals with its owner. What the files and the import make of a
// patch is tested through the synthesizer (PatchTextTest, SettingsFilesTest, SysexImportTest).
#include "core/FileCommands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/EditorLink.h"
#include "core/SysexBankSource.h"
#include "patch/Patch.h"
#include "patch/ProgramBank.h"
#include "patch/blocks/TuningScaleBlock.h"
#include "platform/os/RegistryConfig.h"
#include "tests/core/OwnedSynthState.h"
#include "tests/core/SysexDumps.h"

namespace morvo {
namespace {

struct CommandsRig : test::OwnedSynthState, FileCommands::Host {
  FileCommands commands{*this, state};
  EditorLink editor;
  std::vector<std::string> asked;
  bool detached = false;
  // Whether the bank's first program was still as it was at every voice started.
  bool bankUntouched = true;

  void setParameter(ParamId id, float value) override {
    std::lock_guard<std::recursive_mutex> hold(lock);
    editPatch.setParameter(id, value);
  }
  void notifyBlockChanged(BlockId) override {}
  void setProgram(int32_t index) override {
    asked.push_back("program " + std::to_string(index));
    current = index;
  }
  void storeProgram(int32_t) override { asked.push_back("store"); }
  void setProgramName(const char* name) override {
    std::lock_guard<std::recursive_mutex> hold(lock);
    editPatch.setName(name);
  }
  void applyPatch() override {
    asked.push_back("voice");
    bankUntouched = bankUntouched && std::string(bank.getProgram(current)->getName()) == "Kept";
  }
  void prepareBank(const Patch* changed) override {
    asked.push_back(changed ? "prepare patch" : "prepare bank");
  }
  void setOscillatorFrequency(int32_t, float) override {}
  bool selectFile(void*, int32_t, const char*, const char*, char*, int32_t, const VstFileType&) override {
    return false;
  }
  EditorLink* editorLink() const override { return detached ? nullptr : const_cast<EditorLink*>(&editor); }
  EditorLink* detachEditor() override {
    asked.push_back("detach");
    detached = true;
    return &editor;
  }
  void reattachEditor() override {
    asked.push_back("reattach");
    detached = false;
  }
};

TEST(FileCommands, AnImportBuildsEveryVoiceAsideAndHandsTheEditorBackBeforeTheLastIsSelected) {
  auto rig = std::make_unique<CommandsRig>();
  rig->current = 40;
  rig->bank.setProgramName(40, "Kept");
  test::Dx7Voice first = test::dx7Sine(), second = test::dx7Sine();
  first.name = "FIRST";
  second.name = "SECOND";
  const std::vector<uint8_t> dump = test::dx7Dump({first, second});
  Dx7BankSource source;
  ASSERT_TRUE(source.importBank(rig->commands, nullptr, dump.size(), dump.data()));

  std::vector<std::string> expected{"detach"};
  expected.insert(expected.end(), 32, "voice");
  // The programs from the current one on, wrapping after the last; the last becomes current.
  expected.insert(expected.end(), {"prepare bank", "reattach", "program 7"});
  EXPECT_EQ(expected, rig->asked);
  EXPECT_TRUE(rig->bankUntouched);
  EXPECT_STREQ("FIRST", rig->bank.getProgram(40)->getName());
  EXPECT_STREQ("SECOND", rig->bank.getProgram(41)->getName());
  EXPECT_STREQ("SECOND", rig->bank.getProgram(7)->getName());
  EXPECT_STRNE("SECOND", rig->bank.getProgram(8)->getName());
}

}  // namespace
}  // namespace morvo
