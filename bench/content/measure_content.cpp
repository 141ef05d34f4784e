// Measures the factory content as a listener would judge it, by numbers: every program of the
// bank plays the chord C3-E3-G3-C4 (velocity 100, and 127 for the peak), the ten-note chord
// C2-G2-C3-E3-G3-C4-E4-G4-C5-E5 at velocity 127 and one C4 at velocities 1, 40 and 127
// through the library; the single-cycle waves play every note from C1 to C7 with bends of up
// to an octave, and so does the initial patch ("presets/default.fxp") at 44.1 and 48 kHz.
//
// The ten-note chord's peak hangs on where the effects' oscillators stand when it is struck
// and on the voices' random draws, so it is struck 32 times, each after a longer wait, and
// read at its worst. The held C4 (1.5 s) plays with the effects bypassed: its level is the
// mean square of the held part, its brightness the spectral centroid between 20 Hz and 20 kHz
// (the audible band) from 50 ms after the strike (the onset's click left out) to the release.
// A program answers velocity when 40 -> 127 raises the level by 6 dB or moves the centroid by
// 25 %, and brightens when the centroid rises by 25 % and the level by 6 dB; velocity 1 sounds
// within 40 dB of velocity 127.
//
//   morvo_measure_content SHARE_DIR PROGRAM_DIR [--check] [--programs] [--waves] [--init]
//                         [--wave NAME] [--text FILE... | --syx FILE]
//   morvo_measure_content wav FILE.wav RELEASE_SECONDS
//
// SHARE_DIR is a built install folder (build/release/share/morvo), PROGRAM_DIR the program
// texts (content/programs), read for names and categories, and its README.md for the programs
// that answer velocity little by choice, those that answer it in level only and those whose
// image moves by design. --programs, --waves and --init pick the parts to run (all three
// without any); --wave prints the table of every note for one wave; --text measures the
// programs of other program texts in place of the bank's, --syx the 32 programs a Yamaha bulk
// dump imports as. With --check the exit status is 1 when a goal is missed. The wav form
// prints the loudness, peak and tail of a rendered chord released at RELEASE_SECONDS.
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
#include "bench/content/LoudnessWindow.h"
#include "content/ProgramText.h"
#include "core/MyVsti.h"
#include "core/SysexBankSource.h"
#include "engine/voice/Voice.h"
#include "patch/ParameterTable.h"
#include "platform/os/MessageBox.h"
#include "platform/os/RegistryConfig.h"

namespace fs = std::filesystem;
using namespace morvo;
using namespace morvo::measure;

