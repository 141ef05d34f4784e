#pragma once
// Writes Yamaha 32-voice bulk dumps from voices described field by field, for the import's
// tests and the fuzz seeds: the DX7's packed voice format and the four-operator format, each
// with its 6-byte header, checksum and end byte. Fields are stored as given (masked to their
// bit width only where they share a byte), so tests can also write bytes above the ranges.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace morvo::test {

struct Dx7Operator {
  uint8_t rates[4] = {99, 99, 99, 99};
  uint8_t levels[4] = {99, 99, 99, 0};
  uint8_t breakPoint = 39;
  uint8_t leftDepth = 0;
  uint8_t rightDepth = 0;
  uint8_t leftCurve = 0;
  uint8_t rightCurve = 0;
  uint8_t rateScaling = 0;
  uint8_t detune = 7;
  uint8_t velocity = 0;
  uint8_t outputLevel = 0;
  uint8_t fixed = 0;
  uint8_t coarse = 1;
  uint8_t fine = 0;
};

struct Dx7Voice {
  Dx7Operator op[6];      // op[0] is operator 1
  uint8_t algorithm = 0;  // 0..31 for algorithms 1..32
  uint8_t feedback = 0;
  uint8_t lfoSpeed = 35;
  uint8_t lfoDelay = 0;
  uint8_t lfoPitchDepth = 0;
  uint8_t lfoWave = 0;
  uint8_t pitchSensitivity = 3;
  uint8_t transpose = 24;
  std::string name = "INIT VOICE";
};

struct FourOpOperator {
  uint8_t attack = 31;
  uint8_t decay1 = 31;
  uint8_t decay2 = 0;
  uint8_t release = 15;
  uint8_t decay1Level = 15;
  uint8_t levelScaling = 0;
  uint8_t velocity = 0;
  uint8_t outputLevel = 0;
  uint8_t coarse = 4;  // ratio 1.0
  uint8_t detune = 3;
  uint8_t rateScaling = 0;
  uint8_t fixed = 0;
  uint8_t fixedRange = 0;
  uint8_t wave = 0;
  uint8_t fine = 0;
};

struct FourOpVoice {
  FourOpOperator op[4];   // op[0] is operator 1
  uint8_t algorithm = 0;  // 0..7 for algorithms 1..8
  uint8_t feedback = 0;
  uint8_t lfoSpeed = 35;
  uint8_t lfoDelay = 0;
  uint8_t pitchDepth = 0;
  uint8_t lfoWave = 0;
  uint8_t transpose = 24;
  std::string name = "INIT VOICE";
};

using VoiceBytes = std::array<uint8_t, 128>;

inline void putName(VoiceBytes& v, int at, const std::string& name) {
  for (int i = 0; i < 10; ++i) v[at + i] = i < static_cast<int>(name.size()) ? name[i] : ' ';
}

inline VoiceBytes packVoice(const Dx7Voice& voice) {
  VoiceBytes v{};
  for (int n = 0; n < 6; ++n) {
    const Dx7Operator& o = voice.op[n];
    uint8_t* p = v.data() + 17 * (5 - n);  // operator 6 is stored first
    for (int i = 0; i < 4; ++i) p[i] = o.rates[i], p[4 + i] = o.levels[i];
    p[8] = o.breakPoint;
    p[9] = o.leftDepth;
    p[10] = o.rightDepth;
    p[11] = static_cast<uint8_t>((o.rightCurve & 3) << 2 | (o.leftCurve & 3));
    p[12] = static_cast<uint8_t>((o.detune & 15) << 3 | (o.rateScaling & 7));
    p[13] = static_cast<uint8_t>((o.velocity & 7) << 2);
    p[14] = o.outputLevel;
    p[15] = static_cast<uint8_t>((o.coarse & 31) << 1 | (o.fixed & 1));
    p[16] = o.fine;
  }
  for (int i = 102; i < 106; ++i) v[i] = 99;  // pitch EG rates
  for (int i = 106; i < 110; ++i) v[i] = 50;  // pitch EG levels
  v[110] = voice.algorithm;
  v[111] = static_cast<uint8_t>(0x08 | (voice.feedback & 7));  // oscillator key sync on
  v[112] = voice.lfoSpeed;
  v[113] = voice.lfoDelay;
  v[114] = voice.lfoPitchDepth;
  v[116] = static_cast<uint8_t>((voice.pitchSensitivity & 7) << 4 | (voice.lfoWave & 7) << 1);
  v[117] = voice.transpose;
  putName(v, 118, voice.name);
  return v;
}

