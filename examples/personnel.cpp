// The personnel record of X.691 Annex A and the Event CHOICE of the traffic
// report (tests/data/bench/Traffic.asn) as generated code holds them: one C++
// struct per SEQUENCE and SET, a std::variant of alternative structs per
// CHOICE, described to the library with the generic converters CompositeOf
// and ChoiceOf (public/generic.h), opened from their metadata payloads and
// encoded and decoded in every encoding rules of this build.
//
//   ZARVO_PLUGIN=build/zarvo.so build/examples/personnel [DATA-FOLDER]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "public/bitstring.h"
#include "public/buffer.h"
#include "public/generic.h"
#include "public/loader.h"
#include "public/plainconverters.h"
#include "public/project.h"

namespace {

using namespace zarvo;

// ---- What a compiler writes for the module Personnel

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
  // Absent and empty are different states of this member, but text() reads an absent list as an
  // empty one, in keeping with the default.
  std::optional<std::vector<ChildInformation>> children;  // DEFAULT {}
};

// ---- What a compiler writes for the module Traffic (the Event CHOICE)

struct CallSetup {
  IntValue callId = 0;
  std::string calling, called;
  // Held as the plain number that enumConverter passes through, so 1 stands for data.
  IntValue bearer = 0;            // ENUMERATED { speech, data, video }
  std::optional<bool> emergency;  // DEFAULT FALSE
};
struct Handover {
  IntValue callId = 0;
  BitString sourceCell, targetCell;
  IntValue cause = 0;  // ENUMERATED { radio, load, coverage, ... }
};
struct Measurement {
  IntValue callId = 0, rsrp = 0;
  std::optional<IntValue> rsrq, sinr;
  std::vector<IntValue> neighbours;
};
struct Release {
  IntValue callId = 0, cause = 0, durationMs = 0;
  std::optional<Bytes> usage;
};
// Each alternative gets a struct of its own so that the types in the variant stay distinct.
// std::get_if by type needs that, and it would not compile if two alternatives shared one bare
// type.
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

// SEQUENCE OF E as a std::vector<E>; a record element arrives as the
// std::shared_ptr<E> its CompositeOf builds.
template <class E>
class vectorConverter final : public ConverterOf<ListConverter> {
 public:
  // The element converter is kept as a bare pointer and not owned, so it must live as long as this
  // converter.
  explicit vectorConverter(const Converter* element) : element_(element) {}
  Value CreateList() const override { return Value::of(std::vector<E>()); }
  // The element is appended to the vector inside list, and that Value is handed back, so a caller
  // goes on with the returned one. Integers are taken as they are; for a record the struct behind
  // the shared pointer is copied into the vector.
  Value AddElement(Value list, Value element) const override {
    if constexpr (std::is_same_v<E, IntValue>) list.getMut<std::vector<E>>().push_back(element.get<E>());
    else list.getMut<std::vector<E>>().push_back(*structOf<E>(element));
    return list;
  }
  // The result refers to an entry inside the vector, so it holds only while the list lives and is
  // not grown. An index out of range makes at() throw std::out_of_range; a negative one becomes a
  // huge unsigned number and ends the same way.
  Value Element(const Value& list, std::int64_t i) const override {
    return Value::borrow(list.get<std::vector<E>>().at(static_cast<std::size_t>(i)));
  }
  const Converter* ElementConverter(const Type&) const override { return element_; }
  std::int64_t Len(const Value& list) const override {
    return static_cast<std::int64_t>(list.get<std::vector<E>>().size());
  }

 private:
  const Converter* element_;
};

// ENUMERATED as its number.
class enumConverter final : public ConverterOf<EnumeratedConverter> {
 public:
  // The number is taken as it comes, with no look at the names of the enumeration. One converter
  // can therefore serve both bearer and cause, and a number beyond the listed items passes through
  // unchanged.
  Value FromNumber(std::int64_t n) const override { return Value::of(IntValue{n}); }
  std::int64_t ToNumber(const Value& v) const override { return v.get<IntValue>(); }
};

// Made once, at start-up: each converter recorded in the registry, then given its descriptors.
void describePersonnel() {
  // All three converters are created before any gets its fields, because the descriptors below
  // point to one another's converters: name is used by both child and record, and the list
  // converter needs child.
  CompositeOf<Name>* name = NewComposite<Name>();
  CompositeOf<ChildInformation>* child = NewComposite<ChildInformation>();
  CompositeOf<PersonnelRecord>* record = NewComposite<PersonnelRecord>();
  // Static, because the children field keeps using this address after the function has returned.
  // It is initialised on the first call only and would hold on to that call's child converter if
  // the function ran again.
  static const vectorConverter<ChildInformation> children(child);
  name->Fields({ValueField("givenName", &StringConv, &Name::givenName),
                ValueField("initial", &StringConv, &Name::initial),
                ValueField("familyName", &StringConv, &Name::familyName)});
  child->Fields({ValueField("name", name, &ChildInformation::name),
                 ValueField("dateOfBirth", &StringConv, &ChildInformation::dateOfBirth)});
  // OptionalField goes with the std::optional member and takes the converter of what is inside it,
  // here the list; the other members are plain values.
  record->Fields({ValueField("name", name, &PersonnelRecord::name),
                  ValueField("title", &StringConv, &PersonnelRecord::title),
                  ValueField("number", &IntConv, &PersonnelRecord::number),
                  ValueField("dateOfHire", &StringConv, &PersonnelRecord::dateOfHire),
                  ValueField("nameOfSpouse", name, &PersonnelRecord::nameOfSpouse),
                  OptionalField("children", &children, &PersonnelRecord::children)});
}

