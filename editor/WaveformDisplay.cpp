/*
 * Draws one cycle of a waveform as a line over a grid, with one level per view column in columns_
 * from 0 to 1 (0.5 is silence), and toggles an on/off value on left clicks. WaveformDisplay sizes
 * columns_ to the view's width when the skin is applied, then draws it. OscWaveformDisplayer fills
 * the columns from the engine's oscillator preview, passed through the waveshaper curve when that
 * is enabled, and writes its on/off state into the shape block. AdditiveWaveformEditor renders the
 * chosen additive spectrum, and AdditiveSpectrumView loads dropped .wav or .add files into that
 * spectrum.
 */
#include "editor/WaveformDisplay.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>

#include "editor/EditorModel.h"
#include "editor/EditorTags.h"
#include "patch/BlockTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/BreakpointCurve.h"
#include "patch/blocks/StringBlock.h"
#include "platform/os/MessageBox.h"

namespace morvo {

namespace {

// Limits the oscillator index derived from the tag to 0..5.
constexpr int kOscillators = 6;
// The note whose zone an oscillator display shows.
constexpr int kShownNote = 48;
// The fewest points a spectrum's cycle is rendered at: 32 a period of the 64th harmonic.
constexpr int kFineCycle = 2048;

}  // namespace

// ---- WaveformDisplay

WaveformDisplay::WaveformDisplay(CControlListener* listener, long tag) : GridDisplay(listener, tag) {}

WaveformDisplay::~WaveformDisplay() = default;

long WaveformDisplay::onControlMessage(CView* sender, const ControlMessage& message) {
  GridDisplay::onControlMessage(sender, message);
  // Columns are resized and zeroed only when the skin is applied with a lookup. A negative width
  // gives no columns, and every render then does nothing.
  if (message.code == kMsgApplySkin && skinLookupOf(message))
    columns_.assign(std::size_t(std::max(size_.width(), 0)), 0.0f);
  return 0;
}

void WaveformDisplay::drawContent(const CRect&) {
  if (!offscreen || !hasGeometry()) return;
  drawGrid();
  // Exactly 1 draws in the curve colour. Any other value, such as 0 after a toggle, draws in the
  // disabled colour.
  const CColor& colour = getValue() == 1.0f ? curveColor : curveDisabledColor;
  const int n = int(columns_.size());
  // Segment i joins column i to column i+1 at times i/n and (i+1)/n, so the line ends at (n-1)/n.
  // For example, n = 200 gives 199 segments.
  for (int i = 0; i + 1 < n; ++i) {
    const float x0 = float(timeToX(float(i) / float(n)));
    const float x1 = float(timeToX(float(i + 1) / float(n)));
    drawLine(this, x0, float(levelToY(columns_[std::size_t(i)])), x1,
             float(levelToY(columns_[std::size_t(i + 1)])), colour, 0.0f);
  }
}

// Returns false only when there is no context or the mouse is disabled. A click with other buttons
// returns true without toggling.
bool WaveformDisplay::toggleOnClick(CDrawContext* context) {
  if (!context || !getMouseEnabled()) return false;
  // This is an exact match: the left button combined with any other flag in the mask does not
  // toggle.
  if (context->getMouseButtons() == kLButton) {
    setValue(1.0f - getValue());
    draw(context);
    report(context);
  }
  return true;
}

void WaveformDisplay::mouse(CDrawContext* context, CPoint&) { toggleOnClick(context); }

// ---- OscWaveformDisplayer

OscWaveformDisplayer::OscWaveformDisplayer(CControlListener* listener, long tag)
    : WaveformDisplay(listener, tag) {}

OscWaveformDisplayer::~OscWaveformDisplayer() = default;

// For example, a tag at kTagFirstOscWaveform + 2 gives oscillator 2. Tags outside the six give -1,
// and render then does nothing.
int OscWaveformDisplayer::oscillator() const {
  const long i = getTag() - kTagFirstOscWaveform;
  return i >= 0 && i < kOscillators ? int(i) : -1;
}

void OscWaveformDisplayer::mouse(CDrawContext* context, CPoint&) {
  if (!toggleOnClick(context) || !shape_.valid()) return;
  // The synthesizer rebuilds or drops the oscillator; its announcement renders this view again.
  const bool disabled = getValue() == 0.0f;
  if (EditorBlocks* blocks = getBlocks(this))
    blocks->edit<ShapeIdBlock>(shape_, [disabled](ShapeIdBlock& shape) { shape.setDisabled(disabled); });
}

long OscWaveformDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  WaveformDisplay::onControlMessage(sender, message);
  if (message.code == kMsgBindBlock) {
    // The first bound block becomes the shape block and every later one the shaper curve, so the
    // layout must bind them in that order.
    if (!shapeBound_) {
      shapeBound_ = true;
      shape_ = boundBlockOf<ShapeIdBlock>(this, message);
    } else {
      shaper_ = boundBlockOf<BreakpointCurve>(this, message);
    }
    setDirty(true);
  } else if (message.code == kMsgDataChanged) {
    render();
  }
  return 0;
}

