/*
 * Turns a built Skin into the skin.ini and skin.dat texts and writes them with every bitmap and
 * font as BMP files. checkSkin builds the same two texts, so its line checks see exactly what
 * writeSkin writes. Both texts list pages and views in the skin's order. In skin.ini each view is
 * a section whose look comes first as an "@" key. In skin.dat each view is a class, name and tag
 * line inside its page's block.
 */
#include "content/skin/SkinWriter.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "content/skin/BmpFile.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"

namespace morvo::skin {

namespace {

// The longest line the editor's readers take in one piece (a 512-byte buffer, line end
// included).
constexpr size_t kMaxLine = 511;

// Parameters that do nothing in the engine: a control for them would only confuse.
bool isUnusedParameter(ParamId p) { return std::string(parameterInfo(p).shortName).rfind("Unused", 0) == 0; }

// Blocks no user edits: the unused integer and the preset's category, which the library keeps.
bool isUserEdited(BlockId block) {
  const std::string key = blockEntry(block).key;
  return key != "ENVELOPES_MASTER" && key != "PRESET_CATEGORY";
}

// The tag a skin.dat tag text gives, or -1 as the editor would read it.
int resolveTag(const std::string& text) {
  // Text starting with a digit or '-' is read as a number (atoi, so "12x" gives 12). Anything else
  // is tried as a parameter short name, then as a block key. -1 means it matched neither.
  if (!text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-'))
    return std::atoi(text.c_str());
  if (const ParamId p = findParameterByShortName(text.c_str()); p.valid()) return p.tag();
  const BlockId b = findBlockByKey(text.c_str());
  return b.valid() ? b.tag() : -1;
}

// Accepts only non-empty names made of letters and digits, so spaces, '_' and '-' all fail.
bool validName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Writes "name: k=v, k=v". When the next item would push the line past kMaxLine (the 3 covers ", "
// and the newline), the line is ended and a new one starts "name: @=name". The first item of a
// line is never split, so one oversized item still makes a long line, which checkSkin reports.
void writeSection(std::string& out, const std::string& name, const Keys& keys) {
  std::string line = name + ":";
  bool empty = true;
  for (const auto& [k, v] : keys) {
    const std::string item = k + "=" + v;
    if (!empty && line.size() + item.size() + 3 > kMaxLine) {
      // Go on in a line that first copies what the section holds so far.
      out += line + "\n";
      line = name + ": @=" + name;
    }
    line += (empty ? " " : ", ") + item;
    empty = false;
  }
  out += line + "\n";
}

}  // namespace

void renderBackgrounds(Skin& skin) {
  for (Page& page : skin.pages) {
    const Page* p = &page;
    // Each Art runs between save and restore, so a transform, clip or colour it sets does not
    // reach the next one.
    skin.bitmap(page.background(), [p] {
      Surface s = makeSurface(p->rect.w, p->rect.h, palette::page);
      Context cr = makeContext(s.get());
      for (const Art& a : p->art) {
        cairo_save(cr.get());
        a(cr.get());
        cairo_restore(cr.get());
      }
      return s;
    });
  }
}

std::vector<std::string> checkSkin(const Skin& skin) {
  std::vector<std::string> problems;
  std::set<std::string> sections;
  // One set gathers look sections, page names and view names, so a name repeated anywhere among
  // them is reported.
  for (const Section& s : skin.sections) sections.insert(s.name);
  std::set<ParamId> parameters;
  std::set<BlockId> blocks;
  for (const Page& page : skin.pages) {
    if (!sections.insert(page.name).second) problems.push_back("section " + page.name + " twice");
    for (size_t i = 0; i < page.views.size(); ++i) {
      const View& v = page.views[i];
      const std::string where = page.name + "/" + v.name;
      if (!validName(v.name)) problems.push_back(where + ": instance name does not parse");
      if (!sections.insert(v.name).second) problems.push_back(where + ": instance name used twice");
      if (!v.look.empty() && !skin.hasSection(v.look)) problems.push_back(where + ": no look " + v.look);
      const int tag = resolveTag(v.tag);
      if (tag < 0) problems.push_back(where + ": tag " + v.tag + " names nothing");
      // One tag may count as both a parameter and a block. Whichever it names is marked as having
      // a view.
      if (const ParamId p = ParamId::fromTag(tag); p.valid()) parameters.insert(p);
      if (const BlockId b = BlockId::fromTag(tag); b.valid()) blocks.insert(b);
      // skinDatText puts the tag inside "( )" on a line that also uses commas, so these characters
      // or a trailing space in the tag text are reported.
      if (v.tag.find_first_of("(),") != std::string::npos || v.tag.back() == ' ')
        problems.push_back(where + ": tag text does not parse");
      for (const std::string& b : v.params) {
        const BlockId n = findBlockByKey(b.c_str());
        if (!n.valid())
          problems.push_back(where + ": params names no block " + b);
        else
          blocks.insert(n);
      }
      const Rect& r = v.rect;
      if (r.x < 0 || r.y < 0 || r.right() > page.rect.w || r.bottom() > page.rect.h)
        problems.push_back(where + ": leaves its page");
      // Each view is compared only with earlier ones, so an overlapping pair is reported once,
      // under the later view.
      for (size_t j = 0; j < i; ++j) {
        if (r.overlaps(page.views[j].rect)) problems.push_back(where + ": overlaps " + page.views[j].name);
      }
    }
  }
  for (ParamId p : allParameters()) {
    if (!parameters.count(p) && !isUnusedParameter(p)) {
      // The two effect sync parameters are set through their command buttons, which follow them.
      const std::string name = parameterInfo(p).shortName;
      if (name != "FX1-TempoSync" && name != "FX2-TempoSync")
        problems.push_back("no view for parameter " + name);
    }
  }
  for (BlockId b : allBlocks()) {
    if (!blocks.count(b) && isUserEdited(b))
      problems.push_back(std::string("no view for block ") + blockEntry(b).key);
  }
  // len includes the newline, so a length of 1 is an empty line. A last line without a newline is
  // measured to the end of the text.
  for (const std::string& line : {skinIniText(skin), skinDatText(skin)}) {
    size_t start = 0;
    while (start < line.size()) {
      const size_t end = line.find('\n', start);
      const size_t len = (end == std::string::npos ? line.size() : end + 1) - start;
      if (len > kMaxLine) problems.push_back("line too long: " + line.substr(start, 40));
      if (len == 1) problems.push_back("blank line");
      start += len;
    }
  }
  return problems;
}

std::string skinIniText(const Skin& skin) {
  std::string out =
      "; The default skin, written by the skin generator: edit the generator's page table, not this.\n";
  for (const Section& s : skin.sections) writeSection(out, s.name, s.keys);
  for (const Page& page : skin.pages) {
    out += "; " + page.name + "\n";
    // A popup is written at x and y 0, whatever its rectangle says.
    writeSection(out, page.name,
                 {{"background", page.background()},
                  {"width", std::to_string(page.rect.w)},
                  {"height", std::to_string(page.rect.h)},
                  {"x", std::to_string(page.popup ? 0 : page.rect.x)},
                  {"y", std::to_string(page.popup ? 0 : page.rect.y)}});
    for (const View& v : page.views) {
      Keys keys;
      // The look goes first as "@", ahead of the view's own keys.
      if (!v.look.empty()) keys.push_back({"@", v.look});
      keys.insert(keys.end(), v.keys.begin(), v.keys.end());
      writeSection(out, v.name, keys);
    }
  }
  return out;
}

std::string skinDatText(const Skin& skin) {
  std::string out =
      "; The default skin's views, written by the skin generator. A blank line would end the file.\n";
  for (const Page& page : skin.pages) {
    // Each page becomes "ContainerPage name(0) {", one line per view in the form "Class name(tag)
    // params(a,b)", then "}".
    out += "ContainerPage " + page.name + "(0) {\n";
    for (const View& v : page.views) {
      out += v.klass + " " + v.name + "(" + v.tag + ")";
      if (!v.params.empty()) {
        out += " params(";
        for (size_t i = 0; i < v.params.size(); ++i) out += (i ? "," : "") + v.params[i];
        out += ")";
      }
      out += "\n";
    }
    out += "}\n";
  }
  return out;
}

void writeSkin(const Skin& skin, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  auto writeText = [&](const char* name, const std::string& text) {
    // Binary mode keeps the "\n" line ends as written. The stream state is checked only after all
    // the text is sent.
    std::ofstream f(folder / name, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) throw std::runtime_error(std::string("cannot write ") + name);
  };
  writeText("skin.ini", skinIniText(skin));
  writeText("skin.dat", skinDatText(skin));
  // Bitmaps and font pictures go out under their file names as 24-bit BMP. The first failure
  // throws, and files already written stay.
  for (const auto& [file, surface] : skin.bitmaps()) {
    if (!writeBmp24(folder / file, surface.get())) throw std::runtime_error("cannot write " + file);
  }
  for (const auto& [file, font] : skin.fonts()) {
    if (!writeBmp24(folder / file, font.surface.get())) throw std::runtime_error("cannot write " + file);
  }
}

}  // namespace morvo::skin
