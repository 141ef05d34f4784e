/*
 * Routes every message box to one backend and keeps the audio thread from blocking on one.
 * backend() picks, in this order, the installed backend, the console once dialogs have ended, the
 * drawn box while hasDesktop() reports a desktop, and otherwise the console. On the audio thread
 * showMessageBox copies the box into BoxQueue, a fixed lock-free ring in static storage, and
 * answers at once. Off that thread, every showMessageBox and showQueuedMessageBoxes drains the
 * ring first, so boxes appear in the order raised. Backends, the end flag and the wait hook are
 * atomics, so any thread may set them.
 */
#include "platform/os/MessageBox.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/os/AudioThread.h"
#include "platform/os/Desktop.h"

namespace morvo {
namespace {

ConsoleMessageBox consoleBox;
std::atomic<MessageBoxBackend*> installedBackend{nullptr};
std::atomic<MessageBoxBackend*> drawnBackend{nullptr};
// Lock-free, so the quit signal's handler may set it.
constinit std::atomic<bool> dialogsEnded{false};
static_assert(std::atomic<bool>::is_always_lock_free);
constinit std::atomic<void (*)()> modalWaitHook{nullptr};

MessageBoxBackend& backend() {
  if (MessageBoxBackend* b = installedBackend.load(std::memory_order_acquire)) return *b;
  // After endModalDialogs the drawn box is passed over, but an installed backend still wins, so a
  // test's recorder keeps receiving boxes.
  if (dialogsEnded.load(std::memory_order_acquire)) return consoleBox;
  MessageBoxBackend* drawn = drawnBackend.load(std::memory_order_acquire);
  return drawn && hasDesktop() ? *drawn : consoleBox;
}

// Copies at most size - 1 bytes and terminates; no allocation.
void copyCut(char* out, std::size_t size, const char* text) {
  // A null text copies as empty, and size must be at least 1 to leave room for the terminator.
  // Example: size 4 and "hello" give "hel".
  std::size_t n = 0;
  if (text)
    while (n + 1 < size && text[n]) ++n;
  std::memcpy(out, text ? text : "", n);
  out[n] = '\0';
}

struct QueuedBox {
  char caption[kQueuedCaptionSize];
  char text[kQueuedTextSize];
  BoxKind kind;
};

// A bounded multi-producer, multi-consumer queue in static storage: each cell carries a
// sequence number that says whose turn it is. The stored number is kept relative to the
// cell's index, so all-zero static initialisation is the empty queue and no constructor runs.
class BoxQueue {
 public:
  // A position is free to write when its cell's sequence equals it. Winning the compare-exchange
  // on enqueue_ reserves the cell for this producer alone, and only after the copy does the
  // release store of pos + 1 let a consumer see the box.
  bool push(const char* caption, const char* text, BoxKind kind) {
    std::size_t pos = enqueue_.load(std::memory_order_relaxed);
    Cell* cell;
    for (;;) {
      cell = &cells_[pos % kMessageQueueSize];
      const std::size_t seq = sequence(*cell, pos);
      const auto diff = static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos);
      if (diff == 0) {
        if (enqueue_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
      } else if (diff < 0) {
        // The cell still holds a box from the previous lap that no consumer has taken, so the
        // queue is full.
        return false;
      } else {
        // Another producer already took this position, so the loop starts again from the current
        // one.
        pos = enqueue_.load(std::memory_order_relaxed);
      }
    }
    copyCut(cell->box.caption, sizeof cell->box.caption, caption);
    copyCut(cell->box.text, sizeof cell->box.text, text);
    cell->box.kind = kind;
    setSequence(*cell, pos, pos + 1);
    return true;
  }

  bool pop(QueuedBox& out) {
    std::size_t pos = dequeue_.load(std::memory_order_relaxed);
    Cell* cell;
    for (;;) {
      cell = &cells_[pos % kMessageQueueSize];
      const std::size_t seq = sequence(*cell, pos);
      const auto diff = static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos + 1);
      if (diff == 0) {
        if (dequeue_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
      } else if (diff < 0) {
        // The cell is not yet published for this position: the queue is empty, or a producer is
        // still copying into it.
        return false;
      } else {
        pos = dequeue_.load(std::memory_order_relaxed);
      }
    }
    out = cell->box;
    // Example with 16 cells: cell 0 is pushed at position 0 (sequence 0 becomes 1) and popped at 0
    // (1 matches 0 + 1). It is then set to 16, the position at which the next lap's push expects
    // it.
    setSequence(*cell, pos, pos + kMessageQueueSize);
    return true;
  }

 private:
  struct Cell {
    std::atomic<std::size_t> relativeSequence;
    QueuedBox box{};
  };

