#pragma once
// The envelope editors: curve editors for the envelope blocks that also show and edit what an
// envelope adds to a curve.
// - The sustain loop, shaded, with a handle under each end (drag along the points; when both
//   ends stand on one point the first move chooses: leftward the start, rightward the end).
//   With no loop both handles stand at the point the loop would start at.
// - A time handle per segment: how much of the segment velocity and key scaling cannot remove.
// - The level bar at one side: the envelope's overall level. The voices read it at note-on, so
//   its edit is not announced.
// - The sync button: tempo sync on or off. While synced the ruler counts beats (one beat is
//   envelopeBeatLength, 0.5) and dragged points snap down to eighths of a beat (0.0625).
// - A context menu (right click on the background) of whole-envelope commands, with a clipboard
//   shared by every editor of the process; it empties when any envelope editor closes.
// EnvDisplayer adds loading and saving ".env" files; OscEnvDisplayer and FilterEnvDisplayer
// are the registered classes, differing in which point levels may move.
//
// Skin keys (code 2, after the curve editor's): "gridTextColor", "gridTextFont" (a kit font
// number), "syncBitmap" (two frames stacked: not synced above, synced below),
// "sustainAreaBackgroundColor", "sustainHandleBackgroundColor", "sustainHandleForegroundColor",
// "timeHandleBackgroundColor", "timeHandleForegroundColor", "scrollbarWidth",
// "scrollbarPosition" (0 left, else right), "scrollbarColor", "handleColor", "handleWidth".
//
// Threads: GUI thread only, the clipboard included. Locks: as the curve editor.
#include <string>
#include <vector>

#include "editor/CurveSegmentDisplayer.h"

namespace morvo {

class Envelope;

class EnvelopeEditor : public CurveSegmentDisplayer {
 public:
  EnvelopeEditor(CControlListener* listener, long tag);

  // Nothing here; EnvDisplayer runs the file dialogs on the selected envelope.
  virtual void saveEnvelope();
  virtual void loadEnvelope();

  // Zoom within [0.001, 100]; offset within [0, trunc(2 x the envelope's length)].
  float clampZoom(float zoom) override;
  float clampOffset(float offset) override;
  // The context menu.
  void backgroundRightClick(CDrawContext* context, const CPoint& where) override;
  // Point 0 never moves in time; the last point does (the last segment's length). Only inner
  // levels move.
  bool canMovePointTime(int point) const override;
  bool canMovePointLevel(int point) const override;
  bool canRemovePoint(int point) const override;
  float restLevel() const override;

  void mouse(CDrawContext* context, CPoint& where) override;
  void drawContent(const CRect& rect) override;
  // The time ruler.
  void drawGrid() override;
  void onLayoutChanged() override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

  // A copy of the selected envelope as the edit patch holds it now; none without one.
  const Envelope* selectedEnvelope() const;

  // The ruler's ticks for the current window: decimal times, or beat fractions when synced.
  struct RulerTick {
    float time;
    int x;
    std::string label;  // empty: no label
  };
  std::vector<RulerTick> rulerTicks(bool synced) const;

  // The rectangles as the last layout or drawing left them.
  const CRect& levelBar() const { return levelBar_; }
  const CRect& levelHandle() const { return levelHandle_; }
  const CRect& loopStartHandle() const { return loopStartHandle_; }
  const CRect& loopEndHandle() const { return loopEndHandle_; }
  CRect timeHandle(int segment) const;
  const CRect& syncButton() const { return syncButton_; }

  // The process-wide envelope clipboard, or none.
  static const Envelope* clipboard();

 protected:
  ~EnvelopeEditor() override;

 private:
  struct KeptEnds {
    float first, last;
    bool keepFirst, keepLast;
  };
  KeptEnds noteEnds(const BreakpointCurve& curve) const;
  static void restoreEnds(BreakpointCurve& curve, const KeptEnds& ends);
  void command(const std::string& item, const CPoint& where, CDrawContext* context);
  void stretch(float factor);
  void duplicateSustain();
  void dragLevel(CDrawContext* context);
  void dragTimeHandle(CDrawContext* context, int segment);
  void dragSustainHandles(CDrawContext* context, const CPoint& where, bool start, bool end);
  void layOutLevelBar();

  CColor gridTextColor{150, 150, 150, 0};
  int gridTextFont = kNormalFontVerySmall;
  SkinBitmap* syncBitmap = nullptr;
  CColor sustainAreaColor{40, 40, 40, 0};
  CColor sustainHandleBack{60, 60, 60, 0};
  CColor sustainHandleFore{200, 200, 200, 0};
  CColor timeHandleBack{60, 60, 60, 0};
  CColor timeHandleFore{200, 200, 200, 0};
  int scrollbarWidth = 0;
  int scrollbarPosition = 0;
  CColor scrollbarColor{30, 30, 30, 0};
  CColor handleColor{200, 200, 200, 0};
  int handleWidth = 0;

  CRect levelBar_;
  CRect levelHandle_;
  // The handle as drawn for the current level: the overlay's anchor while the level is dragged.
  CRect levelDrawn_;
  CRect loopStartHandle_;
  CRect loopEndHandle_;
  std::vector<CRect> timeHandles_;
  CRect syncButton_;
};

// An envelope editor with ".env" files.
class EnvDisplayer : public EnvelopeEditor {
 public:
  using EnvelopeEditor::EnvelopeEditor;
  void saveEnvelope() override;
  void loadEnvelope() override;

 protected:
  ~EnvDisplayer() override;
};

// The oscillator envelopes: the first bound (the level envelope) keeps its end levels and rests
// at 0; the others (pitch, waveshaper, phase) move every level and rest at 0.5.
class OscEnvDisplayer : public EnvDisplayer {
 public:
  using EnvDisplayer::EnvDisplayer;
  bool canMovePointLevel(int point) const override;
  float restLevel() const override;

 protected:
  ~OscEnvDisplayer() override;
};

// The filter envelopes: every level moves.
class FilterEnvDisplayer : public EnvDisplayer {
 public:
  using EnvDisplayer::EnvDisplayer;
  bool canMovePointLevel(int point) const override;

 protected:
  ~FilterEnvDisplayer() override;
};

}  // namespace morvo
