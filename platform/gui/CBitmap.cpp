/*
 * Holds one decoded BMP image and hands its pixel rows to a draw context's blitFrom in copy,
 * colour-key or alpha-blend mode. Each drawing method returns early without a context or with an
 * empty image. The reference count starts at one, and forget() deletes the object once it drops to
 * zero or below.
 */
#include "platform/gui/CBitmap.h"

#include <utility>

namespace morvo {

CBitmap::CBitmap(BmpImage image) : image_(std::move(image)) {}

bool CBitmap::loadFromFile(const std::filesystem::path& path) {
  auto img = readBmpFile(path);
  if (!img) return false;
  image_ = std::move(*img);
  return true;
}

void CBitmap::setImage(BmpImage image) { image_ = std::move(image); }

CColor CBitmap::getPixel(int x, int y) const {
  // Coordinates outside the image, including any on an empty image, read as black instead of
  // indexing the vector.
  if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return kBlackCColor;
  const uint32_t p = image_.pixels[std::size_t(y) * image_.width + x];
  return CColor{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 0};
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset) const {
  if (!context || !isLoaded()) return;
  context->blitFrom(getPixels(), image_.width, image_.height, image_.width, dest, offset);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& dest, const CPoint& offset) const {
  if (!context || !isLoaded()) return;
  context->blitFrom(getPixels(), image_.width, image_.height, image_.width, dest, offset,
                    BlitMode::kColorKey);
}

void CBitmap::drawAlphaBlend(CDrawContext* context, const CRect& dest, const CPoint& offset,
                             uint8_t alpha) const {
  if (!context || !isLoaded()) return;
  context->blitFrom(getPixels(), image_.width, image_.height, image_.width, dest, offset,
                    BlitMode::kAlphaBlend, alpha);
}

void CBitmap::forget() {
  if (--refCount_ <= 0) delete this;
}

}  // namespace morvo
