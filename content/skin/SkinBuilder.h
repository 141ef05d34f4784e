#pragma once
// The vocabulary the page tables are written in. Each widget call places one control on the
// grid and brings what belongs to it: its caption and the well of its value display, painted
// into the page background, its value display, its shared look and the pictures that look
// names. So moving a control in the table moves all of it.
#include <string>
#include <vector>

#include "content/skin/SkinModel.h"

namespace morvo::skin {

inline constexpr int kKnobLarge = 40;
inline constexpr int kKnobSmall = 32;
inline constexpr int kKnobFrames = 128;
inline constexpr int kValueHeight = 16;
inline constexpr int kMenuHeight = 20;
inline constexpr int kButtonHeight = 20;
inline constexpr int kSliderHeight = 14;
// Help lines: smaller than this does not read on the dark panels.
inline constexpr double kHintSize = 10;

// Font files of the skin; each is tied to the background its glyphs sit on.
namespace fonts {
inline const std::string value = "font_value.bmp";         // amber figures in a well
inline const std::string valueDim = "font_value_dim.bmp";  // the same, switched off
inline const std::string text = "font_text.bmp";           // names and menus in a well
inline const std::string textDim = "font_text_dim.bmp";    // the same, switched off
inline const std::string name = "font_name.bmp";           // the program name
inline const std::string rowSelected = "font_row_selected.bmp";
inline const std::string small = "font_small.bmp";  // curve names inside graphs
}  // namespace fonts

class Builder {
 public:
  // `prefix` starts every instance name of the page ("Osc1" gives "Osc1Coarse").
  Builder(Skin& skin, Page& page, std::string prefix);

  Skin& skin() { return skin_; }
  Page& page() { return page_; }

  // ---- Background art ----
  void panel(Rect r, const std::string& title);
  // A caption in small capitals; y is its baseline.
  void caption(int x, int y, const std::string& text, Align align = Align::Centre,
               Rgb colour = palette::label, double size = 8.5);
  void well(Rect r);
  // A line of help in sentence case, in the plain face at a size that reads; y is its baseline.
  void hint(int x, int y, const std::string& text);
  void art(Art a) { page_.art.push_back(std::move(a)); }

  // ---- Views ----
  // The plain form: one line of skin.dat and one section with the look and x, y.
  View& view(const std::string& klass, const std::string& name, const std::string& tag,
             const std::string& look, Rect rect, std::vector<std::string> params = {});

  // A knob centred on cx whose caption sits on `top`: caption, knob, value display below.
  // Returns the bottom of the widget.
  struct KnobSpec {
    std::string tag;
    std::string caption;
    int size = kKnobLarge;
    std::string klass = "SliderOrKnob";
    std::string valueClass = "BitmapParamDisplayer";
    std::vector<std::string> params;       // of the knob
    std::vector<std::string> valueParams;  // of its value display
    bool bipolar = false;                  // for the preview only
    std::string name;                      // instance name; made from the tag when empty
  };
  int knob(int cx, int top, const KnobSpec& spec);

  // A horizontal slider at (x, y) of `width`; bipolar parameters fill from the middle.
  View& slider(int x, int y, int width, const std::string& tag, const std::vector<std::string>& params = {},
               const std::string& name = {}, bool centreMark = false);

  // A value display (a well with the parameter's text) of `width` at (x, y).
  View& value(int x, int y, int width, const std::string& tag,
              const std::string& klass = "BitmapParamDisplayer", const std::vector<std::string>& params = {},
              const std::string& name = {}, int digits = 3, const std::string& sample = {});
  // A display with a name on the left and the value on the right.
  View& labelledValue(Rect r, const std::string& tag, const std::string& klass,
                      const std::vector<std::string>& params, const std::string& name,
                      const std::string& label = {}, const std::string& sample = {});
  // A text display (names, comments) in a well.
  // The font is the program name's in a tall well, else the text font, unless one is given.
  View& text(Rect r, const std::string& klass, const std::string& tag, const std::string& name,
             const std::string& sample, const std::vector<std::string>& params = {},
             const std::string& font = {}, int hspace = 6);
  // A menu button: arrow and the chosen item's name in a well.
  View& menu(Rect r, const std::string& klass, const std::string& tag, const std::string& name,
             const std::string& sample, const std::vector<std::string>& params = {});

  // Buttons with their caption on them: a toggle with a light, or a momentary one.
  View& toggle(Rect r, const std::string& tag, const std::string& caption,
               const std::string& klass = "OnOffButton", const std::vector<std::string>& params = {},
               const std::string& name = {}, bool on = false);
  View& kick(Rect r, const std::string& tag, const std::string& caption, const std::string& name = {});

  // Graph editors. Keys beyond the shared look (margins, strips) come in `extra`.
  enum class Strip { None, Keyboard, Ramp };
  View& curve(Rect r, const std::string& klass, const std::string& tag,
              const std::vector<std::string>& params, const std::string& name, Strip strip = Strip::None);
  View& envelope(Rect r, const std::string& klass, const std::string& tag,
                 const std::vector<std::string>& params, const std::string& name);

  // A name for a view of this page made from a tag or a caption.
  std::string nameFor(const std::string& text) const;

  // Looks shared by many views (each section is written once).
  std::string knobLook(int size);
  std::string valueLook(int width, int digits = 3);
  std::string sliderLook(int width);
  std::string textLook(int width, int height, const std::string& font, const std::string& fontDisabled,
                       int hspace);

 private:
  Skin& skin_;
  Page& page_;
  std::string prefix_;
};

// Text a parameter's display shows at its default value; empty for a tag that is no parameter.
std::string defaultDisplay(const std::string& tag);
double defaultValue(const std::string& tag);

}  // namespace morvo::skin
