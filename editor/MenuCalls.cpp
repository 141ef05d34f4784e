/*
 * Builds and opens the program and sequencer note menus on the kit's menu, each in a single
 * blocking call. Item ids are 1-based, so 0 from the menu means nothing was chosen, and
 * noteMenuValue turns a chosen note item into a parameter value.
 */
#include "editor/MenuCalls.h"

#include <algorithm>
#include <string>

#include "core/MyVsti.h"
#include "patch/Constants.h"
#include "patch/NoteName.h"
#include "platform/gui/CMenu.h"

namespace morvo {

// Gets every program name into a fixed buffer first, then checks each item whose name equals the
// current program's, so programs that share that name are all checked.
int trackProgramMenu(CFrame* frame, MyVsti& synth, const CPoint& where, int) {
  if (!frame) return 0;
  std::string names[kNumPrograms];
  for (int i = 0; i < kNumPrograms; ++i) {
    char text[64] = {};  // names are at most 24 characters
    synth.getProgramNameIndexed(0, i, text);
    names[i] = text;
  }
  // The clamp keeps an out-of-range program number from indexing past the names, e.g. 70 reads the
  // last name.
  const std::string& current = names[std::clamp(synth.getProgram(), 0, kNumPrograms - 1)];
  CMenu menu;
  for (int i = 0; i < kNumPrograms; ++i) {
    int flags = names[i] == current ? kMenuChecked : 0;
    // A column break before items 16, 32 and 48 gives columns of kProgramMenuItemsPerColumn names.
    if (i != 0 && i % kProgramMenuItemsPerColumn == 0) flags |= kMenuBarBreak;
    menu.append(flags, i + 1, names[i]);
  }
  return menu.track(frame, where);
}

int trackNoteMenu(CFrame* frame, const CPoint& where, int current, int) {
  if (!frame) return 0;
  CMenu menu;
  for (int note = 0; note < kNoteMenuNotes; ++note) {
    int flags = note == current ? kMenuChecked : 0;
    // Notes 12, 24 … 96 start new columns, so note 96 stands alone in a ninth column.
    if (note != 0 && note % 12 == 0) flags |= kMenuBarBreak;
    menu.append(flags, note + 1, formatNoteName(note));
  }
  return menu.track(frame, where);
}

// Item 61 (note 60): n = 12, d = 0.1, value 60.1/96; item 37 (note 36): n = -12, d = -0.1, value
// 35.9/96. Item 49 gives n = 0, which takes the downward tenth.
float noteMenuValue(int item) {
  const int n = item - 49;
  const float d = n > 0 ? 0.1f : -0.1f;
  return (float(n) + d + 48.0f) / 96.0f;
}

}  // namespace morvo
