// The sysex import with the content a fresh install ships: the generated settings files are
// what the import expects, and every imported voice of the test dumps plays, in tune.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/content/AudioMeasures.h"
#include "bench/content/LoudnessWindow.h"
#include "content/SysexSettings.h"
#include "core/MyVsti.h"
#include "core/SettingsFiles.h"
#include "patch/BlockTable.h"
#include "patch/Fft.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/Envelope.h"
#include "patch/blocks/IntBlock.h"
#include "platform/os/FileSelect.h"
#include "platform/os/MessageBox.h"
#include "platform/os/RegistryConfig.h"
#include "tests/core/SysexDumps.h"
#include "tests/support/TestSupport.h"

namespace morvo::content {
namespace {

namespace fs = std::filesystem;

fs::path shared() { return fs::path(MORVO_TEST_BINARY_DIR) / "share" / "morvo"; }

TEST(SysexContent, LfoEnvelopesLoopOneCycleAfterTheDelay) {
  for (const char* name : kLfoEnvelopeFiles) {
    Envelope env("LFO", "LFO", 128, 4, 1);
    ASSERT_TRUE(loadEnvelopeFile((shared() / "Envelope Settings" / "DX7" / name).c_str(), env)) << name;
    const int first = env.getLoopStart(), last = first + env.getLoopLength() - 1;
    // Segment 0 is the delay, outside the loop; after the loop a segment leads back to the
    // centre on release.
    EXPECT_GE(first, 1) << name;
    EXPECT_GE(env.getLoopLength(), 1) << name;
    EXPECT_LT(last, env.getCount() - 1) << name;
    EXPECT_GT(env.getLoopDuration(), 0.0f) << name;
    EXPECT_EQ(0.5f, env.getSegment(0).startLevel) << name;
    EXPECT_EQ(0.5f, env.getSegment(0).endLevel) << name;
    EXPECT_EQ(0.5f, env.getSegment(env.getCount() - 1).endLevel) << name;
    // Each pass joins the next without a step, and the shape swings both ways.
    EXPECT_EQ(env.getSegment(first).startLevel, env.getSegment(last).endLevel) << name;
    float low = 1.0f, high = 0.0f;
    for (int j = first; j <= last; ++j) {
      low = std::min(low, env.getSegment(j).endLevel);
      high = std::max(high, env.getSegment(j).endLevel);
    }
    EXPECT_LT(low, 0.3f) << name;
    EXPECT_GT(high, 0.7f) << name;
  }
}

TEST(SysexContent, FourOpWavesAreTheirShapesSpectra) {
  std::vector<std::vector<float>> spectra;
  for (int wave = 2; wave <= 8; ++wave) {
    AdditiveBlock spectrum("Additive", "Add");
    const fs::path path = shared() / "Additive Settings" / ("tx-" + std::to_string(wave) + ".add");
    ASSERT_TRUE(readAdditiveFile(path.c_str(), spectrum)) << path;
    spectra.emplace_back(spectrum.getAmplitudes(), spectrum.getAmplitudes() + AdditiveBlock::kHarmonics);
    for (std::size_t k = 0; k + 1 < spectra.size(); ++k) EXPECT_NE(spectra[k], spectra.back()) << wave;
  }
  // Wave 3, the half sine: the fundamental, then even harmonics only (4 / (3 pi) of the
  // fundamental's amplitude for the second).
  const std::vector<float>& half = spectra[1];
  EXPECT_NEAR(1.0f, half[0], 1e-3f);
  EXPECT_NEAR(4.0 / (3.0 * M_PI), half[1], 2e-3);
  EXPECT_LT(half[2], 2e-3f);
  // Wave 5, a double-speed sine in the first half cycle: the second harmonic leads.
  EXPECT_NEAR(1.0f, spectra[3][1], 1e-3f);
}

TEST(SysexContent, EffectFilesHoldAChorusAndAReverb) {
  const struct {
    const char* file;
    int32_t type;
  } files[] = {{"dx7-a.rfx", 9}, {"dx7-b.rfx", 40}};
  for (const auto& f : files) {
    const std::vector<uint8_t> bytes = test::readFile(shared() / "Effects Settings" / f.file);
    ASSERT_EQ(44u, bytes.size()) << f.file;
    EXPECT_EQ(0, std::memcmp(bytes.data(), "MRVf", 4));
    EXPECT_EQ(static_cast<uint32_t>(f.type), loadBE32(bytes.data() + 8)) << f.file;
  }
}

intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

VstMidiEvent note(uint8_t status, uint8_t key) {
  VstMidiEvent e{};
  e.type = 1;
  e.byteSize = sizeof(VstMidiEvent);
  e.midiData[0] = static_cast<char>(status);
  e.midiData[1] = static_cast<char>(key);
  e.midiData[2] = 100;
  return e;
}

// A note held for `frames` samples; the left output.
std::vector<float> play(MyVsti& s, uint8_t key, int frames) {
  VstMidiEvent on = note(0x90, key);
  VstEvents list{};
  list.numEvents = 1;
  list.events[0] = reinterpret_cast<VstEvent*>(&on);
  s.processEvents(&list);
  std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
  for (int at = 0; at < frames; at += 512) {
    float* out[2] = {left.data() + at, right.data() + at};
    s.processReplacing(nullptr, out, std::min(512, frames - at));
  }
  // Nothing renders the release here: the voices go at once, so the next program change
  // need not wait for them.
  s.resetVoices();
  return left;
}

// The period nearest the expected one (within a few semitones) at which the sound repeats
// best, from the normalised autocorrelation with parabolic refinement; in Hz.
double measuredFrequency(const std::vector<float>& x, std::size_t from, std::size_t to, double expectedHz) {
  const double period = 44100.0 / expectedHz;
  const int lo = static_cast<int>(period * 0.85), hi = static_cast<int>(period * 1.18) + 1;
  std::vector<double> r(static_cast<std::size_t>(hi + 2), 0.0);
  for (int lag = lo - 1; lag <= hi + 1; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t n = from; n < to; ++n) {
      xy += static_cast<double>(x[n]) * x[n + static_cast<std::size_t>(lag)];
      xx += static_cast<double>(x[n]) * x[n];
      yy += static_cast<double>(x[n + static_cast<std::size_t>(lag)]) * x[n + static_cast<std::size_t>(lag)];
    }
    r[static_cast<std::size_t>(lag)] = xy / std::sqrt(xx * yy + 1e-30);
  }
  int best = lo;
  for (int lag = lo; lag <= hi; ++lag)
    if (r[static_cast<std::size_t>(lag)] > r[static_cast<std::size_t>(best)]) best = lag;
  const double a = r[static_cast<std::size_t>(best - 1)], b = r[static_cast<std::size_t>(best)],
               c = r[static_cast<std::size_t>(best + 1)];
  const double shift = (a - 2 * b + c) != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
  return 44100.0 / (best + shift);
}

class SysexImportPlays : public ::testing::Test {
 protected:
  void SetUp() override {
    install = test::makeTempDir("sysex-install");
    std::filesystem::remove_all(RegistryConfig::settingsFolder());
    fs::create_directory_symlink(shared() / "waves", install / "waves");
    for (const char* folder : {"Effects Settings", "Envelope Settings", "Additive Settings"})
      fs::copy(shared() / folder, install / folder, fs::copy_options::recursive);
    RegistryConfig config;
    config.openDefault();
    config.setString("path", install.string() + "/");
  }
  void TearDown() override { std::filesystem::remove_all(RegistryConfig::settingsFolder()); }

