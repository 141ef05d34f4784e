#pragma once
// The program's message box, shown by a replaceable backend: one installed in place of all
// others (tests install the recorder), else the one drawn with the GUI kit when a desktop
// exists (Desktop.h), else the console (stderr, answering the default button).
//
// A box raised on the audio thread (see AudioThread.h) never blocks it and does no I/O: it is
// copied into a fixed lock-free queue and answered at once with the default button; the GUI
// idle (or the next box raised elsewhere) shows the queued boxes. When the queue is full the
// box is dropped.
//
// Threads: any. Locks: none on the audio thread; a backend may block its caller until
// answered.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace morvo {

// Box kinds: a warning icon with OK (Warning and Notice), a question with Yes and No, OK
// without icon (Plain), by the numbers the system gives them; then our own: a question before
// a command that destroys work, whose default button is No (Confirm), and a question with Yes,
// No and Cancel, whose default button is Cancel (QuestionCancel). Any other value shows as
// Warning.
enum class BoxKind : int {
  Warning = 0,
  Question = 1,
  Notice = 2,
  Plain = 3,
  Confirm = 4,
  QuestionCancel = 5
};

enum class BoxAnswer { Ok, Yes, No, Cancel };

// The button a box answers without a person: OK, No for a question, Cancel where there is one,
// so nothing destructive happens unasked.
BoxAnswer defaultAnswer(BoxKind kind);
// The button Return presses, which the drawn box marks: Yes for a plain question (as the
// system's own), otherwise the answer without a person.
BoxAnswer defaultButton(BoxKind kind);
// A kind asked with Yes and No (and perhaps Cancel).
bool isQuestion(BoxKind kind);

class MessageBoxBackend {
 public:
  virtual ~MessageBoxBackend() = default;
  // Shows the box and blocks until it is answered. Never called on the audio thread.
  virtual BoxAnswer show(const char* caption, const char* text, BoxKind kind) = 0;
};

// Installs the backend used in place of all others (nullptr: none). Must outlive its use.
void setMessageBoxBackend(MessageBoxBackend* backend);
// Installs the GUI kit's drawn box, used while a desktop exists (nullptr: none).
void setDrawnMessageBox(MessageBoxBackend* backend);

// Installs a backend for the life of the scope and restores the previous one.
class ScopedMessageBoxBackend {
 public:
  explicit ScopedMessageBoxBackend(MessageBoxBackend& backend);
  ~ScopedMessageBoxBackend();
  ScopedMessageBoxBackend(const ScopedMessageBoxBackend&) = delete;
  ScopedMessageBoxBackend& operator=(const ScopedMessageBoxBackend&) = delete;

 private:
  MessageBoxBackend* previous_;
};

// Shows a box without owner window and returns its answer. On the audio thread: queues it and
// returns defaultAnswer(kind). Null caption or text show as empty.
BoxAnswer showMessageBox(const char* caption, const char* text, BoxKind kind);

// The program is ending: every box and dialog shown now ends at once with its default answer
// (a box OK or No, a file dialog nothing chosen), and later boxes only write their text to
// stderr. endModalDialogs is async-signal-safe (a quit signal's handler calls it); any thread.
// clearModalDialogsEnd is for tests, which go on after it.
void endModalDialogs();
bool modalDialogsEnded();
void clearModalDialogsEnd();

// Run by every modal wait (a box's or a dialog's own loop) on each pass, on the thread that
// waits: the program keeps its other windows painted and notices a quit while it waits. None
// by default. Any thread sets it.
void setModalWaitHook(void (*hook)());
void runModalWaitHook();

// Shows the boxes queued on the audio thread, oldest first; returns how many. For the GUI idle.
std::size_t showQueuedMessageBoxes();

// Boxes dropped because the queue was full, since the start of the process.
std::size_t droppedMessageBoxes();

// The queue's room, and the longest caption and text it keeps (longer ones are cut).
inline constexpr std::size_t kMessageQueueSize = 16;
inline constexpr std::size_t kQueuedCaptionSize = 64;
inline constexpr std::size_t kQueuedTextSize = 512;

// Writes "caption: text" to stderr and answers the default button.
class ConsoleMessageBox : public MessageBoxBackend {
 public:
  BoxAnswer show(const char* caption, const char* text, BoxKind kind) override;
};

// Keeps every box it is shown and answers from a script (then the default button).
class RecordingMessageBox : public MessageBoxBackend {
 public:
  struct Entry {
    std::string caption;
    std::string text;
    BoxKind kind;
  };

  BoxAnswer show(const char* caption, const char* text, BoxKind kind) override;

  // The answer for the next box shown (first in, first used).
  void pushAnswer(BoxAnswer answer);
  std::vector<Entry> entries() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<BoxAnswer> answers_;
};

}  // namespace morvo
