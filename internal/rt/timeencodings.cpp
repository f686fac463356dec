// The time-encoding structures of PER and OER, the parts that map time
// values onto them, and the plans of TIME-family types.
#include "internal/rt/timeencodings.h"

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "internal/base/failures.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/valueconverters.h"
#include "internal/rt/valuememory.h"

namespace zarvo::rt {

namespace {

namespace m = model;

// ---- Model types built in code ----

m::Ref<m::Asn1Type> timeInteger(std::optional<BigInt> lower, std::optional<BigInt> upper, bool extensible = false) {
  // Builds an INTEGER type in which a missing bound leaves that end open. With no bound and no
  // extension mark there is no range object at all, and leafPart then has nothing to check.
  auto t = std::make_shared<m::IntegerType>();
  t->NamedNumbers.emplace();
  if (lower || upper || extensible) {
    auto r = std::make_shared<m::ValueRange>();
    r->Lower = std::move(lower);
    r->Upper = std::move(upper);
    r->Extensible = extensible;
    t->Value = std::move(r);
  }
  return t;
}

m::Ref<m::Asn1Type> unconstrained() { return timeInteger(std::nullopt, std::nullopt); }

// ---- Parts ----

// A decoded INTEGER outside the range of its structure: the OER decoder
// does not check ranges, and a field of more digits than its text form has
// (an hour of 200) would give a text that parseTime refuses.
[[noreturn, gnu::cold]] void outOfRange(std::string_view name, const BigInt& v, const m::ValueRange& r) {
  // An hour of 200 against 0..24 reads "time field hours of 200 is out of 0..24"; an open end is
  // shown as MIN or MAX.
  std::string text = "time field ";
  text.append(name).append(" of ").append(v.toString()).append(" is out of ");
  text.append(r.Lower ? r.Lower->toString() : std::string("MIN")).append("..");
  text.append(r.Upper ? r.Upper->toString() : std::string("MAX"));
  throw Error(text);
}

// Ties one INTEGER of a structure to one field of the record R. The getter and the setter hold all
// knowledge of that field; a getter that returns no value makes write return null, which seqPart
// takes as an absent component.
template <class R>
class leafPart final : public timePart<R> {
 public:
  using getter = std::function<std::optional<BigInt>(const R&)>;
  using setter = std::function<void(R&, const BigInt&)>;
  leafPart(m::Ref<m::Asn1Type> t, std::string name, getter get, setter set)
      : t_(std::move(t)), name_(std::move(name)), get_(std::move(get)), set_(std::move(set)) {
    const auto* r = m::cast<m::IntegerType>(*t_).Value.get();
    // An extensible range admits values outside its bounds, so only a range without the extension
    // mark is kept for checking.
    if (r != nullptr && !r->Extensible && (r->Lower || r->Upper)) range_ = r;
  }

  // The setter's own checks come first (negative parts, digit counts, 64
  // bits), then the range of a non-extensible INTEGER.
  void read(const m::Asn1Value& v, R& r) const override {
    const BigInt& x = m::cast<m::Asn1ValueInteger>(v).Value;
    // The record already holds the value when the range check below throws, so a record whose read
    // failed is not to be used.
    set_(r, x);
    if (range_ != nullptr && ((range_->Lower && x < *range_->Lower) || (range_->Upper && x > *range_->Upper)))
      outOfRange(name_, x, *range_);
  }
  const m::Ref<m::Asn1Type>& typ() const override { return t_; }
  timeModelValue write(const R& r) const override {
    std::optional<BigInt> v = get_(r);
    if (!v) return nullptr;
    auto i = newModelValue<m::Asn1ValueInteger>();
    i->Value = std::move(*v);
    return i;
  }

 private:
  m::Ref<m::Asn1Type> t_;
  std::string name_;
  const m::ValueRange* range_ = nullptr;  // owned by t_
  getter get_;
  setter set_;
};

// One component of a seqPart. Unless optional is set, it is declared mandatory in the type that
// seqPart builds.
template <class R>
struct namedPart {
  std::string name;
  timePartRef<R> part;
  bool optional = false;
};

// A SEQUENCE made of smaller parts that all work on the same record R. The model type is built
// once in the constructor, and a component's number in a decoded or written value is its index in
// items_, so the order of the items fixes the encoding.
template <class R>
class seqPart final : public timePart<R> {
 public:
  explicit seqPart(std::vector<namedPart<R>> items) : items_(std::move(items)) {
    auto t = std::make_shared<m::SequenceType>();
    t->Root.emplace();
    for (const auto& item : items_) {
      auto c = std::make_shared<m::Component>();
      c->Name = item.name;
      c->Type = item.part->typ();
      if (item.optional)
        c->Presence = std::make_shared<m::PresenceOptional>();
      else
        c->Presence = std::make_shared<m::PresenceMandatory>();
      t->Root->push_back(std::move(c));
    }
    t->Additions.emplace();
    // The whole root stands before the additions, of which there are none.
    t->RootBeforeAdditions = static_cast<std::int64_t>(items_.size());
    t_ = std::move(t);
  }

  // Hands each decoded component to the part of its number. A component that is not in the value
  // leaves its field of r as it was, so whoever calls this sets the starting values first.
  void read(const m::Asn1Value& v, R& r) const override {
    const auto& c = m::cast<m::Asn1ValueComposite>(v);
    if (!c.Items) return;
    for (const auto& item : *c.Items) {
      const m::ComponentValue& cv = m::need(item, c, "item");
      // The number comes out of the value, so it is checked before it serves as an index.
      if (cv.Component < 0 || static_cast<std::size_t>(cv.Component) >= items_.size())
        throw Error("time structure without component " + std::to_string(cv.Component));
      items_[static_cast<std::size_t>(cv.Component)].part->read(m::need(cv.Value, cv, "value"), r);
    }
  }
  const m::Ref<m::Asn1Type>& typ() const override { return t_; }
  timeModelValue write(const R& r) const override {
    auto c = newModelValue<m::Asn1ValueComposite>();
    c->Items.emplace();
    c->Items->reserve(items_.size());
    for (std::size_t k = 0; k < items_.size(); ++k) {
      timeModelValue v = items_[k].part->write(r);
      // A null part is left out, but k still counts it. A duration of days alone therefore gets a
      // single item with component number 3, not 0.
      if (!v) continue;
      auto cv = newModelValue<m::ComponentValue>();
      cv->Component = static_cast<std::int64_t>(k);
      cv->Value = std::move(v);
      c->Items->push_back(std::move(cv));
    }
    return c;
  }

