#pragma once
// The harness for editor and view tests:
// - SkinFixture builds an install folder with a skin ("skin.ini", "skin.dat", BMP bitmaps) and
//   points the settings value "path" at it;
// - EditorFixture makes a headless synthesizer whose editor is the real MyVstiEditor and opens
//   it, with no window (input fed through the frame) or, under Xvfb, in a top-level window;
// - PointerScript plays pointer states into the frame's mouse loops, one per event pump;
// - the stand-in views (TestControl, TestTabs, TestLabel, TestCurveView, ...) record what the
//   editor sends them, for tests that need a view class before the real one exists.
// Golden images: EXPECT_TRUE(fixture.matchesGolden("name")) compares the frame's back buffer
// with tests/editor/golden/name.png (MORVO_UPDATE_GOLDEN=1 writes it).
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/MyVsti.h"
#include "editor/EditorTags.h"
#include "editor/MyVstiEditor.h"
#include "editor/SkinControl.h"
#include "editor/SkinSettings.h"
#include "editor/ViewFactory.h"
#include "editor/ViewInterfaces.h"
#include "platform/gui/CControls.h"
#include "platform/gui/CFrame.h"
#include "platform/os/MessageBox.h"
#include "platform/os/RegistryConfig.h"
#include "tests/gui/BmpTestData.h"
#include "tests/gui/GoldenImage.h"
#include "tests/support/TestSupport.h"

namespace morvo::test {

// ---- Bitmaps

// A 24-bit BMP whose pixel (x, y) (y = 0 at the top) is pixel(x, y).
inline std::vector<uint8_t> makeBmp24(int width, int height, const std::function<CColor(int, int)>& pixel) {
  BmpSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bpp = 24;
  const int stride = (width * 3 + 3) & ~3;
  spec.pixelData.assign(std::size_t(stride) * std::size_t(height), 0);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = spec.pixelData.data() + std::size_t(height - 1 - y) * std::size_t(stride);
    for (int x = 0; x < width; ++x) {
      const CColor c = pixel(x, y);
      row[x * 3] = c.blue;
      row[x * 3 + 1] = c.green;
      row[x * 3 + 2] = c.red;
    }
  }
  return makeBmp(spec);
}

inline std::vector<uint8_t> solidBmp(int width, int height, CColor colour) {
  return makeBmp24(width, height, [colour](int, int) { return colour; });
}

// ---- Skins

// Command tags that no command uses: a view bound to kSpareTag + k (k = 0..14) is only a view,
// with nothing in the editor acting on it.
inline constexpr int32_t kSpareTag = kTagLastOscWaveform + 1;
static_assert(kSpareTag + 14 < kTagMidiOut);

// An install folder with a skin. Lines are collected, then written by write() (or by the
// EditorFixture that takes the skin).
class SkinFixture {
 public:
  explicit SkinFixture(const std::string& name = "skin") : folder_(makeTempDir(name)) {
    std::filesystem::create_directories(folder_ / "skin");
  }

  SkinFixture& ini(const std::string& line) {
    ini_ += line + "\n";
    return *this;
  }
  SkinFixture& layout(const std::string& line) {
    layout_ += line + "\n";
    return *this;
  }
  // The layout file's bytes exactly as given (no line end added).
  SkinFixture& rawLayout(const std::string& bytes) {
    layout_ += bytes;
    return *this;
  }
  SkinFixture& bitmap(const std::string& file, const std::vector<uint8_t>& bytes) {
    writeFile(folder_ / "skin" / file, bytes);
    return *this;
  }
  // Leaves out "skin.ini" or "skin.dat" on write().
  SkinFixture& withoutIni() {
    writeIni_ = false;
    return *this;
  }
  SkinFixture& withoutLayout() {
    writeLayout_ = false;
    return *this;
  }

  // Writes the files and makes the settings' "path" name this folder (fresh settings).
  void write() const {
    if (writeIni_) writeFile(folder_ / "skin" / "skin.ini", ini_);
    if (writeLayout_) writeFile(folder_ / "skin" / "skin.dat", layout_);
    std::filesystem::remove_all(RegistryConfig::settingsFolder());
    RegistryConfig config;
    config.openDefault();
    config.setString("path", folder_.string() + "/");
  }

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::string ini_;
  std::string layout_;
  bool writeIni_ = true;
  bool writeLayout_ = true;
};

// ---- Host

// A host that answers its version and records the calls that tell it of changes: edits,
// automation, display updates, window sizes.
struct HostLog {
  std::vector<std::pair<int32_t, int32_t>> calls;  // opcode, index
  int count(int32_t opcode) const {
    int n = 0;
    for (const auto& c : calls) n += c.first == opcode;
    return n;
  }
};

inline HostLog& hostLog() {
  static HostLog log;
  return log;
}

inline intptr_t recordingHost(AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float) {
  if (opcode == vst::audioMasterVersion) return 2400;
  if (opcode == vst::audioMasterBeginEdit || opcode == vst::audioMasterEndEdit ||
      opcode == vst::audioMasterSizeWindow || opcode == vst::audioMasterAutomate ||
      opcode == vst::audioMasterUpdateDisplay)
    hostLog().calls.emplace_back(opcode, index);
  return opcode == vst::audioMasterSizeWindow ? 1 : 0;
}

