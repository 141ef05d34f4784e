#include "platform/gui/DrawnMessageBox.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/CFrame.h"
#include "platform/os/MessageBox.h"

namespace morvo {

namespace {

constexpr CColor kFace{224, 224, 224, 0};
constexpr CColor kInk{0, 0, 0, 0};
constexpr int kLineHeight = 16;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;
constexpr int kMaxBoxWidth = 900;
// The longest the box sleeps between looks at the program (other windows painted, a quit).
constexpr int kIdleWaitMs = 200;

std::vector<std::string> splitLines(const char* text) {
  std::vector<std::string> lines;
  std::string t = text ? text : "";
  std::size_t pos = 0;
  for (;;) {
    const std::size_t nl = t.find('\n', pos);
    std::string line = t.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return lines;
}

// Where a line of `line` may end at most `limit` bytes in: after a blank, else after a '/', else
// at a character boundary; at least one whole character.
std::size_t breakBefore(const std::string& line, std::size_t limit) {
  const std::size_t blank = line.rfind(' ', limit);
  if (blank != std::string::npos && blank > 0) return blank + 1;
  const std::size_t slash = line.rfind('/', limit - 1);
  if (slash != std::string::npos && slash > 0) return slash + 1;
  std::size_t at = limit;
  while (at > 0 && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) --at;
  if (at > 0) return at;
  at = 1;
  while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) ++at;
  return at;
}

enum class BoxIcon { kNone, kWarning, kQuestion };

class BoxText : public CView {
 public:
  BoxText(const CRect& r, std::vector<std::string> lines, BoxIcon icon)
      : CView(r), lines_(std::move(lines)), icon_(icon) {}
  void draw(CDrawContext* c) override {
    c->setFillColor(kFace);
    c->fillRect(size_);
    int left = size_.left + 12;
    const CRect mark(size_.left + 10, size_.top + 14, size_.left + 38, size_.top + 32);
    if (icon_ == BoxIcon::kWarning) {
      const CPoint sign[3] = {{size_.left + 24, size_.top + 8},
                              {size_.left + 10, size_.top + 32},
                              {size_.left + 38, size_.top + 32}};
      c->setFillColor(CColor{240, 200, 0, 0});
      c->fillPolygon(sign, 3);
      c->setFontColor(kInk);
      c->setFont(kNormalFontBig, 0, 1);
      c->drawString("!", mark);
    } else if (icon_ == BoxIcon::kQuestion) {
      c->setFillColor(CColor{48, 96, 192, 0});
      c->fillEllipse(CRect(size_.left + 10, size_.top + 6, size_.left + 38, size_.top + 34));
      c->setFontColor(kWhiteCColor);
      c->setFont(kNormalFontVeryBig, 0, 1);
      c->drawString("?", CRect(size_.left + 10, size_.top + 6, size_.left + 38, size_.top + 34));
    }
    if (icon_ != BoxIcon::kNone) left = size_.left + 50;
    c->setFont(kNormalFont);
    c->setFontColor(kInk);
    int y = size_.top + 12;
    for (const auto& line : lines_) {
      c->drawString(line.c_str(), CRect(left, y, size_.right - 12, y + kLineHeight), false, kLeftText);
      y += kLineHeight;
    }
    setDirty(false);
  }

 private:
  std::vector<std::string> lines_;
  BoxIcon icon_;
};

class BoxButton : public CView {
 public:
  BoxButton(const CRect& r, const char* label, BoxAnswer answer, bool isDefault,
            std::optional<BoxAnswer>& result)
      : CView(r), label_(label), answer_(answer), default_(isDefault), result_(result) {}
  void draw(CDrawContext* c) override {
    c->setFillColor(CColor{240, 240, 240, 0});
    c->fillRect(size_);
    c->setFrameColor(CColor{96, 96, 96, 0});
    c->drawRect(CRect(size_.left, size_.top, size_.right - 1, size_.bottom - 1));
    if (default_) {
      // The button Return presses.
      c->setFrameColor(kInk);
      c->drawRect(CRect(size_.left + 1, size_.top + 1, size_.right - 2, size_.bottom - 2));
    }
    c->setFont(kNormalFont);
    c->setFontColor(kInk);
    c->drawString(label_, size_, false, kCenterText);
    setDirty(false);
  }
  void mouse(CDrawContext* c, CPoint&) override {
    if (c->getMouseButtons() & kLButton) answer();
  }
  void answer() { result_ = answer_; }

