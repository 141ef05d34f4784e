// The editor's lifecycle, pages, tag map, notifications and GUI state. The commands, mirrors
// and tab lights are in MyVstiEditorCommands.cpp.
#include "editor/MyVstiEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>
#include <vector>

#include "editor/EditBox.h"
#include "editor/EditorTags.h"
#include "editor/SkinControl.h"
#include "editor/SkinLayout.h"
#include "editor/SynthEditorModel.h"
#include "editor/ViewFactory.h"
#include "editor/ViewInterfaces.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/UserAssignBlock.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/DebugLog.h"
#include "platform/os/AudioThread.h"
#include "platform/os/ErrorMessages.h"
#include "platform/os/InstallPath.h"
#include "platform/os/RegularFile.h"

namespace morvo {

float envelopeBeatLength = 0.5f;

void setEnvelopeBeatLength(float) { envelopeBeatLength = 0.5f; }

namespace {

// clang-format off
constexpr const char* kPageNames[kNumPages] = {
    "BankPage", "Osc1Page", "Osc2Page", "Osc3Page", "Osc4Page", "Osc5Page", "Osc6Page",
    "Flt1Page", "Flt2Page", "AdditivePage", "SeqPage", "FxPage", "InfoPage",
    "CMPage", "UserAssignmentsPage", "GlobalPage", "TabsPage", "StandalonePage"};
// clang-format on

// The size the editor takes when the skin gives none and cannot be read: room for two lines.
constexpr int kProblemWidth = 560;
constexpr int kProblemHeight = 48;
// Shared by problemSize and SkinProblemView, so the size reserved matches the lines drawn.
constexpr int kProblemLineHeight = 16;
// A layout file larger than this is not a layout.
constexpr std::streamoff kMaxLayoutBytes = 64 << 20;

// A path counts only when it is a regular file that also opens for reading; a folder or a locked
// file fails.
bool readable(const std::filesystem::path& p) {
  if (!isRegularFile(p.c_str())) return false;
  std::ifstream f(p, std::ios::binary);
  return bool(f);
}

// The problem of a skin whose files are there but cannot be used: its folder, then the fault.
std::string unusableSkin(const std::filesystem::path& folder, const std::string& fault) {
  return "The skin in " + (folder / "skin").string() + " cannot be used:\n" + fault;
}

// Why the skin cannot be shown, or empty. A skin.ini that gives no editor size (empty, or no
// settings file at all) would show as an empty editor of no size.
std::string findSkinProblem(const std::filesystem::path& folder, int width, int height) {
  // The checks run in order: no folder, then missing or unreadable files, then no size, so the
  // first fault found is the one reported.
  if (folder.empty()) return "The skin could not be read: no install folder is set.";
  const std::filesystem::path ini = skinFilePath(folder, "skin.ini");
  if (!readable(ini) || !readable(skinFilePath(folder, "skin.dat")))
    return "The skin folder could not be read: " + (folder / "skin").string();
  if (width <= 0 || height <= 0) {
    std::error_code error;
    // An empty skin.ini gets its own message; when its size cannot be read at all, the general
    // no-size message is given.
    if (std::filesystem::file_size(ini, error) == 0 && !error)
      return unusableSkin(folder, "skin.ini is empty.");
    return unusableSkin(folder, "skin.ini gives no editor size (GeneralInfo: width, height).");
  }
  return {};
}

// The editor's size while it only shows a problem: the text's lines at a generous 7 pixels a
// character.
CPoint problemSize(const std::string& text) {
  // Finds the longest line and the line count by splitting at '\n'. For example, one line of 100
  // characters gives width 100*7+20 = 720 and height max(48, 16+16) = 48; the width never goes
  // over 1600 and never under 560.
  std::size_t longest = 0;
  std::size_t lines = 1;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    longest = std::max(longest, (end == std::string::npos ? text.size() : end) - start);
    if (end == std::string::npos) break;
    ++lines;
    start = end + 1;
  }
  const int width = int(std::min<std::size_t>(longest * 7 + 20, 1600));
  return CPoint(std::max(kProblemWidth, width),
                std::max(kProblemHeight, int(lines) * kProblemLineHeight + 16));
}

// memcpy carries the float's bits into an int word of the GUI state unchanged, so zoom and offset
// can be stored with the integer fields.
int32_t floatBits(float v) {
  int32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

float bitsFloat(int32_t bits) {
  float v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Index i maps to bit i%32 of word i/32, e.g. parameter 70 to bit 6 of word 2. The release
// fetch_or pairs with the acquire exchange in applyPending.
void markBit(std::atomic<uint32_t>* words, int i) {
  // A program change marks every parameter and block; a bit still marked needs no locked
  // write (the idle reads the value current when it takes the bit).
  const uint32_t bit = uint32_t{1} << (i % 32);
  if (words[i / 32].load(std::memory_order_relaxed) & bit) return;
  words[i / 32].fetch_or(bit, std::memory_order_release);
}

// One line of text on the frame saying why there is no skin to show.
class SkinProblemView : public CView {
 public:
  // The view takes no mouse input, so it only shows its text.
  SkinProblemView(const CRect& size, std::string text) : CView(size), text_(std::move(text)) {
    setMouseEnabled(false);
  }
  void draw(CDrawContext* context) override {
    context->setFillColor(CColor{32, 32, 36, 0});
    context->fillRect(size_);
    context->setFont(kNormalFont);
    context->setFontColor(CColor{230, 230, 230, 0});
    // One line per '\n', centred together in the view.
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
      const std::size_t end = text_.find('\n', start);
      lines.push_back(text_.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    // Centres the whole block of lines vertically, e.g. three lines in a 48-pixel view start at
    // the top, (48 - 3*16)/2 = 0.
    const int top = size_.top + (size_.height() - int(lines.size()) * kProblemLineHeight) / 2;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int y = top + int(i) * kProblemLineHeight;
      const CRect line(size_.left + 10, y, size_.right - 10, y + kProblemLineHeight);
      context->drawString(lines[i].c_str(), line, false, kLeftText);
    }
    // Drawing clears the dirty flag so the view is not redrawn until something marks it again.
    setDirty(false);
  }

 private:
  std::string text_;
};

}  // namespace

// A linear search of the page names; any other name gives -1, so containers not named as pages
// fill no slot.
int pageOfName(const std::string& name) {
  for (int i = 0; i < kNumPages; ++i)
    if (name == kPageNames[i]) return i;
  return -1;
}

// What other threads recorded for the GUI thread: one bit per parameter and block, flags for
// names, bank and tempo, and a whole GUI state.
struct MyVstiEditor::Pending {
  // A summary flag so idle can skip every word and flag when nothing was recorded since the last
  // apply.
  std::atomic<bool> any{false};
  std::array<std::atomic<uint32_t>, (kNumParameters + 31) / 32> parameters{};
  std::array<std::atomic<uint32_t>, (kNumBlocks + 31) / 32> blocks{};
  // One bit per program, set at 1 << program; programNameChangedAt keeps the shift in range.
  std::atomic<uint64_t> programNames{0};
  std::atomic<bool> currentName{false};
  std::atomic<bool> bank{false};
  std::atomic<bool> tempo{false};
  std::atomic<bool> guiState{false};
  // The GUI state words loaded off the GUI thread, applied whole once guiState is seen.
  std::array<std::atomic<int32_t>, kGuiStateWords> guiWords{};

  // The release store makes the bits and flags written before it visible to the idle that takes
  // any.
  void touch() { any.store(true, std::memory_order_release); }
};

// Turns the layout's lines into views: created by class name, skinned, attached and bound.
class MyVstiEditor::LayoutReader : public SkinLayoutSink {
 public:
  explicit LayoutReader(MyVstiEditor& editor) : editor_(editor) {}

  // Each item goes into the container being read, or onto the frame when there is none; only items
  // with parameters are also registered under each of their blocks' tags.
  void item(int, const std::string& className, const std::string& instance, int32_t tag, bool hasParams,
            const std::vector<BlockId>& blocks) override {
    CView* view = createByName(className, tag, instance);
    if (!view) {
      debugLog("create item failed\n");
      return;
    }
    // addItem has already released the view when it fails, so nothing more is registered.
    if (!editor_.addItem(view, current_, tag) || !hasParams) return;
    for (BlockId block : blocks) editor_.registerTag(view, block.tag());
  }

  void container(int, const std::string& className, const std::string& instance, int32_t tag) override {
    CView* view = createByName(className, tag, instance);
    auto* container = dynamic_cast<CViewContainer*>(view);
    // A view that is not a container is released; current_ then becomes null, so the items that
    // follow land on the frame.
    if (view && !container) view->forget();  // a control cannot hold items
    if (container) {
      container->setFrameRecursive(editor_.frame_);
      editor_.containers_.push_back(container);
    } else {
      debugLog("create container failed\n");
    }
    current_ = container;
    const int slot = pageOfName(instance);
    // A later container with the same page name replaces the earlier one in the slot; both stay in
    // containers_.
    if (slot >= 0) editor_.pages_[std::size_t(slot)] = container;
  }

  // Items after a closed container go straight onto the frame.
  void endContainer(int) override { current_ = nullptr; }

 private:
  // The skin is applied under the instance name before the view is attached anywhere.
  CView* createByName(const std::string& className, int32_t tag, const std::string& instance) {
    CView* view = ViewFactory::instance().create(className, &editor_, tag);
    if (view) sendControlMessage(view, ControlMessage::applySkin(&editor_, instance.c_str()));
    return view;
  }

  MyVstiEditor& editor_;
  CViewContainer* current_ = nullptr;
};

// ---- Construction

MyVstiEditor::MyVstiEditor(MyVsti* synth) : MyVstiEditor(makeSynthEditorModel(synth)) {}

MyVstiEditor::MyVstiEditor(std::unique_ptr<EditorModel> model)
    : AEffGUIEditor(model ? model->effect() : nullptr),
      model_(std::move(model)),
      skin_([this] {
        // Without a model or an install folder the path is empty, which findSkinProblem reports.
        auto folder = model_ ? model_->installPath("") : std::nullopt;
        return std::filesystem::path(folder ? *folder : std::string());
      }()),
      guiThread_(std::this_thread::get_id()),
      pending_(new (std::nothrow) Pending()) {
  registerAllViews();
  setKnobMode(kLinearMode);
  // Returning here leaves the editor's size unset and ready_ not set.
  if (!pending_ || !model_) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return;
  }
  skin_.loadIfFirst();
  // The clamp keeps each size plus the 10-pixel offset within int16_t: 32000 + 10 = 32010.
  skinWidth_ = std::clamp(getInt("GeneralInfo", "width"), 0, 32000);
  skinHeight_ = std::clamp(getInt("GeneralInfo", "height"), 0, 32000);
  skinProblem_ = findSkinProblem(skin_.installFolder(), skinWidth_, skinHeight_);
  int width = skinWidth_, height = skinHeight_;
  // Only a skin that gives no size is sized to its problem text; a sized skin with another fault
  // keeps its own size.
  if (!skinProblem_.empty() && (width <= 0 || height <= 0)) {
    const CPoint size = problemSize(skinProblem_);
    width = size.h;
    height = size.v;
  }
  rect_.top = 10;
  rect_.left = 10;
  rect_.bottom = int16_t(height + 10);
  rect_.right = int16_t(width + 10);
  mirrorGuiState();
  skin_.markAlive();
  ready_ = true;
}

MyVstiEditor::~MyVstiEditor() {
  if (frame_) close();
}

bool MyVstiEditor::onGuiThread() const {
  return !isAudioThread() && std::this_thread::get_id() == guiThread_.load(std::memory_order_relaxed);
}

intptr_t MyVstiEditor::callHost(int32_t opcode, int32_t index, intptr_t value) {
  return model_ ? model_->callHost(opcode, index, value) : 0;
}

// ---- The host's editor calls

bool MyVstiEditor::getRect(ERect** rect) { return AEffGUIEditor::getRect(rect); }

bool MyVstiEditor::open(void* parentWindow) {
  AEffGUIEditor::open(parentWindow);
  // The thread that opens the editor becomes the GUI thread for onGuiThread; idle records it again
  // on each call.
  guiThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  antialiasEnabled = model_ ? model_->settingBool("antialiasCurves", true) : true;
  setEnvelopeBeatLength(model_ ? model_->tempo() : 120.0f);

  // The parent window handle travels to the frame's creation as its tag.
  CView* view = ViewFactory::instance().create("MainFrame", this, reinterpret_cast<intptr_t>(parentWindow));
  auto* frame = dynamic_cast<CFrame*>(view);
  if (view && !frame) view->forget();
  if (frame) {
    frame_ = frame;
    sendControlMessage(frame, ControlMessage::applySkin(this, "MainFrame"));
    frame->setDropActive(true);
  } else {
    debugLog("create frame failed\n");
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    AEffGUIEditor::close();
    return false;
  }
  // What other threads recorded while closed is covered by the refresh below.
  clearPending();

  // The problem is checked again at open, and a skin that passes is also checked for its
  // background picture, which can only be known once the frame has applied the skin.
  skinProblem_ = findSkinProblem(skin_.installFolder(), skinWidth_, skinHeight_);
  if (skinProblem_.empty()) {
    // The main picture is the skin's face: without it the editor would open black.
    const std::string background = getString("MainFrame", "background");
    if (!background.empty() && !frame_->getBackground())
      skinProblem_ = unusableSkin(skin_.installFolder(),
                                  "its background picture \"" + background + "\" could not be read.");
  }
  // The layout's result is not checked; pages the layout did not create stay null and are skipped
  // below.
  if (!skin_.installFolder().empty()) loadSkinDat(skinFilePath(skin_.installFolder(), "skin.dat").string());
  // The layout must be read before this, since it fills pages_ and the additive page selects its
  // first settings block.
  if (CViewContainer* additive = pages_[kAdditivePage])
    broadcastSelect(additive, 0, block("ADDITIVE_SETTINGS1").number());
  setParameter(kTagFirstAdditiveRadio, 1.0f);
  showPage(0);
  // The permanent pages are added after the tab page that showPage(0) put on the frame, and each
  // is attached only when the layout created it.
  for (int slot : {kStandalonePage, kGlobalPage, kTabsPage})
    if (pages_[std::size_t(slot)]) frame_->addView(pages_[std::size_t(slot)]);
  // Added last, so the problem text follows every page in the frame's order.
  if (!skinProblem_.empty()) showSkinProblem();
  markStandaloneControls();
  // Runs after every view is bound, and covers whatever clearPending dropped.
  refreshAll();
  mirrorGuiState();
  return true;
}

// When standalone controls work, nothing is changed; otherwise every view bound to setup or record
// is disabled, whatever class it is.
void MyVstiEditor::markStandaloneControls() {
  if (!model_ || model_->standaloneControlsWork()) return;
  // In a plug-in host nothing answers them: shown unavailable, whatever class the skin chose.
  for (int32_t tag : {int32_t(kTagSetup), int32_t(kTagRecord)}) {
    for (CView* view : controlsBoundTo(tag)) {
      if (auto* control = dynamic_cast<IAvailability*>(view)) control->setAvailable(false);
      view->setMouseEnabled(false);
      view->setDirty(true);
    }
  }
}

void MyVstiEditor::showSkinProblem() {
  // A frame with no size yet takes the editor's rectangle, so the problem view has room.
  if (frame_->getViewSize().isEmpty()) frame_->setSize(rect_.right - rect_.left, rect_.bottom - rect_.top);
  const CRect& r = frame_->getViewSize();
  // The text's height is capped by the frame's height.
  const int height = std::min(r.height(), problemSize(skinProblem_).v);
  frame_->addView(new SkinProblemView(CRect(0, 0, r.width(), height), skinProblem_));
}

// The popup owner is cleared before it is told, so a close that comes back in does not tell it
// twice. Pages are removed from the frame without being freed, since containers_ releases them
// below.
void MyVstiEditor::close() {
  if (popupOwner_) {
    // The owner is about to go with its page; it must not keep a half-done edit.
    CView* owner = popupOwner_;
    popupOwner_ = nullptr;
    sendControlMessage(owner, ControlMessage{kMsgPopupClosed, 0, 0});
  }
  if (frame_) {
    frame_->setModalView(nullptr);
    frame_->setFocusView(nullptr);
    for (int slot : {kStandalonePage, kGlobalPage, kTabsPage})
      if (CViewContainer* page = pages_[std::size_t(slot)]) frame_->removeView(page, false);
  }
  // Takes the current tab page off the frame before the containers are released.
  showPage(kNoPage);
  for (CViewContainer* c : containers_) {
    // removeAll(true) frees each container's children before the container itself is released.
    c->removeAll(true);
    c->forget();
  }
  containers_.clear();
  pages_.fill(nullptr);
  // The tag map and page slots hold pointers into the freed views, so both are emptied before the
  // frame goes.
  tagMap_.clear();
  if (frame_) {
    frame_->forget();
    frame_ = nullptr;
  }
  AEffGUIEditor::close();
  // Mirrors the state now that no views are left, for saveGuiState on other threads.
  mirrorGuiState();
}

// Applies what other threads recorded before the base idle draws, then mirrors the state so other
// threads read it as of this idle.
void MyVstiEditor::idle() {
  guiThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  applyPending();
  AEffGUIEditor::idle();
  mirrorGuiState();
}

int32_t MyVstiEditor::onWheel(float distance) { return AEffGUIEditor::onWheel(distance); }

// Tags that are not parameters are ignored, as in endEdit.
void MyVstiEditor::beginEdit(long index) {
  if (const ParamId id = ParamId::fromTag(int32_t(index)); id.valid() && model_) model_->beginEdit(id);
}

void MyVstiEditor::endEdit(long index) {
  if (const ParamId id = ParamId::fromTag(int32_t(index)); id.valid() && model_) model_->endEdit(id);
}

bool MyVstiEditor::sizeWindow(int width, int height) {
  return callHost(vst::audioMasterSizeWindow, width, height) != 0;
}

void MyVstiEditor::hostIdle() { callHost(vst::audioMasterIdle); }

// ---- Layout

bool MyVstiEditor::loadSkinDat(const std::string& path) {
  if (!isRegularFile(path.c_str())) return false;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return false;
  const std::streamoff size = file.tellg();
  if (size < 0 || size > kMaxLayoutBytes) return false;
  std::string bytes(std::size_t(size), '\0');
  file.seekg(0);
  if (!file.read(bytes.data(), size)) return false;
  LayoutReader reader(*this);
  return parseSkinLayout(bytes, reader);
}

// The editor owns a view handed to it: on any failure it is released and null comes back.
// Parameter controls take their default, range and wheel step from the parameter table.
CView* MyVstiEditor::addItem(CView* view, CViewContainer* container, int32_t tag) {
  if (!view) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return nullptr;
  }
  CViewContainer* target = container ? container : frame_;
  if (!target || !target->addView(view)) {
    view->forget();
    return nullptr;
  }
  // tagMap_ holds several views per tag, so every view on a tag is found by controlsBoundTo.
  tagMap_.emplace(tag, view);
  sendBindMessage(view, tag);
  if (const ParamId id = ParamId::fromTag(tag); id.valid()) {
    if (auto* control = dynamic_cast<CControl*>(view)) {
      const ParameterInfo& p = parameterInfo(id);
      control->setDefaultValue(p.defaultValue);
      control->setMin(p.minValue);
      control->setMax(p.maxValue);
      control->setWheelInc(p.stepSize);
    }
  }
  return view;
}

