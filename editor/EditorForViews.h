#pragma once
// The editor object as the views see it: its model, the texts and modes a control shows, the
// popup pages, the controls bound to a tag and one idle step for a view's own mouse loop.
// MyVstiEditor implements it; a view reaches it through its frame (getEditor in
// editor/SkinControl.h). Views include this header rather than the editor object's, which also
// carries the synthesizer's side of the editor: their code never sees the synthesizer.
//
// Threads: the GUI thread. Locks: none here (the model's operations say theirs).
#include <cstdint>

#include "editor/EditorModel.h"
#include "platform/gui/GuiTypes.h"

namespace morvo {

class CView;
class CViewContainer;

// Pages by slot; the skin names them by these instance names.
enum EditorPage : int {
  kBankPage = 0,
  kOsc1Page = 1,  // .. kOsc1Page + 5 for oscillator 6
  kFlt1Page = 7,
  kFlt2Page = 8,
  kAdditivePage = 9,
  kSeqPage = 10,
  kFxPage = 11,
  kInfoPage = 12,
  kCMPage = 13,               // popup
  kUserAssignmentsPage = 14,  // popup
  kGlobalPage = 15,           // permanent
  kTabsPage = 16,             // permanent
  kStandalonePage = 17,       // permanent
  kNumPages = 18,
};
// The current tab page when none is shown.
inline constexpr int kNoPage = 13;
// The buffer getParameterText writes.
inline constexpr int kParameterTextSize = 16;

class EditorForViews {
 public:
  // The model the views work through; none when the editor is not ready.
  virtual EditorModel* model() const = 0;
  // The parameter's value text, or its MIDI controller while learning; empty for a tag that is
  // no parameter. `text` holds kParameterTextSize bytes.
  virtual void getParameterText(int32_t index, char* text) = 0;
  virtual bool isLearnMode() const = 0;
  virtual bool isAssignMode() const = 0;
  // The first control bound to the tag, or none.
  virtual CView* findControl(int32_t tag) const = 0;
  template <class T>
  T* findControlAs(int32_t tag) const {
    return dynamic_cast<T*>(findControl(tag));
  }
  // Shows page `index` as the frame's modal view centred on `point` (frame coordinates) and
  // remembers `owner`, which hears {5, result} when the page closes. None when the page or the
  // frame is missing or another modal view is up.
  virtual CViewContainer* popupPage(int index, const CPoint& point, CView* owner) = 0;
  // A key the popup page shown now receives: Return or Enter is its OK, Escape its Cancel; 1
  // when taken, -1 otherwise.
  virtual long onPopupKey(const VstKeyCode& key) = 0;
  // A user control (its tag) was touched: in assign mode the parameter moved last is assigned
  // to it.
  virtual void assignToUserControl(int32_t tag) = 0;
  // One step of the editor's idle, for a view that polls the mouse itself.
  virtual void doIdleStuff() = 0;

 protected:
  ~EditorForViews() = default;
};

}  // namespace morvo