namespace {

constexpr int kBlock = 512;
constexpr double kTailLimitSeconds = 10.0;
constexpr double kRenderAfterRelease = 12.0;
// The ten-note chord: C major spread from C2 to E5, for the headroom of a full-handed chord.
const int kTenNoteChord[] = {36, 43, 48, 52, 55, 60, 64, 67, 72, 76};
constexpr double kTenNoteSeconds = 5.0;  // held 3 s, then the release
// Strikes of the ten-note chord read for its worst peak, each one wait step later than the last.
constexpr int kTenNoteStrikes = 32;
constexpr double kTenNoteWaitStep = 0.37;  // seconds; no multiple of a beat at 120 per minute
// One held C4 at the softest, a soft and a full velocity.
constexpr int kVelocityNote = 60, kFloorVelocity = 1, kSoftVelocity = 40, kFullVelocity = 127;
constexpr double kVelocityHoldSeconds = 1.5;
constexpr double kCentroidFromSeconds = 0.05, kCentroidLowHz = 20.0, kCentroidHighHz = 20000.0;

// Goals of the bank.
constexpr double kQuietestPitched = -26.0;
constexpr double kPeakLimit = -1.0, kTenNotePeakLimit = -0.5;
constexpr double kVelocityLevelDb = 6.0, kVelocityCentroid = 0.25, kVelocityFloorDb = -40.0;
constexpr int kVelocityPrograms = 48, kBrighteningPrograms = 32;
constexpr double kBalanceLimitDb = 1.5, kDcLimitDb = -70.0;
constexpr double kReachGoalHz = 15000.0, kNonHarmonicGoalDb = -70.0, kInitNonHarmonicGoalDb = -75.0;
// The lists in PROGRAM_DIR/README.md that excuse a program from a goal.
constexpr char kVelocityListHeading[] = "### Little or no velocity response, by choice";
constexpr char kLevelOnlyListHeading[] = "### Level without brightness, by kind";
constexpr char kImageListHeading[] = "### Images that move by design";

// The rate of the synthesizer being measured.
double gRate = 44100.0;
VstTimeInfo gTime{};

intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  if (opcode == vst::audioMasterVersion) return 2400;
  if (opcode == vst::audioMasterGetTime) {
    gTime = VstTimeInfo{};
    gTime.sampleRate = gRate;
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

size_t frameAt(double seconds) { return static_cast<size_t>(seconds * gRate); }

Stereo render(MyVsti& synth, std::vector<Event> events, double seconds) {
  std::sort(events.begin(), events.end(),
            [](const Event& a, const Event& b) { return a.seconds < b.seconds; });
  const size_t frames = frameAt(seconds);
  Stereo out;
  out.left.assign(frames, 0.0f);
  out.right.assign(frames, 0.0f);
  size_t next = 0;
  std::vector<VstMidiEvent> midi;
  std::vector<char> listMemory;
  for (size_t at = 0; at < frames; at += kBlock) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(kBlock, frames - at));
    midi.clear();
    for (; next < events.size() && events[next].seconds * gRate < static_cast<double>(at + n); ++next) {
      VstMidiEvent e{};
      e.type = vst::kVstMidiType;
      e.byteSize = sizeof(VstMidiEvent);
      e.deltaFrames =
          std::max<int32_t>(0, static_cast<int32_t>(events[next].seconds * gRate) - static_cast<int32_t>(at));
      e.midiData[0] = static_cast<char>(events[next].status);
      e.midiData[1] = static_cast<char>(events[next].data1);
      e.midiData[2] = static_cast<char>(events[next].data2);
      midi.push_back(e);
    }
    listMemory.assign(sizeof(VstEvents) + sizeof(VstEvent*) * (midi.size() + 2), 0);
    auto* list = reinterpret_cast<VstEvents*>(listMemory.data());
    list->numEvents = static_cast<int32_t>(midi.size());
    for (size_t i = 0; i < midi.size(); ++i)
      vst::eventAt(*list, static_cast<int32_t>(i)) = reinterpret_cast<VstEvent*>(&midi[i]);
    synth.processEvents(list);
    float* outputs[2] = {out.left.data() + at, out.right.data() + at};
    synth.processReplacing(nullptr, outputs, n);
  }
  return out;
}

template <size_t N>
std::vector<Event> chord(const int (&notes)[N], int velocity, double hold) {
  std::vector<Event> events;
  for (int note : notes) {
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

// The names listed under a heading of the README: its "- NAME" lines up to the next heading.
std::vector<std::string> readList(const fs::path& readme, const std::string& heading) {
  std::ifstream in(readme);
  std::vector<std::string> names;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind('#', 0) == 0) {
      inside = line == heading;
    } else if (inside && line.rfind("- ", 0) == 0) {
      names.push_back(line.substr(2));
    }
  }
  return names;
}

bool listed(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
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
  const size_t window = frameAt(0.25);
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
    const double c = channelCorrelation(s.left, s.right, at, at + window);
    const double pan = balanceDb(s.left, s.right, at, at + window);
    m.corrLow = first ? c : std::min(m.corrLow, c);
    m.corrHigh = first ? c : std::max(m.corrHigh, c);
    m.panLow = first ? pan : std::min(m.panLow, pan);
    m.panHigh = first ? pan : std::max(m.panHigh, pan);
    first = false;
  }
  return m;
}

