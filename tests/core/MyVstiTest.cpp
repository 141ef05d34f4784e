/*
 * Drives MyVsti, the synthesizer instance a VST host creates, through its host-facing calls:
 * identity and canDo answers, finding the install folder through the settings store and the file
 * dialog, program names, bank and program chunks, preset files, the autosave file and the preset
 * database. Each test builds instances with the fixture's make(), with a recording message box and
 * scripted file dialogs installed as backends, so a test checks what was shown or asked by
 * searching the recorded entries. Several tests close instances in a chosen order or on two
 * threads, because every instance in the process shares the autosave file and the instance count.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/MyVsti.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/IntBlock.h"
#include "platform/os/FileSelect.h"
#include "platform/os/MessageBox.h"
#include "platform/os/RegistryConfig.h"
#include "tests/core/CallbackTestFixture.h"
#include "tests/support/MidiEvents.h"

namespace morvo {
namespace {

// Each test starts with empty settings and an install folder of its own.
class SynthTest : public ::testing::Test {
 protected:
  // The returned folder is kept so tests can build paths such as install / "tmp.sav" or install /
  // "morvo.db", and because it is new no autosave exists when a test begins.
  void SetUp() override { install = test::useNewInstallFolder(); }
  // Every instance gets the same quietHost; a test closes an instance by resetting the returned
  // pointer, which is when the autosave tests expect the bank to be written back.
  std::unique_ptr<MyVsti> make() { return std::make_unique<MyVsti>(test::quietHost); }
  // Searches for a substring in every box recorded since the last boxes.clear(), so tests clear
  // the recorder before the step whose messages they check; otherwise a box from construction
  // could match.
  bool saw(const std::string& text) const {
    for (const auto& e : boxes.entries())
      if (e.text.find(text) != std::string::npos) return true;
    return false;
  }
  std::filesystem::path install;
  RecordingMessageBox boxes;
  // Declared after boxes, so the recorder is built before the scoped backend takes it and outlives
  // that backend, because members are destroyed in reverse order.
  ScopedMessageBoxBackend scopedBoxes{boxes};
};

TEST_F(SynthTest, IdentityAsTheHostSeesIt) {
  auto synth = make();
  ASSERT_TRUE(synth->isEditorReady());
  AEffect* e = synth->getAeffect();
  EXPECT_EQ(0x4D565434, e->uniqueID);
  EXPECT_EQ(64, e->numPrograms);
  EXPECT_EQ(208, e->numParams);
  EXPECT_EQ(0, e->numInputs);
  EXPECT_EQ(2, e->numOutputs);
  // The editor flag is masked out, so this check holds whether or not the headless editor set it;
  // the rest must be exactly these three flags.
  EXPECT_EQ(vst::effFlagsCanReplacing | vst::effFlagsProgramChunks | vst::effFlagsIsSynth,
            e->flags & ~vst::effFlagsHasEditor);

  char text[128];
  synth->getEffectName(text);
  EXPECT_STREQ("Morvo 2.03", text);
  synth->getVendorString(text);
  EXPECT_STREQ("Tarnwick", text);
  EXPECT_EQ(1, synth->getVendorVersion());

  struct CanDo {
    const char* text;
    int32_t answer;
  } cases[] = {{"receiveVstEvents", 1},   {"receiveVstMidiEvent", 1}, {"sendVstEvents", 1},
               {"sendVstMidiEvent", 1},   {"receiveVstTimeInfo", 1},  {"conformsToWindowRules", 1},
               {"receiveVstEventsX", -1}, {"receiveVst", -1},         {"", -1}};
  // Each text is copied into a std::string because canDo takes a writable pointer. The
  // "X"-suffixed, shortened and empty cases answer -1, so a capability must match in full and not
  // by prefix.
  for (const auto& c : cases) {
    std::string s = c.text;
    EXPECT_EQ(c.answer, synth->canDo(s.data())) << c.text;
  }

  VstPinProperties pin{};
  EXPECT_TRUE(synth->getOutputProperties(0, &pin));
  EXPECT_STREQ("MRVO1", pin.label);
  EXPECT_EQ(3, pin.flags);
  // Index 2 lies past the two outputs asserted above, so it is refused.
  EXPECT_FALSE(synth->getOutputProperties(2, &pin));
  // The headless editor does not take the wheel.
  EXPECT_EQ(0, synth->vendorSpecific(vst::fourCC('s', 't', 'C', 'A'), vst::fourCC('W', 'h', 'e', 'e'),
                                     nullptr, 1.0f));
  EXPECT_FLOAT_EQ(0.9970975f, synth->engine().dcPole());
}

// An editor whose ready() always returns false, installed through the editor factory to show how
// construction treats an editor that cannot be used.
class BrokenEditor : public AEffEditor, public EditorLink {
 public:
  using AEffEditor::AEffEditor;
  bool ready() const override { return false; }
};

// The one object fills both slots of the handle, once as AEffEditor and once as EditorLink.
EditorHandle makeBrokenEditor(MyVsti* synth) {
  auto* e = new BrokenEditor(synth);
  return {e, e};
}

TEST_F(SynthTest, AnEditorThatIsNotReadyLeavesAnUnusableInstance) {
  const int before = MyVsti::instanceCount();
  // The factory is set through a static call, so it is cleared right after the single make() to
  // keep later instances on the default editor.
  MyVsti::setEditorFactory(makeBrokenEditor);
  auto synth = make();
  MyVsti::setEditorFactory(nullptr);
  EXPECT_FALSE(synth->isEditorReady());
  EXPECT_EQ(nullptr, synth->getEditor());
  EXPECT_EQ(0, synth->getAeffect()->flags & vst::effFlagsHasEditor);
  EXPECT_FALSE(synth->keysRequired());
  synth.reset();
  // The count returns to its starting value, so an instance with an unusable editor is still
  // removed from the count when destroyed.
  EXPECT_EQ(before, MyVsti::instanceCount());
}

TEST_F(SynthTest, FirstRunAsksForTheInstallFolder) {
  RegistryConfig config;
  config.openDefault();
  // Passing nullptr removes the stored path, which makes this construction the first run.
  config.setString("path", nullptr);
  const auto folder = test::makeTempDir("chosen");
  // The dialog answers with a file inside the folder, and the check below expects the stored path
  // to be that file's folder with a trailing slash added.
  test::writeFile(folder / "morvo.db", std::string());
  ScriptedFileDialog dialog;
  dialog.pushAnswer((folder / "morvo.db").string());
  ScopedFileDialogBackend scopedDialog(dialog);
  auto synth = make();
  ASSERT_EQ(1u, dialog.requests().size());
  EXPECT_EQ("Define install path", dialog.requests()[0].title);
  ASSERT_FALSE(boxes.entries().empty());
  EXPECT_EQ("Morvo Error", boxes.entries()[0].caption);
  EXPECT_EQ(folder.string() + "/", config.getString("path").value_or(""));
}

// Where the install script puts the content, as far as the lookup sees it, for one test.
class InstalledContent {
 public:
  // The files are written empty; only their presence under XDG_DATA_HOME/morvo matters to the
  // lookup.
  InstalledContent() : folder_(std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "morvo") {
    for (const char* file : {"skin/skin.ini", "skin/skin.dat", "presets/default.fxp", "presets/Factory.fxb",
                             "waves/Factory.vfs"}) {
      std::filesystem::create_directories((folder_ / file).parent_path());
      test::writeFile(folder_ / file, std::string());
    }
  }
  // Removes the whole folder so the next test does not find installed content.
  ~InstalledContent() { std::filesystem::remove_all(folder_); }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

TEST_F(SynthTest, WithoutAnInstallFolderTheInstalledContentIsTakenUnasked) {
  const InstalledContent content;
  for (const char* stored : {"", "<missing>"}) {
    SCOPED_TRACE(stored);
    RegistryConfig config;
    config.openDefault();
    // "<missing>" is the loop's marker for removing the value with nullptr; "" stores an empty
    // string. Both must lead to the installed folder being taken without a dialog.
    config.setString("path", std::string(stored) == "<missing>" ? nullptr : stored);
    ScriptedFileDialog dialog;
    ScopedFileDialogBackend scopedDialog(dialog);
    boxes.clear();
    // Constructs and at once destroys, so only what construction does is checked.
    make().reset();
    EXPECT_TRUE(dialog.requests().empty());
    EXPECT_FALSE(saw("Couldn't get Morvo setup path"));
    EXPECT_EQ(content.folder().string() + "/", config.getString("path").value_or(""));
  }
}

TEST_F(SynthTest, AnEmptyPathIsAskedForAndAnAnswerRefusedOrCancelledIsExplained) {
  struct Case {
    std::optional<std::string> answer;
    const char* told;
  };
  // A nullopt answer is a cancelled dialog; "morvo.db" is a bare relative name, which is refused.
  const Case cases[] = {{std::nullopt, "No install folder was chosen."},
                        {"morvo.db", "\"morvo.db\" names no folder"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    RegistryConfig config;
    config.openDefault();
    config.setString("path", "");
    ScriptedFileDialog dialog;
    dialog.pushAnswer(c.answer);
    ScopedFileDialogBackend scopedDialog(dialog);
    boxes.clear();
    make().reset();
    EXPECT_EQ(1u, dialog.requests().size());
    EXPECT_TRUE(saw("Couldn't get Morvo setup path"));
    EXPECT_TRUE(saw(c.told));
    EXPECT_TRUE(saw("the editor cannot be shown"));
  }
}

TEST_F(SynthTest, OnlyAnAbsolutePathToAFolderBecomesTheInstallFolder) {
  const auto folder = test::makeTempDir("answered");
  // The first two answers are relative, the third sits at the filesystem root and the last names a
  // file in a folder that does not exist; each one must leave "path" unset.
  const std::string answers[] = {"morvo.db", "sub/morvo.db", "/morvo.db",
                                 (folder / "missing" / "morvo.db").string()};
  for (const std::string& answer : answers) {
    SCOPED_TRACE(answer);
    RegistryConfig config;
    config.openDefault();
    config.setString("path", nullptr);
    ScriptedFileDialog dialog;
    dialog.pushAnswer(answer);
    ScopedFileDialogBackend scopedDialog(dialog);
    make().reset();
    EXPECT_FALSE(config.getString("path").has_value()) << config.getString("path").value_or("");
  }
}

TEST_F(SynthTest, SettingsAndHostValuesOutsideTheirRangeAreLimited) {
  RegistryConfig config;
  config.openDefault();
  struct Gain {
    const char* stored;
    float low, high;
  };
  // Each stored gain is compared with a range: "1e30" must be limited to between 1 and 4, "-3" to
  // between 0 and 1, and "0.5" must come through exactly.
  const Gain gains[] = {{"1e30", 1.0f, 4.0f}, {"-3", 0.0f, 1.0f}, {"0.5", 0.5f, 0.5f}};
  for (const Gain& g : gains) {
    SCOPED_TRACE(g.stored);
    config.setString("DefaultGain", g.stored);
    auto synth = make();
    // The full main level gives four times the default gain.
    synth->setParameter(param("MainLevel"), 1.0f);
    // For example, a stored "0.5" with MainLevel at 1.0 gives masterGain 2.0, and 2.0 / 4 is 0.5.
    const float gain = synth->engine().settings().masterGain / 4.0f;
    EXPECT_GE(gain, g.low);
    EXPECT_LE(gain, g.high);
  }
  // Removes the setting, so the instance below and later tests use the built-in default gain.
  config.setString("DefaultGain", nullptr);

  auto synth = make();
  synth->setSampleRate(48000.0f);
  // Every rate here is outside 8000 to 768000 (7999 is just below, 800000 just above), so each
  // call is ignored and the earlier 48000 stays.
  for (float rate : {1.0f, 10.0f, 7999.0f, 800000.0f, 1.0e6f}) {
    synth->setSampleRate(rate);
    EXPECT_EQ(48000.0f, synth->getSampleRate()) << rate;
  }
  // The two edges of the range are accepted as given.
  synth->setSampleRate(8000.0f);
  EXPECT_EQ(8000.0f, synth->getSampleRate());
  synth->setSampleRate(768000.0f);
  EXPECT_EQ(768000.0f, synth->getSampleRate());
}

TEST_F(SynthTest, InstancesShareProcessStateAndTheAutosaveBringsTheBankBack) {
  const int before = MyVsti::instanceCount();
  auto a = make();
  EXPECT_TRUE(saw("tmp.sav"));  // no autosave yet: message 7 with its path
  auto b = make();
  EXPECT_EQ(before + 2, MyVsti::instanceCount());
  a.reset();
  EXPECT_FALSE(std::filesystem::exists(install / "tmp.sav"));  // its bank was never changed
  EXPECT_EQ(before + 1, MyVsti::instanceCount());
  // Only b changes its bank, so it is the instance whose close writes the autosave that c then
  // reads.
  b->setProgramNameAt(7, "Kept across sessions");
  b.reset();
  EXPECT_EQ(before, MyVsti::instanceCount());
  boxes.clear();
  auto c = make();
  char name[64];
  c->getProgramNameIndexed(0, 7, name);
  EXPECT_STREQ("Kept across sessions", name);
  // The autosave b wrote now exists, so c gives no box naming tmp.sav.
  EXPECT_FALSE(saw("tmp.sav"));
}

TEST_F(SynthTest, ProgramNamesAndClipboard) {
  auto synth = make();
  synth->setProgram(5);
  EXPECT_EQ(5, synth->getCurrentProgram());
  // There are 64 programs (0 to 63), so 64 is ignored and program 5 stays current.
  synth->setProgram(64);
  EXPECT_EQ(5, synth->getCurrentProgram());
  // Only the first 24 characters are kept, as the next check shows: "A name of thirty charact".
  synth->setProgramNameAt(5, "A name of thirty characters!!");
  char name[64];
  synth->getProgramName(name);
  EXPECT_STREQ("A name of thirty charact", name);
  // Renaming program 6 does not change the name of the current program 5.
  synth->setProgramNameAt(6, "Other");
  synth->getProgramName(name);
  EXPECT_STREQ("A name of thirty charact", name);
  EXPECT_TRUE(synth->getProgramNameIndexed(0, 6, name));
  EXPECT_STREQ("Other", name);
  EXPECT_FALSE(synth->getProgramNameIndexed(0, 64, name));

  EXPECT_EQ(nullptr, synth->getClipboardProgram());
  synth->pasteProgram(2);  // nothing to paste
  synth->copyProgramToClipboard(6);
  // The paste carries the name along with the program, so program 9 reads "Other".
  synth->pasteProgram(9);
  synth->getProgramNameIndexed(0, 9, name);
  EXPECT_STREQ("Other", name);
  // Copying out-of-range program 64 fails.
  EXPECT_FALSE(synth->copyProgram(64));
}

TEST_F(SynthTest, ARenamedProgramIsListedUnderItsNewName) {
  auto synth = make();
  synth->setProgram(3);
  char renamed[] = "Renamed by the host";
  // setProgramName renames the current program, so the same name appears through getProgramName
  // and in the indexed list at 3, while program 4 is not touched.
  synth->setProgramName(renamed);
  char name[64];
  synth->getProgramName(name);
  EXPECT_STREQ(renamed, name);
  ASSERT_TRUE(synth->getProgramNameIndexed(0, 3, name));
  EXPECT_STREQ(renamed, name);
  ASSERT_TRUE(synth->getProgramNameIndexed(0, 4, name));
  EXPECT_STRNE(renamed, name);
}

TEST_F(SynthTest, ProgramSwitchesKeepTheStoredEffectValues) {
  auto synth = make();
  // Two delay programs, synced (0) and free (1), with times a synced delay would quantise.
  for (int p : {0, 1}) {
    // The bank's programs are edited in place here, and prepareBank is called once before any
    // switch.
    Patch& program = *synth->getBank().getProgram(p);
    dynamic_cast<IntBlock&>(*program.getBlock(block("FX1_TYPE"))).setValue(1);  // Stereo Delay
    program.setParameter(param("FX1-Param1"), 0.5f);
    program.setParameter(param("FX1-Param2"), 0.3f);
    program.setParameter(param("FX1-TempoSync"), p == 0 ? 1.0f : 0.0f);
  }
  synth->prepareBank();
  // All four from-to pairs are run, including a switch to the program already current. The stored
  // 0.5 and 0.3 must come back unchanged each time, while tempo sync follows only the target
  // program, so the synced program 0 never leaves quantised times in program 1.
  for (int from : {0, 1}) {
    for (int to : {0, 1}) {
      synth->setProgram(from);
      synth->setProgram(to);
      EXPECT_EQ(0.5f, synth->getParameter(param("FX1-Param1"))) << from << " -> " << to;
      EXPECT_EQ(0.3f, synth->getParameter(param("FX1-Param2"))) << from << " -> " << to;
      EXPECT_EQ(to == 0, synth->engine().effect(0)->isTempoSynced()) << from << " -> " << to;
    }
  }
}

// Every parameter and every block's stored form.
void expectSamePatch(const Patch& a, const Patch& b) {
  EXPECT_STREQ(a.getName(), b.getName());
  for (ParamId p : allParameters())
    EXPECT_EQ(a.getParameter(p), b.getParameter(p)) << "parameter " << p.index();
  for (BlockId k : allBlocks()) {
    const PatchBlock* x = a.getBlock(k);
    const PatchBlock* y = b.getBlock(k);
    std::vector<uint8_t> bx(static_cast<std::size_t>(x->getSize(kFormatVersion)));
    std::vector<uint8_t> by(static_cast<std::size_t>(y->getSize(kFormatVersion)));
    ChunkWriter wx(bx.data(), bx.size()), wy(by.data(), by.size());
    x->save(wx);
    y->save(wy);
    EXPECT_EQ(bx, by) << "block " << k.number();
  }
}

TEST_F(SynthTest, BankChunkRoundTripsIntoAnotherInstance) {
  auto a = make();
  a->setProgram(3);
  a->setParameter(param("Coarse1"), 0.375f);
  a->setProgramNameAt(3, "Round trip");
  a->getBank().setName("My bank");
  a->setUseGlobalTuning(1);
  void* data = nullptr;
  // The bytes are copied out at once, because data is reused below for this instance's program
  // chunk.
  const int32_t size = a->getChunk(&data, false);
  ASSERT_GT(size, 0);
  std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  EXPECT_EQ(0, std::memcmp(chunk.data(), "MVT4", 4));

  auto b = make();
  // setChunk returns 1 when it accepts a chunk and 0 when it refuses one, as the refusal test
  // checks.
  ASSERT_EQ(1, b->setChunk(chunk.data(), size, false));
  EXPECT_EQ(3, b->getCurrentProgram());
  EXPECT_STREQ("My bank", b->getBank().getName());
  EXPECT_EQ(1, b->getUseGlobalTuning());
  for (int i = 0; i < kNumPrograms; ++i)
    expectSamePatch(*a->getBank().getProgram(i), *b->getBank().getProgram(i));
  expectSamePatch(a->getEditPatch(), b->getEditPatch());

  // The program chunk carries the edit patch alone.
  const int32_t psize = a->getChunk(&data, true);
  std::vector<uint8_t> pchunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + psize);
  b->setProgram(0);
  ASSERT_EQ(1, b->setChunk(pchunk.data(), psize, true));
  expectSamePatch(a->getEditPatch(), b->getEditPatch());
  // a was on program 3 when its program chunk was taken, and it lands in b's current program 0.
  expectSamePatch(*a->getBank().getProgram(3), *b->getBank().getProgram(0));

  // A program byte past the bank selects program 0 of the new bank: no edit patch of the old
  // bank stays behind.
  chunk[11] = 200;
  auto c = make();
  // c's edit patch is changed first, so an edit patch left over from before the load would show in
  // the comparison.
  c->setParameter(param("Coarse1"), 0.9f);
  ASSERT_EQ(1, c->setChunk(chunk.data(), size, false));
  EXPECT_EQ(0, c->getCurrentProgram());
  // a switches to program 0 so its edit patch is what c should now hold.
  a->setProgram(0);
  expectSamePatch(a->getEditPatch(), c->getEditPatch());
}

// Names keep their stored bytes; the host reads and writes them as UTF-8.
TEST_F(SynthTest, NamesReachTheHostAsUtf8AndChunksKeepTheirBytes) {
  auto a = make();
  AEffect* e = a->getAeffect();
  // Calls the dispatcher directly with a zeroed 128-byte buffer, so the text read is exactly what
  // a host would receive.
  auto hostName = [](AEffect* fx, int32_t opcode, int32_t index) {
    char text[128] = {};
    fx->dispatcher(fx, opcode, index, 0, text, 0);
    return std::string(text);
  };
  // Typed in the host.
  std::string typed = "B\xC3\xA4sse";
  // Index 0 is ignored by effSetProgramName; the current program is renamed.
  e->dispatcher(e, vst::effSetProgramName, 0, 0, typed.data(), 0);
  EXPECT_EQ(typed, hostName(e, vst::effGetProgramName, 0));
  char stored[32];
  a->getProgramName(stored);
  // The stored name is one byte shorter than what was typed, yet the host read above got back
  // exactly what it typed.
  EXPECT_STREQ("B\xE4sse", stored);

  // Loaded from an old chunk that holds the Latin-1 byte: program 5 named "Gr?n".
  a->setProgramNameAt(5, "Gr?n");
  void* data = nullptr;
  const int32_t size = a->getChunk(&data, false);
  std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  // Searches for the four name bytes without the literal's terminating zero, hence end - 1.
  const auto at = std::search(chunk.begin(), chunk.end(), std::begin("Gr?n"), std::end("Gr?n") - 1);
  ASSERT_NE(chunk.end(), at);
  // Overwrites the '?' at offset 2 of the name in the chunk.
  at[2] = 0xFC;
  auto b = make();
  ASSERT_EQ(1, b->setChunk(chunk.data(), size, false));
  AEffect* f = b->getAeffect();
  // Read through the host, the single stored byte arrives as two bytes.
  EXPECT_EQ("Gr\xC3\xBCn", hostName(f, vst::effGetProgramNameIndexed, 5));
  EXPECT_EQ(typed, hostName(f, vst::effGetProgramNameIndexed, 0));
  // Saved back byte for byte.
  const int32_t again = b->getChunk(&data, false);
  ASSERT_EQ(size, again);
  EXPECT_EQ(0, std::memcmp(chunk.data(), data, std::size_t(size)));
}

TEST_F(SynthTest, HostileChunksAreRefusedAndChangeNothing) {
  auto a = make();
  a->setProgramNameAt(1, "Original");
  void* data = nullptr;
  const int32_t size = a->getChunk(&data, false);
  std::vector<uint8_t> good(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);

  auto b = make();
  b->setProgramNameAt(1, "Untouched");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<Case> cases;
  cases.push_back({"foreign magic", good, "Invalid"});
  std::memcpy(cases.back().bytes.data(), "XXXX", 4);
  cases.push_back({"newer version", good, nullptr});
  // The case is labelled a newer version; its message is nullptr, so only the appearance of some
  // box is checked.
  cases.back().bytes[7] = 22;
  // Cuts at 3, 12 and 100 bytes, half the chunk and all but its last 200 bytes; each is shorter
  // than a whole chunk.
  for (std::size_t cut :
       {std::size_t{3}, std::size_t{12}, std::size_t{100}, good.size() / 2, good.size() - 200})
    cases.push_back(
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)), "Invalid"});
  for (auto& c : cases) {
    boxes.clear();
    // The cut vector's own size is passed, so setChunk sees a short buffer and not bytes past its
    // end.
    EXPECT_EQ(0, b->setChunk(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), false)) << c.what;
    EXPECT_FALSE(boxes.entries().empty()) << c.what;
    if (c.message) {
      EXPECT_TRUE(saw(c.message)) << c.what;
    }
    // After every refusal, program 1 of b still has its own name, so a refused chunk changes
    // nothing in the bank.
    char name[64];
    b->getProgramNameIndexed(0, 1, name);
    EXPECT_STREQ("Untouched", name) << c.what;
  }
  // The older magic is read like the current one.
  std::vector<uint8_t> legacy = good;
  // The rest of the chunk is unchanged, so its program 1 brings "Original" into b.
  std::memcpy(legacy.data(), "MVT3", 4);
  EXPECT_EQ(1, b->setChunk(legacy.data(), static_cast<int32_t>(legacy.size()), false));
  char name[64];
  b->getProgramNameIndexed(0, 1, name);
  EXPECT_STREQ("Original", name);
}

TEST_F(SynthTest, PresetFilesRoundTrip) {
  auto a = make();
  a->setProgramNameAt(0, "File patch");
  a->setParameter(param("Coarse4"), 0.625f);
  const std::string fxp = (install / "one.fxp").string();
  ASSERT_TRUE(a->writePatchFile(fxp.c_str()));
  const auto bytes = test::readFile(fxp);
  ASSERT_GT(bytes.size(), 60u);
  // An explicit length of 12 is needed because the literal holds four zero bytes between the two
  // tags.
  EXPECT_EQ(0, std::memcmp(bytes.data(), "CcnK\0\0\0\0FPCh", 12));
  // The program name starts 28 bytes into the file.
  EXPECT_EQ(0, std::memcmp(bytes.data() + 28, "File patch", 10));

  auto b = make();
  Patch loaded;
  ASSERT_TRUE(b->loadPatchFile(fxp.c_str(), loaded));
  EXPECT_STREQ("File patch", loaded.getName());
  EXPECT_EQ(0.625f, loaded.getParameter(param("Coarse4")));

  // A bank file whose bank has no name takes the file's name.
  a->getBank().setName("");
  const std::string fxb = (install / "nameless.fxb").string();
  // writeBankFile writes to a stream opened by the caller, and the caller closes it.
  std::FILE* f = std::fopen(fxb.c_str(), "wb+");
  ASSERT_TRUE(a->writeBankFile(f));
  std::fclose(f);
  ProgramBank other;
  ASSERT_TRUE(b->loadBankFile(fxb.c_str(), other));
  EXPECT_STREQ("nameless.fxb", other.getName());

  // Short files are refused.
  test::writeFile(install / "short.fxb", std::string(100, 'x'));
  boxes.clear();
  EXPECT_FALSE(b->loadBankFile((install / "short.fxb").c_str(), other));
  EXPECT_TRUE(saw("Invalid"));
}

}  // namespace
}  // namespace morvo

namespace morvo {
namespace {

TEST_F(SynthTest, TheAutosaveKeepsTheModeOfTheFileItReplaces) {
  // Keeps only the permission bits (07777 strips the file type), or returns -1 when stat fails.
  auto modeOf = [](const std::filesystem::path& p) {
    struct stat s;
    return ::stat(p.c_str(), &s) == 0 ? static_cast<int>(s.st_mode & 07777) : -1;
  };
  const std::filesystem::path autosave = install / "tmp.sav";
  auto synth = make();
  // The umask is set to 022 only around the first save and restored right after, so 0666 & ~022
  // gives 0644 without changing the process mask for other tests.
  const mode_t mask = ::umask(022);
  synth->autosaveBank();  // a new file: 0666 less the umask
  ::umask(mask);
  EXPECT_EQ(0644, modeOf(autosave));
  // After the mode is changed by hand, both the next save and the close keep 0664.
  ASSERT_EQ(0, ::chmod(autosave.c_str(), 0664));
  synth->autosaveBank();
  EXPECT_EQ(0664, modeOf(autosave));
  synth.reset();
  EXPECT_EQ(0664, modeOf(autosave));
}

TEST_F(SynthTest, AnAutosaveThatWasNotLoadedIsKept) {
  const std::filesystem::path autosave = install / "tmp.sav";
  {
    auto synth = make();
    synth->setProgramNameAt(3, "Mine");
    synth->autosaveBank();
  }
  const std::vector<uint8_t> good = test::readFile(autosave);
  // More than 200 bytes are needed, because the truncated case keeps only the first 200.
  ASSERT_GT(good.size(), 200u);
  std::vector<uint8_t> newer = good;
  newer[160 + 4] = 0x7F;  // the chunk's format version, far ahead of ours
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {{"newer version", newer},
                        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 200)},
                        {"empty", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(autosave, c.bytes);
    make().reset();  // as a host's plug-in scan does
    // Each file the instance could not load is left byte for byte as it was.
    EXPECT_TRUE(c.bytes == test::readFile(autosave));
  }
  std::filesystem::remove(autosave);
  // With a folder where the file should be, construction and close must leave that folder in
  // place.
  std::filesystem::create_directory(autosave);
  make().reset();
  EXPECT_TRUE(std::filesystem::is_directory(autosave));
}

TEST_F(SynthTest, WithoutItsAutosaveTheBankIsTheInstalledFactoryBank) {
  const std::filesystem::path autosave = install / "tmp.sav";
  const std::filesystem::path factory = install / "presets" / kFactoryBankName;
  // A factory bank told apart by its names, and a bank of the user's own.
  {
    auto synth = make();
    synth->getBank().setName("Factory");
    for (int i = 0; i < kNumPrograms; ++i)
      synth->setProgramNameAt(i, ("Factory " + std::to_string(i)).c_str());
    std::filesystem::create_directories(factory.parent_path());
    std::FILE* file = std::fopen(factory.c_str(), "wb+");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(synth->writeBankFile(file));
    std::fclose(file);
    synth->getBank().setName("My bank");
    synth->setProgramNameAt(3, "Mine");
    synth->autosaveBank();
  }
  const std::vector<uint8_t> mine = test::readFile(autosave);
  std::vector<uint8_t> newer = mine;
  newer[160 + 4] = 0x7F;  // the chunk's format version, far ahead of ours
  const std::vector<uint8_t> truncated(mine.begin(), mine.begin() + 200);
  std::vector<uint8_t> empty;
  // A null autosave pointer means the case runs with no autosave file at all.
  const std::vector<uint8_t>* none = nullptr;
  struct Case {
    const char* name;
    const std::vector<uint8_t>* autosave;  // null: none
    bool factoryInstalled;
    const char* message;  // what the box said
    const char* program3;
    const char* bankName;
  };
  // Every case that falls back to an installed factory bank shows "Factory 3"; without one the
  // names are "program 03" and the bank name is empty.
  const Case cases[] = {
      {"deleted to start afresh", none, true, "tmp.sav", "Factory 3", "Factory"},
      {"newer version", &newer, true, "more recent version", "Factory 3", "Factory"},
      {"truncated", &truncated, true, "Invalid patch/bank format", "Factory 3", "Factory"},
      {"empty", &empty, true, nullptr, "Factory 3", "Factory"},
      {"no factory bank either", none, false, "tmp.sav", "program 03", ""},
      {"the user's own", &mine, true, nullptr, "Mine", "My bank"},
  };
  const std::vector<uint8_t> factoryBytes = test::readFile(factory);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are rebuilt from the saved bytes for each case, so no case sees what an earlier
    // one wrote.
    std::filesystem::remove(autosave);
    if (c.autosave) test::writeFile(autosave, *c.autosave);
    std::filesystem::remove(factory);
    if (c.factoryInstalled) test::writeFile(factory, factoryBytes);
    boxes.clear();
    auto synth = make();
    if (c.message) {
      EXPECT_TRUE(saw(c.message));
    }
    char name[64];
    synth->getProgramNameIndexed(0, 3, name);
    EXPECT_STREQ(c.program3, name);
    EXPECT_STREQ(c.bankName, synth->getBank().getName());
    // Changed and closed: an autosave that was not read is still never replaced.
    synth->setProgramNameAt(5, "Changed");
    synth.reset();
    // With no file before, closing the changed instance creates one; an unreadable file keeps its
    // bytes; the user's own file is not checked because it may be rewritten.
    if (!c.autosave) {
      EXPECT_TRUE(std::filesystem::exists(autosave));
    } else if (*c.autosave != mine) {
      EXPECT_TRUE(*c.autosave == test::readFile(autosave));
    }
    // The factory bank is read but never written.
    if (c.factoryInstalled) {
      EXPECT_TRUE(factoryBytes == test::readFile(factory));
    }
  }
}

TEST_F(SynthTest, AnAutosaveTheFolderRefusesIsReportedOncePerProcess) {
  auto a = make();
  auto b = make();
  a->setProgramNameAt(0, "First");
  b->setProgramNameAt(0, "Second");
  // A file where the folder was refuses the autosave as a read-only folder would.
  std::filesystem::rename(install, install.string() + ".moved");
  test::writeFile(install, std::vector<uint8_t>{1});
  boxes.clear();
  a.reset();
  b.reset();
  int refusals = 0;
  // Both instances have changes and both fail to save, yet only one box may mention the failure.
  for (const auto& e : boxes.entries()) refusals += e.text.find("Error opening file") != std::string::npos;
  EXPECT_EQ(1, refusals);
  // Puts the folder back so the fixture's later steps find it as before.
  std::filesystem::remove(install);
  std::filesystem::rename(install.string() + ".moved", install);
}

TEST_F(SynthTest, OnlyAnInstanceWhoseBankChangedWritesTheAutosave) {
  const std::filesystem::path autosave = install / "tmp.sav";
  auto a = make();
  auto b = make();
  a->setProgramNameAt(5, "Edited in A");
  a.reset();
  b.reset();  // untouched: must not put back the bank it loaded
  auto c = make();
  char name[64];
  c->getProgramNameIndexed(0, 5, name);
  EXPECT_STREQ("Edited in A", name);
  // Saved, then closed untouched: nothing more is written.
  c->setProgramNameAt(6, "Saved");
  // After an explicit save, the file is removed; since nothing changed after the save, closing c
  // must not write it again.
  c->autosaveBank();
  ASSERT_TRUE(std::filesystem::exists(autosave));
  std::filesystem::remove(autosave);
  c.reset();
  EXPECT_FALSE(std::filesystem::exists(autosave));
}

TEST_F(SynthTest, TwoInstancesShareOneDatabase) {
  // The library is created before either instance, so both work with this one file.
  ASSERT_TRUE(PresetDatabase::createLibrary((install / "morvo.db").string()));
  auto a = make();
  auto b = make();
  ASSERT_TRUE(a->getDatabase().isOpen());
  ASSERT_TRUE(b->getDatabase().isOpen());
  a->getEditPatch().setName("Shared preset");
  ASSERT_TRUE(a->storePreset(a->getEditPatch(), -1));
  std::vector<DatabaseItem> all;
  // b lists the preset that a stored, so each instance reads the file as it is and not a copy held
  // from earlier.
  ASSERT_TRUE(b->getDatabase().listAllPresets(all));
  ASSERT_EQ(1u, all.size());
  Patch loaded;
  ASSERT_TRUE(b->loadPreset(all[0].id, loaded));
  EXPECT_STREQ("Shared preset", loaded.getName());
}

TEST_F(SynthTest, ProgramSwitchesWhileAnotherThreadRenders) {
  auto synth = make();
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<float> l(256), r(256);
    float* outs[2] = {l.data(), r.data()};
    VstMidiEvent on = test::midiEvent(0x90, 60, 100);
    VstEvents list = test::listOf(on);
    for (int i = 0; !stop; ++i) {
      // The note cycles through 36 to 83, so each block starts a different note on whatever
      // program is current.
      on.midiData[1] = static_cast<char>(36 + i % 48);
      synth->processEvents(&list);
      synth->processReplacing(nullptr, outs, 256);
      // A non-finite sample ends the audio lambda through ASSERT and is reported as a failure;
      // join below still returns.
      for (float v : l) ASSERT_TRUE(std::isfinite(v));
      // A host's audio thread waits for its device between blocks; without the pause this
      // loop could hold the engine lock almost without a break.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  // Forty switches through programs 0 to 7 while blocks render; the last is 39 % 8, program 7.
  for (int i = 0; i < 40; ++i) synth->setProgram(i % 8);
  // The audio loop checks stop before each block, so setting it lets join return.
  stop = true;
  audio.join();
  EXPECT_EQ(39 % 8, synth->getCurrentProgram());
}

// A bank file dropped on the editor loads on the GUI thread while the host loads bank chunks on
// another: both read and write the bank's name and the global tuning switch.
TEST_F(SynthTest, BankFileAndBankChunkLoadAtOnce) {
  auto synth = make();
  synth->getBank().setName("");
  const std::string fxb = (install / "nameless.fxb").string();
  std::FILE* f = std::fopen(fxb.c_str(), "wb+");
  ASSERT_TRUE(synth->writeBankFile(f));
  std::fclose(f);
  void* data = nullptr;
  const int32_t size = synth->getChunk(&data, false);
  ASSERT_GT(size, 0);
  const std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  // Each load uses a fresh copy of the bytes, because the saved chunk is const and setChunk takes
  // writable data.
  std::thread host([&] {
    for (int i = 0; i < 6; ++i) {
      std::vector<uint8_t> copy = chunk;
      EXPECT_EQ(1, synth->setChunk(copy.data(), size, false));
    }
  });
  // The GUI side loads the file into the instance's own bank while the host thread loads chunks
  // into it.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(synth->loadBankFile(fxb.c_str(), synth->getBank()));
  host.join();
  const std::string name = synth->getBank().getName();
  // The chunk's name is empty and the file's load gives "nameless.fxb"; any other text means the
  // two loads mixed their writes.
  EXPECT_TRUE(name.empty() || name == "nameless.fxb") << name;
}

}  // namespace
}  // namespace morvo

namespace morvo {
namespace {

TEST_F(SynthTest, BankDialogsRememberTheirFolder) {
  auto synth = make();
  const auto folder = test::makeTempDir("banks");
  const std::string file = (folder / "mine.fxb").string();
  ScriptedFileDialog dialog;
  ScopedFileDialogBackend scopedDialog(dialog);
  dialog.pushAnswer(file);
  char name[16];
  ASSERT_TRUE(synth->saveBankDialog(nullptr, name, sizeof name));
  EXPECT_STREQ("mine.fxb", name);
  dialog.pushAnswer(file);
  // A buffer of 5 holds the four letters of "mine" and a terminating zero.
  ASSERT_TRUE(synth->loadBankDialog(nullptr, name, 5));
  EXPECT_STREQ("mine", name);  // cut to the caller's buffer
  ASSERT_EQ(2u, dialog.requests().size());
  EXPECT_EQ("Load FX Bank", dialog.requests()[1].title);
  // The second dialog opens in the folder of the first answer.
  EXPECT_EQ(folder.string(), dialog.requests()[1].initialFolder);
  // A cancelled dialog returns false and leaves the name buffer empty.
  dialog.pushAnswer(std::nullopt);
  EXPECT_FALSE(synth->loadBankDialog(nullptr, name, sizeof name));
  EXPECT_STREQ("", name);
}

TEST_F(SynthTest, PresetSavesReportFailureAndKeepTheFolderOfTheLastGoodOne) {
  auto synth = make();
  RegistryConfig& settings = synth->getRegistry();
  settings.setString("BankPath", "/kept/banks");
  settings.setString("PatchPath", "/kept/patches");
  // The answer names a file in a folder that does not exist, so opening it for writing fails.
  const std::string nowhere = (test::makeTempDir("saves") / "missing" / "x.fxp").string();
  ScriptedFileDialog dialog;
  ScopedFileDialogBackend scopedDialog(dialog);
  dialog.pushAnswer(nowhere);
  EXPECT_FALSE(synth->savePatchDialog(nullptr));
  EXPECT_TRUE(saw("Error opening file\n" + nowhere));
  dialog.pushAnswer(nowhere);
  char name[32];
  EXPECT_FALSE(synth->saveBankDialog(nullptr, name, sizeof name));
  // Neither failed save replaces the folders stored before it.
  EXPECT_EQ("/kept/banks", settings.getString("BankPath").value_or(""));
  EXPECT_EQ("/kept/patches", settings.getString("PatchPath").value_or(""));

  // A file shorter than the header loads nothing, whichever way it comes.
  const auto folder = test::makeTempDir("short");
  const std::filesystem::path shortFile = folder / "short.fxp";
  // The literal is split so that "\x10" does not take "F" as another hex digit, and the explicit
  // length of 12 keeps its zero bytes.
  test::writeFile(shortFile, std::string("CcnK\0\0\0\x10"
                                         "FPCh",
                                         12));
  synth->setProgramNameAt(2, "Before");
  dialog.pushAnswer(shortFile.string());
  // Both the dialog and the direct load are refused: program 2 keeps "Before" and PatchPath is not
  // moved to the short file's folder.
  EXPECT_FALSE(synth->loadPatchDialog(nullptr, 2));
  EXPECT_FALSE(synth->loadPatchFile(shortFile.c_str(), synth->getEditPatch()));
  char program[64];
  synth->getProgramNameIndexed(0, 2, program);
  EXPECT_STREQ("Before", program);
  EXPECT_EQ("/kept/patches", settings.getString("PatchPath").value_or(""));
}

}  // namespace
}  // namespace morvo

namespace morvo {
namespace {

TEST_F(SynthTest, TheAccumulatingCallLeavesTheHostSignalAlone) {
  auto synth = make();
  synth->setParameter(findParameterByShortName("DCRemove"), 1.0f);
  std::vector<float> l(512, 0.5f), r(512, -0.25f);
  float* outs[2] = {l.data(), r.data()};
  // process adds into the output buffers, so they are refilled before each of the four blocks to
  // start from the host's values.
  for (int block = 0; block < 4; ++block) {
    std::fill(l.begin(), l.end(), 0.5f);
    std::fill(r.begin(), r.end(), -0.25f);
    synth->process(nullptr, outs, 512);
  }
  // The synthesizer is silent here, so the host's offset must come back untouched: the DC
  // remover works on the synthesizer's own sum only.
  EXPECT_NEAR(0.5f, l[511], 1e-6f);
  EXPECT_NEAR(-0.25f, r[511], 1e-6f);
}

}  // namespace
}  // namespace morvo

namespace morvo {
namespace {

// A library another program holds (a shell in BEGIN EXCLUSIVE) when the host creates the
// instance: construction returns at once and says nothing; asked for something while it is
// still held, the library says so and changes nothing, and the program stays as it was; let
// go, the next ask opens it.
TEST_F(SynthTest, ALibraryAnotherProgramHoldsIsOpenedWhenAskedFor) {
  const std::string library = (install / "morvo.db").string();
  ASSERT_TRUE(PresetDatabase::createLibrary(library));
  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(library.c_str(), &other));
  // The exclusive transaction holds the library and adds a category row that the instance can only
  // see after the commit.
  ASSERT_EQ(SQLITE_OK,
            sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO CATEGORIES VALUES(NULL, 'Theirs', -1, 0);",
                         nullptr, nullptr, nullptr));
  boxes.clear();
  auto synth = make();
  // Construction has not asked for the library, so no box mentions it and it is not open.
  EXPECT_FALSE(saw("database")) << "nobody asked for the library yet";
  EXPECT_FALSE(saw("library"));
  EXPECT_FALSE(synth->getDatabase().isOpen());

  std::vector<DatabaseItem> subs, presets;
  EXPECT_FALSE(synth->getDatabase().listCategory(-1, subs, presets));
  EXPECT_TRUE(saw("in use by another program"));
  // The edit patch is renamed so the refused store can be checked to leave it as it was.
  synth->setProgramNameAt(synth->getCurrentProgram(), "Kept");
  EXPECT_FALSE(synth->storePreset(synth->getEditPatch(), -1));
  EXPECT_TRUE(saw("was not stored"));
  EXPECT_STREQ("Kept", synth->getEditPatch().getName());

  // After the commit and close, the next request opens the library and sees the other connection's
  // category.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr));
  sqlite3_close(other);
  boxes.clear();
  EXPECT_TRUE(synth->storePreset(synth->getEditPatch(), -1));
  ASSERT_TRUE(synth->getDatabase().listCategory(-1, subs, presets));
  ASSERT_EQ(1u, subs.size());
  EXPECT_EQ("Theirs", subs[0].text);
  ASSERT_EQ(1u, presets.size());
  EXPECT_EQ("Kept", presets[0].text);
  // No box appears once the library is free.
  EXPECT_TRUE(boxes.entries().empty());
}

}  // namespace
}  // namespace morvo

namespace morvo {
namespace {

// Two instances of one host share the autosave. Each writes back, into the bank the file holds
// when it closes, only what it changed: B renames and edits program 7 and closes, then A does
// what the case says and closes. Programs are told apart by their names ("Start N" as read).
class SharedAutosaveTest : public SynthTest {
 protected:
  // A throwaway instance builds a host chunk with "Project N" names and a bank file with "File N"
  // names. Its own close writes an autosave, which is then removed, so the autosave comes only
  // from the start instance, which saves "Start N" names explicitly before closing.
  void SetUp() override {
    SynthTest::SetUp();
    // A host's project state and a bank file, told apart by their names.
    {
      auto other = make();
      for (int i = 0; i < kNumPrograms; ++i)
        other->setProgramNameAt(i, ("Project " + std::to_string(i)).c_str());
      void* data = nullptr;
      const int32_t size = other->getChunk(&data, false);
      ASSERT_GT(size, 0);
      projectChunk.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      for (int i = 0; i < kNumPrograms; ++i)
        other->setProgramNameAt(i, ("File " + std::to_string(i)).c_str());
      bankFile = (install / "file.fxb").string();
      std::FILE* file = std::fopen(bankFile.c_str(), "wb+");
      ASSERT_NE(file, nullptr);
      EXPECT_TRUE(other->writeBankFile(file));
      std::fclose(file);
    }
    std::filesystem::remove(install / "tmp.sav");
    auto start = make();
    for (int i = 0; i < kNumPrograms; ++i) start->setProgramNameAt(i, ("Start " + std::to_string(i)).c_str());
    start->autosaveBank();
  }
  // Reads a program's name from the bank list of the given instance.
  std::string nameIn(MyVsti& synth, int program) {
    char name[64];
    synth.getProgramNameIndexed(0, program, name);
    return name;
  }
  std::vector<uint8_t> projectChunk;
  std::string bankFile;
};

TEST_F(SharedAutosaveTest, EachInstanceWritesBackOnlyWhatItChanged) {
  struct Case {
    const char* name;
    bool aClosesLast;
    std::function<void(MyVsti&)> a;
    const char* five;
    const char* seven;
    const char* nine;
  };
  const Case cases[] = {
      {"A renames 5, closing last", true, [](MyVsti& a) { a.setProgramNameAt(5, "A five"); }, "A five",
       "B seven", "Start 9"},
      {"A renames 5, closing first", false, [](MyVsti& a) { a.setProgramNameAt(5, "A five"); }, "A five",
       "B seven", "Start 9"},
      // Only switched to: as applied, no change, so B's 7 stays.
      {"A plays 7 and 5", true,
       [](MyVsti& a) {
         a.setProgram(7);
         a.setProgram(5);
       },
       "Start 5", "B seven", "Start 9"},
      {"A renames 7 too: the later one wins", true, [](MyVsti& a) { a.setProgramNameAt(7, "A seven"); },
       "Start 5", "A seven", "Start 9"},
      {"A renames 7 too, closing first: B wins", false, [](MyVsti& a) { a.setProgramNameAt(7, "A seven"); },
       "Start 5", "B seven", "Start 9"},
      // A bank file replaces the working bank whole.
      {"A loads a bank file", true,
       [this](MyVsti& a) { EXPECT_TRUE(a.loadBankFile(bankFile.c_str(), a.getBank())); }, "File 5", "File 7",
       "File 9"},
      // A host's project is a new start: only what changes after it goes back.
      {"the host sets A's bank", true,
       [this](MyVsti& a) {
         std::vector<uint8_t> chunk = projectChunk;
         EXPECT_EQ(1, a.setChunk(chunk.data(), int32_t(chunk.size()), false));
       },
       "Start 5", "B seven", "Start 9"},
      {"the host sets A's bank, then A renames 9", true,
       [this](MyVsti& a) {
         std::vector<uint8_t> chunk = projectChunk;
         EXPECT_EQ(1, a.setChunk(chunk.data(), int32_t(chunk.size()), false));
         a.setProgramNameAt(9, "A nine");
       },
       "Start 5", "B seven", "A nine"},
      // The host saving and restoring its state changes nothing of what A changed.
      {"A renames 5, then the host saves and restores it", true,
       [](MyVsti& a) {
         a.setProgramNameAt(5, "A five");
         void* data = nullptr;
         const int32_t size = a.getChunk(&data, false);
         std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
         EXPECT_EQ(1, a.setChunk(chunk.data(), size, false));
       },
       "A five", "B seven", "Start 9"},
  };
  // The start autosave is kept and written back before each case, so no case sees another's
  // result.
  const std::vector<uint8_t> start = test::readFile(install / "tmp.sav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(install / "tmp.sav", start);
    auto a = make();
    auto b = make();
    b->setProgram(7);
    b->setParameter(param("Coarse1"), 0.75f);
    b->setProgramNameAt(7, "B seven");
    // The value is read back and not assumed to be 0.75, so the later check compares with what B
    // actually held.
    const float bCoarse = b->getParameter(param("Coarse1"));
    c.a(*a);
    // The order of the two closes decides which instance writes last, and this is what separates
    // the paired cases.
    if (c.aClosesLast) {
      b.reset();
      a.reset();
    } else {
      a.reset();
      b.reset();
    }
    auto next = make();
    EXPECT_EQ(c.five, nameIn(*next, 5));
    EXPECT_EQ(c.seven, nameIn(*next, 7));
    EXPECT_EQ(c.nine, nameIn(*next, 9));
    // Neither instance touches program 3, so it shows which bank the result is built on: "File 3"
    // after A loaded the bank file, otherwise "Start 3".
    EXPECT_EQ(std::string(c.five) == "File 5" ? "File 3" : "Start 3", nameIn(*next, 3));
    // B's edit of its current program went back with it.
    if (std::string(c.seven) == "B seven") {
      EXPECT_EQ(bCoarse, next->getBank().getProgram(7)->getParameter(param("Coarse1")));
    }
    next.reset();
  }
}

// Closing at once on two threads, each reads and writes the file in turn: both changes stay.
TEST_F(SharedAutosaveTest, InstancesClosingAtOnceKeepBothChanges) {
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    auto a = make();
    auto b = make();
    const std::string mine = "A " + std::to_string(round), theirs = "B " + std::to_string(round);
    a->setProgramNameAt(20, mine.c_str());
    b->setProgramNameAt(40, theirs.c_str());
    // Each thread counts itself in and waits until both have done so, so the two resets start as
    // close together as the scheduler allows.
    std::atomic<int> ready{0};
    auto close = [&](std::unique_ptr<MyVsti>& synth) {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      synth.reset();
    };
    // std::ref makes each thread reset the test's own unique_ptr; a unique_ptr cannot be copied
    // into the thread.
    std::thread ta(close, std::ref(a)), tb(close, std::ref(b));
    ta.join();
    tb.join();
    auto next = make();
    // Program 20 was changed only by A and program 40 only by B, so both must be found in the next
    // instance.
    EXPECT_EQ(mine, nameIn(*next, 20));
    EXPECT_EQ(theirs, nameIn(*next, 40));
  }
}

}  // namespace
}  // namespace morvo
