// Every test program runs with its settings and install folders in a private temporary
// folder, so tests never touch the user's configuration and can run in parallel.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "morvo-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 2;
  const std::filesystem::path root(tmpl);
  std::filesystem::create_directories(root / "config");
  std::filesystem::create_directories(root / "data");
  setenv("MORVO_TEST_ROOT", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("MORVO_HEADLESS", "1", 1);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return rc;
}
