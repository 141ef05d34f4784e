#pragma once
// Value types and constants of the GUI kit: points, rectangles, colours, mouse and key
// codes, text alignment, line styles and the standard font list.
//
// Threads: plain values, any thread. Locks: none.
#include <algorithm>
#include <cstdint>
#include "platform/vst2/Vst2Types.h"

namespace morvo {

struct CPoint {
  int h = 0;  // x
  int v = 0;  // y
  constexpr CPoint() = default;
  constexpr CPoint(int x, int y) : h(x), v(y) {}
  constexpr CPoint& offset(int dx, int dy) {
    h += dx;
    v += dy;
    return *this;
  }
  constexpr bool operator==(const CPoint&) const = default;
};

struct CRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  constexpr CRect() = default;
  constexpr CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
  constexpr int width() const { return right - left; }
  constexpr int height() const { return bottom - top; }
  constexpr CRect& offset(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
    return *this;
  }
  // Keeps the size, puts the top-left corner at (x, y).
  constexpr CRect& moveTo(int x, int y) { return offset(x - left, y - top); }
  // Right and bottom edges are outside, as for every hit test of the kit.
  constexpr bool pointInside(const CPoint& p) const {
    return p.h >= left && p.h < right && p.v >= top && p.v < bottom;
  }
  constexpr bool isEmpty() const { return right <= left || bottom <= top; }
  constexpr CRect intersect(const CRect& o) const {
    CRect r(std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
            std::min(bottom, o.bottom));
    if (r.isEmpty()) r = CRect(r.left, r.top, r.left, r.top);
    return r;
  }
  constexpr bool overlaps(const CRect& o) const { return !intersect(o).isEmpty(); }
  constexpr bool operator==(const CRect&) const = default;
};

// The fourth byte is carried along but never means alpha: colours of the system are
// written with 0 there and must still draw opaque.
struct CColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t unused = 0;
  constexpr bool operator==(const CColor&) const = default;
};

inline constexpr CColor kBlackCColor{0, 0, 0, 0};
inline constexpr CColor kWhiteCColor{255, 255, 255, 0};
// Pixels of this colour are left out by transparent bitmap draws.
inline constexpr CColor kTransparentKeyColor{255, 0, 255, 0};

// Mouse button and modifier bits, as getMouseButtons reports them.
enum MouseButtons : int {
  kLButton = 1,
  kMButton = 2,
  kRButton = 4,
  kShift = 8,
  kControl = 16,
  kAlt = 32,
};

enum CLineStyle : int { kLineSolid = 0, kLineOnOffDash = 1 };

enum CHoriTxtAlign : int { kLeftText = 0, kCenterText = 1, kRightText = 2 };

// The kit's standard fonts; a size of 0 selects the font's own size.
enum CFont : int {
  kSystemFont = 0,
  kNormalFontVeryBig,
  kNormalFontBig,
  kNormalFont,
  kNormalFontSmall,
  kNormalFontSmaller,
  kNormalFontVerySmall,
  kSymbolFont,
  kNumStandardFonts
};

// The drop type of an internal drag (a tab or a list row); file drops are type 0.
inline constexpr long kInternalDragType = 1000;
inline constexpr long kFileDropType = 0;

// Cursor ids for CFrame::setCursor: 0 is the default arrow, 211 the drag cursor.
inline constexpr int kDefaultCursor = 0;
inline constexpr int kDragCursor = 211;

// Answers of notify and of the key handlers.
inline constexpr long kMessageUnknown = 0;
inline constexpr long kMessageNotified = 1;

// A key as the host passes it to the editor (the VST 2 key record's layout): `virt` holds
// 11 left, 12 up, 13 right, 14 down for the arrow keys, 0 for keys given by `character`.
using ::VstKeyCode;

inline constexpr uint8_t kVirtKeyLeft = 11;
inline constexpr uint8_t kVirtKeyUp = 12;
inline constexpr uint8_t kVirtKeyRight = 13;
inline constexpr uint8_t kVirtKeyDown = 14;
inline constexpr uint8_t kVirtKeyBack = 1;
inline constexpr uint8_t kVirtKeyTab = 2;
inline constexpr uint8_t kVirtKeyReturn = 4;
inline constexpr uint8_t kVirtKeyEscape = 6;
inline constexpr uint8_t kVirtKeyEnd = 9;
inline constexpr uint8_t kVirtKeyHome = 10;
inline constexpr uint8_t kVirtKeyEnter = 19;
inline constexpr uint8_t kVirtKeyDelete = 22;
// Keys that type a character, which hosts may send with `character` 0: the space bar, the
// keypad's digits 0..9 (24..33), its * + (separator) - . / (34..39), and =.
inline constexpr uint8_t kVirtKeySpace = 7;
inline constexpr uint8_t kVirtKeyNumpad0 = 24;
inline constexpr uint8_t kVirtKeyDivide = 39;
inline constexpr uint8_t kVirtKeyEquals = 57;

// The editor rectangle handed to the host.
using ::ERect;

}  // namespace morvo
