// The library through its public package only, as an application uses it:
// opening projects (from payloads written elsewhere and from payloads written
// here), type handles by number, path and name, lazy handles, encoding and
// decoding in PER and BER, values of value assignments, DEFAULT values and
// open values, all through the application's own converters.
//
// The same tests run twice: with the implementation linked in (one process
// per test), and in one process with the implementation loaded from zarvo.so
// (ZARVO_PLUGIN set; tests/endtoend.cmake).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "internal/rt/impl.h"
#include "internal/rt/register.h"
#include "public/buffer.h"
#include "public/loader.h"
#include "public/oid.h"
#include "public/openvalue.h"
#include "public/plainconverters.h"
#include "public/project.h"
#include "tests/support/benchconv.h"
#include "tests/support/builder.h"
#include "tests/support/payload.h"
#include "tests/support/tuples.h"

namespace zarvo::testing {
namespace {

using Octets = std::vector<std::uint8_t>;

Octets readFile(const std::string& name) {
  std::ifstream f(std::string(ZARVO_TESTDATA) + "/bench/" + name, std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  return Octets(std::istreambuf_iterator<char>(f), {});
}

class EndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Through the plug-in when ZARVO_PLUGIN names it, else linked in.
    if (std::getenv("ZARVO_PLUGIN") == nullptr) rt::registerImplementation();
    auto impl = implementation();
    ASSERT_TRUE(impl.ok()) << impl.status.message();
    // The plug-in holds its own copy of the implementation.
    EXPECT_EQ(impl.value == &rt::Implementation(), std::getenv("ZARVO_PLUGIN") == nullptr);
  }

  static Project open(std::string name, const Octets& payload, std::string fingerprint) {
    auto p = OpenProject(name, payload, fingerprint);
    EXPECT_TRUE(p.ok()) << p.status.message();
    return p.value;
  }
  static Project personnel() { return open("Personnel", readFile("personnel.meta"), "4f93b0d54b220be8"); }
  static Project traffic() { return open("Traffic", readFile("traffic.meta"), "c3d7f242aa26ba97"); }

  static Type typeNamed(const Project& p, std::string_view module, std::string_view name) {
    auto t = p.TypeNamed(module, name);
    EXPECT_TRUE(t.ok()) << t.status.message();
    return t.value;
  }