void OscWaveformDisplayer::render() {
  const int osc = oscillator();
  EditorWaves* waves = getWaves(this);
  EditorBlocks* blocks = getBlocks(this);
  const int n = int(columns_.size());
  if (osc < 0 || !waves || !blocks || n == 0) return;
  // Copies of what the engine plays and of the blocks, each made under the engine lock.
  const OscillatorPreview wave = waves->previewOscillator(osc, kShownNote, n);
  const auto* shaper = blocks->read<BreakpointCurve>(shaper_);
  const std::vector<float>& table = wave.shaperTable;
  // The shaper applies only when its block is enabled and the preview holds at least two table
  // entries to interpolate between.
  const bool shaped = shaper && shaper->getEnabled() != 0 && table.size() >= 2;
  const auto* shape = blocks->read<ShapeIdBlock>(shape_);
  const bool disabled = shape && shape->isDisabled();
  // With no zones the line lies flat at 0.5, the middle of the view.
  if (!wave.hasZones) {
    std::fill(columns_.begin(), columns_.end(), 0.5f);
  } else if (wave.sampled && int(wave.samples.size()) == n) {
    // The value `last` keeps k+1 inside the table.
    const int last = int(table.size()) - 2;
    for (int i = 0; i < n; ++i) {
      float s = wave.samples[std::size_t(i)];
      if (shaped) {
        // The sample range -1..1 maps to 0..255. For example, s = 0 gives p = 127.5 and k = 127,
        // and the result is the midpoint of entries 127 and 128.
        const float p = (s + 1.0f) * 127.5f;
        const int k = std::clamp(int(std::floor(p)), 0, last);
        const float lo = table[std::size_t(k)];
        const float hi = table[std::size_t(k + 1)];
        // Table values are read as 0..1 and mapped back to -1..1, so 0.75 becomes 0.5.
        s = (lo + (hi - lo) * (p - float(k)) - 0.5f) * 2.0f;
      }
      columns_[std::size_t(i)] = (s + 1.0f) / 2.0f;
    }
  }
  // The value follows the shape block, not the last click. A missing shape block counts as
  // enabled.
  setValue(disabled ? 0.0f : 1.0f);
  setDirty(true);
}

// ---- The additive views

void AdditiveSpectrumView::setShown(const CView* view, intptr_t blockNumber) {
  // The shown block is cleared first, so a bad number or a non-additive block leaves nothing
  // shown.
  shownId_ = BlockId();
  if (!getBlocks(view) || blockNumber < 0 || blockNumber >= kNumBlocks) return;
  const BlockId id = BlockId::fromNumber(int32_t(blockNumber));
  if (blockEntry(id).kind == BlockKind::Additive) shownId_ = id;
}

bool AdditiveSpectrumView::dropIntoSpectrum(const CView* view, void** items, long count, long type) {
  // Only type 0 drops with a first item are accepted. That item is read as a file name, and any
  // further items are ignored.
  if (type != 0 || count < 1 || !items || !items[0] || !shownId_.valid()) return false;
  EditorFiles* files = getFiles(view);
  if (!files) return false;
  const std::string name = static_cast<const char*>(items[0]);
  // The last three characters, lower-cased, pick the loader: "Pad.WAV" gives "wav". A name under
  // three characters gives an empty ending and the error box.
  std::string ending = name.size() >= 3 ? name.substr(name.size() - 3) : std::string();
  for (char& c : ending) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ending == "wav") return files->analyseWavFile(name.c_str(), shownId_);
  if (ending == "add") return files->loadAdditiveFile(name.c_str(), shownId_);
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
  EditorBlocks* blocks = getBlocks(this);
  const auto* spectrum = blocks && !columns_.empty() ? blocks->read<AdditiveBlock>(getShownBlock()) : nullptr;
  if (!spectrum) return;
  // The spectrum's amplitudes and phases are copied into a separate local block, and rendering
  // uses that copy.
  AdditiveBlock copy("", "");
  for (int h = 0; h < AdditiveBlock::kHarmonics; ++h) {
    copy.setAmplitude(h, spectrum->getAmplitudes()[h]);
    copy.setPhase(h, spectrum->getPhases()[h]);
  }
  // The partials' rotation runs away once a harmonic takes fewer than about 6 points a period,
  // which a view a few hundred pixels wide would ask of the upper harmonics: the cycle is
  // rendered at a whole multiple of the columns, fine enough for all 64, sampled once per column
  // and peak-normalised over the columns, as a rendering at the columns' count would be.
  const int n = int(columns_.size());
  // m is the ceiling of 2048/n. For example, n = 300 gives m = 7, so 2100 points are rendered and
  // every 7th point is kept.
  const int m = (kFineCycle + n - 1) / n;
  std::vector<float> fine(std::size_t(n) * std::size_t(m));
  copy.renderCycle(fine.data(), int(fine.size()), AdditiveBlock::kHarmonics);
  for (int i = 0; i < n; ++i) columns_[std::size_t(i)] = fine[std::size_t(i) * std::size_t(m)];
  // Normalisation runs in place on the kept samples, and the next line maps -1..1 to 0..1.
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
  // The message's second value is taken as the block number to show.
  if (message.code == kMsgSelectIndex)
    selectBlock(message.second);
  else if (message.code == kMsgDataChanged && getShownBlock().valid() &&
           message.first == getShownBlock().number())
    render();
  return 0;
}

}  // namespace morvo
