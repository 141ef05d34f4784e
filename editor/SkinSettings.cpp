/*
 * Reads "skin.ini" into a process-wide map of sections and answers the views' look-ups from it,
 * loading and caching the bitmap files the values name. Each SkinSettings adds itself to
 * gLiveEditors once markAlive is called. loadIfFirst runs while that count is zero: it empties the
 * bitmap and font caches and reads the ini. The destructor of the last counted editor frees the
 * caches again. getInt, getColor, getBitmap and getFont all read their text through getString,
 * which remembers the last section it found.
 */
#include "editor/SkinSettings.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "editor/BitmapFont.h"
#include "platform/os/CLocale.h"
#include "platform/os/ErrorMessages.h"
#include "platform/os/RegularFile.h"

namespace morvo {

namespace {

// Keyed by the file text exactly as the skin wrote it, so "a/b.bmp" and "a\b.bmp" are separate
// entries.
std::map<std::string, SkinBitmap*>& bitmapCache() {
  static std::map<std::string, SkinBitmap*> cache;
  return cache;
}

// Handed out while the install folder is not set; never freed.
SkinBitmap* emptyBitmap() {
  static SkinBitmap* empty = new SkinBitmap();
  return empty;
}

// Number of SkinSettings marked alive by markAlive and not yet destroyed.
int gLiveEditors = 0;

void deleteCachedBitmaps() {
  auto& cache = bitmapCache();
  // Every editor is gone, so no view holds these any more: they go whatever their count.
  for (auto& [name, bitmap] : cache) delete bitmap;
  cache.clear();
}

}  // namespace

SkinSections& skinSections() {
  static SkinSections sections;
  return sections;
}

std::string trim(std::string_view text, std::string_view characters) {
  const std::size_t first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return std::string();
  const std::size_t last = text.find_last_not_of(characters);
  return std::string(text.substr(first, last - first + 1));
}

// Items are split at commas, and those without '=' are ignored, so a value cannot hold a comma.
// Items apply left to right: in "a=1, @=base" a key a of base overwrites the 1, while "@=base,
// a=1" keeps it. "@" copies only sections already in the store, that is, from earlier lines.
void parseSkinIniLine(std::string_view itemText, SkinSection& section, const SkinSections& sections) {
  const std::string text = trim(itemText, " \t\r\n");
  std::size_t pos = 0;
  for (;;) {
    const std::size_t comma = text.find(',', pos);
    const std::string_view item =
        std::string_view(text).substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    const std::size_t eq = item.find('=');
    if (eq != std::string_view::npos) {
      const std::string key = trim(item.substr(0, eq), " \t");
      const std::string value = trim(item.substr(eq + 1), " \t");
      if (key == "@") {
        auto it = sections.find(value);
        if (it != sections.end())
          for (const auto& [k, v] : it->second) section[k] = v;
      } else {
        section[key] = value;
      }
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
}

bool loadSkinIni(const std::filesystem::path& path, SkinSections& sections) {
  std::FILE* f = openRegularFile(path.c_str());
  if (!f) return false;
  char buffer[512];
  // fgets stops after 511 characters, so a longer line arrives as several pieces, each treated as
  // a line of its own; strlen also ends a line at an embedded NUL.
  while (std::fgets(buffer, sizeof buffer, f)) {
    const std::string_view line(buffer, std::strlen(buffer));
    if (line.empty()) continue;
    if (line[0] == ';') continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = trim(line.substr(0, colon), " \t");
    SkinSection section;
    parseSkinIniLine(line.substr(colon + 1), section, sections);
    // A repeated section name replaces the earlier section whole. The store is never cleared here,
    // so sections from earlier loads remain.
    sections[name] = std::move(section);
  }
  std::fclose(f);
  return true;
}

int parseSkinInt(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  long long v = 0;
  bool any = false;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    any = true;
    // Digits past the threshold are read but not added, and the result saturates below. E.g. "
    // -42px" gives -42, while "" or "px" gives 0.
    if (v <= LLONG_MAX / 10 - 10) v = v * 10 + (value[i] - '0');
  }
  if (!any) return 0;
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return int(v);
}

bool parseSkinColor(const std::string& value, CColor& colour) {
  unsigned int r = 0, g = 0, b = 0;
  if (cscan(value.c_str(), "%02X%02X%02X", &r, &g, &b) != 3) return false;
  // The alpha part is always 0.
  colour = CColor{uint8_t(r), uint8_t(g), uint8_t(b), 0};
  return true;
}

std::filesystem::path skinFilePath(const std::filesystem::path& installFolder, std::string_view file) {
  if (installFolder.empty() || file.empty()) return {};
  std::filesystem::path p = installFolder / "skin";
  std::size_t pos = 0;
  // Running until pos passes the size handles the last part; a trailing separator leaves an empty
  // part, which is skipped.
  while (pos <= file.size()) {
    // Both separators split: "knobs\big.bmp" becomes the install folder / "skin" / "knobs" /
    // "big.bmp". A leading "/" only yields an empty first part, so the path stays in the skin
    // folder.
    std::size_t sep = file.find_first_of("\\/", pos);
    if (sep == std::string_view::npos) sep = file.size();
    const std::string_view part = file.substr(pos, sep - pos);
    // A skin names files inside its own folder only.
    if (part == "..") return {};
    if (!part.empty() && part != ".") p /= std::string(part);
    pos = sep + 1;
  }
  return p;
}

SkinBitmap* loadSkinBitmap(const std::filesystem::path& installFolder, const std::string& file) {
  auto& cache = bitmapCache();
  // A cache hit adds a reference for the caller through remember().
  if (auto it = cache.find(file); it != cache.end()) {
    it->second->remember();
    return it->second;
  }
  // The shared empty bitmap is not put in the cache, so deleteCachedBitmaps never frees it.
  if (installFolder.empty()) {
    SkinBitmap* e = emptyBitmap();
    e->remember();
    return e;
  }
  SkinBitmap* bitmap = new (std::nothrow) SkinBitmap();
  if (!bitmap) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return nullptr;
  }
  const std::filesystem::path path = skinFilePath(installFolder, file);
  // A failed load caches nothing, so the next request for the file tries it again.
  if (path.empty() || !bitmap->loadFromFile(path)) {
    delete bitmap;
    return nullptr;
  }
  cache[file] = bitmap;
  return bitmap;
}

std::size_t skinBitmapCacheSize() { return bitmapCache().size(); }

SkinSettings::SkinSettings(std::filesystem::path installFolder) : installFolder_(std::move(installFolder)) {}

SkinSettings::~SkinSettings() {
  // alive_ makes the decrement happen only for an editor that markAlive counted, and only once.
  if (!alive_) return;
  alive_ = false;
  if (--gLiveEditors == 0) {
    deleteCachedBitmaps();
    clearFontCache();
  }
}

void SkinSettings::loadIfFirst() {
  // Runs only while no editor is counted; a second editor under construction leaves the store and
  // caches as they are.
  if (gLiveEditors != 0) return;
  // No editor is alive, so none can hold a cached bitmap or font.
  clearFontCache();
  deleteCachedBitmaps();
  if (installFolder_.empty()) return;
  loadSkinIni(skinFilePath(installFolder_, "skin.ini"), skinSections());
}

void SkinSettings::markAlive() {
  // Repeated calls count the editor once.
  if (alive_) return;
  alive_ = true;
  ++gLiveEditors;
}

int SkinSettings::liveEditors() { return gLiveEditors; }

std::string SkinSettings::getString(const std::string& section, const std::string& key) {
  // Only the section name is compared. While it stays the same, the pointer found before, or
  // nullptr for a missing section, is reused without a map search.
  if (section != lastSectionName_) {
    const auto& sections = skinSections();
    auto it = sections.find(section);
    lastSectionName_ = section;
    lastSection_ = it == sections.end() ? nullptr : &it->second;
  }
  if (!lastSection_) return std::string();
  auto it = lastSection_->find(key);
  return it == lastSection_->end() ? std::string() : it->second;
}

int SkinSettings::getInt(const std::string& section, const std::string& key) {
  return parseSkinInt(getString(section, key));
}

bool SkinSettings::getColor(const std::string& section, const std::string& key, CColor& colour) {
  return parseSkinColor(getString(section, key), colour);
}

SkinBitmap* SkinSettings::getBitmap(const std::string& section, const std::string& key) {
  const std::string file = getString(section, key);
  if (file.empty()) return nullptr;
  return loadSkinBitmap(installFolder_, file);
}

BitmapFont* SkinSettings::getFont(const std::string& section, const std::string& key) {
  const std::string file = getString(section, key);
  if (file.empty()) return nullptr;
  return findOrCreateFont(file, loadSkinBitmap(installFolder_, file));
}

}  // namespace morvo
