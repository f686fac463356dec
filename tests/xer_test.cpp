// BASIC-XER, CANONICAL-XER and EXTENDED-XER through the public road: each
// type is written into a project payload, the project is opened, and values
// go through the type handle, held as model values. Documents written and
// read back byte for byte, the forms only the decoder takes, the encoding
// instructions, and every decoding failure with its byte range.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "internal/rt/errors.h"
#include "internal/rt/impl.h"
#include "internal/rt/metadata.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/register.h"
#include "internal/rt/valueconverters.h"
#include "internal/rt/xer/xercodec.h"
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

using Octets = std::vector<std::uint8_t>;
using P = std::vector<std::string>;

// The result of parse is dereferenced without a check, so the text has to be a valid decimal
// number.
BigInt big(const char* decimal) { return *BigInt::parse(decimal); }

constexpr EncodingRules kBasic = BASIC_XER, kCanonical = CANONICAL_XER, kExtended = EXTENDED_XER;

// ---- instructions
template <class T>
R<T> make() {
  return std::make_shared<T>();
}
R<m::XerInstructionName> nameAs(std::string v) {
  auto i = make<m::XerInstructionName>();
  i->Value = std::move(v);
  return i;
}
// Without a uri the instruction is made with its namespace absent, and a prefix passed along with
// it is dropped, since a prefix has nowhere to stand but inside the namespace record.
R<m::XerInstructionNamespace> nsAs(std::optional<std::string> uri, std::optional<std::string> prefix = std::nullopt) {
  auto i = make<m::XerInstructionNamespace>();
  if (uri) {
    i->XmlNamespace = make<m::XmlNamespace>();
    i->XmlNamespace->Uri = *uri;
    i->XmlNamespace->Prefix = std::move(prefix);
  }
  return i;
}
// T is one of the instructions that hold identifier and text pairs, here XerInstructionText or
// XerInstructionIdentifierNames. Items is made present first, so an empty argument gives an empty
// list rather than an absent one.
template <class T>
R<T> pairs(std::vector<std::pair<std::string, std::string>> items) {
  auto i = make<T>();
  i->Items.emplace();
  for (auto& [id, text] : items) {
    auto it = make<m::IdentifierText>();
    it->Identifier = id;
    it->Text = text;
    i->Items->push_back(it);
  }
  return i;
}
R<m::PiOrComment> pi(std::string text, m::PiOrCommentPosition at) {
  auto i = make<m::PiOrComment>();
  i->Text = std::move(text);
  i->Position = at;
  return i;
}
R<m::XerInstructionDefaultForEmpty> defaultForEmpty(ValueR v) {
  auto i = make<m::XerInstructionDefaultForEmpty>();
  i->Value = std::move(v);
  return i;
}
// The order of the list counts: of two NAME instructions in one list the first is used, as the
// NAME row of ScalarInstructions shows. Where with is applied twice, the outer list decides alone.
TypeR with(TypeR t, std::vector<R<m::XerInstruction>> xer) { return instructed(std::move(t), std::move(xer)); }

// The type T of a project of one module M (or the type at path inside it),
// opened from its payload.
class road {
 public:
  // conv: a type of the value's family, when t is no plain type of it.
  // modules: adds further modules after M.
  explicit road(EncodingRules rules, TypeR t, const std::function<void(ModuleBuilder&)>& more = nullptr,
                const std::vector<std::string>& path = {}, TypeR conv = nullptr, const std::string& name = "T",
                const std::function<void(ProjectBuilder&)>& modules = nullptr)
      : rules_(rules),
        t_(conv ? conv : t),
        project_(openedProject("Xer", t, more, modules, name)),
        type_(expectOk(project_.Type(0, path))) {}

  // The document of v, or the failure's message after "!".
  std::string encode(const ValueR& v) const { return textOf(type_, held(v), converter(), rules_); }
  Result<Value> decode(std::string_view text) const { return decodeWith(text, converter()); }
  Result<Value> decodeWith(std::string_view text, const Converter* c) const { return fromText(type_, text, c, rules_); }
  // The (first) problem of a failed decoding as "path@start-end: message".
  std::string problem(std::string_view text) const {
    // Only the first problem is returned, which is enough for tests that pin one message and one
    // range. If there is no list of problems, the status message is returned after "!", so a
    // failure without a place cannot be mistaken for one that has a range.
    auto r = decode(text);
    const std::vector<std::string> all = problemsOf(r);
    return all.empty() ? "!" + r.status.message() : all.front();
  }
  // t_ is the conv argument when one was given. It is needed where t itself does not show the
  // value's family, such as a bare reference, or a SEQUENCE of which only the component at path is
  // used.
  const Converter* converter() const { return rt::valueConverterOf(*t_); }
  // The document of an application's value v read through c under rules,
  // or the failure's message after "!".
  std::string encodeWith(const Value& v, const Converter* c, EncodingRules rules) const {
    // The rules are a parameter here, apart from rules_, so that a value read under one variant
    // can be written under another. The reading tests use this to show values from different roads
    // in one common form.
    return textOf(type_, v, c, rules);
  }
  // The octets of a buffer that v is written into twice (the second time
  // after the first), or the failure's message after "!" with what the
  // buffer holds after it ("!message|octets").
  std::string encodeTwice(const ValueR& v) const {
    // Both rounds write to the same buffer, so the second has to append after the first and leave
    // it untouched. When a round fails, what the buffer still holds is returned after "|", which
    // lets a test see that a failed value left no partial text.
    Asn1Buffer out(rules_);
    for (int i = 0; i < 2; ++i) {
      Status s = type_.Encode(held(v), out, converter());
      auto bytes = out.Bytes();
      if (!s.ok()) return "!" + s.message() + "|" + std::string(bytes.begin(), bytes.end());
    }
    auto bytes = out.Bytes();
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  // Members are initialised in the order of their declaration, whatever order the constructor
  // lists them in. type_ is looked up in project_, so project_ has to be declared before it.
  EncodingRules rules_;
  TypeR t_;
  Project project_;
  Type type_;
};

struct docCase {
  const char* what;
  EncodingRules rules;
  TypeR type;
  ValueR value;
  std::string text;
  // The value that the document reads as, where that is not the value written. For example, named
  // bits 0100000000000000 are written as 01000000 and read back as 01. Null means that the same
  // value comes back.
  ValueR back = nullptr;
};

// Each row opens a project of its own, so no row can depend on what an earlier one left behind,
// and a row may change both the rules and the type.
void runCases(const std::vector<docCase>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    road r(row.rules, row.type);
    roundTrip(r, row.value, row.text, row.back);
  }
}

// Goes through the model's own real converter, so the mantissa and exponent are the ones the
// library picks for the double. The cast is there because sharedModelValue hands out a pointer to
// const, while ValueR points to a mutable value.
ValueR realD(double d) {
  Value v = rt::valueRealConv.FromDouble(d);
  return std::const_pointer_cast<m::Asn1Value>(rt::sharedModelValue(v));
}

// ---- INTEGER, NULL, BOOLEAN, ENUMERATED, REAL

TEST(Xer, ScalarDocuments) {
  // The items are numbered red 0, green 1 and blue 5. enumV takes the number and not the position,
  // so blue, the third item, is enumV(5).
  TypeR e = enumerated({"red", "green"}, true, {{"blue", 5}});
  // REAL is written with one digit before the point and an exponent, so 123.45 becomes 1.2345E2
  // and 1 becomes 1.0E0. Zero has no exponent but keeps its sign, and the values that are no
  // numbers are empty elements. INTEGER stays digits even where a named number matches.
  runCases({
      {"INTEGER", kBasic, integer(), intV(-42), "<T>-42</T>"},
      {"INTEGER zero", kCanonical, integer(), intV(0), "<T>0</T>"},
      {"INTEGER big", kBasic, integer(), intV(big("-123456789012345678901234567890")),
       "<T>-123456789012345678901234567890</T>"},
      {"INTEGER named is still digits", kBasic, integer({{"one", 1}}), intV(1), "<T>1</T>"},
      {"INTEGER named under EXTENDED", kExtended, integer({{"one", 1}}), intV(1), "<T>1</T>"},
      {"NULL", kBasic, null(), nullV(), "<T/>"},
      {"BOOLEAN true", kBasic, boolean(), boolV(true), "<T><true/></T>"},
      {"BOOLEAN false", kCanonical, boolean(), boolV(false), "<T><false/></T>"},
      {"ENUMERATED", kBasic, e, enumV(1), "<T><green/></T>"},
      {"ENUMERATED addition", kCanonical, e, enumV(5), "<T><blue/></T>"},
      {"REAL 1.5", kBasic, real(), realD(1.5), "<T>1.5E0</T>"},
      {"REAL 1", kCanonical, real(), realD(1), "<T>1.0E0</T>"},
      {"REAL -0.001", kBasic, real(), realD(-0.001), "<T>-1.0E-3</T>"},
      {"REAL 123.45", kBasic, real(), realD(123.45), "<T>1.2345E2</T>"},
      {"REAL 1E300", kBasic, real(), realD(1e300), "<T>1.0E300</T>"},
      {"REAL smallest", kBasic, real(), realD(4.9e-324), "<T>4.9E-324</T>"},
      {"REAL 0", kBasic, real(), realD(0.0), "<T>0</T>"},
      {"REAL -0", kCanonical, real(), realD(-0.0), "<T>-0</T>"},
      {"REAL +inf", kBasic, real(), realD(HUGE_VAL), "<T><PLUS-INFINITY/></T>"},
      {"REAL -inf", kBasic, real(), realD(-HUGE_VAL), "<T><MINUS-INFINITY/></T>"},
      {"REAL NaN", kCanonical, real(), realD(std::nan("")), "<T><NOT-A-NUMBER/></T>"},
  });
}

TEST(Xer, BuiltinNamesOfInnerTypes) {
  // A type that is no assignment's is named after its kind.
  TypeR s = seq({comp("i", integer()), comp("n", null()), comp("b", boolean()), comp("r", real()),
                 comp("e", enumerated({"x"})), comp("t", tagged(ctx(0), integer()))});
  // The path picks the type of component i, which no assignment names, so the element is called
  // INTEGER and not T. The converter has to be given separately, because the type handed to road
  // is the whole SEQUENCE.
  roundTrip(road(kBasic, s, nullptr, {"i"}, integer()), intV(7), "<INTEGER>7</INTEGER>");
  roundTrip(road(kBasic, s, nullptr, {"n"}, null()), nullV(), "<NULL/>");
  roundTrip(road(kBasic, s, nullptr, {"b"}, boolean()), boolV(true), "<BOOLEAN><true/></BOOLEAN>");
  roundTrip(road(kBasic, s, nullptr, {"r"}, real()), realD(2), "<REAL>2.0E0</REAL>");
  roundTrip(road(kBasic, s, nullptr, {"e"}, enumerated({"x"})), enumV(0), "<ENUMERATED><x/></ENUMERATED>");
  // Tags leave no trace.
  roundTrip(road(kBasic, s, nullptr, {"t"}, integer()), intV(3), "<INTEGER>3</INTEGER>");
}

TEST(Xer, ReferencesAndTags) {
  // The outermost value is named after its assignment, through references and tags.
  auto more = [](ModuleBuilder& mb) { mb.type("U", integer()); };
  roundTrip(road(kBasic, tagged(ctx(0), ref("U")), more, {}, integer()), intV(5), "<T>5</T>");
  roundTrip(road(kBasic, explicitly(app(1), ref("U")), more, {}, integer()), intV(5), "<T>5</T>");
  roundTrip(road(kCanonical, ref("U"), more, {}, integer()), intV(-5), "<T>-5</T>");
}

