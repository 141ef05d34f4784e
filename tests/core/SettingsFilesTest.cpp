/*
 * Tests the settings files the synthesizer reads and writes beside its bank: sequencer and effect
 * settings, envelopes, additive spectra, WAV analysis and tuning files. Each test builds a
 * synthesizer through the callback fixture, writes or hand-builds files in a temporary folder,
 * loads them and compares values or stored byte forms. storedForm and synthState turn blocks and
 * the whole synth into bytes, so a failed load can be shown to change nothing at all. The recorded
 * message boxes show which errors a user would see, and the dialog test scripts the file selector
 * and reads the remembered folders back from the registry configuration.
 */
#include "core/SettingsFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/MyVsti.h"
#include "engine/effects/Effect.h"
#include "engine/waves/WavFile.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/Envelope.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/TuningScaleBlock.h"
#include "platform/os/FileSelect.h"
#include "platform/os/RegistryConfig.h"
#include "tests/core/CallbackTestFixture.h"

namespace morvo {
namespace {

namespace fs = std::filesystem;

// Saves one block in the current format into a buffer sized by getSize, so two blocks compare
// equal exactly when their saved bytes match; the round trips below rest on this rather than on
// field-by-field checks.
std::vector<uint8_t> storedForm(const PatchBlock& block) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(block.getSize(kFormatVersion)));
  ChunkWriter w(bytes.data(), bytes.size());
  block.save(w);
  return bytes;
}

// Everything a settings file may change, as bytes: the edit patch, the bank, the global scale
// and the effects playing.
std::vector<uint8_t> synthState(MyVsti& s) {
  // Held across the whole serialisation so the edit patch, bank, tuning and effect slots are read
  // as one snapshot; the mutex is recursive, so a caller already holding it does not block.
  std::lock_guard<std::recursive_mutex> lock(s.engineLock());
  // Sized from the patch and bank sizes plus a fixed margin for the tuning and the two type ids;
  // bytes past what was written stay zero, so two snapshots still compare exactly.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(s.getEditPatch().getSize(kFormatVersion) +
                                                      s.getBank().getSize(kFormatVersion) + 576 + 8));
  ChunkWriter w(bytes.data(), bytes.size());
  s.getEditPatch().save(w);
  s.getBank().save(w);
  s.getGlobalTuning().save(w);
  putInt32(w, s.engine().effect(0)->typeId());
  putInt32(w, s.engine().effect(1)->typeId());
  // A failed writer means the buffer ran out and the snapshot is incomplete, which could let a
  // changed state compare equal.
  EXPECT_FALSE(w.failed());
  return bytes;
}

// Stores a 32-bit value big-endian at a byte offset, the byte order in which the headers and
// fields below are written and checked.
void putBE32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t v) { storeBE32(bytes.data() + at, v); }
// Gives a float's raw bits so float fields can be written and compared as 32-bit words; memcpy
// avoids reading the float through a pointer of another type.
uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Each test gets a new temporary folder and creates its synthesizer through fresh, so files and
// recorded boxes do not carry over from one test to the next.
class SettingsFilesTest : public test::CallbackTest {
 protected:
  void SetUp() override {
    CallbackTest::SetUp();
    dir = test::makeTempDir("settings");
  }
  MyVsti& fresh() {
    MyVsti& s = make();
    boxes.clear();  // the missing autosave of a new install folder
    return s;
  }
  std::string file(const std::string& name) const { return (dir / name).string(); }
  // True when any recorded box contains the text, whatever its kind or position.
  bool sawBox(const std::string& text) const {
    for (const auto& e : boxes.entries())
      if (e.text.find(text) != std::string::npos) return true;
    return false;
  }
  fs::path dir;
};

// A dynamic_cast on a reference throws std::bad_cast when the block has another type, so a wrong
// id fails the test instead of being misread.
Envelope& envelopeOf(MyVsti& s, BlockId envelope) {
  return dynamic_cast<Envelope&>(*s.getEditPatch().getBlock(envelope));
}
AdditiveBlock& additiveOf(MyVsti& s, BlockId spectrum) {
  return dynamic_cast<AdditiveBlock&>(*s.getEditPatch().getBlock(spectrum));
}

