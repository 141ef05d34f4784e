#pragma once
// Helpers shared by the unit tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/IdPrinters.h"

namespace morvo::test {

// A fresh folder under the run's temporary root, removed with the process's temp root.
std::filesystem::path makeTempDir(const std::string& name);

// The temporary root this run points XDG_CONFIG_HOME and XDG_DATA_HOME into.
std::filesystem::path tempRoot();

void writeFile(const std::filesystem::path& p, const std::string& bytes);
void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::filesystem::path& p);

}  // namespace morvo::test