TEST(Xer, ScalarReading) {
  road i(kBasic, integer({{"one", 1}, {"two", 2}}));
  // The XML declaration, the comments and the white space around the digits are left out of the
  // number. In the next line a comment even stands between 4 and 2, and the two pieces of text are
  // joined to 42 before they are read.
  reads(i, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<T>\n  -42\t</T>\n", intV(-42));
  reads(i, "<T><!-- c -->4<!-- d -->2</T>", intV(42));
  reads(i, "<T><![CDATA[12]]></T>", intV(12));
  reads(i, "<T> <one/> </T>", intV(1));
  reads(i, "<T><two a='1'/></T>", intV(2));  // an empty element with an attribute names an item
  // The start tag fills offsets 0 to 2, so the text "one" covers 3 up to but not including 6.
  // Ranges count octets of the document and exclude their end.
  EXPECT_EQ(i.problem("<T>one</T>"), "@3-6: expected an integer, not \"one\"");
  EXPECT_EQ(i.problem("<T>007</T>"), "@3-6: expected an integer, not \"007\"");
  EXPECT_EQ(i.problem("<T>-0</T>"), "@3-5: expected an integer, not \"-0\"");
  EXPECT_EQ(i.problem("<T>+1</T>"), "@3-5: expected an integer, not \"+1\"");
  // An empty text has no octets to point at, so the problem covers the whole element: seven octets
  // for this form and four for the empty-element form in the next line.
  EXPECT_EQ(i.problem("<T></T>"), "@0-7: expected an integer, not \"\"");
  EXPECT_EQ(i.problem("<T/>"), "@0-4: expected an integer, not \"\"");
  EXPECT_EQ(i.problem("<T>1<x/></T>"), "@4-8: expected an integer, not element x");
  EXPECT_EQ(i.problem("<T><three/></T>"), "@3-11: no named number three");
  EXPECT_EQ(i.problem("<T><one>1</one></T>"), "@3-15: element one is not empty");
  // Once an element has named the number, only white space may follow it. The stray text is
  // reported at 9-10 and not over the element, since the element itself was right.
  EXPECT_EQ(i.problem("<T><one/>x</T>"), "@9-10: unexpected text");
  EXPECT_EQ(i.problem("<T><one/><two/></T>"), "@9-15: unexpected element two");
  EXPECT_EQ(i.problem("<U>1</U>"), "@0-8: expected element T, not U");
  // The names differ in their namespace and not in their local part, so the message shows the
  // prefix as the document wrote it. The range is the whole document: 21 octets of start tag, one
  // digit and 6 octets of end tag.
  EXPECT_EQ(i.problem("<p:T xmlns:p='urn:p'>1</p:T>"), "@0-28: expected element T, not p:T");
  // The identifier as text names a number under EXTENDED-XER only.
  reads(road(kExtended, integer({{"one", 1}})), "<T> one </T>", intV(1));

  road n(kBasic, null());
  reads(n, "<T></T>", nullV());
  reads(n, "<T> \n </T>", nullV());
  EXPECT_EQ(n.problem("<T>x</T>"), "@3-4: unexpected text");
  EXPECT_EQ(n.problem("<T><x/></T>"), "@3-7: unexpected element x");

  // The decoder takes the element form, the words true and false, and the digits 1 and 0 under
  // each of the three rules, although a given rule writes only one of these forms.
  for (EncodingRules rules : {kBasic, kCanonical, kExtended}) {
    road b(rules, boolean());
    reads(b, "<T><true/></T>", boolV(true));
    reads(b, "<T>true</T>", boolV(true));
    reads(b, "<T> 1 </T>", boolV(true));
    reads(b, "<T>false</T>", boolV(false));
    reads(b, "<T>0</T>", boolV(false));
    reads(b, "<T>\n<false/>\n</T>", boolV(false));
    EXPECT_EQ(b.problem("<T><yes/></T>"), "@3-9: expected <true/> or <false/>, not yes");
    // A wrong text is reported over the whole element, 0-11, while a wrong child element, as in
    // the line above, is reported over itself. INTEGER differs here: its texts have a range of
    // their own.
    EXPECT_EQ(b.problem("<T>TRUE</T>"), "@0-11: expected <true/> or <false/>, not TRUE");
  }

  road e(kBasic, enumerated({"red", "green"}, true, {{"blue", 5}}));
  // The item's name is read as text too, also under BASIC-XER, which writes the empty element. A
  // number as text is refused, even though 5 is the number of blue.
  reads(e, "<T>blue</T>", enumV(5));
  reads(e, "<T><red/></T>", enumV(0));
  EXPECT_EQ(e.problem("<T><pink/></T>"), "@3-10: expected one of red, green, blue, not pink");
  EXPECT_EQ(e.problem("<T>5</T>"), "@0-8: expected one of red, green, blue, not 5");

  road r(kBasic, real());
  // The short words INF, -INF and NaN are read as well as the empty elements, although BASIC-XER
  // writes only the elements.
  EXPECT_EQ(realOf(r, "<T>INF</T>"), HUGE_VAL);
  EXPECT_EQ(realOf(r, "<T><PLUS-INFINITY/></T>"), HUGE_VAL);
  EXPECT_EQ(realOf(r, "<T>-INF</T>"), -HUGE_VAL);
  EXPECT_TRUE(std::isnan(realOf(r, "<T>NaN</T>")));
  EXPECT_EQ(realOf(r, "<T> 1.5 </T>"), 1.5);
  // A point needs a digit before it but none after it: "+2." is 2, while ".5" below is refused. An
  // exponent, once begun, needs digits too, so "1e" is refused.
  EXPECT_EQ(realOf(r, "<T>+2.</T>"), 2.0);
  EXPECT_EQ(realOf(r, "<T>15e-1</T>"), 1.5);
  // A number beyond the range of a double does not fail; it becomes infinity.
  EXPECT_EQ(realOf(r, "<T>1E400</T>"), HUGE_VAL);
  // Minus zero compares equal to zero, so a comparison of values could not tell them apart. The
  // sign bit is looked at instead, for a plain "-0" and for one with a fraction and an exponent.
  EXPECT_TRUE(std::signbit(realOf(r, "<T>-0</T>")));
  EXPECT_TRUE(std::signbit(realOf(r, "<T>-0.0E5</T>")));
  EXPECT_FALSE(std::signbit(realOf(r, "<T>0</T>")));
  EXPECT_EQ(r.problem("<T>.5</T>"), "@0-9: expected a real number, not .5");
  EXPECT_EQ(r.problem("<T>1e</T>"), "@0-9: expected a real number, not 1e");
  EXPECT_EQ(r.problem("<T><INFINITY/></T>"), "@3-14: expected a real number, not INFINITY");
}

TEST(Xer, ScalarInstructions) {
  using enum m::PiOrCommentPosition;
  // The instructions shape only EXTENDED-XER: the same DECIMAL type gives 1.5E0 under BASIC-XER.
  // DECIMAL loses the sign of zero, hence the separate value read back. A comment before or after
  // the value of NULL forces a start and an end tag, while one after the tag leaves the empty
  // element whole. The preferred prefix XmlThing gives way to ns because XML reserves prefixes
  // that begin with xml in any case.
  runCases({
      {"DECIMAL 1.5", kExtended, with(real(), {make<m::XerInstructionDecimal>()}), realD(1.5), "<T>1.5</T>"},
      {"DECIMAL 123.45", kExtended, with(real(), {make<m::XerInstructionDecimal>()}), realD(123.45),
       "<T>123.45</T>"},
      {"DECIMAL 0.001", kExtended, with(real(), {make<m::XerInstructionDecimal>()}), realD(-0.001),
       "<T>-0.001</T>"},
      {"DECIMAL 1E10", kExtended, with(real(), {make<m::XerInstructionDecimal>()}), realD(1e10),
       "<T>10000000000</T>"},
      {"DECIMAL -0", kExtended, with(real(), {make<m::XerInstructionDecimal>()}), realD(-0.0), "<T>0</T>",
       realD(0.0)},
      {"DECIMAL ignored by BASIC-XER", kBasic, with(real(), {make<m::XerInstructionDecimal>()}), realD(1.5),
       "<T>1.5E0</T>"},
      {"TEXT BOOLEAN", kExtended, with(boolean(), {pairs<m::XerInstructionText>({{"true", "yes"}})}), boolV(true),
       "<T>yes</T>"},
      {"TEXT BOOLEAN unnamed", kExtended, with(boolean(), {pairs<m::XerInstructionText>({{"true", "yes"}})}),
       boolV(false), "<T>false</T>"},
      {"identifier names BOOLEAN", kExtended,
       with(boolean(), {pairs<m::XerInstructionIdentifierNames>({{"false", "no"}})}), boolV(false), "<T><no/></T>"},
      {"USE-NUMBER", kExtended, with(enumerated({"a", "b"}), {make<m::XerInstructionUseNumber>()}), enumV(1),
       "<T>1</T>"},
      {"TEXT ENUMERATED", kExtended, with(enumerated({"a", "b"}), {pairs<m::XerInstructionText>({{"b", "Bee"}})}),
       enumV(1), "<T>Bee</T>"},
      {"identifier names ENUMERATED", kExtended,
       with(enumerated({"a", "b"}), {pairs<m::XerInstructionIdentifierNames>({{"a", "A"}})}), enumV(0),
       "<T><A/></T>"},
      {"NAME", kExtended, with(integer(), {nameAs("num"), nameAs("second")}), intV(5), "<num>5</num>"},
      {"NAMESPACE", kExtended, with(integer(), {nsAs("urn:x", "p")}), intV(5), "<p:T xmlns:p=\"urn:x\">5</p:T>"},
      {"NAMESPACE without prefix", kExtended, with(integer(), {nsAs("urn:x")}), intV(5),
       "<ns:T xmlns:ns=\"urn:x\">5</ns:T>"},
      {"NAMESPACE preferring xml", kExtended, with(integer(), {nsAs("urn:x", "XmlThing")}), intV(5),
       "<ns:T xmlns:ns=\"urn:x\">5</ns:T>"},
      {"NAME and NAMESPACE", kExtended, with(null(), {nameAs("n"), nsAs("urn:a&\"b", "a")}), nullV(),
       "<a:n xmlns:a=\"urn:a&amp;&quot;b\"/>"},
      {"PI-OR-COMMENT", kExtended,
       with(integer(), {pi("<!--1-->", beforeTag), pi("<!--2-->", beforeValue), pi("<!--3-->", afterValue),
                        pi("<?p 4?>", afterTag)}),
       intV(5), "<!--1--><T><!--2-->5<!--3--></T><?p 4?>"},
      {"PI-OR-COMMENT keeps an empty value's tags apart", kExtended, with(null(), {pi("<!--c-->", beforeValue)}),
       nullV(), "<T><!--c--></T>"},
      {"PI-OR-COMMENT after the value of NULL", kExtended, with(null(), {pi("<!--c-->", afterValue)}), nullV(),
       "<T><!--c--></T>"},
      {"PI-OR-COMMENT around an empty element", kExtended, with(null(), {pi("<!--c-->", afterTag)}), nullV(),
       "<T/><!--c-->"},
  });
  // A PI-OR-COMMENT text that is not comments and processing instructions
  // would make the document malformed: the encoding fails.
  const std::string cannot = "!PI-OR-COMMENT: the text cannot be written: ";
  // Each pair is a PI-OR-COMMENT text and the outcome of writing 5 with it: the failure's message,
  // or the document with the text standing before the value. The accepted texts include the
  // smallest forms, an empty comment and a processing instruction with only a target.
  for (const auto& [text, want] : std::vector<std::pair<std::string, std::string>>{
           {"<!-- a -- b -->", cannot + "a comment holds --: \"<!-- a -- b -->\""},
           {"<!-- a --->", cannot + "a comment ends in -: \"<!-- a --->\""},
           {"<!-- a", cannot + "a comment with no end -->: \"<!-- a\""},
           {"<?p a?>b?>", cannot + "text that is neither a comment nor a processing instruction: \"<?p a?>b?>\""},
           {"<?p a", cannot + "a processing instruction with no end ?>: \"<?p a\""},
           {"<? p?>", cannot + "a processing instruction with no target: \"<? p?>\""},
           {"<?xml version='1.0'?>", cannot + "an XML declaration is no processing instruction: \"<?xml version='1.0'?>\""},
           {"note", cannot + "text that is neither a comment nor a processing instruction: \"note\""},
           {"<a/>", cannot + "text that is neither a comment nor a processing instruction: \"<a/>\""},
           {"", cannot + "no comment or processing instruction: \"\""},
           {" \n", cannot + "no comment or processing instruction: \" \\n\""},
           {"<!--\x01-->", cannot + "it holds U+0001, a character XML does not allow: \"<!--\\x01-->\""},
           // Several, with white space between, and the edges of the forms.
           {"<!--a--> <?p?>\n<!---->", "<T><!--a--> <?p?>\n<!---->5</T>"},
           {"<!-- a-b -->", "<T><!-- a-b -->5</T>"},
           {"<?p a?b>c?>", "<T><?p a?b>c?>5</T>"},
           {"<?xml-model x?>", "<T><?xml-model x?>5</T>"},
       }) {
    SCOPED_TRACE(text);
    // The text is tried inside the element and after it, because its check must not depend on the
    // position. For "<!-- a-b -->" the results are the text before the 5 inside T, and then the
    // text after the end tag of T.
    for (auto at : {beforeValue, afterTag}) {
      road r(kExtended, with(integer(), {pi(text, at)}));
      std::string expected = want;
      // An accepted text moves behind the end tag in this position, so the expected document is
      // built anew. The message of a refused text is the same in both positions and stays as it
      // is.
      if (at == afterTag && want.starts_with("<T>")) expected = "<T>5</T>" + text;
      EXPECT_EQ(r.encode(intV(5)), expected);
    }
  }
  // The identifier names and TEXT are read back, and the other forms stay readable.
  road b(kExtended, with(boolean(), {pairs<m::XerInstructionText>({{"true", "yes"}, {"false", "no"}})}));
  // TEXT gives the words for writing, but a reader must also take the forms without it, so the
  // plain empty element in the next line still reads.
  reads(b, "<T>no</T>", boolV(false));
  reads(b, "<T><true/></T>", boolV(true));
  road n(kExtended, with(integer({{"one", 1}}), {pairs<m::XerInstructionText>({{"one", "One"}}),
                                                   pairs<m::XerInstructionIdentifierNames>({{"one", "uno"}})}));
  // TEXT names the text form and the identifier names name the element form, so one number is read
  // as "One" and as the element uno. The identifier itself, "one", is then no longer taken as
  // text.
  reads(n, "<T>One</T>", intV(1));
  reads(n, "<T><uno/></T>", intV(1));
  EXPECT_EQ(n.problem("<T>one</T>"), "@3-6: expected an integer, not \"one\"");
  road u(kExtended, with(enumerated({"a", "b"}), {make<m::XerInstructionUseNumber>()}));
  // USE-NUMBER swaps the text form from names to numbers: "1" is item b, and the name "b" is
  // refused, although the message still lists the names.
  reads(u, "<T>1</T>", enumV(1));
  EXPECT_EQ(u.problem("<T>b</T>"), "@0-8: expected one of a, b, not b");
  road ns(kExtended, with(integer(), {nsAs("urn:x", "p")}));
  // Names are compared by namespace and local part. The prefix in the document is free, and a
  // default namespace does as well; without a namespace, as two lines below, the name does not
  // match.
  reads(ns, "<q:T xmlns:q='urn:x'>5</q:T>", intV(5));
  reads(ns, "<T xmlns='urn:x'>5</T>", intV(5));
  EXPECT_EQ(ns.problem("<T>5</T>"), "@0-8: expected element p:T, not T");
  // The outermost value needs an element.
  EXPECT_EQ(road(kExtended, with(integer(), {nameAs("")})).encode(intV(1)),
            "!the outermost value needs an element name, and NAME AS gives it none");
  EXPECT_EQ(road(kExtended, with(integer(), {nameAs(""), nsAs("urn:x", "p")})).encode(intV(1)),
            "!the outermost value needs an element name, and NAME AS gives it none");
  // An instructed type with no instructions lets the next one decide.
  roundTrip(road(kExtended, instructed(with(integer(), {nameAs("inner")}), {})), intV(1), "<inner>1</inner>");
  // The first instructed type decides alone.
  roundTrip(road(kExtended, with(with(integer(), {nameAs("inner")}), {nameAs("outer")})), intV(1),
            "<outer>1</outer>");
}

TEST(Xer, DefaultForEmpty) {
  road r(kExtended, with(integer(), {defaultForEmpty(intV(7))}));
  // An element with no content at all takes the value 7, in both of its forms. Content that is
  // there is read as usual.
  reads(r, "<T/>", intV(7));
  reads(r, "<T></T>", intV(7));
  reads(r, "<T>8</T>", intV(8));
  // A single space is content, so the default does not step in and the space is read as an
  // integer. The text is trimmed to nothing in the message, but the range still covers the space,
  // 3-4.
  EXPECT_EQ(r.problem("<T> </T>"), "@3-4: expected an integer, not \"\"");
  road b(kExtended, with(boolean(), {defaultForEmpty(boolV(true))}));
  reads(b, "<T/>", boolV(true));
  road s(kExtended, with(seq({comp("a", integer())}), {defaultForEmpty(intV(1))}));
  EXPECT_EQ(s.problem("<T/>"), "!DEFAULT-FOR-EMPTY on a SEQUENCE is not supported by EXTENDED-XER yet");
  // A value of another kind than the type's is a fault of the model, reported as such when it is needed.
  road w(kExtended, with(integer(), {defaultForEmpty(boolV(true))}));
  // The mismatched default does no harm while the element has content, because it is looked at
  // only when the element is empty.
  reads(w, "<T>3</T>", intV(3));
  EXPECT_EQ(w.problem("<T/>"),
            "!DEFAULT-FOR-EMPTY: the value is not a value of the type: a value of type Asn1ValueBoolean given where a "
            "Asn1ValueInteger is expected");
}

TEST(Xer, ModifiedEncodings) {
  // Switches on the module's own encoding control, which EXTENDED-XER reads as modified encodings:
  // BOOLEAN, ENUMERATED and the special REAL values are written as text instead of as empty
  // elements.
  auto modified = [](ModuleBuilder& mb) { mb.xer(true); };
  road b(kExtended, boolean(), modified);
  roundTrip(b, boolV(true), "<T>true</T>");
  road r(kExtended, real(), modified);
  roundTrip(r, realD(HUGE_VAL), "<T>INF</T>");
  roundTrip(r, realD(-HUGE_VAL), "<T>-INF</T>");
  EXPECT_EQ(r.encode(realD(std::nan(""))), "<T>NaN</T>");
  road e(kExtended, enumerated({"a", "b"}), modified);
  roundTrip(e, enumV(1), "<T>b</T>");
  road i(kExtended, integer(), modified);
  // Modified encodings also widen what is read as an INTEGER: leading zeros, a minus before zero
  // and a plus are taken here, while the last line of this test shows "007" refused under
  // BASIC-XER for the same module.
  reads(i, "<T>007</T>", intV(7));
  reads(i, "<T>-0</T>", intV(0));
  reads(i, "<T>+3</T>", intV(3));
  // Under the other rules the module's encoding control changes nothing.
  EXPECT_EQ(road(kBasic, boolean(), modified).encode(boolV(true)), "<T><true/></T>");
  EXPECT_EQ(road(kBasic, integer(), modified).problem("<T>007</T>"), "@3-6: expected an integer, not \"007\"");
}

TEST(Xer, EncodingFailures) {
  EXPECT_EQ(road(kBasic, enumerated({"a"})).encode(enumV(3)), "!no enumeration item numbered 3");
  // A value without one of its mandatory components.
  EXPECT_EQ(road(kBasic, seq({comp("a", integer())})).encode(compV({})), "!mandatory component a missing");
  // A missing component is found before the instructions are looked at.
  for (const auto& [t, v, want] : std::vector<std::tuple<TypeR, ValueR, std::string>>{
           {with(seq({comp("a", integer())}), {make<m::XerInstructionUseOrder>()}), compV({}),
            "!mandatory component a missing"},
           {with(set({comp("a", integer())}), {make<m::XerInstructionEmbedValues>()}), compV({}),
            "!mandatory component a missing"},
           {with(seq({comp("uri", utf8()), comp("name", utf8())}), {make<m::XerInstructionUseQName>()}),
            compV({{1, charsV("n")}}), "!mandatory component uri missing"},
       })
    EXPECT_EQ(road(kExtended, t).encode(v), want);
}

// A SEQUENCE or SET inside another is written as the same value at the
// outermost level is, under BASIC-XER and CANONICAL-XER: DEFAULTs hidden or
// written, absent components, the canonical SET order, groups; of two
// faults, the one found first by checking every component before writing
// anything (a mandatory component missing, beside a value that cannot be
// written) is raised.
TEST(Xer, NestedCompositesAsOutermost) {
  struct nestedCase {
    const char* name;
    EncodingRules rules;
    TypeR inner;
    ValueR value;
    std::string want;  // the inner value's element inside <T><x>...</x></T>, or "!" and the failure
  };
  // The components are numbered d 0, o 1 and m 2, and the cases use these numbers. It is a
  // function, so that each case gets a type of its own instead of sharing nodes.
  const auto ints = [] { return seq({def("d", integer(), intV(5)), opt("o", boolean()), comp("m", integer())}); };
  // Definition order is z, y, w, while the order of their tags is y [0], w [1], z [2]. The two
  // differ, so a case shows at once which of them was used to write.
  const auto tagsSet = [] {
    return set({comp("z", tagged(ctx(2), integer())), comp("y", tagged(ctx(0), integer())),
                def("w", tagged(ctx(1), boolean()), boolV(false))});
  };
  // The canonical cases write d although the value does not hold it, and the basic ones leave it
  // out even where it is given as 5. Numbers run on through a group: a 0, d 1, e 2. In the cases
  // named "after a fault", item number 3 does not exist, yet the missing component is what gets
  // reported.
  const std::vector<nestedCase> cases{
      {"DEFAULT absent", kBasic, ints(), compV({{2, intV(1)}}), "<m>1</m>"},
      {"DEFAULT absent, canonical", kCanonical, ints(), compV({{2, intV(1)}}), "<d>5</d><m>1</m>"},
      {"DEFAULT equal", kBasic, ints(), compV({{0, intV(5)}, {2, intV(1)}}), "<m>1</m>"},
      {"DEFAULT equal, canonical", kCanonical, ints(), compV({{0, intV(5)}, {2, intV(1)}}), "<d>5</d><m>1</m>"},
      {"DEFAULT other", kBasic, ints(), compV({{0, intV(6)}, {1, boolV(true)}, {2, intV(1)}}),
       "<d>6</d><o><true/></o><m>1</m>"},
      {"SET in its order", kBasic, tagsSet(), compV({{0, intV(1)}, {1, intV(2)}, {2, boolV(true)}}),
       "<z>1</z><y>2</y><w><true/></w>"},
      {"SET canonical", kCanonical, tagsSet(), compV({{0, intV(1)}, {1, intV(2)}}), "<y>2</y><w><false/></w><z>1</z>"},
      {"group", kCanonical, seqExt({comp("a", integer())}, {group({def("d", integer(), intV(5)), comp("e", integer())})}),
       compV({{0, intV(1)}, {2, intV(2)}}), "<a>1</a><d>5</d><e>2</e>"},
      {"empty", kBasic, seq({opt("o", integer())}), compV({}), ""},
      {"missing", kBasic, ints(), compV({{0, intV(6)}}), "!mandatory component m missing"},
      {"missing after a fault", kBasic, seq({comp("e", enumerated({"a"})), comp("m", integer())}),
       compV({{0, enumV(3)}}), "!mandatory component m missing"},
      {"missing in a group after a fault", kBasic,
       seqExt({comp("e", enumerated({"a"}))}, {group({opt("o", integer()), comp("g", integer())})}),
       compV({{0, enumV(3)}, {1, intV(1)}}), "!mandatory component g missing"},
      {"fault", kBasic, seq({comp("m", integer()), comp("e", enumerated({"a"}))}), compV({{0, intV(1)}, {1, enumV(3)}}),
       "!at e: no enumeration item numbered 3"},
  };
  // One expectation serves two documents: the value alone, and the same value as component x of an
  // outer SEQUENCE. That keeps the two ways of writing from drifting apart.
  for (const nestedCase& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string outer = road(k.rules, k.inner).encode(k.value);
    const std::string nested = road(k.rules, seq({comp("x", k.inner)})).encode(compV({{0, k.value}}));
    // A failure inside the value already has a path, and nesting puts x in front of it: "!at e:
    // ..." becomes "!at x.e: ...". The four characters cut off are "!at ".
    if (k.want.starts_with("!at ")) {
      EXPECT_EQ(outer, k.want);
      EXPECT_EQ(nested, "!at x." + k.want.substr(4));
    } else if (k.want.starts_with("!")) {
      // A failure of the value itself has no path at the outermost level. Nested, it gets one:
      // "!mandatory component m missing" becomes "!at x: mandatory component m missing".
      EXPECT_EQ(outer, k.want);
      EXPECT_EQ(nested, "!at x: " + k.want.substr(1));
    } else {
      // A value that writes nothing is an empty element at either level and not a start tag
      // followed by an end tag.
      EXPECT_EQ(outer, k.want.empty() ? "<T/>" : "<T>" + k.want + "</T>");
      EXPECT_EQ(nested, k.want.empty() ? "<T><x/></T>" : "<T><x>" + k.want + "</x></T>");
    }
  }
}

TEST(Xer, DocumentFailures) {
  road i(kBasic, integer());
  EXPECT_EQ(i.problem(""), "@0-0: expected an element");
  // The range runs from the start of the element that lacks its end to the end of the text.
  EXPECT_EQ(i.problem("<T>5"), "@0-4: element T has no end tag");
  // The first element takes octets 0 to 7. Everything after it is one range, even though it is a
  // well-formed element of the right name.
  EXPECT_EQ(i.problem("<T>5</T><T>6</T>"), "@8-16: text after the document element");
  EXPECT_EQ(i.problem("<!DOCTYPE T><T>5</T>"), "@0-9: a document type declaration is not supported");
  // Ill-formed UTF-8 reads as U+FFFD; offsets are those of the text read.
  EXPECT_EQ(i.problem("<T>\xFF</T>"), "@3-6: expected an integer, not \"\xEF\xBF\xBD\"");
  // The decoder reads from Position to Limit and then counts all of it as read.
  rt::Buffer b;
  // From here on the runtime is called directly, without the public road, because only at this
  // level can the range to be read be set by hand.
  b.Rules = 5;
  const std::string doc = "xx<INTEGER>12</INTEGER>yy";
  b.Data.assign(doc.begin(), doc.end());
  // Position and Limit count bits. 16 skips the two octets "xx", and 23 octets are those two and
  // the 21 of the element, so the trailing "yy" lies outside. Reading one octet more at either end
  // would break the document.
  b.Position = 16;
  b.Limit = 8 * 23;
  auto t = integer();
  Value v = rt::decode(t.get(), b, rt::valueConverterOf(*t));
  EXPECT_TRUE(rt::valuesEqual(modelOf(v), intV(12).get()));
  EXPECT_EQ(b.Position, b.Limit);
  // A range outside the data is refused before anything is read.
  for (auto [position, limit] : {std::pair<std::int64_t, std::int64_t>{0, 8 * 26}, {-8, 16}, {24, 16}}) {
    // The three ranges are wrong in three ways: a limit of 26 octets for 25 octets of data, a
    // position before the start, and a position after the limit.
    b.Position = position;
    b.Limit = limit;
    try {
      rt::decode(t.get(), b, rt::valueConverterOf(*t));
      ADD_FAILURE() << position << " " << limit;
    } catch (const rt::Finished& f) {
      // Finished carries its message in an exception that may be absent, so it is checked before
      // the message is read.
      ASSERT_NE(f.exception, nullptr);
      EXPECT_EQ(f.exception->Message, "buffer position " + std::to_string(position) + " and limit " +
                                          std::to_string(limit) + " outside its 25 octets of data");
    }
  }
}


// ---- bit strings, octet strings, character strings, times, object identifiers

R<m::OctetStringType> containingOctets(TypeR inner, std::vector<BigInt> encodedBy = {}) {
  // EncodedBy stays absent for an empty list, and that absence has a meaning: the contained value
  // is then written as an XML element, while a given identifier turns it into digits of the other
  // encoding.
  auto t = octetString();
  auto cc = std::make_shared<m::ContentsConstraint>();
  cc->Type = std::move(inner);
  if (!encodedBy.empty()) cc->EncodedBy = std::move(encodedBy);
  t->Contents = cc;
  return t;
}
R<m::BitStringType> containingBits(TypeR inner, std::vector<BigInt> encodedBy = {}) {
  auto t = bitString();
  auto cc = std::make_shared<m::ContentsConstraint>();
  cc->Type = std::move(inner);
  if (!encodedBy.empty()) cc->EncodedBy = std::move(encodedBy);
  t->Contents = cc;
  return t;
}
ValueR textOctets(std::string_view s) { return octetsV(Octets(s.begin(), s.end())); }
ValueR textBits(std::string_view s) {
  std::string digits;
  for (unsigned char ch : s)
    for (int i = 7; i >= 0; --i) digits += (ch >> i) & 1 ? '1' : '0';
  return bitsV(digits);
}

TEST(Xer, StringDocuments) {
  // Only bits 0, 1 and 9 have names, and the size is 8 to 16. With named bits, trailing zeros
  // carry no meaning, so the sixteen bits 0100000000000000 may shrink. A function gives each row
  // its own type.
  auto named = [] { return bitString({{"a", 0}, {"b", 1}, {"c", 9}}, size(8, 16)); };
  // Only c gets a text of its own. Bits a and b keep their identifiers, so bits 0, 1 and 9
  // together are written "a b Cee".
  auto text = pairs<m::XerInstructionText>({{"c", "Cee"}});
  // Named bits are cut down to the smallest size allowed under BASIC-XER, giving 01000000, and to
  // the last set bit under CANONICAL-XER, giving 01; both read back as 01. In strings, TAB, LF and
  // CR stand as they are, other characters below a space become empty elements such as soh, and 7F
  // is written raw.
  runCases({
      {"BIT STRING", kBasic, bitString(), bitsV("0101"), "<T>0101</T>"},
      {"BIT STRING empty", kCanonical, bitString(), bitsV(""), "<T/>"},
      {"named bits down to SIZE", kBasic, named(), bitsV("0100000000000000"), "<T>01000000</T>", bitsV("01")},
      {"named bits canonical", kCanonical, named(), bitsV("0100000000000000"), "<T>01</T>", bitsV("01")},
      {"named bits as names", kExtended, with(named(), {text}), bitsV("0100000000000000"), "<T>b</T>",
       bitsV("01")},
      {"named bits as names, TEXT", kExtended, with(named(), {text}), bitsV("1100000001"), "<T>a b Cee</T>"},
      {"OCTET STRING", kBasic, octetString(), octetsV({0x0A, 0xFF}), "<T>0AFF</T>"},
      {"OCTET STRING empty", kCanonical, octetString(), octetsV({}), "<T/>"},
      {"BASE64", kExtended, with(octetString(), {make<m::XerInstructionBase64>()}), octetsV({1, 2}), "<T>AQI=</T>"},
      {"BASE64 empty", kExtended, with(octetString(), {make<m::XerInstructionBase64>()}), octetsV({}), "<T/>"},
      {"BASE64 ignored by BASIC-XER", kBasic, with(octetString(), {make<m::XerInstructionBase64>()}),
       octetsV({1, 2}), "<T>0102</T>"},
      {"IA5String", kBasic, ia5(), charsV("a < b & c > \"d\" 'e'"), "<T>a &lt; b &amp; c &gt; \"d\" 'e'</T>"},
      {"UTF8String empty", kCanonical, utf8(), charsV(""), "<T/>"},
      {"UTF8String non-ASCII", kBasic, utf8(), charsV("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"),
       "<T>\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80</T>"},
      {"controls", kBasic, utf8(), charsV("\t\x01\n\r\x1F\x7F"), "<T>\t<soh/>\n\r<is1/>\x7F</T>"},
      {"NUL", kBasic, utf8(), charsV(std::string("a\0b", 3)), "<T>a<nul/>b</T>"},
      {"BASE64 string", kExtended, with(utf8(), {make<m::XerInstructionBase64>()}), charsV("\x01<"), "<T>ATw=</T>"},
      {"BMPString", kBasic, bmp(), charsV("\xE2\x82\xAC"), "<T>\xE2\x82\xAC</T>"},
      {"UTCTime", kBasic, utcTime(), charsV("991231235959Z"), "<T>991231235959Z</T>"},
      {"GeneralizedTime", kCanonical, generalizedTime(), charsV("20240101120000.5Z"), "<T>20240101120000.5Z</T>"},
      {"DATE", kBasic, time(m::TimeTypeKind::date), charsV("2024-02-29"), "<T>2024-02-29</T>"},
      {"DURATION", kBasic, time(m::TimeTypeKind::duration), charsV("P1Y2M"), "<T>P1Y2M</T>"},
      {"OID-IRI", kBasic, iri(), iriV("/ISO/a&b"), "<T>/ISO/a&amp;b</T>"},
      {"RELATIVE-OID-IRI", kBasic, relativeIri(), iriV("a/b"), "<T>a/b</T>"},
      {"OBJECT IDENTIFIER", kBasic, oid(), oidV({2, 5, 4, 3}), "<T>2.5.4.3</T>"},
      {"OBJECT IDENTIFIER big arc", kCanonical, oid(), oidV({2, big("18446744073709551616"), 1}),
       "<T>2.18446744073709551616.1</T>"},
      {"RELATIVE-OID", kBasic, relativeOid(), oidV({5, 6}), "<T>5.6</T>"},
  });
  // Inner types are named after their kind.
  TypeR s = seq({comp("b", bitString()), comp("o", octetString()), comp("u", utf8()), comp("i", oid()),
                 comp("d", time(m::TimeTypeKind::dateTime)), comp("v", visible())});
  // The name of a kind is made into an XML name: the space of BIT STRING and the hyphen of
  // DATE-TIME become underscores. Names with neither, such as UTF8String, stay as they are.
  roundTrip(road(kBasic, s, nullptr, {"b"}, bitString()), bitsV("1"), "<BIT_STRING>1</BIT_STRING>");
  roundTrip(road(kBasic, s, nullptr, {"o"}, octetString()), octetsV({}), "<OCTET_STRING/>");
  roundTrip(road(kBasic, s, nullptr, {"u"}, utf8()), charsV("x"), "<UTF8String>x</UTF8String>");
  roundTrip(road(kBasic, s, nullptr, {"i"}, oid()), oidV({1, 2}), "<OBJECT_IDENTIFIER>1.2</OBJECT_IDENTIFIER>");
  roundTrip(road(kBasic, s, nullptr, {"d"}, time(m::TimeTypeKind::dateTime)), charsV("2024-01-01T00:00:00"),
            "<DATE_TIME>2024-01-01T00:00:00</DATE_TIME>");
  roundTrip(road(kBasic, s, nullptr, {"v"}, visible()), charsV("v"), "<VisibleString>v</VisibleString>");
}

TEST(Xer, StringReading) {
  road b(kBasic, bitString());
  // White space is allowed between bits as well as around them. A wrong digit is reported over the
  // whole text and not at its own place.
  reads(b, "<T> 0 1\n1\t</T>", bitsV("011"));
  EXPECT_EQ(b.problem("<T>012</T>"), "@3-6: expected bits 0 and 1");
  EXPECT_EQ(b.problem("<T>0<x/></T>"), "@4-8: expected bits, not element x");
  road n(kBasic, bitString({{"a", 0}, {"b", 1}}, size(8, 8)));
  // Named bits are read in any of three forms: as empty elements, as identifiers separated by
  // spaces, and as digits. The element b sets bit 1 alone, so the value is 01, without zeros up to
  // the size of 8.
  reads(n, "<T><b/></T>", bitsV("01"));
  reads(n, "<T> <a/> <b/> </T>", bitsV("11"));
  reads(n, "<T>b a</T>", bitsV("11"));
  // Eight zeros are the size's minimum but hold no set bit, so the value is the empty string:
  // trailing zeros of named bits are dropped on reading.
  reads(n, "<T>00000000</T>", bitsV(""));
  // The forms cannot be mixed: after an element, text is out of place. An element that names a bit
  // must also be empty, so the one with content two lines below is no known bit.
  EXPECT_EQ(n.problem("<T><a/>x</T>"), "@7-8: unexpected text among named bits");
  EXPECT_EQ(n.problem("<T><z/></T>"), "@3-7: no named bit z");
  EXPECT_EQ(n.problem("<T><a>1</a></T>"), "@3-11: no named bit a");
  EXPECT_EQ(n.problem("<T>a z</T>"), "@3-6: no named bit z");

  road o(kBasic, octetString());
  // Hexadecimal digits may be of either case and have white space among them. An odd count and a
  // wrong digit share one message, since both leave the text unreadable as pairs.
  reads(o, "<T>0a ff\n</T>", octetsV({0x0A, 0xFF}));
  reads(o, "<T></T>", octetsV({}));
  EXPECT_EQ(o.problem("<T>0AF</T>"), "@3-6: expected an even number of hexadecimal digits");
  EXPECT_EQ(o.problem("<T>0G</T>"), "@3-5: expected an even number of hexadecimal digits");
  road b64(kExtended, with(octetString(), {make<m::XerInstructionBase64>()}));
  // The padding may be missing. AQI holds the six-bit groups 0, 16 and 8, which is 00000001
  // 00000010 and two spare zero bits.
  reads(b64, "<T>AQI</T>", octetsV({1, 2}));
  reads(b64, "<T> AQ\nI= </T>", octetsV({1, 2}));
  EXPECT_EQ(b64.problem("<T>A*I=</T>"), "@3-7: not Base64: illegal base64 data at input byte 1");

  road u(kBasic, utf8());
  reads(u, "<T>\t<soh/></T>", charsV("\t\x01"));
  // The comment vanishes but the spaces on both sides of it stay, so the value ends in two spaces.
  // CR LF is kept as it is and not turned into LF.
  reads(u, "<T>  a\r\n b <!-- c --> </T>", charsV("  a\r\n b  "));
  reads(u, "<T>&lt;&#x1F600;<![CDATA[<&>]]></T>", charsV("<\xF0\x9F\x98\x80<&>"));
  // Reading replaces an octet that is not UTF-8 by U+FFFD, the three octets EF BF BD, and goes on.
  // Writing is stricter and refuses such a string.
  reads(u, "<T>\xFF</T>", charsV("\xEF\xBF\xBD"));
  EXPECT_EQ(u.problem("<T><b/></T>"), "@3-7: unexpected element b in a character string");
  EXPECT_EQ(u.problem("<T><soh>x</soh></T>"), "@3-15: unexpected element soh in a character string");
  road collapse(kExtended, with(utf8(), {[] {
                                  auto w = make<m::XerInstructionWhitespace>();
                                  w->Item = m::XerInstructionWhitespaceItem::collapse;
                                  return w;
                                }()}));
  // Collapse trims the ends and makes each inner run of white space one space, so a string of tabs
  // becomes empty.
  reads(collapse, "<T>  a\n   b</T>", charsV("a b"));
  reads(collapse, "<T>\t\t</T>", charsV(""));
  // The instruction is used as it is made, with no item set, and behaves as replace: each TAB and
  // LF becomes a space, but none is dropped.
  road replace(kExtended, with(utf8(), {make<m::XerInstructionWhitespace>()}));
  reads(replace, "<T> a\tb\n</T>", charsV(" a b "));
  road b64s(kExtended, with(utf8(), {make<m::XerInstructionBase64>()}));
  // The Base64 text is the single octet FF. It is not UTF-8, so it goes the way of such octets in
  // plain text and becomes U+FFFD.
  reads(b64s, "<T>/w==</T>", charsV("\xEF\xBF\xBD"));

  road t(kBasic, time(m::TimeTypeKind::date));
  reads(t, "<T>\n 2024-02-29 \n</T>", charsV("2024-02-29"));
  EXPECT_EQ(t.problem("<T>2024<x/></T>"), "@7-11: expected a time, not element x");
  EXPECT_EQ(road(kBasic, iri()).problem("<T><x/></T>"), "@3-7: expected an IRI, not element x");

  road id(kBasic, oid());
  reads(id, "<T>2.5.4.3</T>", oidV({2, 5, 4, 3}));
  // An arc may be a name with its number in parentheses, and only the number counts. The name has
  // to start with a small letter, which is why Joint(2) is refused at the end of this test.
  reads(id, "<T> joint-iso-itu-t(2) . ds(5).4.3 </T>", oidV({2, 5, 4, 3}));
  // The arcs lie on both sides of 2^63 and at 2^64, where a 64-bit integer would stop being
  // enough.
  reads(id, "<T>1.18446744073709551616.9223372036854775807.9223372036854775808</T>",
        oidV({1, big("18446744073709551616"), big("9223372036854775807"), big("9223372036854775808")}));
  // A leading zero makes the arc invalid rather than equal to 5, and an empty arc between two dots
  // is no zero.
  EXPECT_EQ(id.problem("<T>2.05.4</T>"), "@3-9: expected arcs joined by dots, not 2.05.4");
  EXPECT_EQ(id.problem("<T>2..4</T>"), "@3-7: expected arcs joined by dots, not 2..4");
  // No arcs: written as an empty element, and read back.
  roundTrip(id, oidV({}), "<T/>");
  roundTrip(road(kBasic, relativeOid()), oidV({}), "<T/>");
  EXPECT_EQ(id.problem("<T>.</T>"), "@3-4: expected arcs joined by dots, not .");
  EXPECT_EQ(id.problem("<T>Joint(2).5</T>"), "@3-13: expected arcs joined by dots, not Joint(2).5");
}

// Bit and hexadecimal digits are read several at a time while they run
// unbroken: every length around those runs, white space at every place in
// them, and a wrong character at every place, against the digits read one by one.
TEST(Xer, DigitRunsInEveryPlace) {
  road b(kBasic, bitString());
  road o(kBasic, octetString());
  // A fixed pattern that does not repeat every eight bits, so bits taken from the wrong place give
  // a wrong value. It begins 1, 0, 0, 0, 0, 1: for i = 5 the sum is 35 + 1 = 36, which leaves 1.
  auto bitsOf = [](std::size_t n) {
    std::string d;
    for (std::size_t i = 0; i < n; ++i) d.push_back((i * 7 + i / 3) % 5 < 2 ? '1' : '0');
    return d;
  };
  // Steps of 5 through 22 digits pass each digit once before repeating, since 5 and 22 have no
  // common factor; the text begins 3, 8, d, C, 1. The octets returned beside it are worked out
  // digit by digit, here 38 and DC, as the value to compare with.
  auto hexOf = [](std::size_t n, Octets& octets) {
    static constexpr char kDigits[] = "0123456789abcdefABCDEF";
    std::string d;
    for (std::size_t i = 0; i < n; ++i) d.push_back(kDigits[(i * 5 + 3) % 22]);
    octets.clear();
    // The order of the tests relies on ASCII, where the digits come before the capitals and the
    // capitals before the small letters.
    auto value = [](char c) { return c <= '9' ? c - '0' : c >= 'a' ? c - 'a' + 10 : c - 'A' + 10; };
    for (std::size_t i = 0; i + 1 < n; i += 2)
      octets.push_back(static_cast<std::uint8_t>(value(d[i]) << 4 | value(d[i + 1])));
    return d;
  };
  // The lengths sit just below, at and just above 8, 16, 64 and 512, where a reader that takes
  // digits in blocks changes over to single digits.
  for (const std::size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 24, 31, 64, 65, 513, 530}) {
    SCOPED_TRACE(n);
    const std::string digits = bitsOf(n);
    reads(b, "<T>" + digits + "</T>", bitsV(digits));
    // Short texts are tried at each place; long ones at every 37th, to keep the number of
    // documents small. The place n, behind the last digit, is included for the white space.
    for (std::size_t at = 0; at <= n; at += n > 40 ? 37 : 1) {
      SCOPED_TRACE(at);
      for (const char* space : {" ", "\n", "\t\r "}) {
        std::string t = digits;
        t.insert(at, space);
        reads(b, "<T>" + t + "</T>", bitsV(digits));
      }
      if (at < n)
        for (const char wrong : {'2', '/', 'a', '\x7F'}) {
          // One character is replaced, so the length stays the same, and the range covers the
          // whole text wherever the wrong one stands. '/' and '2' are the direct neighbours of '0'
          // and '1' in ASCII, where a careless range check would let them through.
          std::string t = digits;
          t[at] = wrong;
          EXPECT_EQ(b.problem("<T>" + t + "</T>"), "@3-" + std::to_string(3 + n) + ": expected bits 0 and 1");
        }
    }
  }
  for (const std::size_t n : {0, 2, 3, 4, 6, 10, 11, 64, 65, 200}) {
    SCOPED_TRACE(n);
    Octets octets;
    const std::string digits = hexOf(n, octets);
    const std::string odd = "@3-" + std::to_string(3 + n) + ": expected an even number of hexadecimal digits";
    // An even count reads as the octets worked out above; an odd one fails over the whole text.
    if (n % 2 == 0) reads(o, "<T>" + digits + "</T>", octetsV(octets));
    else EXPECT_EQ(o.problem("<T>" + digits + "</T>"), odd);
    for (std::size_t at = 0; at <= n; at += n > 20 ? 7 : 1) {
      SCOPED_TRACE(at);
      for (const char* space : {" ", "\n\t", "\r"}) {
        std::string t = digits;
        t.insert(at, space);
        // The inserted white space lengthens the text, so the end of the range moves with it.
        // White space must not change whether the count of digits is even.
        const std::string spaced = "@3-" + std::to_string(3 + t.size()) + ": expected an even number of hexadecimal digits";
        if (n % 2 == 0) {
          reads(o, "<T>" + t + "</T>", octetsV(octets));
        } else {
          EXPECT_EQ(o.problem("<T>" + t + "</T>"), spaced);
        }
      }
      // Apart from 7F, the wrong characters are the ASCII neighbours of the three runs of
      // hexadecimal digits: '/' and ':' around 0-9, '@' and 'G' around A-F, '`' and 'g' around
      // a-f.
      if (at < n)
        for (const char wrong : {'g', 'G', '/', ':', '@', '`', '\x7F'}) {
          std::string t = digits;
          t[at] = wrong;
          EXPECT_EQ(o.problem("<T>" + t + "</T>"), odd);
        }
    }
  }
}

