// Measures the factory content as a listener would judge it, by numbers: every program of the
// bank plays the chord C3-E3-G3-C4 (velocity 100, and 127 for the peak) through the library,
// and the single-cycle waves play every note from C1 to C7 with bends of up to an octave.
//
//   morvo_measure_content SHARE_DIR PROGRAM_DIR [--check] [--programs | --waves | --wave NAME |
//                         --text FILE... | --syx FILE]
//   morvo_measure_content wav FILE.wav RELEASE_SECONDS
//
// SHARE_DIR is a built install folder (build/release/share/morvo), PROGRAM_DIR the program
// texts (content/programs), read for names and categories. --programs or --waves limits the
// run to one half; --wave prints the table of every note for one wave; --text measures the
// programs of other program texts in place of the bank's, --syx the 32 programs a Yamaha bulk
// dump imports as. With --check the exit status is 1 when
// a goal is missed. The wav form prints the loudness, peak and tail of a rendered chord released at
// RELEASE_SECONDS.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/content/AudioMeasures.h"
#include "content/ProgramText.h"
#include "core/MyVsti.h"
#include "core/SysexBankSource.h"
#include "platform/os/MessageBox.h"
#include "platform/os/RegistryConfig.h"

namespace fs = std::filesystem;
using namespace morvo;
using namespace morvo::measure;

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr double kHoldSeconds = 3.0;
constexpr double kTailLimitSeconds = 10.0;
constexpr double kRenderAfterRelease = 12.0;
const int kChord[] = {48, 52, 55, 60};  // C3 E3 G3 C4

// Goals of the bank.
constexpr double kMedianLow = -18.0, kMedianHigh = -14.0, kMiddleHalfSpan = 6.0, kQuietestPitched = -26.0;
constexpr double kPeakLimit = -1.0;
constexpr double kReachGoalHz = 15000.0, kNonHarmonicGoalDb = -70.0;

VstTimeInfo gTime{};

intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  if (opcode == vst::audioMasterVersion) return 2400;
  if (opcode == vst::audioMasterGetTime) {
    gTime = VstTimeInfo{};
    gTime.sampleRate = kRate;
    gTime.tempo = 120.0;
    gTime.flags = vst::kVstTempoValid;
    return reinterpret_cast<intptr_t>(&gTime);
  }
  return 0;
}

class SilentBoxes : public MessageBoxBackend {
 public:
  BoxAnswer show(const char*, const char*, BoxKind kind) override { return defaultAnswer(kind); }
};

struct Event {
  double seconds;
  uint8_t status, data1, data2;
};

struct Stereo {
  std::vector<float> left, right;
};

Stereo render(MyVsti& synth, std::vector<Event> events, double seconds) {
  std::sort(events.begin(), events.end(),
            [](const Event& a, const Event& b) { return a.seconds < b.seconds; });
  const size_t frames = static_cast<size_t>(seconds * kRate);
  Stereo out;
  out.left.assign(frames, 0.0f);
  out.right.assign(frames, 0.0f);
  size_t next = 0;
  std::vector<VstMidiEvent> midi;
  std::vector<char> listMemory;
  for (size_t at = 0; at < frames; at += kBlock) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(kBlock, frames - at));
    midi.clear();
    for (; next < events.size() && events[next].seconds * kRate < static_cast<double>(at + n); ++next) {
      VstMidiEvent e{};
      e.type = vst::kVstMidiType;
      e.byteSize = sizeof(VstMidiEvent);
      e.deltaFrames =
          std::max<int32_t>(0, static_cast<int32_t>(events[next].seconds * kRate) - static_cast<int32_t>(at));
      e.midiData[0] = static_cast<char>(events[next].status);
      e.midiData[1] = static_cast<char>(events[next].data1);
      e.midiData[2] = static_cast<char>(events[next].data2);
      midi.push_back(e);
    }
    listMemory.assign(sizeof(VstEvents) + sizeof(VstEvent*) * (midi.size() + 2), 0);
    auto* list = reinterpret_cast<VstEvents*>(listMemory.data());
    list->numEvents = static_cast<int32_t>(midi.size());
    for (size_t i = 0; i < midi.size(); ++i) list->events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
    synth.processEvents(list);
    float* outputs[2] = {out.left.data() + at, out.right.data() + at};
    synth.processReplacing(nullptr, outputs, n);
  }
  return out;
}

