// Components in index order, presence, significant bits, unwrapping with its
// cycle check, type handles, key texts and the component relations read on
// the walker's trace (at, keyValue, row, fieldType, project, containedRules).
#include "internal/rt/relations.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/linker.h"
#include "internal/model/walk.h"
#include "internal/rt/codec.h"
#include "internal/rt/errors.h"
#include "internal/rt/typehandle.h"
#include "public/plainconverters.h"
#include "tests/support/builder.h"
#include "tests/support/slotcodec.h"
#include "tests/support/thrown.h"

namespace zarvo::rt {
namespace {

using namespace zarvo::testing;  // NOLINT

template <class E = Error>
std::string failureText(const std::function<void()>& f) {
  return zarvo::testing::thrown<E>(f, "");
}

std::vector<std::string> names(const std::vector<const model::Component*>& cs) {
  std::vector<std::string> out;
  for (const auto* c : cs) out.push_back(c->Name);
  return out;
}

TEST(Numbered, RootThenAdditionsThenGroups) {
  auto t = seqExt({comp("a", integer()), comp("b", integer())},
                  {comp("c", integer()), group({comp("d", integer()), opt("e", boolean())})});
  EXPECT_EQ(names(numbered(t.get())), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(numberedAt(t.get(), 4)->Name, "e");
  EXPECT_EQ(numberedAt(t.get(), 5), nullptr);
  EXPECT_EQ(numberedAt(t.get(), -1), nullptr);
  auto s = setExt({comp("x", integer())}, {comp("y", integer())});
  EXPECT_EQ(names(numbered(s.get())), (std::vector<std::string>{"x", "y"}));
  // No unwrapping: a reference or a tag gives none.
  ProjectBuilder p("P");
  p.module("M").type("T", t).type("U", ref("T"));
  auto project = p.build();
  ASSERT_FALSE(model::Link(*project));
  EXPECT_TRUE(numbered(project->ProjectLinks.Types[1]->Type.get()).empty());
  EXPECT_TRUE(numbered(tagged(ctx(0), seq({comp("a", integer())})).get()).empty());
  EXPECT_TRUE(numbered(choice({alt("a", integer())}).get()).empty());
  EXPECT_TRUE(numbered(nullptr).empty());
}

TEST(Numbered, MembersOfAnAddition) {
  auto c = comp("c", integer());
  EXPECT_EQ(members(c.get()).size(), 1u);
  EXPECT_EQ(members(c.get())[0], c.get());
  auto g = group({comp("d", integer()), comp("e", integer())});
  EXPECT_EQ(members(g.get()).size(), 2u);
  EXPECT_EQ(members(g.get())[1]->Name, "e");
  EXPECT_EQ(failureText([] { members(nullptr); }), "extension addition <nil>");
}

TEST(Presence, MandatoryComponents) {
  const recordConv conv;
  auto root = m::RefList<m::Component>(std::vector<R<m::Component>>{comp("a", integer()), comp("b", integer()),
                                                                     opt("c", integer())});
  auto additions = m::RefList<m::ExtensionAddition>(std::vector<R<m::ExtensionAddition>>{
      opt("x", integer()), group({opt("g1", integer()), comp("g2", integer()), comp("g3", integer())})});
  Value i = Value::of(Int64Value{1});
  struct row {
    const char* what;
    std::vector<Value> items;  // by component number: a b c x g1 g2 g3
    std::string message;
  };
  const std::vector<row> rows = {
      {"all root present, additions absent", {i, i}, ""},
      {"b missing", {i, Value(), i}, "mandatory component b missing"},
      {"a missing first", {Value(), Value()}, "mandatory component a missing"},
      {"group absent although g2 and g3 are mandatory", {i, i, Value(), i}, ""},
      {"one member present, a mandatory member absent", {i, i, Value(), Value(), i, Value(), i},
       "mandatory component g2 missing"},
      {"group complete", {i, i, Value(), Value(), Value(), i, i}, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    Value v = record(r.items);
    EXPECT_EQ(failureText([&] { checkPresence(v, root, additions, conv); }), r.message);
  }
}

TEST(Presence, SignificantBits) {
  auto named = bitString({{"a", 0}, {"b", 1}});
  auto plain = bitString();
  BitString v = BitStringOf("01100000");
  EXPECT_EQ(significant(*named, v).Binary(), "011");
  EXPECT_EQ(significant(*named, BitStringOf("0000")).Len(), 0);
  EXPECT_EQ(significant(*named, BitStringOf("1")).Binary(), "1");
  EXPECT_EQ(significant(*plain, v).Binary(), "01100000");
  EXPECT_EQ(significant(*named, BitStringOf("0000000001")).Binary(), "0000000001");
  EXPECT_EQ(significant(*named, BitStringOf("000000000100000000")).Binary(), "0000000001");
}

TEST(Unwrap, TagsInstructionsReferencesAndFixedFields) {
  ProjectBuilder p("P");
  auto inner = seq({comp("a", integer())});
  p.module("M").type("S", inner).type("T", tagged(ctx(0), instructed(ref("S"), {}))).type(
      "U", classField(explicitly(ctx(1), ref("T"))));
  auto project = p.build();
  ASSERT_FALSE(model::Link(*project));
  EXPECT_EQ(unwrapType(project->ProjectLinks.Types[2]->Type.get()), inner.get());
  auto open = classField();
  EXPECT_EQ(unwrapType(open.get()), open.get());
  EXPECT_EQ(unwrapType(nullptr), nullptr);
  EXPECT_EQ(unwrapType(tagged(ctx(0), nullptr).get()), nullptr);
  auto unlinked = tagged(ctx(0), ref(7));
  EXPECT_EQ(failureText([&] { unwrapType(unlinked.get()); }), "reference to type 7 not linked");
}

TEST(Unwrap, TypeThatIsItsOwnTagStops) {
  // A ::= [0] A
  ProjectBuilder p("P");
  p.module("M").type("A", tagged(ctx(0), ref("A")));
  auto project = p.build();
  model::Place(*project);
  auto* a = project->ProjectLinks.Types[0];
  auto& im = static_cast<model::ImplicitType&>(*a->Type);
  static_cast<model::ReferencedType&>(*im.Type).ReferenceLinks.Resolved = &im;
  im.TypeLinks.Assignment = a;
  EXPECT_EQ(failureText([&] { unwrapType(&im); }),
            "type A contains itself through tags, references or encoding instructions");
  // A longer loop, entered from outside it: X ::= [1] B, B ::= [2] C, C ::= B.
  auto c = ref(0);
  auto b = tagged(ctx(2), c);
  c->ReferenceLinks.Resolved = b.get();
  auto x = tagged(ctx(1), b);
  EXPECT_EQ(failureText([&] { unwrapType(x.get()); }),
            "a type contains itself through tags, references or encoding instructions");
}

TEST(Handles, CachedOncePerType) {
  ProjectBuilder p("P");
  p.module("M").type("T", seq({comp("a", integer())}));
  auto project = p.build();
  ASSERT_FALSE(model::Link(*project));
  const model::Asn1Type& t = *project->ProjectLinks.Types[0]->Type;
  const long owners = project.use_count();
  const Type& h1 = handleOf(t);
  const Type& h2 = handleOf(t);
  EXPECT_EQ(&h1, &h2);
  ASSERT_FALSE(h1.IsZero());
  EXPECT_EQ(h1.handle().get(), h2.handle().get());
  EXPECT_EQ(h1.Name(), "M.T");
  const auto* th = dynamic_cast<const typeHandle*>(h1.handle().get());
  ASSERT_NE(th, nullptr);
  EXPECT_EQ(&th->type(), &t);
  // The handle owns nothing of the project.
  EXPECT_EQ(project.use_count(), owners);
  auto inline_ = seq({});
  EXPECT_EQ(handleOf(*inline_).Name(), "SequenceType");
}

TEST(Keys, ApplicationValuesGiveTheModelKeys) {
  static const enumConv anEnum;
  static const timeConv aTime;
  static const bigOnlyConv bigOnly;
  struct row {
    const char* what;
    Value v;
    const Converter* c;
    std::string key;
  };
  const std::vector<row> rows = {
      {"BOOLEAN true", Value::of(true), &BoolConv, model::Key(boolV(true).get())},
      {"BOOLEAN false", Value::of(false), &BoolConv, "bfalse"},
      {"INTEGER 5 as int64", Value::of(Int64Value{5}), &Int64Conv, "i5"},
      {"INTEGER -42 as int", Value::of(IntValue{-42}), &IntConv, model::Key(intV(-42).get())},
      {"INTEGER as uint64", Value::of(Uint64Value{18446744073709551615u}), &Uint64Conv, "i18446744073709551615"},
      {"INTEGER through ToBigInt", Value::of(BigInt(7)), &bigOnly, "i7"},
      {"INTEGER absent", Value(), &Int64Conv, "i<nil>"},
      {"ENUMERATED 5", Value::of(Int64Value{5}), &anEnum, "i5"},
      {"characters", Value::of(std::string("abc")), &StringConv, model::Key(charsV("abc").get())},
      {"time", Value::of(std::string("2024-01-02")), &aTime, "s2024-01-02"},
      {"octets", Value::of(zarvo::Bytes{0x0a, 0xff}), &BytesConv, "x0aff"},
      {"no octets", Value::of(zarvo::Bytes{}), &BytesConv, "x"},
      {"bits", Value::of(BitStringOf("101")), &BitsConv, "B101"},
      {"NULL", Value::of(Null{}), &NullConv, "n"},
      {"OBJECT IDENTIFIER", Value::of(ObjectIdentifier{1, 2, 840}), &OidConv, "o1.2.840"},
      {"a model value", Value::of(std::shared_ptr<model::Asn1Value>(intV(3))), &BoolConv, "i3"},
      {"a model value absent", Value::of(std::shared_ptr<model::Asn1Value>()), nullptr, "vnull"},
      {"a meta-model record", Value::of(std::shared_ptr<model::Node>(charsV("k"))), nullptr, "sk"},
      {"a meta-model record of no value kind", Value::of(std::shared_ptr<model::Node>(seq({}))), nullptr,
       "v" + Value::of(std::shared_ptr<model::Node>()).typeName()},
      {"no converter", Value::of(std::string("t")), nullptr, "vt"},
      {"no converter, no value", Value(), nullptr, "v<nil>"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(keyOf(r.v, r.c), r.key);
  }
  EXPECT_EQ(keyOf(Value::of(ObjectIdentifier::FromText("2.99999999999999999999999").value), &OidConv),
            "o2.99999999999999999999999");
}

TEST(ContainedRules, EncodedByNamesTheRules) {
  auto cc = std::make_shared<model::ContentsConstraint>();
  Buffer b;
  b.Rules = 4;
  slotCodec c(&b);
  EXPECT_EQ(c.containedRules(*cc), 4);  // absent: the enclosing rules
  cc->EncodedBy = std::vector<BigInt>{};
  EXPECT_EQ(c.containedRules(*cc), 4);  // empty: the same
  cc->EncodedBy = std::vector<BigInt>{2, 1, 2, 1};
  EXPECT_EQ(c.containedRules(*cc), 2);
  cc->EncodedBy = std::vector<BigInt>{2, 1, 1};
  EXPECT_EQ(c.containedRules(*cc), 0);
  cc->EncodedBy = std::vector<BigInt>{2, 1, 7, 0};
  EXPECT_EQ(c.containedRules(*cc), 10);
  cc->EncodedBy = std::vector<BigInt>{1, 2, 3};
  EXPECT_EQ(failureText<Unsupported>([&] { c.containedRules(*cc); }),
            "contents ENCODED BY [1, 2, 3]: unknown encoding rules");
  cc->EncodedBy = std::vector<BigInt>{2, 1, 2, 1, 0};
  EXPECT_EQ(failureText<Unsupported>([&] { c.containedRules(*cc); }),
            "contents ENCODED BY [2, 1, 2, 1, 0]: unknown encoding rules");
  cc->EncodedBy = std::vector<BigInt>{*BigInt::parse("36893488147419103232"), 1};
  EXPECT_EQ(failureText<Unsupported>([&] { c.containedRules(*cc); }),
            "contents ENCODED BY [36893488147419103232, 1]: unknown encoding rules");
}

// ---- Relations on the trace ----

// Msg ::= SEQUENCE { id INTEGER, body CHOICE { a INTEGER, b BOOLEAN }, val <open, keyed by id> }
struct relationModel {
  R<m::Asn1Project> project;
  R<m::SequenceType> msg;
  R<m::ChoiceType> body;
  R<m::ClassFieldType> val;
  recordConv msgConv;
  choiceConv bodyConv{{&Int64Conv, &BoolConv}};
  relationModel() {
    ProjectBuilder p("P");
    body = choice({alt("a", integer()), alt("b", boolean())});
    val = classField(nullptr, tableConstraint(0, 1, {key(path(0, {0}), 0)}));
    msg = seq({comp("id", integer()), comp("body", body), comp("val", val)});
    auto rows = std::vector<R<m::RelationRow>>{};
    for (int id : {1, 2, 5, 3, 5, 5}) rows.push_back(row({cellValue(intV(id)), cellType(boolean())}));
    p.module("M").type("Msg", msg).table(table("Objects", {{"id"}, {"Type"}}, rows));
    project = p.build();
    EXPECT_FALSE(model::Link(*project));
    msgConv.components = {&Int64Conv, &bodyConv, &BoolConv};
  }
};

TEST(Relations, AtFindsComponentsAndAlternatives) {
  relationModel m;
  Value v = record({Value::of(Int64Value{5}), chosen(1, Value::of(true))});
  slotCodec c;
  c.trace.push(v, *m.msg, &m.msgConv);
  c.trace.push(Value(), *m.val, nullptr);  // a frame of no components does not count
  auto id = c.at(*path(0, {0}));
  ASSERT_TRUE(id);
  EXPECT_EQ(id->value().get<Int64Value>(), 5);
  EXPECT_EQ(id->converter, &Int64Conv);
  auto b = c.at(*path(0, {1, 1}));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->value().get<bool>(), true);
  EXPECT_EQ(b->converter, &BoolConv);
  EXPECT_EQ(b->t, m.body->Root->at(1)->Type.get());
  // The value chose b, not a.
  EXPECT_FALSE(c.at(*path(0, {1, 0})));
  // Absent component; beyond the frames; into a leaf.
  EXPECT_FALSE(c.at(*path(0, {2})));
  EXPECT_FALSE(c.at(*path(1, {0})));
  EXPECT_FALSE(c.at(*path(0, {0, 0})));
  auto whole = c.at(*path(0, {}));
  ASSERT_TRUE(whole);
  EXPECT_EQ(&whole->value(), &v);
  EXPECT_EQ(c.keyValue(*path(0, {0})), "i5");
  EXPECT_EQ(c.keyValue(*path(0, {1, 1})), "btrue");
  EXPECT_FALSE(c.keyValue(*path(0, {2})));
  // A path outside the numbering is a fault of the model: an internal error.
  EXPECT_THROW(c.at(*path(0, {9})), std::logic_error);
}

TEST(Relations, RowSelectsTheFirstMatchingObject) {
  relationModel m;
  slotCodec c;
  const model::TableConstraint* tc = m.val->Table.get();
  ASSERT_NE(tc->TableConstraintLinks.Index, nullptr);
  struct row {
    Value id;
    std::int64_t want;
  };
  const std::vector<row> rows = {
      {Value::of(Int64Value{5}), 2}, {Value::of(Int64Value{1}), 0},  {Value::of(Int64Value{3}), 3},
      {Value::of(Int64Value{4}), -1}, {Value(), -1},
  };
  for (const row& r : rows) {
    Value v = record({r.id});
    c.trace.push(v, *m.msg, &m.msgConv);
    EXPECT_EQ(c.row(tc), r.want);
    c.trace.pop();
  }
  EXPECT_EQ(c.row(nullptr), -1);
  auto keyless = tableConstraint(0, 1);
  EXPECT_EQ(c.row(keyless.get()), -1);
  auto unlinked = tableConstraint(4, 1, {key(path(0, {0}), 0)});
  EXPECT_EQ(failureText([&] { c.row(unlinked.get()); }), "table constraint on table 4 not linked");
  EXPECT_EQ(objectSet(*tc), "object set Objects");
  EXPECT_EQ(objectSet(*unlinked), "table 4");
}

TEST(Relations, ObjectSetWrittenInPlace) {
  ProjectBuilder p("P");
  auto val = classField(nullptr, tableConstraint(0, 0, {key(path(0, {0}), 0)}));
  p.module("M").type("T", seq({comp("id", integer()), comp("val", val)}));
  p.module("M").table(table(std::nullopt, {{"id"}}, {row({cellValue(intV(1))})}));
  auto project = p.build();
  ASSERT_FALSE(model::Link(*project));
  EXPECT_EQ(objectSet(*val->Table), "the object set written in place");
}

TEST(Relations, FieldTypeLinksTheTypeItFinds) {
  relationModel m;
  auto cf = classField();
  cf->TypeLinks.Project = m.project.get();
  cf->ClassFieldLinks.TypeField = path(0, {0});
  slotCodec c;
  recordConv conv({&BoolConv});
  auto carried = seq({comp("x", ref(0))});  // refers to Msg: linked only by fieldType
  Value v = record({Value::of(std::shared_ptr<model::Asn1Type>(carried))});
  c.trace.push(v, *m.msg, &conv);
  auto t = c.fieldType(*cf);
  ASSERT_EQ(t.get(), carried.get());
  EXPECT_EQ(carried->TypeLinks.Project, m.project.get());
  const auto& x = static_cast<const model::ReferencedType&>(*carried->Root->at(0)->Type);
  EXPECT_EQ(x.ReferenceLinks.Resolved, m.msg.get());
  c.trace.pop();

  Value notAType = record({Value::of(Int64Value{1})});
  c.trace.push(notAType, *m.msg, &conv);
  EXPECT_EQ(failureText([&] { c.fieldType(*cf); }),
            "the type field of a variable-type value field holds " + Value::of(Int64Value{1}).typeName() +
                ", not a type");
  c.trace.pop();

  Value bad = record({Value::of(std::shared_ptr<model::Asn1Type>(ref(99)))});
  c.trace.push(bad, *m.msg, &conv);
  EXPECT_FALSE(failureText<model::LinkError>([&] { c.fieldType(*cf); }).empty());
  c.trace.pop();

  // A type as the meta-model converters hand it over.
  auto asNode = seq({});
  Value node = record({Value::of(std::shared_ptr<model::Node>(asNode))});
  c.trace.push(node, *m.msg, &conv);
  EXPECT_EQ(c.fieldType(*cf).get(), asNode.get());
  c.trace.pop();

  Value absent = record({});
  c.trace.push(absent, *m.msg, &conv);
  EXPECT_EQ(c.fieldType(*cf), nullptr);
  auto noField = classField();
  EXPECT_EQ(c.fieldType(*noField), nullptr);
}

TEST(Relations, ProjectOfTheWalk) {
  relationModel m;
  slotCodec c;
  Value v = record({});
  auto loose = seq({comp("a", integer())});
  c.trace.push(v, *loose, &m.msgConv);
  EXPECT_EQ(c.project(), nullptr);
  c.trace.push(v, *m.msg, &m.msgConv);
  EXPECT_EQ(c.project(), m.project.get());
  c.outermost = loose.get();
  EXPECT_EQ(c.project(), m.project.get());
  c.outermost = m.msg.get();
  c.trace.pop();
  c.trace.pop();
  EXPECT_EQ(c.project(), m.project.get());
}

}  // namespace
}  // namespace zarvo::rt
