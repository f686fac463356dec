// The personnel record of X.691 Annex A as generated code holds it: one C++
// struct per SEQUENCE and SET, described to the library with the generic
// converters CompositeOf (public/generic.h), opened from its metadata payload
// and encoded and decoded in every encoding rules of this build.
//
//   ZARVO_PLUGIN=build/zarvo.so build/examples/personnel [personnel.meta]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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
  std::optional<std::vector<ChildInformation>> children;  // DEFAULT {}
};

// SEQUENCE OF ChildInformation as a std::vector.
class childrenConverter final : public ConverterOf<ListConverter> {
 public:
  explicit childrenConverter(const Converter* element) : element_(element) {}
  Value CreateList() const override { return Value::of(std::vector<ChildInformation>()); }
  Value AddElement(Value list, Value element) const override {
    list.getMut<std::vector<ChildInformation>>().push_back(*structOf<ChildInformation>(element));
    return list;
  }
  Value Element(const Value& list, std::int64_t i) const override {
    return Value::borrow(list.get<std::vector<ChildInformation>>().at(static_cast<std::size_t>(i)));
  }
  const Converter* ElementConverter(const Type&) const override { return element_; }
  std::int64_t Len(const Value& list) const override {
    return static_cast<std::int64_t>(list.get<std::vector<ChildInformation>>().size());
  }

 private:
  const Converter* element_;
};

// Made once, at start-up: each converter recorded in the registry, then given its descriptors.
void describePersonnel() {
  CompositeOf<Name>* name = NewComposite<Name>();
  CompositeOf<ChildInformation>* child = NewComposite<ChildInformation>();
  CompositeOf<PersonnelRecord>* record = NewComposite<PersonnelRecord>();
  static const childrenConverter children(child);
  name->Fields({ValueField("givenName", &StringConv, &Name::givenName),
                ValueField("initial", &StringConv, &Name::initial),
                ValueField("familyName", &StringConv, &Name::familyName)});
  child->Fields({ValueField("name", name, &ChildInformation::name),
                 ValueField("dateOfBirth", &StringConv, &ChildInformation::dateOfBirth)});
  record->Fields({ValueField("name", name, &PersonnelRecord::name),
                  ValueField("title", &StringConv, &PersonnelRecord::title),
                  ValueField("number", &IntConv, &PersonnelRecord::number),
                  ValueField("dateOfHire", &StringConv, &PersonnelRecord::dateOfHire),
                  ValueField("nameOfSpouse", name, &PersonnelRecord::nameOfSpouse),
                  OptionalField("children", &children, &PersonnelRecord::children)});
}

// ---- The application

std::string text(const PersonnelRecord& r) {
  std::string s = r.name.givenName + " " + r.name.initial + ". " + r.name.familyName + ", " + r.title + " #" +
                  std::to_string(r.number) + " since " + r.dateOfHire + ", spouse " + r.nameOfSpouse.givenName;
  for (const ChildInformation& c : r.children.value_or(std::vector<ChildInformation>{}))
    s += ", child " + c.name.givenName + " (" + c.dateOfBirth + ")";
  return s;
}

int fail(const Status& s) {
  std::cerr << "failed: " << s.message() << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  describePersonnel();
  std::string path = argc > 1 ? argv[1] : std::string(ZARVO_EXAMPLE_DATA) + "/personnel.meta";
  std::ifstream f(path, std::ios::binary);
  std::vector<std::uint8_t> payload((std::istreambuf_iterator<char>(f)), {});
  if (payload.empty()) {
    std::cerr << "cannot read " << path << "\n";
    return 1;
  }
  auto project = OpenProject("Personnel", payload, "4f93b0d54b220be8");
  if (!project.ok()) return fail(project.status);
  auto type = project.value.TypeNamed("Personnel", "PersonnelRecord");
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

  bool allEqual = true;
  for (int n = 0; n < 12; ++n) {
    EncodingRules rules(n);
    Asn1Buffer out(rules);
    Status s = Encode(type.value, john, out);
    if (!s.ok()) {
      if (s.message().find("not supported by this build") == std::string::npos) return fail(s);
      std::printf("  %-14s not built\n", rules.String().c_str());
      continue;
    }
    std::vector<std::uint8_t> octets = out.Bytes();
    Asn1Buffer in(rules, octets);
    auto back = Decode<PersonnelRecord>(type.value, in);
    if (!back.ok()) return fail(back.status);
    bool equal = text(*back.value) == text(john);
    allEqual = allEqual && equal;
    std::printf("  %-14s %4zu octets, round trip %s\n", rules.String().c_str(), octets.size(),
                equal ? "equal" : "DIFFERENT");
  }
  return allEqual ? 0 : 1;
}
