// morvo_host monkey: a scripted person at the open editor. Through the XTest extension it
// clicks, right-clicks, drags, turns the wheel, presses keys, types, picks or leaves the menus
// that open and drops files through XDND, over every page (it finds the page tabs in the
// installed skin), while an audio thread renders with notes, controllers and program changes
// and a host thread sends automation and loads chunks. File dialogs are answered by this host
// (its own file selector: a fixture file, a new file, or cancel); message boxes by the
// plug-in's console backend (run it with MORVO_HEADLESS=1).
//
// Each audio callback is timed; the run ends with the callbacks' mean, 99.9th percentile and
// worst time. With --no-editor the same audio and host threads run for the same time without
// the editor (bench/editor_audio.sh compares the two).
//
// It fails on a non-finite sample or one past the plug-in's ceiling of +18 dBFS (exit 3), on a
// menu that does not close after Escapes and clicks that the menu's loop has seen (exit 4), and
// on a thread that is stuck for good (exit 4, after raising SIGABRT on it so that a sanitizer or
// a core shows where it stood): the GUI thread (with the editor) or the audio thread making no
// progress for --stall seconds, a hang guard far beyond any slow machine (five minutes unless
// told). Crashes and sanitizer reports end the process by themselves. Every random choice comes
// from --seed, one stream per thread, so a failing run replays its actions.
//
// Threads: the main thread is the GUI thread (idle, open, close, the file selector); the
// monkey, audio, host and watchdog threads have their own display connections or none.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst2/Vst2Types.h"
#include "tools/host/EditorWindow.h"

namespace morvo::host {

namespace {

namespace fs = std::filesystem;
namespace vst = morvo::vst;
using Clock = std::chrono::steady_clock;

// Windows come and go under the monkey (a menu closes between a tree query and the look at one
// of its children), so errors on the monkey's own connection are expected and ignored; the
// default handler would end the process while the audio thread still runs. Errors on other
// connections go on to the handler that was there before.
std::atomic<Display*> gMonkeyDisplay{nullptr};
XErrorHandler gPreviousXHandler = nullptr;

int monkeyXError(Display* d, XErrorEvent* e) {
  if (d == gMonkeyDisplay.load()) return 0;
  return gPreviousXHandler ? gPreviousXHandler(d, e) : 0;
}
using Random = std::mt19937_64;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int uniform(Random& r, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); }
bool chance(Random& r, double p) { return std::uniform_real_distribution<double>(0, 1)(r) < p; }

// ---- Where the page tabs are, from the installed skin

struct TabRect {
  int x, y, w, h;
};

using IniSections = std::map<std::string, std::map<std::string, std::string>>;

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// "Section: key=value, key=value, @=earlier" lines, as the editor reads them.
IniSections readIni(const fs::path& path) {
  IniSections out;
  std::ifstream f(path);
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == ';') continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::map<std::string, std::string> section;
    std::stringstream items(line.substr(colon + 1));
    for (std::string item; std::getline(items, item, ',');) {
      const auto eq = item.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = trimmed(item.substr(0, eq)), value = trimmed(item.substr(eq + 1));
      if (key == "@") {
        if (auto it = out.find(value); it != out.end())
          for (const auto& kv : it->second) section[kv.first] = kv.second;
      } else {
        section[key] = value;
      }
    }
    out[trimmed(line.substr(0, colon))] = section;
  }
  return out;
}

int iniInt(const IniSections& ini, const std::string& section, const std::string& key) {
  auto s = ini.find(section);
  if (s == ini.end()) return 0;
  auto k = s->second.find(key);
  return k == s->second.end() ? 0 : std::atoi(k->second.c_str());
}

// The tabs of the first "Tabs" view of the layout, in window coordinates (through the
// containers that hold it); none when the skin has no tabs.
std::vector<TabRect> findTabs(const fs::path& skin) {
  std::vector<TabRect> tabs;
  std::ifstream layout(skin / "skin.dat");
  std::vector<std::string> containers;
  std::string instance;
  for (std::string line; std::getline(layout, line) && instance.empty();) {
    std::stringstream words(line);
    std::string cls, name;
    words >> cls >> name;
    if (cls == "}") {
      if (!containers.empty()) containers.pop_back();
      continue;
    }
    name = name.substr(0, name.find('('));
    if (line.find('{') != std::string::npos) {
      containers.push_back(name);
    } else if (cls == "Tabs") {
      instance = name;
    }
  }
  if (instance.empty()) return tabs;
  const IniSections ini = readIni(skin / "skin.ini");
  int ox = iniInt(ini, instance, "x"), oy = iniInt(ini, instance, "y");
  for (const auto& c : containers) {
    ox += iniInt(ini, c, "x");
    oy += iniInt(ini, c, "y");
  }
  const int w = iniInt(ini, instance, "tabsWidth"), h = iniInt(ini, instance, "tabsHeight");
  const int n = std::clamp(iniInt(ini, instance, "ntabs"), 0, 64);
  for (int i = 1; i <= n && w > 0 && h > 0; ++i) {
    const std::string k = std::to_string(i);
    tabs.push_back({ox + iniInt(ini, instance, "x" + k), oy + iniInt(ini, instance, "y" + k), w, h});
  }
  return tabs;
}

