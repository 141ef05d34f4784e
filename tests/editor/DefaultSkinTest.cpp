// The default skin as the build makes it and the installer lays it out: every file it names
// loads, every font cuts into the glyphs the views draw, and the editor opened on it binds a
// view to every parameter and to every block a user edits, without a word about the skin in
// the debug output.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "editor/BitmapFont.h"
#include "editor/SkinSettings.h"
#include "editor/ViewFactory.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/Envelope.h"
#include "patch/blocks/ValueBlocks.h"
#include "platform/gui/DebugLog.h"
#include "tests/editor/EditorTestSupport.h"

namespace morvo {
namespace {

namespace fs = std::filesystem;

fs::path builtSkin() {
#ifdef MORVO_TEST_SHARE_DIR
  return fs::path(MORVO_TEST_SHARE_DIR) / "skin";
#else
  return {};
#endif
}

// The skin copied into a fresh install folder, as scripts/install.sh copies it.
struct InstalledSkin {
  test::SkinFixture fixture{"default_skin"};
  InstalledSkin() {
    for (const auto& entry : fs::directory_iterator(builtSkin()))
      if (entry.path().filename().string()[0] != '.')
        fs::copy_file(entry.path(), fixture.folder() / "skin" / entry.path().filename());
    fixture.withoutIni().withoutLayout().write();
  }
};

std::vector<std::string> lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class DefaultSkin : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef MORVO_TEST_SHARE_DIR
    GTEST_SKIP() << "this build makes no content";
#endif
    ASSERT_TRUE(fs::exists(builtSkin() / "skin.ini")) << "no built skin at " << builtSkin();
    registerAllViews();
  }
};

TEST_F(DefaultSkin, EveryPictureLoadsAndEveryFontHasTheGlyphsViewsDraw) {
  InstalledSkin installed;
  if (SkinSettings::liveEditors() == 0) skinSections().clear();
  SkinSettings skin(installed.fixture.folder());
  skin.loadIfFirst();
  skin.markAlive();
  std::set<std::string> pictures, fonts;
  for (const auto& [section, keys] : skinSections()) {
    for (const auto& [key, value] : keys) {
      if (value.size() > 4 && value.substr(value.size() - 4) == ".bmp") {
        pictures.insert(value);
        if (key.rfind("font", 0) == 0 || key == "menuFont") fonts.insert(value);
      }
    }
  }
  ASSERT_GT(pictures.size(), 20u);
  for (const std::string& file : pictures) {
    SkinBitmap* b = loadSkinBitmap(installed.fixture.folder(), file);
    ASSERT_NE(b, nullptr) << file;
    EXPECT_GT(b->getWidth(), 0) << file;
  }
  ASSERT_GE(fonts.size(), 5u);
  for (const std::string& file : fonts) {
    const BitmapFont* font = findOrCreateFont(file, loadSkinBitmap(installed.fixture.folder(), file));
    ASSERT_NE(font, nullptr) << file;
    // Up to the folder glyph 0x82, with the menu arrow 0x81 before it (a stray marker colour
    // would cut more); digits of one width, so numbers line up.
    EXPECT_EQ(font->glyphCount(), 0x82 - 32 + 1) << file;
    const auto width = [&](char c) { return font->glyphStart()[c - 31] - font->glyphStart()[c - 32]; };
    for (char c = '1'; c <= '9'; ++c) EXPECT_EQ(width(c), font->digitWidth()) << file << " digit " << c;
  }
}

TEST_F(DefaultSkin, LayoutHasNoBlankLineAndNoLineTheReadersSplit) {
  for (const char* file : {"skin.ini", "skin.dat"}) {
    const std::vector<std::string> all = lines(builtSkin() / file);
    ASSERT_GT(all.size(), 100u) << file;
    for (size_t i = 0; i < all.size(); ++i) {
      EXPECT_FALSE(all[i].empty()) << file << " line " << i + 1;
      EXPECT_LT(all[i].size(), 511u) << file << " line " << i + 1;
    }
  }
}

