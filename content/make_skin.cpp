// Writes the default skin (skin.ini, skin.dat, bitmaps and bitmap fonts) into a folder, after
// checking it. With --preview, also composes every page into a PNG for a look at the design.
//   morvo_make_skin SKIN_FOLDER [--preview PNG_FOLDER]
#include <cstdio>
#include <exception>
#include <string>

#include "content/skin/SkinModel.h"
#include "content/skin/SkinPreview.h"
#include "content/skin/SkinWriter.h"

int main(int argc, char** argv) {
  using namespace morvo::skin;
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--preview")) {
    std::fprintf(stderr, "usage: %s SKIN_FOLDER [--preview PNG_FOLDER]\n", argv[0]);
    return 2;
  }
  try {
    std::unique_ptr<Skin> skin = buildDefaultSkin();
    renderBackgrounds(*skin);
    const std::vector<std::string> problems = checkSkin(*skin);
    for (const std::string& p : problems) std::fprintf(stderr, "skin: %s\n", p.c_str());
    if (!problems.empty()) return 1;
    writeSkin(*skin, argv[1]);
    if (argc == 4) writePreviews(*skin, argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skin: %s\n", e.what());
    return 1;
  }
  return 0;
}