inline VoiceBytes packVoice(const FourOpVoice& voice) {
  static constexpr int kSlot[4] = {3, 1, 2, 0};
  VoiceBytes v{};
  for (int n = 0; n < 4; ++n) {
    const FourOpOperator& o = voice.op[n];
    const int s = kSlot[n];
    uint8_t* p = v.data() + 10 * s;
    p[0] = o.attack;
    p[1] = o.decay1;
    p[2] = o.decay2;
    p[3] = o.release;
    p[4] = o.decay1Level;
    p[5] = o.levelScaling;
    p[6] = static_cast<uint8_t>(o.velocity & 7);
    p[7] = o.outputLevel;
    p[8] = o.coarse;
    p[9] = static_cast<uint8_t>((o.rateScaling & 3) << 3 | (o.detune & 7));
    v[73 + 2 * s] = static_cast<uint8_t>((o.fixed & 1) << 3 | (o.fixedRange & 7));
    v[74 + 2 * s] = static_cast<uint8_t>((o.wave & 7) << 4 | (o.fine & 15));
  }
  v[40] = static_cast<uint8_t>((voice.feedback & 7) << 3 | (voice.algorithm & 7));
  v[41] = voice.lfoSpeed;
  v[42] = voice.lfoDelay;
  v[43] = voice.pitchDepth;
  v[45] = static_cast<uint8_t>(voice.lfoWave & 7);
  v[46] = voice.transpose;
  putName(v, 57, voice.name);
  return v;
}

// A whole dump of 32 voices: the given ones, then copies of the last one given.
inline std::vector<uint8_t> bulkDump(uint8_t format, const std::vector<VoiceBytes>& voices) {
  std::vector<uint8_t> dump = {0xF0, 0x43, 0x00, format, 0x20, 0x00};
  unsigned sum = 0;
  for (int k = 0; k < 32; ++k) {
    const VoiceBytes& v = voices.empty() ? VoiceBytes{} : voices[std::min<std::size_t>(k, voices.size() - 1)];
    for (uint8_t b : v) {
      dump.push_back(b);
      sum += b;
    }
  }
  dump.push_back(static_cast<uint8_t>(-sum & 0x7F));
  dump.push_back(0xF7);
  return dump;
}

inline std::vector<uint8_t> dx7Dump(const std::vector<Dx7Voice>& voices) {
  std::vector<VoiceBytes> packed;
  for (const Dx7Voice& v : voices) packed.push_back(packVoice(v));
  return bulkDump(0x09, packed);
}

inline std::vector<uint8_t> fourOpDump(const std::vector<FourOpVoice>& voices) {
  std::vector<VoiceBytes> packed;
  for (const FourOpVoice& v : voices) packed.push_back(packVoice(v));
  return bulkDump(0x04, packed);
}

// ---- Known voices ----

// A plain sine: algorithm 32, operator 1 alone at full level, an organ-like envelope.
inline Dx7Voice dx7Sine() {
  Dx7Voice v;
  v.algorithm = 31;
  v.name = "SINE";
  v.op[0].outputLevel = 99;
  v.op[0].rates[3] = 60;
  return v;
}

// Two operators: 2 modulates 1 at ratio 3.5, both decaying, as a bell.
inline Dx7Voice dx7Bell() {
  Dx7Voice v;
  v.algorithm = 0;  // 2->1, with 3..6 silent
  v.name = "TWO-OP BEL";
  Dx7Operator& carrier = v.op[0];
  carrier.outputLevel = 99;
  carrier.rates[0] = 99, carrier.rates[1] = 40, carrier.rates[2] = 30, carrier.rates[3] = 50;
  carrier.levels[0] = 99, carrier.levels[1] = 80, carrier.levels[2] = 0, carrier.levels[3] = 0;
  Dx7Operator& mod = v.op[1];
  mod.outputLevel = 80;
  mod.coarse = 2;
  mod.fine = 75;
  mod.rates[0] = 99, mod.rates[1] = 45, mod.rates[2] = 35, mod.rates[3] = 50;
  mod.levels[0] = 99, mod.levels[1] = 70, mod.levels[2] = 0, mod.levels[3] = 0;
  return v;
}