// Values set on one instance and written to .seq and .rfx files must come back unchanged in a
// second instance made after the first is gone.
TEST_F(SettingsFilesTest, SequencerAndEffectSettingsTravelBetweenInstances) {
  MyVsti& a = fresh();
  a.setParameter(param("SeqRandomMode"), 0.75f);
  // The fifty step notes are reached as SeqNote1 + k; k/49 spreads them from 0 to 1, e.g. step 49
  // gets 1.0.
  for (int k = 0; k < 50; ++k) a.setParameter(param("SeqNote1") + k, static_cast<float>(k) / 49.0f);
  const int32_t chorus = effectTypeTable[6].id;
  // Sets the block and then announces it, as the editor does, so the second slot switches to the
  // type in entry 6 before its parameters are set.
  dynamic_cast<EffectTypeBlock&>(*a.getEditPatch().getBlock(block("FX2_TYPE"))).setValue(chorus);
  a.notifyBlockChanged(block("FX2_TYPE"));
  const ParamId effectParameters[] = {param("FX2-Param1"),    param("FX2-Param2"),   param("FX2-Param3"),
                                      param("FX2-Param4"),    param("FX2-Param5"),   param("FX2-Param6"),
                                      param("FX2-DryWetMix"), param("FX2-TempoSync")};
  // What getParameter returns is kept rather than the value set, since the effect may change what
  // it is given; the load must reproduce these values.
  float kept[8];
  for (int i = 0; i < 8; ++i) {
    a.setParameter(effectParameters[i], 0.1f * static_cast<float>(i + 1));
    kept[i] = a.getParameter(effectParameters[i]);  // what the effect made of it
  }
  ASSERT_TRUE(a.fileCommands().writeSequencerFile(file("steps.seq").c_str()));
  ASSERT_TRUE(a.fileCommands().writeEffectFile(file("chorus.rfx").c_str(), 1));

  const std::vector<uint8_t> seq = test::readFile(dir / "steps.seq");
  // 212 = 8 + 51 × 4: an 8-byte header of magic and version 21, then the random mode at offset 8
  // and the fifty notes after it.
  ASSERT_EQ(212u, seq.size());
  EXPECT_EQ(0, std::memcmp(seq.data(), "MRVs\0\0\0\x15", 8));
  EXPECT_EQ(floatBits(0.75f), loadBE32(seq.data() + 8));
  const std::vector<uint8_t> rfx = test::readFile(dir / "chorus.rfx");
  // 44 = 8 + 4 + 8 × 4: the header, the effect type id at offset 8, then eight 4-byte fields.
  ASSERT_EQ(44u, rfx.size());
  EXPECT_EQ(0, std::memcmp(rfx.data(), "MRVf\0\0\0\x15", 8));
  EXPECT_EQ(static_cast<uint32_t>(chorus), loadBE32(rfx.data() + 8));

  // The first instance is destroyed before the second is made, so a value that only matched
  // because it was still in memory cannot pass.
  synth.reset();
  MyVsti& b = fresh();
  ASSERT_TRUE(b.fileCommands().loadSequencerFile(file("steps.seq").c_str()));
  EXPECT_EQ(0.75f, b.getParameter(param("SeqRandomMode")));
  for (int k = 0; k < 50; ++k)
    EXPECT_EQ(static_cast<float>(k) / 49.0f, b.getParameter(param("SeqNote1") + k)) << k;
  // Cleared so the check below sees only what the effect load announces.
  editor().blocks.clear();
  b.loadEffectFile(file("chorus.rfx").c_str(), 1, false);
  EXPECT_EQ(chorus, dynamic_cast<IntBlock&>(*b.getEditPatch().getBlock(block("FX2_TYPE"))).value());
  EXPECT_EQ(chorus, b.engine().effect(1)->typeId());
  // Slot 0 stays off: an effect file loaded into slot 1 touches that slot only.
  EXPECT_EQ(0, b.engine().effect(0)->typeId());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(kept[i], b.getParameter(effectParameters[i])) << i;
  EXPECT_EQ(std::vector<BlockId>{block("FX2_TYPE")}, editor().blocks);
  EXPECT_TRUE(boxes.entries().empty());
}

