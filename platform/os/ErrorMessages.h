#pragma once
// The program's common message box by message id, with an optional detail line.
//
// Threads: any (on the audio thread the box is queued, see MessageBox.h). Locks: none.
#include <cstddef>

#include "platform/os/MessageBox.h"

namespace morvo {

// The messages by id. The numbers are the system's own (9, 10, 11 and 18 have no text).
enum class MessageId : int {
  UnknownError = 0,
  OutOfMemory = 1,
  BitmapNotLoaded = 2,
  ColorsNotLoaded = 3,
  InvalidFormat = 4,
  NewerVersion = 5,
  WriteError = 6,
  OpenError = 7,
  ReadError = 8,
  TooManyAssignments = 12,
  OutdatedWaves = 13,
  DatabaseError = 14,
  PresetAlreadyStored = 15,
  PresetCorrupted = 16,
  DeleteCategoryContents = 17,
  WaveLoadError = 19,
  InstallPathMissing = 20,
  LibraryUpgrade = 21,
};

struct ErrorMessage {
  const char* text;     // nullptr for an id without a message
  BoxKind kind;         // the box kind callers usually pass
  const char* caption;  // the caption callers usually pass
};

// Indexed by message id.
inline constexpr int kNumErrorMessages = 22;
extern const ErrorMessage errorMessages[kNumErrorMessages];
// The entry of a message; an id outside the table gives message 0's.
const ErrorMessage& errorMessage(MessageId id);

// The texts of messages 5, 13 and 16 name these; a build may set its own with -D.
#ifndef MORVO_UPGRADE_ADDRESS
#define MORVO_UPGRADE_ADDRESS "https://morvo.example.org/download"
#endif
#ifndef MORVO_SUPPORT_ADDRESS
#define MORVO_SUPPORT_ADDRESS "support@morvo.example.org"
#endif

// The text of the message; an id without one gives the text of message 0.
const char* errorMessageText(MessageId id);

// The box text: the message's text, or with a detail "text\ndetail", cut so that it fits in
// kErrorTextSize bytes with its terminating zero. Returns the length written.
inline constexpr std::size_t kErrorTextSize = 512;
std::size_t composeErrorText(char (&out)[kErrorTextSize], MessageId id, const char* detail);

// Shows the message as a box of the given kind and caption, without owner window; blocks
// until answered (except on the audio thread). Returns the answer.
BoxAnswer showError(MessageId id, BoxKind kind, const char* caption, const char* detail = nullptr);

}  // namespace morvo