// Registers a view under one more tag; the same view can stand under several.
void MyVstiEditor::registerTag(CView* control, int32_t tag) {
  if (!control) return;
  tagMap_.emplace(tag, control);
  sendBindMessage(control, tag);
}

// Block tags get the model's bind message (an empty bind without a model), command tags a refresh;
// parameter tags get nothing here.
void MyVstiEditor::sendBindMessage(CView* control, int32_t tag) {
  if (const BlockId id = BlockId::fromTag(tag); id.valid()) {
    sendControlMessage(control, model_ ? model_->bindMessage(id) : ControlMessage{kMsgBindBlock, 0, 0});
  } else if (isCommandTag(tag)) {
    sendRefresh(control);
  }
}

// With several views on a tag this gives one of them; controlsBoundTo gives all.
CView* MyVstiEditor::findControl(int32_t tag) const {
  auto it = tagMap_.find(tag);
  return it == tagMap_.end() ? nullptr : it->second;
}

std::vector<CView*> MyVstiEditor::controlsBoundTo(int32_t tag) const {
  std::vector<CView*> out;
  auto [first, last] = tagMap_.equal_range(tag);
  for (auto it = first; it != last; ++it) out.push_back(it->second);
  return out;
}

CViewContainer* MyVstiEditor::getPage(int slot) const {
  return slot >= 0 && slot < kNumPages ? pages_[std::size_t(slot)] : nullptr;
}

