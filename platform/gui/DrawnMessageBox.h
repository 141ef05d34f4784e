#pragma once
// The message box drawn with the kit: a small top-level window with the caption as its title,
// the text line by line, a warning sign for warnings or a question mark for a question, and OK
// (or Yes and No, and Cancel for a question that has one). Return presses the default button
// (defaultButton, drawn with a darker frame), Escape the last; closing the window answers as
// without a person (defaultAnswer). Without a display it falls back to the console box
// (stderr, the answer without a person).
//
// The box opens centred over the window that asked (CFrame::activeFrame: the one handling an
// input event, else the editor that idled last), on the screen's centre when there is none.
// That window is redrawn first (a menu that just closed leaves no hole) and keeps drawing while
// the box is up; its input waits.
//
// Threads: the thread that shows it (it runs its own event loop until answered; never the
// audio thread, which platform/os keeps from showing boxes). Locks: none.
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/GuiTypes.h"
#include "platform/os/MessageBox.h"

namespace morvo {

class CFrame;

// The top-left corner of a box of `size` (width, height): centred over `owner` (screen
// coordinates) when given, else across the screen and a third down; kept on the screen.
CPoint placeMessageBox(const CPoint& screen, const CRect* owner, const CPoint& size);

// The box's lines (split at line feeds) broken so that none is wider than `maxWidth` as `width`
// measures it: at blanks, else after a '/' (a long path), else between characters, never
// inside a UTF-8 sequence.
std::vector<std::string> wrapMessageLines(const std::string& text, int maxWidth,
                                          const std::function<int(const std::string&)>& width);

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