 private:
  std::vector<namedPart<R>> items_;
  m::Ref<m::Asn1Type> t_;
};

template <class R>
timePartRef<R> seq(std::vector<namedPart<R>> items) {
  return std::make_shared<seqPart<R>>(std::move(items));
}

// The order of alts is the numbering of the alternatives: the index given to chosen must count
// from 0 in this same order.
m::Ref<m::ChoiceType> choiceOf(const std::vector<std::pair<std::string, m::Ref<m::Asn1Type>>>& alts) {
  auto t = std::make_shared<m::ChoiceType>();
  t->Root.emplace();
  for (const auto& [name, type] : alts) {
    auto a = std::make_shared<m::Alternative>();
    a->Name = name;
    a->Type = type;
    t->Root->push_back(std::move(a));
  }
  t->Additions.emplace();
  return t;
}

timeModelValue chosen(std::int64_t alternative, timeModelValue v) {
  auto c = newModelValue<m::ChoiceValue>();
  c->Alternative = alternative;
  c->Value = std::move(v);
  return c;
}

// Alternatives are named by the row numbers used throughout: 1 to 14 for dates, 15 to 32 for
// times, 33 to 53 for the combinations.
std::string rowName(int row) { return "row-" + std::to_string(row); }

// A field of a time value: the part reads and writes the record there.
template <class F>
class atPart final : public timePart<timeValue> {
 public:
  // Lifts a part for a point or a duration to a part for the whole time value. The member pointer
  // says which of the value's optional records is meant, so one structure can serve for the start
  // as well as the end of an interval.
  atPart(std::optional<F> timeValue::*field, timePartRef<F> part) : field_(field), part_(std::move(part)) {}
  void read(const m::Asn1Value& v, timeValue& r) const override {
    auto& f = r.*field_;
    // A record that is already there is kept, together with the forms that timePlan::read had set
    // in it before the numbers arrive.
    if (!f) f.emplace();
    part_->read(v, *f);
  }
  const m::Ref<m::Asn1Type>& typ() const override { return part_->typ(); }
  timeModelValue write(const timeValue& r) const override {
    const auto& f = r.*field_;
    // The row promised this record, so its absence is an error here and not an omitted component.
    if (!f) throw Error("time value without the point or duration of its row");
    return part_->write(*f);
  }

 private:
  std::optional<F> timeValue::*field_;
  timePartRef<F> part_;
};

template <class F>
timePartRef<timeValue> at(std::optional<F> timeValue::*field, timePartRef<F> part) {
  return std::make_shared<atPart<F>>(field, std::move(part));
}

// Read-back checks of decoded fields (see the leaves below).
[[noreturn]] void negativeField(std::string_view name, const BigInt& v) {
  throw Error("time field " + std::string(name) + " is negative: " + v.toString());
}

std::int64_t fieldInt64(std::string_view name, const BigInt& v) {
  // The test has to come before toInt64, because the number was decoded without a limit on its
  // size.
  if (!v.fitsInt64()) throw Error("time field " + std::string(name) + " of " + v.toString() + " does not fit 64 bits");
  return v.toInt64();
}

[[noreturn, gnu::cold]] void tooManyDigits(const BigInt& v) {
  throw Error("time field number-of-digits of " + v.toString() + " is more than the " +
              std::to_string(kMaxFractionDigits) + " fraction digits allowed");
}

// A decoded number of fraction digits: it sizes the zero padding of the
// fraction, so it is bounded before anything is written for it.
std::int64_t digitCount(const BigInt& v) {
  // Both ends are tested first, so toInt64 only sees numbers from 0 to kMaxFractionDigits.
  if (v.sign() < 0) negativeField("number-of-digits", v);
  if (v > BigInt(kMaxFractionDigits)) tooManyDigits(v);
  return v.toInt64();
}

template <class R>
timePartRef<R> intLeaf(m::Ref<m::Asn1Type> t, std::string name, std::int64_t R::*field) {
  // For fields held as plain 64-bit integers. The setter keeps its own copy of name, since it runs
  // long after this function has returned.
  return std::make_shared<leafPart<R>>(
      std::move(t), name, [field](const R& r) -> std::optional<BigInt> { return BigInt(r.*field); },
      [field, name](R& r, const BigInt& v) { r.*field = fieldInt64(name, v); });
}

// The number of fraction digits is bounded when written as when read, so
// nothing is sent that this library would refuse to read back.
template <class R>
timePartRef<R> digitsLeaf(m::Ref<m::Asn1Type> t) {
  return std::make_shared<leafPart<R>>(
      std::move(t), "number-of-digits",
      [](const R& r) -> std::optional<BigInt> {
        if (r.digits > kMaxFractionDigits) tooManyDigits(BigInt(r.digits));
        return BigInt(r.digits);
      },
      [](R& r, const BigInt& v) { r.digits = digitCount(v); });
}

// A year is held as a BigInt, so it may be negative or of any size, and no 64-bit check is made.
// The century structure uses this leaf as well and stores its number in the same field.
timePartRef<timePoint> yearLeaf(m::Ref<m::Asn1Type> t, std::string name) {
  return std::make_shared<leafPart<timePoint>>(
      std::move(t), std::move(name), [](const timePoint& p) -> std::optional<BigInt> { return p.year; },
      [](timePoint& p, const BigInt& v) { p.year = v; });
}

// A fraction, a duration component or a recurrence read back negative would
// give a text that parseTime refuses: refused here.
template <class R>
timePartRef<R> fractionLeaf(m::Ref<m::Asn1Type> t) {
  // The fraction is a whole number whose width is held apart in digits, because leading zeros are
  // lost in an INTEGER: 5 with 3 digits stands for .005.
  return std::make_shared<leafPart<R>>(
      std::move(t), "fraction", [](const R& r) -> std::optional<BigInt> { return r.fraction; },
      [](R& r, const BigInt& v) {
        if (v.sign() < 0) negativeField("fraction", v);
        r.fraction = v;
      });
}

// The position is the index into timeDuration::parts and into the upper bounds of
// durationEncoding, and canonicalDuration relies on weeks being at index 2. The orders must change
// together.
constexpr std::array<std::string_view, 7> durationNames = {"years", "months", "weeks", "days",
                                                            "hours", "minutes", "seconds"};

// A part of the duration that is not set comes back from the getter as no value, so its component
// is left out of the SEQUENCE.
timePartRef<timeDuration> durationLeaf(m::Ref<m::Asn1Type> t, std::size_t i) {
  return std::make_shared<leafPart<timeDuration>>(
      std::move(t), std::string(durationNames[i]), [i](const timeDuration& d) { return d.parts[i]; },
      [i](timeDuration& d, const BigInt& v) {
        if (v.sign() < 0) negativeField(durationNames[i], v);
        d.parts[i] = v;
      });
}

// The recurrence has no upper bound. A value without one yields null, and the rows from 44 on
// declare the component optional for that case.
timePartRef<timeValue> recurrenceLeaf() {
  return std::make_shared<leafPart<timeValue>>(
      unconstrained(), "recurrence", [](const timeValue& v) { return v.recurrence; },
      [](timeValue& v, const BigInt& n) {
        if (n.sign() < 0) negativeField("recurrence", n);
        v.recurrence = n;
      });
}

// The PER year: a CHOICE of three ranges around the present and an unconstrained rest, so that
// common years are short on the wire.
class perYearPart final : public timePart<timePoint> {
 public:
  perYearPart()
      : t_(choiceOf({{"immediate", timeInteger(BigInt(2005), BigInt(2020))},
                     {"near-future", timeInteger(BigInt(2021), BigInt(2276))},
                     {"near-past", timeInteger(BigInt(1749), BigInt(2004))},
                     {"remainder", unconstrained()}})) {}
  // Each alternative carries the year itself and not an offset, so the number is taken as it is
  // and the alternative plays no part.
  void read(const m::Asn1Value& v, timePoint& p) const override {
    const auto& c = m::cast<m::ChoiceValue>(v);
    p.year = m::cast<m::Asn1ValueInteger>(m::need(c.Value, c, "value")).Value;
  }
  const m::Ref<m::Asn1Type>& typ() const override { return t_; }
  timeModelValue write(const timePoint& p) const override {
    const BigInt& y = p.year;
    // The results are the indexes of the constructor's list: 2010 gives 0, 2024 gives 1, 1999
    // gives 2 and 1066 gives 3.
    std::int64_t alt = y >= BigInt(2005) && y <= BigInt(2020)   ? 0
                       : y >= BigInt(2021) && y <= BigInt(2276) ? 1
                       : y >= BigInt(1749) && y <= BigInt(2004) ? 2
                                                                : 3;
    auto i = newModelValue<m::Asn1ValueInteger>();
    i->Value = y;
    return chosen(alt, std::move(i));
  }