  static std::size_t index(std::size_t pos) { return pos % kMessageQueueSize; }
  // Storing the sequence minus the cell's index makes an all-zero cell i read as sequence i, which
  // is exactly the position its first push expects.
  static std::size_t sequence(const Cell& cell, std::size_t pos) {
    return cell.relativeSequence.load(std::memory_order_acquire) + index(pos);
  }
  static void setSequence(Cell& cell, std::size_t pos, std::size_t seq) {
    cell.relativeSequence.store(seq - index(pos), std::memory_order_release);
  }

  Cell cells_[kMessageQueueSize]{};
  std::atomic<std::size_t> enqueue_{0};
  std::atomic<std::size_t> dequeue_{0};
};

constinit BoxQueue queue{};
constinit std::atomic<std::size_t> dropped{0};

}  // namespace

// The default branch gives Ok for Warning, Notice, Plain and any value outside the enum.
BoxAnswer defaultAnswer(BoxKind kind) {
  switch (kind) {
    case BoxKind::Question:
    case BoxKind::Confirm: return BoxAnswer::No;
    case BoxKind::QuestionCancel: return BoxAnswer::Cancel;
    default: return BoxAnswer::Ok;
  }
}

BoxAnswer defaultButton(BoxKind kind) {
  return kind == BoxKind::Question ? BoxAnswer::Yes : defaultAnswer(kind);
}

bool isQuestion(BoxKind kind) {
  return kind == BoxKind::Question || kind == BoxKind::Confirm || kind == BoxKind::QuestionCancel;
}

void setMessageBoxBackend(MessageBoxBackend* b) { installedBackend.store(b, std::memory_order_release); }

void setDrawnMessageBox(MessageBoxBackend* b) { drawnBackend.store(b, std::memory_order_release); }

// The exchange hands back the backend installed before, which the destructor puts back, so nested
// scopes must end in reverse order.
ScopedMessageBoxBackend::ScopedMessageBoxBackend(MessageBoxBackend& b)
    : previous_(installedBackend.exchange(&b, std::memory_order_acq_rel)) {}

ScopedMessageBoxBackend::~ScopedMessageBoxBackend() { setMessageBoxBackend(previous_); }

BoxAnswer showMessageBox(const char* caption, const char* text, BoxKind kind) {
  if (isAudioThread()) {
    // A full queue drops the box and counts it, and the caller still gets the default answer.
    if (!queue.push(caption, text, kind)) dropped.fetch_add(1, std::memory_order_relaxed);
    return defaultAnswer(kind);
  }
  showQueuedMessageBoxes();  // keep the boxes in the order they were raised
  return backend().show(caption ? caption : "", text ? text : "", kind);
}

void endModalDialogs() { dialogsEnded.store(true, std::memory_order_release); }
bool modalDialogsEnded() { return dialogsEnded.load(std::memory_order_acquire); }
void clearModalDialogsEnd() { dialogsEnded.store(false, std::memory_order_release); }

void setModalWaitHook(void (*hook)()) { modalWaitHook.store(hook, std::memory_order_release); }

void runModalWaitHook() {
  if (void (*hook)() = modalWaitHook.load(std::memory_order_acquire)) hook();
}

std::size_t showQueuedMessageBoxes() {
  // Nothing is popped on the audio thread, so queued boxes wait for a call from another thread.
  if (isAudioThread()) return 0;
  std::size_t shown = 0;
  QueuedBox box;
  while (queue.pop(box)) {
    // Queued boxes were already answered with their defaults, so what the backend returns here is
    // discarded.
    backend().show(box.caption, box.text, box.kind);
    ++shown;
  }
  return shown;
}

std::size_t droppedMessageBoxes() { return dropped.load(std::memory_order_relaxed); }

BoxAnswer ConsoleMessageBox::show(const char* caption, const char* text, BoxKind kind) {
  const BoxAnswer answer = defaultAnswer(kind);
  if (isQuestion(kind))
    std::fprintf(stderr, "%s: %s [answered %s]\n", caption, text,
                 answer == BoxAnswer::Yes  ? "Yes"
                 : answer == BoxAnswer::No ? "No"
                                           : "Cancel");
  else
    std::fprintf(stderr, "%s: %s\n", caption, text);
  return answer;
}

BoxAnswer RecordingMessageBox::show(const char* caption, const char* text, BoxKind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back({caption, text, kind});
  // Scripted answers are used first in, first out, and once they run out every box gets its
  // default.
  if (answers_.empty()) return defaultAnswer(kind);
  const BoxAnswer answer = answers_.front();
  answers_.erase(answers_.begin());
  return answer;
}

void RecordingMessageBox::pushAnswer(BoxAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(answer);
}

std::vector<RecordingMessageBox::Entry> RecordingMessageBox::entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

void RecordingMessageBox::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  answers_.clear();
}

}  // namespace morvo
