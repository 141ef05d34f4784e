#pragma once
// A scripted user at the X display: finds windows, clicks and types through the XTest
// extension, and takes screenshots of windows. Uses a connection of its own, so it can run on a
// thread beside the program's GUI thread, or in another process.
#include <cstdint>
#include <filesystem>
#include <string>

typedef struct _XDisplay Display;

namespace morvo::test {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class ScriptedPointer {
 public:
  // Connects to DISPLAY; ok() is false without a display or without the XTest extension.
  ScriptedPointer();
  ~ScriptedPointer();
  ScriptedPointer(const ScriptedPointer&) = delete;
  ScriptedPointer& operator=(const ScriptedPointer&) = delete;
  bool ok() const { return display_ != nullptr; }
  Display* display() const { return display_; }

  // A shown top-level window with this title, waited for however long it takes (the test's
  // timeout ends a wait for one that never comes).
  unsigned long waitForWindow(const std::string& title);
  // The shown top-level window with this title now; 0 when there is none.
  unsigned long findWindow(const std::string& title);
  // A shown window that the window manager leaves alone (a menu), waited for.
  unsigned long waitForPopup();
  // Waits until the window is no longer shown.
  void waitUntilGone(unsigned long window);
  // Whether the window is still shown.
  bool shown(unsigned long window);
  ScreenRect geometry(unsigned long window);

  // Moves the pointer to (x, y) of the screen (without a window manager, the keys go to the
  // window under it).
  void move(int x, int y);
  // Moves the pointer to (x, y) of the screen and clicks `button`.
  void click(int x, int y, int button = 1);
  void press(int x, int y, int button = 1);
  void release(int button = 1);
  // Presses and releases the key of an X key name ("BackSpace", "Escape", "a").
  void key(const char* name);
  // Types digits, letters and '.'.
  void type(const std::string& text);

  // Writes what the window shows as a PNG.
  bool screenshot(unsigned long window, const std::filesystem::path& path);

 private:
  Display* display_ = nullptr;
};

// Waits a moment, as a person would between actions.
void pause(int ms);

}  // namespace morvo::test