// ---- Pages

namespace {
// Walks nested containers too, so an overlay inside a group is also hidden.
void hideValueOverlays(CViewContainer* container) {
  for (CView* view : container->children()) {
    if (auto* overlay = dynamic_cast<IValueOverlayView*>(view)) overlay->hideValue();
    if (view->isContainer()) hideValueOverlays(static_cast<CViewContainer*>(view));
  }
}
}  // namespace

// kNoPage is accepted and shows no page; an old page is taken off the frame without being freed.
// The tabs select currentPage_ even when the slot had no page.
CViewContainer* MyVstiEditor::showPage(int index) {
  // Only tab pages are shown here: a skin with more tabs than pages must not put popup or
  // permanent pages in the tab page's place.
  if (index < 0 || index > kNoPage) return nullptr;
  // A rename left open would stay over a page no longer shown.
  if (EditBox* box = EditBox::openIn(frame_)) box->finish();
  if (currentPage_ != kNoPage && frame_)
    if (CViewContainer* page = pages_[std::size_t(currentPage_)]) {
      // A value box a drag left up tells of a page no longer in view.
      hideValueOverlays(page);
      frame_->removeView(page, false);
    }
  currentPage_ = index;
  CViewContainer* shown = nullptr;
  if (index != kNoPage && frame_ && pages_[std::size_t(index)]) {
    shown = pages_[std::size_t(index)];
    frame_->addView(shown);
  }
  if (auto* tabs = findControlAs<ITabsView>(kTagTabs)) tabs->selectTab(currentPage_);
  return shown;
}