TEST(Xer, StringEncodingFailures) {
  // U+FFFE is proper UTF-8 but no XML character, so it is named by its number. The octet FF in the
  // next line is not UTF-8 at all, and the text is shown instead.
  EXPECT_EQ(road(kBasic, utf8()).encode(charsV("\xEF\xBF\xBE")), "!character U+FFFE cannot be written in XML");
  EXPECT_EQ(road(kBasic, utf8()).encode(charsV("\xFF")), "!text that is not UTF-8: \"\\xff\"");
  // The TEXT instruction makes the bits be written as names, and then a set bit without a name has
  // no form. Without the instruction the same value would be plain digits.
  EXPECT_EQ(road(kExtended, with(bitString({{"a", 0}}), {pairs<m::XerInstructionText>({{"a", "A"}})})).encode(bitsV("11")),
            "!bit 1 has no name");
  // A namespace name is written in an attribute.
  EXPECT_EQ(road(kExtended, with(integer(), {nsAs("urn:\x01", "p")})).encode(intV(1)),
            "!character U+0001 cannot be written in an attribute");
  // A TAB in an attribute has to be a character reference, because an XML reader turns a raw one
  // into a space and the namespace name would change.
  EXPECT_EQ(road(kExtended, with(integer(), {nsAs("urn:a\tb", "p")})).encode(intV(1)),
            "<p:T xmlns:p=\"urn:a&#9;b\">1</p:T>");
}

TEST(Xer, ContainedValues) {
  // Without ENCODED BY the contained value is an element of its own.
  road c(kBasic, containingOctets(integer()), nullptr, {}, containingOctets(integer()));
  // The value is given as a contained value but comes back as octets: the model's converter keeps
  // the text of the inner element, so the fourth argument names the value that is read.
  roundTrip(c, containingV(intV(5)), "<T><INTEGER>5</INTEGER></T>", textOctets("<INTEGER>5</INTEGER>"));
  EXPECT_EQ(c.problem("<T>5</T>"), "@3-4: expected the contained value, an element");
  EXPECT_EQ(c.problem("<T><INTEGER>5</INTEGER><x/></T>"), "@23-27: unexpected element x");
  EXPECT_EQ(c.problem("<T><INTEGER>x</INTEGER></T>"), "@12-13: expected an integer, not \"x\"");
  // Octets held by the application are written in place, once they read as
  // a document of the contained type.
  roundTrip(c, textOctets("<INTEGER>5</INTEGER>"), "<T><INTEGER>5</INTEGER></T>");
  // White space around the contained element is dropped, while what stands inside it is kept
  // exactly as the application wrote it.
  EXPECT_EQ(c.encode(textOctets(" \n<INTEGER> 5 </INTEGER>\t")), "<T><INTEGER> 5 </INTEGER></T>");
  // When reading, the octets run from the first to the last character of the element. The odd
  // spaces inside its tags belong to it; the spaces around it do not.
  reads(c, "<T> <INTEGER >6</INTEGER > </T>", textOctets("<INTEGER >6</INTEGER >"));
  EXPECT_EQ(c.encode(textOctets("<INTEGER>5</INTEGER><x/>")), "!text after the document element");
  EXPECT_EQ(c.encode(textOctets("<p:INTEGER>5</p:INTEGER>")), "!undeclared namespace prefix in p:INTEGER");
  // The octets are read as a document of the contained type before they are written, so an element
  // of another type is an encoding failure here and cannot reach the document.
  EXPECT_EQ(c.encode(textOctets("<BOOLEAN/>")), "!expected element INTEGER, not BOOLEAN");
  // What only the start of a document may hold, or octets that are not
  // UTF-8, cannot be written inside the enclosing element.
  const std::string inPlace = "!the contained value cannot be written in place: ";
  // A contained document may be fine alone and still not fit inside another element. A byte order
  // mark or an XML declaration may stand only at the start of a document, so both are refused
  // wherever they turn up, while the same text inside a comment is harmless and kept.
  for (auto [octets, outcome] : std::vector<std::pair<std::string, std::string>>{
           {"\xEF\xBB\xBF<INTEGER>5</INTEGER>", inPlace + "it begins with a byte order mark"},
           {"<?xml version=\"1.0\"?><INTEGER>5</INTEGER>", inPlace + "it holds an XML declaration"},
           {"<!-- c --> <?XmL version='1.0'?><INTEGER>5</INTEGER>", inPlace + "it holds an XML declaration"},
           {"<INTEGER>5</INTEGER><?xml?>", inPlace + "it holds an XML declaration"},
           {"<INTEGER>5<?xml version='1.0'?></INTEGER>", inPlace + "it holds an XML declaration"},
           {"<INTEGER>5</INTEGER>\xFF", "!text that is not UTF-8: \"<INTEGER>5</INTEGER>\\xff\""},
           {"<INTEGER>5</INTEGER><!--\x08-->", inPlace + "it holds U+0008, a character XML does not allow"},
           {"<INTEGER><!-- a -- b -->5</INTEGER>", inPlace + "it holds a comment with -- inside"},
           {"<INTEGER>&#x35;</INTEGER><!---->&#0;", inPlace + "it holds U+0000, a character XML does not allow"},
           // Other processing instructions, and the name in a comment or a CDATA section, are kept.
           {"<?xml-stylesheet href='s'?><INTEGER><!--<?xml?>-->5</INTEGER>",
            "<T><?xml-stylesheet href='s'?><INTEGER><!--<?xml?>-->5</INTEGER></T>"},
       })
    EXPECT_EQ(c.encode(textOctets(octets)), outcome) << octets;
  road cb(kBasic, containingBits(boolean()), nullptr, {}, containingBits(boolean()));
  roundTrip(cb, containingV(boolV(true)), "<T><BOOLEAN><true/></BOOLEAN></T>", textBits("<BOOLEAN><true/></BOOLEAN>"));
  // ENCODED BY: the octets of the other rules, as hexadecimal digits or bits.
  road ber(kBasic, containingOctets(integer(), {2, 1, 1}), nullptr, {}, containingOctets(integer(), {2, 1, 1}));
  // The integer 5 in BER is tag 02, length 01 and content 05. With ENCODED BY these octets are
  // written as digits, and they are also what is read back.
  roundTrip(ber, containingV(intV(5)), "<T>020105</T>", octetsV({2, 1, 5}));
  road bits(kBasic, containingBits(integer(), {2, 1, 1}), nullptr, {}, containingBits(integer(), {2, 1, 1}));
  // The same three octets as bits, the highest bit first: 00000010, 00000001, 00000101.
  roundTrip(bits, containingV(intV(5)), "<T>000000100000000100000101</T>", bitsV("000000100000000100000101"));
  road b64(kExtended, with(containingOctets(integer(), {2, 1, 1}), {make<m::XerInstructionBase64>()}), nullptr, {},
           containingOctets(integer(), {2, 1, 1}));
  // The octets 02 01 05 give the six-bit groups 0, 32, 4 and 5, which Base64 writes as AgEF.
  roundTrip(b64, containingV(intV(5)), "<T>AgEF</T>", octetsV({2, 1, 5}));
  // A containing converter decodes the contained value itself.
  const Converter* ints = rt::valueConverterOf(*integer());
  // These converters skip the octets and hand the application the inner value directly, here
  // through the integer converter they are built on. They serve an element, hexadecimal digits,
  // bits and Base64 alike.
  OctetStringContainingConverter octets(ints);
  BitStringContainingConverter bitsOf(ints);
  auto value = [](const Result<Value>& r) { return r.ok() ? shown(r.value) : "!" + r.status.message(); };
  EXPECT_EQ(value(c.decodeWith("<T><INTEGER>7</INTEGER></T>", &octets)), intV(7)->String());
  EXPECT_EQ(value(ber.decodeWith("<T>020107</T>", &octets)), intV(7)->String());
  EXPECT_EQ(value(bits.decodeWith("<T>000000100000000100000111</T>", &bitsOf)), intV(7)->String());
  EXPECT_EQ(value(b64.decodeWith("<T>AgEH</T>", &octets)), intV(7)->String());
  // The octets 02 01 announce one octet of content and then end. The digits themselves are fine,
  // so the failure is the inner decoder's, reported as such.
  EXPECT_EQ(value(ber.decodeWith("<T>0201</T>", &octets)), "!not an encoding of the contained type: length 1 beyond the end of the contents");
  EXPECT_EQ(value(c.decodeWith("<T>7</T>", &octets)), "!expected the contained value, an element");
  // A containing converter needs a contained type.
  EXPECT_EQ(value(road(kBasic, octetString()).decodeWith("<T>00</T>", &octets)),
            "!a containing converter on a type with no contained type");
}


TEST(Xer, NativeConverters) {
  // A number that does not fit the application's integer fails over its element.
  road r(kBasic, integer());
  // 3000000000 lies above 2147483647, the largest int32. The text is a correct integer, so the
  // failure comes from the converter and covers the element, 0-17, rather than the digits.
  auto asInt32 = r.decodeWith("<T>3000000000</T>", &Int32Conv);
  ASSERT_FALSE(asInt32.ok());
  // The list of problems may be absent, so it is checked before its first entry is used.
  ASSERT_TRUE(asInt32.status.exception()->Problems);
  const Problem& p = asInt32.status.exception()->Problems->front();
  EXPECT_EQ(std::to_string(p.Start) + "-" + std::to_string(p.End) + ": " + p.Message,
            "0-17: 3000000000 does not fit an int32");
  auto asInt64 = r.decodeWith("<T>3000000000</T>", &Int64Conv);
  ASSERT_TRUE(asInt64.ok()) << asInt64.status.message();
  EXPECT_EQ(asInt64.value.get<Int64Value>(), 3000000000);
  ASSERT_TRUE(road(kBasic, utf8()).decodeWith("<T>x</T>", &StringConv).ok());
}

TEST(Xer, WriterPieces) {
  // Prefixes: the preferred one, then numbered; "ns" for none.
  rt::Buffer b;
  b.Rules = 7;
  rt::xerCodec c(b, 7);
  // Builds a namespace record; the prefix may be absent or, in one call below, present and empty.
  auto ns = [](std::string uri, std::optional<std::string> prefix) {
    m::XmlNamespace n;
    n.Uri = std::move(uri);
    n.Prefix = std::move(prefix);
    return n;
  };
  // The codec remembers each namespace and its prefix across these lines, so their order matters.
  // urn:b wants p, which is taken, and gets p2. urn:a asks again with q and keeps p. An absent, an
  // empty and a reserved prefix give ns, ns2 and ns3.
  EXPECT_EQ(c.prefix(ns("urn:a", "p")), "p");
  EXPECT_EQ(c.prefix(ns("urn:b", "p")), "p2");
  EXPECT_EQ(c.prefix(ns("urn:a", "q")), "p");
  EXPECT_EQ(c.prefix(ns("urn:c", std::nullopt)), "ns");
  EXPECT_EQ(c.prefix(ns("urn:d", "")), "ns2");
  EXPECT_EQ(c.prefix(ns("urn:e", "XML")), "ns3");
  EXPECT_EQ(c.written("{urn:b}x"), "p2:x");
  // A name in braces with a namespace not seen yet gets the next free prefix, ns4, while urn:b in
  // the line above reuses p2.
  EXPECT_EQ(c.written("{urn:new}y"), "ns4:y");
  EXPECT_EQ(c.written("plain"), "plain");
  EXPECT_EQ(rt::localOf("{urn:b}x"), "x");
  EXPECT_EQ(rt::uriOf("{urn:b}x").first, "urn:b");
  // The second part of the result tells whether there is a namespace at all, which an empty text
  // alone could not.
  EXPECT_FALSE(rt::uriOf("x").second);
  // Member names: the identifier, or the member type's own NAME and NAMESPACE.
  EXPECT_EQ(c.memberName(*integer(), "&id"), "id");
  // memberName gives the namespace in braces and not yet a prefix. It does register the wish for
  // m, as the next line shows: the namespace asked for without a prefix gets m.
  EXPECT_EQ(c.memberName(*with(integer(), {nameAs("n"), nsAs("urn:m", "m")}), "id"), "{urn:m}n");
  EXPECT_EQ(c.prefix(ns("urn:m", std::nullopt)), "m");
  // The outer instructed type has an empty list, and for a member's name the search stops there:
  // the inner NAME is not used. The outermost value differs, since there an empty list lets the
  // next instructed type decide.
  EXPECT_EQ(c.memberName(*instructed(with(integer(), {nameAs("deep")}), {}), "id"), "id");
  // ANY-ELEMENT strings are written as they are, once they are one element.
  c.out.clear();
  // The marker takes the place of an element name and tells writeString to copy the string as it
  // stands. It is set again before each call in this test.
  c.element = std::string(rt::kXerAnyElement);
  c.writeString(*utf8(), "<a xmlns='urn:a'><b/></a>");
  EXPECT_EQ(c.out, "<a xmlns='urn:a'><b/></a>");
  c.element = std::string(rt::kXerAnyElement);
  try {
    c.writeString(*utf8(), "<a/><b/>");
    // Reached only if nothing was thrown; without it the test would pass when two elements in a
    // row are accepted.
    ADD_FAILURE();
  } catch (const rt::Error& e) {
    EXPECT_STREQ(e.what(), "ANY-ELEMENT: the value is not an XML element: text after the document element");
  }
  c.element = std::string(rt::kXerAnyElement);
  EXPECT_THROW(c.writeString(*utf8(), "<p:a/>"), rt::Error);  // a prefix it does not declare
  // Nor a byte order mark, an XML declaration or text that is not UTF-8.
  for (auto [text, message] : std::vector<std::pair<std::string, std::string>>{
           {"\xEF\xBB\xBF<a/>", "ANY-ELEMENT: the value cannot be written in place: it begins with a byte order mark"},
           {"<?xml version='1.0'?><a/>", "ANY-ELEMENT: the value cannot be written in place: it holds an XML declaration"},
           {"<a><?XML?></a>", "ANY-ELEMENT: the value cannot be written in place: it holds an XML declaration"},
           // Characters XML does not allow, written or referenced.
           {"<a>\x01</a>", "ANY-ELEMENT: the value cannot be written in place: it holds U+0001, a character XML does not allow"},
           {"<a b='\x1F'/>", "ANY-ELEMENT: the value cannot be written in place: it holds U+001F, a character XML does not allow"},
           {"<a>\xEF\xBF\xBF</a>", "ANY-ELEMENT: the value cannot be written in place: it holds U+FFFF, a character XML does not allow"},
           {"<a>&#0;</a>", "ANY-ELEMENT: the value cannot be written in place: it holds U+0000, a character XML does not allow"},
           {"<a b='&#x1b;'/>", "ANY-ELEMENT: the value cannot be written in place: it holds U+001B, a character XML does not allow"},
           {"<a>&#xFFFE;</a>", "ANY-ELEMENT: the value cannot be written in place: it holds U+FFFE, a character XML does not allow"},
           {"<a>\xC3</a>", "text that is not UTF-8: \"<a>\\xc3</a>\""},
       }) {
    // The output is emptied before each row, so that the check after the call proves that a
    // refused string left nothing behind.
    c.out.clear();
    c.element = std::string(rt::kXerAnyElement);
    try {
      c.writeString(*utf8(), text);
      ADD_FAILURE() << text;
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.what(), message);
    }
    EXPECT_EQ(c.out, "");
  }
  c.element = std::string(rt::kXerAnyElement);
  // The text that looks like an XML declaration is inside a CDATA section, and xml-model is a
  // longer target than xml, so neither counts as a declaration.
  c.writeString(*utf8(), "<a><![CDATA[<?xml?>]]><?xml-model?></a>");
  EXPECT_EQ(c.out, "<a><![CDATA[<?xml?>]]><?xml-model?></a>");
  // TAB, LF, CR and their references, and references inside comments, are written.
  c.out.clear();
  c.element = std::string(rt::kXerAnyElement);
  // A reference to U+0000 is refused in character data, but inside a comment it is just text and
  // is kept. The references to TAB, LF and CR stand for allowed characters and are not resolved
  // either.
  c.writeString(*utf8(), "<a b='&#9;'>\t\n\r&#10;&#xD;<!-- &#0; --></a>");
  EXPECT_EQ(c.out, "<a b='&#9;'>\t\n\r&#10;&#xD;<!-- &#0; --></a>");
  c.element = std::string(rt::kXerAnyElement);
  try {
    // Calls the integer's turn under the same marker: only a character string can hold a whole
    // element, so other types are refused as unsupported and not as a wrong value.
    c.take(*integer(), {});
    ADD_FAILURE();
  } catch (const rt::Unsupported& e) {
    EXPECT_STREQ(e.what(), "ANY-ELEMENT is supported on a character string only");
  }
  rt::Buffer bb;
  rt::xerCodec basic(bb, 5);
  // A codec made for the other rules looks past NAME and keeps the identifier.
  EXPECT_EQ(basic.memberName(*with(integer(), {nameAs("n")}), "id"), "id");
  // Attribute values and character data escape differently.
  std::string attr, text;
  // In an attribute LF, TAB and the double quote become references, because a reader would turn
  // the first two into spaces and the last would end the value. In character data below they stay,
  // and only the three markup characters are escaped.
  rt::xerCodec::appendXmlAttributeValue(attr, "a\nb\t\"<&>'");
  EXPECT_EQ(attr, "a&#10;b&#9;&quot;&lt;&amp;&gt;'");
  rt::xerCodec::appendXmlCharacters(text, "a\nb\t\"<&>'");
  EXPECT_EQ(text, "a\nb\t\"&lt;&amp;&gt;'");
  std::string nul;
  EXPECT_THROW(rt::xerCodec::appendXmlAttributeValue(nul, std::string("\0", 1)), rt::Error);
  // Values written as text: no element of their own, markup unescaped for the caller.
  c.root = false;
  auto t = boolean();
  // textOf gives the word true and not the empty element, as a value inside an attribute or a LIST
  // needs it.
  EXPECT_EQ(c.textOf(rt::valueBooleanConv.FromBoolean(true), *t, &rt::valueBooleanConv), "true");
  auto s = utf8();
  // The text comes back without escapes. Whoever places it has to escape it for that place, and
  // doing so here as well would escape it twice.
  EXPECT_EQ(c.textOf(Value::of(std::string("a<b&c")), *s, &StringConv), "a<b&c");
  try {
    // This character would be written as the element soh, which a plain text cannot hold, so it is
    // refused.
    c.textOf(Value::of(std::string("\x01")), *s, &StringConv);
    ADD_FAILURE();
  } catch (const rt::Error& e) {
    EXPECT_STREQ(e.what(), "a value written as text has an element: <soh/>");
  }
}

// ---- documents that a peer implementation reads and writes

std::string unescaped(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash at the very end has nothing to escape and stands for itself. Otherwise the next
    // character decides: n is LF, t is TAB, and any other, such as a second backslash, is taken as
    // it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      r += s[i];
      continue;
    }
    const char c = s[++i];
    r += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return r;
}

TEST(Xer, PeerVectors) {
  // The types of tests/data/xer/Scalars.asn.
  const std::map<std::string, std::function<TypeR()>> types = {
      {"I", [] { return integer(); }},
      {"B", [] { return boolean(); }},
      {"E", [] { return enumeratedNumbered({{"red", 0}, {"green", 1}, {"blue", 5}}); }},
      {"R", [] { return real(); }},
      {"N", [] { return null(); }},
      {"BS", [] { return bitString(); }},
      {"NB", [] { return bitString({{"a", 0}, {"b", 1}, {"c", 9}}); }},
      {"OS", [] { return octetString(); }},
      {"U", [] { return utf8(); }},
      {"IA", [] { return ia5(); }},
      {"V", [] { return visible(); }},
      {"O", [] { return oid(); }},
      {"RO", [] { return relativeOid(); }},
      {"UT", [] { return utcTime(); }},
      {"GT", [] { return generalizedTime(); }},
  };
  std::ifstream f(std::string(ZARVO_TESTDATA) + "/xer/asn1c.vectors");
  ASSERT_TRUE(f) << "no tests/data/xer/asn1c.vectors";
  std::string line;
  int rows = 0;
  // Each line holds four cells separated by TAB: the name of a type above, the document this codec
  // writes, the value's DER in hexadecimal, and the peer's document with its line ends and tabs
  // escaped.
  while (std::getline(f, line)) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
    // getline gives no cell for an empty text after the last TAB, so a line whose fourth cell is
    // missing or empty stops here instead of being read past its end.
    ASSERT_EQ(cells.size(), 4u) << line;
    SCOPED_TRACE(line);
    ++rows;
    const TypeR t = types.at(cells[0])();
    // The value that asn1c read from the document.
    rt::Buffer der;
    // The value comes from the DER and not from either document, so an error shared by XER writing
    // and XER reading cannot hide itself.
    der.Rules = 2;
    der.Data = unhex(cells[2]);
    // Limit counts bits, hence the factor 8.
    der.Limit = 8 * static_cast<std::int64_t>(der.Data.size());
    const Value fromDer = rt::decode(t.get(), der, rt::valueConverterOf(*t));
    const ValueR value = std::const_pointer_cast<m::Asn1Value>(rt::sharedModelValue(fromDer));
    for (EncodingRules rules : {kBasic, kCanonical}) {
      // The type's assignment takes the name from the first cell, because the documents in the
      // file have that name on their outermost element.
      road r(rules, t, nullptr, {}, nullptr, cells[0]);
      EXPECT_EQ(r.encode(value), cells[1]);
      reads(r, cells[1], value);
      // The peer's document may be laid out differently, so it is only read; the text written is
      // compared with the second cell alone.
      reads(r, unescaped(cells[3]), value);
    }
  }
  // The loop passes with nothing checked if the file is empty or cut short, so the number of lines
  // is fixed here.
  EXPECT_EQ(rows, 35);
}


// ---- SEQUENCE, SET, the lists, CHOICE

