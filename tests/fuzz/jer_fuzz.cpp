// Reads arbitrary octets as JER text of a recursive model type with JER
// encoding instructions. A reading may fail only with an Asn1Exception that
// is not an internal error; a value that reads is written again (which may
// refuse it, but not with an internal error), and that text must be one JSON
// value in the strict grammar, in well-formed UTF-8, and read back to an
// equal value.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/rt/jer/jercodec.h"
#include "tests/fuzz/roundtrip.h"

namespace {

using namespace zarvo;
using namespace zarvo::testing;

template <class I>
TypeR with(TypeR t) {
  return instructed(std::move(t), {}, {std::make_shared<I>()});
}

// Node ::= SEQUENCE {
//   n     INTEGER OPTIONAL,
//   kids  SEQUENCE OF Node,
//   pick  CHOICE { none NULL, text IA5String, real REAL, bits BIT STRING { a(0), b(3) },
//                  fixed BIT STRING (SIZE (4)), octets [BASE64] OCTET STRING, hex OCTET STRING,
//                  node Node, kind ENUMERATED { x, y, ..., z(200) }, id OBJECT IDENTIFIER,
//                  rel RELATIVE-OID, bare [UNWRAPPED] CHOICE { p BOOLEAN, q INTEGER, t UTF8String },
//                  ..., u UTF8String, open <an open type>,
//                  pairs [OBJECT] SEQUENCE OF SEQUENCE { name UTF8String, value Node } } OPTIONAL,
//   set   [ARRAY] SET { b BOOLEAN, a INTEGER OPTIONAL, d DATE OPTIONAL, ...,
//                         m INTEGER, [[ h NULL, k BOOLEAN OPTIONAL ]], w IA5String OPTIONAL } OPTIONAL,
//   ...,
//   [[ g1 BOOLEAN OPTIONAL, g2 Node ]],
//   z NumericString OPTIONAL }
struct fuzzModel {
  std::shared_ptr<model::ReferencedType> self = ref(1, std::string("Node"));
  TypeR node;

  fuzzModel() {
    auto chooser = choiceExt(
        {alt("none", null()), alt("text", ia5()), alt("real", real()), alt("bits", bitString({{"a", 0}, {"b", 3}})),
         alt("fixed", bitString(size(4, 4))), alt("octets", with<model::JerInstructionBase64>(octetString())),
         alt("hex", octetString()), alt("node", self), alt("kind", enumerated({"x", "y"}, true, {{"z", 200}})),
         alt("id", oid()), alt("rel", relativeOid()),
         alt("bare", with<model::JerInstructionUnwrapped>(
                         choice({alt("p", boolean()), alt("q", integer()), alt("t", utf8())})))},
        {alt("u", utf8()), alt("open", classField()),
         alt("pairs", with<model::JerInstructionObject>(seqOf(seq({comp("name", utf8()), comp("value", self)}))))});
    node = seqExt({opt("n", integer()), comp("kids", seqOf(self)), opt("pick", chooser),
                   opt("set", with<model::JerInstructionArray>(
                                  setExt({comp("b", boolean()), opt("a", integer()), opt("d", time(model::TimeTypeKind::date))},
                                         {comp("m", integer()), group({comp("h", null()), opt("k", boolean())}),
                                          opt("w", ia5())})))},
                  {group({opt("g1", boolean()), comp("g2", self)}), opt("z", numeric())});
    self->ReferenceLinks.Resolved = node.get();
  }
};

const fuzzModel& theModel() {
  static const fuzzModel m;
  return m;
}

// Well-formed UTF-8: no stray continuation, overlong form, surrogate or
// code point beyond U+10FFFF.
bool wellFormed(const std::vector<std::uint8_t>& s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::uint8_t c = s[i];
    std::size_t n = 0;
    std::uint32_t cp = 0, least = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1Fu, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0Fu, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// Whether text is exactly one JSON value in the strict grammar (numbers in
// the strict form, no text around the value).
bool strictJson(const std::vector<std::uint8_t>& text) {
  rt::Buffer none;
  rt::jerCodec checker(none);
  const std::string_view v(reinterpret_cast<const char*>(text.data()), text.size());
  return checker.checkText(v) == rt::jerCodec::jsonText::oneValue;
}

// What JER writes: one strict JSON value in well-formed UTF-8.
bool jsonWritten(const std::vector<std::uint8_t>& text) { return strictJson(text) && wellFormed(text); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::roundTrip(*theModel().node, 10, std::span<const std::uint8_t>(data, size), &jsonWritten);
  return 0;
}
