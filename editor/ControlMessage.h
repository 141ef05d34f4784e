#pragma once
// The editor's messages to its views: {code, first, second}, passed by address through a
// view's notify with the sender kControlMessageSender. The receiver never keeps the record.
//
// Codes: 0 data changed (first = block number), 1 refresh, 2 apply skin (first = the editor,
// second = the view's instance name, valid only during the call), 3 bind block (first = the
// synthesizer, second = the data block), 4 select index (fields the receiver's), 5 popup
// page closed (first = result 1 or 0). Fields are pointer-sized: they carry pointers or ints.
//
// Threads: GUI thread. Locks: none.
#include <cstdint>

namespace morvo {

class AEffGUIEditor;
class CView;

// The sender value that marks a notify call as a ControlMessage.
inline constexpr uintptr_t kControlMessageSender = 0x12345678;

inline CView* controlMessageSender() { return reinterpret_cast<CView*>(kControlMessageSender); }
inline bool isControlMessageSender(const CView* sender) {
  return reinterpret_cast<uintptr_t>(sender) == kControlMessageSender;
}

enum ControlMessageCode : int {
  kMsgDataChanged = 0,
  kMsgRefresh = 1,
  kMsgApplySkin = 2,
  kMsgBindBlock = 3,
  kMsgSelectIndex = 4,
  kMsgPopupClosed = 5,
};

struct ControlMessage {
  int code = 0;
  intptr_t first = 0;
  intptr_t second = 0;

  static ControlMessage applySkin(AEffGUIEditor* editor, const char* instanceName) {
    return {kMsgApplySkin, reinterpret_cast<intptr_t>(editor), reinterpret_cast<intptr_t>(instanceName)};
  }
  // Code 2's fields.
  AEffGUIEditor* editor() const { return reinterpret_cast<AEffGUIEditor*>(first); }
  const char* instanceName() const { return second ? reinterpret_cast<const char*>(second) : ""; }
};

}  // namespace morvo
