#pragma once
// The frame: the outermost container, with its window. Views draw into the frame's back
// buffer (an RGB24 image); idle() redraws what is dirty and shows the buffer in the window.
// Without a display (tests, headless runs) the frame has no window and everything else works
// the same: input is fed through the handle* operations and the pointer state.
//
// The window is an X11 child of the parent window given at construction (the host's window),
// or a top-level window when the parent is kDesktopWindow; a parent of 0 makes no window.
// Events are drained without blocking from idle() and pumpEvents(); mouse handlers may run
// polling loops that call pumpEvents() (through the editor's doIdleStuff) to keep drawing.
//
// Threads: GUI thread only. Locks: none.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/CView.h"

namespace morvo {

class AEffGUIEditor;
class NativeWindow;

// The parent value that asks for a top-level window.
inline constexpr uintptr_t kDesktopWindow = ~uintptr_t(0);
// The parent value for a popup: a top-level window the window manager leaves alone.
inline constexpr uintptr_t kPopupWindow = ~uintptr_t(0) - 1;

class CFrame : public CViewContainer {
 public:
  CFrame(const CRect& size, uintptr_t parentWindow, AEffGUIEditor* editor);

  void setEditor(AEffGUIEditor* editor) { editor_ = editor; }
  AEffGUIEditor* getEditor() const { return editor_; }

  // Sizes the frame, its back buffer and its window; inside a host the editor is asked to
  // size the host's window too. False when the size is refused (negative or too large).
  bool setSize(int width, int height);
  void setViewSize(const CRect& rect) override;
  // Shows the window (normal state) and paints it once.
  void showWindow();
  bool hasWindow() const { return window_ != nullptr; }
  // Title and screen position of a top-level window.
  void setTitle(const char* title);
  void moveWindowTo(int x, int y);
  // The screen's size (0 by 0 without a window) and the window's corner on it.
  CPoint getScreenSize() const;
  CPoint getScreenOrigin() const;
  // Our own window, and the outermost window that holds us (the owner for dialogs); 0 when
  // there is no window.
  uintptr_t getSystemWindow() const;
  uintptr_t getOuterWindow() const;

  // The modal view gets all mouse and key input. Refused while another one is set; setting
  // none removes the modal view from the frame (without releasing it) and repaints.
  bool setModalView(CView* view);
  CView* getModalView() const { return modalView_; }
  void setFocusView(CView* view);
  CView* getFocusView() const { return focusView_; }
  bool removeView(CView* view, bool release = true) override;
  void removeAll(bool release = true) override;

  // Keys go to the modal view, else to the focus view; -1 when nobody takes them.
  long onKeyDown(VstKeyCode& key) override;
  long onKeyUp(VstKeyCode& key) override;
  // The wheel at the pointer's position.
  bool onWheel(float distance);
  using CViewContainer::onWheel;
  bool onDrop(void** items, long count, long type, CPoint& where) override;
  void mouse(CDrawContext* context, CPoint& where) override;

  // File drops from other programs arrive as type-0 drops of file names.
  void setDropActive(bool on);
  bool isDropActive() const { return dropActive_; }

  // Gestures on a parameter, passed on to the editor (and from there to the host).
  void beginEdit(long tag);
  void endEdit(long tag);

  // kDefaultCursor or kDragCursor.
  void setCursor(int id);
  int getCursor() const { return cursor_; }

  // Drains pending window events without blocking, then redraws dirty views. False when
  // the window has been destroyed from outside. With `inputAllowed` false (a popup of ours
  // holds the input) clicks, keys, wheel and drops are dropped; exposures are still served.
  bool pumpEvents(bool inputAllowed = true);
  // Redraws dirty views into the back buffer and shows what changed.
  void idle(bool inputAllowed = true);
  // Waits until a window of `frames` has events to pump, `wakeFd` (when not -1) can be read, or
  // timeoutMs has passed; false when the time passed. Only the frames the caller pumps may be
  // named: events of another would wake it again at once.
  static bool waitForEvents(const std::vector<CFrame*>& frames, int timeoutMs, int wakeFd = -1);
  // The frame that handles an input event now (the innermost), else the editor's frame that
  // idled last; null when none. Message boxes open over it.
  static CFrame* activeFrame();
  // Marks everything dirty and redraws it all.
  void redraw();
  void draw(CDrawContext* context) override;
  bool update(CDrawContext* context) override;

