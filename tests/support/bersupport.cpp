// Helpers of the BER, CER and DER tests (see bersupport.h).
#include "tests/support/bersupport.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "internal/rt/errors.h"

namespace zarvo::testing {

namespace rt = zarvo::rt;

// Turns success and failure into one string, so a test can compare either with a single
// expectation. Only rt::Finished becomes text; an exception of another type passes through to the
// caller.
std::string encodeText(const m::Asn1Type& t, const ValueR& v, int rules) {
  try {
    return hex(encodeModel(t, v, rules));
  } catch (const rt::Finished& f) {
    return "error: " + f.exception->Message;
  }
}

// The decoded value is dropped, since callers want only the failure. As in encodeText, exceptions
// other than rt::Finished are not caught here.
Asn1ExceptionPtr decodeFailure(const m::Asn1Type& t, std::span<const std::uint8_t> octets, int rules) {
  try {
    decodeModel(t, octets, rules);
    return nullptr;
  } catch (const rt::Finished& f) {
    return f.exception;
  }
}

// Splits each line at white space and joins the first three fields with single blanks as the key,
// so the spacing in the file does not matter. A key that occurs twice keeps the octets of its last
// line.
std::map<std::string, std::string> readVectors(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::map<std::string, std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string type, name, rules, octets;
    // Skips blank lines and lines with fewer than three fields.
    if (!(fields >> type >> name >> rules)) continue;
    // Read apart from the other three because it may be missing: the entry is then kept with an
    // empty string instead of being skipped.
    fields >> octets;
    out[type + " " + name + " " + rules] = octets;
  }
  return out;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Stream buffer iterators deliver each octet as it is, while formatted extraction would skip
  // those that look like white space. Binary mode likewise prevents newline translation.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- X.509

TypeR certificateType() {
  // This node is used three times below: for the key, inside the signed part and beside the
  // signature. A change to it therefore changes all three places.
  auto algorithmIdentifier = seq({comp("algorithm", oid()), opt("parameters", classField())});
  auto attributeTypeAndValue = seq({comp("type", oid()), comp("value", classField())});
  // A choice with a single alternative. It has no tag of its own, so in BER the name appears
  // directly as the SEQUENCE OF.
  auto name = choice({alt("rdnSequence", seqOf(setOf(attributeTypeAndValue)))});
  auto time = choice({alt("utcTime", utcTime()), alt("generalTime", generalizedTime())});
  auto validity = seq({comp("notBefore", time), comp("notAfter", time)});
  auto spki = seq({comp("algorithm", algorithmIdentifier), comp("subjectPublicKey", bitString())});
  auto extension =
      seq({comp("extnID", oid()), def("critical", boolean(), boolV(false)), comp("extnValue", octetString())});
  auto version = integer({{"v1", 0}, {"v2", 1}, {"v3", 2}});
  // The tagging differs by component: version [0] and extensions [3] wrap the inner encoding in a
  // further tag, while the unique identifiers [1] and [2] replace the BIT STRING tag. Swapping
  // explicitly and tagged here would make real certificates fail to decode.
  auto tbs = seq({
      def("version", explicitly(ctx(0), version), intV(0)),
      comp("serialNumber", integer()),
      comp("signature", algorithmIdentifier),
      comp("issuer", name),
      comp("validity", validity),
      comp("subject", name),
      comp("subjectPublicKeyInfo", spki),
      opt("issuerUniqueID", tagged(ctx(1), bitString())),
      opt("subjectUniqueID", tagged(ctx(2), bitString())),
      opt("extensions", explicitly(ctx(3), seqOf(extension))),
  });
  return seq({comp("tbsCertificate", tbs), comp("signatureAlgorithm", algorithmIdentifier),
              comp("signatureValue", bitString())});
}

// ---- Peer types and values

namespace {

// Returns the base pointer ValueR, so the result fits directly into the pairs and lists below. It
// overloads the builder's chars(first, last), which makes a character range.
ValueR chars(const char* s) { return charsV(s); }

}  // namespace

std::vector<peerCase> peerCases() {
  using m::TagClass;
  std::vector<peerCase> out;
  // Appends one case. Types are shared pointers, so cases that pass the same variable, such as
  // intT, refer to one model node.
  auto add = [&](std::string type, std::string name, TypeR t, ValueR v) {
    out.push_back(peerCase{std::move(type), std::move(name), std::move(t), std::move(v)});
  };

  // PersonnelRecord, in a module of IMPLICIT tags (Peer) and of EXPLICIT tags (X690).
  for (bool explicitTags : {false, true}) {
    // Holds the difference between the two modules. For title, [0] replaces the VisibleString tag
    // in the first pass and wraps it in the second. The application tags and the [3] of children
    // use tagged directly and stay the same in both passes.
    auto tagIt = [&](std::int64_t n, TypeR t) -> TypeR {
      if (explicitTags) return explicitly(ctx(n), t);
      return tagged(ctx(n), t);
    };
    auto nameT = tagged(app(1), seq({comp("givenName", visible()), comp("initial", visible()),
                                     comp("familyName", visible())}));
    auto date = tagged(app(3), visible());
    auto child = set({comp("name", nameT), comp("dateOfBirth", tagIt(0, date))});
    auto record = tagged(app(0), set({comp("name", nameT), comp("title", tagIt(0, visible())),
                                      comp("number", tagged(app(2), integer())),
                                      comp("dateOfHire", tagIt(1, date)), comp("nameOfSpouse", tagIt(2, nameT)),
                                      def("children", tagged(ctx(3), seqOf(child)), listV({}))}));
    auto person = [](const char* g, const char* i, const char* f) {
      return compV({{0, chars(g)}, {1, chars(i)}, {2, chars(f)}});
    };
    // The numbers are positions in the component list of record, not tags: number is component 2
    // and children component 5.
    auto smith = [&](ValueR children) {
      return compV({{0, person("John", "P", "Smith")},
                    {1, chars("Director")},
                    {2, intV(51)},
                    {3, chars("19710917")},
                    {4, person("Mary", "T", "Smith")},
                    {5, children}});
    };
    auto kids = listV({compV({{0, person("Ralph", "T", "Smith")}, {1, chars("19571111")}}),
                       compV({{0, person("Susan", "B", "Jones")}, {1, chars("19590717")}})});
    std::string type = explicitTags ? "X690.PersonnelRecord" : "PersonnelRecord";
    add(type, "smith", record, smith(kids));
    // An empty list equals the default of children, so this case covers a component that may be
    // left out of the encoding.
    if (!explicitTags) add(type, "nochildren", record, smith(listV({})));
  }

  auto intT = integer();
  // The values are parsed from text because "big" does not fit in 64 bits. The small ones sit
  // where the length changes: 127 is 7F but 128 is 00 80, and -128 is 80 but -129 is FF 7F.
  for (auto [name, v] : std::vector<std::pair<const char*, const char*>>{
           {"0", "0"}, {"127", "127"}, {"128", "128"}, {"m128", "-128"}, {"m129", "-129"}, {"256", "256"},
           {"big", "5373003642731685151011"}, {"mbig", "-9223372036854775808"}})
    add("Int", name, intT, intV(*BigInt::parse(v)));
  add("Bool", "true", boolean(), boolV(true));
  add("Bool", "false", boolean(), boolV(false));
  add("Nul", "null", null(), nullV());
  // The numbers are neither consecutive nor all positive, and enumV takes the number itself, not
  // the position: blue is enumV(-5). 300 needs two content octets, 01 2C.
  auto color = enumeratedNumbered({{"red", 0}, {"green", 1}, {"blue", -5}, {"big", 300}});
  add("Color", "red", color, enumV(0));
  add("Color", "blue", color, enumV(-5));
  add("Color", "big", color, enumV(300));
  auto flags = bitString({{"a", 0}, {"b", 1}, {"c", 2}, {"h", 7}, {"k", 10}});
  // Digit i is bit i from the left, so "101" sets bits 0 and 2, named a and c. The digits for h
  // end exactly at the first octet, and k is bit 10 and reaches into the second.
  add("Flags", "ac", flags, bitsV("101"));
  add("Flags", "none", flags, bitsV(""));
  add("Flags", "k", flags, bitsV("00000000001"));
  add("Flags", "h", flags, bitsV("00000001"));
  auto bits = bitString();
  add("Bits", "b101", bits, bitsV("101"));
  add("Bits", "empty", bits, bitsV(""));
  // 44 bits, the eleven hex digits of the case's name, which leave four unused bits in the sixth
  // octet.
  add("Bits", "x0A3B5F291CD", bits, bitsV("00001010001110110101111100101001000111001101"));
  auto octets = octetString();
  add("Octets", "empty", octets, octetsV({}));
  add("Octets", "abc", octets, octetsV({'a', 'b', 'c'}));
  std::vector<std::uint8_t> long300;
  // The octets run 1 to 255, then 0, then 1 to 44. A length of 300 is beyond the short form, so
  // BER writes it as 82 01 2C.
  for (int i = 1; i <= 300; ++i) long300.push_back(static_cast<std::uint8_t>(i % 256));
  add("Octets", "long300", octets, octetsV(long300));
  add("Ia5", "smith", ia5(), chars("Smith"));
  add("Utf8", "grus", utf8(), chars("gr\xc3\xbc\xc3\x9f \xe2\x82\xac"));
  add("Bmp", "euro", bmp(), chars("a\xe2\x82\xac"));
  // Texts are given in UTF-8 whatever the string type. This character lies outside the Basic
  // Multilingual Plane, so it is tested with UniversalString, while the euro sign above fits
  // BMPString.
  add("Univ", "clef", universal(), chars("a\xf0\x9d\x84\x9e"));
  add("Printable", "hello", printable(), chars("Hello World"));
  add("Numeric", "digits", numeric(), chars("123 456"));
  add("Oid", "rsa", oid(), oidV({1, 2, 840, 113549, 1, 1, 11}));
  // BER joins the first two arcs into one number: 2 * 40 + 100 = 180, which is over 127 and takes
  // two octets, 81 34.
  add("Oid", "x2100", oid(), oidV({2, 100, 3}));
  add("Oid", "big", oid(), oidV({2, 999, BigInt(281474976710655)}));
  add("Roid", "x8571", relativeOid(), oidV({8571, 3, 2}));
  add("Gen", "t1", generalizedTime(), chars("19851106210627.3Z"));
  add("Utc", "t1", utcTime(), chars("910506234540Z"));
  // The tags run against the order of declaration, so rules that sort a SET by tag must write b
  // [0] before a [1].
  add("Pair", "ab", set({comp("a", tagged(ctx(1), integer())), comp("b", tagged(ctx(0), integer()))}),
      compV({{0, intV(1)}, {1, intV(2)}}));
  auto bag = setOf(octetString());
  // DER sorts the elements by their encodings, so the length octet counts before the contents: 04
  // 01 02 precedes 04 02 01 FF. In the next case a, b, ab is the sorted order of b, a, ab.
  add("Bag", "two", bag, listV({octetsV({0x02}), octetsV({0x01, 0xFF})}));
  add("Bag", "three", bag, listV({octetsV({'b'}), octetsV({'a'}), octetsV({'a', 'b'})}));
  auto ints = seqOf(integer());
  add("Ints", "three", ints, listV({intV(3), intV(1), intV(2)}));
  add("Ints", "empty", ints, listV({}));
  // choiceV selects by position, not by tag: alternative 0 is p although its tag is [3].
  auto pick = choice({alt("p", tagged(ctx(3), null())), alt("q", tagged(ctx(0), null())), alt("n", integer()),
                      alt("s", tagged(app(5), ia5()))});
  add("Pick", "p", pick, choiceV(0, nullV()));
  add("Pick", "n", pick, choiceV(2, intV(7)));
  add("Pick", "s", pick, choiceV(3, chars("hi")));
  // x is an untagged choice, so its place in the DER order depends on the chosen alternative: p
  // [3] comes after y [1], but q [0] comes before it.
  auto holder = set({comp("x", pick), comp("y", tagged(ctx(1), null()))});
  add("Holder", "p", holder, compV({{0, choiceV(0, nullV())}, {1, nullV()}}));
  add("Holder", "q", holder, compV({{0, choiceV(1, nullV())}, {1, nullV()}}));
  add("Wrapped", "n", explicitly(ctx(5), pick), choiceV(2, intV(7)));
  auto defaults = seq({def("a", integer(), intV(5)), comp("b", boolean()),
                       def("c", tagged(ctx(0), flags), bitsV("101")), def("d", tagged(ctx(1), color), enumV(1))});
  // Components equal to their defaults are still listed in the value, so it is up to the encoder
  // to leave them out where the rules demand it.
  add("Defaults", "alldefault", defaults, compV({{0, intV(5)}, {1, boolV(true)}, {2, bitsV("101")}, {3, enumV(1)}}));
  add("Defaults", "nondefault", defaults, compV({{0, intV(6)}, {1, boolV(false)}, {2, bitsV("01")}, {3, enumV(0)}}));
  // The last argument puts one root component, a, before the additions and z after them. Values
  // still number the whole root first: a 0, z 1, then b 2 and the group members c 3 and d 4.
  auto ext = seqExt({comp("a", integer()), comp("z", tagged(ctx(3), null()))},
                    {opt("b", tagged(ctx(0), boolean())),
                     group({comp("c", tagged(ctx(1), integer())), opt("d", tagged(ctx(2), ia5()))})},
                    1);
  add("Ext", "all", ext, compV({{0, intV(1)}, {1, nullV()}, {2, boolV(true)}, {3, intV(9)}, {4, chars("x")}}));
  auto ext2 = seqExt({comp("a", integer()), comp("z", tagged(ctx(3), null()))}, {opt("b", tagged(ctx(0), boolean()))}, 1);
  add("Ext2", "root", ext2, compV({{0, intV(1)}, {1, nullV()}}));
  // The tag numbers lie around the size limits of the BER identifier: 30 is the last to fit in one
  // octet, 31 needs a second, 16383 is the last with two further octets and 16384 needs three.
  add("BigTags", "v",
      seq({comp("a", tagged(app(200), integer())), comp("b", tagged(priv(31), boolean())),
           comp("c", tagged(ctx(30), null())), comp("d", tagged(ctx(16383), null())),
           comp("e", tagged(ctx(16384), null()))}),
      compV({{0, intV(300)}, {1, boolV(true)}, {2, nullV()}, {3, nullV()}, {4, nullV()}}));
  add("Explicit", "5", explicitly(ctx(1), integer()), intV(5));
  // The outer [1] replaces the tag [2], not the INTEGER tag inside it, so BER gives A1 03 02 01
  // 05, the same octets as the Explicit case.
  add("Layered", "5", tagged(ctx(1), explicitly(ctx(2), integer())), intV(5));
  // Declared out of tag order on purpose of sorting: by class and number the order is b, i, o, s,
  // n.
  add("Mixed", "v",
      set({comp("n", tagged(ctx(2), null())), comp("i", integer()), comp("o", octetString()), comp("b", boolean()),
           comp("s", tagged(app(1), ia5()))}),
      compV({{0, nullV()}, {1, intV(-1)}, {2, octetsV({'o'})}, {3, boolV(false)}, {4, chars("s")}}));
  return out;
}

}  // namespace zarvo::testing
