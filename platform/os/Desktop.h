#pragma once
// Whether boxes and dialogs can be shown to a person.
//
// Threads: any but the audio thread (reads the environment). Locks: none.

namespace morvo {

// False when MORVO_HEADLESS is set (to anything but "" or "0") or when neither DISPLAY nor
// WAYLAND_DISPLAY names a display.
bool hasDesktop();

}  // namespace morvo
