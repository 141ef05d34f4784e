#include "core/SysexBankSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace morvo {
namespace {

// Single-precision stand-ins for the divisions of the normalisations, so every answer comes
// out in the same bits wherever it is computed.
constexpr float kOver99 = 0.01010101f;
constexpr float kOver7 = 0.14285715f;
constexpr float kOver3 = 0.33333334f;

int limit(int value, int max) { return std::clamp(value, 0, max); }

// ---- Envelope conversion: Yamaha EG rates and levels 0..99 ----

struct Knot {
  int index;
  float value;
};

// 100 floats, linear in single precision between the knots; the knots themselves exact.
template <std::size_t N>
constexpr std::array<float, 100> interpolate(const Knot (&knots)[N]) {
  std::array<float, 100> table{};
  for (std::size_t k = 0; k + 1 < N; ++k) {
    const int i0 = knots[k].index, i1 = knots[k + 1].index;
    const float a = knots[k].value, b = knots[k + 1].value;
    for (int i = i0; i < i1; ++i)
      table[i] = a + (b - a) * static_cast<float>(i - i0) / static_cast<float>(i1 - i0);
  }
  table[knots[N - 1].index] = knots[N - 1].value;
  return table;
}

// clang-format off
// Seconds per unit of level change for a rising segment; it rises again from 74 to 75.
constexpr Knot kRiseRateKnots[] = {
    {0, 38.0f}, {5, 22.8f}, {10, 12.0f}, {15, 7.5f}, {20, 4.8f}, {25, 2.7f}, {30, 1.8f},
    {35, 1.3f}, {43, 0.737f}, {46, 0.615f}, {49, 0.505f}, {52, 0.409f}, {55, 0.321f},
    {61, 0.08f}, {67, 0.055f}, {69, 0.032f}, {72, 0.024f}, {74, 0.013333f}, {75, 0.024f},
    {78, 0.018f}, {81, 0.014f}, {87, 0.008f}, {90, 0.007f}, {96, 0.003f}, {99, 0.003f}};
constexpr Knot kRiseLevelKnots[] = {
    {0, 0.0000128125f}, {31, 0.0001f}, {35, 0.02f}, {50, 0.14f}, {60, 0.24f}, {70, 0.35f},
    {80, 0.5f}, {90, 0.7f}, {95, 0.86f}, {99, 1.0f}};
constexpr Knot kFallRateKnots[] = {
    {0, 318.0f}, {4, 181.0f}, {9, 115.0f}, {14, 63.0f}, {19, 39.7f}, {24, 20.0f}, {29, 11.2f},
    {34, 7.0f}, {42, 5.66f}, {45, 3.98f}, {51, 1.99f}, {54, 1.34f}, {57, 0.99f}, {60, 0.71f},
    {65, 0.41f}, {68, 0.15f}, {71, 0.081f}, {74, 0.068f}, {77, 0.047f}, {80, 0.037f},
    {83, 0.025f}, {86, 0.02f}, {89, 0.013f}, {92, 0.008f}, {99, 0.008f}};
constexpr Knot kFallLevelKnots[] = {
    {0, 0.00001f}, {10, 0.25f}, {20, 0.35f}, {30, 0.43f}, {40, 0.52f}, {50, 0.59f},
    {60, 0.7f}, {80, 0.84f}, {90, 0.92f}, {99, 1.0f}};
// clang-format on

constexpr std::array<float, 100> egRiseRates = interpolate(kRiseRateKnots);
constexpr std::array<float, 100> egRiseLevels = interpolate(kRiseLevelKnots);
constexpr std::array<float, 100> egFallRates = interpolate(kFallRateKnots);
constexpr std::array<float, 100> egFallLevels = interpolate(kFallLevelKnots);

// clang-format off
// Four-operator EG values on the DX7's 0..99 scale. Attack entry 24 (97) is out of line on
// purpose: the instruments' own curve has that step.
constexpr int fourOpAttackRates[32] = {
    12, 15, 18, 21, 24, 27, 30, 34, 37, 40, 43, 47, 50, 54, 57, 60,
    63, 67, 70, 74, 77, 80, 82, 85, 97, 89, 91, 93, 95, 96, 98, 99};
constexpr int fourOpDecayRates[32] = {
    7, 10, 13, 16, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45, 48, 51,
    54, 57, 60, 63, 66, 69, 72, 75, 78, 81, 84, 87, 90, 93, 96, 99};
constexpr int fourOpDecayLevels[16] = {30, 35, 39, 44, 48, 53, 57, 62, 66, 71, 75, 80, 84, 89, 93, 99};
constexpr int fourOpReleaseRates[16] = {16, 21, 27, 32, 38, 43, 49, 54, 60, 65, 71, 76, 82, 87, 94, 99};

// ---- Frequencies ----

// Ratio-mode coarse values 0..31, then the fixed-mode decades by coarse & 3.
constexpr float dx7CoarseTable[64] = {
    0.5f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
    1, 10, 100, 1000, 1, 10, 100, 1000, 1, 10, 100, 1000, 1, 10, 100, 1000,
    1, 10, 100, 1000, 1, 10, 100, 1000, 1, 10, 100, 1000, 1, 10, 100, 1000};

// Ratio-mode factors 1 + fine / 100, then the fixed-mode factors 10^(fine / 100) to four
// digits, with the instrument's own 2.716 at fine 44 and 8.718 at fine 94.
constexpr float dx7FineTable[200] = {
    1.00f, 1.01f, 1.02f, 1.03f, 1.04f, 1.05f, 1.06f, 1.07f, 1.08f, 1.09f,
    1.10f, 1.11f, 1.12f, 1.13f, 1.14f, 1.15f, 1.16f, 1.17f, 1.18f, 1.19f,
    1.20f, 1.21f, 1.22f, 1.23f, 1.24f, 1.25f, 1.26f, 1.27f, 1.28f, 1.29f,
    1.30f, 1.31f, 1.32f, 1.33f, 1.34f, 1.35f, 1.36f, 1.37f, 1.38f, 1.39f,
    1.40f, 1.41f, 1.42f, 1.43f, 1.44f, 1.45f, 1.46f, 1.47f, 1.48f, 1.49f,
    1.50f, 1.51f, 1.52f, 1.53f, 1.54f, 1.55f, 1.56f, 1.57f, 1.58f, 1.59f,
    1.60f, 1.61f, 1.62f, 1.63f, 1.64f, 1.65f, 1.66f, 1.67f, 1.68f, 1.69f,
    1.70f, 1.71f, 1.72f, 1.73f, 1.74f, 1.75f, 1.76f, 1.77f, 1.78f, 1.79f,
    1.80f, 1.81f, 1.82f, 1.83f, 1.84f, 1.85f, 1.86f, 1.87f, 1.88f, 1.89f,
    1.90f, 1.91f, 1.92f, 1.93f, 1.94f, 1.95f, 1.96f, 1.97f, 1.98f, 1.99f,
    1.000f, 1.023f, 1.047f, 1.072f, 1.096f, 1.122f, 1.148f, 1.175f, 1.202f, 1.230f,
    1.259f, 1.288f, 1.318f, 1.349f, 1.380f, 1.413f, 1.445f, 1.479f, 1.514f, 1.549f,
    1.585f, 1.622f, 1.660f, 1.698f, 1.738f, 1.778f, 1.820f, 1.862f, 1.905f, 1.950f,
    1.995f, 2.042f, 2.089f, 2.138f, 2.188f, 2.239f, 2.291f, 2.344f, 2.399f, 2.455f,
    2.512f, 2.570f, 2.630f, 2.692f, 2.716f, 2.818f, 2.884f, 2.951f, 3.020f, 3.090f,
    3.162f, 3.236f, 3.311f, 3.388f, 3.467f, 3.548f, 3.631f, 3.715f, 3.802f, 3.890f,
    3.981f, 4.074f, 4.169f, 4.266f, 4.365f, 4.467f, 4.571f, 4.677f, 4.786f, 4.898f,
    5.012f, 5.129f, 5.248f, 5.370f, 5.495f, 5.623f, 5.754f, 5.888f, 6.026f, 6.166f,
    6.310f, 6.457f, 6.607f, 6.761f, 6.918f, 7.079f, 7.244f, 7.413f, 7.586f, 7.762f,
    7.943f, 8.128f, 8.318f, 8.511f, 8.718f, 8.913f, 9.120f, 9.333f, 9.550f, 9.772f};

constexpr float fourOpRatioTable[64] = {
    0.5f, 0.71f, 0.78f, 0.87f, 1.0f, 1.41f, 1.57f, 1.73f, 2.0f, 2.82f, 3.0f, 3.14f, 3.46f,
    4.0f, 4.24f, 4.71f, 5.0f, 5.19f, 5.65f, 6.0f, 6.28f, 6.92f, 7.0f, 7.07f, 7.85f, 8.0f,
    8.48f, 8.65f, 9.0f, 9.42f, 9.89f, 10.0f, 10.38f, 10.99f, 11.0f, 11.3f, 12.0f, 12.11f,
    12.56f, 12.72f, 13.0f, 13.84f, 14.0f, 14.1f, 14.13f, 15.0f, 15.55f, 15.57f, 15.7f,
    16.96f, 17.27f, 17.3f, 18.37f, 18.84f, 19.03f, 19.78f, 20.41f, 20.76f, 21.2f, 21.98f,
    22.49f, 23.55f, 24.22f, 25.95f};
// clang-format on

// Fixed-frequency range r: lowest 8 * 2^r Hz, highest 255 * 2^r Hz, fine steps of 2^r Hz.
struct FixedRange {
  float low;
  float high;
  float step;
};
constexpr FixedRange fourOpFixedRanges[8] = {{8, 255, 1},      {16, 510, 2},      {32, 1020, 4},
                                             {64, 2040, 8},    {128, 4080, 16},   {256, 8160, 32},
                                             {512, 16320, 64}, {1024, 32640, 128}};

// ---- Voice-wide tables ----

// clang-format off
// Routing texts, read by the import: "xy" x modulates y, "+xy" a feedback route, "-" then
// the carriers' digits.
constexpr const char* dx7AlgorithmRoutes[32] = {
    "21435465+66-13", "21435465+22-13", "21325465+66-14", "21325465+46-14",
    "214365+66-135", "214365+56-135", "21435365+66-13", "21435365+44-13",
    "21435365+22-13", "21325464+33-14", "21325464+66-14", "21435363+22-13",
    "21435363+66-13", "21435464+66-13", "21435464+22-13", "2131514365+66-1",
    "2131514365+22-1", "2131415465+33-1", "21326465+66-145", "31325464+33-124",
    "31326465+33-1245", "21636465+66-1345", "326465+66-1245", "636465+66-12345",
    "6465+66-12345", "325464+66-124", "325464+33-124", "215443+55-136",
    "4365+66-1235", "4354+55-1236", "65+66-12345", "+66-123456"};
constexpr float dx7FeedbackScale[32] = {
    0.2f, 0.2f, 0.95f, 1.0f, 0.9f, 1.0f, 1.0f, 0.1f, 0.4f, 0.2f, 0.2f, 0.2f, 0.1f, 1.0f, 0.4f, 1.0f,
    0.5f, 1.0f, 0.4f, 0.2f, 0.2f, 0.9f, 0.2f, 0.6f, 0.2f, 0.2f, 0.2f, 0.2f, 0.6f, 0.2f, 0.6f, 0.6f};
// The FM cell of the instrument's strongest feedback (7): through the FM amount curve an amount
// of 1, so the loop swings the operator's phase by half a cycle at full output, as the
// instrument's does. At the top of the curve (8.4 times that) no self-modulating operator stays
// a tone: a stack such as a trumpet's locked into a whistle near a third of the sample rate.
constexpr float kStrongestDx7Feedback = 0.755f;
constexpr const char* fourOpAlgorithmRoutes[8] = {
    "213243+44-1", "213242+44-1", "213241+44-1", "213143+44-1",
    "2143+44-13", "42+44-123", "43+44-123", "+44-1234"};
// clang-format on

constexpr const char* kDx7LfoFiles[6] = {"DX7\\triangle.env", "DX7\\sawdown.env", "DX7\\sawup.env",
                                         "DX7\\square.env",   "DX7\\sine.env",    "DX7\\s&h.env"};
constexpr const char* kFourOpLfoFiles[4] = {"DX7\\sawup.env", "DX7\\square.env", "DX7\\triangle.env",
                                            "DX7\\s&h.env"};

// Storage slots of operators 1..4 (operator 4 is stored first, then 2, 3 and 1).
constexpr int fourOpOperatorSlot[4] = {3, 1, 2, 0};

constexpr const char* kSineWave = "Single Cycle\\Sine";

// Yamaha output level 0..99 as a gain; 99 gives 3.0084, above the envelope's full scale.
float levelGain(int outputLevel) {
  return 3.0084f * std::exp((static_cast<float>(outputLevel) * kOver99 - 1.0f) * 8.118f);
}

// Name bytes as text: up to a zero byte, with anything but printable ASCII as a blank, so a
// dump cannot put line breaks or control codes into a program name. The blanks that pad or
// centre a name in its 10 bytes are not part of it.
std::string nameFromBytes(const uint8_t* bytes) {
  std::string name;
  for (int i = 0; i < 10 && bytes[i] != 0; ++i)
    name += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : ' ';
  name.erase(name.find_last_not_of(' ') + 1);
  name.erase(0, name.find_first_not_of(' '));
  return name;
}

// A bulk dump's third byte is 0n: n the device number (0-15) it was sent on, which does not
// change the dump.
bool hasHeader(std::size_t size, const uint8_t* data, uint8_t format) {
  return size == SysexBankSource::kDumpSize && data != nullptr && data[0] == 0xF0 && data[1] == 0x43 &&
         (data[2] & 0xF0) == 0x00 && data[3] == format;
}

// The level of an imported program. The instruments sum their carriers at one fixed gain, so
// a voice of six full carriers is six times as loud as one of one: imported as they were,
// chords of many-carrier voices clipped far above full scale while one-carrier voices stayed
// quiet. As the factory programs are levelled, a voice now gets the main level that brings its
// held sound to one loudness, unless the peak of a chord would then pass full scale:
// - the peak: the carriers' summed peak amplitude as the import builds them (the envelope's
//   highest level, its level, and the key scaling that holds the output level's excess), so
//   that four notes of it starting together stay below full scale however the carriers meet;
// - the loudness: the carriers' levels over the first seconds of a held note (their envelopes
//   followed to the sustain, level by level), carriers of one frequency summed as one tone,
//   tones of different frequencies as unrelated ones.
// Operators keep their relations: only the program's level moves.
constexpr float kPeakLevel = 0.38f;      // for a summed carrier peak of 1 (or less)
constexpr float kLoudnessLevel = 0.17f;  // for a held full carrier
constexpr float kHeldSeconds = 3.0f;

struct CarrierLevels {
  float peak = 0.0f;  // largest amplitude
  float held = 0.0f;  // root mean square over the first kHeldSeconds of a held note
};

CarrierLevels carrierLevels(const SysexBankSource& s, int op) {
  SysexBankSource::Segments levels{}, durations{}, curves{}, factors{};
  s.operatorEnvelope(op, levels, durations, curves, factors);
  const int count = std::min(s.egPointCount(op), SysexBankSource::kMaxSegments);
  int loop = 0, length = 0;
  s.sustainLoop(op, loop, length);
  loop = std::clamp(loop, 0, count - 1);
  // The envelope rises and falls segment by segment (straight, for this estimate) up to the end
  // of the sustain segment, and holds there.
  float envelopePeak = 0.0f, energy = 0.0f, time = 0.0f, from = 0.0f;
  for (int j = 0; j <= loop && time < kHeldSeconds; ++j) {
    const float to = levels[j];
    envelopePeak = std::max(envelopePeak, to);
    const float d = std::min(durations[j], kHeldSeconds - time);
    const float end = durations[j] > 0.0f ? from + (to - from) * d / durations[j] : to;
    energy += d * (from * from + from * end + end * end) / 3.0f;
    time += d;
    from = to;
  }
  energy += std::max(kHeldSeconds - time, 0.0f) * from * from;
  const float gain = s.outputLevel(op);
  float left = 0.0f, middle = 0.0f, right = 0.0f;
  s.levelScaling(op, left, middle, right);
  float scaling = std::max({left, middle, right});
  if (gain > 1.0f && scaling != 0.0f) scaling *= std::min(1.0f / scaling, gain);
  const float level = std::min(gain, 1.0f) * scaling;
  return {envelopePeak * level, std::sqrt(energy / kHeldSeconds) * level};
}

float levelledMainLevel(const SysexBankSource& s) {
  const std::string routes = s.algorithmText();
  // Carriers of one frequency add up like one tone; tones of different frequencies add up in
  // energy.
  struct Tone {
    float value;
    bool fixed;
    float held;
  };
  std::array<Tone, 6> tones{};
  std::size_t toneCount = 0;
  float peak = 0.0f;
  const std::size_t dash = routes.find('-');
  for (std::size_t i = dash == std::string::npos ? routes.size() : dash + 1; i < routes.size(); ++i) {
    const int op = routes[i] - '1';
    if (op < 0 || op >= s.operatorCount()) continue;
    const CarrierLevels c = carrierLevels(s, op);
    peak += c.peak;
    float value = 0.0f;
    bool fixed = false;
    s.frequency(op, value, fixed);
    std::size_t t = 0;
    while (t < toneCount && !(tones[t].value == value && tones[t].fixed == fixed)) ++t;
    if (t == toneCount) {
      if (toneCount == tones.size()) continue;
      tones[toneCount++] = {value, fixed, 0.0f};
    }
    tones[t].held += c.held;
  }
  float heldEnergy = 0.0f;
  for (std::size_t t = 0; t < toneCount; ++t) heldEnergy += tones[t].held * tones[t].held;
  const float byPeak = kPeakLevel / std::max(peak, 1.0f);
  const float held = std::sqrt(heldEnergy);
  return held > 0.0f ? std::min(byPeak, kLoudnessLevel / held) : byPeak;
}

}  // namespace