  // Imports the dump from a file the dialog answers with, from the first program on; no
  // message may come.
  void importDump(MyVsti& s, const std::vector<uint8_t>& dump) {
    const fs::path file = install / "bank.syx";
    test::writeFile(file, dump);
    ScriptedFileDialog dialog;
    dialog.pushAnswer(file.string());
    ScopedFileDialogBackend scoped(dialog);
    boxes.clear();
    s.setProgram(0);
    s.importSysexDialog(nullptr);
    for (const auto& e : boxes.entries()) ADD_FAILURE() << e.text;
  }
  static void start(MyVsti& s) {
    s.setSampleRate(44100.0f);
    s.setBlockSize(512);
    s.resume();
  }

  // Imports the dump into a new synthesizer and plays each of its programs.
  void importAndPlay(const std::vector<uint8_t>& dump, const double baseHz[3]) {
    MyVsti s(quietHost);
    start(s);
    importDump(s, dump);

    for (int program = 0; program < 32; ++program) {
      s.setProgram(program);
      EXPECT_EQ(9, dynamic_cast<IntBlock*>(s.getEditPatch().getBlock(block("FX1_TYPE")))->value());
      EXPECT_EQ(40, dynamic_cast<IntBlock*>(s.getEditPatch().getBlock(block("FX2_TYPE")))->value());
      const double expected = baseHz[std::min(program, 2)];
      const std::vector<float> out = play(s, 69, 30000);
      float peak = 0.0f;
      for (float v : out) {
        ASSERT_TRUE(std::isfinite(v)) << program;
        peak = std::max(peak, std::fabs(v));
      }
      EXPECT_GT(peak, 0.01f) << program;
      EXPECT_NEAR(expected, measuredFrequency(out, 8820, 22050, expected), expected * 0.01) << program;
    }
    // An octave down the keyboard sounds an octave down.
    s.setProgram(0);
    const std::vector<float> low = play(s, 57, 30000);
    EXPECT_NEAR(baseHz[0] / 2, measuredFrequency(low, 8820, 22050, baseHz[0] / 2), baseHz[0] * 0.005);
  }