// Centres the page on the point, e.g. a 200x100 page at (300, 300) gets its corner at (200, 250).
// Refused while another modal view is up, and the owner is kept only once the page became modal.
CViewContainer* MyVstiEditor::popupPage(int index, const CPoint& point, CView* owner) {
  CViewContainer* page = getPage(index);
  if (!frame_ || !page || frame_->getModalView()) return nullptr;
  CRect r = page->getViewSize();
  r.moveTo(point.h - (r.width() >> 1), point.v - (r.height() >> 1));
  page->setViewSize(r);
  page->setMouseableArea(r);
  if (!frame_->setModalView(page)) return nullptr;
  popupOwner_ = owner;
  // Return and Escape answer the page wherever the pointer is (onPopupKey).
  frame_->holdKeyboard(page);
  return page;
}

// The owner is cleared before it hears the result, and the keyboard is released from the page
// before the modal view is cleared.
void MyVstiEditor::closePopupPage(int result) {
  if (!frame_) return;
  if (CView* owner = popupOwner_) {
    popupOwner_ = nullptr;
    sendControlMessage(owner, ControlMessage{kMsgPopupClosed, result, 0});
  }
  if (CView* page = frame_->getModalView()) frame_->releaseKeyboard(page);
  frame_->setModalView(nullptr);
}