 private:
  const char* label_;
  BoxAnswer answer_;
  bool default_;
  std::optional<BoxAnswer>& result_;
};

// Takes Return (the default button) and Escape (the last button) for the whole box.
class BoxKeys : public CView {
 public:
  BoxKeys(BoxButton* byDefault, BoxButton* last) : CView(CRect()), default_(byDefault), last_(last) {}
  long onKeyDown(VstKeyCode& k) override {
    if (k.virt == kVirtKeyReturn || k.virt == kVirtKeyEnter)
      default_->answer();
    else if (k.virt == kVirtKeyEscape)
      last_->answer();
    else
      return -1;
    return 1;
  }

 private:
  BoxButton* default_;
  BoxButton* last_;
};

}  // namespace

std::vector<std::string> wrapMessageLines(const std::string& text, int maxWidth,
                                          const std::function<int(const std::string&)>& width) {
  std::vector<std::string> wrapped;
  for (std::string rest : splitLines(text.c_str())) {
    while (width(rest) > maxWidth) {
      // The longest start that fits, then the break before it.
      std::size_t fits = 1;
      while (fits < rest.size() && width(rest.substr(0, fits + 1)) <= maxWidth) ++fits;
      std::size_t cut = breakBefore(rest, std::min(fits, rest.size() - 1));
      std::string line = rest.substr(0, cut);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      wrapped.push_back(line);
      rest.erase(0, cut);
    }
    wrapped.push_back(rest);
  }
  return wrapped;
}

CPoint placeMessageBox(const CPoint& screen, const CRect* owner, const CPoint& size) {
  CPoint at =
      owner ? CPoint(owner->left + (owner->width() - size.h) / 2, owner->top + (owner->height() - size.v) / 2)
            : CPoint((screen.h - size.h) / 2, (screen.v - size.v) / 3);
  // On the screen; a box larger than the screen keeps its title bar and left edge on it.
  at.h = std::max(0, std::min(at.h, screen.h - size.h));
  at.v = std::max(0, std::min(at.v, screen.v - size.v));
  return at;
}

BoxAnswer DrawnMessageBox::show(const char* caption, const char* text, BoxKind kind) {
  const BoxAnswer fallback = defaultAnswer(kind);
  const bool question = isQuestion(kind);
  const bool warning = !question && kind != BoxKind::Plain;
  const BoxIcon icon = question ? BoxIcon::kQuestion : warning ? BoxIcon::kWarning : BoxIcon::kNone;
  const int left = icon != BoxIcon::kNone ? 50 : 12;
  // Text right of the icon, with a margin on the right; longer lines are broken to fit.
  const int maxTextWidth = kMaxBoxWidth - left - 24;
  std::vector<std::string> lines = splitLines(text);
  int textWidth = 0;
  if (auto probe = COffscreenContext::create(nullptr, 1, 1)) {
    probe->setFont(kNormalFont);
    lines = wrapMessageLines(text ? text : "", maxTextWidth,
                             [&](const std::string& s) { return probe->getStringWidth(s.c_str()); });
    for (const auto& l : lines) textWidth = std::max(textWidth, probe->getStringWidth(l.c_str()));
  }
  const int width = std::clamp(left + textWidth + 24, 260, kMaxBoxWidth);
  const int textHeight = std::max(int(lines.size()) * kLineHeight + 24, icon != BoxIcon::kNone ? 44 : 0);
  const int height = std::min(textHeight + kButtonHeight + 20, 700);

  CFrame* frame = new CFrame(CRect(0, 0, width, height), kDesktopWindow, nullptr);
  if (!frame->hasWindow()) {
    // A desktop without an X display we can reach: the text still goes somewhere.
    frame->forget();
    ConsoleMessageBox console;
    return console.show(caption, text, kind);
  }
  std::optional<BoxAnswer> chosen;
  frame->addView(new BoxText(CRect(0, 0, width, height), lines, icon));
  struct ButtonSpec {
    const char* label;
    BoxAnswer answer;
  };
  std::vector<ButtonSpec> specs;
  if (question) {
    specs = {{"Yes", BoxAnswer::Yes}, {"No", BoxAnswer::No}};
    if (kind == BoxKind::QuestionCancel) specs.push_back({"Cancel", BoxAnswer::Cancel});
  } else {
    specs = {{"OK", BoxAnswer::Ok}};
  }
  const BoxAnswer byDefault = defaultButton(kind);
  const int buttons = int(specs.size());
  const int gap = 12;
  int x = (width - buttons * kButtonWidth - (buttons - 1) * gap) / 2;
  const int y = height - kButtonHeight - 10;
  BoxButton* defaultView = nullptr;
  BoxButton* last = nullptr;
  for (const ButtonSpec& spec : specs) {
    last = new BoxButton(CRect(x, y, x + kButtonWidth, y + kButtonHeight), spec.label, spec.answer,
                         spec.answer == byDefault, chosen);
    frame->addView(last);
    if (spec.answer == byDefault || !defaultView) defaultView = last;
    x += kButtonWidth + gap;
  }
  BoxKeys* keys = new BoxKeys(defaultView, last);
  frame->addView(keys);
  frame->setFocusView(keys);
  frame->setTitle(caption ? caption : "");
  // The window that asked: drawn now, so that nothing a menu or a dialog left over it stays
  // black while the box waits, and kept drawing meanwhile.
  CFrame* owner = CFrame::activeFrame();
  if (owner && (owner == frame || !owner->hasWindow())) owner = nullptr;
  CRect ownerRect;
  if (owner) {
    owner->remember();
    owner->redraw();
    const CPoint corner = owner->getScreenOrigin();
    ownerRect = CRect(corner.h, corner.v, corner.h + owner->getViewSize().width(),
                      corner.v + owner->getViewSize().height());
  }
  const CPoint at =
      placeMessageBox(frame->getScreenSize(), owner ? &ownerRect : nullptr, CPoint(width, height));
  frame->moveWindowTo(at.h, at.v);
  frame->showWindow();

  bool focused = false;
  while (!chosen) {
    if (hook_) hook_(*frame);
    frame->idle();
    if (chosen) break;
    // Return and Escape answer the box wherever the pointer is: no window manager, or one
    // that keeps the focus with the host, would leave the keys elsewhere. Taken once, so a
    // user who moves to another program keeps it there.
    if (!focused && frame->isViewable()) {
      frame->holdKeyboard(keys);
      focused = true;
    }
    if (owner && owner->hasWindow()) owner->idle(false);
    runModalWaitHook();
    if (!frame->hasWindow() || modalDialogsEnded()) {
      chosen = fallback;  // closed by the window manager, or the program is ending
      break;
    }
    // Asleep until a window has events; a box nobody answers costs next to nothing.
    std::vector<CFrame*> frames{frame};
    if (owner && owner->hasWindow()) frames.push_back(owner);
    CFrame::waitForEvents(frames, kIdleWaitMs);
  }
  frame->releaseKeyboard(keys);
  frame->forget();
  if (owner) owner->forget();
  return *chosen;
}

void installDrawnMessageBox() {
  static DrawnMessageBox box;
  setDrawnMessageBox(&box);
}

}  // namespace morvo