  fs::path install;
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scopedBoxes{boxes};
};

// The chord C3-E3-G3-C4 at velocity 100, held 3 s and let go for 2 s, as the factory bank is
// measured: loudness while held, peak over the whole.
struct ChordLevel {
  double lufs, peakDb;
};

ChordLevel playChord(MyVsti& s) {
  constexpr int kHold = static_cast<int>(measure::window::kHoldSeconds * 44100), kTotal = kHold + 2 * 44100;
  std::vector<float> left(kTotal), right(kTotal);
  std::vector<VstMidiEvent> events;
  for (int key : measure::window::kChord) events.push_back(note(0x90, static_cast<uint8_t>(key)));
  for (int at = 0; at < kTotal; at += 512) {
    if (at == kHold)
      for (VstMidiEvent& e : events) e.midiData[0] = static_cast<char>(0x80);
    std::vector<char> memory(sizeof(VstEvents) + sizeof(VstEvent*) * events.size());
    auto* list = reinterpret_cast<VstEvents*>(memory.data());
    list->numEvents = at == 0 || at == kHold ? static_cast<int32_t>(events.size()) : 0;
    for (std::size_t i = 0; i < events.size(); ++i)
      vst::eventAt(*list, static_cast<int32_t>(i)) = reinterpret_cast<VstEvent*>(&events[i]);
    s.processEvents(list);
    float* out[2] = {left.data() + at, right.data() + at};
    s.processReplacing(nullptr, out, std::min(512, kTotal - at));
  }
  s.resetVoices();
  const std::vector<float> heldLeft(left.begin(), left.begin() + kHold),
      heldRight(right.begin(), right.begin() + kHold);
  return {measure::integratedLoudness(heldLeft, heldRight, 44100.0), measure::samplePeakDb(left, right)};
}

// Imported banks play about as loud as the factory bank, whose programs sit at the window's
// target loudness on its chord unless their peak holds them lower: voices as players program
// them, and voices of pure sines, whose carriers meet in phase at every note's start, the worst
// case for the chord's peak (one carrier held and one struck, six carriers at one ratio, four
// four-operator carriers). No chord at velocity 100 reaches full scale; held voices land on the
// target, struck ones (held lower by their peak) above the factory's quietest; each bank's
// median lies within the window or at most 3 LU below it (the level is set from the carriers'
// envelopes: struck voices, and FM voices whose sidebands fall where the loudness weighting
// hears little, read quieter).
TEST_F(SysexImportPlays, ImportedBanksLandInTheFactoryLoudnessWindow) {
  std::vector<test::Dx7Voice> dx7 = test::dx7PlayedVoices();
  test::Dx7Voice pure;
  pure.algorithm = 31;
  pure.name = "HELD SINE";
  pure.op[0].outputLevel = 99;
  dx7.push_back(pure);
  pure.name = "STRUCK SINE";
  pure.op[0].levels[2] = 0;  // full for 0.3 s, then gone
  pure.op[0].rates[1] = 42;
  pure.op[0].rates[2] = 70;
  dx7.push_back(pure);
  pure = test::Dx7Voice();
  pure.algorithm = 31;
  pure.name = "SIX SINES";
  for (test::Dx7Operator& o : pure.op) o.outputLevel = 99;
  dx7.push_back(pure);
  std::vector<test::FourOpVoice> fourOp = test::fourOpPlayedVoices();
  test::FourOpVoice four;
  four.algorithm = 7;
  four.name = "FOUR SINES";
  for (test::FourOpOperator& o : four.op) o.outputLevel = 99;
  fourOp.push_back(four);

  for (int format = 0; format < 2; ++format) {
    const std::vector<uint8_t> dump = format == 0 ? test::dx7Dump(dx7) : test::fourOpDump(fourOp);
    const int count = format == 0 ? static_cast<int>(dx7.size()) : static_cast<int>(fourOp.size());
    MyVsti s(quietHost);
    start(s);
    importDump(s, dump);
    std::vector<double> loudness;
    for (int program = 0; program < count; ++program) {
      s.setProgram(program);
      const ChordLevel level = playChord(s);
      const std::string what = std::string(s.getEditPatch().getName()) + ": " + std::to_string(level.lufs) +
                               " LUFS, peak " + std::to_string(level.peakDb) + " dBFS";
      EXPECT_LT(level.peakDb, -0.1) << what;
      EXPECT_GE(level.lufs, -26.0) << what;
      EXPECT_LE(level.lufs, measure::window::kMedianHigh) << what;
      if (std::strstr(s.getEditPatch().getName(), "SINES") ||
          std::strcmp(s.getEditPatch().getName(), "HELD SINE") == 0) {
        EXPECT_NEAR(measure::window::kTargetLufs, level.lufs, 1.0) << what;
      }
      loudness.push_back(level.lufs);
    }
    std::sort(loudness.begin(), loudness.end());
    const double median = 0.5 * (loudness[(loudness.size() - 1) / 2] + loudness[loudness.size() / 2]);
    EXPECT_GE(median, measure::window::kMedianLow - 3.0) << (format == 0 ? "DX7" : "four-operator");
    EXPECT_LE(median, measure::window::kMedianHigh) << (format == 0 ? "DX7" : "four-operator");
  }
}

// The power spectrum of a take from `from` on (Hann-windowed frames of 4096 samples every 2048,
// summed), each bin as its share of the whole, DC left out.
constexpr std::size_t kFrame = 4096;
std::vector<double> powerShares(const std::vector<float>& x, std::size_t from) {
  Fft fft;
  fft.setSize(kFrame);
  std::vector<float> in(kFrame), re(kFrame), im(kFrame);
  std::vector<double> power(kFrame / 2 + 1, 0.0);
  for (std::size_t at = from; at + kFrame <= x.size(); at += kFrame / 2) {
    for (std::size_t i = 0; i < kFrame; ++i)
      in[i] =
          x[at + i] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / kFrame));
    fft.transform(in.data(), nullptr, re.data(), im.data());
    for (std::size_t k = 0; k < power.size(); ++k)
      power[k] += static_cast<double>(re[k]) * re[k] + static_cast<double>(im[k]) * im[k];
  }
  power[0] = 0.0;
  double total = 0.0;
  for (double p : power) total += p;
  for (double& p : power) p = total > 0.0 ? p / total : 0.0;
  return power;
}