std::vector<Event> chord(int velocity, double hold) {
  std::vector<Event> events;
  for (int note : kChord) {
    events.push_back({0.0, 0x90, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)});
    events.push_back({hold, 0x80, static_cast<uint8_t>(note), 0});
  }
  return events;
}

// Silence between measurements, so that one program's tail never reaches the next.
void settle(MyVsti& synth) {
  render(synth, {{0.0, 0xB0, 123, 0}, {0.0, 0xE0, 0, 64}}, 0.2);
  synth.resetVoices();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0.0 : (n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

// Quantile by linear interpolation between order statistics.
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0.0;
  const double at = q * static_cast<double>(v.size() - 1);
  const size_t i = static_cast<size_t>(at);
  return i + 1 < v.size() ? v[i] + (v[i + 1] - v[i]) * (at - static_cast<double>(i)) : v.back();
}

struct ProgramInfo {
  std::string name, category;
};

std::vector<content::FactoryProgram> readPrograms(const std::vector<fs::path>& files) {
  std::vector<content::FactoryProgram> programs;
  for (const fs::path& file : files) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!in || !content::parsePrograms(text.str(), programs, error)) {
      std::fprintf(stderr, "%s: %s\n", file.string().c_str(), in ? error.c_str() : "cannot read");
      std::exit(2);
    }
  }
  return programs;
}

std::vector<ProgramInfo> readProgramInfo(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<ProgramInfo> info;
  for (const auto& p : readPrograms(files)) info.push_back({p.patch->getName(), p.category});
  return info;
}

// Programs whose notes are not at the key's pitch (the sequencer transposes, the effects
// detune or ring-modulate) are held only to the loudness of the bank, not to its floor.
bool isPitched(const std::string& category) { return category != "Sequence" && category != "Effects"; }

// How the stereo image moves while the chord is held: the range of the channels' correlation
// and of their balance over quarter seconds (windows 40 dB below the loudest are left out, the
// fading end of a decayed note says nothing).
struct Movement {
  double corrLow = 1, corrHigh = 1, panLow = 0, panHigh = 0;
};

Movement movement(const Stereo& s, size_t from, size_t to) {
  const size_t window = static_cast<size_t>(0.25 * kRate);
  std::vector<double> energies;
  for (size_t at = from; at + window <= to; at += window) {
    double e = 0;
    for (size_t i = at; i < at + window; ++i)
      e += static_cast<double>(s.left[i]) * s.left[i] + static_cast<double>(s.right[i]) * s.right[i];
    energies.push_back(e);
  }
  const double loudest = energies.empty() ? 0 : *std::max_element(energies.begin(), energies.end());
  Movement m;
  bool first = true;
  size_t w = 0;
  for (size_t at = from; at + window <= to; at += window, ++w) {
    if (!(energies[w] > loudest * 1e-4)) continue;
    double l = 0, r = 0;
    for (size_t i = at; i < at + window; ++i) {
      l += static_cast<double>(s.left[i]) * s.left[i];
      r += static_cast<double>(s.right[i]) * s.right[i];
    }
    const double c = channelCorrelation(s.left, s.right, at, at + window);
    const double pan = l > 0 && r > 0 ? 10.0 * std::log10(r / l) : 0.0;
    m.corrLow = first ? c : std::min(m.corrLow, c);
    m.corrHigh = first ? c : std::max(m.corrHigh, c);
    m.panLow = first ? pan : std::min(m.panLow, pan);
    m.panHigh = first ? pan : std::max(m.panHigh, pan);
    first = false;
  }
  return m;
}

