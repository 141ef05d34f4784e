// The sysex import: the voices of a Yamaha bulk dump become programs, built through the
// synthesizer's own operations (parameters through their apply callbacks, blocks of the edit
// patch edited as the editor edits them) from the default patch.
//
// Every voice is built in the edit patch and kept aside; the bank takes all of them only when
// the last one is done, so an import that fails part way leaves the bank as it was. Settings
// files are read once per import: a missing one is reported once, not once per voice.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/EditorLink.h"
#include "core/FileCommands.h"
#include "core/SettingsFiles.h"
#include "core/SysexBankSource.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/Patch.h"
#include "patch/ProgramBank.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/BreakpointCurve.h"
#include "patch/blocks/Envelope.h"
#include "patch/blocks/FixedPitchBlock.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/UserAssignBlock.h"
#include "platform/os/ErrorMessages.h"
#include "platform/os/FileBuffer.h"
#include "platform/os/FileSelect.h"
#include "platform/os/InstallPath.h"
#include "platform/os/MessageBox.h"
#include "platform/os/RegistryConfig.h"
#include "platform/vst2/StoredText.h"

namespace morvo {
namespace {

// Parameters.
constexpr ParamId kMainLevel = param("MainLevel");
constexpr ParamId kFirstFmCell = param("FM1/1");  // source x modulating oscillator y: + 6 (x - 1) + (y - 1)
constexpr ParamId kFirstRawOutput = param("Out1->Raw");
constexpr ParamId kFmScaling = param("FMScaling");
constexpr ParamId kUserSlider1 = param("UserSlider1");
constexpr ParamId kUserSlider2 = param("UserSlider2");
// Blocks, the first of each family of six.
constexpr BlockId kOscEnvelope = block("OSC1_ENV");
constexpr BlockId kOscKeyLevel = block("OSC1_KS");
constexpr BlockId kOscKeyTime = block("OSC1_KT");
constexpr BlockId kOscKeyPitch = block("OSC1_KPITCH");
constexpr BlockId kOscVelocityLevel = block("OSC1_VS");
constexpr BlockId kOscShape = block("OSC1_SHAPE_ID");
constexpr BlockId kUserAssign = block("USER_CONTROLS_ASSIGNMENT");
constexpr BlockId kUserLabel1 = block("USER_CONTROL_TEXT1");
constexpr BlockId kUserLabel2 = block("USER_CONTROL_TEXT2");
constexpr BlockId kGlobalPitchEnvelope = block("GLOBAL_PITCH_ENV");
constexpr BlockId kVibratoAftertouch = block("VIBRATO_AMOUNT_AFT");
constexpr BlockId kFirstAdditive = block("ADDITIVE_SETTINGS1");
constexpr BlockId kFixedPitch = block("FIXED_PITCH_VALUES");
constexpr BlockId kOscFmKeyScaling = block("OSC1_FM_KS");

// Keys 36 and 96 on the curves' 0..1 key axis.
constexpr float kKey36 = 0.28346458f;
constexpr float kKey96 = 0.7559055f;

// What an import builds its programs with: the synthesizer's state and operations, and the
// file commands for the effect settings.
struct Synth {
  FileCommands::Host& host;
  const SynthState& state;
  FileCommands& files;
};

// Edits a block of the edit patch in place, as the editor does, but under the engine lock, so
// a voice starting on the audio thread never reads it half changed.
template <class Block, class Edit>
void editBlock(const Synth& m, BlockId number, Edit edit) {
  std::lock_guard<std::recursive_mutex> lock(m.state.engineLock);
  if (auto* block = dynamic_cast<Block*>(m.state.editPatch.getBlock(number))) edit(*block);
}

// The settings files of one import, each read at most once.
class ImportFiles {
 public:
  explicit ImportFiles(const char* installFolder) : folder_(installFolder ? installFolder : "") {}

