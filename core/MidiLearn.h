#pragma once
// The MIDI learn: which MIDI controller moves which parameter. Each parameter's controller
// byte (in the parameter table, 255 for none) and the controller-to-parameter map are the
// process's, shared by every instance: learning on one instance binds for all of them. Each
// controller names at most one parameter. The bindings are stored as the settings value
// "midicfg": the controller bytes of parameters 0 to 207 as two upper-case hexadecimal digits
// each, 416 characters.
//
// Threads: any thread, the audio thread included (the controller dispatch reads the map and
// completes a learn); the bytes are read and written atomically, without a lock. save and
// load use the settings store: off the audio thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "patch/Ids.h"

namespace morvo {

class RegistryConfig;

class MidiLearn {
 public:
  explicit MidiLearn(RegistryConfig& registry);

  // Arms the parameter: the next controller that no handler of its own takes binds to it. No
  // parameter disarms.
  void arm(ParamId parameter) { target_ = parameter.index(); }
  // The armed parameter, disarming (no parameter when none was armed).
  ParamId takeTarget() { return ParamId::fromIndex(target_.exchange(-1)); }

  // Binds the controller (0..127) to the parameter, which it leaves together with any other
  // parameter bound to it; 255 clears the parameter's binding.
  void assign(ParamId parameter, int32_t controller);
  // "???" while armed, the controller as "%02d", "---" for none.
  void format(ParamId parameter, char* text, std::size_t size) const;
  // The parameter bound to a controller 0..127, or no parameter.
  static ParamId controllerParameter(int32_t controller);

  // The bindings to and from "midicfg". Reading starts from an empty map: a value shorter than
  // 416 characters (or none) leaves the parameters it does not cover on the table's own
  // controllers; bytes 128..254 read as none; with two parameters on one controller the later
  // one is in the map.
  void save();
  void load();
  static std::string storedForm();
  static void loadStoredForm(const std::optional<std::string>& text);

 private:
  RegistryConfig& registry_;
  // The armed parameter's index, -1 for none: armed on the editor's thread, taken by the
  // audio thread's controller dispatch.
  std::atomic<int32_t> target_{-1};
};

}  // namespace morvo
