/*
 * Wraps a cairo RGB24 image surface for the kit's drawing calls. Points, lines, rectangle fills
 * and blits write 32-bit pixels straight into surface memory. Ellipses, polygons and text go
 * through a cairo context made on first use and reclipped on each call. Raw writes are bracketed
 * by cairo_surface_flush before and cairo_surface_mark_dirty after, and both paths set a drawn
 * flag that takeDrawn() reads and clears. Calls shift coordinates by offset_ and keep output
 * within clip_, which is stored in surface coordinates.
 */
#include "platform/gui/CDrawContext.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/CFrame.h"
#include "platform/vst2/StoredText.h"

namespace morvo {

namespace {

uint32_t packed(const CColor& c) {
  return (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | uint32_t(c.blue);
}

CColor unpacked(uint32_t p) { return CColor{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 0}; }

// The on-off dash: two pixels drawn, two left.
bool dashOn(int step) { return (step & 2) == 0; }

}  // namespace

int standardFontSize(int font) {
  switch (font) {
    case kNormalFontVeryBig: return 18;
    case kNormalFontBig: return 14;
    case kNormalFont: return 12;
    case kNormalFontSmall: return 11;
    case kNormalFontSmaller: return 10;
    case kNormalFontVerySmall: return 9;
    case kSymbolFont: return 12;
    default: return 12;
  }
}

CDrawContext::CDrawContext(CFrame* frame, cairo_surface_t* surface)
    : frame_(frame), surface_(cairo_surface_reference(surface)) {
  resetClipRect();
}

CDrawContext::~CDrawContext() {
  if (cr_) cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

int CDrawContext::getWidth() const { return cairo_image_surface_get_width(surface_); }
int CDrawContext::getHeight() const { return cairo_image_surface_get_height(surface_); }

void CDrawContext::setClipRect(const CRect& r) {
  CRect s = r;
  s.offset(offset_.h, offset_.v);
  // Example: offset (10,0) and rect (0,0,50,20) on a 40-wide surface give clip (10,0,40,20).
  // Cutting to the surface keeps every later raw write in bounds.
  clip_ = s.intersect(CRect(0, 0, getWidth(), getHeight()));
}

CRect CDrawContext::getClipRect() const {
  CRect r = clip_;
  r.offset(-offset_.h, -offset_.v);
  return r;
}

void CDrawContext::resetClipRect() { clip_ = CRect(0, 0, getWidth(), getHeight()); }

CRect CDrawContext::surfaceClip() const { return clip_; }

uint32_t* CDrawContext::pixels() {
  // Flushing before handing out memory lets pending cairo drawing land first.
  cairo_surface_flush(surface_);
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface_));
}

int CDrawContext::stridePixels() const { return cairo_image_surface_get_stride(surface_) / 4; }

void CDrawContext::markDirty() {
  cairo_surface_mark_dirty(surface_);
  drawn_ = true;
}

void CDrawContext::cairoDrawn() {
  cairo_surface_flush(surface_);
  drawn_ = true;
}

bool CDrawContext::takeDrawn() { return std::exchange(drawn_, false); }

void CDrawContext::plot(int x, int y, const CColor& c) {
  // plot neither flushes nor marks dirty; its callers do both around it.
  if (!clip_.pointInside(CPoint(x, y))) return;
  uint32_t* p = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface_));
  if (!p) return;
  p[std::size_t(y) * stridePixels() + x] = packed(c);
}

