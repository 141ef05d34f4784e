// A ".syx" file: both readers answer every question about every voice the bytes hold, whatever
// they are, and every answer stays finite; bytes neither accepts are refused with a reason.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/SysexBankSource.h"

namespace {

void check(float value) {
  if (!std::isfinite(value)) std::abort();
}

void askEverything(morvo::SysexBankSource& s, const uint8_t* voice) {
  s.selectVoice(voice);
  std::string text = s.algorithmText() + s.voiceName();
  s.lfoEnvelopeFile(text);
  std::string second;
  s.effectFiles(text, second);
  for (float x :
       {s.feedback(), s.aftertouchVibrato(), s.lfoDelay(), s.lfoSpeed(), s.lfoDepth(), s.mainLevel()})
    check(x);
  for (int op = 0; op < s.operatorCount(); ++op) {
    s.waveName(op, text);
    s.additiveFile(op, text);
    for (float x : {s.outputLevel(op), s.velocitySensitivity(op), s.velocityCurve(op), s.rateScaling(op),
                    s.rateScalingCurve(op), s.breakPoint(op), s.fmScalingLevel(op), s.fmScalingEnd(op),
                    s.fmScalingCurve(op), s.detune(op)})
      check(x);
    float left, middle, right;
    s.levelScaling(op, left, middle, right);
    check(s.leftCurve(op, left, middle));
    check(s.rightCurve(op, middle, right));
    int start, length;
    s.sustainLoop(op, start, length);
    const int n = s.egPointCount(op);
    if (n < 1 || n > morvo::SysexBankSource::kMaxSegments || start < 0 || start >= n) std::abort();
    morvo::SysexBankSource::Segments levels, durations, curves, factors;
    s.operatorEnvelope(op, levels, durations, curves, factors);
    for (int j = 0; j < n; ++j) {
      check(levels[j]);
      check(durations[j]);
      check(curves[j]);
      check(factors[j]);
    }
    float value;
    bool fixed;
    s.frequency(op, value, fixed);
    check(value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  Dx7BankSource dx7;
  FourOpBankSource fourOp;
  // What a refusal or a warning says is made from any bytes.
  if (!dx7.accept(size, data) && !fourOp.accept(size, data) && SysexBankSource::refusal(size, data).empty())
    std::abort();
  SysexBankSource::damage(size, data);
  for (SysexBankSource* s : {static_cast<SysexBankSource*>(&dx7), static_cast<SysexBankSource*>(&fourOp)}) {
    s->accept(size, data);
    // Every whole voice the bytes hold, wherever the header would have put it.
    const std::size_t header = static_cast<std::size_t>(s->headerSize());
    const std::size_t voice = static_cast<std::size_t>(s->voiceSize());
    for (std::size_t at = header; at + voice <= size && at < header + 32 * voice; at += voice)
      askEverything(*s, data + at);
  }
  return 0;
}