// Algorithm 1 with feedback on operator 6 and every operator sounding or modulating.
inline Dx7Voice dx7Feedback() {
  Dx7Voice v;
  v.algorithm = 0;
  v.feedback = 7;
  v.name = "FEEDBACK";
  for (int n = 0; n < 6; ++n) v.op[n].outputLevel = n % 2 == 0 ? 99 : 70;
  v.op[2].levels[3] = 50;  // an L4 above 0: six segments
  v.lfoWave = 4;
  v.lfoPitchDepth = 10;
  v.lfoSpeed = 60;
  return v;
}

inline FourOpVoice fourOpSine() {
  FourOpVoice v;
  v.algorithm = 7;
  v.name = "SINE";
  v.op[0].outputLevel = 99;
  return v;
}

inline FourOpVoice fourOpBell() {
  FourOpVoice v;
  v.algorithm = 6;  // 4 modulates 3; 1, 2 and 3 are carriers
  v.name = "TWO-OP BEL";
  v.op[0].outputLevel = 0;
  v.op[1].outputLevel = 0;
  v.op[2].outputLevel = 99;
  v.op[2].decay1 = 12;
  v.op[2].decay1Level = 0;
  v.op[3].outputLevel = 80;
  v.op[3].coarse = 10;  // ratio 3.0
  v.op[3].decay1 = 14;
  v.op[3].decay1Level = 3;
  return v;
}

inline FourOpVoice fourOpFeedback() {
  FourOpVoice v;
  v.algorithm = 0;
  v.feedback = 5;
  v.name = "FEEDBACK";
  for (int n = 0; n < 4; ++n) v.op[n].outputLevel = n == 0 ? 99 : 75;
  v.op[1].wave = 2;
  v.op[3].wave = 5;
  v.lfoWave = 2;
  v.pitchDepth = 10;
  return v;
}

// ---- Voices as players program them, for the level of an imported bank ----

// An operator with an envelope: rates R1-R4, levels L1-L4.
inline Dx7Operator dx7Op(uint8_t outputLevel, uint8_t coarse, std::array<uint8_t, 4> rates,
                         std::array<uint8_t, 4> levels, uint8_t velocity = 2) {
  Dx7Operator o;
  o.outputLevel = outputLevel;
  o.coarse = coarse;
  o.velocity = velocity;
  for (int i = 0; i < 4; ++i) o.rates[i] = rates[i], o.levels[i] = levels[i];
  return o;
}