 private:
  m::Ref<m::Asn1Type> t_;
};

// The PER time difference: the signed minutes of timePoint::diff split into a sign, hours and
// optional minutes. A diff of -330 becomes negative, 5, 30; a diff of 60 becomes positive, 1, with
// no minutes.
class perDifferencePart final : public timePart<timePoint> {
 public:
  explicit perDifferencePart(m::Ref<m::Asn1Type> sign) {
    auto t = std::make_shared<m::SequenceType>();
    t->Root.emplace();
    auto add = [&](const char* name, m::Ref<m::Asn1Type> type, bool optional) {
      auto c = std::make_shared<m::Component>();
      c->Name = name;
      c->Type = std::move(type);
      if (optional)
        c->Presence = std::make_shared<m::PresenceOptional>();
      else
        c->Presence = std::make_shared<m::PresenceMandatory>();
      t->Root->push_back(std::move(c));
    };
    // These calls number the components 0, 1 and 2, the numbers that read and write below use as
    // literals.
    add("sign", std::move(sign), false);
    add("hours", timeInteger(BigInt(0), BigInt(15)), false);
    // The range starts at 1 because zero minutes are expressed by leaving the component out.
    add("minutes", timeInteger(BigInt(1), BigInt(59)), true);
    t->Additions.emplace();
    t->RootBeforeAdditions = 3;
    t_ = std::move(t);
  }
  void read(const m::Asn1Value& v, timePoint& p) const override {
    const auto& c = m::cast<m::Asn1ValueComposite>(v);
    bool negative = false;
    std::int64_t hours = 0, minutes = 0;
    if (c.Items)
      for (const auto& item : *c.Items) {
        const m::ComponentValue& cv = m::need(item, c, "item");
        const m::Asn1Value& x = m::need(cv.Value, cv, "value");
        // Any number but zero counts as negative, matching the enumeration that newPerTimeParts
        // builds.
        if (cv.Component == 0) negative = !m::cast<m::Asn1ValueEnumerated>(x).Value.isZero();
        if (cv.Component == 1) hours = fieldInt64("hours", m::cast<m::Asn1ValueInteger>(x).Value);
        if (cv.Component == 2) minutes = fieldInt64("minutes", m::cast<m::Asn1ValueInteger>(x).Value);
      }
    std::int64_t d = hours * 60 + minutes;  // both within their ranges
    // Sign negative, 5 hours and 30 minutes give -(5 * 60 + 30) = -330. Missing minutes count as
    // 0.
    p.diff = negative ? -d : d;
  }
  const m::Ref<m::Asn1Type>& typ() const override { return t_; }
  timeModelValue write(const timePoint& p) const override {
    bool negative = p.diff < 0;
    // The magnitude is formed unsigned, so that even the least 64-bit number can be negated
    // without overflow.
    std::uint64_t d = negative ? 0 - static_cast<std::uint64_t>(p.diff) : static_cast<std::uint64_t>(p.diff);
    auto c = newModelValue<m::Asn1ValueComposite>();
    c->Items.emplace();
    c->Items->reserve(3);
    auto item = [&](std::int64_t k, timeModelValue v) {
      auto cv = newModelValue<m::ComponentValue>();
      cv->Component = k;
      cv->Value = std::move(v);
      c->Items->push_back(std::move(cv));
    };
    auto sign = newModelValue<m::Asn1ValueEnumerated>();
    sign->Value = BigInt(negative ? 1 : 0);
    item(0, sign);
    auto hours = newModelValue<m::Asn1ValueInteger>();
    hours->Value = BigInt::fromUint64(d / 60);
    item(1, hours);
    if (d % 60 != 0) {
      auto minutes = newModelValue<m::Asn1ValueInteger>();
      minutes->Value = BigInt::fromUint64(d % 60);
      item(2, minutes);
    }
    return c;
  }

 private:
  m::Ref<m::Asn1Type> t_;
};

// Wraps the fraction of a duration so that a digit count of 0 means "no fraction": write then
// returns null and seqPart drops the component.
class optionalFraction final : public timePart<timeDuration> {
 public:
  explicit optionalFraction(timePartRef<timeDuration> body) : body_(std::move(body)) {}
  // A fraction of no digits would be dropped from the text.
  void read(const m::Asn1Value& v, timeDuration& d) const override {
    // The body goes first, since digits is only known once it has been read.
    body_->read(v, d);
    if (d.digits == 0) throw Error("time field number-of-digits of 0: a fraction has at least one digit");
  }
  const m::Ref<m::Asn1Type>& typ() const override { return body_->typ(); }
  timeModelValue write(const timeDuration& d) const override { return d.digits != 0 ? body_->write(d) : nullptr; }