// What one held C4 does between a soft and a full velocity: the change of its level (mean
// square of the held part) and of its spectral centroid, as a share of the soft one's; and
// how far below the full one the softest sounds.
struct VelocityResponse {
  double levelDb = 0, centroid = 0, floorDb = 0;
  bool answers() const { return levelDb >= kVelocityLevelDb || std::fabs(centroid) >= kVelocityCentroid; }
  bool brightens() const { return levelDb >= kVelocityLevelDb && centroid >= kVelocityCentroid; }
  bool sounds() const { return floorDb >= kVelocityFloorDb; }
};

VelocityResponse velocityResponse(MyVsti& synth) {
  // Each note from the program as just selected, so that none glides from the note before, and
  // with the effects bypassed: they play alike at every velocity, and their tails and moving
  // oscillators would stand where each note starts, not what the touch did.
  const int32_t program = synth.getProgram();
  const ParamId bypass = param("FxBypassMode");
  const int note[] = {kVelocityNote};
  const size_t held = frameAt(kVelocityHoldSeconds), onset = frameAt(kCentroidFromSeconds);
  const auto play = [&](int velocity) {
    settle(synth);
    synth.setProgram(program);
    synth.setParameter(bypass, 1.0f);
    return render(synth, chord(note, velocity, kVelocityHoldSeconds), kVelocityHoldSeconds);
  };
  const Stereo softest = play(kFloorVelocity), soft = play(kSoftVelocity), full = play(kFullVelocity);
  const double fullDb = meanSquareDb(full.left, full.right, 0, held);
  VelocityResponse r;
  r.levelDb = fullDb - meanSquareDb(soft.left, soft.right, 0, held);
  r.floorDb = meanSquareDb(softest.left, softest.right, 0, held) - fullDb;
  const double c0 =
      spectralCentroidHz(soft.left, soft.right, gRate, kCentroidLowHz, kCentroidHighHz, onset, held);
  const double c1 =
      spectralCentroidHz(full.left, full.right, gRate, kCentroidLowHz, kCentroidHighHz, onset, held);
  r.centroid = c0 > 0 ? c1 / c0 - 1.0 : 0.0;
  settle(synth);
  synth.setProgram(program);
  return r;
}

// The ten-note chord at its worst: its peak over several strikes, the first from the voices'
// first random state (as a fresh instance plays it), each after a longer wait; the first
// strike is returned for its DC.
Stereo tenNoteChord(MyVsti& synth, double& worstPeakDb) {
  Stereo first;
  worstPeakDb = kSilenceDb;
  for (int k = 0; k < kTenNoteStrikes; ++k) {
    settle(synth);
    if (k == 0) resetVoiceRandom();
    const double wait = kTenNoteWaitStep * k;
    std::vector<Event> events = chord(kTenNoteChord, 127, window::kHoldSeconds);
    for (Event& e : events) e.seconds += wait;
    Stereo s = render(synth, events, wait + kTenNoteSeconds);
    worstPeakDb = std::max(worstPeakDb, samplePeakDb(s.left, s.right));
    if (k == 0) first = std::move(s);
  }
  return first;
}

struct ProgramLists {
  std::vector<std::string> velocityByChoice, levelOnly, imageByDesign;
};

