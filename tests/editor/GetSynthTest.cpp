#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/MyVsti.h"
#include "editor/SkinControl.h"
#include "editor/SkinPages.h"
#include "platform/gui/AEffGUIEditor.h"
#include "platform/os/MessageBox.h"
#include "platform/os/RegistryConfig.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// The view finds the synthesizer through its frame's editor only while it is in the frame:
// not before it is added (as during the apply-skin message), not after it left.
TEST(GetSynth, OnlyWhileTheViewIsInAFrameWithAnEditor) {
  std::filesystem::remove_all(RegistryConfig::settingsFolder());
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scope(boxes);
  auto synth = std::make_unique<MyVsti>(quietHost);
  AEffGUIEditor editor(synth.get());

  CFrame* frame = new CFrame(CRect(0, 0, 50, 50), 0, nullptr);
  auto* page = new ContainerPage();
  auto* control = new SkinControl(nullptr, 1);
  page->addView(control);
  EXPECT_EQ(getSynth(control), nullptr);  // its page is not in the frame yet
  frame->addView(page);
  EXPECT_EQ(getSynth(control), nullptr);  // the frame has no editor
  frame->setEditor(&editor);
  EXPECT_EQ(getSynth(control), synth.get());
  EXPECT_EQ(getSynth(page), synth.get());
  EXPECT_EQ(getSynth(frame), synth.get());

  control->remember();
  page->removeView(control);
  EXPECT_EQ(getSynth(control), nullptr);
  control->forget();
  EXPECT_EQ(getSynth(nullptr), nullptr);

  AEffGUIEditor noSynth(nullptr);
  frame->setEditor(&noSynth);
  EXPECT_EQ(getSynth(page), nullptr);
  frame->forget();
}

}  // namespace
}  // namespace morvo
