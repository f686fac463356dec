// Values of the TIME family (TIME, DATE, TIME-OF-DAY, DATE-TIME, DURATION):
// the parsed value of an ISO 8601 extended-format text, its reader parseTime
// and its canonical writer String; then the 53 rows of the property settings,
// the rows a type's settings call for, the empty value of a row (shapedTime),
// a value's properties and the settings test the validator uses.
//
// The reader checks the form of a text, never the ranges of its numbers
// (a month 13 or an hour 25 reads as it stands). Everything here is pure
// computation on values owned by the caller; the two regular expressions of
// the settings are compiled once and shared read-only.
// Tests: tests/timevalue_test.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/model/model.h"
#include "public/bigint.h"

namespace zarvo::rt {

// ---- Name tables, indexed by the numbers of the records below ----

inline constexpr std::array<std::string_view, 5> timeBasicNames = {"Date", "Time", "Date-Time", "Interval",
                                                                  "Rec-Interval"};
inline constexpr std::array<std::string_view, 7> timeDateNames = {"C", "Y", "YM", "YMD", "YD", "YW", "YWD"};
inline constexpr std::array<std::string_view, 3> timeFormNames = {"H", "HM", "HMS"};
inline constexpr std::array<std::string_view, 3> timeZoneNames = {"L", "Z", "LD"};
inline constexpr std::array<std::string_view, 4> timeIntervalNames = {"SE", "D", "SD", "DE"};
inline constexpr std::array<std::string_view, 3> timeSePointNames = {"Date", "Time", "Date-Time"};

enum timeBasic : int { basicDate = 0, basicTime = 1, basicDateTime = 2, basicInterval = 3, basicRecInterval = 4 };
enum timeInterval : int { noInterval = -1, intervalSE = 0, intervalD = 1, intervalSD = 2, intervalDE = 3 };
enum timeDateForm : int { noDate = -1, dateC = 0, dateY, dateYM, dateYMD, dateYD, dateYW, dateYWD };
enum timeForm : int { noTime = -1, formH = 0, formHM = 1, formHMS = 2 };
enum timeZone : int { zoneL = 0, zoneZ = 1, zoneLD = 2 };

// The most fraction digits a decoded value or a type's settings may call for:
// the digit count pads the fraction with zeros, so a count from the input
// would otherwise size the text without bound.
inline constexpr std::int64_t kMaxFractionDigits = 1000;

// A date, a time of day, or both.
struct timePoint {
  int date = noDate;    // index into timeDateNames, or noDate
  BigInt year;          // the century for form C; negative before year 0
  std::int64_t month = 0;
  std::int64_t week = 0;
  std::int64_t day = 0;  // of the month (YMD), of the year (YD) or of the week (YWD)
  int time = noTime;     // index into timeFormNames, or noTime
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
  std::int64_t digits = 0;  // fraction digits of the last time field; 0 for none
  BigInt fraction;          // the fraction digits as a whole number
  int zone = zoneL;         // index into timeZoneNames
  std::int64_t diff = 0;    // minutes, negative west of UTC (zone LD)

  bool hasDate() const noexcept { return date != noDate; }
  bool hasTime() const noexcept { return time != noTime; }
  // A year outside 0..9999 (a century outside 0..99): written with a sign.
  bool anyYear() const noexcept;
  int dateRow() const noexcept;  // 1 to 14; only meaningful with a date
  int timeRow() const noexcept;  // 15 to 32; only meaningful with a time of day
  int sePoint() const noexcept;  // index into timeSePointNames
  void setDateRow(int row) noexcept;
  void setTimeRow(int row) noexcept;
};

// Years, months, weeks, days, hours, minutes, seconds; only the last present
// component may carry a fraction.
struct timeDuration {
  std::array<std::optional<BigInt>, 7> parts;
  std::int64_t digits = 0;
  BigInt fraction;

  int last() const noexcept;  // index of the last present component, -1 for none
  // Removes every zero component ahead of the last present one.
  void canonical() noexcept;
};

inline constexpr std::string_view timeDesignators = "YMWDHMS";

struct timeValue {
  int basic = basicDate;  // index into timeBasicNames
  std::optional<timePoint> point;  // kinds Date, Time, Date-Time
  int interval = noInterval;       // index into timeIntervalNames, or noInterval
  std::optional<timePoint> start;  // SE, SD
  std::optional<timePoint> end;    // SE, DE
  std::optional<timeDuration> duration;  // D, SD, DE
  std::optional<BigInt> recurrence;      // Rec-Interval; none means unlimited

  const timePoint* anyPoint() const noexcept;
  int mainRow() const noexcept;
  int intervalRow() const noexcept;
  int dateRow() const noexcept;
  int timeRow() const noexcept;
  std::int64_t timeDigits() const noexcept;
};

// Reads the whole text, or raises the Error "not a time value: \"<text>\""
// ("start and end points of different forms: ..." for a mismatched SE interval).
timeValue parseTime(std::string_view text);

// The canonical text; raises an Error for a fraction with more digits than
// its count and for a duration with no component.
std::string String(const timeValue& v);

// The checks of an SE interval's points that parseTime makes (a time
// difference written on the start only applies to both), for decoded values:
// raises "start and end points of different forms: \"<text>\"".
void checkSePoints(timeValue& v, std::string_view text);

// The number's decimal text, or the text, with "0" in front up to width.
void pad(std::string& out, std::int64_t number, std::size_t width);
void padTo(std::string& out, std::string_view text, std::size_t width);

// ---- Rows and property settings ----

// Property name to setting text.
using timeSettingsMap = std::map<std::string, std::string, std::less<>>;

timeSettingsMap properties(const timeValue& v);

// A value shaped for the rows, every number still 0, for a decoder to fill.
timeValue shapedTime(int main, int dateRow, int timeRow, std::int64_t digits);

// Whether the text is a time value with every one of the settings.
bool timeHasSettings(std::string_view text, const model::RefList<model::PropertySetting>& settings);

// The effective settings of a type: the defaults of its kind, then its own.
timeSettingsMap timeSettings(const model::TimeType& t);

// The rows the settings call for; 0 when they fix none.
int settingsDateRow(const timeSettingsMap& s, bool yearRequired);
std::pair<int, std::int64_t> settingsTimeRow(const timeSettingsMap& s);  // row, digits
int settingsIntervalRow(const timeSettingsMap& s, int dateRow, int timeRow);

}  // namespace zarvo::rt
