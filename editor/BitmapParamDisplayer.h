#pragma once
// The value displays: a SkinLabel that also shows a value, as text in the skin's bitmap font,
// and changes it with the mouse: dragging up or right raises it (shift: an eighth of a step
// per mouse event), the wheel steps it (shift: a tenth), control-click sets the default, and in
// MIDI-learn mode alt-click clears the parameter's controller. The step depends on where the
// pointer is: the value's text is cut into zones under its digits, and the leading digits move
// the value faster than the trailing ones.
//
// The family: a parameter's value (BitmapParamDisplayer), a sequencer note with its note menu,
// a matrix amount that the right button switches off, an amplitude-modulation source mark, an
// effect parameter labelled by the current effect, an oscillator's frequency ratio and fixed
// pitch on the pitch popup page, a user control's name and value, and the limits of a user
// control's assignment rows.
//
// Skin keys (code 2): those of SkinLabel, and "ndigits" (the width parameter texts are padded
// to; 3 when 0 or missing) and "valueX" (the left edge of the value text in the control; the
// value text shares textRect's other edges).
//
// Threads: GUI thread only (the editor applies values and messages there). Locks: none of their
// own; the patch and the engine's values are read and changed through the editor model.
#include <cstdint>
#include <span>
#include <string>

#include "editor/EditBox.h"
#include "editor/SkinLabel.h"
#include "editor/ViewInterfaces.h"

namespace morvo {

class BitmapParamDisplayer;
class UserAssignBlock;

// A value text: at most 15 characters and the terminator.
inline constexpr int kValueTextSize = 16;

// Writes the value text of the control into `text` (kValueTextSize bytes).
using ValueFormatter = void (*)(long tag, float value, char* text, BitmapParamDisplayer& control);

// The formatters of the family.
// The editor's text of the parameter (its MIDI controller while learning), padded to ndigits.
void formatParameterText(long tag, float value, char* text, BitmapParamDisplayer& control);
// " 01.500": a frequency ratio with three decimals and at least two integer digits.
void formatRatio(long tag, float value, char* text, BitmapParamDisplayer& control);
// "0440.00": a frequency in Hz with two decimals and four integer digits.
void formatFixedPitch(long tag, float value, char* text, BitmapParamDisplayer& control);
// " x " when the control's source is one of the bound block's, else three blanks.
void formatSourceMark(long tag, float value, char* text, BitmapParamDisplayer& control);
// "%03d" of the value in percent.
void formatPercent(long tag, float value, char* text, BitmapParamDisplayer& control);

// The text forms themselves, locale-independent.
void formatRatioText(float value, char* text);
void formatFixedPitchText(float value, char* text);
// Moves a text shorter than `ndigits` (at most 15) to the right, blanks in front.
void padValueText(char* text, int ndigits);

class BitmapParamDisplayer : public SkinLabel {
 public:
  BitmapParamDisplayer(CControlListener* listener, long tag);

  void mouse(CDrawContext* context, CPoint& where) override;
  bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;
  void drawContent(const CRect& rect) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

  // The change per mouse step at `where` (the page's coordinates): `base` times the factor of
  // the digit zone under the pointer, or base / 10 outside the value text.
  virtual void setDragStep(const CPoint& where, float base);
  // Whether an alt-click in learn mode clears the parameter's MIDI controller.
  virtual bool canLearn() const { return true; }

  float getDragStep() const { return dragStep; }
  int getDigits() const { return ndigits; }
  // The text the display shows for its value now.
  std::string valueText();
  // Where `text` is drawn: valueRect, grown to the left when the text is wider.
  CRect valueBox(const std::string& text) const;

 protected:
  ~BitmapParamDisplayer() override;
  // The factor of each digit zone from the left, then the one at the value text's right edge.
  void setZones(std::span<const float> factors) { zones = factors; }
  void redrawNow(CDrawContext* context);
  // textRect up to a blank before the value.
  CRect labelBox() override;

  float dragStep = 0.001f;
  int ndigits = 4;
  ValueFormatter valueFormatter = formatParameterText;
  CRect valueRect;

 private:
  std::span<const float> zones;
};

// A sequencer step's note: the right button opens the note menu.
class SeqNoteDisplayer : public BitmapParamDisplayer {
 public:
  SeqNoteDisplayer(CControlListener* listener, long tag);
  void mouse(CDrawContext* context, CPoint& where) override;

 protected:
  ~SeqNoteDisplayer() override;
};

// An FM or output-routing amount with its flag in a FlagMaskBlock: the right button switches
// the amount off or on again; while off it shows the disabled look.
class MatrixParamDisplayer : public BitmapParamDisplayer {
 public:
  MatrixParamDisplayer(CControlListener* listener, long tag);
  void mouse(CDrawContext* context, CPoint& where) override;
  void drawContent(const CRect& rect) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

 protected:
  ~MatrixParamDisplayer() override;