const uint8_t SysexBankSource::kNoVoice[128] = {};

std::string SysexBankSource::refusal(std::size_t size, const uint8_t* data) {
  constexpr std::size_t kVoices = 32 * 128;
  // The single-voice dumps: the DX7's (155 voice bytes) and the four-operator one's (93).
  constexpr std::size_t kDx7Voice = 6 + 155 + 2, kFourOpVoice = 6 + 93 + 2;
  const bool yamaha =
      data != nullptr && size >= 4 && data[0] == 0xF0 && data[1] == 0x43 && (data[2] & 0xF0) == 0;
  if (yamaha && ((size == kDx7Voice && data[3] == 0x00) || (size == kFourOpVoice && data[3] == 0x03)))
    return "a single voice, not a bank of 32 voices";
  if (size == kVoices) return "the 32 voices of a bank without its sysex header (F0 43 0n 09 or F0 43 0n 04)";
  char text[160];
  if (size == kDumpSize && data != nullptr) {
    std::snprintf(text, sizeof text,
                  "its header is %02X %02X %02X %02X, not a DX7 bank's (F0 43 0n 09) or a four-operator "
                  "bank's (F0 43 0n 04)",
                  data[0], data[1], data[2], data[3]);
    return text;
  }
  std::snprintf(text, sizeof text, "%zu bytes, where a bank of 32 voices is %zu", size, kDumpSize);
  return text;
}

