#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/os/FileSelect.h"
#include "platform/os/MessageBox.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

VstFileSelect makeRecord(int command, const VstFileType* type, char* buffer, int size) {
  VstFileSelect record;
  std::memset(&record, 0, sizeof record);
  record.command = command;
  record.fileTypes = const_cast<VstFileType*>(type);
  record.nbFileTypes = 1;
  std::strcpy(record.title, "Save Bank");
  record.initialPath = const_cast<char*>("/home/u/banks");
  record.returnPath = buffer;
  record.sizeReturnPath = size;
  return record;
}

TEST(FileSelect, LoadAsksTheDialogWithTheRecordsTypeAndFolder) {
  ScriptedFileDialog dialog;
  ScopedFileDialogBackend scope(dialog);
  dialog.pushAnswer("/home/u/banks/strings.fxb");
  const VstFileType bank = makeFileType("Bank", "fxb");
  EXPECT_STREQ(".fxb", bank.macType);
  EXPECT_STREQ("fxb", bank.mimeType2);
  char buffer[1024] = "old text";
  VstFileSelect record = makeRecord(0, &bank, buffer, sizeof buffer);
  EXPECT_EQ(1, runFileSelector(&record, nullptr));
  EXPECT_STREQ("/home/u/banks/strings.fxb", buffer);
  EXPECT_EQ(1, releaseFileSelector(&record));
  EXPECT_EQ(buffer, record.returnPath);  // the caller's buffer stays the caller's

  const auto requests = dialog.requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_FALSE(requests[0].save);
  EXPECT_EQ("Save Bank", requests[0].title);
  EXPECT_EQ("/home/u/banks", requests[0].initialFolder);
  EXPECT_EQ("Bank (*.fxb)", requests[0].filterName);
  EXPECT_EQ("*.fxb", requests[0].filterPattern);
  EXPECT_EQ("fxb", requests[0].defaultExtension);
}

TEST(FileSelect, AnswersBecomeTheReturnedPath) {
  const VstFileType bank = makeFileType("Bank", "fxb");
  struct Case {
    int command;
    std::optional<std::string> answer;
    int size;
    int result;
    const char* returned;
  };
  const Case cases[] = {
      {1, "/d/mybank", 64, 1, "/d/mybank.fxb"},          // saved without extension
      {1, "/d/my.bank", 64, 1, "/d/my.bank"},            // has one
      {1, "/d.x/mybank", 64, 1, "/d.x/mybank.fxb"},      // a dot in a folder is no extension
      {1, "/d/.hidden", 64, 1, "/d/.hidden.fxb"},        // nor is a leading dot
      {1, "/d/mybank", 13, 1, "/d/mybank"},              // no room for ".fxb": left as chosen
      {1, "/d/mybank", 14, 1, "/d/mybank.fxb"},          // just room
      {0, "/d/mybank", 64, 1, "/d/mybank"},              // loading appends nothing
      {0, "/d/too-long-for-the-buffer.fxb", 16, 0, ""},  // never cut
      {0, std::nullopt, 64, 0, ""},                      // cancelled
      {2, "/d/a.fxb", 64, 0, ""},                        // not a command of ours: no dialog
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.value_or("<cancel>") + " size " + std::to_string(c.size));
    ScriptedFileDialog dialog;
    ScopedFileDialogBackend scope(dialog);
    dialog.pushAnswer(c.answer);
    char buffer[64] = "stale";
    VstFileSelect record = makeRecord(c.command, &bank, buffer, c.size);
    EXPECT_EQ(c.result, runFileSelector(&record, nullptr));
    EXPECT_STREQ(c.returned, buffer);
    EXPECT_EQ(c.command <= 1 ? 1u : 0u, dialog.requests().size());
  }
}

// Our dialogs asked about the name as typed: the longer name a save goes to replaces a file
// only when the user says so (No is the default).
TEST(FileSelect, ALongerNameThatIsThereIsReplacedOnlyWhenTheUserAgrees) {
  const std::filesystem::path folder = test::makeTempDir("file-select-longer");
  const std::string typed = (folder / "mybank").string();
  test::writeFile(folder / "mybank.fxb", "old");
  const VstFileType bank = makeFileType("Bank", "fxb");
  for (const BoxAnswer answer : {BoxAnswer::No, BoxAnswer::Yes}) {
    RecordingMessageBox boxes;
    ScopedMessageBoxBackend boxScope(boxes);
    boxes.pushAnswer(answer);
    ScriptedFileDialog dialog;
    ScopedFileDialogBackend scope(dialog);
    dialog.pushAnswer(typed);
    char buffer[256] = "stale";
    VstFileSelect record = makeRecord(1, &bank, buffer, sizeof buffer);
    const bool yes = answer == BoxAnswer::Yes;
    EXPECT_EQ(yes ? 1 : 0, runFileSelector(&record, nullptr));
    EXPECT_STREQ(yes ? (typed + ".fxb").c_str() : "", buffer);
    ASSERT_EQ(1u, boxes.entries().size());
    EXPECT_EQ(BoxKind::Confirm, boxes.entries()[0].kind);
  }
}