 private:
  timePartRef<timeDuration> body_;
};

// Wraps the duration SEQUENCE and keeps one rule in both directions: what passes through is in
// canonical form and has at least one part.
class canonicalDuration final : public timePart<timeDuration> {
 public:
  explicit canonicalDuration(timePartRef<timeDuration> body) : body_(std::move(body)) {}
  // Read back canonical; weeks go alone (P1W1D is no duration text).
  void read(const m::Asn1Value& v, timeDuration& d) const override {
    body_->read(v, d);
    if (d.last() < 0) throw Error("a duration with no part");
    d.canonical();
    // Index 2 is the weeks. The test follows canonical(), so it judges the parts that remain after
    // that step.
    if (d.parts[2])
      for (std::size_t i = 0; i < d.parts.size(); ++i)
        if (i != 2 && d.parts[i]) throw Error("a duration with weeks and another part");
  }
  const m::Ref<m::Asn1Type>& typ() const override { return body_->typ(); }
  timeModelValue write(const timeDuration& given) const override {
    // Works on a copy, because the caller's value must stay as it was given.
    timeDuration d = given;
    d.canonical();
    if (d.last() < 0) throw Error("a duration with no part");
    return body_->write(d);
  }

 private:
  timePartRef<timeDuration> body_;
};

// The duration SEQUENCE: under PER with small extensible ranges, under OER
// every INTEGER (0..MAX).
timePartRef<timeDuration> durationEncoding(bool oer) {
  // In the order of durationNames, and used under PER only.
  static constexpr std::int64_t upper[] = {31, 15, 63, 31, 31, 63, 63};
  auto range = [oer](std::int64_t lower, std::int64_t up) {
    // OER ignores both arguments: even the digit count, 1..3 under PER, becomes 0..MAX. The PER
    // ranges carry the extension mark, so leafPart does not check them and 40 days still pass; the
    // OER lower bound of 0 is checked.
    return oer ? timeInteger(BigInt(0), std::nullopt) : timeInteger(BigInt(lower), BigInt(up), true);
  };
  std::vector<namedPart<timeDuration>> items;
  for (std::size_t i = 0; i < 7; ++i)
    items.push_back({std::string(durationNames[i]), durationLeaf(range(0, upper[i]), i), true});
  // The digit count travels with the fraction, as a reader needs it to restore the leading zeros.
  auto fraction = seq<timeDuration>({{"number-of-digits", digitsLeaf<timeDuration>(range(1, 3)), false},
                                     {"fractional-value", fractionLeaf<timeDuration>(range(0, 999)), false}});
  items.push_back({"fractional-part", std::make_shared<optionalFraction>(fraction), true});
  return std::make_shared<canonicalDuration>(seq(std::move(items)));
}

// A CHOICE of the fourteen date rows, for places where the type's settings do not fix the row. The
// alternative is the row number less one, so the form of the date travels with its value.
class dateTypePart final : public timePart<timePoint> {
 public:
  explicit dateTypePart(std::vector<timePartRef<timePoint>> rows) : rows_(std::move(rows)) {
    std::vector<std::pair<std::string, m::Ref<m::Asn1Type>>> alts;
    for (std::size_t k = 0; k < rows_.size(); ++k) alts.emplace_back(rowName(static_cast<int>(k) + 1), rows_[k]->typ());
    t_ = choiceOf(alts);
  }
  void read(const m::Asn1Value& v, timePoint& p) const override {
    const auto& c = m::cast<m::ChoiceValue>(v);
    const auto& row = rowAt(c.Alternative);
    // Two neighbouring rows share one form and differ only in how the year is encoded:
    // alternatives 6 and 7, rows 7 and 8, both give form 3.
    p.date = static_cast<int>(c.Alternative / 2);
    row.read(m::need(c.Value, c, "value"), p);
  }
  const m::Ref<m::Asn1Type>& typ() const override { return t_; }
  timeModelValue write(const timePoint& p) const override {
    std::int64_t alt = p.dateRow() - 1;
    return chosen(alt, rowAt(alt).write(p));
  }

