#pragma once
// Readers of the Yamaha 32-voice bulk dumps the synthesizer imports: the DX7's (six operators,
// packed voice format) and that of the four-operator instruments. A reader recognises its dump,
// selects one voice at a time and answers every question of the import about that voice in
// this synthesizer's terms: envelope segments in seconds and curve values, levels as gains,
// scaling as curve levels, frequencies as ratios (4.0 = the played note) or fixed Hz, the
// algorithm as a routing text and the LFO as an envelope settings file with its delay, speed
// and depth.
//
// Dumps come from outside: every voice field is masked or clamped to its published range
// before it is used, so any bytes give answers from within the tables.
//
// Threads: a reader belongs to one caller (the import makes them on its stack); the answers
// take no lock.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace morvo {

class FileCommands;

class SysexBankSource {
 public:
  static constexpr std::size_t kDumpSize = 4104;
  // The longest operator envelope an answer holds.
  static constexpr int kMaxSegments = 6;
  using Segments = std::array<float, kMaxSegments>;

  virtual ~SysexBankSource() = default;

  // True only for a dump of this format: its exact size and header, sent on any device number
  // (0-15, the low four bits of the third byte). The checksum and end byte are not tested.
  virtual bool accept(std::size_t size, const uint8_t* data) const = 0;

  // Why bytes that no reader accepts are no bank, in words for a message: a single voice, a bank
  // without its sysex header, the wrong header, the wrong size.
  static std::string refusal(std::size_t size, const uint8_t* data);
  // What looks damaged in an accepted dump (a checksum that does not match its voices, no end
  // byte F7), in words for a message; empty when nothing does.
  static std::string damage(std::size_t size, const uint8_t* data);
  virtual int voiceCount() const = 0;
  virtual int operatorCount() const = 0;
  virtual int headerSize() const = 0;
  virtual int voiceSize() const = 0;
  // The voice the following answers are about: voiceSize() bytes that the caller keeps alive.
  // Null selects a voice of zero bytes (the answers before any selection).
  void selectVoice(const uint8_t* voice);

  // Operator indexes are 0-based (operator 1 = 0); outside 0..operatorCount() - 1 an operator
  // reads as one of zero bytes.
  virtual std::string algorithmText() const = 0;
  // The feedback route's FM cell (and the Feedback control's position), 0..1.
  virtual float feedback() const = 0;
  // The 10 name bytes up to a zero byte, control codes as blanks, without blanks at either end.
  virtual std::string voiceName() const = 0;
  // The oscillator's wave name; true when an additive settings file goes with it.
  virtual bool waveName(int op, std::string& name) const = 0;
  // The additive settings file name; returns the additive block (0..5) to load it into.
  virtual int additiveFile(int op, std::string& name) const = 0;
  virtual float outputLevel(int op) const = 0;
  virtual float velocitySensitivity(int op) const = 0;
  virtual float velocityCurve(int op) const = 0;
  virtual float rateScaling(int op) const = 0;
  virtual float rateScalingCurve(int op) const = 0;
  virtual void levelScaling(int op, float& left, float& middle, float& right) const = 0;
  virtual float breakPoint(int op) const = 0;
  virtual float leftCurve(int op, float left, float middle) const = 0;
  virtual float rightCurve(int op, float middle, float right) const = 0;
  virtual int egPointCount(int op) const = 0;
  virtual void sustainLoop(int op, int& start, int& length) const = 0;
  // Fills the first egPointCount(op) entries of each array, one per segment.
  virtual void operatorEnvelope(int op, Segments& levels, Segments& durations, Segments& curves,
                                Segments& velocityFactors) const = 0;
  virtual float fmScalingLevel(int op) const = 0;
  virtual float fmScalingEnd(int op) const = 0;
  virtual float fmScalingCurve(int op) const = 0;
  virtual float detune(int op) const = 0;
  // A ratio (4.0 plays the note) or, when fixed, a frequency in Hz.
  virtual void frequency(int op, float& value, bool& fixed) const = 0;
  virtual void effectFiles(std::string& first, std::string& second) const = 0;
  virtual float aftertouchVibrato() const = 0;
  // The envelope settings file of the LFO wave; false when the wave has none.
  virtual bool lfoEnvelopeFile(std::string& name) const = 0;
  virtual float lfoDelay() const = 0;
  virtual float lfoSpeed() const = 0;
  virtual float lfoDepth() const = 0;
  // The program's MainLevel: the voice brought to the loudness of the factory programs as far
  // as its chord's peak allows, from its carriers (the same rule for both formats).
  virtual float mainLevel() const = 0;