void CDrawContext::lineTo(const CPoint& to) {
  cairo_surface_flush(surface_);
  int x0 = pen_.h + offset_.h;
  int y0 = pen_.v + offset_.v;
  const int x1 = to.h + offset_.h;
  const int y1 = to.v + offset_.v;
  const int dx = std::abs(x1 - x0);
  // Integer Bresenham with dy kept negative, so one loop covers every direction. The end point is
  // never plotted, so joined lineTo calls do not plot shared corners twice.
  const int dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int step = 0;
  while (x0 != x1 || y0 != y1) {
    // step counts every pixel, clipped ones included, so the dash pattern keeps its phase: steps 0
    // and 1 drawn, 2 and 3 skipped.
    if (lineStyle_ == kLineSolid || dashOn(step)) plot(x0, y0, frameColor_);
    ++step;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
  markDirty();
  pen_ = to;
}

void CDrawContext::polyLine(const CPoint* points, int count) {
  if (!points || count <= 0) return;
  moveTo(points[0]);
  for (int i = 1; i < count; ++i) lineTo(points[i]);
}

void CDrawContext::drawRect(const CRect& r) {
  // The closing point repeats the first, because each lineTo leaves out its own end pixel. The
  // outline reaches the right and bottom edges, which fillRect leaves out.
  const CPoint pts[5] = {
      {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
  polyLine(pts, 5);
}

void CDrawContext::fillRect(const CRect& r) {
  CRect s = r;
  s.offset(offset_.h, offset_.v);
  s = s.intersect(clip_);
  if (s.isEmpty()) return;
  uint32_t* p = pixels();
  if (!p) return;
  const uint32_t c = packed(fillColor_);
  const int stride = stridePixels();
  for (int y = s.top; y < s.bottom; ++y)
    std::fill(p + std::size_t(y) * stride + s.left, p + std::size_t(y) * stride + s.right, c);
  markDirty();
}

CColor CDrawContext::getPoint(const CPoint& pt) const {
  const int x = pt.h + offset_.h;
  const int y = pt.v + offset_.v;
  // Bounds are the surface's, not the clip's.
  if (x < 0 || y < 0 || x >= getWidth() || y >= getHeight()) return kBlackCColor;
  cairo_surface_flush(surface_);
  const uint32_t* p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface_));
  if (!p) return kBlackCColor;
  return unpacked(p[std::size_t(y) * stridePixels() + x]);
}

void CDrawContext::drawPoint(const CPoint& pt, const CColor& c) {
  cairo_surface_flush(surface_);
  plot(pt.h + offset_.h, pt.v + offset_.v, c);
  markDirty();
}

cairo_t* CDrawContext::cairo() {
  if (!cr_) cr_ = cairo_create(surface_);
  // cr_ lasts across calls while clip_ changes, so the clip is rebuilt from clip_ each time and
  // any left-over path is dropped.
  cairo_reset_clip(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, clip_.left, clip_.top, clip_.width(), clip_.height());
  cairo_clip(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr_, 1.0);
  return cr_;
}

void CDrawContext::setCairoColor(const CColor& c) {
  cairo_set_source_rgb(cr_, c.red / 255.0, c.green / 255.0, c.blue / 255.0);
}

void CDrawContext::drawEllipse(const CRect& r) {
  if (r.width() <= 0 || r.height() <= 0) return;
  cairo_t* c = cairo();
  cairo_save(c);
  cairo_translate(c, r.left + offset_.h + r.width() / 2.0, r.top + offset_.v + r.height() / 2.0);
  // Radii one less than half the size keep the 1-pixel stroke inside r, with 0.5 for a 1-pixel
  // side. An 11-wide rect gives radius 5 around left + 5.5.
  cairo_scale(c, (r.width() - 1) / 2.0 > 0 ? (r.width() - 1) / 2.0 : 0.5,
              (r.height() - 1) / 2.0 > 0 ? (r.height() - 1) / 2.0 : 0.5);
  cairo_arc(c, 0, 0, 1, 0, 2 * 3.14159265358979323846);
  // Restoring before the stroke undoes the scale, so the line stays 1 pixel wide instead of being
  // scaled.
  cairo_restore(c);
  setCairoColor(frameColor_);
  cairo_stroke(c);
  cairoDrawn();
}

void CDrawContext::fillEllipse(const CRect& r) {
  if (r.width() <= 0 || r.height() <= 0) return;
  cairo_t* c = cairo();
  cairo_save(c);
  cairo_translate(c, r.left + offset_.h + r.width() / 2.0, r.top + offset_.v + r.height() / 2.0);
  // The fill uses the full half-size, unlike the outline's smaller radius.
  cairo_scale(c, r.width() / 2.0, r.height() / 2.0);
  cairo_arc(c, 0, 0, 1, 0, 2 * 3.14159265358979323846);
  cairo_restore(c);
  setCairoColor(fillColor_);
  cairo_fill(c);
  cairoDrawn();
}

void CDrawContext::fillPolygon(const CPoint* points, int count) {
  if (!points || count < 3) return;
  cairo_t* c = cairo();
  // Pixel centres: a pixel is filled when its centre lies inside the polygon.
  cairo_move_to(c, points[0].h + offset_.h + 0.5, points[0].v + offset_.v + 0.5);
  for (int i = 1; i < count; ++i)
    cairo_line_to(c, points[i].h + offset_.h + 0.5, points[i].v + offset_.v + 0.5);
  cairo_close_path(c);
  setCairoColor(fillColor_);
  cairo_fill(c);
  cairoDrawn();
}

void CDrawContext::setFont(int font, int size, int style) {
  // An out-of-range font id becomes kSystemFont; a size of 0 or less takes that font's standard
  // size.
  font_ = (font >= 0 && font < kNumStandardFonts) ? font : kSystemFont;
  fontSize_ = size > 0 ? size : standardFontSize(font_);
  fontStyle_ = style;
}

namespace {
void selectFont(cairo_t* c, int font, int size, int style) {
  const char* face = font == kSymbolFont ? "serif" : "sans-serif";
  cairo_select_font_face(c, face, CAIRO_FONT_SLANT_NORMAL,
                         (style & 1) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(c, size);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(c, o);
  cairo_font_options_destroy(o);
}
}  // namespace

namespace {
// The system font reads UTF-8, and a malformed string would leave the context unable to draw
// anything more: a text that is not UTF-8 is a stored text (a name from a file) and is shown
// as such.
std::string drawableText(const char* text) {
  if (isValidUtf8(text)) return text;
  return storedTextToUtf8(std::string_view(text));
}
}  // namespace

int CDrawContext::getStringWidth(const char* rawText) {
  if (!rawText || !*rawText) return 0;
  const std::string utf8 = drawableText(rawText);
  const char* text = utf8.c_str();
  cairo_t* c = cairo();
  selectFont(c, font_, fontSize_, fontStyle_);
  cairo_text_extents_t e;
  cairo_text_extents(c, text, &e);
  return int(e.x_advance + 0.5);
}

void CDrawContext::drawString(const char* rawText, const CRect& rect, bool opaque, int align) {
  // The background is filled with the fill colour even when the text is empty.
  if (opaque) fillRect(rect);
  if (!rawText || !*rawText) return;
  const std::string utf8 = drawableText(rawText);
  const char* text = utf8.c_str();
  CRect s = rect;
  s.offset(offset_.h, offset_.v);
  cairo_t* c = cairo();
  cairo_rectangle(c, s.left, s.top, s.width(), s.height());
  // This extra clip keeps glyphs inside rect; the next cairo() call resets it.
  cairo_clip(c);
  selectFont(c, font_, fontSize_, fontStyle_);
  cairo_font_extents_t fe;
  cairo_font_extents(c, &fe);
  cairo_text_extents_t te;
  cairo_text_extents(c, text, &te);
  double x = s.left;
  if (align == kCenterText)
    x = s.left + (s.width() - te.x_advance) / 2.0;
  else if (align == kRightText)
    x = s.right - te.x_advance;
  // Centres the ascent-descent box: height 20, ascent 10, descent 3 give a baseline at top + 13.5,
  // cut to 13 by int().
  const double y = s.top + (s.height() + fe.ascent - fe.descent) / 2.0;
  cairo_move_to(c, int(x), int(y));
  setCairoColor(fontColor_);
  cairo_show_text(c, text);
  cairo_new_path(c);
  cairoDrawn();
}

int CDrawContext::getMouseButtons() { return frame_ ? frame_->pollMouseButtons() : 0; }

void CDrawContext::getMouseLocation(CPoint& p) {
  p = frame_ ? frame_->pollMouseLocation() : CPoint();
  // The frame's pointer position is moved into this context's coordinates by removing offset_.
  p.offset(-offset_.h, -offset_.v);
}

// True once the pointer moves with the left button held; false on release, without a frame, or
// when pumpEvents fails.
bool CDrawContext::waitDrag() {
  if (!frame_) return false;
  CPoint start;
  getMouseLocation(start);
  for (;;) {
    if (!(getMouseButtons() & kLButton)) return false;
    CPoint now;
    getMouseLocation(now);
    if (!(now == start)) return true;
    if (!frame_->pumpEvents()) return false;
    // The host idles with us, as in a mouse loop.
    if (AEffGUIEditor* editor = frame_->getEditor()) editor->hostIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::unique_ptr<COffscreenContext> COffscreenContext::create(CFrame* frame, int width, int height,
                                                             const CColor& background) {
  if (!surfaceSizeFits(width, height)) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  std::unique_ptr<COffscreenContext> ctx(new COffscreenContext(frame, s));
  cairo_surface_destroy(s);  // the context holds its own reference
  ctx->setFillColor(background);
  // A new offscreen is filled with the background colour, and the fill colour is then reset to
  // black.
  ctx->fillRect(CRect(0, 0, width, height));
  ctx->setFillColor(kBlackCColor);
  return ctx;
}

COffscreenContext::COffscreenContext(CFrame* frame, cairo_surface_t* surface)
    : CDrawContext(frame, surface) {}

COffscreenContext::~COffscreenContext() = default;

void COffscreenContext::copyFrom(CDrawContext* dest, const CRect& destRect, const CPoint& srcOffset) {
  if (!dest) return;
  dest->blitFrom(pixels(), getWidth(), getHeight(), stridePixels(), destRect, srcOffset);
}

void CDrawContext::blitFrom(const uint32_t* src, int srcWidth, int srcHeight, int srcStride,
                            const CRect& destRect, const CPoint& srcOffset, BlitMode mode, uint8_t alpha) {
  if (!src || srcWidth <= 0 || srcHeight <= 0) return;
  // Coordinates this far out can show nothing on a surface of at most kMaxSurfaceSide, and
  // keeping them out keeps the rectangle sums below from overflowing.
  constexpr int kFar = 1 << 28;
  for (int v : {destRect.left, destRect.top, destRect.right, destRect.bottom, srcOffset.h, srcOffset.v})
    if (v < -kFar || v > kFar) return;
  CRect d = destRect;
  d.offset(offset_.h, offset_.v);
  // The source rectangle that lines up with d, clipped to the source image.
  CRect srcRect(srcOffset.h, srcOffset.v, srcOffset.h + d.width(), srcOffset.v + d.height());
  CRect sClip = srcRect.intersect(CRect(0, 0, srcWidth, srcHeight));
  CRect dClip = d;
  // Example: dest (0,0,50,50), srcOffset (-10,0), 40-wide source: srcRect (-10,0,40,50), sClip
  // (0,0,40,50), and dClip moves 10 right to (10,0,50,50).
  dClip.left += sClip.left - srcRect.left;
  dClip.top += sClip.top - srcRect.top;
  dClip.right = dClip.left + sClip.width();
  dClip.bottom = dClip.top + sClip.height();
  const CRect visible = dClip.intersect(clip_);
  if (visible.isEmpty()) return;
  // The source start moves by however much clip_ trimmed off dClip's left and top.
  const int sx0 = sClip.left + (visible.left - dClip.left);
  const int sy0 = sClip.top + (visible.top - dClip.top);
  uint32_t* dst = pixels();
  if (!dst) return;
  const int ds = stridePixels();
  const int w = visible.width();
  const uint32_t key = packed(kTransparentKeyColor);
  for (int y = 0; y < visible.height(); ++y) {
    const uint32_t* s = src + std::size_t(sy0 + y) * srcStride + sx0;
    uint32_t* o = dst + std::size_t(visible.top + y) * ds + visible.left;
    switch (mode) {
      case BlitMode::kCopy: std::memcpy(o, s, std::size_t(w) * 4); break;
      case BlitMode::kColorKey:
        for (int x = 0; x < w; ++x)
          if ((s[x] & 0xFFFFFFu) != key) o[x] = s[x] & 0xFFFFFFu;
        break;
      case BlitMode::kAlphaBlend:
        for (int x = 0; x < w; ++x) {
          uint32_t out = 0;
          for (int shift = 0; shift <= 16; shift += 8) {
            const uint32_t a = (s[x] >> shift) & 0xFF;
            const uint32_t b = (o[x] >> shift) & 0xFF;
            // A rounded mix per channel: alpha 128, source 255 over 0 gives (32640+127)/255 = 128.
            // The result's top byte is 0.
            out |= ((a * alpha + b * (255u - alpha) + 127u) / 255u) << shift;
          }
          o[x] = out;
        }
        break;
    }
  }
  markDirty();
}

}  // namespace morvo