TEST(FileSelect, RecordWithoutBufferOrTypeStillWorks) {
  ScriptedFileDialog dialog;
  ScopedFileDialogBackend scope(dialog);
  dialog.pushAnswer("/d/a");
  VstFileSelect record = makeRecord(1, nullptr, nullptr, 0);
  EXPECT_EQ(1, runFileSelector(&record, nullptr));
  ASSERT_NE(nullptr, record.returnPath);
  EXPECT_EQ(1024, record.sizeReturnPath);
  EXPECT_STREQ("/d/a", record.returnPath);  // no type: no filter and nothing appended
  EXPECT_EQ("", dialog.requests()[0].filterPattern);
  EXPECT_EQ(1, releaseFileSelector(&record));  // frees the buffer it allocated
  EXPECT_EQ(nullptr, record.returnPath);

  // A type index past the record's types is not followed.
  const VstFileType bank = makeFileType("Bank", "fxb");
  char buffer[64];
  record = makeRecord(1, &bank, buffer, sizeof buffer);
  record.type = 3;
  dialog.pushAnswer("/d/b");
  EXPECT_EQ(1, runFileSelector(&record, nullptr));
  EXPECT_STREQ("/d/b", buffer);
}

class FakeHost : public HostFileSelector {
 public:
  bool offers = true;
  int closed = 0;
  bool openFileSelector(VstFileSelect& record) override {
    if (!offers) return false;
    std::strcpy(record.returnPath, "/host/chosen.fxp");
    return true;
  }
  void closeFileSelector(VstFileSelect&) override { ++closed; }
};

TEST(FileSelect, SelectFileUsesTheHostWhenItOffersADialog) {
  ScriptedFileDialog dialog;
  ScopedFileDialogBackend scope(dialog);
  dialog.pushAnswer("/own/chosen");
  const VstFileType patch = makeFileType("Patch", "fxp");
  char buffer[1024];
  FakeHost host;
  EXPECT_TRUE(selectFile(nullptr, 0, "Load Patch", "/p", buffer, sizeof buffer, patch, &host));
  EXPECT_STREQ("/host/chosen.fxp", buffer);
  EXPECT_EQ(1, host.closed);
  EXPECT_TRUE(dialog.requests().empty());

  host.offers = false;
  EXPECT_TRUE(selectFile(nullptr, 1, "Save Patch", nullptr, buffer, sizeof buffer, patch, &host));
  EXPECT_STREQ("/own/chosen.fxp", buffer);
  ASSERT_EQ(1u, dialog.requests().size());
  EXPECT_TRUE(dialog.requests()[0].save);
  EXPECT_EQ("Save Patch", dialog.requests()[0].title);
  EXPECT_EQ("", dialog.requests()[0].initialFolder);
  EXPECT_FALSE(selectFile(nullptr, 0, "Load Patch", "/p", buffer, sizeof buffer, patch));
  EXPECT_STREQ("", buffer);
}

TEST(FileSelect, DefaultDialogFollowsTheDesktop) {
  ASSERT_STREQ("1", std::getenv("MORVO_HEADLESS"));
  ScriptedFileDialog own;
  own.pushAnswer("/own/a.fxb");
  setFallbackFileDialog(&own);
  char buffer[64] = "stale";
  const VstFileType bank = makeFileType("Bank", "fxb");
  VstFileSelect record = makeRecord(0, &bank, buffer, sizeof buffer);
  EXPECT_EQ(0, runFileSelector(&record, nullptr));  // headless: nobody to ask
  EXPECT_STREQ("", buffer);
  EXPECT_TRUE(own.requests().empty());

  // A desktop without a dialog program: the GUI kit's own dialog.
  const std::string path = std::getenv("PATH");
  setenv("MORVO_HEADLESS", "0", 1);
  setenv("DISPLAY", ":99", 1);
  setenv("PATH", test::makeTempDir("no-dialogs").c_str(), 1);
  EXPECT_EQ(nullptr, DesktopFileDialog::find());
  EXPECT_EQ(1, runFileSelector(&record, nullptr));
  setenv("PATH", path.c_str(), 1);
  setenv("MORVO_HEADLESS", "1", 1);
  unsetenv("DISPLAY");
  setFallbackFileDialog(nullptr);
  EXPECT_STREQ("/own/a.fxb", buffer);
}

