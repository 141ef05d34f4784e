#pragma once
// The skinned editor the synthesizer owns: the plug-in interface's editor a host opens in its
// window, the listener of every control, and the owner of the frame, the 18 pages and the map
// from tags to controls. Control changes become parameter changes, block notifications and
// commands; changes made elsewhere (automation, MIDI, program changes, files) come back to the
// controls through the ControlMessage protocol (editor/ViewFactory.h lists what a view gets).
//
// Threads: the GUI thread is the one that opens the editor and calls its idle; it alone
// touches the view tree. The synthesizer's notifications (setParameter, blockChanged, the
// program-name and bank calls, tempoChanged, loadGuiState) may arrive on any thread: on the GUI
// thread they apply at once, on any other they only record what changed, without locks or
// allocation, and the next idle applies it. The editor reaches the synthesizer only through its
// model (editor/EditorModel.h), which takes the engine lock briefly on the GUI thread. Views see
// the editor only as editor/EditorForViews.h gives it.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/EditorLink.h"
#include "editor/ControlMessage.h"
#include "editor/EditorForViews.h"
#include "editor/EditorModel.h"
#include "editor/SkinSettings.h"
#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/CView.h"

namespace morvo {

class CFrame;
class MyVsti;

// The page slot of a skin instance name, or -1.
int pageOfName(const std::string& name);

class MyVstiEditor : public AEffGUIEditor,
                     public CControlListener,
                     public SkinLookup,
                     public EditorLink,
                     public EditorForViews {
 public:
  // Construction thread. Reads "skin.ini" when no other editor is alive and takes the editor's
  // size from the skin section "GeneralInfo". The first works on the synthesizer through the
  // model over it; the second on any model (the view tests give a fake). Without a model the
  // editor is not ready.
  explicit MyVstiEditor(MyVsti* synth);
  explicit MyVstiEditor(std::unique_ptr<EditorModel> model);
  // Construction thread; closes the editor first when it is open.
  ~MyVstiEditor() override;

  // ---- The host's editor calls: the GUI thread ----
  bool getRect(ERect** rect) override;
  // Makes the frame as a child of `parentWindow` (an X11 window id; null for none), reads the
  // layout, shows page 0 and the permanent pages and refreshes every control.
  bool open(void* parentWindow) override;
  // Tears the frame, the pages and the tag map down; a popup page's owner hears result 0 first.
  void close() override;
  // Applies what other threads recorded, then pumps events and redraws; never blocks.
  void idle() override;
  int32_t onWheel(float distance) override;

  // ---- The synthesizer's notifications: any thread (see above) ----
  bool ready() const override { return ready_; }
  // Also the editor's own way of setting every control bound to a tag (command tags included),
  // GUI thread.
  void setParameter(int32_t index, float value) override;
  void blockChanged(BlockId block) override;
  void programNameChanged(const char* name) override;
  void programNameChangedAt(int32_t program, const char* name) override;
  void bankChanged() override;
  void tempoChanged(float tempo) override;
  void saveGuiState(GuiStateWords& words) const override;
  void loadGuiState(const GuiStateWords& words, int32_t version) override;
  // The GUI thread: the kit's idle step, also for the synthesizer's long operations (a sysex
  // import) that run there.
  void doIdleStuff() override { AEffGUIEditor::doIdleStuff(); }

  // ---- For views (EditorForViews) and the editor's own commands: the GUI thread ----
  // The listener of every control: parameters, learn and assign modes, commands.
  void valueChanged(CDrawContext* context, CControl* control) override;
  // A control changed a data block of the edit patch in place: the synthesizer runs the
  // block's change callback and every view bound to the block hears code 0.
  void blockEdited(BlockId block, CView* control);
  // The parameter's value text, or its MIDI controller while learning; empty for a tag that is
  // no parameter. `text` holds kParameterTextSize bytes.
  void getParameterText(int32_t index, char* text) override;
  // Shows tab page 0..12 (13: none) and selects its tab; the page shown, or none.
  CViewContainer* showPage(int index);
  // Shows page `index` as the frame's modal view centred on `point` (frame coordinates) and
  // remembers `owner`, which hears {5, result} when the page closes. None when the page or the
  // frame is missing or another modal view is up.
  CViewContainer* popupPage(int index, const CPoint& point, CView* owner) override;
  // Closes the popup page: the owner hears {5, result}, then the modal view goes.
  void closePopupPage(int result);
  // A key the popup page shown now receives: Return or Enter is its OK, Escape its Cancel (as
  // its buttons do); 1 when taken, -1 otherwise.
  long onPopupKey(const VstKeyCode& key) override;
  // The first control bound to the tag, or none.
  CView* findControl(int32_t tag) const override;
  // Every control bound to the tag, in bind order.
  std::vector<CView*> controlsBoundTo(int32_t tag) const;
  // Binds a control under one more tag and sends it the tag's bind message.
  void registerTag(CView* control, int32_t tag);
  // Adds a created view to the container (none: the frame), binds it under `tag` and sends the
  // bind message or, for a parameter, its range and default. None when `view` is none.
  CView* addItem(CView* view, CViewContainer* container, int32_t tag);
  // Every control hears its current state again.
  void refreshAll();
  // Runs the command of a command tag; always true.
  bool handleCommand(CControl* control, int32_t tag, float value, int buttons);
  void updateParameterMirrors(ParamId id, float value);
  void updateTabLeds(BlockId block);
  // A user control (its tag) was touched: in assign mode the parameter moved last is assigned to
  // it. A press is enough, so a user control whose value cannot move that way (at its maximum,
  // dragged up) still takes the assignment.
  void assignToUserControl(int32_t tag) override;
  // Reads one layout file into the frame and the pages; false when it stopped early or the file
  // does not open.
  bool loadSkinDat(const std::string& path);

  // The model the views and the editor work through; none when the editor is not ready.
  EditorModel* model() const override { return model_.get(); }
  CViewContainer* getPage(int slot) const;
  int getCurrentPage() const { return currentPage_; }
  CView* getPopupOwner() const { return popupOwner_; }
  bool isLearnMode() const override { return learnMode_; }
  bool isAssignMode() const override { return assignMode_; }
  // Why the skin could not be shown, or empty.
  const std::string& skinProblem() const { return skinProblem_; }

  // ---- Skin look-ups (SkinLookup): the GUI thread ----
  std::string getString(const std::string& section, const std::string& key) override;
  int getInt(const std::string& section, const std::string& key) override;
  bool getColor(const std::string& section, const std::string& key, CColor& colour) override;
  SkinBitmap* getBitmap(const std::string& section, const std::string& key) override;
  BitmapFont* getFont(const std::string& section, const std::string& key) override;

  // ---- Host gestures and window, through the synthesizer's host callback ----
  // Gestures on parameters reach the host through the model; the displays of command tags drag
  // without telling it.
  void beginEdit(long index) override;
  void endEdit(long index) override;
  bool sizeWindow(int width, int height) override;
  void hostIdle() override;

 private:
  class LayoutReader;
  struct Pending;

  bool onGuiThread() const;
  void setParameterNow(int32_t index, float value);
  void blockChangedNow(BlockId block);
  void refreshProgramName();
  void refreshBankControls();
  void applyPending();
  void clearPending();
  void computeGuiState(GuiStateWords& words) const;
  void applyGuiState(const GuiStateWords& words);
  void mirrorGuiState();
  void sendBindMessage(CView* control, int32_t tag);
  void swapEffects();
  // The pitch page's Cancel: its displays put back what they wrote, then the page closes (1).
  void cancelPitchPage();
  void additiveFileCommand(int32_t tag);
  // The window dialogs open over: the outermost window holding the frame.
  void* dialogParent() const;
  void showSkinProblem();
  // In a plug-in host the standalone program's Setup and Record controls show unavailable.
  void markStandaloneControls();
  intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0);

  std::unique_ptr<EditorModel> model_;
  SkinSettings skin_;
  std::array<CViewContainer*, kNumPages> pages_{};
  // Every container the layout made, pages or not; the editor frees them on closing.
  std::vector<CViewContainer*> containers_;
  int currentPage_ = kNoPage;
  int skinWidth_ = 0;
  int skinHeight_ = 0;
  std::multimap<int32_t, CView*> tagMap_;
  CView* popupOwner_ = nullptr;
  // The program the name display showed last (GUI thread).
  int shownProgram_ = -1;
  bool ready_ = false;
  bool learnMode_ = false;
  bool assignMode_ = false;
  std::string skinProblem_;
  std::atomic<std::thread::id> guiThread_;
  std::unique_ptr<Pending> pending_;
  // The GUI state as the GUI thread last saw it, for chunks written on other threads.
  mutable std::array<std::atomic<int32_t>, kGuiStateWords> stateMirror_{};
};

// The editor factory the plug-in and the standalone program install in the synthesizer.
EditorHandle makeMyVstiEditor(MyVsti* synth);

}  // namespace morvo