std::string SysexBankSource::damage(std::size_t size, const uint8_t* data) {
  if (size != kDumpSize || data == nullptr) return {};
  // Yamaha's checksum: the voice bytes and the checksum byte add up to 0 in their low 7 bits.
  unsigned sum = 0;
  for (std::size_t i = 6; i < kDumpSize - 1; ++i) sum += data[i];
  std::string what;
  if ((sum & 0x7F) != 0) what = "its checksum does not match its voices";
  if (data[kDumpSize - 1] != 0xF7)
    what += what.empty() ? "it does not end with F7" : ", and it does not end with F7";
  return what;
}

void SysexBankSource::selectVoice(const uint8_t* voice) { voice_ = voice ? voice : kNoVoice; }

// ---- DX7 ----

// Voice bytes of the packed format.
namespace {
enum Dx7Byte {
  kDx7Algorithm = 110,
  kDx7Feedback = 111,
  kDx7LfoSpeed = 112,
  kDx7LfoDelay = 113,
  kDx7LfoPitchDepth = 114,
  kDx7LfoWave = 116,
  kDx7Transpose = 117,
  kDx7Name = 118,
};
// Operator bytes, from the operator's first byte.
enum Dx7OperatorByte {
  kDx7Rate1 = 0,
  kDx7Level1 = 4,
  kDx7Level4 = 7,
  kDx7BreakPoint = 8,
  kDx7LeftDepth = 9,
  kDx7RightDepth = 10,
  kDx7Curves = 11,
  kDx7RateScalingDetune = 12,
  kDx7Sensitivity = 13,
  kDx7OutputLevel = 14,
  kDx7ModeCoarse = 15,
  kDx7Fine = 16,
};
}  // namespace