  // The envelope or spectrum a file holds; null when there is no install folder or the file
  // could not be loaded (reported the first time).
  const Envelope* envelope(const std::string& name) {
    auto [it, added] = envelopes_.try_emplace(name);
    if (added) {
      const std::optional<std::string> p = path("Envelope Settings", name);
      auto loaded = std::make_unique<Envelope>("LFO", "LFO", kEnvelopeCapacity, 4, 1);
      if (p && loadEnvelopeFile(p->c_str(), *loaded)) it->second = std::move(loaded);
    }
    return it->second.get();
  }
  const AdditiveBlock* spectrum(const std::string& name) {
    auto [it, added] = spectra_.try_emplace(name);
    if (added) {
      const std::optional<std::string> p = path("Additive Settings", name);
      auto loaded = std::make_unique<AdditiveBlock>("Additive", "Add");
      if (p && readAdditiveFile(p->c_str(), *loaded)) it->second = std::move(loaded);
    }
    return it->second.get();
  }
  // The effect settings file's path when it can be read (whether it was is asked once).
  std::optional<std::string> effect(const std::string& name) {
    const std::optional<std::string> p = path("Effects Settings", name);
    if (!p) return std::nullopt;
    auto [it, added] = effects_.try_emplace(name, false);
    if (added) {
      std::vector<uint8_t> bytes;
      it->second = readFileBuffer(p->c_str(), bytes, kLargestSettingsFile) > 0;
    }
    return it->second ? p : std::nullopt;
  }

 private:
  static constexpr int kEnvelopeCapacity = 128;
  // Only whether the file can be read is asked here: a huge one is refused from its size.
  static constexpr std::size_t kLargestSettingsFile = std::size_t{1} << 20;

  // Names use '\\' between folders ("DX7\\sine.env"). Without an install folder there is no
  // path at all, rather than one relative to wherever the host runs.
  std::optional<std::string> path(const char* subfolder, std::string name) const {
    if (folder_.empty()) return std::nullopt;
    std::replace(name.begin(), name.end(), '\\', '/');
    return joinPath(joinPath(folder_, subfolder), name);
  }

  std::string folder_;
  std::map<std::string, std::unique_ptr<Envelope>> envelopes_;
  std::map<std::string, std::unique_ptr<AdditiveBlock>> spectra_;
  std::map<std::string, bool> effects_;
};

// Keeps the editor away from the import's changes and gives it back on every way out.
class DetachedEditor {
 public:
  explicit DetachedEditor(FileCommands::Host& host) : host_(host), link_(host.detachEditor()) {}
  ~DetachedEditor() { reattach(); }
  DetachedEditor(const DetachedEditor&) = delete;
  DetachedEditor& operator=(const DetachedEditor&) = delete;
  void idle() {
    if (link_ && !attached_) link_->doIdleStuff();
  }
  void reattach() {
    if (!attached_) host_.reattachEditor();
    attached_ = true;
  }

 private:
  FileCommands::Host& host_;
  EditorLink* link_;
  bool attached_ = false;
};

// One modulation or feedback route on a user control, from 0 at its bottom to the route's full
// amount at its top.
void assignRoute(const Synth& m, int control, ParamId parameter) {
  editBlock<UserAssignBlock>(m, kUserAssign, [&](UserAssignBlock& assign) {
    const int row = assign.addAssignment(control, parameter);
    if (row < 0) return;  // the control is full: the route is set but not assigned
    assign.setValue0(row, control, 0.0f);
    assign.setValue1(row, control, 1.0f);
  });
}

bool isOperatorDigit(char c) { return c >= '1' && c <= '6'; }

// Routing texts: "xy" operator x modulates y (user control 1), "+xy" a feedback route at the
// voice's feedback (user control 2), and after "-" the operators that sound.
void applyRouting(const Synth& m, const std::string& text, float feedback) {
  bool carriers = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '+') {
      if (i + 2 < text.size() && isOperatorDigit(text[i + 1]) && isOperatorDigit(text[i + 2])) {
        const ParamId cell = kFirstFmCell + 6 * (text[i + 1] - '1') + (text[i + 2] - '1');
        m.host.setParameter(cell, feedback);
        assignRoute(m, 1, cell);
        m.host.setParameter(kUserSlider2, feedback);
      }
      i += 3;
    } else if (c == '-') {
      carriers = true;
      i += 1;
    } else if (carriers) {
      if (isOperatorDigit(c)) m.host.setParameter(kFirstRawOutput + (c - '1'), 1.0f);
      i += 1;
    } else {
      if (i + 1 < text.size() && isOperatorDigit(c) && isOperatorDigit(text[i + 1])) {
        const ParamId cell = kFirstFmCell + 6 * (c - '1') + (text[i + 1] - '1');
        m.host.setParameter(cell, 1.0f);
        assignRoute(m, 0, cell);
      }
      i += 2;
    }
  }
}

