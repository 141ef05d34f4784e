// A text a host hands in: whatever its bytes, it becomes stored bytes that go back out as valid
// UTF-8, every stored text survives the trip out and back, and a cut to any room ends on a whole
// character.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/vst2/StoredText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string stored = utf8ToStoredText(input);
  const std::string out = storedTextToUtf8(stored);
  if (!isValidUtf8(out)) __builtin_trap();
  if (utf8ToStoredText(out) != stored) __builtin_trap();
  const std::size_t room = size ? data[0] : 0;
  std::string buffer(room + 1, 'X');
  const std::size_t n = storedTextToUtf8(stored.c_str(), buffer.data(), room);
  if (n > room || buffer[n] != '\0' || out.compare(0, n, buffer.c_str()) != 0 || !isValidUtf8(buffer.c_str()))
    __builtin_trap();
  return 0;
}
