// morvo_host: a minimal VST 2 host for tests, benchmarks and quick listening. It loads any
// VST 2 plug-in through the binary interface alone, reports its identity, plays notes or a
// standard MIDI file into it, writes the output as a WAV file and gets and sets chunks.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/vst2/Vst2Types.h"
#include "tools/host/MidiFile.h"

namespace morvo::host {
int stressCommand(const std::string& plugin, audioMasterCallback host, double& tempo, int argc, char** argv);
int editorCommand(AEffect* effect, int argc, char** argv);
intptr_t editorSizeWindow(int32_t width, intptr_t height);
int callsCommand(const std::string& plugin, audioMasterCallback host, int argc, char** argv);
intptr_t answerFileSelector(void* record);
int monkeyCommand(AEffect* effect, int argc, char** argv);
int editorCostCommand(AEffect* effect, int argc, char** argv);
bool monkeyFileSelector(VstFileSelect* record);
void monkeyCloseFileSelector(VstFileSelect* record);
void monkeyHostIdle();
void editorHostIdle();
}  // namespace morvo::host

namespace {

using morvo::host::TimedMidi;
namespace vst = morvo::vst;

struct HostState {
  // Process-wide host settings and transport, kept global because hostCallback receives no user
  // data besides the AEffect. main's options write sampleRate, blockSize and tempo before any
  // plug-in is loaded, so each instance opens with those values.
  double sampleRate = 44100;
  int32_t blockSize = 512;
  double samplePos = 0;
  double tempo = 120;
  // This is one shared struct: audioMasterGetTime rebuilds it and returns its address, so a
  // pointer the plug-in keeps stays valid but sees the fields of the latest call.
  VstTimeInfo timeInfo{};
  // Counted from whichever thread the plug-in calls back on.
  std::atomic<long> automations{0};
  // Sums the numEvents of every list the plug-in sends, not the number of calls, so one list of
  // three events adds 3.
  std::atomic<long> outgoingEvents{0};
  std::atomic<long> displayUpdates{0};
};
HostState gHost;

// Answers each opcode from gHost or hands it to the editor and monkey hooks; any opcode not listed
// returns 0.
intptr_t hostCallback(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float) {
  switch (opcode) {
    case vst::audioMasterSizeWindow: return morvo::host::editorSizeWindow(index, value);
    case vst::audioMasterVersion: return vst::kVstVersion;
    case vst::audioMasterCurrentId: return 0;
    case vst::audioMasterAutomate: ++gHost.automations; return 0;
    case vst::audioMasterWantMidi: return 1;
    case vst::audioMasterGetTime:
      // Reset first so fields this case does not set read zero. ppqPos is seconds times beats per
      // second: samplePos 88200 at 44100 Hz and 120 BPM gives 2 s × 2 = 4 quarter notes.
      gHost.timeInfo = VstTimeInfo{};
      gHost.timeInfo.samplePos = gHost.samplePos;
      gHost.timeInfo.sampleRate = gHost.sampleRate;
      gHost.timeInfo.tempo = gHost.tempo;
      gHost.timeInfo.ppqPos = gHost.samplePos / gHost.sampleRate * gHost.tempo / 60.0;
      gHost.timeInfo.timeSigNumerator = 4;
      gHost.timeInfo.timeSigDenominator = 4;
      gHost.timeInfo.flags = vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstTransportPlaying;
      return reinterpret_cast<intptr_t>(&gHost.timeInfo);
    case vst::audioMasterProcessEvents:
      if (ptr) gHost.outgoingEvents += static_cast<VstEvents*>(ptr)->numEvents;
      return 1;
    // The cast truncates a fractional rate, so 44100.7 is reported as 44100.
    case vst::audioMasterGetSampleRate: return static_cast<intptr_t>(gHost.sampleRate);
    case vst::audioMasterGetBlockSize: return gHost.blockSize;
    case vst::audioMasterGetCurrentProcessLevel: return 2;  // realtime
    case vst::audioMasterGetVendorString:
      if (ptr) std::strcpy(static_cast<char*>(ptr), "Tarnwick");
      return 1;
    case vst::audioMasterGetProductString:
      if (ptr) std::strcpy(static_cast<char*>(ptr), "morvo_host");
      return 1;
    case vst::audioMasterGetVendorVersion: return 1;
    // Matches the query against a fixed list by exact string comparison; a null pointer or any
    // other string returns 0.
    case vst::audioMasterCanDo: {
      const char* s = static_cast<const char*>(ptr);
      if (!s) return 0;
      for (const char* yes : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
                              "receiveVstMidiEvent", "sizeWindow"})
        if (std::strcmp(s, yes) == 0) return 1;
      return 0;
    }
    case vst::audioMasterUpdateDisplay: ++gHost.displayUpdates; return 1;
    case vst::audioMasterGetLanguage: return 1;
    // Both idle hooks run on every idle request, the monkey's first.
    case vst::audioMasterIdle:
      morvo::host::monkeyHostIdle();
      morvo::host::editorHostIdle();
      return 0;
    // The monkey's selector gets the first chance; only when it returns false does
    // answerFileSelector see the raw record.
    case vst::audioMasterOpenFileSelector:
      if (morvo::host::monkeyFileSelector(static_cast<VstFileSelect*>(ptr))) return 1;
      return morvo::host::answerFileSelector(ptr);
    case vst::audioMasterCloseFileSelector:
      morvo::host::monkeyCloseFileSelector(static_cast<VstFileSelect*>(ptr));
      return 1;
    default: return 0;
  }
}

