#pragma once
// The skin's layout file "skin.dat": one view per line, read by a total parser that hands each
// line it accepts to a sink (the editor, which creates and binds the views).
//
// Grammar, one line each (blanks are spaces or tabs):
//   ; comment                                   (';' in the first column)
//   }                                           (back to the frame)
//   Class Instance(tag)                         (an item)
//   Class Instance(tag) {                       (a container; items go into it up to '}')
//   Class Instance(tag) params(block, block...) (an item bound to more data blocks)
// A tag is a decimal number, a parameter short name or a block key. A blank line, a missing
// instance, a tag list of other than one element or a broken list ends the layout.
//
// Threads: any (the parser touches no shared state). Locks: none.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "patch/Ids.h"

namespace morvo {

// Lines are read in pieces of at most this many characters (a longer line is several lines).
inline constexpr std::size_t kMaxSkinLine = 511;
// Fixed limits of one line: elements of a list, and blocks of a "params" list.
inline constexpr int kMaxSkinListElements = 96;
inline constexpr int kMaxParamsBlocks = 63;
// The block number that ends a "params" list: one past the last block.
inline constexpr int kParamsEnd = kNumBlocks;

enum class SkinToken { kNone, kWord, kError };

// The next token of `line` from `cursor`: the word up to a blank, a line end or '('. With
// `items` the token's parenthesised list is read into it (no list: empty; more than
// kMaxSkinListElements elements: the first ones); without, the list is skipped. Elements keep
// their trailing blanks. kNone when the line has no more tokens; kError for a list that a ','
// leaves open at the line end or that no ')' closes ("parse error at line %d\n" to the debug
// log).
SkinToken nextSkinToken(int lineNumber, std::string_view line, std::size_t& cursor, std::string& word,
                        std::vector<std::string>* items);

// "%d" as scanf reads it (leading blanks, sign, digits up to the first other character),
// saturated to the int range; false when no digit follows.
bool scanSkinNumber(std::string_view text, int& value);

// A tag element: a number, else a parameter short name (its index), else a block key (208 +
// its number), else -1.
int32_t parseSkinTag(std::string_view element);

// What the layout asks for, line by line.
class SkinLayoutSink {
 public:
  virtual ~SkinLayoutSink() = default;
  // A plain item, or with `hasParams` an item bound to `blocks` too.
  virtual void item(int line, const std::string& className, const std::string& instance, int32_t tag,
                    bool hasParams, const std::vector<BlockId>& blocks) = 0;
  // A container that becomes current; the items that follow go into it.
  virtual void container(int line, const std::string& className, const std::string& instance,
                         int32_t tag) = 0;
  // '}': items go to the frame again.
  virtual void endContainer(int line) = 0;
};

// Reads a layout from its bytes. True when it reached the end, false when it stopped early.
bool parseSkinLayout(std::string_view bytes, SkinLayoutSink& sink);

}  // namespace morvo
