// Any voice bytes behind a valid header, imported: the first input byte picks the format, the
// rest fill the 32 voices. Every program made holds parameters within 0..1 and envelopes of
// finite times.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/SysexBankSource.h"
#include "fuzz/FuzzSupport.h"
#include "patch/BlockTable.h"
#include "patch/blocks/Envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  if (size == 0) return 0;
  const bool fourOp = data[0] & 1;
  std::vector<uint8_t> dump(SysexBankSource::kDumpSize, 0);
  const uint8_t header[6] = {0xF0, 0x43, 0x00, static_cast<uint8_t>(fourOp ? 0x04 : 0x09), 0x20, 0x00};
  std::copy(header, header + 6, dump.begin());
  for (std::size_t i = 1; i < size && i < 4097; ++i) dump[5 + i] = data[i];
  dump.back() = 0xF7;
  MyVsti& s = fuzz::synth();
  const std::string install = (fuzz::Sandbox::get().root() / "install").string() + "/";
  Dx7BankSource dx7;
  FourOpBankSource four;
  SysexBankSource& source = fourOp ? static_cast<SysexBankSource&>(four) : dx7;
  if (!source.importBank(s.fileCommands(), install.c_str(), dump.size(), dump.data())) std::abort();
  for (int i = 0; i < kNumPrograms; ++i) {
    const Patch& p = *s.getBank().getProgram(i);
    for (ParamId k : allParameters())
      if (!(p.getParameter(k) >= 0.0f && p.getParameter(k) <= 1.0f)) std::abort();
    for (int op = 0; op < 6; ++op) {
      const auto* env = dynamic_cast<const Envelope*>(p.getBlock(block("OSC1_ENV") + op));
      for (int j = 0; j < env->getCount(); ++j)
        if (!std::isfinite(env->getSegment(j).duration)) std::abort();
    }
  }
  return 0;
}
