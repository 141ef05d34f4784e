#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace morvo::test {

std::filesystem::path tempRoot() {
  const char* r = std::getenv("MORVO_TEST_ROOT");
  return r ? std::filesystem::path(r) : std::filesystem::temp_directory_path();
}

std::filesystem::path makeTempDir(const std::string& name) {
  static int counter = 0;
  auto p = tempRoot() / (name + "-" + std::to_string(++counter));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace morvo::test
