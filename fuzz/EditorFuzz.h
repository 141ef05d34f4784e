#pragma once
// Shared by the editor's fuzz targets: the fixture bitmaps a fuzzed skin may name, the factory
// skin when the fuzz script hands one over, and the hands that work a headless view the way a
// person and the editor would (messages, drawing, clicks, drags, wheel, keys, drops).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "editor/ControlMessage.h"
#include "editor/MyVstiEditor.h"
#include "editor/SkinControl.h"
#include "fuzz/FuzzSupport.h"
#include "patch/BlockTable.h"
#include "platform/gui/CFrame.h"
#include "tests/gui/BmpTestData.h"

namespace morvo::fuzz {

// The bytes left of an input, read from the front; zeros once they run out.
class InputBytes {
 public:
  InputBytes(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int below(int n) { return n > 0 ? int((uint32_t(byte()) << 8 | byte()) % uint32_t(n)) : 0; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

inline void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

inline std::vector<uint8_t> bmp24(int width, int height, const std::function<uint32_t(int, int)>& rgb) {
  test::BmpSpec spec;
  spec.width = width;
  spec.height = height;
  const int stride = (width * 3 + 3) & ~3;
  spec.pixelData.assign(std::size_t(stride) * std::size_t(height), 0);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = spec.pixelData.data() + std::size_t(height - 1 - y) * std::size_t(stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t c = rgb(x, y);
      row[x * 3] = uint8_t(c);
      row[x * 3 + 1] = uint8_t(c >> 8);
      row[x * 3 + 2] = uint8_t(c >> 16);
    }
  }
  return test::makeBmp(spec);
}

inline void writeFixtureBitmaps(const std::filesystem::path& skin) {
  std::filesystem::create_directories(skin);
  writeBytes(skin / "face.bmp",
             bmp24(48, 96, [](int x, int y) { return uint32_t(x * 5 << 16 | y * 2 << 8 | 90); }));
  writeBytes(skin / "tiny.bmp", bmp24(1, 1, [](int, int) { return 0x808080u; }));
  // A knob filmstrip of 32 frames of 24 by 24.
  writeBytes(skin / "strip.bmp",
             bmp24(24, 768, [](int x, int y) { return uint32_t((y / 24) * 8 << 8 | x); }));
  // A font of 96 glyphs 5 pixels wide: the marker row on top, the glyphs' ink below.
  writeBytes(skin / "font.bmp", bmp24(480, 10, [](int x, int y) {
               if (y == 0) return x % 5 == 0 ? 0xFF00FFu : 0x000000u;
               return (x + y) % 3 ? 0xFFFFFFu : 0x202020u;
             }));
  writeBytes(skin / "wide.bmp", bmp24(1500, 2, [](int x, int) { return uint32_t(x & 0xFF); }));
}

// The factory skin the fuzz script made (MORVO_FUZZ_SKIN names its folder), copied into
// `skin`; false when there is none.
inline bool copyFactorySkin(const std::filesystem::path& skin) {
  const char* from = std::getenv("MORVO_FUZZ_SKIN");
  if (!from || !*from || !std::filesystem::is_directory(from)) return false;
  std::filesystem::create_directories(skin);
  std::filesystem::copy(
      from, skin,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  return true;
}

// Files a drop may carry: written once with the synthesizer's own writers.
inline const std::vector<std::string>& dropFiles() {
  static const std::vector<std::string> files = [] {
    const std::filesystem::path root = Sandbox::get().root();
    MyVsti& s = synth();
    const std::string fxp = (root / "drop.fxp").string();
    s.writePatchFile(fxp.c_str());
    const std::string text = (root / "drop.txt").string();
    writeBytes(text, {'n', 'o', 't', 'e'});
    return std::vector<std::string>{fxp, text, (root / "gone.WAV").string(), (root / "x").string()};
  }();
  return files;
}

// Mouse loops of a headless frame poll the pointer state the pump hook sets: the gesture moves
// the pointer along `path` one point a pump, then lets go of every button.
class Gesture {
 public:
  Gesture(CFrame& frame, std::vector<CPoint> path) : frame_(frame), path_(std::move(path)) {
    frame_.setPumpHook([this] {
      if (step_ < path_.size()) {
        frame_.setPointerState(path_[step_++], buttons_);
      } else {
        frame_.setPointerState(path_.empty() ? CPoint() : path_.back(), 0);
      }
    });
  }
  ~Gesture() { frame_.setPumpHook(nullptr); }
  Gesture(const Gesture&) = delete;
  Gesture& operator=(const Gesture&) = delete;

  void press(const CPoint& where, int buttons) {
    buttons_ = buttons;
    frame_.setPointerState(where, buttons);
    frame_.handleMouseDown(where, buttons);
    frame_.setPointerState(path_.empty() ? where : path_.back(), 0);
  }

 private:
  CFrame& frame_;
  std::vector<CPoint> path_;
  std::size_t step_ = 0;
  int buttons_ = 0;
};

// The messages the editor sends a bound view, in the forms its senders use: data changed for
// any block, refresh, a page's selection (a user control or an additive block) and the close
// of a popup page it owned.
inline void sendEditorMessages(CView* view, InputBytes& in) {
  sendControlMessage(view, ControlMessage{kMsgDataChanged, in.below(kNumBlocks), 0});
  sendRefresh(view);
  const intptr_t selection =
      in.byte() & 1 ? in.below(6) : (block("ADDITIVE_SETTINGS1") + in.below(6)).number();
  sendControlMessage(view, ControlMessage{kMsgSelectIndex, 0, selection});
  sendControlMessage(view, ControlMessage{kMsgPopupClosed, in.byte() & 1, 0});
}

// A person at the view: a click, right-click or drag with modifiers, the wheel, keys, a drop.
// `where` is a point of the view in frame coordinates.
inline void workView(MyVstiEditor& editor, CView* view, InputBytes& in) {
  CFrame* frame = editor.getFrame();
  if (!frame || !view) return;
  const CRect& r = view->getViewSize();
  const CPoint corner = toFrameCoordinates(view->getParentView(), CPoint(r.left, r.top));
  auto inside = [&] {
    return CPoint(corner.h + in.below(std::max(1, r.width() + 4)) - 2,
                  corner.v + in.below(std::max(1, r.height() + 4)) - 2);
  };
  static constexpr int kButtons[] = {kLButton,
                                     kRButton,
                                     kMButton,
                                     kLButton | kShift,
                                     kLButton | kControl,
                                     kLButton | kAlt,
                                     kLButton | kControl | kAlt,
                                     kRButton | kShift};
  for (int gesture = 0, n = 1 + in.below(3); gesture < n; ++gesture) {
    const CPoint from = inside();
    std::vector<CPoint> path;
    for (int i = 0, steps = in.below(6); i < steps; ++i) path.push_back(inside());
    Gesture g(*frame, path);
    g.press(from, kButtons[in.below(int(std::size(kButtons)))]);
    editor.idle();
    // A click may have opened an edit box or a popup page: a key or a click elsewhere ends it.
    if (in.byte() & 1) {
      VstKeyCode key{};
      key.virt = (in.byte() & 1) ? kVirtKeyReturn : kVirtKeyEscape;
      frame->handleKeyDown(key);
    }
    editor.closePopupPage(in.byte() & 1);
  }
  frame->handleWheel(inside(), float(in.below(7) - 3), in.byte() & 1 ? kShift : 0);
  frame->setFocusView(view);
  static constexpr uint8_t kKeys[] = {kVirtKeyLeft, kVirtKeyUp,     kVirtKeyRight,  kVirtKeyDown,
                                      kVirtKeyBack, kVirtKeyReturn, kVirtKeyEscape, kVirtKeyDelete};
  for (int i = 0, n = in.below(4); i < n; ++i) {
    VstKeyCode key{};
    if (in.byte() & 1)
      key.virt = kKeys[in.below(int(std::size(kKeys)))];
    else
      key.character = int32_t(32 + in.below(95));
    frame->handleKeyDown(key);
    frame->handleKeyUp(key);
  }
  if (in.byte() & 1) {
    const auto& files = dropFiles();
    frame->handleFileDrop({files[std::size_t(in.below(int(files.size())))]}, inside());
  }
  editor.closePopupPage(0);
  frame->setModalView(nullptr);
  frame->setFocusView(nullptr);
  editor.idle();
}

}  // namespace morvo::fuzz

// Fontconfig keeps its caches until the process ends (cairo's text drawing loads them); those
// are not leaks of ours. Each target is one translation unit, so this is defined once.
extern "C" __attribute__((visibility("default"), used)) inline const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