  static Octets encode(const Type& t, const Value& v, const Converter* c, EncodingRules rules) {
    Asn1Buffer b(rules);
    Status s = t.Encode(v, b, c);
    EXPECT_TRUE(s.ok()) << s.message();
    return b.Bytes();
  }
  static Value decode(const Type& t, const Octets& octets, const Converter* c, EncodingRules rules) {
    Asn1Buffer b(rules, octets);
    auto r = t.Decode(b, c);
    EXPECT_TRUE(r.ok()) << r.status.message();
    return r.value;
  }
};

const Tuple& fields(const Value& v) { return v.get<Tuple>(); }
const std::string& text(const Value& v) { return v.get<std::string>(); }

// ---- The benchmark payloads, made by an independent tool ----

TEST_F(EndToEnd, BenchPayloadsOpen) {
  Project p = personnel();
  EXPECT_EQ(p.Name(), "Personnel");
  Type rec = typeNamed(p, "Personnel", "PersonnelRecord");
  EXPECT_EQ(rec.Name(), "Personnel.PersonnelRecord");
  EXPECT_EQ(typeNamed(p, "Personnel", "PersonnelRecordSeq").Name(), "Personnel.PersonnelRecordSeq");
  auto byNumber = p.Type(0);
  ASSERT_TRUE(byNumber.ok());
  EXPECT_EQ(byNumber.value.Name(), "Personnel.PersonnelRecord");

  struct Row {
    std::vector<std::string> path;
    std::string name;
  };
  const Row rows[] = {
      {{"name"}, "ReferencedType"},
      {{"title"}, "KnownMultiplierStringType"},
      {{"children"}, "SequenceOfType"},
      {{"children", "*"}, "ReferencedType"},
  };
  for (const Row& r : rows) {
    auto t = p.Type(0, r.path);
    ASSERT_TRUE(t.ok()) << t.status.message();
    EXPECT_EQ(t.value.Name(), r.name);
  }
  auto missing = p.Type(0, {"name", "givenName"});
  EXPECT_EQ(missing.status.message(), "project Personnel: Personnel.PersonnelRecord has no member name.givenName");

  Project q = traffic();
  EXPECT_EQ(typeNamed(q, "Traffic", "TrafficReport").Name(), "Traffic.TrafficReport");
  auto events = q.Type(0, {"events", "*"});
  ASSERT_TRUE(events.ok()) << events.status.message();
  EXPECT_EQ(events.value.Name(), "ReferencedType");
  // The element is a reference to Event: the path stops there.
  EXPECT_EQ(q.Type(0, {"events", "*", "measurement"}).status.message(),
            "project Traffic: Traffic.TrafficReport has no member events.*.measurement");
  auto measurement = q.Type(6);
  ASSERT_TRUE(measurement.ok());
  EXPECT_EQ(measurement.value.Name(), "Traffic.Measurement");
  auto neighbour = q.Type(6, {"neighbours", "*"});
  ASSERT_TRUE(neighbour.ok()) << neighbour.status.message();
  EXPECT_EQ(neighbour.value.Name(), "IntegerType");
  EXPECT_EQ(q.TypeNamed("Traffic", "Nothing").status.message(), "project Traffic has no type Traffic.Nothing");
}

TEST_F(EndToEnd, PersonnelInPer) {
  Project p = personnel();
  Type rec = typeNamed(p, "Personnel", "PersonnelRecord");
  Octets per = readFile("personnel.per");
  Value v = decode(rec, per, &bench::PersonnelConv, PER_ALIGNED);
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(text(fields(fields(v)[0])[0]), "John");
  EXPECT_EQ(text(fields(v)[1]), "Director");
  EXPECT_EQ(fields(v)[2].get<IntValue>(), 51);
  ASSERT_EQ(fields(fields(v)[5]).size(), 2u);
  EXPECT_EQ(text(fields(fields(fields(v)[5])[1])[1]), "19590717");
  EXPECT_EQ(encode(rec, v, &bench::PersonnelConv, PER_ALIGNED), per);
  EXPECT_EQ(encode(rec, bench::personnelValue(), &bench::PersonnelConv, PER_ALIGNED), per);

  Type seq = typeNamed(p, "Personnel", "PersonnelRecordSeq");
  Octets uper = readFile("personnel-seq.uper");
  EXPECT_EQ(encode(seq, bench::personnelValue(true), &bench::PersonnelSeqConv, PER_UNALIGNED), uper);
  Value w = decode(seq, uper, &bench::PersonnelSeqConv, PER_UNALIGNED);
  EXPECT_EQ(encode(seq, w, &bench::PersonnelSeqConv, PER_UNALIGNED), uper);
}

TEST_F(EndToEnd, TrafficInPer) {
  Project p = traffic();
  Type report = typeNamed(p, "Traffic", "TrafficReport");
  for (auto [file, rules] : {std::pair{"traffic.per", PER_ALIGNED}, std::pair{"traffic.uper", PER_UNALIGNED}}) {
    Octets octets = readFile(file);
    Value v = decode(report, octets, &bench::TrafficConv, rules);
    ASSERT_FALSE(v.empty()) << file;
    EXPECT_EQ(fields(v)[1].get<IntValue>(), 3000000123LL);
    EXPECT_EQ(fields(v)[3].get<ObjectIdentifier>().String(), "1.3.6.1.4.1.99999.2.7");
    EXPECT_EQ(fields(fields(v)[8]).size(), 50u);
    EXPECT_EQ(encode(report, v, &bench::TrafficConv, rules), octets) << file;
  }
}

TEST_F(EndToEnd, BenchMessagesInDer) {
  Project p = personnel();
  Type rec = typeNamed(p, "Personnel", "PersonnelRecord");
  Octets der = readFile("personnel.der");
  EXPECT_EQ(encode(rec, bench::personnelValue(), &bench::PersonnelConv, DER), der);
  Value v = decode(rec, der, &bench::PersonnelConv, BER);
  EXPECT_EQ(encode(rec, v, &bench::PersonnelConv, DER), der);

  Project q = traffic();
  Type report = typeNamed(q, "Traffic", "TrafficReport");
  Octets tder = readFile("traffic.der");
  Value t = decode(report, tder, &bench::TrafficConv, DER);
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(encode(report, t, &bench::TrafficConv, DER), tder);
  // The PER and DER encodings carry the same value.
  Value u = decode(report, readFile("traffic.uper"), &bench::TrafficConv, PER_UNALIGNED);
  EXPECT_EQ(encode(report, u, &bench::TrafficConv, DER), tder);
}

TEST_F(EndToEnd, DefaultValues) {
  Project p = personnel();
  Type rec = typeNamed(p, "Personnel", "PersonnelRecord");
  auto children = rec.DefaultValue("children", &bench::ChildrenConv);
  ASSERT_TRUE(children.ok()) << children.status.message();
  EXPECT_TRUE(fields(children.value).empty());
  EXPECT_EQ(rec.DefaultValue("title", &StringConv).status.message(),
            "component title of Personnel.PersonnelRecord has no DEFAULT");
  EXPECT_EQ(rec.DefaultValue("age", &IntConv).status.message(), "Personnel.PersonnelRecord has no component age");

  Project q = traffic();
  Type report = typeNamed(q, "Traffic", "TrafficReport");
  auto version = report.DefaultValue("version", &IntConv);
  ASSERT_TRUE(version.ok()) << version.status.message();
  EXPECT_EQ(version.value.get<IntValue>(), 1);
  auto compressed = report.DefaultValue("compressed", &BoolConv);
  ASSERT_TRUE(compressed.ok()) << compressed.status.message();
  EXPECT_FALSE(compressed.value.get<bool>());
  // Through a path: the element of events is a reference to CHOICE; its
  // alternative callSetup a reference to the SEQUENCE with a DEFAULT.
  auto setup = report.DefaultValue("events", &IntConv);
  EXPECT_EQ(setup.status.message(), "component events of Traffic.TrafficReport has no DEFAULT");
  Type callSetup = typeNamed(q, "Traffic", "CallSetup");
  auto emergency = callSetup.DefaultValue("emergency", &BoolConv);
  ASSERT_TRUE(emergency.ok()) << emergency.status.message();
  EXPECT_FALSE(emergency.value.get<bool>());
  EXPECT_EQ(typeNamed(q, "Traffic", "Event").DefaultValue("x", &IntConv).status.message(),
            "Traffic.Event is not a SEQUENCE or SET");
}

// ---- A project written here ----

// M: T ::= SEQUENCE { a INTEGER, b INTEGER DEFAULT 5, s IA5String (SIZE (1..8)) }
//    U ::= CHOICE { n INTEGER, t T }
//    Any ::= an open type; C ::= OCTET STRING (CONTAINING U);
//    Open ::= an open type constrained by Objects { {1, INTEGER}, {2, T} }
//    v T ::= { a 1, s "xy" }; five INTEGER ::= 5; u U ::= t : { a 2, b 3, s "z" }
std::shared_ptr<model::Asn1Project> smallProject() {
  auto contained = octetString();
  contained->Contents = std::make_shared<model::ContentsConstraint>();
  contained->Contents->Type = ref("U");
  ProjectBuilder b("Small");
  b.module("M")
      .type("T", seq({comp("a", integer()), def("b", integer(), intV(5)), comp("s", ia5(size(1, 8)))}))
      .type("U", choice({alt("n", integer()), alt("t", ref("T"))}))
      .type("Any", classField())
      .type("C", contained)
      .type("Open", classField(nullptr, tableConstraint(0, 1)))
      .table(table("Objects", {{"id"}, {"Type"}},
                   {row({cellValue(intV(1)), cellType(integer())}), row({cellValue(intV(2)), cellType(ref("T"))})}))
      .value("v", ref("T"), compV({{0, intV(1)}, {2, charsV("xy")}}))
      .value("five", integer(), intV(5))
      .value("u", ref("U"), choiceV(1, compV({{0, intV(2)}, {1, intV(3)}, {2, charsV("z")}})));
  return writable(b.build());
}

const tupleConv TConv({&IntConv, &IntConv, &StringConv});
const choiceConv UConv({&IntConv, &TConv});

TEST_F(EndToEnd, ValuesOfValueAssignments) {
  Octets payload = payloadOf(smallProject());
  Project p = open("Small", payload, rt::Fingerprint(payload));
  auto v = p.Value(0, &TConv);
  ASSERT_TRUE(v.ok()) << v.status.message();
  EXPECT_EQ(fields(v.value)[0].get<IntValue>(), 1);
  // The DEFAULT component absent in the value: absent, or its DEFAULT.
  if (!fields(v.value)[1].empty()) {
    EXPECT_EQ(fields(v.value)[1].get<IntValue>(), 5);
  }
  EXPECT_EQ(text(fields(v.value)[2]), "xy");
  auto five = p.Value(1, &IntConv);
  ASSERT_TRUE(five.ok()) << five.status.message();
  EXPECT_EQ(five.value.get<IntValue>(), 5);
  auto big = p.Value(1, &BigIntConv);
  ASSERT_TRUE(big.ok()) << big.status.message();
  EXPECT_EQ(big.value.get<BigInt>(), BigInt(5));
  auto u = p.Value(2, &UConv);
  ASSERT_TRUE(u.ok()) << u.status.message();
  EXPECT_EQ(u.value.get<Chosen>().alternative, 1);
  EXPECT_EQ(fields(u.value.get<Chosen>().value)[1].get<IntValue>(), 3);

  EXPECT_EQ(p.Value(3, &IntConv).status.message(), "project Small has no value 3");
  EXPECT_EQ(p.Value(-1, &IntConv).status.message(), "project Small has no value -1");
  // A converter of the wrong family fails with the walker's message.
  auto wrong = p.Value(1, &StringConv);
  EXPECT_FALSE(wrong.ok());
  EXPECT_TRUE(wrong.status.isException());

  auto vt = p.ValueType(0);
  ASSERT_TRUE(vt.ok());
  EXPECT_EQ(vt.value.Name(), "ReferencedType");
  EXPECT_EQ(p.ValueType(0, {"a"}).status.message(), "project Small: the type of value M.v has no member a");
  auto ft = p.ValueType(1);
  ASSERT_TRUE(ft.ok());
  EXPECT_EQ(encode(ft.value, five.value, &IntConv, BER), (Octets{0x02, 0x01, 0x05}));
}

TEST_F(EndToEnd, EncodeAndDecodeThroughHandles) {
  Octets payload = payloadOf(smallProject());
  Project p = open("Small", payload, rt::Fingerprint(payload));
  Type t = typeNamed(p, "M", "T");
  Value v = tuple({num(7), num(5), str("abc")});
  // BER leaves out the component equal to its DEFAULT.
  Octets ber = encode(t, v, &TConv, BER);
  EXPECT_EQ(ber, (Octets{0x30, 0x08, 0x02, 0x01, 0x07, 0x16, 0x03, 'a', 'b', 'c'}));
  Value back = decode(t, ber, &TConv, BER);
  EXPECT_EQ(fields(back)[0].get<IntValue>(), 7);
  EXPECT_EQ(text(fields(back)[2]), "abc");
  for (EncodingRules rules : {BER, CER, DER, PER_ALIGNED, PER_UNALIGNED}) {
    Octets octets = encode(t, v, &TConv, rules);
    Value w = decode(t, octets, &TConv, rules);
    ASSERT_FALSE(w.empty()) << rules.String();
    EXPECT_EQ(encode(t, w, &TConv, rules), octets) << rules.String();
  }
  // Paths into a contained type and into the rows of an open type's table.
  struct Row {
    std::int64_t type;
    std::vector<std::string> path;
    std::string name;
  };
  const Row rows[] = {{3, {"#contained"}, "ReferencedType"}, {4, {"#0"}, "IntegerType"},
                      {4, {"#1"}, "ReferencedType"}, {1, {"n"}, "IntegerType"}};
  for (const Row& r : rows) {
    auto h = p.Type(r.type, r.path);
    ASSERT_TRUE(h.ok()) << h.status.message();
    EXPECT_EQ(h.value.Name(), r.name);
  }
  EXPECT_EQ(p.Type(4, {"#2"}).status.message(), "project Small: M.Open has no member #2");
  auto row0 = p.Type(4, {"#0"});
  EXPECT_EQ(encode(row0.value, num(300), &IntConv, BER), (Octets{0x02, 0x02, 0x01, 0x2C}));
  auto inner = p.Type(3, {"#contained"});
  EXPECT_EQ(encode(inner.value, Value::of(Chosen{0, num(1)}), &UConv, BER), (Octets{0x02, 0x01, 0x01}));
  // Component types by path: a with the plain integer converter.
  auto a = p.Type(0, {"a"});
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value.Name(), "IntegerType");
  EXPECT_EQ(encode(a.value, num(-1), &IntConv, PER_UNALIGNED), (Octets{0x01, 0xFF}));
  // A failure inside the walk carries the path of the value.
  Asn1Buffer b(PER_UNALIGNED);
  Status s = t.Encode(tuple({num(1), Value(), str("too long a text")}), b, &TConv);
  ASSERT_TRUE(s.isException());
  EXPECT_EQ(s.exception()->Path, "s");
  EXPECT_EQ(s.message().rfind("at s: ", 0), 0u) << s.message();
}

