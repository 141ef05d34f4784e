#pragma once
// The menus the buttons and displays open. They stand on the kit's menu for now; each is one
// call, so it can move to the editor's own popup menus without touching its callers.
//
// Threads: GUI thread only (a menu blocks until it closes). Locks: none.
#include "platform/gui/GuiTypes.h"

namespace morvo {

class CFrame;
class MyVsti;

inline constexpr int kProgramMenuItemsPerColumn = 16;

// The 64 program names in program order (an empty name is an empty item), 16 to a column, the
// items named like the current program checked, opened at `where` (frame coordinates). The
// 1-based number of the chosen program, or 0.
int trackProgramMenu(CFrame* frame, MyVsti& synth, const CPoint& where, int buttons);

// The note menu of a sequencer step: notes 0..96 by name, one octave to a column, note
// `current` checked, opened at `where` (frame coordinates). The 1-based item, or 0.
inline constexpr int kNoteMenuNotes = 97;
int trackNoteMenu(CFrame* frame, const CPoint& where, int current, int buttons);
// The value of a sequencer note parameter that plays the note of item `item` (1-based): a
// tenth of a step beyond the note's own boundary, so the step's note mapping gives it back.
float noteMenuValue(int item);

}  // namespace morvo