// With the whole bank, the count of programs that answer velocity is held to its goal and the
// README's lists to the bank's names; programs of other texts are held only to the lists.
bool measurePrograms(MyVsti& synth, const std::vector<ProgramInfo>& info, int count,
                     const ProgramLists& lists, bool wholeBank) {
  std::printf("%-3s %-22s %-9s %6s %7s %7s %5s %11s %13s %6s %6s %6s %6s %6s\n", "#", "program", "category",
              "LUFS", "peak127", "peak10", "tail", "correlation", "R/L windows", "R/L", "DC", "vel dB",
              "vel c%", "vel1");
  std::vector<double> loudness, pitchedLoudness, floors;
  double worstPeak = kSilenceDb, worstTenNotePeak = kSilenceDb, worstDc = kSilenceDb;
  std::vector<std::string> longTails, loudChords, leaning, offset, unlistedFlat, listedMissing, silentSoftest,
      unlistedDull, listedBright;
  int answering = 0, brightening = 0;
  for (int p = 0; p < count; ++p) {
    synth.setProgram(p);
    settle(synth);
    const double seconds = window::kHoldSeconds + kRenderAfterRelease;
    const Stereo v100 =
        render(synth, chord(window::kChord, window::kVelocity, window::kHoldSeconds), seconds);
    settle(synth);
    const Stereo v127 = render(synth, chord(window::kChord, 127, window::kHoldSeconds), seconds);
    double tenPeak = kSilenceDb;
    const Stereo ten = tenNoteChord(synth, tenPeak);
    const VelocityResponse velocity = velocityResponse(synth);
    const size_t hold = frameAt(window::kHoldSeconds);
    const Stereo held{{v100.left.begin(), v100.left.begin() + static_cast<long>(hold)},
                      {v100.right.begin(), v100.right.begin() + static_cast<long>(hold)}};
    const double lufs = integratedLoudness(held.left, held.right, gRate);
    const double peak = samplePeakDb(v127.left, v127.right);
    const double tail = tailSeconds(v100.left, v100.right, gRate, hold);
    const Movement m = movement(v100, hold / 3, hold);
    const double balance = balanceDb(v100.left, v100.right, 0, hold);
    const double dc =
        std::max({dcOffsetDb(v100.left, v100.right, 0, hold), dcOffsetDb(v127.left, v127.right, 0, hold),
                  dcOffsetDb(ten.left, ten.right, 0, hold)});
    const std::string& category =
        static_cast<size_t>(p) < info.size() ? info[static_cast<size_t>(p)].category : "";
    char name[32] = {};
    synth.getProgramNameIndexed(0, p, name);
    std::printf(
        "%-3d %-22s %-9s %6.1f %7.1f %7.2f %5.2f %5.2f..%5.2f %+6.1f..%+5.1f %+6.1f %6.0f %6.1f %+6.0f "
        "%6.1f\n",
        p, name, category.c_str(), lufs, peak, tenPeak, tail, m.corrLow, m.corrHigh, m.panLow, m.panHigh,
        balance, dc, velocity.levelDb, 100.0 * velocity.centroid, velocity.floorDb);
    std::fflush(stdout);
    loudness.push_back(lufs);
    if (isPitched(category)) pitchedLoudness.push_back(lufs);
    worstPeak = std::max(worstPeak, peak);
    worstTenNotePeak = std::max(worstTenNotePeak, tenPeak);
    worstDc = std::max(worstDc, dc);
    if (tail > kTailLimitSeconds && category != "Drone") longTails.push_back(name);
    if (tenPeak > kTenNotePeakLimit) loudChords.push_back(name);
    if (std::fabs(balance) > kBalanceLimitDb && !listed(lists.imageByDesign, name)) leaning.push_back(name);
    if (dc >= kDcLimitDb) offset.push_back(name);
    if (velocity.answers()) {
      ++answering;
    } else if (!listed(lists.velocityByChoice, name)) {
      unlistedFlat.push_back(name);
    }
    // The README names every program that stays as bright at every velocity, and only those.
    if (velocity.brightens()) {
      ++brightening;
      if (listed(lists.levelOnly, name)) listedBright.push_back(name);
    } else if (!listed(lists.velocityByChoice, name) && !listed(lists.levelOnly, name)) {
      unlistedDull.push_back(name);
    }
    floors.push_back(velocity.floorDb);
    if (!velocity.sounds()) silentSoftest.push_back(name);
  }
  for (const auto* list : {&lists.velocityByChoice, &lists.levelOnly, &lists.imageByDesign})
    for (const std::string& n : wholeBank ? *list : std::vector<std::string>{}) {
      bool found = false;
      for (int p = 0; p < count; ++p) {
        char name[32] = {};
        synth.getProgramNameIndexed(0, p, name);
        found = found || n == name;
      }
      if (!found) listedMissing.push_back(n);
    }
  const double med = median(loudness);
  const double q1 = quantile(loudness, 0.25), q3 = quantile(loudness, 0.75);
  const double quietest =
      pitchedLoudness.empty() ? 0 : *std::min_element(pitchedLoudness.begin(), pitchedLoudness.end());
  const double loudest = *std::max_element(loudness.begin(), loudness.end());
  const int velocityGoal = wholeBank ? kVelocityPrograms : 0;
  const int brighteningGoal = wholeBank ? kBrighteningPrograms : 0;
  const double lowestFloor = *std::min_element(floors.begin(), floors.end());
  std::printf(
      "\nbank: median %.1f LUFS (goal %.0f..%.0f), middle half %.1f..%.1f = %.1f LU (goal <= %.0f),\n"
      "      range %.1f..%.1f, quietest pitched %.1f (goal >= %.0f), loudest peak at velocity 127 %.1f dBFS"
      " (goal <= %.0f),\n      tails over %.0f s: %zu\n"
      "      ten-note chord at velocity 127, worst of %d strikes: loudest peak %.2f dBFS (goal <= %.1f), "
      "over: %zu\n"
      "      velocity %d..%d on C4 changes the level by %.0f dB or the centroid by %.0f %% in %d programs"
      " (goal >= %d; the rest listed in the README),\n"
      "      raises the centroid by %.0f %% and the level by %.0f dB in %d (goal >= %d); velocity %d plays"
      " at least %.1f dB below %d (goal >= %.0f), too quiet: %zu\n"
      "      balance beyond %.1f dB, not listed as moving by design: %zu; largest DC %.1f dBFS (goal < "
      "%.0f)\n",
      med, window::kMedianLow, window::kMedianHigh, q1, q3, q3 - q1, window::kMiddleHalfSpan,
      *std::min_element(loudness.begin(), loudness.end()), loudest, quietest, kQuietestPitched, worstPeak,
      kPeakLimit, kTailLimitSeconds, longTails.size(), kTenNoteStrikes, worstTenNotePeak, kTenNotePeakLimit,
      loudChords.size(), kSoftVelocity, kFullVelocity, kVelocityLevelDb, 100.0 * kVelocityCentroid, answering,
      velocityGoal, 100.0 * kVelocityCentroid, kVelocityLevelDb, brightening, brighteningGoal, kFloorVelocity,
      lowestFloor, kFullVelocity, kVelocityFloorDb, silentSoftest.size(), kBalanceLimitDb, leaning.size(),
      worstDc, kDcLimitDb);
  const auto show = [](const char* what, const std::vector<std::string>& names) {
    for (const std::string& n : names) std::printf("      %s: %s\n", what, n.c_str());
  };
  show("long tail", longTails);
  show("ten-note chord over its limit", loudChords);
  show("velocity does little, not listed", unlistedFlat);
  show("no brighter at 127, not listed", unlistedDull);
  show("listed as level only, but brightens", listedBright);
  show("velocity 1 too quiet", silentSoftest);
  show("leans", leaning);
  show("DC", offset);
  show("listed in the README but not in the bank", listedMissing);
  return med >= window::kMedianLow && med <= window::kMedianHigh && q3 - q1 <= window::kMiddleHalfSpan &&
         quietest >= kQuietestPitched && worstPeak <= kPeakLimit && longTails.empty() && loudChords.empty() &&
         answering >= velocityGoal && brightening >= brighteningGoal && silentSoftest.empty() &&
         unlistedFlat.empty() && unlistedDull.empty() && listedBright.empty() && leaning.empty() &&
         offset.empty() && listedMissing.empty();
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
  double dcDb = kSilenceDb;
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
    const HarmonicAnalysis a = analyseHarmonics(s.left, gRate, expected);
    if (semitones == 0) r.rest = a;
    if (a.nonHarmonicDb > r.worstDb) {
      r.worstDb = a.nonHarmonicDb;
      r.worstBend = bent;
    }
    r.dcDb = std::max(r.dcDb, dcOffsetDb(s.left, s.right, frameAt(0.3)));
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
  return std::min(std::floor((gRate / 2 - 1) / f0), static_cast<double>(h)) * f0;
}

