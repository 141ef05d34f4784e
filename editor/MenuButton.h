#pragma once
// Menu buttons: a label that opens a menu of its items on a click and shows the chosen one. The
// items are paths ('\' between submenu names) built once, when the skin is applied; the label
// shows the last component after the menu arrow (character 0x81 of the skin's font), over the
// page's picture (the look's background bitmap is not drawn).
//
// The five that the skin names:
// - EffectTypeMenu (FX1_TYPE, FX2_TYPE): the effect types; a choice re-creates the effect.
// - FilterModeMenu (FLT1_MODE, FLT2_MODE): the filter types.
// - OscShapeMenu (OSC1_SHAPE_ID ..): "Off", the library's waves sorted by name, the six user
//   waves; a choice loads the wave. The check mark compares the last component with the whole
//   stored name, so a wave inside a folder shows without one.
// - BankNameMenu: the bank files of the install folder's "presets"; a left click loads one
//   (asking first when the bank holds changes not saved to a file; the bank in use, unchanged,
//   is not loaded again), a right click renames the bank.
// - UserAssignmentControlMenu (kTagFirstAssignTarget + row, one per row of the assignment
//   page): "Off" and every parameter a user control may drive, one submenu per group; a choice
//   makes it the row's target for the user control the page shows.
//
// Skin keys: those of SkinLabel (editor/SkinLabel.h).
//
// Threads: GUI thread only. Locks: none of their own; blocks are read and changed through the
// editor model.
#include <string>
#include <vector>

#include "editor/EditBox.h"
#include "editor/EditorModel.h"
#include "editor/EditorTags.h"
#include "editor/PopupMenu.h"
#include "editor/SkinLabel.h"
#include "patch/ProgramBank.h"

namespace morvo {

class MenuButton : public SkinLabel {
 public:
  MenuButton(CControlListener* listener, long tag);

  // Exactly the buttons acceptsButtons allows open the menu, at the click.
  void mouse(CDrawContext* context, CPoint& where) override;
  // The menu arrow and the label, in the look's font; nothing without one.
  void drawContent(const CRect& rect) override;
  // Exactly the left or exactly the right button: no menu opens with a modifier held.
  virtual bool acceptsButtons(int buttons) const;
  // Item i (0-based) was chosen: the label shows its last component.
  virtual void onItemChosen(int index);

  const MenuItemList& getItems() const { return items; }
  const PopupMenu& getPopup() const { return popup; }

 protected:
  ~MenuButton() override;
  // The current value: checked in the menu, its last component on the label.
  void showValue(const std::string& name);
  // Binds the block of a code-3 message; false when the message binds none.
  bool bind(const ControlMessage& message);

  PopupMenu popup;
  MenuItemList items{MenuSeparator::kPath};
  BlockId block;
};

// The effect and filter type menus: the types of the model's table, by id.
class TypeMenu : public MenuButton {
 public:
  using MenuButton::MenuButton;
  void onItemChosen(int index) override;

 protected:
  // Code 2 lists the types, code 3 binds, code 0 shows the bound block's type.
  void onTypeMessage(const ControlMessage& message, std::vector<TypeChoice> (EditorParameters::*table)());

 private:
  std::vector<TypeChoice> types;
};

class EffectTypeMenu : public TypeMenu {
 public:
  EffectTypeMenu(CControlListener* listener, long tag);
  long onControlMessage(CView* sender, const ControlMessage& message) override;
};

class FilterModeMenu : public TypeMenu {
 public:
  FilterModeMenu(CControlListener* listener, long tag);
  long onControlMessage(CView* sender, const ControlMessage& message) override;
};

class OscShapeMenu : public MenuButton {
 public:
  OscShapeMenu(CControlListener* listener, long tag);
  long onControlMessage(CView* sender, const ControlMessage& message) override;
  void onItemChosen(int index) override;
};

class BankNameMenu : public MenuButton, public EditableString {
 public:
  BankNameMenu(CControlListener* listener, long tag);
  long onControlMessage(CView* sender, const ControlMessage& message) override;
  // The right button renames the bank; the left one opens the menu.
  void mouse(CDrawContext* context, CPoint& where) override;
  bool acceptsButtons(int buttons) const override;
  void onItemChosen(int index) override;

  std::string getEditorSection() const override { return "BankNameEditor"; }
  std::string getText(int index) override;
  void setText(const char* text, int index) override;
  std::size_t getMaxLength(int index) override;

 private:
  void showBankName(EditorPrograms* programs);
};

class UserAssignmentControlMenu : public MenuButton {
 public:
  UserAssignmentControlMenu(CControlListener* listener, long tag);
  long onControlMessage(CView* sender, const ControlMessage& message) override;
  void onItemChosen(int index) override;

 private:
  void refresh();
  int row() const { return int(getTag() - kTagFirstAssignTarget); }

  int userControl_ = -1;
};

}  // namespace morvo