// An envelope file is the 8-byte header plus the block's stored form, a load restores identical
// bytes, and hand-built older layouts still load with defaults for the fields they lack.
TEST_F(SettingsFilesTest, EnvelopeAndSpectrumFilesRoundTripAndReadTheirOlderForms) {
  MyVsti& s = fresh();
  Envelope& env = envelopeOf(s, block("FLT1_ENV"));
  env.insertPoint(0.3f, 0.6f);
  env.setLoop(2, 2);
  env.setTempo(96.0f);
  env.setLevel(0.5f);
  env.setVelocityFactor(1, 0.8f);
  ASSERT_TRUE(writeEnvelopeFile(file("filter.env").c_str(), env));
  EXPECT_EQ(8u + static_cast<std::size_t>(env.getSize(kFormatVersion)), fs::file_size(dir / "filter.env"));
  // An envelope of its own outside any patch, so the load writes straight into it.
  Envelope back("Back", "Back", 128, 4, 2);
  ASSERT_TRUE(loadEnvelopeFile(file("filter.env").c_str(), back));
  EXPECT_EQ(storedForm(env), storedForm(back));

  // The old form: no version field, read as version 10 (no tempo, no level).
  std::vector<uint8_t> old = storedForm(env);
  // Offset of the tempo in the stored form: 12 bytes before the points, 28 per point and 12 after
  // them; with 5 points that is 12 + 140 + 12 = 164.
  const std::size_t tempoAt = 12 + 28 * static_cast<std::size_t>(env.getCount()) + 12;
  // The level is cut first because it is at the end; erasing from the back leaves tempoAt pointing
  // at the tempo for the next erase.
  old.erase(old.end() - 4, old.end());  // level
  old.erase(old.begin() + static_cast<long>(tempoAt), old.begin() + static_cast<long>(tempoAt) + 4);
  // Only the magic is put in front, with no version word, so the loader must know this layout by
  // its first four bytes alone.
  old.insert(old.begin(), {'M', 'R', 'V', 'E'});
  test::writeFile(dir / "old.env", old);
  ASSERT_TRUE(loadEnvelopeFile(file("old.env").c_str(), back));
  // The fields this form lacks come back as tempo 120 and level 1, while the point count and
  // velocity factors survive.
  EXPECT_EQ(120.0f, back.getTempo());
  EXPECT_EQ(1.0f, back.getLevel());
  EXPECT_EQ(env.getCount(), back.getCount());
  EXPECT_EQ(0.8f, back.getVelocityFactor(1));

  AdditiveBlock& add = additiveOf(s, block("ADDITIVE_SETTINGS1"));
  add.setAmplitude(0, 1.0f);
  add.setAmplitude(9, 0.25f);
  add.setPhase(9, 0.5f);
  ASSERT_TRUE(writeAdditiveFile(file("organ.add").c_str(), add));
  // 520 bytes on disk: the 8-byte header and the stored spectrum.
  EXPECT_EQ(520u, fs::file_size(dir / "organ.add"));
  AdditiveBlock& other = additiveOf(s, block("ADDITIVE_SETTINGS6"));
  editor().blocks.clear();
  // Loaded into another spectrum block through the synth, which also announces that block to the
  // editor.
  ASSERT_TRUE(s.loadAdditiveFile(file("organ.add").c_str(), other));
  EXPECT_EQ(storedForm(add), storedForm(other));
  EXPECT_EQ(std::vector<BlockId>{block("ADDITIVE_SETTINGS6")}, editor().blocks);

  // The old 16-entry form: harmonic numbers 3, 0 and 64; only 3 lands.
  std::vector<uint8_t> oldAdd(4 + 192, 0);
  // The 192 bytes after the magic hold three tables of sixteen 4-byte words; the first gives
  // harmonic numbers, the second, from offset 68, amplitudes.
  std::memcpy(oldAdd.data(), "MRVA", 4);
  putBE32(oldAdd, 4, 3);
  putBE32(oldAdd, 8, 0);
  putBE32(oldAdd, 12, 64);
  for (int e = 0; e < 3; ++e) putBE32(oldAdd, 4 + 64 + 4 * static_cast<std::size_t>(e), floatBits(0.5f));
  test::writeFile(dir / "old.add", oldAdd);
  ASSERT_TRUE(s.loadAdditiveFile(file("old.add").c_str(), other));
  // Harmonic number 3 lands at index 2, so the numbers count from 1; the entries numbered 0 and 64
  // are dropped and every other index is cleared to 0.
  for (int h = 0; h < 64; ++h) EXPECT_EQ(h == 2 ? 0.5f : 0.0f, other.getAmplitudes()[h]) << h;
  EXPECT_TRUE(boxes.entries().empty());
}