 private:
  BlockId block;
};

// One source (oscillators 0..5, the AM products 6 and 7) of an amplitude-modulation product,
// tags kTagFirstRingSource1 + k for the first product and kTagFirstRingSource2 + k for the
// second (editor/EditorTags.h): marked when the bound block lists it; the left button adds or
// removes it.
class MatrixRingModDisplayer : public BitmapParamDisplayer {
 public:
  MatrixRingModDisplayer(CControlListener* listener, long tag);
  void mouse(CDrawContext* context, CPoint& where) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

  // 0..7, or -1 for a tag outside the two runs.
  int getSource() const { return source; }
  bool isMarked();

 protected:
  ~MatrixRingModDisplayer() override;

 private:
  BlockId block;
  int source;
};

// One of an effect's six parameters (tags 167..172 and 173..178): labelled by the current
// effect, in the disabled look when that effect does not use it.
class EffectParamDisplayer : public BitmapParamDisplayer {
 public:
  EffectParamDisplayer(CControlListener* listener, long tag);
  long onControlMessage(CView* sender, const ControlMessage& message) override;

 protected:
  ~EffectParamDisplayer() override;
};

// The frequency ratio of the oscillator the pitch popup page shows (kTagRatioDisplay): 1.0 at the
// centre of Coarse; setting it sets the oscillator's Coarse and Fine at once.
class CMDisplayer : public BitmapParamDisplayer, public IRestorableView {
 public:
  CMDisplayer(CControlListener* listener, long tag);
  // Shows oscillator 0..5 and remembers its Coarse, Fine and Lfo for restore().
  void setOscillator(int oscillator);
  int getOscillator() const { return oscillator; }
  void setValue(float value) override;
  void restore() override;

 protected:
  ~CMDisplayer() override;

 private:
  int oscillator = -1;
  float coarse = 0.0f;
  float fine = 0.0f;
  float lfo = 0.0f;
};

// The fixed pitch in Hz of the oscillator the pitch popup page shows (kTagPitchDisplay), written
// straight into the edit patch's fixed pitches.
class PitchBaseDisplayer : public BitmapParamDisplayer, public IRestorableView, public IFixedPitchView {
 public:
  PitchBaseDisplayer(CControlListener* listener, long tag);
  // Shows oscillator 0..5 and remembers its fixed-pitch flag and frequency for restore().
  void setOscillator(int oscillator);
  int getOscillator() const { return oscillator; }
  void setValue(float value) override;
  void restore() override;
  void setFixedEnabled(float value) override;

 protected:
  ~PitchBaseDisplayer() override;

 private:
  int oscillator = -1;
  int32_t enabled = 0;
  float frequency = 0.0f;
};

// A user control (tags 202..207): its name from the bound label block beside its value. The
// right button renames it; control-click in assign mode clears its assignments and its name.
class UserControlTextDisplayer : public BitmapParamDisplayer, public EditableString {
 public:
  UserControlTextDisplayer(CControlListener* listener, long tag);
  void mouse(CDrawContext* context, CPoint& where) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

  std::string getEditorSection() const override { return "UserControlTextEditor"; }
  std::string getText(int index) override;
  void setText(const char* text, int index) override;
  std::size_t getMaxLength(int index) override;

 protected:
  ~UserControlTextDisplayer() override;

 private:
  BlockId block;
};

// A limit of one row of a user control's assignments (the user control arrives with code 4):
// the value the target parameter takes at one end of the user control. Dragging it stores the
// value on release; an empty row shows the disabled look.
class UserAssignmentValue : public BitmapParamDisplayer {
 public:
  UserAssignmentValue(CControlListener* listener, long tag);
  void mouse(CDrawContext* context, CPoint& where) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;
  bool canLearn() const override { return false; }

  // The row 0..15, or -1 for a tag outside the class's run.
  virtual int getRow() const = 0;
  // The row's value at the class's end of the user control, and a change of it.
  virtual float storedValue(const UserAssignBlock& rows) const = 0;
  virtual void store(UserAssignBlock& rows, float value) const = 0;

 protected:
  ~UserAssignmentValue() override;
  void refresh();
  bool valid() const;

  BlockId block;
  int userControl = -1;
};

// The value at the user control's 0 end (kTagFirstAssignMin + row).
class UserAssignmentMinValue : public UserAssignmentValue {
 public:
  UserAssignmentMinValue(CControlListener* listener, long tag);
  int getRow() const override;
  float storedValue(const UserAssignBlock& rows) const override;
  void store(UserAssignBlock& rows, float value) const override;

 protected:
  ~UserAssignmentMinValue() override;
};

// The value at the user control's 1 end (kTagFirstAssignMax + row).
class UserAssignmentMaxValue : public UserAssignmentValue {
 public:
  UserAssignmentMaxValue(CControlListener* listener, long tag);
  int getRow() const override;
  float storedValue(const UserAssignBlock& rows) const override;
  void store(UserAssignBlock& rows, float value) const override;

 protected:
  ~UserAssignmentMaxValue() override;
};

}  // namespace morvo
