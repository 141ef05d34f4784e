#pragma once
// Small pictures and skins for the view tests, so their golden images do not depend on the
// default skin: a bitmap font of 3 x 5 glyphs (characters 32 .. 0x82, lower case drawn as upper
// case, the menu mark 0x81 a small arrow, the folder 0x82 a block with a tab, characters without a drawing a
// box), framed panels, stacked button frames, a skin that holds them, and scripted answers to popup menus.
#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editor/PopupMenu.h"
#include "tests/editor/EditorTestSupport.h"

namespace morvo::test {

// Five rows of three columns, 'X' for ink.
inline const char* fixtureGlyph(int c) {
  if (c >= 'a' && c <= 'z') c = std::toupper(c);
  switch (c) {
    // clang-format off
    case ' ': return "...............";
    case '0': return "XXXX.XX.XX.XXXX";
    case '1': return ".X.XX..X..X.XXX";
    case '2': return "XX...X.X.X..XXX";
    case '3': return "XX...X.X...XXX.";
    case '4': return "X.XX.XXXX..X..X";
    case '5': return "XXXX..XX...XXX.";
    case '6': return ".XXX..XXXX.XXXX";
    case '7': return "XXX..X.X..X..X.";
    case '8': return "XXXX.XXXXX.XXXX";
    case '9': return "XXXX.XXXX..XXX.";
    case 'A': return ".X.X.XXXXX.XX.X";
    case 'B': return "XX.X.XXX.X.XXX.";
    case 'C': return ".XXX..X..X...XX";
    case 'D': return "XX.X.XX.XX.XXX.";
    case 'E': return "XXXX..XX.X..XXX";
    case 'F': return "XXXX..XX.X..X..";
    case 'G': return ".XXX..X.XX.X.XX";
    case 'H': return "X.XX.XXXXX.XX.X";
    case 'I': return "XXX.X..X..X.XXX";
    case 'J': return "..X..X..XX.X.X.";
    case 'K': return "X.XX.XXX.X.XX.X";
    case 'L': return "X..X..X..X..XXX";
    case 'M': return "X.XXXXXXXX.XX.X";
    case 'N': return "XX.X.XX.XX.XX.X";
    case 'O': return ".X.X.XX.XX.X.X.";
    case 'P': return "XX.X.XXX.X..X..";
    case 'Q': return ".X.X.XX.XXX..XX";
    case 'R': return "XX.X.XXX.X.XX.X";
    case 'S': return ".XXX...X...XXX.";
    case 'T': return "XXX.X..X..X..X.";
    case 'U': return "X.XX.XX.XX.XXXX";
    case 'V': return "X.XX.XX.XX.X.X.";
    case 'W': return "X.XX.XX.XXXXX.X";
    case 'X': return "X.XX.X.X.X.XX.X";
    case 'Y': return "X.XX.X.X..X..X.";
    case 'Z': return "XXX..X.X.X..XXX";
    case '.': return ".............X.";
    case ',': return "..........X.X..";
    case '-': return "......XXX......";
    case '+': return "....X.XXX.X....";
    case ':': return "....X.....X....";
    case '/': return "..X..X.X.X..X..";
    case '(': return ".X.X..X..X...X.";
    case ')': return ".X...X..X..X.X.";
    case '%': return "X.X..X.X.X..X.X";
    case '\'': return ".X..X..........";
    case '"': return "X.XX.X.........";
    case '!': return ".X..X..X.....X.";
    case '?': return "XX...X.X.....X.";
    case '_': return "............XXX";
    case '=': return "...XXX...XXX...";
    case '#': return "X.XXXXX.XXXXX.X";
    case 0x81: return "X..XX.XXXXX.X..";
    case 0x82: return "XX.XXXXXXXXXXXX";
    // clang-format on
    default: return "XXXX.XX.XX.XXXX";
  }
}

inline constexpr int kFixtureGlyphWidth = 4;  // three columns and one of spacing
inline constexpr int kFixtureFontHeight = 7;  // the marker row, a blank row, five glyph rows

// The font's BMP: glyph k (character 32 + k) starts at column 4k; its image lies below the
// marker row, on `paper`, in `ink`.
inline std::vector<uint8_t> fixtureFontBmp(CColor ink, CColor paper) {
  const int first = 32;
  const int last = 0x82;
  const int width = (last - first + 1) * kFixtureGlyphWidth;
  return makeBmp24(width, kFixtureFontHeight, [=](int x, int y) -> CColor {
    const int k = x / kFixtureGlyphWidth;
    const int column = x % kFixtureGlyphWidth;
    if (y == 0) return column == 0 ? CColor{255, 0, 255, 0} : CColor{0, 0, 0, 0};
    if (y == 1 || column == 3) return paper;
    const char* g = fixtureGlyph(first + k);
    return g[(y - 2) * 3 + column] == 'X' ? ink : paper;
  });
}

// A panel of `width` x `height` filled with `fill` and framed with `edge`.
inline std::vector<uint8_t> panelBmp(int width, int height, CColor fill, CColor edge) {
  return makeBmp24(width, height, [=](int x, int y) {
    return (x == 0 || y == 0 || x == width - 1 || y == height - 1) ? edge : fill;
  });
}

// Button frames stacked vertically: frame i filled with fills[i], all framed with `edge`.
inline std::vector<uint8_t> framesBmp(int width, int frameHeight, const std::vector<CColor>& fills,
                                      CColor edge) {
  return makeBmp24(width, frameHeight * int(fills.size()), [=](int x, int y) {
    const int f = y / frameHeight;
    const int fy = y % frameHeight;
    return (x == 0 || fy == 0 || x == width - 1 || fy == frameHeight - 1) ? edge : fills[std::size_t(f)];
  });
}

// clang-format off
inline constexpr CColor kInk{230, 220, 120, 0};
inline constexpr CColor kDimInk{110, 110, 110, 0};
inline constexpr CColor kPaper{20, 30, 40, 0};
inline constexpr CColor kPage{60, 70, 80, 0};
inline constexpr CColor kEdge{150, 160, 170, 0};
// clang-format on

// A skin whose frame is a `width` x `height` page picture, with the fixture fonts
// ("font.bmp" and the dim "dim.bmp") and a label panel ("panel.bmp") and its dim look
// ("panel_dim.bmp") of 64 x 9 pixels. Tests add their own sections and layout lines.
inline SkinFixture viewSkin(const std::string& name, int width, int height) {
  SkinFixture skin(name);
  skin.bitmap("page.bmp", panelBmp(width, height, kPage, kEdge))
      .bitmap("font.bmp", fixtureFontBmp(kInk, kPaper))
      .bitmap("dim.bmp", fixtureFontBmp(kDimInk, kPaper))
      .bitmap("panel.bmp", panelBmp(64, 9, kPaper, kEdge))
      .bitmap("panel_dim.bmp", panelBmp(64, 9, kPaper, kDimInk))
      .ini("GeneralInfo: width=" + std::to_string(width) + ", height=" + std::to_string(height))
      .ini("MainFrame: background=page.bmp")
      .ini(
          "Label: width=64, height=9, hspace=3, vspace=1, font=font.bmp, fontDisabled=dim.bmp, "
          "background=panel.bmp, backgroundDisabled=panel_dim.bmp");
  return skin;
}

// What a menu showed: its items, the checked ones, where and with which buttons.
struct ShownMenu {
  std::vector<std::string> items;
  std::vector<int> checked;
  CPoint at;
  int buttons = 0;
};

// Answers every menu with `choice`, keeping what it showed.
class MenuAnswer {
 public:
  explicit MenuAnswer(int choice) {
    PopupMenu::setChooser([this, choice](const CMenu& m, CFrame*, const CPoint& p, int b) {
      shown.at = p;
      shown.buttons = b;
      for (int i = 0; i < m.count(); ++i) {
        shown.items.push_back(m.item(i).text);
        if (m.item(i).flags & kMenuChecked) shown.checked.push_back(i);
      }
      return choice;
    });
  }
  ~MenuAnswer() { PopupMenu::setChooser(nullptr); }
  ShownMenu shown;
};

}  // namespace morvo::test