// ---- Pointer

// Pointer states the frame's mouse loops read, one per event pump: a loop that polls the
// buttons sees the next state after each pass. When the script runs out the pointer stays
// where it is with no button held.
class PointerScript {
 public:
  explicit PointerScript(CFrame& frame) : frame_(frame) {
    frame_.setPumpHook([this] {
      if (states_.empty()) return;
      frame_.setPointerState(states_.front().first, states_.front().second);
      last_ = states_.front().first;
      states_.pop_front();
    });
  }
  ~PointerScript() { frame_.setPumpHook(nullptr); }
  PointerScript(const PointerScript&) = delete;
  PointerScript& operator=(const PointerScript&) = delete;

  // Presses at `where` (frame coordinates) and releases there.
  void click(const CPoint& where, int buttons = kLButton) {
    states_.clear();
    states_.emplace_back(where, 0);
    press(where, buttons);
  }
  // Presses at `from`, moves to `to` in `steps` even steps with the buttons held, releases.
  void drag(const CPoint& from, const CPoint& to, int steps = 4, int buttons = kLButton) {
    states_.clear();
    for (int i = 1; i <= steps; ++i)
      states_.emplace_back(CPoint(from.h + (to.h - from.h) * i / steps, from.v + (to.v - from.v) * i / steps),
                           buttons);
    states_.emplace_back(to, 0);
    press(from, buttons);
  }
  void wheel(const CPoint& where, float distance, int modifiers = 0) {
    frame_.handleWheel(where, distance, modifiers);
  }
  // States left over after the last gesture (a loop that ended early leaves some).
  std::size_t pending() const { return states_.size(); }

 private:
  void press(const CPoint& where, int buttons) {
    frame_.setPointerState(where, buttons);
    frame_.handleMouseDown(where, buttons);
    frame_.setPointerState(states_.empty() ? last_ : states_.back().first, 0);
    states_.clear();
  }

  CFrame& frame_;
  std::deque<std::pair<CPoint, int>> states_;
  CPoint last_;
};

inline void registerStandInViews();

// ---- Editor

// A headless synthesizer with the real editor, opened on a skin. Without a window the frame
// has no display and all input goes through it; with one (Xvfb) it is a top-level window.
// The stand-in views are registered, so a skin may name them.
class EditorFixture {
 public:
  struct Options {
    bool window = false;
    bool open = true;
  };

  explicit EditorFixture(const SkinFixture& skin) : EditorFixture(skin, Options{}) {}
  EditorFixture(const SkinFixture& skin, Options options) : options_(options) {
    registerStandInViews();
    skin.write();
    // A section left by an earlier test's skin would still answer look-ups.
    if (SkinSettings::liveEditors() == 0) skinSections().clear();
    hostLog().calls.clear();
    MyVsti::setEditorFactory(makeMyVstiEditor);
    synth_ = std::make_unique<MyVsti>(recordingHost);
    MyVsti::setEditorFactory(nullptr);
    // A fixture's install folder has no database and no bank: those messages are not the test's.
    boxes.clear();
    if (options_.open) open();
  }
  ~EditorFixture() {
    if (editor()) editor()->close();
    synth_.reset();
  }
  EditorFixture(const EditorFixture&) = delete;
  EditorFixture& operator=(const EditorFixture&) = delete;

  bool open() {
    void* parent = options_.window ? reinterpret_cast<void*>(kDesktopWindow) : nullptr;
    return editor() && editor()->open(parent);
  }
  void close() {
    if (editor()) editor()->close();
  }

  MyVsti& synth() { return *synth_; }
  MyVstiEditor* editor() const { return dynamic_cast<MyVstiEditor*>(synth_->getEditor()); }
  CFrame* frame() const { return editor() ? editor()->getFrame() : nullptr; }
  // The host's idle: applies what other threads recorded and redraws what is dirty.
  void idle(int times = 1) {
    for (int i = 0; i < times; ++i)
      if (editor()) editor()->idle();
  }
  cairo_surface_t* surface() const { return frame()->getBackBufferContext()->getSurface(); }
  ::testing::AssertionResult matchesGolden(const std::string& name, int tolerance = 0) {
    idle();
    return test::matchesGolden(surface(), "editor", name, tolerance);
  }
  // Writes the frame as a PNG, to look at.
  bool snapshot(const std::filesystem::path& png) {
    idle();
    return frame()->writePng(png);
  }

  // Message boxes are recorded, not shown (those of the synthesizer's construction dropped).
  RecordingMessageBox boxes;

 private:
  ScopedMessageBoxBackend boxScope_{boxes};
  Options options_;
  std::unique_ptr<MyVsti> synth_;
};

// ---- Stand-in views

// A control that sizes itself from its section ("width", "height", "x", "y"), paints itself in
// its "color" and records every control message and value it gets.
class TestControl : public SkinControl {
 public:
  TestControl(CControlListener* listener, long tag) : SkinControl(listener, tag) {}

