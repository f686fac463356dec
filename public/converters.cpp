// Family names and the "%T" names of converters.
#include "public/converters.h"

#include <typeinfo>

namespace zarvo {

// Supplies the names that messages print: a fixed text for each Family enumerator, and the
// demangled class name for a converter object.
std::string_view familyName(Family f) noexcept {
  switch (f) {
    case Family::Boolean: return "BooleanConverter";
    case Family::Enumerated: return "EnumeratedConverter";
    case Family::Real: return "RealConverter";
    case Family::BitString: return "BitStringConverter";
    case Family::OctetString: return "OctetStringConverter";
    case Family::Null: return "NullConverter";
    case Family::CharacterString: return "CharacterStringConverter";
    case Family::Time: return "TimeConverter";
    case Family::Oid: return "OidConverter";
    case Family::Composite: return "CompositeConverter";
    case Family::List: return "ListConverter";
    case Family::Choice: return "ChoiceConverter";
    case Family::OpenValue: return "OpenValueConverter";
    case Family::BigInteger: return "BigIntegerConverter";
    case Family::NativeInteger: return "NativeIntegerConverter";
  }
  // Reached only by a number outside the enumerators, such as one made by a cast.
  return "Converter";
}

// typeid of a polymorphic object gives its run-time class, so a derived converter gets its own
// name without overriding this.
std::string Converter::typeName() const { return demangle(typeid(*this)); }

std::string typeNameOf(const Converter* c) { return c ? c->typeName() : std::string("<nil>"); }

}  // namespace zarvo