TEST(XerStructures, Documents) {
  // The types are shared by several rows below. In a value the components go by number, here a 0
  // and b 1, and a component that is left out is absent.
  TypeR ab = seq({comp("a", integer()), opt("b", boolean())});
  // SEQUENCE { a, ..., [[ c ]], ..., b }: c stands between a and b.
  TypeR split = seqExt({comp("a", integer()), comp("b", integer())},
                       {group({comp("c", integer())})}, 1);
  // Definition order is z, x, y and tag order x, y, z. The addition w has the highest tag, and the
  // canonical document puts it after the root components.
  TypeR tagsSet = setExt({comp("z", tagged(ctx(2), integer())), comp("x", tagged(ctx(0), integer())),
                          comp("y", tagged(ctx(1), integer()))},
                         {comp("w", tagged(ctx(3), integer()))});
  TypeR choiceSet = set({comp("p", boolean()), comp("q", choice({alt("i", tagged(univ(0), integer()))}))});
  TypeR defs = seq({def("d", integer(), intV(5)), comp("e", integer())});
  ValueR abv = compV({{0, intV(1)}, {1, boolV(true)}});
  // Additions are numbered after the root whatever their place in the document, so c of the split
  // type is 2 and yet stands between a and b. Items of BOOLEAN, ENUMERATED and CHOICE have no
  // element around them. The canonical SET OF is sorted by text and not by number: "-1" is before
  // "20" and "20" before "3", and it reads back in that order.
  runCases({
      {"SEQUENCE", kBasic, ab, abv, "<T><a>1</a><b><true/></b></T>"},
      {"SEQUENCE, OPTIONAL absent", kCanonical, ab, compV({{0, intV(-3)}}), "<T><a>-3</a></T>"},
      {"empty SEQUENCE", kBasic, seq({}), compV({}), "<T/>"},
      {"additions at their insertion point", kBasic, split, compV({{0, intV(1)}, {1, intV(2)}, {2, intV(3)}}),
       "<T><a>1</a><c>3</c><b>2</b></T>"},
      {"SET in definition order", kBasic, tagsSet, compV({{0, intV(2)}, {1, intV(0)}, {2, intV(1)}, {3, intV(3)}}),
       "<T><z>2</z><x>0</x><y>1</y><w>3</w></T>"},
      {"SET in canonical order, additions last", kCanonical, tagsSet,
       compV({{0, intV(2)}, {1, intV(0)}, {2, intV(1)}, {3, intV(3)}}), "<T><x>0</x><y>1</y><z>2</z><w>3</w></T>"},
      // The untagged CHOICE sorts by its least tag, UNIVERSAL 0, before BOOLEAN.
      {"canonical SET with an untagged CHOICE", kCanonical, choiceSet,
       compV({{0, boolV(false)}, {1, choiceV(0, intV(4))}}), "<T><q><i>4</i></q><p><false/></p></T>"},
      {"DEFAULT equal to its value not written", kBasic, defs, compV({{0, intV(5)}, {1, intV(1)}}), "<T><e>1</e></T>",
       compV({{1, intV(1)}})},
      {"DEFAULT written under CANONICAL-XER", kCanonical, defs, compV({{1, intV(1)}}), "<T><d>5</d><e>1</e></T>",
       compV({{1, intV(1)}})},
      {"DEFAULT other than its value", kBasic, defs, compV({{0, intV(6)}, {1, intV(1)}}),
       "<T><d>6</d><e>1</e></T>"},
      {"SEQUENCE OF INTEGER", kBasic, seqOf(integer()), listV({intV(1), intV(2)}),
       "<T><INTEGER>1</INTEGER><INTEGER>2</INTEGER></T>"},
      {"SEQUENCE OF named items", kBasic, seqOf(integer(), nullptr, "n"), listV({intV(1)}), "<T><n>1</n></T>"},
      {"empty SEQUENCE OF", kBasic, seqOf(integer()), listV({}), "<T/>"},
      {"SEQUENCE OF BOOLEAN", kBasic, seqOf(boolean()), listV({boolV(true), boolV(false)}),
       "<T><true/><false/></T>"},
      {"SEQUENCE OF ENUMERATED", kBasic, seqOf(enumerated({"a", "b"})), listV({enumV(1), enumV(0)}), "<T><b/><a/></T>"},
      {"SEQUENCE OF CHOICE", kBasic, seqOf(choice({alt("x", integer()), alt("y", boolean())})),
       listV({choiceV(1, boolV(true)), choiceV(0, intV(3))}), "<T><y><true/></y><x>3</x></T>"},
      {"SEQUENCE OF SEQUENCE", kBasic, seqOf(ab), listV({abv}), "<T><SEQUENCE><a>1</a><b><true/></b></SEQUENCE></T>"},
      {"SET OF keeps its order under BASIC-XER", kBasic, setOf(integer()), listV({intV(20), intV(3)}),
       "<T><INTEGER>20</INTEGER><INTEGER>3</INTEGER></T>"},
      {"SET OF sorted by its items' octets under CANONICAL-XER", kCanonical, setOf(integer()),
       listV({intV(3), intV(20), intV(-1)}), "<T><INTEGER>-1</INTEGER><INTEGER>20</INTEGER><INTEGER>3</INTEGER></T>",
       listV({intV(-1), intV(20), intV(3)})},
      {"CHOICE", kBasic, choice({alt("x", integer()), alt("y", boolean())}), choiceV(1, boolV(false)),
       "<T><y><false/></y></T>"},
      {"CHOICE addition", kBasic, choiceExt({alt("x", integer())}, {alt("z", integer())}), choiceV(1, intV(9)),
       "<T><z>9</z></T>"},
  });
}

// Members of the scalar and string kinds read through an application's
// converters give the document that the model's values give (numbers at the
// ends of 64 bits and beyond, empty strings, escaped text, tags and a
// reference on the way), and a member whose converter or value does not fit
// its kind fails as DER fails.
// An INTEGER member through a native converter is written whole: every
// count of digits, both signs, the 64-bit limits.
// A fresh buffer takes the text where it is written once the thread's last
// text was long enough: texts longer and shorter than the last, growing
// past the room first reserved and across the runs zeroed at a time, with
// declarations inserted at the end, a failure that leaves the buffer
// empty, and the same text appended to octets already there.
TEST(XerStructures, TextsWrittenInsideTheBuffer) {
  const road plain(kBasic, seq({comp("s", utf8())}));
  const road spaced(kExtended, with(seq({comp("s", utf8())}), {nsAs("urn:x", "p")}));
  struct row {
    const road* r;
    std::size_t length;
    bool fails = false;
  };
  // The order of the rows is part of the test, since the length of one text decides how the next
  // is written. It goes up and down around 4096, jumps to 70000, puts a failing text between two
  // that fit, and mixes in a namespace, whose declaration is inserted after the text has begun.
  const std::vector<row> rows = {{&plain, 10},   {&plain, 3000},  {&plain, 3000},  {&plain, 2033},
                                 {&plain, 2034}, {&plain, 9000},  {&plain, 4095},  {&plain, 4096},
                                 {&plain, 4097}, {&plain, 70000}, {&plain, 70000}, {&plain, 500},
                                 {&plain, 6000}, {&plain, 5000, true}, {&plain, 5000}, {&spaced, 3000},
                                 {&spaced, 20000}, {&plain, 0},   {&spaced, 1},    {&plain, 2100}};
  for (const row& w : rows) {
    SCOPED_TRACE(std::to_string(w.length) + (w.r == &spaced ? " in a namespace" : "") + (w.fails ? " failing" : ""));
    std::string text;
    // The letters run through the alphabet, so a piece moved or lost anywhere in a long text
    // changes the comparison.
    for (std::size_t i = 0; i < w.length; ++i) text += static_cast<char>('a' + i % 26);
    // The faulty character comes last, when thousands of characters may already be in the buffer.
    if (w.fails) text += "\xEF\xBF\xBE";  // U+FFFE
    const ValueR v = compV({{0, charsV(text)}});
    const std::string s = text.empty() ? "<s/>" : "<s>" + text + "</s>";
    const std::string want = w.r == &spaced ? "<p:T xmlns:p=\"urn:x\">" + s + "</p:T>" : "<T>" + s + "</T>";
    if (w.fails) {
      EXPECT_EQ(w.r->encode(v), "!at s: character U+FFFE cannot be written in XML");
      // Nothing follows the "|": the buffer is empty after the failure, and no part of the text
      // written so far is left in it.
      EXPECT_EQ(w.r->encodeTwice(v), "!at s: character U+FFFE cannot be written in XML|");
    } else {
      EXPECT_EQ(w.r->encode(v), want);
      // The second document starts directly after the first, so writing in place must respect
      // octets that are already there.
      EXPECT_EQ(w.r->encodeTwice(v), want + want);
    }
  }
}

TEST(XerStructures, IntegerMembersEveryLength) {
  road r(kBasic, seq({comp("i", integer())}));
  const tupleConv record({&Int64Conv});
  // The largest and smallest 64-bit numbers are listed by hand. The smallest has no positive
  // counterpart, so it could not come from the loops below, which add each number with both signs.
  std::vector<std::int64_t> numbers{0, INT64_MIN, INT64_MAX, INT64_MIN + 1, INT64_MAX - 1};
  // Either side of 32 bits, where the digits change their arithmetic.
  for (std::int64_t n : {std::int64_t{UINT32_MAX} - 1, std::int64_t{UINT32_MAX}, std::int64_t{UINT32_MAX} + 1,
                         std::int64_t{UINT32_MAX} + 100})
    numbers.insert(numbers.end(), {n, -n});
  // For each power of ten this adds the numbers where the count of digits changes. For p = 10 they
  // are 9, 10 and 99, each with both signs. The bound keeps 10 * p inside 64 bits.
  for (std::int64_t p = 1; p <= INT64_MAX / 10; p *= 10)
    for (std::int64_t n : {p - 1, p, 10 * p - 1}) numbers.insert(numbers.end(), {n, -n});
  for (std::int64_t n : numbers)
    EXPECT_EQ(r.encodeWith(tuple({Value::of(Int64Value{n})}), &record, kBasic), "<T><i>" + std::to_string(n) + "</i></T>")
        << n;
}

// Leaf members whose names take every length up to 20, written whole.
TEST(XerStructures, LeafMembersOfEveryNameLength) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  // The three leading bits of A0 are 101, which is the content expected for the BIT STRING row
  // below.
  const std::uint8_t five[] = {0xA0};
  struct row {
    TypeR type;
    const Converter* converter;
    Value value;
    std::string content;  // "" for an empty element
  };
  // The strings place the escaped character at different points: in the middle of a short text, as
  // the ninth character after eight plain ones, and as the eighth with eight more after it. A
  // writer that copies eight at a time meets it in each position.
  const row rows[] = {
      {integer(), &Int64Conv, Value::of(Int64Value{-1234567}), "-1234567"},
      {boolean(), &BoolConv, Value::of(true), "<true/>"},
      {bitString(), &BitsConv, Value::of(NewBitString(five, 3)), "101"},
      {octetString(), &BytesConv, Value::of(Bytes{0x0A, 0xFF}), "0AFF"},
      {octetString(), &BytesConv, Value::of(Bytes{}), ""},
      {ia5(), &StringConv, Value::of(std::string("x<y")), "x&lt;y"},
      {utf8(), &StringConv, Value::of(std::string("0123456789abcdefghij")), "0123456789abcdefghij"},
      {utf8(), &StringConv, Value::of(std::string("a\tb\nc\r")), "a\tb\nc\r"},
      {utf8(), &StringConv, Value::of(std::string("\xC3\xA9t\xC3\xA9")), "\xC3\xA9t\xC3\xA9"},
      {utf8(), &StringConv, Value::of(std::string("12345678&")), "12345678&amp;"},
      {utf8(), &StringConv, Value::of(std::string("1234567>12345678")), "1234567&gt;12345678"},
  };
  for (std::size_t n = 1; n <= 20; ++n) {
    const std::string name = letters.substr(0, n);
    for (const row& w : rows) {
      SCOPED_TRACE(name + " " + w.content);
      const tupleConv one({w.converter});
      // An empty content asks for the empty-element form, which also has to be right for each
      // length of name.
      const std::string e = w.content.empty() ? "<" + name + "/>" : "<" + name + ">" + w.content + "</" + name + ">";
      for (EncodingRules rules : {kBasic, kCanonical})
        EXPECT_EQ(road(rules, seq({comp(name, w.type)})).encodeWith(tuple({w.value}), &one, rules), "<T>" + e + "</T>");
    }
  }
}

// The value that doc reads as through c, written back between before and
// after (or as empty, when it has no content); or the message of the
// failure without its place.
std::string readOutcome(const road& r, const std::string& doc, const Converter* c, const std::string& before,
                        const std::string& after, const std::string& empty = "") {
  // The failures of one wrong text differ only in where they stand: alone, as a member or as an
  // item. This function removes the place, so that the three outcomes can be compared as plain
  // texts.
  auto got = r.decodeWith(doc, c);
  if (!got.ok()) {
    // A problem's message after its place, a failure's after its path.
    const std::string p = problemsOf(got).front();
    // There are three shapes. "!at i: message" and "i@6-7: message" are cut after the colon and
    // space that end the place. "!message" has no place, so only its mark is cut. Each result gets
    // "!" in front, so it cannot be taken for a value.
    std::size_t from = 0;
    if (p.starts_with("!at ")) from = p.find(": ") + 2;
    else if (!p.starts_with("!")) from = p.find(": ", p.find('@')) + 2;
    std::string m("!");
    m.append(p, p.starts_with("!") && from == 0 ? 1 : from);
    return m;
  }
  const std::string text = r.encodeWith(got.value, c, kBasic);
  // A value without content is written as an empty element, which has neither the start nor the
  // end that the caller expects around the content. The default of empty matches no document.
  if (text == empty) return "";
  // The "?" marks a document of an unexpected shape, which then differs from any proper outcome
  // instead of being cut at the wrong places.
  if (!text.starts_with(before) || !text.ends_with(after)) return "?" + text;
  return text.substr(before.size(), text.size() - before.size() - after.size());
}

// An INTEGER member and an INTEGER item read as the outermost INTEGER of the
// same text reads: the same number, or the same message on their own element.
TEST(XerStructures, IntegerTextsReadAlikeEverywhere) {
  // Besides plain numbers the list has wrong signs and zeros, white space, a reference, a CDATA
  // section, digits split by a comment, and the limits of 32 and 64 bits with their neighbours.
  std::vector<std::string> texts = {"0", "7", "-7", "-0", "00", "007", "-01", "-", "", "+5", " 5", "5 ", " \t-42\n",
                                    "5 5", "1a", "0x10", "--1", "&#x35;", "<![CDATA[6]]>", "1<!--c-->2", "<x/>",
                                    "9223372036854775807", "9223372036854775808", "-9223372036854775808",
                                    "-9223372036854775809", "18446744073709551615", "18446744073709551616",
                                    "2147483647", "2147483648", "-2147483648", "-2147483649"};
  // Every length of digits up to 20, with and without a sign.
  for (std::size_t n = 1; n <= 20; ++n) {
    // For n = 3 the three texts are 987, -987 and 0987; the last has a leading zero and has to
    // fail in the same words everywhere. With 20 digits the number exceeds 64 bits, signed or
    // unsigned.
    const std::string digits = std::string("98765432109876543210").substr(0, n);
    texts.insert(texts.end(), {digits, "-" + digits, "0" + digits});
  }
  road member(kBasic, seq({comp("i", integer())}));
  road item(kBasic, seqOf(integer()));
  road outer(kBasic, integer());
  // Null stands for the model's own converters, which hold a number of any size. The native ones
  // each have their limits, so 2147483648 fits Int64Conv and not Int32Conv, and the message must
  // be the same in all three places.
  const Converter* natives[] = {&Int64Conv, &Int32Conv, &Uint64Conv, &IntConv, nullptr};
  for (const Converter* native : natives) {
    const Converter* n = native != nullptr ? native : outer.converter();
    const tupleConv record({n});
    const listConv items(n);
    const Converter* forMember = native != nullptr ? static_cast<const Converter*>(&record) : member.converter();
    const Converter* forItem = native != nullptr ? static_cast<const Converter*>(&items) : item.converter();
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      // The outermost value sets what is expected. The test does not say what a text means, only
      // that a member and an item agree with it.
      const std::string want = readOutcome(outer, "<T>" + text + "</T>", n, "<T>", "</T>");
      EXPECT_EQ(readOutcome(member, "<T><i>" + text + "</i></T>", forMember, "<T><i>", "</i></T>"), want);
      EXPECT_EQ(
          readOutcome(item, "<T><INTEGER>" + text + "</INTEGER></T>", forItem, "<T><INTEGER>", "</INTEGER></T>"), want);
    }
  }
  // An item element of another name, among the items or alone.
  EXPECT_EQ(item.problem("<T><INTEGER>1</INTEGER><REAL>2</REAL></T>"), "1@23-37: expected element INTEGER, not REAL");
  EXPECT_EQ(item.problem("<T><i>2</i></T>"), "0@3-11: expected element INTEGER, not i");
}

// A BOOLEAN, ENUMERATED, string, BIT STRING or OCTET STRING member, reached
// through a reference and a tag or not, reads as the outermost value of its
// type reads the same content: the same value, or the same message.
TEST(XerStructures, LeafMembersReadAlikeEverywhere) {
  // One converter serves the enumerations of different rows. One of them has an item numbered
  // 3000000000, which needs more than 32 bits.
  const enumConv enumeration;
  struct row {
    TypeR type;
    const Converter* converter;  // null: the model's
    std::vector<std::string> texts;
  };
  // These contents are tried on each type, so that a string meets elements, a number type meets
  // letters, and all of them meet a comment in the middle and a name in a namespace.
  const std::vector<std::string> common = {"", " ", "x", "<x/>", "<x>1</x>", "a<!--c-->b", "<p:x xmlns:p='urn:p'/>"};
  const row rows[] = {
      {boolean(), &BoolConv, {"<true/>", "<false/>", " <true/> ", "<true/><false/>", "<yes/>", "true", "1", "0"}},
      {boolean(), nullptr, {"<true/>", "<false/>", "<true> </true>"}},
      {enumerated({{"x", big("0")}, {"y", big("3000000000")}}, true, {{"z", big("7")}}), &enumeration,
       {"<y/>", "<z/>", "<w/>", " <z/>", "<z/><x/>", "z"}},
      {enumerated({"x", "y"}), nullptr, {"<y/>", "<y></y>"}},
      {utf8(), &StringConv, {"abc", " a b ", "&lt;&amp;", "<![CDATA[<]]>", "\xC3\xA9"}},
      {ia5(), nullptr, {"abc", " a "}},
      {bitString(), &BitsConv, {"0", "1", "0101", " 01 ", "01 10", "012", "10110011", "101100111", "1011001110110011"}},
      {bitString(), nullptr, {"0101", "2"}},
      {octetString(), &BytesConv, {"0A", "0a", "0", "0AF", " 0A ", "0A FF", "GG", "0A1B2C3D4E5F6A7B8C9D"}},
      {octetString(), nullptr, {"0AFF", "0G"}},
  };
  for (const row& x : rows) {
    // The same type is reached in five ways: alone, as a member, as a member through a reference
    // and a tag, and as an item of a list in both ways. The items are named v like the member, so
    // the same documents serve for both.
    road outer(kBasic, x.type);
    road member(kBasic, seq({comp("v", x.type)}));
    road reached(kBasic, seq({comp("v", ref("N"))}), [&](ModuleBuilder& m) { m.type("N", tagged(ctx(1), x.type)); });
    // Items named by their list read alike.
    road item(kBasic, seqOf(x.type, nullptr, std::string("v")));
    road reachedItem(kBasic, seqOf(ref("N"), nullptr, std::string("v")),
                     [&](ModuleBuilder& m) { m.type("N", tagged(ctx(1), x.type)); });
    // The application's converter is used for the outermost value and, wrapped in a record or a
    // list, for the member and the item. Without one, each road brings the model's converter for
    // its own type.
    const Converter* c = x.converter != nullptr ? x.converter : outer.converter();
    const tupleConv record({c});
    const listConv items(c);
    std::vector<std::string> texts = x.texts;
    texts.insert(texts.end(), common.begin(), common.end());
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      // The outermost road tells what the content means. The last argument makes an empty element
      // count as empty content, since an empty string or bit string is written that way.
      const std::string want = readOutcome(outer, "<T>" + text + "</T>", c, "<T>", "</T>", "<T/>");
      for (const road* r : {&member, &reached})
        EXPECT_EQ(readOutcome(*r, "<T><v>" + text + "</v></T>", x.converter != nullptr ? &record : r->converter(),
                              "<T><v>", "</v></T>", "<T><v/></T>"),
                  want);
      for (const road* r : {&item, &reachedItem})
        EXPECT_EQ(readOutcome(*r, "<T><v>" + text + "</v></T>", x.converter != nullptr ? &items : r->converter(),
                              "<T><v>", "</v></T>", "<T><v/></T>"),
                  want);
    }
  }
}

// Items of a CHOICE type read inline, their alternatives' names a letter
// apart, read under BASIC-XER as EXTENDED-XER reads them without
// instructions: the same value, or the same problem at the same place;
// through the model's converters and an application's, and through a
// reference and a tag.
TEST(XerStructures, ChoiceItemsReadAsWithoutShortcut) {
  // The names share their first letters: ab, ac and abc, with b beside them. A reader that
  // compares only a length or a first letter would mix them up, and the texts below add near
  // misses such as ad, Ab, abd and a.
  auto alternatives = [] {
    return choice({alt("ab", integer()), alt("ac", boolean()), alt("abc", seq({comp("x", integer())})),
                   alt("b", seqOf(integer()))});
  };
  const char* texts[] = {
      "<ab>1</ab>", "<ac><true/></ac>", "<abc><x>5</x></abc>", "<b><INTEGER>7</INTEGER></b>", "<b/>",
      "<ab>1</ab><ac><false/></ac><abc><x>2</x></abc><ab>-3</ab>", " <ab> 1 </ab>\n<!--c--> <ac><true/></ac> ",
      "<ab>1<!--c-->2</ab>", "", " ", "<ad>1</ad>", "<Ab>1</Ab>", "<abd/>", "<a>1</a>", "<ab>1</ab><abcd/>",
      "<ab/>", "<ab>x</ab>", "<ac>1</ac>", "<abc/>", "<abc><y>5</y></abc>", "<abc><x>5</x><x>6</x></abc>",
      "<ab><x/></ab>", "<ab>1</ab>x<ab>2</ab>", "<ab>1</ab><ab>2", "<p:ab xmlns:p='urn:p'>1</p:ab>",
      "<ab>99999999999999999999</ab>", "<ab>1</ab><ac>"};
  const tupleConv record({&IntConv});
  const listConv ints(&IntConv);
  // One converter for each alternative, in the order of their definition: integer, boolean, the
  // SEQUENCE and the list.
  const choiceConv event({&IntConv, &BoolConv, &record, &ints});
  const listConv events(&event);
  // A list whose items are integers, for a list of CHOICEs. The converter does not fit, and the
  // failure has to be the same on both roads too.
  const listConv misfit(&Int64Conv);
  const TypeR lists[] = {seqOf(alternatives()), setOf(alternatives()), seqOf(ref("E"))};
  for (const TypeR& t : lists) {
    auto more = [&](ModuleBuilder& m) { m.type("E", tagged(ctx(1), alternatives())); };
    // EXTENDED-XER without instructions means the same as BASIC-XER here, so it serves as the
    // model to compare with.
    const road basic(kBasic, t, more), general(kExtended, t, more);
    for (const Converter* c : {basic.converter(), static_cast<const Converter*>(&events),
                               static_cast<const Converter*>(&misfit)})
      for (const char* text : texts) {
        const std::string doc = std::string("<T>") + text + "</T>";
        SCOPED_TRACE(doc);
        EXPECT_EQ(problemsOf(basic.decodeWith(doc, c)), problemsOf(general.decodeWith(doc, c)));
      }
  }
  // The places themselves.
  const road r(kBasic, seqOf(alternatives()));
  EXPECT_EQ(r.problem("<T><ab>1</ab><abc><x>y</x></abc></T>"), "1.abc.x@21-22: expected an integer, not \"y\"");
  // An element that names no alternative is a problem of the list, so the place has no item
  // number. In the line above the fault lies inside item 1, and the place leads through abc to x.
  EXPECT_EQ(r.problem("<T><ab>1</ab><ad/></T>"), "@13-18: unexpected element ad");
}

// A structured member read through a converter of its kind's family, or of
// another, reads under BASIC-XER as EXTENDED-XER reads it without
// instructions: the same value, or the same problem.
TEST(XerStructures, StructuredMembersReadThroughTheirConverters) {
  const tupleConv inner({&IntConv});
  const listConv ints(&IntConv);
  const choiceConv chosen({&IntConv});
  struct row {
    TypeR type;
    std::string content;
    const Converter* fits;
  };
  // The structured kinds each come with the one converter of their own family; for SEQUENCE and
  // SET it is the same one, as both are read as records.
  const row rows[] = {
      {seq({comp("x", integer())}), "<x>1</x>", &inner},
      {set({comp("x", integer())}), "<x>1</x>", &inner},
      {seqOf(integer()), "<INTEGER>1</INTEGER>", &ints},
      {setOf(integer()), "<INTEGER>1</INTEGER>", &ints},
      {choice({alt("x", integer())}), "<x>1</x>", &chosen},
  };
  for (const row& w : rows)
    for (const Converter* c : {w.fits, static_cast<const Converter*>(&Int64Conv), static_cast<const Converter*>(&ints),
                               static_cast<const Converter*>(&chosen), static_cast<const Converter*>(&inner)}) {
      // The member's converter is the one under test, wrapped in a record that fits the outer
      // SEQUENCE, so a mismatch can only arise at v. The fitting converters meet the kinds they do
      // not fit as well.
      const tupleConv record({c});
      const std::string doc = "<T><v>" + w.content + "</v></T>";
      SCOPED_TRACE(doc);
      const road basic(kBasic, seq({comp("v", w.type)})), general(kExtended, seq({comp("v", w.type)}));
      EXPECT_EQ(problemsOf(basic.decodeWith(doc, &record)), problemsOf(general.decodeWith(doc, &record)));
    }
}

TEST(XerStructures, MembersThroughApplicationConverters) {
  auto more = [](ModuleBuilder& m) { m.type("N", integer()); };
  // One member of each scalar and string kind, among them a tagged INTEGER, a tagged OCTET STRING,
  // a reference and a list, so that the ways that lead to a leaf are covered in one value.
  TypeR t = seq({comp("a", integer()), comp("b", integer()), comp("c", integer()), comp("d", tagged(ctx(4), integer())),
                 comp("e", integer()), comp("f", boolean()), comp("g", enumerated({"x", "y"})), comp("h", ia5()),
                 comp("i", utf8()), comp("j", bitString()), comp("k", tagged(ctx(9), octetString())),
                 comp("l", ref("N")), comp("m", seqOf(integer()))});
  const listConv ints(&Int64Conv);
  const enumConv enumeration;
  // The converters stand in the order of the components a to m. The INTEGER members use five
  // different ones, each with its own width.
  const tupleConv record({&Int64Conv, &Int64Conv, &Uint64Conv, &IntConv, &Int32Conv, &BoolConv, &enumeration,
                          &StringConv, &StringConv, &BitsConv, &BytesConv, &Int64Conv, &ints});
  // Holds the same value as the model below, in the application's types: the limits of int64 and
  // uint64, an empty string and an empty bit string among them.
  const Value v = tuple({Value::of(Int64Value{INT64_MIN}), Value::of(Int64Value{INT64_MAX}),
                         Value::of(Uint64Value{UINT64_MAX}), Value::of(IntValue{99}), Value::of(Int32Value{-100}),
                         Value::of(true), Value::of(IntValue{1}), Value::of(std::string()),
                         Value::of(std::string("<&>\xC3\xA9")), Value::of(BitString()),
                         Value::of(Bytes{0x0A, 0xFF}), Value::of(Int64Value{5}),
                         tuple({Value::of(Int64Value{10}), Value::of(Int64Value{-7})})});
  const ValueR model = compV({{0, intV(INT64_MIN)}, {1, intV(INT64_MAX)}, {2, intV(big("18446744073709551615"))},
                              {3, intV(99)}, {4, intV(-100)}, {5, boolV(true)}, {6, enumV(1)}, {7, charsV("")},
                              {8, charsV("<&>\xC3\xA9")}, {9, bitsV("")}, {10, octetsV({0x0A, 0xFF})}, {11, intV(5)},
                              {12, listV({intV(10), intV(-7)})}});
  const std::string doc =
      "<T><a>-9223372036854775808</a><b>9223372036854775807</b><c>18446744073709551615</c><d>99</d><e>-100</e>"
      "<f><true/></f><g><y/></g><h/><i>&lt;&amp;&gt;\xC3\xA9</i><j/><k>0AFF</k><l>5</l>"
      "<m><INTEGER>10</INTEGER><INTEGER>-7</INTEGER></m></T>";
  // The three rules give the same document: no instruction applies, and the value has neither a
  // DEFAULT nor a SET whose canonical form could differ.
  for (EncodingRules rules : {kBasic, kCanonical, kExtended}) {
    SCOPED_TRACE(rules);
    road r(rules, t, more);
    EXPECT_EQ(r.encodeWith(v, &record, rules), doc);
    EXPECT_EQ(r.encode(model), doc);
  }
  // One member of each kind, given a converter or a value that does not fit it.
  const tupleConv stringInside({&StringConv});
  // This record expects a string where its member is an INTEGER, so the mismatch lies one level
  // further down and its path is v.x. The record after it fits, but is given an empty value.
  const tupleConv nothingInside({&Int64Conv});
  struct misfit {
    TypeR type;
    const Converter* converter;
    Value value;
  };
  // The rows mix three faults: a converter of another family, a fitting converter with a value of
  // another type, and a value that the type cannot hold, such as enumeration number 7 or a string
  // that is not UTF-8.
  const misfit rows[] = {
      {integer(), &StringConv, Value::of(std::string("1"))},
      {integer(), &Int64Conv, Value::of(std::string("1"))},
      {boolean(), &Int64Conv, Value::of(Int64Value{1})},
      {boolean(), &BoolConv, Value::of(Int64Value{1})},
      {enumerated({"x", "y"}), &Int64Conv, Value::of(Int64Value{1})},
      {enumerated({"x", "y"}), &enumeration, Value::of(IntValue{7})},
      {ia5(), &Int64Conv, Value::of(Int64Value{1})},
      {utf8(), &StringConv, Value::of(std::string("a\xFF"))},
      {bitString(), &Int64Conv, Value::of(Int64Value{1})},
      {octetString(), &Int64Conv, Value::of(Int64Value{1})},
      {octetString(), &BytesConv, Value::of(Int64Value{1})},
      // The structured kinds, and a structured member whose own member misfits.
      {seq({comp("x", integer())}), &Int64Conv, Value::of(Int64Value{1})},
      {set({comp("x", integer())}), &StringConv, Value::of(std::string("1"))},
      {seqOf(integer()), &Int64Conv, Value::of(Int64Value{1})},
      {setOf(integer()), &Int64Conv, Value::of(Int64Value{1})},
      {choice({alt("x", integer())}), &Int64Conv, Value::of(Int64Value{1})},
      {seq({comp("x", integer())}), &stringInside, tuple({Value::of(Int64Value{1})})},
      {seq({comp("x", integer())}), &nothingInside, tuple({Value()})},
  };
  for (const misfit& row : rows) {
    const tupleConv one({row.converter});
    const Value value = tuple({row.value});
    // DER is used to find out what the failure should say, so no message is written down here, and
    // the encodings cannot disagree about the application's mistakes.
    road der(DER, seq({comp("v", row.type)}));
    const std::string expected = der.encodeWith(value, &one, DER);
    SCOPED_TRACE(expected);
    // Makes sure that the row does fail, and fails at the member. Two successes would otherwise be
    // compared as if they were messages.
    ASSERT_TRUE(expected.starts_with("!at v: ") || expected.starts_with("!at v.x: ")) << expected;
    for (EncodingRules rules : {kBasic, kCanonical, kExtended})
      EXPECT_EQ(road(rules, seq({comp("v", row.type)})).encodeWith(value, &one, rules), expected);
  }
}

