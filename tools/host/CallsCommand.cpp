// morvo_host calls: drives instances through the binary interface one call at a time, as the
// steps on the command line say, so that tests can make the calls hosts make in the orders
// hosts make them (events before a suspend, two event lists for one block, a program change
// between two blocks on the processing thread, a block size whose buffers cannot be had).
// Every step prints one line of what came back; a program change and a chunk also say how
// often the plug-in slept meanwhile (what tests check) and how long they took (what the
// benchmarks report).
#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/vst2/Vst2Types.h"

namespace {

// Allocations of at least this many bytes fail while it is not 0, in the plug-in as in the
// host: the way to see what the plug-in does when memory runs out.
std::atomic<std::size_t> gFailAllocationsFrom{0};

void* allocate(std::size_t n) {
  const std::size_t limit = gFailAllocationsFrom.load(std::memory_order_relaxed);
  if (limit != 0 && n >= limit) return nullptr;
  return std::malloc(n == 0 ? 1 : n);
}

// Sleeps of the calling thread, counted by the host's own nanosleep below.
thread_local long tSleeps = 0;

}  // namespace

// Every sleep of the process passes here on its way to the C library (std::this_thread's
// sleeps are nanosleep), so a step can tell whether the plug-in waited on its thread. Visible
// to the plug-in, whose calls bind to it before the C library's.
extern "C" [[gnu::visibility("default")]] int nanosleep(const struct timespec* duration, struct timespec* remaining) {
  using Real = int (*)(const struct timespec*, struct timespec*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "nanosleep"));
  ++tSleeps;
  return real(duration, remaining);
}

