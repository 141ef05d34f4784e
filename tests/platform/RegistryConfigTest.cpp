/*
 * Tests RegistryConfig, a settings store that maps a registry-style key path to a text file of
 * name=value lines, along with the install-path helpers. Each test opens its own key through
 * openKey, which deletes the file so the test starts empty. Every setter writes through to the
 * file, so a second object on the same key, or another thread, reads the new value at once. The
 * tests cover how stored text is read as each kind, failed and refused writes, file modes,
 * escaping, hand-edited files, the locale and concurrent writers. Tests that change
 * XDG_CONFIG_HOME, XDG_DATA_HOME or HOME set them back before they end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/InstallPath.h"
#include "platform/os/RegistryConfig.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

// Keeps the permission bits plus the setuid, setgid and sticky bits (07777). A failed stat gives
// -1, which no expected mode equals.
int modeOf(const std::string& path) {
  struct stat s;
  return ::stat(path.c_str(), &s) == 0 ? static_cast<int>(s.st_mode & 07777) : -1;
}

// Each test gets its own key, so tests in one process never see each other's values.
RegistryConfig openKey(const std::string& leaf) {
  RegistryConfig config;
  EXPECT_TRUE(config.open("Software\\Tarnwick\\" + leaf, kRegistryClass));
  // open succeeds before the file exists. Removing the file clears values left over from an
  // earlier run, so every test starts with no values.
  std::remove(config.filePath().c_str());
  return config;
}

TEST(RegistryConfig, DefaultKeyIsTheMorvoFileUnderTheConfigFolder) {
  RegistryConfig config;
  ASSERT_TRUE(config.openDefault());
  // Relies on the test environment setting XDG_CONFIG_HOME.
  EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")) + "/morvo/Morvo2.conf", config.filePath());
}

TEST(RegistryConfig, ReadsStoredTextsAsTheirKinds) {
  RegistryConfig config = openKey("Kinds");
  struct Case {
    const char* stored;
    float asFloat;  // with default 7
    int asInt;      // with default 7
    bool asBool;    // with default true
  };
  // In the int column, "abc" reads 0 rather than the default 7, "1e60" reads 1 (the parse stops at
  // 'e'), and ±99999999999 clamp to the int limits. A float of 0, "nan" or out-of-range text gives
  // the default. Only the exact text "Yes" reads true; any other stored text reads false, not the
  // default.
  const Case cases[] = {
      {"2.5", 2.5f, 2, false},
      {"0", 7.0f, 0, false},
      {"0.0", 7.0f, 0, false},
      {"abc", 7.0f, 0, false},
      {"-1", -1.0f, -1, false},
      {"12abc", 12.0f, 12, false},
      {"Yes", 7.0f, 0, true},
      {"yes", 7.0f, 0, false},
      {"Yess", 7.0f, 0, false},
      {"nan", 7.0f, 0, false},
      {"1e60", 7.0f, 1, false},
      {"99999999999", 1e11f, 2147483647, false},
      {"-99999999999", -1e11f, -2147483647 - 1, false},
      {"", 7.0f, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    config.setString("v", c.stored);
    EXPECT_EQ(c.stored, config.getString("v").value_or("<none>"));
    EXPECT_FLOAT_EQ(c.asFloat, config.getFloat("v", 7.0f));
    EXPECT_EQ(c.asInt, config.getInt("v", 7));
    EXPECT_EQ(c.asBool, config.getBool("v", true));
  }
}

TEST(RegistryConfig, MissingValuesAndClosedKeyGiveDefaults) {
  RegistryConfig config = openKey("Missing");
  config.setString("gone", "x");
  // Writing a null text removes the value, so every typed getter falls back to its default.
  config.setString("gone", nullptr);
  EXPECT_FALSE(config.getString("gone").has_value());
  EXPECT_TRUE(config.getBool("gone", true));
  EXPECT_EQ(-3, config.getInt("gone", -3));
  EXPECT_FLOAT_EQ(1.0f, config.getFloat("gone", 1.0f));
  // A default-constructed object has no key: writes are dropped and reads give defaults.
  RegistryConfig none;
  none.setInt("x", 5);  // dropped without a key
  EXPECT_EQ(9, none.getInt("x", 9));
  EXPECT_FALSE(none.getString("x").has_value());
}

TEST(RegistryConfig, WritesTypedValuesAndKeepsOthers) {
  RegistryConfig config = openKey("Typed");
  config.setBool("antialiasCurves", false);
  config.setInt("MidiOut", -42);
  config.setFloat("DefaultGain", 0.123456789f);
  config.setString("path", "/opt/morvo/");
  // Bools are stored as the texts "Yes" and "No", which matches the rule that only "Yes" reads
  // true.
  EXPECT_EQ("No", config.getString("antialiasCurves").value());
  EXPECT_EQ("-42", config.getString("MidiOut").value());
  EXPECT_EQ("0.123457", config.getString("DefaultGain").value());  // 6 significant digits
  // The float is read from its six-digit text, so it comes back as 0.123457f and not the value
  // that was written.
  EXPECT_FLOAT_EQ(0.123457f, config.getFloat("DefaultGain", 1.0f));
  config.setBool("antialiasCurves", true);
  EXPECT_TRUE(config.getBool("antialiasCurves", false));
  // A float of 0 cannot be kept: it reads back as the default.
  config.setFloat("DefaultGain", 0.0f);
  EXPECT_FLOAT_EQ(1.0f, config.getFloat("DefaultGain", 1.0f));
  EXPECT_EQ("/opt/morvo/", config.getString("path").value());
  EXPECT_EQ(-42, config.getInt("MidiOut", 0));
  // Another object on the same key sees the same values at once.
  RegistryConfig other;
  // Opening the same key path gives a second view of the same file.
  other.open("Software\\Tarnwick\\Typed", kRegistryClass);
  EXPECT_EQ(-42, other.getInt("MidiOut", 0));
}

TEST(RegistryConfig, RewritesKeepTheFileMode) {
  RegistryConfig config = openKey("Mode");
  // With umask 027, a new file gets 0666 & ~027 = 0640. The old mask is put back right away so
  // later tests are not affected.
  const mode_t mask = ::umask(027);
  config.setString("first", "1");  // a new file: 0666 less the umask
  ::umask(mask);
  EXPECT_EQ(0640, modeOf(config.filePath()));
  // After a chmod to 0644, the next rewrite keeps 0644 rather than going back to the umask mode.
  ASSERT_EQ(0, ::chmod(config.filePath().c_str(), 0644));
  config.setString("second", "2");
  EXPECT_EQ(0644, modeOf(config.filePath()));
  // The rewrite keeps the value written before it.
  EXPECT_EQ("1", config.getString("first").value());
}

TEST(RegistryConfig, ALockFileThatIsNotARegularFileRefusesTheWrite) {
  RegistryConfig config = openKey("Planted");
  // The lock file sits beside the settings file, named with ".lock" appended.
  const std::filesystem::path lock = config.filePath() + ".lock";
  const std::filesystem::path elsewhere = test::makeTempDir("planted") / "elsewhere";
  test::writeFile(elsewhere, std::string("theirs"));
  // A link to a file, a dangling link and a folder: none is followed, created or written.
  const auto plant = [&](int kind) {
    std::filesystem::remove_all(lock);
    if (kind == 0) std::filesystem::create_symlink(elsewhere, lock);
    if (kind == 1) std::filesystem::create_symlink(elsewhere.string() + "-new", lock);
    if (kind == 2) std::filesystem::create_directory(lock);
  };
  for (int kind : {0, 1, 2}) {
    plant(kind);
    const std::string name = "value" + std::to_string(kind);
    // Each refused write returns false and stores nothing.
    EXPECT_FALSE(config.setString(name, "mine")) << kind;
    EXPECT_FALSE(config.getString(name).has_value()) << kind;
    // The dangling link's target is not created by the write.
    EXPECT_FALSE(std::filesystem::exists(elsewhere.string() + "-new")) << kind;
  }
  const auto bytes = test::readFile(elsewhere);
  EXPECT_EQ("theirs", std::string(bytes.begin(), bytes.end()));
  // Once the planted lock is gone, writes work again.
  std::filesystem::remove_all(lock);
  config.setString("value", "mine");
  EXPECT_EQ("mine", config.getString("value").value());
}

TEST(RegistryConfig, WritesSayWhetherTheFileWasWritten) {
  RegistryConfig config = openKey("Written");
  EXPECT_TRUE(config.setInt("latency", 80));
  // Removing a value counts as a successful write, even when the value is already gone.
  EXPECT_TRUE(config.setString("latency", nullptr));
  EXPECT_TRUE(config.setString("latency", nullptr));  // nothing left to remove
  EXPECT_TRUE(config.setBool("primary", true));
  EXPECT_TRUE(config.setFloat("tempo", 98.5f));

  // A read-only settings folder: every kind of write fails, and the file stays as it was.
  const std::filesystem::path folder = std::filesystem::path(config.filePath()).parent_path();
  // Makes the settings folder read-only for the block below. Mode 0755 is set back afterwards,
  // before the file is read again.
  ASSERT_EQ(0, ::chmod(folder.c_str(), 0555));
  {
    test::WithoutFileRights user;
    EXPECT_FALSE(config.setInt("latency", 80));
    EXPECT_FALSE(config.setString("primary", nullptr));
    EXPECT_FALSE(config.setBool("primary", false));
    EXPECT_FALSE(config.setFloat("tempo", 120.0f));
  }
  ASSERT_EQ(0, ::chmod(folder.c_str(), 0755));
  // The failed writes changed nothing: latency is still removed and primary is still true.
  EXPECT_FALSE(config.getString("latency").has_value());
  EXPECT_TRUE(config.getBool("primary", false));

  RegistryConfig closed;
  // A write on an unopened object reports failure.
  EXPECT_FALSE(closed.setInt("latency", 80));
}

TEST(RegistryConfig, TextsSurviveLineBreaksAndSeparators) {
  RegistryConfig config = openKey("Texts");
  // Holds '=', a newline followed by text shaped like a MidiOut line, a CR and backslashes.
  // MidiOut still reads the 0 written separately, which shows the text was not split into lines of
  // its own.
  const std::string tricky = "a=b\nMidiOut=1\r\\n\\";
  config.setString("importPath", tricky);
  config.setInt("MidiOut", 0);
  EXPECT_EQ(tricky, config.getString("importPath").value());
  EXPECT_EQ(0, config.getInt("MidiOut", 5));
  // Names that cannot be one token of a line are refused.
  config.setString("a=b", "x");
  // An empty name is refused as well.
  config.setString("", "x");
  EXPECT_FALSE(config.getString("a=b").has_value());
  // A file written by hand: CR LF line ends, lone backslashes and foreign lines stay readable.
  test::writeFile(config.filePath(), std::string("# note\r\npath=C:\\Morvo\\\r\nmidiout=1\r\n"));
  EXPECT_EQ("C:\\Morvo\\", config.getString("path").value());
  EXPECT_EQ(1, config.getInt("MidiOut", 0));  // names match without regard to case
  config.setInt("MidiOut", 2);
  const auto bytes = test::readFile(config.filePath());
  // The rewrite drops the CRs and keeps the comment and the path line. It replaces the lowercase
  // midiout line with the name spelled as setInt gave it.
  EXPECT_EQ("# note\npath=C:\\Morvo\\\nMidiOut=2\n", std::string(bytes.begin(), bytes.end()));
}

// Blanks around names and values, as a hand may type them, are not part of either; a rewrite
// of one value writes it as the program always does and leaves the others as typed.
TEST(RegistryConfig, BlanksAroundNamesAndValuesAreIgnored) {
  RegistryConfig config = openKey("Blanks");
  // The second line has tabs on both sides of '=' and ends in a space and a CR.
  test::writeFile(config.filePath(), std::string("path = /some/folder/\n\tMidiOut\t=\t1 \r\n"
                                                 "DefaultGain= 2.5\nantialiasCurves =Yes  \nempty =  \n"));
  EXPECT_EQ("/some/folder/", config.getString("path").value_or("<none>"));
  EXPECT_EQ(1, config.getInt("MidiOut", 0));
  EXPECT_FLOAT_EQ(2.5f, config.getFloat("DefaultGain", 1.0f));
  EXPECT_TRUE(config.getBool("antialiasCurves", false));
  EXPECT_EQ("", config.getString("empty").value_or("<none>"));
  config.setString("path", "/other/");
  EXPECT_EQ("/other/", config.getString("path").value_or("<none>"));
  const auto bytes = test::readFile(config.filePath());
  // Only the rewritten line is normalized. The other lines keep their blanks and tabs, but the CR
  // is dropped from the MidiOut line.
  EXPECT_EQ("path=/other/\n\tMidiOut\t=\t1 \nDefaultGain= 2.5\nantialiasCurves =Yes  \nempty =  \n",
            std::string(bytes.begin(), bytes.end()));
}

// A huge file in place of the settings is neither read nor replaced by a rewrite.
TEST(RegistryConfig, AHugeFileIsLeftAlone) {
  RegistryConfig config = openKey("Huge");
  test::writeFile(config.filePath(), std::string("MidiOut=1\n"));
  // 2 << 20 is 2 MiB, with zero bytes after the first line. The read ignores the file and returns
  // the default 4, and the write leaves the size unchanged.
  std::filesystem::resize_file(config.filePath(), uint64_t{2} << 20);
  EXPECT_EQ(4, config.getInt("MidiOut", 4));
  config.setInt("MidiOut", 2);
  EXPECT_EQ(uint64_t{2} << 20, std::filesystem::file_size(config.filePath()));
}

TEST(RegistryConfig, FloatsIgnoreTheProcessLocale) {
  RegistryConfig config = openKey("Locale");
  float read = 0.0f;
  {
    // Inside this scope the process uses a decimal-comma locale. The stored text "1.5" shows that
    // writes still use a point.
    test::DecimalCommaLocale comma;
    ASSERT_TRUE(comma.active()) << "no locale with a decimal comma: scripts/setup.sh makes one";
    config.setFloat("DefaultGain", 1.5f);
    read = config.getFloat("DefaultGain", 0.25f);
  }
  EXPECT_EQ("1.5", config.getString("DefaultGain").value());
  EXPECT_FLOAT_EQ(1.5f, read);
}

TEST(RegistryConfig, ConcurrentWritersLoseNothing) {
  RegistryConfig config = openKey("Concurrent");
  constexpr int kThreads = 6;
  constexpr int kWrites = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread has its own object on the shared key and counts only its own name up from 1. The
    // final check wants every name at 40, so no writer may overwrite another writer's value.
    threads.emplace_back([t] {
      RegistryConfig mine;
      mine.open("Software\\Tarnwick\\Concurrent", kRegistryClass);
      for (int i = 1; i <= kWrites; ++i) {
        mine.setInt("writer" + std::to_string(t), i);
        EXPECT_GE(mine.getInt("writer" + std::to_string(t), -1), 1);  // never a torn file
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(kWrites, config.getInt("writer" + std::to_string(t), -1));
}

TEST(RegistryConfig, KeyFailsWithoutAWritableFolder) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string keep = saved ? saved : "";
  // A regular file stands where the config folder would go, so no folder can be made under it.
  const auto blocker = test::makeTempDir("registry-blocked") / "file";
  test::writeFile(blocker, std::string("x"));
  setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);  // a file where the folder should be
  RegistryConfig config;
  EXPECT_FALSE(config.openDefault());
  EXPECT_FALSE(config.isOpen());
  EXPECT_EQ(4, config.getInt("MidiOut", 4));
  setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
}

TEST(InstallPath, JoinsThePathValueWithOneSeparator) {
  RegistryConfig config = openKey("Install");
  // With no path value, and then with an empty one, no install path is made.
  EXPECT_FALSE(makeInstallPath(config, "tmp.sav").has_value());
  config.setString("path", "");
  EXPECT_FALSE(makeInstallPath(config, "tmp.sav").has_value());
  struct Case {
    const char* path;
    const char* subfolder;
    const char* name;
    const char* expected;
  };
  // In every case exactly one '/' joins the parts: separators are trimmed at the joins, missing
  // ones are added, and backslashes become slashes. With the root "/" as the path, the result is
  // "/presets/default.fxp".
  const Case cases[] = {
      {"/opt/morvo/", "", "tmp.sav", "/opt/morvo/tmp.sav"},
      {"/opt/morvo", "", "tmp.sav", "/opt/morvo/tmp.sav"},
      {"/opt/morvo/", "skin/", "skin.ini", "/opt/morvo/skin/skin.ini"},
      {"/opt/morvo", "/skin", "/skin.ini", "/opt/morvo/skin/skin.ini"},
      {"/", "presets", "default.fxp", "/presets/default.fxp"},
      {"/opt/morvo\\", "\\Additive Settings\\", "organ.add", "/opt/morvo/Additive Settings/organ.add"},
  };
  for (const Case& c : cases) {
    config.setString("path", c.path);
    EXPECT_EQ(c.expected, makeInstallPath(config, c.name, c.subfolder).value_or("<none>"));
  }
  // folderOfPath keeps "/" for a file at the root and returns "" when there is no separator. Both
  // functions also split on a backslash.
  EXPECT_EQ("/home/u/banks", folderOfPath("/home/u/banks/my.fxb"));
  EXPECT_EQ("", folderOfPath("my.fxb"));
  EXPECT_EQ("/", folderOfPath("/my.fxb"));
  EXPECT_EQ("C:\\banks", folderOfPath("C:\\banks\\my.fxb"));
  EXPECT_EQ("my.fxb", fileNameOfPath("/home/u\\banks/my.fxb"));
  EXPECT_EQ("my.fxb", fileNameOfPath("my.fxb"));
}

TEST(InstallPath, TheFolderBesideAnInstalledBinary) {
  struct Case {
    const char* binary;
    const char* content;  // "" for none
  };
  // A binary in bin, or in lib/vst, maps to share/morvo beside that folder: "/usr/local/bin" gives
  // "/usr/local/share/morvo". Any other layout, a relative path or an empty one gives nothing.
  const Case cases[] = {
      {"/usr/local/bin/morvo_standalone", "/usr/local/share/morvo"},
      {"/opt/m/lib/vst/morvo.so", "/opt/m/share/morvo"},
      {"/bin/morvo_standalone", "/share/morvo"},
      {"/home/u/.vst/morvo.so", ""},  // the install script's plug-in folder
      {"/opt/m/vst/morvo.so", ""},    // a vst folder not in lib
      {"/home/u/build/standalone/morvo_standalone", ""},
      {"bin/morvo_standalone", ""},  // relative: beside nothing known
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.content, contentBesideBinary(c.binary).value_or("")) << c.binary;
}

TEST(InstallPath, FactoryContentIsTheSkinPresetsAndWaves) {
  const auto folder = test::makeTempDir("factory");
  const char* const files[] = {"skin/skin.ini", "skin/skin.dat", "presets/default.fxp", "presets/Factory.fxb",
                               "waves/Basic.vfs"};
  // Rebuilds the folder with all five factory files except the skipped one. Since any missing file
  // makes the check fail, all five are required.
  const auto install = [&](const char* skipped) {
    std::filesystem::remove_all(folder);
    for (const char* file : files) {
      if (skipped && std::string(file) == skipped) continue;
      std::filesystem::create_directories((folder / file).parent_path());
      test::writeFile(folder / file, std::string());
    }
  };
  install(nullptr);
  EXPECT_TRUE(holdsFactoryContent(folder.string()));
  // A trailing separator on the folder is accepted.
  EXPECT_TRUE(holdsFactoryContent(folder.string() + "/"));
  for (const char* skipped : files) {
    install(skipped);
    EXPECT_FALSE(holdsFactoryContent(folder.string())) << "without " << skipped;
  }
  // A folder named like an archive is no archive.
  install("waves/Basic.vfs");
  // With Basic.vfs absent, a directory whose name ends in .vfs does not count.
  std::filesystem::create_directories(folder / "waves" / "Folder.vfs");
  EXPECT_FALSE(holdsFactoryContent(folder.string()));
  EXPECT_FALSE(holdsFactoryContent(""));
  EXPECT_FALSE(holdsFactoryContent((folder / "missing").string()));
}

TEST(InstallPath, TheInstallScriptsFolderIsFoundUnderTheUsersData) {
  const std::string savedData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const auto root = test::makeTempDir("users-data");
  const auto install = [](const std::filesystem::path& folder) {
    for (const char* file : {"skin/skin.ini", "skin/skin.dat", "presets/default.fxp", "presets/Factory.fxb",
                             "waves/Basic.vfs"}) {
      std::filesystem::create_directories((folder / file).parent_path());
      test::writeFile(folder / file, std::string());
    }
  };
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  EXPECT_FALSE(findInstalledContent().has_value());
  ASSERT_FALSE(installFolderCandidates().empty());
  // The first candidate is $XDG_DATA_HOME/morvo.
  EXPECT_EQ((root / "data" / "morvo").string(), installFolderCandidates()[0]);
  install(root / "data" / "morvo");
  EXPECT_EQ((root / "data" / "morvo").string(), findInstalledContent().value_or(""));
  // Without XDG_DATA_HOME (or with one that is not a full path), under the home folder.
  install(root / "home" / ".local" / "share" / "morvo");
  // An empty or relative XDG_DATA_HOME falls back to $HOME/.local/share/morvo.
  for (const char* data : {"", "relative/data"}) {
    setenv("XDG_DATA_HOME", data, 1);
    EXPECT_EQ((root / "home" / ".local" / "share" / "morvo").string(), findInstalledContent().value_or(""))
        << data;
  }
  setenv("XDG_DATA_HOME", savedData.c_str(), 1);
  setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace morvo
