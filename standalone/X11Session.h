#pragma once
// The standalone program's own connection to the X display: one running copy per user and
// display, and what the window manager is told about the program's windows.
//
// The first copy owns a selection named after the user; a second start finds the owner,
// brings the first copy's main window to the front (restoring it when minimised) and ends.
// The windows themselves belong to the GUI kit; this connection only sets their class, their
// dialog hints and asks the window manager to activate them.
//
// Threads: the window thread only. Locks: none (the display is grabbed for a moment while
// the selection is claimed, so two copies starting at once cannot both win).
#include <cstdint>
#include <memory>

typedef struct _XDisplay Display;

namespace morvo {

inline constexpr const char* kMainWindowClass = "Morvo core - Standalone VSTI class";
inline constexpr const char* kMainWindowName = "morvo_standalone";

class X11Session {
 public:
  // Null when no display can be opened. Installs an X error handler that reports instead of
  // ending the program: the windows this connection names belong to other connections (the
  // GUI kit's, another copy's) and may be gone by the time a request reaches them.
  static std::unique_ptr<X11Session> open();
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  // True when this process now holds the one-copy selection; false when another copy does.
  bool claimInstance();
  // Asks the copy that holds the selection to show its main window: restored when minimised,
  // activated and raised. Waits up to `waitMs` for it to name its main window (it may still
  // be starting). False when no copy could be reached.
  bool raiseRunningInstance(int waitMs);
  // Gives a window of the program the program's window class, for the window manager.
  void setWindowClass(uintptr_t window);
  // Names the main window to later starts: to be called once it holds the editor and the
  // program's sound is set, as a later start only brings forward a copy that is ready.
  void announceMainWindow(uintptr_t window);
  // A modal dialog of `owner`: transient for it, of the dialog type, in the modal state. To be
  // called before the dialog is shown.
  void markDialog(uintptr_t dialog, uintptr_t owner);

 private:
  explicit X11Session(Display* display);
  unsigned long atom(const char* name);

  Display* display_;
  unsigned long selection_ = 0;
  unsigned long owner_ = 0;  // our selection window
};

}  // namespace morvo