// None of them inlined: GCC pairs what it sees of an allocation with its release, and malloc
// seen against operator delete (or operator new against free) is a warning, an error here.
[[gnu::noinline]] void* operator new(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
[[gnu::noinline]] void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace morvo::host {
namespace {

namespace vst = morvo::vst;
using Clock = std::chrono::steady_clock;

std::string gFileAnswer;
bool gAnswerFiles = false;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct EventList {
  std::vector<VstMidiEvent> events;
  std::vector<uint8_t> list;  // VstEvents with its pointers
};

class Calls {
 public:
  Calls(std::string plugin, audioMasterCallback host) : plugin_(std::move(plugin)), host_(host) {}
  ~Calls() {
    gFailAllocationsFrom = 0;
    for (AEffect* e : instances_)
      if (e) e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
  }

  // False for a step it does not know or cannot do.
  bool run(const std::string& step) {
    const std::size_t colon = step.find(':');
    const std::string name = step.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : step.substr(colon + 1);
    if (name == "answer") {
      gAnswerFiles = true;
      gFileAnswer = arg;
      return true;
    }
    if (name == "open") return open();
    if (name == "failalloc") {
      gFailAllocationsFrom = std::strtoull(arg.c_str(), nullptr, 10);
      std::printf("failalloc %s\n", arg.c_str());
      return true;
    }
    if (name == "use") {
      const auto k = static_cast<std::size_t>(std::atoi(arg.c_str()));
      if (k >= instances_.size() || !instances_[k]) return false;
      current_ = k;
      return true;
    }
    AEffect* e = current();
    if (!e) {
      std::fprintf(stderr, "calls: %s needs an open instance\n", step.c_str());
      return false;
    }
    if (name == "close") {
      call(vst::effClose);
      instances_[current_] = nullptr;
      std::printf("close\n");
      return true;
    }
    if (name == "note" || name == "off") return queue(name == "note", arg);
    if (name == "send") return send();
    if (name == "drop") return drop();
    if (name == "process") return process(std::atoi(arg.c_str()));
    if (name == "suspend" || name == "resume") {
      call(vst::effMainsChanged, 0, name == "resume" ? 1 : 0);
      std::printf("%s\n", name.c_str());
      return true;
    }
    if (name == "rate") {
      const float rate = std::strtof(arg.c_str(), nullptr);
      call(vst::effSetSampleRate, 0, 0, nullptr, rate);
      std::printf("rate %g\n", static_cast<double>(rate));
      return true;
    }
    if (name == "block") {
      const long long size = std::atoll(arg.c_str());
      call(vst::effSetBlockSize, 0, static_cast<intptr_t>(size));
      std::printf("block %lld\n", size);
      return true;
    }
    if (name == "param") {
      int index = 0;
      float value = 0.0f;
      if (std::sscanf(arg.c_str(), "%d=%f", &index, &value) != 2) return false;
      e->setParameter(e, index, value);
      std::printf("param %d = %g\n", index, static_cast<double>(e->getParameter(e, index)));
      return true;
    }
    if (name == "program") {
      const long sleeps = tSleeps;
      const auto start = Clock::now();
      call(vst::effSetProgram, 0, std::atoi(arg.c_str()));
      const double ms = millisecondsSince(start);
      std::printf("program %s: %ld waits, %.1f ms\n", arg.c_str(), tSleeps - sleeps, ms);
      return true;
    }
    if (name == "getchunk") {
      void* data = nullptr;
      const intptr_t size = call(vst::effGetChunk, 0, 0, &data);
      if (size > 0 && data) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        chunk_.assign(bytes, bytes + size);
      }
      std::printf("getchunk: %ld bytes\n", static_cast<long>(size));
      return true;
    }
    if (name == "setchunk") {
      const long sleeps = tSleeps;
      const auto start = Clock::now();
      const intptr_t ok = call(vst::effSetChunk, 0, static_cast<intptr_t>(chunk_.size()), chunk_.data());
      const double ms = millisecondsSince(start);
      std::printf("setchunk: result %ld, %ld waits, %.1f ms\n", static_cast<long>(ok), tSleeps - sleeps, ms);
      return true;
    }
    return false;
  }

 private:
  AEffect* current() { return current_ < instances_.size() ? instances_[current_] : nullptr; }

  intptr_t call(int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
    AEffect* e = current();
    return e->dispatcher(e, op, index, value, ptr, opt);
  }

  bool open() {
    if (!lib_) lib_ = dlopen(plugin_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib_) {
      std::fprintf(stderr, "calls: cannot load %s: %s\n", plugin_.c_str(), dlerror());
      return false;
    }
    using Entry = AEffect* (*)(audioMasterCallback);
    auto entry = reinterpret_cast<Entry>(dlsym(lib_, "VSTPluginMain"));
    AEffect* e = entry ? entry(host_) : nullptr;
    if (!e || e->magic != vst::kEffectMagic) {
      std::printf("open: refused\n");
      return true;
    }
    instances_.push_back(e);
    current_ = instances_.size() - 1;
    call(vst::effOpen);
    call(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    call(vst::effSetBlockSize, 0, 512);
    std::printf("open: instance %zu\n", current_);
    return true;
  }

  // "N[:V][@F]": a note on (velocity V, default 100) or off at frame F of the next list.
  bool queue(bool on, const std::string& arg) {
    int note = 0, velocity = on ? 100 : 0, frame = 0;
    const std::size_t at = arg.find('@');
    if (at != std::string::npos) frame = std::atoi(arg.c_str() + at + 1);
    if (std::sscanf(arg.c_str(), "%d:%d", &note, &velocity) < 1) return false;
    VstMidiEvent event{};
    event.type = vst::kVstMidiType;
    event.byteSize = sizeof event;
    event.deltaFrames = frame;
    event.midiData[0] = static_cast<char>(on ? 0x90 : 0x80);
    event.midiData[1] = static_cast<char>(note & 0x7F);
    event.midiData[2] = static_cast<char>(velocity & 0x7F);
    queued_.push_back(event);
    return true;
  }

  // The queued events as one list, which the host keeps until "drop".
  bool send() {
    auto list = std::make_unique<EventList>();
    list->events = queued_;
    queued_.clear();
    const std::size_t n = list->events.size();
    list->list.assign(sizeof(VstEvents) + sizeof(VstEvent*) * (n + 2), 0);
    auto* events = reinterpret_cast<VstEvents*>(list->list.data());
    events->numEvents = static_cast<int32_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
      VstEvent* p = reinterpret_cast<VstEvent*>(&list->events[i]);
      std::memcpy(list->list.data() + offsetof(VstEvents, events) + i * sizeof(VstEvent*), &p, sizeof p);
    }
    call(vst::effProcessEvents, 0, 0, events);
    std::printf("send: %zu events\n", n);
    sent_.push_back(std::move(list));
    return true;
  }

  // Frees every list handed over, after filling it with notes the plug-in was never sent: a
  // plug-in that still reads them plays those.
  bool drop() {
    for (auto& list : sent_) {
      for (VstMidiEvent& e : list->events) {
        e.deltaFrames = 0;
        e.midiData[0] = static_cast<char>(0x90);
        e.midiData[1] = 72;
        e.midiData[2] = 127;
      }
    }
    sent_.clear();
    std::printf("drop\n");
    return true;
  }

  bool process(int32_t frames) {
    if (frames <= 0) return false;
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    float* outs[2] = {left.data(), right.data()};
    AEffect* e = current();
    e->processReplacing(e, nullptr, outs, frames);
    double peak = 0.0;
    bool finite = true;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (!std::isfinite(left[i]) || !std::isfinite(right[i])) finite = false;
      peak =
          std::max({peak, std::fabs(static_cast<double>(left[i])), std::fabs(static_cast<double>(right[i]))});
    }
    std::printf("process %d: peak %.6f finite %s\n", frames, peak, finite ? "yes" : "no");
    return true;
  }

  std::string plugin_;
  audioMasterCallback host_;
  void* lib_ = nullptr;
  std::vector<AEffect*> instances_;
  std::size_t current_ = 0;
  std::vector<VstMidiEvent> queued_;
  std::vector<std::unique_ptr<EventList>> sent_;
  std::vector<uint8_t> chunk_;
};

}  // namespace

// The host's file selector: answers what an "answer" step named, else leaves the plug-in to
// its own dialog (0).
intptr_t answerFileSelector(void* ptr) {
  auto* record = static_cast<VstFileSelect*>(ptr);
  if (!gAnswerFiles || !record || !record->returnPath || record->sizeReturnPath <= 0) return 0;
  if (gFileAnswer.empty()) return 0;
  std::snprintf(record->returnPath, static_cast<std::size_t>(record->sizeReturnPath), "%s",
                gFileAnswer.c_str());
  return 1;
}

int callsCommand(const std::string& plugin, audioMasterCallback host, int argc, char** argv) {
  Calls calls(plugin, host);
  for (int i = 0; i < argc; ++i) {
    if (!calls.run(argv[i])) {
      std::fprintf(stderr, "calls: bad step %s\n", argv[i]);
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace morvo::host