 private:
  const timePart<timePoint>& rowAt(std::int64_t alt) const {
    // Guards both directions: an alternative from a decoded value, and a row number from dateRow
    // that is outside the table.
    if (alt < 0 || static_cast<std::size_t>(alt) >= rows_.size())
      throw Error("time structure without date row " + std::to_string(alt + 1));
    return *rows_[static_cast<std::size_t>(alt)];
  }
  std::vector<timePartRef<timePoint>> rows_;
  m::Ref<m::Asn1Type> t_;
};

// A SEQUENCE of an optional digit count and a CHOICE of the eighteen time rows. Alternatives 0 to
// 8 are rows 15 to 23 without a fraction; 9 to 17 are rows 24 to 32 with one. The digit count goes
// with the second group only.
class timeTypePart final : public timePart<timePoint> {
 public:
  timeTypePart(std::vector<timePartRef<timePoint>> rows, timePartRef<timePoint> digits)
      : rows_(std::move(rows)), digits_(std::move(digits)) {
    std::vector<std::pair<std::string, m::Ref<m::Asn1Type>>> alts;
    for (std::size_t k = 0; k < rows_.size(); ++k) alts.emplace_back(rowName(static_cast<int>(k) + 15), rows_[k]->typ());
    auto t = std::make_shared<m::SequenceType>();
    t->Root.emplace();
    auto c = std::make_shared<m::Component>();
    c->Name = "number-of-digits";
    c->Type = digits_->typ();
    c->Presence = std::make_shared<m::PresenceOptional>();
    t->Root->push_back(std::move(c));
    c = std::make_shared<m::Component>();
    c->Name = "time-type";
    c->Type = choiceOf(alts);
    c->Presence = std::make_shared<m::PresenceMandatory>();
    t->Root->push_back(std::move(c));
    t->Additions.emplace();
    t->RootBeforeAdditions = 2;
    t_ = std::move(t);
  }
  void read(const m::Asn1Value& v, timePoint& p) const override {
    const auto& c = m::cast<m::Asn1ValueComposite>(v);
    std::optional<std::int64_t> digits;
    std::int64_t k = -1;
    if (c.Items)
      for (const auto& item : *c.Items) {
        const m::ComponentValue& cv = m::need(item, c, "item");
        const m::Asn1Value& x = m::need(cv.Value, cv, "value");
        if (cv.Component == 0) {
          digits_->read(x, p);
          // Kept aside, because reading the time-type may reset p.digits; the final value is
          // settled after the loop.
          digits = p.digits;
        } else if (cv.Component == 1) {
          const auto& ch = m::cast<m::ChoiceValue>(x);
          k = ch.Alternative;
          const auto& row = rowAt(k);
          // Within each group of nine, the form changes every three rows and the zone with every
          // row. Alternative 14, row 29, gives 14 % 9 = 5, so form 1, and 14 % 3 = 2 for the zone.
          p.time = static_cast<int>((k % 9) / 3);
          p.zone = static_cast<int>(k % 3);
          if (k < 9) p.digits = 0;
          row.read(m::need(ch.Value, ch, "value"), p);
        }
      }
    if (k < 0) throw Error("time structure without its time-type");
    // A row without a fraction ends with 0 digits even when a count was present in the value. A
    // row with one needs a count of at least 1.
    p.digits = 0;
    if (k + 15 >= 24) {
      if (!digits || *digits == 0) throw Error("TIME-TYPE of a fraction without number-of-digits");
      p.digits = *digits;
    }
  }
  const m::Ref<m::Asn1Type>& typ() const override { return t_; }
  timeModelValue write(const timePoint& p) const override {
    int row = p.timeRow();
    auto c = newModelValue<m::Asn1ValueComposite>();
    c->Items.emplace();
    c->Items->reserve(2);
    // Rows below 24 have no fraction, so the digit count is left out for them.
    if (row >= 24) {
      auto cv = newModelValue<m::ComponentValue>();
      cv->Component = 0;
      cv->Value = digits_->write(p);
      c->Items->push_back(std::move(cv));
    }
    auto cv = newModelValue<m::ComponentValue>();
    cv->Component = 1;
    cv->Value = chosen(row - 15, rowAt(row - 15).write(p));
    c->Items->push_back(std::move(cv));
    return c;
  }

 private:
  const timePart<timePoint>& rowAt(std::int64_t alt) const {
    if (alt < 0 || static_cast<std::size_t>(alt) >= rows_.size())
      throw Error("time structure without time row " + std::to_string(alt + 15));
    return *rows_[static_cast<std::size_t>(alt)];
  }
  std::vector<timePartRef<timePoint>> rows_;
  timePartRef<timePoint> digits_;
  m::Ref<m::Asn1Type> t_;
};

// The CHOICE over all 53 rows, used when the settings of a type do not settle on one row. Writing
// picks the alternative from the value's own row. Reading does not go through here: timePlan::read
// must know the row first, to shape the value before its numbers are filled in.
class mixedPart final : public timePart<timeValue> {
 public:
  explicit mixedPart(std::array<timePartRef<timeValue>, 53> rows) : rows_(std::move(rows)) {
    std::vector<std::pair<std::string, m::Ref<m::Asn1Type>>> alts;
    for (std::size_t k = 0; k < rows_.size(); ++k) alts.emplace_back(rowName(static_cast<int>(k) + 1), rows_[k]->typ());
    t_ = choiceOf(alts);
  }
  void read(const m::Asn1Value&, timeValue&) const override { throw Error("MIXED-ENCODING is read by its plan"); }
  const m::Ref<m::Asn1Type>& typ() const override { return t_; }
  timeModelValue write(const timeValue& v) const override {
    int row = v.mainRow();
    // Row numbers begin at 1, so this test also protects the index row - 1 below.
    if (row < 1 || row > 53) throw Error("time value of no row: \"" + String(v) + "\"");
    return chosen(row - 1, rows_[static_cast<std::size_t>(row - 1)]->write(v));
  }