// resumed records whether effMainsChanged(1) was sent, so closePlugin suspends only instances that
// were resumed.
struct Plugin {
  void* lib = nullptr;
  AEffect* effect = nullptr;
  bool resumed = false;
  intptr_t call(int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0) {
    return effect->dispatcher(effect, op, index, value, ptr, opt);
  }
};

// The same signature serves both entry symbols looked up in loadPlugin.
typedef AEffect* (*EntryProc)(audioMasterCallback);

// Steps run in order: dlopen, entry lookup, instantiation, magic check, then effOpen, sample rate
// and block size from gHost. Options must therefore be parsed before loading, as main does. On any
// failure the library stays loaded and false is returned.
bool loadPlugin(const std::string& path, Plugin& p) {
  p.lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!p.lib) {
    std::fprintf(stderr, "morvo_host: cannot load %s: %s\n", path.c_str(), dlerror());
    return false;
  }
  auto entry = reinterpret_cast<EntryProc>(dlsym(p.lib, "VSTPluginMain"));
  // "main" is tried only when VSTPluginMain is absent.
  if (!entry) entry = reinterpret_cast<EntryProc>(dlsym(p.lib, "main"));
  if (!entry) {
    std::fprintf(stderr, "morvo_host: %s has no VST 2 entry point\n", path.c_str());
    return false;
  }
  p.effect = entry(hostCallback);
  if (!p.effect) {
    std::fprintf(stderr, "morvo_host: the plug-in refused to start\n");
    return false;
  }
  if (p.effect->magic != vst::kEffectMagic) {
    std::fprintf(stderr, "morvo_host: not a VST 2 plug-in (bad magic)\n");
    // Cleared so closePlugin never dispatches into an object whose magic did not match.
    p.effect = nullptr;
    return false;
  }
  p.call(vst::effOpen);
  // The sample rate travels in the float argument, the block size in the value argument.
  p.call(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(gHost.sampleRate));
  p.call(vst::effSetBlockSize, 0, gHost.blockSize);
  return true;
}

// Suspends before closing when resumed; since effect is cleared afterwards, a second call does
// nothing.
void closePlugin(Plugin& p) {
  if (p.effect) {
    if (p.resumed) p.call(vst::effMainsChanged, 0, 0);
    p.call(vst::effClose);
  }
  p.effect = nullptr;
  // Plug-ins may leave threads or atexit handlers behind; the process ends soon anyway.
}

std::string fourCCText(int32_t id) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

// The buffer starts zeroed and its last byte is forced to NUL. A plug-in that writes nothing
// yields "", and one that fills all 512 bytes without a terminator still yields a bounded string.
std::string textOpcode(Plugin& p, int32_t op, int32_t index = 0) {
  char buf[512] = {};
  p.call(op, index, 0, buf);
  buf[sizeof buf - 1] = '\0';
  return buf;
}