// ---- Fixture files: drops and the answers of open dialogs

class Fixtures {
 public:
  explicit Fixtures(fs::path folder) : folder_(std::move(folder)) {
    if (!folder_.empty()) fs::create_directories(folder_ / "saved");
  }
  bool empty() const { return folder_.empty(); }

  // A file of the folder (saved files included), preferably with extension `ext` (".fxp").
  std::string pick(Random& r, const std::string& ext, bool anyType) {
    std::vector<std::string> all, fitting;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      const std::string path = it->path().string();
      all.push_back(path);
      std::string e = it->path().extension().string();
      std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      if (!ext.empty() && e == ext) fitting.push_back(path);
    }
    std::sort(all.begin(), all.end());
    std::sort(fitting.begin(), fitting.end());
    const auto& from = (anyType || fitting.empty()) ? all : fitting;
    return from.empty() ? std::string() : from[std::size_t(uniform(r, 0, int(from.size()) - 1))];
  }
  std::string newFile(Random& r, const std::string& ext) {
    return (folder_ / "saved" / ("saved" + std::to_string(uniform(r, 0, 7)) + ext)).string();
  }

 private:
  fs::path folder_;
};

// ---- What the threads share

struct Shared {
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> guiBeats{0};
  // Passes of the host's own GUI loop (not counting the editor's modal loops' idle calls).
  std::atomic<uint64_t> guiPasses{0};
  std::atomic<uint64_t> audioBeats{0};
  std::atomic<bool> finite{true};
  // The largest finite sample magnitude; written by the audio thread alone.
  std::atomic<float> peak{0.0f};
  std::atomic<long> programChanges{0}, automations{0}, chunkLoads{0}, dialogs{0}, dialogFiles{0};
  // Set while the monkey waits for a menu to close (it then is the one to blame).
  std::atomic<bool> menuStuck{false};
  std::mutex lastActionMutex;
  std::string lastAction;

  void setAction(const std::string& a) {
    std::lock_guard<std::mutex> lock(lastActionMutex);
    lastAction = a;
  }
  std::string action() {
    std::lock_guard<std::mutex> lock(lastActionMutex);
    return lastAction;
  }
};

// The time each audio callback took, in bins of 10 microseconds up to 200 ms (the last bin holds
// every longer one). Only the audio thread writes it; it is read after that thread ended.
class CallbackTimes {
 public:
  static constexpr double kBinSeconds = 10e-6;
  static constexpr std::size_t kBins = 20000;

  CallbackTimes() : bins_(kBins + 1, 0) {}
  void add(double seconds) {
    const double b = std::floor(seconds / kBinSeconds);
    ++bins_[b >= double(kBins) ? kBins : std::size_t(std::max(b, 0.0))];
    worst_ = std::max(worst_, seconds);
    total_ += seconds;
    ++count_;
  }
  uint64_t count() const { return count_; }
  double worst() const { return worst_; }
  double mean() const { return count_ ? total_ / double(count_) : 0.0; }
  // The time that share p (0..1) of the callbacks took at most: the upper edge of its bin.
  double percentile(double p) const {
    const double want = p * double(count_);
    uint64_t seen = 0;
    for (std::size_t b = 0; b < bins_.size(); ++b) {
      seen += bins_[b];
      if (double(seen) >= want) return std::min(double(b + 1) * kBinSeconds, worst_);
    }
    return worst_;
  }

 private:
  std::vector<uint64_t> bins_;
  double worst_ = 0.0;
  double total_ = 0.0;
  uint64_t count_ = 0;
};

struct Run {
  Shared shared;
  CallbackTimes callbackTimes;
  Fixtures fixtures{fs::path()};
  Random dialogRandom;  // the GUI thread's, for the file selector
  std::vector<char*> allocatedPaths;
};

Run* gRun = nullptr;

// ---- The person

class Monkey {
 public:
  Monkey(Run& run, EditorHost& host, GuiQueue& queue, uint64_t seed, std::vector<TabRect> tabs)
      : run_(run), host_(host), queue_(queue), random_(seed), tabs_(std::move(tabs)) {}

