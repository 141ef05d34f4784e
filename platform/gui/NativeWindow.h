#pragma once
// The frame's window on the display (X11). Internal to the kit: CFrame is its only user.
//
// Threads: GUI thread only. Locks: none. Never calls XInitThreads; each window has its own
// display connection, used only from the GUI thread.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/GuiTypes.h"

typedef struct _cairo_surface cairo_surface_t;

namespace morvo {

class CFrame;

class NativeWindow {
 public:
  // Null when there is no display (DISPLAY unset or unreachable) or the window cannot be
  // made (for instance a parent id that names no window).
  static std::unique_ptr<NativeWindow> create(CFrame& frame, uintptr_t parent, int width, int height);
  virtual ~NativeWindow() = default;

  virtual uintptr_t handle() const = 0;
  virtual uintptr_t outerHandle() const = 0;
  virtual void resize(int width, int height) = 0;
  virtual void show() = 0;
  // Handles the pending events without blocking. With `inputAllowed` false (a mouse loop
  // is running) clicks, keys and wheel are dropped. While the frame has an input sink, button,
  // motion and key events go to it instead. False once the window is gone.
  virtual bool pump(bool inputAllowed) = 0;
  // Sends what is buffered and tells whether events wait to be pumped; the descriptor to wait
  // on for more (-1 when there is none).
  virtual bool hasPendingEvents() = 0;
  virtual int connectionFd() const = 0;
  virtual void present(cairo_surface_t* backBuffer) = 0;
  virtual bool queryPointer(CPoint& where, int& buttons) = 0;
  virtual void setCursor(int id) = 0;
  virtual void setDropActive(bool on) = 0;
  virtual void setTitle(const char* title) = 0;
  // Places a top-level window at (x, y) of the screen; children ignore it.
  virtual void moveTo(int x, int y) = 0;
  // Grabs (true) or releases (false) the pointer and keyboard for this window; true while the
  // pointer grab is held.
  virtual bool grabInput(bool on) = 0;
  // Takes the keyboard focus of the window system (true), so keys come here wherever the
  // pointer is, remembering which window had it; false gives it back to that window when the
  // focus is still ours (someone who took it meanwhile keeps it). Taking it again while held
  // asks again and keeps the first window remembered. Given back when the window goes.
  virtual void holdKeyboardFocus(bool on) = 0;
  // Mapped and on the screen (a window manager may map a top-level window later than asked):
  // only then can it take the focus.
  virtual bool isViewable() = 0;
  // The screen's size, and the window's top-left corner on the screen.
  virtual CPoint screenSize() const = 0;
  virtual CPoint screenOrigin() const = 0;
  // The desktop clipboard in UTF-8: offering makes this window its owner, which then answers
  // other programs' requests from pump(); reading asks the owner and waits for its answer, a
  // bounded time only (false when none came).
  virtual void offerClipboard(const std::string& utf8) = 0;
  virtual bool readClipboard(std::string& utf8) = 0;
};

}  // namespace morvo
