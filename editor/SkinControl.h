#pragma once
// The base of every control of the skinned editor that paints itself: it paints through a
// temporary offscreen of its own size (background piece, content, one copy to the screen)
// and receives the editor's ControlMessage records through onControlMessage. Also the small
// helpers all controls share: messages, coordinates, the row drag, the skin offset, arrow
// keys, the antialiased line and the filled triangle.
//
// Threads: GUI thread only. Locks: none.
#include <memory>
#include <string>

#include "editor/ControlMessage.h"
#include "editor/DragSource.h"
#include "editor/EditorModel.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/CView.h"

namespace morvo {

class EditorForViews;
class SkinLookup;

// Whether drawLine draws antialiased; the editor sets it from "antialiasCurves" on open.
extern bool antialiasEnabled;

class SkinControl : public CControl {
 public:
  SkinControl(CControlListener* listener, long tag);

  // Background piece, content, copy to the screen; then clean. Without an offscreen nothing
  // is drawn and the control stays dirty.
  void draw(CDrawContext* context) override;
  // A ControlMessage (sender kControlMessageSender) goes to onControlMessage; anything else
  // is answered with 0.
  long notify(CView* sender, const void* message) override;

  // Paints the content into `offscreen`; rect is {0, 0, width, height}.
  virtual void drawContent(const CRect& rect);
  // Paints the piece of the enclosing background under the control.
  virtual void drawBackground(COffscreenContext* offscreen, const CRect& rect);
  virtual void blitToScreen(CDrawContext* context, const CRect& rect);
  // New view size and mouseable area; drops a leftover offscreen.
  virtual void resize(const CRect& rect);
  virtual long onControlMessage(CView* sender, const ControlMessage& message);

  COffscreenContext* getOffscreen() const { return offscreen.get(); }

 protected:
  ~SkinControl() override;
  // Present only during draw.
  std::unique_ptr<COffscreenContext> offscreen;
};

// The skin look-ups of the editor a code-2 message carries (null when it has none).
SkinLookup* skinLookupOf(const ControlMessage& message);

// The editor model of the editor the view belongs to: the view's chain of enclosing views
// ends at the frame, or at a page of the frame's that is not shown now (a tab page, a popup page
// before it opens). Null for a view that is in no page or frame (during the apply-skin message,
// or after it was removed), or for a frame without the editor. Views ask for a role below.
EditorModel* getModel(const CView* view);
// The editor model of the editor an apply-skin message carries, or null.
EditorModel* getModel(const ControlMessage& applySkin);
// The roles of that model (editor/EditorModel.h) a view works through: a view asks only for the
// ones it uses. Null where getModel is.
inline EditorBlocks* getBlocks(const CView* view) { return getModel(view); }
inline EditorParameters* getParameters(const CView* view) { return getModel(view); }
inline EditorPrograms* getPrograms(const CView* view) { return getModel(view); }
inline EditorWaves* getWaves(const CView* view) { return getModel(view); }
inline EditorLibrary* getLibrary(const CView* view) { return getModel(view); }
inline EditorFiles* getFiles(const CView* view) { return getModel(view); }
inline EditorHost* getHost(const CView* view) { return getModel(view); }
inline EditorParameters* getParameters(const ControlMessage& applySkin) { return getModel(applySkin); }
inline EditorPrograms* getPrograms(const ControlMessage& applySkin) { return getModel(applySkin); }
inline EditorWaves* getWaves(const ControlMessage& applySkin) { return getModel(applySkin); }
inline EditorHost* getHost(const ControlMessage& applySkin) { return getModel(applySkin); }
// The block a bind message (code 3) names, as the view's model reads it; none without a model.
BlockId boundBlock(const CView* view, const ControlMessage& bind);
// The same, but only a block of class T; none for a block of another class.
template <class T>
BlockId boundBlockOf(const CView* view, const ControlMessage& bind) {
  EditorBlocks* blocks = getBlocks(view);
  const BlockId id = blocks ? blocks->blockOfBindMessage(bind) : BlockId();
  return blocks && blocks->read<T>(id) ? id : BlockId();
}

// The editor of the view's frame, or null. It does not ask that the view be in the frame's tree
// now: the views of a tab page not shown, or of a popup page before it opens, still belong to
// that editor and hear its messages.
EditorForViews* getEditor(const CView* view);

// Sends {1, 0, 0} to the view.
void sendRefresh(CView* view);
// Sends {4, first, second} to every child of the container, in child order.
void broadcastSelect(CViewContainer* container, intptr_t first, intptr_t second);
// Sends a message to a view with kControlMessageSender; returns the view's answer.
long sendControlMessage(CView* view, const ControlMessage& message);

// A point relative to the view's top-left corner, turned into frame coordinates.
CPoint toFrameCoordinates(const CView* view, const CPoint& point);
CRect toFrameCoordinates(const CView* view, const CRect& rect);

// The drag loop of a tab or list row: drag cursor, poll until the buttons are released
// (keeping the editor drawing, and telling the view under the pointer, when it is a
// DropTarget, where the drag is), then drop `item` (type kInternalDragType) at the last
// position. With buttons 0 the drop happens at once, at (0, 0).
void dragRow(CFrame* frame, DragSource* item, CDrawContext* context, int buttons);
// The view a drop at `where` (frame coordinates) reaches, and the point as it would get it.
CView* dropViewAt(CFrame* frame, const CPoint& where, CPoint& local);

// Moves `rect` by the section's integers "x" and "y", then makes it the view's size and
// mouseable area and marks the view dirty.
void applySkinOffset(CView* control, SkinLookup& editor, const std::string& section, CRect rect);

// Arrow keys: 11/12 step down (below min wraps to max), 13/14 step up (above max wraps to
// min); true for these keys, false (value untouched) for any other.
bool stepWithArrows(int& value, const VstKeyCode& key, int min, int max);

// A line in the control's offscreen between float points: antialiased points one row apart
// (the end point left for the next segment), or, with antialiasing off, a kit line (dashed
// when fade is not 0). Nothing without an offscreen.
void drawLine(SkinControl* control, float x0, float y0, float x1, float y1, const CColor& colour, float fade);
// Blends one float point into the offscreen's four pixels around it; fade 0 is full
// strength, 1 nothing.
void plotAntialiased(SkinControl* control, float x, float y, const CColor& colour, float fade);
// Fills the triangle in the fill colour, then outlines it in the frame colour.
void drawTriangle(CDrawContext* context, int apexX, int apexY, int baseLeftX, int baseY, int baseRightX);
// 211 is the drag cursor; 0 the default one.
void setResourceCursor(CFrame* frame, int id);

// Asks before a command that destroys the user's work: a Yes/No box whose default is No. True
// for Yes.
bool confirmDestructive(const std::string& question);
// A name as a question quotes it.
std::string quoted(const std::string& name);

}  // namespace morvo