bool measurePrograms(MyVsti& synth, const std::vector<ProgramInfo>& info, int count) {
  std::printf("%-3s %-24s %-14s %8s %8s %7s %12s %14s\n", "#", "program", "category", "LUFS", "peak127",
              "tail s", "correlation", "R/L balance dB");
  std::vector<double> loudness, pitchedLoudness;
  double worstPeak = kSilenceDb;
  std::vector<std::string> longTails;
  for (int p = 0; p < count; ++p) {
    synth.setProgram(p);
    settle(synth);
    const double seconds = kHoldSeconds + kRenderAfterRelease;
    const Stereo v100 = render(synth, chord(100, kHoldSeconds), seconds);
    settle(synth);
    const Stereo v127 = render(synth, chord(127, kHoldSeconds), seconds);
    const size_t hold = static_cast<size_t>(kHoldSeconds * kRate);
    const Stereo held{{v100.left.begin(), v100.left.begin() + static_cast<long>(hold)},
                      {v100.right.begin(), v100.right.begin() + static_cast<long>(hold)}};
    const double lufs = integratedLoudness(held.left, held.right, kRate);
    const double peak = samplePeakDb(v127.left, v127.right);
    const double tail = tailSeconds(v100.left, v100.right, kRate, hold);
    const Movement m = movement(v100, hold / 3, hold);
    const std::string& category =
        static_cast<size_t>(p) < info.size() ? info[static_cast<size_t>(p)].category : "";
    char name[32] = {};
    synth.getProgramNameIndexed(0, p, name);
    std::printf("%-3d %-24s %-14s %8.1f %8.1f %7.2f %5.2f..%5.2f %+5.1f..%+5.1f\n", p, name, category.c_str(),
                lufs, peak, tail, m.corrLow, m.corrHigh, m.panLow, m.panHigh);
    std::fflush(stdout);
    loudness.push_back(lufs);
    if (isPitched(category)) pitchedLoudness.push_back(lufs);
    worstPeak = std::max(worstPeak, peak);
    if (tail > kTailLimitSeconds && category != "Drone") longTails.push_back(name);
  }
  const double med = median(loudness);
  const double q1 = quantile(loudness, 0.25), q3 = quantile(loudness, 0.75);
  const double quietest =
      pitchedLoudness.empty() ? 0 : *std::min_element(pitchedLoudness.begin(), pitchedLoudness.end());
  const double loudest = *std::max_element(loudness.begin(), loudness.end());
  std::printf(
      "\nbank: median %.1f LUFS (goal %.0f..%.0f), middle half %.1f..%.1f = %.1f LU (goal <= %.0f),\n"
      "      range %.1f..%.1f, quietest pitched %.1f (goal >= %.0f), loudest peak at velocity 127 %.1f dBFS"
      " (goal <= %.0f),\n      tails over %.0f s: %zu\n",
      med, kMedianLow, kMedianHigh, q1, q3, q3 - q1, kMiddleHalfSpan,
      *std::min_element(loudness.begin(), loudness.end()), loudest, quietest, kQuietestPitched, worstPeak,
      kPeakLimit, kTailLimitSeconds, longTails.size());
  for (const std::string& n : longTails) std::printf("      long tail: %s\n", n.c_str());
  return med >= kMedianLow && med <= kMedianHigh && q3 - q1 <= kMiddleHalfSpan &&
         quietest >= kQuietestPitched && worstPeak <= kPeakLimit && longTails.empty();
}

// One oscillator straight to the output, no filter, no effect, bend range an octave.
std::string wavePatchText(const std::string& wave) {
  return "program Measure\ncategory Measure\nOSC1_SHAPE_ID = " + wave +
         "\nOSC1_ENV = adsr 0.001 0.01 1 0.01\nOut1->Raw = 0.25\nPitchBendRange = 0.12\nFX1_TYPE = Off\n"
         "FX2_TYPE = Off\nDCRemove = 0\n";
}

bool useWave(MyVsti& synth, const std::string& wave) {
  std::vector<content::FactoryProgram> parsed;
  std::string error;
  if (!content::parsePrograms(wavePatchText(wave), parsed, error) || parsed.size() != 1) {
    std::fprintf(stderr, "measure patch: %s\n", error.c_str());
    return false;
  }
  synth.getBank().getProgram(kNumPrograms - 1)->assign(*parsed[0].patch);
  synth.prepareBank();
  synth.setProgram(kNumPrograms - 1);
  return true;
}

