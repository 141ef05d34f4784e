// The frame's window under X11: a child of the host's window (or a top-level window), drawn
// by copying the frame's back buffer through a cairo Xlib surface, with mouse, wheel, keys
// and XDND file drops.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gui/CFrame.h"
#include "platform/gui/DragCursor.h"
#include "platform/gui/NativeWindow.h"
#include "platform/gui/UriList.h"
#include "platform/vst2/StoredText.h"

namespace morvo {

namespace {

// An X error must never end the host. Requests on our own connections may fail at any time:
// the host can destroy its window (and ours inside it) before it closes the editor, and the
// failure arrives whenever our buffered requests are next flushed. So one handler stays
// installed for the life of the process: errors on our connections are recorded, errors on
// anyone else's go to the handler that was there before.
std::mutex gDisplaysMutex;
// The display connections this process opened, so recordXError can tell its own errors from those
// of other connections; guarded by gDisplaysMutex.
std::vector<Display*> gOurDisplays;
// The handler found when ours was installed, called for every connection not listed above.
XErrorHandler gPreviousHandler = nullptr;
// The code of the last error seen on any of our connections, 0 meaning none; ErrorTrap clears and
// reads it.
std::atomic<int> gLastXError{0};

bool isOurDisplay(Display* dpy) {
  std::lock_guard<std::mutex> lock(gDisplaysMutex);
  return std::find(gOurDisplays.begin(), gOurDisplays.end(), dpy) != gOurDisplays.end();
}

// Returning 0 tells Xlib the error is handled, so the failed request is only recorded and the
// process goes on.
int recordXError(Display* dpy, XErrorEvent* e) {
  if (isOurDisplay(dpy)) {
    gLastXError = e->error_code;
    return 0;
  }
  return gPreviousHandler ? gPreviousHandler(dpy, e) : 0;
}

// The handler is installed once per process, before the first connection opens, and is never taken
// out again; a connection is listed only when it opened.
Display* openOurDisplay(const char* name) {
  static std::once_flag installed;
  std::call_once(installed, [] { gPreviousHandler = XSetErrorHandler(recordXError); });
  Display* dpy = XOpenDisplay(name);
  if (dpy) {
    std::lock_guard<std::mutex> lock(gDisplaysMutex);
    gOurDisplays.push_back(dpy);
  }
  return dpy;
}

// Closing flushes what is still buffered, so the connection stays listed until after the close and
// errors arriving then are still only recorded.
void closeOurDisplay(Display* dpy) {
  XCloseDisplay(dpy);
  std::lock_guard<std::mutex> lock(gDisplaysMutex);
  gOurDisplays.erase(std::remove(gOurDisplays.begin(), gOurDisplays.end(), dpy), gOurDisplays.end());
}

// Tells whether the requests made while it lives failed.
struct ErrorTrap {
  Display* dpy;
  // Syncing first lets errors of earlier requests arrive before the reset, so only requests made
  // inside the trap can set it.
  explicit ErrorTrap(Display* d) : dpy(d) {
    XSync(dpy, False);
    gLastXError = 0;
  }
  // The sync waits until the server has processed every request sent so far, so their errors have
  // arrived when gLastXError is read.
  bool failed() {
    XSync(dpy, False);
    return gLastXError != 0;
  }
  // The last sync has the server process requests made after the final failed() while the trap
  // still covers them.
  ~ErrorTrap() { XSync(dpy, False); }
};

// Turns an X state mask into the kit's bits; for example Shift with the first button held
// (ShiftMask | Button1Mask) gives 8 | 1 = 9.
int buttonsFromState(unsigned int state) {
  int b = 0;
  if (state & Button1Mask) b |= kLButton;
  if (state & Button2Mask) b |= kMButton;
  if (state & Button3Mask) b |= kRButton;
  if (state & ShiftMask) b |= kShift;
  if (state & ControlMask) b |= kControl;
  if (state & Mod1Mask) b |= kAlt;
  return b;
}

// Arrow, editing and navigation keys become the kit's virtual codes with no character; every other
// key carries the first byte XLookupString produced.
VstKeyCode keyFromEvent(XKeyEvent* e) {
  char text[8] = {};
  KeySym sym = 0;
  const int n = XLookupString(e, text, sizeof text, &sym, nullptr);
  VstKeyCode k;
  switch (sym) {
    case XK_Left:
    case XK_KP_Left: k.virt = kVirtKeyLeft; break;
    case XK_Up:
    case XK_KP_Up: k.virt = kVirtKeyUp; break;
    case XK_Right:
    case XK_KP_Right: k.virt = kVirtKeyRight; break;
    case XK_Down:
    case XK_KP_Down: k.virt = kVirtKeyDown; break;
    case XK_BackSpace: k.virt = kVirtKeyBack; break;
    case XK_Tab: k.virt = kVirtKeyTab; break;
    case XK_Return: k.virt = kVirtKeyReturn; break;
    case XK_KP_Enter: k.virt = kVirtKeyEnter; break;
    case XK_Escape: k.virt = kVirtKeyEscape; break;
    case XK_Delete: k.virt = kVirtKeyDelete; break;
    case XK_Home: k.virt = kVirtKeyHome; break;
    case XK_End: k.virt = kVirtKeyEnd; break;
    default:
      if (n > 0) k.character = static_cast<unsigned char>(text[0]);
      // With Control held the lookup gives a control code: the letter is what shortcuts need.
      if ((e->state & ControlMask) && sym >= XK_a && sym <= XK_z) k.character = int('a' + (sym - XK_a));
      if ((e->state & ControlMask) && sym >= XK_A && sym <= XK_Z) k.character = int('a' + (sym - XK_A));
      break;
  }
  // Shift is 1, Alt 2 and Control 4: Control and Shift with Z gives character 'z' and modifier 5.
  k.modifier = uint8_t(((e->state & ShiftMask) ? 1 : 0) | ((e->state & Mod1Mask) ? 2 : 0) |
                       ((e->state & ControlMask) ? 4 : 0));
  return k;
}

// What the windows of this process offer on the clipboard, by server and window: a paste in one
// of our windows from another of ours reads it here, as the owner's connection is served by the
// same thread that waits for the answer.
struct OfferedClipboard {
  // The DisplayString of the owning window's connection, so windows on another server never match.
  std::string server;
  Window owner;
  std::string text;
};
std::mutex gClipboardMutex;
std::vector<OfferedClipboard> gOffered;

// Drops every entry of that window on that server; called before each new offer, so a window has
// at most one entry.
void withdrawOffer(const std::string& server, Window owner) {
  std::lock_guard<std::mutex> lock(gClipboardMutex);
  gOffered.erase(
      std::remove_if(gOffered.begin(), gOffered.end(),
                     [&](const OfferedClipboard& o) { return o.server == server && o.owner == owner; }),
      gOffered.end());
}

// How long a paste waits for the clipboard's owner to answer.
constexpr int kClipboardWaitMs = 1000;

// Latin-1 (the type STRING) from UTF-8 and back; what Latin-1 lacks becomes '?'.
std::string utf8ToLatin1(const std::string& utf8) {
  // Each byte of the stored-text form is mapped to its code point; one above 0xFF has no Latin-1
  // byte.
  std::string out;
  for (const char c : utf8ToStoredText(utf8)) {
    const uint32_t cp = storedByteToCodePoint(static_cast<unsigned char>(c));
    out.push_back(cp <= 0xFF ? char(cp) : '?');
  }
  return out;
}

// Latin-1 bytes are the code points U+0000..U+00FF, so each byte of 0x80 and up becomes two UTF-8
// bytes: 0xE9 gives 0xC3 0xA9.
std::string latin1ToUtf8(const std::string& latin1) {
  std::string out;
  for (const char c : latin1) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(char(0xC0 | (b >> 6)));
      out.push_back(char(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// One window on its own display connection. init must succeed before any other call, and once the
// window is destroyed the calls that test gone_ return early.
class X11Window final : public NativeWindow {
 public:
  X11Window(CFrame& frame, Display* dpy) : frame_(frame), dpy_(dpy) {}

  // parent is kPopupWindow, kDesktopWindow or the id of a host window. On false, win_ stays 0 and
  // the destructor only closes the connection.
  bool init(uintptr_t parent, int width, int height) {
    const int screen = DefaultScreen(dpy_);
    popup_ = parent == kPopupWindow;
    topLevel_ = parent == kDesktopWindow || popup_;
    // Popups and desktop windows are children of the root window, which makes them top-level.
    Window parentWin = topLevel_ ? RootWindow(dpy_, screen) : Window(parent);
    parent_ = parentWin;
    width_ = width;
    height_ = height;
    {
      ErrorTrap trap(dpy_);
      XWindowAttributes wa;
      // A host window id is checked first, so a bad id fails here through the recorded error.
      if (!topLevel_ && (!XGetWindowAttributes(dpy_, parentWin, &wa) || trap.failed())) return false;
      XSetWindowAttributes attrs{};
      attrs.background_pixel = BlackPixel(dpy_, screen);
      // Menus are placed and stacked by us, not by the window manager.
      attrs.override_redirect = popup_ ? True : False;
      // StructureNotifyMask brings the UnmapNotify and DestroyNotify events that pump turns into
      // lost input.
      attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                         KeyPressMask | KeyReleaseMask | StructureNotifyMask;
      win_ =
          XCreateWindow(dpy_, parentWin, 0, 0, unsigned(width), unsigned(height), 0, CopyFromParent,
                        InputOutput, CopyFromParent, CWBackPixel | CWEventMask | CWOverrideRedirect, &attrs);
      // Both a recorded error and a zero id count as failure.
      if (trap.failed() || !win_) {
        win_ = 0;
        return false;
      }
    }
    // Atoms are interned on this connection: the XDND ones serve file drops, the rest the
    // clipboard and the close button.
    wmDelete_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
    xdndAware_ = XInternAtom(dpy_, "XdndAware", False);
    xdndEnter_ = XInternAtom(dpy_, "XdndEnter", False);
    xdndPosition_ = XInternAtom(dpy_, "XdndPosition", False);
    xdndStatus_ = XInternAtom(dpy_, "XdndStatus", False);
    xdndLeave_ = XInternAtom(dpy_, "XdndLeave", False);
    xdndDrop_ = XInternAtom(dpy_, "XdndDrop", False);
    xdndFinished_ = XInternAtom(dpy_, "XdndFinished", False);
    xdndSelection_ = XInternAtom(dpy_, "XdndSelection", False);
    xdndActionCopy_ = XInternAtom(dpy_, "XdndActionCopy", False);
    uriList_ = XInternAtom(dpy_, "text/uri-list", False);
    clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
    targets_ = XInternAtom(dpy_, "TARGETS", False);
    utf8String_ = XInternAtom(dpy_, "UTF8_STRING", False);
    incr_ = XInternAtom(dpy_, "INCR", False);
    // The property of our window into which clipboard owners write their answer to a paste.
    pasteProperty_ = XInternAtom(dpy_, "MORVO_PASTE", False);
    // Identifies the server in gOffered, so offers match only windows on the same display.
    server_ = DisplayString(dpy_);
    // Only a desktop window gets the close protocol and a fixed size; popups are override-redirect
    // and not managed by the window manager.
    if (topLevel_ && !popup_) {
      XSetWMProtocols(dpy_, win_, &wmDelete_, 1);
      setFixedSize();
    }
    // cairo draws into the window itself; present copies the back buffer onto it, and resize keeps
    // the surface's size in step.
    surface_ = cairo_xlib_surface_create(dpy_, win_, DefaultVisual(dpy_, screen), width, height);
    XFlush(dpy_);
    return true;
  }

  // Everything here is released through dpy_, so the connection closes last. The focus is given
  // back while the window still exists, and a window already destroyed (win_ 0) is not destroyed
  // again.
  ~X11Window() override {
    if (ownsClipboard_) withdrawOffer(server_, win_);
    if (surface_) cairo_surface_destroy(surface_);
    if (lastBackBuffer_) cairo_surface_destroy(lastBackBuffer_);
    if (dragCursor_) XFreeCursor(dpy_, dragCursor_);
    holdKeyboardFocus(false);
    if (keyboardGrabbed_) XUngrabKeyboard(dpy_, CurrentTime);
    if (pointerGrabbed_) XUngrabPointer(dpy_, CurrentTime);
    if (win_) XDestroyWindow(dpy_, win_);
    closeOurDisplay(dpy_);
  }

  uintptr_t handle() const override { return win_; }

  uintptr_t outerHandle() const override {
    // The child of the root window that holds us: the window a dialog should belong to.
    Window w = win_;
    for (;;) {
      Window root = 0, parent = 0;
      Window* kids = nullptr;
      unsigned int n = 0;
      // A failed query falls back to our own window; only the parent is needed, so the child list
      // is freed at once.
      if (!XQueryTree(dpy_, w, &root, &parent, &kids, &n)) return win_;
      if (kids) XFree(kids);
      // The walk stops at the window whose parent is the root: for our window inside a host child
      // inside a top-level window, that top-level window is returned.
      if (!parent || parent == root) return w;
      w = parent;
    }
  }

  // The size is kept for the size hints of setFixedSize and moveTo, which pin a top-level window
  // to it.
  void resize(int width, int height) override {
    width_ = width;
    height_ = height;
    XResizeWindow(dpy_, win_, unsigned(width), unsigned(height));
    if (topLevel_) setFixedSize();
    // The Xlib surface does not follow the window's size by itself, so it is told.
    cairo_xlib_surface_set_size(surface_, width, height);
    XFlush(dpy_);
  }

  // XMapRaised maps the window and raises it above its siblings.
  void show() override {
    XMapRaised(dpy_, win_);
    XFlush(dpy_);
  }

  bool grabInput(bool on) override {
    if (gone_) return false;
    if (!on) {
      // Releasing frees whatever was taken and answers false, as no pointer grab is held then.
      if (pointerGrabbed_) XUngrabPointer(dpy_, CurrentTime);
      if (keyboardGrabbed_) XUngrabKeyboard(dpy_, CurrentTime);
      pointerGrabbed_ = keyboardGrabbed_ = false;
      XFlush(dpy_);
      return false;
    }
    // Our own connection may hold the pointer already (the press that opened a menu): the grab
    // then takes over from it. Asking again while we hold it succeeds; it fails once the window
    // is no longer viewable or another client holds the pointer.
    pointerGrabbed_ = XGrabPointer(dpy_, win_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                   GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    // A popup never gets the focus from the window manager: the keys come here meanwhile
    // (Escape closes a menu). Fails harmlessly when someone else holds them.
    if (!keyboardGrabbed_)
      keyboardGrabbed_ =
          XGrabKeyboard(dpy_, win_, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    XFlush(dpy_);
    // Only the pointer grab is reported. The keyboard is asked for only while not held, so a
    // refused keyboard grab is asked for again on the next call.
    return pointerGrabbed_;
  }

  // focusBefore_ and focusRevertBefore_ are taken on the first take only, so repeated takes keep
  // the window that had the focus before us.
  void holdKeyboardFocus(bool on) override {
    if (gone_) return;
    if (on) {
      if (!focusHeld_) {
        int revert = RevertToParent;
        XGetInputFocus(dpy_, &focusBefore_, &revert);
        focusRevertBefore_ = revert;
        focusHeld_ = true;
      }
      // Refused (BadMatch) while the window cannot be seen: the error is only recorded. Synced,
      // so that keys pressed once the field shows come here.
      XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
      XSync(dpy_, False);
      return;
    }
    if (!focusHeld_) return;
    // Cleared before any request, so a second release does nothing.
    focusHeld_ = false;
    Window now = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &now, &revert);
    // Nothing is restored when another window has the focus now, or when our own window had it
    // before.
    if (now != win_ || focusBefore_ == win_) return;
    // The trap catches the failure of restoring the focus to a window that no longer exists.
    ErrorTrap trap(dpy_);
    XSetInputFocus(dpy_, focusBefore_, focusRevertBefore_, CurrentTime);
    // The window that had it is gone: its parent's turn, as the focus would revert.
    if (trap.failed()) XSetInputFocus(dpy_, topLevel_ ? PointerRoot : parent_, RevertToParent, CurrentTime);
  }

  // IsViewable needs the window and every ancestor mapped; a failed query counts as not viewable.
  bool isViewable() override {
    if (gone_) return false;
    XWindowAttributes a{};
    return XGetWindowAttributes(dpy_, win_, &a) && a.map_state == IsViewable;
  }

  // The button, motion and key events while the frame has an input sink.
  void sendToSink(const XEvent& e) {
    // Screen coordinates (x_root, y_root) are used, so the sink gets positions that do not depend
    // on which window caught the event.
    CFrame::InputEvent in;
    switch (e.type) {
      case ButtonPress:
      case ButtonRelease: {
        in.screen = CPoint(e.xbutton.x_root, e.xbutton.y_root);
        const int b = e.xbutton.button == 1   ? kLButton
                      : e.xbutton.button == 2 ? kMButton
                      : e.xbutton.button == 3 ? kRButton
                                              : 0;
        if (!b) return;  // the wheel
        in.buttons = buttonsFromState(e.xbutton.state);
        // X reports the state from before the event, so a press adds the button and a release
        // removes it. Pressing the left button with nothing held gives 1, and releasing it gives 1
        // & ~1 = 0.
        in.buttons = e.type == ButtonPress ? (in.buttons | b) : (in.buttons & ~b);
        break;
      }
      case MotionNotify:
        in.screen = CPoint(e.xmotion.x_root, e.xmotion.y_root);
        in.buttons = buttonsFromState(e.xmotion.state);
        break;
      case KeyPress: {
        XKeyEvent k = e.xkey;
        in.kind = CFrame::InputEvent::kKey;
        in.key = keyFromEvent(&k);
        break;
      }
      // Key releases, though pump diverts them here, end here unsent, as do all other event types.
      default: return;
    }
    frame_.sendInput(in);
  }

  // Drains the queue completely. With inputAllowed false, clicks, keys and the wheel are dropped
  // and file drops refused, while drawing, window loss and clipboard requests are still handled.
  bool pump(bool inputAllowed) override {
    bool expose = false;
    while (!gone_ && XPending(dpy_)) {
      XEvent e;
      XNextEvent(dpy_, &e);
      // With an input sink, pointer and key events go to it whatever inputAllowed says, before the
      // switch could drop them.
      if (frame_.hasInputSink() && (e.type == ButtonPress || e.type == ButtonRelease ||
                                    e.type == MotionNotify || e.type == KeyPress || e.type == KeyRelease)) {
        sendToSink(e);
        continue;
      }
      switch (e.type) {
        case Expose: expose = true; break;
        case UnmapNotify:
          // An unmapped window can no longer get input, so the frame is told its input is lost.
          if (e.xunmap.window == win_) frame_.sendInput({CFrame::InputEvent::kLost, {}, 0, {}});
          break;
        case ButtonPress:
          if (!inputAllowed) break;
          // Buttons 4 and 5 are the wheel: up gives +1 and down -1, passed with only the modifier
          // bits.
          if (e.xbutton.button == 4 || e.xbutton.button == 5) {
            frame_.handleWheel(CPoint(e.xbutton.x, e.xbutton.y), e.xbutton.button == 4 ? 1.f : -1.f,
                               buttonsFromState(e.xbutton.state) & (kShift | kControl | kAlt));
          } else {
            int b = buttonsFromState(e.xbutton.state) & (kShift | kControl | kAlt);
            // Button 1 is left and 3 is right; 2 and any other button count as middle.
            b |= e.xbutton.button == 1 ? kLButton : e.xbutton.button == 3 ? kRButton : kMButton;
            // The server time of the last click or key press becomes the timestamp of clipboard
            // requests.
            lastEventTime_ = e.xbutton.time;
            frame_.handleMouseDown(CPoint(e.xbutton.x, e.xbutton.y), b, uint32_t(e.xbutton.time));
          }
          break;
        case KeyPress:
          if (!inputAllowed) break;
          lastEventTime_ = e.xkey.time;
          frame_.handleKeyDown(keyFromEvent(&e.xkey));
          break;
        case KeyRelease:
          if (inputAllowed) frame_.handleKeyUp(keyFromEvent(&e.xkey));
          break;
        case DestroyNotify:
          // Only the destruction of our own window counts: win_ is zeroed so the destructor does
          // not destroy it again, and gone_ ends this loop.
          if (e.xdestroywindow.window == win_) {
            win_ = 0;
            gone_ = true;
            frame_.sendInput({CFrame::InputEvent::kLost, {}, 0, {}});
          }
          break;
        case ClientMessage: handleClientMessage(e.xclient, inputAllowed); break;
        case SelectionNotify: handleSelection(e.xselection, inputAllowed); break;
        case SelectionRequest: answerSelectionRequest(e.xselectionrequest); break;
        case SelectionClear:
          // Another client took the clipboard, so our text is no longer offered to this process's
          // windows either.
          if (e.xselectionclear.selection == clipboard_ && ownsClipboard_) {
            ownsClipboard_ = false;
            withdrawOffer(server_, win_);
          }
          break;
        default: break;
      }
    }
    // Repaints from the kept back buffer, once per pump however many Expose events came.
    if (expose && !gone_) present(nullptr);
    return !gone_;
  }

  // XPending flushes the output buffer before counting the queued events.
  bool hasPendingEvents() override { return !gone_ && XPending(dpy_) > 0; }
  int connectionFd() const override { return gone_ ? -1 : ConnectionNumber(dpy_); }

  void present(cairo_surface_t* backBuffer) override {
    // A new back buffer is referenced before the old one is released, and kept so an Expose can
    // repaint without a new frame; a null argument repaints the kept one.
    if (backBuffer && backBuffer != lastBackBuffer_) {
      cairo_surface_reference(backBuffer);
      if (lastBackBuffer_) cairo_surface_destroy(lastBackBuffer_);
      lastBackBuffer_ = backBuffer;
    }
    if (!lastBackBuffer_ || !surface_ || gone_) return;
    cairo_t* cr = cairo_create(surface_);
    cairo_set_source_surface(cr, lastBackBuffer_, 0, 0);
    // SOURCE copies the pixels as they are instead of blending them over the window's old content.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    XFlush(dpy_);
  }

  // The position is relative to our window, and the buttons include the modifier bits.
  bool queryPointer(CPoint& where, int& buttons) override {
    if (gone_) return false;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(dpy_, win_, &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
    where = CPoint(wx, wy);
    buttons = buttonsFromState(mask);
    return true;
  }

  void setCursor(int id) override {
    if (gone_) return;
    // The drag cursor is made on first use and kept until the destructor; any other id undefines
    // ours, so the window shows its parent's cursor.
    if (id == kDragCursor) {
      if (!dragCursor_) dragCursor_ = makeDragCursor();
      XDefineCursor(dpy_, win_, dragCursor_);
    } else {
      XUndefineCursor(dpy_, win_);
    }
    XFlush(dpy_);
  }

  // Our own cursor, from the art in DragCursor.h: black outline, white fill.
  Cursor makeDragCursor() {
    // Two bytes per row in XBM order, low byte first and the leftmost pixel in the lowest bit.
    // Source bits draw in the foreground colour (black); mask bits choose which pixels show at
    // all.
    unsigned char source[kDragCursorSize * 2], mask[kDragCursorSize * 2];
    for (int y = 0; y < kDragCursorSize; ++y) {
      const uint16_t ink = dragCursorBits(y, "X"), all = dragCursorBits(y, "Xo");
      source[2 * y] = uint8_t(ink);
      source[2 * y + 1] = uint8_t(ink >> 8);
      mask[2 * y] = uint8_t(all);
      mask[2 * y + 1] = uint8_t(all >> 8);
    }
    const Window root = DefaultRootWindow(dpy_);
    Pixmap s = XCreateBitmapFromData(dpy_, root, reinterpret_cast<const char*>(source), kDragCursorSize,
                                     kDragCursorSize);
    Pixmap m = XCreateBitmapFromData(dpy_, root, reinterpret_cast<const char*>(mask), kDragCursorSize,
                                     kDragCursorSize);
    XColor black{}, white{};
    white.red = white.green = white.blue = 0xffff;
    black.flags = white.flags = DoRed | DoGreen | DoBlue;
    // The hotspot is the top-left pixel. When either bitmap could not be made, the standard fleur
    // cursor is used instead.
    Cursor c =
        (s && m) ? XCreatePixmapCursor(dpy_, s, m, &black, &white, 0, 0) : XCreateFontCursor(dpy_, XC_fleur);
    if (s) XFreePixmap(dpy_, s);
    if (m) XFreePixmap(dpy_, m);
    return c;
  }

  void setDropActive(bool on) override {
    if (gone_) return;
    if (on) {
      // XdndAware holds the XDND version we speak; sources only send drops to windows that carry
      // it, so deleting it turns drops off.
      const long version = 5;
      XChangeProperty(dpy_, win_, xdndAware_, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&version), 1);
    } else {
      XDeleteProperty(dpy_, win_, xdndAware_);
    }
    XFlush(dpy_);
  }

  void setTitle(const char* title) override {
    if (gone_) return;
    XStoreName(dpy_, win_, title ? title : "");
    XFlush(dpy_);
  }

  void moveTo(int x, int y) override {
    if (gone_ || !topLevel_) return;
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
      // USPosition asks the window manager to honour the position; the fixed size is set again
      // because these hints replace the whole set.
      hints->flags = PMinSize | PMaxSize | USPosition | PPosition;
      hints->x = x;
      hints->y = y;
      hints->min_width = hints->max_width = width_;
      hints->min_height = hints->max_height = height_;
      XSetWMNormalHints(dpy_, win_, hints);
      XFree(hints);
    }
    XMoveWindow(dpy_, win_, x, y);
    XFlush(dpy_);
  }

  CPoint screenSize() const override {
    const int s = DefaultScreen(dpy_);
    return CPoint(DisplayWidth(dpy_, s), DisplayHeight(dpy_, s));
  }

  // The text is kept for answering requests; ownership is taken with the time of the last click or
  // key when there was one, else CurrentTime.
  void offerClipboard(const std::string& utf8) override {
    if (gone_) return;
    clipboardText_ = utf8;
    XSetSelectionOwner(dpy_, clipboard_, win_, lastEventTime_ ? lastEventTime_ : CurrentTime);
    // Ownership is read back because taking it can fail; only a confirmed owner is listed in
    // gOffered.
    ownsClipboard_ = XGetSelectionOwner(dpy_, clipboard_) == win_;
    // Any older entry of this window goes first, whether or not ownership was won.
    withdrawOffer(server_, win_);
    if (ownsClipboard_) {
      std::lock_guard<std::mutex> lock(gClipboardMutex);
      gOffered.push_back(OfferedClipboard{server_, win_, utf8});
    }
    XFlush(dpy_);
  }

  bool readClipboard(std::string& utf8) override {
    if (gone_) return false;
    // A clipboard without an owner has nothing to paste.
    const Window owner = XGetSelectionOwner(dpy_, clipboard_);
    if (owner == None) return false;
    {
      std::lock_guard<std::mutex> lock(gClipboardMutex);
      // Offers of this process's own windows are read directly.
      for (const OfferedClipboard& o : gOffered)
        if (o.server == server_ && o.owner == owner) {
          utf8 = o.text;
          return true;
        }
    }
    // UTF-8 first; an owner that refuses it may still give Latin-1.
    for (const Atom target : {utf8String_, Atom(XA_STRING)}) {
      // The property is cleared before each request, so an old answer is never taken for the new
      // one.
      XDeleteProperty(dpy_, win_, pasteProperty_);
      XConvertSelection(dpy_, clipboard_, target, pasteProperty_, win_,
                        lastEventTime_ ? lastEventTime_ : CurrentTime);
      XFlush(dpy_);
      XEvent answer;
      if (!waitForClipboardAnswer(answer)) return false;  // the owner does not answer
      // None means the owner refused this target, so the next one is tried.
      if (answer.xselection.property == None) continue;
      std::string bytes;
      // An unreadable or INCR answer ends the paste without trying Latin-1.
      if (!takePasteProperty(bytes)) return false;
      utf8 = target == XA_STRING ? latin1ToUtf8(bytes) : bytes;
      return true;
    }
    return false;
  }

  // Translating (0, 0) to the root window gives the window's top-left corner on the screen; a gone
  // window answers (0, 0).
  CPoint screenOrigin() const override {
    if (gone_) return CPoint();
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(dpy_, win_, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    return CPoint(x, y);
  }

 private:
  // Equal minimum and maximum sizes tell the window manager the window cannot be resized.
  void setFixedSize() {
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width_;
    hints->min_height = hints->max_height = height_;
    XSetWMNormalHints(dpy_, win_, hints);
    XFree(hints);
  }

  // XDND messages name our window in the first long and are sent straight to the source window
  // with no event mask.
  void sendToSource(Atom type, long l1, long l2, long l3, long l4) {
    XEvent r{};
    r.xclient.type = ClientMessage;
    r.xclient.display = dpy_;
    r.xclient.window = dndSource_;
    r.xclient.message_type = type;
    r.xclient.format = 32;
    r.xclient.data.l[0] = long(win_);
    r.xclient.data.l[1] = l1;
    r.xclient.data.l[2] = l2;
    r.xclient.data.l[3] = l3;
    r.xclient.data.l[4] = l4;
    ErrorTrap trap(dpy_);  // the source may be gone
    XSendEvent(dpy_, dndSource_, False, NoEventMask, &r);
  }

  // Handles the close button and the XDND messages; drops are accepted only while the frame takes
  // them and input is allowed.
  void handleClientMessage(const XClientMessageEvent& m, bool inputAllowed) {
    if (m.message_type == None) return;
    // The window is destroyed here and marked gone, so the running pump stops and returns false.
    if (topLevel_ && Atom(m.data.l[0]) == wmDelete_) {
      XDestroyWindow(dpy_, win_);
      win_ = 0;
      gone_ = true;
      return;
    }
    if (m.message_type == xdndEnter_) {
      dndSource_ = Window(m.data.l[0]);
    } else if (m.message_type == xdndPosition_) {
      dndSource_ = Window(m.data.l[0]);
      // The source's root position comes packed, x in the high 16 bits and y in the low:
      // 0x00640032 gives (100, 50), translated to our window and kept for the drop.
      const int rx = int((m.data.l[2] >> 16) & 0xFFFF);
      const int ry = int(m.data.l[2] & 0xFFFF);
      Window child = 0;
      int x = 0, y = 0;
      XTranslateCoordinates(dpy_, DefaultRootWindow(dpy_), win_, rx, ry, &x, &y, &child);
      dropPoint_ = CPoint(x, y);
      const bool accept = frame_.isDropActive() && inputAllowed;
      // A status goes out for every position, accepting with the copy action or refusing, so
      // acceptance follows the frame's state as the drag moves.
      sendToSource(xdndStatus_, accept ? 1 : 0, 0, 0, accept ? long(xdndActionCopy_) : 0);
    } else if (m.message_type == xdndLeave_) {
      dndSource_ = 0;
    } else if (m.message_type == xdndDrop_) {
      dndSource_ = Window(m.data.l[0]);
      if (frame_.isDropActive() && inputAllowed) {
        // The drop's data is asked for as text/uri-list into the XdndSelection property of our
        // window, with the drop's timestamp; the answer arrives as a SelectionNotify for
        // handleSelection.
        XConvertSelection(dpy_, xdndSelection_, uriList_, xdndSelection_, win_, Time(m.data.l[2]));
      } else {
        // A refused drop is finished at once, so the source does not wait for it.
        sendToSource(xdndFinished_, 0, 0, 0, 0);
      }
    }
  }

  // The predicate for XCheckIfEvent: it matches only the SelectionNotify of our own clipboard
  // request, self being this window.
  static Bool isClipboardAnswer(Display*, XEvent* e, XPointer self) {
    const auto* w = reinterpret_cast<const X11Window*>(self);
    return e->type == SelectionNotify && e->xselection.requestor == w->win_ &&
           e->xselection.selection == w->clipboard_;
  }

  // Waits for the owner's SelectionNotify, leaving every other event queued for pump(); false
  // when none came in time.
  bool waitForClipboardAnswer(XEvent& answer) {
    // Example: if poll wakes after 300 ms for another event, the wait goes on for at most 700 ms
    // more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClipboardWaitMs);
    for (;;) {
      // When nothing matches, the output buffer has been flushed, so the request is on its way
      // before poll sleeps.
      if (XCheckIfEvent(dpy_, &answer, isClipboardAnswer, reinterpret_cast<XPointer>(this))) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) return false;
      // poll only sleeps until data arrives or the time left runs out; the loop checks again
      // either way.
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      ::poll(&p, 1, int(left));
    }
  }

  // The answer's bytes, read once and deleted; false for an answer in pieces (INCR: far more
  // than a text field holds) or one that cannot be read.
  bool takePasteProperty(std::string& bytes) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so at most 256 KiB is read; True deletes the property
    // once it is read.
    const bool ok = XGetWindowProperty(dpy_, win_, pasteProperty_, 0, 1 << 16, True, AnyPropertyType, &type,
                                       &format, &count, &after, &data) == Success;
    if (ok && data && format == 8 && type != incr_) bytes.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return ok && format == 8 && type != incr_;
  }

  // Another program asks for what we copied: TARGETS, UTF8_STRING or STRING.
  void answerSelectionRequest(const XSelectionRequestEvent& r) {
    // A reply whose property is None is a refusal, sent when we no longer own the clipboard or the
    // target is none of ours.
    XSelectionEvent n{};
    n.type = SelectionNotify;
    n.display = dpy_;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.time = r.time;
    n.property = None;
    // An old client names no property: the target's name then serves.
    const Atom property = r.property != None ? r.property : r.target;
    ErrorTrap trap(dpy_);  // the requestor may be gone
    if (r.selection == clipboard_ && ownsClipboard_) {
      if (r.target == targets_) {
        const Atom list[] = {targets_, utf8String_, XA_STRING};
        XChangeProperty(dpy_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 3);
        n.property = property;
      } else if (r.target == utf8String_ || r.target == XA_STRING) {
        const std::string bytes = r.target == XA_STRING ? utf8ToLatin1(clipboardText_) : clipboardText_;
        XChangeProperty(dpy_, r.requestor, property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
        n.property = property;
      }
    }
    // A reply is sent in every case, so the requestor is never left waiting.
    XSendEvent(dpy_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&n));
  }

  // Only the XDND selection is handled here; clipboard answers are taken from the queue by
  // waitForClipboardAnswer.
  void handleSelection(const XSelectionEvent& s, bool inputAllowed) {
    if (s.selection != xdndSelection_) return;
    std::string text;
    if (s.property != None) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      // Up to 1<<20 32-bit units (4 MiB) are read and the property deleted; any format but 8
      // leaves the text empty, which parses to no paths.
      if (XGetWindowProperty(dpy_, win_, s.property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                             &count, &after, &data) == Success &&
          data) {
        if (format == 8) text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
      }
    }
    const std::vector<std::string> paths = parseUriList(text);
    // The source is finished even for an empty result, reporting success only when some path came
    // out.
    if (dndSource_) sendToSource(xdndFinished_, paths.empty() ? 0 : 1, long(xdndActionCopy_), 0, 0);
    dndSource_ = 0;
    // The paths go to the frame at the position of the last XdndPosition.
    if (inputAllowed && !paths.empty()) frame_.handleFileDrop(paths, dropPoint_);
  }

  CFrame& frame_;
  Display* dpy_;
  Window win_ = 0;
  // Desktop and popup windows: children of the root.
  bool topLevel_ = false;
  bool popup_ = false;
  bool keyboardGrabbed_ = false;
  bool focusHeld_ = false;
  // The window that had the focus before holdKeyboardFocus took it, and its revert mode;
  // meaningful only while focusHeld_.
  Window focusBefore_ = 0;
  int focusRevertBefore_ = RevertToParent;
  // The window we were made in: the root for top-level windows, else the host's window; the focus
  // falls back there when the remembered window is gone.
  Window parent_ = 0;
  bool pointerGrabbed_ = false;
  // Set once the window is destroyed; win_ is 0 from then on.
  bool gone_ = false;
  int width_ = 1;
  int height_ = 1;
  cairo_surface_t* surface_ = nullptr;
  // Our reference to the last frame presented, repainted on Expose.
  cairo_surface_t* lastBackBuffer_ = nullptr;
  Cursor dragCursor_ = 0;
  Atom wmDelete_ = 0, xdndAware_ = 0, xdndEnter_ = 0, xdndPosition_ = 0, xdndStatus_ = 0, xdndLeave_ = 0,
       xdndDrop_ = 0, xdndFinished_ = 0, xdndSelection_ = 0, xdndActionCopy_ = 0, uriList_ = 0;
  // The XDND source of the drag in progress, 0 when there is none.
  Window dndSource_ = 0;
  CPoint dropPoint_;
  Atom clipboard_ = 0, targets_ = 0, utf8String_ = 0, incr_ = 0, pasteProperty_ = 0;
  std::string server_;
  std::string clipboardText_;
  bool ownsClipboard_ = false;
  // X server time of the last click or key press, 0 before any.
  Time lastEventTime_ = 0;
};

}  // namespace

std::unique_ptr<NativeWindow> NativeWindow::create(CFrame& frame, uintptr_t parent, int width, int height) {
  const char* name = std::getenv("DISPLAY");
  // A DISPLAY that is unset or empty means no display and gives null.
  if (!name || !*name) return nullptr;
  Display* dpy = openOurDisplay(name);
  if (!dpy) return nullptr;
  auto w = std::make_unique<X11Window>(frame, dpy);  // owns dpy from here on
  // When init fails, the window's destructor closes the connection.
  if (!w->init(parent, width, height)) return nullptr;
  return w;
}

}  // namespace morvo
