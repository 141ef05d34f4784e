#pragma once
// The editor base the plug-in's editor derives from: the plug-in interface's editor with the
// editor rectangle, the frame and the pending-update flag; it answers the host's editor calls.
//
// Threads: GUI thread for everything but postUpdate, which only sets a flag (any thread).
// Locks: none.
#include <atomic>
#include <cstdint>

#include "platform/gui/GuiTypes.h"
#include "platform/vst2/AudioEffect.h"

namespace morvo {

class CFrame;

inline constexpr int kCircularMode = 0;
inline constexpr int kRelativCircularMode = 1;
inline constexpr int kLinearMode = 2;

class AEffGUIEditor : public AEffEditor {
 public:
  explicit AEffGUIEditor(AudioEffect* effect);
  ~AEffGUIEditor() override;

  // Gives the editor rectangle; always true.
  bool getRect(ERect** rect) override;
  // Keeps the parent window (an X11 window id from the host); the derived editor makes the frame.
  bool open(void* parentWindow) override;
  void close() override;
  // Shows the message boxes queued on the audio thread, consumes a pending update, then
  // drains events and redraws dirty views.
  void idle() override;
  virtual void update() {}
  // Asks for update() at the next idle.
  virtual void postUpdate() { updateFlag_.store(true); }
  // The frame's answer, or -1 without a frame.
  int32_t onKeyDown(const VstKeyCode& key) override;
  int32_t onKeyUp(const VstKeyCode& key) override;
  bool setKnobMode(int32_t mode) override;
  // The wheel at the pointer; always 1.
  int32_t onWheel(float distance) override;
  virtual void setParameter(int32_t index, float value);
  virtual void draw(ERect* rect);
  // What a mouse-polling loop calls on each pass: window events, host idle, redraw.
  virtual void doIdleStuff();

  // Hooks the derived editor fills: the host gesture calls and the host window size.
  virtual void beginEdit(long index);
  virtual void endEdit(long index);
  virtual bool sizeWindow(int width, int height);
  virtual void hostIdle() {}

  CFrame* getFrame() const { return frame_; }

 protected:
  ERect rect_;
  CFrame* frame_ = nullptr;
  std::atomic<bool> updateFlag_{false};
  static int knobMode_;
};

}  // namespace morvo
