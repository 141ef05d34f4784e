/*
 * Connects to the X display named by DISPLAY and uses a selection named after the user id as a
 * one-copy lock. claimInstance grabs the server, checks the selection owner and, when there is
 * none, makes a hidden 1x1 input-only window its owner. A later copy's raiseRunningInstance polls
 * that owner window for the _MORVO_MAIN_WINDOW property, which announceMainWindow sets only in the
 * copy that claimed. It then restores, activates and raises the window the property names.
 * setWindowClass and markDialog only set hints on windows created elsewhere, and X errors are
 * printed by reportXError instead of ending the process.
 */
#include "standalone/X11Session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace morvo {

namespace {

// Writes the error text and the failing request's major opcode to stderr and returns 0, so Xlib
// does not take its default exit when a request names a window that is already gone.
int reportXError(Display* display, XErrorEvent* e) {
  char text[128] = {};
  XGetErrorText(display, e->error_code, text, sizeof text);
  std::fprintf(stderr, "morvo_standalone: X error (%s, request %d)\n", text, int(e->request_code));
  return 0;
}

// Reads one WINDOW property; 0 when it is missing.
Window windowProperty(Display* display, Window window, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window value = 0;
  // Asks for one 32-bit item of type WINDOW; any other type, format or count gives 0, and the
  // buffer Xlib returned is freed in every case.
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (type == XA_WINDOW && format == 32 && count == 1) value = *reinterpret_cast<Window*>(data);
    XFree(data);
  }
  return value;
}

}  // namespace

std::unique_ptr<X11Session> X11Session::open() {
  const char* name = std::getenv("DISPLAY");
  // An unset or empty DISPLAY gives null before any connection is tried.
  if (!name || !*name) return nullptr;
  Display* display = XOpenDisplay(name);
  if (!display) return nullptr;
  // Xlib's error handler is process-wide; it is installed only once a display has opened.
  XSetErrorHandler(reportXError);
  return std::unique_ptr<X11Session>(new X11Session(display));
}

X11Session::X11Session(Display* display) : display_(display) {
  // One copy per user on this display.
  const std::string selection = "_MORVO_STANDALONE_" + std::to_string(getuid());
  selection_ = atom(selection.c_str());
}

X11Session::~X11Session() {
  // Destroying the owner window gives up the selection, so a later start can claim it.
  if (owner_) XDestroyWindow(display_, owner_);
  XCloseDisplay(display_);
}

unsigned long X11Session::atom(const char* name) { return XInternAtom(display_, name, False); }

bool X11Session::claimInstance() {
  // A repeat call while holding the selection returns true without making a second window.
  if (owner_) return true;
  // The grab keeps other clients out between reading the owner and setting it, so two copies
  // starting together cannot both see the selection free.
  XGrabServer(display_);
  const bool taken = XGetSelectionOwner(display_, selection_) != None;
  if (!taken) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    // An override-redirect, input-only window at -10,-10 is not managed or shown; it only owns the
    // selection and later carries the main-window property.
    owner_ = XCreateWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, InputOnly,
                           CopyFromParent, CWOverrideRedirect, &attributes);
    XSetSelectionOwner(display_, selection_, owner_, CurrentTime);
  }
  XUngrabServer(display_);
  // The sync sends the ungrab and the ownership request and waits, so the check below reads the
  // server's answer.
  XSync(display_, False);
  if (taken) return false;
  // Setting the owner can fail without an error, so it is read back; on a loss the window is
  // destroyed and owner_ cleared, and a later call tries again.
  if (XGetSelectionOwner(display_, selection_) == owner_) return true;
  XDestroyWindow(display_, owner_);
  owner_ = 0;
  return false;
}

bool X11Session::raiseRunningInstance(int waitMs) {
  const Atom mainWindowAtom = atom("_MORVO_MAIN_WINDOW");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  Window main = 0;
  // The owner may exist before it has named its main window, so the loop polls every 50 ms until a
  // window appears or waitMs runs out. With main.cpp's 20000 ms that is about 400 polls.
  for (;;) {
    const Window owner = XGetSelectionOwner(display_, selection_);
    if (owner != None) main = windowProperty(display_, owner, mainWindowAtom);
    if (main || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!main) return false;
  const Window root = DefaultRootWindow(display_);
  // Minimised: ask for it back in the normal state.
  const Atom wmState = atom("WM_STATE");
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, main, wmState, 0, 2, False, wmState, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    // The first 32-bit item of WM_STATE is the state; mapping an iconic window asks the window
    // manager to bring it back.
    if (format == 32 && count >= 1 && reinterpret_cast<long*>(data)[0] == IconicState)
      XMapWindow(display_, main);
    XFree(data);
  }
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = main;
  e.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // asked for by the user, as a pager would
  e.xclient.data.l[1] = CurrentTime;
  // The activation request goes to the root with the substructure masks, where the window manager
  // listens; the XRaiseWindow after it is a second, direct request.
  XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XRaiseWindow(display_, main);
  XSync(display_, False);
  return true;
}

void X11Session::setWindowClass(uintptr_t window) {
  if (!window) return;
  XClassHint hint;
  // XClassHint takes non-const char pointers, hence the casts; XSetClassHint only reads the
  // strings.
  hint.res_name = const_cast<char*>(kMainWindowName);
  hint.res_class = const_cast<char*>(kMainWindowClass);
  XSetClassHint(display_, Window(window), &hint);
  XSync(display_, False);
}

void X11Session::announceMainWindow(uintptr_t window) {
  if (!window) return;
  const Window main = Window(window);
  // Only the copy that claimed the selection has owner_; anywhere else the property is not written
  // and the call only syncs.
  if (owner_)
    XChangeProperty(display_, owner_, atom("_MORVO_MAIN_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&main), 1);
  XSync(display_, False);
}

void X11Session::markDialog(uintptr_t dialog, uintptr_t owner) {
  if (!dialog) return;
  const Window window = Window(dialog);
  // With owner 0 the transient hint is left out, but the dialog type and modal state are still
  // set.
  if (owner) XSetTransientForHint(display_, window, Window(owner));
  const Atom type = atom("_NET_WM_WINDOW_TYPE_DIALOG");
  XChangeProperty(display_, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  const Atom modal = atom("_NET_WM_STATE_MODAL");
  // PropModeReplace leaves the modal atom as the only entry of _NET_WM_STATE, so any state already
  // on the window is dropped.
  XChangeProperty(display_, window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&modal), 1);
  setWindowClass(dialog);
}

}  // namespace morvo
