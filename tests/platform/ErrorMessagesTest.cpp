/*
 * Checks the error message table and the way showError reaches whichever message box backend is in
 * place. Each id maps to an entry, with unlisted ids falling back to the unknown error. The box
 * text is the message, then a newline and any detail, cut to kErrorTextSize. On an audio thread,
 * boxes go into a bounded queue instead, and boxes that do not fit are counted as dropped. The
 * next box raised on another thread shows the queued ones first, and a GUI idle may drain them
 * too. The backend used follows the environment variables the last test sets.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/os/AudioThread.h"
#include "platform/os/ErrorMessages.h"
#include "platform/os/MessageBox.h"

namespace morvo {
namespace {

// Build-time macros; the expected texts embed them as they stand.
const std::string kUpgrade = MORVO_UPGRADE_ADDRESS;
const std::string kSupport = MORVO_SUPPORT_ADDRESS;

TEST(ErrorMessages, EveryMessageShowsItsTextKindAndCaption) {
  struct Case {
    int id;  // the system's own number
    std::string text;
    BoxKind kind;
    const char* caption;
  };
  // Ids 9 to 11 and 18 have no entry; the next test shows them falling back to id 0's text.
  const Case cases[] = {
      {0, "An unknown error occurred", BoxKind::Warning, "Morvo Error"},
      {1, "Out of memory", BoxKind::Warning, "Morvo Error"},
      {2, "Bitmap could not be loaded", BoxKind::Notice, "Morvo Error"},
      {3, "Colors file could not be loaded", BoxKind::Warning, "Morvo Error"},
      {4, "Invalid patch/bank format", BoxKind::Warning, "Morvo Error"},
      {5,
       "This file was created with a more recent version of the program.\nPlease go to " + kUpgrade +
           " to download an upgrade.",
       BoxKind::Warning, "Morvo Error"},
      {6, "Error writing file", BoxKind::Warning, "Morvo Error"},
      {7, "Error opening file", BoxKind::Warning, "Morvo Error"},
      {8, "Error reading file", BoxKind::Warning, "Morvo Error"},
      {12, "Too many assignments for this control (max 16)", BoxKind::Warning, "Morvo Error"},
      {13,
       "Your Morvo Wavetable Files (.vfs) are outdated. Please download the new versions from " + kUpgrade,
       BoxKind::Warning, "Morvo Error"},
      {14, "Error while performing database operation", BoxKind::Warning, "Morvo Error"},
      {15, "This preset is already in the database. Do you want to add it anyway ?", BoxKind::Question,
       "Morvo Error"},
      {16, "This preset seems to be corrupted.\nPlease contact " + kSupport + " for troubleshooting.",
       BoxKind::Warning, "Morvo Error"},
      {17, "Do you also want to delete all presets and subcategories ?", BoxKind::QuestionCancel,
       "Deleting Category"},
      {19, "An error occured while loading a waveform.", BoxKind::Warning, "Morvo Error"},
      {20, "Couldn't get Morvo setup path from registry. Please use the following dialog to locate it.",
       BoxKind::Notice, "Morvo Error"},
      {21,
       "Morvo is going to update your library presets to enable keyword searches. Please be "
       "patient, it may take a few minutes.",
       BoxKind::Notice, "Morvo Warning"},
  };
  // While the scope lives, every box goes to the recorder and is answered from its pushed answers.
  RecordingMessageBox recorder;
  ScopedMessageBoxBackend scope(recorder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto id = static_cast<MessageId>(c.id);
    const ErrorMessage& m = errorMessage(id);
    // errorMessage returns the table entry itself, indexed by the id's number, not a copy.
    EXPECT_EQ(&errorMessages[c.id], &m);
    EXPECT_EQ(c.kind, m.kind);
    EXPECT_STREQ(c.caption, m.caption);
    showError(id, m.kind, m.caption);
    // Each id is shown twice, so entries come in pairs: plain text, then text with the detail
    // after a newline.
    showError(id, m.kind, m.caption, "detail");
  }
  const auto entries = recorder.entries();
  ASSERT_EQ(2 * std::size(cases), entries.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].id);
    EXPECT_EQ(cases[i].text, entries[2 * i].text);
    EXPECT_EQ(cases[i].text + "\ndetail", entries[2 * i + 1].text);
    EXPECT_EQ(cases[i].caption, entries[2 * i].caption);
    EXPECT_EQ(cases[i].kind, entries[2 * i].kind);
  }
}

TEST(ErrorMessages, IdsWithoutAMessageShowTheUnknownError) {
  // Negative ids and ids past the table take the same fallback as gaps inside it.
  for (int id : {-1, 9, 10, 11, 18, 22, 1000}) {
    SCOPED_TRACE(id);
    EXPECT_STREQ("An unknown error occurred", errorMessageText(static_cast<MessageId>(id)));
  }
}

TEST(ErrorMessages, QuestionsReturnTheAnswerGiven) {
  RecordingMessageBox recorder;
  ScopedMessageBoxBackend scope(recorder);
  // Pushed answers are used in order, one per question.
  recorder.pushAnswer(BoxAnswer::Yes);
  recorder.pushAnswer(BoxAnswer::No);
  EXPECT_EQ(BoxAnswer::Yes,
            showError(MessageId::PresetAlreadyStored, BoxKind::Question, "Morvo Error", "Warm Pad"));
  EXPECT_EQ(BoxAnswer::No,
            showError(MessageId::PresetAlreadyStored, BoxKind::Question, "Morvo Error", "Warm Pad"));
  // No answers are left, so the question gets No.
  EXPECT_EQ(BoxAnswer::No, showError(MessageId::DeleteCategoryContents, BoxKind::Question,
                                     "Deleting Category"));  // unanswered: the safe button
  // A warning asks nothing and returns Ok.
  EXPECT_EQ(BoxAnswer::Ok, showError(MessageId::OpenError, BoxKind::Warning, "Morvo Error"));
  const auto entries = recorder.entries();
  ASSERT_EQ(4u, entries.size());
  EXPECT_EQ("This preset is already in the database. Do you want to add it anyway ?\nWarm Pad",
            entries[0].text);
}

TEST(ErrorMessages, LongDetailIsCutToTheBox) {
  // "Error opening file\n" is 19 characters, so the first 22 are it followed by three x's, and the
  // rest fills the buffer up to its terminator.
  const std::string detail(2000, 'x');
  char text[kErrorTextSize];
  const std::size_t n = composeErrorText(text, MessageId::OpenError, detail.c_str());
  EXPECT_EQ(kErrorTextSize - 1, n);
  EXPECT_EQ(n, std::strlen(text));
  EXPECT_EQ("Error opening file\nxxx", std::string(text, 22));
}

TEST(ErrorMessages, ConsoleAnswersTheDefaultButton) {
  ConsoleMessageBox console;
  testing::internal::CaptureStderr();
  // The console backend asks no one: a question gets No and says so in its line on stderr.
  EXPECT_EQ(BoxAnswer::No, console.show("Deleting Category", "Delete?", BoxKind::Question));
  EXPECT_EQ(BoxAnswer::Ok, console.show("Morvo Error", "Error opening file\n/x", BoxKind::Warning));
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, out.find("Deleting Category: Delete? [answered No]"));
  EXPECT_NE(std::string::npos, out.find("Morvo Error: Error opening file\n/x"));
}

TEST(MessageBoxQueue, AudioThreadBoxesAreQueuedAndShownLater) {
  RecordingMessageBox recorder;
  ScopedMessageBoxBackend scope(recorder);
  recorder.pushAnswer(BoxAnswer::Yes);  // not asked on the audio thread: it answers No at once
  const std::size_t droppedBefore = droppedMessageBoxes();
  // On the audio thread, nothing is shown and nothing is asked: questions return No and warnings
  // Ok.
  std::thread audio([] {
    AudioThreadScope mark;
    EXPECT_EQ(BoxAnswer::No,
              showError(MessageId::PresetAlreadyStored, BoxKind::Question, "Morvo Error", "queued"));
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(BoxAnswer::Ok, showError(MessageId::WaveLoadError, BoxKind::Warning, "Morvo Error", "wave"));
    EXPECT_EQ(0u, showQueuedMessageBoxes());  // never shown from the audio thread itself
  });
  audio.join();
  EXPECT_TRUE(recorder.entries().empty());
  // 21 boxes were raised here, one question and 20 warnings; those past kMessageQueueSize are
  // counted as dropped.
  EXPECT_EQ(droppedBefore + 21 - kMessageQueueSize, droppedMessageBoxes());

  // The next box raised elsewhere shows the queued ones first, in order.
  EXPECT_EQ(BoxAnswer::Ok, showError(MessageId::WriteError, BoxKind::Warning, "Morvo Error"));
  const auto entries = recorder.entries();
  // Queued boxes are shown first, in the order they were raised, then the box raised here.
  ASSERT_EQ(kMessageQueueSize + 1, entries.size());
  EXPECT_EQ("This preset is already in the database. Do you want to add it anyway ?\nqueued",
            entries[0].text);
  EXPECT_EQ(BoxKind::Question, entries[0].kind);
  EXPECT_EQ("An error occured while loading a waveform.\nwave", entries[1].text);
  EXPECT_EQ("Error writing file", entries.back().text);
  EXPECT_EQ(0u, showQueuedMessageBoxes());
}

TEST(MessageBoxQueue, ManyAudioThreadsQueueWithoutLoss) {
  RecordingMessageBox recorder;
  ScopedMessageBoxBackend scope(recorder);
  // Producers on several audio threads and a GUI idle draining meanwhile.
  std::atomic<bool> done{false};
  // Written only by the idle thread and read after it joins.
  std::size_t shown = 0;
  std::thread idle([&] {
    while (!done.load()) shown += showQueuedMessageBoxes();
    shown += showQueuedMessageBoxes();
  });
  const std::size_t droppedBefore = droppedMessageBoxes();
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([] {
      AudioThreadScope mark;
      for (int i = 0; i < 200; ++i) showError(MessageId::WaveLoadError, BoxKind::Warning, "Morvo Error", "w");
    });
  for (auto& p : producers) p.join();
  done = true;
  idle.join();
  const std::size_t dropped = droppedMessageBoxes() - droppedBefore;
  // 4 producers of 200 boxes each: every one is either shown or counted as dropped.
  EXPECT_EQ(800u, shown + dropped);
  EXPECT_EQ(shown, recorder.entries().size());
  for (const auto& e : recorder.entries()) ASSERT_EQ("An error occured while loading a waveform.\nw", e.text);
}

}  // namespace
}  // namespace morvo

namespace morvo {
namespace {

// Sets environment variables for the life of the scope.
class ScopedEnv {
 public:
  // Keeps the earlier value, if any, and restores it on leaving, or unsets a name that was not set
  // before. name_ is only a pointer, so the name must outlive the object; the test passes
  // literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A drawn backend is used only when the environment describes a desktop; otherwise showError
// writes to stderr through the console.
TEST(MessageBoxBackends, DrawnBoxOnlyWithADesktop) {
  RecordingMessageBox drawn;
  setDrawnMessageBox(&drawn);
  testing::internal::CaptureStderr();
  showError(MessageId::WriteError, BoxKind::Warning, "Morvo Error");  // headless: the console
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("Error writing file"));
  EXPECT_TRUE(drawn.entries().empty());
  {
    // With the headless variable at "0" and DISPLAY set, this one box goes to the drawn backend.
    ScopedEnv headless("MORVO_HEADLESS", "0");
    ScopedEnv display("DISPLAY", ":99");
    showError(MessageId::WriteError, BoxKind::Warning, "Morvo Error");
  }
  // Unset again so later tests do not show boxes through a recorder that no longer exists.
  setDrawnMessageBox(nullptr);
  EXPECT_EQ(1u, drawn.entries().size());
}

}  // namespace
}  // namespace morvo
