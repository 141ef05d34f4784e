// morvo_host editor: opens a plug-in's editor as the child of a top-level X11 window of ours,
// drives it with effEditIdle, and runs a script of pointer, key and host actions with PNG
// screenshots. Other threads may render audio (with program changes) and send automation
// meanwhile, as a host's would.
//
// Threads: the main thread is the GUI thread (open, idle, close and every other dispatcher call
// on the editor). The script runs on a thread of its own with its own display connection, so
// that a mouse loop inside the plug-in, which only returns when the button is released, never
// stops the script that releases it. Actions that must run on the GUI thread are handed over
// and waited for.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst2/Vst2Types.h"
#include "tools/host/EditorWindow.h"

namespace morvo::host {

namespace {

namespace vst = morvo::vst;
using Clock = std::chrono::steady_clock;

// One pass of the GUI thread: our window's events, the editor's idle, the script's jobs.
// False when the window was closed.
bool guiPass(EditorHost& h, GuiQueue& queue, Atom deleteWindow) {
  bool alive = true;
  while (XPending(h.display)) {
    XEvent e;
    XNextEvent(h.display, &e);
    if (e.type == ClientMessage && Atom(e.xclient.data.l[0]) == deleteWindow) alive = false;
  }
  if (h.open) h.call(vst::effEditIdle);
  queue.drain();
  return alive;
}

// ---- Screenshots

bool writeShot(Display* display, Window window, const std::string& path, int x, int y, int w, int h) {
  XSync(display, False);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  Window child = 0;
  int rootX = 0, rootY = 0;
  const Window root = DefaultRootWindow(display);
  XTranslateCoordinates(display, window, root, 0, 0, &rootX, &rootY, &child);
  if (w <= 0) w = attributes.width;
  if (h <= 0) h = attributes.height;
  // Taken from the screen, so that menus over the window are in the picture.
  XWindowAttributes rootAttributes;
  XGetWindowAttributes(display, root, &rootAttributes);
  int sx = rootX + x, sy = rootY + y;
  if (sx < 0) {
    w += sx;
    sx = 0;
  }
  if (sy < 0) {
    h += sy;
    sy = 0;
  }
  w = std::min(w, rootAttributes.width - sx);
  h = std::min(h, rootAttributes.height - sy);
  if (w <= 0 || h <= 0) return false;
  XImage* image = XGetImage(display, root, sx, sy, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (!image) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  auto channel = [](unsigned long pixel, unsigned long mask) -> uint32_t {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return uint32_t(((pixel & mask) >> shift) * 255 / max);
  };
  for (int row = 0; row < h; ++row) {
    auto* out = reinterpret_cast<uint32_t*>(data + row * stride);
    for (int col = 0; col < w; ++col) {
      const unsigned long p = XGetPixel(image, col, row);
      out[col] = (channel(p, image->red_mask) << 16) | (channel(p, image->green_mask) << 8) |
                 channel(p, image->blue_mask);
    }
  }
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  XDestroyImage(image);
  return ok;
}

// ---- The script

struct Script {
  std::vector<std::vector<std::string>> actions;
};

bool parseScript(const std::string& text, Script& out) {
  std::string normalised = text;
  for (char& c : normalised)
    if (c == ';') c = '\n';
  std::istringstream lines(normalised);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> action;
    for (std::string w; words >> w;) action.push_back(w);
    if (!action.empty()) out.actions.push_back(action);
  }
  return true;
}

class ScriptRunner {
 public:
  ScriptRunner(EditorHost& host, GuiQueue& queue) : host_(host), queue_(queue) {}

