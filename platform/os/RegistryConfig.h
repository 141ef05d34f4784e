#pragma once
// The settings store: typed values under one named key, shared by every instance of the
// plug-in and the standalone program of one user.
//
// A key "A\B\Name" is the text file ${XDG_CONFIG_HOME:-$HOME/.config}/morvo/Name.conf,
// one name=value a line (blanks around the name and the value are ignored when reading, so a
// file edited by hand reads as meant). Every read opens the file afresh, so a value written by another
// instance or process is seen at once; every write rewrites the file under an exclusive
// flock on a companion lock file and replaces it by rename, so readers never see half a file
// and concurrent writers never lose each other's values.
//
// Values are text: booleans "Yes"/"No", integers in decimal, floats with 6 significant
// digits, all independent of the process locale. A line break or backslash inside a value is
// escaped ("\n", "\r", "\\") so a value always stays on its line.
//
// Threads: any thread but the audio thread (file I/O). One object may be used by one thread
// at a time; separate objects on separate threads or processes share the file safely.
// Locks: none of the engine's; writes take the file lock for the length of the rewrite.
// A file of more than 1 MiB is not read: reads give defaults and writes leave it alone.
#include <optional>
#include <string>
#include <string_view>

namespace morvo {

// The synthesizer's own key and its class, used by both deliverables.
inline constexpr const char* kRegistryKey = "Software\\Tarnwick\\Morvo2";
inline constexpr const char* kRegistryClass = "Morvo Config";

class RegistryConfig {
 public:
  RegistryConfig() = default;

  // Opens (creating its folder when missing) the synthesizer's key. False when it cannot be
  // opened; the store then has no key: reads give defaults and writes are dropped, silently.
  bool openDefault();
  // Opens the given key. The class name has no meaning for a file and is ignored.
  bool open(std::string_view subKey, std::string_view className);
  void close();
  bool isOpen() const { return !file_.empty(); }

  // The file behind the open key (empty without a key).
  const std::string& filePath() const { return file_; }

  // The stored text, or none when the value is missing (or there is no key).
  std::optional<std::string> getString(std::string_view name) const;
  // True exactly for "Yes"; missing gives the default.
  bool getBool(std::string_view name, bool defaultValue) const;
  // The leading decimal number of the text (0 when there is none, clamped to the int range);
  // missing gives the default.
  int getInt(std::string_view name, int defaultValue) const;
  // The leading decimal number of the text; missing, a value of exactly 0 (also what a text
  // without a number reads as) and a value that is not finite give the default.
  float getFloat(std::string_view name, float defaultValue) const;

  // Stores the text; nullptr removes the value. Each write is false when the file could not be
  // written (no key, a folder or file that cannot be written, a file that cannot be read).
  bool setString(std::string_view name, const char* text);
  bool setString(std::string_view name, const std::string& text) { return setString(name, text.c_str()); }
  bool setBool(std::string_view name, bool value);
  bool setInt(std::string_view name, int value);
  // Written with 6 significant digits: 0 reads back as the reader's default.
  bool setFloat(std::string_view name, float value);

  // The settings folder: ${XDG_CONFIG_HOME:-$HOME/.config}/morvo (empty when neither is set).
  static std::string settingsFolder();

 private:
  bool write(std::string_view name, const std::string* value);

  std::string file_;
};

}  // namespace morvo