  struct Message {
    int code;
    intptr_t first;
    intptr_t second;
  };
  std::vector<Message> messages;
  std::string section;
  CColor colour{200, 200, 200, 0};

  int count(int code) const {
    int n = 0;
    for (const auto& m : messages) n += m.code == code;
    return n;
  }
  void drawContent(const CRect& r) override {
    if (offscreen) {
      offscreen->setFillColor(getValue() != 0.0f ? colour : CColor{60, 60, 60, 0});
      offscreen->fillRect(r);
    }
  }
  long onControlMessage(CView*, const ControlMessage& m) override {
    messages.push_back({m.code, m.first, m.code == kMsgApplySkin ? 0 : m.second});
    if (m.code == kMsgApplySkin) {
      if (SkinLookup* skin = skinLookupOf(m)) {
        section = m.instanceName();
        skin->getColor(section, "color", colour);
        applySkinOffset(this, *skin, section,
                        CRect(0, 0, skin->getInt(section, "width"), skin->getInt(section, "height")));
      }
    }
    return 0;
  }
  // A momentary button: value 1 while the left button is held (the pointer polled as the kit's
  // loops do), 0 on release, each reported. Records where it was pressed.
  std::vector<CPoint> presses;
  void mouse(CDrawContext* context, CPoint& where) override {
    presses.push_back(where);
    if (!(context->getMouseButtons() & kLButton)) return;
    userSets(1.0f);
    while (context->getMouseButtons() & kLButton) idleInMouseLoop(getFrame());
    userSets(0.0f);
  }
  // Keys reach a control that has the frame's focus; it takes every key.
  std::vector<int> keys;
  long onKeyDown(VstKeyCode& key) override {
    keys.push_back(key.virt);
    return 1;
  }
  // Presses like a button: value 1, then value 0, each reported.
  void press() {
    setValue(1.0f);
    report(nullptr);
    setValue(0.0f);
    report(nullptr);
  }
  // Reports a value as a control does when the user sets it.
  void userSets(float v) {
    setValue(v);
    report(nullptr);
  }
};

// The last stand-in control bound to `tag`: the watcher a skin places after the view it watches,
// which hears what that view announces. None when there is none.
// `Fixture`: EditorFixture or FakeEditor.
template <class Fixture>
TestControl* watcherOf(Fixture& f, int32_t tag) {
  TestControl* watcher = nullptr;
  for (CView* v : f.editor()->controlsBoundTo(tag))
    if (auto* w = dynamic_cast<TestControl*>(v)) watcher = w;
  return watcher;
}

class TestTabs : public TestControl, public ITabsView {
 public:
  using TestControl::TestControl;
  int selected = 0;
  std::vector<bool> leds = std::vector<bool>(12, false);
  void selectTab(int tab) override {
    selected = tab;
    setDirty(true);
  }
  int getSelectedTab() const override { return selected; }
  void setLed(int tab, bool on) override {
    if (tab >= 0 && tab < int(leds.size())) leds[std::size_t(tab)] = on;
    setDirty(true);
  }
  // The user clicks tab `tab`.
  void click(int tab) {
    selected = tab;
    report(nullptr);
  }
};

class TestLabel : public TestControl, public ILabelView {
 public:
  using TestControl::TestControl;
  std::string label;
  void setLabel(const char* text) override { label = text ? text : ""; }
};

class TestCurveView : public TestControl, public ICurveViewState {
 public:
  using TestControl::TestControl;
  float zoom = 1.0f;
  float offset = 0.0f;
  int curve = 0;
  int curves = 4;
  float getZoom() const override { return zoom; }
  float getOffset() const override { return offset; }
  int getSelectedCurve() const override { return curve; }
  void setZoom(float z) override { zoom = std::clamp(z, 0.001f, 100.0f); }
  void setOffset(float o) override { offset = std::clamp(o, 0.0f, 1.0f); }
  void selectCurve(int c) override {
    if (c < curves) curve = c;
  }
};

class TestPopupValue : public TestControl, public IRestorableView, public IFixedPitchView {
 public:
  using TestControl::TestControl;
  int restores = 0;
  std::vector<float> fixedEnabled;
  void restore() override { ++restores; }
  void setFixedEnabled(float value) override { fixedEnabled.push_back(value); }
};

class TestAdditiveView : public TestControl, public IAdditiveView {
 public:
  using TestControl::TestControl;
  BlockId shown;
  BlockId getShownBlock() const override { return shown; }
};

// Registers the stand-ins under their own class names ("TestControl", "TestTabs", ...).
inline void registerStandInViews() {
  ViewFactory& f = ViewFactory::instance();
  f.add<TestControl>("TestControl");
  f.add<TestTabs>("TestTabs");
  f.add<TestLabel>("TestLabel");
  f.add<TestCurveView>("TestCurveView");
  f.add<TestPopupValue>("TestPopupValue");
  f.add<TestAdditiveView>("TestAdditiveView");
}

}  // namespace morvo::test
