// The JSON encoding rules (rules 10) through the public road: each type is
// written into a project payload, the project is opened, and values go
// through the type handle, held as model values. Texts of every kind written
// and read back, the encoding instructions, the reader's problems with their
// octet spans, hostile texts, and the JSON validity of what is written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "internal/rt/integers.h"
#include "internal/rt/metadata.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/register.h"
#include "internal/rt/valueconverters.h"
#include "public/buffer.h"
#include "public/containing.h"
#include "public/plainconverters.h"
#include "public/project.h"
#include "tests/support/benchconv.h"
#include "tests/support/builder.h"
#include "tests/support/hex.h"
#include "tests/support/opened.h"
#include "tests/support/payload.h"
#include "tests/support/textroad.h"

namespace zarvo::testing {
namespace {

// A name with a number after it (appended: GCC 12 at -O3 warns falsely on a literal plus a temporary).
std::string numbered(const char* prefix, int n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

using Octets = std::vector<std::uint8_t>;

// Expects decimal text that parses: the result is dereferenced without a check.
BigInt big(const char* decimal) { return *BigInt::parse(decimal); }

template <class I, class... A>
R<m::JerInstruction> jerI(A... a) {
  auto i = std::make_shared<I>(a...);
  return i;
}
// The NAME instruction sits on the type of a component or alternative and replaces the member name
// in the JSON object: a component a whose type carries named("A b") is written as {"A b":1}.
R<m::JerInstruction> named(std::string name) {
  auto i = std::make_shared<m::JerInstructionName>();
  i->Value = std::move(name);
  return i;
}
// Builds a TEXT instruction from pairs of identifier and text. The order and any repeated text are
// kept as given, which the test of two items sharing one text relies on; an item left out keeps
// its identifier as its text.
R<m::JerInstruction> texts(std::vector<std::pair<std::string, std::string>> items) {
  auto i = std::make_shared<m::JerInstructionText>();
  std::vector<R<m::IdentifierText>> list;
  for (auto& [id, text] : items) {
    auto it = std::make_shared<m::IdentifierText>();
    it->Identifier = id;
    it->Text = text;
    list.push_back(it);
  }
  i->Items = std::move(list);
  return i;
}
// The helpers below go through this one with a single instruction each. An instruction belongs to
// the type it is attached to, so arrayOf(seqOf(...)) and seqOf(arrayOf(...)) would instruct
// different types.
TypeR jer(TypeR t, std::vector<R<m::JerInstruction>> list) { return instructed(std::move(t), {}, std::move(list)); }
// ARRAY turns a SEQUENCE or SET from an object with named members into an array with one slot for
// each component, and OBJECT turns a list of name and value pairs into one object.
TypeR arrayOf(TypeR t) { return jer(std::move(t), {jerI<m::JerInstructionArray>()}); }
TypeR objectOf(TypeR t) { return jer(std::move(t), {jerI<m::JerInstructionObject>()}); }
// UNWRAPPED drops the object that normally names the chosen alternative: {"s":"hi"} becomes "hi".
// The reader then has to find the alternative from the kind of JSON value it meets.
TypeR unwrappedOf(TypeR t) { return jer(std::move(t), {jerI<m::JerInstructionUnwrapped>()}); }
TypeR base64Of(TypeR t) { return jer(std::move(t), {jerI<m::JerInstructionBase64>()}); }

// The type T of a project of one module M, opened from its payload.
class road : public payloadRoad {
 public:
  // A recursive type refers to itself with ref("T"). The function more adds whatever else the
  // module needs, such as a type U to refer to or the table of an object set.
  explicit road(TypeR t, const std::function<void(ModuleBuilder&)>& more = nullptr)
      : payloadRoad(std::move(t), more, "Jer") {}

  // The text of v, or the failure's message after "!".
  std::string encode(const ValueR& v) const { return encodeWith(held(v), converter()); }
  // Takes a ready-made value, its converter and the rules, so the same value can also be written
  // in DER to compare octets. Unlike decode, it passes the converter on as given and does not
  // replace a null one.
  std::string encodeWith(const Value& v, const Converter* c, EncodingRules rules = JER) const {
    return textOf(handle(), v, c, rules);
  }
  // A null converter stands for the type's own value converter, so a decoding without one yields a
  // model value. The Result is returned unchecked, and callers look at its status before they use
  // the value.
  Result<Value> decode(std::string_view text, const Converter* c = nullptr, EncodingRules rules = JER) const {
    return fromText(handle(), text, c != nullptr ? c : converter(), rules);
  }
  // The problems of a failed decoding, one "path@start-end: message" each;
  // "!message" for a failure without problems.
  std::vector<std::string> problems(std::string_view text, const Converter* c = nullptr) const {
    return problemsOf(decode(text, c));
  }
};

using P = std::vector<std::string>;

// The texts written are valid JSON: python3's reader reads each of them
// (skipped where python3 is not installed). One text a line: the texts
// written hold no raw line break.
void validJson(const std::vector<std::string>& texts) {
  // The probe is a static, so python3 is started for it once in a run and not at every call.
  static const bool present = std::system("python3 -c 'import json' >/dev/null 2>&1") == 0;
  // The skip returns from this helper only. The calling test goes on after it, and its later
  // checks can still fail it.
  if (!present) GTEST_SKIP() << "no python3";
  // mkstemp writes the final name over the X characters, so this has to be a writable array. The
  // descriptor only reserves the file; it is closed, and the stream below opens the file again by
  // name.
  char name[] = "/tmp/jer_test_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  {
    // The block ends before the command runs, so the stream is flushed and closed by the time
    // python3 opens the file.
    std::ofstream f(name, std::ios::binary);
    for (const std::string& t : texts) {
      // The reader takes one text from each line, so a raw line break would cut a text into two
      // pieces, both probably not JSON. A line break inside a value has to appear as an escape.
      ASSERT_EQ(t.find_first_of("\r\n"), std::string::npos) << t;
      f << t << '\n';
    }
  }
  // Lines are read as octets and decoded as UTF-8 before parsing, so ill-formed UTF-8 fails as
  // well as bad JSON. Either raises an exception, which ends python3 with a non-zero status.
  const std::string cmd = std::string("python3 -c 'import json,sys\nfor n, l in enumerate(open(sys.argv[1], \"rb\")):\n") +
                          "  json.loads(l.decode(\"utf-8\"))' " + name;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::remove(name);
}

// One row of a table of texts: the value must be written as exactly this text, and the text must
// read back.
struct textCase {
  const char* what;
  TypeR type;
  ValueR value;
  std::string text;
  // Set when reading gives another value than the one written. For instance 1 * 10^10 is written
  // 1.0E10 and comes back with base 2 as 9765625 * 2^10, the same number in another form.
  ValueR back = nullptr;
};

// Opens a new project for each row, so that rows cannot influence one another, and traces the
// row's name so that a failure points to it. The list returned holds the expected texts, ready for
// validJson.
std::vector<std::string> runCases(const std::vector<textCase>& rows) {
  std::vector<std::string> written;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    road r(row.type);
    roundTrip(r, row.value, row.text, row.back);
    written.push_back(row.text);
  }
  return written;
}

// ---- numbers, literals, enumerations

TEST(Jer, ScalarTexts) {
  // Enumeration values are given by number, not by position: red is 0, green is 1 and the
  // extension addition blue is 5, hence enumV(5) below.
  TypeR e = enumerated({"red", "green"}, true, {{"blue", 5}});
  // The REAL rows pin the shortest text that names the same double: 3602879701896397 * 2^-55 is
  // the double nearest to 0.1 and is written 0.1. Infinities, NaN and minus zero have no JSON
  // number and are written as strings.
  auto written = runCases({
      {"INTEGER", integer(), intV(-42), "-42"},
      {"INTEGER 0", integer(), intV(0), "0"},
      {"INTEGER big", integer(), intV(big("1234567890123456789012345678901234567890")),
       "1234567890123456789012345678901234567890"},
      {"NULL", null(), nullV(), "null"},
      {"TRUE", boolean(), boolV(true), "true"},
      {"FALSE", boolean(), boolV(false), "false"},
      {"ENUMERATED", e, enumV(1), "\"green\""},
      {"ENUMERATED addition", e, enumV(5), "\"blue\""},
      {"REAL 1.0E10", real(), realV(1, 10, 10), "1.0E10", realV(BigInt(9765625), 2, 10)},
      {"REAL 0", real(), realV(0, 2, 0), "0.0"},
      {"REAL -2.5", real(), realV(-5, 2, -1), "-2.5"},
      {"REAL 0.1", real(), realV(big("3602879701896397"), 2, -55), "0.1"},
      {"REAL +inf", real(), specialV(m::RealValueSpecialItem::plusInfinity), "\"INF\""},
      {"REAL -inf", real(), specialV(m::RealValueSpecialItem::minusInfinity), "\"-INF\""},
      {"REAL NaN", real(), specialV(m::RealValueSpecialItem::notANumber), "\"NaN\""},
      {"REAL -0", real(), specialV(m::RealValueSpecialItem::minusZero), "\"-0\""},
  });
  validJson(written);
}

TEST(Jer, IntegerReading) {
  road r(integer());
  // White space is allowed on both sides of the value, and a minus sign before zero is accepted
  // and dropped.
  reads(r, " \t\r\n-0 \n", intV(0));
  reads(r, "123", intV(123));
  reads(r, "1234567890123456789012345678901234567890", intV(big("1234567890123456789012345678901234567890")));
  // The spans differ from text to text, so everything up to the colon and the blank is cut off and
  // only the message is compared. The last text is a digit of another script in UTF-8, which must
  // not count as a digit.
  for (const char* bad : {"007", "+1", "1.0", "1e3", "1E3", "-", "x", "", "\xD9\xA1"})
    EXPECT_EQ(r.problems(bad).front().substr(r.problems(bad).front().find(':') + 2), "expected an integer") << bad;
  EXPECT_EQ(r.problems("007"), P({"@0-3: expected an integer"}));
  // Spans are octet offsets into the whole input, with the end excluded: two blanks come first, so
  // 1e3 covers 2 to 5. The characters are taken together as one bad number, not split into 1 and a
  // remainder.
  EXPECT_EQ(r.problems("  1e3 "), P({"@2-5: expected an integer"}));
  // After a complete value only white space may follow. The span starts at the first octet that is
  // not white space and runs to the end of the input, so in the second text it includes the
  // trailing blank.
  EXPECT_EQ(r.problems("1 2"), P({"@2-3: text after the value"}));
  EXPECT_EQ(r.problems("1 ,x "), P({"@2-5: text after the value"}));
  // Into a converter of 64 bits: the fit message over the number's span.
  auto big40 = r.problems(" 1234567890123456789012345678901234567890", &Int64Conv);
  // The text is a well-formed integer, so the refusal comes from the converter's range, yet it
  // still carries the position of the number: one blank, then forty digits, gives 1 to 41.
  EXPECT_EQ(big40, P({"@1-41: 1234567890123456789012345678901234567890 does not fit an int64"}));
  auto small = r.decode("77", &Int64Conv);
  ASSERT_TRUE(small.ok()) << small.status.message();
  EXPECT_EQ(small.value.get<Int64Value>(), 77);
  EXPECT_EQ(r.encodeWith(Value::of(Int64Value{-9}), &Int64Conv), "-9");
}

// Numbers at the edges of 64 bits through each kind of converter: read,
// written back as the same text, or refused over the number's span.
TEST(Jer, IntegersAtTheEdgesOf64Bits) {
  struct row {
    const char* text;
    const Converter* converter;
    const char* written;  // the text written again; the problem after "@" when refused
  } rows[] = {
      {"0", &IntConv, "0"},
      {"-0", &Int64Conv, "0"},
      {"9223372036854775807", &Int64Conv, "9223372036854775807"},
      {"-9223372036854775808", &Int64Conv, "-9223372036854775808"},
      {"-9223372036854775808", &IntConv, "-9223372036854775808"},
      {"9223372036854775808", &Int64Conv, "@0-19: 9223372036854775808 does not fit an int64"},
      {"-9223372036854775809", &IntConv, "@0-20: -9223372036854775809 does not fit an int"},
      {"99999999999999999999", &Int64Conv, "@0-20: 99999999999999999999 does not fit an int64"},
      {"9223372036854775808", &BigIntConv, "9223372036854775808"},
      {"-9223372036854775809", &BigIntConv, "-9223372036854775809"},
      {"-9223372036854775808", &BigIntConv, "-9223372036854775808"},
      {"-9223372036854775808", nullptr, "-9223372036854775808"},
      {"9223372036854775808", nullptr, "9223372036854775808"},
      {"18446744073709551615", &Uint64Conv, "18446744073709551615"},
      {"9223372036854775807", &Uint64Conv, "9223372036854775807"},
      {"18446744073709551616", &Uint64Conv, "@0-20: 18446744073709551616 does not fit a uint64"},
      {"-1", &Uint64Conv, "@0-2: -1 does not fit a uint64"},
      {"-9223372036854775808", &Uint64Conv, "@0-20: -9223372036854775808 does not fit a uint64"},
      {"-2147483648", &Int32Conv, "-2147483648"},
      {"2147483648", &Int32Conv, "@0-10: 2147483648 does not fit an int32"},
      {" -4294967296", &Int32Conv, "@1-12: -4294967296 does not fit an int32"},
      {"9223372036854775807", &Int32Conv, "@0-19: 9223372036854775807 does not fit an int32"},
  };
  road r(integer());
  // Besides the limits themselves the rows hold numbers that would look harmless if they were cut
  // short: the low 32 bits of -4294967296 are all zero, so a reader that truncated would take it
  // for 0.
  for (const row& w : rows) {
    const Value read = rewrites(r, w.text, w.converter, w.written, JER);
    // A row that starts with "@" expects a refusal and has no number to compare. For the others
    // the stored number is checked as well as the text, against the written form, because "-0" is
    // written back as "0".
    if (w.written[0] != '@' && !read.empty()) {
      EXPECT_EQ(rt::toBig(w.converter != nullptr ? w.converter : r.converter(), read), big(w.written)) << w.text;
    }
  }
}

TEST(Jer, LiteralsAndEnumerations) {
  // A literal must end where its letters end. In nullx and trueish the longer word is not cut down
  // to the literal; the problem covers just the first character of the word.
  road n(null()), b(boolean());
  EXPECT_EQ(n.problems("nullx"), P({"@0-1: expected null"}));
  EXPECT_EQ(b.problems("trueish"), P({"@0-1: expected true or false"}));
  EXPECT_EQ(b.problems("truex"), P({"@0-1: expected true or false"}));
  EXPECT_EQ(b.problems("tru\xC3\xA9"), P({"@0-1: expected true or false"}));
  reads(n, "null", nullV());
  // null and true followed by "," or "]" end there (the rest is after the value).
  EXPECT_EQ(n.problems("null,"), P({"@4-5: text after the value"}));
  EXPECT_EQ(b.problems("true]"), P({"@4-5: text after the value"}));

  // TEXT gives the item red the text RED.
  road e(jer(enumerated({"red", "green"}), {texts({{"red", "RED"}})}));
  roundTrip(e, enumV(0), "\"RED\"");
  roundTrip(e, enumV(1), "\"green\"");
  // The text given by TEXT replaces the identifier when reading too: red itself is refused, and
  // the message lists the texts that are accepted. The span covers the string with its quotes.
  EXPECT_EQ(e.problems(" \"red\""), P({"@1-6: expected one of RED, green, not red"}));
  EXPECT_EQ(e.problems("0"), P({"@0-1: expected an enumeration item, a string"}));
  // Two items given one text: the first entry, taken by the later item.
  road same(jer(enumerated({"a", "b", "c"}), {texts({{"a", "x"}, {"b", "x"}})}));
  // Only b, number 1, can still be written and read; a no longer has an entry, so its number is
  // refused as if no item had it.
  EXPECT_EQ(same.encode(enumV(1)), "\"x\"");
  EXPECT_EQ(same.encode(enumV(0)), "!no enumeration item numbered 0");
  reads(same, "\"x\"", enumV(1));
  // An item numbered beyond 32 bits.
  road wide(enumeratedNumbered({{"far", BigInt(std::int64_t{1} << 40)}}));
  // The number is 2^40. The failure has no span, since it comes from the type and not from the
  // text, which is a correct name.
  EXPECT_EQ(wide.problems("\"far\""), P({"!enumeration item 1099511627776 out of int range"}));
  // A number that no item has.
  road plain(enumerated({"red", "green"}));
  EXPECT_EQ(plain.encode(enumV(7)), "!no enumeration item numbered 7");
}

TEST(Jer, RealReading) {
  road r(real());
  auto real = [&](std::string_view text) { return realOf(r, text); };
  // The reader takes more than JSON allows here: leading zeros, and a point with no digit after
  // it. The tests of contained values and open types show where such loose numbers are refused.
  EXPECT_EQ(real("007"), 7.0);
  EXPECT_EQ(real("1.e5"), 100000.0);
  EXPECT_EQ(real("1.5E2"), 150.0);
  EXPECT_EQ(real("-0.0"), 0.0);
  // Minus zero equals zero in a comparison, so only the sign bit shows that the string "-0" was
  // read as the special value.
  EXPECT_TRUE(std::signbit(real("\"-0\"")));
  EXPECT_TRUE(std::isnan(real("\"NaN\"")));
  EXPECT_EQ(real("\"-INF\""), -HUGE_VAL);
  // The object form carries the number as text. 1e400 is beyond the largest double and becomes
  // infinity rather than a failure.
  EXPECT_EQ(real("{\"base10Value\": \"1e400\"}"), HUGE_VAL);
  EXPECT_EQ(real(" { \"base10Value\" : \"-.5\" } "), -0.5);
  EXPECT_EQ(r.problems("1e"), P({"!not a number: 1e"}));
  EXPECT_EQ(r.problems("\"inf\""), P({"@0-5: expected a number, \"INF\", \"-INF\", \"NaN\" or \"-0\""}));
  EXPECT_EQ(r.problems("{\"base10Value\": 1}"), P({"@16-17: expected a number in a string"}));
  EXPECT_EQ(r.problems("{\"value\": \"1\"}"), P({"@0-8: expected {\"base10Value\": \"number\"}"}));
  // The number inside the object form is reported over its string, 16 to 21 with the quotes, while
  // the bare 1e above gives a message without a span.
  EXPECT_EQ(r.problems("{\"base10Value\": \"1x\"}"), P({"@16-21: not a number: 1x"}));
  EXPECT_EQ(r.problems("{1}"), P({"@1-2: expected \"base10Value\""}));
  EXPECT_EQ(r.problems("true"), P({"@0-1: expected a real number"}));
}

// ---- the JSON reader

TEST(Jer, Strings) {
  road s(utf8());
  // The two escapes form one character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four octets in
  // UTF-8.
  reads(s, "\"\\ud83d\\ude00\"", charsV("\xF0\x9F\x98\x80"));
  // A surrogate without its partner becomes U+FFFD, and whatever follows is still read for itself,
  // so the A is not swallowed. The C++ literal is split because A would otherwise be taken as
  // another digit of the hexadecimal escape.
  reads(s, "\"\\ud83d\\u0041\"", charsV("\xEF\xBF\xBD" "A"));
  reads(s, "\"\\ude00\"", charsV("\xEF\xBF\xBD"));
  reads(s, "\"\\ud83dx\"", charsV("\xEF\xBF\xBDx"));
  reads(s, "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\u00E9\"", charsV("\"\\/\b\f\n\r\t\xC3\xA9\xC3\xA9"));
  // The span covers the six octets of a full escape when that many are left in the input, and only
  // the backslash and the u when there are fewer. Two trailing blanks are enough to move the end
  // from 3 to 7.
  EXPECT_EQ(s.problems("\"\\u12\""), P({"@1-3: expected \\u and four hexadecimal digits"}));
  EXPECT_EQ(s.problems("\"\\u12\"  "), P({"@1-7: expected \\u and four hexadecimal digits"}));
  // All four characters must be digits. A number parser that allows a sign would read +123 as
  // valid.
  EXPECT_EQ(s.problems("\"\\u+123\""), P({"@1-7: expected \\u and four hexadecimal digits"}));
  EXPECT_EQ(s.problems("\"a\\x\""), P({"@2-4: unknown escape \\x"}));
  // The character after the backslash is reported whole: it takes two octets in UTF-8, so the span
  // is 2 to 5 and the message holds no broken character.
  EXPECT_EQ(s.problems("\"a\\\xC3\xA9\""), P({"@2-5: unknown escape \\\xC3\xA9"}));
  EXPECT_EQ(s.problems("\"a\tb\""), P({"@2-3: a control character in a string"}));
  // The span runs from the opening quote to the end of the input. A backslash as the last octet
  // gives the same problem, because there is nothing left for it to escape.
  EXPECT_EQ(s.problems(" \"abc"), P({"@1-5: a string with no closing \""}));
  EXPECT_EQ(s.problems("\"abc\\"), P({"@0-5: a string with no closing \""}));
  EXPECT_EQ(s.problems("abc"), P({"@0-1: expected a string"}));
  // The span of an unexpected token covers one character, here two octets. In the next text two
  // ill-formed octets in a row are covered together, and the a after them is left out.
  EXPECT_EQ(s.problems("\xC3\xA9"), P({"@0-2: expected a string"}));
  EXPECT_EQ(s.problems("\xFF\xFE" "a"), P({"@0-2: expected a string"}));
  // Ill-formed UTF-8 is repaired in the text read; offsets stay those of the input.
  reads(s, "\"a\xFF\xFE" "b\"", charsV("a\xEF\xBF\xBD" "b"));
  EXPECT_EQ(s.problems("\"\xFF\xFF\xFF\" x"), P({"@6-7: text after the value"}));
  EXPECT_EQ(s.problems("\"\xFF\xFF\xFF"), P({"@0-4: a string with no closing \""}));
  // Writing: controls escaped, "/" and U+007F and U+2028 as they are.
  EXPECT_EQ(s.encode(charsV("\x01")), "\"\\u0001\"");
  EXPECT_EQ(s.encode(charsV("a/b\x7F\xE2\x80\xA8\x1F\"\\\b\t\n\f\r")),
            "\"a/b\x7F\xE2\x80\xA8\\u001F\\\"\\\\\\b\\t\\n\\f\\r\"");
  // Writing does not repair as reading does: ill-formed UTF-8 in a value is refused, and the
  // message shows the octet as an escape.
  EXPECT_EQ(s.encode(charsV("a\xFF")), "!text that is not UTF-8: \"a\\xff\"");
  validJson({s.encode(charsV("\x01\x7F\xE2\x80\xA8 \"q\" \\")), "\"\xF0\x9F\x98\x80\""});
}

// ---- bit strings, octet strings, character strings, times, identifiers

TEST(Jer, StringKinds) {
  // A size fixed by the constraint makes the length superfluous, so such a string is written as
  // bare hexadecimal digits without the object.
  TypeR fixed8 = bitString(size(8, 8));
  // Twelve bits fill one and a half octets, and the rest is padded with zeros: AAF0 with length
  // 12. With named bits, trailing zeros carry no meaning: they are trimmed, then restored up to
  // the lower bound of the size. So 10000000 with at least 4 bits becomes 1000, written as 80 with
  // length 4, and reads back equal to the single bit 1.
  auto written = runCases({
      {"BIT STRING", bitString(), bitsV("101010101111"), "{\"value\":\"AAF0\",\"length\":12}"},
      {"BIT STRING empty", bitString(), bitsV(""), "{\"value\":\"\",\"length\":0}"},
      {"BIT STRING fixed", fixed8, bitsV("10000001"), "\"81\""},
      {"BIT STRING named bits", bitString({{"a", 0}, {"b", 5}}, size(4, std::nullopt)), bitsV("10000000"),
       "{\"value\":\"80\",\"length\":4}", bitsV("1")},
      // Named bits padded with zeros up to the size's lower bound, beyond the value's own octets.
      {"BIT STRING named bits padded", bitString({{"a", 0}}, size(12, std::nullopt)), bitsV("1"),
       "{\"value\":\"8000\",\"length\":12}"},
      {"BIT STRING named bits fixed", bitString({{"a", 0}, {"z", 15}}, size(16, 16)), bitsV("01"), "\"4000\"",
       bitsV("01")},
      {"BIT STRING named bits trimmed", bitString({{"a", 0}, {"z", 15}}), bitsV("0100000000000000000"),
       "{\"value\":\"40\",\"length\":2}", bitsV("01")},
      {"OCTET STRING", octetString(), octetsV({0x0A, 0xFF}), "\"0AFF\""},
      {"OCTET STRING empty", octetString(), octetsV({}), "\"\""},
      {"OCTET STRING BASE64", base64Of(octetString()), octetsV({'a', 'b', 'c'}), "\"YWJj\""},
      {"OCTET STRING BASE64 ab", base64Of(octetString()), octetsV({'a', 'b'}), "\"YWI=\""},
      {"IA5String", ia5(), charsV("say \"hi\""), "\"say \\\"hi\\\"\""},
      {"UTF8String", utf8(), charsV("\xC3\xA9t\xC3\xA9"), "\"\xC3\xA9t\xC3\xA9\""},
      {"BMPString", bmp(), charsV("\xE2\x82\xAC"), "\"\xE2\x82\xAC\""},
      {"OID-IRI", iri(), iriV("/a/b"), "\"/a/b\""},
      {"RELATIVE-OID-IRI", relativeIri(), iriV("a/b"), "\"a/b\""},
      {"UTCTime", utcTime(), charsV("991231235959Z"), "\"991231235959Z\""},
      {"GeneralizedTime", generalizedTime(), charsV("20240101120000Z"), "\"20240101120000Z\""},
      {"DATE", time(m::TimeTypeKind::date), charsV("2024-02-29"), "\"2024-02-29\""},
      {"TIME-OF-DAY", time(m::TimeTypeKind::timeOfDay), charsV("12:30:00"), "\"12:30:00\""},
      {"DURATION", time(m::TimeTypeKind::duration), charsV("P1Y2M"), "\"P1Y2M\""},
      {"OID", oid(), oidV({1, 2, 840, 113549}), "\"1.2.840.113549\""},
      {"OID big arc", oid(), oidV({2, big("18446744073709551616")}), "\"2.18446744073709551616\""},
      {"OID 63 bits", oid(), oidV({2, big("9223372036854775807")}), "\"2.9223372036854775807\""},
      {"RELATIVE-OID", relativeOid(), oidV({5, 6}), "\"5.6\""},
  });
  validJson(written);

  road b(bitString());
  // The members may come in either order, and hexadecimal digits in either case.
  reads(b, "{\"length\":12,\"value\":\"aaf0\"}", bitsV("101010101111"));
  // Any length that the octets can hold is accepted as long as the bits after it are zero. AAF0
  // ends in four zero bits, so length 13 is as good as 12 and just makes the last zero part of the
  // value.
  reads(b, "{\"value\":\"AAF0\",\"length\":13}", bitsV("1010101011110"));
  EXPECT_EQ(b.problems("{\"value\":\"AAF0\",\"length\":17}"), P({"@0-28: 2 octets cannot hold 17 bits"}));
  EXPECT_EQ(b.problems("{\"value\":\"AAF1\",\"length\":12}"), P({"@0-28: bits past the length are not zero"}));
  EXPECT_EQ(b.problems("{\"value\":\"AA\",\"length\":-1}"), P({"@0-26: bad length -1"}));
  // The length has to fit 32 bits with a sign. One less is a valid length and fails at the next
  // check, which compares it with the octets present, so a huge length is refused by comparison
  // with the text.
  EXPECT_EQ(b.problems("{\"value\":\"\",\"length\":2147483648}"), P({"@0-32: bad length 2147483648"}));
  EXPECT_EQ(b.problems("{\"value\":\"\",\"length\":2147483647}"), P({"@0-32: 0 octets cannot hold 2147483647 bits"}));
  EXPECT_EQ(b.problems("{\"value\":\"AA\",\"value\":\"AA\"}"), P({"@14-22: expected \"value\" or \"length\", once each"}));
  EXPECT_EQ(b.problems("{\"value\":\"AA\",\"size\":8}"), P({"@14-21: expected \"value\" or \"length\", once each"}));
  EXPECT_EQ(b.problems("{\"value\":\"AA\"}"), P({"@0-14: expected {\"value\": \"hex\", \"length\": n}"}));
  EXPECT_EQ(b.problems("{\"value\":\"ABC\",\"length\":12}"), P({"@9-14: expected an even number of hexadecimal digits"}));
  EXPECT_EQ(b.problems("{\"value\":\"AG\",\"length\":8}"), P({"@9-13: expected an even number of hexadecimal digits"}));
  EXPECT_EQ(b.problems("{\"value\":\"AA\",\"length\":8.0}"), P({"@23-26: expected an integer"}));
  EXPECT_EQ(b.problems("\"AA\""), P({"@0-1: expected {\"value\": \"hex\", \"length\": n}"}));
  EXPECT_EQ(b.problems("{}"), P({"@1-2: expected \"value\" or \"length\""}));
  road f(fixed8);
  EXPECT_EQ(f.encode(bitsV("1000000")), "!size 7 is not the fixed size 8");
  // The number of octets must be exactly what the size needs: 8 bits take one octet, so a second
  // one is refused.
  EXPECT_EQ(f.problems("\"ABCD\""), P({"@0-6: 2 octets cannot hold 8 bits"}));

  road b64(base64Of(octetString()));
  // Missing padding is accepted, but padding that is begun must be complete: YWI reads, and YQ=
  // does not. In the second text the escape turns into a real line break inside the Base64, which
  // is not skipped.
  reads(b64, "\"YWI\"", octetsV({'a', 'b'}));
  EXPECT_EQ(b64.problems("\"YW\\nJj\""), P({"@0-8: not Base64: illegal base64 character"}));
  EXPECT_EQ(b64.problems("\"YQ=\""), P({"@0-5: not Base64: illegal base64 data at input byte 3"}));
  EXPECT_EQ(b64.problems("5"), P({"@0-1: expected Base64 text"}));
  road o(octetString());
  EXPECT_EQ(o.problems("\"0\""), P({"@0-3: expected an even number of hexadecimal digits"}));
  EXPECT_EQ(o.problems("[]"), P({"@0-1: expected hexadecimal digits"}));

  road id(oid());
  // Arcs are plain digits without leading zeros, with one dot between them and at least one arc.
  // Each text breaks one of these rules.
  for (const char* bad : {"1..2", "01.2", "", "1.", ".1", "1.2a", "-1"}) {
    // Built by appending: GCC 12 at -O3 warns falsely on a literal plus a temporary string.
    std::string quoted(1, '"');
    quoted.append(bad).push_back('"');
    std::string expected("@0-");
    // The span covers the text and its two quotes: 1..2 has four characters, so the expected
    // problem starts with "@0-6".
    expected.append(std::to_string(std::string(bad).size() + 2)).append(": expected arcs joined by dots, not ").append(bad);
    EXPECT_EQ(id.problems(quoted), P({expected}));
  }
  EXPECT_EQ(id.problems("1"), P({"@0-1: expected arcs joined by dots, a string"}));
  EXPECT_EQ(road(time(m::TimeTypeKind::date)).problems("1"), P({"@0-1: expected a time, a string"}));
  EXPECT_EQ(road(iri()).problems("1"), P({"@0-1: expected an IRI, a string"}));
}

// ---- contained values

TEST(Jer, ContainedValues) {
  TypeR pair = seq({comp("a", integer()), opt("b", boolean())});
  // Turns characters into an octet string value, to stand for octets that already hold JSON.
  auto text = [](std::string_view s) { return octetsV(Octets(s.begin(), s.end())); };
  // In place, as JSON: a contained model value, and plain octets that hold JSON.
  road inPlace(octetsContaining(pair));
  // The contained value is written straight into the text, with no string around it. Read back
  // without a containing converter it comes as the octets of that JSON text, which is why the
  // value expected on the way back differs.
  roundTrip(inPlace, containingV(compV({{0, intV(1)}})), "{\"a\":1}", text("{\"a\":1}"));
  // Octets given by the caller are read as the contained type before they go out. White space
  // around the value is dropped and that inside is kept; an object without its mandatory member is
  // refused.
  EXPECT_EQ(inPlace.encode(text(" {\"a\": 2}\n")), "{\"a\": 2}");
  EXPECT_EQ(inPlace.encode(text("{}")), "!\"a\" is missing");
  // Read with a plain converter: the JSON text as it stood, leading white space excluded.
  reads(inPlace, "  {\"a\" : 3 }  ", text("{\"a\" : 3 }"));
  // The integer problem covers the characters that could belong to a number. There are none at
  // offset 5, so the span is empty, and the path names the component of the contained value.
  EXPECT_EQ(inPlace.problems("{\"a\":true}"), P({"a@5-5: expected an integer"}));
  // Through a containing converter the contained value itself.
  const Converter* pairConv = rt::valueConverterOf(*pair);
  OctetStringContainingConverter asPair(pairConv);
  // The same type read through asPair yields the decoded pair and not its text, so it is compared
  // as a model value.
  auto v = inPlace.decode("{\"a\":4}", &asPair);
  ASSERT_TRUE(v.ok()) << v.status.message();
  EXPECT_TRUE(rt::valuesEqual(modelOf(v.value), compV({{0, intV(4)}}).get())) << shown(v.value);
  road bitsInPlace(bitsContaining(integer()));
  // The characters 1 and 2 are the octets 0x31 and 0x32, which gives the sixteen bits that the
  // plain reading returns.
  roundTrip(bitsInPlace, containingV(intV(12)), "12", bitsV("0011000100110010"));

  // ENCODED BY DER (2.1.2.1): the DER octets in hexadecimal.
  TypeR int5 = integer();
  // These converters read and write the contained INTEGER itself. Without them the same text gives
  // the octets or bits of its encoding, as the values expected back from the round trips show.
  OctetStringContainingConverter asInt(rt::valueConverterOf(*int5));
  BitStringContainingConverter bitsAsInt(rt::valueConverterOf(*int5));
  road der(octetsContaining(integer(), {2, 1, 2, 1}));
  roundTrip(der, containingV(intV(5)), "\"020105\"", octetsV({2, 1, 5}));
  auto five = der.decode("\"020105\"", &asInt);
  ASSERT_TRUE(five.ok()) << five.status.message();
  EXPECT_TRUE(rt::valuesEqual(modelOf(five.value), intV(5).get())) << shown(five.value);
  // The text is good hexadecimal, but the octets announce one content octet and end before it.
  // Only the first 45 characters are compared: what follows is the message of the inner decoding.
  EXPECT_EQ(der.problems(" \"0201\"", &asInt).front().substr(0, 45), "@1-7: not an encoding of the contained type: ");
  road derBits(bitsContaining(integer(), {2, 1, 2, 1}));
  roundTrip(derBits, containingV(intV(5)), "{\"value\":\"020105\",\"length\":24}", bitsV("000000100000000100000101"));
  auto bitsFive = derBits.decode("{\"value\":\"020105\",\"length\":24}", &bitsAsInt);
  ASSERT_TRUE(bitsFive.ok()) << bitsFive.status.message();
  EXPECT_TRUE(rt::valuesEqual(modelOf(bitsFive.value), intV(5).get()));
  // A containing converter on a type without a contained type; rules that no build has.
  road plainOctets(octetString());
  // The fault lies in the choice of converter and not in the text, so it is reported without a
  // span, and with the same words for reading and for writing.
  EXPECT_EQ(plainOctets.problems("\"00\"", &asInt), P({"!a containing converter on a type with no contained type"}));
  EXPECT_EQ(plainOctets.encodeWith(held(intV(1)), &asInt), "!a containing converter on a type with no contained type");
  road unknownRules(octetsContaining(integer(), {1, 2, 3}));
  EXPECT_EQ(unknownRules.encodeWith(held(intV(1)), &asInt), "!contents ENCODED BY [1, 2, 3]: unknown encoding rules");
  // ENCODED BY DER under BASE64.
  road der64(base64Of(octetsContaining(integer(), {2, 1, 2, 1})));
  roundTrip(der64, containingV(intV(5)), "\"AgEF\"", octetsV({2, 1, 5}));
  EXPECT_EQ(der64.problems("\"Ag\"", &asInt).front().substr(0, 45), "@0-4: not an encoding of the contained type: ");
  // Plain octets written as they stand must be JSON: loose numbers that the
  // reader takes for a REAL are refused rather than written.
  road realInPlace(octetsContaining(real()));
  EXPECT_EQ(realInPlace.encode(text(" -0.5e+3 ")), "-0.5e+3");
  // Two stages can refuse the octets. Forms that the REAL reader accepts although they are not
  // JSON, such as 007, get this message; forms that are no number at all, such as 1e, fail earlier
  // with the reader's own message.
  const std::string notJson = "!contained value: the octets are not one JSON value";
  for (auto [bad, want] : std::vector<std::pair<std::string, std::string>>{
           {"1.", notJson}, {"007", notJson}, {"01", notJson}, {"1.e5", notJson},
           {"1e", "!not a number: 1e"}, {"1e+", "!not a number: 1e+"}, {"\xD9\xA1", "!not a number: \xD9\xA1"}}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(realInPlace.encode(text(bad)), want);
  }
  // Read leniently, kept as it stood, and refused when written again.
  reads(realInPlace, "1.", text("1."));
  validJson({"{\"a\":1}", "{\"a\": 2}", "12", "\"020105\"", "{\"value\":\"020105\",\"length\":24}", "\"AgEF\"",
             "-0.5e+3"});
}

// ---- hostile input

TEST(Jer, HostileInput) {
  road s(utf8());
  // A million opening brackets must cost no more than a look at the first one, since the type
  // allows only a string there.
  std::string deep(1000000, '[');
  EXPECT_EQ(s.problems(deep), P({"@0-1: expected a string"}));
  road ext(seqExt({comp("a", integer())}));
  // An unknown member 10^6 brackets deep is skipped without recursion.
  std::string unknown = "{\"a\":1,\"z\":" + std::string(1000000, '[') + std::string(1000000, ']') + "}";
  // The type is extensible, so the unknown member is skipped. The skipped value must still be well
  // formed, which the next two texts check.
  reads(ext, unknown, compV({{0, intV(1)}}));
  std::string unclosed = "{\"a\":1,\"z\":" + std::string(1000000, '[');
  // The text before the brackets has 11 octets, so the input ends at 11 + 1000000 = 1000011, and
  // the problem has an empty span there.
  EXPECT_EQ(ext.problems(unclosed), P({"@1000011-1000011: expected a value"}));
  std::string objects = "{\"a\":1,\"z\":" + std::string(300000, '{');
  // An object needs a member name after its brace, so the skipping stops at the second brace,
  // octet 12, and not at the end of the text.
  EXPECT_EQ(ext.problems(objects), P({"@12-13: expected a member name"}));
  // A huge number, a long string, a string never closed.
  road i(integer());
  std::string huge(200000, '7');
  // Only the span is compared, to keep the message, which repeats the refused number, out of the
  // test.
  EXPECT_EQ(i.problems(huge, &Int64Conv).front().substr(0, 9), "@0-200000");
  reads(s, "\"" + std::string(1 << 20, 'x') + "\"", charsV(std::string(1 << 20, 'x')));
  EXPECT_EQ(s.problems("\"" + std::string(1 << 20, 'x')), P({"@0-1048577: a string with no closing \""}));
  // Invalid UTF-8 around values.
  EXPECT_EQ(i.problems("1\xFF"), P({"@1-2: text after the value"}));
  // The octets are ill-formed UTF-8 and contain nothing that could belong to a number, hence the
  // empty span at the start.
  EXPECT_EQ(i.problems("\xC0\xAF"), P({"@0-0: expected an integer"}));
  // A recursive type nested beyond the walker's limit.
  road rec(seqOf(ref("T")));
  // T is a list of T, so each bracket is a legal value one level deeper and the decoding does
  // recurse. It has to stop at its own limit before the stack runs out. The test compares the
  // start of the message only and so leaves the limit free to change.
  const std::string nested = rec.problems(std::string(1000000, '[')).front();
  EXPECT_EQ(nested.rfind("!values nested deeper than ", 0), 0u) << nested;
  // Duplicate members.
  EXPECT_EQ(ext.problems("{\"a\":1,\"a\":2}"), P({"@7-11: \"a\" is written twice"}));
}

// ---- SEQUENCE, SET

TEST(Jer, Composites) {
  TypeR ab = seq({comp("a", integer()), opt("b", boolean())});
  // Values name their components by position, counting the root first and the additions after it,
  // so 2 is the addition c.
  TypeR abc = seqExt({comp("a", integer()), opt("b", boolean())}, {opt("c", integer())});
  // In the ARRAY form an absent root component keeps its slot as null, even at the end: [1,null].
  // Absent additions after the last one present are left off: [1,true]. An absent component before
  // a present one needs the null to hold its place: [1,null,5].
  auto written = runCases({
      {"object", ab, compV({{0, intV(1)}}), "{\"a\":1}"},
      {"object both", ab, compV({{0, intV(1)}, {1, boolV(false)}}), "{\"a\":1,\"b\":false}"},
      {"ARRAY", arrayOf(ab), compV({{0, intV(1)}}), "[1,null]"},
      {"ARRAY addition", arrayOf(abc), compV({{0, intV(1)}, {2, intV(5)}}), "[1,null,5]"},
      {"ARRAY no addition", arrayOf(abc), compV({{0, intV(1)}, {1, boolV(true)}}), "[1,true]"},
      {"SET", set({comp("x", utf8()), comp("y", null())}), compV({{0, charsV("q")}, {1, nullV()}}),
       "{\"x\":\"q\",\"y\":null}"},
      {"empty", seq({}), compV({}), "{}"},
      {"empty ARRAY", arrayOf(seq({})), compV({}), "[]"},
      {"NAME", seq({comp("a", jer(integer(), {named("A b")})), comp("&c", boolean())}),
       compV({{0, intV(1)}, {1, boolV(true)}}), "{\"A b\":1,\"c\":true}"},
      // Additions stand where the marker is in the text, written after the root in JSON.
      {"additions in the middle", seqExt({comp("a", integer()), comp("z", integer())}, {opt("m", integer())}, 1),
       compV({{0, intV(1)}, {1, intV(2)}, {2, intV(3)}}), "{\"a\":1,\"z\":2,\"m\":3}"},
      {"ARRAY additions in the middle",
       arrayOf(seqExt({comp("a", integer()), comp("z", integer())}, {opt("m", integer())}, 1)),
       compV({{0, intV(1)}, {1, intV(2)}, {2, intV(3)}}), "[1,2,3]"},
  });
  validJson(written);

  road r(ab), e(abc), arr(arrayOf(ab)), arrExt(arrayOf(abc));
  // A missing component has no place of its own in the text, so the problem covers the whole
  // object. A repeated or unknown member can be pointed at, and its span runs from the name up to
  // the value, colon included.
  EXPECT_EQ(r.problems("{\"b\":true}"), P({"@0-10: \"a\" is missing"}));
  EXPECT_EQ(r.problems(" {\"a\":1,\"a\":2}"), P({"@8-12: \"a\" is written twice"}));
  EXPECT_EQ(r.problems("{\"a\":1,\"z\":0}"), P({"@7-11: no component \"z\"; the components are a, b"}));
  // Unknown members are allowed because the type is extensible, and the value is skipped whatever
  // its shape. The same kind of member is refused in the type without the marker, as the line
  // above checks.
  reads(e, "{\"a\":1,\"z\":{\"deep\":[1,{\"x\":null}]}}", compV({{0, intV(1)}}));
  reads(r, "{ \"b\" : true , \"a\" : 1 }", compV({{0, intV(1)}, {1, boolV(true)}}));
  EXPECT_EQ(r.problems("[1]"), P({"@0-1: expected an object { \"name\": value, ... }"}));
  // The input ends where the brace should be, so the span is empty and lies at the end. In the
  // next text a character stands there, and the span covers it.
  EXPECT_EQ(r.problems("{\"a\":1"), P({"@6-6: expected }"}));
  EXPECT_EQ(r.problems("{\"a\":1 \"b\":true}"), P({"@7-8: expected }"}));
  EXPECT_EQ(r.problems("{a:1}"), P({"@1-2: expected a member name"}));
  EXPECT_EQ(r.problems("{\"a\" 1}"), P({"@5-6: expected :"}));
  EXPECT_EQ(r.problems("{\"a\":x}"), P({"a@5-5: expected an integer"}));
  // Slots may be left off at the end when their components are optional, so [1] and [1,null] give
  // the same value. An empty array fails, since a is mandatory.
  reads(arr, "[1]", compV({{0, intV(1)}}));
  reads(arr, "[ 1 , null ]", compV({{0, intV(1)}}));
  reads(arr, "[1,true]", compV({{0, intV(1)}, {1, boolV(true)}}));
  EXPECT_EQ(arr.problems("[1,true,7]"), P({"@8-9: more values than components"}));
  // Values beyond the known components belong to later additions of an extensible type and are
  // skipped, nested ones too. Without the marker the first surplus value is a problem, as checked
  // above.
  reads(arrExt, "[1,true,7,[8],9]", compV({{0, intV(1)}, {1, boolV(true)}, {2, intV(7)}}));
  EXPECT_EQ(arr.problems("[]"), P({"@0-2: \"a\" is missing"}));
  EXPECT_EQ(arr.problems("[null]"), P({"a@1-1: expected an integer"}));
  EXPECT_EQ(arr.problems("{\"a\":1}"), P({"@0-1: expected an array [ value, ... ]"}));
  // An OPTIONAL NULL: null in its slot is an absent component.
  road n(arrayOf(seq({opt("n", null()), comp("k", integer())})));
  reads(n, "[null,4]", compV({{1, intV(4)}}));
  // A present NULL is written exactly like an absent one, so the difference between them does not
  // survive the ARRAY form for an optional root component.
  EXPECT_EQ(n.encode(compV({{0, nullV()}, {1, intV(4)}})), "[null,4]");
  // DEFAULT: a component equal to its DEFAULT is not written; under ARRAY its slot is null.
  TypeR d = seq({def("d", integer(), intV(3)), comp("k", integer())});
  EXPECT_EQ(road(d).encode(compV({{0, intV(3)}, {1, intV(1)}})), "{\"k\":1}");
  EXPECT_EQ(road(arrayOf(d)).encode(compV({{0, intV(3)}, {1, intV(1)}})), "[null,1]");
  EXPECT_EQ(road(d).encode(compV({{0, intV(4)}, {1, intV(1)}})), "{\"d\":4,\"k\":1}");
  // Groups: a member present needs the mandatory members of its group.
  road g(seqExt({comp("a", integer())}, {group({comp("g1", integer()), opt("g2", integer())})}));
  reads(g, "{\"a\":1,\"g1\":2}", compV({{0, intV(1)}, {1, intV(2)}}));
  // g2 alone makes the group present, and g1 is mandatory within it. With neither, the whole group
  // would count as absent and the object would be accepted.
  EXPECT_EQ(g.problems("{\"a\":1,\"g2\":2}"), P({"@0-14: \"g1\" is missing"}));
  // The path of a fault inside a component.
  road nested(seq({comp("inner", seq({comp("x", boolean())}))}));
  // The path joins the component names with dots, from the outermost to the one at fault, while
  // the span still counts from the start of the whole input.
  EXPECT_EQ(nested.problems("{\"inner\":{\"x\":5}}"), P({"inner.x@14-15: expected true or false"}));
}

// ARRAY slots of extension additions: an absent addition before a present
// one is written null, which reads as absent, mandatory or not, unless a
// value of its type can be null; such an addition, absent there, is refused
// rather than written as a value that would read back present.
TEST(Jer, ArrayAbsentAdditions) {
  // The four types differ in what fills the slot before c: a mandatory INTEGER, the two members of
  // a group, a NULL, and an UNWRAPPED CHOICE that has a NULL among its alternatives. In the last
  // two, null is a real value of the slot.
  TypeR mand = arrayOf(seqExt({comp("a", integer())}, {comp("m", integer()), opt("c", integer())}));
  TypeR grouped =
      arrayOf(seqExt({comp("a", integer())}, {group({comp("g1", integer()), opt("g2", boolean())}), opt("c", integer())}));
  TypeR nullable = arrayOf(seqExt({comp("a", integer())}, {comp("n", null()), opt("c", integer())}));
  TypeR unwrappedNull = arrayOf(
      seqExt({comp("a", integer())}, {comp("u", unwrappedOf(choice({alt("z", null()), alt("i", integer())}))), opt("c", integer())}));
  // The members of a group take one slot each, so an absent group of two leaves two nulls before
  // c, which then has position 3. The last two rows show null written for a present value.
  auto written = runCases({
      {"mandatory addition absent", mand, compV({{0, intV(1)}, {2, intV(5)}}), "[1,null,5]"},
      {"mandatory addition present", mand, compV({{0, intV(1)}, {1, intV(2)}, {2, intV(5)}}), "[1,2,5]"},
      {"only the root", mand, compV({{0, intV(1)}}), "[1]"},
      {"group absent", grouped, compV({{0, intV(1)}, {3, intV(5)}}), "[1,null,null,5]"},
      {"group present", grouped, compV({{0, intV(1)}, {1, intV(2)}, {3, intV(5)}}), "[1,2,null,5]"},
      {"mandatory NULL addition present", nullable, compV({{0, intV(1)}, {1, nullV()}, {2, intV(5)}}), "[1,null,5]"},
      {"UNWRAPPED addition that takes null", unwrappedNull, compV({{0, intV(1)}, {1, choiceV(0, nullV())}, {2, intV(5)}}),
       "[1,null,5]"},
  });
  validJson(written);
  // The error is reported at c, since it is c that forces a slot for n to be written, and the
  // message names n. If c were absent too, the array could simply end before n.
  EXPECT_EQ(road(nullable).encode(compV({{0, intV(1)}, {2, intV(5)}})),
            "!at c: the extension addition n is absent, and null in its slot would read as its value");
  EXPECT_EQ(road(unwrappedNull).encode(compV({{0, intV(1)}, {2, intV(5)}})),
            "!at c: the extension addition u is absent, and null in its slot would read as its value");
  // A mandatory root component still reads null as its type.
  EXPECT_EQ(road(mand).problems("[null]"), P({"a@1-1: expected an integer"}));
  // The null leaves g1 absent, while true makes g2 present. The group therefore counts as present
  // but incomplete, and the object as a whole is reported.
  EXPECT_EQ(road(grouped).problems("[1,null,true]"), P({"@0-13: \"g1\" is missing"}));
}

// ---- SEQUENCE OF, SET OF

TEST(Jer, Lists) {
  TypeR nv = seq({comp("name", utf8()), comp("value", integer())});
  // Under OBJECT the first component of each element gives the member name and the second its
  // value. The list keeps its order and its repeated names, so two elements called x give two
  // members x. The text stays valid JSON, and reading has to accept the repetition too.
  auto written = runCases({
      {"SEQUENCE OF", seqOf(integer()), listV({intV(1), intV(2), intV(3)}), "[1,2,3]"},
      {"SEQUENCE OF empty", seqOf(integer()), listV({}), "[]"},
      {"SET OF", setOf(boolean()), listV({boolV(true)}), "[true]"},
      {"OBJECT", objectOf(seqOf(nv)),
       listV({compV({{0, charsV("x")}, {1, intV(1)}}), compV({{0, charsV("y")}, {1, intV(2)}})}), "{\"x\":1,\"y\":2}"},
      {"OBJECT repeated names", objectOf(seqOf(nv)),
       listV({compV({{0, charsV("x")}, {1, intV(1)}}), compV({{0, charsV("x")}, {1, intV(2)}})}), "{\"x\":1,\"x\":2}"},
      {"OBJECT empty", objectOf(seqOf(nv)), listV({}), "{}"},
      {"OBJECT nested", objectOf(setOf(seq({comp("k", ia5()), comp("v", seqOf(integer()))}))),
       listV({compV({{0, charsV("a\"b")}, {1, listV({intV(1)})}})}), "{\"a\\\"b\":[1]}"},
  });
  // A value component equal to its DEFAULT is written all the same: each
  // element is one name and its value.
  TypeR nd = seq({comp("name", utf8()), def("value", integer(), intV(0))});
  auto defaults = runCases({
      {"OBJECT value DEFAULT", objectOf(seqOf(nd)),
       listV({compV({{0, charsV("x")}, {1, intV(0)}}), compV({{0, charsV("y")}, {1, intV(2)}})}), "{\"x\":0,\"y\":2}"},
  });
  written.insert(written.end(), defaults.begin(), defaults.end());
  validJson(written);
  // Elsewhere a component equal to its DEFAULT is still left out.
  EXPECT_EQ(road(seqOf(nd)).encode(listV({compV({{0, charsV("x")}, {1, intV(0)}})})), "[{\"name\":\"x\"}]");
  road l(seqOf(integer()));
  // At the end of the input the span is empty. In the next text the comma promises another
  // element, so the problem is a missing integer at the path 1, the index of that element, and not
  // a stray comma.
  EXPECT_EQ(l.problems("[1,2"), P({"@4-4: expected ]"}));
  EXPECT_EQ(l.problems("[1,]"), P({"1@3-3: expected an integer"}));
  EXPECT_EQ(l.problems("{}"), P({"@0-1: expected an array [ value, ... ]"}));
  // The element type of OBJECT is checked only when there is an element.
  road bad(objectOf(seqOf(integer())));
  reads(bad, "{}", listV({}));
  EXPECT_EQ(bad.encode(listV({})), "{}");
  // The problem has no span because the type is at fault: OBJECT needs elements that are a
  // SEQUENCE of two components, the first a character string.
  EXPECT_EQ(bad.problems("{\"a\":1}"), P({"!OBJECT on a list whose element is not a SEQUENCE of two components"}));
  EXPECT_EQ(bad.encode(listV({intV(1)})), "!OBJECT on a list whose element is not a SEQUENCE of two components");
  road o(objectOf(seqOf(nv)));
  EXPECT_EQ(o.problems("[]"), P({"@0-1: expected an object { \"name\": value, ... }"}));
  // The path is built from the abstract value, the index of the element and the name of its
  // component, and not from the member name x in the text. A bad member name is reported at the
  // element alone.
  EXPECT_EQ(o.problems("{\"x\":true}"), P({"0.value@5-5: expected an integer"}));
  EXPECT_EQ(o.problems("{1:2}"), P({"0@1-2: expected a member name"}));
  EXPECT_EQ(road(objectOf(seqOf(seq({comp("n", integer()), comp("v", integer())})))).encode(
                listV({compV({{0, intV(1)}, {1, intV(2)}})})),
            "!OBJECT on a list whose element's first component is not a character string");
}

// ---- CHOICE

TEST(Jer, Choices) {
  TypeR is = choice({alt("i", integer()), alt("s", utf8())});
  // The same value is written with and without its wrapper. Only the unwrapped form loses the
  // alternative's name, so its round trip shows that the kind of value, a number or a string, is
  // enough to find the alternative again.
  auto written = runCases({
      {"CHOICE", is, choiceV(1, charsV("hi")), "{\"s\":\"hi\"}"},
      {"UNWRAPPED", unwrappedOf(is), choiceV(1, charsV("hi")), "\"hi\""},
      {"UNWRAPPED number", unwrappedOf(is), choiceV(0, intV(5)), "5"},
      {"NAME", choice({alt("i", jer(integer(), {named("#i")}))}), choiceV(0, intV(1)), "{\"#i\":1}"},
      {"addition", choiceExt({alt("i", integer())}, {alt("b", boolean())}), choiceV(1, boolV(true)),
       "{\"b\":true}"},
  });
  validJson(written);
  road c(is), u(unwrappedOf(is));
  EXPECT_EQ(c.problems("{\"x\":1}"), P({"@0-4: no alternative \"x\"; the alternatives are i, s"}));
  // The object holds exactly one member, so after the first value only the closing brace is
  // accepted, and the comma is the problem.
  EXPECT_EQ(c.problems("{\"i\":1,\"s\":\"a\"}"), P({"@6-7: expected }"}));
  EXPECT_EQ(c.problems("5"), P({"@0-1: expected an object { \"alternative\": value }"}));
  EXPECT_EQ(c.problems("{\"i\":true}"), P({"i@5-5: expected an integer"}));
  EXPECT_EQ(c.problems("{5:1}"), P({"@1-2: expected an alternative name"}));
  EXPECT_EQ(u.problems("true"), P({"@0-1: no alternative takes this kind of value"}));
  // With no text there is no value whose kind could be looked at, so the problem is the same as
  // for a wrong kind, with an empty span.
  EXPECT_EQ(u.problems(""), P({"@0-0: no alternative takes this kind of value"}));
  // Alternatives whose kinds overlap: the first takes the value (a REAL takes strings too).
  road overlap(unwrappedOf(choice({alt("r", real()), alt("s", utf8())})));
  reads(overlap, "{\"base10Value\":\"1.5\"}", choiceV(0, realV(3, 2, -1)));
  // The alternative is chosen by the kind of value alone: a REAL takes strings because of its
  // special values, so r is chosen and then fails. The reader does not go back to try s.
  EXPECT_EQ(overlap.problems("\"hi\""), P({"r@0-4: expected a number, \"INF\", \"-INF\", \"NaN\" or \"-0\""}));
  EXPECT_EQ(overlap.encode(choiceV(1, charsV("hi"))), "\"hi\"");
  // A recursive UNWRAPPED CHOICE: its kinds are found without looping.
  road rec(unwrappedOf(choice({alt("list", seqOf(ref("T"))), alt("n", integer()), alt("again", ref("T"))})));
  // The alternative again leads straight back to T, so working out its kinds must notice that T is
  // already being looked at. The text [1,[]] reads as a list holding n and an empty list.
  roundTrip(rec, choiceV(0, listV({choiceV(1, intV(1)), choiceV(0, listV({}))})), "[1,[]]");
  EXPECT_EQ(rec.problems("null"), P({"@0-1: no alternative takes this kind of value"}));
  // Open types take any kind; the associated types are objects.
  road open(unwrappedOf(choice({alt("n", null()), alt("e", embeddedPdv()), alt("o", classField())})));
  // The decoding succeeds here, and the helper then returns the value as "<decoded ...>", which is
  // compared. The object goes to e, the first alternative that takes objects; o would take it too
  // but stands later.
  EXPECT_EQ(open.problems("{\"identification\":{\"fixed\":null},\"data-value\":\"00\"}").front(),
            "<decoded " + shown(held(choiceV(1, compV({{0, choiceV(5, nullV())}, {2, octetsV({0})}})))) + ">");
}

TEST(Jer, FixedClassFieldInstructions) {
  // Instructions behind a class field of fixed type govern its values as
  // they would the type itself: what is written unwrapped or as an array
  // is read back so.
  TypeR pairArray = arrayOf(seq({comp("a", integer()), opt("b", boolean())}));
  TypeR inner = unwrappedOf(choice({alt("s", utf8()), alt("b", boolean())}));
  // The alternatives are told apart by kind: numbers go to n, arrays to p, and strings and
  // booleans to i, whose own UNWRAPPED CHOICE then selects again. This works only if the
  // instructions are seen through both class fields.
  TypeR outer = unwrappedOf(choice({alt("n", integer()), alt("p", classField(pairArray)), alt("i", classField(inner))}));
  auto written = runCases({
      {"ARRAY behind a class field", outer, choiceV(1, compV({{0, intV(1)}, {1, boolV(true)}})), "[1,true]"},
      {"UNWRAPPED behind a class field", outer, choiceV(2, choiceV(0, charsV("x"))), "\"x\""},
      {"UNWRAPPED boolean", outer, choiceV(2, choiceV(1, boolV(false))), "false"},
      {"first alternative", outer, choiceV(0, intV(7)), "7"},
      {"in a SEQUENCE", seq({comp("f", classField(pairArray)), comp("g", classField(inner))}),
       compV({{0, compV({{0, intV(2)}})}, {1, choiceV(1, boolV(true))}}), "{\"f\":[2,null],\"g\":true}"},
  });
  validJson(written);
  // The pair is an array under its instruction, so no alternative takes an object. Were the
  // instruction lost behind the class field, p would take it.
  EXPECT_EQ(road(outer).problems("{\"a\":1}"), P({"@0-1: no alternative takes this kind of value"}));
}

TEST(Jer, UnwrappedReference) {
  TypeR u = unwrappedOf(choice({alt("i", integer()), alt("s", utf8())}));
  // The component carries no instruction itself. It refers to U, and the instruction attached to U
  // must apply at the place of use.
  road r(seq({comp("c", ref("U"))}), [&](ModuleBuilder& mb) { mb.type("U", u); });
  roundTrip(r, compV({{0, choiceV(1, charsV("x"))}}), "{\"c\":\"x\"}");
}

// Kinds of UNWRAPPED alternatives on types that recur widely, recur through
// one another, or share one type many times: each is found in one pass
// (these shapes once took factorial or exponential work).
TEST(Jer, KindsOfRecursiveTypes) {
  // W ::= [UNWRAPPED] CHOICE { a0 W, a1 W, ..., a15 W, n INTEGER }
  auto wide = [](const std::string& name) {
    // Builds a CHOICE whose first sixteen alternatives all refer to the type with the given name.
    // With the name under which the result is defined the type is recursive, once as T and once as
    // W in the same module.
    std::vector<R<m::Alternative>> a;
    for (int i = 0; i < 16; ++i) a.push_back(alt(numbered("a", i), ref(name)));
    a.push_back(alt("n", integer()));
    return unwrappedOf(choice(a));
  };
  auto withW = [&](ModuleBuilder& mb) { mb.type("W", wide("W")); };
  road r(wide("T"));
  // The INTEGER is the only real kind to be found. A search that followed each of the sixteen
  // references again at each step would not end in useful time.
  EXPECT_EQ(r.problems("true"), P({"@0-1: no alternative takes this kind of value"}));
  EXPECT_EQ(road(unwrappedOf(choice({alt("b", boolean()), alt("w", ref("W"))})), withW).encode(choiceV(0, boolV(true))),
            "true");
  // A mandatory addition of type W in the ARRAY form: its null slot reads as absent (W holds no null).
  road slot(arrayOf(seqExt({comp("a", integer())}, {comp("w", ref("W"))})), withW);
  reads(slot, "[1,null]", compV({{0, intV(1)}}));

  // T ::= [UNWRAPPED] CHOICE { n INTEGER, u0 U0, ..., u9 U9 } and
  // Ui ::= [UNWRAPPED] CHOICE { s SEQUENCE OF T, u0 U0, ..., u9 U9 }: one component of eleven types.
  auto us = [](ModuleBuilder& mb) {
    // Ten types are defined, and each of them refers to all ten, itself included. Every one also
    // reaches T through its list, so none can be finished on its own.
    for (int i = 0; i < 10; ++i) {
      std::vector<R<m::Alternative>> a{alt("s", seqOf(ref("T")))};
      for (int j = 0; j < 10; ++j) a.push_back(alt(numbered("u", j), ref(numbered("U", j))));
      mb.type(numbered("U", i), unwrappedOf(choice(a)));
    }
  };
  std::vector<R<m::Alternative>> ta{alt("n", integer())};
  for (int j = 0; j < 10; ++j) ta.push_back(alt(numbered("u", j), ref(numbered("U", j))));
  road mutual(unwrappedOf(choice(ta)), us);
  // The nested choices are u0, then s, then n for the element. All three wrappers disappear, and
  // [1] is left. Reading finds the same path because it takes the first alternative that accepts
  // an array, which is u0.
  roundTrip(mutual, choiceV(1, choiceV(0, listV({choiceV(0, intV(1))}))), "[1]");
  EXPECT_EQ(mutual.problems("null"), P({"@0-1: no alternative takes this kind of value"}));

  // D0 ::= [UNWRAPPED] CHOICE { x D1, y D1 }, ..., D39 ::= [UNWRAPPED] CHOICE { i INTEGER, b BOOLEAN }:
  // 2^40 paths to the last type.
  auto ds = [](ModuleBuilder& mb) {
    // The loop defines D0 to D38, each with two references to the next type. The chain ends at
    // D39, defined after the loop, which alone has alternatives of real kinds.
    for (int i = 0; i < 39; ++i) {
      const std::string next = numbered("D", i + 1);
      mb.type(numbered("D", i), unwrappedOf(choice({alt("x", ref(next)), alt("y", ref(next))})));
    }
    mb.type("D39", unwrappedOf(choice({alt("i", integer()), alt("b", boolean())})));
  };
  road shared(unwrappedOf(choice({alt("d", ref("D0")), alt("s", utf8())})), ds);
  ValueR deep = choiceV(1, boolV(true));
  // The wrapping goes from the inside out: the value starts as b of D39, then passes through x in
  // D38 down to D0, 39 levels, and last through d of the outer type, which makes 40. Index 0 is
  // used throughout, as the reader picks the first alternative that fits.
  for (int i = 0; i < 40; ++i) deep = choiceV(0, deep);
  roundTrip(shared, deep, "true");
  roundTrip(shared, choiceV(1, charsV("s")), "\"s\"");
}

// ---- open types

TEST(Jer, OpenTypes) {
  // Invoke ::= SEQUENCE { arg OPERATION.&Arg ({Ops}{@id}), id OPERATION.&id ({Ops}) }
  // Ops ::= { {&id 1, &Arg INTEGER} | {&id 2, &Arg IA5String} [, ...] }: the key after the open type.
  for (bool extensible : {false, true}) {
    SCOPED_TRACE(extensible ? "extensible" : "not extensible");
    // The first argument of the constraint selects the table, the only one in this module, and the
    // second its column: id takes its values from column 0.
    auto idField = classField(integer(range(0, 255)), tableConstraint(0, 0));
    // The open type takes its type from column 1, in the row whose column 0 equals the component
    // at position 1, which is id.
    auto argField = classField(nullptr, tableConstraint(0, 1, {key(path(0, {1}), 0)}));
    road r(seq({comp("arg", argField), comp("id", idField)}), [&](ModuleBuilder& mb) {
      mb.table(table(std::string("Ops"), {{"id"}, {"Arg"}},
                     {row({cellValue(intV(1)), cellType(integer())}), row({cellValue(intV(2)), cellType(ia5())})},
                     extensible));
    });
    roundTrip(r, compV({{0, openV(ia5(), charsV("hi"))}, {1, intV(2)}}), "{\"arg\":\"hi\",\"id\":2}");
    // arg is met before the key that tells its type, so its text has to be kept until id has been
    // read. Only then is 300 read as an INTEGER, and the result must equal that of the next line,
    // where the key comes first.
    reads(r, "{\"arg\":300,\"id\":1}", compV({{0, openV(integer(), intV(300))}, {1, intV(1)}}));
    reads(r, "{\"id\":1,\"arg\":300}", compV({{0, openV(integer(), intV(300))}, {1, intV(1)}}));
    // The problem is found late, after the key, yet its path and offset still point at arg in the
    // original text.
    EXPECT_EQ(r.problems("{\"arg\":\"x\",\"id\":1}"), P({"arg@7-7: expected an integer"}));
    if (extensible) {
      // No row has the key 9. An extensible object set may gain rows later, so the value is kept
      // as its JSON text; a closed one makes it an error, checked in the other branch.
      const std::string raw = "{\"arg\": [1, {\"k\":\"\\u00e9\"}] ,\"id\":9}";
      auto kept = r.decode(raw);
      ASSERT_TRUE(kept.ok()) << kept.status.message();
      // Raw text goes back out as it came.
      EXPECT_EQ(r.encode(std::const_pointer_cast<m::Asn1Value>(rt::sharedModelValue(kept.value))),
                "{\"arg\":[1, {\"k\":\"\\u00e9\"}],\"id\":9}");
    } else {
      EXPECT_EQ(r.problems("{\"arg\":[1],\"id\":9}"), P({"arg@7-8: open type: no row of object set Ops for the key"}));
    }
    // Raw octets that are not one JSON value are refused.
    auto raw = [&](std::string s) {
      // Builds an open value with no known type that holds the given characters, under a key that
      // no row has, so they must be written as they stand or refused.
      return r.encode(compV({{0, openV(classField(), octetsV(Octets(s.begin(), s.end())))}, {1, intV(9)}}));
    };
    // The white space around the value is kept here, unlike that around contained values, which is
    // dropped.
    EXPECT_EQ(raw(" [1] "), "{\"arg\": [1] ,\"id\":9}");
    EXPECT_EQ(raw("  "), "!at arg: open type: the value holds no JSON text");
    EXPECT_EQ(raw("1 2"), "!at arg: open type: the value is not one JSON value");
    // These octets are the DER of a SEQUENCE with one INTEGER. A raw value may well come from
    // another encoding, and it must not slip into the JSON text.
    EXPECT_EQ(raw("\x30\x03\x02\x01\x05"), "!at arg: open type: the value is not one JSON value");
    // Only numbers of the strict JSON form are written as they stand.
    for (std::string bad : {"007", "01", "1.", "1e", "1e+", "1.e5", "\xD9\xA1", "[1,{\"a\":01}]", "-"}) {
      SCOPED_TRACE(bad);
      EXPECT_EQ(raw(bad), "!at arg: open type: the value is not one JSON value");
    }
    // One array with every part a strict number may have: zero, a fraction, an exponent with
    // either sign or with none of the leading digits changed, and a number nested in an object. It
    // must come out character for character.
    const std::string good = raw("[0,-0.5,1E+2,10e-3,{\"a\":-12.25}]");
    EXPECT_EQ(good, "{\"arg\":[0,-0.5,1E+2,10e-3,{\"a\":-12.25}],\"id\":9}");
    validJson({"{\"arg\":\"hi\",\"id\":2}", raw(" [1] "), good});
    if (extensible) {
      // A loose number is read into the raw value, but not written back.
      auto loose = r.decode("{\"arg\":1.,\"id\":9}");
      ASSERT_TRUE(loose.ok()) << loose.status.message();
      EXPECT_EQ(r.encode(std::const_pointer_cast<m::Asn1Value>(rt::sharedModelValue(loose.value))),
                "!at arg: open type: the value is not one JSON value");
      validJson({"{\"arg\":[1, {\"k\":\"\\u00e9\"}],\"id\":9}"});
    }
  }
}

// ---- associated types

TEST(Jer, AssociatedTypes) {
  // identification syntax (1): an OBJECT IDENTIFIER.
  ValueR pdv = compV({{0, choiceV(1, oidV({1, 2, 3}))}, {2, octetsV({0xAB})}});
  // The component at position 1 is absent, which leaves it out of the object and puts null in its
  // slot in the array. EXTERNAL starts from a value of the same shape but is written with its own
  // members: the identification becomes direct-reference, and the octets go into encoding as
  // octet-aligned.
  auto written = runCases({
      {"EMBEDDED PDV", embeddedPdv(), pdv, "{\"identification\":{\"syntax\":\"1.2.3\"},\"data-value\":\"AB\"}"},
      {"CHARACTER STRING", characterString(), compV({{0, choiceV(5, nullV())}, {2, octetsV({0x41})}}),
       "{\"identification\":{\"fixed\":null},\"string-value\":\"41\"}"},
      {"EXTERNAL", external(), compV({{0, choiceV(1, oidV({2, 1}))}, {2, octetsV({0x01, 0x02})}}),
       "{\"direct-reference\":\"2.1\",\"encoding\":{\"octet-aligned\":\"0102\"}}"},
      {"EMBEDDED PDV ARRAY", arrayOf(embeddedPdv()), pdv, "[{\"syntax\":\"1.2.3\"},null,\"AB\"]"},
  });
  validJson(written);
}

// ---- round trips back to DER

TEST(Jer, BackToDer) {
  // One SEQUENCE with a component of nearly every kind of type, so that a single value passes
  // through all their writers and readers in one text. The positions in the value below follow
  // this order and have to be kept in step with it.
  TypeR t = seq({comp("i", integer()), comp("r", real()), comp("b", bitString()), comp("o", octetString()),
                 comp("s", utf8()), comp("e", enumerated({"x", "y"})), comp("id", oid()),
                 comp("t", time(m::TimeTypeKind::dateTime)), comp("g", generalizedTime()),
                 comp("l", setOf(integer())), comp("c", choice({alt("n", null()), alt("f", boolean())})),
                 comp("p", embeddedPdv()), comp("x", external()), comp("u", utcTime()), comp("ro", relativeOid()),
                 comp("iri", iri()), comp("riri", relativeIri()), comp("bmp", bmp()), comp("cs", characterString()),
                 comp("d", time(m::TimeTypeKind::date)), comp("dur", time(m::TimeTypeKind::duration)),
                 comp("nul", null()), comp("fix", bitString(size(3, 3))),
                 comp("ext", seqExt({comp("a", integer())}, {opt("add", boolean())})),
                 comp("tod", time(m::TimeTypeKind::timeOfDay))});
  // Several values are chosen to be awkward: an integer beyond 64 bits, a line break that must be
  // escaped in the text, a set whose elements are not in ascending order, and bit strings that do
  // not fill their last octet.
  ValueR v = compV({{0, intV(big("-123456789012345678901"))},
                    {1, realV(5, 2, -3)},
                    {2, bitsV("1011")},
                    {3, octetsV({0, 255})},
                    {4, charsV("\xE2\x82\xAC\n")},
                    {5, enumV(1)},
                    {6, oidV({1, 3, 6, 1})},
                    {7, charsV("2024-02-29T12:00:00")},
                    {8, charsV("20240229120000.5Z")},
                    {9, listV({intV(3), intV(1)})},
                    {10, choiceV(1, boolV(false))},
                    {11, compV({{0, choiceV(2, intV(7))}, {2, octetsV({1})}})},
                    {12, compV({{0, choiceV(1, oidV({2, 1}))}, {1, charsV("d")}, {2, octetsV({9})}})},
                    {13, charsV("991231235959Z")},
                    {14, oidV({5, 6})},
                    {15, iriV("/ISO/a")},
                    {16, iriV("a/b")},
                    {17, charsV("\xE2\x82\xAC")},
                    {18, compV({{0, choiceV(4, oidV({1, 2}))}, {2, octetsV({'x'})}})},
                    {19, charsV("2024-02-29")},
                    {20, charsV("P1Y2M3DT4H")},
                    {21, nullV()},
                    {22, bitsV("101")},
                    {23, compV({{0, intV(1)}, {1, boolV(true)}})},
                    {24, charsV("23:59:58")}});
  road r(t);
  const Converter* c = r.converter();
  const std::string der = r.encodeWith(held(v), c, DER);
  // A failure comes back as text with "!" in front. The DER of a SEQUENCE starts with 0x30, so the
  // two cannot be confused here.
  ASSERT_NE(der.substr(0, 1), "!") << der;
  const std::string json = r.encode(v);
  ASSERT_NE(json.substr(0, 1), "!") << json;
  validJson({json});
  auto back = r.decode(json);
  ASSERT_TRUE(back.ok()) << back.status.message() << json;
  // Comparing octets does not depend on how the values are held: DER has one encoding for each
  // abstract value, so a part lost or changed by way of the JSON would show up here.
  EXPECT_EQ(r.encodeWith(back.value, c, DER), der) << json;
}

// Values of the instructed types, open types, contained values, REAL and the
// plain TIME kind: written in DER, written in JER, the JER read back and
// written in DER again gives the same octets.
TEST(Jer, BackToDerCases) {
  struct derCase {
    const char* what;
    TypeR type;
    ValueR value;
    // Adds what the type needs beside it in the module, here the object set for the open types.
    // Null when the type stands alone.
    std::function<void(ModuleBuilder&)> more = nullptr;
    const Converter* conv = nullptr;  // null: the type's value converter
  };
  // Invoke ::= SEQUENCE { arg OPERATION.&Arg ({Ops}{@id}), id OPERATION.&id ({Ops}) }
  auto ops = [](ModuleBuilder& mb) {
    // The Arg of the third row carries an ARRAY instruction, so the row named by the key decides
    // not just the type of the open value but also its form in JSON.
    mb.table(table(std::string("Ops"), {{"id"}, {"Arg"}},
                   {row({cellValue(intV(1)), cellType(integer())}), row({cellValue(intV(2)), cellType(ia5())}),
                    row({cellValue(intV(3)), cellType(arrayOf(seq({comp("x", integer()), opt("y", boolean())})))})},
                   false));
  };
  auto idField = [] { return classField(integer(range(0, 255)), tableConstraint(0, 0)); };
  // The argument is the position of the id component. It has to match the place where id stands in
  // the SEQUENCE that uses the field: 1 when the key follows the open type, 0 when it comes first.
  auto argField = [](std::int64_t keyAt) { return classField(nullptr, tableConstraint(0, 1, {key(path(0, {keyAt}), 0)})); };
  TypeR invoke = seq({comp("arg", argField(1)), comp("id", idField())});
  TypeR keyFirst = seq({comp("id", idField()), comp("arg", argField(0))});
  TypeR pair = seq({comp("a", integer()), opt("b", boolean())});
  static const OctetStringContainingConverter asPair(rt::valueConverterOf(*pair));
  TypeR int0 = integer();
  static const OctetStringContainingConverter asInt(rt::valueConverterOf(*int0));
  static const BitStringContainingConverter bitsAsInt(rt::valueConverterOf(*int0));
  TypeR nv = seq({comp("name", utf8()), comp("value", integer())});
  // The positions are a 0, b 1, d 2 and the addition c 3. In the row ARRAY, d is 4 and so differs
  // from its DEFAULT of 3 and must be written.
  TypeR abc = seqExt({comp("a", integer()), opt("b", boolean()), def("d", integer(), intV(3))}, {opt("c", integer())});
  TypeR is = choice({alt("i", integer()), alt("s", utf8()), alt("l", seqOf(boolean()))});
  // identification syntax (1), fixed (5), direct-reference with octet-aligned data.
  ValueR pdv = compV({{0, choiceV(1, oidV({1, 2, 3}))}, {2, octetsV({0xAB})}});
  ValueR fixedCs = compV({{0, choiceV(5, nullV())}, {2, octetsV({0x41})}});
  ValueR ext = compV({{0, choiceV(1, oidV({2, 1}))}, {2, octetsV({0x01, 0x02})}});
  // Some rows swap names on purpose: TEXT writes green as "red", and NAME gives a and b each
  // other's names, so a reader that looked at the identifiers would take the wrong item. The
  // UNWRAPPED rows 7 and "7" differ only in being a number or a string.
  const std::vector<derCase> rows = {
      {"open type, key after", invoke, compV({{0, openV(ia5(), charsV("hi"))}, {1, intV(2)}}), ops},
      {"open type INTEGER", invoke, compV({{0, openV(integer(), intV(-300))}, {1, intV(1)}}), ops},
      {"open type, key before", keyFirst, compV({{0, intV(2)}, {1, openV(ia5(), charsV("x"))}}), ops},
      {"open type of an ARRAY type", invoke,
       compV({{0, openV(arrayOf(seq({comp("x", integer()), opt("y", boolean())})), compV({{0, intV(4)}}))},
              {1, intV(3)}}),
       ops},
      {"ARRAY", arrayOf(abc), compV({{0, intV(1)}, {2, intV(4)}, {3, intV(5)}})},
      {"ARRAY DEFAULT and addition absent", arrayOf(abc), compV({{0, intV(1)}, {1, boolV(false)}})},
      {"ARRAY of a SET", arrayOf(set({comp("x", utf8()), comp("y", null())})), compV({{0, charsV("q")}, {1, nullV()}})},
      {"OBJECT", objectOf(seqOf(nv)),
       listV({compV({{0, charsV("x")}, {1, intV(1)}}), compV({{0, charsV("x")}, {1, intV(-2)}})})},
      {"OBJECT SET OF", objectOf(setOf(nv)),
       listV({compV({{0, charsV("b")}, {1, intV(1)}}), compV({{0, charsV("a")}, {1, intV(2)}})})},
      {"UNWRAPPED number", unwrappedOf(is), choiceV(0, intV(7))},
      {"UNWRAPPED string", unwrappedOf(is), choiceV(1, charsV("7"))},
      {"UNWRAPPED list", unwrappedOf(is), choiceV(2, listV({boolV(true)}))},
      {"UNWRAPPED in a SEQUENCE", seq({comp("c", unwrappedOf(is)), comp("d", unwrappedOf(is))}),
       compV({{0, choiceV(1, charsV("a"))}, {1, choiceV(0, intV(0))}})},
      {"BASE64", base64Of(octetString()), octetsV({0, 1, 2, 0xFE, 0xFF})},
      {"BASE64 empty", base64Of(octetString()), octetsV({})},
      {"TEXT", jer(enumerated({"red", "green"}), {texts({{"red", "RED"}, {"green", "red"}})}), enumV(1)},
      {"TEXT other item", jer(enumerated({"red", "green"}), {texts({{"red", "RED"}, {"green", "red"}})}), enumV(0)},
      {"NAME", seq({comp("a", jer(integer(), {named("b")})), opt("b", jer(boolean(), {named("a")}))}),
       compV({{0, intV(1)}, {1, boolV(true)}})},
      {"ARRAY and UNWRAPPED under a tag", tagged(ctx(3), arrayOf(seq({comp("u", unwrappedOf(is))}))),
       compV({{0, choiceV(2, listV({}))}})},
      {"TIME date and time", time(m::TimeTypeKind::time), charsV("2024-02-29T12:00:00Z")},
      {"TIME interval", time(m::TimeTypeKind::time), charsV("2024-02-29/P1D")},
      {"TIME recurrence", time(m::TimeTypeKind::time), charsV("R3/2024-01-01/P1M")},
      {"TIME century", time(m::TimeTypeKind::time), charsV("20C")},
      {"REAL +inf", real(), specialV(m::RealValueSpecialItem::plusInfinity)},
      {"REAL -inf", real(), specialV(m::RealValueSpecialItem::minusInfinity)},
      {"REAL NaN", real(), specialV(m::RealValueSpecialItem::notANumber)},
      {"REAL -0", real(), specialV(m::RealValueSpecialItem::minusZero)},
      {"REAL 0", real(), realV(0, 2, 0)},
      {"REAL 0.625", real(), realV(5, 2, -3)},
      {"REAL -3", real(), realV(-3, 2, 0)},
      {"REAL 0.1", real(), realV(big("3602879701896397"), 2, -55)},
      {"REAL tiny", real(), realV(1, 2, -1074)},
      {"REAL huge", real(), realV(big("9007199254740991"), 2, 971)},
      // REAL goes through a double in every rule: 2^5000 is INF, 2^54 - 1 rounds, alike in DER.
      {"REAL beyond a double", real(), realV(1, 2, 5000)},
      {"REAL 54 bits", real(), realV(big("18014398509481983"), 2, 0)},
      {"REAL base 10", real(), realV(125, 10, -2)},
      {"REAL in a SEQUENCE", seq({comp("r", real()), comp("s", real())}),
       compV({{0, specialV(m::RealValueSpecialItem::notANumber)}, {1, realV(-1, 2, -1)}})},
      {"contained in place", octetsContaining(pair), containingV(compV({{0, intV(1)}, {1, boolV(true)}})), nullptr,
       &asPair},
      {"contained ENCODED BY DER", octetsContaining(integer(), {2, 1, 2, 1}), containingV(intV(-129)), nullptr, &asInt},
      {"contained BASE64", base64Of(octetsContaining(integer(), {2, 1, 2, 1})), containingV(intV(70000)), nullptr,
       &asInt},
      {"contained in a BIT STRING", bitsContaining(integer()), containingV(intV(12)), nullptr, &bitsAsInt},
      {"contained in a BIT STRING by DER", bitsContaining(integer(), {2, 1, 2, 1}), containingV(intV(5)), nullptr,
       &bitsAsInt},
      {"UniversalString", universal(), charsV("a\xC3\xA9\xF0\x9F\x98\x80")},
      {"TeletexString", variableString(m::VariableWidthStringTypeKind::teletexString), charsV("T61 \x01~")},
      {"VideotexString", variableString(m::VariableWidthStringTypeKind::videotexString), charsV("vtx")},
      {"GraphicString", variableString(m::VariableWidthStringTypeKind::graphicString), charsV("g r")},
      {"GeneralString", variableString(m::VariableWidthStringTypeKind::generalString), charsV("gen\x1B")},
      {"ObjectDescriptor", variableString(m::VariableWidthStringTypeKind::objectDescriptor), charsV("a descriptor")},
      {"EMBEDDED PDV ARRAY", arrayOf(embeddedPdv()), pdv},
      {"CHARACTER STRING ARRAY", arrayOf(characterString()), fixedCs},
      {"EXTERNAL ARRAY", arrayOf(external()), ext},
      {"associated types as UNWRAPPED alternatives under ARRAY",
       unwrappedOf(choice({alt("n", integer()), alt("e", arrayOf(embeddedPdv())), alt("s", utf8())})),
       choiceV(1, pdv)},
      {"EXTERNAL as an UNWRAPPED alternative under ARRAY",
       unwrappedOf(choice({alt("b", boolean()), alt("x", arrayOf(external()))})), choiceV(1, ext)},
      {"CHARACTER STRING as an UNWRAPPED alternative under ARRAY",
       unwrappedOf(choice({alt("b", boolean()), alt("c", arrayOf(characterString()))})), choiceV(1, fixedCs)},
  };
  std::vector<std::string> written;
  for (const derCase& c : rows) {
    SCOPED_TRACE(c.what);
    road r(c.type, c.more);
    // The same converter is used for all four steps, so the contained rows are read back as
    // contained values, which DER can then write again.
    const Converter* conv = c.conv != nullptr ? c.conv : r.converter();
    const std::string der = r.encodeWith(held(c.value), conv, DER);
    ASSERT_NE(der.substr(0, 1), "!") << der;
    const std::string json = r.encodeWith(held(c.value), conv);
    ASSERT_NE(json.substr(0, 1), "!") << json;
    written.push_back(json);
    auto back = r.decode(json, conv);
    ASSERT_TRUE(back.ok()) << back.status.message() << " " << json;
    // The second DER is made from the value that came out of the JSON and is compared with the
    // first, made before JSON was involved.
    EXPECT_EQ(r.encodeWith(back.value, conv, DER), der) << json;
  }
  validJson(written);
}

// ---- the benchmark messages, opened from their payloads

Octets readBench(const std::string& name) {
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. For a missing
  // file the octets are empty and the caller's next steps fail.
  std::ifstream f(std::string(ZARVO_TESTDATA) + "/bench/" + name, std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  return Octets(std::istreambuf_iterator<char>(f), {});
}

TEST(Jer, BenchMessages) {
  // This test opens its projects directly and not through a road, so it registers the
  // implementation itself.
  rt::registerImplementation();
  struct message {
    const char* project;
    const char* meta;
    const char* fingerprint;
    const char* module;
    const char* type;
    const char* der;
    const Converter* conv;
    const char* name;  // of the vectors in tests/data/jer
    std::string json;  // empty: not compared
  };
  // The messages use converters for plain C++ records, not model values, so these rows take the
  // path of an application. The expected JSON of the first is written out in full; the second is
  // compared with its stored text only.
  const message messages[] = {
      // The PersonnelRecord of X.691 A.1 and X.697 A.
      {"Personnel", "personnel.meta", "4f93b0d54b220be8", "Personnel", "PersonnelRecord", "personnel.der",
       &bench::PersonnelConv, "personnel",
       "{\"name\":{\"givenName\":\"John\",\"initial\":\"P\",\"familyName\":\"Smith\"},\"title\":\"Director\","
       "\"number\":51,\"dateOfHire\":\"19710917\",\"nameOfSpouse\":{\"givenName\":\"Mary\",\"initial\":\"T\","
       "\"familyName\":\"Smith\"},\"children\":[{\"name\":{\"givenName\":\"Ralph\",\"initial\":\"T\","
       "\"familyName\":\"Smith\"},\"dateOfBirth\":\"19571111\"},{\"name\":{\"givenName\":\"Susan\",\"initial\":"
       "\"B\",\"familyName\":\"Jones\"},\"dateOfBirth\":\"19590717\"}]}"},
      {"Traffic", "traffic.meta", "c3d7f242aa26ba97", "Traffic", "TrafficReport", "traffic.der", &bench::TrafficConv, "traffic", ""},
  };
  std::vector<std::string> written;
  for (const message& m : messages) {
    SCOPED_TRACE(m.type);
    const Octets payload = readBench(m.meta);
    auto p = OpenProject(m.project, payload, m.fingerprint);
    ASSERT_TRUE(p.ok()) << p.status.message();
    auto t = p.value.TypeNamed(m.module, m.type);
    ASSERT_TRUE(t.ok()) << t.status.message();
    const Octets der = readBench(m.der);
    Asn1Buffer in(DER, der);
    // The DER file is the starting point: the value decoded from it is written as JSON, read again
    // and written as DER, which must equal the file octet for octet.
    auto v = t.value.Decode(in, m.conv);
    ASSERT_TRUE(v.ok()) << v.status.message();
    Asn1Buffer out(JER);
    ASSERT_TRUE(t.value.Encode(v.value, out, m.conv).ok());
    const Octets jsonOctets = out.Bytes();
    const std::string json(jsonOctets.begin(), jsonOctets.end());
    if (!m.json.empty()) {
      EXPECT_EQ(json, m.json);
    }
    written.push_back(json);
    Asn1Buffer jin(JER, jsonOctets);
    auto back = t.value.Decode(jin, m.conv);
    ASSERT_TRUE(back.ok()) << back.status.message();
    Asn1Buffer again(DER);
    ASSERT_TRUE(t.value.Encode(back.value, again, m.conv).ok());
    EXPECT_EQ(again.Bytes(), der);
    // The vectors of tests/data/jer (gen.sh): our text as the peer read it
    // back, and the peer's own JER of the value, which reads as the same DER.
    const std::string jerDir = std::string(ZARVO_TESTDATA) + "/jer/";
    std::ifstream oursFile(jerDir + "ours-" + m.name + ".jer", std::ios::binary);
    // The whole file is compared, so it must hold the text alone, without a line end after it.
    EXPECT_EQ(json, std::string(std::istreambuf_iterator<char>(oursFile), {}));
    std::ifstream peerFile(jerDir + "peer-" + m.name + ".jer", std::ios::binary);
    const Octets peer(std::istreambuf_iterator<char>(peerFile), {});
    // A missing or empty vector would otherwise show up as a decoding problem, which would point
    // in the wrong direction.
    ASSERT_FALSE(peer.empty());
    Asn1Buffer pin(JER, peer);
    auto fromPeer = t.value.Decode(pin, m.conv);
    ASSERT_TRUE(fromPeer.ok()) << fromPeer.status.message();
    Asn1Buffer peerDer(DER);
    ASSERT_TRUE(t.value.Encode(fromPeer.value, peerDer, m.conv).ok());
    // The other implementation may lay out its JSON differently, so its text is not compared with
    // ours. What counts is that it reads as the same value, seen from the DER.
    EXPECT_EQ(peerDer.Bytes(), der);
  }
  validJson(written);
}

// Vectors of Erlang's asn1 for the types of tests/data/jer/Kinds.asn
// (gen.sh): its DER and its JER of each value. The peer's JER reads as the
// same DER here; our JER of the value is the text of ours-kinds.txt, which
// gen.sh has the peer read back to the same DER.
TEST(Jer, PeerKinds) {
  // Builds the type for a name used in the vector files. Types refer to one another by name, as
  // Nested does to Item, Choice and Names, so the module must define all of them and not just the
  // one under test.
  auto make = [](const std::string& name) -> TypeR {
    if (name == "Choice") return choiceExt({alt("i", integer()), alt("s", utf8()), alt("b", boolean()), alt("n", null()),
                                 alt("l", seqOf(integer()))},
                                {alt("x", ia5())});
    if (name == "Strings") return seq({comp("u", utf8()), comp("i", ia5()), comp("p", printable()), comp("v", visible()),
                            comp("n", numeric()), opt("bmp", bmp())});
    if (name == "Bits") return seq({comp("var", tagged(ctx(0), bitString())), comp("fix", tagged(ctx(1), bitString(size(12, 12)))),
                         opt("named", tagged(ctx(2), bitString({{"a", 0}, {"b", 3}}))),
                         comp("empty", tagged(ctx(3), bitString()))});
    if (name == "Octets") return seq({comp("var", tagged(ctx(0), octetString())), comp("fix", tagged(ctx(1), octetString(size(2, 2)))),
                           comp("empty", tagged(ctx(2), octetString()))});
    if (name == "Colour") return enumeratedNumbered({{"red", 0}, {"green", 5}, {"blue", 6}}, true, {{"violet", 7}});
    if (name == "Times") return seq({comp("g", generalizedTime()), comp("u", utcTime())});
    if (name == "Oids") return seq({comp("o", oid()), comp("r", relativeOid())});
    if (name == "Names") return setOf(ia5());
    if (name == "Ext") return seqExt({comp("a", integer()), opt("b", boolean())},
                          {opt("c", tagged(ctx(0), integer())), opt("d", ia5())});
    if (name == "Defaults") return seq({def("a", tagged(ctx(0), integer()), intV(3)), def("b", tagged(ctx(1), boolean()), boolV(true)),
                             comp("c", ia5())});
    if (name == "Item") return seq({comp("name", ia5()), opt("colour", ref("Colour")), comp("flag", boolean())});
    if (name == "Nested") return seq({comp("big", integer()), comp("items", seqOf(ref("Item"))), comp("pick", ref("Choice")),
                           comp("set", set({comp("x", tagged(ctx(0), integer())), comp("y", tagged(ctx(1), ref("Names")))}))});
    // A type name in the vectors that has no branch above gives a null type. A new type needs a
    // branch here and an entry in the list of names below.
    return nullptr;
  };
  const char* const names[] = {"Choice", "Strings", "Bits", "Octets", "Colour", "Times", "Oids", "Names", "Ext", "Defaults", "Item", "Nested"};
  auto kinds = [&](ModuleBuilder& mb) {
    for (const char* n : names) mb.type(n, make(n));
  };
  auto lines = [](const std::string& file) {
    std::ifstream f(std::string(ZARVO_TESTDATA) + "/jer/" + file, std::ios::binary);
    EXPECT_TRUE(f.good()) << file;
    std::vector<std::vector<std::string>> out;
    for (std::string line; std::getline(f, line);) {
      std::vector<std::string> fields;
      // Splits the line at tabs and keeps empty fields, so the number of fields is the number of
      // tabs plus one. At the last field tab is npos, and the length passed to substr then simply
      // reaches to the end of the line.
      for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
      }
      out.push_back(std::move(fields));
    }
    return out;
  };
  auto hexText = [](const std::string& s) {
    // Octets become hexadecimal so that a mismatch can be read, but a failure, marked by "!",
    // stays as its message instead of being turned into digits.
    return s.rfind('!', 0) == 0 ? s : hex(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  };
  std::map<std::string, std::string> ours;
  // Maps the name of each vector to our expected text. Lines without exactly two fields are passed
  // over.
  for (const auto& l : lines("ours-kinds.txt"))
    if (l.size() == 2) ours[l[0]] = l[1];
  std::map<std::string, std::unique_ptr<road>> roads;
  std::vector<std::string> written;
  const auto peer = lines("peer-kinds.txt");
  // Guards against a missing or shortened file: with no lines the loop below would check nothing
  // and the test would pass.
  ASSERT_GE(peer.size(), 20u);
  for (const auto& l : peer) {
    ASSERT_EQ(l.size(), 4u);
    // The fields of a line are the name of the vector, its type, its DER in hexadecimal and the
    // peer's JSON.
    const std::string &name = l[0], &type = l[1], &jer = l[3];
    SCOPED_TRACE(name);
    auto& r = roads[type];
    // Opening a project is done once for each type and shared by its vectors. The type is built
    // twice: as T, which is tested, and under its own name for references from the others.
    if (!r) r = std::make_unique<road>(make(type), kinds);
    const Octets der = unhex(l[2]);
    Asn1Buffer in(DER, der);
    auto v = r->handle().Decode(in, r->converter());
    ASSERT_TRUE(v.ok()) << v.status.message();
    const std::string mine = r->encodeWith(v.value, r->converter());
    // A name that ours-kinds.txt lacks gives an empty text here, which no written value equals, so
    // the gap shows as a failure.
    EXPECT_EQ(mine, ours[name]);
    written.push_back(mine);
    auto fromPeer = r->decode(jer);
    ASSERT_TRUE(fromPeer.ok()) << fromPeer.status.message();
    // Both texts, the peer's here and our own below, are read and written again in DER, and both
    // must give the octets that the vector started from. Equal JSON is not required between the
    // two sides.
    EXPECT_EQ(hexText(r->encodeWith(fromPeer.value, r->converter(), DER)), hex(der)) << jer;
    auto fromOurs = r->decode(mine);
    ASSERT_TRUE(fromOurs.ok()) << fromOurs.status.message();
    EXPECT_EQ(hexText(r->encodeWith(fromOurs.value, r->converter(), DER)), hex(der)) << mine;
  }
  // Catches the opposite gap: a line in ours-kinds.txt whose name has no peer vector would never
  // be compared in the loop, but it makes the map larger.
  EXPECT_EQ(ours.size(), peer.size());
  validJson(written);
}

}  // namespace
}  // namespace zarvo::testing
