/*
 * Builds a plugin on the VST 2 effect base class against a host callback that records every call,
 * then drives it only through the AEffect record, as a host would. The tests check that
 * construction fills the record and that opcodes reach the matching overrides. Text crossing to
 * the host is checked in both directions, stored code-page bytes against the host's UTF-8, and so
 * is the bounded string copy. Each test ends with effClose, which deletes the effect; the live
 * counter shows that deletion.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/vst2/AudioEffect.h"

namespace morvo {
namespace {

// Arguments of one host callback call; the pointer arguments are not kept.
struct HostCall {
  int32_t opcode, index;
  intptr_t value;
  float opt;
};
// Global because the host callback is a free function with no context of its own; a test that
// counts calls clears it first.
std::vector<HostCall> gCalls;

// Records every call and answers 2400 to audioMasterVersion, 0 to anything else.
intptr_t recordingHost(AEffect*, int32_t opcode, int32_t index, intptr_t value, void*, float opt) {
  gCalls.push_back({opcode, index, value, opt});
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Raised by the constructor and lowered by the destructor, so a test can see effClose delete the
// effect.
int gLive = 0;

class ProbeEffect : public AudioEffectX {
 public:
  ProbeEffect() : AudioEffectX(recordingHost, 4, 3) {
    ++gLive;
    setNumInputs(0);
    setNumOutputs(2);
    isSynth();
    programsAreChunks();
    setUniqueID(vst::fourCC('T', 'E', 'S', 'T'));
  }
  ~ProbeEffect() override { --gLive; }
  // Index 0 writes fourteen characters, so the test can see that the dispatcher passes a name
  // through uncut.
  void getParameterName(int32_t index, char* text) override {
    vstCopyString(text, index == 0 ? "RndPitchDepth1" : "x", 14);
  }
  void setParameter(int32_t index, float v) override { last = {index, v}; }
  // The two returns differ so the test can tell which isPreset the dispatcher derived from the
  // opcode's index.
  int32_t getChunk(void** data, bool isPreset) override {
    *data = chunk;
    return isPreset ? 1 : 4;
  }
  int32_t processEvents(VstEvents* ev) override {
    events = ev->numEvents;
    return 1;
  }
  // -1 means setParameter has not been called yet.
  std::pair<int32_t, float> last{-1, 0};
  int32_t events = 0;
  char chunk[4] = {1, 2, 3, 4};
};

TEST(AudioEffect, FillsTheRecordAndRoutesOpcodes) {
  gCalls.clear();
  auto* fx = new ProbeEffect;
  AEffect* e = fx->getAeffect();
  EXPECT_EQ(vst::kEffectMagic, e->magic);
  EXPECT_EQ(fx, e->object);
  // fourCC packs its letters with the first in the high byte: 'T','E','S','T' gives 0x54, 0x45,
  // 0x53, 0x54.
  EXPECT_EQ(0x54455354, e->uniqueID);
  EXPECT_EQ(0, e->numInputs);
  // Both flags come from the calls in the constructor; no other flag may be set.
  EXPECT_EQ(vst::effFlagsIsSynth | vst::effFlagsProgramChunks, e->flags);
  EXPECT_EQ(vst::kPlugCategSynth, e->dispatcher(e, vst::effGetPlugCategory, 0, 0, nullptr, 0));

  char name[64];
  // Filled with 'Z' so that a name left without a terminator would show in the comparison.
  std::memset(name, 'Z', sizeof name);
  e->dispatcher(e, vst::effGetParamName, 0, 0, name, 0);
  EXPECT_STREQ("RndPitchDepth1", name);  // longer than the nominal 8

  e->setParameter(e, 2, 0.25f);
  EXPECT_EQ(2, fx->last.first);
  // Unlike setParameter, the automated form must also tell the host, as exactly one
  // audioMasterAutomate call.
  fx->setParameterAutomated(1, 0.5f);
  ASSERT_EQ(1u, gCalls.size());
  EXPECT_EQ(vst::audioMasterAutomate, gCalls[0].opcode);
  EXPECT_EQ(1, gCalls[0].index);
  EXPECT_EQ(0.5f, gCalls[0].opt);

  void* data = nullptr;
  // Index 0 asks for the bank and gets 4; index 1 asks for a preset and gets 1; a null destination
  // gives 0.
  EXPECT_EQ(4, e->dispatcher(e, vst::effGetChunk, 0, 0, &data, 0));
  EXPECT_EQ(fx->chunk, data);
  EXPECT_EQ(1, e->dispatcher(e, vst::effGetChunk, 1, 0, &data, 0));
  EXPECT_EQ(0, e->dispatcher(e, vst::effGetChunk, 1, 0, nullptr, 0));

  VstEvents evs{};
  evs.numEvents = 0;
  EXPECT_EQ(1, e->dispatcher(e, vst::effProcessEvents, 0, 0, &evs, 0));

  e->dispatcher(e, vst::effSetProgram, 0, 9, nullptr, 0);  // out of range: ignored
  EXPECT_EQ(0, e->dispatcher(e, vst::effGetProgram, 0, 0, nullptr, 0));
  e->dispatcher(e, vst::effSetProgram, 0, 3, nullptr, 0);
  EXPECT_EQ(3, e->dispatcher(e, vst::effGetProgram, 0, 0, nullptr, 0));

  // Prefilled with 9, so the last sample reads 0 only if processReplacing wrote the whole block.
  float l[4] = {9, 9, 9, 9}, r[4] = {9, 9, 9, 9};
  float* outs[2] = {l, r};
  e->processReplacing(e, nullptr, outs, 4);
  EXPECT_EQ(0.0f, l[3]);

  EXPECT_EQ(1, gLive);
  // fx is deleted here and must not be touched afterwards.
  e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0);
  EXPECT_EQ(0, gLive);
}

// Names kept in stored bytes, as the synthesizer keeps them.
class NamedEffect : public AudioEffectX {
 public:
  NamedEffect() : AudioEffectX(recordingHost, 2, 2) {}
  // Stores exactly what the dispatcher hands over, which is already in the code page, as the last
  // checks show.
  void setProgramName(char* name) override { names[getProgram()] = name; }
  void getProgramName(char* name) override { vstCopyString(name, names[getProgram()].c_str(), 24); }
  bool getProgramNameIndexed(int32_t, int32_t index, char* text) override {
    if (index < 0 || index > 1) return false;
    vstCopyString(text, names[index].c_str(), 24);
    return true;
  }
  // Index 0 has a label; others leave the host's buffer alone.
  void getParameterLabel(int32_t index, char* label) override {
    if (index == 0) vstCopyString(label, "\xB0", 8);
  }
  bool getEffectName(char* name) override {
    vstCopyString(name, "Synth\xE4", 32);
    return true;
  }
  // The second name is 24 high bytes: it fills a program name's room stored, but needs twice that
  // in UTF-8.
  std::string names[2] = {"B\xE4sse", std::string(24, '\xE4')};
};

// Byte 63 ends the buffer, so a call that writes nothing reads back as 63 'Z's.
std::string hostRead(AEffect* e, int32_t opcode, int32_t index, intptr_t* result = nullptr) {
  char text[64];
  std::memset(text, 'Z', sizeof text);
  text[63] = '\0';
  const intptr_t r = e->dispatcher(e, opcode, index, 0, text, 0);
  if (result) *result = r;
  return text;
}

// The host reads UTF-8, never more than the room it always had, and a text cut to that room
// ends on a whole character; the host's own UTF-8 is stored in the code page.
TEST(AudioEffect, TextsReachTheHostAsUtf8) {
  auto* fx = new NamedEffect;
  AEffect* e = fx->getAeffect();
  EXPECT_EQ("B\xC3\xA4sse", hostRead(e, vst::effGetProgramName, 0));
  intptr_t found = 0;
  // 24 two-byte letters: twelve fit in the 24 bytes a program name has.
  std::string ae;
  // Each stored byte becomes two UTF-8 bytes, so only 12 of the 24 fit in 24 bytes, with no byte
  // split.
  for (int i = 0; i < 12; ++i) ae += "\xC3\xA4";
  char text[64];
  std::memset(text, 'Z', sizeof text);
  EXPECT_EQ(1, e->dispatcher(e, vst::effGetProgramNameIndexed, 1, 0, text, 0));
  EXPECT_EQ(ae, std::string(text));
  // The copy ends with a terminator at text[24]; text[25] keeps its 'Z', so nothing past the room
  // was written.
  EXPECT_EQ('Z', text[25]);
  // Index 5 is outside 0..1: the override returns false and the buffer stays untouched.
  EXPECT_EQ(std::string(63, 'Z'), hostRead(e, vst::effGetProgramNameIndexed, 5, &found));
  EXPECT_EQ(0, found);

  EXPECT_EQ("\xC2\xB0", hostRead(e, vst::effGetParamLabel, 0));
  EXPECT_EQ(std::string(63, 'Z'), hostRead(e, vst::effGetParamLabel, 1));
  EXPECT_EQ("Synth\xC3\xA4", hostRead(e, vst::effGetEffectName, 0, &found));
  EXPECT_EQ(1, found);

  // A three-byte UTF-8 character with no code-page byte is stored as '?', while the two-byte
  // letters become one byte each.
  std::string typed = "Gr\xC3\xBC\xC3\x9F \xE2\x99\xAA";
  e->dispatcher(e, vst::effSetProgramName, 0, 0, typed.data(), 0);
  EXPECT_EQ("Gr\xFC\xDF ?", fx->names[0]);
  EXPECT_EQ("Gr\xC3\xBC\xC3\x9F ?", hostRead(e, vst::effGetProgramName, 0));
  e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0);
}

TEST(AudioEffect, CopyStringIsBoundedAndTerminated) {
  char buf[6];
  std::memset(buf, 'Z', sizeof buf);
  // At most 5 characters are copied and a terminator follows, so the destination needs one byte
  // more than the limit.
  vstCopyString(buf, "abcdefgh", 5);
  EXPECT_STREQ("abcde", buf);
  vstCopyString(buf, nullptr, 5);
  EXPECT_STREQ("", buf);
}

}  // namespace
}  // namespace morvo