bool Dx7BankSource::accept(std::size_t size, const uint8_t* data) const {
  return hasHeader(size, data, 0x09);
}

int Dx7BankSource::operatorByte(int op, int offset) const {
  if (op < 0 || op >= 6) return 0;
  return voiceByte(17 * (5 - op) + offset);
}

std::string Dx7BankSource::algorithmText() const { return dx7AlgorithmRoutes[voiceByte(kDx7Algorithm) & 31]; }

float Dx7BankSource::feedback() const {
  return static_cast<float>(voiceByte(kDx7Feedback) & 7) * kOver7 *
         dx7FeedbackScale[voiceByte(kDx7Algorithm) & 31] * kStrongestDx7Feedback;
}

std::string Dx7BankSource::voiceName() const {
  uint8_t bytes[10];
  for (int i = 0; i < 10; ++i) bytes[i] = voiceByte(kDx7Name + i);
  return nameFromBytes(bytes);
}

bool Dx7BankSource::waveName(int, std::string& name) const {
  name = kSineWave;
  return false;
}

int Dx7BankSource::additiveFile(int, std::string& name) const {
  name.clear();
  return 0;
}

float Dx7BankSource::outputLevel(int op) const {
  return levelGain(limit(operatorByte(op, kDx7OutputLevel), 99));
}