// Must run before the first Event is encoded or decoded: everyRules names no converter in its
// calls, so the library has to find the one described here.
void describeEvent() {
  static const enumConverter enumerated;
  static const vectorConverter<IntValue> neighbours(&IntConv);
  CompositeOf<CallSetup>* callSetup = NewComposite<CallSetup>();
  CompositeOf<Handover>* handover = NewComposite<Handover>();
  CompositeOf<Measurement>* measurement = NewComposite<Measurement>();
  CompositeOf<Release>* release = NewComposite<Release>();
  ChoiceOf<Event>* event = NewChoice<Event>();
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
  release->Fields({ValueField("callId", &IntConv, &Release::callId), ValueField("cause", &IntConv, &Release::cause),
                   ValueField("durationMs", &IntConv, &Release::durationMs),
                   OptionalField("usage", &BytesConv, &Release::usage)});
  // The variant's index picks the entry in the list that follows, so the entries must stand in the
  // order of the types in Event. An Event_measurement has index 2 and so takes the third entry,
  // "measurement". The unary plus turns the lambda into a plain function pointer.
  event->Alternatives(+[](const Event& e) { return static_cast<std::int64_t>(e.index()); },
                      {StructAlternative<Event>("callSetup", callSetup, &Event_callSetup::Value),
                       StructAlternative<Event>("handover", handover, &Event_handover::Value),
                       StructAlternative<Event>("measurement", measurement, &Event_measurement::Value),
                       StructAlternative<Event>("release", release, &Event_release::Value)});
}

// ---- The application

std::string text(const PersonnelRecord& r) {
  // This text is also what everyRules compares, so a member takes part in the round trip check
  // only if it is printed here. For the sample in main it begins "John P. Smith, Director #51
  // since 19710917, spouse Mary".
  std::string s = r.name.givenName + " " + r.name.initial + ". " + r.name.familyName + ", " + r.title + " #" +
                  std::to_string(r.number) + " since " + r.dateOfHire + ", spouse " + r.nameOfSpouse.givenName;
  for (const ChildInformation& c : r.children.value_or(std::vector<ChildInformation>{}))
    s += ", child " + c.name.givenName + " (" + c.dateOfBirth + ")";
  return s;
}

// One branch per alternative. A new alternative in Event needs its own branch: without one its
// text is empty, and everyRules would find any two such values equal.
std::string text(const Event& e) {
  std::string s;
  auto number = [&s](const char* label, IntValue n) { s.append(label).append(std::to_string(n)); };
  if (const auto* c = std::get_if<Event_callSetup>(&e)) {
    const CallSetup& v = c->Value;
    number("call ", v.callId);
    s.append(" from ").append(v.calling).append(" to ").append(v.called);
    number(", bearer ", v.bearer);
    // An absent flag and an explicit false give the same text, so a decoder may return either for
    // the default.
    if (v.emergency.value_or(false)) s.append(", emergency");
  } else if (const auto* h = std::get_if<Event_handover>(&e)) {
    const Handover& v = h->Value;
    number("handover of call ", v.callId);
    s.append(" from cell ").append(v.sourceCell.String()).append(" to ").append(v.targetCell.String());
    number(", cause ", v.cause);
  } else if (const auto* m = std::get_if<Event_measurement>(&e)) {
    const Measurement& v = m->Value;
    number("measurement of call ", v.callId);
    number(": rsrp ", v.rsrp);
    // Optional members are printed only when present, so one that is lost or gained on the way
    // changes the text and shows up as a difference.
    if (v.rsrq) number(", rsrq ", *v.rsrq);
    if (v.sinr) number(", sinr ", *v.sinr);
    s.append(", neighbours");
    for (IntValue n : v.neighbours) number(" ", n);
  } else if (const auto* r = std::get_if<Event_release>(&e)) {
    const Release& v = r->Value;
    number("release of call ", v.callId);
    number(", cause ", v.cause);
    number(" after ", v.durationMs);
    s.append(" ms");
    if (v.usage) number(", usage octets ", static_cast<IntValue>(v.usage->size()));
  }
  return s;
}