// The strongest partial above lowHz that every take holds at one frequency (three bins, the
// window's main lobe), as the least share it has in any of them, in dB. A partial that follows
// the key is strong in one take and weak in the others; one that stays put is strong in all.
double steadyPartialDb(const std::vector<std::vector<float>>& takes, double lowHz, std::size_t from) {
  std::vector<std::vector<double>> spectra;
  for (const std::vector<float>& take : takes) spectra.push_back(powerShares(take, from));
  double steady = 0.0;
  for (auto k = static_cast<std::size_t>(lowHz * kFrame / 44100.0); k + 1 < kFrame / 2; ++k) {
    double least = 1.0;
    for (const std::vector<double>& p : spectra) least = std::min(least, p[k - 1] + p[k] + p[k + 1]);
    steady = std::max(steady, least);
  }
  return steady > 0.0 ? 10.0 * std::log10(steady) : measure::kSilenceDb;
}

// Brass-like voices at the strongest feedback (7) over the algorithms whose feedback counts
// most, imported with FM scaling off as the import sets it: each loop stays part of a tone that
// follows the key. None locks into half the sample rate (the top 60 Hz; the instrument the
// dumps come from keeps that band 42-57 dB below the sound) or into a whistle of its own near a
// third of the rate, where a trumpet's stack on algorithm 18 (feedback on operator 3, which
// modulates the carrier beside three others) once held most of its energy above 10 kHz
// (the instrument: 36-48 dB below the sound).
TEST_F(SysexImportPlays, FeedbackVoicesHoldNoToneOfTheirOwn) {
  const std::array<uint8_t, 4> brass = {70, 45, 35, 55}, brassLevels = {99, 94, 90, 0};
  std::vector<test::Dx7Voice> voices;
  for (uint8_t algorithm : {2, 3, 4, 5, 6, 13, 15, 17, 21, 31}) {
    test::Dx7Voice v;
    v.algorithm = algorithm;
    v.feedback = 7;
    v.name = "FB ALG " + std::to_string(algorithm + 1);
    for (test::Dx7Operator& o : v.op) o = test::dx7Op(85, 1, brass, brassLevels);
    v.op[0].outputLevel = 99;
    voices.push_back(v);
  }
  for (uint8_t level : {90, 99}) {
    test::Dx7Voice v;
    v.algorithm = 17;
    v.feedback = 7;
    v.name = "TRUMPET " + std::to_string(level);
    const uint8_t levels[6] = {99, 72, level, 78, 74, 70};
    for (int n = 0; n < 6; ++n) v.op[n] = test::dx7Op(levels[n], 1, brass, brassLevels);
    voices.push_back(v);
  }
  MyVsti s(quietHost);
  start(s);
  importDump(s, test::dx7Dump(voices));
  for (int program = 0; program < static_cast<int>(voices.size()); ++program) {
    s.setProgram(program);
    ASSERT_EQ(0.0f, s.getParameter(param("FMScaling")));
    const std::string name = s.getEditPatch().getName();
    std::vector<std::vector<float>> takes;
    for (uint8_t key : {60, 63, 66}) {
      takes.push_back(play(s, key, 44100));
      const std::vector<float>& out = takes.back();
      const double top = measure::bandShareDb(out, out, 44100.0, 22050.0 - 60.0, 22050.0, 8820);
      const double high = measure::bandShareDb(out, out, 44100.0, 10000.0, 22050.0, 8820);
      EXPECT_LT(top, -40.0) << name << " key " << int(key);
      EXPECT_LT(high, -25.0) << name << " key " << int(key);
    }
    EXPECT_LT(steadyPartialDb(takes, 5000.0, 8820), -50.0) << name;
  }
}