  CDrawContext* getBackBufferContext() const { return backContext_.get(); }
  // Writes the back buffer as a PNG (for tests and screenshots).
  bool writePng(const std::filesystem::path& path) const;

  // Input, in frame coordinates, from the window or from a test. `timeMs` is the press's time on
  // the window system's clock (a test's own numbers); without it the frame reads its own clock.
  void handleMouseDown(const CPoint& where, int buttons);
  void handleMouseDown(const CPoint& where, int buttons, uint32_t timeMs);
  // 1 for the press being handled, 2 when it is the second of a double click, and so on: a
  // press of the same button within kDoubleClickMs and kDoubleClickDistance of the one before,
  // with no change of the focus or modal view between them.
  int getClickCount() const { return clickCount_; }
  static constexpr uint32_t kDoubleClickMs = 400;
  static constexpr int kDoubleClickDistance = 4;

  // The desktop clipboard, in UTF-8. Setting it makes this frame's window its owner; reading it
  // asks the owner and waits a bounded time for the answer (false when none came or the
  // clipboard is empty). Without a window one clipboard of the process stands in.
  void setClipboardText(const std::string& utf8);
  bool getClipboardText(std::string& utf8);
  void handleWheel(const CPoint& where, float distance, int modifiers);
  long handleKeyDown(VstKeyCode key);
  long handleKeyUp(VstKeyCode key);
  void handleFileDrop(const std::vector<std::string>& paths, const CPoint& where);
  void setPointerState(const CPoint& where, int buttons);
  // The live pointer: polled from the window when there is one, else the last state set.
  int pollMouseButtons();
  CPoint pollMouseLocation();
  // Called on every pumpEvents(), before the events; tests script the pointer with it.
  void setPumpHook(std::function<void()> hook) { pumpHook_ = std::move(hook); }

  // While a sink is set, the window's button, motion and key events go to it, whatever else
  // holds the input (a popup menu tracks with it): the pointer in screen coordinates with the
  // buttons held after the event. kLost says the window was unmapped or destroyed.
  struct InputEvent {
    enum Kind { kPointer, kKey, kLost } kind = kPointer;
    CPoint screen;
    int buttons = 0;
    VstKeyCode key;
  };
  using InputSink = std::function<void(const InputEvent&)>;
  void setInputSink(InputSink sink) { inputSink_ = std::move(sink); }
  bool hasInputSink() const { return bool(inputSink_); }
  void sendInput(const InputEvent& event) {
    if (inputSink_) inputSink_(event);
  }
  // Grabs the pointer and the keyboard for this window, so that every button and motion event
  // of the display comes to it; true while the pointer grab is held (asking again tells
  // whether it still is). False releases both.
  bool grabInput(bool on);

  // A text field being edited holds the keyboard: the frame's window takes the window system's
  // keyboard focus, so typing reaches the field wherever the pointer is (inside a host, not the
  // host's shortcuts). Holding again asks again (a click back into the field). Letting go, or
  // the holder leaving the tree, gives the focus back to the window that had it.
  void holdKeyboard(CView* holder);
  // The window is mapped and on the screen (false without one).
  bool isViewable() const;
  void releaseKeyboard(CView* holder);

  // Clears the modal and focus views and the keyboard's holder when they are `view` or lie
  // inside it (it is about to leave the tree).
  void viewVanishing(CView* view);

  // Releases `view` once the current event has been handled (a view may ask for its own end).
  void releaseLater(CView* view);

 protected:
  ~CFrame() override;

 private:
  void makeBackBuffer(int width, int height);
  void present();
  void releasePending();

  AEffGUIEditor* editor_;
  uintptr_t parentWindow_;
  std::unique_ptr<NativeWindow> window_;
  std::unique_ptr<CDrawContext> backContext_;
  CView* modalView_ = nullptr;
  CView* focusView_ = nullptr;
  CView* keyboardHolder_ = nullptr;
  bool dropActive_ = false;
  int cursor_ = kDefaultCursor;
  CPoint pointer_;
  int buttons_ = 0;
  std::function<void()> pumpHook_;
  InputSink inputSink_;
  std::vector<CView*> pendingRelease_;
  bool needsPresent_ = false;
  bool pointerFromEvent_ = false;
  int eventDepth_ = 0;
  int clickCount_ = 0;
  int lastClickButtons_ = 0;
  uint32_t lastClickTime_ = 0;
  CPoint lastClickPoint_;
};

}  // namespace morvo
