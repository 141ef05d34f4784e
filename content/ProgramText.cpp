/*
 * Parses a line-based text of factory programs into patches. A "program NAME" line starts a new
 * patch reset to a base state, a "category" line labels it, and each KEY = VALUE line goes through
 * applySetting. applySetting sends normalized parameters to the patch directly and block keys to
 * applyBlock, which picks a text grammar by the block's dynamic type. Envelope and curve text is
 * parsed into a Shape, written in the curve's stored byte form and loaded back through the block's
 * own loader. When a program ends, effect parameters the text did not name take the defaults of
 * the chosen effect type, and the first error stops parsing with a line-numbered message.
 */
#include "content/ProgramText.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "engine/effects/Effect.h"
#include "engine/voice/Filter.h"
#include "patch/BlockTable.h"
#include "patch/ChunkStream.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/AmSourcesBlock.h"
#include "patch/blocks/Envelope.h"
#include "patch/blocks/FixedPitchBlock.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "platform/os/CLocale.h"

namespace morvo::content {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so a trailing "\r" from CRLF text never
// reaches names or values; all-blank input gives "".
std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Stream extraction splits on any run of whitespace, so no empty words appear.
std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A whole-word number in the C locale.
bool number(const std::string& text, double& value) {
  // Needed because strtod on "" consumes nothing, leaves end on the terminator and would pass as
  // 0.
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // The whole word must be consumed, so "0.5x" fails, and infinities and NaN are rejected.
  return end && *end == '\0' && std::isfinite(value);
}

bool integer(const std::string& text, int& value) {
  double d = 0;
  // Only whole values within plus or minus 1e6 pass, which keeps the cast in int range: "3.0"
  // gives 3 and "2.5" fails.
  if (!number(text, d) || d != std::floor(d) || std::fabs(d) > 1e6) return false;
  value = static_cast<int>(d);
  return true;
}

// One segment: how long it lasts and the level it reaches at its end.
struct Point {
  float duration;
  float level;
};

// Defaults stand when the text gives no option; preset -1 means the points are used instead of a
// preset.
struct Shape {
  float start = 0.0f;
  std::vector<Point> points;
  int loopStart = 0;
  int loopLength = 0;
  float level = 1.0f;
  float curve = 0.5f;
  float velocity = 0.25f;
  int enabled = 0;
  int sync = 0;
  int preset = -1;
};

// Reads the options after a shape; false on an unknown word.
bool readOptions(const std::vector<std::string>& w, size_t i, Shape& s, bool envelope, std::string& error) {
  // Each branch checks that its value words exist and are valid before advancing. Envelope-only
  // options (loop, level, velocity, sync) on a curve, "enabled" on an envelope, or a known option
  // with a missing or bad value all land in the error branch. For example, "loop 1 2" sets
  // loopStart 1, loopLength 2 and advances i by 3.
  while (i < w.size()) {
    double v = 0;
    int a = 0, b = 0;
    if (envelope && w[i] == "loop" && i + 2 < w.size() && integer(w[i + 1], a) && integer(w[i + 2], b)) {
      s.loopStart = a;
      s.loopLength = b;
      i += 3;
    } else if (envelope && w[i] == "level" && i + 1 < w.size() && number(w[i + 1], v)) {
      s.level = static_cast<float>(v);
      i += 2;
    } else if (envelope && w[i] == "velocity" && i + 1 < w.size() && number(w[i + 1], v) && v >= 0 &&
               v <= 1) {
      s.velocity = static_cast<float>(v);
      i += 2;
    } else if (envelope && w[i] == "sync") {
      s.sync = 1;
      i += 1;
    } else if (w[i] == "curve" && i + 1 < w.size() && number(w[i + 1], v) && v >= 0 && v <= 1) {
      s.curve = static_cast<float>(v);
      i += 2;
    } else if (!envelope && w[i] == "enabled") {
      s.enabled = 1;
      i += 1;
    } else {
      error = "unexpected \"" + w[i] + "\"";
      return false;
    }
  }
  return true;
}

bool level(const std::string& text, float& out) {
  double v = 0;
  if (!number(text, v) || v < 0 || v > 1) return false;
  out = static_cast<float>(v);
  return true;
}

bool parseShape(const std::string& value, bool envelope, Shape& s, std::string& error) {
  const std::vector<std::string> w = words(value);
  if (w.empty()) {
    error = "missing shape";
    return false;
  }
  size_t i = 1;
  const std::string& kind = w[0];
  // need(n) checks that n words exist from index i onward; every caller runs it while i is still
  // 1.
  const auto need = [&](size_t n) {
    if (w.size() >= i + n) return true;
    error = "too few values for \"" + kind + "\"";
    return false;
  };
  double v[4] = {};
  if (kind == "preset") {
    int n = 0;
    // A preset builds no points; options are still read from the third word.
    if (!need(1) || !integer(w[1], n) || n < 0 || n > 3) {
      error = "preset needs 0..3";
      return false;
    }
    s.preset = n;
    i = 2;
  } else if (envelope && kind == "adsr") {
    if (!need(4)) return false;
    for (int k = 0; k < 4; ++k)
      if (!number(w[1 + k], v[k]) || v[k] < 0) {
        error = "bad adsr value";
        return false;
      }
    if (v[2] > 1) {
      error = "sustain above 1";
      return false;
    }
    const float sustain = static_cast<float>(v[2]);
    // Attack rises to 1, decay falls to sustain, a hold of duration 1 stays at sustain, and
    // release falls to 0; the loop covers only the hold. For example, "adsr 0.01 0.2 0.7 0.5"
    // gives (0.01,1), (0.2,0.7), (1,0.7), (0.5,0) with loop 2,1.
    s.points = {{static_cast<float>(v[0]), 1.0f},
                {static_cast<float>(v[1]), sustain},
                {1.0f, sustain},
                {static_cast<float>(v[3]), 0.0f}};
    s.loopStart = 2;
    s.loopLength = 1;
    i = 5;
  } else if (envelope && kind == "ad") {
    if (!need(2)) return false;
    for (int k = 0; k < 2; ++k)
      if (!number(w[1 + k], v[k]) || v[k] < 0) {
        error = "bad ad value";
        return false;
      }
    s.points = {{static_cast<float>(v[0]), 1.0f}, {static_cast<float>(v[1]), 0.0f}};
    i = 3;
  } else if (envelope && kind == "env") {
    if (!need(2) || !level(w[1], s.start)) {
      error = "env needs a start level and points";
      return false;
    }
    // Point words are "duration:level" and are read while they contain a colon; the first word
    // without one begins the options, as in "env 0 0.1:1 0.5:0 curve 0.3".
    for (i = 2; i < w.size() && w[i].find(':') != std::string::npos; ++i) {
      const size_t colon = w[i].find(':');
      double d = 0;
      Point p{};
      if (!number(w[i].substr(0, colon), d) || d < 0 || !level(w[i].substr(colon + 1), p.level)) {
        error = "bad point \"" + w[i] + "\"";
        return false;
      }
      p.duration = static_cast<float>(d);
      s.points.push_back(p);
    }
    if (s.points.empty()) {
      error = "env needs points";
      return false;
    }
  } else if (!envelope && (kind == "levels" || kind == "ramp" || kind == "flat")) {
    // Curve levels are spread evenly over a total duration of 1. "levels" reads words until the
    // first one that is not a 0..1 level, and that word starts the options.
    std::vector<float> levels;
    if (kind == "ramp") {
      levels = {0.0f, 1.0f};
    } else if (kind == "flat") {
      float l = 0;
      if (!need(1) || !level(w[1], l)) {
        error = "flat needs a level 0..1";
        return false;
      }
      levels = {l, l};
      i = 2;
    } else {
      for (; i < w.size(); ++i) {
        float l = 0;
        if (!level(w[i], l)) break;
        levels.push_back(l);
      }
      if (levels.size() < 2) {
        error = "levels needs at least two levels 0..1";
        return false;
      }
    }
    s.start = levels[0];
    // For example, "levels 0 0.5 1" gives start 0, d = 0.5 and points (0.5,0.5), (0.5,1).
    const float d = 1.0f / static_cast<float>(levels.size() - 1);
    for (size_t k = 1; k < levels.size(); ++k) s.points.push_back({d, levels[k]});
  } else {
    error = "unknown shape \"" + kind + "\"";
    return false;
  }
  return readOptions(w, i, s, envelope, error);
}

// Writes the shape in the curve's stored form and loads it, so the block's own loader checks
// and clamps what we made.
bool applyShape(BreakpointCurve& curve, Envelope* envelope, const Shape& s, std::string& error) {
  // On the preset path only the enabled flag and the envelope level are applied; curve, loop,
  // velocity and sync options are not used.
  if (s.preset >= 0) {
    curve.applyPresetShape(s.preset);
    curve.setEnabled(s.enabled);
    if (envelope) envelope->setLevel(s.level);
    return true;
  }
  const int count = static_cast<int>(s.points.size());
  if (count < 1 || count > curve.getCapacity()) {
    error = "too many points";
    return false;
  }
  // The loop must fit inside the segments: adsr has count 4 and loop 2,1, and 2 + 1 stays within
  // 4.
  if (envelope && (s.loopLength < 0 || s.loopStart < 0 || s.loopStart + s.loopLength > count)) {
    error = "loop outside the segments";
    return false;
  }
  // The written order (count, capacity, enabled, segments, then for envelopes loop, sync, tempo,
  // one velocity per segment and level) must match what load reads for kFormatVersion.
  std::vector<uint8_t> bytes(static_cast<size_t>(curve.getMaxSize(kFormatVersion)));
  ChunkWriter out(bytes.data(), bytes.size());
  putInt32(out, count);
  putInt32(out, curve.getCapacity());
  putInt32(out, s.enabled);
  float t = 0.0f;
  float previous = s.start;
  // Start times add up the earlier durations, and each segment starts at the previous end level,
  // so the segments join: from start 0, points (0.5,0.5),(0.5,1) give 0 to 0.5 at t 0 and 0.5 to 1
  // at t 0.5.
  for (const Point& p : s.points) {
    CurveSegment segment;
    segment.startTime = t;
    segment.duration = p.duration;
    segment.startLevel = previous;
    segment.endLevel = p.level;
    segment.setCurve(s.curve);
    segment.save(out);
    t += p.duration;
    previous = p.level;
  }
  if (envelope) {
    putInt32(out, s.loopStart);
    putInt32(out, s.loopLength);
    putInt32(out, s.sync);
    // The tempo is always written as a fixed 120.
    const float tempo = 120.0f;
    putFloats(out, &tempo, 1);
    for (int k = 0; k < count; ++k) putFloats(out, &s.velocity, 1);
    putFloats(out, &s.level, 1);
  }
  // The writer fails if the layout overruns the buffer sized by getMaxSize.
  if (out.failed()) {
    error = "shape too large";
    return false;
  }
  // Only the written bytes are read, and any leftover bytes count as failure, so a layout mismatch
  // with the loader is reported.
  ChunkReader in(bytes.data(), out.offset());
  curve.load(in, kFormatVersion);
  if (in.failed() || in.remaining() != 0) {
    error = "shape did not load";
    return false;
  }
  return true;
}

// Names are matched first, then an integer that is an id in the table; the table ends at id -1.
// "3" passes only if some entry has id 3.
template <class Info>
bool typeByName(const Info* table, const std::string& value, int32_t& id) {
  for (int k = 0; table[k].id != -1; ++k)
    if (value == table[k].name) {
      id = table[k].id;
      return true;
    }
  int n = 0;
  if (!integer(value, n)) return false;
  for (int k = 0; table[k].id != -1; ++k)
    if (table[k].id == n) {
      id = n;
      return true;
    }
  return false;
}

bool applyBlock(Patch& patch, BlockId id, const std::string& value, std::string& error) {
  PatchBlock* block = patch.getBlock(id);
  // Envelope is tested before BreakpointCurve because an Envelope binds to BreakpointCurve& below;
  // reversing the order would parse envelopes without their envelope options.
  if (auto* envelope = dynamic_cast<Envelope*>(block)) {
    Shape s;
    return parseShape(value, true, s, error) && applyShape(*envelope, envelope, s, error);
  }
  if (auto* curve = dynamic_cast<BreakpointCurve*>(block)) {
    Shape s;
    return parseShape(value, false, s, error) && applyShape(*curve, nullptr, s, error);
  }
  if (auto* mode = dynamic_cast<FilterModeBlock*>(block)) {
    int32_t id = 0;
    if (!typeByName(filterTypeTable, value, id)) {
      error = "unknown filter type \"" + value + "\"";
      return false;
    }
    mode->setValue(id);
    return true;
  }
  if (auto* effect = dynamic_cast<EffectTypeBlock*>(block)) {
    int32_t id = 0;
    if (!typeByName(effectTypeTable, value, id)) {
      error = "unknown effect type \"" + value + "\"";
      return false;
    }
    effect->setValue(id);
    return true;
  }
  if (auto* plain = dynamic_cast<IntBlock*>(block)) {
    int n = 0;
    if (!integer(value, n)) {
      error = "not an integer";
      return false;
    }
    plain->setValue(n);
    return true;
  }
  if (auto* am = dynamic_cast<AmSourcesBlock*>(block)) {
    const std::vector<std::string> w = words(value);
    // The old sources are cleared before the new ones are added, so the text replaces the set; a
    // bad word fails after that clearing.
    if (w.empty() || w.size() > AmSourcesBlock::kNumPlaces) {
      error = "AM sources: one to three of 0..7";
      return false;
    }
    for (int place = 0; place < AmSourcesBlock::kNumPlaces; ++place)
      if (am->getSource(place) >= 0) am->removeSource(am->getSource(place));
    for (const std::string& word : w) {
      int n = 0;
      if (!integer(word, n) || n < 0 || n > AmSourcesBlock::kMaxSource) {
        error = "AM source outside 0..7";
        return false;
      }
      am->addSource(n);
    }
    return true;
  }
  if (auto* fixed = dynamic_cast<FixedPitchBlock*>(block)) {
    // Each word is "oscillator:Hz" with oscillator 1..6 stored at index 0..5, so "2:440" enables
    // index 1 at 440 Hz. Oscillators not named stay unchanged, and an empty value succeeds without
    // changes.
    for (const std::string& word : words(value)) {
      const size_t colon = word.find(':');
      int osc = 0;
      double hz = 0;
      if (colon == std::string::npos || !integer(word.substr(0, colon), osc) || osc < 1 || osc > 6 ||
          !number(word.substr(colon + 1), hz) || hz <= 0) {
        error = "fixed pitch: oscillator:Hz";
        return false;
      }
      fixed->setEnabled(osc - 1, 1);
      fixed->setFrequency(osc - 1, static_cast<float>(hz));
    }
    return true;
  }
  if (auto* text = dynamic_cast<StringBlock*>(block)) {
    if (static_cast<int>(value.size()) > text->getCapacity()) {
      error = "text longer than the block holds";
      return false;
    }
    text->setString(value.c_str());
    // A ShapeIdBlock is also re-enabled once its string is set.
    if (auto* shape = dynamic_cast<ShapeIdBlock*>(block)) shape->setDisabled(false);
    return true;
  }
  error = "this block has no text form here";
  return false;
}

// The parameters of each effect slot the text named, so the rest can take the type's defaults.
struct NamedEffectParameters {
  // One flag per parameter of each of the two effect slots.
  bool named[2][kEffectParameterCount] = {};