void printInfo(Plugin& p) {
  AEffect* e = p.effect;
  std::printf("name: %s\n", textOpcode(p, vst::effGetEffectName).c_str());
  std::printf("vendor: %s\n", textOpcode(p, vst::effGetVendorString).c_str());
  std::printf("product: %s\n", textOpcode(p, vst::effGetProductString).c_str());
  std::printf("vendor version: %ld\n", static_cast<long>(p.call(vst::effGetVendorVersion)));
  std::printf("unique id: %s (0x%08X)\n", fourCCText(e->uniqueID).c_str(),
              static_cast<unsigned>(e->uniqueID));
  std::printf("programs: %d\nparameters: %d\ninputs: %d\noutputs: %d\n", e->numPrograms, e->numParams,
              e->numInputs, e->numOutputs);
  // Only these five flag bits are named; any other set bit shows only in the hex value.
  std::printf("flags: 0x%X%s%s%s%s%s\n", static_cast<unsigned>(e->flags),
              (e->flags & vst::effFlagsHasEditor) ? " editor" : "",
              (e->flags & vst::effFlagsCanReplacing) ? " replacing" : "",
              (e->flags & vst::effFlagsProgramChunks) ? " chunks" : "",
              (e->flags & vst::effFlagsIsSynth) ? " synth" : "",
              (e->flags & vst::effFlagsHasClip) ? " clip" : "");
  std::printf("category: %ld\n", static_cast<long>(p.call(vst::effGetPlugCategory)));
  std::printf("vst version: %ld\n", static_cast<long>(p.call(vst::effGetVstVersion)));
}

void printParams(Plugin& p) {
  for (int32_t i = 0; i < p.effect->numParams; ++i) {
    const float v = p.effect->getParameter(p.effect, i);
    // One tab-separated row per parameter: index, name, raw 0..1 value, then display text and
    // label joined by a space.
    std::printf("%d\t%s\t%g\t%s %s\n", i, textOpcode(p, vst::effGetParamName, i).c_str(),
                static_cast<double>(v), textOpcode(p, vst::effGetParamDisplay, i).c_str(),
                textOpcode(p, vst::effGetParamLabel, i).c_str());
  }
}