struct NoteResult {
  HarmonicAnalysis rest;
  double worstDb = kSilenceDb;
  double worstBend = 0;
};

// The 14-bit bend for `semitones` up with the bend range at an octave: 8192 is the centre,
// 16383 the top.
int bendValue(int semitones) { return 8192 + (semitones * 8191 + 6) / 12; }

NoteResult measureNote(MyVsti& synth, int note, int bendStep) {
  NoteResult r;
  for (int semitones = 0; semitones <= 12; semitones += bendStep) {
    const int value = bendValue(semitones);
    settle(synth);
    const double bent = (value - 8192) * 12.0 / 8191.0;
    const Stereo s =
        render(synth,
               {{0.0, 0xE0, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7)},
                {0.001, 0x90, static_cast<uint8_t>(note), 100}},
               1.8);
    const double expected = 440.0 * std::exp2((note + bent - 69.0) / 12.0);
    const HarmonicAnalysis a = analyseHarmonics(s.left, kRate, expected);
    if (semitones == 0) r.rest = a;
    if (a.nonHarmonicDb > r.worstDb) {
      r.worstDb = a.nonHarmonicDb;
      r.worstBend = bent;
    }
  }
  return r;
}

std::string noteName(int note) {
  static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return std::string(names[note % 12]) + std::to_string(note / 12 - 1);
}

// The reach a perfect band-unlimited saw gets by the same rule: partial h is 20 log10(h) dB
// below the first, so below G1 the rule itself ends short of 15 kHz. Reach is held to 15 kHz
// or to this (within the 1 % a peak reading can miss by at 50 dB); the band, where partials
// stop, to 15 kHz everywhere.
double idealSawReach(double f0, double rangeDb) {
  const int h = static_cast<int>(std::pow(10.0, rangeDb / 20.0));
  return std::min(std::floor((kRate / 2 - 1) / f0), static_cast<double>(h)) * f0;
}

struct TableResult {
  bool reachMet = true;
  double worst = kSilenceDb;
};

// Every note C1..C7 at rest and bent by every semitone up to an octave.
TableResult waveTable(MyVsti& synth, const std::string& wave, bool isSaw) {
  TableResult t;
  if (!useWave(synth, wave)) return {false, 0};
  std::printf(
      "\n\"%s\" at 44.1 kHz: reach = highest harmonic within 50 dB of the strongest (ideal: a perfect\n"
      "saw's), band = within 90 dB; non-harmonic energy against harmonic energy at rest and the\n"
      "worst of bends by every semitone up to an octave\n",
      wave.c_str());
  std::printf("%-5s %9s %9s %9s %9s %9s %9s %7s\n", "note", "f0 Hz", "reach Hz", "ideal Hz", "band Hz",
              "rest dB", "worst dB", "bend");
  double lowestBand = 1e9;
  for (int note = 24; note <= 96; ++note) {
    const NoteResult r = measureNote(synth, note, 1);
    const double ideal = idealSawReach(r.rest.fundamentalHz, 50.0);
    std::printf("%-5s %9.2f %9.0f %9.0f %9.0f %9.1f %9.1f %+7.2f\n", noteName(note).c_str(),
                r.rest.fundamentalHz, r.rest.reachHz, ideal, r.rest.bandHz, r.rest.nonHarmonicDb, r.worstDb,
                r.worstBend);
    std::fflush(stdout);
    if (r.rest.reachHz < 0.99 * std::min(kReachGoalHz, ideal) || r.rest.bandHz < kReachGoalHz)
      t.reachMet = false;
    lowestBand = std::min(lowestBand, r.rest.bandHz);
    t.worst = std::max(t.worst, r.worstDb);
  }
  if (isSaw)
    std::printf(
        "saw: reach %s 15 kHz or the ideal saw's at every note, lowest band %.0f Hz; worst non-harmonic %.1f "
        "dB"
        " (goal <= %.0f)\n",
        t.reachMet ? "meets" : "MISSES", lowestBand, t.worst, kNonHarmonicGoalDb);
  return t;
}

