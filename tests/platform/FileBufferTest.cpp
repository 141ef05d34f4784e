/*
 * Checks that readFileBuffer reads a whole file into the vector and returns its size, including
 * files that may only be read. Any failure returns 0, leaves the buffer empty and shows exactly
 * one warning, whose text is the error message, a newline and the path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/os/FileBuffer.h"
#include "platform/os/MessageBox.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

TEST(FileBuffer, ReadsAWriteProtectedFileWhole) {
  RecordingMessageBox recorder;
  ScopedMessageBoxBackend scope(recorder);
  const auto path = test::makeTempDir("filebuffer") / "bank.fxb";
  std::string bytes(70000, '\0');
  // Multiplying by 7 varies the bytes, so a misplaced or repeated part of the file would fail the
  // comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  test::writeFile(path, bytes);
  // Read-only, so opening it for writing would fail.
  ASSERT_EQ(0, chmod(path.c_str(), 0444));
  std::vector<uint8_t> buffer;
  ASSERT_EQ(bytes.size(), readFileBuffer(path.c_str(), buffer));
  EXPECT_EQ(bytes, std::string(buffer.begin(), buffer.end()));
  EXPECT_TRUE(recorder.entries().empty());
  // The running program cannot be opened for writing even by root: a file it may only read.
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(std::filesystem::file_size(self), readFileBuffer(self.c_str(), buffer));
  EXPECT_TRUE(recorder.entries().empty());
}

TEST(FileBuffer, FailuresGiveNothingAndSayWhy) {
  RecordingMessageBox recorder;
  ScopedMessageBoxBackend scope(recorder);
  const auto dir = test::makeTempDir("filebuffer-fail");
  // An empty file is not an open error: it is reported as a read error.
  test::writeFile(dir / "empty.fxp", std::string());
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {(dir / "missing.fxp").string(), "Error opening file\n" + (dir / "missing.fxp").string()},
      {dir.string(), "Error opening file\n" + dir.string()},  // a folder is not a file
      {(dir / "empty.fxp").string(), "Error reading file\n" + (dir / "empty.fxp").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    recorder.clear();
    // Prefilled so the test sees a failure clear what was there.
    std::vector<uint8_t> buffer{1, 2, 3};
    EXPECT_EQ(0u, readFileBuffer(c.path.c_str(), buffer));
    EXPECT_TRUE(buffer.empty());
    const auto entries = recorder.entries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(c.text, entries[0].text);
    EXPECT_EQ("Morvo Error", entries[0].caption);
    EXPECT_EQ(BoxKind::Warning, entries[0].kind);
  }
}

}  // namespace
}  // namespace morvo