// Writes a 44-byte header for a format-3 (IEEE float), two-channel, 32-bit WAV, then interleaved
// frames. right must hold at least as many samples as left; render sizes both to the same length.
bool writeWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
              int rate) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const uint32_t frames = static_cast<uint32_t>(left.size());
  // Eight bytes per frame, two channels of four bytes: one second at 44100 Hz gives 352800 data
  // bytes.
  const uint32_t dataBytes = frames * 8;
  auto u32 = [&](uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  auto u16 = [&](uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  std::fwrite("RIFF", 1, 4, f);
  // 36 counts what follows this field up to the samples: "WAVE" (4), the fmt chunk header and body
  // (8+16) and the data chunk id and size (8). With 352800 data bytes this writes 352836.
  u32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(3);  // IEEE float
  u16(2);
  u32(static_cast<uint32_t>(rate));
  // Byte rate is rate × 8 and block alignment 8, matching two 4-byte channels.
  u32(static_cast<uint32_t>(rate) * 8);
  u16(8);
  u16(32);
  std::fwrite("data", 1, 4, f);
  u32(dataBytes);
  for (uint32_t i = 0; i < frames; ++i) {
    float s[2] = {left[i], right[i]};
    std::fwrite(s, 4, 2, f);
  }
  return std::fclose(f) == 0;
}

// Reads the whole file; an empty file gives an empty vector and still returns true.
bool readBytes(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// "note:start:length[:velocity]" separated by commas; times in seconds.
bool parseNotes(const std::string& spec, std::vector<TimedMidi>& out) {
  // Each item yields a note-on (0x90, channel 1) at start and a note-off (0x80, release velocity
  // 64) at start+length. Empty items, from ",," or a trailing comma, are skipped.
  // "60:0:1,64:0.5:1:80" sorts to on 60 at 0, on 64 at 0.5, off 60 at 1, off 64 at 1.5.
  size_t pos = 0;
  while (pos < spec.size()) {
    size_t comma = spec.find(',', pos);
    if (comma == std::string::npos) comma = spec.size();
    const std::string item = spec.substr(pos, comma - pos);
    pos = comma + 1;
    if (item.empty()) continue;
    int note = 0, vel = 100;
    double start = 0, len = 0;
    const int n = std::sscanf(item.c_str(), "%d:%lf:%lf:%d", &note, &start, &len, &vel);
    // Velocity 0 is rejected because a 0x90 with velocity 0 acts as a note-off. On failure, out
    // may already hold the earlier items.
    if (n < 3 || note < 0 || note > 127 || vel < 1 || vel > 127 || start < 0 || len < 0) return false;
    out.push_back({start, {0x90, static_cast<uint8_t>(note), static_cast<uint8_t>(vel)}});
    out.push_back({start + len, {0x80, static_cast<uint8_t>(note), 64}});
  }
  // The sort is stable, so a zero-length note keeps its on before its off at the same time.
  std::stable_sort(out.begin(), out.end(),
                   [](const TimedMidi& a, const TimedMidi& b) { return a.seconds < b.seconds; });
  return true;
}

struct RenderStats {
  double peak = 0, rms = 0, cpuSeconds = 0, audioSeconds = 0;
  bool finite = true;
};

// Splits the length into blocks of gHost.blockSize. Before each block, it hands over every event
// whose sample falls before the block's end. It resumes the plug-in and sets resumed, so
// closePlugin will suspend it.
RenderStats render(Plugin& p, const std::vector<TimedMidi>& midi, double seconds, std::vector<float>& left,
                   std::vector<float>& right) {
  const int32_t block = gHost.blockSize;
  // Truncates: 1.5 s at 44100 Hz gives 66150 frames.
  const size_t total = static_cast<size_t>(seconds * gHost.sampleRate);
  left.assign(total, 0.0f);
  right.assign(total, 0.0f);
  std::vector<float> bl(static_cast<size_t>(block)), br(static_cast<size_t>(block));
  // One slot per input event, never reused, so each pointer handed to the plug-in keeps pointing
  // at its own event for the whole render.
  std::vector<VstMidiEvent> evs(midi.size());
  std::vector<VstEvent*> ptrs;
  // VstEvents declares a short fixed array, so the buffer is sized for the most pointers a single
  // block can carry, all midi.size() of them.
  std::vector<uint8_t> evBuffer(sizeof(VstEvents) + sizeof(VstEvent*) * (midi.size() + 2));
  p.call(vst::effMainsChanged, 0, 1);
  p.resumed = true;
  size_t next = 0;
  RenderStats st;
  double sumSq = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t frame = 0; frame < total; frame += static_cast<size_t>(block)) {
    // The last block is shorter: 1000 frames with block 512 gives 512 then 488.
    const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(block), total - frame));
    ptrs.clear();
    while (next < midi.size() &&
           static_cast<size_t>(midi[next].seconds * gHost.sampleRate) < frame + static_cast<size_t>(n)) {
      VstMidiEvent& e = evs[next];
      e = VstMidiEvent{};
      e.type = vst::kVstMidiType;
      e.byteSize = sizeof(VstMidiEvent);
      const size_t at = static_cast<size_t>(midi[next].seconds * gHost.sampleRate);
      // The offset is taken within the block: at 44100 Hz, an event at 0.02 s is sample 882, which
      // falls in the block starting at 512 and gets deltaFrames 370. A sample before the block's
      // start is clamped to 0.
      e.deltaFrames = at > frame ? static_cast<int32_t>(at - frame) : 0;
      std::memcpy(e.midiData, midi[next].bytes, 3);
      ptrs.push_back(reinterpret_cast<VstEvent*>(&e));
      ++next;
    }
    if (!ptrs.empty()) {
      auto* list = reinterpret_cast<VstEvents*>(evBuffer.data());
      list->numEvents = static_cast<int32_t>(ptrs.size());
      list->reserved = 0;
      std::memcpy(evBuffer.data() + offsetof(VstEvents, events), ptrs.data(),
                  ptrs.size() * sizeof(VstEvent*));
      p.call(vst::effProcessEvents, 0, 0, list);
    }
    float* outs[2] = {bl.data(), br.data()};
    p.effect->processReplacing(p.effect, nullptr, outs, n);
    // Advanced after each block, so a time query during the next block reports that block's start.
    gHost.samplePos += n;
    for (int32_t i = 0; i < n; ++i) {
      const float l = bl[static_cast<size_t>(i)], r = br[static_cast<size_t>(i)];
      // finite stays false once any sample fails; the sample is still copied into the output.
      if (!std::isfinite(l) || !std::isfinite(r)) st.finite = false;
      left[frame + static_cast<size_t>(i)] = l;
      right[frame + static_cast<size_t>(i)] = r;
      st.peak = std::max({st.peak, std::fabs(static_cast<double>(l)), std::fabs(static_cast<double>(r))});
      sumSq += static_cast<double>(l) * l + static_cast<double>(r) * r;
    }
  }
  // Measured with steady_clock, so this is elapsed wall time, including event setup.
  st.cpuSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  st.audioSeconds = static_cast<double>(total) / gHost.sampleRate;
  // The mean square is taken over both channels, hence 2 × total; a zero-length render reports 0.
  st.rms = total ? std::sqrt(sumSq / (2.0 * static_cast<double>(total))) : 0;
  return st;
}

