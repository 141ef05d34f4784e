#pragma once
// The editor of a plug-in inside a top-level X11 window of ours, and the queue through which
// other threads of the host hand work to the GUI thread. Shared by the editor and monkey
// commands of morvo_host.
//
// Threads: open, close and every dispatcher call on the editor run on the GUI thread (the
// one that drains the queue); the queue itself may be used from any thread.
#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/vst2/Vst2Types.h"

namespace morvo::host {

struct EditorHost {
  Display* display = nullptr;
  Window window = 0;
  AEffect* effect = nullptr;
  bool open = false;

  intptr_t call(int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0) {
    return effect->dispatcher(effect, op, index, value, ptr, opt);
  }
};

// The editor whose window the host's size-window answer resizes; set while one is open.
extern EditorHost* gEditor;

// Work the script hands to the GUI thread, done at its next pass, and the count of the GUI
// thread's passes (its own, or those of a loop inside the plug-in, a menu or a drag, which lets
// the host idle), by which the script knows the editor has seen what it did.
struct GuiQueue {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::function<void()>> jobs;
  uint64_t posted = 0;
  uint64_t finished = 0;
  uint64_t beats = 0;

  // Runs `job` on the GUI thread and waits for it.
  void run(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mutex);
    jobs.push_back(std::move(job));
    const uint64_t ticket = ++posted;
    done.wait(lock, [&] { return finished >= ticket; });
  }
  // Hands `job` over without waiting for it.
  void post(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex);
    jobs.push_back(std::move(job));
    ++posted;
  }
  // GUI thread: a pass of the GUI thread, or of a loop of the plug-in's own, went round.
  void beat() {
    std::lock_guard<std::mutex> lock(mutex);
    ++beats;
    done.notify_all();
  }
  // Waits for `n` more passes, however long they take (a plug-in whose GUI thread stops for
  // good leaves the caller to its timeout).
  void awaitPasses(uint64_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    const uint64_t until = beats + n;
    while (!done.wait_for(lock, std::chrono::seconds(30), [&] { return beats >= until; }))
      std::fprintf(stderr, "morvo_host: still waiting for the editor's GUI thread\n");
  }
  // GUI thread: runs what was handed over; one pass.
  void drain() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard<std::mutex> lock(mutex);
      now.swap(jobs);
    }
    for (auto& job : now) job();
    std::lock_guard<std::mutex> lock(mutex);
    finished += now.size();
    ++beats;
    done.notify_all();
  }
};

// The queue of the editor or monkey command that runs, for the plug-in's calls to the host's
// idle from its own loops.
extern GuiQueue* gGuiQueue;

// Opens the display and maps a top-level window for the editor; false without a display.
inline bool createHostWindow(EditorHost& h, const char* title, Atom& deleteWindow) {
  h.display = XOpenDisplay(nullptr);
  if (!h.display) return false;
  const int screen = DefaultScreen(h.display);
  h.window = XCreateSimpleWindow(h.display, RootWindow(h.display, screen), 0, 0, 400, 300, 0,
                                 BlackPixel(h.display, screen), BlackPixel(h.display, screen));
  XStoreName(h.display, h.window, title);
  deleteWindow = XInternAtom(h.display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(h.display, h.window, &deleteWindow, 1);
  XSelectInput(h.display, h.window, StructureNotifyMask);
  XMapWindow(h.display, h.window);
  for (XEvent e;;) {
    XNextEvent(h.display, &e);
    if (e.type == MapNotify) break;
  }
  return true;
}

inline void destroyHostWindow(EditorHost& h) {
  XDestroyWindow(h.display, h.window);
  XCloseDisplay(h.display);
  h.display = nullptr;
  h.window = 0;
}

inline bool openEditor(EditorHost& h) {
  if (h.open) return true;
  ERect* rect = nullptr;
  h.call(morvo::vst::effEditGetRect, 0, 0, &rect);
  if (rect && rect->right > rect->left && rect->bottom > rect->top)
    XResizeWindow(h.display, h.window, unsigned(rect->right - rect->left),
                  unsigned(rect->bottom - rect->top));
  XSync(h.display, False);
  h.open = h.call(morvo::vst::effEditOpen, 0, 0, reinterpret_cast<void*>(h.window)) != 0;
  if (!h.open) std::fprintf(stderr, "morvo_host: the editor did not open\n");
  return h.open;
}

inline void closeEditor(EditorHost& h) {
  if (!h.open) return;
  h.call(morvo::vst::effEditClose);
  h.open = false;
}

}  // namespace morvo::host
