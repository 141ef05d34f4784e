// A "skin.dat" layout, read line by line into a sink that checks what the reader hands over.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "editor/SkinLayout.h"
#include "patch/Constants.h"

namespace {

class CheckingSink : public morvo::SkinLayoutSink {
 public:
  void item(int, const std::string&, const std::string&, int32_t tag, bool,
            const std::vector<morvo::BlockId>& blocks) override {
    if (tag == -1 || blocks.size() > std::size_t(morvo::kMaxParamsBlocks)) std::abort();
    for (morvo::BlockId b : blocks)
      if (!b.valid()) std::abort();
  }
  void container(int, const std::string&, const std::string&, int32_t tag) override {
    if (tag == -1) std::abort();
  }
  void endContainer(int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  CheckingSink sink;
  morvo::parseSkinLayout(std::string_view(reinterpret_cast<const char*>(data), size), sink);
  return 0;
}
