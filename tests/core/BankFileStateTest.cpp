#include "core/BankFileState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/MyVsti.h"
#include "platform/os/FileSelect.h"
#include "platform/os/MessageBox.h"
#include "tests/core/CallbackTestFixture.h"

namespace morvo {
namespace {

class BankFileStateTest : public ::testing::Test {
 protected:
  void SetUp() override { install = test::useNewInstallFolder(); }
  std::unique_ptr<MyVsti> make() { return std::make_unique<MyVsti>(test::quietHost); }
  static void writeBank(MyVsti& synth, const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wb+");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(synth.writeBankFile(file));
    std::fclose(file);
  }
  std::filesystem::path install;
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scopedBoxes{boxes};
};

// The autosave outlives the instance: whether its bank holds changes not saved to a file is
// kept in the settings by the instance that knows, and left alone by one that does not.
TEST_F(BankFileStateTest, TheAutosaveTellsTheNextInstanceWhatWasNotSaved) {
  const std::filesystem::path file = install / "presets" / "Mine.fxb";
  {
    auto synth = make();
    writeBank(*synth, file);
    synth->autosaveBank();
  }
  auto unsavedAtStart = [&] { return make()->bankFileState().hasUnsavedChanges(); };
  EXPECT_FALSE(unsavedAtStart());  // no instance said otherwise
  {
    auto synth = make();
    synth->bankFileState().markBankEdited();
    synth->setProgramNameAt(3, "Changed");
  }
  EXPECT_TRUE(unsavedAtStart());
  {
    auto synth = make();  // changes nothing, knows nothing more
  }
  EXPECT_TRUE(unsavedAtStart());
  {
    auto synth = make();
    ASSERT_TRUE(synth->loadBankFile(file.c_str(), synth->getBank()));
  }
  EXPECT_FALSE(unsavedAtStart());
  {
    // An edit of the sound, kept when the instance closes, goes into the autosave with it.
    auto synth = make();
    synth->bankFileState().markEditPatchEdited();
  }
  EXPECT_TRUE(unsavedAtStart());
}

TEST_F(BankFileStateTest, ChangesCountUntilTheBankIsReadOrWritten) {
  auto synth = make();
  BankFileState& state = synth->bankFileState();
  const std::filesystem::path file = install / "presets" / "Mine.fxb";
  writeBank(*synth, file);
  ASSERT_TRUE(synth->loadBankFile(file.c_str(), synth->getBank()));
  EXPECT_FALSE(state.hasUnsavedChanges());

  // A change to the bank stays until a bank file is written or read.
  state.markBankEdited();
  synth->setProgram(1);
  EXPECT_TRUE(state.hasUnsavedChanges());
  ScriptedFileDialog dialog;
  ScopedFileDialogBackend dialogs(dialog);
  dialog.pushAnswer((install / "saved.fxb").string());
  ASSERT_TRUE(synth->saveBankDialog(nullptr, nullptr, 0));
  EXPECT_FALSE(state.hasUnsavedChanges());
  state.markBankEdited();
  dialog.pushAnswer(file.string());
  ASSERT_TRUE(synth->loadBankDialog(nullptr, nullptr, 0));
  EXPECT_FALSE(state.hasUnsavedChanges());

  // A change to the edit patch, until a program switch drops it.
  state.markEditPatchEdited();
  EXPECT_TRUE(state.hasUnsavedChanges());
  synth->setProgram(2);
  EXPECT_FALSE(state.hasUnsavedChanges());

  // A bank a host's chunk brings is saved in the host's project.
  state.markBankEdited();
  auto other = make();
  void* chunk = nullptr;
  const int32_t size = other->getChunk(&chunk, false);
  ASSERT_GT(size, 0);
  ASSERT_EQ(synth->setChunk(chunk, size, false), 1);
  EXPECT_FALSE(state.hasUnsavedChanges());
}

}  // namespace
}  // namespace morvo
