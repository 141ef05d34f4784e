#pragma once
// A headless synthesizer over a private install folder, with a host that records what the
// synthesizer reports (automation, MIDI out) and an editor that records its notifications.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/MyVsti.h"
#include "engine/waves/WavFile.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "platform/os/MessageBox.h"
#include "platform/os/RegistryConfig.h"
#include "tests/support/TestSupport.h"

namespace morvo::test {

// A host that answers only its version.
inline intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Empty settings whose "path" names a new, empty install folder, which is returned.
inline std::filesystem::path useNewInstallFolder() {
  std::filesystem::remove_all(RegistryConfig::settingsFolder());
  const std::filesystem::path install = makeTempDir("install");
  RegistryConfig config;
  config.openDefault();
  config.setString("path", install.string() + "/");
  return install;
}

// A split list "<file>.txt" of waves/External naming the wave `name`: one looped mono WAV for
// every key.
inline void writeExternalWave(const std::filesystem::path& install, const std::string& name,
                              const std::string& file, const std::vector<int16_t>& samples) {
  const std::filesystem::path external = install / "waves" / "External";
  std::filesystem::create_directories(external);
  writeFile(external / (file + ".txt"), name + "\nC0-G10|" + file + ".wav|60|0|0\n");
  WavWriter w;
  ASSERT_TRUE(w.open((external / (file + ".wav")).string(), 44100, 1));
  w.writeFrames(samples.data(), static_cast<int64_t>(samples.size()));
  w.close();
}

struct HostCall {
  int32_t opcode;
  int32_t index;
  float value;
  std::vector<uint8_t> midi;  // the first event's four data bytes, for processEvents
  int32_t deltaFrames = 0;
  int32_t byteSize = 0;
};

inline std::vector<HostCall>& hostCalls() {
  static std::vector<HostCall> calls;
  return calls;
}

// What the host answers when asked for its time; null for no answer.
inline VstTimeInfo*& hostTime() {
  static VstTimeInfo* time = nullptr;
  return time;
}

inline intptr_t recordingHost(AEffect*, int32_t opcode, int32_t index, intptr_t, void* ptr, float opt) {
  if (opcode == vst::audioMasterVersion) return 2400;
  if (opcode == vst::audioMasterGetTime) return reinterpret_cast<intptr_t>(hostTime());
  if (opcode == vst::audioMasterAutomate || opcode == vst::audioMasterBeginEdit ||
      opcode == vst::audioMasterEndEdit)
    hostCalls().push_back({opcode, index, opt, {}});
  if (opcode == vst::audioMasterProcessEvents && ptr) {
    const auto* list = static_cast<const VstEvents*>(ptr);
    HostCall call{opcode, list->numEvents, 0.0f, {}};
    if (list->numEvents > 0) {
      const auto* e = reinterpret_cast<const VstMidiEvent*>(list->events[0]);
      for (char b : e->midiData) call.midi.push_back(static_cast<uint8_t>(b));
      call.deltaFrames = e->deltaFrames;
      call.byteSize = e->byteSize;
    }
    hostCalls().push_back(call);
    return 1;
  }
  return 0;
}

class RecordingEditor : public HeadlessEditor {
 public:
  using HeadlessEditor::HeadlessEditor;
  void setParameter(int32_t index, float value) override { parameters.emplace_back(index, value); }
  void blockChanged(BlockId block) override { blocks.push_back(block); }
  std::vector<std::pair<int32_t, float>> parameters;
  std::vector<BlockId> blocks;
};

inline EditorHandle makeRecordingEditor(MyVsti* synth) {
  auto* e = new RecordingEditor(synth);
  return {e, e};
}

class CallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install = useNewInstallFolder();
    hostCalls().clear();
    hostTime() = nullptr;
    MyVsti::setEditorFactory(makeRecordingEditor);
  }
  void TearDown() override {
    MyVsti::setEditorFactory(nullptr);
    // The controller bindings belong to the process: put back the table's own.
    for (ParamId p : allParameters())
      setParameterController(p, kParameterDefinitions[p.index()].midiController);
    std::filesystem::remove_all(RegistryConfig::settingsFolder());
    if (synth) synth->loadMidiConfig();
  }
  MyVsti& make() {
    synth = std::make_unique<MyVsti>(recordingHost);
    return *synth;
  }
  RecordingEditor& editor() { return *static_cast<RecordingEditor*>(synth->editorLink()); }
  const EngineSettings& engine() const { return synth->engine().settings(); }

  std::filesystem::path install;
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scopedBoxes{boxes};
  std::unique_ptr<MyVsti> synth;
};

}  // namespace morvo::test
