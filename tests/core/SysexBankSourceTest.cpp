/*
 * Tests Dx7BankSource and FourOpBankSource through their shared SysexBankSource interface. The
 * tests cover which 4104-byte bank dumps each reader accepts, the refusal and damage texts, and
 * how voice bytes become normalized levels, envelope segments, frequencies and a main level. Each
 * voice is packed into bytes by the test helpers and handed to a source with selectVoice. The
 * source keeps reading through that pointer: tests that change the bytes afterwards see new
 * answers without selecting again. The last test feeds all-0xFF bytes, a null voice and operator
 * numbers outside 0..5, and checks that every answer stays finite and in range.
 */
#include "core/SysexBankSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/core/SysexDumps.h"

namespace morvo {
namespace {

using test::Dx7Voice;
using test::FourOpVoice;

// Golden values below were worked out by hand (in double precision) from the conversion
// rules; the readers compute in single precision, hence the relative tolerance.
void expectClose(double expected, float actual, const std::string& what = "") {
  // The tolerance is relative, plus a small absolute term so that an expected 0 still allows
  // single-precision noise; an expected 15.0 allows about 3e-4.
  EXPECT_NEAR(expected, actual, 2e-5 * std::fabs(expected) + 1e-7) << what;
}

// Bundles a packed voice with a source that has already selected it, so a test can read answers at
// once and change the bytes later.
template <class Source, class Voice>
struct Selected {
  // The bytes are built in the member initializer before the body runs, so selectVoice receives
  // storage that already holds the packed voice and stays alive as long as the source does.
  explicit Selected(const Voice& voice) : bytes(test::packVoice(voice)) { source.selectVoice(bytes.data()); }
  test::VoiceBytes bytes;
  Source source;
};
using Dx7 = Selected<Dx7BankSource, Dx7Voice>;
using FourOp = Selected<FourOpBankSource, FourOpVoice>;

// The checksum and end byte are ignored, and the device nibble in byte 2 may be anything from 0 to
// 15. The length, the leading byte, byte 1 and the format in byte 3 must all match.
TEST(SysexBankSource, EachReaderAcceptsOnlyItsOwnDump) {
  const std::vector<uint8_t> dx7 = test::dx7Dump({test::dx7Sine()});
  const std::vector<uint8_t> fourOp = test::fourOpDump({test::fourOpSine()});
  // Takes the dump by value, so each case patches its own copy and the originals stay intact for
  // later cases.
  auto withByte = [](std::vector<uint8_t> d, std::size_t at, uint8_t b) {
    d[at] = b;
    return d;
  };
  // Prepending a byte makes 4105 bytes, so the dump is refused on its length even though its
  // header is intact after the shift.
  std::vector<uint8_t> shifted = dx7;  // a stray byte before the header
  shifted.insert(shifted.begin(), 0x00);
  // XOR with 0x55 always changes the checksum byte, whatever its original value.
  std::vector<uint8_t> badChecksum = withByte(dx7, 4102, static_cast<uint8_t>(dx7[4102] ^ 0x55));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool dx7, fourOp;
  } cases[] = {
      {"DX7 dump", dx7, true, false},
      {"four-operator dump", fourOp, false, true},
      // The checksum and end byte are not read.
      {"DX7 dump with a wrong checksum", badChecksum, true, false},
      {"DX7 dump without its end byte", withByte(dx7, 4103, 0x00), true, false},
      // Sent on another device number (MIDI channel), the dump is the same.
      {"DX7 dump on device 1", withByte(dx7, 2, 0x01), true, false},
      {"DX7 dump on device 15", withByte(dx7, 2, 0x0F), true, false},
      {"four-operator dump on device 9", withByte(fourOp, 2, 0x09), false, true},
      {"a parameter change, not a dump", withByte(dx7, 2, 0x10), false, false},
      {"a dump request", withByte(dx7, 2, 0x20), false, false},
      {"not a system exclusive", withByte(dx7, 0, 0xF1), false, false},
      {"another maker", withByte(fourOp, 1, 0x42), false, false},
      {"another format", withByte(dx7, 3, 0x05), false, false},
      {"one byte short", {dx7.begin(), dx7.end() - 1}, false, false},
      {"one byte long", shifted, false, false},
      {"empty", {}, false, false},
  };
  for (const Case& c : cases) {
    // A fresh reader is built for every check, so acceptance cannot depend on an earlier call.
    EXPECT_EQ(c.dx7, Dx7BankSource().accept(c.bytes.size(), c.bytes.data())) << c.what;
    EXPECT_EQ(c.fourOp, FourOpBankSource().accept(c.bytes.size(), c.bytes.data())) << c.what;
  }
  // A null pointer is refused even when the size is right.
  EXPECT_FALSE(Dx7BankSource().accept(SysexBankSource::kDumpSize, nullptr));
}

// What a refusal and a damaged dump's warning say, in words a user can act on.
TEST(SysexBankSource, RefusalsAndDamageSayWhy) {
  const std::vector<uint8_t> dx7 = test::dx7Dump({test::dx7Sine()});
  // Builds minimal single-voice messages of 163 and 101 bytes: filler bytes, a header in bytes
  // 0..2 and F7 last. Only the format byte set below differs between them.
  std::vector<uint8_t> dx7Voice(163, 0x10), fourOpVoice(101, 0x10);
  for (auto* v : {&dx7Voice, &fourOpVoice}) {
    (*v)[0] = 0xF0, (*v)[1] = 0x43, (*v)[2] = 0x01;
    v->back() = 0xF7;
  }
  dx7Voice[3] = 0x00;
  fourOpVoice[3] = 0x03;
  // Only the device byte is changed, to 0x10, so the refusal has to quote the actual header bytes
  // in hex.
  std::vector<uint8_t> otherHeader = dx7;
  otherHeader[2] = 0x10;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string reason;
  } refusals[] = {
      {"a DX7 single voice", dx7Voice, "a single voice, not a bank of 32 voices"},
      {"a four-operator single voice", fourOpVoice, "a single voice, not a bank of 32 voices"},
      {"a raw bank",
       {dx7.begin() + 6, dx7.end() - 2},
       "the 32 voices of a bank without its sysex header (F0 43 0n 09 or F0 43 0n 04)"},
      {"another header", otherHeader,
       "its header is F0 43 10 09, not a DX7 bank's (F0 43 0n 09) or a four-operator bank's (F0 43 0n 04)"},
      {"too short", {dx7.begin(), dx7.end() - 1}, "4103 bytes, where a bank of 32 voices is 4104"},
      {"empty", {}, "0 bytes, where a bank of 32 voices is 4104"},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(r.reason, SysexBankSource::refusal(r.bytes.size(), r.bytes.data())) << r.what;

  // Copies the intact dump, sets one byte and returns the damage text for the copy.
  auto damaged = [&](std::size_t at, uint8_t value) {
    std::vector<uint8_t> d = dx7;
    d[at] = value;
    return SysexBankSource::damage(d.size(), d.data());
  };
  EXPECT_EQ("", SysexBankSource::damage(dx7.size(), dx7.data()));
  EXPECT_EQ("its checksum does not match its voices", damaged(4102, static_cast<uint8_t>(dx7[4102] ^ 1)));
  // Changing a voice byte while leaving the stored checksum alone also reports a mismatch, so the
  // checksum is recomputed from the voice bytes.
  EXPECT_EQ("its checksum does not match its voices", damaged(100, static_cast<uint8_t>(dx7[100] + 1)));
  EXPECT_EQ("it does not end with F7", damaged(4103, 0x00));
  // With both faults present the texts are joined with ", and ", checksum first.
  std::vector<uint8_t> both = dx7;
  both[4102] ^= 1;
  both[4103] = 0xF0;
  EXPECT_EQ("its checksum does not match its voices, and it does not end with F7",
            SysexBankSource::damage(both.size(), both.data()));
}

// convertSegment turns a start level, an end level and a rate into an end level (0..1), a duration
// in seconds and a curve, with a factor of 0.1 in every case. The level rows map 50 to about
// 0.018, 62 to 0.048, 70 to 0.093, and 99 to 1.
TEST(SysexBankSource, ConvertSegmentGoldenValues) {
  struct Case {
    int a, b, rate;
    double level, duration, curve;
  } cases[] = {
      // Flat: timed as a fall from 99 to 79.
      {99, 99, 50, 1.0, 0.129239447, 0.5},
      {50, 50, 10, 0.0179889061, 5.57866678, 0.5},
      // The fastest rise is held at a millisecond; the slowest fall at 15 s.
      {0, 99, 99, 1.0, 0.001, 0.225000003},
      {99, 0, 0, 0.0, 15.0, 0.225000003},
      // Rise rates are not monotonic: 74 is faster than 75.
      {0, 99, 74, 1.0, 0.00444427648, 0.225000003},
      {0, 99, 75, 1.0, 0.00799989766, 0.225000003},
      {99, 62, 36, 0.0481227591, 0.635396679, 0.397222223},
      {90, 70, 40, 0.0927358586, 0.299750006, 0.444444445},
      {50, 99, 80, 1.0, 0.00439555564, 0.36388889},
      {0, 0, 60, 0.0, 0.0828309683, 0.5},
      // Out of range: limited to 99.
      {0, 250, 200, 1.0, 0.001, 0.225000003},
  };
  for (const Case& c : cases) {
    // Starting every output at -1 makes a field that convertSegment failed to write fail its
    // check.
    float level = -1, duration = -1, curve = -1, factor = -1;
    Dx7BankSource::convertSegment(c.a, c.b, c.rate, level, duration, curve, factor);
    const std::string what =
        std::to_string(c.a) + "->" + std::to_string(c.b) + " at " + std::to_string(c.rate);
    expectClose(c.level, level, what);
    expectClose(c.duration, duration, what);
    expectClose(c.curve, curve, what);
    EXPECT_EQ(0.1f, factor) << what;
  }
}

TEST(SysexBankSource, Dx7OperatorAnswers) {
  Dx7Voice v;
  // Operator 3 is stored in slot 2, so the lookups below pass 2.
  test::Dx7Operator& o = v.op[2];  // operator 3: a middle storage place
  o.rates[0] = 80, o.rates[1] = 60, o.rates[2] = 40, o.rates[3] = 30;
  o.levels[0] = 99, o.levels[1] = 90, o.levels[2] = 70, o.levels[3] = 0;
  o.breakPoint = 39;
  o.leftDepth = 50;
  o.rightDepth = 99;
  o.leftCurve = 1;   // -EXP
  o.rightCurve = 3;  // +LIN
  o.rateScaling = 3;
  o.detune = 14;
  o.velocity = 2;
  o.outputLevel = 70;
  o.coarse = 2;
  o.fine = 50;
  Dx7 d(v);
  const Dx7BankSource& s = d.source;

  // Output level 70 gives about 0.279. Velocity 2 and rate scaling 3 come out as one minus the
  // setting over 7.
  expectClose(0.278986557, s.outputLevel(2));
  expectClose(1.0 - 2.0 / 7.0, s.velocitySensitivity(2));
  expectClose(1.0 - 3.0 / 7.0, s.rateScaling(2));
  EXPECT_EQ(0.5f, s.velocityCurve(2));
  EXPECT_EQ(0.5f, s.rateScalingCurve(2));
  float left, middle, right;
  // A left depth of 50 pulls the left value halfway from the 0.5 middle toward 0 (0.5 - 0.5 *
  // 50/99 ≈ 0.247). The right depth of 99 reaches 1.
  s.levelScaling(2, left, middle, right);
  expectClose(0.5 - 0.5 * 50 / 99.0, left);
  EXPECT_EQ(0.5f, middle);
  expectClose(1.0, right);
  expectClose(39 / 99.0, s.breakPoint(2));
  // The exponential left side bends the other way from the linear right side.
  expectClose(1.0 - (0.15 + 0.35 * (1.0 - (0.5 - left))), s.leftCurve(2, left, middle));
  expectClose(0.15 + 0.35 * 0.5, s.rightCurve(2, middle, right));
  expectClose(1.0, s.detune(2));
  float value;
  bool fixed;
  // Coarse 2 with fine 50 gives ratio 2 × 1.5. The extra factor of 4 is the same one
  // Dx7Frequencies gets at transpose 24.
  s.frequency(2, value, fixed);
  EXPECT_FALSE(fixed);
  expectClose(2 * 1.5 * 4, value);

  // With the last level at 0 the envelope keeps 4 points and sustains on point 2 alone. Compare
  // six points and a loop start of 3 when that level is 50.
  EXPECT_EQ(4, s.egPointCount(2));
  int start, length;
  s.sustainLoop(2, start, length);
  EXPECT_EQ(2, start);
  EXPECT_EQ(1, length);
  SysexBankSource::Segments levels, durations, curves, factors;
  s.operatorEnvelope(2, levels, durations, curves, factors);
  // Row j runs at rates[j] toward levels[j]. Row 2 is exactly convertSegment's {90, 70, 40} golden
  // row, so the operator envelope reuses that conversion.
  const double expected[4][3] = {{1.0, 0.00511104573, 0.225000003},
                                 {0.478069063, 0.0189333337, 0.475},
                                 {0.0927358586, 0.299750006, 0.444444445},
                                 {0.0, 2.65903219, 0.305555557}};
  for (int j = 0; j < 4; ++j) {
    expectClose(expected[j][0], levels[j], "level " + std::to_string(j));
    expectClose(expected[j][1], durations[j], "duration " + std::to_string(j));
    expectClose(expected[j][2], curves[j], "curve " + std::to_string(j));
    EXPECT_EQ(0.1f, factors[j]);
  }

  // The constant answers.
  EXPECT_EQ(0.75f, s.fmScalingLevel(2));
  EXPECT_EQ(0.7f, s.fmScalingEnd(2));
  EXPECT_EQ(0.35f, s.fmScalingCurve(2));
  // waveName returns false but still writes the sine name, so callers get a usable name either
  // way.
  std::string name;
  EXPECT_FALSE(s.waveName(2, name));
  EXPECT_EQ("Single Cycle\\Sine", name);
  // Other operators are not touched by operator 3's bytes.
  expectClose(0.000896877184, s.outputLevel(0));
}

// A nonzero last level adds a fixed start point and a release point, making six points with the
// sustain loop moved to point 3.
TEST(SysexBankSource, Dx7EnvelopeWithASustainLevelAboveZero) {
  Dx7Voice v;
  test::Dx7Operator& o = v.op[0];
  o.rates[0] = 80, o.rates[1] = 60, o.rates[2] = 40, o.rates[3] = 30;
  o.levels[0] = 99, o.levels[1] = 90, o.levels[2] = 70, o.levels[3] = 50;
  Dx7 d(v);
  EXPECT_EQ(6, d.source.egPointCount(0));
  int start, length;
  d.source.sustainLoop(0, start, length);
  EXPECT_EQ(3, start);
  EXPECT_EQ(1, length);
  SysexBankSource::Segments levels, durations, curves, factors;
  d.source.operatorEnvelope(0, levels, durations, curves, factors);
  // A quick rise to L4, R1 from L4, ..., R4 back to L4, then a fixed short release.
  const double expected[6][3] = {
      {0.0179889061, 0.001, 0.361111112},       {1.0, 0.00439555564, 0.36388889},
      {0.478069063, 0.0189333337, 0.475},       {0.0927358586, 0.299750006, 0.444444445},
      {0.0179889061, 0.621600012, 0.444444445}, {0.0, 0.1, 0.5}};
  for (int j = 0; j < 6; ++j) {
    expectClose(expected[j][0], levels[j], "level " + std::to_string(j));
    expectClose(expected[j][1], durations[j], "duration " + std::to_string(j));
    expectClose(expected[j][2], curves[j], "curve " + std::to_string(j));
    EXPECT_EQ(j == 5 ? 1.0f : 0.1f, factors[j]);
  }
}

// The ratio is coarse × (1 + fine/100), with coarse 0 meaning 0.5, and is scaled by 2^((transpose
// - 24)/12) from a base of ×4. Fixed operators take a power of ten from coarse times a table value
// for fine and ignore transpose. For example, coarse 2 at transpose 28 gives 2 × 4 × 2^(4/12).
TEST(SysexBankSource, Dx7Frequencies) {
  struct Case {
    int fixed, coarse, fine, transpose;
    double value;
  } cases[] = {
      {0, 1, 0, 24, 4.0},  // ratio 1.00: the played note
      {0, 0, 0, 24, 2.0},  // ratio 0.50
      {0, 31, 99, 24, 31 * 1.99 * 4},
      // Fixed operators at the frequency they state, in Hz.
      {1, 2, 0, 24, 100.0},
      {1, 3, 0, 24, 1000.0},
      {1, 0, 0, 24, 1.0},
      {1, 3, 99, 24, 1000 * 9.772},
      {1, 5, 44, 24, 10 * 2.716},  // the table's own values at 44 and 94
      {1, 1, 94, 24, 10 * 8.718},
      {1, 6, 50, 24, 100 * 3.162},
      {0, 1, 200, 24, 1.99 * 4},  // fine above 99 is held at 99
      // The voice's transpose moves every ratio (a bass an octave down, a pad a third up) and
      // no fixed frequency.
      {0, 1, 0, 12, 2.0},
      {0, 1, 0, 0, 1.0},
      {0, 2, 0, 28, 8 * 1.25992105},
      {0, 1, 0, 48, 16.0},
      {0, 1, 0, 200, 16.0},  // held at 48
      {1, 2, 0, 0, 100.0},
  };
  for (const Case& c : cases) {
    Dx7Voice v;
    // Operator 6 (slot 5) is used, the last storage place, while every other operator keeps its
    // packed default.
    v.op[5].fixed = static_cast<uint8_t>(c.fixed);
    v.op[5].coarse = static_cast<uint8_t>(c.coarse);
    v.op[5].fine = static_cast<uint8_t>(c.fine);
    v.transpose = static_cast<uint8_t>(c.transpose);
    Dx7 d(v);
    float value;
    bool fixed;
    d.source.frequency(5, value, fixed);
    EXPECT_EQ(c.fixed != 0, fixed);
    expectClose(c.value, value,
                std::to_string(c.coarse) + "/" + std::to_string(c.fine) + " transpose " +
                    std::to_string(c.transpose));
  }
}

TEST(SysexBankSource, Dx7VoiceAnswers) {
  Dx7Voice v;
  v.algorithm = 4;
  v.feedback = 5;
  v.lfoSpeed = 99;
  v.lfoDelay = 0;
  v.lfoPitchDepth = 99;
  v.pitchSensitivity = 7;
  v.name = "E.PIANO 1";
  Dx7 d(v);
  const Dx7BankSource& s = d.source;
  // Algorithm value 4 gives this text; the text is compared as a whole, not parsed.
  EXPECT_EQ("214365+66-135", s.algorithmText());
  // Feedback 5 of 7 at algorithm 5's scale, on the scale where 0.755 is the instrument's strongest.
  expectClose(5 / 7.0 * 0.9 * 0.755, s.feedback());
  // LFO speed 99 maps to 60, and a pitch depth of 99 gives full LFO depth.
  expectClose(60.0, s.lfoSpeed());
  expectClose(3 * std::pow(2.0, -99 * 0.05), s.lfoDelay());
  expectClose(1.0, s.lfoDepth());
  EXPECT_NEAR(0.0f, s.aftertouchVibrato(), 1e-6f);
  EXPECT_EQ("E.PIANO 1", s.voiceName());  // without the blank that pads it
  EXPECT_EQ(6, s.operatorCount());
  std::string first, second;
  s.effectFiles(first, second);
  EXPECT_EQ("dx7-a.rfx", first);
  EXPECT_EQ("dx7-b.rfx", second);

  // Only bits 0-4 choose the algorithm.
  d.bytes[110] = 0x20;
  EXPECT_EQ("21435465+66-13", s.algorithmText());
  d.bytes[110] = 0xFF;
  EXPECT_EQ("+66-123456", s.algorithmText());

  // Wave values 0..5 name an envelope file. Values 6 and 7 return false and clear the name, which
  // is why it starts as "stale".
  const char* files[8] = {"DX7\\triangle.env", "DX7\\sawdown.env", "DX7\\sawup.env", "DX7\\square.env",
                          "DX7\\sine.env",     "DX7\\s&h.env",     nullptr,          nullptr};
  for (int w = 0; w < 8; ++w) {
    v.lfoWave = static_cast<uint8_t>(w);
    Dx7 e(v);
    std::string name = "stale";
    EXPECT_EQ(files[w] != nullptr, e.source.lfoEnvelopeFile(name)) << w;
    EXPECT_EQ(files[w] ? files[w] : "", name) << w;
  }

  // Name bytes: up to a zero byte; control codes become blanks, and blanks at either end go.
  d.bytes[118] = 'A', d.bytes[119] = '\n', d.bytes[120] = 0x85, d.bytes[121] = 'B', d.bytes[122] = 0;
  EXPECT_EQ("A  B", s.voiceName());
  // The blank and 0x7F (shown as a blank) are trimmed from the end, leaving "A".
  d.bytes[121] = ' ', d.bytes[122] = 0x7F, d.bytes[123] = 0;
  EXPECT_EQ("A", s.voiceName());
  const char* padded = "TAKE OFF  ";
  std::copy(padded, padded + 10, d.bytes.begin() + 118);
  EXPECT_EQ("TAKE OFF", s.voiceName());
  const char* centred = "  BRASS   ";
  std::copy(centred, centred + 10, d.bytes.begin() + 118);
  EXPECT_EQ("BRASS", s.voiceName());
  // A leading tab turns into a blank and is trimmed like the others.
  d.bytes[118] = '\t';
  EXPECT_EQ("BRASS", s.voiceName());
  // Blanks fill every byte from 118 to the end of the voice, so nothing is left after trimming.
  std::fill(d.bytes.begin() + 118, d.bytes.end(), ' ');
  EXPECT_EQ("", s.voiceName());
}

TEST(SysexBankSource, FourOpAnswers) {
  FourOpVoice v;
  v.algorithm = 5;
  v.feedback = 7;
  v.lfoSpeed = 99;
  v.lfoDelay = 99;
  v.pitchDepth = 50;
  v.name = "BRASS";
  // The four-operator reader stores operator 2 in slot 1, the same slot numbering the DX7 reader
  // uses.
  test::FourOpOperator& o = v.op[1];  // operator 2, stored in slot 1
  o.attack = 20, o.decay1 = 10, o.decay1Level = 7, o.decay2 = 5, o.release = 8;
  o.levelScaling = 99;
  o.velocity = 7;
  o.rateScaling = 3;
  o.detune = 6;
  o.outputLevel = 99;
  o.wave = 2;
  FourOp f(v);
  const FourOpBankSource& s = f.source;

  EXPECT_EQ(4, s.operatorCount());
  EXPECT_EQ("42+44-123", s.algorithmText());
  expectClose(0.6, s.feedback());
  // LFO speed 99 gives about 49.06, and LFO delay 99 gives 2^-3.9068.
  expectClose(49.0581987, s.lfoSpeed());
  expectClose(std::pow(2.0, -3.9068), s.lfoDelay());
  expectClose(50 / 99.0, s.lfoDepth());
  EXPECT_EQ(0.5f, s.aftertouchVibrato());
  EXPECT_EQ("BRASS", s.voiceName());

  // Output level 99 gives 3.0084, the upper bound the last test allows.
  expectClose(3.0084, s.outputLevel(1));
  // Velocity 7 gives 0 here, while the DX7 reader maps velocity 2 to 1 - 2/7.
  expectClose(0.0, s.velocitySensitivity(1));
  EXPECT_NEAR(0.0f, s.rateScaling(1), 1e-6f);
  EXPECT_EQ(0.35f, s.velocityCurve(1));
  EXPECT_EQ(0.35f, s.rateScalingCurve(1));
  float left, middle, right;
  // Level scaling 99 gives 1 on the left and 0 on the right around a fixed middle of 0.5. The
  // break point and both curves are constants that ignore their inputs.
  s.levelScaling(1, left, middle, right);
  EXPECT_EQ(1.0f, left);
  expectClose(0.5, middle);
  EXPECT_NEAR(0.0f, right, 1e-6f);
  EXPECT_EQ(0.5f, s.breakPoint(1));
  EXPECT_EQ(0.5f, s.leftCurve(1, 0.2f, 0.9f));
  EXPECT_EQ(0.5f, s.rightCurve(1, 0.2f, 0.9f));
  expectClose(1.0, s.detune(1));

  std::string name;
  // Wave 2 names a user wave and an additive file with index 1. Operator 1 keeps the default wave,
  // so waveName returns false and writes the sine name.
  EXPECT_TRUE(s.waveName(1, name));
  EXPECT_EQ("User-Defined\\User2", name);
  EXPECT_EQ(1, s.additiveFile(1, name));
  EXPECT_EQ("tx-3.add", name);
  EXPECT_FALSE(s.waveName(0, name));
  EXPECT_EQ("Single Cycle\\Sine", name);

  EXPECT_EQ(4, s.egPointCount(1));
  int start, length;
  s.sustainLoop(1, start, length);
  EXPECT_EQ(2, start);
  EXPECT_EQ(1, length);
  // Attack 20, decay 1 rate 10 to level 7, decay 2 rate 5, release 8 on the 0..99 scale:
  // 77, 36 to 62, 21 (to silence, as decay 2 is on), 60.
  SysexBankSource::Segments levels, durations, curves, factors;
  s.operatorEnvelope(1, levels, durations, curves, factors);
  // Row 1 equals convertSegment's {99, 62, 36} golden row and row 3 its {0, 0, 60} row, so the
  // four-operator rates are rescaled and then fed through the same conversion.
  const double expected[4][3] = {{1.0, 0.00666658138, 0.5},
                                 {0.0481227591, 0.635396679, 0.397222223},
                                 {0.0, 7.57305408, 0.32777778},
                                 {0.0, 0.0828309683, 0.5}};
  for (int j = 0; j < 4; ++j) {
    expectClose(expected[j][0], levels[j], "level " + std::to_string(j));
    expectClose(expected[j][1], durations[j], "duration " + std::to_string(j));
    expectClose(expected[j][2], curves[j], "curve " + std::to_string(j));
  }
  // Without decay 2 the level holds at the decay 1 level.
  f.bytes[10 * 1 + 2] = 0;
  s.operatorEnvelope(1, levels, durations, curves, factors);
  expectClose(0.0481227591, levels[2]);

  const char* files[8] = {
      "DX7\\sawup.env", "DX7\\square.env", "DX7\\triangle.env", "DX7\\s&h.env", nullptr, nullptr, nullptr,
      nullptr};
  for (int w = 0; w < 8; ++w) {
    // Byte 45 keeps the LFO wave in its low bits. Setting 0x70 shows the higher bits are masked
    // off, and waves 4..7 name no file.
    f.bytes[45] = static_cast<uint8_t>(0x70 | w);  // the sensitivity bits do not matter
    EXPECT_EQ(files[w] != nullptr, s.lfoEnvelopeFile(name)) << w;
    EXPECT_EQ(files[w] ? files[w] : "", name) << w;
  }
}

// The main level brings a held voice to one loudness (0.17 for one full sustained carrier),
// unless a chord's peak would pass full scale (0.38 over the carriers' summed peak); operators
// keep their levels.
TEST(SysexBankSource, MainLevelLevelsTheVoiceByItsCarriers) {
  // Builds an every-carrier voice in which only the first carriers sound. They share ratio 1 or
  // use ratios 1..n, and the percussive variant drops levels 2 and 3 to zero.
  auto dx7 = [](int carriers, bool sameRatio, bool percussive, uint8_t outputLevel) {
    Dx7Voice v;
    v.algorithm = 31;  // every operator a carrier
    for (int n = 0; n < 6; ++n) v.op[n].outputLevel = 0;
    for (int n = 0; n < carriers; ++n) {
      test::Dx7Operator& o = v.op[n];
      o.outputLevel = outputLevel;
      o.coarse = static_cast<uint8_t>(sameRatio ? 1 : n + 1);
      // The comma operator sets both levels and the rate in one statement, and the if governs all
      // three.
      if (percussive) o.levels[1] = o.levels[2] = 0, o.rates[1] = 60;  // gone in 0.24 s
    }
    Dx7 d(v);
    return d.source.mainLevel();
  };
  const struct {
    const char* what;
    float level;
    double expected;
  } cases[] = {
      {"one full carrier, held", dx7(1, true, false, 99), 0.17},
      {"six at one ratio: one tone six times as loud", dx7(6, true, false, 99), 0.17 / 6},
      {"six at six ratios: held by the peak", dx7(6, false, false, 99), 0.38 / 6},
      {"one full carrier, percussive: held by the peak", dx7(1, true, true, 99), 0.38},
      {"a quiet carrier stays quiet", dx7(1, true, false, 50), 0.38},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.expected, c.level, 0.01 * c.expected) << c.what;
  // Four carriers of the four-operator algorithm 8, held at one ratio.
  FourOpVoice v;
  // Algorithm value 7 is the four-operator algorithm in which all four operators are carriers.
  v.algorithm = 7;
  for (test::FourOpOperator& o : v.op) o.outputLevel = 99;
  FourOp f(v);
  EXPECT_NEAR(0.17 / 4, f.source.mainLevel(), 0.01 * 0.17 / 4);
  // The level never depends on anything but the voice: the same voice, the same level.
  EXPECT_EQ(dx7(3, false, true, 90), dx7(3, false, true, 90));
}

TEST(SysexBankSource, FourOpAttackRatesKeepTheirStep) {
  // Attack 24 is faster than both its neighbours.
  const double expected[3] = {0.00333329069, 0.001, 0.00244441317};
  for (int i = 0; i < 3; ++i) {
    FourOpVoice v;
    v.op[0].attack = static_cast<uint8_t>(23 + i);
    FourOp f(v);
    SysexBankSource::Segments levels, durations, curves, factors;
    f.source.operatorEnvelope(0, levels, durations, curves, factors);
    expectClose(expected[i], durations[0], "attack " + std::to_string(23 + i));
  }
}

TEST(SysexBankSource, FourOpFrequencies) {
  struct Case {
    int coarse, fine, fixed, range, transpose;
    double value;
  } cases[] = {
      {4, 0, 0, 0, 24, 4.0},  // ratio 1.0
      {0, 0, 0, 0, 24, 2.0},
      {14, 8, 0, 0, 24, 4.24 * 1.5 * 4},
      {4, 0, 0, 0, 36, 8.0},  // an octave up
      {4, 0, 0, 0, 12, 2.0},
      {63, 15, 0, 0, 48, 25.95 * (1 + 15 * 0.0625) * 16},
      {0, 0, 1, 0, 24, 8.0},
      {63, 0, 1, 0, 24, 255.0},
      {63, 15, 1, 7, 24, 32640.0 + 15 * 128},
      {32, 3, 1, 2, 24, 32 + (1020 - 32) * 32 / 63.0 + 3 * 4},
      {200, 0, 0, 0, 200, 25.95 * 16},  // coarse and transpose above their ranges
  };
  for (const Case& c : cases) {
    FourOpVoice v;
    v.op[3].coarse = static_cast<uint8_t>(c.coarse);
    v.op[3].fine = static_cast<uint8_t>(c.fine);
    v.op[3].fixed = static_cast<uint8_t>(c.fixed);
    v.op[3].fixedRange = static_cast<uint8_t>(c.range);
    v.transpose = static_cast<uint8_t>(c.transpose);
    FourOp f(v);
    float value;
    bool fixed;
    f.source.frequency(3, value, fixed);
    EXPECT_EQ(c.fixed != 0, fixed);
    expectClose(c.value, value, std::to_string(c.coarse) + "/" + std::to_string(c.fine));
  }
}

// Bytes above every field's range, and operators that do not exist, give answers from within
// the tables (the sanitizer build checks that nothing reads past them).
TEST(SysexBankSource, AnyBytesGiveAnswersWithinRange) {
  test::VoiceBytes high;
  high.fill(0xFF);
  Dx7BankSource dx7;
  FourOpBankSource fourOp;
  for (SysexBankSource* s : {static_cast<SysexBankSource*>(&dx7), static_cast<SysexBankSource*>(&fourOp)}) {
    for (const uint8_t* voice :
         {static_cast<const uint8_t*>(high.data()), static_cast<const uint8_t*>(nullptr)}) {
      s->selectVoice(voice);
      EXPECT_FALSE(s->algorithmText().empty());
      EXPECT_TRUE(std::isfinite(s->feedback()));
      EXPECT_LE(s->voiceName().size(), 10u);
      for (float x : {s->lfoDelay(), s->lfoSpeed(), s->lfoDepth(), s->mainLevel(), s->aftertouchVibrato()})
        EXPECT_TRUE(std::isfinite(x) && x >= 0.0f);
      EXPECT_LE(s->lfoDepth(), 1.0f);
      std::string name;
      s->lfoEnvelopeFile(name);
      for (int op = -1; op <= 6; ++op) {
        // 3.0085 sits just above the 3.0084 that output level 99 gives.
        EXPECT_LE(s->outputLevel(op), 3.0085f);
        EXPECT_TRUE(std::isfinite(s->detune(op)));
        float value;
        bool fixed;
        s->frequency(op, value, fixed);
        EXPECT_TRUE(std::isfinite(value) && value > 0.0f) << op;
        float l, m, r;
        s->levelScaling(op, l, m, r);
        for (float x : {l, m, r}) EXPECT_TRUE(x >= -1e-6f && x <= 1.0f) << op;
        EXPECT_GE(s->additiveFile(op, name), 0);
        const int n = s->egPointCount(op);
        // ASSERT ends this test here, so the loop below never indexes with a count other than 4 or
        // 6.
        ASSERT_TRUE(n == 4 || n == 6);
        SysexBankSource::Segments levels, durations, curves, factors;
        s->operatorEnvelope(op, levels, durations, curves, factors);
        for (int j = 0; j < n; ++j) {
          EXPECT_TRUE(levels[j] >= 0.0f && levels[j] <= 1.0f) << op << " " << j;
          // Every duration stays within the 1 ms to 15 s limits that convertSegment holds its
          // outputs to.
          EXPECT_TRUE(durations[j] >= 0.001f && durations[j] <= 15.0f) << op << " " << j;
          EXPECT_TRUE(curves[j] >= 0.0f && curves[j] <= 1.0f) << op << " " << j;
        }
      }
    }
  }
}

}  // namespace
}  // namespace morvo
