/*
 * Exercises the stock controls on a frame created with flags 0. Clicks and keys go straight
 * through handleMouseDown and handleKeyDown, and the results are read from the back buffer.
 * Listener records each reported value, and the text of text edits. During a held mouse button,
 * the frame's pump hook plays the pointer's movement. FramePtr ends each frame with forget instead
 * of delete.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gui/CControls.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/CTextEdit.h"

namespace morvo {
namespace {

struct FrameDeleter {
  void operator()(CFrame* f) const { f->forget(); }
};
using FramePtr = std::unique_ptr<CFrame, FrameDeleter>;

// Collects every valueChanged call in order, so tests can check both how many reports there were
// and what they said.
class Listener : public CControlListener {
 public:
  std::vector<float> values;
  std::vector<std::string> texts;
  void valueChanged(CDrawContext*, CControl* c) override {
    values.push_back(c->getValue());
    if (auto* t = dynamic_cast<CTextEdit*>(c)) texts.push_back(t->getText());
  }
};

// Two stacked 2 by 2 images: red above, blue below; the key colour in the upper image's
// top-left pixel.
CBitmap* twoImages() {
  // Width 2, height 4: the first four pixels are the upper image and the last four the lower.
  BmpImage img{2, 4, {0xFF00FF, 0xFF0000, 0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF}};
  return new CBitmap(img);
}

TEST(StockControls, KickButtonReportsPressAndReleaseOnly) {
  Listener l;
  FramePtr frame(new CFrame(CRect(0, 0, 20, 20), 0, nullptr));
  CBitmap* bmp = twoImages();
  auto* kick = new CKickButton(CRect(2, 2, 4, 4), &l, 9, 2, bmp);
  bmp->forget();
  frame->addView(kick);
  const CPoint path[] = {{3, 3}, {15, 15}, {15, 15}, {3, 3}};
  std::vector<float> shown;
  int step = 0;
  // Runs on each pump of the mouse tracking loop. It records the shown value and then feeds the
  // path: press inside, drag out twice, come back in. On the fifth call it sets the pointer with
  // no buttons, so the button is released.
  frame->setPumpHook([&] {
    shown.push_back(kick->getValue());
    if (step < 4)
      frame->setPointerState(path[step++], kLButton);
    else
      frame->setPointerState(CPoint(3, 3), 0);
  });
  // The pointer state must already say the button is held, or tracking would end at once.
  frame->setPointerState(CPoint(3, 3), kLButton);
  frame->handleMouseDown(CPoint(3, 3), kLButton);
  EXPECT_EQ((std::vector<float>{1.f, 0.f}), l.values);
  // While held, the picture followed the pointer out and back in.
  EXPECT_NE(std::find(shown.begin(), shown.end(), 0.f), shown.end());
  EXPECT_EQ(kick->getValue(), 0.f);
  frame->setPumpHook(nullptr);
  frame->redraw();
  CDrawContext* c = frame->getBackBufferContext();
  // After release the value is 0, which shows the upper, red image; value 1 shows the lower, blue
  // one.
  EXPECT_EQ(c->getPoint(CPoint(3, 3)), (CColor{255, 0, 0, 0}));
  kick->setValue(1.f);
  frame->idle();
  EXPECT_EQ(c->getPoint(CPoint(3, 3)), (CColor{0, 0, 255, 0}));
}

TEST(StockControls, OnOffButtonTogglesOnTheIntegerPart) {
  Listener l;
  FramePtr frame(new CFrame(CRect(0, 0, 20, 20), 0, nullptr));
  CBitmap* bmp = twoImages();
  auto* button = new COnOffButton(CRect(0, 0, 2, 2), &l, 3, bmp);
  bmp->forget();
  frame->addView(button);
  const struct {
    float before, after;
  } cases[] = {{0.f, 1.f}, {1.f, 0.f}, {0.7f, 1.f}, {1.5f, 0.f}, {-0.5f, 1.f}};
  for (const auto& c : cases) {
    button->setValue(c.before);
    frame->handleMouseDown(CPoint(1, 1), kLButton);
    EXPECT_EQ(button->getValue(), c.after) << c.before;
  }
  frame->handleMouseDown(CPoint(1, 1), kRButton);  // only the left button toggles
  // Five left clicks, five reports; the right click adds none.
  EXPECT_EQ(l.values.size(), 5u);

  // Upper image for 0, lower for anything else; transparency leaves the key colour out.
  CDrawContext* ctx = frame->getBackBufferContext();
  button->setTransparency(true);
  button->setValue(0.f);
  frame->redraw();
  // Pixel (0, 0) holds the key colour, so with transparency it is not drawn and stays black.
  EXPECT_EQ(ctx->getPoint(CPoint(0, 0)), kBlackCColor);
  EXPECT_EQ(ctx->getPoint(CPoint(1, 0)), (CColor{255, 0, 0, 0}));
  button->setValue(0.2f);
  frame->idle();
  EXPECT_EQ(ctx->getPoint(CPoint(1, 1)), (CColor{0, 0, 255, 0}));
}

VstKeyCode chr(char c) {
  VstKeyCode k;
  k.character = c;
  return k;
}
VstKeyCode virt(uint8_t v) {
  VstKeyCode k;
  k.virt = v;
  return k;
}

TEST(StockControls, TextEditEditsWhileFocusedAndReportsOnce) {
  Listener l;
  FramePtr frame(new CFrame(CRect(0, 0, 100, 40), 0, nullptr));
  auto* edit = new CTextEdit(CRect(10, 10, 90, 30), &l, -1, "");
  frame->addView(edit);
  // A return of -1 means the key was not taken.
  EXPECT_EQ(frame->handleKeyDown(chr('x')), -1);  // not editing yet
  frame->handleMouseDown(CPoint(20, 20), kLButton);
  EXPECT_TRUE(edit->isEditing());
  EXPECT_EQ(frame->getFocusView(), edit);
  // Typing a, b, Backspace, c leaves "ac".
  for (VstKeyCode k : {chr('a'), chr('b'), virt(kVirtKeyBack), chr('c')}) frame->handleKeyDown(k);
  EXPECT_EQ(frame->handleKeyDown(chr('\x01')), -1);
  EXPECT_EQ(frame->handleKeyDown(virt(kVirtKeyReturn)), 1);
  EXPECT_FALSE(edit->isEditing());
  EXPECT_EQ(frame->getFocusView(), nullptr);
  // Many keys, but only one report, made at Return.
  EXPECT_EQ((std::vector<std::string>{"ac"}), l.texts);

  // A click elsewhere ends the edit too, with one report; an empty text is reported as well.
  frame->handleMouseDown(CPoint(20, 20), kLButton);
  frame->handleKeyDown(virt(kVirtKeyBack));
  frame->handleKeyDown(virt(kVirtKeyBack));
  // (2, 2) lies outside the edit's box (10, 10, 90, 30).
  frame->handleMouseDown(CPoint(2, 2), kLButton);
  EXPECT_EQ((std::vector<std::string>{"ac", ""}), l.texts);

  // setText cuts the 300 characters down to kMaxTextEditLength.
  edit->setText(std::string(300, 'z').c_str());
  EXPECT_EQ(edit->getText().size(), kMaxTextEditLength);
  frame->setFocusView(edit);
  frame->handleKeyDown(virt(kVirtKeyEnd));  // focus selects it all: typing would replace it
  frame->handleKeyDown(chr('q'));
  // A typed key never pushes the text past the limit.
  EXPECT_EQ(edit->getText().size(), kMaxTextEditLength);
  frame->redraw();  // draws with the caret, inside its box
}

}  // namespace
}  // namespace morvo
