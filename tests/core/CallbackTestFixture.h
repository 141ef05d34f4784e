#pragma once
// A headless synthesizer over a private install folder, with a host that records what the
// synthesizer reports (automation, MIDI out) and an editor that records its notifications.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/MyVsti.h"
#include "patch/ParameterTable.h"
#include "platform/os/MessageBox.h"
#include "platform/os/RegistryConfig.h"
#include "tests/support/TestSupport.h"

namespace morvo::test {

struct HostCall {
  int32_t opcode;
  int32_t index;
  float value;
  std::vector<uint8_t> midi;  // the first event's four data bytes, for processEvents
  int32_t deltaFrames = 0;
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
  if (opcode == vst::audioMasterAutomate) hostCalls().push_back({opcode, index, opt, {}});
  if (opcode == vst::audioMasterProcessEvents && ptr) {
    const auto* list = static_cast<const VstEvents*>(ptr);
    HostCall call{opcode, list->numEvents, 0.0f, {}};
    if (list->numEvents > 0) {
      const auto* e = reinterpret_cast<const VstMidiEvent*>(list->events[0]);
      for (char b : e->midiData) call.midi.push_back(static_cast<uint8_t>(b));
      call.deltaFrames = e->deltaFrames;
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
  void blockChanged(int32_t block) override { blocks.push_back(block); }
  std::vector<std::pair<int32_t, float>> parameters;
  std::vector<int32_t> blocks;
};

inline EditorHandle makeRecordingEditor(MyVsti* synth) {
  auto* e = new RecordingEditor(synth);
  return {e, e};
}

class CallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(RegistryConfig::settingsFolder());
    install = makeTempDir("install");
    RegistryConfig config;
    config.openDefault();
    config.setString("path", install.string() + "/");
    hostCalls().clear();
    hostTime() = nullptr;
    MyVsti::setEditorFactory(makeRecordingEditor);
  }
  void TearDown() override {
    MyVsti::setEditorFactory(nullptr);
    // The controller bindings belong to the process: put back the table's own.
    for (int p = 0; p < kNumParameters; ++p) setParameterController(p, p == 1 ? 7 : kNoController);
    std::filesystem::remove_all(RegistryConfig::settingsFolder());
    if (synth) synth->loadMidiConfig();
  }
  MyVsti& make() {
    synth = std::make_unique<MyVsti>(recordingHost);
    return *synth;
  }
  RecordingEditor& editor() { return *static_cast<RecordingEditor*>(synth->editorLink()); }
  const EngineSettings& engine() const { return synth->getEngineSettings(); }

  std::filesystem::path install;
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scopedBoxes{boxes};
  std::unique_ptr<MyVsti> synth;
};

}  // namespace morvo::test
