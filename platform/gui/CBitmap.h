#pragma once
// A picture of the kit: an RGB24 pixel image (or none), reference counted. A bitmap without
// an image has the size 0 by 0 and draws nothing.
//
// Threads: GUI thread only. Locks: none.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/gui/BmpReader.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/GuiTypes.h"

namespace morvo {

class CBitmap {
 public:
  CBitmap() = default;
  explicit CBitmap(BmpImage image);
  CBitmap(const CBitmap&) = delete;
  CBitmap& operator=(const CBitmap&) = delete;

  // Replaces the image with a BMP file's; false (and the image kept) when it does not load.
  bool loadFromFile(const std::filesystem::path& path);
  void setImage(BmpImage image);

  bool isLoaded() const { return !image_.pixels.empty(); }
  int getWidth() const { return image_.width; }
  int getHeight() const { return image_.height; }
  // Top row first, 0x00RRGGBB, getWidth() pixels a row.
  const uint32_t* getPixels() const { return image_.pixels.data(); }
  CColor getPixel(int x, int y) const;

  // Copies the picture into `dest` (view coordinates of the context) from `offset` on.
  void draw(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint()) const;
  // The same, leaving out pixels of kTransparentKeyColor.
  void drawTransparent(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint()) const;
  // The same, mixed over what is there with weight alpha / 255.
  void drawAlphaBlend(CDrawContext* context, const CRect& dest, const CPoint& offset, uint8_t alpha) const;

  // Reference counting: a new bitmap holds one reference; forget() deletes it at zero.
  void remember() { ++refCount_; }
  void forget();
  int getNbReference() const { return refCount_; }

 protected:
  virtual ~CBitmap() = default;

 private:
  BmpImage image_;
  int refCount_ = 1;
};

}  // namespace morvo
