// Rows and property settings of time values: the 53 rows computed from a
// value, the rows that a type's settings call for, the empty value of a row,
// a value's properties and the settings test of the validator.
#include <re2/re2.h>

#include "internal/base/failures.h"
#include "internal/rt/timevalue.h"

namespace zarvo::rt {

namespace {

// Compiled once, on first use, and shared read-only.
const RE2& largeYear() {
  static const RE2 re("^L[1-9][0-9]*$");
  return re;
}

const RE2& timeSetting() {
  static const RE2 re("^(H|HM|HMS)(?:F([1-9][0-9]*))?$");
  return re;
}

template <std::size_t N>
int indexIn(const std::array<std::string_view, N>& names, std::string_view s) noexcept {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == s) return static_cast<int>(i);
  return -1;
}

const std::string* setting(const timeSettingsMap& s, std::string_view property) {
  auto it = s.find(property);
  return it == s.end() ? nullptr : &it->second;
}

bool completeDateRow(int row) noexcept { return row == 7 || row == 8 || row == 9 || row == 10 || row == 13 || row == 14; }

}  // namespace

// ---- Rows of a point and of a value ----

int timePoint::dateRow() const noexcept { return 2 * date + 1 + (anyYear() ? 1 : 0); }

int timePoint::timeRow() const noexcept { return 3 * time + zone + 15 + (digits >= 1 ? 9 : 0); }

int timePoint::sePoint() const noexcept { return !hasDate() ? 1 : !hasTime() ? 0 : 2; }

void timePoint::setDateRow(int row) noexcept { date = (row - 1) / 2; }

void timePoint::setTimeRow(int row) noexcept {
  time = ((row - 15) % 9) / 3;
  zone = (row - 15) % 3;
  if (row < 24) digits = 0;
}

int timeValue::intervalRow() const noexcept {
  static constexpr int base[] = {34, 37, 38, 41};
  if (interval < 0 || interval > 3) return 0;
  int row = base[interval];
  if (interval == intervalD) return row;
  const timePoint* p = interval == intervalDE ? (end ? &*end : nullptr) : (start ? &*start : nullptr);
  return p ? row + p->sePoint() : row;
}

int timeValue::mainRow() const noexcept {
  const timePoint* p = point ? &*point : nullptr;
  switch (basic) {
    case basicDate: return p ? p->dateRow() : 0;
    case basicTime: return p ? p->timeRow() : 0;
    case basicDateTime: return 33;
    case basicInterval: return intervalRow();
    case basicRecInterval: return intervalRow() + 10;
    default: return 0;
  }
}

int timeValue::dateRow() const noexcept {
  const timePoint* p = anyPoint();
  return p && p->hasDate() ? p->dateRow() : 0;
}

int timeValue::timeRow() const noexcept {
  const timePoint* p = anyPoint();
  return p && p->hasTime() ? p->timeRow() : 0;
}

std::int64_t timeValue::timeDigits() const noexcept {
  const timePoint* p = anyPoint();
  return p && p->hasTime() ? p->digits : 0;
}

// ---- The empty value of a row ----

timeValue shapedTime(int main, int dateRow, int timeRow, std::int64_t digits) {
  timeValue v;
  if (main >= 1 && main <= 14) {
    v.basic = basicDate;
    v.point.emplace();
    dateRow = main;
  } else if (main >= 15 && main <= 32) {
    v.basic = basicTime;
    v.point.emplace();
    timeRow = main;
  } else if (main == 33) {
    v.basic = basicDateTime;
    v.point.emplace();
  } else if (main >= 34 && main <= 53) {
    v.basic = basicInterval;
    if (main > 43) {
      v.basic = basicRecInterval;
      main -= 10;
    }
    v.interval = main <= 36 ? intervalSE : main == 37 ? intervalD : main <= 40 ? intervalSD : intervalDE;
    if (v.interval == intervalSE || v.interval == intervalSD) v.start.emplace();
    if (v.interval == intervalSE || v.interval == intervalDE) v.end.emplace();
    if (v.interval != intervalSE) v.duration.emplace();
  } else {
    throw Error("no time row " + std::to_string(main));
  }
  for (auto* p : {&v.point, &v.start, &v.end}) {
    if (!*p) continue;
    if (dateRow != 0) (*p)->setDateRow(dateRow);
    if (timeRow != 0) {
      (*p)->setTimeRow(timeRow);
      (*p)->digits = timeRow >= 24 ? digits : 0;
    }
  }
  return v;
}

// ---- Properties of a value ----

