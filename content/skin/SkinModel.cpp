/*
 * Collects the skin's pages and shared sections, and the picture and font files they name. Pages
 * and sections are appended in call order. Pictures and fonts are kept in maps keyed by file name:
 * each is made on its first request and fetched by that name afterwards. A repeated section name
 * throws, and so does looking up an unknown file.
 */
#include "content/skin/SkinModel.h"

#include <stdexcept>

namespace morvo::skin {

Page& Skin::addPage(const std::string& name, Rect rect, bool popup) {
  Page p;
  p.name = name;
  p.rect = rect;
  p.popup = popup;
  pages.push_back(std::move(p));
  // The returned reference holds only until the next addPage, since push_back can move the
  // vector's elements.
  return pages.back();
}

Section& Skin::addSection(const std::string& name, Keys keys) {
  if (hasSection(name)) throw std::runtime_error("section " + name + " made twice");
  sections.push_back({name, std::move(keys)});
  return sections.back();
}

bool Skin::hasSection(const std::string& name) const {
  for (const Section& s : sections)
    if (s.name == name) return true;
  return false;
}

const std::string& Skin::bitmap(const std::string& file, const std::function<Surface()>& make) {
  auto it = bitmaps_.find(file);
  if (it == bitmaps_.end()) it = bitmaps_.emplace(file, make()).first;
  return it->first;
}

const std::string& Skin::font(const std::string& file, const FontSpec& spec) {
  auto it = fonts_.find(file);
  if (it == fonts_.end()) it = fonts_.emplace(file, makeBitmapFont(spec)).first;
  return it->first;
}

// Bitmaps are searched before fonts, so a name present in both resolves to the bitmap.
cairo_surface_t* Skin::surface(const std::string& file) const {
  auto it = bitmaps_.find(file);
  if (it != bitmaps_.end()) return it->second.get();
  auto f = fonts_.find(file);
  if (f != fonts_.end()) return f->second.surface.get();
  throw std::runtime_error("no picture " + file);
}

const FontImage& Skin::fontImage(const std::string& file) const {
  auto it = fonts_.find(file);
  if (it == fonts_.end()) throw std::runtime_error("no font " + file);
  return it->second;
}

}  // namespace morvo::skin
