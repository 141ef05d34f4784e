#pragma once
// Drawing surfaces of the kit. Pixels live in a cairo RGB24 image surface (so per-pixel access
// is plain memory and a fourth colour byte of 0 never makes anything transparent). Lines,
// rectangles, pixel reads and writes and bitmap copies are done in memory, so they are exact;
// ellipses, polygons and text go through cairo without antialiasing.
//
// Coordinates given to a context are view coordinates: the context's offset (the origin of the
// enclosing container on the surface) is added to them. Every drawing operation is clipped to
// the clip rectangle and the surface.
//
// Threads: GUI thread only. Locks: none.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/GuiTypes.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace morvo {

class CFrame;

inline constexpr int kMaxSurfaceSide = 16384;
// And at most this many pixels (64 MiB): a skin may ask for any size, and a surface as large as
// the sides alone allow would take a gigabyte to make and clear at every paint.
inline constexpr int64_t kMaxSurfacePixels = int64_t(1) << 24;

// Whether a surface of this size can be made.
inline constexpr bool surfaceSizeFits(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide &&
         int64_t(width) * height <= kMaxSurfacePixels;
}

enum class BlitMode { kCopy, kColorKey, kAlphaBlend };

class CDrawContext {
 public:
  // Draws into `surface` (an RGB24 image surface; the context takes its own reference).
  CDrawContext(CFrame* frame, cairo_surface_t* surface);
  virtual ~CDrawContext();
  CDrawContext(const CDrawContext&) = delete;
  CDrawContext& operator=(const CDrawContext&) = delete;

  CFrame* getFrame() const { return frame_; }
  cairo_surface_t* getSurface() const { return surface_; }
  int getWidth() const;
  int getHeight() const;

  void setOffset(const CPoint& p) { offset_ = p; }
  const CPoint& getOffset() const { return offset_; }

  void setFrameColor(const CColor& c) { frameColor_ = c; }
  void setFillColor(const CColor& c) { fillColor_ = c; }
  void setFontColor(const CColor& c) { fontColor_ = c; }
  void setLineStyle(CLineStyle s) { lineStyle_ = s; }
  CLineStyle getLineStyle() const { return lineStyle_; }

  // The clip rectangle, in view coordinates (the offset at the time of the call applies).
  void setClipRect(const CRect& r);
  CRect getClipRect() const;
  void resetClipRect();

  // One-pixel lines in the frame colour; the end point is not drawn, so joined segments
  // never paint a pixel twice.
  void moveTo(const CPoint& p) { pen_ = p; }
  void lineTo(const CPoint& p);
  void polyLine(const CPoint* points, int count);
  // Outline through all four corners (right and bottom columns included).
  void drawRect(const CRect& r);
  // Fills left..right-1 by top..bottom-1 in the fill colour.
  void fillRect(const CRect& r);
  void drawEllipse(const CRect& r);
  void fillEllipse(const CRect& r);
  // Fills the polygon in the fill colour, without an outline.
  void fillPolygon(const CPoint* points, int count);

  CColor getPoint(const CPoint& p) const;
  void drawPoint(const CPoint& p, const CColor& c);

  // Text in one of the standard fonts; size 0 gives the font's own size.
  void setFont(int font, int size = 0, int style = 0);
  int getStringWidth(const char* text);
  // Draws `text` in the font colour inside `rect`, vertically centred; `opaque` fills the
  // rectangle in the fill colour first.
  void drawString(const char* text, const CRect& rect, bool opaque = false, int align = kCenterText);

  // Mouse state of the frame: buttons and modifier bits, and the pointer in view coordinates.
  int getMouseButtons();
  void getMouseLocation(CPoint& p);
  // Blocks while the left button is held: true as soon as the pointer moves, false when the
  // button is released first.
  bool waitDrag();

  // Copies pixels (0x00RRGGBB rows of `srcStride` pixels) into `destRect` (view coordinates),
  // starting at `srcOffset` of the source; both sides are clipped. kColorKey leaves out
  // source pixels of kTransparentKeyColor; kAlphaBlend mixes with weight alpha / 255.
  void blitFrom(const uint32_t* src, int srcWidth, int srcHeight, int srcStride, const CRect& destRect,
                const CPoint& srcOffset, BlitMode mode = BlitMode::kCopy, uint8_t alpha = 255);

  // Raw access for the bitmap and font code: pixel memory, one uint32_t 0x00RRGGBB each.
  uint32_t* pixels();
  int stridePixels() const;
  // The clip rectangle in surface coordinates, already limited to the surface.
  CRect surfaceClip() const;
  // After writing pixels directly: cairo must reread them, and the surface counts as drawn on.
  void markDirty();
  // Whether anything was drawn since the last call: a frame presents its back buffer only then,
  // including what a mouse loop drew straight into it between two idles.
  bool takeDrawn();

 protected:
  cairo_t* cairo();
  void setCairoColor(const CColor& c);
  void plot(int x, int y, const CColor& c);  // surface coordinates, clipped
  // Ends a drawing done through cairo.
  void cairoDrawn();

  CFrame* frame_;
  cairo_surface_t* surface_;
  cairo_t* cr_ = nullptr;
  CPoint offset_;
  CPoint pen_;
  CRect clip_;  // surface coordinates
  CColor frameColor_ = kWhiteCColor;
  CColor fillColor_ = kBlackCColor;
  CColor fontColor_ = kWhiteCColor;
  CLineStyle lineStyle_ = kLineSolid;
  int font_ = kSystemFont;
  int fontSize_ = 12;
  int fontStyle_ = 0;
  bool drawn_ = false;
};

// A context of its own pixels, cleared to a colour (black unless told otherwise).
class COffscreenContext : public CDrawContext {
 public:
  // Null when the surface cannot be made (zero or huge size, no memory).
  static std::unique_ptr<COffscreenContext> create(CFrame* frame, int width, int height,
                                                   const CColor& background = kBlackCColor);
  ~COffscreenContext() override;

  // Copies this offscreen into `dest` at `destRect` (view coordinates of `dest`), taking the
  // pixels from `srcOffset` on.
  void copyFrom(CDrawContext* dest, const CRect& destRect, const CPoint& srcOffset = CPoint());

 private:
  COffscreenContext(CFrame* frame, cairo_surface_t* surface);
};

// Size of a standard font in pixels.
int standardFontSize(int font);

}  // namespace morvo