  bool run(double seconds) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return fail("no display");
    gMonkeyDisplay = display_;
    // Left in place afterwards: a handler installed later may chain to this one.
    static std::once_flag installed;
    std::call_once(installed, [] { gPreviousXHandler = XSetErrorHandler(monkeyXError); });
    int ev = 0, er = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &ev, &er, &major, &minor)) return fail("the display has no XTest");
    root_ = DefaultRootWindow(display_);
    makeDropSource();
    const auto start = Clock::now();
    bool ok = true;
    while (ok && secondsSince(start) < seconds && !run_.shared.stop) {
      ok = step();
      if (ok) ok = resolvePopups();
    }
    // Nothing stays held.
    for (int b : {1, 2, 3}) XTestFakeButtonEvent(display_, unsigned(b), False, CurrentTime);
    // A press of the last steps may open a menu on the GUI thread only now, and a menu waits for
    // its person: answer popups until the GUI thread has come back from the editor twice after
    // everything we sent reached the display.
    XSync(display_, False);
    const uint64_t passes = run_.shared.guiPasses;
    while (ok && run_.shared.guiPasses < passes + 2 && !run_.shared.stop) ok = resolvePopups();
    XDestroyWindow(display_, source_);
    gMonkeyDisplay = nullptr;
    XCloseDisplay(display_);
    display_ = nullptr;
    return ok;
  }

  std::string summary() const {
    std::string s;
    for (const auto& [name, n] : counts_) s += " " + name + " " + std::to_string(n) + ",";
    int pages = 0;
    for (int n : tabClicks_) pages += n > 0;
    s += " pages " + std::to_string(pages) + "/" + std::to_string(tabs_.size());
    return s;
  }

 private:
  bool fail(const std::string& why) {
    std::fprintf(stderr, "monkey: %s\n", why.c_str());
    return false;
  }
  void note(const std::string& what) {
    ++counts_[what];
    run_.shared.setAction(what);
  }
  void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  void windowSize(int& w, int& h) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display_, host_.window, &a)) {
      w = a.width;
      h = a.height;
    } else {
      w = h = 1;
    }
  }
  void moveTo(int x, int y) {
    Window child = 0;
    int rx = 0, ry = 0;
    XTranslateCoordinates(display_, host_.window, root_, x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(display_, -1, rx, ry, CurrentTime);
    XFlush(display_);
    pause(uniform(random_, 5, 30));
  }
  void button(int b, bool down) {
    XTestFakeButtonEvent(display_, unsigned(b), down ? True : False, CurrentTime);
    XFlush(display_);
    pause(uniform(random_, 5, 40));
  }
  void key(KeySym sym, bool down) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (!code) return;
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    XFlush(display_);
    pause(uniform(random_, 5, 30));
  }
  void tap(KeySym sym) {
    key(sym, true);
    key(sym, false);
  }
  std::vector<KeySym> modifiers() {
    std::vector<KeySym> m;
    if (chance(random_, 0.25)) {
      const KeySym all[] = {XK_Shift_L, XK_Control_L, XK_Alt_L};
      for (KeySym s : all)
        if (chance(random_, 0.5)) m.push_back(s);
    }
    return m;
  }
  void point(int& x, int& y) {
    int w = 1, h = 1;
    windowSize(w, h);
    x = uniform(random_, 0, std::max(0, w - 1));
    y = uniform(random_, 0, std::max(0, h - 1));
  }
  int randomButton() {
    const int r = uniform(random_, 0, 99);
    return r < 62 ? 1 : r < 94 ? 3 : 2;
  }

  bool step() {
    const int r = uniform(random_, 0, 999);
    int x = 0, y = 0;
    point(x, y);
    if (r < 300) {
      const int b = randomButton();
      const auto mods = modifiers();
      note(b == 3 ? "right-clicks" : "clicks");
      for (KeySym m : mods) key(m, true);
      moveTo(x, y);
      button(b, true);
      button(b, false);
      for (KeySym m : mods) key(m, false);
    } else if (r < 480) {
      note("drags");
      const int b = chance(random_, 0.85) ? 1 : 3;
      const auto mods = modifiers();
      for (KeySym m : mods) key(m, true);
      moveTo(x, y);
      button(b, true);
      for (int i = 0, n = uniform(random_, 1, 12); i < n; ++i) {
        x += uniform(random_, -60, 60);
        y += uniform(random_, -60, 60);
        moveTo(x, y);
      }
      button(b, false);
      for (KeySym m : mods) key(m, false);
    } else if (r < 580) {
      note("wheels");
      const auto mods = modifiers();
      for (KeySym m : mods) key(m, true);
      moveTo(x, y);
      const int n = uniform(random_, -6, 6);
      for (int i = 0; i < std::abs(n); ++i) {
        button(n > 0 ? 4 : 5, true);
        button(n > 0 ? 4 : 5, false);
      }
      for (KeySym m : mods) key(m, false);
    } else if (r < 700) {
      note("keys");
      moveTo(x, y);
      typeKeys();
    } else if (r < 800) {
      if (tabs_.empty()) return true;
      note("tabs");
      const int i = uniform(random_, 0, int(tabs_.size()) - 1);
      ++tabClicks_[std::size_t(i)];
      const TabRect& t = tabs_[std::size_t(i)];
      moveTo(t.x + uniform(random_, 1, std::max(1, t.w - 2)),
             t.y + uniform(random_, 1, std::max(1, t.h - 2)));
      const int b = chance(random_, 0.9) ? 1 : 3;
      button(b, true);
      button(b, false);
    } else if (r < 850) {
      if (run_.fixtures.empty()) return true;
      note("drops");
      return drop(x, y);
    } else if (r < 880) {
      note("host keys");
      const int virt = uniform(random_, 0, 23);
      const int character = chance(random_, 0.5) ? uniform(random_, 32, 126) : 0;
      queue_.post([this, character, virt] {
        if (!host_.open) return;
        host_.call(vst::effEditKeyDown, character, virt);
        host_.call(vst::effEditKeyUp, character, virt);
      });
    } else if (r < 890) {
      note("host wheels");
      moveTo(x, y);
      const float d = float(uniform(random_, -3, 3));
      queue_.post([this, d] {
        if (host_.open)
          host_.call(vst::effVendorSpecific, vst::fourCC('s', 't', 'C', 'A'), vst::fourCC('W', 'h', 'e', 'e'),
                     nullptr, d);
      });
    } else if (r < 896) {
      note("reopens");
      queue_.post([this] {
        closeEditor(host_);
        openEditor(host_);
      });
      pause(200);
    } else {
      note("pauses");
      pause(uniform(random_, 50, 400));
    }
    pause(uniform(random_, 5, 40));
    return true;
  }

  void typeKeys() {
    static const KeySym kKeys[] = {
        XK_Left, XK_Right, XK_Up, XK_Down, XK_Return, XK_Escape, XK_BackSpace, XK_Delete, XK_Tab,     XK_Home,
        XK_End,  XK_space, XK_a,  XK_z,    XK_0,      XK_9,      XK_minus,     XK_period, XK_KP_Enter};
    if (chance(random_, 0.3)) {
      // A word, then Return or Escape: what an open edit box expects.
      for (int i = 0, n = uniform(random_, 1, 30); i < n; ++i) {
        const bool shift = chance(random_, 0.2);
        if (shift) key(XK_Shift_L, true);
        tap(XK_a + KeySym(uniform(random_, 0, 25)));
        if (shift) key(XK_Shift_L, false);
      }
      tap(chance(random_, 0.7) ? XK_Return : XK_Escape);
      return;
    }
    for (int i = 0, n = uniform(random_, 1, 4); i < n; ++i)
      tap(kKeys[uniform(random_, 0, int(std::size(kKeys)) - 1)]);
  }

  // Override-redirect windows on the screen: the menus (and their submenus) of the editor.
  std::vector<Window> popups() {
    std::vector<Window> out;
    Window rootReturn = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_, root_, &rootReturn, &parent, &kids, &n)) return out;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display_, kids[i], &a) && a.override_redirect && a.map_state == IsViewable)
        out.push_back(kids[i]);
    }
    if (kids) XFree(kids);
    return out;
  }

  // Every menu that opened is either answered (an item clicked, perhaps in a submenu) or left
  // with Escape; one that is still open after many of them, each seen by the menu's loop (it
  // lets the host idle on every pass), is a fault.
  bool resolvePopups() {
    pause(uniform(random_, 20, 60));
    bool counted = false;
    for (int round = 0;; ++round) {
      const std::vector<Window> open = popups();
      if (open.empty()) {
        run_.shared.menuStuck = false;
        return true;
      }
      if (!counted) {
        note("menus");
        counted = true;
      }
      if (round == kMenuRounds) {
        run_.shared.menuStuck = true;
        return fail("a menu stayed open after " + std::to_string(kMenuRounds) + " Escapes and clicks");
      }
      const Window menu = open.back();
      if (round < 4 && chance(random_, 0.6)) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display_, menu, &a)) continue;
        Window child = 0;
        int rx = 0, ry = 0;
        XTranslateCoordinates(display_, menu, root_, uniform(random_, 0, std::max(0, a.width - 1)),
                              uniform(random_, 0, std::max(0, a.height - 1)), &rx, &ry, &child);
        XTestFakeMotionEvent(display_, -1, rx, ry, CurrentTime);
        XFlush(display_);
        pause(uniform(random_, 20, 80));
        const int b = chance(random_, 0.8) ? 1 : 3;
        button(b, true);
        button(b, false);
        note("menu choices");
      } else {
        tap(XK_Escape);
        note("menu escapes");
      }
      pause(uniform(random_, 40, 150));
      // What we sent has reached the menu before we look again.
      XSync(display_, False);
      const uint64_t beats = run_.shared.guiBeats;
      while (run_.shared.guiBeats < beats + 3 && !run_.shared.stop) pause(5);
    }
  }

  // ---- XDND: we are the source, the editor's window the target

  void makeDropSource() {
    XSetWindowAttributes attrs{};
    source_ = XCreateWindow(display_, root_, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attrs);
    for (auto& [atom, name] :
         std::initializer_list<std::pair<Atom*, const char*>>{{&xdndAware_, "XdndAware"},
                                                              {&xdndEnter_, "XdndEnter"},
                                                              {&xdndPosition_, "XdndPosition"},
                                                              {&xdndStatus_, "XdndStatus"},
                                                              {&xdndDrop_, "XdndDrop"},
                                                              {&xdndLeave_, "XdndLeave"},
                                                              {&xdndFinished_, "XdndFinished"},
                                                              {&xdndSelection_, "XdndSelection"},
                                                              {&xdndActionCopy_, "XdndActionCopy"},
                                                              {&uriList_, "text/uri-list"}})
      *atom = XInternAtom(display_, name, False);
  }

  // The editor's own window: the child of ours that takes drops.
  Window dropTarget() {
    Window rootReturn = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    Window target = 0;
    if (XQueryTree(display_, host_.window, &rootReturn, &parent, &kids, &n))
      for (unsigned int i = 0; i < n && !target; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, kids[i], xdndAware_, 0, 1, False, XA_ATOM, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
          target = kids[i];
          XFree(data);
        }
      }
    if (kids) XFree(kids);
    return target;
  }

  void sendToTarget(Window target, Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = display_;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(source_);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(display_, target, False, NoEventMask, &e);
    XFlush(display_);
  }

  // Waits for a client message of `type` to our source window, serving the target's request
  // for the file list meanwhile.
  bool awaitDnd(Atom type, const std::string& uris, double seconds) {
    const auto start = Clock::now();
    while (secondsSince(start) < seconds) {
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == ClientMessage && e.xclient.message_type == type) return true;
        if (e.type == SelectionRequest) {
          const XSelectionRequestEvent& q = e.xselectionrequest;
          XEvent reply{};
          reply.xselection.type = SelectionNotify;
          reply.xselection.display = display_;
          reply.xselection.requestor = q.requestor;
          reply.xselection.selection = q.selection;
          reply.xselection.target = q.target;
          reply.xselection.time = q.time;
          reply.xselection.property = None;
          if (q.target == uriList_ && q.property != None) {
            XChangeProperty(display_, q.requestor, q.property, uriList_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uris.data()), int(uris.size()));
            reply.xselection.property = q.property;
          }
          XSendEvent(display_, q.requestor, False, NoEventMask, &reply);
          XFlush(display_);
        }
      }
      pause(5);
    }
    return false;
  }

  bool drop(int x, int y) {
    const Window target = dropTarget();
    if (!target) return true;
    std::string uris;
    for (int i = 0, n = chance(random_, 0.85) ? 1 : 2; i < n; ++i) {
      const std::string file = run_.fixtures.pick(random_, "", true);
      if (file.empty()) return true;
      uris += "file://" + file + "\r\n";
    }
    moveTo(x, y);
    Window child = 0;
    int rx = 0, ry = 0;
    XTranslateCoordinates(display_, host_.window, root_, x, y, &rx, &ry, &child);
    XSetSelectionOwner(display_, xdndSelection_, source_, CurrentTime);
    sendToTarget(target, xdndEnter_, 5L << 24, long(uriList_), 0, 0);
    sendToTarget(target, xdndPosition_, 0, (long(rx) << 16) | long(ry & 0xFFFF), CurrentTime,
                 long(xdndActionCopy_));
    // The editor answers at its next idle; a busy one may not answer at all, and then the drop
    // is left as a person would leave it.
    if (!awaitDnd(xdndStatus_, uris, 2.0) || chance(random_, 0.05)) {
      sendToTarget(target, xdndLeave_, 0, 0, 0, 0);
      return true;
    }
    sendToTarget(target, xdndDrop_, 0, CurrentTime, 0, 0);
    awaitDnd(xdndFinished_, uris, 5.0);
    return true;
  }

 public:
  static constexpr int kMenuRounds = 40;

 private:
  Run& run_;
  EditorHost& host_;
  GuiQueue& queue_;
  Random random_;
  std::vector<TabRect> tabs_;
  std::vector<int> tabClicks_ = std::vector<int>(64, 0);
  std::map<std::string, long> counts_;
  Display* display_ = nullptr;
  Window root_ = 0;
  Window source_ = 0;
  Atom xdndAware_ = 0, xdndEnter_ = 0, xdndPosition_ = 0, xdndStatus_ = 0, xdndDrop_ = 0, xdndLeave_ = 0,
       xdndFinished_ = 0, xdndSelection_ = 0, xdndActionCopy_ = 0, uriList_ = 0;
};