// Loaded values are limited: NaN becomes the parameter's default, 2 and infinity become 1, -1
// becomes 0, and an effect id the table lacks turns the slot off.
TEST_F(SettingsFilesTest, LoadedValuesAreLimitedAndUnknownEffectsPlayAsOff) {
  MyVsti& s = fresh();
  std::vector<uint8_t> seq(212, 0);
  std::memcpy(seq.data(), "MRVs", 4);
  // The same version the writer put in the first test's header, so only the values are out of
  // range.
  putBE32(seq, 4, 21);
  putBE32(seq, 8, floatBits(std::numeric_limits<float>::quiet_NaN()));
  putBE32(seq, 12, floatBits(2.0f));
  putBE32(seq, 16, floatBits(-1.0f));
  putBE32(seq, 20, floatBits(std::numeric_limits<float>::infinity()));
  test::writeFile(dir / "wild.seq", seq);
  ASSERT_TRUE(s.fileCommands().loadSequencerFile(file("wild.seq").c_str()));
  EXPECT_EQ(parameterInfo(param("SeqRandomMode")).defaultValue, s.getParameter(param("SeqRandomMode")));
  EXPECT_EQ(1.0f, s.getParameter(param("SeqNote1")));
  EXPECT_EQ(0.0f, s.getParameter(param("SeqNote2")));
  EXPECT_EQ(1.0f, s.getParameter(param("SeqNote3")));

  std::vector<uint8_t> rfx(44, 0);
  std::memcpy(rfx.data(), "MRVf", 4);
  putBE32(rfx, 4, 21);
  putBE32(rfx, 8, 12345);  // no such effect
  putBE32(rfx, 12, floatBits(std::numeric_limits<float>::quiet_NaN()));
  test::writeFile(dir / "future.rfx", rfx);
  // The slot is first set to a real effect, so the 0 read below shows the unknown id replaced the
  // slot's type rather than being ignored.
  dynamic_cast<EffectTypeBlock&>(*s.getEditPatch().getBlock(block("FX1_TYPE")))
      .setValue(effectTypeTable[1].id);
  s.notifyBlockChanged(block("FX1_TYPE"));
  s.loadEffectFile(file("future.rfx").c_str(), 0, false);
  EXPECT_EQ(0, dynamic_cast<IntBlock&>(*s.getEditPatch().getBlock(block("FX1_TYPE"))).value());
  EXPECT_EQ(0, s.engine().effect(0)->typeId());
  // The first parameter field, written as NaN, reads back as the default.
  EXPECT_EQ(parameterInfo(param("FX1-Param1")).defaultValue, s.getParameter(param("FX1-Param1")));
  EXPECT_TRUE(boxes.entries().empty());
}

