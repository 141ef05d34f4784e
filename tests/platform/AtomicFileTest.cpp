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
  const std::string dead = (dir / ".tmp.sav.tmp999999999-0-1").string();
  const std::string alive = (dir / (".tmp.sav.tmp" + std::to_string(::getpid()) + "-0-1")).string();
  test::writeFile(dead, std::string("half"));
  test::writeFile(alive, std::string("busy"));
  test::writeFile(dir / "tmp.sav.other", std::string("not ours"));
  removeStaleTemporaries((dir / "tmp.sav").c_str());
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(alive));
  EXPECT_TRUE(std::filesystem::exists(dir / "tmp.sav.other"));
}

// A save killed half way leaves its temporary: hidden, so the user's folder shows nothing new,
// and removed by the next save of that file once its writer is gone. Only names made exactly as
// ours are, for the file being saved, go: a user's file that looks like one, another file's
// temporary, a writer still alive and anything that is not a plain file all stay.
TEST(AtomicFile, TheNextSaveClearsOnlyItsOwnStaleTemporaries) {
  const auto dir = test::makeTempDir("atomic-hidden");
  std::vector<std::string> during;
  ASSERT_EQ(FileWriteResult::Written, writeFileAtomically((dir / "good.fxb").c_str(), [&](std::FILE* f) {
              for (const auto& e : std::filesystem::directory_iterator(dir))
                during.push_back(e.path().filename().string());
              return std::fputs("bank", f) >= 0;
            }));
  ASSERT_EQ(1u, during.size());
  EXPECT_EQ(0u, during[0].rfind(".good.fxb.tmp" + std::to_string(::getpid()) + "-", 0)) << during[0];

  const std::string stale = ".export.txt.tmp999999999-0-639";
  const std::string live = ".export.txt.tmp" + std::to_string(::getpid()) + "-7-7";
  const char* kept[] = {
      "holiday.tmp2024-05-01",              // the user's own
      ".holiday.tmp2024-05-01",             // hidden, and still the user's
      "export.txt.tmp999999999-0-1",        // not hidden
      ".other.fxp.tmp999999999-3-1",        // another file's
      ".Export.txt.tmp999999999-0-1",       // another file's, by case
      "..export.txt.tmp999999999-0-1",      // another file's, by its dot
      ".export.txt.tmp999999999-0",         // two numbers
      ".export.txt.tmp999999999-0-1-2",     // four
      ".export.txt.tmp999999999-0-1x",      // something after them
      ".export.txt.tmp-999999999-0-1",      // a sign
      ".export.txt.tmp0999999999-0-1",      // a leading zero
      ".export.txt.tmp99999999999999-0-1",  // more digits than a process id has
      ".export.txt.tmp999999999-00-1",
      ".export.txt.tmp999999999--1",
      ".export.txt.tmp",
      "notes.tmp",
      ".hidden",
  };
  test::writeFile(dir / stale, std::string("half"));
  test::writeFile(dir / live, std::string("busy"));
  for (const char* name : kept) test::writeFile(dir / name, std::string("theirs"));
  std::filesystem::create_directory(dir / ".export.txt.tmp999999999-0-2");  // named as ours, a folder

  ASSERT_EQ(FileWriteResult::Written, writeFileAtomically((dir / "export.txt").c_str(), "text", 4));
  EXPECT_FALSE(std::filesystem::exists(dir / stale));
  EXPECT_TRUE(std::filesystem::exists(dir / live));
  for (const char* name : kept) EXPECT_EQ("theirs", slurp(dir / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir / ".export.txt.tmp999999999-0-2"));
  EXPECT_EQ("bank", slurp(dir / "good.fxb"));
  EXPECT_EQ("text", slurp(dir / "export.txt"));
}

}  // namespace morvo
