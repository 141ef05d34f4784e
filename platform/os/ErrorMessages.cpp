/*
 * Holds the table of message texts, kinds and captions indexed by message id, and builds and shows
 * a box from one entry. errorMessage keeps an id inside the table, errorMessageText replaces an
 * empty slot with message 0's text, composeErrorText copies that text and an optional detail into
 * a fixed buffer, and showError passes the result to showMessageBox.
 */
#include "platform/os/ErrorMessages.h"

#include <cstring>

namespace morvo {
namespace {
constexpr const char* kError = "Morvo Error";
}  // namespace

// Each position must equal its MessageId value, since lookups index by it. The texts of 5, 13 and
// 16 are joined with the address macros at compile time.
constinit const ErrorMessage errorMessages[kNumErrorMessages] = {
    /* 0 */ {"An unknown error occurred", BoxKind::Warning, kError},
    /* 1 */ {"Out of memory", BoxKind::Warning, kError},
    /* 2 */ {"Bitmap could not be loaded", BoxKind::Notice, kError},
    /* 3 */ {"Colors file could not be loaded", BoxKind::Warning, kError},
    /* 4 */ {"Invalid patch/bank format", BoxKind::Warning, kError},
    /* 5 */
    {"This file was created with a more recent version of the program.\nPlease go "
     "to " MORVO_UPGRADE_ADDRESS " to download an upgrade.",
     BoxKind::Warning, kError},
    /* 6 */ {"Error writing file", BoxKind::Warning, kError},
    /* 7 */ {"Error opening file", BoxKind::Warning, kError},
    /* 8 */ {"Error reading file", BoxKind::Warning, kError},
    /* 9 */ {nullptr, BoxKind::Warning, kError},
    /* 10 */ {nullptr, BoxKind::Warning, kError},
    /* 11 */ {nullptr, BoxKind::Warning, kError},
    /* 12 */ {"Too many assignments for this control (max 16)", BoxKind::Warning, kError},
    /* 13 */
    {"Your Morvo Wavetable Files (.vfs) are outdated. Please download the new versions "
     "from " MORVO_UPGRADE_ADDRESS,
     BoxKind::Warning, kError},
    /* 14 */ {"Error while performing database operation", BoxKind::Warning, kError},
    /* 15 */
    {"This preset is already in the database. Do you want to add it anyway ?", BoxKind::Question, kError},
    /* 16 */
    {"This preset seems to be corrupted.\nPlease contact " MORVO_SUPPORT_ADDRESS " for troubleshooting.",
     BoxKind::Warning, kError},
    /* 17 */
    {"Do you also want to delete all presets and subcategories ?", BoxKind::QuestionCancel,
     "Deleting Category"},
    /* 18 */ {nullptr, BoxKind::Warning, kError},
    /* 19 */ {"An error occured while loading a waveform.", BoxKind::Warning, kError},
    /* 20 */
    {"Couldn't get Morvo setup path from registry. Please use the following dialog to locate it.",
     BoxKind::Notice, kError},
    /* 21 */
    {"Morvo is going to update your library presets to enable keyword searches. Please be patient, "
     "it may take a few minutes.",
     BoxKind::Notice, "Morvo Warning"},
};

const ErrorMessage& errorMessage(MessageId id) {
  const int i = static_cast<int>(id);
  // An id cast from any int, such as 40 or -1, falls back to entry 0 instead of reading past the
  // table.
  return i >= 0 && i < kNumErrorMessages ? errorMessages[i] : errorMessages[0];
}

const char* errorMessageText(MessageId id) {
  const char* text = errorMessage(id).text;
  return text ? text : errorMessages[0].text;
}

std::size_t composeErrorText(char (&out)[kErrorTextSize], MessageId id, const char* detail) {
  // Plain copies, no formatting: this also runs on the audio thread.
  std::size_t n = 0;
  // Stops one byte short of the buffer, leaving room for the terminating zero; once the buffer is
  // full, later appends add nothing.
  auto append = [&](const char* s) {
    while (*s && n + 1 < kErrorTextSize) out[n++] = *s++;
  };
  append(errorMessageText(id));
  if (detail) {
    append("\n");
    append(detail);
  }
  // Written even when nothing was appended, so the result is always a terminated string. With a
  // detail and a 600-byte text, n stops at 511 and out[511] is the zero.
  out[n] = '\0';
  return n;
}

BoxAnswer showError(MessageId id, BoxKind kind, const char* caption, const char* detail) {
  char text[kErrorTextSize];
  composeErrorText(text, id, detail);
  // The entry's own kind and caption are not used here; the caller's are.
  return showMessageBox(caption, text, kind);
}

}  // namespace morvo
