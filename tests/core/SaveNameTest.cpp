#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/MyVsti.h"
#include "platform/os/MessageBox.h"
#include "tests/core/CallbackTestFixture.h"

namespace morvo {
namespace {

// The name the host's own file selector answers, as a person typed it.
std::string& typedName() {
  static std::string name;
  return name;
}

intptr_t hostWithASelector(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                           float opt) {
  if (opcode == vst::audioMasterOpenFileSelector) {
    auto* record = static_cast<VstFileSelect*>(ptr);
    if (!record || !record->returnPath || typedName().size() + 1 > std::size_t(record->sizeReturnPath))
      return 0;
    std::memcpy(record->returnPath, typedName().c_str(), typedName().size() + 1);
    return 1;
  }
  if (opcode == vst::audioMasterCloseFileSelector) return 1;
  return test::quietHost(effect, opcode, index, value, ptr, opt);
}

// Every save whose file type names an extension gives a name typed without one that extension,
// so that the type's filter finds the file again; a file of the longer name is replaced only
// when the user says so.
TEST(SaveNames, ANameWithoutExtensionGetsTheTypes) {
  const std::filesystem::path install = test::useNewInstallFolder();
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scope(boxes);
  auto synth = std::make_unique<MyVsti>(hostWithASelector);
  struct Save {
    const char* extension;
    std::function<bool()> run;
  };
  const Save saves[] = {
      {"fxb", [&] { return synth->saveBankDialog(nullptr, nullptr, 0); }},
      {"fxp", [&] { return synth->savePatchDialog(nullptr); }},
      {"txt", [&] { return synth->exportPatchText(nullptr); }},
      {"seq", [&] { return synth->saveSequencerDialog(nullptr); }},
      {"rfx", [&] { return synth->saveEffectDialog(nullptr, 0); }},
  };
  for (const Save& s : saves) {
    SCOPED_TRACE(s.extension);
    const std::filesystem::path plain = install / "mine";
    const std::filesystem::path full = install / (std::string("mine.") + s.extension);
    typedName() = plain.string();
    boxes.clear();
    ASSERT_TRUE(s.run());
    EXPECT_TRUE(std::filesystem::is_regular_file(full));
    EXPECT_FALSE(std::filesystem::exists(plain));
    EXPECT_TRUE(boxes.entries().empty());

    // The longer name is there now: kept unless the user agrees (No is the default).
    std::filesystem::resize_file(full, 3);
    EXPECT_FALSE(s.run());
    ASSERT_EQ(boxes.entries().size(), 1u);
    EXPECT_EQ(boxes.entries()[0].kind, BoxKind::Confirm);
    EXPECT_NE(boxes.entries()[0].text.find(full.string()), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(full), 3u);
    boxes.pushAnswer(BoxAnswer::Yes);
    EXPECT_TRUE(s.run());
    EXPECT_GT(std::filesystem::file_size(full), 3u);

    // A name with an extension of its own is taken as it is.
    typedName() = (install / "other.data").string();
    boxes.clear();
    EXPECT_TRUE(s.run());
    EXPECT_TRUE(std::filesystem::is_regular_file(install / "other.data"));
    std::filesystem::remove(install / "other.data");
    std::filesystem::remove(full);
  }
}

}  // namespace
}  // namespace morvo
