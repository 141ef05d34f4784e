// Writes the factory bank "tmp.sav" and its copy "presets/Factory.fxb" (which the bank-name
// menu lists, and which plays when the user's autosave is lost), the initial patch
// "presets/default.fxp" and the preset library "morvo.db" from the program texts of a folder:
// every "*.txt" in name order gives the 64 programs of the bank, "default.patch" the initial
// patch.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "content/ProgramText.h"
#include "core/MyVsti.h"
#include "core/PresetDatabase.h"
#include "platform/os/MessageBox.h"
#include "platform/os/RegistryConfig.h"

namespace fs = std::filesystem;
using namespace morvo;
using namespace morvo::content;

namespace {

// Reports host version 2400 when asked for it and answers 0 to every other request.
intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// The synthesizer object below runs in a scratch settings folder with an empty install folder;
// the boxes it raises about that (no bank, no library yet) are expected and not shown.
class SilentBoxes : public MessageBoxBackend {
 public:
  // Returns the default answer for the box's kind without showing anything.
  BoxAnswer show(const char*, const char*, BoxKind kind) override { return defaultAnswer(kind); }
};

// Reads the whole file in binary mode; it fails only when the file cannot be opened.
bool readFile(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

// Appends to `programs`, so programs from several files accumulate in read order; errors are
// printed with the file's path first.
bool loadPrograms(const fs::path& file, std::vector<FactoryProgram>& programs) {
  std::string text, error;
  if (!readFile(file, text)) {
    std::fprintf(stderr, "morvo_make_factory: cannot read %s\n", file.string().c_str());
    return false;
  }
  if (!parsePrograms(text, programs, error)) {
    std::fprintf(stderr, "%s: %s\n", file.string().c_str(), error.c_str());
    return false;
  }
  return true;
}

// The id of the category path ("Keys/Electric"), made where missing; -1 on failure.
int32_t categoryId(PresetDatabase& db, const std::string& path) {
  // -1 as parent stands for the top level. Each segment is looked up under the current parent, for
  // example "Keys" at the top and then "Electric" under the id of "Keys". find returns -2 when
  // listing fails and -1 when the name is absent; in that case the category is added and looked up
  // again. An empty path yields no segment and returns -1.
  int32_t parent = -1;
  std::istringstream parts(path);
  for (std::string part; std::getline(parts, part, '/');) {
    std::vector<DatabaseItem> items;
    const auto find = [&]() -> int32_t {
      if (!db.listSubcategories(parent, items)) return -2;
      for (const DatabaseItem& item : items)
        if (item.text == part) return item.id;
      return -1;
    };
    int32_t id = find();
    if (id == -1 && db.addCategory(parent, part.c_str())) id = find();
    if (id < 0) return -1;
    parent = id;
  }
  return parent;
}

bool writeLibrary(const fs::path& path, std::vector<FactoryProgram>& programs) {
  // Any old library is removed first, so the new one holds only these programs.
  fs::remove(path);
  if (!PresetDatabase::createLibrary(path.string())) return false;
  PresetDatabase db;
  if (!db.open(path.string())) return false;
  for (FactoryProgram& program : programs) {
    const int32_t category = categoryId(db, program.category);
    if (category < 0 || !storePreset(db, *program.patch, category)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: morvo_make_factory PROGRAM_FOLDER OUTPUT_FOLDER\n");
    return 2;
  }
  const fs::path source = argv[1];
  const fs::path output = argv[2];
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(source))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  // Sorting the paths fixes bank order: by file name, then by order inside each file.
  std::sort(files.begin(), files.end());
  std::vector<FactoryProgram> programs;
  for (const fs::path& file : files)
    if (!loadPrograms(file, programs)) return 1;
  // The total over all files must match the bank size exactly.
  if (programs.size() != kNumPrograms) {
    std::fprintf(stderr, "morvo_make_factory: %zu programs, the bank holds %d\n", programs.size(),
                 kNumPrograms);
    return 1;
  }
  std::vector<FactoryProgram> initial;
  // "default.patch" has no ".txt" extension, so it never enters the bank; it must parse to exactly
  // one program.
  if (!loadPrograms(source / "default.patch", initial) || initial.size() != 1) {
    std::fprintf(stderr, "morvo_make_factory: default.patch must hold one program\n");
    return 1;
  }
  for (const FactoryProgram& p : programs)
    if (p.category.empty()) {
      std::fprintf(stderr, "morvo_make_factory: %s has no category\n", p.patch->getName());
      return 1;
    }

  std::error_code ec;
  fs::create_directories(output / "presets", ec);
  char scratchTemplate[] = "/tmp/morvo-factory-XXXXXX";
  const char* scratch = mkdtemp(scratchTemplate);
  if (ec || !scratch) {
    std::fprintf(stderr, "morvo_make_factory: cannot prepare folders\n");
    return 1;
  }
  // The settings folder and install path must point into the scratch folder before MyVsti is
  // constructed.
  setenv("XDG_CONFIG_HOME", scratch, 1);
  setenv("MORVO_HEADLESS", "1", 1);
  fs::create_directories(fs::path(scratch) / "install");
  SilentBoxes boxes;
  ScopedMessageBoxBackend scopedBoxes(boxes);
  bool ok = true;
  {
    RegistryConfig config;
    config.openDefault();
    config.setString("path", std::string(scratch) + "/install/");
    MyVsti synth(quietHost);
    ProgramBank& bank = synth.getBank();
    bank.setName("Factory");
    for (int i = 0; i < kNumPrograms; ++i)
      bank.getProgram(i)->assign(*programs[static_cast<size_t>(i)].patch);
    synth.getEditPatch().assign(*bank.getProgram(0));

    const fs::path bankPath = output / kAutosaveName;
    std::FILE* file = std::fopen(bankPath.string().c_str(), "wb+");
    // fclose is checked as well, since buffered data can still fail to reach the file when it is
    // closed.
    ok = file && synth.writeBankFile(file);
    if (file) ok = (std::fclose(file) == 0) && ok;
    if (!ok) std::fprintf(stderr, "morvo_make_factory: cannot write %s\n", bankPath.string().c_str());
    const fs::path factoryPath = output / "presets" / kFactoryBankName;
    // The copy is attempted only after the bank file was written.
    if (ok && !fs::copy_file(bankPath, factoryPath, fs::copy_options::overwrite_existing, ec)) {
      std::fprintf(stderr, "morvo_make_factory: cannot write %s\n", factoryPath.string().c_str());
      ok = false;
    }

    // The edit patch is replaced by the initial program only after the bank has been written.
    synth.getEditPatch().assign(*initial[0].patch);
    const fs::path patchPath = output / "presets" / "default.fxp";
    if (ok && !synth.writePatchFile(patchPath.string().c_str())) {
      std::fprintf(stderr, "morvo_make_factory: cannot write %s\n", patchPath.string().c_str());
      ok = false;
    }
  }
  if (ok && !writeLibrary(output / "morvo.db", programs)) {
    std::fprintf(stderr, "morvo_make_factory: cannot write the preset library\n");
    ok = false;
  }
  // The scratch folder is removed whether or not the writes succeeded.
  fs::remove_all(scratch, ec);
  return ok ? 0 : 1;
}
