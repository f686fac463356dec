// The benchmark messages (tests/data/bench) as generated code holds them: one
// struct per SEQUENCE and SET, a std::variant of alternative records per
// CHOICE, std::optional for OPTIONAL and DEFAULT components, std::vector for
// lists, described to the library with CompositeOf and ChoiceOf
// (public/generic.h). Lists and ENUMERATED go through small converters of the
// application's own (vectorConv, enumConv). Header-only so the benchmarks and
// examples can use it.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "public/bitstring.h"
#include "public/generic.h"
#include "public/oid.h"
#include "public/plainconverters.h"
#include "tests/support/tuples.h"

namespace zarvo::testing {

// SEQUENCE OF / SET OF as a std::vector<E>; a record element arrives as the
// std::shared_ptr<E> its converter builds and is moved into the list.
template <class E>
class vectorConv final : public ConverterOf<ListConverter> {
 public:
  // Stores the pointer without owning it, so the element converter has to outlive this one.
  explicit constexpr vectorConv(const Converter* element) : element_(element) {}

  // Appends in place to the vector held by the list value and hands the same value back. The
  // element may hold an E directly or a shared pointer to a record; the forms are tried in that
  // order.
  Value AddElement(Value list, Value element) const override {
    auto& v = list.getMut<std::vector<E>>();
    // The element is moved from, so the caller must not read its content afterwards.
    if (E* e = element.getMutIf<E>()) {
      v.push_back(std::move(*e));
      return list;
    }
    // For a non-class E this branch is dropped at compile time. A null pointer fails the test and
    // falls through to the last case.
    if constexpr (std::is_class_v<E>) {
      if (auto* p = element.getMutIf<std::shared_ptr<E>>(); p && *p) {
        // Moves the record itself, not the pointer: anyone else still sharing that pointer would
        // see a moved-from record.
        v.push_back(std::move(**p));
        return list;
      }
    }
    // Reached when the element holds neither an E nor a non-null pointer to one; the outcome is
    // left to take.
    v.push_back(element.take<E>());
    return list;
  }
  Value CreateList() const override { return Value::of(std::vector<E>()); }
  // at() checks the bound: an index equal to the length throws std::out_of_range, and so does -1,
  // which the cast turns into the largest size_t.
  Value Element(const Value& list, std::int64_t i) const override {
    return Value::borrow(list.get<std::vector<E>>().at(static_cast<std::size_t>(i)));
  }
  const Converter* ElementConverter(const Type&) const override { return element_; }
  std::int64_t Len(const Value& list) const override {
    return static_cast<std::int64_t>(list.get<std::vector<E>>().size());
  }
  // Changes capacity but not length, so Len still counts only the elements added. n must not be
  // negative: the cast would make it a huge size and reserve would throw.
  void Reserve(Value& list, std::int64_t n) const override {
    list.getMut<std::vector<E>>().reserve(static_cast<std::size_t>(n));
  }

 private:
  const Converter* element_;
};

namespace generated {

// ---- Personnel ----

struct Name {
  std::string givenName, initial, familyName;
};
struct ChildInformation {
  Name name;
  std::string dateOfBirth;
};
struct PersonnelRecord {
  Name name;
  std::string title;
  IntValue number = 0;
  std::string dateOfHire;
  Name nameOfSpouse;
  // Absent and present-but-empty stay distinct: std::nullopt is not replaced by an empty vector
  // here.
  std::optional<std::vector<ChildInformation>> children;  // DEFAULT {}
};
// PersonnelRecordSeq: the same fields, number before title.
struct PersonnelRecordSeq {
  Name name;
  IntValue number = 0;
  std::string title;
  std::string dateOfHire;
  Name nameOfSpouse;
  std::optional<std::vector<ChildInformation>> children;
};

// The composites are created empty by the member initializers and given their fields in the
// constructor. The object must stay where it was built, because the record composites receive the
// address of its member children; a copy would still refer to the original's list converter.
struct PersonnelConverters {
  CompositeOf<Name>* name = NewComposite<Name>();
  CompositeOf<ChildInformation>* child = NewComposite<ChildInformation>();
  // Must stay declared after child: members are initialized in declaration order, and this
  // initializer reads the pointer.
  vectorConv<ChildInformation> children{child};
  CompositeOf<PersonnelRecord>* record = NewComposite<PersonnelRecord>();
  CompositeOf<PersonnelRecordSeq>* recordSeq = NewComposite<PersonnelRecordSeq>();

