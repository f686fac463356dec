// Names of the model's enumerations.
#include "internal/model/enums.h"

namespace zarvo::model {

// Looks n up as an index into names. A number outside the table gives the enumeration's name with
// the number, such as "TagClass(-1)".
std::string enumString(std::string_view enumName, std::span<const std::string_view> names, std::int64_t n) {
  // The unsigned cast turns a negative n into a huge number, so one comparison rejects both ends.
  if (static_cast<std::uint64_t>(n) < names.size()) return std::string(names[static_cast<std::size_t>(n)]);
  std::string s(enumName);
  s += '(';
  s += std::to_string(n);
  s += ')';
  return s;
}

// #E supplies the name for the fallback text. Each table must list its names in the order of the
// enumerators' numbers.
#define ZARVO_ENUM_STRING_(E, table) \
  std::string String(E v) { return enumString(#E, table, static_cast<std::int64_t>(v)); }
ZARVO_ENUM_STRING_(TagClass, tagClassNames)
ZARVO_ENUM_STRING_(KnownMultiplierStringTypeKind, knownMultiplierStringTypeKindNames)
ZARVO_ENUM_STRING_(VariableWidthStringTypeKind, variableWidthStringTypeKindNames)
ZARVO_ENUM_STRING_(TimeTypeKind, timeTypeKindNames)
ZARVO_ENUM_STRING_(RealTypeFormat, realTypeFormatNames)
ZARVO_ENUM_STRING_(RealValueSpecialItem, realValueSpecialItemNames)
ZARVO_ENUM_STRING_(PiOrCommentPosition, piOrCommentPositionNames)
ZARVO_ENUM_STRING_(ComponentConstraintPresence, componentConstraintPresenceNames)
ZARVO_ENUM_STRING_(XerInstructionWhitespaceItem, xerInstructionWhitespaceItemNames)
#undef ZARVO_ENUM_STRING_

}  // namespace zarvo::model
