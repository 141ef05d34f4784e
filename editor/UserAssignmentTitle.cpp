/*
 * Builds the title of the user-control page from the selected control number and that control's
 * name block. A kMsgSelectIndex message picks the control, and values outside 0..5 clear it. That
 * message, each data change and each refresh all rebuild the label through show.
 */
#include "editor/UserAssignmentTitle.h"

#include "editor/EditorModel.h"
#include "patch/BlockTable.h"
#include "patch/blocks/StringBlock.h"

namespace morvo {

namespace {
constexpr int kUserControls = 6;
}  // namespace

UserAssignmentTitle::UserAssignmentTitle(CControlListener* listener, long tag) : SkinLabel(listener, tag) {}

UserAssignmentTitle::~UserAssignmentTitle() = default;

std::string UserAssignmentTitle::titleOf(int control, const std::string& name) {
  // The number is shown one-based, so control 2 reads "User control 3".
  std::string title = "User control " + std::to_string(control + 1);
  if (!name.empty()) title.append(": ").append(name);
  return title;
}

long UserAssignmentTitle::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinLabel::onControlMessage(sender, message);
  if (message.code == kMsgSelectIndex) {
    // -1 means no control. For example, second = 6 gives -1 and an empty label.
    userControl = message.second >= 0 && message.second < kUserControls ? int(message.second) : -1;
    show();
  } else if (message.code == kMsgDataChanged || message.code == kMsgRefresh) {
    show();
  }
  return 0;
}

void UserAssignmentTitle::show() {
  if (userControl < 0) {
    setLabel("");
    return;
  }
  std::string name;
  // The name blocks are consecutive: control 2 reads USER_CONTROL_TEXT1 + 2.
  if (EditorBlocks* blocks = getBlocks(this))
    if (const auto* text = blocks->read<StringBlock>(block("USER_CONTROL_TEXT1") + userControl))
      name = text->getString();
  setLabel(titleOf(userControl, name).c_str());
}

}  // namespace morvo