// ---- Notifications

void MyVstiEditor::setParameter(int32_t index, float value) {
  // Off the GUI thread only a bit is marked and invalid tags are dropped; the value is read again
  // from the model when applied.
  if (onGuiThread()) {
    setParameterNow(index, value);
  } else if (pending_ && ParamId::fromTag(index).valid()) {
    markBit(pending_->parameters.data(), index);
    pending_->touch();
  }
}

// Updates the mirrors, then every control on the tag; views that are not controls are only marked
// for redrawing.
void MyVstiEditor::setParameterNow(int32_t index, float value) {
  if (!frame_) return;
  updateParameterMirrors(ParamId::fromTag(index), value);
  for (CView* view : controlsBoundTo(index)) {
    if (auto* control = dynamic_cast<CControl*>(view)) control->setValue(value);
    view->setDirty(true);
  }
  postUpdate();
}

// Invalid blocks are ignored on every thread; off the GUI thread only the block's bit is marked.
void MyVstiEditor::blockChanged(BlockId block) {
  if (!block.valid()) return;
  if (onGuiThread()) {
    blockChangedNow(block);
  } else if (pending_) {
    markBit(pending_->blocks.data(), block.number());
    pending_->touch();
  }
}

// Each view bound to the block gets a data-changed message with the block number.
void MyVstiEditor::blockChangedNow(BlockId block) {
  if (!frame_) return;
  updateTabLeds(block);
  const ControlMessage message{kMsgDataChanged, block.number(), 0};
  for (CView* view : controlsBoundTo(block.tag())) sendControlMessage(view, message);
  postUpdate();
}

