// ".fxb" banks (MORVO_FUZZ_PROGRAM=0) or ".fxp" patches (1), read from a file.
#include <cstdint>

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  MyVsti& s = fuzz::synth();
  const std::string path = fuzz::Sandbox::get().scratch(data, size, "input.fx");
  if (MORVO_FUZZ_PROGRAM)
    s.loadPatchFile(path.c_str(), s.getEditPatch());
  else
    s.loadBankFile(path.c_str(), s.getBank());
  return 0;
}
