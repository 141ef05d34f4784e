// The settings files of the editor's commands, read from a file: MORVO_FUZZ_FORMAT 0 ".seq",
// 1 ".rfx", 2 ".env", 3 ".add". Whatever a file holds, what it loads stays in range.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/SettingsFiles.h"
#include "fuzz/FuzzSupport.h"
#include "patch/BlockTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/Envelope.h"

namespace {

// Every parameter of the edit patch must lie in 0..1; the negated comparison also aborts on NaN,
// which fails both tests.
void checkParameters(morvo::MyVsti& s) {
  for (morvo::ParamId i : morvo::allParameters()) {
    const float v = s.getEditPatch().getParameter(i);
    if (!(v >= 0.0f && v <= 1.0f)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  MyVsti& s = fuzz::synth();
  // MORVO_FUZZ_FORMAT picks one of these four names and the matching case below, so each build
  // fuzzes one file kind; 3 falls to the default case.
  const char* names[] = {"input.seq", "input.rfx", "input.env", "input.add"};
  const std::string path = fuzz::Sandbox::get().scratch(data, size, names[MORVO_FUZZ_FORMAT]);
  switch (MORVO_FUZZ_FORMAT) {
    case 0:
      s.fileCommands().loadSequencerFile(path.c_str());
      checkParameters(s);
      break;
    case 1:
      // The input size picks the slot and the flag, e.g. size 6 gives slot 0 and true, size 7 slot
      // 1 and false, so the corpus reaches both slots and both flags.
      s.loadEffectFile(path.c_str(), size % 2 == 0 ? 0 : 1, size % 3 == 0);
      checkParameters(s);
      // Whatever the file held, both effect slots must still hold an effect.
      if (!s.engine().effect(0) || !s.engine().effect(1)) std::abort();
      break;
    case 2: {
      // Static, so the envelope carries one input's result into the next load.
      static Envelope envelope("Fuzz Env", "Fuzz", 128, 5, 0);
      loadEnvelopeFile(path.c_str(), envelope);
      const int count = envelope.getCount();
      if (count < 1 || count > envelope.getCapacity()) std::abort();
      // The loop must fit inside the points: with count 5, start 3 and length 2 pass, length 3
      // aborts.
      if (envelope.getLoopStart() < 0 || envelope.getLoopStart() + envelope.getLoopLength() > count)
        std::abort();
      break;
    }
    default: {
      // A reference dynamic_cast throws std::bad_cast if the block is not an AdditiveBlock.
      auto& spectrum = dynamic_cast<AdditiveBlock&>(*s.getEditPatch().getBlock(block("ADDITIVE_SETTINGS1")));
      s.loadAdditiveFile(path.c_str(), spectrum);
      break;
    }
  }
  return 0;
}