  PersonnelConverters() {
    name->Fields({ValueField("givenName", &StringConv, &Name::givenName),
                  ValueField("initial", &StringConv, &Name::initial),
                  ValueField("familyName", &StringConv, &Name::familyName)});
    child->Fields({ValueField("name", name, &ChildInformation::name),
                   ValueField("dateOfBirth", &StringConv, &ChildInformation::dateOfBirth)});
    using R = PersonnelRecord;
    // One Name converter serves both name and nameOfSpouse; the member pointers tell the two
    // fields apart.
    record->Fields({ValueField("name", name, &R::name), ValueField("title", &StringConv, &R::title),
                    ValueField("number", &IntConv, &R::number),
                    ValueField("dateOfHire", &StringConv, &R::dateOfHire),
                    ValueField("nameOfSpouse", name, &R::nameOfSpouse),
                    OptionalField("children", &children, &R::children)});
    using S = PersonnelRecordSeq;
    // Reuses the same helper converters as the other record. The list follows this struct's own
    // order, number before title, and its member pointers must come from S.
    recordSeq->Fields({ValueField("name", name, &S::name), ValueField("number", &IntConv, &S::number),
                       ValueField("title", &StringConv, &S::title),
                       ValueField("dateOfHire", &StringConv, &S::dateOfHire),
                       ValueField("nameOfSpouse", name, &S::nameOfSpouse),
                       OptionalField("children", &children, &S::children)});
  }
};

// Built on the first call and then shared by reference, which keeps the address of the children
// converter stable. Initialization of a local static is thread-safe.
inline const PersonnelConverters& personnelConverters() {
  static const PersonnelConverters c;
  return c;
}

// The value of personnel.asn1.
template <class R = PersonnelRecord>
R personnelRecord() {
  // Fields are assigned by name, so R can be either personnel struct in spite of their different
  // member order.
  R r;
  r.name = {"John", "P", "Smith"};
  r.title = "Director";
  r.number = 51;
  r.dateOfHire = "19710917";
  r.nameOfSpouse = {"Mary", "T", "Smith"};
  r.children = std::vector<ChildInformation>{{{"Ralph", "T", "Smith"}, "19571111"},
                                             {{"Susan", "B", "Jones"}, "19590717"}};
  return r;
}

// ---- Traffic ----

struct OriginInfo {
  std::string networkName;
  Bytes plmnId;
  BitString cellId;
};
struct CallSetup {
  IntValue callId = 0;
  std::string calling, called;
  // Holds the number of an ENUMERATED item; its field goes through enumConv, not the plain integer
  // converter.
  IntValue bearer = 0;
  // Three states: absent, false and true. Absence is kept apart from an explicit FALSE.
  std::optional<bool> emergency;  // DEFAULT FALSE
};
struct Handover {
  IntValue callId = 0;
  BitString sourceCell, targetCell;
  IntValue cause = 0;
};
struct Measurement {
  IntValue callId = 0, rsrp = 0;
  std::optional<IntValue> rsrq, sinr;
  std::vector<IntValue> neighbours;
};
struct Release {
  // Unlike the cause of Handover, this cause is converted as a plain INTEGER.
  IntValue callId = 0, cause = 0, durationMs = 0;
  std::optional<Bytes> usage;
};
// Each alternative has a wrapper type of its own, so the variant's types stay distinct even if two
// alternatives came to carry the same payload type. The member pointer to Value leads the choice
// converter to the payload.
struct Event_callSetup {
  CallSetup Value;
};
struct Event_handover {
  Handover Value;
};
struct Event_measurement {
  Measurement Value;
};
struct Event_release {
  Release Value;
};
using Event = std::variant<Event_callSetup, Event_handover, Event_measurement, Event_release>;
struct Trailer {
  IntValue eventCount = 0;
  Bytes digest;
};
struct TrafficReport {
  // Left empty when absent; nothing in the struct fills in the 1.
  std::optional<IntValue> version;  // DEFAULT 1
  IntValue reportId = 0;
  OriginInfo origin;
  ObjectIdentifier profile;
  IntValue status = 0;
  std::optional<bool> compressed;  // DEFAULT FALSE
  std::optional<Bytes> signature;
  std::optional<std::string> comment;
  std::vector<Event> events;
  std::optional<Trailer> trailer;  // extension addition
};

// Like the personnel converters, this object must not be copied or moved once built: composites
// hold the addresses of its members enumerated, neighbours and events.
struct TrafficConverters {
  enumConv enumerated;
  CompositeOf<OriginInfo>* origin = NewComposite<OriginInfo>();
  CompositeOf<CallSetup>* callSetup = NewComposite<CallSetup>();
  CompositeOf<Handover>* handover = NewComposite<Handover>();
  vectorConv<IntValue> neighbours{&IntConv};
  CompositeOf<Measurement>* measurement = NewComposite<Measurement>();
  CompositeOf<Release>* release = NewComposite<Release>();
  ChoiceOf<Event>* event = NewChoice<Event>();
  // Needs event to be initialized already, so it has to stay below it.
  vectorConv<Event> events{event};
  CompositeOf<Trailer>* trailer = NewComposite<Trailer>();
  CompositeOf<TrafficReport>* report = NewComposite<TrafficReport>();