  // Runs every action; false on the first that fails (with a message).
  bool run(const Script& script) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return fail("no display");
    int ev = 0, er = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &ev, &er, &major, &minor))
      return fail("the display has no XTest extension");
    bool ok = true;
    for (const auto& a : script.actions) {
      if (!(ok = step(a))) break;
    }
    XCloseDisplay(display_);
    display_ = nullptr;
    return ok;
  }

 private:
  bool fail(const std::string& why) {
    std::fprintf(stderr, "morvo_host editor: %s\n", why.c_str());
    return false;
  }

  static int number(const std::vector<std::string>& a, std::size_t i, int otherwise) {
    return i < a.size() ? std::atoi(a[i].c_str()) : otherwise;
  }

  void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // Window coordinates to the screen's. The editor follows each move before the next action
  // (a drag's loop sees every step).
  void moveTo(int x, int y) {
    Window child = 0;
    int rx = 0, ry = 0;
    XTranslateCoordinates(display_, host_.window, DefaultRootWindow(display_), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(display_, -1, rx, ry, CurrentTime);
    settle();
  }
  // A press is not waited for: it may start a loop in the plug-in that waits for the pointer to
  // move or the button to come up.
  void button(int b, bool down) {
    XTestFakeButtonEvent(display_, unsigned(b), down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  bool key(const std::string& name, int press) {
    const KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol) return fail("unknown key " + name);
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (press != 0) XTestFakeKeyEvent(display_, code, True, CurrentTime);
    if (press != 1) XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
    return true;
  }
  // Once the server has taken what we sent, the editor's next passes read it from their
  // connection (the first may have looked just before it arrived), handle it and draw; the
  // last sync lets the server take what they drew before we look at the screen.
  void settle() {
    XSync(display_, False);
    queue_.awaitPasses(3);
    XSync(display_, False);
  }
  bool gui(std::function<void()> job) {
    queue_.run(std::move(job));
    return true;
  }

  bool step(const std::vector<std::string>& a) {
    const std::string& op = a[0];
    if (op == "wait") {
      pause(number(a, 1, 100));
    } else if (op == "move" && a.size() >= 3) {
      moveTo(number(a, 1, 0), number(a, 2, 0));
    } else if (op == "down" || op == "up") {
      button(number(a, 1, 1), op == "down");
    } else if (op == "click" && a.size() >= 3) {
      moveTo(number(a, 1, 0), number(a, 2, 0));
      button(number(a, 3, 1), true);
      button(number(a, 3, 1), false);
      settle();
    } else if (op == "drag" && a.size() >= 5) {
      const int x0 = number(a, 1, 0), y0 = number(a, 2, 0), x1 = number(a, 3, 0), y1 = number(a, 4, 0);
      const int steps = std::max(1, number(a, 5, 8));
      const int b = number(a, 6, 1);
      moveTo(x0, y0);
      button(b, true);
      for (int i = 1; i <= steps; ++i) moveTo(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
      button(b, false);
      settle();
    } else if (op == "wheel" && a.size() >= 4) {
      moveTo(number(a, 1, 0), number(a, 2, 0));
      const int n = number(a, 3, 1);
      for (int i = 0; i < std::abs(n); ++i) {
        button(n > 0 ? 4 : 5, true);
        button(n > 0 ? 4 : 5, false);
      }
      settle();
    } else if ((op == "key" || op == "keydown" || op == "keyup") && a.size() >= 2) {
      if (!key(a[1], op == "key" ? 2 : (op == "keydown" ? 1 : 0))) return false;
      settle();
    } else if (op == "shot" && a.size() >= 2) {
      settle();
      if (!writeShot(display_, host_.window, a[1], number(a, 2, 0), number(a, 3, 0), number(a, 4, 0),
                     number(a, 5, 0)))
        return fail("cannot write " + a[1]);
    } else if (op == "open") {
      bool ok = false;
      if (!gui([&] { ok = openEditor(host_); }) || !ok) return fail("open failed");
    } else if (op == "close") {
      return gui([&] { closeEditor(host_); });
    } else if (op == "cycles") {
      // Open and close again and again, idling and clicking in between.
      const int n = number(a, 1, 10);
      for (int i = 0; i < n; ++i) {
        bool ok = false;
        if (!gui([&] {
              closeEditor(host_);
              ok = openEditor(host_);
            }) ||
            !ok)
          return fail("cycle " + std::to_string(i) + " did not reopen");
        for (int k = 0; k < 3; ++k) gui([] {});
        moveTo(number(a, 2, 10), number(a, 3, 10));
        button(1, true);
        button(1, false);
      }
      settle();
    } else if (op == "program" && a.size() >= 2) {
      return gui([&] { host_.call(vst::effSetProgram, 0, number(a, 1, 0)); });
    } else if (op == "param" && a.size() >= 3) {
      const int index = number(a, 1, 0);
      const float value = float(std::atof(a[2].c_str()));
      return gui([&] { host_.effect->setParameter(host_.effect, index, value); });
    } else if (op == "hostkey" && a.size() >= 2) {
      // A key as hosts pass it: character, then virtual key code.
      return gui([&] {
        host_.call(vst::effEditKeyDown, number(a, 1, 0), number(a, 2, 0));
        host_.call(vst::effEditKeyUp, number(a, 1, 0), number(a, 2, 0));
      });
    } else if (op == "hostwheel" && a.size() >= 2) {
      const float d = float(std::atof(a[1].c_str()));
      return gui([&] {
        host_.call(vst::effVendorSpecific, vst::fourCC('s', 't', 'C', 'A'), vst::fourCC('W', 'h', 'e', 'e'),
                   nullptr, d);
      });
    } else {
      return fail("cannot read the action \"" + op + "\"");
    }
    return true;
  }

  EditorHost& host_;
  GuiQueue& queue_;
  Display* display_ = nullptr;
};

// ---- Load while the editor runs

struct Background {
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  std::atomic<long> programChanges{0};
  std::atomic<long> automations{0};
  std::atomic<bool> finite{true};
  std::vector<std::thread> threads;

  void startAudio(AEffect* effect) {
    threads.emplace_back([this, effect] {
      constexpr int32_t kFrames = 256;
      std::vector<float> left(kFrames), right(kFrames);
      VstMidiEvent events[2]{};
      uint8_t list[sizeof(VstEvents) + 2 * sizeof(VstEvent*)] = {};
      effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0);
      for (long n = 0; !stop.load(); ++n) {
        int count = 0;
        auto add = [&](uint8_t a, uint8_t b, uint8_t c) {
          VstMidiEvent& e = events[count++];
          e = VstMidiEvent{};
          e.type = vst::kVstMidiType;
          e.byteSize = sizeof(VstMidiEvent);
          e.midiData[0] = char(a);
          e.midiData[1] = char(b);
          e.midiData[2] = char(c);
        };
        if (n % 40 == 0) {
          add(0xC0, uint8_t((n / 40) % 64), 0);
          ++programChanges;
        }
        if (n % 20 == 0) add((n / 20) % 2 ? 0x80 : 0x90, 60, 100);
        if (count) {
          auto* ev = reinterpret_cast<VstEvents*>(list);
          ev->numEvents = count;
          for (int i = 0; i < count; ++i) ev->events[i] = reinterpret_cast<VstEvent*>(&events[i]);
          effect->dispatcher(effect, vst::effProcessEvents, 0, 0, ev, 0);
        }
        float* outs[2] = {left.data(), right.data()};
        effect->processReplacing(effect, nullptr, outs, kFrames);
        for (int32_t i = 0; i < kFrames; ++i)
          if (!std::isfinite(left[std::size_t(i)]) || !std::isfinite(right[std::size_t(i)])) finite = false;
        ++blocks;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      effect->dispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0);
    });
  }

  void startAutomation(AEffect* effect) {
    threads.emplace_back([this, effect] {
      std::mt19937 random(7);
      std::uniform_int_distribution<int32_t> index(0, effect->numParams - 1);
      std::uniform_real_distribution<float> value(0.0f, 1.0f);
      while (!stop.load()) {
        effect->setParameter(effect, index(random), value(random));
        ++automations;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
  }

  void join() {
    stop = true;
    for (auto& t : threads) t.join();
    threads.clear();
  }
};

}  // namespace

EditorHost* gEditor = nullptr;
GuiQueue* gGuiQueue = nullptr;

void editorHostIdle() {
  if (gGuiQueue) gGuiQueue->beat();
}

// The host's answer to the editor's size request.
intptr_t editorSizeWindow(int32_t width, intptr_t height) {
  if (!gEditor || !gEditor->display || width <= 0 || height <= 0) return 0;
  XResizeWindow(gEditor->display, gEditor->window, unsigned(width), unsigned(height));
  XFlush(gEditor->display);
  return 1;
}

// morvo_host editor PLUGIN-EFFECT [--script FILE] [--do ACTIONS] [--seconds S] [--audio] [--automate]
int editorCommand(AEffect* effect, int argc, char** argv) {
  Script script;
  double seconds = -1;
  bool audio = false, automate = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--script") {
      std::ifstream f(next());
      if (!f) {
        std::fprintf(stderr, "morvo_host editor: cannot read the script\n");
        return 2;
      }
      std::stringstream text;
      text << f.rdbuf();
      parseScript(text.str(), script);
    } else if (a == "--do") {
      parseScript(next(), script);
    } else if (a == "--seconds") {
      seconds = std::atof(next().c_str());
    } else if (a == "--audio") {
      audio = true;
    } else if (a == "--automate") {
      automate = true;
    } else {
      std::fprintf(stderr, "morvo_host editor: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (!(effect->flags & vst::effFlagsHasEditor)) {
    std::fprintf(stderr, "morvo_host editor: the plug-in has no editor\n");
    return 1;
  }
  EditorHost host;
  host.effect = effect;
  Atom deleteWindow = 0;
  if (!createHostWindow(host, "morvo_host editor", deleteWindow)) {
    std::fprintf(stderr, "morvo_host editor: no display (set DISPLAY)\n");
    return 1;
  }
  gEditor = &host;
  if (!openEditor(host)) return 1;

  Background background;
  if (audio) background.startAudio(effect);
  if (automate) background.startAutomation(effect);

  GuiQueue queue;
  gGuiQueue = &queue;
  std::atomic<bool> scriptDone{script.actions.empty()};
  std::atomic<bool> scriptOk{true};
  std::thread runner;
  if (!script.actions.empty()) {
    runner = std::thread([&] {
      ScriptRunner r(host, queue);
      scriptOk = r.run(script);
      scriptDone = true;
    });
  }
  const auto start = Clock::now();
  for (;;) {
    if (!guiPass(host, queue, deleteWindow)) break;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // With a script: until it is done (and the time is up); without: the time, or until closed.
    const bool timeUp = seconds >= 0 && elapsed >= seconds;
    if (script.actions.empty() ? timeUp : (scriptDone && (seconds < 0 || timeUp))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (runner.joinable()) {
    // A script still running when the window closed finds its jobs done without it.
    while (!scriptDone) {
      queue.drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    runner.join();
  }
  background.join();
  closeEditor(host);
  gGuiQueue = nullptr;
  gEditor = nullptr;
  destroyHostWindow(host);
  if (audio || automate)
    std::printf("editor: %ld blocks, %ld program changes, %ld automations, finite %s\n",
                background.blocks.load(), background.programChanges.load(), background.automations.load(),
                background.finite ? "yes" : "no");
  if (!background.finite) return 3;
  return scriptOk ? 0 : 1;
}

}  // namespace morvo::host
