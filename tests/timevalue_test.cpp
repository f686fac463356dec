// Time values: reading ISO 8601 extended-format texts, the canonical writer,
// rows, properties and the settings of types.
#include "internal/rt/timevalue.h"

#include <gtest/gtest.h>

#include "internal/base/failures.h"
#include "tests/support/builder.h"

namespace zarvo::rt {
namespace {

using zarvo::testing::time;

// Reads a text and writes it back. An Error from either step is not caught here, so a text that
// should be readable but is refused makes the calling test fail with that exception.
std::string canonicalOf(std::string_view text) { return String(parseTime(text)); }

// Gives the message of the Error that reading or writing the text raised. Both steps run inside
// the try, so a value that parses but cannot be written would show up here too.
std::string failureOf(std::string_view text) {
  try {
    String(parseTime(text));
  } catch (const Error& e) {
    // Another exception type is not turned into a message and would reach the test framework.
    return e.text();
  }
  // Reached when the text was accepted. No expected message has this wording, so a text wrongly
  // taken as a time value shows as a mismatch instead of passing unnoticed.
  return "(no failure)";
}

// Pins down what the reader accepts and how the writer normalises it. Ranges of the calendar and
// the clock are not checked: 30 February, month 13 and 25:61:61 come back unchanged.
TEST(TimeValue, CanonicalTexts) {
  struct Case {
    const char* in;
    const char* out;
  };
  // What changes on writing: a decimal comma becomes a point, a zone offset loses minutes of 00
  // (+05:00 gives +05) and -00 becomes +00, leading zeros of a recurrence count go (R007 gives
  // R7), and zero date parts of a duration are dropped unless nothing else is left (P0Y0M0D gives
  // P0D). The end of an interval loses its offset when it equals the start's: +01 after +01 is
  // left out, +02 after +01 stays. Trailing zeros of a fraction are kept, so PT1.50S stays as it
  // is.
  const Case cases[] = {
      {"2024-02-30", "2024-02-30"},
      {"2024-13-01", "2024-13-01"},
      {"12C", "12C"},
      {"-12C", "-12C"},
      {"+123C", "+123C"},
      {"2024-123", "2024-123"},
      {"2024-W05-3", "2024-W05-3"},
      {"2024-W05", "2024-W05"},
      {"2024", "2024"},
      {"2024-02", "2024-02"},
      {"-0044-03-15", "-0044-03-15"},
      {"+12345-01-15", "+12345-01-15"},
      {"12", "12"},
      {"12:30,5Z", "12:30.5Z"},
      {"10.5", "10.5"},
      {"10:00+05:30", "10:00+05:30"},
      {"10:00-00", "10:00+00"},
      {"10:00+05:00", "10:00+05"},
      {"10:00-05:30", "10:00-05:30"},
      {"25:61:61", "25:61:61"},
      {"2024-01-01T10:00+01/2024-01-02T11:00", "2024-01-01T10:00+01/2024-01-02T11:00"},
      {"2024-01-01T10:00+01/2024-01-02T11:00+01", "2024-01-01T10:00+01/2024-01-02T11:00"},
      {"2024-01-01T10:00+01/2024-01-02T11:00+02", "2024-01-01T10:00+01/2024-01-02T11:00+02"},
      {"P1Y2M", "P1Y2M"},
      {"PT1.5S", "PT1.5S"},
      {"PT1,5S", "PT1.5S"},
      {"P1W", "P1W"},
      {"P0Y0M1D", "P1D"},
      {"P1DT0H", "P1DT0H"},
      {"P0Y0M0D", "P0D"},
      {"PT0H0M1S", "PT1S"},
      {"P1YT1S", "P1YT1S"},
      {"R/P1D", "R/P1D"},
      {"R3/2024-01-01/P1D", "R3/2024-01-01/P1D"},
      {"R007/P1D", "R7/P1D"},
      {"R12/PT1H", "R12/PT1H"},
      {"P1D/2024-01-01", "P1D/2024-01-01"},
      {"2024-01-01T10", "2024-01-01T10"},
      {"10:00:00.000", "10:00:00.000"},
      {"PT1.50S", "PT1.50S"},
      {"+123456789012345678901234567890-01-01", "+123456789012345678901234567890-01-01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canonicalOf(c.in), c.out) << c.in;
    // The canonical text must be a fixed point: reading it and writing it again may not change it
    // further.
    EXPECT_EQ(canonicalOf(c.out), c.out) << "second pass of " << c.out;
  }
}

TEST(TimeValue, NotTimeValues) {
  // Near misses of the accepted forms. Digit counts are exact: 2024-1-01, 10:5 and 12345 fail, a
  // sign goes with a longer year or century (+2024 and +12C fail while +123C is read), weeks do
  // not mix with other duration parts, parts keep their order (P1D1Y fails), a fraction may stand
  // in the last part alone, and spaces and lower-case letters are refused.
  const char* texts[] = {
      "2024-1-01", "+12C", "123C", "+2024", "-0000", "12345", "+012345", "P1W1D", "P1D1Y",
      "P1.5YT1H", "PT", "P", "P1D2", "R3P1D", "10:00 ", " 10:00", "p1y", "P1Dt1H", "T10:00",
      "2024-01-01T", "10:00+0500", "", "R", "2024-01-01/", "/2024-01-01", "P1DT", "1C", "+1C",
      "-00C", "PT1H1D", "2024-W5", "10:5", "10:00Z/", "2024-01-01T10:00:00.Z",
  };
  for (const char* t : texts) EXPECT_EQ(failureOf(t), "not a time value: \"" + std::string(t) + "\"") << t;
  // Here each point is well formed by itself, so the failure has its own message. The forms must
  // agree in the presence of a time, the zone, the number of fraction digits (.5 against .50) and
  // the length of the year.
  EXPECT_EQ(failureOf("2024-01-01/2024-01-02T10:00"),
            "start and end points of different forms: \"2024-01-01/2024-01-02T10:00\"");
  EXPECT_EQ(failureOf("10:00Z/11:00"), "start and end points of different forms: \"10:00Z/11:00\"");
  EXPECT_EQ(failureOf("10:00.5/11:00.50"), "start and end points of different forms: \"10:00.5/11:00.50\"");
  EXPECT_EQ(failureOf("2024-01-01/+12345-01-02"),
            "start and end points of different forms: \"2024-01-01/+12345-01-02\"");
}

TEST(TimeValue, ReadFields) {
  timeValue v = parseTime("10:00+05:30");
  ASSERT_TRUE(v.point);
  EXPECT_EQ(v.basic, basicTime);
  // The offset is held in minutes: 5 * 60 + 30 = 330.
  EXPECT_EQ(v.point->diff, 330);
  EXPECT_EQ(v.point->zone, zoneLD);
  v = parseTime("12:30,5Z");
  EXPECT_EQ(v.point->time, formHM);
  // The fraction is an integer plus a count of digits: ",5" gives 5 with 1 digit. The count is
  // what tells .5 from .05.
  EXPECT_EQ(v.point->digits, 1);
  EXPECT_EQ(v.point->fraction, BigInt(5));
  v = parseTime("-12C");
  EXPECT_EQ(v.point->date, dateC);
  // For a century the year field holds the century number with its sign, not the first year of it.
  EXPECT_EQ(v.point->year, BigInt(-12));
  v = parseTime("R/P1D");
  EXPECT_EQ(v.basic, basicRecInterval);
  // An R without a number leaves the recurrence empty, which is how an unlimited repetition
  // differs from a counted one.
  EXPECT_FALSE(v.recurrence);
  EXPECT_EQ(v.interval, intervalD);
  v = parseTime("P1Y");
  EXPECT_EQ(v.basic, basicInterval);
  EXPECT_EQ(v.interval, intervalD);
  EXPECT_EQ(parseTime("2024-01-01T10").point->time, formH);
}

// A value built by hand can hold combinations that the reader does not produce; the writer has to
// refuse them and not write a wrong text.
TEST(TimeValue, WriterFailures) {
  // Row 24 is an hour with a fraction, here declared with 2 digits. The value 123 needs three, so
  // it cannot be written in the declared width.
  timeValue v = shapedTime(24, 0, 24, 2);
  v.point->fraction = BigInt(123);
  try {
    String(v);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "fraction 123 of more than 2 digits");
  }
  // Row 37 is a lone duration. The shape sets none of its parts, and "P" by itself is no time
  // value.
  v = shapedTime(37, 0, 0, 0);
  try {
    String(v);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "a duration with no part");
  }
}

// The main row describes the whole value, the other two describe the date and the time of its
// point, with 0 for a part that is not there. For a plain date or time the main row is the same
// number as the part's row.
TEST(TimeRows, RowsOfValues) {
  struct Case {
    const char* text;
    int main, date, time;
  };
  // Time rows go up by 3 for each form and, within a form, by 1 for Z and by 2 for an offset:
  // 10:00 is 18, 10:00Z is 19, 10:00+01 is 20. From row 33 on the main row tells how points and
  // durations are combined, and a recurring interval lies 10 above the plain one: a duration is
  // 37, with R it is 47; a start and end date are 34, with R2 they are 44.
  const Case cases[] = {
      {"2024-01-15", 7, 7, 0},
      {"+12345-01-15", 8, 8, 0},
      {"-0044-03-15", 8, 8, 0},
      {"12C", 1, 1, 0},
      {"-12C", 2, 2, 0},
      {"2024", 3, 3, 0},
      {"2024-123", 9, 9, 0},
      {"2024-W05", 11, 11, 0},
      {"2024-W05-3", 13, 13, 0},
      {"10", 15, 0, 15},
      {"10Z", 16, 0, 16},
      {"10:00", 18, 0, 18},
      {"10:00Z", 19, 0, 19},
      {"10:00+01", 20, 0, 20},
      {"10:00:00", 21, 0, 21},
      {"10.5", 24, 0, 24},
      {"10:00:00.5+01", 32, 0, 32},
      {"2024-01-01T10:00", 33, 7, 18},
      {"2024-01-01/2024-01-02", 34, 7, 0},
      {"10:00/11:00", 35, 0, 18},
      {"2024-01-01T10:00/2024-01-01T12:00", 36, 7, 18},
      {"P1D", 37, 0, 0},
      {"2024-01-01/P1D", 38, 7, 0},
      {"10:00Z/PT1H", 39, 0, 19},
      {"P1D/2024-01-01T10:00", 43, 7, 18},
      {"R/PT1H", 47, 0, 0},
      {"R2/2024-01-01/2024-01-02", 44, 7, 0},
      {"R/P1D/2024-01-01T10:00", 53, 7, 18},
  };
  for (const Case& c : cases) {
    timeValue v = parseTime(c.text);
    EXPECT_EQ(v.mainRow(), c.main) << c.text;
    EXPECT_EQ(v.dateRow(), c.date) << c.text;
    EXPECT_EQ(v.timeRow(), c.time) << c.text;
  }
}

// Joins the properties as name=value with single spaces, in the order in which they are given. The
// expected texts are sorted by name, so the comparison also depends on that order.
std::string propertiesText(std::string_view text) {
  std::string out;
  for (const auto& [k, v] : properties(parseTime(text))) out += (out.empty() ? "" : " ") + k + "=" + v;
  return out;
}

// The edges between property values: year 1582 is Basic and 1581 Proleptic, centuries 15 and 14
// likewise. A year before zero is Negative while it has four digits, but a five-digit one is L5
// with either sign, as is the three-digit century +123C.
TEST(TimeRows, Properties) {
  struct Case {
    const char* text;
    const char* props;  // sorted by property name
  };
  // Recurrence gives the number of digits of the count, not the count: R12 has two digits and so
  // gives R2. Midnight appears for times that are exactly 00 or 24 in all parts, and 00:00:01 has
  // none. In an interval from 00:00 to 24:00 the start decides.
  const Case cases[] = {
      {"2024-01-01T10:00/2024-01-01T12:00",
       "Basic=Interval Date=YMD Interval-type=SE Local-or-UTC=L SE-point=Date-Time Time=HM Year=Basic"},
      {"R/PT1H", "Basic=Rec-Interval Interval-type=D Recurrence=Unlimited"},
      {"R12/PT1H", "Basic=Rec-Interval Interval-type=D Recurrence=R2"},
      {"1582-01-01", "Basic=Date Date=YMD Year=Basic"},
      {"1581-12-31", "Basic=Date Date=YMD Year=Proleptic"},
      {"-0044-03-15", "Basic=Date Date=YMD Year=Negative"},
      {"+12345-01-01", "Basic=Date Date=YMD Year=L5"},
      {"-12345-01-01", "Basic=Date Date=YMD Year=L5"},
      {"+123C", "Basic=Date Date=C Year=L5"},
      {"15C", "Basic=Date Date=C Year=Basic"},
      {"14C", "Basic=Date Date=C Year=Proleptic"},
      {"00:00:00", "Basic=Time Local-or-UTC=L Midnight=Start Time=HMS"},
      {"24:00", "Basic=Time Local-or-UTC=L Midnight=End Time=HM"},
      {"24:00:00.000", "Basic=Time Local-or-UTC=L Midnight=End Time=HMSF3"},
      {"00:00:01", "Basic=Time Local-or-UTC=L Time=HMS"},
      {"10:00:00.5+01", "Basic=Time Local-or-UTC=LD Time=HMSF1"},
      {"2024-01-01T00:00/2024-01-01T24:00",
       "Basic=Interval Date=YMD Interval-type=SE Local-or-UTC=L Midnight=Start SE-point=Date-Time Time=HM "
       "Year=Basic"},
      // A start at another whole hour does not decide: the end does.
      {"2024-01-01T10:00/2024-01-01T24:00",
       "Basic=Interval Date=YMD Interval-type=SE Local-or-UTC=L Midnight=End SE-point=Date-Time Time=HM "
       "Year=Basic"},
      {"P1D/2024-01-02", "Basic=Interval Date=YMD Interval-type=DE SE-point=Date Year=Basic"},
  };
  for (const Case& c : cases) EXPECT_EQ(propertiesText(c.text), c.props) << c.text;
}

// Uses the builder for a time type just to get a settings list in the model's form. The type is a
// temporary, so the list is returned by value.
model::RefList<model::PropertySetting> settingsList(std::vector<std::pair<std::string, std::string>> s) {
  return time(model::TimeTypeKind::time, std::move(s))->Settings;
}

// A text that is no time value fails even against an empty list. For a readable text, an empty
// list and an absent one both ask for nothing. Otherwise each listed property must be there with
// that value: a date has no Time property, so asking for HMS refuses it.
TEST(TimeRows, HasSettings) {
  EXPECT_FALSE(timeHasSettings("2024-1-01", settingsList({})));
  EXPECT_TRUE(timeHasSettings("2024-01-01", settingsList({})));
  EXPECT_TRUE(timeHasSettings("P1D", std::nullopt));
  EXPECT_TRUE(timeHasSettings("2024-01-01", settingsList({{"Basic", "Date"}, {"Date", "YMD"}})));
  EXPECT_FALSE(timeHasSettings("2024-01", settingsList({{"Basic", "Date"}, {"Date", "YMD"}})));
  EXPECT_FALSE(timeHasSettings("2024-01-01", settingsList({{"Time", "HMS"}})));
  EXPECT_TRUE(timeHasSettings("00:00", settingsList({{"Midnight", "Start"}})));
}

// timeSettings joins what the kind of the type implies with the settings written on it. The row
// functions then turn that map into the row numbers used for values.
TEST(TimeRows, SettingsOfTypes) {
  using K = model::TimeTypeKind;
  auto t = time(K::date, {{"Year", "L5"}});
  timeSettingsMap s = timeSettings(*t);
  EXPECT_EQ(s, (timeSettingsMap{{"Basic", "Date"}, {"Date", "YMD"}, {"Year", "L5"}}));
  // Year=L5 selects the date row of the longer years, 8, where the plain date type below gets 7.
  EXPECT_EQ(settingsDateRow(s, true), 8);
  EXPECT_EQ(settingsDateRow(timeSettings(*time(K::date)), true), 7);
  // The second argument matters when a general time type names a Date form but no Year: with true
  // there is no row (0), with false the form alone is enough and gives 7.
  EXPECT_EQ(settingsDateRow(timeSettings(*time(K::time, {{"Date", "YMD"}})), true), 0);
  EXPECT_EQ(settingsDateRow(timeSettings(*time(K::time, {{"Date", "YMD"}})), false), 7);
  EXPECT_EQ(settingsDateRow(timeSettings(*time(K::date, {{"Year", "Negative"}})), true), 8);
  // The written Date=C replaces the YMD that the date kind implies, which gives the century row 1.
  EXPECT_EQ(settingsDateRow(timeSettings(*time(K::date, {{"Year", "Proleptic"}, {"Date", "C"}})), true), 1);
  // A length with a leading zero is no known setting, so it gives 0 as the unknown Date value X
  // does.
  EXPECT_EQ(settingsDateRow(timeSettings(*time(K::date, {{"Year", "L05"}})), true), 0);
  EXPECT_EQ(settingsDateRow(timeSettings(*time(K::date, {{"Date", "X"}})), true), 0);
  EXPECT_TRUE(timeSettings(*time(K::time)).empty());
  EXPECT_EQ(timeSettings(*time(K::duration)), (timeSettingsMap{{"Basic", "Interval"}, {"Interval-type", "D"}}));

  struct TimeCase {
    const char* time;
    const char* zone;
    int row;
    std::int64_t digits;
  };
  // The result is the row and the number of fraction digits. The number after F must be there and
  // lie in 1 to 1000: HMSF0, HF without a number and HMSF1001 give row 0. The twenty-digit number
  // checks that a count beyond 64 bits is refused too and does not wrap to a small one. An unknown
  // zone X also gives 0.
  const TimeCase times[] = {
      {"HMS", "L", 21, 0},  {"H", "Z", 16, 0},      {"HM", "LD", 20, 0},  {"HMSF0", "L", 0, 0},
      {"HF", "L", 0, 0},    {"HMSF12", "L", 30, 12}, {"HF1", "Z", 25, 1},   {"HMSF3", "X", 0, 0},
      {"HMSF1000", "L", 30, 1000}, {"HMSF1001", "L", 0, 0}, {"HMSF99999999999999999999", "L", 0, 0},
  };
  for (const TimeCase& c : times) {
    auto r = settingsTimeRow(timeSettings(*time(K::time, {{"Time", c.time}, {"Local-or-UTC", c.zone}})));
    EXPECT_EQ(r.first, c.row) << c.time;
    EXPECT_EQ(r.second, c.digits) << c.time;
  }

  struct IntervalCase {
    std::vector<std::pair<std::string, std::string>> settings;
    int date, time, row;
  };
  // The point setting has to agree with the rows passed in: SE with SE-point Date and date row 7
  // gives 34, but with no date row and time row 18 it gives 0. An unknown interval type gives 0,
  // and so does date row 5 joined to a time.
  const IntervalCase intervals[] = {
      {{{"Interval-type", "D"}}, 0, 0, 37},
      {{{"Interval-type", "SE"}, {"SE-point", "Date"}}, 7, 0, 34},
      {{{"Interval-type", "SE"}, {"SE-point", "Date"}}, 0, 18, 0},
      {{{"Interval-type", "SD"}, {"SE-point", "Time"}}, 0, 18, 39},
      {{{"Interval-type", "DE"}, {"SE-point", "Date-Time"}}, 7, 18, 43},
      {{{"Interval-type", "DE"}, {"SE-point", "Date-Time"}}, 5, 18, 0},
      {{{"Interval-type", "XX"}, {"SE-point", "Date"}}, 7, 0, 0},
  };
  for (const IntervalCase& c : intervals)
    EXPECT_EQ(settingsIntervalRow(timeSettings(*time(K::time, c.settings)), c.date, c.time), c.row);
}

// shapedTime goes the other way, from rows to an empty value of that shape. Its arguments are the
// main row, the date row, the time row and the number of fraction digits.
TEST(TimeRows, ShapedTime) {
  // For a plain date or time the main row alone fixes the form, so the date and time rows may stay
  // 0.
  timeValue v = shapedTime(7, 0, 0, 0);
  EXPECT_EQ(v.basic, basicDate);
  EXPECT_EQ(v.point->date, dateYMD);
  v = shapedTime(32, 0, 0, 3);
  EXPECT_EQ(v.point->time, formHMS);
  EXPECT_EQ(v.point->zone, zoneLD);
  EXPECT_EQ(v.point->digits, 3);
  // Row 53 is a recurring interval of a duration and an end. Date row 8 and time row 23 describe
  // the end point; 23 is hours, minutes and seconds with an offset, two above 21.
  v = shapedTime(53, 8, 23, 0);
  EXPECT_EQ(v.basic, basicRecInterval);
  EXPECT_EQ(v.interval, intervalDE);
  EXPECT_TRUE(v.end && v.duration && !v.start);
  EXPECT_EQ(v.end->date, dateYMD);
  EXPECT_EQ(v.end->zone, zoneLD);
  // With a start and an end, both points get the form of the one date row given, since an interval
  // needs points of the same form.
  v = shapedTime(34, 3, 0, 0);
  EXPECT_EQ(v.interval, intervalSE);
  EXPECT_EQ(v.start->date, dateY);
  EXPECT_EQ(v.end->date, dateY);
  EXPECT_FALSE(v.start->hasTime());
}

}  // namespace
}  // namespace zarvo::rt