// The name passed in is not used: refreshProgramName reads it from the model.
void MyVstiEditor::programNameChanged(const char*) {
  if (onGuiThread()) {
    refreshBankControls();
    refreshProgramName();
  } else if (pending_) {
    pending_->currentName.store(true, std::memory_order_release);
    pending_->touch();
  }
}

void MyVstiEditor::programNameChangedAt(int32_t program, const char*) {
  // Programs outside 0..kNumPrograms-1 are ignored, which also keeps the bit shift below in range.
  if (program < 0 || program >= kNumPrograms) return;
  if (onGuiThread()) {
    refreshBankControls();
    if (model_ && program == model_->program()) refreshProgramName();
  } else if (pending_) {
    pending_->programNames.fetch_or(uint64_t{1} << program, std::memory_order_release);
    pending_->touch();
  }
}

void MyVstiEditor::bankChanged() {
  if (onGuiThread()) {
    refreshBankControls();
  } else if (pending_) {
    pending_->bank.store(true, std::memory_order_release);
    pending_->touch();
  }
}

void MyVstiEditor::tempoChanged(float) {
  if (onGuiThread()) {
    setEnvelopeBeatLength(model_ ? model_->tempo() : 120.0f);
  } else if (pending_) {
    pending_->tempo.store(true, std::memory_order_release);
    pending_->touch();
  }
}

void MyVstiEditor::refreshBankControls() {
  if (!frame_) return;
  sendRefresh(findControl(kTagBankList));
  sendRefresh(findControl(kTagBankMenu));
  postUpdate();
}

// The name display shows the synthesizer's current program name, which is what every name
// notification about the current program carries.
void MyVstiEditor::refreshProgramName() {
  if (!frame_ || !model_) return;
  // Another program now: a rename left open would stand over its name or row, and is ended
  // for the program it was opened for.
  if (const int program = model_->program(); program != shownProgram_) {
    shownProgram_ = program;
    if (EditBox* box = EditBox::openIn(frame_)) box->finish();
  }
  auto* label = findControlAs<ILabelView>(kTagPresetName);
  if (!label) return;
  label->setLabel(model_->programName().c_str());
}

// Drops everything recorded; open calls it because refreshAll shows every value afterwards.
void MyVstiEditor::clearPending() {
  if (!pending_) return;
  pending_->any.store(false);
  for (auto& w : pending_->parameters) w.store(0);
  for (auto& w : pending_->blocks) w.store(0);
  pending_->programNames.store(0);
  pending_->currentName.store(false);
  pending_->bank.store(false);
  pending_->tempo.store(false);
  pending_->guiState.store(false);
}

void MyVstiEditor::applyPending() {
  // any is taken first, so anything recorded while this runs sets it again and is applied at the
  // next idle.
  if (!pending_ || !frame_ || !pending_->any.exchange(false, std::memory_order_acq_rel)) return;
  Pending& p = *pending_;
  if (p.bank.exchange(false, std::memory_order_acq_rel)) refreshBankControls();
  const uint64_t names = p.programNames.exchange(0, std::memory_order_acq_rel);
  const bool current = p.currentName.exchange(false, std::memory_order_acq_rel);
  if (names || current) {
    refreshBankControls();
    // A name change reaches the label only when it concerns the current program; & 63 keeps the
    // shift within 64 bits.
    if (current || (model_ && ((names >> (model_->program() & 63)) & 1))) refreshProgramName();
  }
  for (std::size_t w = 0; w < p.blocks.size(); ++w) {
    uint32_t bits = p.blocks[w].exchange(0, std::memory_order_acq_rel);
    // Each set bit names one block, e.g. bits 0b101 in word 1 give blocks 32 and 34.
    for (int b = 0; bits; ++b, bits >>= 1)
      if (bits & 1) blockChangedNow(BlockId::fromNumber(int32_t(w * 32) + b));
  }
  for (std::size_t w = 0; w < p.parameters.size(); ++w) {
    uint32_t bits = p.parameters[w].exchange(0, std::memory_order_acq_rel);
    for (int b = 0; bits; ++b, bits >>= 1) {
      if (!(bits & 1)) continue;
      // The value now, not the one recorded: a later change on this thread may have won.
      const ParamId id = ParamId::fromIndex(int32_t(w * 32) + b);
      setParameterNow(id.tag(), model_ ? model_->parameter(id) : 0.0f);
    }
  }
  if (p.tempo.exchange(false, std::memory_order_acq_rel))
    setEnvelopeBeatLength(model_ ? model_->tempo() : 120.0f);
  // The words are copied out before applying, so a load arriving meanwhile is either all in this
  // copy or waits for its own flag.
  if (p.guiState.exchange(false, std::memory_order_acq_rel)) {
    GuiStateWords words{};
    for (int i = 0; i < kGuiStateWords; ++i) words[std::size_t(i)] = p.guiWords[std::size_t(i)].load();
    applyGuiState(words);
  }
}

