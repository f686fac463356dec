// PATTERN constraints in RE2: what each pattern matches and refuses, the
// patterns that are refused with their messages, and the shared cache.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/failures.h"
#include "internal/rt/validator/pattern.h"

namespace {

using zarvo::rt::compilePattern;
using zarvo::rt::isQuadruple;
using zarvo::rt::matchesPattern;
using zarvo::rt::pattern;

// One row of the matching table. Both lists are tried against the same compiled expression. Since
// a text has to match as a whole, many refused texts are near misses, one character longer or
// shorter than an accepted one.
struct matchCase {
  std::string pattern;
  std::vector<std::string> match;
  std::vector<std::string> noMatch;
};

TEST(Pattern, MatchesTheWholeText) {
  // A quadruple is read as four base-256 digits of a code point: {0,0,0,65} is 65, "A";
  // {0,0,0,233} is U+00E9; {0,1,0,0} is 1 * 65536 = U+10000, whose UTF-8 octets are F0 90 80 80.
  // Braces that do not form a quadruple stand for themselves, as in a{b}. A count after "#"
  // applies to the item just before it, so a#03 takes exactly three a's, the leading zero changing
  // nothing.
  const std::vector<matchCase> cases = {
      {R"(\d#3)", {"123", "000"}, {"12", "1234", "12a", "", "١٢٣"}},
      {R"([\d\w]#(1,))", {"a", "Z9", "abc123"}, {"", "a_b", "_", "a-b"}},
      {R"(\w)", {"a", "Q", "7"}, {"_", "é"}},
      {"a#(,2)", {"", "a", "aa"}, {"aaa", "b"}},
      {"a#(2,)", {"aa", "aaaaa"}, {"a", ""}},
      {"a#( 2 , 5 )", {"aa", "aaaaa"}, {"a", "aaaaaa"}},
      {"a#(,)", {"", "aaaa"}, {"b"}},
      {"a#03", {"aaa"}, {"a{03}", "aa"}},
      {"a#(0)b", {"b"}, {"ab"}},
      {"{0, 0, 0, 65}", {"A"}, {"B", "{0, 0, 0, 65}"}},
      {"{0,0,0,233}{0,1,0,0}", {"é\xF0\x90\x80\x80"}, {"é"}},
      {"[{0,0,0,65}-{0,0,0,67}]#2", {"AB", "CC"}, {"AD", "A"}},
      {"a$b", {"a$b"}, {"a", "ab"}},
      {"a{b}", {"a{b}"}, {"ab", "a"}},
      {"{0,0,0}", {"{0,0,0}"}, {""}},
      {"x&y", {"x&y"}, {"xy"}},
      {"^ab", {"ab"}, {"^ab"}},
      {"a|ab", {"a", "ab"}, {"abab", "b"}},
      {"(ab)*", {"", "ab", "abab"}, {"aba"}},
      {".", {"a", "é"}, {"", "ab", "\n"}},
      {"[^a]", {"b", "\n"}, {"a"}},
      {R"(\s)", {" ", "\t"}, {"a"}},
      {R"(\.\*\#)", {".*#"}, {"a*#", ".*"}},
      {R"(\a\Q\9\é)", {"aQ9é"}, {"\\a\\Q\\9\\é"}},
      {"[#]", {"#"}, {"##", ""}},
      {"[a#3]", {"a", "#", "3"}, {"a#3"}},
      {"[#(]", {"#", "("}, {")"}},
      {R"([\d]#2)", {"42"}, {"4"}},
      {"\\[a#2", {"[aa"}, {"[a", "aa"}},
      {"a+b?c*", {"ab", "aaac", "abccc"}, {"b", "bc"}},
      {"", {""}, {"a"}},
  };
  for (const auto& c : cases) {
    // The rows share the assertions below, so the trace is what tells which pattern a failure
    // belongs to.
    SCOPED_TRACE("pattern " + c.pattern);
    auto re = compilePattern(c.pattern);
    for (const auto& t : c.match) EXPECT_TRUE(matchesPattern(*re, t)) << "text " << t;
    for (const auto& t : c.noMatch) EXPECT_FALSE(matchesPattern(*re, t)) << "text " << t;
  }
}

// Each refused pattern with its exact message.
TEST(Pattern, RefusedPatterns) {
  // The message is compared for equality, so it has to hold the pattern exactly as written, blanks
  // included.
  struct refusal {
    std::string pattern;
    std::string message;
  };
  // Two forms of message occur: "pattern P: reason" for an unclosed #( and for a quadruple with a
  // number above 255, and "is not a valid regular expression" for the rest. {1,0,0,0} passes the
  // range check, each number being at most 255, but its code 16777216 lies beyond U+10FFFF and is
  // refused later. Counts above 1000 are refused, and so are nested ones whose product is too
  // large, as 1000 * 1000.
  const std::vector<refusal> errors = {
      {"(ab", "pattern (ab is not a valid regular expression: missing )"},
      {"x#(1,3", "pattern x#(1,3: #( without )"},
      {"{0,0,1,256}", "pattern {0,0,1,256}: quadruple {0,0,1,256} out of range"},
      {"a{ 0,0,999999999999999999999, 1}", "pattern a{ 0,0,999999999999999999999, 1}: quadruple { 0,0,999999999999999999999, 1} out of range"},
      // The anchoring cannot be escaped: the bare translation is compiled.
      {"a)|.*|(b", "pattern a)|.*|(b is not a valid regular expression: unexpected )"},
      {"[a", "pattern [a is not a valid regular expression: missing ]"},
      {"a\\", "pattern a\\ is not a valid regular expression: trailing \\"},
      {"#3", "pattern #3 is not a valid regular expression: no argument for repetition operator"},
      {"a*#3", "pattern a*#3 is not a valid regular expression: bad repetition operator"},
      {"a#1001", "pattern a#1001 is not a valid regular expression: invalid repetition size"},
      {"a#(5,2)", "pattern a#(5,2) is not a valid regular expression: invalid repetition size"},
      {"(a#(1,1000))#(1,1000)", "pattern (a#(1,1000))#(1,1000) is not a valid regular expression: invalid repetition size"},
      {"{1,0,0,0}", "pattern {1,0,0,0} is not a valid regular expression: invalid escape sequence"},
      // "#" never becomes other literal text.
      {"a#", "pattern a# is not a valid regular expression: # without a repetition count"},
      {"a#b", "pattern a#b is not a valid regular expression: # without a repetition count"},
      {"a#()", "pattern a#() is not a valid regular expression: invalid repetition size"},
      {"a#( )", "pattern a#( ) is not a valid regular expression: invalid repetition size"},
      {"a#(x)", "pattern a#(x) is not a valid regular expression: invalid repetition size"},
      {"a#(1,x)", "pattern a#(1,x) is not a valid regular expression: invalid repetition size"},
      {"a#(1,2,3)", "pattern a#(1,2,3) is not a valid regular expression: invalid repetition size"},
      {"a#(-1)", "pattern a#(-1) is not a valid regular expression: invalid repetition size"},
      {"a#99999999999", "pattern a#99999999999 is not a valid regular expression: invalid repetition size"},
      {"a#(1,99999999999)", "pattern a#(1,99999999999) is not a valid regular expression: invalid repetition size"},
      {"\xFF", "pattern \xFF is not a valid regular expression: invalid UTF-8"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE("pattern " + e.pattern);
    try {
      compilePattern(e.pattern);
      // Without this a pattern that compiles would pass unnoticed, as no exception means no
      // comparison. It does not end the loop, so the remaining rows still run.
      ADD_FAILURE() << "compiled";
    } catch (const zarvo::rt::Error& err) {
      EXPECT_EQ(err.text(), e.message);
    }
  }
  // Checked apart from the table because it raises Unsupported, whose message does not name the
  // pattern.
  try {
    compilePattern(R"(a\N{LATIN SMALL LETTER A})");
    ADD_FAILURE() << "compiled";
  } catch (const zarvo::rt::Unsupported& u) {
    EXPECT_EQ(u.text(), "\\N{...} in a pattern is not supported by the validator yet");
  }
}

TEST(Pattern, Quadruples) {
  EXPECT_TRUE(isQuadruple("{0,0,0,65}"));
  // Only the start of the text is examined: what follows the closing brace does not matter.
  EXPECT_TRUE(isQuadruple("{ 0 , 0, 0,65 }xyz"));
  EXPECT_TRUE(isQuadruple("{0,0,1,256}"));  // the range is checked when translating
  EXPECT_FALSE(isQuadruple("{"));
  EXPECT_FALSE(isQuadruple("{}"));
  EXPECT_FALSE(isQuadruple("{0,0,0}"));
  EXPECT_FALSE(isQuadruple("{0,0,0,0,0}"));
  // Each of the four places needs a number; an empty one is not taken as zero.
  EXPECT_FALSE(isQuadruple("{0,,0,0}"));
  EXPECT_FALSE(isQuadruple("{0,0,0,}"));
  EXPECT_FALSE(isQuadruple("{b}"));
  EXPECT_FALSE(isQuadruple("{0,0,0,65"));
  EXPECT_TRUE(isQuadruple("{0,0,0,6 5}"));  // blanks are removed, even inside a number
}

// A pattern is compiled once and then served from the cache; a pattern that
// fails is not stored and fails again.
TEST(Pattern, Cache) {
  auto a = pattern("cached#2");
  // Equal handles show that the second call got the same compiled object, not an equal copy.
  EXPECT_EQ(a, pattern("cached#2"));
  EXPECT_TRUE(matchesPattern(*a, "cachedd"));
  // Compared with a size taken here rather than a fixed number, since other patterns may already
  // be in the cache.
  std::size_t before = zarvo::rt::patternCacheSize();
  EXPECT_THROW(pattern("(cached"), zarvo::rt::Error);
  EXPECT_THROW(pattern("(cached"), zarvo::rt::Error);
  EXPECT_EQ(zarvo::rt::patternCacheSize(), before);
}

// Beyond its limit the cache stops growing; patterns still compile.
TEST(Pattern, CacheIsBounded) {
  // The names b0, b1, ... are distinct and outnumber the limit by themselves, so the cache fills
  // whatever it held before. It is still full afterwards, so Cache, which needs its pattern
  // stored, has to run before this test within one process.
  for (std::size_t i = 0; i < zarvo::rt::kPatternCacheLimit + 50; ++i) pattern(std::string("b").append(std::to_string(i)));
  EXPECT_EQ(zarvo::rt::patternCacheSize(), zarvo::rt::kPatternCacheLimit);
  auto extra = pattern("not stored#2");
  EXPECT_TRUE(matchesPattern(*extra, "not storedd"));
  // The first object is still held by extra, so the second cannot reuse its address and the
  // comparison is meaningful.
  EXPECT_NE(extra, pattern("not stored#2"));  // compiled anew, each caller its own
  EXPECT_EQ(zarvo::rt::patternCacheSize(), zarvo::rt::kPatternCacheLimit);
}

// Eight threads ask for the same 20 patterns, ten times each per thread, so that lookups,
// compilations and matches of one pattern can overlap.
TEST(Pattern, SharedBetweenThreads) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it; failures is shared by reference
    // and outlives the threads, which are joined below.
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < 200; ++i) {
        std::string p = std::string("t").append(std::to_string(i % 20)).append("\\d#(1,3)");
        auto re = pattern(p);
        // For i = 27 and t = 3 the pattern is t7\d#(1,3) and the text t73: the thread number
        // supplies the one digit needed, and the x added below makes the text fail.
        std::string text = std::string("t").append(std::to_string(i % 20)).append(std::to_string(t));
        if (!matchesPattern(*re, text) || matchesPattern(*re, text + "x")) ++failures;
      }
    });
  }
  // Every thread has to be joined before the count is final, and before the vector is destroyed:
  // destroying a joinable std::thread ends the program.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
