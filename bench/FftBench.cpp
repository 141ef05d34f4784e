/*
 * Times a 4096-point transform of a slow sine, sized once with setSize and then run each iteration
 * into separate real and imaginary arrays; items count input samples.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "patch/Fft.h"

namespace {

void BM_Fft4096(benchmark::State& state) {
  const uint32_t n = 4096;
  std::vector<float> in(n), re(n), im(n);
  for (uint32_t i = 0; i < n; ++i) in[i] = std::sin(0.01f * static_cast<float>(i));
  morvo::Fft fft;
  fft.setSize(n);
  for (auto _ : state) {
    fft.transform(in.data(), nullptr, re.data(), im.data());
    benchmark::DoNotOptimize(re.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Fft4096);

}  // namespace