// A CHOICE's SEQUENCE alternative, as a member and as an item of a list
// written inline: written through its converter, or, given a converter of
// another family or none, failing as the DER road fails (on the first item,
// which XER writes first).
TEST(XerStructures, ChoiceAlternativesThroughApplicationConverters) {
  const TypeR event = choice({alt("n", integer()), alt("s", seq({comp("x", integer())}))});
  const tupleConv record({&Int64Conv});
  // Three converters for one CHOICE: the first fits both alternatives, the second has an integer
  // converter where the SEQUENCE needs a record, and the third has no converter for the second
  // alternative at all.
  const choiceConv good({&Int64Conv, &record});
  const choiceConv other({&Int64Conv, &Int64Conv});
  const choiceConv none({&Int64Conv});
  // The alternative chosen is number 1, s. The other value has the same number but an integer
  // inside, to go with the converter that takes the SEQUENCE for an integer, so that only the
  // converter is at fault.
  const Value s = Value::make<Chosen>(1, tuple({Value::of(Int64Value{7})}));
  const Value misfit = Value::make<Chosen>(1, Value::of(Int64Value{7}));
  struct row {
    const choiceConv* converter;
    const Value* value;
  };
  for (const row& w : {row{&good, &s}, row{&other, &misfit}, row{&none, &s}}) {
    const tupleConv member({w.converter});
    const listConv items(w.converter);
    const Value asMember = tuple({*w.value});
    // The list holds the value twice. A good value shows both items written; a bad one must fail
    // at item 0, the first.
    const Value asItems = tuple({*w.value, *w.value});
    const std::string derMember = road(DER, seq({comp("v", event)})).encodeWith(asMember, &member, DER);
    SCOPED_TRACE(derMember);
    for (EncodingRules rules : {kBasic, kCanonical}) {
      const std::string m = road(rules, seq({comp("v", event)})).encodeWith(asMember, &member, rules);
      const std::string i = road(rules, seqOf(event)).encodeWith(asItems, &items, rules);
      if (w.converter == &good) {
        EXPECT_EQ(m, "<T><v><s><x>7</x></s></v></T>");
        EXPECT_EQ(i, "<T><s><x>7</x></s><s><x>7</x></s></T>");
      } else {
        ASSERT_TRUE(derMember.starts_with("!at v.s: ")) << derMember;
        EXPECT_EQ(m, derMember);
        // The member fails at "v.s" and the item at "0.s". The six characters cut off are "!at
        // v.", and the rest of the message must be the same.
        EXPECT_EQ(i, "!at 0." + derMember.substr(6));
      }
    }
  }
}

// Leaf members of one value through converters that change from one member
// to the next (the codec remembers the last one's family): each member is
// written, or fails, as it does alone.
TEST(XerStructures, LeafConvertersChangingWithinAValue) {
  const TypeR e = enumerated({"red", "green"}, true, {{"blue", 5}});
  const enumConv enumeration;
  // A converter for a BIT STRING that contains an integer. It belongs to the same kind of member
  // as BitsConv but works differently, so the change between the two has to be noticed in both
  // orders.
  const BitStringContainingConverter containing(&Int64Conv);
  const std::uint8_t bits[] = {0xA0};
  struct member {
    const Converter* converter;
    Value value;
  };
  struct row {
    TypeR type;
    member first, second;
  };
  // Each row writes two members of one type. The second converter or value differs from the first:
  // of another width, of another family, with an unknown number, or with an empty value after a
  // full one.
  const row rows[] = {
      {integer(), {&Int64Conv, Value::of(Int64Value{5})}, {&IntConv, Value::of(IntValue{-6})}},
      {integer(), {&Int64Conv, Value::of(Int64Value{5})}, {&StringConv, Value::of(std::string("1"))}},
      {e, {&enumeration, Value::of(IntValue{5})}, {&enumeration, Value::of(IntValue{0})}},
      {e, {&enumeration, Value::of(IntValue{1})}, {&enumeration, Value::of(IntValue{7})}},
      {e, {&enumeration, Value::of(IntValue{1})}, {&Int64Conv, Value::of(Int64Value{1})}},
      {e, {&Int64Conv, Value::of(Int64Value{1})}, {&enumeration, Value::of(IntValue{5})}},
      {boolean(), {&BoolConv, Value::of(true)}, {&Int64Conv, Value::of(Int64Value{1})}},
      {ia5(), {&StringConv, Value::of(std::string("a"))}, {&Int64Conv, Value::of(Int64Value{1})}},
      {bitString(), {&BitsConv, Value::of(NewBitString(bits, 3))}, {&BitsConv, Value::of(BitString())}},
      {bitString(), {&BitsConv, Value::of(NewBitString(bits, 3))}, {&Int64Conv, Value::of(Int64Value{1})}},
      {bitString(), {&BitsConv, Value::of(NewBitString(bits, 3))}, {&containing, Value::of(Int64Value{1})}},
      {bitString(), {&containing, Value::of(Int64Value{1})}, {&BitsConv, Value::of(NewBitString(bits, 3))}},
      {octetString(), {&BytesConv, Value::of(Bytes{1, 2})}, {&BytesConv, Value::of(Bytes{})}},
      {octetString(), {&BytesConv, Value::of(Bytes{1, 2})}, {&Int64Conv, Value::of(Int64Value{1})}},
  };
  for (EncodingRules rules : {kBasic, kCanonical}) {
    for (const row& w : rows) {
      // A member written alone: its element, or its failure.
      auto alone = [&](const char* name, const member& m) {
        // The member is written in a SEQUENCE of its own, so the codec has no earlier member to
        // remember. The seven characters cut off a good document are the three of the start tag
        // and the four of the end tag.
        const tupleConv one({m.converter});
        const std::string text = road(rules, seq({comp(name, w.type)})).encodeWith(tuple({m.value}), &one, rules);
        return text.starts_with("<T>") ? text.substr(3, text.size() - 7) : text;
      };
      const std::string v = alone("v", w.first), x = alone("w", w.second);
      // Members are written in order, so of two failures the first is expected. If neither fails,
      // the two elements follow one another.
      const std::string want = v.starts_with("!") ? v : x.starts_with("!") ? x : "<T>" + v + x + "</T>";
      SCOPED_TRACE(want);
      const tupleConv both({w.first.converter, w.second.converter});
      EXPECT_EQ(road(rules, seq({comp("v", w.type), comp("w", w.type)}))
                    .encodeWith(tuple({w.first.value, w.second.value}), &both, rules),
                want);
    }
  }
}

TEST(XerStructures, ReferencesNameTheirItems) {
  road r(kBasic, seqOf(ref("E")), [](ModuleBuilder& m) { m.type("E", seq({comp("v", integer())})); });
  // The items are named E after the reference and not SEQUENCE after the type it leads to.
  roundTrip(r, listV({compV({{0, intV(1)}}), compV({{0, intV(2)}})}), "<T><E><v>1</v></E><E><v>2</v></E></T>");
}

TEST(XerStructures, ReadingForms) {
  road ab(kBasic, seq({comp("a", integer()), opt("b", boolean())}));
  reads(ab, "<T>\n  <a> 1 </a>\n  <b><true/></b>\n</T>", compV({{0, intV(1)}, {1, boolV(true)}}));
  // A SET's components come in any order.
  road s(kBasic, set({comp("x", integer()), comp("y", integer())}));
  reads(s, "<T><y>2</y><x>1</x></T>", compV({{0, intV(1)}, {1, intV(2)}}));
  // Unknown elements of an extensible type are skipped.
  road e(kBasic, seqExt({comp("a", integer())}, {}));
  // The type has an extension marker but no additions, which is enough for an element from a later
  // version to be skipped, content and all.
  reads(e, "<T><a>1</a><later>x</later></T>", compV({{0, intV(1)}}));
  road se(kBasic, setExt({comp("a", integer())}, {}));
  reads(se, "<T><later/><a>1</a></T>", compV({{0, intV(1)}}));
  // A DEFAULT written with its value reads as absent under CANONICAL-XER only.
  TypeR defs = seq({def("d", integer(), intV(5))});
  // CANONICAL-XER writes the DEFAULT, so a reader cannot tell whether it was given, and leaves it
  // absent. BASIC-XER does not write it, so one that is there was given on purpose and is kept, as
  // in the next line.
  reads(road(kCanonical, defs), "<T><d>5</d></T>", compV({}));
  reads(road(kBasic, defs), "<T><d>5</d></T>", compV({{0, intV(5)}}));
  // The list takes white space between items.
  reads(road(kBasic, seqOf(boolean())), "<T> <true/> <false/> </T>", listV({boolV(true), boolV(false)}));
}

TEST(XerStructures, ReadingFailures) {
  road ab(kBasic, seq({comp("a", integer()), opt("b", boolean())}));
  // A missing component has no place of its own, so the enclosing element is reported, 0-7.
  EXPECT_EQ(ab.problem("<T></T>"), "@0-7: a is missing");
  // b belongs further on, so a is absent.
  EXPECT_EQ(ab.problem("<T><b><true/></b></T>"), "@0-21: a is missing");
  // The message names the component that has to come next. After a is read only the optional b is
  // left, nothing is required, and the next line's message has no such hint.
  EXPECT_EQ(ab.problem("<T><c/></T>"), "@3-7: unexpected element c, expected a");
  EXPECT_EQ(ab.problem("<T><a>1</a><c/></T>"), "@11-15: unexpected element c");
  EXPECT_EQ(ab.problem("<T><a>1</a><b><true/></b><a>2</a></T>"), "@25-33: unexpected element a");
  // Between components the range of stray text runs to the end of the element after it: the x at 3
  // and the eight octets of a end at 12.
  EXPECT_EQ(ab.problem("<T>x<a>1</a></T>"), "@3-12: unexpected text");
  // A fault inside a component carries its name before the @, while a fault in the arrangement of
  // the components has an empty path.
  EXPECT_EQ(ab.problem("<T><a>x</a></T>"), "a@6-7: expected an integer, not \"x\"");
  road s(kBasic, set({comp("x", integer()), comp("y", integer())}));
  // A SET takes its components in any order, so it has to remember which it has seen; a SEQUENCE
  // would call the second x unexpected.
  EXPECT_EQ(s.problem("<T><x>1</x><x>2</x></T>"), "@11-19: x is written twice");
  EXPECT_EQ(s.problem("<T><z>1</z></T>"), "@3-11: no component z; the components are x, y");
  EXPECT_EQ(s.problem("<T><x>1</x></T>"), "@0-15: y is missing");
  road g(kBasic, seqExt({comp("a", integer())}, {group({comp("c", integer()), comp("d", integer())})}));
  // The group is optional as a whole. Once c shows that it is there, its mandatory member d has to
  // be there as well.
  EXPECT_EQ(g.problem("<T><a>1</a><c>2</c></T>"), "@0-23: d is missing");
  road c(kBasic, choice({alt("x", integer()), alt("y", boolean())}));
  EXPECT_EQ(c.problem("<T/>"), "@0-4: expected an alternative, an element");
  EXPECT_EQ(c.problem("<T><z/></T>"), "@3-7: no alternative z; the alternatives are x, y");
  EXPECT_EQ(c.problem("<T><x>1</x><y><true/></y></T>"), "@11-25: unexpected element y");
  road l(kBasic, seqOf(integer()));
  // The first item is right and the second is not, so the place is item 1, counted from 0.
  EXPECT_EQ(l.problem("<T><INTEGER>1</INTEGER><BOOLEAN/></T>"), "1@23-33: expected element INTEGER, not BOOLEAN");
}

// A SEQUENCE's and a SET's components in every arrangement read as they
// always have: in textual order with or without the optional ones, out of
// order, missing, unknown, repeated, with text between, in a namespace, with
// additions (in the middle of a SEQUENCE's root), and a faulty value before
// a structural fault.
TEST(XerStructures, ComponentArrangements) {
  auto members = [] {
    return std::vector<R<m::Component>>{comp("a", integer()), opt("b", boolean()), def("c", integer(), intV(5)),
                                        comp("d", ia5())};
  };
  // The five roads differ in a single respect each: a closed SEQUENCE, one with additions e and f
  // after its second component, an extensible one under CANONICAL-XER that does not know f, and a
  // closed and an extensible SET. Each gets its own nodes from the function above.
  const road plain(kBasic, seq(members()));
  const road additions(kBasic, seqExt(members(), {opt("e", integer()), comp("f", integer())}, 2));
  const road canonical(kCanonical, seqExt(members(), {opt("e", integer())}));
  const road anyOrder(kBasic, set(members()));
  const road anyOrderAdditions(kBasic, setExt(members(), {opt("e", integer()), comp("f", integer())}));
  const char* docs[] = {
      "<T><a>1</a><b><true/></b><c>2</c><d>x</d></T>",
      "<T><a>1</a><d>x</d></T>",
      "<T> <a>1</a>\n\t<c>5</c> <d>x</d> </T>",
      "<T><a>1</a><b><true/></b><e>3</e><f>4</f><c>2</c><d>x</d></T>",
      "<T><a>1</a><f>4</f><d>x</d></T>",
      "<T><a>1</a><e>3</e><d>x</d></T>",
      "<T><d>x</d><a>1</a></T>",
      "<T><b><true/></b><a>1</a><d>x</d></T>",
      "<T><a>1</a><c>2</c><b><true/></b><d>x</d></T>",
      "<T><a>1</a></T>",
      "<T><d>x</d></T>",
      "<T/>",
      "<T><a>1</a><a>2</a><d>x</d></T>",
      "<T><a>1</a><b><true/></b><b><false/></b><d>x</d></T>",
      "<T><a>1</a><d>x</d><d>y</d></T>",
      "<T><a>1</a><z/><d>x</d></T>",
      "<T><a>1</a><d>x</d><z/></T>",
      "<T><z/><a>1</a><d>x</d></T>",
      "<T><a>1</a>x<d>x</d></T>",
      "<T><a>1</a><d>x</d>x</T>",
      "<T>x<a>1</a><d>x</d></T>",
      "<T><p:a xmlns:p='urn:p'>1</p:a><d>x</d></T>",
      "<T><a>1</a><p:d xmlns:p='urn:p'>x</p:d></T>",
      "<T><aa>1</aa><d>x</d></T>",
      "<T><A>1</A><d>x</d></T>",
      "<T><a>1</a><dd>x</dd></T>",
      "<T><a>x</a></T>",
      "<T><a>x</a><z/></T>",
      "<T><a>1</a><b>1</b><z/></T>",
      "<T><a>1</a><!--c--><d>x</d></T>",
      "<T><d>x</d><c>2</c><a>1</a></T>",
      "<T><d>x</d><a>y</a></T>",
      "<T><a>y</a><a>1</a></T>",
      "<T><f>4</f><a>1</a><e>3</e><d>x</d></T>",
  };
  // Row for row the outcomes of the documents above, in the order of the five roads. The third
  // document writes c with its DEFAULT 5, so no road writes it back under BASIC-XER. In the sixth,
  // e without f is accepted, since an addition may be missing from an older sender. An unknown z
  // is a problem where the type is closed and vanishes where it is extensible.
  const std::vector<std::vector<std::string>> want = {
      {R"(=<T><a>1</a><b><true/></b><c>2</c><d>x</d></T>)", R"(=<T><a>1</a><b><true/></b><c>2</c><d>x</d></T>)",
       R"(=<T><a>1</a><b><true/></b><c>2</c><d>x</d></T>)", R"(=<T><a>1</a><b><true/></b><c>2</c><d>x</d></T>)",
       R"(=<T><a>1</a><b><true/></b><c>2</c><d>x</d></T>)"},
      {R"(=<T><a>1</a><d>x</d></T>)", R"(=<T><a>1</a><d>x</d></T>)", R"(=<T><a>1</a><d>x</d></T>)",
       R"(=<T><a>1</a><d>x</d></T>)", R"(=<T><a>1</a><d>x</d></T>)"},
      {R"(=<T><a>1</a><d>x</d></T>)", R"(=<T><a>1</a><d>x</d></T>)", R"(=<T><a>1</a><d>x</d></T>)",
       R"(=<T><a>1</a><d>x</d></T>)", R"(=<T><a>1</a><d>x</d></T>)"},
      {R"(@25-33: unexpected element e, expected d)",
       R"(=<T><a>1</a><b><true/></b><e>3</e><f>4</f><c>2</c><d>x</d></T>)", R"(@41-49: unexpected element c)",
       R"(@25-33: no component e; the components are a, b, c, d)",
       R"(=<T><a>1</a><b><true/></b><c>2</c><d>x</d><e>3</e><f>4</f></T>)"},
      {R"(@11-19: unexpected element f, expected d)", R"(=<T><a>1</a><f>4</f><d>x</d></T>)",
       R"(=<T><a>1</a><d>x</d></T>)", R"(@11-19: no component f; the components are a, b, c, d)",
       R"(=<T><a>1</a><d>x</d><f>4</f></T>)"},
      {R"(@11-19: unexpected element e, expected d)", R"(=<T><a>1</a><e>3</e><d>x</d></T>)",
       R"(@19-27: unexpected element d)", R"(@11-19: no component e; the components are a, b, c, d)",
       R"(=<T><a>1</a><d>x</d><e>3</e></T>)"},
      {R"(@11-19: unexpected element a)", R"(@11-19: unexpected element a)", R"(@11-19: unexpected element a)",
       R"(=<T><a>1</a><d>x</d></T>)", R"(=<T><a>1</a><d>x</d></T>)"},
      {R"(@17-25: unexpected element a, expected d)", R"(@17-25: unexpected element a, expected f)",
       R"(@17-25: unexpected element a, expected d)", R"(=<T><a>1</a><b><true/></b><d>x</d></T>)",
       R"(=<T><a>1</a><b><true/></b><d>x</d></T>)"},
      {R"(@19-33: unexpected element b, expected d)", R"(@19-33: unexpected element b, expected d)",
       R"(@19-33: unexpected element b, expected d)", R"(=<T><a>1</a><b><true/></b><c>2</c><d>x</d></T>)",
       R"(=<T><a>1</a><b><true/></b><c>2</c><d>x</d></T>)"},
      {R"(@0-15: d is missing)", R"(@0-15: d is missing)", R"(@0-15: d is missing)", R"(@0-15: d is missing)",
       R"(@0-15: d is missing)"},
      {R"(@0-15: a is missing)", R"(@0-15: a is missing)", R"(@0-15: a is missing)", R"(@0-15: a is missing)",
       R"(@0-15: a is missing)"},
      {R"(@0-4: a is missing)", R"(@0-4: a is missing)", R"(@0-4: a is missing)", R"(@0-4: a is missing)",
       R"(@0-4: a is missing)"},
      {R"(@11-19: unexpected element a, expected d)", R"(@11-19: unexpected element a, expected f)",
       R"(@11-19: unexpected element a, expected d)", R"(@11-19: a is written twice)", R"(@11-19: a is written twice)"},
      {R"(@25-40: unexpected element b, expected d)", R"(@25-40: unexpected element b, expected f)",
       R"(@25-40: unexpected element b, expected d)", R"(@25-40: b is written twice)", R"(@25-40: b is written twice)"},
      {R"(@19-27: unexpected element d)", R"(@19-27: unexpected element d)", R"(@19-27: unexpected element d)",
       R"(@19-27: d is written twice)", R"(@19-27: d is written twice)"},
      {R"(@11-15: unexpected element z, expected d)", R"(=<T><a>1</a><d>x</d></T>)", R"(=<T><a>1</a><d>x</d></T>)",
       R"(@11-15: no component z; the components are a, b, c, d)", R"(=<T><a>1</a><d>x</d></T>)"},
      {R"(@19-23: unexpected element z)", R"(=<T><a>1</a><d>x</d></T>)", R"(=<T><a>1</a><d>x</d></T>)",
       R"(@19-23: no component z; the components are a, b, c, d)", R"(=<T><a>1</a><d>x</d></T>)"},
      {R"(@3-7: unexpected element z, expected a)", R"(=<T><a>1</a><d>x</d></T>)", R"(=<T><a>1</a><d>x</d></T>)",
       R"(@3-7: no component z; the components are a, b, c, d)", R"(=<T><a>1</a><d>x</d></T>)"},
      {R"(@11-20: unexpected text)", R"(@11-20: unexpected text)", R"(@11-20: unexpected text)",
       R"(@11-12: unexpected text)", R"(@11-12: unexpected text)"},
      {R"(@19-20: unexpected text)", R"(@19-20: unexpected text)", R"(@19-20: unexpected text)",
       R"(@19-20: unexpected text)", R"(@19-20: unexpected text)"},
      {R"(@3-20: unexpected text)", R"(@3-20: unexpected text)", R"(@3-20: unexpected text)",
       R"(@3-4: unexpected text)", R"(@3-4: unexpected text)"},
      {R"(@3-31: unexpected element p:a, expected a)", R"(@0-43: a is missing)", R"(@0-43: a is missing)",
       R"(@3-31: no component p:a; the components are a, b, c, d)", R"(@0-43: a is missing)"},
      {R"(@11-39: unexpected element p:d, expected d)", R"(@0-43: d is missing)", R"(@0-43: d is missing)",
       R"(@11-39: no component p:d; the components are a, b, c, d)", R"(@0-43: d is missing)"},
      {R"(@3-13: unexpected element aa, expected a)", R"(@0-25: a is missing)", R"(@0-25: a is missing)",
       R"(@3-13: no component aa; the components are a, b, c, d)", R"(@0-25: a is missing)"},
      {R"(@3-11: unexpected element A, expected a)", R"(@0-23: a is missing)", R"(@0-23: a is missing)",
       R"(@3-11: no component A; the components are a, b, c, d)", R"(@0-23: a is missing)"},
      {R"(@11-21: unexpected element dd, expected d)", R"(@0-25: d is missing)", R"(@0-25: d is missing)",
       R"(@11-21: no component dd; the components are a, b, c, d)", R"(@0-25: d is missing)"},
      {R"(a@6-7: expected an integer, not "x")", R"(a@6-7: expected an integer, not "x")",
       R"(a@6-7: expected an integer, not "x")", R"(a@6-7: expected an integer, not "x")",
       R"(a@6-7: expected an integer, not "x")"},
      {R"(a@6-7: expected an integer, not "x")", R"(a@6-7: expected an integer, not "x")",
       R"(a@6-7: expected an integer, not "x")", R"(a@6-7: expected an integer, not "x")",
       R"(a@6-7: expected an integer, not "x")"},
      {R"(@19-23: unexpected element z, expected d)", R"(@0-27: d is missing)", R"(@0-27: d is missing)",
       R"(@19-23: no component z; the components are a, b, c, d)", R"(@0-27: d is missing)"},
      {R"(=<T><a>1</a><d>x</d></T>)", R"(=<T><a>1</a><d>x</d></T>)", R"(=<T><a>1</a><d>x</d></T>)",
       R"(=<T><a>1</a><d>x</d></T>)", R"(=<T><a>1</a><d>x</d></T>)"},
      {R"(@11-19: unexpected element c)", R"(@11-19: unexpected element c)", R"(@11-19: unexpected element c)",
       R"(=<T><a>1</a><c>2</c><d>x</d></T>)", R"(=<T><a>1</a><c>2</c><d>x</d></T>)"},
      {R"(@11-19: unexpected element a)", R"(@11-19: unexpected element a)", R"(@11-19: unexpected element a)",
       R"(a@14-15: expected an integer, not "y")", R"(a@14-15: expected an integer, not "y")"},
      {R"(a@6-7: expected an integer, not "y")", R"(a@6-7: expected an integer, not "y")",
       R"(a@6-7: expected an integer, not "y")", R"(a@6-7: expected an integer, not "y")",
       R"(a@6-7: expected an integer, not "y")"},
      {R"(@3-11: unexpected element f, expected a)", R"(@11-19: unexpected element a, expected d)",
       R"(@27-35: unexpected element d)", R"(@3-11: no component f; the components are a, b, c, d)",
       R"(=<T><a>1</a><d>x</d><e>3</e><f>4</f></T>)"},
  };
  // A value read is shown as BASIC-XER writes it back, a failure as its problem.
  auto outcome = [](const road& r, const char* doc) {
    // The "=" in front of a value keeps it apart from a problem. The value is written under
    // BASIC-XER for each road, so a value from the canonical road can be compared with the others,
    // and a SET shows its definition order.
    const auto got = r.decode(doc);
    if (!got.ok()) return problemsOf(got).front();
    std::string text("=");
    return text.append(r.encodeWith(got.value, r.converter(), kBasic));
  };
  // The two lists are matched by position only, so a document added to one of them without an
  // outcome in the other stops the test before the rows are compared.
  ASSERT_EQ(std::size(docs), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(docs[i]);
    std::vector<std::string> got;
    for (const road* r : {&plain, &additions, &canonical, &anyOrder, &anyOrderAdditions})
      got.push_back(outcome(*r, docs[i]));
    EXPECT_EQ(got, want[i]);
  }
}

