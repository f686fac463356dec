// The enumerations of the model. Each is held as a 64-bit integer, so a
// number without a name is representable; its names stand in a table named
// after it, in value order. String(e) gives the name, or for a number without
// one the enumeration's name and the number in parentheses ("TagClass(7)").
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zarvo::model {

enum class TagClass : std::int64_t { universal = 0, application = 1, context = 2, private_ = 3 };
enum class KnownMultiplierStringTypeKind : std::int64_t {
  numericString = 0,
  printableString = 1,
  visibleString = 2,
  ia5String = 3,
  bmpString = 4,
  universalString = 5,
};
enum class VariableWidthStringTypeKind : std::int64_t {
  objectDescriptor = 0,
  utf8String = 1,
  teletexString = 2,
  videotexString = 3,
  graphicString = 4,
  generalString = 5,
};
enum class TimeTypeKind : std::int64_t { date = 0, timeOfDay = 1, dateTime = 2, duration = 3, time = 4 };
enum class RealTypeFormat : std::int64_t { general = 0, binary32 = 1, binary64 = 2 };
enum class RealValueSpecialItem : std::int64_t { plusInfinity = 0, minusInfinity = 1, notANumber = 2, minusZero = 3 };
enum class PiOrCommentPosition : std::int64_t { beforeTag = 0, beforeValue = 1, afterValue = 2, afterTag = 3 };
enum class ComponentConstraintPresence : std::int64_t { present = 0, absent = 1 };
enum class XerInstructionWhitespaceItem : std::int64_t { replace = 0, collapse = 1 };

// TagClass::private_ is respelled: private is a keyword.

inline constexpr std::array<std::string_view, 4> tagClassNames{"universal", "application", "context", "private"};
inline constexpr std::array<std::string_view, 6> knownMultiplierStringTypeKindNames{
    "numericString", "printableString", "visibleString", "ia5String", "bmpString", "universalString"};
inline constexpr std::array<std::string_view, 6> variableWidthStringTypeKindNames{
    "objectDescriptor", "utf8String", "teletexString", "videotexString", "graphicString", "generalString"};
inline constexpr std::array<std::string_view, 5> timeTypeKindNames{"date", "timeOfDay", "dateTime", "duration",
                                                                   "time"};
inline constexpr std::array<std::string_view, 3> realTypeFormatNames{"general", "binary32", "binary64"};
inline constexpr std::array<std::string_view, 4> realValueSpecialItemNames{"plusInfinity", "minusInfinity",
                                                                           "notANumber", "minusZero"};
inline constexpr std::array<std::string_view, 4> piOrCommentPositionNames{"beforeTag", "beforeValue",
                                                                          "afterValue", "afterTag"};
inline constexpr std::array<std::string_view, 2> componentConstraintPresenceNames{"present", "absent"};
inline constexpr std::array<std::string_view, 2> xerInstructionWhitespaceItemNames{"replace", "collapse"};

// The name of n in names, else enumName + "(" + n + ")".
std::string enumString(std::string_view enumName, std::span<const std::string_view> names, std::int64_t n);

std::string String(TagClass v);
std::string String(KnownMultiplierStringTypeKind v);
std::string String(VariableWidthStringTypeKind v);
std::string String(TimeTypeKind v);
std::string String(RealTypeFormat v);
std::string String(RealValueSpecialItem v);
std::string String(PiOrCommentPosition v);
std::string String(ComponentConstraintPresence v);
std::string String(XerInstructionWhitespaceItem v);

}  // namespace zarvo::model