bool measureWaves(MyVsti& synth, const std::string& only) {
  if (!only.empty()) return waveTable(synth, only, false).worst <= kNonHarmonicGoalDb;
  const TableResult saw = waveTable(synth, "Single Cycle\\Saw", true);
  bool ok = saw.reachMet && saw.worst <= kNonHarmonicGoalDb;

  // The other waves, sampled every fifth note with bends of 0, 4, 8 and 12 semitones.
  const char* others[] = {"Single Cycle\\Sine",      "Single Cycle\\Square",    "Single Cycle\\Triangle",
                          "Single Cycle\\Pulse 10%", "Single Cycle\\Pulse 25%", "Single Cycle\\Pulse 40%",
                          "Additive\\Organ 1",       "Additive\\Organ 2",       "Additive\\Flute",
                          "Additive\\Formant A",     "Additive\\Formant O",     "Additive\\Formant E"};
  std::printf("\nother waves, notes C1..C7 every fifth, bends 0..+12 by 4: worst non-harmonic\n");
  for (const char* wave : others) {
    if (!useWave(synth, wave)) return false;
    double w = kSilenceDb;
    int at = 0;
    for (int note = 24; note <= 96; note += 5) {
      const NoteResult r = measureNote(synth, note, 4);
      if (r.worstDb > w) {
        w = r.worstDb;
        at = note;
      }
    }
    std::printf("%-26s %8.1f dB at %s\n", wave, w, noteName(at).c_str());
    std::fflush(stdout);
    ok = ok && w <= kNonHarmonicGoalDb;
  }
  return ok;
}