 private:
  std::array<timePartRef<timeValue>, 53> rows_;
  m::Ref<m::Asn1Type> t_;
};

pointFields newPointFields() {
  pointFields f;
  f.month = intLeaf(timeInteger(BigInt(1), BigInt(12)), "month", &timePoint::month);
  f.week = intLeaf(timeInteger(BigInt(1), BigInt(53)), "week", &timePoint::week);
  f.day = intLeaf(timeInteger(BigInt(1), BigInt(31)), "day", &timePoint::day);
  // The day of the month, of the year and of the week all live in timePoint::day; the leaves
  // differ only in their range, and the form of the date tells which one is meant.
  f.yearDay = intLeaf(timeInteger(BigInt(1), BigInt(366)), "day", &timePoint::day);
  f.weekDay = intLeaf(timeInteger(BigInt(1), BigInt(7)), "day", &timePoint::day);
  f.hours = intLeaf(timeInteger(BigInt(0), BigInt(24)), "hours", &timePoint::hour);
  f.minutes = intLeaf(timeInteger(BigInt(0), BigInt(59)), "minutes", &timePoint::minute);
  f.seconds = intLeaf(timeInteger(BigInt(0), BigInt(60)), "seconds", &timePoint::second);
  // The type itself has no upper bound; digitsLeaf sets the limit in both directions.
  f.numberOfDigits = digitsLeaf<timePoint>(timeInteger(BigInt(1), std::nullopt));
  return f;
}

// The row structure of an interval's points: the date structure for the
// first of its three rows, the time structure for the second, both for the third.
timePartRef<timePoint> intervalPoint(int offset, const timePartRef<timePoint>& date, const timePartRef<timePoint>& time) {
  if (offset == 0) return date;
  if (offset == 1) return time;
  // The third row of a group needs both structures, so they are joined in a SEQUENCE, date first.
  return seq<timePoint>({{"date", date, false}, {"time", time, false}});
}

perTimeParts newPerTimeParts() {
  perTimeParts p;
  auto sign = std::make_shared<m::EnumeratedType>();
  sign->Root.emplace();
  // perDifferencePart writes these two numbers as literals, so they must agree with it.
  for (auto [name, number] : {std::pair<const char*, int>{"positive", 0}, {"negative", 1}}) {
    auto n = std::make_shared<m::NamedNumber>();
    n->Name = name;
    n->Number = BigInt(number);
    sign->Root->push_back(std::move(n));
  }
  sign->Additions.emplace();
  // The leaves from here to recurrence must be set before the loops below, because date, time and
  // row copy them out of p, and seq asks each one for its type at once.
  p.f = newPointFields();
  p.year = std::make_shared<perYearPart>();
  p.century = yearLeaf(timeInteger(BigInt(0), BigInt(99)), "century");
  p.anyYear = yearLeaf(unconstrained(), "year");
  p.fraction = fractionLeaf<timePoint>(timeInteger(BigInt(0), BigInt(999), true));
  p.difference = std::make_shared<perDifferencePart>(sign);
  p.duration = durationEncoding(false);
  p.recurrence = recurrenceLeaf();
  std::vector<timePartRef<timePoint>> dates, times;
  for (int r = 1; r <= 14; ++r) dates.push_back(p.date(r));
  for (int r = 15; r <= 32; ++r) times.push_back(p.time(r));
  p.dateType = std::make_shared<dateTypePart>(std::move(dates));
  p.timeType = std::make_shared<timeTypePart>(std::move(times), p.f.numberOfDigits);
  for (int r = 1; r <= 53; ++r) {
    // Rows 1 to 32 use their own exact structure, as the alternative already names the form. From
    // row 33 on the row leaves open which date or time form is inside, so the CHOICEs dateType and
    // timeType are put there.
    timePartRef<timeValue> part;
    if (r <= 14)
      part = at(&timeValue::point, p.date(r));
    else if (r <= 23)
      part = at(&timeValue::point, p.time(r));
    else if (r <= 32)
      part = at(&timeValue::point,
                seq<timePoint>({{"number-of-digits", p.f.numberOfDigits, false}, {"time-value", p.time(r), false}}));
    else
      part = p.row(r, p.dateType, p.timeType);
    p.mixedRows[static_cast<std::size_t>(r - 1)] = std::move(part);
  }
  p.mixed = std::make_shared<mixedPart>(p.mixedRows);
  return p;
}

}  // namespace

// ---- The structures of rows ----

timePartRef<timePoint> perTimeParts::date(int row) const {
  if (row < 1 || row > 14) throw Error("no date row " + std::to_string(row));
  // Row 1 holds a century. Apart from it, odd rows take the year in its four ranges and even rows
  // the unconstrained one, so rows 7 and 8 differ in the year alone.
  timePartRef<timePoint> y = row == 1 ? century : row % 2 == 1 ? year : anyYear;
  switch ((row - 1) / 2) {
    case dateC:
    case dateY: return y;
    case dateYM: return seq<timePoint>({{"year", y}, {"month", f.month}});
    case dateYMD: return seq<timePoint>({{"year", y}, {"month", f.month}, {"day", f.day}});
    case dateYD: return seq<timePoint>({{"year", y}, {"day", f.yearDay}});
    case dateYW: return seq<timePoint>({{"year", y}, {"week", f.week}});
    default: return seq<timePoint>({{"year", y}, {"week", f.week}, {"day", f.weekDay}});
  }
}

// Counts rows from 15 in two groups of nine, the second with a fraction. Row 30 gives r = 15, so
// form 15 % 9 / 3 = 2, zone 0 and a fraction: hours, minutes, seconds, fraction.
timePartRef<timePoint> perTimeParts::time(int row) const {
  if (row < 15 || row > 32) throw Error("no time row " + std::to_string(row));
  int r = row - 15;
  int form = (r % 9) / 3;
  int zone = r % 3;
  bool withFraction = r > 8;
  std::vector<namedPart<timePoint>> items = {{"hours", f.hours}};
  if (form >= formHM) items.push_back({"minutes", f.minutes});
  if (form >= formHMS) items.push_back({"seconds", f.seconds});
  if (withFraction) items.push_back({"fraction", fraction});
  // A lone hour is not wrapped, so it is encoded as a bare INTEGER and not as a SEQUENCE of one.
  if (zone != zoneLD) return items.size() == 1 ? f.hours : seq(std::move(items));
  if (form == formH) {
    // With hours alone the difference stands beside them in one flat SEQUENCE; with minutes or
    // seconds the local time gets a SEQUENCE of its own, as below.
    std::vector<namedPart<timePoint>> local = {{"local-hours", f.hours}};
    if (withFraction) local.push_back({"fraction", fraction});
    local.push_back({"time-difference", difference});
    return seq(std::move(local));
  }
  return seq<timePoint>({{"local-time", seq(std::move(items))}, {"time-difference", difference}});
}

// Builds the structure of a main row around the date and time structures given: exact ones when
// the settings fix them, the CHOICEs when they do not. perPlanOf passes null for one that the row
// does not use.
timePartRef<timeValue> perTimeParts::row(int row, const timePartRef<timePoint>& date,
                                         const timePartRef<timePoint>& time) const {
  if (row >= 1 && row <= 14) return at(&timeValue::point, date);
  if (row >= 15 && row <= 32) return at(&timeValue::point, time);
  if (row == 33) return at(&timeValue::point, seq<timePoint>({{"date", date}, {"time", time}}));
  if (row >= 34 && row <= 43) {
    // Row 37 is a duration alone. It is taken out first, because it breaks the groups of three on
    // either side of it.
    if (row == 37) return at(&timeValue::duration, duration);
    // The groups are start and end (34 to 36), start and duration (38 to 40), and duration and end
    // (41 to 43). The place within the group tells what a point holds: row 39 is 38 + 1, so its
    // start is a time.
    int first = row <= 36 ? 34 : row <= 40 ? 38 : 41;
    timePartRef<timePoint> point = intervalPoint(row - first, date, time);
    if (first == 34) return seq<timeValue>({{"start", at(&timeValue::start, point)}, {"end", at(&timeValue::end, point)}});
    if (first == 38)
      return seq<timeValue>({{"start", at(&timeValue::start, point)}, {"duration", at(&timeValue::duration, duration)}});
    return seq<timeValue>({{"duration", at(&timeValue::duration, duration)}, {"end", at(&timeValue::end, point)}});
  }
  if (row >= 44 && row <= 53) {
    std::vector<namedPart<timeValue>> items = {{"recurrence", recurrence, true}};
    // The recurring form of row 37, again a duration without any point.
    if (row == 47) {
      items.push_back({"duration", at(&timeValue::duration, duration)});
      return seq(std::move(items));
    }
    // The components of the row 10 lower, behind the recurrence.
    int first = row - 10 <= 36 ? 34 : row - 10 <= 40 ? 38 : 41;
    // Row 52 stands for row 42, whose group begins at 41; the offset of 1 gives a time. The result
    // is recurrence, duration and an end of time only.
    timePartRef<timePoint> point = intervalPoint(row - 10 - first, date, time);
    if (first == 34) {
      items.push_back({"start", at(&timeValue::start, point)});
      items.push_back({"end", at(&timeValue::end, point)});
    } else if (first == 38) {
      items.push_back({"start", at(&timeValue::start, point)});
      items.push_back({"duration", at(&timeValue::duration, duration)});
    } else {
      items.push_back({"duration", at(&timeValue::duration, duration)});
      items.push_back({"end", at(&timeValue::end, point)});
    }
    return seq(std::move(items));
  }
  throw Error("no time row " + std::to_string(row));
}

// Built on the first call, which the language makes safe between threads, and constant from then
// on. Plans share these parts instead of making their own.
const perTimeParts& perTimes() {
  static const perTimeParts all = newPerTimeParts();
  return all;
}

// ---- Plans ----

namespace {

timePlan newTimePlan(timePartRef<timeValue> part, int main, int date, int time, std::int64_t digits, bool oer) {
  timePlan p;
  p.part = std::move(part);
  p.main = main;
  p.date = date;
  p.time = time;
  p.digits = digits;
  p.oer = oer;
  // Without a part the descriptor stays empty, and the plan's read and write refuse to work. With
  // one, d.t is a plain pointer into the type that the part owns, so the plan has to hold the part
  // as long as d is in use.
  if (p.part) {
    p.d.t = p.part->typ().get();
    p.d.converter = valueConverterOf(p.d.t);
  }
  return p;
}

// The result points into the map and is good only while the map lives; null means that the
// property is not set.
const std::string* settingOf(const timeSettingsMap& s, std::string_view k) {
  auto it = s.find(k);
  return it == s.end() ? nullptr : &it->second;
}

// The rows that name a single day: year, month and day; year and day; year, week and day. Only
// these can be followed by a time in row 33.
bool completeDateRow(int row) noexcept { return row == 7 || row == 8 || row == 9 || row == 10 || row == 13 || row == 14; }

// OER's own structures, made for each plan with fresh leaves.
struct oerParts {
  pointFields f = newPointFields();
  timePartRef<timePoint> year = yearLeaf(unconstrained(), "year");
  timePartRef<timePoint> fraction = fractionLeaf<timePoint>(timeInteger(BigInt(0), std::nullopt));
  // OER sends the difference as one signed number of minutes, up to 15 hours either way, where PER
  // splits it into sign, hours and minutes.
  timePartRef<timePoint> diff = intLeaf(timeInteger(BigInt(-900), BigInt(900)), "minutes-diff", &timePoint::diff);

