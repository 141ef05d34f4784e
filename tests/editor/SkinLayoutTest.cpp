#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/SkinLayout.h"
#include "platform/gui/DebugLog.h"

namespace morvo {
namespace {

// Writes each line the parser accepts as text, and collects the debug messages.
class RecordingSink : public SkinLayoutSink {
 public:
  std::vector<std::string> events;
  void item(int line, const std::string& cls, const std::string& inst, int32_t tag, bool hasParams,
            const std::vector<BlockId>& blocks) override {
    std::string e = std::to_string(line);
    e.append(" item ").append(cls).append(" ").append(inst).append(" ").append(std::to_string(tag));
    if (hasParams) {
      e.append(" params");
      for (BlockId b : blocks) e.append(" ").append(std::to_string(b.number()));
    }
    events.push_back(e);
  }
  void container(int line, const std::string& cls, const std::string& inst, int32_t tag) override {
    events.push_back(std::to_string(line) + " container " + cls + " " + inst + " " + std::to_string(tag));
  }
  void endContainer(int line) override { events.push_back(std::to_string(line) + " end"); }
};

struct Parsed {
  bool complete;
  std::vector<std::string> events;
  std::vector<std::string> log;
};

Parsed parse(const std::string& text) {
  Parsed p;
  DebugLogSink previous = setDebugLogSink([&](const std::string& m) { p.log.push_back(m); });
  RecordingSink sink;
  p.complete = parseSkinLayout(text, sink);
  p.events = sink.events;
  setDebugLogSink(previous);
  return p;
}

using Strings = std::vector<std::string>;

TEST(SkinLayout, LinesOfEveryForm) {
  const struct {
    const char* text;
    bool complete;
    Strings events;
    Strings log;
  } cases[] = {
      // comments count as lines; a last line with or without its line end is read once
      {"; note\nA a(1)\nB b(2)", true, {"2 item A a 1", "3 item B b 2"}, {}},
      {"A a(1)\n", true, {"1 item A a 1"}, {}},
      // tags by number (scanf rules), parameter short name, block key; others skip silently
      {"A a(12abc)\nA b( -7)\nA c(Coarse1)\nA d(OSC1_ENV)\nA e(FX1_TYPE)\nA f(nothing)\nA g(-1)\n",
       true,
       {"1 item A a 12", "2 item A b -7", "3 item A c 2", "4 item A d 208", "5 item A e 348"},
       {}},
      // a list element keeps its trailing blanks, so the name is not found
      {"A a(Coarse1 )\nA b(2)\n", true, {"2 item A b 2"}, {}},
      // containers, '}' back to the frame, blanks and tabs between tokens
      {"Page FxPage(0) {\n\tA a(1)\n  }  trailing\nA b(2)\n",
       true,
       {"1 container Page FxPage 0", "2 item A a 1", "3 end", "4 item A b 2"},
       {}},
      // a ')' may be followed directly by the next token
      {"A a(3){\n", true, {"1 container A a 3"}, {}},
      // "params": numbers and keys, unknown names dropped, 225 ends the list, no list at all
      {"A a(1) params(OSC1_KS, 5, nothing, 224, 300, -2, 225, 7)\nA b(2) params(225)\nA c(3) params\n",
       true,
       {"1 item A a 1 params 18 5 224", "2 item A b 2 params", "3 item A c 3 params"},
       {}},
      // a bad third token: a message with the line number, nothing made, reading goes on
      {"A a(1)\nA b(2) bogus\nA c(3)\n", true, {"1 item A a 1", "3 item A c 3"}, {"2: bad keyword bogus\n"}},
      // endings: blank line, CR LF alone, blanks only, no instance, two tags, no tag list
      {"A a(1)\n\nA b(2)\n", false, {"1 item A a 1"}, {}},
      {"A a(1)\r\n\r\nA b(2)\r\n", false, {"1 item A a 1"}, {}},
      {"A a(1)\n  \t \nA b(2)\n", false, {"1 item A a 1"}, {}},
      {"A\nA b(2)\n", false, {}, {}},
      {"A a(1,2)\nA b(2)\n", false, {}, {}},
      {"A a (1)\nA b(2)\n", false, {}, {}},
      // list errors end the layout with a message
      {"A a(1,\nA b(2)\n", false, {}, {"parse error at line 1\n"}},
      {"A a(1\nA b(2)\n", false, {}, {"parse error at line 1\n"}},
      {"A a(1) params(3, \nA b(2)\n", false, {}, {"parse error at line 1\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed p = parse(c.text);
    EXPECT_EQ(p.complete, c.complete);
    EXPECT_EQ(p.events, c.events);
    EXPECT_EQ(p.log, c.log);
  }
}

TEST(SkinLayout, EmbeddedNulAndLongLines) {
  // A NUL ends its line's text: what follows on that line is not read.
  const Parsed nul = parse(std::string("A a(1) params(5)\0 bogus\nA b(2)\n", 31));
  EXPECT_TRUE(nul.complete);
  EXPECT_EQ((Strings{"1 item A a 1 params 5", "2 item A b 2"}), nul.events);
  EXPECT_TRUE(nul.log.empty());

  // A line longer than 511 characters is read as several lines: the rest starts a line of its
  // own (here a comment), and the line numbers count the pieces.
  const std::string longItem = "A a(1)" + std::string(505, ' ');  // 511 characters
  const Parsed split = parse(longItem + ";rest\nA b(2)\n");
  EXPECT_TRUE(split.complete);
  EXPECT_EQ((Strings{"1 item A a 1", "3 item A b 2"}), split.events);
  // When the piece ends just before its line feed, the line feed alone is a blank line.
  const Parsed blank = parse(longItem + "\nA b(2)\n");
  EXPECT_FALSE(blank.complete);
  EXPECT_EQ((Strings{"1 item A a 1"}), blank.events);
}

TEST(SkinLayout, ListsAreBounded) {
  std::string many = "A a(1) params(";
  for (int i = 0; i < 200; ++i) many.append(std::to_string(i < 100 ? i : 0)).append(i < 199 ? "," : ")");
  const Parsed p = parse(many + "\n");
  ASSERT_EQ(1u, p.events.size());
  // 96 elements are kept, and of them the first 63 blocks.
  std::string expected = "1 item A a 1 params";
  for (int i = 0; i < 63; ++i) expected.append(" ").append(std::to_string(i));
  EXPECT_EQ(expected, p.events[0]);
}

TEST(SkinLayout, TokenizerKeepsElementsAsWritten) {
  std::string word;
  std::vector<std::string> items;
  std::size_t cursor = 0;
  const std::string line = "  Cls(x y)  inst( a ,  b\t,c ) params\r\n";
  EXPECT_EQ(SkinToken::kWord, nextSkinToken(1, line, cursor, word, nullptr));
  EXPECT_EQ("Cls", word);
  EXPECT_EQ(SkinToken::kWord, nextSkinToken(1, line, cursor, word, &items));
  EXPECT_EQ("inst", word);
  EXPECT_EQ((Strings{" a ", "b\t", "c "}), items);
  EXPECT_EQ(SkinToken::kWord, nextSkinToken(1, line, cursor, word, &items));
  EXPECT_EQ("params", word);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(SkinToken::kNone, nextSkinToken(1, line, cursor, word, &items));
}

}  // namespace
}  // namespace morvo