float Dx7BankSource::velocitySensitivity(int op) const {
  return 1.0f - static_cast<float>((operatorByte(op, kDx7Sensitivity) >> 2) & 7) * kOver7;
}

float Dx7BankSource::velocityCurve(int) const { return 0.5f; }

float Dx7BankSource::rateScaling(int op) const {
  return 1.0f - static_cast<float>(operatorByte(op, kDx7RateScalingDetune) & 7) * kOver7;
}

float Dx7BankSource::rateScalingCurve(int) const { return 0.5f; }

void Dx7BankSource::levelScaling(int op, float& left, float& middle, float& right) const {
  const int curves = operatorByte(op, kDx7Curves);
  // The exponential and linear curves of each side only differ in shape; the sign says
  // whether the level rises (+) or falls (-) away from the break point.
  const float signLeft = (curves & 3) >= 2 ? 0.5f : -0.5f;
  const float signRight = ((curves >> 2) & 3) >= 2 ? 0.5f : -0.5f;
  middle = 0.5f;
  left = 0.5f + signLeft * static_cast<float>(limit(operatorByte(op, kDx7LeftDepth), 99)) * kOver99;
  right = 0.5f + signRight * static_cast<float>(limit(operatorByte(op, kDx7RightDepth), 99)) * kOver99;
}