// A file that cannot be what it claims changes nothing and says so with the path.
TEST_F(SettingsFilesTest, DamagedFilesChangeNothing) {
  MyVsti& s = fresh();
  ASSERT_TRUE(s.fileCommands().writeSequencerFile(file("good.seq").c_str()));
  ASSERT_TRUE(s.fileCommands().writeEffectFile(file("good.rfx").c_str(), 0));
  ASSERT_TRUE(writeEnvelopeFile(file("good.env").c_str(), envelopeOf(s, block("OSC1_ENV"))));
  ASSERT_TRUE(writeAdditiveFile(file("good.add").c_str(), additiveOf(s, block("ADDITIVE_SETTINGS1"))));
  // Something other than the defaults, so a load of anything would show.
  s.setParameter(param("SeqNote4"), 0.3f);
  s.setParameter(param("FX1-Param4"), 0.3f);
  envelopeOf(s, block("OSC1_ENV")).insertPoint(0.1f, 0.2f);
  additiveOf(s, block("ADDITIVE_SETTINGS1")).setAmplitude(4, 0.4f);

  // Every damaged file must fail its load, show exactly one box with the path, and leave the whole
  // serialised state byte for byte as before.
  enum Kind { Seq, Rfx, Env, Add };
  struct Case {
    Kind kind;
    std::string what;
    std::vector<uint8_t> bytes;
    uint64_t length = 0;  // when set, the file is stretched (sparse) to this many bytes
  };
  std::vector<Case> cases;
  const char* names[] = {"good.seq", "good.rfx", "good.env", "good.add"};
  // The good files were written before the state was changed, so loading one by mistake would
  // show; e.g. a 212-byte .seq gives cuts 0, 4, …, 208 and 211.
  for (Kind k : {Seq, Rfx, Env, Add}) {
    const std::vector<uint8_t> good = test::readFile(dir / names[k]);
    // Cut at every field boundary (all fields are 4 bytes) and one byte short of the whole.
    std::vector<std::size_t> cuts;
    for (std::size_t n = 0; n < good.size(); n += 4) cuts.push_back(n);
    cuts.push_back(good.size() - 1);
    for (std::size_t n : cuts)
      cases.push_back(
          {k, "cut at " + std::to_string(n), {good.begin(), good.begin() + static_cast<long>(n)}});
    std::vector<uint8_t> magic = good;
    // Only the fourth byte changes, so the first three letters still match and the check must
    // cover the whole magic.
    magic[3] = 'x';
    cases.push_back({k, "another magic", magic});
    // Larger than any memory: refused from its size, neither read nor given memory (message 1).
    cases.push_back({k, "huge", good, uint64_t{1} << 43});
  }
  const std::vector<uint8_t> env = test::readFile(dir / "good.env");
  // Point counts the envelope load must refuse, written over the count word at offset 8: zero,
  // negatives, 129, and values so large their byte length passes any file.
  for (int32_t count : {0, -1, 129, 1 << 30, INT32_MIN, INT32_MAX}) {
    std::vector<uint8_t> bad = env;
    putBE32(bad, 8, static_cast<uint32_t>(count));
    cases.push_back({Env, "count " + std::to_string(count), bad});
  }
  for (int32_t version : {INT32_MIN, -1, 0}) {
    // An additive file whose version makes it older than its data is long: still too short.
    std::vector<uint8_t> bad(8 + 100, 0);
    // The lowercase magic, unlike the uppercase one of the older sixteen-entry form above.
    std::memcpy(bad.data(), "MRVa", 4);
    putBE32(bad, 4, static_cast<uint32_t>(version));
    cases.push_back({Add, "old version, short " + std::to_string(version), bad});
  }

  // Snapshots taken after the changes and before any damaged load; every case is compared against
  // them.
  const std::vector<uint8_t> before = synthState(s);
  const std::vector<uint8_t> envelopeBefore = storedForm(envelopeOf(s, block("OSC1_ENV")));
  const char* extensions[] = {".seq", ".rfx", ".env", ".add"};
  int i = 0;
  for (const Case& c : cases) {
    // Each case gets its own numbered file with its kind's extension.
    const std::string path = file("damaged" + std::to_string(i++) + extensions[c.kind]);
    test::writeFile(path, c.bytes);
    if (c.length) {
      std::error_code error;
      fs::resize_file(path, c.length, error);
      // Where the file system refuses the 8 TiB sparse file, it falls back to 200 MiB.
      if (error) fs::resize_file(path, uint64_t{200} << 20);
    }
    boxes.clear();
    switch (c.kind) {
      case Seq: EXPECT_FALSE(s.fileCommands().loadSequencerFile(path.c_str())) << c.what; break;
      // The effect load returns nothing, so only the box and the unchanged state show its failure.
      case Rfx: s.loadEffectFile(path.c_str(), 0, false); break;
      case Env:
        // The free envelope loader is handed the engine lock explicitly, unlike the member loads.
        EXPECT_FALSE(loadEnvelopeFile(path.c_str(), envelopeOf(s, block("OSC1_ENV")), &s.engineLock()))
            << c.what;
        break;
      case Add:
        EXPECT_FALSE(s.loadAdditiveFile(path.c_str(), additiveOf(s, block("ADDITIVE_SETTINGS1")))) << c.what;
        break;
    }
    // Exactly one box: an error reported twice, or not at all, fails here.
    ASSERT_EQ(1u, boxes.entries().size()) << extensions[c.kind] << " " << c.what;
    EXPECT_NE(std::string::npos, boxes.entries()[0].text.find("Error reading file\n" + path)) << c.what;
    // The whole state is compared, so even a partial load made before the damage was found would
    // show.
    EXPECT_EQ(before, synthState(s)) << extensions[c.kind] << " " << c.what;
    // Only the stretched files are removed, so their large sizes do not stay on disk.
    if (c.length) fs::remove(path);
  }
  EXPECT_EQ(envelopeBefore, storedForm(envelopeOf(s, block("OSC1_ENV"))));

  // Quiet mode hides only the box for a file of another kind.
  boxes.clear();
  // The sequencer magic marks a file of another kind, the one case quiet mode hides; the next file
  // has the right magic and version but no data, so its error still shows, as does the missing
  // one.
  test::writeFile(dir / "other.rfx", std::string("MRVs and so on, long enough for an effect file"));
  s.loadEffectFile(file("other.rfx").c_str(), 1, true);
  EXPECT_TRUE(boxes.entries().empty());
  test::writeFile(dir / "short.rfx", std::string("MRVf\0\0\0\x15", 8));
  s.loadEffectFile(file("short.rfx").c_str(), 1, true);
  EXPECT_TRUE(sawBox("Error reading file"));
  boxes.clear();
  s.loadEffectFile(file("missing.rfx").c_str(), 1, true);
  EXPECT_TRUE(sawBox("Error opening file\n" + file("missing.rfx")));
  EXPECT_EQ(before, synthState(s));
}