TEST(XerStructures, Instructions) {
  // The component id stands in the start tag, so its order among the components does not show in
  // the document; a second such type further down has it last.
  TypeR attr = seq({comp("id", with(integer(), {make<m::XerInstructionAttribute>()})), comp("v", integer())});
  road a(kExtended, attr);
  roundTrip(a, compV({{0, intV(7)}, {1, intV(1)}}), "<T id=\"7\"><v>1</v></T>");
  // The missing attribute is reported like a missing component, over the whole element.
  EXPECT_EQ(a.problem("<T><v>1</v></T>"), "@0-15: id is missing");
  // Without EXTENDED-XER the instruction is not honoured.
  EXPECT_EQ(road(kBasic, attr).encode(compV({{0, intV(7)}, {1, intV(1)}})), "<T><id>7</id><v>1</v></T>");
  // UNTAGGED components stand directly in the outer element.
  TypeR inner = seq({comp("p", integer()), opt("q", integer())});
  road u(kExtended, seq({opt("in", with(inner, {make<m::XerInstructionUntagged>()})), comp("z", integer())}));
  // The component p stands directly in T. The element z, which the inner SEQUENCE does not know,
  // ends it. In the next line z comes first, and the optional component is absent.
  roundTrip(u, compV({{0, compV({{0, intV(1)}})}, {1, intV(2)}}), "<T><p>1</p><z>2</z></T>");
  roundTrip(u, compV({{1, intV(2)}}), "<T><z>2</z></T>");
  // An UNTAGGED value's attributes would have no element to stand on.
  road ua(kExtended, seq({comp("in", with(attr, {make<m::XerInstructionUntagged>()}))}));
  // id would need a start tag, and the UNTAGGED value has none, so it is refused rather than lost.
  EXPECT_EQ(ua.encode(compV({{0, compV({{0, intV(7)}, {1, intV(1)}})}})),
            "!at in: attributes of a value without an element of its own cannot be written: id");
  // USE-NIL: the content stands in the element, or the element is nil.
  TypeR nil = with(seq({comp("k", with(integer(), {make<m::XerInstructionAttribute>()})), opt("c", integer())}),
                   {make<m::XerInstructionUseNil>()});
  road n(kExtended, nil);
  // The OPTIONAL component c has no element of its own: its content is that of T. When it is
  // absent, the next line writes the nil attribute instead, which also needs the namespace asn1
  // declared.
  roundTrip(n, compV({{0, intV(1)}, {1, intV(5)}}), "<T k=\"1\">5</T>");
  roundTrip(n, compV({{0, intV(1)}}), "<T xmlns:asn1=\"urn:oid:2.1.5.2.0.1\" k=\"1\" asn1:nil=\"true\"/>");
  // With two OPTIONAL components it would not be clear which of them the content belongs to.
  EXPECT_EQ(road(kExtended, with(seq({opt("a", integer()), opt("b", integer())}), {make<m::XerInstructionUseNil>()}))
                .encode(compV({})),
            "!USE-NIL on a sequence whose components are not attributes and one OPTIONAL component");
  // LIST: the items as one text.
  road li(kExtended, with(seqOf(integer()), {make<m::XerInstructionList>()}));
  // The items are joined by one space. On reading, any run of white space separates them, as the
  // next line shows, and white space alone is an empty list.
  roundTrip(li, listV({intV(1), intV(2), intV(3)}), "<T>1 2 3</T>");
  reads(li, "<T>\t 1\n\n2  3 </T>", listV({intV(1), intV(2), intV(3)}));
  reads(li, "<T>  </T>", listV({}));
  // The item "a b" would be read back as two items, so it is refused when written.
  EXPECT_EQ(road(kExtended, with(seqOf(utf8()), {make<m::XerInstructionList>()})).encode(listV({charsV("a b")})),
            "!at 0: LIST: an item's text is empty or has white-space: \"a b\"");
  // An UNTAGGED list inside a SEQUENCE ends at the next component's element.
  road ul(kExtended, seq({comp("xs", with(seqOf(integer(), nullptr, "x"), {make<m::XerInstructionUntagged>()})),
                          comp("y", integer())}));
  // The list has no element around it, so nothing marks its end but an element that is no item of
  // it, here y.
  roundTrip(ul, compV({{0, listV({intV(1), intV(2)})}, {1, intV(3)}}), "<T><x>1</x><x>2</x><y>3</y></T>");
  // An UNTAGGED CHOICE alternative is found by its own elements.
  road uc(kExtended, choice({alt("i", integer()), alt("s", with(inner, {make<m::XerInstructionUntagged>()}))}));
  // The alternative s does not appear in the document. Its first element p is what selects it.
  roundTrip(uc, choiceV(1, compV({{0, intV(4)}})), "<T><p>4</p></T>");
}

TEST(XerStructures, ChoiceInstructions) {
  const std::string asn1 = " xmlns:asn1=\"urn:oid:2.1.5.2.0.1\"";
  // Builds a document whose outermost element has the type attribute; the namespace is declared
  // before the attribute that uses it. The offsets in the expectations below depend on this
  // layout.
  auto attr = [&](std::string body, std::string type) {
    std::string d("<T");
    d.append(asn1).append(" asn1:type=\"").append(type).append("\">").append(body).append("</T>");
    return d;
  };
  // USE-TYPE: the first alternative without the type attribute, the others with it.
  road ut(kExtended, with(choice({alt("a", integer()), alt("b", seq({comp("x", integer())}))}),
                          {make<m::XerInstructionUseType>()}));
  roundTrip(ut, choiceV(0, intV(5)), "<T>5</T>");
  roundTrip(ut, choiceV(1, compV({{0, intV(2)}})), attr("<x>2</x>", "b"));
  // The attribute is found by its namespace, so the prefix q does as well, and the white space
  // around its value is dropped.
  reads(ut, "<T xmlns:q=\"urn:oid:2.1.5.2.0.1\" q:type=\" b \"><x>3</x></T>", choiceV(1, compV({{0, intV(3)}})));
  // A type attribute that names no alternative fails instead of picking the first.
  EXPECT_EQ(ut.problem(attr("5", "zz")), "@36-50: no alternative zz; the alternatives are a, b");
  // Without the attribute the first alternative is meant, and its name is in the place although
  // the document does not mention it.
  EXPECT_EQ(ut.problem("<T>x</T>"), "a@3-4: expected an integer, not \"x\"");
  // USE-UNION over { i INTEGER, s UTF8String }: the type attribute only where i reads the text.
  TypeR is = choice({alt("i", integer()), alt("s", utf8())});
  TypeR isu = with(is, {make<m::XerInstructionUseUnion>()});
  road uu(kExtended, isu);
  // The text 12 as a string could also be read by i, which comes first, so the type attribute has
  // to say that s is meant. The text "ab" in the next line cannot be read by i and needs none.
  roundTrip(uu, choiceV(1, charsV("12")), attr("12", "s"));
  roundTrip(uu, choiceV(1, charsV("ab")), "<T>ab</T>");
  roundTrip(uu, choiceV(0, intV(12)), "<T>12</T>");
  reads(uu, "<T> 12 </T>", choiceV(0, intV(12)));
  // A type attribute that names no alternative leaves the choice to the trial reads.
  reads(uu, attr("1", "x"), choiceV(0, intV(1)));
  reads(uu, attr("ab", "x"), choiceV(1, charsV("ab")));
  road ub(kExtended, with(choice({alt("i", integer()), alt("b", boolean())}), {make<m::XerInstructionUseUnion>()}));
  roundTrip(ub, choiceV(1, boolV(true)), "<T>true</T>");
  EXPECT_EQ(ub.problem("<T>maybe</T>"), "@3-8: no alternative reads \"maybe\"");
  // The content begins at 50: the start tag has 35 octets up to the end of the declaration, a
  // space, 13 octets of type attribute and the closing bracket.
  EXPECT_EQ(ub.problem(attr("maybe", "x")), "@50-55: no alternative reads \"maybe\"");
  // As an attribute or a LIST item there is no element for the type attribute.
  // (The first instructed type on the way decides alone: both instructions in one list.)
  road ua(kExtended,
          seq({comp("c", with(is, {make<m::XerInstructionUseUnion>(), make<m::XerInstructionAttribute>()}))}));
  // The value s is written without a type attribute because i cannot read "ab". The text 12 below
  // would need one, and an attribute cannot carry another, so it fails.
  roundTrip(ua, compV({{0, choiceV(1, charsV("ab"))}}), "<T c=\"ab\"/>");
  roundTrip(ua, compV({{0, choiceV(0, intV(7))}}), "<T c=\"7\"/>");
  EXPECT_EQ(ua.encode(compV({{0, choiceV(1, charsV("12"))}})),
            "!at c.s: USE-UNION: alternative i reads the value of s, and there is no element for the type attribute");
  road ul(kExtended, with(seqOf(isu), {make<m::XerInstructionList>()}));
  roundTrip(ul, listV({choiceV(0, intV(1)), choiceV(1, charsV("x"))}), "<T>1 x</T>");
  EXPECT_EQ(ul.encode(listV({choiceV(1, charsV("3"))})),
            "!at 0.s: USE-UNION: alternative i reads the value of s, and there is no element for the type attribute");
  // Nested USE-UNION choices: each trial is answered once, so forty levels read at once.
  road deep(kExtended, ref("A0"), [](ModuleBuilder& mb) {
    // Each level is a type A0 to A39 that refers to the next, and the last holds the INTEGER. If
    // each level tried its alternative and then read it again, the work would double with each, to
    // 2^40 at the bottom.
    for (int i = 0; i < 40; ++i) {
      TypeR next = i < 39 ? TypeR(ref(std::string("A").append(std::to_string(i + 1)))) : TypeR(integer());
      mb.type(std::string("A").append(std::to_string(i)),
              with(choice({alt("a", next), alt("b", boolean())}), {make<m::XerInstructionUseUnion>()}));
    }
  }, {}, choice({alt("a", integer())}));
  ValueR nested = intV(5);
  for (int i = 0; i < 40; ++i) nested = choiceV(0, nested);
  roundTrip(deep, nested, "<T>5</T>");
  // A recursive USE-UNION type does not read a text through itself again.
  road rec(kExtended, with(choice({alt("r", ref("T")), alt("i", integer())}), {make<m::XerInstructionUseUnion>()}));
  // The alternative r leads back to the type itself at the same text. It is passed over, so the
  // text is read by i, and the value has one level only.
  reads(rec, "<T>5</T>", choiceV(1, intV(5)));
  EXPECT_EQ(rec.problem("<T>x</T>"), "@3-4: no alternative reads \"x\"");
}

TEST(XerStructures, QualifiedNames) {
  TypeR qn = with(seq({opt("uri", utf8()), comp("name", utf8())}), {make<m::XerInstructionUseQName>()});
  road q(kExtended, qn);
  roundTrip(q, compV({{1, charsV("local")}}), "<T>local</T>");
  // The namespace is declared on the element with the prefix ns, and the text uses that prefix.
  // Without a uri, as in the line above, the name is written alone.
  roundTrip(q, compV({{0, charsV("urn:x")}, {1, charsV("n")}}), "<T xmlns:ns=\"urn:x\">ns:n</T>");
  reads(q, "<T xmlns:p=\"urn:y\"> p:n </T>", compV({{0, charsV("urn:y")}, {1, charsV("n")}}));
  // The prefix xml is bound by the XML standard itself, so the document need not declare it.
  reads(q, "<T>xml:lang</T>", compV({{0, charsV("http://www.w3.org/XML/1998/namespace")}, {1, charsV("lang")}}));
  // Prefixes declared on an ancestor count.
  road inner(kExtended, seq({comp("v", qn)}));
  reads(inner, "<T xmlns:p=\"urn:z\"><v>p:n</v></T>", compV({{0, compV({{0, charsV("urn:z")}, {1, charsV("n")}})}}));
  // Both parts are checked: the prefix must be declared, and neither part may be empty.
  EXPECT_EQ(q.problem("<T>p:n</T>"), "@3-6: undeclared namespace prefix in p:n");
  // The declared prefix is not enough: the part after the colon is empty. The range covers the
  // text alone, which starts at 19 behind the start tag.
  EXPECT_EQ(q.problem("<T xmlns:p=\"urn:y\">p:</T>"), "@19-21: not a qualified name: \"p:\"");
  EXPECT_EQ(q.problem("<T>:n</T>"), "@3-5: not a qualified name: \":n\"");
  EXPECT_EQ(q.problem("<T></T>"), "@0-7: not a qualified name: \"\"");
  EXPECT_EQ(q.problem("<T>p:a b</T>"), "@3-8: not a qualified name: \"p:a b\"");
  // The range counts the reference as it stands in the document, five octets from 3 to 8, while
  // the message shows the character it stands for.
  EXPECT_EQ(q.problem("<T>a&#1;</T>"), "@3-8: not a qualified name: \"a\x01\"");
  EXPECT_EQ(q.encode(compV({{1, charsV("a b")}})), "!at name: USE-QNAME: not a name: \"a b\"");
  EXPECT_EQ(q.problem("<T><n/></T>"), "@3-7: expected a qualified name, not element n");
  // The type must be { uri OPTIONAL, name }, in both directions.
  road bad(kExtended, with(seq({comp("uri", utf8()), comp("name", utf8())}), {make<m::XerInstructionUseQName>()}));
  EXPECT_EQ(bad.encode(compV({{0, charsV("u")}, {1, charsV("n")}})),
            "!USE-QNAME on a sequence that is not { uri OPTIONAL, name }");
  // The type is checked before the content, so reading fails in the same words as writing,
  // although the text itself would be a fine name.
  EXPECT_EQ(bad.problem("<T>n</T>"), "!USE-QNAME on a sequence that is not { uri OPTIONAL, name }");
  // A prefix cannot be bound to an empty namespace name in XML, and leaving the uri out would read
  // back as absent, so the value has no form.
  EXPECT_EQ(q.encode(compV({{0, charsV("")}, {1, charsV("n")}})),
            "!USE-QNAME: an empty namespace name cannot be written");
}

TEST(XerStructures, UnbuiltForms) {
  // Forms this codec does not build yet are refused as unsupported, writing
  // (where there is a value) and reading; the first such instruction decides.
  auto useOrder = [] { return make<m::XerInstructionUseOrder>(); };
  auto embedValues = [] { return make<m::XerInstructionEmbedValues>(); };
  auto anyAttributes = [] {
    auto i = make<m::XerInstructionAnyAttributes>();
    i->NamespaceRestriction = make<m::NamespaceRestrictionAny>();
    return i;
  };
  // The type has the components that these two instructions expect, a list of strings and a list
  // of enumeration items, so that a refusal can only be due to the instruction.
  TypeR ordered = seq({comp("embed", seqOf(utf8())), comp("order", seqOf(enumerated({"a"}))), comp("a", integer())});
  const ValueR orderedValue = compV({{0, listV({})}, {1, listV({enumV(0)})}, {2, intV(1)}});
  TypeR untagged = with(seq({comp("p", integer())}), {make<m::XerInstructionUntagged>()});
  // The message is the same for writing and reading. Where v is null only the reading is checked,
  // because such a type can still be written.
  struct unbuilt {
    TypeR t;
    ValueR v;  // none: refused when reading only
    std::string document, message;
  };
  for (const unbuilt& u : std::vector<unbuilt>{
           {with(ordered, {useOrder()}), orderedValue, "<T><a>1</a></T>", "UseOrder is not supported by EXTENDED-XER yet"},
           {with(ordered, {embedValues()}), orderedValue, "<T><a>1</a></T>",
            "EmbedValues is not supported by EXTENDED-XER yet"},
           {with(ordered, {embedValues(), useOrder()}), orderedValue, "<T><a>1</a></T>",
            "EmbedValues is not supported by EXTENDED-XER yet"},
           {with(ordered, {useOrder(), embedValues()}), orderedValue, "<T><a>1</a></T>",
            "UseOrder is not supported by EXTENDED-XER yet"},
           {with(seq({comp("a", integer())}), {anyAttributes()}), compV({{0, intV(1)}}), "<T q=\"1\"><a>1</a></T>",
            "AnyAttributes is not supported by EXTENDED-XER yet"},
           {with(set({comp("a", integer())}), {anyAttributes()}), compV({{0, intV(1)}}), "<T><a>1</a></T>",
            "AnyAttributes is not supported by EXTENDED-XER yet"},
           {with(set({comp("a", integer())}), {defaultForEmpty(compV({{0, intV(1)}}))}), nullptr, "<T/>",
            "DEFAULT-FOR-EMPTY on a SEQUENCE is not supported by EXTENDED-XER yet"},
           {with(seq({comp("a", integer())}), {defaultForEmpty(compV({{0, intV(1)}}))}), nullptr, "<T><a>1</a></T>",
            "DEFAULT-FOR-EMPTY on a SEQUENCE is not supported by EXTENDED-XER yet"},
           {set({comp("x", integer()), opt("in", untagged)}), nullptr, "<T><x>1</x></T>",
            "an UNTAGGED component of a SET is not supported by EXTENDED-XER decoding yet"},
       }) {
    // Writing is tried with a complete value, as a missing component would be reported before the
    // instruction. The document for reading is plain and need not suit the instruction, since the
    // type is refused first.
    road r(kExtended, u.t);
    if (u.v != nullptr) {
      EXPECT_EQ(r.encode(u.v), "!" + u.message) << u.message;
    }
    EXPECT_EQ(r.problem(u.document), "!" + u.message) << u.document;
  }
  // A SET with an UNTAGGED component is still written.
  EXPECT_EQ(road(kExtended, set({comp("x", integer()), opt("in", untagged)})).encode(compV({{0, intV(1)}, {1, compV({{0, intV(2)}})}})),
            "<T><x>1</x><p>2</p></T>");
}

TEST(XerStructures, AnyElementAndCanonicalGroups) {
  // ANY-ELEMENT: the string is one element written as it stands; reading keeps it as written.
  auto anyElement = make<m::XerInstructionAnyElement>();
  anyElement->NamespaceRestriction = make<m::NamespaceRestrictionAny>();
  road a(kExtended, seq({comp("a", integer()), comp("x", with(utf8(), {anyElement})), comp("b", integer())}));
  // The string's element foo stands directly among the components, and there is no element x
  // around it. The quotes and the empty element inside come back as they were written.
  roundTrip(a, compV({{0, intV(1)}, {1, charsV("<foo q=\"1\">bar<e/></foo>")}, {2, intV(2)}}),
            "<T><a>1</a><foo q=\"1\">bar<e/></foo><b>2</b></T>");
  // What the reader takes but XML does not allow is not written.
  EXPECT_EQ(a.encode(compV({{0, intV(1)}, {1, charsV("<foo>]]></foo>")}, {2, intV(2)}})),
            "!at x: ANY-ELEMENT: the value cannot be written in place: it holds ]]> outside a CDATA section");
  // CANONICAL-XER writes no DEFAULT of an absent extension group (it would read back as a present group
  // without its mandatory member), and every DEFAULT of a present one.
  road g(kCanonical, seqExt({comp("a", integer())}, {group({def("d", integer(), intV(5)), comp("e", integer())})}));
  // The components are a 0, d 1 and e 2. With e absent the whole group is, so d is not written
  // although it has a DEFAULT.
  roundTrip(g, compV({{0, intV(1)}}), "<T><a>1</a></T>");
  // Here e shows that the group is there, so d is written with its DEFAULT, and reads back as
  // absent.
  roundTrip(g, compV({{0, intV(1)}, {2, intV(3)}}), "<T><a>1</a><d>5</d><e>3</e></T>");
}

TEST(XerStructures, HostileDocuments) {
  // A deep recursive document stops at the nesting limit, not the stack.
  road deep(kBasic, seq({opt("next", ref("T"))}));
  std::string doc = "<T>";
  // The document is well formed and fits the type, so the only reason to refuse it is its depth.
  for (int i = 0; i < 5000; ++i) doc += "<next>";
  for (int i = 0; i < 5000; ++i) doc += "</next>";
  doc += "</T>";
  EXPECT_FALSE(deep.decode(doc).ok());
  // A recursive UNTAGGED type: starts terminates, and a deep document stays linear.
  road rec(kExtended, seq({opt("r", with(ref("T"), {make<m::XerInstructionUntagged>()})), opt("v", integer())}));
  // A place is read once by one type: v belongs to the outer value.
  reads(rec, "<T><v>1</v></T>", compV({{1, intV(1)}}));
  roundTrip(rec, compV({{1, intV(1)}}), "<T><v>1</v></T>");
  // Neither the type nor the type inside it knows w. Looking for it must end although the
  // component r leads back to the same type.
  EXPECT_FALSE(rec.decode("<T><w/></T>").ok());
  // Each level of a recursive UNTAGGED component takes one element: linear.
  road chain(kExtended, seq({comp("v", integer()), opt("r", with(ref("T"), {make<m::XerInstructionUntagged>()}))}));
  std::string levels = "<T>";
  // A thousand levels, each taking one v. The next v starts the next level, since each level may
  // have v only once.
  for (int i = 0; i < 1000; ++i) levels += "<v>1</v>";
  levels += "</T>";
  auto chained = chain.decode(levels);
  EXPECT_TRUE(chained.ok()) << chained.status.message();
  // Every level of a deep inline recursion looks at the same long blank run
  // before the end: the run is judged blank once, so this stays linear.
  road blanks(kExtended, seq({opt("v", integer()), opt("r", with(ref("T"), {make<m::XerInstructionUntagged>()})),
                              opt("w", integer())}));
  std::string spaced = "<T>";
  // Eight hundred levels are open when the blanks begin, eight mebibytes of them. Looking through
  // them once per level would be about 6.7 thousand million octets.
  for (int i = 0; i < 800; ++i) spaced += "<v>1</v>";
  spaced.append(std::size_t{8} << 20, ' ').append("</T>");
  auto blank = blanks.decode(spaced);
  EXPECT_TRUE(blank.ok()) << blank.status.message();
  // Thirty levels, each reaching the next by two UNTAGGED ways (SEQUENCE
  // components or CHOICE alternatives): a type already asked about adds
  // nothing, so asking about an unknown name takes one visit per type.
  for (bool viaChoice : {false, true}) {
    SCOPED_TRACE(viaChoice ? "CHOICE" : "SEQUENCE");
    // Builds a type that reaches the type L followed by next through two UNTAGGED components or
    // alternatives, so each level doubles the number of ways to the bottom.
    auto twoWays = [viaChoice](int next) -> TypeR {
      auto untagged = [&] {
        return with(ref(std::string("L").append(std::to_string(next))), {make<m::XerInstructionUntagged>()});
      };
      if (viaChoice) return choice({alt("a", untagged()), alt("b", untagged())});
      return seq({opt("a", untagged()), opt("b", untagged())});
    };
    road paths(kExtended, twoWays(1), [&](ModuleBuilder& mb) {
      // L1 to L29 each lead to the next, and L30 holds z. From the outermost type there are 2^30
      // ways to L30 but only 31 types, which is why a type must be visited once.
      for (int i = 1; i <= 30; ++i)
        mb.type(std::string("L").append(std::to_string(i)), i == 30 ? TypeR(seq({comp("z", integer())})) : twoWays(i + 1));
    });
    auto z = paths.decode("<T><z>1</z></T>");
    EXPECT_TRUE(z.ok()) << z.status.message();
    // An unknown name is the worst case, because no way ends early by finding it. The CHOICE names
    // its own two alternatives, not those reached through them.
    EXPECT_EQ(paths.problem("<T><w/></T>"),
              viaChoice ? "@3-7: no alternative w; the alternatives are a, b" : "@3-7: unexpected element w");
  }
  // Many items.
  road wide(kBasic, seqOf(null()));
  std::string many = "<T>";
  // Checks that a list of many small items reads without a limit or a cost that grows with their
  // number; the value is not looked at.
  for (int i = 0; i < 20000; ++i) many += "<NULL/>";
  many += "</T>";
  auto out = wide.decode(many);
  ASSERT_TRUE(out.ok()) << out.status.message();
}

TEST(XerStructures, EdgeCases) {
  auto attribute = [] { return make<m::XerInstructionAttribute>(); };
  auto useNil = [] { return make<m::XerInstructionUseNil>(); };
  // USE-NIL: "true" or "1", white space around, mean nil; anything else reads the content.
  road n(kExtended, with(seq({comp("k", with(integer(), {attribute()})), opt("c", integer())}), {useNil()}));
  // The attribute k is component 0 in both values. The second also has the content 5, which is
  // what remains when nil is not set.
  const ValueR nilValue = compV({{0, intV(1)}}), five = compV({{0, intV(1)}, {1, intV(5)}});
  for (const auto& [nilText, content, want] : std::vector<std::tuple<std::string, std::string, ValueR>>{
           {"1", "", nilValue}, {" true ", "", nilValue}, {"\t1 ", "", nilValue},
           {"false", "5", five}, {"0", "5", five}, {"yes", "5", five}}) {
    // The nil text is put in the attribute as it is, white space included, so the trimming is left
    // to the decoder. The word yes is neither true nor 1, so the content is read.
    std::string d("<T xmlns:asn1=\"urn:oid:2.1.5.2.0.1\" k=\"1\" asn1:nil=\"");
    d.append(nilText).append("\">").append(content).append("</T>");
    reads(n, d, want);
  }
  // USE-NIL on a type that has no single OPTIONAL non-attribute component, both ways.
  for (const auto& [t, v, message] : std::vector<std::tuple<TypeR, ValueR, std::string>>{
           {with(seq({comp("k", with(integer(), {attribute()}))}), {useNil()}), compV({{0, intV(1)}}),
            "USE-NIL on a sequence with no OPTIONAL component"},
           {with(seq({comp("k", with(integer(), {attribute()})), comp("c", integer())}), {useNil()}),
            compV({{0, intV(1)}, {1, intV(2)}}),
            "USE-NIL on a sequence whose components are not attributes and one OPTIONAL component"},
       }) {
    road r(kExtended, t);
    // The type itself is at fault, so the same message comes from writing and from reading, and
    // the value given is complete.
    EXPECT_EQ(r.encode(v), "!" + message);
    EXPECT_EQ(r.problem("<T k=\"1\">2</T>"), "!" + message);
  }
  // The control namespace of the outermost value's module, whatever module a component's type is in.
  TypeR nilType = with(seq({comp("k", with(integer(), {attribute()})), opt("c", integer())}), {useNil()});
  road ctl(kExtended, seq({comp("in", ref("Nil"))}), [](ModuleBuilder& mb) { mb.xer(false, "urn:ctl"); }, {}, nullptr,
           "T", [&](ProjectBuilder& b) { b.module("N").xer(false, "urn:other").type("Nil", nilType); });
  // The type Nil stands in module N, whose control namespace is urn:other, but T stands in M. The
  // nil attribute is written in the namespace of M, urn:ctl, declared on the outermost element.
  roundTrip(ctl, compV({{0, compV({{0, intV(1)}})}}), "<T xmlns:ns=\"urn:ctl\"><in k=\"1\" ns:nil=\"true\"/></T>");
  reads(ctl, "<T xmlns:c=\"urn:ctl\"><in k=\"1\" c:nil=\"true\"/></T>", compV({{0, compV({{0, intV(1)}})}}));
  // The attribute in urn:other is not the nil attribute here, in spite of its name and value, so
  // the content 5 is read.
  reads(ctl, "<T xmlns:c=\"urn:other\"><in k=\"1\" c:nil=\"true\">5</in></T>",
        compV({{0, compV({{0, intV(1)}, {1, intV(5)}})}}));
  // MODIFIED-ENCODINGS follows the module of each type while it is walked.
  TypeR ab = seq({comp("a", ref("B")), comp("b", boolean())});
  const ValueR trues = compV({{0, boolV(true)}, {1, boolV(true)}});
  // Only module N has modified encodings. The type B stands there, so a is written as text, while
  // the BOOLEAN of b stands in M and is an empty element. The next case turns the modules round,
  // and the forms change places.
  roundTrip(road(kExtended, ab, nullptr, {}, nullptr, "T",
                 [](ProjectBuilder& b) { b.module("N").xer(true).type("B", boolean()); }),
            trues, "<T><a>true</a><b><true/></b></T>");
  roundTrip(road(kExtended, ab, [](ModuleBuilder& mb) { mb.xer(true); }, {}, nullptr, "T",
                 [](ProjectBuilder& b) { b.module("N").type("B", boolean()); }),
            trues, "<T><a><true/></a><b>true</b></T>");
  // A component keeps its own name when its type's assignment has NAME and
  // NAMESPACE; the outermost value takes them.
  auto renamed = [](ModuleBuilder& mb) { mb.type("U", with(integer(), {nameAs("Renamed"), nsAs("urn:u", "u")})); };
  roundTrip(road(kExtended, seq({comp("c", ref("U"))}), renamed), compV({{0, intV(5)}}), "<T><c>5</c></T>");
  // Here the assignment U gives the outermost value its type, so the NAME and the NAMESPACE count,
  // whereas the component c above kept its own name.
  roundTrip(road(kExtended, ref("U"), renamed, {}, integer()), intV(5), "<u:Renamed xmlns:u=\"urn:u\">5</u:Renamed>");
  // USE-QNAME: an unprefixed name in a declared default namespace lies in it.
  road dq(kExtended, with(seq({opt("uri", utf8()), comp("name", utf8())}),
                          {make<m::XerInstructionUseQName>(), nsAs("urn:d")}));
  // The default namespace applies to the unprefixed name in the text. In the next line the element
  // has a prefix and there is no default namespace, so the uri is absent.
  reads(dq, "<T xmlns=\"urn:d\">n</T>", compV({{0, charsV("urn:d")}, {1, charsV("n")}}));
  reads(dq, "<p:T xmlns:p=\"urn:d\">n</p:T>", compV({{1, charsV("n")}}));
  // SEQUENCE { a, ..., [[ c ]], ..., b }: c absent between a and b; after b it is out of place.
  road split(kBasic, seqExt({comp("a", integer()), comp("b", integer())}, {group({comp("c", integer())})}, 1));
  // The component c is part of a group, so it may be missing although it is not OPTIONAL.
  reads(split, "<T><a>1</a><b>2</b></T>", compV({{0, intV(1)}, {1, intV(2)}}));
  EXPECT_EQ(split.problem("<T><a>1</a><b>2</b><c>3</c></T>"), "@19-27: unexpected element c");
  // Components out of order: b is read in a's place, then a is unexpected.
  road ab2(kBasic, seq({comp("a", integer()), comp("b", integer())}));
  // The first element is taken for b, so a has been passed over. The a that follows is then the
  // first thing reported, before anything is said to be missing.
  EXPECT_EQ(ab2.problem("<T><b>2</b><a>1</a></T>"), "@11-19: unexpected element a");
  // An extensible SEQUENCE skips unknown elements before, between and after its components.
  road ext(kBasic, seqExt({comp("a", integer()), comp("b", integer())}, {}));
  reads(ext, "<T><u/><a>1</a><v>x</v><b>2</b><w/></T>", compV({{0, intV(1)}, {1, intV(2)}}));
  // The unknown u is skipped and b is read, and from then on an a is out of place. Extensible or
  // not, a known component in the wrong place is not treated as unknown.
  EXPECT_EQ(ext.problem("<T><u/><b>2</b><a>1</a></T>"), "@15-23: unexpected element a");
  // A CHOICE names its additions among the alternatives.
  EXPECT_EQ(road(kBasic, choiceExt({alt("x", integer())}, {alt("z", integer())})).problem("<T><q/></T>"),
            "@3-7: no alternative q; the alternatives are x, z");
  // An ATTRIBUTE component after an element component.
  road late(kExtended, seq({comp("v", integer()), comp("id", with(integer(), {attribute()}))}));
  // The component id is defined last and still stands in the start tag, since the attributes are
  // written before the elements.
  roundTrip(late, compV({{0, intV(1)}, {1, intV(7)}}), "<T id=\"7\"><v>1</v></T>");
  // An attribute that the type does not know is passed over, here even before the one that it
  // knows.
  reads(late, "<T other=\"x\" id=\"7\"><v>1</v></T>", compV({{0, intV(1)}, {1, intV(7)}}));
}