timeSettingsMap properties(const timeValue& v) {
  timeSettingsMap m;
  if (v.basic >= 0 && v.basic < 5) m.emplace("Basic", timeBasicNames[static_cast<std::size_t>(v.basic)]);
  const timePoint* p = v.anyPoint();
  if (p && p->hasDate() && p->date <= dateYWD) {
    m.emplace("Date", timeDateNames[static_cast<std::size_t>(p->date)]);
    bool century = p->date == dateC;
    std::size_t n = p->year.abs().toString().size();
    std::size_t width = century ? 2 : 4;
    if (p->anyYear() && n > width)
      m.emplace("Year", std::string("L").append(std::to_string(n - width + 4)));
    else if (p->year.sign() < 0)
      m.emplace("Year", "Negative");
    else if (p->year < BigInt(century ? 15 : 1582))
      m.emplace("Year", "Proleptic");
    else
      m.emplace("Year", "Basic");
  }
  if (p && p->hasTime() && p->time <= formHMS) {
    std::string form(timeFormNames[static_cast<std::size_t>(p->time)]);
    if (p->digits > 0) form.append("F").append(std::to_string(p->digits));
    m.emplace("Time", std::move(form));
    if (p->zone >= 0 && p->zone < 3) m.emplace("Local-or-UTC", timeZoneNames[static_cast<std::size_t>(p->zone)]);
  }
  if (v.interval >= 0 && v.interval < 4) {
    m.emplace("Interval-type", timeIntervalNames[static_cast<std::size_t>(v.interval)]);
    if (p) m.emplace("SE-point", timeSePointNames[static_cast<std::size_t>(p->sePoint())]);
  }
  if (v.basic == basicRecInterval)
    m.emplace("Recurrence", v.recurrence ? std::string("R").append(std::to_string(v.recurrence->abs().toString().size()))
                                               : "Unlimited");
  // The first point at a whole hour of 0 or 24 decides; a point at another
  // whole hour does not, so the next one is looked at.
  for (const auto* q : {&v.point, &v.start, &v.end}) {
    if (!*q || !(*q)->hasTime()) continue;
    const timePoint& t = **q;
    if (t.minute != 0 || t.second != 0 || !t.fraction.isZero()) continue;
    if (t.hour == 0) {
      m.emplace("Midnight", "Start");
      break;
    }
    if (t.hour == 24) {
      m.emplace("Midnight", "End");
      break;
    }
  }
  return m;
}

bool timeHasSettings(std::string_view text, const model::RefList<model::PropertySetting>& settings) {
  timeSettingsMap m;
  try {
    m = properties(parseTime(text));
  } catch (const Error&) {
    return false;
  }
  if (!settings) return true;
  for (const auto& s : *settings) {
    if (!s) continue;
    auto it = m.find(s->Property);
    if (it == m.end() || it->second != s->Setting) return false;
  }
  return true;
}

// ---- Settings of a type and the rows they call for ----

timeSettingsMap timeSettings(const model::TimeType& t) {
  timeSettingsMap m;
  switch (t.Kind) {
    case model::TimeTypeKind::date: m = {{"Basic", "Date"}, {"Date", "YMD"}, {"Year", "Basic"}}; break;
    case model::TimeTypeKind::timeOfDay: m = {{"Basic", "Time"}, {"Time", "HMS"}, {"Local-or-UTC", "L"}}; break;
    case model::TimeTypeKind::dateTime:
      m = {{"Basic", "Date-Time"}, {"Date", "YMD"}, {"Year", "Basic"}, {"Time", "HMS"}, {"Local-or-UTC", "L"}};
      break;
    case model::TimeTypeKind::duration: m = {{"Basic", "Interval"}, {"Interval-type", "D"}}; break;
    case model::TimeTypeKind::time: break;
  }
  if (t.Settings)
    for (const auto& s : *t.Settings)
      if (s) m.insert_or_assign(s->Property, s->Setting);
  return m;
}

int settingsDateRow(const timeSettingsMap& s, bool yearRequired) {
  const std::string* date = setting(s, "Date");
  int i = date ? indexIn(timeDateNames, *date) : -1;
  if (i < 0) return 0;
  const std::string* year = setting(s, "Year");
  if (!year) return yearRequired ? 0 : 2 * i + 1;
  if (*year == "Basic" || *year == "Proleptic") return 2 * i + 1;
  if (*year == "Negative" || RE2::FullMatch(*year, largeYear())) return 2 * i + 2;
  return 0;
}

std::pair<int, std::int64_t> settingsTimeRow(const timeSettingsMap& s) {
  const std::string* time = setting(s, "Time");
  const std::string* zone = setting(s, "Local-or-UTC");
  int z = zone ? indexIn(timeZoneNames, *zone) : -1;
  std::string form, count;
  if (!time || z < 0 || !RE2::FullMatch(*time, timeSetting(), &form, &count)) return {0, 0};
  int f = indexIn(timeFormNames, form);
  std::int64_t d = 0;
  if (!count.empty()) {
    // A digit count beyond the limit fixes no row: a plan must not pad
    // decoded fractions to a length that the schema alone decides.
    if (count.size() > 4) return {0, 0};
    d = std::stoll(count);
    if (d > kMaxFractionDigits) return {0, 0};
  }
  return {3 * f + z + 15 + (d >= 1 ? 9 : 0), d};
}

int settingsIntervalRow(const timeSettingsMap& s, int dateRow, int timeRow) {
  const std::string* type = setting(s, "Interval-type");
  if (!type) return 0;
  if (*type == "D") return 37;
  int base = *type == "SE" ? 34 : *type == "SD" ? 38 : *type == "DE" ? 41 : 0;
  if (base == 0) return 0;
  const std::string* point = setting(s, "SE-point");
  if (!point) return 0;
  if (*point == "Date") return dateRow != 0 ? base : 0;
  if (*point == "Time") return timeRow != 0 ? base + 1 : 0;
  if (*point == "Date-Time") return completeDateRow(dateRow) && timeRow != 0 ? base + 2 : 0;
  return 0;
}

}  // namespace zarvo::rt