// One sine cycle over the whole file gives the first harmonic at 1 and almost nothing above; the
// same cycle as floats must give identical stored bytes.
TEST_F(SettingsFilesTest, WavAnalysisFillsTheSpectrum) {
  MyVsti& s = fresh();
  std::vector<int16_t> cycle(600);
  for (std::size_t i = 0; i < cycle.size(); ++i)
    cycle[i] = static_cast<int16_t>(20000.0 * std::sin(2.0 * M_PI * static_cast<double>(i) / 600.0));
  WavWriter w;
  ASSERT_TRUE(w.open(file("sine.wav"), 44100, 1));
  w.writeFrames(cycle.data(), static_cast<int64_t>(cycle.size()));
  w.close();
  AdditiveBlock& add = additiveOf(s, block("ADDITIVE_SETTINGS3"));
  editor().blocks.clear();
  ASSERT_TRUE(s.analyseWavFile(file("sine.wav").c_str(), add));
  // The fundamental reads 1 although the samples peak at 20000 of 32768, so the result is scaled,
  // not the raw level.
  EXPECT_NEAR(1.0f, add.getAmplitudes()[0], 1e-6f);
  for (int h = 1; h < 64; ++h) EXPECT_LT(add.getAmplitudes()[h], 0.01f) << h;
  EXPECT_EQ(std::vector<BlockId>{block("ADDITIVE_SETTINGS3")}, editor().blocks);

  // The same cycle as 32-bit floats, behind a chunk before "fmt ", as audio tools write it.
  std::vector<uint8_t> wav = {'R', 'I',  'F',  'F', 0, 0, 0, 0,  'W', 'A', 'V',  'E',  'J',
                              'U', 'N',  'K',  4,   0, 0, 0, 0,  0,   0,   0,    'f',  'm',
                              't', ' ',  16,   0,   0, 0, 3, 0,  1,   0,   0x44, 0xAC, 0,
                              0,   0x10, 0xB1, 2,   0, 4, 0, 32, 0,   'd', 'a',  't',  'a'};
  // Length of the data chunk, 4 bytes per float sample, appended little-endian after the "data"
  // tag.
  const uint32_t dataBytes = static_cast<uint32_t>(4 * cycle.size());
  for (int i = 0; i < 4; ++i) wav.push_back(static_cast<uint8_t>(dataBytes >> (8 * i)));
  for (int16_t v : cycle) {
    // Each 16-bit sample scaled by 1/32768 and written little-endian; both files must then analyse
    // to the same bytes.
    const float f = static_cast<float>(v) / 32768.0f;
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) wav.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  test::writeFile(dir / "float.wav", wav);
  AdditiveBlock& other = additiveOf(s, block("ADDITIVE_SETTINGS4"));
  ASSERT_TRUE(s.analyseWavFile(file("float.wav").c_str(), other));
  EXPECT_EQ(storedForm(add), storedForm(other));
  EXPECT_TRUE(boxes.entries().empty());

  // Each refusal names the file, and says why when the file is there; data shorter than its
  // header announces is message 8.
  std::vector<uint8_t> cut = test::readFile(dir / "sine.wav");
  // Ten bytes cut from the end leave less data than the header announces.
  cut.resize(cut.size() - 10);
  test::writeFile(dir / "short.wav", cut);
  test::writeFile(dir / "text.wav", std::string("not a wave at all"));
  // A refused analysis must leave the target spectrum as it was.
  const std::vector<uint8_t> before = storedForm(add);
  const struct {
    const char* file;
    std::string text;
  } refusals[] = {
      {"text.wav", "Error reading file\n" + file("text.wav") + ": not a WAV file"},
      {"missing.wav", "Error opening file\n" + file("missing.wav")},
      {"short.wav", "Error reading file\n" + file("short.wav")},
  };
  // Each refusal gives one box with exactly this text; only a file that opens but is not WAV gets
  // a reason after the path.
  for (const auto& r : refusals) {
    boxes.clear();
    EXPECT_FALSE(s.analyseWavFile(file(r.file).c_str(), add)) << r.file;
    ASSERT_EQ(1u, boxes.entries().size()) << r.file;
    EXPECT_EQ(r.text, boxes.entries()[0].text);
    EXPECT_EQ(before, storedForm(add)) << r.file;
  }
}