// ---- Audio: notes, controllers, program changes

constexpr int32_t kFrames = 256;
constexpr double kRate = 44100;
// No sample the plug-in hands out may pass +18 dBFS, whatever the settings.
constexpr float kCeiling = 8.0f;

bool withinCeiling(const Shared& shared) { return shared.peak.load() <= kCeiling; }

void audioThread(Run& run, AEffect* effect, uint64_t seed) {
  Random random(seed);
  std::vector<float> left(kFrames), right(kFrames);
  std::array<VstMidiEvent, 8> events{};
  std::array<uint8_t, sizeof(VstEvents) + 8 * sizeof(VstEvent*)> list{};
  std::array<bool, 128> held{};
  effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0);
  auto next = Clock::now();
  while (!run.shared.stop) {
    int count = 0;
    auto add = [&](int a, int b, int c) {
      if (count >= int(events.size())) return;
      VstMidiEvent& e = events[std::size_t(count++)];
      e = VstMidiEvent{};
      e.type = vst::kVstMidiType;
      e.byteSize = sizeof(VstMidiEvent);
      e.deltaFrames = uniform(random, 0, kFrames - 1);
      e.midiData[0] = char(a);
      e.midiData[1] = char(b & 0x7F);
      e.midiData[2] = char(c & 0x7F);
    };
    const int r = uniform(random, 0, 999);
    if (r < 120) {
      const int note = uniform(random, 24, 96);
      add(held[std::size_t(note)] ? 0x80 : 0x90, note, uniform(random, 1, 127));
      held[std::size_t(note)] = !held[std::size_t(note)];
    } else if (r < 140) {
      add(0xC0, uniform(random, 0, 63), 0);
      ++run.shared.programChanges;
    } else if (r < 200) {
      add(0xB0, uniform(random, 0, 127), uniform(random, 0, 127));
    } else if (r < 230) {
      add(0xE0, uniform(random, 0, 127), uniform(random, 0, 127));
    } else if (r < 240) {
      add(0xD0, uniform(random, 0, 127), 0);
    }
    if (count) {
      auto* ev = reinterpret_cast<VstEvents*>(list.data());
      ev->numEvents = count;
      for (int i = 0; i < count; ++i)
        vst::eventAt(*ev, i) = reinterpret_cast<VstEvent*>(&events[std::size_t(i)]);
      effect->dispatcher(effect, vst::effProcessEvents, 0, 0, ev, 0);
    }
    float* outs[2] = {left.data(), right.data()};
    const auto called = Clock::now();
    effect->processReplacing(effect, nullptr, outs, kFrames);
    run.callbackTimes.add(secondsSince(called));
    float peak = run.shared.peak.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < kFrames; ++i) {
      const float l = left[std::size_t(i)], r = right[std::size_t(i)];
      if (!std::isfinite(l) || !std::isfinite(r))
        run.shared.finite = false;
      else
        peak = std::max({peak, std::fabs(l), std::fabs(r)});
    }
    run.shared.peak.store(peak, std::memory_order_relaxed);
    ++run.shared.audioBeats;
    // At the pace of a sound card, or as fast as it goes when slower.
    next += std::chrono::microseconds(int64_t(kFrames * 1e6 / kRate));
    if (next > Clock::now())
      std::this_thread::sleep_until(next);
    else
      next = Clock::now();
  }
  effect->dispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0);
}

