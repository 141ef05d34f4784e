// The plug-in's entry points. A host calls one of them with its callback and gets the new
// instance's AEffect record, or null.
#include <mutex>
#include <new>

#include "core/MyVsti.h"
#include "editor/MyVstiEditor.h"
#include "platform/gui/DrawnMessageBox.h"
#include "platform/os/MessageBox.h"
#include "platform/vst2/Vst2Types.h"

namespace {

AEffect* createInstance(audioMasterCallback audioMaster) {
  // Boxes are drawn once a display exists; headless runs and the audio thread keep the
  // console and the queue.
  static std::once_flag setUp;
  std::call_once(setUp, [] {
    morvo::installDrawnMessageBox();
    morvo::MyVsti::setEditorFactory(morvo::makeMyVstiEditor);
  });
  if (!audioMaster) return nullptr;
  if (audioMaster(nullptr, morvo::vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  morvo::MyVsti* synth = new (std::nothrow) morvo::MyVsti(audioMaster);
  if (!synth) {
    morvo::showMessageBox("error", "cant alloc vsti", morvo::BoxKind::Warning);
    return nullptr;
  }
  if (!synth->isEditorReady()) {
    morvo::showMessageBox("error", "cant init vsti", morvo::BoxKind::Warning);
    delete synth;
    return nullptr;
  }
  return synth->getAeffect();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
  return createInstance(audioMaster);
}

// Older hosts look the entry point up as "main". A C++ function cannot be called main and
// return a pointer, so the symbol is given its name through an assembler label.
__attribute__((visibility("default"))) AEffect* vstLegacyMain(audioMasterCallback audioMaster) __asm__(
    "main");
AEffect* vstLegacyMain(audioMasterCallback audioMaster) { return createInstance(audioMaster); }

}  // extern "C"
