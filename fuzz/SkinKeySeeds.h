#pragma once
// Seeds for the skin_keys target: for every registered view class, one item line and its
// "skin.ini" section, first as the factory skin gives it (when there is one), then with hostile
// values. The keys a class reads are found by asking it: each class applies its skin against a
// look-up that records every key and answers a spread of values, so that keys read only
// behind others ("x3" after "ntabs") are found too.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "editor/BitmapFont.h"
#include "editor/ControlMessage.h"
#include "editor/SkinLayout.h"
#include "editor/SkinSettings.h"
#include "editor/ViewFactory.h"
#include "fuzz/EditorFuzz.h"
#include "platform/gui/AEffGUIEditor.h"

namespace morvo::fuzz {

enum class KeyKind { Text, Number, Colour, Bitmap, Font };

class KeyRecorder : public AEffGUIEditor, public SkinLookup {
 public:
  KeyRecorder(MyVsti& synth, SkinBitmap* face, BitmapFont* font)
      : AEffGUIEditor(&synth), face_(face), font_(font) {}
  std::map<std::string, KeyKind> keys;
  int number = 1;
  bool answerColour = true;
  std::string text;

  std::string getString(const std::string&, const std::string& key) override {
    keys.emplace(key, KeyKind::Text);
    return text;
  }
  int getInt(const std::string&, const std::string& key) override {
    keys.emplace(key, KeyKind::Number);
    return number;
  }
  bool getColor(const std::string&, const std::string& key, CColor& colour) override {
    keys.emplace(key, KeyKind::Colour);
    if (answerColour) colour = CColor{10, 20, 30, 0};
    return answerColour;
  }
  SkinBitmap* getBitmap(const std::string&, const std::string& key) override {
    keys.emplace(key, KeyKind::Bitmap);
    return face_;
  }
  BitmapFont* getFont(const std::string&, const std::string& key) override {
    keys.emplace(key, KeyKind::Font);
    return font_;
  }

 private:
  SkinBitmap* face_;
  BitmapFont* font_;
};

// The first item line of each class in a layout, as "Class Instance(tag) params(b, ...)".
class FirstLines : public SkinLayoutSink {
 public:
  std::map<std::string, std::pair<std::string, std::string>> lines;  // class: line, instance