// ---- The host's other thread: automation, chunks written and loaded

void hostThread(Run& run, AEffect* effect, uint64_t seed) {
  Random random(seed);
  std::vector<std::pair<bool, std::vector<uint8_t>>> chunks;  // program chunk?, bytes
  auto take = [&](bool program) {
    void* data = nullptr;
    const intptr_t size = effect->dispatcher(effect, vst::effGetChunk, program ? 1 : 0, 0, &data, 0);
    if (size <= 0 || !data) return;
    const auto* p = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> bytes(p, p + size);
    if (chunks.size() < 8)
      chunks.emplace_back(program, std::move(bytes));
    else
      chunks[std::size_t(uniform(random, 0, 7))] = {program, std::move(bytes)};
  };
  take(false);
  take(true);
  auto lastChunk = Clock::now();
  while (!run.shared.stop) {
    const int burst = chance(random, 0.05) ? uniform(random, 20, 300) : 1;
    for (int i = 0; i < burst; ++i) {
      effect->setParameter(effect, uniform(random, 0, effect->numParams - 1),
                           float(std::uniform_real_distribution<double>(0, 1)(random)));
      ++run.shared.automations;
    }
    if (secondsSince(lastChunk) > 0.5) {
      lastChunk = Clock::now();
      const int r = uniform(random, 0, 9);
      if (r < 3) {
        take(chance(random, 0.5));
      } else if (!chunks.empty()) {
        auto chunk = chunks[std::size_t(uniform(random, 0, int(chunks.size()) - 1))];
        // Now and then a damaged one: the plug-in must refuse it cleanly.
        if (chance(random, 0.15) && !chunk.second.empty()) {
          if (chance(random, 0.5))
            chunk.second.resize(std::size_t(uniform(random, 0, int(chunk.second.size()) - 1)));
          else
            chunk.second[std::size_t(uniform(random, 0, int(chunk.second.size()) - 1))] ^=
                uint8_t(uniform(random, 1, 255));
        }
        effect->dispatcher(effect, vst::effSetChunk, chunk.first ? 1 : 0, intptr_t(chunk.second.size()),
                           chunk.second.data(), 0);
        ++run.shared.chunkLoads;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(uniform(random, 1, 5)));
  }
}

// ---- Watchdog

// `gui` is the thread to watch beside the audio thread; none for a run without an editor, which
// has no GUI loop to make passes.
void watchdog(Run& run, double stallSeconds, std::optional<pthread_t> gui, pthread_t audio, uint64_t seed) {
  // The host's own passes, not the editor's idle calls: a modal loop that nobody ends (a menu
  // opened after the person left) calls idle forever and is a stall too.
  uint64_t gui0 = run.shared.guiPasses, audio0 = run.shared.audioBeats;
  auto guiSeen = Clock::now(), audioSeen = Clock::now();
  while (!run.shared.stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint64_t g = run.shared.guiPasses, a = run.shared.audioBeats;
    if (g != gui0) gui0 = g, guiSeen = Clock::now();
    if (a != audio0) audio0 = a, audioSeen = Clock::now();
    const char* who = nullptr;
    pthread_t thread{};
    if (gui && secondsSince(guiSeen) > stallSeconds) {
      who = "GUI";
      thread = *gui;
    } else if (secondsSince(audioSeen) > stallSeconds) {
      who = "audio";
      thread = audio;
    }
    if (!who) continue;
    std::fprintf(stderr, "monkey: the %s thread made no progress for %.0f s (seed %llu, last action: %s)\n",
                 who, stallSeconds, static_cast<unsigned long long>(seed), run.shared.action().c_str());
    std::fflush(stderr);
    pthread_kill(thread, SIGABRT);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::_Exit(4);
  }
}

}  // namespace