// The edit patch becomes the default patch, applied as a program change applies a program.
void startFromDefaults(const Synth& m, const Patch& defaults, std::vector<uint8_t>& scratch) {
  {
    std::lock_guard<std::recursive_mutex> lock(m.state.engineLock);
    m.state.editPatch.assignUsing(defaults, scratch.data(), scratch.size());
  }
  m.host.applyPatch();
}

void buildOperator(const Synth& m, const SysexBankSource& s, ImportFiles& files, int op) {
  // The level envelope, shaped segment by segment. Levels go in before each curve, since a
  // curve's direction is taken from the levels it finds.
  const int n = s.egPointCount(op);
  SysexBankSource::Segments levels{}, durations{}, curves{}, factors{};
  s.operatorEnvelope(op, levels, durations, curves, factors);
  int loopStart = 0, loopLength = 0;
  s.sustainLoop(op, loopStart, loopLength);
  const float gain = s.outputLevel(op);
  // What the envelope cannot hold above full scale goes into the key scaling below.
  const float excess = gain > 1.0f ? gain : 1.0f;
  editBlock<Envelope>(m, kOscEnvelope + op, [&](Envelope& env) {
    while (env.getCount() < n && env.insertPoint(0.0f, 0.0f) >= 0) {}
    while (env.getCount() > n) env.removePoint(0);
    env.setStartLevel(0, 0.0f);
    for (int j = 0; j < n && j < env.getCount(); ++j) {
      env.setEndLevel(j, levels[j]);
      env.setDuration(j, durations[j]);
      env.setCurve(j, curves[j]);
      env.setVelocityFactor(j, factors[j]);
    }
    env.setLoop(loopStart, 1);
    env.setLevel(gain <= 1.0f ? gain : 1.0f);
  });

  // Envelope times: full length up to key 36, the rate scaling's share from key 96 on.
  const float rate = s.rateScaling(op);
  const float rateCurve = s.rateScalingCurve(op);
  editBlock<BreakpointCurve>(m, kOscKeyTime + op, [&](BreakpointCurve& curve) {
    curve.insertPoint(kKey36, 1.0f);
    curve.insertPoint(kKey96, rate);
    curve.setEndLevel(2, rate);
    curve.setCurve(1, rateCurve);
  });

  float value = 0.0f;
  bool fixed = false;
  s.frequency(op, value, fixed);
  editBlock<FixedPitchBlock>(m, kFixedPitch, [&](FixedPitchBlock& pitch) {
    pitch.setEnabled(op, fixed ? 1 : 0);
    if (fixed) pitch.setFrequency(op, value);
  });
  if (!fixed) m.host.setOscillatorFrequency(op, value);
  // The default patch holds every oscillator at one pitch whatever the key; an operator
  // follows the keyboard.
  editBlock<BreakpointCurve>(m, kOscKeyPitch + op, [](BreakpointCurve& curve) {
    curve.setStartLevel(0, 0.0f);
    curve.setEndLevel(curve.getCount() - 1, 1.0f);
  });

  std::string wave;
  if (s.waveName(op, wave)) {
    std::string file;
    const int additive = std::clamp(s.additiveFile(op, file), 0, 5);
    if (const AdditiveBlock* spectrum = files.spectrum(file)) {
      editBlock<AdditiveBlock>(m, kFirstAdditive + additive,
                               [&](AdditiveBlock& block) { block.assign(*spectrum); });
      m.host.notifyBlockChanged(kFirstAdditive + additive);
    }
  }
  editBlock<StringBlock>(m, kOscShape + op, [&](StringBlock& shape) { shape.setString(wave.c_str()); });

  const float sensitivity = s.velocitySensitivity(op);
  const float velocityCurve = s.velocityCurve(op);
  editBlock<BreakpointCurve>(m, kOscVelocityLevel + op, [&](BreakpointCurve& curve) {
    curve.setStartLevel(0, sensitivity);
    curve.setCurve(0, velocityCurve);
  });

  const float breakPoint = s.breakPoint(op);
  float left = 0.0f, middle = 0.0f, right = 0.0f;
  s.levelScaling(op, left, middle, right);
  const float most = std::max({left, middle, right});
  if (excess > 1.0f && most != 0.0f) {
    const float k = std::min(1.0f / most, excess);
    left *= k;
    middle *= k;
    right *= k;
  }
  const float leftCurve = s.leftCurve(op, left, middle);
  const float rightCurve = s.rightCurve(op, middle, right);
  editBlock<BreakpointCurve>(m, kOscKeyLevel + op, [&](BreakpointCurve& curve) {
    curve.insertPoint(breakPoint, middle);
    curve.setStartLevel(0, left);
    curve.setEndLevel(1, right);
    curve.setCurve(0, leftCurve);
    curve.setCurve(1, rightCurve);
  });

  const float fmLevel = s.fmScalingLevel(op);
  const float fmEnd = s.fmScalingEnd(op);
  const float fmCurve = s.fmScalingCurve(op);
  editBlock<BreakpointCurve>(m, kOscFmKeyScaling + op, [&](BreakpointCurve& curve) {
    curve.insertPoint(kKey36, 1.0f);
    curve.insertPoint(kKey96, fmLevel);
    curve.setEndLevel(2, fmEnd);
    curve.setCurve(1, fmCurve);
  });
}