TEST_F(DefaultSkin, BindsEveryParameterAndEveryEditedBlockSilently) {
  // A class the factory does not know would only say "create item failed": name it.
  for (const std::string& line : lines(builtSkin() / "skin.dat")) {
    if (line.empty() || line[0] == ';' || line[0] == '}') continue;
    const std::string klass = line.substr(0, line.find(' '));
    EXPECT_TRUE(ViewFactory::instance().has(klass)) << "no view class " << klass;
  }

  InstalledSkin installed;
  std::vector<std::string> log;
  DebugLogSink previous = setDebugLogSink([&](const std::string& m) { log.push_back(m); });
  {
    test::EditorFixture f(installed.fixture);
    ASSERT_NE(f.frame(), nullptr);
    f.idle(2);
    for (ParamId p : allParameters()) {
      const std::string name = parameterInfo(p).shortName;
      if (name.rfind("Unused", 0) == 0) continue;  // they do nothing, so no page shows them
      if (name == "FX1-TempoSync" || name == "FX2-TempoSync") {
        // Set through the sync commands, whose buttons follow the parameter.
        EXPECT_FALSE(
            f.editor()->controlsBoundTo(name == "FX1-TempoSync" ? kTagEffect1Sync : kTagEffect2Sync).empty())
            << name;
        continue;
      }
      EXPECT_FALSE(f.editor()->controlsBoundTo(p.tag()).empty()) << "parameter " << name;
    }
    for (BlockId b : allBlocks()) {
      const std::string key = blockEntry(b).key;
      if (key == "ENVELOPES_MASTER" || key == "PRESET_CATEGORY") continue;  // no user edits them
      EXPECT_FALSE(f.editor()->controlsBoundTo(b.tag()).empty()) << "block " << key;
    }
  }
  setDebugLogSink(previous);
  std::string all;
  for (const std::string& m : log) all += m;
  EXPECT_TRUE(log.empty()) << all;
}

// Every view of the skin reads its blocks while a host thread loads chunks into the same edit
// patch: each read is a copy made under the engine lock, so ThreadSanitizer (scripts/test.sh runs
// this test under it) finds no race. The oscillator shape menu once read its block's name without
// the lock.
TEST_F(DefaultSkin, ViewsReadTheirBlocksWhileAHostThreadLoadsChunks) {
  InstalledSkin installed;
  test::EditorFixture f(installed.fixture);
  ASSERT_NE(f.frame(), nullptr);
  MyVsti& synth = f.synth();
  // Two programs whose every block reads differently: names, envelopes, types, spectra.
  // The waves stay off: the install folder has none to load.
  auto chunkOf = [&](bool disabled, const char* comment, float level, int32_t type) {
    {
      std::lock_guard<std::recursive_mutex> lock(synth.engineLock());
      Patch& patch = synth.getEditPatch();
      for (int o = 0; o < kOscillatorCount; ++o)
        dynamic_cast<ShapeIdBlock&>(*patch.getBlock(block("OSC1_SHAPE_ID") + o)).setDisabled(disabled);
      dynamic_cast<IntBlock&>(*patch.getBlock(block("FX1_TYPE"))).setValue(type);
      dynamic_cast<StringBlock&>(*patch.getBlock(block("PATCH_COMMENT1"))).setString(comment);
      dynamic_cast<Envelope&>(*patch.getBlock(block("OSC1_ENV"))).setLevel(level);
      dynamic_cast<AdditiveBlock&>(*patch.getBlock(block("ADDITIVE_SETTINGS1"))).setAmplitude(3, level);
    }
    void* data = nullptr;
    const int32_t size = synth.getChunk(&data, true);
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  };
  const std::vector<uint8_t> chunks[2] = {chunkOf(true, "first", 0.25f, 1),
                                          chunkOf(false, "second", 0.75f, 0)};

  std::atomic<bool> done{false};
  std::thread host([&] {
    for (int i = 0; i < 60; ++i) {
      std::vector<uint8_t> chunk = chunks[i % 2];
      synth.setChunk(chunk.data(), int32_t(chunk.size()), true);
    }
    done = true;
  });
  int passes = 0;
  while (!done || passes < 2) {
    // Every view hears its blocks changed, then every page draws.
    f.editor()->refreshAll();
    for (int page = 0; page <= kInfoPage; ++page) {
      f.editor()->showPage(page);
      f.idle();
    }
    ++passes;
  }
  host.join();
  f.editor()->showPage(0);
  f.idle();
  EXPECT_GE(passes, 2);
}

}  // namespace
}  // namespace morvo
