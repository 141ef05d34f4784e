// One view class against its own "skin.ini" section. The input's first line is a "skin.dat"
// item line (class, instance, tag and bound blocks); the rest is "skin.ini" text, whose section
// of that instance name the view reads. The view is created, skinned, bound in a real editor,
// drawn, sent the editor's messages and worked with the mouse, the wheel, keys and a drop.
// fuzz_make_seeds writes a section per class with hostile values (zero, negative and huge
// sizes and counts, missing and unfit bitmaps).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/SkinLayout.h"
#include "editor/ViewFactory.h"
#include "fuzz/EditorFuzz.h"

namespace {

using namespace morvo;

struct ItemLine : SkinLayoutSink {
  bool found = false;
  std::string className, instance;
  int32_t tag = 0;
  std::vector<BlockId> blocks;

  void item(int, const std::string& c, const std::string& i, int32_t t, bool,
            const std::vector<BlockId>& b) override {
    if (found) return;
    found = true;
    className = c;
    instance = i;
    tag = t;
    blocks = b;
  }
  void container(int line, const std::string& c, const std::string& i, int32_t t) override {
    item(line, c, i, t, false, {});
  }
  void endContainer(int) override {}
};

// The frame and the page the view lives on, ahead of the input's own sections (which may
// replace them).
constexpr std::string_view kIniHead =
    "GeneralInfo: width=320, height=240\n"
    "MainFrame: width=320, height=240\n"
    "BankPage: width=300, height=220, x=10, y=10, background=face.bmp\n";

const std::filesystem::path& skinFolder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path skin = fuzz::Sandbox::get().root() / "install" / "skin";
    fuzz::writeFixtureBitmaps(skin);
    const std::string layout = "ContainerPage BankPage(0) {\n}\n";
    fuzz::writeBytes(skin / "skin.dat", {layout.begin(), layout.end()});
    registerAllViews();
    (void)fuzz::dropFiles();
    return skin;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lineEnd = input.find('\n');
  if (lineEnd == std::string_view::npos) return 0;
  ItemLine line;
  parseSkinLayout(input.substr(0, lineEnd + 1), line);
  if (!line.found) return 0;

  std::string ini(kIniHead);
  ini.append(input.substr(lineEnd + 1));
  fuzz::writeBytes(skinFolder() / "skin.ini", {ini.begin(), ini.end()});
  // The first editor of the process reads "skin.ini" afresh.
  skinSections().clear();

  MyVstiEditor editor(&fuzz::synth());
  if (!editor.open(nullptr)) return 0;
  CView* view = ViewFactory::instance().create(line.className, &editor, line.tag);
  if (view) sendControlMessage(view, ControlMessage::applySkin(&editor, line.instance.c_str()));
  if (view && editor.addItem(view, editor.getPage(kBankPage), line.tag)) {
    for (BlockId b : line.blocks) editor.registerTag(view, b.tag());
    editor.refreshAll();
    editor.idle();
    if (CFrame* frame = editor.getFrame()) frame->redraw();
    fuzz::InputBytes in(data, size);
    fuzz::sendEditorMessages(view, in);
    fuzz::workView(editor, view, in);
  }
  editor.close();
  return 0;
}
