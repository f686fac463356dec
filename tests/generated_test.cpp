// Records of generated-code style (structs with OPTIONAL and DEFAULT fields,
// nested choices, lists, recursive types through a box) through CompositeOf
// and ChoiceOf, entirely through the public road: a payload opened as a
// project, type handles by name, encoding and decoding in every rules built,
// and the typed helpers Encode<T> / Decode<T>.
//
// The same tests run twice: linked in, and with the implementation loaded
// from zarvo.so (tests/generated.cmake).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "internal/rt/impl.h"
#include "internal/rt/register.h"
#include "public/buffer.h"
#include "public/generic.h"
#include "public/loader.h"
#include "public/project.h"

#include "bench/allocations.h"
#include "tests/support/benchconv.h"
#include "tests/support/builder.h"
#include "tests/support/generated.h"
#include "tests/support/newthread.h"
#include "tests/support/payload.h"

namespace zarvo::testing {
namespace {

using Octets = std::vector<std::uint8_t>;
namespace gen = generated;

// The loops below run over this whole list, so rules added here are at once held to the round-trip
// and allocation checks.
const EncodingRules kAllRules[] = {BER,       CER,           DER,          PER_ALIGNED, PER_UNALIGNED, BASIC_XER,
                                   CANONICAL_XER, EXTENDED_XER, BASIC_OER, CANONICAL_OER, JER,           AVN};

// A file that cannot be opened records a failure but does not stop the test: the stream yields
// nothing and the result is empty. Binary mode keeps octets that look like line ends unchanged.
Octets readFile(const std::string& name) {
  std::ifstream f(std::string(ZARVO_TESTDATA) + "/bench/" + name, std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  return Octets(std::istreambuf_iterator<char>(f), {});
}

// ---- A drawing: nested choices, lists, a recursive group ----
//
//   Point ::= SEQUENCE { x INTEGER, y INTEGER OPTIONAL }
//   Shape ::= CHOICE { circle [0] INTEGER, poly [1] SEQUENCE OF Point,
//                      group [2] Group, named [3] Named }
//   Named ::= SEQUENCE { name UTF8String, shape Shape }
//   Group ::= SEQUENCE { label [0] IA5String OPTIONAL, members [1] SEQUENCE OF Shape,
//                        next [2] Group OPTIONAL }
//   Drawing ::= SEQUENCE { title VisibleString, flags BIT STRING,
//                          data [0] OCTET STRING OPTIONAL, origin Point,
//                          shapes SEQUENCE OF Shape, visible BOOLEAN,
//                          id [1] OBJECT IDENTIFIER OPTIONAL }
struct Point {
  IntValue x = 0;
  std::optional<IntValue> y;
};
// Shape holds Group and Named, and both hold Shape. The forward declarations with std::shared_ptr
// break this cycle, since a shared pointer may name an incomplete type where a by-value field may
// not.
struct Group;
struct Named;
// Each alternative is a struct of its own, so the type alone says which alternative is held. The
// order in the Shape variant counts as well: its index is used as the alternative's number.
struct Shape_circle {
  IntValue Value = 0;
};
struct Shape_poly {
  std::vector<Point> Value;
};
struct Shape_group {
  std::shared_ptr<Group> Value;
};
struct Shape_named {
  std::shared_ptr<Named> Value;
};
using Shape = std::variant<Shape_circle, Shape_poly, Shape_group, Shape_named>;
struct Named {
  std::string name;
  Shape shape;
};
// A null next means the component is absent and ends the chain. The list of members has no such
// state: it is mandatory and may only be empty.
struct Group {
  std::optional<std::string> label;
  std::vector<Shape> members;
  std::shared_ptr<Group> next;
};
struct Drawing {
  std::string title;
  BitString flags;
  std::optional<Bytes> data;
  Point origin;
  std::vector<Shape> shapes;
  bool visible = false;
  std::optional<ObjectIdentifier> id;
};

// Members are initialized in declaration order, so point must precede points and shape must
// precede shapes: each list converter takes the pointer made just before it.
struct DrawingConverters {
  CompositeOf<Point>* point = NewComposite<Point>();
  vectorConv<Point> points{point};
  ChoiceOf<Shape>* shape = NewChoice<Shape>();
  vectorConv<Shape> shapes{shape};
  CompositeOf<Named>* named = NewComposite<Named>();
  CompositeOf<Group>* group = NewComposite<Group>();
  CompositeOf<Drawing>* drawing = NewComposite<Drawing>();

  // The descriptors are filled in only once every converter exists, because the types are
  // recursive: shape refers to group, group to shapes, and shapes back to shape.
  DrawingConverters() {
    // A descriptor's position is its component number, here x = 0 and y = 1, so the lists must
    // keep the component order of the types in drawingProject.
    point->Fields({ValueField("x", &IntConv, &Point::x), OptionalField("y", &IntConv, &Point::y)});
    // The unary plus turns the lambda into a plain function pointer. Its result picks from the
    // list that follows: a Shape_poly has index 1 and so goes through the second descriptor,
    // "poly". Reordering the variant or the list alone would mismatch them.
    shape->Alternatives(+[](const Shape& s) { return static_cast<std::int64_t>(s.index()); },
                        {ValueAlternative<Shape>("circle", &IntConv, &Shape_circle::Value),
                         ValueAlternative<Shape>("poly", &points, &Shape_poly::Value),
                         StructAlternative<Shape>("group", group, &Shape_group::Value),
                         StructAlternative<Shape>("named", named, &Shape_named::Value)});
    named->Fields({ValueField("name", &StringConv, &Named::name), ValueField("shape", shape, &Named::shape)});
    // The group converter is named in its own field list for next, which is possible because the
    // pointer was set before this constructor's body began.
    group->Fields({OptionalField("label", &StringConv, &Group::label),
                   ValueField("members", &shapes, &Group::members), OptionalField("next", group, &Group::next)});
    drawing->Fields({ValueField("title", &StringConv, &Drawing::title),
                     ValueField("flags", &BitsConv, &Drawing::flags), OptionalField("data", &BytesConv, &Drawing::data),
                     ValueField("origin", point, &Drawing::origin), ValueField("shapes", &shapes, &Drawing::shapes),
                     ValueField("visible", &BoolConv, &Drawing::visible),
                     OptionalField("id", &OidConv, &Drawing::id)});
  }
};

// Built once, on the first call. Tests also call it just for its effect of registering the
// converters, which the typed helpers look up by C++ type, so it must run before a Drawing is
// encoded or decoded.
const DrawingConverters& drawingConverters() {
  static const DrawingConverters c;
  return c;
}

// Components refer to each other by name, which lets Shape and Group be used before they are
// defined and lets Group contain itself. The order of components and alternatives must match the
// descriptors in DrawingConverters.
std::shared_ptr<model::Asn1Project> drawingProject() {
  ProjectBuilder b("Drawings");
  b.module("D")
      .type("Point", seq({comp("x", integer()), opt("y", integer())}))
      .type("Shape", choice({alt("circle", tagged(ctx(0), integer())), alt("poly", tagged(ctx(1), seqOf(ref("Point")))),
                             alt("group", tagged(ctx(2), ref("Group"))), alt("named", tagged(ctx(3), ref("Named")))}))
      .type("Named", seq({comp("name", utf8()), comp("shape", ref("Shape"))}))
      .type("Group", seq({opt("label", tagged(ctx(0), ia5())), comp("members", tagged(ctx(1), seqOf(ref("Shape")))),
                          opt("next", tagged(ctx(2), ref("Group")))}))
      .type("Drawing", seq({comp("title", visible()), comp("flags", bitString()),
                            opt("data", tagged(ctx(0), octetString())), comp("origin", ref("Point")),
                            comp("shapes", seqOf(ref("Shape"))), comp("visible", boolean()),
                            opt("id", tagged(ctx(1), oid()))}));
  return writable(b.build());
}

// A debug text of the records, so two values compare in one line.
void show(std::ostream& o, const Point& p) {
  o << "{" << p.x;
  // An absent y prints nothing, so it differs from a zero: {3} against {3 y0}.
  if (p.y) o << " y" << *p.y;
  o << "}";
}
// Shapes and groups print each other, so one of the two functions must be declared ahead.
void show(std::ostream& o, const Group& g);
void show(std::ostream& o, const Shape& s) {
  // The case numbers are the variant's indices; std::get with another number would throw.
  switch (s.index()) {
    case 0: o << "circle " << std::get<0>(s).Value; return;
    case 1:
      o << "poly[";
      for (const Point& p : std::get<1>(s).Value) show(o, p);
      o << "]";
      return;
    case 2:
      o << "group ";
      // A null box prints only the word "group ", which differs from an empty group, "group <- >".
      if (std::get<2>(s).Value) show(o, *std::get<2>(s).Value);
      return;
    case 3: {
      const auto& n = std::get<3>(s).Value;
      o << "named ";
      if (n) {
        o << n->name << ":";
        show(o, n->shape);
      }
      return;
    }
  }
}
// For example, the labelled group of sampleDrawing prints as <g poly[{1 y2}{3}];group <- circle
// -1;>; next <- circle 9;>>, where "-" stands for an absent label.
void show(std::ostream& o, const Group& g) {
  o << "<" << g.label.value_or("-") << " ";
  for (const Shape& s : g.members) {
    show(o, s);
    o << ";";
  }
  if (g.next) {
    o << " next ";
    show(o, *g.next);
  }
  o << ">";
}
std::string text(const Drawing& d) {
  std::ostringstream o;
  // Only the size of data is shown, not its octets. In the round-trip test a change in them would
  // show up when the decoded value is encoded again and compared.
  o << d.title << " " << d.flags.String() << " " << (d.data ? std::to_string(d.data->size()) : "-") << " ";
  show(o, d.origin);
  for (const Shape& s : d.shapes) {
    o << " ";
    show(o, s);
  }
  o << " " << d.visible << " " << (d.id ? d.id->String() : "-");
  return o.str();
}

// The sample takes each Shape alternative at least once, along with negative integers, an absent
// y, a list without elements, a group within a group, a chained group and a named shape within
// another.
Drawing sampleDrawing() {
  auto inner = std::make_shared<Group>();
  inner->members.push_back(Shape_circle{-1});
  auto group = std::make_shared<Group>();
  group->label = "g";
  group->members = {Shape_poly{{{1, 2}, {3, std::nullopt}}}, Shape_group{inner}};
  // This second group has neither label nor next, so both absent cases occur inside a value whose
  // outer group has them.
  group->next = std::make_shared<Group>(Group{std::nullopt, {Shape_circle{9}}, nullptr});
  auto named = std::make_shared<Named>(Named{"n\u00e9", Shape_named{std::make_shared<Named>(Named{"m", Shape_circle{2}})}});
  Drawing d;
  d.title = "sketch";
  // Five bits do not fill an octet, so encodings that work in whole octets must also keep the bit
  // count.
  d.flags = BitStringOf("10110");
  d.data = Bytes{0xCA, 0xFE};
  d.origin = {-5, 7};
  d.shapes = {Shape_circle{300}, Shape_group{group}, Shape_named{named}, Shape_poly{{}}};
  d.visible = true;
  d.id = ObjectIdentifier{1, 2, 840, 113549};
  return d;
}

class Generated : public ::testing::Test {
 protected:
  // The implementation must be in place before any project is opened. Without ZARVO_PLUGIN in the
  // environment the linked-in one is registered here first; with it, implementation() has to
  // supply one by itself.
  static void SetUpTestSuite() {
    if (std::getenv("ZARVO_PLUGIN") == nullptr) rt::registerImplementation();
    auto impl = implementation();
    ASSERT_TRUE(impl.ok()) << impl.status.message();
  }
  // A failure is recorded with EXPECT, since the ASSERT macros return without a value and so
  // cannot be used in a function that returns one. The test then goes on with whatever value the
  // result holds.
  static Project open(std::string name, const Octets& payload, std::string fingerprint) {
    auto p = OpenProject(name, payload, fingerprint);
    EXPECT_TRUE(p.ok()) << p.status.message();
    return p.value;
  }
  static Type typeNamed(const Project& p, std::string_view module, std::string_view name) {
    auto t = p.TypeNamed(module, name);
    EXPECT_TRUE(t.ok()) << t.status.message();
    return t.value;
  }
  // Uses a new buffer for each call, so the octets returned belong to this value alone. The
  // converter is found from T, which must have been registered before.
  template <class T>
  static Octets encode(const Type& t, const T& v, EncodingRules rules) {
    Asn1Buffer b(rules);
    Status s = Encode(t, v, b);
    EXPECT_TRUE(s.ok()) << rules.String() << ": " << s.message();
    return b.Bytes();
  }
  // A failed decoding is only recorded here, so callers check the pointer with ASSERT_TRUE before
  // they dereference it.
  template <class T>
  static std::shared_ptr<T> decode(const Type& t, const Octets& octets, EncodingRules rules) {
    Asn1Buffer b(rules, octets);
    auto r = Decode<T>(t, b);
    EXPECT_TRUE(r.ok()) << rules.String() << ": " << r.status.message();
    return r.value;
  }
};

TEST_F(Generated, DrawingRoundTripsInEveryRules) {
  drawingConverters();
  Octets payload = payloadOf(drawingProject());
  Project p = open("Drawings", payload, rt::Fingerprint(payload));
  Type t = typeNamed(p, "D", "Drawing");
  const Drawing d = sampleDrawing();
  for (EncodingRules rules : kAllRules) {
    Octets octets = encode(t, d, rules);
    std::shared_ptr<Drawing> back = decode<Drawing>(t, octets, rules);
    ASSERT_TRUE(back) << rules.String();
    EXPECT_EQ(text(*back), text(d)) << rules.String();
    // Encoding the decoded value again must give the same octets, which also covers what the debug
    // text leaves out.
    EXPECT_EQ(encode(t, *back, rules), octets) << rules.String();
  }
  // Absent OPTIONAL fields stay absent.
  Drawing bare;
  // Only the title is set: flags and shapes are empty, origin is x = 0 without y, and data and id
  // are absent.
  bare.title = "t";
  for (EncodingRules rules : kAllRules) {
    auto back = decode<Drawing>(t, encode(t, bare, rules), rules);
    ASSERT_TRUE(back) << rules.String();
    EXPECT_FALSE(back->data.has_value());
    EXPECT_FALSE(back->id.has_value());
    EXPECT_EQ(text(*back), text(bare)) << rules.String();
  }
}

TEST_F(Generated, DrawingInDerByteForByte) {
  drawingConverters();
  Octets payload = payloadOf(drawingProject());
  Project p = open("Drawings", payload, rt::Fingerprint(payload));
  Type t = typeNamed(p, "D", "Drawing");
  Drawing d;
  d.title = "a";
  d.flags = BitStringOf("1");
  d.origin = {1, std::nullopt};
  auto g = std::make_shared<Group>();
  g->members = {Shape_circle{2}};
  // This empty group still encodes as A2 02 A1 00: its mandatory list is written with length zero,
  // while the absent label and next leave no octets.
  g->next = std::make_shared<Group>();
  d.shapes = {Shape_group{g}, Shape_named{std::make_shared<Named>(Named{"n", Shape_circle{3}})}};
  d.visible = true;
  // 30 len { 1A 01 'a' | 03 02 07 80 | 30 03 02 01 01 | 30 len { group A2 { A1 { 80 01 02 } A2 { A1 00 } }
  //   named A3 { 0C 01 'n' 80 01 03 } } | 01 01 FF }
  const Octets want = {0x30, 0x24, 0x1A, 0x01, 'a',  0x03, 0x02, 0x07, 0x80, 0x30, 0x03, 0x02, 0x01, 0x01,
                       0x30, 0x13, 0xA2, 0x09, 0xA1, 0x03, 0x80, 0x01, 0x02, 0xA2, 0x02, 0xA1, 0x00, 0xA3,
                       0x06, 0x0C, 0x01, 'n',  0x80, 0x01, 0x03, 0x01, 0x01, 0xFF};
  // The lengths can be checked by hand: the shapes hold 11 octets of group and 8 of named, which
  // is 0x13, and the whole content is 3 + 4 + 5 + 21 + 3 = 36, which is 0x24.
  EXPECT_EQ(encode(t, d, DER), want);
  // DER is a subset of BER, so the BER decoder must accept the same octets.
  auto back = decode<Drawing>(t, want, BER);
  ASSERT_TRUE(back);
  EXPECT_EQ(text(*back), text(d));
}

TEST_F(Generated, BenchMessagesMatchTheirGivenOctets) {
  // The call registers the personnel converters before the typed helpers need them; the reference
  // itself is otherwise unused.
  const auto& pc = gen::personnelConverters();
  Project p = open("Personnel", readFile("personnel.meta"), "4f93b0d54b220be8");
  Type rec = typeNamed(p, "Personnel", "PersonnelRecord");
  Type seq = typeNamed(p, "Personnel", "PersonnelRecordSeq");
  const gen::PersonnelRecord r = gen::personnelRecord();
  EXPECT_EQ(encode(rec, r, DER), readFile("personnel.der"));
  EXPECT_EQ(encode(rec, r, PER_ALIGNED), readFile("personnel.per"));
  // The sequence variant is a C++ type of its own, so the template argument selects both the
  // record built and the converter found for it.
  EXPECT_EQ(encode(seq, gen::personnelRecord<gen::PersonnelRecordSeq>(), PER_UNALIGNED),
            readFile("personnel-seq.uper"));
  for (EncodingRules rules : kAllRules) {
    Octets octets = encode(rec, r, rules);
    auto back = decode<gen::PersonnelRecord>(rec, octets, rules);
    ASSERT_TRUE(back) << rules.String();
    EXPECT_EQ(back->nameOfSpouse.givenName, "Mary");
    // The optional must be known to hold a list before the next lines dereference it, so this
    // check ends the test on failure.
    ASSERT_TRUE(back->children.has_value()) << rules.String();
    ASSERT_EQ(back->children->size(), 2u);
    EXPECT_EQ((*back->children)[1].name.familyName, "Jones");
    EXPECT_EQ(encode(rec, *back, rules), octets) << rules.String();
  }
  (void)pc;

  gen::trafficConverters();
  Project q = open("Traffic", readFile("traffic.meta"), "c3d7f242aa26ba97");
  Type report = typeNamed(q, "Traffic", "TrafficReport");
  const Octets der = readFile("traffic.der");
  // The traffic value is not built in code: it comes from the DER file, and the later encodings
  // start from this decoded record.
  auto t = decode<gen::TrafficReport>(report, der, DER);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->events.size(), 50u);
  EXPECT_TRUE(t->trailer.has_value());
  EXPECT_EQ(encode(report, *t, DER), der);
  EXPECT_EQ(encode(report, *t, PER_ALIGNED), readFile("traffic.per"));
  EXPECT_EQ(encode(report, *t, PER_UNALIGNED), readFile("traffic.uper"));
  for (EncodingRules rules : kAllRules) {
    Octets octets = encode(report, *t, rules);
    auto back = decode<gen::TrafficReport>(report, octets, rules);
    ASSERT_TRUE(back) << rules.String();
    // Values are compared by their DER, which has a single encoding for each value, so equal
    // octets here show that the other rules lost nothing.
    EXPECT_EQ(encode(report, *back, DER), der) << rules.String();
  }
}

// Decoding the benchmark messages through CompositeOf and ChoiceOf takes no
// more heap blocks than through the tuple converters of the benchmarks (a
// block per record, list and choice, none per scalar field), in every rules.
TEST_F(Generated, BenchMessagesAllocateNoMoreThanTheTuples) {
  Project p = open("Personnel", readFile("personnel.meta"), "4f93b0d54b220be8");
  Project q = open("Traffic", readFile("traffic.meta"), "c3d7f242aa26ba97");
  struct Message {
    const char* name;
    Type type;
    const Converter* tuples;
    const Converter* generic;
    Value value;  // held by the tuples
  };
  const Type report = typeNamed(q, "Traffic", "TrafficReport");
  // This buffer supplies the traffic message's value, decoded once by the tuple converter while
  // the table below is built.
  Asn1Buffer der(DER, readFile("traffic.der"));
  const Message messages[] = {
      {"personnel", typeNamed(p, "Personnel", "PersonnelRecord"), &bench::PersonnelConv,
       gen::personnelConverters().record, bench::personnelValue()},
      {"traffic", report, &bench::TrafficConv, gen::trafficConverters().report,
       report.Decode(der, &bench::TrafficConv).value},
  };
  for (const Message& m : messages) {
    for (EncodingRules rules : kAllRules) {
      Asn1Buffer out(rules);
      // Both sides decode these same octets, written by the tuple converter, so a difference in
      // the counts comes from decoding alone.
      ASSERT_TRUE(m.type.Encode(m.value, out, m.tuples).ok()) << m.name << " " << rules.String();
      const Octets octets = out.Bytes();
      // Blocks taken, by side: 0 for the tuples, 1 for the generic converters.
      std::int64_t made[2];
      for (int side = 0; side < 2; ++side) {
        Asn1Buffer in(rules, octets);
        // A new thread for each decoding keeps thread-local state left by one side from lowering
        // the count of the other. The counter is read inside the lambda, so starting the thread is
        // not counted.
        auto r = onNewThread([&] {
          const std::int64_t before = allocations.load();
          auto d = m.type.Decode(in, side == 0 ? m.tuples : m.generic);
          made[side] = allocations.load() - before;
          return d;
        });
        ASSERT_TRUE(r.ok()) << m.name << " " << rules.String() << ": " << r.status.message();
      }
      // Fewer blocks are welcome; only more than the tuples take is a failure.
      EXPECT_LE(made[1], made[0]) << m.name << " " << rules.String();
    }
  }
}

TEST_F(Generated, Failures) {
  drawingConverters();
  Octets payload = payloadOf(drawingProject());
  Project p = open("Drawings", payload, rt::Fingerprint(payload));
  Type t = typeNamed(p, "D", "Drawing");
  // No converter registered for the type.
  struct Unknown {};
  Asn1Buffer b(DER);
  EXPECT_EQ(Encode(t, Unknown{}, b).message(),
            "zarvo: no converter is registered for " + TypeName<Unknown>::name());
  // A record of the wrong type is the exception of structOf, unchanged by the path.
  Type point = typeNamed(p, "D", "Point");
  Asn1Buffer c(DER);
  // The converter is passed explicitly, so no lookup by type takes place and the mismatch is found
  // by the Point converter itself.
  Status s = point.Encode(Value::of(Named{}), c, drawingConverters().point);
  ASSERT_TRUE(s.isException());
  EXPECT_EQ(s.message(), "a " + TypeName<Named>::name() + " where a " + TypeName<std::shared_ptr<Point>>::name() +
                             " is expected");
  // A converter with fewer descriptors than the type has components.
  CompositeOf<Point> shortConv;
  // Constructed directly rather than through NewComposite, so this incomplete converter stays out
  // of the registry. It describes component 0 only, while the type also has y as component 1.
  shortConv.Fields({ValueField("x", &IntConv, &Point::x)});
  Asn1Buffer e(DER);
  Status s2 = point.Encode(Value::of(Point{1, 2}), e, &shortConv);
  // Searching backwards from position 0 can match only at the start, so this tests the message's
  // prefix.
  EXPECT_EQ(s2.message().rfind("internal error: zarvo: ", 0), 0u) << s2.message();
  EXPECT_NE(s2.message().find("has no component 1"), std::string::npos) << s2.message();
}

}  // namespace
}  // namespace zarvo::testing