int fail(const std::string& message) {
  std::cerr << "failed: " << message << "\n";
  return 1;
}
int fail(const Status& s) { return fail(s.message()); }

// The type module.name of the project whose payload is the file at path.
Result<Type> typeIn(const std::string& path, const char* project, const char* fingerprint, const char* module,
                    const char* name) {
  // A file that cannot be opened yields no octets, just like an empty one, so the single test for
  // an empty payload covers both.
  std::ifstream f(path, std::ios::binary);
  std::vector<std::uint8_t> payload((std::istreambuf_iterator<char>(f)), {});
  if (payload.empty()) return {Type(), Status::text(std::string("cannot read ").append(path))};
  auto opened = OpenProject(project, payload, fingerprint);
  if (!opened.ok()) return {Type(), opened.status};
  return opened.value.TypeNamed(module, name);
}

// Encodes v in every rules, decodes it again and compares; false when a
// round trip differs, a failure text in *error when a call fails.
template <class T>
bool everyRules(const Type& type, const T& v, std::string* error) {
  // Turns false on a difference but does not stop the loop, so the remaining rules are still
  // tried. A false result with an empty *error therefore means differing values, not a failed
  // call.
  bool allEqual = true;
  for (int n = 0; n < 12; ++n) {
    EncodingRules rules(n);
    Asn1Buffer out(rules);
    Status s = Encode(type, v, out);
    if (!s.ok()) {
      // Rules left out of this build are recognised by the wording of the message alone. They are
      // reported and skipped without counting as a failure; any other message ends the run. If the
      // library's wording changes, this text must change with it.
      if (s.message().find("not supported by this build") == std::string::npos) {
        *error = rules.String().append(": ").append(s.message());
        return false;
      }
      std::printf("  %-14s not built\n", rules.String().c_str());
      continue;
    }
    std::vector<std::uint8_t> octets = out.Bytes();
    Asn1Buffer in(rules, octets);
    auto back = Decode<T>(type, in);
    if (!back.ok()) {
      *error = rules.String().append(": ").append(back.status.message());
      return false;
    }
    // The structs define no equality, so their texts are compared. This also makes an absent
    // children list equal to an empty one, as its default asks.
    bool equal = text(*back.value) == text(v);
    allEqual = allEqual && equal;
    std::printf("  %-14s %4zu octets, round trip %s\n", rules.String().c_str(), octets.size(),
                equal ? "equal" : "DIFFERENT");
  }
  return allEqual;
}

}  // namespace

int main(int argc, char** argv) {
  // Both descriptions come first, since the calls in everyRules depend on the registered
  // converters.
  describePersonnel();
  describeEvent();
  // The folder from the command line wins; otherwise the one fixed by a macro at build time is
  // used.
  const std::string data = argc > 1 ? argv[1] : std::string(ZARVO_EXAMPLE_DATA);

  auto type = typeIn(data + "/personnel.meta", "Personnel", "4f93b0d54b220be8", "Personnel", "PersonnelRecord");
  if (!type.ok()) return fail(type.status);

  PersonnelRecord john;
  john.name = {"John", "P", "Smith"};
  john.title = "Director";
  john.number = 51;
  john.dateOfHire = "19710917";
  john.nameOfSpouse = {"Mary", "T", "Smith"};
  john.children = std::vector<ChildInformation>{{{"Ralph", "T", "Smith"}, "19571111"},
                                                {{"Susan", "B", "Jones"}, "19590717"}};
  std::cout << text(john) << "\n";
  std::string error;
  bool allEqual = everyRules(type.value, john, &error);
  // Only a failed call ends the program here. A mere difference is remembered in allEqual, and the
  // events are still tried.
  if (!error.empty()) return fail(error);

  auto eventType = typeIn(data + "/traffic.meta", "Traffic", "c3d7f242aa26ba97", "Traffic", "Event");
  if (!eventType.ok()) return fail(eventType.status);
  // The outer braces fill the alternative's struct, the inner ones its Value in member order. In
  // the measurement, -97 is rsrp, -11 is rsrq and sinr is left absent, so both states of an
  // optional member are covered.
  const Event events[] = {
      Event_callSetup{{7, "0401555", "0402666", 1, true}},
      Event_handover{{7, BitStringOf("0000000000000000000000000001"), BitStringOf("0000000000000000000000000010"), 2}},
      Event_measurement{{7, -97, -11, std::nullopt, {101, 202, 303}}},
      Event_release{{7, 16, 84000, Bytes{0x01, 0x02, 0x03}}},
  };
  for (const Event& e : events) {
    std::cout << text(e) << "\n";
    // The call stands left of && on purpose: the other way round, one earlier difference would
    // keep the remaining events from being tried.
    allEqual = everyRules(eventType.value, e, &error) && allEqual;
    if (!error.empty()) return fail(error);
  }
  return allEqual ? 0 : 1;
}