TEST_F(EndToEnd, LazyHandles) {
  Octets payload = payloadOf(smallProject());
  std::string fingerprint = rt::Fingerprint(payload);
  static std::atomic<int> loads{0};
  loads = 0;
  ProjectRef ref = NewProjectRef("Small", fingerprint, [payload]() -> Result<Octets> {
    ++loads;
    return {payload, Status()};
  });
  Type t = LazyType(ref, 0);
  Type a = LazyType(ref, 0, {"s"});
  Type five = LazyValueType(ref, 1);
  Type missing = LazyType(ref, 9);
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(t.Name(), "M.T");
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(a.Name(), "KnownMultiplierStringType");
  EXPECT_EQ(encode(a, str("q"), &StringConv, PER_UNALIGNED), (Octets{0x1C, 0x40}));
  EXPECT_EQ(encode(five, num(5), &IntConv, DER), (Octets{0x02, 0x01, 0x05}));
  EXPECT_EQ(missing.Name(), "Small type 9");
  Asn1Buffer b(BER);
  EXPECT_EQ(missing.Encode(num(1), b, &IntConv).message(), "project Small has no type 9");
  EXPECT_EQ(loads, 1);  // the project was opened once
  auto d = t.DefaultValue("b", &IntConv);
  ASSERT_TRUE(d.ok()) << d.status.message();
  EXPECT_EQ(d.value.get<IntValue>(), 5);

  // A payload that is not the one of the fingerprint: every handle says so.
  ProjectRef bad = NewProjectRef("Small", "0000000000000000", [payload]() -> Result<Octets> {
    return {payload, Status()};
  });
  Type lost = LazyType(bad, 0);
  EXPECT_EQ(lost.Name(), "Small type 0");
  EXPECT_EQ(lost.Encode(num(1), b, &IntConv).message(),
            "meta file Small.meta is not the one the generated code of project Small was made with (fingerprint " +
                fingerprint + ", expected 0000000000000000); use the meta file written with that code");
  auto loaded = LoadProject(ref);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value.Name(), "Small");
}