// Twelve DX7 voices over the algorithms and carrier counts players use, from one carrier to six,
// with full-level carriers where players put them.
inline std::vector<Dx7Voice> dx7PlayedVoices() {
  std::vector<Dx7Voice> voices;
  auto voice = [&](const char* name, uint8_t algorithm, uint8_t feedback, std::vector<Dx7Operator> ops,
                   uint8_t transpose = 24) {
    Dx7Voice v;
    v.name = name;
    v.algorithm = algorithm;
    v.feedback = feedback;
    v.transpose = transpose;
    for (std::size_t n = 0; n < ops.size() && n < 6; ++n) v.op[n] = ops[n];
    for (std::size_t n = ops.size(); n < 6; ++n) v.op[n].outputLevel = 0;
    voices.push_back(v);
  };
  const std::array<uint8_t, 4> organ = {99, 80, 99, 70}, organLevels = {99, 99, 99, 0};
  const std::array<uint8_t, 4> piano = {96, 30, 25, 60}, pianoLevels = {99, 75, 0, 0};
  const std::array<uint8_t, 4> pad = {45, 30, 20, 40}, padLevels = {99, 92, 90, 0};
  const std::array<uint8_t, 4> brass = {70, 45, 35, 55}, brassLevels = {99, 94, 90, 0};
  const std::array<uint8_t, 4> pluck = {99, 50, 30, 70}, pluckLevels = {99, 60, 0, 0};
  // Algorithm 5: three carriers, each with its modulator.
  voice(
      "E.PIANO", 4, 6,
      {dx7Op(99, 1, piano, pianoLevels), dx7Op(58, 14, pluck, pluckLevels), dx7Op(93, 1, piano, pianoLevels),
       dx7Op(72, 1, piano, pianoLevels), dx7Op(85, 1, piano, pianoLevels), dx7Op(75, 1, pluck, pluckLevels)});
  // Algorithm 22: four carriers, one modulator on three of them.
  voice(
      "BRASS", 21, 7,
      {dx7Op(98, 1, brass, brassLevels), dx7Op(82, 1, brass, brassLevels), dx7Op(96, 1, brass, brassLevels),
       dx7Op(96, 1, brass, brassLevels), dx7Op(95, 1, brass, brassLevels), dx7Op(80, 1, brass, brassLevels)});
  // Algorithm 32: six carriers, a drawbar organ.
  voice("ORGAN", 31, 4,
        {dx7Op(99, 0, organ, organLevels, 0), dx7Op(96, 1, organ, organLevels, 0),
         dx7Op(94, 2, organ, organLevels, 0), dx7Op(92, 3, organ, organLevels, 0),
         dx7Op(99, 4, organ, organLevels, 0), dx7Op(90, 6, organ, organLevels, 0)});
  // Algorithm 16: one carrier under three modulators, an octave down.
  voice(
      "SYN BASS", 15, 6,
      {dx7Op(99, 1, pluck, pluckLevels), dx7Op(85, 1, pluck, pluckLevels), dx7Op(80, 3, pluck, pluckLevels),
       dx7Op(70, 1, pluck, pluckLevels), dx7Op(78, 1, pluck, pluckLevels), dx7Op(70, 1, pluck, pluckLevels)},
      12);
  // Algorithm 2: two carriers, a slow pad.
  voice("STRINGS", 1, 5,
        {dx7Op(99, 1, pad, padLevels), dx7Op(72, 1, pad, padLevels), dx7Op(99, 1, pad, padLevels),
         dx7Op(70, 1, pad, padLevels), dx7Op(68, 3, pad, padLevels), dx7Op(64, 1, pad, padLevels)});
  // Algorithm 1: two carriers, plucked.
  voice(
      "GUITAR", 0, 7,
      {dx7Op(99, 1, pluck, pluckLevels), dx7Op(80, 3, pluck, pluckLevels), dx7Op(97, 1, pluck, pluckLevels),
       dx7Op(78, 1, pluck, pluckLevels), dx7Op(70, 5, pluck, pluckLevels), dx7Op(65, 1, pluck, pluckLevels)});
  // Algorithm 7: two carriers, bright.
  voice(
      "CLAV", 6, 7,
      {dx7Op(99, 1, pluck, pluckLevels), dx7Op(88, 3, pluck, pluckLevels), dx7Op(99, 1, pluck, pluckLevels),
       dx7Op(86, 1, pluck, pluckLevels), dx7Op(80, 2, pluck, pluckLevels), dx7Op(84, 1, pluck, pluckLevels)});
  // Algorithm 19: three carriers sharing modulator 6.
  voice("CHOIR", 18, 3,
        {dx7Op(97, 1, pad, padLevels), dx7Op(70, 1, pad, padLevels), dx7Op(65, 2, pad, padLevels),
         dx7Op(95, 1, pad, padLevels), dx7Op(95, 2, pad, padLevels), dx7Op(60, 1, pad, padLevels)});
  // Algorithm 31: five carriers.
  voice("FULL ORGAN", 30, 6,
        {dx7Op(99, 1, organ, organLevels, 0), dx7Op(99, 2, organ, organLevels, 0),
         dx7Op(97, 3, organ, organLevels, 0), dx7Op(97, 4, organ, organLevels, 0),
         dx7Op(99, 0, organ, organLevels, 0), dx7Op(70, 1, organ, organLevels, 0)});
  // Algorithm 5 again, a bell of inharmonic modulators.
  voice(
      "TUB BELLS", 4, 0,
      {dx7Op(99, 1, piano, pianoLevels), dx7Op(80, 3, piano, pianoLevels), dx7Op(99, 1, piano, pianoLevels),
       dx7Op(78, 7, piano, pianoLevels), dx7Op(95, 2, piano, pianoLevels), dx7Op(75, 5, piano, pianoLevels)});
  // Algorithm 32 with one quiet carrier: a flute.
  voice("FLUTE", 31, 2, {dx7Op(90, 1, pad, padLevels), dx7Op(60, 2, pad, padLevels)});
  // Algorithm 14: two carriers, a lead.
  voice(
      "SYN LEAD", 13, 7,
      {dx7Op(99, 1, brass, brassLevels), dx7Op(80, 1, brass, brassLevels), dx7Op(99, 2, brass, brassLevels),
       dx7Op(85, 1, brass, brassLevels), dx7Op(75, 3, brass, brassLevels), dx7Op(82, 1, brass, brassLevels)});
  return voices;
}