bool readWav(const char* path, Stereo& out) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto le32 = [&](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, &b[at], 4);
    return v;
  };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return false;
  int channels = 0, format = 0, bits = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = le32(at + 4);
    if (at + 8 + size > b.size()) return false;
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16) {
      format = static_cast<uint8_t>(b[at + 8]);
      channels = static_cast<uint8_t>(b[at + 10]);
      bits = static_cast<uint8_t>(b[at + 22]);
    } else if (std::memcmp(&b[at], "data", 4) == 0) {
      if (format != 3 || bits != 32 || channels != 2) return false;
      const size_t frames = size / 8;
      out.left.resize(frames);
      out.right.resize(frames);
      for (size_t f = 0; f < frames; ++f) {
        std::memcpy(&out.left[f], &b[at + 8 + f * 8], 4);
        std::memcpy(&out.right[f], &b[at + 12 + f * 8], 4);
      }
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

int wavCommand(const char* path, double release) {
  Stereo s;
  if (!readWav(path, s)) {
    std::fprintf(stderr, "morvo_measure_content: %s is not a 32-bit float stereo WAV\n", path);
    return 2;
  }
  const size_t releaseFrame = static_cast<size_t>(release * kRate);
  const size_t held = std::min(releaseFrame, s.left.size());
  const std::vector<float> l(s.left.begin(), s.left.begin() + static_cast<long>(held));
  const std::vector<float> r(s.right.begin(), s.right.begin() + static_cast<long>(held));
  std::printf("loudness %.2f peak %.2f tail %.2f\n", integratedLoudness(l, r, kRate),
              samplePeakDb(s.left, s.right), tailSeconds(s.left, s.right, kRate, releaseFrame));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "wav") == 0) return wavCommand(argv[2], std::atof(argv[3]));
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: morvo_measure_content SHARE_DIR PROGRAM_DIR [--check] [--programs] [--waves] [--syx FILE]\n"
        "       morvo_measure_content wav FILE.wav RELEASE_SECONDS\n");
    return 2;
  }
  bool check = false, programs = true, waves = true;
  std::string onlyWave;
  std::vector<fs::path> texts;
  fs::path syx;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else if (std::strcmp(argv[i], "--programs") == 0) {
      waves = false;
    } else if (std::strcmp(argv[i], "--waves") == 0) {
      programs = false;
    } else if (std::strcmp(argv[i], "--wave") == 0 && i + 1 < argc) {
      programs = false;
      onlyWave = argv[++i];
    } else if (std::strcmp(argv[i], "--text") == 0 && i + 1 < argc) {
      waves = false;
      texts.push_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--syx") == 0 && i + 1 < argc) {
      waves = false;
      syx = argv[++i];
    }
  }
  const fs::path share = fs::absolute(argv[1]);
  if (!fs::exists(share / kAutosaveName) || !fs::exists(share / "waves")) {
    std::fprintf(stderr, "morvo_measure_content: %s holds no built content\n", share.string().c_str());
    return 2;
  }
  std::vector<ProgramInfo> info = readProgramInfo(argv[2]);
  const std::vector<content::FactoryProgram> trial = readPrograms(texts);
  if (trial.size() > static_cast<size_t>(kNumPrograms)) {
    std::fprintf(stderr, "morvo_measure_content: more than %d programs to try\n", kNumPrograms);
    return 2;
  }

  // The synthesizer writes its bank back on destruction: it runs in a scratch copy.
  char scratchTemplate[] = "/tmp/morvo-measure-XXXXXX";
  const char* scratch = mkdtemp(scratchTemplate);
  if (!scratch) return 2;
  const fs::path install = fs::path(scratch) / "install";
  fs::create_directories(install);
  fs::copy_file(share / kAutosaveName, install / kAutosaveName);
  fs::create_directory_symlink(share / "waves", install / "waves");
  // The settings files the sysex import reads.
  for (const char* folder : {"Effects Settings", "Envelope Settings", "Additive Settings"})
    if (fs::exists(share / folder)) fs::create_directory_symlink(share / folder, install / folder);
  setenv("XDG_CONFIG_HOME", scratch, 1);
  setenv("MORVO_HEADLESS", "1", 1);
  SilentBoxes boxes;
  ScopedMessageBoxBackend scopedBoxes(boxes);
  bool ok = true;
  {
    RegistryConfig config;
    config.openDefault();
    config.setString("path", install.string() + "/");
    MyVsti synth(host);
    synth.setSampleRate(static_cast<float>(kRate));
    synth.setBlockSize(kBlock);
    synth.resume();
    // Programs of other texts take the bank's first places, so a change is judged before it
    // is built.
    if (!trial.empty()) {
      info.clear();
      for (size_t i = 0; i < trial.size(); ++i) {
        synth.getBank().getProgram(static_cast<int32_t>(i))->assign(*trial[i].patch);
        info.push_back({trial[i].patch->getName(), trial[i].category});
      }
      synth.prepareBank();
    }
    // A sysex bank takes the first 32 places, imported as the bank menu imports it.
    int imported = 0;
    if (!syx.empty()) {
      std::ifstream in(syx, std::ios::binary);
      const std::vector<uint8_t> dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      synth.setProgram(0);
      const std::string folder = install.string() + "/";
      Dx7BankSource dx7;
      FourOpBankSource fourOp;
      if (dx7.importBank(synth, folder.c_str(), dump.size(), dump.data()))
        imported = dx7.voiceCount();
      else if (fourOp.importBank(synth, folder.c_str(), dump.size(), dump.data()))
        imported = fourOp.voiceCount();
      if (imported == 0) {
        std::fprintf(stderr, "morvo_measure_content: %s is no 32-voice dump\n", syx.string().c_str());
        return 2;
      }
      info.clear();
      for (int i = 0; i < imported; ++i) {
        char name[32] = {};
        synth.getProgramNameIndexed(0, i, name);
        info.push_back({name, "Sysex"});
      }
    }
    const int count = imported ? imported : trial.empty() ? kNumPrograms : static_cast<int>(trial.size());
    if (programs) ok = measurePrograms(synth, info, count) && ok;
    if (waves) ok = measureWaves(synth, onlyWave) && ok;
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  if (check) std::printf("\n%s\n", ok ? "every goal met" : "GOALS MISSED");
  return check && !ok ? 1 : 0;
}
