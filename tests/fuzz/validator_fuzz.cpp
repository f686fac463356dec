// Two modes, picked by the first octet (mod 4).
//
// 0, 1: decodes the rest (under BER, PER UNALIGNED) as a recursive type of a
// project opened from its payload, whose members carry constraints of every
// element kind, and validates what decodes. Validation may fail only with an
// ordinary Error: never a crash, a hang or an "internal error". Validating
// after decoding (Validating) and validating the decoded value give the same
// verdict and message, and so does validating it again once the compiled
// constraints are stored.
//
// 2, 3: reads from the rest a constraint on an INTEGER, a character string,
// an OCTET STRING, a BIT STRING or a list (unions, intersections and
// exceptions of ranges, single values, sizes, permitted alphabets and
// patterns) and values of that type; where the constraint compiles, its
// compiled form must decide each value as the constraint algebra does on the
// model value.
//
// Node ::= SEQUENCE {
//   n      INTEGER (0..300 EXCEPT 7 | 1000) OPTIONAL,
//   edge   INTEGER (-9223372036854775808 <..< 9223372036854775807) OPTIONAL,
//   huge   INTEGER (18446744073709551616..MAX) OPTIONAL,
//   ratio  REAL (0 <..< 1) OPTIONAL,
//   form   REAL (WITH COMPONENTS { mantissa (0..255), base (2), exponent (-10..10) }) OPTIONAL,
//   text   IA5String (SIZE (1..8) ^ FROM ("a".."z" | "0".."9")) OPTIONAL,
//   code   PrintableString (PATTERN "[A-Z]#(2,3)\d#3") OPTIONAL,
//   word   UTF8String (FROM ("a".."z" | "éß") ^ SIZE (0..5 | 9)) OPTIONAL,
//   pat    UTF8String (PATTERN "(ab|c)*" EXCEPT "cc") OPTIONAL,
//   yes    VisibleString ("yes" | "no") OPTIONAL,
//   bits   BIT STRING (SIZE (4 | 8..12)) OPTIONAL,
//   flags  BIT STRING { a(0), b(3) } (SIZE (4)) OPTIONAL,
//   octets OCTET STRING ('0102'H | SIZE (3)) OPTIONAL,
//   inner  OCTET STRING (CONTAINING Small ENCODED BY BER) OPTIONAL,
//   nested OCTET STRING (CONTAINING Node ENCODED BY PER ALIGNED) OPTIONAL,
//   kind   ENUMERATED { x, y, z } (x | z) OPTIONAL,
//   flag   BOOLEAN (TRUE) OPTIONAL,
//   id     OBJECT IDENTIFIER ({ 1 2 3 } | { 2 5 }) OPTIONAL,
//   stamp  DATE-TIME-like TIME (SETTINGS "Basic=Date-Time") OPTIONAL,
//   small  INTEGER (INCLUDES Small) OPTIONAL,
//   pair   SEQUENCE { a INTEGER OPTIONAL, b BOOLEAN OPTIONAL }
//            (WITH COMPONENTS { ..., a PRESENT } | WITH COMPONENTS { a ABSENT, b (TRUE) }) OPTIONAL,
//   pick   CHOICE { p INTEGER, q IA5String } (WITH COMPONENTS { p (0..5) }) OPTIONAL,
//   digits SEQUENCE (SIZE (0..4)) OF INTEGER (0..9) (WITH COMPONENT (0..5)) OPTIONAL,
//   op     SEQUENCE { id OPERATION.&id ({Ops}), arg OPERATION.&Arg ({Ops}{@id}) } OPTIONAL,
//   kids   SEQUENCE (SIZE (0..3)) OF Node }
// Small ::= INTEGER (0..7)
// Ops ::= { {&id 1, &Arg INTEGER (0..9)} | {&id 2, &Arg IA5String (SIZE (2))} }
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/rt/impl.h"
#include "internal/rt/metadata.h"
#include "internal/rt/register.h"
#include "internal/rt/validator/compiled.h"
#include "internal/rt/valueconverters.h"
#include "public/buffer.h"
#include "public/project.h"
#include "tests/support/builder.h"
#include "tests/support/elements.h"
#include "tests/support/internalerror.h"
#include "tests/support/payload.h"