  // Expects one of the rows 3, 5 and 7, to which oerPlanOf reduces the date forms: the year, then
  // the month from row 5 on, then the day at row 7.
  timePartRef<timePoint> date(int row) const {
    std::vector<namedPart<timePoint>> items = {{"year", year}};
    if (row >= 5) items.push_back({"month", f.month});
    if (row >= 7) items.push_back({"day", f.day});
    return seq(std::move(items));
  }
  // Unlike its PER counterpart, this SEQUENCE is flat and also wraps a lone hour. The fraction and
  // the difference come last, in that order.
  timePartRef<timePoint> time(int row) const {
    int r = row - 15;
    int form = (r % 9) / 3;
    std::vector<namedPart<timePoint>> items = {{"hours", f.hours}};
    if (form >= formHM) items.push_back({"minutes", f.minutes});
    if (form >= formHMS) items.push_back({"seconds", f.seconds});
    if (r > 8) items.push_back({"fractional-part", fraction});
    if (r % 3 == zoneLD) items.push_back({"minutes-diff", diff});
    return seq(std::move(items));
  }
};

}  // namespace

timePlan perPlanOf(const timeSettingsMap& s) {
  int a = settingsDateRow(s, true);
  auto [b, digits] = settingsTimeRow(s);
  const std::string* basic = settingOf(s, "Basic");
  // Stays 0 when the settings are missing or do not settle on a single row; the plan then falls
  // back to the CHOICE over all rows.
  int main = 0;
  if (basic) {
    if (*basic == "Date") main = a;
    if (*basic == "Time") main = b;
    // A date that does not name a single day cannot be joined with a time, so such settings lead
    // to the mixed structure.
    if (*basic == "Date-Time") main = completeDateRow(a) && b != 0 ? 33 : 0;
    if (*basic == "Interval") main = settingsIntervalRow(s, a, b);
    if (*basic == "Rec-Interval") {
      int r = settingsIntervalRow(s, a, b);
      main = r != 0 ? r + 10 : 0;
    }
  }
  const perTimeParts& p = perTimes();
  if (main == 0) return newTimePlan(p.mixed, 0, 0, 0, 0, false);
  bool hasDate = false, hasTime = false;
  // The recurring rows 44 to 53 have the same points as the rows ten lower, so both are judged by
  // one number.
  int base = main > 43 ? main - 10 : main;
  if (base == 33) hasDate = hasTime = true;
  if (base >= 34 && base != 37) {
    // Offset 0 means dates only, 1 times only, 2 both. Main row 49 gives base 39 and offset 1: its
    // point has a time and no date.
    int offset = base - (base <= 36 ? 34 : base <= 40 ? 38 : 41);
    hasDate = offset != 1;
    hasTime = offset != 0;
  }
  // Rows that the structure does not use are cleared, because timePlan::check takes 0 as "nothing
  // to compare".
  if (main > 14 && !hasDate) a = 0;
  if ((main < 15 || main > 32) && !hasTime) {
    b = 0;
    digits = 0;
  }
  timePartRef<timePoint> date = a != 0 ? p.date(a) : nullptr;
  timePartRef<timePoint> time = b != 0 ? p.time(b) : nullptr;
  return newTimePlan(p.row(main, date, time), main, a, b, digits, false);
}

timePlan oerPlanOf(const timeSettingsMap& s) {
  int a = settingsDateRow(s, false);
  // OER has a single year structure, so each pair of rows that differs only in the year becomes
  // its odd member. Centuries, days of the year and weeks have no structure here and become 0.
  a = a == 3 || a == 4 ? 3 : a == 5 || a == 6 ? 5 : a == 7 || a == 8 ? 7 : 0;
  auto [b, digits] = settingsTimeRow(s);
  // Rows 24 to 29 are fractions of an hour or a minute. The OER plans hold only fractions of a
  // second, rows 30 to 32.
  if (b >= 24 && b <= 29) {
    b = 0;
    digits = 0;
  }
  const std::string* basic = settingOf(s, "Basic");
  oerParts o;
  if (basic && *basic == "Date" && a != 0) return newTimePlan(at(&timeValue::point, o.date(a)), a, a, 0, 0, true);
  if (basic && *basic == "Time" && b != 0) return newTimePlan(at(&timeValue::point, o.time(b)), b, 0, b, digits, true);
  if (basic && *basic == "Interval") {
    // Among the intervals only the plain duration has an OER structure.
    const std::string* type = settingOf(s, "Interval-type");
    if (type && *type == "D") return newTimePlan(at(&timeValue::duration, durationEncoding(true)), 37, 0, 0, 0, true);
  }
  if (basic && *basic == "Date-Time" && a != 0 && b != 0)
    return newTimePlan(at(&timeValue::point, seq<timePoint>({{"date", o.date(a)}, {"time", o.time(b)}})), 33, a, b,
                       digits, true);
  // The plan without a part records that these settings have no OER structure; it is cached like
  // any other.
  return newTimePlan(nullptr, 0, 0, 0, 0, true);
}

// Compares the form and not the row: a plan for row 7 also takes a value whose year would put it
// in row 8.
bool timePlan::sameDate(const timePoint& p) const noexcept { return p.hasDate() && p.date == (date - 1) / 2; }

bool timePlan::sameTime(const timePoint& p) const noexcept {
  return p.hasTime() && p.timeRow() == time && p.digits == digits;
}

// Refuses a value whose form is not the one that the type's settings fix. OER compares forms,
// since its date rows stand for pairs; PER compares exact rows and skips a date or time row of 0.
void timePlan::check(const timeValue& v) const {
  bool ok = false;
  if (oer) {
    // A value without a point gives null, which each comparison below tests before it looks
    // inside.
    const timePoint* p = v.point ? &*v.point : nullptr;
    if (main == 37)
      ok = v.basic == basicInterval && v.interval == intervalD;
    else if (main == 33)
      ok = v.basic == basicDateTime && p && sameDate(*p) && sameTime(*p);
    else if (main >= 15 && main <= 32)
      ok = v.basic == basicTime && p && sameTime(*p);
    else
      ok = v.basic == basicDate && p && sameDate(*p);
  } else {
    ok = v.mainRow() == main && (date == 0 || v.dateRow() == date) &&
         (time == 0 || (v.timeRow() == time && v.timeDigits() == digits));
  }
  if (!ok) throw Error("time value \"" + String(v) + "\" does not have the property settings of its type");
}

timeModelValue timePlan::write(const timeValue& v) const {
  if (!part) throw Error("time plan without a structure");
  // A main row of 0 is the mixed structure, which takes the row from the value, so there is
  // nothing to compare.
  if (main != 0) check(v);
  return part->write(v);
}

timeValue timePlan::read(const model::Asn1Value& mv) const {
  if (!part) throw Error("time plan without a structure");
  timeValue v;
  if (main != 0) {
    // The encoding carries only numbers. The forms and the digit count known from the settings are
    // therefore set first, and the part fills in the rest.
    v = shapedTime(main, date, time, digits);
    part->read(mv, v);
  } else {
    const auto& c = model::cast<model::ChoiceValue>(mv);
    // The alternative indexes mixedRows below, so it is checked here first.
    if (c.Alternative < 0 || c.Alternative >= 53) throw Error("time structure without row " + std::to_string(c.Alternative + 1));
    // Only the main row is known at this point. The zeros leave the date form, time form and
    // digits to the parts, which set them while reading.
    v = shapedTime(static_cast<int>(c.Alternative) + 1, 0, 0, 0);
    perTimes().mixedRows[static_cast<std::size_t>(c.Alternative)]->read(model::need(c.Value, c, "value"), v);
  }
  // The points of a decoded SE interval have the forms parseTime demands.
  if (v.interval == intervalSE && v.start && v.end) checkSePoints(v, String(v));
  // A fixed PER row takes only the values of its settings: a basic row's
  // "remainder" year may hold any year, which another row carries.
  if (!oer && main != 0) check(v);
  return v;
}

// The key holds the rules, the kind and the settings in their given order, such as " Basic=Date"
// after the prefix. The same settings in another order make a second entry with an equal plan.
std::string timePlanKey(const model::TimeType& t, bool oer) {
  std::string key = oer ? "O" : "P";
  key += std::to_string(static_cast<std::int64_t>(t.Kind));
  if (t.Settings)
    for (const auto& s : *t.Settings) {
      if (!s) continue;
      key += ' ';
      key += s->Property;
      key += '=';
      key += s->Setting;
    }
  return key;
}

namespace {

// The process-wide cache of plans: the first plan stored for a key stays.
struct timePlanCache {
  // Guards plans. Entries are added and never removed, so a reference handed out stays good after
  // the lock is released.
  std::shared_mutex mu;
  std::unordered_map<std::string, std::unique_ptr<const timePlan>> plans;
};

timePlanCache& timePlans() {
  static timePlanCache c;
  return c;
}

const timePlan& cachedPlan(const model::TimeType& t, bool oer) {
  std::string key = timePlanKey(t, oer);
  timePlanCache& c = timePlans();
  {
    std::shared_lock lock(c.mu);
    auto it = c.plans.find(key);
    if (it != c.plans.end()) return *it->second;
  }
  // The plan is built with no lock held, so other threads can go on reading. Two threads may build
  // the same one; try_emplace keeps the first, and the later one is thrown away.
  auto plan = std::make_unique<const timePlan>(oer ? oerPlanOf(timeSettings(t)) : perPlanOf(timeSettings(t)));
  std::unique_lock lock(c.mu);
  auto [it, inserted] = c.plans.try_emplace(std::move(key), std::move(plan));
  return *it->second;
}

}  // namespace

const timePlan& perTimePlan(const model::TimeType& t) { return cachedPlan(t, false); }

const timePlan& oerTimePlan(const model::TimeType& t) { return cachedPlan(t, true); }

void encodeTimeStructure(codec& w, const timePlan& plan, const timeValue& v) {
  modelValueScope scope;  // the structure lives only for the walk
  // The whole structure is made, and the value checked, before the codec is asked to encode it.
  w.encodeAs(Value::of(plan.write(v)), plan.d);
}

std::string decodeTimeStructure(codec& w, const timePlan& plan) {
  modelValueScope scope;  // the decoded structure is dropped before it closes
  Value v = w.decodeAs(plan.d);
  const model::Asn1Value* mv = heldModelValue(v);
  // Tested before use, because the plan reads through a reference.
  if (mv == nullptr) throw Error("time structure decoded to no value");
  // The text is a string of its own, so it outlives the decoded structure and the scope.
  return String(plan.read(*mv));
}

}  // namespace zarvo::rt
