#pragma once
// The program's common message box by message id, with an optional detail line.
//
// Threads: any (on the audio thread the box is queued, see MessageBox.h). Locks: none.
#include <cstddef>

#include "platform/os/MessageBox.h"

namespace morvo {

struct ErrorMessage {
  const char* text;     // nullptr for an id without a message
  int kind;             // the box kind callers usually pass
  const char* caption;  // the caption callers usually pass
};

// Indexed by message id.
inline constexpr int kNumErrorMessages = 22;
extern const ErrorMessage errorMessages[kNumErrorMessages];

// The texts of messages 5, 13 and 16 name these; a build may set its own with -D.
#ifndef MORVO_UPGRADE_ADDRESS
#define MORVO_UPGRADE_ADDRESS "https://morvo.example.org/download"
#endif
#ifndef MORVO_SUPPORT_ADDRESS
#define MORVO_SUPPORT_ADDRESS "support@morvo.example.org"
#endif

// The text of the message; an id without one gives the text of message 0.
const char* errorMessageText(int id);

// The box text: the message's text, or with a detail "text\ndetail", cut so that it fits in
// kErrorTextSize bytes with its terminating zero. Returns the length written.
inline constexpr std::size_t kErrorTextSize = 512;
std::size_t composeErrorText(char (&out)[kErrorTextSize], int id, const char* detail);

// Shows the message as a box of the given kind and caption, without owner window; blocks
// until answered (except on the audio thread). Returns the answer.
BoxAnswer showError(int id, int kind, const char* caption, const char* detail = nullptr);

}  // namespace morvo
