#pragma once
// The skin's settings file "skin.ini" and the look-ups every view makes when it applies its
// skin: text, integer, colour, bitmap and font of a (section, key).
//
// The sections store, the bitmap cache and the font cache are process-wide and shared by all
// editors. `SkinSettings` is the part an editor owns: its install folder, its last-section
// cache and its place in the count of live editors, which decides when "skin.ini" is read
// (the first editor) and when the bitmaps and fonts are freed (the last one).
//
// Threads: GUI thread only (the stores take no lock). Locks: none.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/gui/CBitmap.h"
#include "platform/gui/GuiTypes.h"

namespace morvo {

class BitmapFont;

using SkinSection = std::map<std::string, std::string>;
using SkinSections = std::map<std::string, SkinSection>;

// A bitmap made from a file of the skin folder (or an empty one, 0 by 0, that draws nothing).
class SkinBitmap : public CBitmap {
 public:
  SkinBitmap() = default;
  ~SkinBitmap() override = default;
};

// The skin look-ups as views see them. The editor implements them (forwarding to its
// SkinSettings); the apply-skin message carries the editor, which views reach them through.
class SkinLookup {
 public:
  virtual ~SkinLookup() = default;
  // The value text; empty when the section or the key is missing.
  virtual std::string getString(const std::string& section, const std::string& key) = 0;
  // The value as "%d" reads it; 0 when missing, empty or not a number.
  virtual int getInt(const std::string& section, const std::string& key) = 0;
  // Three hexadecimal numbers of one or two digits; false (colour untouched) otherwise.
  virtual bool getColor(const std::string& section, const std::string& key, CColor& colour) = 0;
  // None when the value is missing or empty, else the skin bitmap of that file (or none).
  virtual SkinBitmap* getBitmap(const std::string& section, const std::string& key) = 0;
  // None when the value is missing or empty, else the font cut from that file (or none).
  virtual BitmapFont* getFont(const std::string& section, const std::string& key) = 0;
};

// The process-wide sections store.
SkinSections& skinSections();

// Removes every character of `characters` from both ends.
std::string trim(std::string_view text, std::string_view characters);

// Fills `section` from the text after a section name ("key=value, key=value, @=other").
void parseSkinIniLine(std::string_view items, SkinSection& section, const SkinSections& sections);

// Reads one "skin.ini" into `sections`; false (store untouched) when it cannot be opened.
bool loadSkinIni(const std::filesystem::path& path, SkinSections& sections);

// "%d" as scanf reads it, saturated to the int range: leading blanks, sign, digits.
int parseSkinInt(std::string_view value);
// "%02X%02X%02X": true and the colour {r, g, b, 0} when all three numbers are read.
bool parseSkinColor(const std::string& value, CColor& colour);

// The path of a skin file: the install folder, "skin", then the name with '\' read as a folder
// separator. Empty when the folder is not set or the name would leave the skin folder.
std::filesystem::path skinFilePath(const std::filesystem::path& installFolder, std::string_view file);

// The cached or newly loaded bitmap of a skin file: a cached one gains a reference for the
// caller; a missing install folder gives the shared empty bitmap; an unreadable file none.
SkinBitmap* loadSkinBitmap(const std::filesystem::path& installFolder, const std::string& file);

// Number of bitmaps in the process-wide cache.
std::size_t skinBitmapCacheSize();

class SkinSettings : public SkinLookup {
 public:
  // An empty folder means the install folder is not set.
  explicit SkinSettings(std::filesystem::path installFolder);
  // The last live editor frees every cached bitmap and font.
  ~SkinSettings() override;
  SkinSettings(const SkinSettings&) = delete;
  SkinSettings& operator=(const SkinSettings&) = delete;

  // For the editor's construction: when no editor is alive, empties the bitmap cache and reads
  // "skin.ini" of the install folder into the sections store.
  void loadIfFirst();
  // Counts this editor as alive (once construction has succeeded).
  void markAlive();
  static int liveEditors();

  const std::filesystem::path& installFolder() const { return installFolder_; }

  std::string getString(const std::string& section, const std::string& key) override;
  int getInt(const std::string& section, const std::string& key) override;
  bool getColor(const std::string& section, const std::string& key, CColor& colour) override;
  SkinBitmap* getBitmap(const std::string& section, const std::string& key) override;
  BitmapFont* getFont(const std::string& section, const std::string& key) override;

 private:
  std::filesystem::path installFolder_;
  std::string lastSectionName_;
  const SkinSection* lastSection_ = nullptr;
  bool alive_ = false;
};

}  // namespace morvo
