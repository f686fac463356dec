/*
 * Maps a model type to the text that names its kind, through one switch on the type's kind tag. A
 * kind with a single name gives a literal; the string and time families, where several ASN.1 types
 * share a tag, look the name up in a table by the type's own Kind number. Wrapping types are not
 * looked through, so a reference yields its own record name and not that of its target.
 */
#include "internal/rt/builtinnotation.h"

namespace zarvo::rt {

namespace {

// Names by kind number; a number outside the table gives its last entry.
template <std::size_t N>
std::string_view byKind(const std::string_view (&names)[N], std::int64_t kind) noexcept {
  // The bounds test keeps an unlisted number from indexing outside the table: in kTime (N = 5)
  // both 7 and -1 give "TIME".
  return kind >= 0 && static_cast<std::size_t>(kind) < N ? names[kind] : names[N - 1];
}

// The index is the numeric value of the type's Kind, so the order of names must follow that
// enumeration; 3 gives "IA5String".
constexpr std::string_view kKnownMultiplier[] = {"NumericString", "PrintableString", "VisibleString",
                                                 "IA5String",     "BMPString",       "UniversalString"};
constexpr std::string_view kVariableWidth[] = {"ObjectDescriptor", "UTF8String",    "TeletexString",
                                               "VideotexString",   "GraphicString", "GeneralString"};
constexpr std::string_view kTime[] = {"DATE", "TIME-OF-DAY", "DATE-TIME", "DURATION", "TIME"};

}  // namespace

std::string_view builtinNotation(const model::Asn1Type* t) noexcept {
  using model::NodeKind;
  if (t == nullptr) return "<nil>";
  switch (t->kind) {
    case NodeKind::BooleanType: return "BOOLEAN";
    case NodeKind::NullType: return "NULL";
    case NodeKind::IntegerType: return "INTEGER";
    case NodeKind::EnumeratedType: return "ENUMERATED";
    case NodeKind::RealType: return "REAL";
    case NodeKind::BitStringType: return "BIT STRING";
    case NodeKind::OctetStringType: return "OCTET STRING";
    case NodeKind::ObjectIdentifierType: return "OBJECT IDENTIFIER";
    case NodeKind::RelativeOidType: return "RELATIVE-OID";
    case NodeKind::IriType: return "OID-IRI";
    case NodeKind::RelativeIriType: return "RELATIVE-OID-IRI";
    case NodeKind::SequenceType: return "SEQUENCE";
    case NodeKind::SetType: return "SET";
    case NodeKind::ChoiceType: return "CHOICE";
    case NodeKind::SequenceOfType: return "SEQUENCE OF";
    case NodeKind::SetOfType: return "SET OF";
    case NodeKind::ClassFieldType: return "OPEN";
    case NodeKind::UtcTimeType: return "UTCTime";
    case NodeKind::GeneralizedTimeType: return "GeneralizedTime";
    case NodeKind::ExternalType: return "EXTERNAL";
    case NodeKind::EmbeddedPdvType: return "EMBEDDED PDV";
    case NodeKind::UnrestrictedCharacterStringType: return "CHARACTER STRING";
    case NodeKind::KnownMultiplierStringType:
      // The downcast is valid only because the tag matched by this case tells which record t is.
      return byKind(kKnownMultiplier,
                    static_cast<std::int64_t>(static_cast<const model::KnownMultiplierStringType&>(*t).Kind));
    case NodeKind::VariableWidthStringType:
      return byKind(kVariableWidth,
                    static_cast<std::int64_t>(static_cast<const model::VariableWidthStringType&>(*t).Kind));
    case NodeKind::TimeType:
      return byKind(kTime, static_cast<std::int64_t>(static_cast<const model::TimeType&>(*t).Kind));
    case NodeKind::ExplicitType: return "ExplicitType";
    case NodeKind::ImplicitType: return "ImplicitType";
    case NodeKind::InstructedType: return "InstructedType";
    case NodeKind::ReferencedType: return "ReferencedType";
// Entries for type kinds expand to nothing and those for other nodes to case labels, which share
// the break below. A type kind therefore needs its own case above.
#define ZARVO_TYPE_KIND(Op, R)
#define ZARVO_NODE(R) case NodeKind::R:
#include "internal/model/kinds.def"
      break;
  }
  return model::kindName(t->kind);
}

}  // namespace zarvo::rt