float Dx7BankSource::breakPoint(int op) const {
  return static_cast<float>(limit(operatorByte(op, kDx7BreakPoint), 99)) * kOver99;
}

namespace {
// Exponential curves (1 and 2) bend the other way from the linear ones, more so the smaller
// the step they make.
float sideCurve(int curve, float from, float to) {
  const float d = 0.15f + 0.35f * (1.0f - std::fabs(to - from));
  return (curve == 1 || curve == 2) ? 1.0f - d : d;
}
}  // namespace

float Dx7BankSource::leftCurve(int op, float left, float middle) const {
  return sideCurve(operatorByte(op, kDx7Curves) & 3, left, middle);
}

float Dx7BankSource::rightCurve(int op, float middle, float right) const {
  return sideCurve((operatorByte(op, kDx7Curves) >> 2) & 3, middle, right);
}

int Dx7BankSource::egPointCount(int op) const { return limit(operatorByte(op, kDx7Level4), 99) != 0 ? 6 : 4; }

void Dx7BankSource::sustainLoop(int op, int& start, int& length) const {
  start = limit(operatorByte(op, kDx7Level4), 99) != 0 ? 3 : 2;
  length = 1;
}

void Dx7BankSource::operatorEnvelope(int op, Segments& levels, Segments& durations, Segments& curves,
                                     Segments& velocityFactors) const {
  int rate[4], level[4];
  for (int i = 0; i < 4; ++i) {
    rate[i] = limit(operatorByte(op, kDx7Rate1 + i), 99);
    level[i] = limit(operatorByte(op, kDx7Level1 + i), 99);
  }
  struct Step {
    int from, to, rate;
  };
  Step steps[5];
  int n = 0;
  // A non-zero L4 is where the envelope starts and where it sustains after R4: a quick rise to
  // it first, and a short release to silence after it.
  if (level[3] != 0) steps[n++] = {0, level[3], 99};
  steps[n++] = {level[3], level[0], rate[0]};
  steps[n++] = {level[0], level[1], rate[1]};
  steps[n++] = {level[1], level[2], rate[2]};
  steps[n++] = {level[2], level[3], rate[3]};
  for (int j = 0; j < n; ++j)
    convertSegment(steps[j].from, steps[j].to, steps[j].rate, levels[j], durations[j], curves[j],
                   velocityFactors[j]);
  if (level[3] != 0) {
    levels[n] = 0.0f;
    durations[n] = 0.1f;
    curves[n] = 0.5f;
    velocityFactors[n] = 1.0f;
  }
}

float Dx7BankSource::fmScalingLevel(int) const { return 0.75f; }
float Dx7BankSource::fmScalingEnd(int) const { return 0.7f; }
float Dx7BankSource::fmScalingCurve(int) const { return 0.35f; }

float Dx7BankSource::detune(int op) const {
  return static_cast<float>(limit((operatorByte(op, kDx7RateScalingDetune) >> 3) & 15, 14)) * 0.071428575f;
}

void Dx7BankSource::frequency(int op, float& value, bool& fixed) const {
  const int modeCoarse = operatorByte(op, kDx7ModeCoarse);
  const int mode = modeCoarse & 1;
  const int coarse = (modeCoarse >> 1) & 31;
  const int fine = limit(operatorByte(op, kDx7Fine), 99);
  value = dx7CoarseTable[coarse + 32 * mode] * dx7FineTable[fine + 100 * mode];
  fixed = mode != 0;
  // Ratio 4.0 is the oscillator's own pitch; a fixed operator sounds at the frequency it states.
  // The voice's transpose moves the keyboard, so it moves every ratio and no fixed frequency.
  if (!fixed) {
    const int transpose = limit(voiceByte(kDx7Transpose), 48);
    value = std::exp2(static_cast<float>(transpose - 24) * 0.083333336f) * value * 4.0f;
  }
}

void Dx7BankSource::effectFiles(std::string& first, std::string& second) const {
  first = "dx7-a.rfx";
  second = "dx7-b.rfx";
}

float Dx7BankSource::aftertouchVibrato() const {
  return 1.0f - static_cast<float>((voiceByte(kDx7LfoWave) >> 4) & 7) * kOver7;
}

