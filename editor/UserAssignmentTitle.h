#pragma once
// The title of the user-control assignment page: which of the six user controls the page edits
// ("User control 3"), with the control's name after it when it has one ("User control 3:
// Brightness"). The page hears which control it shows (code 4, second = 0..5) when it opens;
// the layout binds the title to the six name blocks, so a name changed meanwhile shows too.
//
// Skin keys: those of SkinLabel (editor/SkinLabel.h).
//
// Threads: GUI thread only. Locks: none of its own; the names are read through the editor model.
#include <string>

#include "editor/SkinLabel.h"

namespace morvo {

class UserAssignmentTitle : public SkinLabel {
 public:
  UserAssignmentTitle(CControlListener* listener, long tag);
  long onControlMessage(CView* sender, const ControlMessage& message) override;
  // The title of user control 0..5 with that name.
  static std::string titleOf(int userControl, const std::string& name);

 protected:
  ~UserAssignmentTitle() override;

 private:
  void show();

  int userControl = -1;
};

}  // namespace morvo
