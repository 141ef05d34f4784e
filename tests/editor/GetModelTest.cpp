#include <gtest/gtest.h>

#include "editor/SkinControl.h"
#include "editor/SkinPages.h"
#include "platform/gui/AEffGUIEditor.h"
#include "tests/editor/FakeEditorModel.h"
#include "tests/editor/ViewFixtures.h"

namespace morvo {
namespace {

// A view finds its editor's model through its chain of enclosing views: at the frame, or at a
// page of the frame's that is not shown; not while it is in no page, not after it left one (it
// may still remember a frame that is gone by then).
TEST(GetModel, ThroughTheFrameOrAPageNotShown) {
  test::FakeEditor f(test::viewSkin("get_model", 40, 40));
  ASSERT_TRUE(f.opened);
  EditorModel* model = f.editor()->model();
  ASSERT_NE(model, nullptr);

  CFrame* frame = new CFrame(CRect(0, 0, 50, 50), 0, nullptr);
  auto* page = new ContainerPage();
  auto* control = new SkinControl(nullptr, 1);
  page->addView(control);
  EXPECT_EQ(getModel(control), nullptr);  // the page belongs to no frame yet
  page->setFrameRecursive(frame);
  EXPECT_EQ(getModel(control), nullptr);  // the frame has no editor
  frame->setEditor(f.editor());
  EXPECT_EQ(getModel(control), model);  // a page the layout made, not shown
  frame->addView(page);
  EXPECT_EQ(getModel(control), model);
  EXPECT_EQ(getModel(page), model);
  EXPECT_EQ(getModel(frame), model);

  control->remember();
  page->removeView(control);
  EXPECT_EQ(getModel(control), nullptr);
  control->forget();
  EXPECT_EQ(getModel(static_cast<CView*>(nullptr)), nullptr);

  AEffGUIEditor plain(nullptr);
  frame->setEditor(&plain);
  EXPECT_EQ(getModel(page), nullptr);  // not the editor that has a model
  frame->forget();

  // During the apply-skin message the view is in no frame: the message's editor names the model.
  EXPECT_EQ(getModel(ControlMessage::applySkin(f.editor(), "X")), model);
  EXPECT_EQ(getModel(ControlMessage::applySkin(&plain, "X")), nullptr);
  EXPECT_EQ(getModel(ControlMessage{kMsgRefresh, reinterpret_cast<intptr_t>(f.editor()), 0}), nullptr);
}

}  // namespace
}  // namespace morvo