// Every dialog with its title, type and folder value; which ones remember their folder when.
TEST_F(SettingsFilesTest, DialogsRememberTheirFoldersAsTheyShould) {
  MyVsti& s = fresh();
  ScriptedFileDialog dialog;
  ScopedFileDialogBackend scopedDialog(dialog);
  // The dialogs keep their folders in this configuration; each row clears its value before it
  // starts.
  RegistryConfig config;
  config.openDefault();
  Envelope& env = envelopeOf(s, block("OSC4_ENV"));
  AdditiveBlock& add = additiveOf(s, block("ADDITIVE_SETTINGS2"));
  // Two folders, so the remembered one shows which attempt set it.
  const fs::path good = test::makeTempDir("good-folder");
  const fs::path bad = test::makeTempDir("bad-folder");
  // Files the loads can read.
  ASSERT_TRUE(s.fileCommands().writeSequencerFile((good / "a.seq").c_str()));
  ASSERT_TRUE(s.fileCommands().writeEffectFile((good / "a.rfx").c_str(), 0));
  ASSERT_TRUE(writeEnvelopeFile((good / "a.env").c_str(), env));
  ASSERT_TRUE(writeAdditiveFile((good / "a.add").c_str(), add));
  // Two notes, the second 150 cents up.
  test::writeFile(good / "a.tun", std::string("[Tuning]\nnote 0=0\nnote 1=150\n"));
  {
    WavWriter w;
    ASSERT_TRUE(w.open((good / "a.wav").string(), 44100, 1));
    const int16_t frames[4] = {0, 1000, 0, -1000};
    // The braces end the writer's life before any dialog runs.
    w.writeFrames(frames, 4);
  }
  for (const char* name : {"x.seq", "x.rfx", "x.env", "x.add", "x.wav", "x.tun"})
    test::writeFile(bad / name, std::string("junk"));

  struct Row {
    const char* title;
    const char* value;
    const char* typeName;
    const char* extension;
    bool save;
    bool remembersFailure;  // a chosen file that failed still moves the folder
    std::function<bool()> run;
  };
  // Only the sequencer, effect, envelope and tuning loads take the folder of a file that failed;
  // saves and the additive and WAV loads keep the last good folder.
  const Row rows[] = {
      {"Load Sequencer Settings", "SequencerPath", "Seq settings", "seq", false, true,
       [&] { return s.loadSequencerDialog(nullptr); }},
      {"Save Sequencer settings", "SequencerPath", "Seq settings", "seq", true, false,
       [&] { return s.saveSequencerDialog(nullptr); }},
      {"Load FX Settings", "EffectsPath", "FX settings", "rfx", false, true,
       [&] { return s.loadEffectDialog(nullptr, 1); }},
      {"Save FX settings", "EffectsPath", "FX settings", "rfx", true, false,
       [&] { return s.saveEffectDialog(nullptr, 1); }},
      {"Load Envelope", "EnvPath", "Envelopes", "env", false, true,
       [&] { return s.loadEnvelopeDialog(nullptr, env); }},
      {"Save Envelope", "EnvPath", "Envelopes", "env", true, false,
       [&] { return s.saveEnvelopeDialog(nullptr, env); }},
      {"Load Additive Settings", "additivePath", "Additive Settings", "add", false, false,
       [&] { return s.loadAdditiveDialog(nullptr, add); }},
      {"Save Additive Settings", "additivePath", "Additive Settings", "add", true, false,
       [&] { return s.saveAdditiveDialog(nullptr, add); }},
      {"Load Wav File", "additiveWavPath", "Wav File", "wav", false, false,
       [&] { return s.loadWavDialog(nullptr, add); }},
      {"Set Tuning File", "TuningPath", "Tuning Files", "tun", false, true,
       [&] { return s.loadTuningDialog(nullptr); }},
  };
  // Per row: a good file, a failing one, then a cancel, each through a fresh scripted dialog so
  // its three requests can be counted.
  for (const Row& r : rows) {
    ScriptedFileDialog rowDialog;
    ScopedFileDialogBackend rowScope(rowDialog);
    config.setString(r.value, nullptr);
    const std::string goodFile = (good / (std::string("a.") + r.extension)).string();
    // A save fails where its file cannot be made; a load where the file is junk.
    const std::string badFile = r.save ? (bad / "missing" / "x").string() + "." + r.extension
                                       : (bad / (std::string("x.") + r.extension)).string();
    rowDialog.pushAnswer(goodFile);
    EXPECT_TRUE(r.run()) << r.title;
    EXPECT_EQ(good.string(), config.getString(r.value).value_or("<none>")) << r.title;
    rowDialog.pushAnswer(badFile);
    r.run();
    EXPECT_EQ(r.remembersFailure ? bad.string() : good.string(), config.getString(r.value).value_or("<none>"))
        << r.title;
    rowDialog.pushAnswer(std::nullopt);
    EXPECT_FALSE(r.run()) << r.title;
    const auto requests = rowDialog.requests();
    ASSERT_EQ(3u, requests.size());
    for (const FileDialogRequest& q : requests) {
      EXPECT_EQ(r.title, q.title);
      EXPECT_EQ(r.save, q.save) << r.title;
      EXPECT_EQ(std::string(r.typeName) + " (*." + r.extension + ")", q.filterName);
      EXPECT_EQ(r.extension, q.defaultExtension);
    }
    // The first request has no folder because the value was cleared; the second starts in the
    // folder of the first success.
    EXPECT_EQ("", requests[0].initialFolder) << r.title;
    EXPECT_EQ(good.string(), requests[1].initialFolder) << r.title;
  }

  // The envelope load announces its block even when cancelled; the WAV load announces once
  // after the analysis and once more, also when cancelled.
  editor().blocks.clear();
  // The row scopes have ended, so these answers go through the outer scripted dialog.
  dialog.pushAnswer(std::nullopt);
  s.loadEnvelopeDialog(nullptr, env);
  EXPECT_EQ(std::vector<BlockId>{block("OSC4_ENV")}, editor().blocks);
  editor().blocks.clear();
  dialog.pushAnswer(std::nullopt);
  s.loadWavDialog(nullptr, add);
  EXPECT_EQ(std::vector<BlockId>{block("ADDITIVE_SETTINGS2")}, editor().blocks);
  editor().blocks.clear();
  dialog.pushAnswer((good / "a.wav").string());
  s.loadWavDialog(nullptr, add);
  EXPECT_EQ((std::vector<BlockId>{block("ADDITIVE_SETTINGS2"), block("ADDITIVE_SETTINGS2")}),
            editor().blocks);
}

}  // namespace
}  // namespace morvo

