#pragma once
// Shared by the curve and envelope editor tests: laying a curve out exactly, reading a pixel of
// the frame, and answering popup menus in place of the user.
#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/PopupMenu.h"
#include "patch/blocks/BreakpointCurve.h"
#include "platform/gui/CMenu.h"
#include "tests/editor/ViewFixtures.h"

namespace morvo::test {

// Gives the curve durations.size() segments of these durations, point levels (one more than the
// durations) and straight shapes.
inline void layOut(BreakpointCurve& c, const std::vector<float>& durations,
                   const std::vector<float>& levels) {
  const int n = int(durations.size());
  while (c.getCount() > n) c.removePoint(0);
  while (c.getCount() < n) {
    const CurveSegment& last = c.getSegment(c.getCount() - 1);
    c.insertPoint(last.startTime + last.duration * 0.5f, 0.5f);
  }
  for (int i = 0; i < n; ++i) {
    c.setDuration(i, durations[std::size_t(i)]);
    c.setStartLevel(i, levels[std::size_t(i)]);
  }
  c.setEndLevel(n - 1, levels[std::size_t(n)]);
  for (int i = 0; i < n; ++i) c.setCurve(i, 0.5f);
}

// Point i's time and level: the start of segment i, the last point the end of the last segment.
inline float pointTime(const BreakpointCurve& c, int i) {
  return i == 0 ? 0.0f : c.getSegment(i - 1).startTime + c.getSegment(i - 1).duration;
}
inline float pointLevel(const BreakpointCurve& c, int i) {
  return i == c.getCount() ? c.getSegment(i - 1).endLevel : c.getSegment(i).startLevel;
}

inline CColor framePixel(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                      y * cairo_image_surface_get_stride(s));
  const uint32_t p = row[x];
  return CColor{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 0};
}

// While alive, every popup menu is answered by `choose` (which sees the built menu); the menus
// shown are kept.
class MenuAnswers {
 public:
  explicit MenuAnswers(std::function<int(const CMenu&)> choose) : choose_(std::move(choose)) {
    PopupMenu::setChooser([this](const CMenu& menu, CFrame*, const CPoint& point, int buttons) {
      texts.emplace_back();
      checked.emplace_back();
      for (int i = 0; i < menu.count(); ++i) {
        texts.back().push_back(menu.item(i).text);
        if (menu.item(i).flags & kMenuChecked) checked.back().push_back(menu.item(i).text);
      }
      points.push_back(point);
      this->buttons.push_back(buttons);
      return choose_(menu);
    });
  }
  ~MenuAnswers() { PopupMenu::setChooser(nullptr); }
  MenuAnswers(const MenuAnswers&) = delete;
  MenuAnswers& operator=(const MenuAnswers&) = delete;

  // The id of the item with this text in `menu`, or 0.
  static int idOf(const CMenu& menu, const std::string& text) {
    for (int i = 0; i < menu.count(); ++i)
      if (menu.item(i).text == text) return menu.item(i).id;
    return 0;
  }

  std::vector<std::vector<std::string>> texts;
  std::vector<std::vector<std::string>> checked;
  std::vector<CPoint> points;
  std::vector<int> buttons;

 private:
  std::function<int(const CMenu&)> choose_;
};

}  // namespace morvo::test