  // Turns an accepted dump into voiceCount() programs from the current one on (wrapping after
  // the last), the last of them then current. False, with nothing changed, for a dump this
  // reader does not accept, and when memory runs out part way (message 1). Without an install
  // folder (null) no settings files are read. The synthesizer is reached through its file
  // commands. The editor's thread; takes the engine lock for each step (SysexImport.cpp).
  bool importBank(FileCommands& synthesizer, const char* installFolder, std::size_t size,
                  const uint8_t* data);

 protected:
  // The byte at offset of the selected voice (offset within the voice).
  uint8_t voiceByte(int offset) const { return voice_[offset]; }

 private:
  const uint8_t* voice_ = kNoVoice;
  static const uint8_t kNoVoice[128];
};

class Dx7BankSource : public SysexBankSource {
 public:
  bool accept(std::size_t size, const uint8_t* data) const override;
  int voiceCount() const override { return 32; }
  int operatorCount() const override { return 6; }
  int headerSize() const override { return 6; }
  int voiceSize() const override { return 128; }

  std::string algorithmText() const override;
  float feedback() const override;
  std::string voiceName() const override;
  bool waveName(int op, std::string& name) const override;
  int additiveFile(int op, std::string& name) const override;
  float outputLevel(int op) const override;
  float velocitySensitivity(int op) const override;
  float velocityCurve(int op) const override;
  float rateScaling(int op) const override;
  float rateScalingCurve(int op) const override;
  void levelScaling(int op, float& left, float& middle, float& right) const override;
  float breakPoint(int op) const override;
  float leftCurve(int op, float left, float middle) const override;
  float rightCurve(int op, float middle, float right) const override;
  int egPointCount(int op) const override;
  void sustainLoop(int op, int& start, int& length) const override;
  void operatorEnvelope(int op, Segments& levels, Segments& durations, Segments& curves,
                        Segments& velocityFactors) const override;
  float fmScalingLevel(int op) const override;
  float fmScalingEnd(int op) const override;
  float fmScalingCurve(int op) const override;
  float detune(int op) const override;
  void frequency(int op, float& value, bool& fixed) const override;
  void effectFiles(std::string& first, std::string& second) const override;
  float aftertouchVibrato() const override;
  bool lfoEnvelopeFile(std::string& name) const override;
  float lfoDelay() const override;
  float lfoSpeed() const override;
  float lfoDepth() const override;
  float mainLevel() const override;

  // One envelope segment from Yamaha level a to level b at a Yamaha rate (each limited to
  // 0..99): its end level as a gain, its duration in seconds (0.001..15), its curve value and
  // its velocity factor.
  static void convertSegment(int a, int b, int rate, float& level, float& duration, float& curve,
                             float& velocityFactor);

 private:
  // The operator's byte at offset within its 17 bytes; 0 for an operator that does not exist.
  int operatorByte(int op, int offset) const;
};

class FourOpBankSource : public Dx7BankSource {
 public:
  bool accept(std::size_t size, const uint8_t* data) const override;
  int operatorCount() const override { return 4; }

  std::string algorithmText() const override;
  float feedback() const override;
  std::string voiceName() const override;
  bool waveName(int op, std::string& name) const override;
  int additiveFile(int op, std::string& name) const override;
  float outputLevel(int op) const override;
  float velocitySensitivity(int op) const override;
  float velocityCurve(int op) const override;
  float rateScaling(int op) const override;
  float rateScalingCurve(int op) const override;
  void levelScaling(int op, float& left, float& middle, float& right) const override;
  float breakPoint(int op) const override;
  float leftCurve(int op, float left, float middle) const override;
  float rightCurve(int op, float middle, float right) const override;
  int egPointCount(int op) const override;
  void sustainLoop(int op, int& start, int& length) const override;
  void operatorEnvelope(int op, Segments& levels, Segments& durations, Segments& curves,
                        Segments& velocityFactors) const override;
  float detune(int op) const override;
  void frequency(int op, float& value, bool& fixed) const override;
  float aftertouchVibrato() const override;
  bool lfoEnvelopeFile(std::string& name) const override;
  float lfoDelay() const override;
  float lfoSpeed() const override;
  float lfoDepth() const override;
  float mainLevel() const override;

 private:
  // The operator's byte at offset within its 10 bytes; 0 for an operator that does not exist.
  int operatorByte(int op, int offset) const;
  // Byte 73 + 2s (fixed flag and range) or 74 + 2s (wave and fine) of the operator's slot s.
  int slotByte(int op, int which) const;
  int wave(int op) const;
};

}  // namespace morvo