struct TableResult {
  bool reachMet = true;
  double worst = kSilenceDb;
  double lowestBand = 1e9;
  double dcDb = kSilenceDb;
};

// Every note C1..C7 of the current program at rest and bent by every semitone up to an octave;
// `band` holds the band to 15 kHz as well as the reach.
TableResult noteTable(MyVsti& synth, const std::string& what, bool band) {
  TableResult t;
  std::printf(
      "\n%s at %.1f kHz: reach = highest harmonic within 50 dB of the strongest (ideal: a perfect\n"
      "saw's), band = within 90 dB; non-harmonic energy against harmonic energy at rest and the\n"
      "worst of bends by every semitone up to an octave\n",
      what.c_str(), gRate / 1000.0);
  std::printf("%-5s %9s %9s %9s %9s %9s %9s %7s\n", "note", "f0 Hz", "reach Hz", "ideal Hz", "band Hz",
              "rest dB", "worst dB", "bend");
  for (int note = 24; note <= 96; ++note) {
    const NoteResult r = measureNote(synth, note, 1);
    const double ideal = idealSawReach(r.rest.fundamentalHz, 50.0);
    std::printf("%-5s %9.2f %9.0f %9.0f %9.0f %9.1f %9.1f %+7.2f\n", noteName(note).c_str(),
                r.rest.fundamentalHz, r.rest.reachHz, ideal, r.rest.bandHz, r.rest.nonHarmonicDb, r.worstDb,
                r.worstBend);
    std::fflush(stdout);
    if (r.rest.reachHz < 0.99 * std::min(kReachGoalHz, ideal) || (band && r.rest.bandHz < kReachGoalHz))
      t.reachMet = false;
    t.lowestBand = std::min(t.lowestBand, r.rest.bandHz);
    t.worst = std::max(t.worst, r.worstDb);
    t.dcDb = std::max(t.dcDb, r.dcDb);
  }
  return t;
}

