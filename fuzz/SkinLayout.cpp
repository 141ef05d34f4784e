// A "skin.dat" layout: first read line by line into a sink that checks what the reader hands
// over, then opened by a real editor on a fixture skin (the factory skin when the fuzz script
// made one, else a few sections and bitmaps of our own): every view created by class name,
// skinned, attached and bound; pages shown and drawn, a popup page opened and closed, the
// controls refreshed, and a few of them worked with the mouse, the wheel, keys and drops.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "editor/EditorTags.h"
#include "editor/SkinLayout.h"
#include "editor/ViewFactory.h"
#include "fuzz/EditorFuzz.h"
#include "patch/Constants.h"

namespace {

using namespace morvo;

class CheckingSink : public SkinLayoutSink {
 public:
  void item(int, const std::string&, const std::string&, int32_t tag, bool,
            const std::vector<BlockId>& blocks) override {
    if (tag == -1 || blocks.size() > std::size_t(kMaxParamsBlocks)) std::abort();
    for (BlockId b : blocks)
      if (!b.valid()) std::abort();
  }
  void container(int, const std::string&, const std::string&, int32_t tag) override {
    if (tag == -1) std::abort();
  }
  void endContainer(int) override {}
};

// Sections for the page and frame names when there is no factory skin; other instances find
// no section and keep their empty looks.
constexpr std::string_view kFallbackIni =
    "GeneralInfo: width=400, height=300\n"
    "MainFrame: background=face.bmp, width=400, height=300\n"
    "TabsPage: width=400, height=30\n"
    "GlobalPage: width=100, height=270, y=30\n"
    "BankPage: width=300, height=270, x=100, y=30, background=wide.bmp\n"
    "Osc1Page: @=BankPage\n"
    "CMPage: width=120, height=80, background=face.bmp\n"
    "Tabs: ntabs=3, background=strip.bmp, tabsWidth=8, tabsHeight=8, x1=0, x2=8, x3=16\n"
    "Knob: mode=1, bitmap=strip.bmp, nknobs=32, x=20, y=20\n"
    "Label: background=face.bmp, font=font.bmp, width=48, height=20, label=abc\n";

MyVsti& editorSynth() {
  // Destroyed at exit, so the last editor frees the skin's bitmaps and fonts.
  static std::unique_ptr<MyVsti> synth = [] {
    const std::filesystem::path skin = fuzz::Sandbox::get().root() / "install" / "skin";
    fuzz::writeFixtureBitmaps(skin);
    if (!fuzz::copyFactorySkin(skin))
      fuzz::writeBytes(skin / "skin.ini", {kFallbackIni.begin(), kFallbackIni.end()});
    (void)fuzz::dropFiles();
    MyVsti::setEditorFactory(makeMyVstiEditor);
    auto s = std::make_unique<MyVsti>(fuzz::quietHost);
    MyVsti::setEditorFactory(nullptr);
    return s;
  }();
  return *synth;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckingSink sink;
  parseSkinLayout(bytes, sink);

  auto* editor = dynamic_cast<MyVstiEditor*>(editorSynth().getEditor());
  if (!editor) std::abort();
  fuzz::writeBytes(fuzz::Sandbox::get().root() / "install" / "skin" / "skin.dat", {data, data + size});
  if (!editor->open(nullptr)) return 0;
  fuzz::InputBytes in(data, size);
  // Painting dominates the time of an input: the first page and one more, one popup page.
  editor->idle();
  editor->showPage(in.below(kNoPage + 1));
  editor->idle();
  editor->popupPage(in.byte() & 1 ? kCMPage : kUserAssignmentsPage, CPoint(in.below(400), in.below(300)),
                    nullptr);
  editor->idle();
  editor->closePopupPage(in.byte() & 1);
  editor->showPage(in.below(kNoPage + 1));
  editor->refreshAll();
  editor->idle();
  // A few of the views the layout made, chosen by the input, on their own pages: the
  // editor's messages and a person's hands.
  std::vector<CView*> views;
  auto collect = [&](int32_t first, int32_t last) {
    for (int32_t tag = first; tag <= last; ++tag)
      for (CView* v : editor->controlsBoundTo(tag)) views.push_back(v);
  };
  collect(0, kFirstBlockTag + kNumBlocks - 1);
  collect(kFirstCommandTag, kFirstCommandTag + 200);
  collect(30000, 30001);
  for (int n = 0; n < 3 && !views.empty(); ++n) {
    CView* view = views[std::size_t(in.below(int(views.size())))];
    for (int page = 0; page < kNoPage; ++page)
      for (CView* p = view->getParentView(); p; p = p->getParentView())
        if (p == editor->getPage(page)) editor->showPage(page);
    fuzz::sendEditorMessages(view, in);
    fuzz::workView(*editor, view, in);
  }
  editor->close();
  return 0;
}