// The LFO as the global pitch envelope: the file's shape, its first segment the delay, and its
// other segments stretched so one pass of the loop lasts one LFO cycle. A file that could not
// be loaded leaves the envelope's own shape to be timed.
void buildLfo(const Synth& m, const SysexBankSource& s, ImportFiles& files) {
  std::string name;
  if (!s.lfoEnvelopeFile(name)) return;
  const Envelope* shape = files.envelope(name);
  const float delay = s.lfoDelay();
  const float speed = s.lfoSpeed();
  const float depth = s.lfoDepth();
  editBlock<Envelope>(m, kGlobalPitchEnvelope, [&](Envelope& env) {
    if (shape) env.assign(*shape);
    env.setDuration(0, delay);
    const int first = env.getLoopStart();
    const int last = first + env.getLoopLength() - 1;
    if (env.getLoopLength() > 0 && last < env.getCount()) {
      const CurveSegment& end = env.getSegment(last);
      const float loop = end.startTime + end.duration - env.getSegment(first).startTime;
      const float cycle = speed * loop;
      // A loop of no length cannot be stretched to a cycle; its times stay as they are.
      if (cycle > 0.0f && std::isfinite(cycle)) {
        for (int j = 1; j < env.getCount(); ++j)
          env.setDuration(j, env.getSegment(j).duration * 1.0f / cycle);
      }
    }
    env.setLevel(depth);
  });
}

void buildVoice(const Synth& m, const SysexBankSource& s, ImportFiles& files, DetachedEditor& editor) {
  m.host.setParameter(kFirstRawOutput, 0.0f);
  m.host.setParameter(kFmScaling, 0.0f);
  m.host.setParameter(kMainLevel, s.mainLevel());
  editBlock<StringBlock>(m, kUserLabel1, [](StringBlock& label) { label.setString("FM amount"); });
  editBlock<StringBlock>(m, kUserLabel2, [](StringBlock& label) { label.setString("Feedback"); });
  applyRouting(m, s.algorithmText(), s.feedback());
  // Every modulation route at 0.9 through user control 1.
  m.host.setParameter(kUserSlider1, 0.9f);

  for (int op = 0; op < s.operatorCount(); ++op) {
    buildOperator(m, s, files, op);
    editor.idle();
  }

  const float vibrato = s.aftertouchVibrato();
  editBlock<BreakpointCurve>(m, kVibratoAftertouch,
                             [&](BreakpointCurve& curve) { curve.setStartLevel(0, vibrato); });
  buildLfo(m, s, files);

  std::string name = s.voiceName();
  m.host.setProgramName(name.data());

  std::string first, second;
  s.effectFiles(first, second);
  if (auto p = files.effect(first)) m.files.loadEffectFile(p->c_str(), 0, true);
  if (auto p = files.effect(second)) m.files.loadEffectFile(p->c_str(), 1, true);
}

}  // namespace

