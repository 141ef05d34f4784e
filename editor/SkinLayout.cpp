/*
 * Splits a layout text into lines and each line into up to three tokens, and turns each accepted
 * line into one call on a SkinLayoutSink. parseSkinLayout cuts the bytes into pieces and calls
 * nextSkinToken for three things: the class, the instance with its tag list, and an optional
 * keyword with its list. It resolves the tag with parseSkinTag, which tries scanSkinNumber first.
 * For "params" it turns the keyword's list into blocks. Only the line count carries over between
 * lines, and container nesting is left to the sink.
 */
#include "editor/SkinLayout.h"

#include <climits>

#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "platform/gui/DebugLog.h"

namespace morvo {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
// A NUL ends the text as it would end a C string.
bool endsLine(std::string_view line, std::size_t i) {
  // Positions past the view's size also count as a line end, so every scan loop below stops at the
  // end of the text without its own bounds check.
  return i >= line.size() || line[i] == '\0' || line[i] == '\r' || line[i] == '\n';
}

}  // namespace

// For "Knob Cutoff(12) params(3, FOO)" from cursor 0, successive calls give "Knob", then "Cutoff"
// with ["12"], then "params" with ["3", "FOO"], then kNone. A word without a list leaves the
// cursor one past the blank that ended it; after a list the cursor stands just past ')'.
SkinToken nextSkinToken(int lineNumber, std::string_view line, std::size_t& cursor, std::string& word,
                        std::vector<std::string>* items) {
  // Cleared first so that kNone, or a word with no list, leaves an empty list rather than the
  // elements of an earlier call.
  if (items) items->clear();
  std::size_t i = cursor;
  while (!endsLine(line, i) && isBlank(line[i])) ++i;
  if (endsLine(line, i)) {
    cursor = i;
    return SkinToken::kNone;
  }
  const std::size_t start = i;
  while (!endsLine(line, i) && !isBlank(line[i]) && line[i] != '(') ++i;
  word.assign(line.substr(start, i - start));
  if (endsLine(line, i) || line[i] != '(') {
    cursor = endsLine(line, i) ? i : i + 1;
    return SkinToken::kWord;
  }
  ++i;  // past '('
  if (!items) {
    while (!endsLine(line, i) && line[i] != ')') ++i;
    cursor = endsLine(line, i) ? i : i + 1;
    return SkinToken::kWord;
  }
  auto fail = [&] {
    debugLog("parse error at line %d\n", lineNumber);
    cursor = i;
    items->clear();
    return SkinToken::kError;
  };
  for (;;) {
    const std::size_t elementStart = i;
    while (!endsLine(line, i) && line[i] != ',' && line[i] != ')') ++i;
    if (endsLine(line, i)) return fail();
    // Elements past the limit are still scanned so that ')' is found; they are only not stored.
    if (items->size() < std::size_t(kMaxSkinListElements))
      items->emplace_back(line.substr(elementStart, i - elementStart));
    if (line[i] == ')') {
      cursor = i + 1;
      return SkinToken::kWord;
    }
    ++i;  // past ','
    while (!endsLine(line, i) && isBlank(line[i])) ++i;
    if (endsLine(line, i)) return fail();
  }
}

bool scanSkinNumber(std::string_view text, int& value) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    // Once v reaches LLONG_MAX / 100, further digits are read but not added. Such a value is
    // already far beyond INT_MAX, so the clamp below gives INT_MAX, or INT_MIN when negative.
    if (v < LLONG_MAX / 100) v = v * 10 + (text[i] - '0');
  }
  if (!any) return false;
  if (negative) v = -v;
  // E.g. "  -42x" gives -42 and true; "x" or a lone "-" gives false and leaves value untouched.
  value = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v));
  return true;
}

int32_t parseSkinTag(std::string_view element) {
  int number = 0;
  // Numbers win: an element such as "3abc" is the tag 3 and is never looked up as a name.
  if (scanSkinNumber(element, number)) return number;
  // Copied to get a NUL-terminated name for the two look-ups.
  const std::string name(element);
  if (const ParamId parameter = findParameterByShortName(name.c_str()); parameter.valid())
    return parameter.tag();
  if (const BlockId block = findBlockByKey(name.c_str()); block.valid()) return block.tag();
  return -1;
}

namespace {

// The blocks of a "params" list: numbers and block keys, up to the end mark.
std::vector<BlockId> paramsBlocks(const std::vector<std::string>& elements) {
  std::vector<BlockId> blocks;
  for (const std::string& e : elements) {
    int number = -1;
    // An element that reads as kParamsEnd ends the list, so any elements after it are ignored even
    // when they name blocks.
    if (scanSkinNumber(e, number) && number == kParamsEnd) break;
    // A number beyond the blocks names none and is left out.
    const BlockId block = scanSkinNumber(e, number) ? BlockId::fromNumber(number) : findBlockByKey(e.c_str());
    if (!block.valid()) continue;
    if (blocks.size() < std::size_t(kMaxParamsBlocks)) blocks.push_back(block);
  }
  return blocks;
}

}  // namespace

bool parseSkinLayout(std::string_view bytes, SkinLayoutSink& sink) {
  std::size_t pos = 0;
  int lineNumber = 0;
  std::string className, instance, keyword;
  std::vector<std::string> tagList, list;
  while (pos < bytes.size()) {
    // The pieces a 512-byte line buffer reads: up to and including a line feed, at most 511.
    std::size_t end = pos;
    while (end < bytes.size() && end - pos < kMaxSkinLine && bytes[end] != '\n') ++end;
    // A long line is cut. With 600 characters before its line feed, the first piece holds 511
    // characters without the feed and the second holds the other 89 plus the feed. Each piece
    // counts as a line of its own.
    if (end < bytes.size() && end - pos < kMaxSkinLine) ++end;  // the line feed
    const std::string_view line = bytes.substr(pos, end - pos);
    pos = end;
    ++lineNumber;
    // A piece always holds at least one character, so line[0] is in range. A blank line yields
    // kNone below and ends the layout.
    if (line[0] == ';') continue;
    std::size_t cursor = 0;
    if (nextSkinToken(lineNumber, line, cursor, className, nullptr) != SkinToken::kWord) return false;
    if (className[0] == '}') {
      sink.endContainer(lineNumber);
      continue;
    }
    if (nextSkinToken(lineNumber, line, cursor, instance, &tagList) != SkinToken::kWord) return false;
    // A tag list of other than one element, including no list at all, ends the layout.
    if (tagList.size() != 1) return false;
    const int32_t tag = parseSkinTag(tagList[0]);
    // An unresolvable tag skips only this line, and nothing reaches the sink.
    if (tag == -1) continue;
    switch (nextSkinToken(lineNumber, line, cursor, keyword, &list)) {
      case SkinToken::kError: return false;
      // No third token means a plain item with no blocks.
      case SkinToken::kNone: sink.item(lineNumber, className, instance, tag, false, {}); break;
      case SkinToken::kWord:
        if (keyword[0] == '{')
          sink.container(lineNumber, className, instance, tag);
        else if (keyword == "params")
          sink.item(lineNumber, className, instance, tag, true, paramsBlocks(list));
        else
          debugLog("%d: bad keyword %s\n", lineNumber, keyword.c_str());
        break;
    }
  }
  return true;
}

}  // namespace morvo
