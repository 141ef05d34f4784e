#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/AtomicFile.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

std::string slurp(const std::filesystem::path& p) {
  const auto bytes = test::readFile(p);
  return {bytes.begin(), bytes.end()};
}

int modeOf(const std::filesystem::path& p) {
  struct stat s;
  return ::stat(p.c_str(), &s) == 0 ? static_cast<int>(s.st_mode & 07777) : -1;
}

TEST(AtomicFile, ReplacesTheFileWholeAndLeavesNoTemporary) {
  const auto dir = test::makeTempDir("atomic");
  const auto path = dir / "bank.fxb";
  ASSERT_EQ(FileWriteResult::Written, writeFileAtomically(path.c_str(), "first", 5));
  EXPECT_EQ("first", slurp(path));
  ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
  ASSERT_EQ(FileWriteResult::Written, writeFileAtomically(path.c_str(), "second", 6));
  EXPECT_EQ("second", slurp(path));
  EXPECT_EQ(0640, modeOf(path));  // the replaced file's permissions stay

  const mode_t mask = ::umask(022);
  ASSERT_EQ(FileWriteResult::Written, writeFileAtomically((dir / "new.txt").c_str(), "", 0));
  ::umask(mask);
  EXPECT_EQ(0644, modeOf(dir / "new.txt"));
  EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(AtomicFile, FailuresLeaveTheTargetAsItWas) {
  const auto dir = test::makeTempDir("atomic-fail");
  const auto path = dir / "kept.env";
  test::writeFile(path, std::string("good"));
  // The writer gives up half way: nothing of it may reach the target.
  EXPECT_EQ(FileWriteResult::WriteFailed, writeFileAtomically(path.c_str(), [](std::FILE* f) {
              std::fputs("half", f);
              return false;
            }));
  EXPECT_EQ("good", slurp(path));
  EXPECT_EQ(FileWriteResult::CannotCreate, writeFileAtomically((dir / "missing" / "x.env").c_str(), "x", 1));
  EXPECT_EQ(FileWriteResult::CannotCreate, writeFileAtomically("", "x", 1));
  // A folder in the way cannot be replaced by a file.
  std::filesystem::create_directory(dir / "folder.env");
  EXPECT_EQ(FileWriteResult::WriteFailed, writeFileAtomically((dir / "folder.env").c_str(), "x", 1));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.env"));
  EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(dir), {}));
}

}  // namespace
TEST(AtomicFile, WritesThroughALinkAndClearsWhatDeadWritersLeft) {
  const auto dir = test::makeTempDir("atomic-link");
  const auto elsewhere = test::makeTempDir("atomic-elsewhere");
  test::writeFile(elsewhere / "bank", std::string("old"));
  std::filesystem::create_symlink(elsewhere / "bank", dir / "tmp.sav");
  ASSERT_EQ(FileWriteResult::Written, writeFileAtomically((dir / "tmp.sav").c_str(), "new", 3));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "tmp.sav"));
  const std::vector<uint8_t> expected{'n', 'e', 'w'};
  EXPECT_EQ(expected, test::readFile(elsewhere / "bank"));

  // A writer that died (no such process) left its temporary; one alive keeps its own.
  const std::string dead = (dir / "tmp.sav").string() + ".tmp999999999-0-1";
  const std::string alive = (dir / "tmp.sav").string() + ".tmp" + std::to_string(::getpid()) + "-0-1";
  test::writeFile(dead, std::string("half"));
  test::writeFile(alive, std::string("busy"));
  test::writeFile(dir / "tmp.sav.other", std::string("not ours"));
  removeStaleTemporaries((dir / "tmp.sav").c_str());
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(alive));
  EXPECT_TRUE(std::filesystem::exists(dir / "tmp.sav.other"));
}

// A save killed half way leaves its temporary: hidden, so the user's folder shows nothing new,
// and removed by the next save in that folder once its writer is gone.
TEST(AtomicFile, TemporariesAreHiddenAndTheNextSaveClearsStaleOnes) {
  const auto dir = test::makeTempDir("atomic-hidden");
  std::vector<std::string> during;
  ASSERT_EQ(FileWriteResult::Written, writeFileAtomically((dir / "good.fxb").c_str(), [&](std::FILE* f) {
              for (const auto& e : std::filesystem::directory_iterator(dir))
                during.push_back(e.path().filename().string());
              return std::fputs("bank", f) >= 0;
            }));
  ASSERT_EQ(1u, during.size());
  EXPECT_EQ(0u, during[0].rfind(".good.fxb.tmp" + std::to_string(::getpid()) + "-", 0)) << during[0];

  const std::string self = std::to_string(::getpid());
  const char* stale[] = {".good.fxb.tmp999999999-0-639", ".other.fxp.tmp999999999-3-1",
                         "good.fxb.tmp999999999-0-639"};  // as earlier versions named them
  const std::string live = ".good.fxb.tmp" + self + "-7-7";
  const char* theirs[] = {".hidden", "notes.tmp", "x.tmp999999999-1", ".tmp999999999-1-2",
                          "a.tmp999999999-1-2x"};
  for (const char* name : stale) test::writeFile(dir / name, std::string("half"));
  for (const char* name : theirs) test::writeFile(dir / name, std::string("theirs"));
  test::writeFile(dir / live, std::string("busy"));
  ASSERT_EQ(FileWriteResult::Written, writeFileAtomically((dir / "other.txt").c_str(), "text", 4));
  for (const char* name : stale) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const char* name : theirs) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  EXPECT_TRUE(std::filesystem::exists(dir / live));
  EXPECT_EQ("bank", slurp(dir / "good.fxb"));
}

}  // namespace morvo
