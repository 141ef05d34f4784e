#pragma once
// The message box drawn with the kit: a small top-level window with the caption as its title,
// the text line by line, a warning sign for warnings, and OK (or Yes and No for a question).
// Return answers the first button, Escape the last; closing the window answers the default.
// Without a display it falls back to the console box (stderr, the default button).
//
// Threads: the thread that shows it (it runs its own event loop until answered; never the
// audio thread, which platform/os keeps from showing boxes). Locks: none.
#include <functional>

#include "platform/os/MessageBox.h"

namespace morvo {

class CFrame;

class DrawnMessageBox : public MessageBoxBackend {
 public:
  BoxAnswer show(const char* caption, const char* text, BoxKind kind) override;

  // Called on every pass of the box's loop with its frame (tests answer through it).
  void setLoopHook(std::function<void(CFrame&)> hook) { hook_ = std::move(hook); }

 private:
  std::function<void(CFrame&)> hook_;
};

// Makes showMessageBox use the drawn box while a desktop exists.
void installDrawnMessageBox();

}  // namespace morvo