  void item(int, const std::string& c, const std::string& i, int32_t tag, bool hasParams,
            const std::vector<BlockId>& blocks) override {
    if (lines.count(c)) return;
    std::string line = c + " " + i + "(" + std::to_string(tag) + ")";
    if (hasParams) {
      line += " params(";
      for (std::size_t n = 0; n < blocks.size(); ++n)
        line += (n ? ", " : "") + std::to_string(blocks[n].number());
      line += ")";
    }
    lines[c] = {line, i};
  }
  void container(int line, const std::string& c, const std::string& i, int32_t tag) override {
    item(line, c, i, tag, false, {});
  }
  void endContainer(int) override {}
};

inline std::string readText(const std::filesystem::path& path) {
  std::string out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

// Writes OUT/skin_keys/<class>-<variant> for every class, and OUT/skin_dat/factory when a
// factory skin folder is given.
inline void writeSkinKeySeeds(const std::filesystem::path& out, const std::filesystem::path& factorySkin,
                              MyVsti& synth) {
  registerAllViews();
  const std::filesystem::path fixtures = Sandbox::get().root() / "seed-skin";
  writeFixtureBitmaps(fixtures);
  SkinBitmap face;
  face.loadFromFile(fixtures / "face.bmp");
  face.remember();  // views hold no references of their own to what a look-up gave them
  SkinBitmap fontBitmap;
  fontBitmap.loadFromFile(fixtures / "font.bmp");
  fontBitmap.remember();
  BitmapFont font(&fontBitmap);

  FirstLines factoryLines;
  SkinSections factorySections;
  if (!factorySkin.empty()) {
    const std::string layout = readText(factorySkin / "skin.dat");
    parseSkinLayout(layout, factoryLines);
    loadSkinIni(factorySkin / "skin.ini", factorySections);
    std::filesystem::create_directories(out / "skin_dat");
    writeBytes(out / "skin_dat" / "factory", {layout.begin(), layout.end()});
  }

  std::filesystem::create_directories(out / "skin_keys");
  for (const std::string& name : ViewFactory::instance().names()) {
    KeyRecorder recorder(synth, &face, &font);
    for (int number : {0, 1, 2, 3, 24})
      for (bool colour : {false, true})
        for (const char* text : {"", "Label"}) {
          recorder.number = number;
          recorder.answerColour = colour;
          recorder.text = text;
          CView* view = ViewFactory::instance().create(name, nullptr, 0);
          if (!view) continue;
          sendControlMessage(view, ControlMessage::applySkin(&recorder, "V"));
          view->forget();
        }

    std::string line = name + " V(0)";
    std::string instance = "V";
    SkinSection section;
    if (auto it = factoryLines.lines.find(name); it != factoryLines.lines.end()) {
      line = it->second.first;
      instance = it->second.second;
      if (auto s = factorySections.find(instance); s != factorySections.end()) section = s->second;
    }
    auto write = [&](const std::string& variant, const SkinSection& values) {
      std::string text = line + "\n" + instance + ":";
      const char* sep = " ";
      for (const auto& [key, value] : values) {
        text += sep + key + "=" + value;
        sep = ", ";
      }
      text += "\n";
      writeBytes(out / "skin_keys" / (name + "-" + variant), {text.begin(), text.end()});
    };
    // Every key the class reads, with a plain value where the factory gives none.
    SkinSection plain = section;
    for (const auto& [key, kind] : recorder.keys) {
      if (plain.count(key)) continue;
      switch (kind) {
        case KeyKind::Number: plain[key] = "24"; break;
        case KeyKind::Colour: plain[key] = "C08040"; break;
        case KeyKind::Bitmap: plain[key] = "face.bmp"; break;
        case KeyKind::Font: plain[key] = "font.bmp"; break;
        case KeyKind::Text: plain[key] = "Label"; break;
      }
    }
    write("plain", plain);
    // The same keys, every value of a kind replaced, a few ways at a time.
    struct Variant {
      const char* name;
      const char* number[2];
      const char* bitmap;
      const char* font;
      const char* colour;
      const char* text;
    };
    // clang-format off
    static constexpr Variant kVariants[] = {
        {"zero",     {"0", "0"},                     "tiny.bmp",    "tiny.bmp",  "000000", ""},
        {"negative", {"-24", "-2147483648"},         "face.bmp",    "font.bmp",  "FFFFFF", "-"},
        {"huge",     {"2147483647", "100000"},       "wide.bmp",    "wide.bmp",  "FF", "%s%n%s%n"},
        {"missing",  {"24", "7"},                    "missing.bmp", "missing.bmp", "zz", ""},
        {"unfit",    {"65535", "-1"},                "font.bmp",    "face.bmp",  "F0F", ""},
    };
    // clang-format on
    for (const Variant& v : kVariants) {
      SkinSection values = plain;
      int n = 0;
      for (auto& [key, value] : values) {
        const auto kind = recorder.keys.count(key) ? recorder.keys[key] : KeyKind::Text;
        switch (kind) {
          case KeyKind::Number: value = v.number[n++ & 1]; break;
          case KeyKind::Bitmap: value = v.bitmap; break;
          case KeyKind::Font: value = v.font; break;
          case KeyKind::Colour: value = v.colour; break;
          case KeyKind::Text: value = std::string(v.text).empty() ? std::string(300, 'W') : v.text; break;
        }
      }
      write(v.name, values);
    }
    write("empty", {});
  }
  clearFontCache();
}

}  // namespace morvo::fuzz