// The host's file selector while a monkey runs, on the GUI thread: an open dialog gets a
// fixture of the asked type (sometimes of another type), a save dialog a new file in the
// fixture folder; a quarter of them are cancelled. False when no monkey runs.
bool monkeyFileSelector(VstFileSelect* record) {
  if (!gRun || !record || gRun->fixtures.empty()) return false;
  Run& run = *gRun;
  ++run.shared.dialogs;
  record->nbReturnPath = 0;
  if (record->returnPath && record->sizeReturnPath > 0) record->returnPath[0] = '\0';
  if (chance(run.dialogRandom, 0.25)) return true;
  std::string ext;
  if (record->nbFileTypes > 0 && record->fileTypes) {
    const char* dos = record->fileTypes[0].dosType;
    ext = std::string(".") + std::string(dos, strnlen(dos, sizeof record->fileTypes[0].dosType));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
  }
  std::string path;
  if (record->command == vst::kVstFileSave)
    path = run.fixtures.newFile(run.dialogRandom, ext);
  else if (record->command == vst::kVstFileLoad)
    path = run.fixtures.pick(run.dialogRandom, ext, chance(run.dialogRandom, 0.1));
  if (path.empty()) return true;
  if (!record->returnPath) {
    record->returnPath = new char[1024]();
    record->sizeReturnPath = 1024;
    run.allocatedPaths.push_back(record->returnPath);
  }
  if (record->sizeReturnPath <= 0 || path.size() >= std::size_t(record->sizeReturnPath)) return true;
  std::memcpy(record->returnPath, path.c_str(), path.size() + 1);
  record->nbReturnPath = 1;
  ++run.shared.dialogFiles;
  return true;
}