bool SysexBankSource::importBank(FileCommands& synthesizer, const char* installFolder, std::size_t size,
                                 const uint8_t* data) {
  if (!accept(size, data)) return false;
  const int count = voiceCount();
  const Synth m{synthesizer.host_, synthesizer.state_, synthesizer};
  const int start = m.state.currentProgram;
  ImportFiles files(installFolder);
  DetachedEditor editor(m.host);
  std::vector<std::unique_ptr<Patch>> built;
  std::vector<uint8_t> scratch;
  try {
    scratch.assign(static_cast<std::size_t>(m.state.editPatch.getMaxSize(kFormatVersion)), 0);
    const Patch defaults;
    for (int k = 0; k < count; ++k) {
      editor.idle();
      selectVoice(data + headerSize() + static_cast<std::size_t>(voiceSize()) * k);
      startFromDefaults(m, defaults, scratch);
      buildVoice(m, *this, files, editor);
      built.push_back(std::make_unique<Patch>());
      std::lock_guard<std::recursive_mutex> lock(m.state.engineLock);
      built.back()->assignUsing(m.state.editPatch, scratch.data(), scratch.size());
    }
  } catch (const std::bad_alloc&) {
    selectVoice(nullptr);
    editor.reattach();
    m.host.setProgram(start);  // the edit patch back from the untouched bank
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return false;
  }
  selectVoice(nullptr);
  {
    std::lock_guard<std::recursive_mutex> lock(m.state.engineLock);
    for (int k = 0; k < count; ++k)
      m.state.bank.getProgram((start + k) % kNumPrograms)
          ->assignUsing(*built[k], scratch.data(), scratch.size());
  }
  m.host.prepareBank(nullptr);
  editor.reattach();
  // The last voice becomes the current program, and the editor shows it.
  m.host.setProgram((start + count - 1) % kNumPrograms);
  return true;
}

void FileCommands::importSysexDialog(void* parentWindow) {
  char path[1024] = "";
  const std::string folder = state_.registry.getString("syxPath").value_or(std::string());
  if (!host_.selectFile(parentWindow, vst::kVstFileLoad, "Load Sysex File", folder.c_str(), path, sizeof path,
                        makeFileType("Sysex Files", "syx")))
    return;
  const std::optional<std::string> install = state_.registry.getString("path");
  if (std::strchr(path, '/')) state_.registry.setString("syxPath", folderOfPath(path));
  // The path, then why the file is no bank.
  const auto refuse = [&](std::size_t size, const uint8_t* data) {
    const std::string detail = std::string(path) + "\n" + SysexBankSource::refusal(size, data);
    showError(MessageId::ReadError, BoxKind::Warning, "Morvo Error", detail.c_str());
  };
  // No bank is larger than a 32-voice dump: a larger file (or an empty one) is refused from its
  // size, unread. Smaller ones are read, to say what they are (a single voice, a bank without
  // its sysex frame).
  std::error_code error;
  const std::uintmax_t onDisk = std::filesystem::file_size(path, error);
  if (!error && (onDisk == 0 || onDisk > SysexBankSource::kDumpSize)) {
    refuse(static_cast<std::size_t>(std::min<std::uintmax_t>(onDisk, SIZE_MAX)), nullptr);
    return;
  }
  std::vector<uint8_t> bytes;
  const std::size_t size = readFileBuffer(path, bytes, SysexBankSource::kDumpSize);
  if (size == 0) return;
  const char* installFolder = install && !install->empty() ? install->c_str() : nullptr;
  Dx7BankSource dx7;
  FourOpBankSource fourOp;
  SysexBankSource* source = dx7.accept(size, bytes.data())      ? static_cast<SysexBankSource*>(&dx7)
                            : fourOp.accept(size, bytes.data()) ? &fourOp
                                                                : nullptr;
  if (!source) {
    refuse(size, bytes.data());
    return;
  }
  if (!source->importBank(*this, installFolder, size, bytes.data())) return;
  // The working bank is no longer the saved bank whose name it showed: it takes the name of the
  // file its voices came from.
  {
    std::lock_guard<std::recursive_mutex> lock(state_.engineLock);
    state_.bank.setName(utf8ToStoredText(fileNameOfPath(path)).c_str());
  }
  if (EditorLink* link = host_.editorLink()) link->bankChanged();
  // A damaged dump still holds voices worth having; the user is told what was taken.
  const std::string damage = SysexBankSource::damage(size, bytes.data());
  if (!damage.empty()) {
    const std::string text =
        "This file may be damaged: " + damage + ". Its voices were imported as they are.\n" + path;
    showMessageBox("Morvo Warning", text.c_str(), BoxKind::Warning);
  }
}

}  // namespace morvo
