// morvo_host editorcost: what the open editor costs. It times opening the editor (the call and
// its first paint, the first open of the process apart from the later ones), then measures the
// CPU the process uses while the editor sits idle with nothing changing, and while a host
// thread moves every parameter 100 times a second. The GUI thread calls the editor's idle at
// a host's usual pace meanwhile.
//
// Threads: the main thread is the GUI thread; the automation thread only calls setParameter.
#include <X11/Xlib.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst2/Vst2Types.h"
#include "tools/host/EditorWindow.h"

namespace morvo::host {

namespace {

namespace vst = morvo::vst;
using Clock = std::chrono::steady_clock;

// How often the GUI thread calls the editor's idle, as hosts do.
constexpr auto kIdlePeriod = std::chrono::milliseconds(20);

double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double millisecondsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void pumpAndIdle(EditorHost& host) {
  while (XPending(host.display)) {
    XEvent e;
    XNextEvent(host.display, &e);
  }
  host.call(vst::effEditIdle);
}

struct Cost {
  double process = 0;  // share of one core
  double gui = 0;
};

// The GUI thread idles the editor for `seconds`; with `automate`, another thread sets every
// parameter to a new value 100 times a second.
Cost measure(EditorHost& host, double seconds, bool automate) {
  std::atomic<bool> stop{false};
  std::thread automation;
  if (automate) {
    automation = std::thread([&] {
      AEffect* e = host.effect;
      auto next = Clock::now();
      for (long tick = 0; !stop; ++tick) {
        for (int32_t p = 0; p < e->numParams; ++p)
          e->setParameter(e, p, float(0.5 + 0.45 * std::sin(0.05 * double(tick) + double(p))));
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
      }
    });
  }
  // Settle first: the first idles after a change paint what it left.
  for (int i = 0; i < 10; ++i) {
    pumpAndIdle(host);
    std::this_thread::sleep_for(kIdlePeriod);
  }
  const double cpu0 = processCpuSeconds(), gui0 = threadCpuSeconds();
  const auto start = Clock::now();
  auto next = start;
  while (millisecondsSince(start) < seconds * 1000) {
    pumpAndIdle(host);
    next += kIdlePeriod;
    std::this_thread::sleep_until(next);
  }
  const double wall = millisecondsSince(start) / 1000;
  Cost c;
  c.process = (processCpuSeconds() - cpu0) / wall;
  c.gui = (threadCpuSeconds() - gui0) / wall;
  stop = true;
  if (automation.joinable()) automation.join();
  return c;
}

}  // namespace

// morvo_host editorcost PLUGIN [--seconds S] [--opens N]
int editorCostCommand(AEffect* effect, int argc, char** argv) {
  double seconds = 5;
  int opens = 10;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const std::string v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--seconds") {
      seconds = std::max(0.5, std::atof(v.c_str()));
      ++i;
    } else if (a == "--opens") {
      opens = std::clamp(std::atoi(v.c_str()), 1, 1000);
      ++i;
    } else {
      std::fprintf(stderr, "morvo_host editorcost: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (!(effect->flags & vst::effFlagsHasEditor)) {
    std::fprintf(stderr, "morvo_host editorcost: the plug-in has no editor\n");
    return 1;
  }
  EditorHost host;
  host.effect = effect;
  Atom deleteWindow = 0;
  if (!createHostWindow(host, "morvo_host editorcost", deleteWindow)) {
    std::fprintf(stderr, "morvo_host editorcost: no display (set DISPLAY)\n");
    return 1;
  }
  gEditor = &host;
  std::vector<double> times;
  for (int i = 0; i < opens; ++i) {
    if (i > 0) {
      closeEditor(host);
      XSync(host.display, False);
    }
    const auto start = Clock::now();
    if (!openEditor(host)) return 1;
    host.call(vst::effEditIdle);
    XSync(host.display, False);
    times.push_back(millisecondsSince(start));
  }
  std::vector<double> later(times.begin() + 1, times.end());
  std::sort(later.begin(), later.end());
  std::printf("editor open (the call and its first paint): first %.1f ms", times[0]);
  if (!later.empty())
    std::printf(", later opens median %.1f ms, slowest %.1f ms", later[later.size() / 2], later.back());
  std::printf(" (%d opens)\n", opens);

  const Cost idle = measure(host, seconds, false);
  std::printf("idle, nothing changing:          %5.2f %% of a core (GUI thread %5.2f %%)\n",
              idle.process * 100, idle.gui * 100);
  const Cost automated = measure(host, seconds, true);
  std::printf("all %d parameters at 100 Hz:    %5.2f %% of a core (GUI thread %5.2f %%)\n", effect->numParams,
              automated.process * 100, automated.gui * 100);
  std::printf("(%.0f s each, the editor's idle every %lld ms)\n", seconds,
              static_cast<long long>(kIdlePeriod.count()));
  closeEditor(host);
  gEditor = nullptr;
  destroyHostWindow(host);
  return 0;
}

}  // namespace morvo::host
