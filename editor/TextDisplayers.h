#pragma once
// The text displays: a text block of the patch (its comments and author) that the right button
// renames, the tuning scale's name that a left click replaces from a file, and the current
// program's name (kTagPresetName), whose menus switch programs and run the program commands and
// whose arrow keys step through the programs. All are SkinLabels and take its skin keys.
//
// Threads: GUI thread only. Locks: none of their own; the patch is read and changed through the
// editor model.
#include <string>

#include "editor/EditBox.h"
#include "editor/SkinLabel.h"
#include "patch/Patch.h"

namespace morvo {

// A text block of the edit patch; the right button opens an edit box on it.
class StringDisplayer : public SkinLabel, public EditableString {
 public:
  StringDisplayer(CControlListener* listener, long tag);
  void mouse(CDrawContext* context, CPoint& where) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

  std::string getEditorSection() const override { return "EditableStringEditor"; }
  std::string getText(int index) override;
  void setText(const char* text, int index) override;
  // The block's capacity: a comment holds 32 characters.
  std::size_t getMaxLength(int index) override;

 protected:
  ~StringDisplayer() override;

 private:
  BlockId block;
};

class UserCommentDisplayer : public StringDisplayer {
 public:
  using StringDisplayer::StringDisplayer;
  std::string getEditorSection() const override { return "UserCommentEditor"; }

 protected:
  ~UserCommentDisplayer() override = default;
};

class PresetAuthorDisplayer : public StringDisplayer {
 public:
  using StringDisplayer::StringDisplayer;
  std::string getEditorSection() const override { return "PresetAuthorEditor"; }

 protected:
  ~PresetAuthorDisplayer() override = default;
};

// The name of the scale the synthesizer tunes by: the global one while global tuning is on,
// else the patch's (the bound block). A left click loads a scale file.
class TuningScaleDisplayer : public SkinLabel {
 public:
  TuningScaleDisplayer(CControlListener* listener, long tag);
  void mouse(CDrawContext* context, CPoint& where) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

 protected:
  ~TuningScaleDisplayer() override;

 private:
  BlockId block;
};

// The current program's name, after the menu mark (character 0x81 of the skin's font). The
// left button opens the program menu, the right one the program commands; the arrow keys step
// through the programs (wrapping around).
class CurrentPresetNameDisplayer : public SkinLabel, public EditableString {
 public:
  CurrentPresetNameDisplayer(CControlListener* listener, long tag);
  void mouse(CDrawContext* context, CPoint& where) override;
  long onKeyDown(VstKeyCode& key) override;
  void drawContent(const CRect& rect) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

  std::string getEditorSection() const override { return "PresetNameEditor"; }
  // The label; `index` is the program a rename is for.
  std::string getText(int index) override;
  void setText(const char* text, int index) override;
  std::size_t getMaxLength(int index) override;

 protected:
  ~CurrentPresetNameDisplayer() override;
};

}  // namespace morvo
