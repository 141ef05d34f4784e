#pragma once
// Whether boxes and dialogs can be shown to a person.
//
// Threads: any but the audio thread (reads the environment). Locks: none.

namespace morvo {

// False when MORVO_HEADLESS is set (to anything but "" or "0") or when neither DISPLAY nor
// WAYLAND_DISPLAY names a display.
bool hasDesktop();

// Opens a web address or file in the desktop's program for it ("xdg-open", started with an
// argument vector, never a shell). False without a desktop or when it cannot be started; the
// program's own failures are not seen. Any thread but the audio thread.
bool openWithDesktop(const char* address);

}  // namespace morvo
