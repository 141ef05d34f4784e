#pragma once
// The item of an internal drag (a tab or a list row), delivered as a kInternalDragType drop.
// Receivers check the kind before they act.
//
// A view that shows where a drag would land implements DropTarget: while a row or a tab is
// dragged, the view under the pointer hears where it is, and hears none when the pointer leaves
// it or the drag ends (before the drop).
//
// Threads: GUI thread. Locks: none.
#include "platform/gui/GuiTypes.h"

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

class DropTarget {
 public:
  virtual ~DropTarget() = default;
  // `item` is dragged over the view at `where` (in the coordinates onDrop gets); none: the drag
  // left the view or ends.
  virtual void dragOver(DragSource* item, const CPoint* where) = 0;
};

}  // namespace morvo