bool Dx7BankSource::lfoEnvelopeFile(std::string& name) const {
  const int wave = (voiceByte(kDx7LfoWave) >> 1) & 7;
  if (wave >= 6) {
    name.clear();
    return false;
  }
  name = kDx7LfoFiles[wave];
  return true;
}

float Dx7BankSource::lfoDelay() const {
  return 3.0f * std::exp2(static_cast<float>(limit(voiceByte(kDx7LfoDelay), 99) - 99) * 0.05f);
}

float Dx7BankSource::lfoSpeed() const {
  return 60.0f * std::exp(static_cast<float>(limit(voiceByte(kDx7LfoSpeed), 99) - 99) * 0.04f);
}

float Dx7BankSource::lfoDepth() const {
  return static_cast<float>(limit(voiceByte(kDx7LfoPitchDepth), 99)) * kOver99;
}

float Dx7BankSource::mainLevel() const { return levelledMainLevel(*this); }

void Dx7BankSource::convertSegment(int a, int b, int rate, float& level, float& duration, float& curve,
                                   float& velocityFactor) {
  a = limit(a, 99);
  b = limit(b, 99);
  rate = limit(rate, 99);
  const float la = static_cast<float>(a) * kOver99;
  const float lb = static_cast<float>(b) * kOver99;
  float t;
  if (b > a) {
    t = std::fabs(egRiseLevels[a] - egRiseLevels[b]) * egRiseRates[rate];
    curve = 0.225f + 0.275f * (1.0f - (lb - la));
  } else {
    // A flat segment still takes the time of a 20-step move, so the rate keeps its meaning.
    int to = b;
    if (a == b) to = b > 20 ? b - 20 : b + 20;
    t = std::fabs(egFallLevels[to] - egFallLevels[a]) * egFallRates[rate];
    curve = 0.225f + 0.275f * (1.0f - (la - lb));
  }
  duration = std::clamp(t * kOver3, 0.001f, 15.0f);
  level = lb == 0.0f ? 0.0f : std::exp((lb - 1.0f) * 8.118f);
  velocityFactor = 0.1f;
}

// ---- Four-operator ----

namespace {
enum FourOpByte {
  kFourOpAlgorithmFeedback = 40,
  kFourOpLfoSpeed = 41,
  kFourOpLfoDelay = 42,
  kFourOpPitchDepth = 43,
  kFourOpLfoWave = 45,
  kFourOpTranspose = 46,
  kFourOpName = 57,
  kFourOpSlotBytes = 73,
};
enum FourOpOperatorByte {
  kFourOpAttack = 0,
  kFourOpDecay1 = 1,
  kFourOpDecay2 = 2,
  kFourOpRelease = 3,
  kFourOpDecay1Level = 4,
  kFourOpLevelScaling = 5,
  kFourOpSensitivity = 6,
  kFourOpOutputLevel = 7,
  kFourOpCoarse = 8,
  kFourOpDetuneRateScaling = 9,
};
}  // namespace

bool FourOpBankSource::accept(std::size_t size, const uint8_t* data) const {
  return hasHeader(size, data, 0x04);
}

int FourOpBankSource::operatorByte(int op, int offset) const {
  if (op < 0 || op >= 4) return 0;
  return voiceByte(10 * fourOpOperatorSlot[op] + offset);
}

int FourOpBankSource::slotByte(int op, int which) const {
  if (op < 0 || op >= 4) return 0;
  return voiceByte(kFourOpSlotBytes + 2 * fourOpOperatorSlot[op] + which);
}

int FourOpBankSource::wave(int op) const { return (slotByte(op, 1) >> 4) & 7; }

std::string FourOpBankSource::algorithmText() const {
  return fourOpAlgorithmRoutes[voiceByte(kFourOpAlgorithmFeedback) & 7];
}

float FourOpBankSource::feedback() const {
  return static_cast<float>((voiceByte(kFourOpAlgorithmFeedback) >> 3) & 7) * kOver7 * 0.6f;
}

std::string FourOpBankSource::voiceName() const {
  uint8_t bytes[10];
  for (int i = 0; i < 10; ++i) bytes[i] = voiceByte(kFourOpName + i);
  return nameFromBytes(bytes);
}

bool FourOpBankSource::waveName(int op, std::string& name) const {
  if (wave(op) == 0) {
    name = kSineWave;
    return false;
  }
  name = "User-Defined\\User" + std::to_string(std::clamp(op, 0, 3) + 1);
  return true;
}

int FourOpBankSource::additiveFile(int op, std::string& name) const {
  name = "tx-" + std::to_string(wave(op) + 1) + ".add";
  return std::clamp(op, 0, 3);
}

float FourOpBankSource::outputLevel(int op) const {
  return levelGain(limit(operatorByte(op, kFourOpOutputLevel), 99));
}