namespace {

using namespace zarvo;
using namespace zarvo::testing;

template <class T>
R<T> constrained(R<T> t, Items root) {
  t->Constraint = constraint(std::move(root));
  return t;
}
R<m::RangeSet> ints(BigInt lo, std::optional<BigInt> hi) {
  return between(incl(intV(std::move(lo))), hi ? R<m::Bound>(incl(intV(std::move(*hi)))) : R<m::Bound>(unbounded()));
}
R<m::ElementSize> sizes(Items items) { return sizeIs(std::move(items)); }
R<m::RangeSet> letters(std::string lo, std::string hi) { return between(incl(charsV(std::move(lo))), incl(charsV(std::move(hi)))); }
R<m::OctetStringType> containing(TypeR inner, std::vector<BigInt> encodedBy) {
  auto t = octetString();
  auto cc = std::make_shared<m::ContentsConstraint>();
  cc->Type = std::move(inner);
  cc->EncodedBy = std::move(encodedBy);
  t->Contents = cc;
  return t;
}

TypeR nodeType() {
  using P = m::ComponentConstraintPresence;
  const BigInt lowest(std::numeric_limits<std::int64_t>::min()), highest(std::numeric_limits<std::int64_t>::max());
  auto stamp = time(m::TimeTypeKind::time);
  {
    auto e = std::make_shared<m::ElementSettings>();
    e->Items.emplace();
    auto ps = std::make_shared<m::PropertySetting>();
    ps->Property = "Basic";
    ps->Setting = "Date-Time";
    e->Items->push_back(ps);
    stamp->Constraint = constraint(only(e));
  }
  return seq({
      opt("n", constrained(integer(), {inter({ints(0, BigInt(300))}, {single(intV(7))}), inter({single(intV(1000))})})),
      opt("edge", constrained(integer(), only(between(excl(intV(lowest)), excl(intV(highest)))))),
      opt("huge", constrained(integer(), only(ints((highest + BigInt(1)) * BigInt(2), std::nullopt)))),
      opt("ratio", constrained(real(), only(between(excl(realV(0, 2, 0)), excl(realV(1, 2, 0)))))),
      opt("form", constrained(real(), only(withComponents({component(0, only(ints(0, BigInt(255)))),
                                                           component(1, only(single(intV(2)))),
                                                           component(2, only(ints(-10, BigInt(10))))})))),
      opt("text", constrained(ia5(), {inter({sizes(only(ints(1, BigInt(8)))),
                                             from({inter({letters("a", "z")}), inter({letters("0", "9")})})})})),
      opt("code", constrained(printable(), only(pattern("[A-Z]#(2,3)\\d#3")))),
      opt("word", constrained(utf8(), {inter({from({inter({letters("a", "z")}), inter({single(charsV("\xC3\xA9\xC3\x9F"))})}),
                                              sizes({inter({ints(0, BigInt(5))}), inter({single(intV(9))})})})})),
      opt("pat", constrained(utf8(), {inter({pattern("(ab|c)*")}, {single(charsV("cc"))})})),
      opt("yes", constrained(visible(), {inter({single(charsV("yes"))}), inter({single(charsV("no"))})})),
      opt("bits", constrained(bitString(), only(sizes({inter({single(intV(4))}), inter({ints(8, BigInt(12))})})))),
      opt("flags", constrained(bitString({{"a", 0}, {"b", 3}}), only(sizes(only(single(intV(4))))))),
      opt("octets", constrained(octetString(), {inter({single(octetsV({1, 2}))}), inter({sizes(only(single(intV(3))))})})),
      opt("inner", containing(ref("Small"), {2, 1, 1})),
      opt("nested", containing(ref("Node"), {2, 1, 3, 0, 0})),
      opt("kind", constrained(enumerated({"x", "y", "z"}), {inter({single(enumV(0))}), inter({single(enumV(2))})})),
      opt("flag", constrained(boolean(), only(single(boolV(true))))),
      opt("id", constrained(oid(), {inter({single(oidV({1, 2, 3}))}), inter({single(oidV({2, 5}))})})),
      opt("stamp", stamp),
      opt("small", constrained(integer(), only(typeIs(ref("Small"))))),
      opt("pair", constrained(seq({opt("a", integer()), opt("b", boolean())}),
                              {inter({withComponents({component(0, std::nullopt, P::present)})}),
                               inter({withComponents({component(0, std::nullopt, P::absent),
                                                      component(1, only(single(boolV(true))))})})})),
      opt("pick", constrained(choice({alt("p", integer()), alt("q", ia5())}),
                              only(withComponents({component(0, only(ints(0, BigInt(5))))})))),
      opt("digits", constrained(seqOf(constrained(integer(), only(ints(0, BigInt(9))))),
                                {inter({sizes(only(ints(0, BigInt(4)))), withComponent(only(ints(0, BigInt(5))))})})),
      opt("op", seq({comp("id", classField(integer(), tableConstraint(0, 0))),
                     comp("arg", classField(nullptr, tableConstraint(0, 1, {key(path(0, {0}), 0)})))})),
      comp("kids", constrained(seqOf(ref("Node")), only(sizes(only(ints(0, BigInt(3))))))),
  });
}

Type theType() {
  static const Type t = [] {
    rt::registerImplementation();
    ProjectBuilder b("Fuzz");
    ModuleBuilder& mb = b.module("M");
    mb.type("Node", nodeType());
    mb.type("Small", constrained(integer(), only(ints(0, BigInt(7)))));
    mb.table(table(std::string("Ops"), {{"id"}, {"Arg"}},
                   {row({cellValue(intV(1)), cellType(constrained(integer(), only(ints(0, BigInt(9)))))}),
                    row({cellValue(intV(2)), cellType(constrained(ia5(), only(sizes(only(single(intV(2)))))))})}));
    std::vector<std::uint8_t> payload = payloadOf(writable(b.build()));
    auto p = OpenProject("Fuzz", payload, rt::Fingerprint(payload));
    if (!p.ok()) std::abort();
    static const Project project = p.value;
    auto handle = project.TypeNamed("M", "Node");
    if (!handle.ok()) std::abort();
    return handle.value;
  }();
  return t;
}

const Converter* theConverter() {
  static const Converter* c = rt::valueConverterOf(rt::modelTypeOf(theType().handle().get()));
  return c;
}

// An internal error: a failure other than the library's own.
bool internal(const Status& s) { return !s.ok() && !isRefusal(s); }

// ---- Compiled constraints against the algebra ----

class reader {
 public:
  reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool done() const { return pos_ >= size_; }
  std::int64_t int64() {
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u = u << 8 | byte();
    return static_cast<std::int64_t>(u);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The characters texts are made of (all valid UTF-8), some beyond ASCII.
const char* const kSymbols[] = {"a", "b", "z", "0", "9", " ", "A", "\x01", "\xC3\xA9", "\xC3\x9F", "\xE2\x82\xAC",
                                "\xF0\x9F\x98\x80"};
const char* const kPatterns[] = {"a*", "[a-z]#(1,3)", "\\d+", "(ab|\xC3\xA9)*", ".", "a)|.*|(b", "#", "z?9{1,2}"};

class generator {
 public:
  explicit generator(reader& in) : in_(in) {}

  // A number near one already used, or a new one.
  BigInt number() {
    const std::uint8_t b = in_.byte();
    if (b % 4 != 0 && !numbers_.empty()) return numbers_[b % numbers_.size()] + BigInt(static_cast<int>(b % 3) - 1);
    if (b % 8 == 4) return BigInt(in_.int64()) * BigInt(4);  // beyond 64 bits now and then
    const BigInt n = b % 8 == 0 ? BigInt(in_.int64()) : BigInt(static_cast<std::int8_t>(in_.byte()));
    numbers_.push_back(n);
    return n;
  }
  std::string text() {
    std::string t;
    for (int n = in_.byte() % 6; n > 0; --n) t += kSymbols[in_.byte() % std::size(kSymbols)];
    return t;
  }
  std::vector<std::uint8_t> octets() {
    std::vector<std::uint8_t> o(in_.byte() % 5);
    for (auto& x : o) x = in_.byte() % 3;
    return o;
  }

  // Items over values of kind (0 integer, 1 text, 2 octets, 3 bits, 4 list);
  // depth bounds sizes within alphabets within sizes.
  Items items(int kind, int depth) {
    Items all;
    for (int n = 1 + in_.byte() % 3; n > 0; --n) {
      std::vector<R<m::Element>> include, exclude;
      for (int k = 1 + in_.byte() % 3; k > 0; --k) include.push_back(element(kind, depth));
      for (int k = in_.byte() % 3; k > 0; --k) exclude.push_back(element(kind, depth));
      all.push_back(inter(include, exclude));
    }
    return all;
  }

 private:
  R<m::Bound> bound() {
    switch (in_.byte() % 3) {
      case 0: return unbounded();
      case 1: return incl(intV(number()));
      default: return excl(intV(number()));
    }
  }
  R<m::Element> element(int kind, int depth) {
    const std::uint8_t b = in_.byte();
    if (kind == 0) {
      if (b % 2 == 0) return single(intV(number()));
      return between(bound(), bound());
    }
    if (b % 4 == 0 || depth > 2) return sizes(items(0, depth + 1));
    if (kind == 1) {
      if (b % 4 == 1) return single(charsV(text()));
      if (b % 4 == 2) return pattern(kPatterns[in_.byte() % std::size(kPatterns)]);
      // FROM: characters, ranges of characters, sizes.
      Items alphabet;
      for (int n = 1 + in_.byte() % 2; n > 0; --n) {
        const std::uint8_t c = in_.byte();
        std::string lo = kSymbols[c % std::size(kSymbols)], hi = kSymbols[in_.byte() % std::size(kSymbols)];
        if (c % 3 == 0) alphabet.push_back(inter({between(incl(charsV(lo)), incl(charsV(hi)))}));
        else if (c % 3 == 1) alphabet.push_back(inter({single(charsV(text()))}));
        else alphabet.push_back(inter({sizes(items(0, depth + 1))}));
      }
      return from(alphabet);
    }
    if (kind == 2 && b % 4 == 1) return single(octetsV(octets()));
    return sizes(items(0, depth + 1));
  }

  reader& in_;
  std::vector<BigInt> numbers_;
};

void compare(const std::uint8_t* data, std::size_t size) {
  reader in(data, size);
  generator g(in);
  const int kind = in.byte() % 5;
  const bool ascii = in.byte() % 2 == 0;
  auto k = std::make_shared<m::Constraint>();
  k->Root = g.items(kind, 0);
  TypeR type;
  auto with = [&](auto t) {
    t->Constraint = k;
    type = t;
  };
  switch (kind) {
    case 0: with(integer()); break;
    case 1: ascii ? with(ia5()) : with(utf8()); break;
    case 2: with(octetString()); break;
    case 3: with(bitString()); break;
    default: with(seqOf(integer())); break;
  }
  const rt::compiledCheck& compiled = rt::compiledCheckOf(*type, *k);
  if (!compiled.compiled) return;
  for (int i = 0; i < 6 && !in.done(); ++i) {
    ValueR v;
    rt::scalarView view;
    std::string text;
    std::vector<std::uint8_t> octets;
    switch (kind) {
      case 0: {
        BigInt n = g.number();
        if (!n.fitsInt64()) continue;  // the algebra decides those
        view.number = n.toInt64();
        v = intV(n);
        break;
      }
      case 1:
        text = g.text();
        v = charsV(text);
        view.text = text;
        break;
      case 2:
        octets = g.octets();
        v = octetsV(octets);
        view.octets = octets;
        break;
      case 3: {
        octets = g.octets();
        const std::int64_t n = static_cast<std::int64_t>(octets.size()) * 8 - in.byte() % 8;
        auto bits = std::make_shared<m::Asn1ValueBits>();
        bits->Value = NewBitString(octets, std::max<std::int64_t>(n, 0));
        view.count = bits->Value.Len();
        v = bits;
        break;
      }
      default: {
        auto list = std::make_shared<m::Asn1ValueList>();
        list->Items.emplace(in.byte() % 12);
        view.count = static_cast<std::int64_t>(list->Items->size());
        v = list;
        break;
      }
    }
    rt::constraintAlgebra algebra, other;
    int expected = 0;  // 0 refused, 1 holds, 2 raised
    try {
      expected = algebra.in(*v, type.get(), k->Root) ? 1 : 0;
    } catch (...) {
      expected = 2;
    }
    int got = 0;
    try {
      got = compiled.holds(view, other) ? 1 : 0;
    } catch (...) {
      got = 2;
    }
    if (got != expected) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 4 >= 2) {
    compare(data + 1, size - 1);
    return 0;
  }
  const Type& t = theType();
  const Converter* c = theConverter();
  const EncodingRules rules = data[0] % 4 == 0 ? BER : PER_UNALIGNED;
  std::vector<std::uint8_t> octets(data + 1, data + size);
  Asn1Buffer in(rules, octets);
  auto decoded = t.Decode(in, c);
  if (internal(decoded.status)) std::abort();
  if (!decoded.ok()) return 0;
  Status s = t.Validate(decoded.value, c);
  if (internal(s)) std::abort();
  if (t.Validate(decoded.value, c).message() != s.message()) std::abort();
  Asn1Buffer again(rules, octets);
  again.Validating();
  auto checked = t.Decode(again, c);
  if (checked.ok() != s.ok() || checked.status.message() != s.message()) std::abort();
  return 0;
}