void monkeyCloseFileSelector(VstFileSelect* record) {
  if (!gRun || !record) return;
  auto& paths = gRun->allocatedPaths;
  auto it = std::find(paths.begin(), paths.end(), record->returnPath);
  if (it == paths.end()) return;
  delete[] * it;
  paths.erase(it);
  record->returnPath = nullptr;
}

// The plug-in's mouse loops call the host's idle: the GUI thread is alive.
void monkeyHostIdle() {
  if (gRun) ++gRun->shared.guiBeats;
}

void printCallbackTimes(const CallbackTimes& times) {
  std::printf("monkey: audio callbacks: %llu of %.3f ms; mean %.3f ms, 99.9%% %.3f ms, worst %.3f ms\n",
              static_cast<unsigned long long>(times.count()), 1e3 * kFrames / kRate, 1e3 * times.mean(),
              1e3 * times.percentile(0.999), 1e3 * times.worst());
}

// The audio and host threads alone, for as long as a monkey would run.
int withoutEditor(AEffect* effect, double seconds, double stallSeconds, uint64_t seed) {
  Run run;
  gRun = &run;
  std::thread audio(audioThread, std::ref(run), effect, seed + 1);
  std::thread other(hostThread, std::ref(run), effect, seed + 2);
  std::thread dog(watchdog, std::ref(run), stallSeconds, std::nullopt, audio.native_handle(), seed);
  const auto start = Clock::now();
  while (secondsSince(start) < seconds) {
    ++run.shared.guiBeats;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.shared.stop = true;
  audio.join();
  other.join();
  dog.join();
  gRun = nullptr;
  std::printf("monkey: seed %llu: no editor\n", static_cast<unsigned long long>(seed));
  std::printf(
      "monkey: %llu audio blocks, %ld program changes, %ld automations, %ld chunk loads, finite %s, peak %g "
      "(ceiling %g)\n",
      static_cast<unsigned long long>(run.shared.audioBeats.load()), run.shared.programChanges.load(),
      run.shared.automations.load(), run.shared.chunkLoads.load(), run.shared.finite ? "yes" : "no",
      static_cast<double>(run.shared.peak.load()), static_cast<double>(kCeiling));
  printCallbackTimes(run.callbackTimes);
  return run.shared.finite && withinCeiling(run.shared) ? 0 : 3;
}

// morvo_host monkey PLUGIN --seconds S [--seed N] [--files DIR] [--skin DIR] [--stall S]
//                          [--no-editor]
int monkeyCommand(AEffect* effect, int argc, char** argv) {
  double seconds = 30, stallSeconds = 300;
  uint64_t seed = std::random_device{}();
  bool editor = true;
  fs::path files, skin;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--seconds")
      seconds = std::atof(next().c_str());
    else if (a == "--seed")
      seed = std::strtoull(next().c_str(), nullptr, 10);
    else if (a == "--files")
      files = next();
    else if (a == "--skin")
      skin = next();
    else if (a == "--stall")
      stallSeconds = std::max(1.0, std::atof(next().c_str()));
    else if (a == "--no-editor")
      editor = false;
    else {
      std::fprintf(stderr, "morvo_host monkey: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  std::printf("monkey: seed %llu, %.0f s\n", static_cast<unsigned long long>(seed), seconds);
  std::fflush(stdout);
  if (!editor) return withoutEditor(effect, seconds, stallSeconds, seed);
  if (!(effect->flags & vst::effFlagsHasEditor)) {
    std::fprintf(stderr, "morvo_host monkey: the plug-in has no editor\n");
    return 1;
  }
  EditorHost host;
  host.effect = effect;
  Atom deleteWindow = 0;
  if (!createHostWindow(host, "morvo_host monkey", deleteWindow)) {
    std::fprintf(stderr, "morvo_host monkey: no display (set DISPLAY)\n");
    return 1;
  }
  Run run;
  run.fixtures = Fixtures(files);
  run.dialogRandom.seed(seed + 3);
  gRun = &run;
  gEditor = &host;
  if (!openEditor(host)) return 1;
  const std::vector<TabRect> tabs = skin.empty() ? std::vector<TabRect>() : findTabs(skin);

  std::thread audio(audioThread, std::ref(run), effect, seed + 1);
  std::thread other(hostThread, std::ref(run), effect, seed + 2);
  std::thread dog(watchdog, std::ref(run), stallSeconds, std::optional<pthread_t>(pthread_self()),
                  audio.native_handle(), seed);
  GuiQueue queue;
  std::atomic<bool> done{false}, ok{true};
  std::string summary;
  std::thread person([&] {
    Monkey monkey(run, host, queue, seed, tabs);
    ok = monkey.run(seconds);
    summary = monkey.summary();
    done = true;
  });
  while (!done) {
    while (XPending(host.display)) {
      XEvent e;
      XNextEvent(host.display, &e);
    }
    if (host.open) host.call(vst::effEditIdle);
    queue.drain();
    ++run.shared.guiBeats;
    ++run.shared.guiPasses;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  person.join();
  queue.drain();
  run.shared.stop = true;
  audio.join();
  other.join();
  dog.join();
  closeEditor(host);
  gEditor = nullptr;
  gRun = nullptr;
  destroyHostWindow(host);
  std::printf("monkey: seed %llu:%s\n", static_cast<unsigned long long>(seed), summary.c_str());
  std::printf(
      "monkey: %llu audio blocks, %ld program changes, %ld automations, %ld chunk loads, "
      "%ld file dialogs (%ld answered with a file), finite %s, peak %g (ceiling %g)\n",
      static_cast<unsigned long long>(run.shared.audioBeats.load()), run.shared.programChanges.load(),
      run.shared.automations.load(), run.shared.chunkLoads.load(), run.shared.dialogs.load(),
      run.shared.dialogFiles.load(), run.shared.finite ? "yes" : "no",
      static_cast<double>(run.shared.peak.load()), static_cast<double>(kCeiling));
  printCallbackTimes(run.callbackTimes);
  if (!run.shared.finite) {
    std::fprintf(stderr, "monkey: a non-finite sample (seed %llu)\n", static_cast<unsigned long long>(seed));
    return 3;
  }
  if (!withinCeiling(run.shared)) {
    std::fprintf(stderr, "monkey: a sample past the ceiling (seed %llu)\n",
                 static_cast<unsigned long long>(seed));
    return 3;
  }
  if (!ok) {
    std::fprintf(stderr, "monkey: failed (seed %llu)\n", static_cast<unsigned long long>(seed));
    return 4;
  }
  return 0;
}

}  // namespace morvo::host