  void note(const std::string& key) {
    // Keys that are not effect parameters give a negative slot and are ignored, so calling this
    // for every key is harmless.
    const EffectParameter fx = effectParameterOf(findParameterByShortName(key.c_str()));
    if (fx.slot >= 0) named[fx.slot][fx.index] = true;
  }
};

// A parameter the text leaves out would otherwise stay at the patch's 0, which for most
// types is an extreme (full negative feedback, zero length, no movement).
void fillEffectDefaults(Patch& patch, const NamedEffectParameters& named) {
  for (int slot = 0; slot < 2; ++slot) {
    // A type of 0 is skipped. The effect is created only to read its default parameter values, and
    // each slot's parameters follow FX1-Param1 in blocks of kEffectParameterCount.
    const auto* type = dynamic_cast<const EffectTypeBlock*>(patch.getBlock(block("FX1_TYPE") + slot));
    if (type == nullptr || type->value() == 0) continue;
    const std::unique_ptr<Effect> effect = createEffect(type->value(), 44100.0f);
    if (!effect) continue;
    const ParamId first = param("FX1-Param1") + kEffectParameterCount * slot;
    for (int i = 0; i < kEffectParameterCount; ++i)
      if (!named.named[slot][i]) patch.setParameter(first + i, effect->parameter(i));
  }
}

}  // namespace