void usage() {
  std::fprintf(
      stderr,
      "usage: morvo_host info PLUGIN\n"
      "       morvo_host params PLUGIN [--set-chunk FILE [--preset]] [--program N] [--param I=V]...\n"
      "       morvo_host render PLUGIN [options]\n"
      "       morvo_host stress PLUGIN [--seconds S] [--instances N] [--seed N]\n"
      "       morvo_host editor PLUGIN [--script FILE] [--do ACTIONS] [--seconds S] [--audio]\n"
      "                        [--automate]\n"
      "       morvo_host calls PLUGIN STEP...\n"
      "       morvo_host monkey PLUGIN [--seconds S] [--seed N] [--files DIR] [--skin DIR] [--stall S]\n"
      "                        [--no-editor]\n"
      "       morvo_host editorcost PLUGIN [--seconds S] [--opens N]\n"
      "options:\n"
      "  --notes SPEC        notes as note:start:length[:velocity],... (seconds)\n"
      "  --midi FILE         a standard MIDI file\n"
      "  --seconds S         length to render (default: last event + 2 s)\n"
      "  --out FILE.wav      write the output (32-bit float stereo)\n"
      "  --rate R            sample rate (default 44100)\n"
      "  --block N           block size (default 512)\n"
      "  --tempo BPM         host tempo (default 120)\n"
      "  --program N         select a program first\n"
      "  --set-chunk FILE    load a chunk first (bank; with --preset a program)\n"
      "  --get-chunk FILE    save the chunk after rendering (bank; with --preset a program)\n"
      "  --preset            chunks are program chunks\n"
      "  --param I=V         set parameter I to V before rendering (repeatable)\n"
      "  --program-name TEXT rename the current program, then print its names\n"
      "  --instances N       open N instances, render with the first, close all\n"
      "editor: opens the editor in a window of its own (DISPLAY must name a display) and\n"
      "runs the actions, one a line or separated by ';' (coordinates in the window):\n"
      "  move X Y | down [B] | up [B] | click X Y [B] | drag X1 Y1 X2 Y2 [STEPS] [B]\n"
      "  wheel X Y N | key NAME | keydown NAME | keyup NAME  (X key names: Left, a, ...)\n"
      "  wait MS | shot FILE.png [X Y W H] | open | close | cycles N [X Y]\n"
      "  program N | param I V | hostkey CHAR VIRT | hostwheel D\n"
      "  --audio renders meanwhile with program changes; --automate sends automation.\n"
      "calls: one call a step, each printing what came back; steps address the instance\n"
      "opened last (or chosen with use:K):\n"
      "  open | close | use:K | answer:PATH (the host's file selector answers PATH)\n"
      "  note:N[:V][@F] | off:N[@F] (queue an event) | send (hand the queue over as one list)\n"
      "  drop (free the lists handed over) | process:FRAMES | suspend | resume\n"
      "  rate:R | block:N | param:I=V | program:N | getchunk | setchunk (the bank chunk)\n"
      "  failalloc:BYTES (allocations of BYTES or more fail; 0 ends it)\n"
      "monkey: random clicks, drags, wheel, keys, menus, page tabs (found in the skin folder\n"
      "--skin) and file drops (files of --files) at the open editor while audio, MIDI,\n"
      "automation and chunk loads run on other threads; open dialogs get files of --files,\n"
      "save dialogs new ones there. Fails on a non-finite sample or one past 8 (+18 dBFS) (3)\n"
      "or a stall (4). Prints the audio callbacks' times; --no-editor runs the other threads\n"
      "alone, for comparison.\n"
      "editorcost: times opening the editor, then the CPU it costs idle and while every\n"
      "parameter moves 100 times a second.\n");
}

}  // namespace

