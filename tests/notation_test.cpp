// The notation texts shared by value notation, type notation and the
// validator: the built-in names of the type kinds.
#include <gtest/gtest.h>

#include "internal/rt/builtinnotation.h"
#include "tests/support/builder.h"

namespace zarvo::testing {
namespace {

using KM = m::KnownMultiplierStringTypeKind;
using VW = m::VariableWidthStringTypeKind;
using TK = m::TimeTypeKind;

TEST(BuiltinNotation, EveryKind) {
  auto timeOf = [](std::int64_t k) {
    auto t = time(TK::date);
    t->Kind = static_cast<TK>(k);
    return t;
  };
  auto knownOf = [](std::int64_t k) {
    auto t = ia5();
    t->Kind = static_cast<KM>(k);
    return t;
  };
  auto variableOf = [](std::int64_t k) {
    auto t = utf8();
    t->Kind = static_cast<VW>(k);
    return t;
  };
  const std::vector<std::pair<TypeR, std::string_view>> cases = {
      {boolean(), "BOOLEAN"},
      {null(), "NULL"},
      {integer(), "INTEGER"},
      {enumerated({"a"}), "ENUMERATED"},
      {real(), "REAL"},
      {bitString(), "BIT STRING"},
      {octetString(), "OCTET STRING"},
      {oid(), "OBJECT IDENTIFIER"},
      {relativeOid(), "RELATIVE-OID"},
      {iri(), "OID-IRI"},
      {relativeIri(), "RELATIVE-OID-IRI"},
      {seq({}), "SEQUENCE"},
      {set({}), "SET"},
      {choice({alt("a", null())}), "CHOICE"},
      {seqOf(null()), "SEQUENCE OF"},
      {setOf(null()), "SET OF"},
      {classField(), "OPEN"},
      {classField(integer()), "OPEN"},
      {utcTime(), "UTCTime"},
      {generalizedTime(), "GeneralizedTime"},
      {external(), "EXTERNAL"},
      {embeddedPdv(), "EMBEDDED PDV"},
      {characterString(), "CHARACTER STRING"},
      {numeric(), "NumericString"},
      {printable(), "PrintableString"},
      {visible(), "VisibleString"},
      {ia5(), "IA5String"},
      {bmp(), "BMPString"},
      {universal(), "UniversalString"},
      {knownOf(6), "UniversalString"},
      {knownOf(-1), "UniversalString"},
      {variableString(VW::objectDescriptor), "ObjectDescriptor"},
      {utf8(), "UTF8String"},
      {variableString(VW::teletexString), "TeletexString"},
      {variableString(VW::videotexString), "VideotexString"},
      {variableString(VW::graphicString), "GraphicString"},
      {variableString(VW::generalString), "GeneralString"},
      {variableOf(99), "GeneralString"},
      {variableOf(-7), "GeneralString"},
      {time(TK::date), "DATE"},
      {time(TK::timeOfDay), "TIME-OF-DAY"},
      {time(TK::dateTime), "DATE-TIME"},
      {time(TK::duration), "DURATION"},
      {time(TK::time), "TIME"},
      {timeOf(5), "TIME"},
      {timeOf(-1), "TIME"},
      {explicitly(ctx(0), integer()), "ExplicitType"},
      {tagged(ctx(0), integer()), "ImplicitType"},
      {instructed(integer(), {}), "InstructedType"},
      {ref(0), "ReferencedType"},
  };
  for (const auto& [t, want] : cases) EXPECT_EQ(rt::builtinNotation(t.get()), want) << want;
  EXPECT_EQ(rt::builtinNotation(nullptr), "<nil>");
}

}  // namespace
}  // namespace zarvo::testing