TEST(XerStructures, WrittenFormsReadBack) {
  // Inline values, text values and renamed items whose written form must be
  // found again when reading.
  auto untagged = [] { return make<m::XerInstructionUntagged>(); };
  // Only false gets another name, so a list can show the renamed item beside the plain one.
  auto noForFalse = [] { return pairs<m::XerInstructionIdentifierNames>({{"false", "no"}}); };
  // USE-QNAME is put in front of the instructions given, in one list. Two nested instructed types
  // would not do, because the outer one decides alone.
  auto qname = [](std::vector<R<m::XerInstruction>> more) {
    more.insert(more.begin(), make<m::XerInstructionUseQName>());
    return with(seq({opt("uri", utf8()), comp("name", utf8())}), std::move(more));
  };
  // A name with a namespace: in each place it needs a declaration, which has to stand on an
  // element even when the name itself is in an attribute or a list.
  const ValueR qv = compV({{0, charsV("urn:x")}, {1, charsV("n")}});
  // Most rows have an inner value without an element, followed by z or y. The reader must see from
  // the next element whether the inner value has begun and where it ends, also when it begins with
  // an extension addition or a renamed element. The rows in a namespace check that its prefix
  // stays off the components inside.
  runCases({
      {"a qualified name as an attribute", kExtended,
       seq({comp("q", qname({make<m::XerInstructionAttribute>()}))}), compV({{0, qv}}),
       "<T xmlns:ns=\"urn:x\" q=\"ns:n\"/>"},
      {"qualified names as LIST items", kExtended, with(seqOf(qname({})), {make<m::XerInstructionList>()}),
       listV({qv, compV({{1, charsV("m")}})}), "<T xmlns:ns=\"urn:x\">ns:n m</T>"},
      {"a qualified name as a USE-UNION alternative", kExtended,
       with(choice({alt("q", qname({}))}), {make<m::XerInstructionUseUnion>()}), choiceV(0, qv),
       "<T xmlns:ns=\"urn:x\">ns:n</T>"},
      {"an UNTAGGED SET before another component", kExtended,
       seq({comp("s", with(set({comp("x", integer())}), {untagged()})), comp("y", integer())}),
       compV({{0, compV({{0, intV(1)}})}, {1, intV(2)}}), "<T><x>1</x><y>2</y></T>"},
      {"an UNTAGGED SET of two before another component", kExtended,
       seq({comp("s", with(set({comp("x", integer()), opt("w", integer())}), {untagged()})), comp("y", integer())}),
       compV({{0, compV({{0, intV(1)}, {1, intV(3)}})}, {1, intV(2)}}), "<T><x>1</x><w>3</w><y>2</y></T>"},
      {"UNTAGGED SET items", kExtended, seqOf(with(set({comp("x", integer())}), {untagged()})),
       listV({compV({{0, intV(1)}}), compV({{0, intV(2)}})}), "<T><x>1</x><x>2</x></T>"},
      {"renamed BOOLEAN items", kExtended, seqOf(with(boolean(), {noForFalse()})), listV({boolV(false), boolV(true)}),
       "<T><no/><true/></T>"},
      {"an optional UNTAGGED renamed BOOLEAN", kExtended,
       seq({opt("b", with(boolean(), {untagged(), noForFalse()})), comp("z", integer())}),
       compV({{0, boolV(false)}, {1, intV(1)}}), "<T><no/><z>1</z></T>"},
      {"an UNTAGGED renamed BOOLEAN alternative", kExtended,
       choice({alt("i", integer()), alt("b", with(boolean(), {untagged(), noForFalse()}))}), choiceV(1, boolV(false)),
       "<T><no/></T>"},
      {"an optional UNTAGGED SEQUENCE that begins with an addition", kExtended,
       seq({opt("u", with(seqExt({opt("a", integer())}, {group({comp("b", integer())})}), {untagged()})),
            comp("z", integer())}),
       compV({{0, compV({{1, intV(1)}})}, {1, intV(2)}}), "<T><b>1</b><z>2</z></T>"},
      {"an optional UNTAGGED SEQUENCE with an addition between its components", kExtended,
       seq({opt("u", with(seqExt({opt("a", integer()), comp("c", integer())}, {group({comp("b", integer())})}, 1),
                          {untagged()})),
            comp("z", integer())}),
       compV({{0, compV({{1, intV(3)}})}, {1, intV(2)}}), "<T><c>3</c><z>2</z></T>"},
      {"an UNTAGGED SEQUENCE inside an element in a namespace", kExtended,
       with(seq({comp("u", with(seq({comp("x", integer())}), {untagged()}))}), {nsAs("urn:x", "p")}),
       compV({{0, compV({{0, intV(1)}})}}), "<p:T xmlns:p=\"urn:x\"><x>1</x></p:T>"},
      {"an UNTAGGED CHOICE inside an element in a namespace", kExtended,
       with(seq({comp("c", with(choice({alt("a", integer())}), {untagged()}))}), {nsAs("urn:x", "p")}),
       compV({{0, choiceV(0, intV(1))}}), "<p:T xmlns:p=\"urn:x\"><a>1</a></p:T>"},
      {"an UNTAGGED CHOICE in items of a list in a namespace", kExtended,
       with(seqOf(seq({comp("c", with(choice({alt("a", integer())}), {untagged()}))})), {nsAs("urn:x", "p")}),
       listV({compV({{0, choiceV(0, intV(1))}}), compV({{0, choiceV(0, intV(2))}})}),
       "<p:T xmlns:p=\"urn:x\"><SEQUENCE><a>1</a></SEQUENCE><SEQUENCE><a>2</a></SEQUENCE></p:T>"},
      {"an optional UNTAGGED SET that holds an addition only", kExtended,
       seq({opt("u", with(setExt({opt("a", integer())}, {comp("b", integer())}), {untagged()})),
            comp("z", integer())}),
       compV({{0, compV({{1, intV(1)}})}, {1, intV(2)}}), "<T><b>1</b><z>2</z></T>"},
  });
}

// ---- open types and associated types

TEST(XerOpen, OpenTypesByTable) {
  // Invoke ::= SEQUENCE { arg OPERATION.&Arg ({Ops}{@id}), id OPERATION.&id ({Ops}) }
  // Ops ::= { {&id 1, &Arg INTEGER} | {&id 2, &Arg IA5String} | {&id 3, &Arg Num} [, ...] }: the
  // key after the open type, so arg is read once id is.
  for (bool extensible : {false, true}) {
    SCOPED_TRACE(extensible ? "extensible" : "not extensible");
    // idField takes its values from column 0 of table 0, and argField its type from column 1. The
    // key leads from arg to component 1 of the same SEQUENCE, which is id, and compares it with
    // column 0.
    auto idField = classField(integer(range(0, 255)), tableConstraint(0, 0));
    auto argField = classField(nullptr, tableConstraint(0, 1, {key(path(0, {1}), 0)}));
    road r(kBasic, seq({comp("arg", argField), comp("id", idField)}), [&](ModuleBuilder& mb) {
      mb.type("Num", integer());
      mb.table(table(std::string("Ops"), {{"id"}, {"Arg"}},
                     {row({cellValue(intV(1)), cellType(integer())}), row({cellValue(intV(2)), cellType(ia5())}),
                      row({cellValue(intV(3)), cellType(ref("Num"))})},
                     extensible));
    });
    roundTrip(r, compV({{0, openV(ia5(), charsV("hi"))}, {1, intV(2)}}),
              "<T><arg><IA5String>hi</IA5String></arg><id>2</id></T>");
    // The white space around the element of an open type is dropped once the row tells its type.
    reads(r, "<T><arg>\n <INTEGER>300</INTEGER>\n</arg><id>1</id></T>", compV({{0, openV(integer(), intV(300))}, {1, intV(1)}}));
    // A row's type reached through a reference is named by it.
    EXPECT_EQ(r.encode(compV({{0, openV(integer(), intV(7))}, {1, intV(3)}})), "<T><arg><Num>7</Num></arg><id>3</id></T>");
    // The value read names its type through the row's reference. It is only checked for success,
    // since it need not equal the value above that was made with a plain INTEGER.
    EXPECT_TRUE(r.decode("<T><arg><Num>7</Num></arg><id>3</id></T>").ok());
    // The id after it selects INTEGER, so the problem is found when arg is read, after id. The
    // range still lies inside arg, 8-34.
    EXPECT_EQ(r.problem("<T><arg><BOOLEAN><true/></BOOLEAN></arg><id>1</id></T>"),
              "arg@8-34: expected element INTEGER, not BOOLEAN");
    // An empty arg has no element to point at, so the range is that of arg itself.
    EXPECT_EQ(r.problem("<T><arg></arg><id>1</id></T>"), "arg@3-14: expected a value of INTEGER, an element");
    EXPECT_EQ(r.problem("<T><arg><INTEGER>1</INTEGER><INTEGER>2</INTEGER></arg><id>1</id></T>"),
              "arg@28-48: unexpected element INTEGER");
    // A value that names its type is written with it, whatever the table says.
    EXPECT_EQ(r.encode(compV({{0, openV(boolean(), boolV(true))}, {1, intV(9)}})),
              "<T><arg><BOOLEAN><true/></BOOLEAN></arg><id>9</id></T>");
    // The row for 9 does not exist. The content has white space, two kinds of quotes, a
    // declaration, a character outside ASCII and a comment, all of which a rewriting would be
    // likely to change.
    const std::string kept = "<T><arg> <x:v xmlns:x=\"urn:x\" a='1'>\xC3\xA9<w/></x:v> <!--c--> </arg><id>9</id></T>";
    if (extensible) {
      // Unknown keys: the XML is kept as it was written, and written back so.
      auto v = r.decode(kept);
      ASSERT_TRUE(v.ok()) << v.status.message();
      // What lies between the tags of arg, octet for octet. The value keeps it as octets under the
      // open type itself, which marks it as not decoded.
      const std::string inner = " <x:v xmlns:x=\"urn:x\" a='1'>\xC3\xA9<w/></x:v> <!--c--> ";
      EXPECT_TRUE(rt::valuesEqual(modelOf(v.value),
                                  compV({{0, openV(argField, octetsV(Octets(inner.begin(), inner.end())))}, {1, intV(9)}}).get()))
          << shown(v.value);
      EXPECT_EQ(r.encode(std::const_pointer_cast<m::Asn1Value>(rt::sharedModelValue(v.value))), kept);
      // An empty open type with an unknown key is kept as no octets and not as absent.
      reads(r, "<T><arg/><id>9</id></T>", compV({{0, openV(argField, octetsV({}))}, {1, intV(9)}}));
      // XML whose prefix is declared outside the open type reads, but is not written back.
      auto outer = r.decode("<T xmlns:x=\"urn:x\"><arg><x:v/></arg><id>9</id></T>");
      ASSERT_TRUE(outer.ok()) << outer.status.message();
      // The prefix x was declared on T, outside the octets that were kept. They do not make sense
      // alone, so writing refuses them instead of producing an undeclared prefix.
      EXPECT_EQ(r.encode(std::const_pointer_cast<m::Asn1Value>(rt::sharedModelValue(outer.value))),
                "!at arg: open type: the value is not well-formed XML: undeclared namespace prefix in x:v");
    } else {
      // A table that is not extensible is complete, so an unknown key is an error and the content
      // is not kept.
      EXPECT_EQ(r.problem(kept), "arg@3-64: open type: no row of object set Ops for the key");
    }
  }
}

TEST(XerOpen, RawXmlIsCheckedWhenWritten) {
  // An open type with neither a table nor a variable type is always read as raw XML.
  road r(kBasic, seq({comp("o", classField()), comp("z", integer())}));
  reads(r, "<T><o><INTEGER>5</INTEGER></o><z>1</z></T>",
        compV({{0, openV(classField(), octetsV(unhex("3C494E54454745523E353C2F494E54454745523E")))}, {1, intV(1)}}));
  auto raw = [&](std::string s) {
    // The value is made of octets under the open type itself, the same form that reading gives for
    // content of an unknown type.
    return r.encode(compV({{0, openV(classField(), octetsV(Octets(s.begin(), s.end())))}, {1, intV(1)}}));
  };
  // The content may be text, several elements or none, so it is checked inside an enclosing
  // element, which shows in two messages: an open a meets the end tag r, and content that closes
  // and reopens r leaves text after the document element. In contrast to ANY-ELEMENT, a byte order
  // mark is kept.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {" <a/> 5 ", "<T><o> <a/> 5 </o><z>1</z></T>"},
      {"", "<T><o/><z>1</z></T>"},
      {"<p:a xmlns:p=\"urn:p\"><p:b/></p:a>", "<T><o><p:a xmlns:p=\"urn:p\"><p:b/></p:a></o><z>1</z></T>"},
      {"<?pi x?><!-- c --><![CDATA[<]]>", "<T><o><?pi x?><!-- c --><![CDATA[<]]></o><z>1</z></T>"},
      {"\xEF\xBB\xBF<a/>", "<T><o>\xEF\xBB\xBF<a/></o><z>1</z></T>"},
      // A prefix declared by no element of the value: the document's declarations are not its own.
      {"<p:a/>", "!at o: open type: the value is not well-formed XML: undeclared namespace prefix in p:a"},
      {"<asn1:a/>", "!at o: open type: the value is not well-formed XML: undeclared namespace prefix in asn1:a"},
      {"<a b=\"1\" p:c=\"2\"/>", "!at o: open type: the value is not well-formed XML: undeclared namespace prefix in p:c"},
      {"<a>", "!at o: open type: the value is not well-formed XML: end tag r does not match start tag a"},
      {"</r><r>", "!at o: open type: the value is not well-formed XML: text after the document element"},
      {"a & b", "!at o: open type: the value is not well-formed XML: & that starts no reference"},
      {"<?xml version=\"1.0\"?><a/>", "!at o: open type: the value cannot be written in place: it holds an XML declaration"},
      {"<a/><?xml?>", "!at o: open type: the value cannot be written in place: it holds an XML declaration"},
      {"<a>\x7F\x0C</a>", "!at o: open type: the value cannot be written in place: it holds U+000C, a character XML does not allow"},
      {"<a>&#00;</a>", "!at o: open type: the value cannot be written in place: it holds U+0000, a character XML does not allow"},
      {"\xFF", "!at o: text that is not UTF-8: \"\\xff\""},
      // What a lenient reader takes but XML does not allow.
      {"a]]>b", "!at o: open type: the value cannot be written in place: it holds ]]> outside a CDATA section"},
      {"<a>]]></a>", "!at o: open type: the value cannot be written in place: it holds ]]> outside a CDATA section"},
      {"<!-- a -- b -->", "!at o: open type: the value cannot be written in place: it holds a comment with -- inside"},
      {"<!-- a --->", "!at o: open type: the value cannot be written in place: it holds a comment that ends in -"},
      {"<1a/>", "!at o: open type: the value cannot be written in place: it holds 1a, which is not an XML name"},
      {"<a><-b/></a>", "!at o: open type: the value cannot be written in place: it holds -b, which is not an XML name"},
      {"<a></.a></a>", "!at o: open type: the value cannot be written in place: it holds .a, which is not an XML name"},
      {"<a .b=\"1\"/>", "!at o: open type: the value cannot be written in place: it holds .b, which is not an XML name"},
      {"<a\xC3\x97/>", "!at o: open type: the value cannot be written in place: it holds a\xC3\x97, which is not an XML name"},
      {"<a:b:c xmlns:a=\"urn:a\"/>",
       "!at o: open type: the value cannot be written in place: it holds a:b:c, which is not an XML name"},
      {"<a p:=\"1\"/>", "!at o: open type: the value cannot be written in place: it holds p:, which is not an XML name"},
      {"<?1pi x?>", "!at o: open type: the value cannot be written in place: it holds 1pi, which is not an XML name"},
      {"<?" "?>", "!at o: open type: the value cannot be written in place: it holds a processing instruction with no target"},
      // and the forms around them that XML does allow.
      {"<a b=\"]]>\" c='-->'>]]&gt;<![CDATA[]]]]><![CDATA[>]]><!-- - --></a >",
       "<T><o><a b=\"]]>\" c='-->'>]]&gt;<![CDATA[]]]]><![CDATA[>]]><!-- - --></a ></o><z>1</z></T>"},
      {"<_\xC3\xA9.b-1 x\xC2\xB7y=\"1\"/><p:q xmlns:p=\"urn:p\"/>",
       "<T><o><_\xC3\xA9.b-1 x\xC2\xB7y=\"1\"/><p:q xmlns:p=\"urn:p\"/></o><z>1</z></T>"},
  };
  for (const auto& [text, want] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(raw(text), want);
  }
  // An outermost open type, and a converter of another family.
  road top(kBasic, classField());
  // The outermost value can be an open type too, and its content stands directly in T.
  roundTrip(top, openV(classField(), textOctets("<x/>")), "<T><x/></T>");
  auto wrong = top.decodeWith("<T><x/></T>", &StringConv);
  EXPECT_FALSE(wrong.ok());
  // Only part of the message is compared, the part that names the expected family.
  EXPECT_NE(wrong.status.message().find("is not a OpenValueConverter"), std::string::npos) << wrong.status.message();
  // A value of unknown type that holds no octets.
  EXPECT_EQ(r.encode(compV({{0, openV(classField(), intV(1))}, {1, intV(1)}})),
            "!at o: open type: the value of an open type of unknown type is Asn1ValueInteger, not octets");
}

TEST(XerOpen, KeptXmlKeepsTheDefaultNamespace) {
  // Kept XML whose unprefixed names lie in a default namespace declared
  // outside it gets that declaration, so it is written back with the same
  // names; an element that declares the default namespace itself keeps it.
  auto urnX = [] { return nsAs("urn:x"); };
  road r(kExtended, with(seq({comp("o", with(classField(), {urnX()}))}), {urnX()}));
  road inline_(kExtended, with(seq({comp("o", with(classField(), {make<m::XerInstructionUntagged>()})),
                                     comp("z", with(integer(), {urnX()}))}),
                                {urnX()}));
  // The document that is read, the octets that are kept from it, and the document written from
  // them. They differ, because the outer elements get the prefix ns when written. z is null for
  // the road without that component.
  struct keptCase {
    const road& r;
    std::string document, kept, written;
    ValueR z = nullptr;
  };
  for (const keptCase& k : std::vector<keptCase>{
           {r, "<T xmlns=\"urn:x\"><o><A/></o></T>", "<A xmlns=\"urn:x\"/>",
            "<ns:T xmlns:ns=\"urn:x\"><ns:o><A xmlns=\"urn:x\"/></ns:o></ns:T>"},
           {r, "<T xmlns=\"urn:x\"><o> <p:A xmlns:p=\"urn:p\"><B/></p:A> <C xmlns=\"\"><D/></C>t<E xmlns=\"urn:e\"/><p:F xmlns:p=\"urn:p\" b=\"1\"/></o></T>",
            " <p:A xmlns=\"urn:x\" xmlns:p=\"urn:p\"><B/></p:A> <C xmlns=\"\"><D/></C>t<E xmlns=\"urn:e\"/><p:F xmlns:p=\"urn:p\" b=\"1\"/>",
            "<ns:T xmlns:ns=\"urn:x\"><ns:o> <p:A xmlns=\"urn:x\" xmlns:p=\"urn:p\"><B/></p:A> <C xmlns=\"\"><D/></C>t<E xmlns=\"urn:e\"/><p:F xmlns:p=\"urn:p\" b=\"1\"/></ns:o></ns:T>"},
           {r, "<q:T xmlns:q=\"urn:x\"><q:o><A/></q:o></q:T>", "<A/>",
            "<ns:T xmlns:ns=\"urn:x\"><ns:o><A/></ns:o></ns:T>"},
           {inline_, "<T xmlns=\"urn:x\"><A>1</A><z>2</z></T>", "<A xmlns=\"urn:x\">1</A>",
            "<ns:T xmlns:ns=\"urn:x\"><A xmlns=\"urn:x\">1</A><ns:z>2</ns:z></ns:T>", intV(2)},
       }) {
    SCOPED_TRACE(k.document);
    // The value is built from the text that should be kept and then used both ways: it is compared
    // with what the document reads as, and it is written. A missing declaration on A would show in
    // the first, a changed name in the second.
    const ValueR open = openV(classField(), octetsV(Octets(k.kept.begin(), k.kept.end())));
    const ValueR v = k.z ? compV({{0, open}, {1, k.z}}) : compV({{0, open}});
    reads(k.r, k.document, v);
    roundTrip(k.r, v, k.written);
  }
}

TEST(XerOpen, InlineOpenTypeTakesOnlyItsOwnElement) {
  // An UNTAGGED open type with no row reads the next element alone; the
  // components after it stay for the enclosing value.
  TypeR t = seq({comp("o", with(classField(), {make<m::XerInstructionUntagged>()})), comp("z", integer())});
  road r(kExtended, t);
  const std::string doc = "<T><x a=\"1\"><y/></x><z>2</z></T>";
  const std::string x = "<x a=\"1\"><y/></x>";
  // The kept octets are those of the element x alone, from its start tag to its end tag. The z
  // after it is component 1 and must not be swallowed by the open type.
  const ValueR v = compV({{0, openV(classField(), octetsV(Octets(x.begin(), x.end())))}, {1, intV(2)}});
  reads(r, doc, v);
  EXPECT_EQ(r.encode(v), doc);
  // With a row, the actual type's element stands in place.
  EXPECT_EQ(r.encode(compV({{0, openV(integer(), intV(4))}, {1, intV(2)}})), "<T><INTEGER>4</INTEGER><z>2</z></T>");
}

TEST(XerOpen, AssociatedTypes) {
  const std::string single = "<INTEGER>5</INTEGER>";
  for (EncodingRules rules : {kBasic, kCanonical, kExtended}) {
    SCOPED_TRACE(static_cast<int>(rules));
    // Component 0 says how the data is identified, 1 is a descriptor and 2 holds the data.
    // EXTERNAL has no identification element: a syntax becomes direct-reference, a context number
    // indirect-reference, and a context negotiation both. The rows are the same under the three
    // rules.
    runCases({
        {"EMBEDDED PDV, syntax", rules, embeddedPdv(), compV({{0, choiceV(1, oidV({1, 2, 3}))}, {2, octetsV({0xAB})}}),
         "<T><identification><syntax>1.2.3</syntax></identification><data-value>AB</data-value></T>"},
        {"EMBEDDED PDV, syntaxes", rules, embeddedPdv(),
         compV({{0, choiceV(0, compV({{0, oidV({1, 2})}, {1, oidV({2, 1})}}))}, {2, octetsV({})}}),
         "<T><identification><syntaxes><abstract>1.2</abstract><transfer>2.1</transfer></syntaxes></identification>"
         "<data-value/></T>"},
        {"CHARACTER STRING, fixed", rules, characterString(), compV({{0, choiceV(5, nullV())}, {2, octetsV({0x41})}}),
         "<T><identification><fixed/></identification><string-value>41</string-value></T>"},
        {"CHARACTER STRING, context-negotiation", rules, characterString(),
         compV({{0, choiceV(3, compV({{0, intV(7)}, {1, oidV({1, 3})}}))}, {2, octetsV({0x00})}}),
         "<T><identification><context-negotiation><presentation-context-id>7</presentation-context-id>"
         "<transfer-syntax>1.3</transfer-syntax></context-negotiation></identification><string-value>00</string-value></T>"},
        {"EXTERNAL, direct-reference", rules, external(), compV({{0, choiceV(1, oidV({2, 1}))}, {2, octetsV({0x01, 0x02})}}),
         "<T><direct-reference>2.1</direct-reference><encoding><octet-aligned>0102</octet-aligned></encoding></T>"},
        {"EXTERNAL, context-negotiation and a descriptor", rules, external(),
         compV({{0, choiceV(3, compV({{0, intV(3)}, {1, oidV({1, 0})}}))}, {1, charsV("d")}, {2, octetsV({0xFF})}}),
         "<T><direct-reference>1.0</direct-reference><indirect-reference>3</indirect-reference>"
         "<data-value-descriptor>d</data-value-descriptor><encoding><octet-aligned>FF</octet-aligned></encoding></T>"},
        {"a component", rules, seq({comp("x", external())}), compV({{0, compV({{0, choiceV(2, intV(1))}, {2, octetsV({})}})}}),
         "<T><x><indirect-reference>1</indirect-reference><encoding><octet-aligned/></encoding></x></T>"},
    });
    // single-ASN1-type is an open type of unknown type: its XML becomes the data value.
    road e(rules, external());
    // The element inside single-ASN1-type has no known type, so its text is kept as octets in the
    // data, just as an octet-aligned value would be.
    reads(e, "<T><direct-reference>2.1</direct-reference><encoding><single-ASN1-type>" + single +
                 "</single-ASN1-type></encoding></T>",
          compV({{0, choiceV(1, oidV({2, 1}))}, {2, octetsV(Octets(single.begin(), single.end()))}}));
    road p(rules, embeddedPdv());
    // The descriptor is component 1 in the shared shape of these types, but only EXTERNAL can hold
    // it, so a value that has one here is refused.
    EXPECT_EQ(p.encode(compV({{0, choiceV(1, oidV({1, 2}))}, {1, charsV("d")}, {2, octetsV({})}})),
              "!EMBEDDED PDV has no data-value-descriptor (X.680 36.5, 44.5)");
    EXPECT_EQ(p.problem("<T><identification><syntax>1.2</syntax></identification></T>"), "@0-60: data-value is missing");
  }
}

