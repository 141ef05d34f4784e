#pragma once
// An editor that offers the skin look-ups (as the real editor does through its SkinSettings)
// and an install folder with a skin in it, for the editor tests.
#include <filesystem>
#include <memory>
#include <string>

#include "editor/SkinSettings.h"
#include "platform/gui/AEffGUIEditor.h"
#include "tests/support/TestSupport.h"

namespace morvo::test {

class SkinTestEditor : public AEffGUIEditor, public SkinLookup {
 public:
  explicit SkinTestEditor(const std::filesystem::path& installFolder)
      : AEffGUIEditor(nullptr), settings(installFolder) {
    settings.loadIfFirst();
    settings.markAlive();
  }
  std::string getString(const std::string& s, const std::string& k) override {
    return settings.getString(s, k);
  }
  int getInt(const std::string& s, const std::string& k) override { return settings.getInt(s, k); }
  bool getColor(const std::string& s, const std::string& k, CColor& c) override {
    return settings.getColor(s, k, c);
  }
  SkinBitmap* getBitmap(const std::string& s, const std::string& k) override {
    return settings.getBitmap(s, k);
  }
  BitmapFont* getFont(const std::string& s, const std::string& k) override { return settings.getFont(s, k); }

  SkinSettings settings;
};

// A fresh install folder whose skin folder holds "skin.ini" with `ini` as its text.
inline std::filesystem::path makeSkinFolder(const std::string& name, const std::string& ini) {
  const auto folder = makeTempDir(name);
  std::filesystem::create_directories(folder / "skin");
  writeFile(folder / "skin" / "skin.ini", ini);
  return folder;
}

}  // namespace morvo::test