bool measureWaves(MyVsti& synth, const std::string& only) {
  if (!only.empty())
    return useWave(synth, only) && noteTable(synth, "\"" + only + "\"", false).worst <= kNonHarmonicGoalDb;
  if (!useWave(synth, "Single Cycle\\Saw")) return false;
  const TableResult saw = noteTable(synth, "\"Single Cycle\\Saw\"", true);
  std::printf(
      "saw: reach %s 15 kHz or the ideal saw's at every note, lowest band %.0f Hz; worst non-harmonic %.1f dB"
      " (goal <= %.0f)\n",
      saw.reachMet ? "meets" : "MISSES", saw.lowestBand, saw.worst, kNonHarmonicGoalDb);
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

void useRate(MyVsti& synth, double rate) {
  synth.suspend();
  gRate = rate;
  synth.setSampleRate(static_cast<float>(rate));
  synth.resume();
}

// The initial patch as it ships: "presets/default.fxp", read by the synthesizer itself into
// the last program, with the bend range opened to an octave (nothing else changes its sound).
// It is held to the saw's reach, to non-harmonic energy at or below -75 dB and to the DC goal
// at both rates.
bool measureInit(MyVsti& synth) {
  bool ok = true;
  for (double rate : {44100.0, 48000.0}) {
    useRate(synth, rate);
    synth.initProgram(kNumPrograms - 1, false);
    synth.setProgram(kNumPrograms - 1);
    synth.setParameter(param("PitchBendRange"), 0.12f);
    char name[32] = {};
    synth.getProgramNameIndexed(0, kNumPrograms - 1, name);
    const TableResult t = noteTable(synth, std::string("the initial patch \"") + name + "\"", false);
    const bool met = t.reachMet && t.worst <= kInitNonHarmonicGoalDb && t.dcDb < kDcLimitDb;
    std::printf(
        "initial patch at %.1f kHz: reach %s 15 kHz or the ideal saw's at every note; worst non-harmonic "
        "%.1f "
        "dB (goal <= %.0f); DC %.1f dBFS (goal < %.0f)\n",
        rate / 1000.0, t.reachMet ? "meets" : "MISSES", t.worst, kInitNonHarmonicGoalDb, t.dcDb, kDcLimitDb);
    ok = ok && met;
  }
  useRate(synth, 44100.0);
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
  const size_t releaseFrame = frameAt(release);
  const size_t held = std::min(releaseFrame, s.left.size());
  const std::vector<float> l(s.left.begin(), s.left.begin() + static_cast<long>(held));
  const std::vector<float> r(s.right.begin(), s.right.begin() + static_cast<long>(held));
  std::printf("loudness %.2f peak %.2f tail %.2f\n", integratedLoudness(l, r, gRate),
              samplePeakDb(s.left, s.right), tailSeconds(s.left, s.right, gRate, releaseFrame));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "wav") == 0) return wavCommand(argv[2], std::atof(argv[3]));
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: morvo_measure_content SHARE_DIR PROGRAM_DIR [--check] [--programs] [--waves] [--init]\n"
        "                             [--wave NAME] [--text FILE...] [--syx FILE]\n"
        "       morvo_measure_content wav FILE.wav RELEASE_SECONDS\n");
    return 2;
  }
  bool check = false, programs = false, waves = false, init = false;
  std::string onlyWave;
  std::vector<fs::path> texts;
  fs::path syx;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else if (std::strcmp(argv[i], "--programs") == 0) {
      programs = true;
    } else if (std::strcmp(argv[i], "--waves") == 0) {
      waves = true;
    } else if (std::strcmp(argv[i], "--init") == 0) {
      init = true;
    } else if (std::strcmp(argv[i], "--wave") == 0 && i + 1 < argc) {
      waves = true;
      onlyWave = argv[++i];
    } else if (std::strcmp(argv[i], "--text") == 0 && i + 1 < argc) {
      programs = true;
      texts.push_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--syx") == 0 && i + 1 < argc) {
      programs = true;
      syx = argv[++i];
    } else {
      std::fprintf(stderr, "morvo_measure_content: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (!programs && !waves && !init) programs = waves = init = true;
  const fs::path share = fs::absolute(argv[1]);
  const fs::path initialPatch = share / "presets" / "default.fxp";
  if (!fs::exists(share / kAutosaveName) || !fs::exists(share / "waves") || !fs::exists(initialPatch)) {
    std::fprintf(stderr, "morvo_measure_content: %s holds no built content\n", share.string().c_str());
    return 2;
  }
  std::vector<ProgramInfo> info = readProgramInfo(argv[2]);
  const fs::path readme = fs::path(argv[2]) / "README.md";
  const ProgramLists lists{readList(readme, kVelocityListHeading), readList(readme, kLevelOnlyListHeading),
                           readList(readme, kImageListHeading)};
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
  fs::create_directories(install / "presets");
  fs::copy_file(share / kAutosaveName, install / kAutosaveName);
  fs::copy_file(initialPatch, install / "presets" / "default.fxp");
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
    synth.setSampleRate(static_cast<float>(gRate));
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
      if (dx7.importBank(synth.fileCommands(), folder.c_str(), dump.size(), dump.data()))
        imported = dx7.voiceCount();
      else if (fourOp.importBank(synth.fileCommands(), folder.c_str(), dump.size(), dump.data()))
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
    if (programs) ok = measurePrograms(synth, info, count, lists, trial.empty() && imported == 0) && ok;
    if (waves) ok = measureWaves(synth, onlyWave) && ok;
    if (init) ok = measureInit(synth) && ok;
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  if (check) std::printf("\n%s\n", ok ? "every goal met" : "GOALS MISSED");
  return check && !ok ? 1 : 0;
}