namespace morvo {
namespace {

// A tuning file goes to the global scale while global tuning is on and to the patch's scale
// otherwise, named after the file without its extension.
TEST_F(SettingsFilesTest, ATuningFileGoesToTheScaleInForce) {
  MyVsti& s = fresh();
  ScriptedFileDialog dialog;
  ScopedFileDialogBackend scopedDialog(dialog);
  // Written with CRLF line ends, which the tuning reader must accept.
  test::writeFile(dir / "wide.tun", std::string("[Tuning]\r\nnote 0=0\r\nnote 1=150\r\n"));
  const auto& patchScale =
      dynamic_cast<const TuningScaleBlock&>(*s.getEditPatch().getBlock(block("MICROTUNING_SCALE")));
  s.setUseGlobalTuning(1);
  dialog.pushAnswer(file("wide.tun"));
  ASSERT_TRUE(s.loadTuningDialog(nullptr));
  EXPECT_STREQ("wide", s.getGlobalTuning().getString());
  // The patch scale keeps its default while the global one is in force.
  EXPECT_STREQ("Equal Temperament", patchScale.getString());
  EXPECT_EQ(150.0f, s.getGlobalTuning().getCents()[1]);
  s.setUseGlobalTuning(0);
  dialog.pushAnswer(file("wide.tun"));
  editor().blocks.clear();
  ASSERT_TRUE(s.loadTuningDialog(nullptr));
  EXPECT_STREQ("wide", patchScale.getString());
  EXPECT_EQ(std::vector<BlockId>{block("MICROTUNING_SCALE")}, editor().blocks);
  // The note frequencies follow the scale just loaded: note 1 is 150 cents above note 0.
  const float* f = s.engine().settings().noteFrequencies.data();
  // 150 cents is a frequency ratio of 2^(150/1200), about 1.0905.
  EXPECT_NEAR(std::pow(2.0f, 150.0f / 1200.0f), f[1] / f[0], 1e-5f);
}

}  // namespace
}  // namespace morvo