float FourOpBankSource::velocitySensitivity(int op) const {
  return 1.0f - static_cast<float>(operatorByte(op, kFourOpSensitivity) & 7) * kOver7;
}

float FourOpBankSource::velocityCurve(int) const { return 0.35f; }

float FourOpBankSource::rateScaling(int op) const {
  return 1.0f - static_cast<float>((operatorByte(op, kFourOpDetuneRateScaling) >> 3) & 3) * kOver3;
}

float FourOpBankSource::rateScalingCurve(int) const { return 0.35f; }

void FourOpBankSource::levelScaling(int op, float& left, float& middle, float& right) const {
  const float depth = static_cast<float>(limit(operatorByte(op, kFourOpLevelScaling), 99)) * kOver99;
  left = 1.0f;
  middle = 1.0f - 0.5f * depth;
  right = 1.0f - depth;
}

float FourOpBankSource::breakPoint(int) const { return 0.5f; }
float FourOpBankSource::leftCurve(int, float, float) const { return 0.5f; }
float FourOpBankSource::rightCurve(int, float, float) const { return 0.5f; }
int FourOpBankSource::egPointCount(int) const { return 4; }

void FourOpBankSource::sustainLoop(int, int& start, int& length) const {
  start = 2;
  length = 1;
}

void FourOpBankSource::operatorEnvelope(int op, Segments& levels, Segments& durations, Segments& curves,
                                        Segments& velocityFactors) const {
  const int attack = fourOpAttackRates[limit(operatorByte(op, kFourOpAttack), 31)];
  const int decay1 = fourOpDecayRates[limit(operatorByte(op, kFourOpDecay1), 31)];
  const int decay2Byte = limit(operatorByte(op, kFourOpDecay2), 31);
  const int decay2 = fourOpDecayRates[decay2Byte];
  const int release = fourOpReleaseRates[limit(operatorByte(op, kFourOpRelease), 15)];
  const int sustain = fourOpDecayLevels[limit(operatorByte(op, kFourOpDecay1Level), 15)];
  // Without a second decay the level holds at the sustain level; with one it falls to silence.
  const int floor = decay2Byte == 0 ? sustain : 0;
  convertSegment(0, 99, attack, levels[0], durations[0], curves[0], velocityFactors[0]);
  curves[0] = 0.5f;
  convertSegment(99, sustain, decay1, levels[1], durations[1], curves[1], velocityFactors[1]);
  convertSegment(sustain, floor, decay2, levels[2], durations[2], curves[2], velocityFactors[2]);
  convertSegment(floor, 0, release, levels[3], durations[3], curves[3], velocityFactors[3]);
}

float FourOpBankSource::detune(int op) const {
  return static_cast<float>(limit(operatorByte(op, kFourOpDetuneRateScaling) & 7, 6) - 3) * kOver3;
}

void FourOpBankSource::frequency(int op, float& value, bool& fixed) const {
  const int coarse = limit(operatorByte(op, kFourOpCoarse), 63);
  const int range = slotByte(op, 0);
  const int fine = slotByte(op, 1) & 15;
  fixed = (range & 8) != 0;
  if (fixed) {
    const FixedRange& r = fourOpFixedRanges[range & 7];
    value = r.low + (r.high - r.low) * static_cast<float>(coarse) * 0.015873017f +
            static_cast<float>(fine) * r.step;
  } else {
    const int transpose = limit(voiceByte(kFourOpTranspose), 48);
    value = std::exp2(static_cast<float>(transpose - 24) * 0.083333336f) *
            (1.0f + static_cast<float>(fine) * 0.0625f) * fourOpRatioTable[coarse] * 4.0f;
  }
}

float FourOpBankSource::aftertouchVibrato() const { return 0.5f; }

bool FourOpBankSource::lfoEnvelopeFile(std::string& name) const {
  const int w = voiceByte(kFourOpLfoWave) & 7;
  if (w >= 4) {
    name.clear();
    return false;
  }
  name = kFourOpLfoFiles[w];
  return true;
}

float FourOpBankSource::lfoDelay() const {
  // Underflows to 0 for all but the longest delays, as the instruments' own curve does.
  return std::exp2(static_cast<float>(limit(voiceByte(kFourOpLfoDelay), 99) - 100) * 3.9068f);
}

float FourOpBankSource::lfoSpeed() const {
  const float s = static_cast<float>(limit(voiceByte(kFourOpLfoSpeed), 99));
  return s * (s * 0.0045333332f + 0.046666667f) + 0.007f;
}

float FourOpBankSource::lfoDepth() const {
  return static_cast<float>(limit(voiceByte(kFourOpPitchDepth), 99)) * kOver99;
}

float FourOpBankSource::mainLevel() const { return levelledMainLevel(*this); }

}  // namespace morvo