inline FourOpOperator fourOpOp(uint8_t outputLevel, uint8_t coarse, uint8_t attack, uint8_t decay1,
                               uint8_t decay1Level, uint8_t decay2, uint8_t release, uint8_t wave = 0) {
  FourOpOperator o;
  o.outputLevel = outputLevel;
  o.coarse = coarse;
  o.attack = attack;
  o.decay1 = decay1;
  o.decay1Level = decay1Level;
  o.decay2 = decay2;
  o.release = release;
  o.wave = wave;
  o.velocity = 2;
  return o;
}

// Eight four-operator voices over the eight algorithms.
inline std::vector<FourOpVoice> fourOpPlayedVoices() {
  std::vector<FourOpVoice> voices;
  auto voice = [&](const char* name, uint8_t algorithm, uint8_t feedback, std::array<FourOpOperator, 4> ops) {
    FourOpVoice v;
    v.name = name;
    v.algorithm = algorithm;
    v.feedback = feedback;
    for (int n = 0; n < 4; ++n) v.op[n] = ops[n];
    voices.push_back(v);
  };
  voice("BASS", 0, 6,
        {fourOpOp(99, 4, 31, 12, 8, 6, 9), fourOpOp(85, 4, 31, 14, 6, 6, 9), fourOpOp(80, 8, 31, 15, 4, 6, 9),
         fourOpOp(75, 4, 31, 16, 4, 6, 9)});
  voice("E.PIANO", 4, 4,
        {fourOpOp(99, 4, 31, 10, 10, 5, 8), fourOpOp(70, 4, 31, 14, 6, 6, 8),
         fourOpOp(96, 4, 31, 10, 10, 5, 8), fourOpOp(66, 25, 31, 18, 2, 8, 8)});
  voice("PAD", 6, 3,
        {fourOpOp(95, 4, 18, 8, 13, 0, 6), fourOpOp(95, 8, 18, 8, 13, 0, 6), fourOpOp(93, 4, 18, 8, 13, 0, 6),
         fourOpOp(70, 4, 18, 8, 13, 0, 6, 1)});
  voice("ORGAN", 7, 5,
        {fourOpOp(99, 4, 31, 0, 15, 0, 12), fourOpOp(95, 8, 31, 0, 15, 0, 12),
         fourOpOp(92, 0, 31, 0, 15, 0, 12, 4), fourOpOp(99, 13, 31, 0, 15, 0, 12)});
  voice("BRASS", 1, 7,
        {fourOpOp(99, 4, 22, 10, 13, 3, 9), fourOpOp(82, 4, 24, 12, 12, 3, 9),
         fourOpOp(78, 4, 24, 12, 12, 3, 9), fourOpOp(80, 4, 24, 12, 12, 3, 9)});
  voice("MARIMBA", 2, 0,
        {fourOpOp(99, 4, 31, 16, 0, 14, 10), fourOpOp(75, 16, 31, 20, 0, 16, 10),
         fourOpOp(70, 4, 31, 18, 0, 16, 10), fourOpOp(70, 13, 31, 20, 0, 16, 10)});
  voice("STRINGS", 3, 4,
        {fourOpOp(97, 4, 16, 6, 13, 0, 7), fourOpOp(72, 4, 16, 6, 13, 0, 7, 2),
         fourOpOp(70, 8, 16, 6, 13, 0, 7), fourOpOp(66, 4, 16, 6, 13, 0, 7)});
  voice("CHIME", 5, 0,
        {fourOpOp(99, 4, 31, 12, 0, 10, 9), fourOpOp(99, 10, 31, 12, 0, 10, 9),
         fourOpOp(99, 16, 31, 12, 0, 10, 9), fourOpOp(60, 4, 31, 12, 0, 10, 9)});
  return voices;
}

}  // namespace morvo::test