// stress and calls get only the path and callback and open instances themselves. editor, monkey
// and editorcost get one loaded AEffect. Every other command parses the options below first.
int main(int argc, char** argv) {
  if (argc < 3) {
    usage();
    return 2;
  }
  const std::string cmd = argv[1], path = argv[2];
  // Passing argv + 3 leaves the subcommand only the arguments after PLUGIN. gHost.tempo is passed
  // by reference so the stress threads can change what audioMasterGetTime reports.
  if (cmd == "stress") return morvo::host::stressCommand(path, hostCallback, gHost.tempo, argc - 3, argv + 3);
  if (cmd == "calls") return morvo::host::callsCommand(path, hostCallback, argc - 3, argv + 3);
  if (cmd == "editor" || cmd == "monkey" || cmd == "editorcost") {
    Plugin p;
    if (!loadPlugin(path, p)) return 1;
    const int rc = cmd == "editor"   ? morvo::host::editorCommand(p.effect, argc - 3, argv + 3)
                   : cmd == "monkey" ? morvo::host::monkeyCommand(p.effect, argc - 3, argv + 3)
                                     : morvo::host::editorCostCommand(p.effect, argc - 3, argv + 3);
    closePlugin(p);
    return rc;
  }
  std::string notes, midiPath, outPath, setChunk, getChunk, programName;
  double seconds = -1;
  int program = -1, instances = 1;
  bool preset = false;
  std::vector<std::pair<int, float>> params;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the following argument, or prints usage and exits with 2 when the option is last.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--notes")
      notes = next();
    else if (a == "--midi")
      midiPath = next();
    else if (a == "--seconds")
      seconds = std::atof(next().c_str());
    else if (a == "--out")
      outPath = next();
    else if (a == "--rate")
      gHost.sampleRate = std::atof(next().c_str());
    else if (a == "--block")
      gHost.blockSize = std::atoi(next().c_str());
    else if (a == "--tempo")
      gHost.tempo = std::atof(next().c_str());
    else if (a == "--program")
      program = std::atoi(next().c_str());
    else if (a == "--set-chunk")
      setChunk = next();
    else if (a == "--get-chunk")
      getChunk = next();
    else if (a == "--preset")
      preset = true;
    else if (a == "--program-name")
      programName = next();
    else if (a == "--instances")
      instances = std::max(1, std::atoi(next().c_str()));
    else if (a == "--param") {
      int idx = 0;
      float v = 0;
      // Expects "I=V", e.g. "3=0.5"; anything sscanf cannot read as two fields ends with usage and
      // 2.
      if (std::sscanf(next().c_str(), "%d=%f", &idx, &v) != 2) {
        usage();
        return 2;
      }
      params.emplace_back(idx, v);
    } else {
      usage();
      return 2;
    }
  }
  // Checked before any instance is loaded, because loadPlugin hands these values to each one.
  if (gHost.sampleRate < 8000 || gHost.sampleRate > 384000 || gHost.blockSize < 1 || gHost.blockSize > 8192) {
    std::fprintf(stderr, "morvo_host: sample rate or block size out of range\n");
    return 2;
  }

  // All instances are loaded at once. Only the first receives chunks, programs and parameters and
  // renders; the others stay open until the final loop closes them.
  std::vector<Plugin> plugins(static_cast<size_t>(instances));
  for (auto& p : plugins)
    if (!loadPlugin(path, p)) return 1;
  Plugin& p = plugins[0];
  int rc = 0;
  if (cmd == "params" || cmd == "render") {
    // Order matters: chunk, then program, then parameters, then rename, so a --param overrides the
    // same value from a loaded chunk.
    if (!setChunk.empty()) {
      std::vector<uint8_t> bytes;
      if (!readBytes(setChunk, bytes)) {
        std::fprintf(stderr, "morvo_host: cannot read %s\n", setChunk.c_str());
        return 1;
      }
      // --preset selects the program chunk (index 1); otherwise the bank chunk (0) is set. The
      // plug-in's result is printed, not checked.
      const intptr_t ok =
          p.call(vst::effSetChunk, preset ? 1 : 0, static_cast<intptr_t>(bytes.size()), bytes.data());
      std::printf("set chunk: %zu bytes, result %ld\n", bytes.size(), static_cast<long>(ok));
    }
    if (program >= 0) p.call(vst::effSetProgram, 0, program);
    for (const auto& [idx, v] : params) p.effect->setParameter(p.effect, idx, v);
    if (!programName.empty()) {
      std::vector<char> text(programName.begin(), programName.end());
      text.push_back('\0');
      p.call(vst::effSetProgramName, 0, 0, text.data());
      // Reads the name back both through the current-program opcode and through the indexed list,
      // so the two can be compared.
      const auto current = static_cast<int32_t>(p.call(vst::effGetProgram));
      std::printf("program %d name: %s; listed: %s\n", current, textOpcode(p, vst::effGetProgramName).c_str(),
                  textOpcode(p, vst::effGetProgramNameIndexed, current).c_str());
    }
  }
  if (cmd == "info") {
    printInfo(p);
  } else if (cmd == "params") {
    printParams(p);
  } else if (cmd == "render") {
    std::vector<TimedMidi> midi;
    std::string err;
    if (!notes.empty() && !parseNotes(notes, midi)) {
      std::fprintf(stderr, "morvo_host: bad --notes\n");
      return 2;
    }
    // File events are added to any --notes events and both are sorted together just below.
    if (!midiPath.empty() && !morvo::host::readMidiFile(midiPath, midi, err)) {
      std::fprintf(stderr, "morvo_host: %s\n", err.c_str());
      return 1;
    }
    std::stable_sort(midi.begin(), midi.end(),
                     [](const TimedMidi& a, const TimedMidi& b) { return a.seconds < b.seconds; });
    // With no --seconds the length is the last event plus 2 s, or 2 s when there are no events.
    if (seconds < 0) seconds = (midi.empty() ? 0.0 : midi.back().seconds) + 2.0;
    std::vector<float> left, right;
    const RenderStats st = render(p, midi, seconds, left, right);
    std::printf("rendered: %.3f s, peak %.6f, rms %.6f, finite %s\n", st.audioSeconds, st.peak, st.rms,
                st.finite ? "yes" : "no");
    // Audio seconds over elapsed seconds: 4 s rendered in 0.5 s prints 8.00.
    std::printf("cpu: %.6f s, realtime factor %.2f\n", st.cpuSeconds,
                st.cpuSeconds > 0 ? st.audioSeconds / st.cpuSeconds : 0.0);
    std::printf("host: %ld automations, %ld outgoing events, %ld display updates\n", gHost.automations.load(),
                gHost.outgoingEvents.load(), gHost.displayUpdates.load());
    if (!outPath.empty() && !writeWav(outPath, left, right, static_cast<int>(gHost.sampleRate))) {
      std::fprintf(stderr, "morvo_host: cannot write %s\n", outPath.c_str());
      rc = 1;
    }
    // Saved after rendering, so the chunk reflects the state playback left behind. A size of 0
    // writes an empty file and counts as success.
    if (!getChunk.empty()) {
      void* data = nullptr;
      const intptr_t size = p.call(vst::effGetChunk, preset ? 1 : 0, 0, &data);
      std::FILE* f = std::fopen(getChunk.c_str(), "wb");
      if (!f || size < 0 || (size > 0 && !data) ||
          std::fwrite(data, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
        std::fprintf(stderr, "morvo_host: cannot write chunk %s\n", getChunk.c_str());
        rc = 1;
      } else {
        std::printf("get chunk: %ld bytes\n", static_cast<long>(size));
      }
      if (f) std::fclose(f);
    }
    // Non-finite output sets exit code 3, replacing a 1 from a failed write.
    if (!st.finite) rc = 3;
  } else {
    usage();
    rc = 2;
  }
  for (auto& pl : plugins) closePlugin(pl);
  return rc;
}