  TrafficConverters() {
    origin->Fields({ValueField("networkName", &StringConv, &OriginInfo::networkName),
                    ValueField("plmnId", &BytesConv, &OriginInfo::plmnId),
                    ValueField("cellId", &BitsConv, &OriginInfo::cellId)});
    callSetup->Fields({ValueField("callId", &IntConv, &CallSetup::callId),
                       ValueField("calling", &StringConv, &CallSetup::calling),
                       ValueField("called", &StringConv, &CallSetup::called),
                       ValueField("bearer", &enumerated, &CallSetup::bearer),
                       OptionalField("emergency", &BoolConv, &CallSetup::emergency)});
    handover->Fields({ValueField("callId", &IntConv, &Handover::callId),
                      ValueField("sourceCell", &BitsConv, &Handover::sourceCell),
                      ValueField("targetCell", &BitsConv, &Handover::targetCell),
                      ValueField("cause", &enumerated, &Handover::cause)});
    measurement->Fields({ValueField("callId", &IntConv, &Measurement::callId),
                         ValueField("rsrp", &IntConv, &Measurement::rsrp),
                         OptionalField("rsrq", &IntConv, &Measurement::rsrq),
                         OptionalField("sinr", &IntConv, &Measurement::sinr),
                         ValueField("neighbours", &neighbours, &Measurement::neighbours)});
    release->Fields({ValueField("callId", &IntConv, &Release::callId),
                     ValueField("cause", &IntConv, &Release::cause),
                     ValueField("durationMs", &IntConv, &Release::durationMs),
                     OptionalField("usage", &BytesConv, &Release::usage)});
    // The selector returns the variant's index, so this list must keep the order of the types in
    // Event: a Measurement event has index 2 and is the third entry here. A new alternative goes
    // at the same position in both. The unary plus turns the captureless lambda into a plain
    // function pointer.
    event->Alternatives(+[](const Event& e) { return static_cast<std::int64_t>(e.index()); },
                        {StructAlternative<Event>("callSetup", callSetup, &Event_callSetup::Value),
                         StructAlternative<Event>("handover", handover, &Event_handover::Value),
                         StructAlternative<Event>("measurement", measurement, &Event_measurement::Value),
                         StructAlternative<Event>("release", release, &Event_release::Value)});
    trailer->Fields({ValueField("eventCount", &IntConv, &Trailer::eventCount),
                     ValueField("digest", &BytesConv, &Trailer::digest)});
    using R = TrafficReport;
    // OptionalField is paired with the std::optional members and ValueField with the others, so
    // changing a member's optionality means changing its entry here too.
    report->Fields({OptionalField("version", &IntConv, &R::version), ValueField("reportId", &IntConv, &R::reportId),
                    ValueField("origin", origin, &R::origin), ValueField("profile", &OidConv, &R::profile),
                    ValueField("status", &enumerated, &R::status),
                    OptionalField("compressed", &BoolConv, &R::compressed),
                    OptionalField("signature", &BytesConv, &R::signature),
                    OptionalField("comment", &StringConv, &R::comment), ValueField("events", &events, &R::events),
                    OptionalField("trailer", trailer, &R::trailer)});
  }
};

inline const TrafficConverters& trafficConverters() {
  static const TrafficConverters c;
  return c;
}

}  // namespace generated
}  // namespace zarvo::testing
