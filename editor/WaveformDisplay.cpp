#include "editor/WaveformDisplay.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <mutex>
#include <string>

#include "core/MyVsti.h"
#include "editor/MyVstiEditor.h"
#include "engine/EngineSettings.h"
#include "patch/Multisample.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/BreakpointCurve.h"
#include "patch/blocks/StringBlock.h"
#include "platform/os/MessageBox.h"

namespace morvo {

namespace {

constexpr int kFirstOscWaveformTag = 10002;
constexpr int kOscillators = 6;
// The note whose zone an oscillator display shows.
constexpr int kShownNote = 48;
// The fewest points a spectrum's cycle is rendered at: 32 a period of the 64th harmonic.
constexpr int kFineCycle = 2048;

MyVsti* synthOf(const CView* view) {
  MyVstiEditor* editor = getEditor(view);
  return editor ? editor->getEffect() : nullptr;
}

}  // namespace

// ---- WaveformDisplay

WaveformDisplay::WaveformDisplay(CControlListener* listener, long tag) : GridDisplay(listener, tag) {}

WaveformDisplay::~WaveformDisplay() = default;

long WaveformDisplay::onControlMessage(CView* sender, const ControlMessage& message) {
  GridDisplay::onControlMessage(sender, message);
  if (message.code == kMsgApplySkin && skinLookupOf(message))
    columns_.assign(std::size_t(std::max(size_.width(), 0)), 0.0f);
  return 0;
}

void WaveformDisplay::drawContent(const CRect&) {
  if (!offscreen || !hasGeometry()) return;
  drawGrid();
  const CColor& colour = getValue() == 1.0f ? curveColor : curveDisabledColor;
  const int n = int(columns_.size());
  for (int i = 0; i + 1 < n; ++i) {
    const float x0 = float(timeToX(float(i) / float(n)));
    const float x1 = float(timeToX(float(i + 1) / float(n)));
    drawLine(this, x0, float(levelToY(columns_[std::size_t(i)])), x1,
             float(levelToY(columns_[std::size_t(i + 1)])), colour, 0.0f);
  }
}

bool WaveformDisplay::toggleOnClick(CDrawContext* context) {
  if (!context || !getMouseEnabled()) return false;
  if (context->getMouseButtons() == kLButton) {
    setValue(1.0f - getValue());
    draw(context);
    report(context);
  }
  return true;
}

void WaveformDisplay::mouse(CDrawContext* context, CPoint&) { toggleOnClick(context); }

void WaveformDisplay::announce(BlockId block) {
  if (!block.valid()) return;
  if (MyVstiEditor* editor = getEditor(this)) editor->blockEdited(block, this);
}

// ---- OscWaveformDisplayer

OscWaveformDisplayer::OscWaveformDisplayer(CControlListener* listener, long tag)
    : WaveformDisplay(listener, tag) {}

OscWaveformDisplayer::~OscWaveformDisplayer() = default;

int OscWaveformDisplayer::oscillator() const {
  const long i = getTag() - kFirstOscWaveformTag;
  return i >= 0 && i < kOscillators ? int(i) : -1;
}

void OscWaveformDisplayer::mouse(CDrawContext* context, CPoint&) {
  if (!toggleOnClick(context) || !shape_) return;
  {
    auto lock = lockEditPatch(this);
    shape_->setDisabled(getValue() == 0.0f);
  }
  // The synthesizer rebuilds or drops the oscillator; its announcement renders this view again.
  announce(shape_->getIndex());
}

long OscWaveformDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  WaveformDisplay::onControlMessage(sender, message);
  if (message.code == kMsgBindBlock) {
    auto* block = reinterpret_cast<PatchBlock*>(message.second);
    if (!shapeBound_) {
      shapeBound_ = true;
      shape_ = dynamic_cast<ShapeIdBlock*>(block);
    } else {
      shaper_ = dynamic_cast<BreakpointCurve*>(block);
    }
    setDirty(true);
  } else if (message.code == kMsgDataChanged) {
    render();
  }
  return 0;
}

