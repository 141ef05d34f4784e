#pragma once
// The item of an internal drag (a tab or a list row), delivered as a kInternalDragType drop.
// Receivers check the kind before they act.
//
// Threads: GUI thread. Locks: none.

namespace morvo {

enum DragKind : int {
  kDragInfoRow = 0,  // a row of the information list
  kDragBankRow = 1,  // a row of the bank list or of the database browser
  kDragTab = 2,      // a tab
};

class DragSource {
 public:
  virtual ~DragSource() = default;
  virtual int getKind() const = 0;
  virtual int getIndex() const = 0;
};

}  // namespace morvo
