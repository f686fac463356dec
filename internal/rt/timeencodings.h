// The time-encoding structures of PER and OER and the plans that choose them.
//
// Under PER and OER a time value is not sent as text: it is mapped onto an
// ordinary structure of SEQUENCE, CHOICE, ENUMERATED and INTEGER types built
// in code (they belong to no project), and the codec encodes that structure
// through its own walker. A part (timePart) is one piece of such a structure
// together with the mapping between a time record and the model value of the
// piece, both ways. The PER parts are built once per process (perTimes); a
// plan says, per TIME-family type and rules family, which structure carries
// its values and which rows the type's settings fix. Plans are cached for the
// life of the process (the first one stored for a key wins) and are read-only
// once stored, so any number of threads use them at once.
// Tests: tests/timecodecs_test.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "internal/model/model.h"
#include "internal/rt/codec.h"
#include "internal/rt/timevalue.h"

namespace zarvo::rt {

using timeModelValue = std::shared_ptr<model::Asn1Value>;

// A piece of a time structure over a record R (timeValue, timePoint or
// timeDuration). Immutable once built.
template <class R>
class timePart {
 public:
  virtual ~timePart() = default;
  // Fills the record from a decoded model value of typ().
  virtual void read(const model::Asn1Value& v, R& record) const = 0;
  // The model type of the piece (always the same object).
  virtual const model::Ref<model::Asn1Type>& typ() const = 0;
  // The model value of the piece for the record; null when it is absent.
  virtual timeModelValue write(const R& record) const = 0;
};

template <class R>
using timePartRef = std::shared_ptr<const timePart<R>>;

// The leaves over the fields of a point.
struct pointFields {
  timePartRef<timePoint> month, week, day, yearDay, weekDay, hours, minutes, seconds, numberOfDigits;
};

// The parts of PER, built once.
struct perTimeParts {
  pointFields f;
  timePartRef<timePoint> year;        // the year CHOICE
  timePartRef<timePoint> century;     // INTEGER (0..99)
  timePartRef<timePoint> anyYear;     // INTEGER
  timePartRef<timePoint> fraction;    // INTEGER (0..999, ...)
  timePartRef<timePoint> difference;  // the time-difference SEQUENCE
  timePartRef<timeDuration> duration;
  timePartRef<timeValue> recurrence;
  timePartRef<timePoint> dateType;  // CHOICE of the 14 date rows
  timePartRef<timePoint> timeType;  // SEQUENCE number-of-digits, time-type
  std::array<timePartRef<timeValue>, 53> mixedRows;
  timePartRef<timeValue> mixed;  // CHOICE of the 53 rows

  // The structure of a date row (1 to 14), a time row (15 to 32), and of any
  // row given the structures of its points (either may be null when the row
  // carries no such point). Each call builds new SEQUENCE and CHOICE types.
  timePartRef<timePoint> date(int row) const;
  timePartRef<timePoint> time(int row) const;
  timePartRef<timeValue> row(int row, const timePartRef<timePoint>& date, const timePartRef<timePoint>& time) const;
};

const perTimeParts& perTimes();

// How the values of one TIME-family type are encoded under PER or OER.
struct timePlan {
  timePartRef<timeValue> part;  // null only under OER: the canonical text
  delegate d;                   // typ() of part and its converter over model values
  int main = 0;                 // the row of the values; 0 for PER's mixed plan and the text form
  int date = 0;
  int time = 0;
  std::int64_t digits = 0;
  bool oer = false;

  // The model value of the structure for a parsed value (checked first when
  // main is not 0).
  timeModelValue write(const timeValue& v) const;
  // The time value of a decoded model value of the structure.
  timeValue read(const model::Asn1Value& v) const;
  void check(const timeValue& v) const;
  bool sameDate(const timePoint& p) const noexcept;
  bool sameTime(const timePoint& p) const noexcept;
};

timePlan perPlanOf(const timeSettingsMap& settings);
timePlan oerPlanOf(const timeSettingsMap& settings);
std::string timePlanKey(const model::TimeType& t, bool oer);

// The cached plans.
const timePlan& perTimePlan(const model::TimeType& t);
const timePlan& oerTimePlan(const model::TimeType& t);

// Writes v as the structure of plan (which has one) through the walker w;
// the structure's model values live only for the walk.
void encodeTimeStructure(codec& w, const timePlan& plan, const timeValue& v);
// Reads the structure of plan through w and gives the canonical text of the
// time value it holds (the structure is dropped before the text is handed on).
std::string decodeTimeStructure(codec& w, const timePlan& plan);

}  // namespace zarvo::rt