TEST(XerOpen, AssociatedTypesNamedByTheirType) {
  // Where no assignment names the value, EXTERNAL, EMBEDDED PDV and CHARACTER
  // STRING take their own XML names, not that of the SEQUENCE standing for them.
  struct associated {
    const char* name;
    TypeR type;
    ValueR value;
    std::string body;
  };
  // Name, type, value and the content without its outer element, so that the same content can be
  // put into elements of different names below.
  const std::vector<associated> kinds = {
      {"EXTERNAL", external(), compV({{0, choiceV(1, oidV({2, 1}))}, {2, octetsV({0x01, 0x02})}}),
       "<direct-reference>2.1</direct-reference><encoding><octet-aligned>0102</octet-aligned></encoding>"},
      {"EMBEDDED_PDV", embeddedPdv(), compV({{0, choiceV(1, oidV({1, 2, 3}))}, {2, octetsV({0xAB})}}),
       "<identification><syntax>1.2.3</syntax></identification><data-value>AB</data-value>"},
      {"CHARACTER_STRING", characterString(), compV({{0, choiceV(5, nullV())}, {2, octetsV({0x41})}}),
       "<identification><fixed/></identification><string-value>41</string-value>"},
  };
  auto element = [](const std::string& name, const std::string& body) { return "<" + name + ">" + body + "</" + name + ">"; };
  auto idField = classField(integer(range(0, 255)), tableConstraint(0, 0));
  auto argField = classField(nullptr, tableConstraint(0, 1, {key(path(0, {1}), 0)}));
  // The rows 1, 2 and 3 stand for the three kinds in their order, so the key for entry i is i + 1.
  auto ops = [&](ModuleBuilder& mb) {
    mb.table(table(std::string("Ops"), {{"id"}, {"Arg"}},
                   {row({cellValue(intV(1)), cellType(kinds[0].type)}), row({cellValue(intV(2)), cellType(kinds[1].type)}),
                    row({cellValue(intV(3)), cellType(kinds[2].type)})}));
  };
  for (EncodingRules rules : {kBasic, kCanonical, kExtended}) {
    SCOPED_TRACE(static_cast<int>(rules));
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      const associated& k = kinds[i];
      SCOPED_TRACE(k.name);
      // The outermost value of a type that is no assignment's.
      road bare(rules, seq({comp("x", tagged(ctx(0), k.type))}), nullptr, {"x"}, k.type);
      // Component x is reached by its path and has no assignment, so the type's own name is used;
      // the tag on it plays no part.
      roundTrip(bare, k.value, element(k.name, k.body));
      // The same content in an element called SEQUENCE must be refused. If the name came from the
      // SEQUENCE that stands for the type, this document would read.
      const std::string asSequence = element("SEQUENCE", k.body);
      EXPECT_EQ(bare.problem(asSequence),
                "@0-" + std::to_string(asSequence.size()) + ": expected element " + k.name + ", not SEQUENCE");
      // The actual type of an open type.
      road open(rules, seq({comp("arg", argField), comp("id", idField)}), ops);
      // In an open type the element also takes the type's own name, given by the row for the key i
      // + 1.
      roundTrip(open, compV({{0, openV(k.type, k.value)}, {1, intV(static_cast<std::int64_t>(i + 1))}}),
                "<T><arg>" + element(k.name, k.body) + "</arg><id>" + std::to_string(i + 1) + "</id></T>");
    }
  }
}

// ---- the benchmark messages, opened from their payloads

Octets readData(const std::string& name) {
  std::ifstream f(std::string(ZARVO_TESTDATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  // If the file is missing, the expectation above has already failed and the result is empty, so
  // the caller goes on with no data.
  return Octets(std::istreambuf_iterator<char>(f), {});
}

// The text with each "<n></n>" (an element with nothing inside) as "<n/>".
std::string emptyTagsFolded(const std::string& s) {
  std::string r;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '<' && i + 1 < s.size() && s[i + 1] != '/') {
      // For "<a></a>" the first bracket closes at 2, the name is a, and the text after it is
      // compared with the end tag. A name with a space or a slash belongs to a tag with attributes
      // or to one that is already empty, and is left alone.
      const std::size_t close = s.find('>', i);
      const std::string name = s.substr(i + 1, close - i - 1);
      std::string end("</");
      end.append(name).append(">");
      if (close != std::string::npos && name.find_first_of(" /") == std::string::npos &&
          s.compare(close + 1, end.size(), end) == 0) {
        r.append("<").append(name).append("/>");
        // Goes on behind the end tag, so the pair is replaced as a whole. An element with content
        // is copied character by character, and the elements inside it are looked at in turn.
        i = close + 1 + end.size();
        continue;
      }
    }
    r += s[i++];
  }
  return r;
}

TEST(XerOpen, BenchMessages) {
  // tests/data/xer/bench-gen.sh: what we write is ours-*.xer, which asn1c
  // reads; its own documents (peer-*) read back to the message.
  rt::registerImplementation();
  // What is needed to open one message: its project and fingerprint, its type, the stem of its
  // data files, and the application's converter for it.
  struct message {
    const char* project;
    const char* fingerprint;
    const char* module;
    const char* type;
    const char* name;
    const Converter* conv;
  };
  const message messages[] = {
      {"Personnel", "4f93b0d54b220be8", "Personnel", "PersonnelRecord", "personnel", &bench::PersonnelConv},
      {"Traffic", "c3d7f242aa26ba97", "Traffic", "TrafficReport", "traffic", &bench::TrafficConv},
  };
  for (const message& m : messages) {
    SCOPED_TRACE(m.type);
    const Octets payload = readData(std::string("bench/") + m.name + ".meta");
    auto p = OpenProject(m.project, payload, m.fingerprint);
    ASSERT_TRUE(p.ok()) << p.status.message();
    auto t = p.value.TypeNamed(m.module, m.type);
    ASSERT_TRUE(t.ok()) << t.status.message();
    const Octets der = readData(std::string("bench/") + m.name + ".der");
    // The value starts from the DER file, which is also what each later document has to lead back
    // to.
    Asn1Buffer in(DER, der);
    auto v = t.value.Decode(in, m.conv);
    ASSERT_TRUE(v.ok()) << v.status.message();
    // A document read back as the message's DER.
    auto backToDer = [&](const Octets& doc, EncodingRules rules) {
      // An ASSERT inside this function leaves only the function and not the test, so one
      // unreadable document does not keep the others from being tried.
      Asn1Buffer xin(rules, doc);
      auto back = t.value.Decode(xin, m.conv);
      ASSERT_TRUE(back.ok()) << back.status.message();
      Asn1Buffer again(DER);
      ASSERT_TRUE(t.value.Encode(back.value, again, m.conv).ok());
      EXPECT_EQ(again.Bytes(), der);
    };
    for (EncodingRules rules : {kBasic, kCanonical, kExtended}) {
      SCOPED_TRACE(static_cast<int>(rules));
      Asn1Buffer out(rules);
      ASSERT_TRUE(t.value.Encode(v.value, out, m.conv).ok());
      // Kept as octets, because it is compared with the file exactly and then read back by
      // backToDer.
      const Octets doc = out.Bytes();
      const std::string form = rules == kCanonical ? "canonical" : "basic";
      // EXTENDED-XER without instructions writes what BASIC-XER does.
      EXPECT_EQ(doc, readData(std::string("xer/ours-") + m.name + "." + form + ".xer"));
      backToDer(doc, rules);
      // asn1c's own XER of the message, its canonical text of our canonical
      // document, and the BASIC-XER that it reads in the peer benchmark.
      backToDer(readData(std::string("xer/peer-") + m.name + ".xer"), rules);
      // The peer's documents are read under each of the three rules, whichever of them they were
      // written under.
      backToDer(readData(std::string("xer/peer-") + m.name + ".canonical.xer"), rules);
      backToDer(readData(std::string("xer/values-") + m.name + ".xer"), rules);
    }
    // asn1c's canonical text is ours, but for the empty elements that it
    // writes with a start and an end tag.
    const Octets peerCanonical = readData(std::string("xer/peer-") + m.name + ".canonical.xer");
    // The fold removes the only difference in form that is expected, so the remaining text has to
    // match octet for octet.
    const std::string folded = emptyTagsFolded(std::string(peerCanonical.begin(), peerCanonical.end()));
    const Octets ours = readData(std::string("xer/ours-") + m.name + ".canonical.xer");
    EXPECT_EQ(folded, std::string(ours.begin(), ours.end()));
    // What asn1c read from our canonical document, in its DER (which keeps
    // the DEFAULT components written there), is the message.
    Asn1Buffer pin(DER, readData(std::string("xer/peer-") + m.name + ".canonical.der"));
    // The peer's DER holds DEFAULT components that DER itself leaves out. It is read and written
    // again, and the second writing drops them, so it can be compared with the message.
    auto fromPeer = t.value.Decode(pin, m.conv);
    ASSERT_TRUE(fromPeer.ok()) << fromPeer.status.message();
    Asn1Buffer peerDer(DER);
    ASSERT_TRUE(t.value.Encode(fromPeer.value, peerDer, m.conv).ok());
    EXPECT_EQ(peerDer.Bytes(), der);
  }
}

// ---- round trips back to DER

TEST(XerOpen, BackToDer) {
  // Each value is written in DER, in each XER variant, read back from that
  // document and written in DER again: the two DER encodings are equal.
  struct kind {
    // more adds what the type refers to, such as a table or another assignment. extendedOnly marks
    // a type whose instructions are to be checked under the only rules that honour them.
    const char* what;
    TypeR type;
    ValueR value;
    std::function<void(ModuleBuilder&)> more = nullptr;
    bool extendedOnly = false;
  };
  auto untagged = [](TypeR t) { return with(std::move(t), {make<m::XerInstructionUntagged>()}); };
  auto idField = classField(integer(range(0, 255)), tableConstraint(0, 0));
  auto argField = classField(nullptr, tableConstraint(0, 1, {key(path(0, {1}), 0)}));
  // The open type case has the id 2, so its content is the list of strings from the second row.
  auto ops = [](ModuleBuilder& mb) {
    mb.table(table(std::string("Ops"), {{"id"}, {"Arg"}},
                   {row({cellValue(intV(1)), cellType(integer())}), row({cellValue(intV(2)), cellType(seqOf(utf8()))})}));
  };
  // Comparing DER instead of values makes up for forms that XER does not keep apart. The SET OF,
  // for one, may come back from CANONICAL-XER in another order, and DER sorts it again. The
  // components left out in the SEQUENCE row test absent ones, and h, a DEFAULT in a group that is
  // there, is among them.
  const std::vector<kind> kinds = {
      {"BOOLEAN", boolean(), boolV(false)},
      {"INTEGER", integer(), intV(big("-123456789012345678901"))},
      {"INTEGER with named numbers", integer({{"one", 1}}), intV(1)},
      {"ENUMERATED", enumerated({"x", "y"}, true), enumV(1)},
      {"REAL", real(), realV(5, 2, -3)},
      {"REAL 0", real(), realD(0.0)},
      {"REAL -0", real(), realD(-0.0)},
      {"REAL infinity", real(), realD(-std::numeric_limits<double>::infinity())},
      {"REAL not a number", real(), realD(std::numeric_limits<double>::quiet_NaN())},
      {"NULL", null(), nullV()},
      {"BIT STRING", bitString(), bitsV("10110")},
      {"BIT STRING with named bits", bitString({{"a", 0}, {"c", 2}}), bitsV("101")},
      {"BIT STRING of fixed size", bitString(size(3, 3)), bitsV("100")},
      {"OCTET STRING", octetString(), octetsV({0, 0x7F, 0xFF})},
      {"OCTET STRING containing", containingOctets(integer(), {2, 1, 1}), octetsV({2, 1, 5})},
      {"OBJECT IDENTIFIER", oid(), oidV({2, 999, 3})},
      {"RELATIVE-OID", relativeOid(), oidV({5, 6})},
      {"OID-IRI", iri(), iriV("/ISO/a")},
      {"RELATIVE-OID-IRI", relativeIri(), iriV("a/b")},
      {"UTCTime", utcTime(), charsV("991231235959Z")},
      {"GeneralizedTime", generalizedTime(), charsV("20240229120000.5Z")},
      {"DATE", time(m::TimeTypeKind::date), charsV("2024-02-29")},
      {"TIME-OF-DAY", time(m::TimeTypeKind::timeOfDay), charsV("23:59:58")},
      {"DATE-TIME", time(m::TimeTypeKind::dateTime), charsV("2024-02-29T12:00:00")},
      {"DURATION", time(m::TimeTypeKind::duration), charsV("P1Y2M3DT4H")},
      {"TIME", time(m::TimeTypeKind::time), charsV("2024-02-29T12:00:00Z")},
      {"NumericString", numeric(), charsV("0 9")},
      {"PrintableString", printable(), charsV("Ab '()+,-./:=?")},
      {"VisibleString", visible(), charsV("a<&>\"b")},
      {"IA5String", ia5(), charsV(std::string("\x01\t\n\x7F", 4))},
      {"BMPString", bmp(), charsV("\xE2\x82\xAC")},
      {"UniversalString", universal(), charsV("\xF0\x9F\x98\x80")},
      {"UTF8String", utf8(), charsV("\xC3\xA9t\xC3\xA9 \xE2\x9C\x93")},
      {"GeneralString", variableString(m::VariableWidthStringTypeKind::generalString), charsV("g")},
      {"ObjectDescriptor", variableString(m::VariableWidthStringTypeKind::objectDescriptor), charsV("d d")},
      {"SEQUENCE with OPTIONAL, DEFAULT and a group",
       seqExt({comp("a", integer()), opt("b", boolean()), def("d", integer(), intV(5))},
              {group({comp("g", integer()), def("h", boolean(), boolV(true))})}),
       compV({{0, intV(1)}, {2, intV(6)}, {3, intV(7)}})},
      {"SET", set({comp("z", tagged(ctx(2), integer())), comp("x", tagged(ctx(0), boolean()))}),
       compV({{0, intV(2)}, {1, boolV(true)}})},
      {"SEQUENCE OF", seqOf(integer()), listV({intV(3), intV(1), intV(3)})},
      {"SET OF", setOf(octetString()), listV({octetsV({2}), octetsV({1, 0}), octetsV({})})},
      {"CHOICE", choiceExt({alt("n", null()), alt("f", boolean())}, {alt("s", utf8())}), choiceV(2, charsV("s"))},
      {"tags", seq({comp("e", explicitly(app(3), integer())), comp("i", tagged(priv(1), utf8()))}),
       compV({{0, intV(4)}, {1, charsV("x")}})},
      {"reference", seq({comp("r", ref("R"))}), compV({{0, compV({{0, intV(1)}})}}),
       [](ModuleBuilder& mb) { mb.type("R", seq({comp("v", integer())})); }},
      {"open type by table", seq({comp("arg", argField), comp("id", idField)}),
       compV({{0, openV(seqOf(utf8()), listV({charsV("a"), charsV("b")}))}, {1, intV(2)}}), ops},
      {"EXTERNAL", external(), compV({{0, choiceV(3, compV({{0, intV(3)}, {1, oidV({1, 0})}}))}, {1, charsV("d")}, {2, octetsV({9})}})},
      {"EMBEDDED PDV", embeddedPdv(), compV({{0, choiceV(0, compV({{0, oidV({1, 2})}, {1, oidV({2, 1})}}))}, {2, octetsV({1})}})},
      {"CHARACTER STRING", characterString(), compV({{0, choiceV(4, oidV({1, 2}))}, {2, octetsV({'x'})}})},
      // Instructions shape EXTENDED-XER only.
      {"ATTRIBUTE, UNTAGGED, LIST, BASE64, TEXT",
       seq({comp("a", with(integer(), {make<m::XerInstructionAttribute>()})),
            comp("u", untagged(seq({comp("p", boolean())}))),
            comp("l", with(seqOf(integer()), {make<m::XerInstructionList>()})),
            comp("o", with(octetString(), {make<m::XerInstructionBase64>()})),
            comp("e", with(enumerated({"x", "y"}), {pairs<m::XerInstructionText>({{"x", "ex"}})}))}),
       compV({{0, intV(1)}, {1, compV({{0, boolV(true)}})}, {2, listV({intV(1), intV(2)})}, {3, octetsV({1, 2, 3})},
              {4, enumV(0)}}),
       nullptr, true},
  };
  // The DER travels in a std::string, and a mismatch is easier to read as hexadecimal digits than
  // as raw octets.
  auto hx = [](const std::string& s) {
    return hex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  };
  for (const kind& k : kinds) {
    SCOPED_TRACE(k.what);
    road der(DER, k.type, k.more);
    const std::string want = der.encode(k.value);
    // A failure is returned as a text with "!" in front. Without this check two equal failures
    // could pass for two equal encodings.
    ASSERT_NE(want.substr(0, 1), "!") << want;
    for (EncodingRules rules : {kBasic, kCanonical, kExtended}) {
      // Under the other rules the instructions are ignored, so those documents would only repeat
      // what the plain rows already show.
      if (k.extendedOnly && rules != kExtended) continue;
      SCOPED_TRACE(static_cast<int>(rules));
      road r(rules, k.type, k.more);
      const std::string doc = r.encode(k.value);
      ASSERT_NE(doc.substr(0, 1), "!") << doc;
      auto back = r.decode(doc);
      ASSERT_TRUE(back.ok()) << back.status.message() << " in " << doc;
      // The value that was read is turned back into a model value and written by the same DER road
      // that wrote the original, so any difference comes from the way through XER.
      EXPECT_EQ(hx(der.encode(std::const_pointer_cast<m::Asn1Value>(rt::sharedModelValue(back.value)))), hx(want))
          << doc;
    }
  }
}

TEST(XerOpen, CanonicalDefaultsOfAnAbsentGroup) {
  // CANONICAL-XER writes every DEFAULT, but not those of an extension group
  // that is absent altogether: written, its mandatory members would be missing.
  road r(kCanonical, seqExt({comp("a", integer())}, {group({comp("g", integer()), def("h", boolean(), boolV(true))}),
                                                     def("k", integer(), intV(3))}));
  // The group with g and h is absent, so h is not written in spite of its DEFAULT. k is an
  // addition by itself with no mandatory neighbour, so it is written as 3 and reads back as
  // absent.
  roundTrip(r, compV({{0, intV(1)}}), "<T><a>1</a><k>3</k></T>");
  roundTrip(r, compV({{0, intV(1)}, {1, intV(7)}}), "<T><a>1</a><g>7</g><h><true/></h><k>3</k></T>");
  // If h were written alone, a reader would take the group for present and miss g, which is the
  // failure shown here.
  EXPECT_EQ(r.problem("<T><a>1</a><h><true/></h></T>"), "@0-29: g is missing");
}

// ---- items and components named by their types

// Names that their types give list items and components under EXTENDED-XER,
// written and read: items of BOOLEAN, ENUMERATED and CHOICE types named after
// their type in a module of MODIFIED-ENCODINGS; items and components named by
// their type's own NAME and NAMESPACE. An item named otherwise, and an element
// among a LIST's items, are refused where they stand.
TEST(XerStructures, NamesGivenByTheTypesOfItemsAndComponents) {
  // Switches on modified encodings for the module and adds an assignment B, so that an item can be
  // named after an assignment as well as after its kind.
  auto modified = [](ModuleBuilder& mb) { mb.xer(true).type("B", boolean()); };
  const TypeR xy = choice({alt("x", integer()), alt("y", boolean())});
  struct namedCase {
    const char* what;
    EncodingRules rules;
    TypeR type;
    ValueR value;
    std::string text;
  };
  // With modified encodings BOOLEAN and ENUMERATED are written as text, and texts alone could not
  // be told apart in a list. Each item therefore gets an element, named after its kind, its
  // assignment or its NAME. CHOICE items get one too, around the alternative.
  for (const namedCase& c : std::vector<namedCase>{
           {"BOOLEAN items", kExtended, seqOf(boolean()), listV({boolV(true), boolV(false)}),
            "<T><BOOLEAN>true</BOOLEAN><BOOLEAN>false</BOOLEAN></T>"},
           {"ENUMERATED items", kExtended, seqOf(enumerated({"a", "b"})), listV({enumV(1), enumV(0)}),
            "<T><ENUMERATED>b</ENUMERATED><ENUMERATED>a</ENUMERATED></T>"},
           {"CHOICE items", kExtended, seqOf(xy), listV({choiceV(1, boolV(true)), choiceV(0, intV(3))}),
            "<T><CHOICE><y>true</y></CHOICE><CHOICE><x>3</x></CHOICE></T>"},
           {"SET OF BOOLEAN items", kExtended, setOf(boolean()), listV({boolV(false)}),
            "<T><BOOLEAN>false</BOOLEAN></T>"},
           {"items of a BOOLEAN assignment", kExtended, seqOf(ref("B")), listV({boolV(true)}), "<T><B>true</B></T>"},
           {"CHOICE items with a NAME", kExtended, seqOf(with(xy, {nameAs("pick")})), listV({choiceV(0, intV(3))}),
            "<T><pick><x>3</x></pick></T>"},
           // Outside EXTENDED-XER the module's encoding control changes nothing.
           {"BOOLEAN items under BASIC-XER", kBasic, seqOf(boolean()), listV({boolV(true), boolV(false)}),
            "<T><true/><false/></T>"},
       }) {
    SCOPED_TRACE(c.what);
    roundTrip(road(c.rules, c.type, modified), c.value, c.text);
  }
  road flags(kExtended, seqOf(boolean()), modified);
  // The plain form true, which is an item under BASIC-XER, is refused here, since the items of
  // this module have to be called BOOLEAN.
  EXPECT_EQ(flags.problem("<T><BOOLEAN>true</BOOLEAN><true/></T>"), "@26-33: unexpected element true");

  // Items named by their type's NAME, and by its NAMESPACE with it.
  road named(kExtended, seqOf(with(integer(), {nameAs("n")})));
  roundTrip(named, listV({intV(1), intV(2)}), "<T><n>1</n><n>2</n></T>");
  EXPECT_EQ(named.problem("<T><n>1</n><m>2</m></T>"), "@11-19: unexpected element m");
  // The NAME replaces the kind's name and does not stand beside it, so an item called INTEGER is
  // no longer known.
  EXPECT_EQ(named.problem("<T><INTEGER>1</INTEGER></T>"), "@3-23: unexpected element INTEGER");
  road spaced(kExtended, seqOf(with(integer(), {nameAs("n"), nsAs("urn:x", "p")})));
  roundTrip(spaced, listV({intV(1)}), "<T xmlns:p=\"urn:x\"><p:n>1</p:n></T>");
  // The namespace may be given as the default one on the item itself. Without any, as in the next
  // line, the local name n alone is not enough.
  reads(spaced, "<T><n xmlns='urn:x'>1</n></T>", listV({intV(1)}));
  EXPECT_EQ(spaced.problem("<T><n>1</n></T>"), "@3-11: unexpected element n");

  // A LIST's content is text alone.
  road li(kExtended, with(seqOf(integer()), {make<m::XerInstructionList>()}));
  EXPECT_EQ(li.problem("<T>1 <x/> 2</T>"), "@5-9: expected items separated by white-space, not element x");
  // The element is found after a comment, which by itself is allowed in the list. The range points
  // at the element, 14-34, and not at the text before it.
  EXPECT_EQ(li.problem("<T>1 2<!--c--><INTEGER>3</INTEGER></T>"),
            "@14-34: expected items separated by white-space, not element INTEGER");

  // Components renamed by their own type's NAME, qualified by its NAMESPACE.
  TypeR renamed = seq({comp("a", with(integer(), {nameAs("Alpha")})),
                       comp("b", with(boolean(), {nameAs("Beta"), nsAs("urn:x", "p")})),
                       opt("c", with(integer(), {nsAs("urn:y", "q")}))});
  road comps(kExtended, renamed);
  // The declarations of both namespaces stand on the outermost element, and p was not known when
  // its start tag was written: they are added once the components inside are done.
  roundTrip(comps, compV({{0, intV(1)}, {1, boolV(true)}, {2, intV(3)}}),
            "<T xmlns:p=\"urn:x\" xmlns:q=\"urn:y\"><Alpha>1</Alpha><p:Beta><true/></p:Beta><q:c>3</q:c></T>");
  // Without c its namespace is not needed, and q is not declared.
  roundTrip(comps, compV({{0, intV(1)}, {1, boolV(true)}}),
            "<T xmlns:p=\"urn:x\"><Alpha>1</Alpha><p:Beta><true/></p:Beta></T>");
  reads(comps, "<T><Alpha>1</Alpha><z:Beta xmlns:z='urn:x'><true/></z:Beta></T>",
        compV({{0, intV(1)}, {1, boolV(true)}}));
  // The old name a is refused, and the hint gives the new one, Alpha.
  EXPECT_EQ(comps.problem("<T><a>1</a><p:Beta xmlns:p='urn:x'><true/></p:Beta></T>"),
            "@3-11: unexpected element a, expected Alpha");
  // The local name is right but the namespace is missing. The hint therefore shows the name with
  // its preferred prefix, p:Beta.
  EXPECT_EQ(comps.problem("<T><Alpha>1</Alpha><Beta><true/></Beta></T>"),
            "@19-39: unexpected element Beta, expected p:Beta");
  // c keeps its name, but its type's NAMESPACE still qualifies it, so the plain c is unknown. It
  // is optional, so nothing is said to be expected in its place.
  EXPECT_EQ(comps.problem("<T><Alpha>1</Alpha><p:Beta xmlns:p='urn:x'><true/></p:Beta><c>3</c></T>"),
            "@59-67: unexpected element c");
  // Without EXTENDED-XER the components keep their names.
  roundTrip(road(kBasic, renamed), compV({{0, intV(1)}, {1, boolV(true)}}), "<T><a>1</a><b><true/></b></T>");
}

}  // namespace
}  // namespace zarvo::testing