TEST_F(EndToEnd, OpenValues) {
  Octets payload = payloadOf(smallProject());
  Project p = open("Small", payload, rt::Fingerprint(payload));
  Type t = typeNamed(p, "M", "T");
  auto ov = OpenValueOf(t, tuple({num(4), num(6), str("open")}), &TConv);
  ASSERT_TRUE(ov.ok()) << ov.status.message();
  EXPECT_FALSE(ov.value.IsZero());
  auto content = ov.value.Content(t, &TConv, BER);
  ASSERT_TRUE(content.ok()) << content.status.message();
  EXPECT_EQ(fields(content.value)[1].get<IntValue>(), 6);
  EXPECT_EQ(text(fields(content.value)[2]), "open");
  EXPECT_NE(ov.value.String().find("OpenValue["), std::string::npos) << ov.value.String();

  auto same = OpenValueOf(t, tuple({num(4), num(6), str("open")}), &TConv);
  auto other = OpenValueOf(t, tuple({num(4), num(6), str("shut")}), &TConv);
  EXPECT_TRUE(ov.value.Equal(same.value));
  EXPECT_FALSE(ov.value.Equal(other.value));
  EXPECT_FALSE(ov.value.Equal(OpenValue()));
  EXPECT_TRUE(OpenValue().Equal(OpenValue()));

  // The content of an open value as another type of the same shape fails
  // cleanly or converts; the zero Type gives its error.
  EXPECT_EQ(ov.value.Content(Type(), &TConv, BER).status.message(), "zarvo: the zero Type");
  EXPECT_EQ(OpenValueOf(Type(), num(1), &IntConv).status.message(), "zarvo: the zero Type");
  // A value that its converter cannot read is refused, with no open value.
  auto refused = OpenValueOf(t, num(1), &TConv);
  EXPECT_FALSE(refused.ok());
  EXPECT_TRUE(refused.value.IsZero());
  // Something that is no model value wraps to the zero open value.
  auto wrapped = WrapOpenValue(t, str("not a model value"));
  ASSERT_TRUE(wrapped.ok());
  EXPECT_TRUE(wrapped.value.IsZero());

  // An open value that a decoding hands the application's converter outlives
  // the project it was decoded from (another opening of the same payload
  // reads it).
  struct keepOpen final : ConverterOf<OpenValueConverter> {
    const Converter* ActualConverter(std::int64_t, const Type&) const override { return &IntConv; }
    Value FromActual(Value actual, std::int64_t, const Type& type) const override {
      return Value::of(WrapOpenValue(type, std::move(actual)).value);
    }
    Value ToActual(const Value& v, std::int64_t) const override { return v.get<OpenValue>().value().borrowed(); }
  } openConv;
  OpenValue decoded;
  {
    Project q = open("Small", payload, rt::Fingerprint(payload));
    Value v = decode(typeNamed(q, "M", "Any"), {0x02, 0x01, 0x07}, &openConv, BER);
    ASSERT_FALSE(v.empty());
    decoded = v.get<OpenValue>();
  }
  EXPECT_NE(decoded.String().find("type=ClassFieldType"), std::string::npos) << decoded.String();
  auto seven = decoded.Content(p.Type(0, {"a"}).value, &IntConv, BER);
  ASSERT_TRUE(seven.ok()) << seven.status.message();
  EXPECT_EQ(seven.value.get<IntValue>(), 7);
}