void OscWaveformDisplayer::render() {
  const int osc = oscillator();
  MyVsti* synth = synthOf(this);
  const int n = int(columns_.size());
  if (osc < 0 || !synth || n == 0) return;
  // The wave and the shaper's table belong to the engine, which a program change on another
  // thread may rebuild at any moment: what the columns need is copied under the engine lock and
  // drawn from the copy.
  std::vector<float> samples(std::size_t(n), 0.0f);
  std::array<float, kWaveshaperTableSize> table{};
  bool zones = false;
  bool sampled = false;
  bool shaped = false;
  bool disabled = false;
  {
    std::lock_guard<std::recursive_mutex> lock(synth->engineLock());
    const Multisample& wave = synth->engine().oscillatorWave(osc);
    if (wave.zoneCount > 0 && wave.zones()) {
      zones = true;
      const SampleZone* zone = wave.zoneForKey(kShownNote);
      if (zone && zone->frames > 0 && zone->data) {
        sampled = true;
        const float step = float(zone->frames) / float(n);
        for (int i = 0; i < n; ++i) {
          const int at = std::min(int(std::floor(float(i) * step)), zone->frames - 1);
          samples[std::size_t(i)] = float(zone->data[std::size_t(at)]) / 32767.5f;
        }
      }
    }
    if (shaper_ && shaper_->getEnabled() != 0) {
      if (const float* t = synth->engine().settings().waveshaperTable(osc)) {
        std::copy(t, t + kWaveshaperTableSize, table.begin());
        shaped = true;
      }
    }
    if (shape_) disabled = shape_->isDisabled();
  }
  if (!zones) {
    std::fill(columns_.begin(), columns_.end(), 0.5f);
  } else if (sampled) {
    for (int i = 0; i < n; ++i) {
      float s = samples[std::size_t(i)];
      if (shaped) {
        const float p = (s + 1.0f) * 127.5f;
        const int k = std::clamp(int(std::floor(p)), 0, kWaveshaperTableSize - 2);
        const float lo = table[std::size_t(k)];
        const float hi = table[std::size_t(k + 1)];
        s = (lo + (hi - lo) * (p - float(k)) - 0.5f) * 2.0f;
      }
      columns_[std::size_t(i)] = (s + 1.0f) / 2.0f;
    }
  }
  setValue(disabled ? 0.0f : 1.0f);
  setDirty(true);
}

// ---- The additive views

void AdditiveSpectrumView::setShown(const CView* view, intptr_t blockNumber) {
  shown_ = nullptr;
  shownId_ = BlockId();
  MyVsti* synth = synthOf(view);
  if (!synth || blockNumber < 0 || blockNumber >= kNumBlocks) return;
  const BlockId id = BlockId::fromNumber(int32_t(blockNumber));
  if (auto* spectrum = dynamic_cast<AdditiveBlock*>(synth->getEditPatch().getBlock(id))) {
    shown_ = spectrum;
    shownId_ = id;
  }
}

bool AdditiveSpectrumView::dropIntoSpectrum(const CView* view, void** items, long count, long type) {
  if (type != 0 || count < 1 || !items || !items[0] || !shown_) return false;
  MyVsti* synth = synthOf(view);
  if (!synth) return false;
  const std::string name = static_cast<const char*>(items[0]);
  std::string ending = name.size() >= 3 ? name.substr(name.size() - 3) : std::string();
  for (char& c : ending) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ending == "wav") return synth->analyseWavFile(name.c_str(), *shown_);
  if (ending == "add") return synth->loadAdditiveFile(name.c_str(), *shown_);
  showMessageBox("Error", "unrecognized file type", BoxKind::Plain);
  return false;
}

AdditiveWaveformEditor::AdditiveWaveformEditor(CControlListener* listener, long tag)
    : WaveformDisplay(listener, tag) {}

AdditiveWaveformEditor::~AdditiveWaveformEditor() = default;

void AdditiveWaveformEditor::selectBlock(intptr_t blockNumber) {
  setShown(this, blockNumber);
  setDirty(true);
  render();
}

void AdditiveWaveformEditor::render() {
  AdditiveBlock* spectrum = shownSpectrum();
  if (!spectrum || columns_.empty()) return;
  AdditiveBlock copy("", "");
  {
    auto lock = lockEditPatch(this);
    for (int h = 0; h < AdditiveBlock::kHarmonics; ++h) {
      copy.setAmplitude(h, spectrum->getAmplitudes()[h]);
      copy.setPhase(h, spectrum->getPhases()[h]);
    }
  }
  // The partials' rotation runs away once a harmonic takes fewer than about 6 points a period,
  // which a view a few hundred pixels wide would ask of the upper harmonics: the cycle is
  // rendered at a whole multiple of the columns, fine enough for all 64, sampled once per column
  // and peak-normalised over the columns, as a rendering at the columns' count would be.
  const int n = int(columns_.size());
  const int m = (kFineCycle + n - 1) / n;
  std::vector<float> fine(std::size_t(n) * std::size_t(m));
  copy.renderCycle(fine.data(), int(fine.size()), AdditiveBlock::kHarmonics);
  for (int i = 0; i < n; ++i) columns_[std::size_t(i)] = fine[std::size_t(i) * std::size_t(m)];
  normalizePeak(columns_.data(), columns_.data(), n);
  for (float& v : columns_) v = (v + 1.0f) / 2.0f;
  setDirty(true);
}

bool AdditiveWaveformEditor::onDrop(void** items, long count, long type, CPoint&) {
  // The spectrum announces itself, but this view may not be bound to its block: draw it anew.
  if (dropIntoSpectrum(this, items, count, type)) render();
  return true;
}

long AdditiveWaveformEditor::onControlMessage(CView* sender, const ControlMessage& message) {
  WaveformDisplay::onControlMessage(sender, message);
  if (message.code == kMsgSelectIndex)
    selectBlock(message.second);
  else if (message.code == kMsgDataChanged && getShownBlock().valid() &&
           message.first == getShownBlock().number())
    render();
  return 0;
}

}  // namespace morvo
