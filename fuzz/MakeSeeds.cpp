// Writes a small seed corpus for every fuzz target into OUT/<target>/, using the project's own
// writers wherever one exists (".tun" and split lists have none: those seeds are typed here).
//   fuzz_make_seeds OUT [FACTORY-SKIN-FOLDER]
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ByteText.h"
#include "core/SettingsFiles.h"
#include "engine/waves/WavFile.h"
#include "engine/waves/WavetableArchive.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SkinKeySeeds.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/Envelope.h"
#include "tests/core/SysexDumps.h"

namespace fs = std::filesystem;
using namespace morvo;

namespace {

// The corpus root, set once from argv[1] before any seed is written; every seed lands in a folder
// per target below it.
fs::path gOut;

// Creates OUT/target when needed; a file that cannot be opened or a short write ends the whole run
// with status 1.
void seed(const char* target, const std::string& name, const std::vector<uint8_t>& bytes) {
  const fs::path dir = gOut / target;
  fs::create_directories(dir);
  std::FILE* f = std::fopen((dir / name).c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::exit(1);
  std::fclose(f);
}

// Only the characters themselves: no NUL is appended.
std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// Reads byte by byte until EOF; a file that cannot be opened yields an empty vector rather than an
// error.
std::vector<uint8_t> fileBytes(const fs::path& path) {
  std::vector<uint8_t> out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return out;
}

// Copies the n bytes getChunk points at into a vector the caller owns.
std::vector<uint8_t> chunk(MyVsti& s, bool isProgram) {
  void* data = nullptr;
  const int32_t n = s.getChunk(&data, isProgram);
  const auto* p = static_cast<const uint8_t*>(data);
  return {p, p + n};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: fuzz_make_seeds OUT [FACTORY-SKIN-FOLDER]\n");
    return 2;
  }
  gOut = argv[1];
  // The sandbox root holds the intermediate files the writers produce before their bytes are
  // copied out; synth() sets up the same sandbox.
  const fs::path work = fuzz::Sandbox::get().root();
  MyVsti& s = fuzz::synth();
  // A name and one changed parameter, so the chunk, fxp, bank and text seeds carry more than the
  // defaults.
  s.getEditPatch().setName("Seed");
  s.setParameter(param("Coarse1"), 0.375f);

  // Blocks: a spread of kinds (values, curves, envelopes, names, tuning, additive spectra).
  Patch patch;
  // Every ninth block number: 0, 9, 18 and so on below kNumBlocks.
  for (int number = 0; number < kNumBlocks; number += 9) {
    PatchBlock* block = patch.getBlock(BlockId::fromNumber(number));
    // The two leading bytes follow the stored-block target: byte 0 picks the block (number %
    // kNumBlocks) and byte 1, left 0, gives kFormatVersion - 0.
    std::vector<uint8_t> stored(2 + static_cast<std::size_t>(block->getSize(kFormatVersion)));
    stored[0] = static_cast<uint8_t>(number);
    ChunkWriter w(stored.data() + 2, stored.size() - 2);
    block->save(w);
    seed("block_stored", "block" + std::to_string(number), stored);

    const fs::path t = work / "block.txt";
    std::FILE* f = std::fopen(t.c_str(), "wb");
    block->writeText(f);
    std::fclose(f);
    // Block, version offset 0, then the size as a little-endian 16-bit claim, which that target
    // reads back as int16_t.
    std::vector<uint8_t> textForm = {static_cast<uint8_t>(number), 0,
                                     static_cast<uint8_t>(block->getSize(kFormatVersion)),
                                     static_cast<uint8_t>(block->getSize(kFormatVersion) >> 8)};
    const auto body = fileBytes(t);
    textForm.insert(textForm.end(), body.begin(), body.end());
    seed("block_text", "block" + std::to_string(number), textForm);
  }
  {
    // One leading byte, left 0, before the patch's stored form.
    std::vector<uint8_t> stored(1 + static_cast<std::size_t>(patch.getSize(kFormatVersion)));
    ChunkWriter w(stored.data() + 1, stored.size() - 1);
    patch.save(w);
    seed("patch_stored", "default", stored);
  }

  // Typed by hand: a comment line and CRLF endings here, LF and the exact-tuning section below.
  seed("tun", "octave",
       text("; scale\r\n[Tuning]\r\nbasefreq=440\r\nnote 0=0\r\nnote 12=1200\r\nnote 127=12700\r\n"));
  seed("tun", "exact", text("[Exact Tuning]\nbasefreq=8.1757989\nnote 1=100.5\nnote 127=12700\n"));

  for (int channels : {1, 2}) {
    const fs::path p = work / "seed.wav";
    {
      WavWriter w;
      w.open(p.string(), 44100, channels);
      // 64 interleaved frames: 64 samples for mono, 128 for stereo.
      std::vector<int16_t> frames(64 * static_cast<std::size_t>(channels));
      for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<int16_t>(8000 * std::sin(0.3 * static_cast<double>(i)));
      w.writeFrames(frames.data(), 64);
    }
    seed("wav", channels == 1 ? "mono" : "stereo", fileBytes(p));
  }
  // The forms audio tools write: 32-bit floats, 24 bits in the extensible form, a chunk before
  // "fmt ", the data before "fmt ", an odd chunk without its pad byte.
  {
    // Builds a RIFF file by hand; the RIFF size stays 0, `order` sets the chunk order, and any
    // chunk other than "fmt " and "data" gets a 7-byte body, so `pad` decides whether the odd
    // length is padded.
    auto wav = [](int tag, int channels, int bits, bool extensible, const std::vector<std::string>& order,
                  bool pad) {
      std::vector<uint8_t> b;
      auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
      };
      auto id = [&](const std::string& t) {
        for (char c : t) b.push_back(static_cast<uint8_t>(c));
      };
      id("RIFF");
      put(0, 4);
      id("WAVE");
      for (const std::string& chunk : order) {
        id(chunk);
        if (chunk == "fmt ") {
          // 40 is the 16 basic bytes plus the 2-byte extension size and 22 extension bytes. For
          // stereo 32-bit the block align is 8 and the byte rate 352800.
          put(extensible ? 40 : 16, 4);
          put(extensible ? 0xFFFE : static_cast<uint32_t>(tag), 2);
          put(static_cast<uint32_t>(channels), 2);
          put(44100, 4);
          put(44100u * static_cast<uint32_t>(channels * bits / 8), 4);
          put(static_cast<uint32_t>(channels * bits / 8), 2);
          put(static_cast<uint32_t>(bits), 2);
          if (extensible) {
            // Extension size 22, valid bits, a channel mask, then the sub-format: the tag in 2
            // bytes followed by 14 fixed bytes.
            put(22, 2);
            put(static_cast<uint32_t>(bits), 2);
            put(channels == 2 ? 3 : 4, 4);
            put(static_cast<uint32_t>(tag), 2);
            for (uint8_t x :
                 {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
              b.push_back(x);
          }
        } else if (chunk == "data") {
          const int frames = 48;
          // With 48 frames a stereo 32-bit data chunk is 384 bytes.
          put(static_cast<uint32_t>(frames * channels * bits / 8), 4);
          for (int i = 0; i < frames * channels; ++i) {
            const double x = 0.5 * std::sin(0.3 * i);
            if (tag == 3) {
              const float f = static_cast<float>(x);
              uint32_t u;
              std::memcpy(&u, &f, 4);
              put(u, 4);
            } else {
              // Integers scale to the 24-bit range and put keeps bits/8 low bytes; for 32 bits the
              // value is shifted up 8 so it fills the top. x = 0.5 gives 4194303.
              put(static_cast<uint32_t>(static_cast<int32_t>(x * 8388607.0)) << (bits == 32 ? 8 : 0),
                  bits / 8);
            }
          }
        } else {
          put(7, 4);
          for (int i = 0; i < 7; ++i) b.push_back('x');
          if (pad) b.push_back(0);
        }
      }
      return b;
    };
    seed("wav", "float", wav(3, 2, 32, false, {"fmt ", "data"}, true));
    seed("wav", "extensible-24", wav(1, 1, 24, true, {"fmt ", "data"}, true));
    seed("wav", "junk-first", wav(1, 1, 24, false, {"JUNK", "fmt ", "data"}, true));
    // A float mono file in extensible form with data first and an unpadded 7-byte LIST chunk.
    seed("wav", "data-first", wav(3, 1, 32, true, {"data", "LIST", "fmt "}, false));
  }

  // A name line, then zones with spaces, empty fields and non-numeric fields for the parser to
  // meet.
  seed("split_list", "zones",
       text("; piano\r\nPiano\r\nC5-C5|s.wav|C5|0|0\r\n0-59| low.wav|440Hz|1200|12\n61-G10|high||x|100|x\n"));

  {
    // The inner scope ends the archive's life before its file is read back.
    const fs::path p = work / "seed.vfs";
    {
      VfsArchive a;
      a.mount(p.string(), VfsArchive::kCreate);
      const std::string list = "Organ\n0-127|Organ\\cycle|C5|0|0\n";
      std::vector<uint8_t> cycle(128);
      // 128 bytes (64 samples) of i*37 truncated to a byte; codec 1 may refuse such data and fall
      // back to stored.
      for (std::size_t i = 0; i < cycle.size(); ++i) cycle[i] = static_cast<uint8_t>(i * 37);
      // The list entry is listed as a waveform, and its zone names the "Organ\cycle" entry added
      // next.
      a.addEntry("Organ", reinterpret_cast<const uint8_t*>(list.data()), list.size(), 0, true);
      a.addEntry("Organ\\cycle", cycle.data(), cycle.size(), 1, false);
      // The first 32 bytes only, stored plainly.
      a.addEntry("raw", cycle.data(), 32, 0, false);
    }
    seed("vfs", "organ", fileBytes(p));
  }

  const auto program = chunk(s, true);
  seed("chunk_program", "current", program);
  seed("chunk_bank", "current", chunk(s, false));
  {
    const fs::path p = work / "seed.fxp";
    s.writePatchFile(p.c_str());
    seed("fxp", "current", fileBytes(p));
    const fs::path b = work / "seed.fxb";
    // The bank writer takes a FILE*; it is closed before fileBytes reads it.
    std::FILE* f = std::fopen(b.c_str(), "wb+");
    s.writeBankFile(f);
    std::fclose(f);
    const auto bank = fileBytes(b);
    for (const char* target : {"fxb", "autosave"}) {
      seed(target, "current", bank);
      // A whole bank is large; a cut one is small enough to keep in the repository.
      seed(target, "cut", {bank.begin(), bank.begin() + 4096});
    }
  }
  const auto bankChunk = chunk(s, false);
  seed("chunk_bank", "cut", {bankChunk.begin(), bankChunk.begin() + 4096});
  // The program chunk in byte-text form.
  const std::string row = encodeByteText(program.data(), program.size());
  seed("preset_row", "current", text(row));

  seed("syx", "dx7", test::dx7Dump({test::dx7Sine(), test::dx7Bell(), test::dx7Feedback()}));
  seed("syx", "fourop", test::fourOpDump({test::fourOpSine(), test::fourOpBell(), test::fourOpFeedback()}));
  for (int format = 0; format < 2; ++format) {
    // The format byte, then the voices as a dump holds them.
    std::vector<uint8_t> voices = format ? test::fourOpDump({test::fourOpFeedback(), test::fourOpBell()})
                                         : test::dx7Dump({test::dx7Feedback(), test::dx7Bell()});
    // Keeps the dump from byte 5 to two bytes before its end, then overwrites that run's first
    // byte with the format, 0 for DX7 and 1 for four-operator.
    voices = {voices.begin() + 5, voices.end() - 2};
    voices[0] = static_cast<uint8_t>(format);
    seed("syx_import", format ? "fourop" : "dx7", voices);
  }
  {
    const fs::path p = work / "seed.txt";
    s.fileCommands().writePatchText(p.c_str());
    const auto patchText = fileBytes(p);
    seed("patch_text", "current", patchText);
    // The first lines alone: a small seed that still has every kind of line.
    seed("patch_text", "cut", {patchText.begin(), patchText.begin() + 6000});
  }
  // Lets each writer fill work/seed.<target>, then copies that file's bytes as the seed.
  auto settingsSeed = [&](const char* target, const char* name, auto write) {
    const fs::path p = work / (std::string("seed.") + target);
    write(p.c_str());
    seed(target, name, fileBytes(p));
  };
  settingsSeed("seq", "current", [&](const char* p) { s.fileCommands().writeSequencerFile(p); });
  settingsSeed("rfx", "current", [&](const char* p) { s.fileCommands().writeEffectFile(p, 0); });
  // The reference cast throws std::bad_cast if that block is not an Envelope.
  auto& envelope = dynamic_cast<Envelope&>(*s.getEditPatch().getBlock(block("OSC1_ENV")));
  // One inserted point, so the envelope seed holds more than the default points.
  envelope.insertPoint(0.5f, 0.25f);
  settingsSeed("env", "current", [&](const char* p) { writeEnvelopeFile(p, envelope); });
  auto& additive = dynamic_cast<AdditiveBlock&>(*s.getEditPatch().getBlock(block("ADDITIVE_SETTINGS1")));
  additive.setAmplitude(0, 1.0f);
  additive.setAmplitude(2, 0.5f);
  settingsSeed("add", "current", [&](const char* p) { writeAdditiveFile(p, additive); });
  {
    // The older forms without a version field: the same blocks as version 10 lays them out.
    std::vector<uint8_t> stored(static_cast<std::size_t>(envelope.getSize(kFormatVersion)));
    ChunkWriter w(stored.data(), stored.size());
    envelope.save(w);
    // Version 10 has neither the tempo (after the loop and sync words) nor the level (last).
    const auto tempo = stored.begin() + 12 + 28 * envelope.getCount() + 12;
    // The last four bytes are dropped first, then the four tempo bytes; with 3 points the tempo
    // starts at 12 + 84 + 12 = 108.
    stored.pop_back(), stored.pop_back(), stored.pop_back(), stored.pop_back();
    stored.erase(tempo, tempo + 4);
    // The tag goes in front of the shortened blocks.
    std::vector<uint8_t> old = {'M', 'R', 'V', 'E'};
    old.insert(old.end(), stored.begin(), stored.end());
    seed("env", "old", old);
    // A 4-byte tag and 192 zero bytes, with a big-endian 1 at offset 4 and the float 1.0 bit
    // pattern at offset 68.
    std::vector<uint8_t> oldAdd(4 + 192, 0);
    std::memcpy(oldAdd.data(), "MRVA", 4);
    storeBE32(oldAdd.data() + 4, 1);
    storeBE32(oldAdd.data() + 4 + 64, 0x3F800000);  // harmonic 1 at full level
    seed("add", "old", oldAdd);
  }
  // An empty path stands for no factory skin folder when only OUT is given.
  fuzz::writeSkinKeySeeds(gOut, argc == 3 ? fs::path(argv[2]) : fs::path(), s);
  return 0;
}