// A desktop with no dialog program for the length of the scope (DISPLAY set, PATH empty).
class DesktopWithoutDialogs {
 public:
  DesktopWithoutDialogs() : path_(std::getenv("PATH")) {
    setenv("MORVO_HEADLESS", "0", 1);
    setenv("DISPLAY", ":99", 1);
    setenv("PATH", test::makeTempDir("no-dialogs").c_str(), 1);
  }
  ~DesktopWithoutDialogs() {
    setenv("PATH", path_.c_str(), 1);
    setenv("MORVO_HEADLESS", "1", 1);
    unsetenv("DISPLAY");
  }

 private:
  std::string path_;
};

// A host whose file selector is the program's own dialog, as the standalone program's is: it
// answers with runFileSelector's result, 0 when nothing was chosen.
class OwnDialogHost : public HostFileSelector {
 public:
  bool openFileSelector(VstFileSelect& record) override { return runFileSelector(&record, nullptr) == 1; }
  void closeFileSelector(VstFileSelect& record) override { releaseFileSelector(&record); }
};

// With no dialog to show, every file command says what to install, once, whatever road it takes:
// no host selector, a host that offers none, a host that answers with our own dialog, or the
// record run directly (the standalone program's recorder). A second command says it again.
TEST(FileSelect, WithoutADialogACommandSaysWhatToInstallOnce) {
  ASSERT_STREQ("1", std::getenv("MORVO_HEADLESS"));
  DesktopWithoutDialogs desktop;
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scopedBoxes(boxes);
  const VstFileType bank = makeFileType("Bank", "fxb");
  FakeHost offersNone;
  offersNone.offers = false;
  OwnDialogHost ownDialog;
  const struct {
    const char* name;
    std::function<bool(char*, int)> command;
  } roads[] = {
      {"no host selector",
       [&](char* b, int n) { return selectFile(nullptr, 0, "Load Bank", "/b", b, n, bank); }},
      {"a host that offers none",
       [&](char* b, int n) { return selectFile(nullptr, 1, "Save Bank", "/b", b, n, bank, &offersNone); }},
      {"a host that answers with our own dialog",
       [&](char* b, int n) { return selectFile(nullptr, 0, "Load Bank", "/b", b, n, bank, &ownDialog); }},
      {"the record run directly",
       [&](char* b, int n) {
         VstFileSelect record = makeRecord(1, &bank, b, n);
         const bool chosen = runFileSelector(&record, nullptr) == 1;
         releaseFileSelector(&record);
         return chosen;
       }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    for (int command = 1; command <= 2; ++command) {
      boxes.clear();
      char buffer[256] = "stale";
      EXPECT_FALSE(road.command(buffer, sizeof buffer));
      EXPECT_STREQ("", buffer);
      const auto shown = boxes.entries();
      ASSERT_EQ(shown.size(), 1u) << "command " << command;
      EXPECT_EQ(shown[0].caption, "Morvo Error");
      EXPECT_NE(shown[0].text.find("zenity"), std::string::npos) << shown[0].text;
      EXPECT_NE(shown[0].text.find("kdialog"), std::string::npos) << shown[0].text;
    }
  }
}

// A host that answers with our own dialog makes the command's only dialog: cancelled there, the
// command does not ask again.
TEST(FileSelect, AHostThatRunsOurDialogIsTheCommandsOnlyDialog) {
  ScriptedFileDialog dialog;
  ScopedFileDialogBackend scope(dialog);
  dialog.pushAnswer(std::nullopt);
  dialog.pushAnswer("/second/ask.fxb");
  const VstFileType bank = makeFileType("Bank", "fxb");
  OwnDialogHost host;
  char buffer[256];
  EXPECT_FALSE(selectFile(nullptr, 0, "Load Bank", "/b", buffer, sizeof buffer, bank, &host));
  EXPECT_EQ(dialog.requests().size(), 1u);
  EXPECT_STREQ("", buffer);
  // Chosen there, it is the command's answer.
  EXPECT_TRUE(selectFile(nullptr, 0, "Load Bank", "/b", buffer, sizeof buffer, bank, &host));
  EXPECT_EQ(dialog.requests().size(), 2u);
  EXPECT_STREQ("/second/ask.fxb", buffer);
}

// A stand-in dialog program that records how it was started and answers as told.
std::filesystem::path fakeDialog(const std::filesystem::path& dir, const std::string& answer, int rc) {
  const auto program = dir / "dialog";
  test::writeFile(program,
                  "#!/bin/sh\n"
                  "d=$(dirname \"$0\")\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args\"\n"
                  "env > \"$d/env\"\n"
                  "printf '%s\\n' '" +
                      answer +
                      "'\n"
                      "exit " +
                      std::to_string(rc) + "\n");
  chmod(program.c_str(), 0755);
  return program;
}

std::string text(const std::filesystem::path& p) {
  const auto bytes = test::readFile(p);
  return std::string(bytes.begin(), bytes.end());
}

TEST(FileSelect, DesktopDialogGetsArgumentsVerbatimAndACleanEnvironment) {
  const auto dir = test::makeTempDir("desktop-dialog");
  setenv("MORVO_TEST_SECRET", "leak", 1);
  FileDialogRequest request;
  request.save = true;
  request.title = "Save \"Bank\" $(touch pwned); `id`";
  request.initialFolder = "/home/u/my banks";
  request.filterName = "Bank|x (*.fxb)";
  request.filterPattern = "*.fxb";

  DesktopFileDialog zenity(fakeDialog(dir, "/home/u/my banks/new", 0).string(),
                           DesktopFileDialog::Tool::Zenity);
  EXPECT_EQ("/home/u/my banks/new", zenity.choose(request).value_or("<none>"));
  EXPECT_EQ(
      "--file-selection\n--title=Save \"Bank\" $(touch pwned); `id`\n--save\n"
      "--confirm-overwrite\n--filename=/home/u/my banks/\n--file-filter=Bank x (*.fxb) | *.fxb\n",
      text(dir / "args"));
  const std::string env = text(dir / "env");
  EXPECT_EQ(std::string::npos, env.find("MORVO_TEST_SECRET"));
  EXPECT_NE(std::string::npos, env.find("PATH="));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

  request.save = false;
  request.initialFolder = "-rf";
  DesktopFileDialog kdialog(fakeDialog(dir, "/x", 0).string(), DesktopFileDialog::Tool::Kdialog);
  EXPECT_EQ("/x", kdialog.choose(request).value_or("<none>"));
  EXPECT_EQ(
      "--title\nSave \"Bank\" $(touch pwned); `id`\n--getopenfilename\n./-rf\n"
      "*.fxb|Bank x (*.fxb)\n",
      text(dir / "args"));

  DesktopFileDialog cancelled(fakeDialog(dir, "", 1).string(), DesktopFileDialog::Tool::Zenity);
  EXPECT_FALSE(cancelled.choose(request).has_value());
  DesktopFileDialog missing((dir / "nothing-here").string(), DesktopFileDialog::Tool::Zenity);
  EXPECT_FALSE(missing.choose(request).has_value());
  unsetenv("MORVO_TEST_SECRET");
}

// A dialog program that never answers (a user away from the screen) ends when the program
// does: nothing is chosen and the dialog program is gone.
std::filesystem::path gDialogDir;

void endOnceTheDialogRuns() {
  if (std::filesystem::exists(gDialogDir / "pid")) endModalDialogs();
}

TEST(FileSelect, AQuitEndsADialogProgramWithNothingChosen) {
  gDialogDir = test::makeTempDir("quit-dialog");
  const std::filesystem::path script = gDialogDir / "dialog";
  test::writeFile(script, "#!/bin/sh\necho $$ > '" + (gDialogDir / "pid.tmp").string() + "'\nmv '" +
                              (gDialogDir / "pid.tmp").string() + "' '" + (gDialogDir / "pid").string() +
                              "'\nexec sleep 600\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  FileDialogRequest request;
  request.save = true;
  request.title = "Save WAV File";
  DesktopFileDialog dialog(script.string(), DesktopFileDialog::Tool::Zenity);
  setModalWaitHook(endOnceTheDialogRuns);
  const std::optional<std::string> chosen = dialog.choose(request);
  setModalWaitHook(nullptr);
  EXPECT_TRUE(modalDialogsEnded());
  EXPECT_FALSE(chosen.has_value());
  const auto pidText = test::readFile(gDialogDir / "pid");
  const pid_t pid = std::atoi(std::string(pidText.begin(), pidText.end()).c_str());
  ASSERT_GT(pid, 0);
  EXPECT_NE(0, kill(pid, 0)) << "the dialog program still runs";

  // Once ended, no dialog program is started at all.
  const auto later = test::makeTempDir("quit-dialog-later");
  DesktopFileDialog never(fakeDialog(later, "/x.wav", 0).string(), DesktopFileDialog::Tool::Zenity);
  EXPECT_FALSE(never.choose(request).has_value());
  EXPECT_FALSE(std::filesystem::exists(later / "args"));
  clearModalDialogsEnd();
}

}  // namespace
}  // namespace morvo
