#include "platform/os/ErrorMessages.h"

#include <cstring>

namespace morvo {
namespace {
constexpr const char* kError = "Morvo Error";
}  // namespace

constinit const ErrorMessage errorMessages[kNumErrorMessages] = {
    /* 0 */ {"An unknown error occurred", kBoxWarning, kError},
    /* 1 */ {"Out of memory", kBoxWarning, kError},
    /* 2 */ {"Bitmap could not be loaded", kBoxNotice, kError},
    /* 3 */ {"Colors file could not be loaded", kBoxWarning, kError},
    /* 4 */ {"Invalid patch/bank format", kBoxWarning, kError},
    /* 5 */
    {"This file was created with a more recent version of the program.\nPlease go "
     "to " MORVO_UPGRADE_ADDRESS " to download an upgrade.",
     kBoxWarning, kError},
    /* 6 */ {"Error writing file", kBoxWarning, kError},
    /* 7 */ {"Error opening file", kBoxWarning, kError},
    /* 8 */ {"Error reading file", kBoxWarning, kError},
    /* 9 */ {nullptr, kBoxWarning, kError},
    /* 10 */ {nullptr, kBoxWarning, kError},
    /* 11 */ {nullptr, kBoxWarning, kError},
    /* 12 */ {"Too many assignments for this control (max 16)", kBoxWarning, kError},
    /* 13 */
    {"Your Morvo Wavetable Files (.vfs) are outdated. Please download the new versions "
     "from " MORVO_UPGRADE_ADDRESS,
     kBoxWarning, kError},
    /* 14 */ {"Error while performing database operation", kBoxWarning, kError},
    /* 15 */
    {"This preset is already in the database. Do you want to add it anyway ?", kBoxQuestion, kError},
    /* 16 */
    {"This preset seems to be corrupted.\nPlease contact " MORVO_SUPPORT_ADDRESS " for troubleshooting.",
     kBoxWarning, kError},
    /* 17 */
    {"Do you also want to delete all presets and subcategories ?", kBoxQuestion, "Deleting Category"},
    /* 18 */ {nullptr, kBoxWarning, kError},
    /* 19 */ {"An error occured while loading a waveform.", kBoxWarning, kError},
    /* 20 */
    {"Couldn't get Morvo setup path from registry. Please use the following dialog to locate it.", kBoxNotice,
     kError},
    /* 21 */
    {"Morvo is going to update your library presets to enable keyword searches. Please be patient, "
     "it may take a few minutes.",
     kBoxNotice, "Morvo Warning"},
};

const char* errorMessageText(int id) {
  if (id < 0 || id >= kNumErrorMessages || !errorMessages[id].text) return errorMessages[0].text;
  return errorMessages[id].text;
}

std::size_t composeErrorText(char (&out)[kErrorTextSize], int id, const char* detail) {
  // Plain copies, no formatting: this also runs on the audio thread.
  std::size_t n = 0;
  auto append = [&](const char* s) {
    while (*s && n + 1 < kErrorTextSize) out[n++] = *s++;
  };
  append(errorMessageText(id));
  if (detail) {
    append("\n");
    append(detail);
  }
  out[n] = '\0';
  return n;
}

BoxAnswer showError(int id, int kind, const char* caption, const char* detail) {
  char text[kErrorTextSize];
  composeErrorText(text, id, detail);
  return showMessageBox(caption, text, kind);
}

}  // namespace morvo
