#pragma once
// The skin's pictures: knob filmstrips, slider fills and handles, buttons, the tab strip, and
// the small strips the graph editors draw under their plots. Each returns a new opaque
// surface laid out as the view class that shows it expects (frames stacked vertically).
#include <string>
#include <vector>

#include "content/skin/SkinGraphics.h"

namespace morvo::skin {

// `frames` images of size x size: the pointer sweeps 270 degrees; the value arc starts at the
// lower left, or at the top for a centred (bipolar) strip.
Surface knobStrip(int size, int frames, bool centred, Rgb background);

// Slider fill: two images of width x height, the ordinary fill above the bipolar one; each is
// the groove lit from end to end, and the control copies the part up to its handle.
Surface sliderFill(int width, int height, Rgb background);
// The unlit groove a slider fill is laid over, drawn into a page background.
void drawSliderGroove(cairo_t* cr, int x, int y, int width, int height, bool centreMark);
Surface sliderHandle(int width, int height);

enum class ButtonKind {
  Toggle,  // two images: off, on (a LED beside the caption)
  Kick,    // two images: released, pressed
};
Surface button(ButtonKind kind, int width, int height, const std::string& caption, Rgb background);

// The logo, in two images (released, pressed): it opens the maker's page when clicked.
Surface logo(int width, int height, Rgb background);

// The tab strip: four copies stacked (plain, light on, selected, selected with light on) of
// `captions.size()` tabs of tabWidth x height, `pitch` apart. The light is the square at
// (ledX, ledY) of ledSize pixels inside each tab.
struct TabGeometry {
  int tabWidth = 60;
  int pitch = 62;
  int height = 28;
  int ledX = 49;
  int ledY = 6;
  int ledSize = 5;
};
// Tabs whose light never comes on show no light.
Surface tabStrip(const std::vector<std::string>& captions, const std::vector<bool>& lights,
                 const TabGeometry& g, Rgb background);

// Under key-tracking plots: a keyboard of the 128 notes. Under velocity and pressure plots: a
// ramp from soft to hard.
Surface keyboardStrip(int width, int height);
Surface rampStrip(int width, int height);

// The tempo-sync switch of the envelope editors: two images, not synced and synced.
Surface syncSwitch(int width, int height);

// A list row: the selected look, or the plain one.
Surface listRow(int width, int height, bool selected);

}  // namespace morvo::skin