// The built-in meta-model, written out through its converters, opens as a
// project of its own; its Asn1Project type then encodes itself.
TEST_F(EndToEnd, MetaModelFromItsOwnPayload) {
  Octets payload = keldaPayload();
  Project p = open("Kelda", payload, rt::Fingerprint(payload));
  Type project = typeNamed(p, "Kelda", "Asn1Project");
  EXPECT_EQ(project.Name(), "Kelda.Asn1Project");
  auto bodyType = p.Type(2);
  ASSERT_TRUE(bodyType.ok());
  EXPECT_EQ(bodyType.value.Name(), "Kelda.Asn1Project");
  auto version = p.Value(0, &IntConv);
  ASSERT_TRUE(version.ok()) << version.status.message();
  EXPECT_EQ(version.value.get<IntValue>(), 1);
  // Decoding the payload's own body with the opened project's type gives a
  // value that encodes to the same body.
  Octets body(payload.begin() + 8, payload.end());
  Value v = decode(project, body, &model::ConvAsn1Project, PER_UNALIGNED);
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(encode(project, v, &model::ConvAsn1Project, PER_UNALIGNED), body);
}

TEST_F(EndToEnd, OpeningFailures) {
  Octets payload = payloadOf(smallProject());
  auto wrong = OpenProject("Small", payload, "0123456789abcdef");
  EXPECT_TRUE(wrong.value.IsZero());
  ASSERT_TRUE(wrong.status.isException());
  EXPECT_EQ(wrong.status.message(),
            "meta file Small.meta is not the one the generated code of project Small was made with (fingerprint " +
                rt::Fingerprint(payload) + ", expected 0123456789abcdef); use the meta file written with that code");
  EXPECT_EQ(wrong.status.exception()->Path, "");
  Octets notMeta = {'M', 'E', 'T', 'A', 0, 0, 0, 1};
  EXPECT_EQ(OpenProject("X", notMeta, rt::Fingerprint(notMeta)).status.message(),
            "not a meta file (no \"ASNM\" header)");
  const std::uint8_t body[] = {0x00, 0x80, 0x00, 0xA0, 0x80, 0x80, 0x29, 0xA0, 0x00, 0x00, 0x00};
  Octets oneModule = withHeader(body);
  auto a = OpenProject("A", oneModule, rt::Fingerprint(oneModule));
  ASSERT_TRUE(a.ok()) << a.status.message();
  EXPECT_EQ(a.value.Name(), "A");
  EXPECT_EQ(a.value.TypeNamed("M", "T").status.message(), "project A has no type M.T");
  EXPECT_EQ(Project().TypeNamed("M", "T").status.message(), "zarvo: the zero Project");
}

}  // namespace
}  // namespace zarvo::testing