TEST_F(SysexImportPlays, Dx7Voices) {
  // Sine and feedback voices at the note; the bell's operators at ratios 1 and 3.5 repeat
  // every two periods of it.
  const double base[3] = {440.0, 220.0, 440.0};
  importAndPlay(test::dx7Dump({test::dx7Sine(), test::dx7Bell(), test::dx7Feedback()}), base);
}

// A fixed operator sounds at the frequency its voice states, on every key.
TEST_F(SysexImportPlays, FixedOperatorsSoundAtTheirFrequency) {
  std::vector<test::Dx7Voice> voices;
  for (uint8_t decade : {2, 3}) {  // 100 Hz, 1000 Hz
    test::Dx7Voice v = test::dx7Sine();
    v.name = "FIXED " + std::to_string(decade);
    v.op[0].fixed = 1;
    v.op[0].coarse = decade;
    voices.push_back(v);
  }
  MyVsti s(quietHost);
  start(s);
  importDump(s, test::dx7Dump(voices));
  for (int program = 0; program < 2; ++program) {
    s.setProgram(program);
    const double hz = program == 0 ? 100.0 : 1000.0;
    for (uint8_t key : {48, 72}) {
      const std::vector<float> out = play(s, key, 30000);
      EXPECT_NEAR(hz, measuredFrequency(out, 8820, 22050, hz), hz * 0.005) << hz << " Hz, key " << int(key);
    }
  }
}

TEST_F(SysexImportPlays, FourOpVoices) {
  const double base[3] = {440.0, 440.0, 440.0};
  importAndPlay(test::fourOpDump({test::fourOpSine(), test::fourOpBell(), test::fourOpFeedback()}), base);
}

}  // namespace
}  // namespace morvo::content