// ---- Listener

void MyVstiEditor::valueChanged(CDrawContext* context, CControl* control) {
  if (!control) {
    postUpdate();
    return;
  }
  const int32_t tag = int32_t(control->getTag());
  const float value = control->getValue();
  // Without working standalone controls, the press is undone on the control and goes nowhere else.
  if ((tag == kTagSetup || tag == kTagRecord) && (!model_ || !model_->standaloneControlsWork())) {
    // Nothing would record or set up: the control must not look as if it did.
    control->setValue(0.0f);
    control->setDirty(true);
    return;
  }
  bool redraw = false;
  if (!isCommandTag(tag)) {
    // Parameter controls redraw only when a draw context came with the change; commands decide for
    // themselves.
    redraw = context != nullptr;
    if (const ParamId id = ParamId::fromTag(tag); id.valid() && model_) {
      if (learnMode_) model_->armMidiLearn(id);
      // In assign mode the last parameter moved that is not a user control becomes the assignment
      // target, along with its value.
      if (assignMode_ && !isUserControl(id)) model_->trackAssignTarget(id, value);
      model_->setParameterAutomated(id, value);
    }
  } else {
    redraw = handleCommand(control, tag, value, context ? context->getMouseButtons() : 0);
  }
  if (model_) model_->controlChanged(tag, value);
  if (redraw && context) control->update(context);
  // Runs after every change, so moving a user control in assign mode completes the assignment.
  assignToUserControl(tag);
}

void MyVstiEditor::assignToUserControl(int32_t tag) {
  const ParamId userControl = ParamId::fromTag(tag);
  if (!isUserControl(userControl) || !assignMode_ || !model_) return;
  const ParamId target = model_->assignTarget();
  if (!target.valid()) return;
  // The user control's number is its distance from UserSlider1, e.g. 0 for the first.
  const int control = userControl - param("UserSlider1");
  const float before = model_->assignValueBefore();
  const float after = model_->assignValueAfter();
  int row = -1;
  // The user controls' apply callbacks read the rows on the audio thread, which the model's
  // hand-back under the engine lock keeps whole; no announcement.
  const bool found =
      model_->change<UserAssignBlock>(morvo::block("USER_CONTROLS_ASSIGNMENT"), [&](UserAssignBlock& rows) {
        row = rows.addAssignment(control, target);
        if (row < 0) return;
        rows.setValue0(row, control, before);
        rows.setValue1(row, control, after);
      });
  // A block that was found but gave no row means the rows are full.
  if (found && row < 0) showError(MessageId::TooManyAssignments, BoxKind::Warning, "Morvo Error");
  // The target is cleared either way, so the next assignment needs a new parameter moved first.
  model_->trackAssignTarget(ParamId(), 0.0f);
}

void MyVstiEditor::blockEdited(BlockId block, CView*) {
  if (model_) model_->announce(block);
}

// Learn mode shows the parameter's MIDI controller instead of its value. The display text is
// truncated to kParameterTextSize - 1 characters and the buffer is zero-filled, so it always ends
// in '\0'.
void MyVstiEditor::getParameterText(int32_t index, char* text) {
  if (!text) return;
  text[0] = '\0';
  const ParamId id = ParamId::fromTag(index);
  if (!id.valid() || !model_) return;
  if (learnMode_) {
    model_->formatMidiController(id, text, kParameterTextSize);
  } else {
    const std::string display = model_->parameterDisplay(id);
    std::memset(text, 0, kParameterTextSize);
    std::memcpy(text, display.data(), std::min(display.size(), std::size_t(kParameterTextSize - 1)));
  }
}

