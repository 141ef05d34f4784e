/*
 * Parses every .txt and .patch file in the source tree's content/programs and gathers the shape
 * names from each program's six oscillator shape blocks, plus the sysex import's sine. It then
 * mounts every .vfs archive in the build's share/morvo/waves and loads each gathered name. A name
 * listed by several archives is loaded from the last of them; a name no archive lists stays at
 * kWaveFileNotFound and fails. Each of the 128 keys must then reach a zone with frames, a loop
 * start inside them and a root frequency above 1 Hz.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "content/ProgramText.h"
#include "engine/waves/WavetableArchive.h"
#include "patch/BlockTable.h"
#include "patch/Multisample.h"
#include "patch/blocks/StringBlock.h"

namespace morvo::content {
namespace {

namespace fs = std::filesystem;

// Every wave a shipped patch names must load from the generated archives, with every key
// mapped to a zone that can play: a looped sample with a usable root.
TEST(FactoryWaves, EveryShapeTheProgramsNameLoadsOverTheWholeKeyboard) {
  const char* sourceDir = MORVO_TEST_SOURCE_DIR;
  const char* binaryDir = MORVO_TEST_BINARY_DIR;
  const fs::path programs = fs::path(sourceDir) / "content" / "programs";
  // The set drops duplicates, so a wave named by many programs is loaded and checked only once.
  std::set<std::string> names = {"Single Cycle\\Sine"};  // the sysex import's wave
  for (const auto& entry : fs::directory_iterator(programs)) {
    if (entry.path().extension() != ".txt" && entry.path().extension() != ".patch") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    std::vector<FactoryProgram> parsed;
    std::string error;
    ASSERT_TRUE(parsePrograms(text.str(), parsed, error)) << entry.path() << ": " << error;
    for (const FactoryProgram& p : parsed)
      for (int osc = 0; osc < 6; ++osc) {
        const auto* shape =
            dynamic_cast<const ShapeIdBlock*>(p.patch->getBlock(block("OSC1_SHAPE_ID") + osc));
        ASSERT_NE(shape, nullptr);
        // Oscillators without a shape add no name.
        if (shape->hasShape()) names.insert(shape->getString());
      }
  }
  std::vector<std::unique_ptr<VfsWaveSource>> archives;
  for (const auto& entry : fs::directory_iterator(fs::path(binaryDir) / "share" / "morvo" / "waves")) {
    if (entry.path().extension() != ".vfs") continue;
    archives.push_back(std::make_unique<VfsWaveSource>());
    ASSERT_EQ(archives.back()->mount(entry.path().string(), VfsArchive::kRead), kWaveOk);
    EXPECT_EQ(archives.back()->version(), 1u);
  }
  for (const std::string& name : names) {
    Multisample wave;
    int result = kWaveFileNotFound;
    for (auto& archive : archives) {
      if (archive->directory().count(name) == 0) continue;
      // Every archive entry of a named wave must carry the kListedWave flag among its codec bits.
      EXPECT_TRUE(archive->directory().at(name).header.codec & VfsArchive::kListedWave) << name;
      result = archive->loadMultisample(name.c_str(), nullptr, wave);
    }
    ASSERT_EQ(result, kWaveOk) << name;
    for (int key = 0; key < 128; ++key) {
      const SampleZone* zone = wave.zoneForKey(key);
      ASSERT_NE(zone, nullptr) << name << " key " << key;
      EXPECT_GT(zone->frames, 0) << name << " key " << key;
      EXPECT_LT(zone->loopStart, zone->frames) << name;
      EXPECT_GT(zone->rootFrequency, 1.0f) << name;
    }
  }
}

}  // namespace
}  // namespace morvo::content
