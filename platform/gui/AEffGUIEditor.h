#pragma once
// The editor base the plug-in's editor derives from: it keeps the effect, the editor
// rectangle, the frame and the pending-update flag, and answers the host's editor calls.
//
// Threads: GUI thread for everything but postUpdate, which only sets a flag (any thread).
// Locks: none.
#include <atomic>
#include <cstdint>

#include "platform/gui/GuiTypes.h"

namespace morvo {

class AudioEffect;
class CFrame;

inline constexpr int kCircularMode = 0;
inline constexpr int kRelativCircularMode = 1;
inline constexpr int kLinearMode = 2;

class AEffGUIEditor {
 public:
  explicit AEffGUIEditor(AudioEffect* effect);
  virtual ~AEffGUIEditor();
  AEffGUIEditor(const AEffGUIEditor&) = delete;
  AEffGUIEditor& operator=(const AEffGUIEditor&) = delete;

  // Gives the editor rectangle; always true.
  virtual bool getRect(ERect** rect);
  // Keeps the parent window (an X11 window id from the host); the derived editor makes the frame.
  virtual bool open(void* parentWindow);
  virtual void close();
  // Shows the message boxes queued on the audio thread, consumes a pending update, then
  // drains events and redraws dirty views.
  virtual void idle();
  virtual void update() {}
  // Asks for update() at the next idle.
  virtual void postUpdate() { updateFlag_.store(true); }
  // The frame's answer, or -1 without a frame.
  virtual long onKeyDown(VstKeyCode& key);
  virtual long onKeyUp(VstKeyCode& key);
  virtual long setKnobMode(int mode);
  virtual bool onWheel(float distance);
  virtual void setParameter(long index, float value);
  virtual void draw(ERect* rect);
  // What a mouse-polling loop calls on each pass: window events, host idle, redraw.
  virtual void doIdleStuff();

  // Hooks the derived editor fills: the host gesture calls and the host window size.
  virtual void beginEdit(long index);
  virtual void endEdit(long index);
  virtual bool sizeWindow(int width, int height);
  virtual void hostIdle() {}

  AudioEffect* getEffect() const { return effect_; }
  CFrame* getFrame() const { return frame_; }
  void* getSystemWindow() const { return systemWindow_; }
  static int getKnobMode() { return knobMode_; }

 protected:
  AudioEffect* effect_;
  ERect rect_;
  CFrame* frame_ = nullptr;
  void* systemWindow_ = nullptr;
  std::atomic<bool> updateFlag_{false};
  static int knobMode_;
};

}  // namespace morvo