// Parameter controls take the model's value, block views a data-changed message and command views
// a refresh; every view is then marked for redrawing.
void MyVstiEditor::refreshAll() {
  if (!frame_) return;
  // A receiver may bind more controls; walk a copy.
  const std::vector<std::pair<int32_t, CView*>> bindings(tagMap_.begin(), tagMap_.end());
  for (const auto& [tag, view] : bindings) {
    if (isCommandTag(tag)) {
      sendRefresh(view);
    } else if (const ParamId id = ParamId::fromTag(tag); id.valid()) {
      if (auto* control = dynamic_cast<CControl*>(view))
        control->setValue(model_ ? model_->parameter(id) : 0.0f);
    } else if (const BlockId block = BlockId::fromTag(tag); block.valid()) {
      sendControlMessage(view, ControlMessage{kMsgDataChanged, block.number(), 0});
    }
    view->setDirty(true);
  }
  for (ParamId p : allParameters()) updateParameterMirrors(p, model_ ? model_->parameter(p) : 0.0f);
  for (BlockId b : allBlocks()) updateTabLeds(b);
  // The displays that show modes and names rather than values.
  refreshProgramName();
  auto show = [this](int32_t tag, bool on) {
    for (CView* view : controlsBoundTo(tag)) {
      if (auto* control = dynamic_cast<CControl*>(view)) control->setValue(on ? 1.0f : 0.0f);
      view->setDirty(true);
    }
  };
  show(kTagMidiOut, model_ && model_->midiOut());
  show(kTagLearn, learnMode_);
  show(kTagAssign, assignMode_);
}

// ---- GUI state

void MyVstiEditor::computeGuiState(GuiStateWords& words) const {
  words = defaultGuiState();
  for (int n = 0; n < kOscillatorCount; ++n) {
    const std::size_t w = std::size_t(n) * 5;
    if (auto* env = findControlAs<ICurveViewState>((block("OSC1_ENV") + n).tag())) {
      words[w] = floatBits(env->getZoom());
      words[w + 1] = floatBits(env->getOffset());
      words[w + 2] = env->getSelectedCurve();
    }
    if (auto* ks = findControlAs<ICurveViewState>((block("OSC1_KS") + n).tag()))
      words[w + 3] = ks->getSelectedCurve();
    if (auto* vs = findControlAs<ICurveViewState>((block("OSC1_VS") + n).tag()))
      words[w + 4] = vs->getSelectedCurve();
  }
  words[30] = currentPage_;
}

// The relaxed copies are what saveGuiState reads off the GUI thread.
void MyVstiEditor::mirrorGuiState() {
  GuiStateWords words{};
  computeGuiState(words);
  for (std::size_t i = 0; i < words.size(); ++i) stateMirror_[i].store(words[i], std::memory_order_relaxed);
}

// Off the GUI thread the state is the one mirrored at the last open, idle, close or load, not the
// views' state now.
void MyVstiEditor::saveGuiState(GuiStateWords& words) const {
  if (onGuiThread()) {
    computeGuiState(words);
    return;
  }
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = stateMirror_[i].load(std::memory_order_relaxed);
}

// Off the GUI thread the words are stored and applied at the next idle, and a later load before
// then replaces them.
void MyVstiEditor::loadGuiState(const GuiStateWords& words, int32_t) {
  if (onGuiThread()) {
    applyGuiState(words);
    mirrorGuiState();
  } else if (pending_) {
    for (std::size_t i = 0; i < words.size(); ++i)
      pending_->guiWords[i].store(words[i], std::memory_order_relaxed);
    pending_->guiState.store(true, std::memory_order_release);
    pending_->touch();
  }
}

// Values from a chunk are outside data: negative indexes and non-finite floats are left out.
void MyVstiEditor::applyGuiState(const GuiStateWords& words) {
  for (int n = 0; n < kOscillatorCount; ++n) {
    const std::size_t w = std::size_t(n) * 5;
    if (auto* env = findControlAs<ICurveViewState>((block("OSC1_ENV") + n).tag())) {
      const float zoom = bitsFloat(words[w]);
      const float offset = bitsFloat(words[w + 1]);
      if (std::isfinite(zoom)) env->setZoom(zoom);
      if (std::isfinite(offset)) env->setOffset(offset);
      if (words[w + 2] >= 0) env->selectCurve(words[w + 2]);
    }
    if (auto* ks = findControlAs<ICurveViewState>((block("OSC1_KS") + n).tag()))
      if (words[w + 3] >= 0) ks->selectCurve(words[w + 3]);
    if (auto* vs = findControlAs<ICurveViewState>((block("OSC1_VS") + n).tag()))
      if (words[w + 4] >= 0) vs->selectCurve(words[w + 4]);
  }
  // Only a tab page from 0 to kInfoPage is restored; other values leave the page as it is.
  if (words[30] >= 0 && words[30] <= kInfoPage) showPage(words[30]);
}

// ---- Skin look-ups

std::string MyVstiEditor::getString(const std::string& section, const std::string& key) {
  // The skin look-ups all pass straight to the loaded skin.
  return skin_.getString(section, key);
}

int MyVstiEditor::getInt(const std::string& section, const std::string& key) {
  return skin_.getInt(section, key);
}

bool MyVstiEditor::getColor(const std::string& section, const std::string& key, CColor& colour) {
  return skin_.getColor(section, key, colour);
}

SkinBitmap* MyVstiEditor::getBitmap(const std::string& section, const std::string& key) {
  return skin_.getBitmap(section, key);
}

BitmapFont* MyVstiEditor::getFont(const std::string& section, const std::string& key) {
  return skin_.getFont(section, key);
}

}  // namespace morvo