// Starts from a default Patch, then sets every oscillator's OSC1_KPITCH-based block to a 0-to-1
// ramp; errors there are discarded.
void resetToBase(Patch& patch) {
  Patch fresh;
  patch.assign(fresh);
  std::string unused;
  for (int i = 0; i < kOscillatorCount; ++i) applyBlock(patch, block("OSC1_KPITCH") + i, "ramp", unused);
}

bool applySetting(Patch& patch, const std::string& key, const std::string& value, std::string& error) {
  // Parameter names are tried before block keys, so a key naming both is treated as a parameter
  // whose value must be 0..1.
  const ParamId parameter = findParameterByShortName(key.c_str());
  if (parameter.valid()) {
    double v = 0;
    if (!number(value, v) || v < 0 || v > 1) {
      error = key + ": a value 0..1";
      return false;
    }
    patch.setParameter(parameter, static_cast<float>(v));
    return true;
  }
  const BlockId id = findBlockByKey(key.c_str());
  if (!id.valid()) {
    error = "no parameter or block named \"" + key + "\"";
    return false;
  }
  if (!applyBlock(patch, id, value, error)) {
    error = key + ": " + error;
    return false;
  }
  return true;
}

bool parsePrograms(const std::string& text, std::vector<FactoryProgram>& programs, std::string& error) {
  std::istringstream in(text);
  std::string raw;
  int lineNumber = 0;
  FactoryProgram* current = nullptr;
  NamedEffectParameters named;
  // Fills effect defaults for the program being closed and clears the flags; it runs before each
  // new program and once at the end.
  const auto finish = [&]() {
    if (current) fillEffectDefaults(*current->patch, named);
    named = {};
  };
  const auto fail = [&](const std::string& message) {
    char prefix[32];
    cformat(prefix, sizeof prefix, "line %d: ", lineNumber);
    error = prefix + message;
    return false;
  };
  while (std::getline(in, raw)) {
    ++lineNumber;
    const std::string line = trim(raw);
    // Comments start with '#' after trimming; blank lines are skipped.
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      const size_t space = line.find_first_of(" \t");
      const std::string word = line.substr(0, space);
      const std::string rest = space == std::string::npos ? "" : trim(line.substr(space));
      if (word == "program") {
        if (rest.empty() || rest.size() > static_cast<size_t>(Patch::kMaxNameLength))
          return fail("a program name of 1 to 24 characters");
        // finish must run before push_back, because push_back may reallocate and invalidate
        // current.
        finish();
        programs.push_back({"", std::make_unique<Patch>()});
        current = &programs.back();
        resetToBase(*current->patch);
        current->patch->setName(rest.c_str());
      } else if (word == "category") {
        if (!current) return fail("category before program");
        if (rest.empty()) return fail("empty category");
        current->category = rest;
      } else {
        return fail("expected \"program\", \"category\" or KEY = VALUE");
      }
      continue;
    }
    if (!current) return fail("setting before program");
    std::string message;
    const std::string key = trim(line.substr(0, equals));
    if (!applySetting(*current->patch, key, trim(line.substr(equals + 1)), message)) return fail(message);
    // Marked only after the setting succeeds.
    named.note(key);
  }
  // The last program has no following "program" line, so it is finished here.
  finish();
  return true;
}

}  // namespace morvo::content
