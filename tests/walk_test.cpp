// Walk, ConstraintOf, the key texts and the relation index.
#include "internal/model/walk.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/rt/errors.h"
#include "tests/support/builder.h"

namespace zarvo::model {
namespace {

using namespace zarvo::testing;  // NOLINT

// A concrete record for a field of type T (T itself, or one kind of its family).
template <class T>
std::shared_ptr<T> makeOne() {
  // A final record can be made as itself. A family's base type is abstract here, so one concrete
  // kind stands for it. The static_assert depends on T, so it fires only when a record has a field
  // of a family that has no branch yet, and names the gap at compile time.
  if constexpr (std::is_final_v<T>) return std::make_shared<T>();
  else if constexpr (std::is_same_v<T, Asn1Type>) return std::make_shared<NullType>();
  else if constexpr (std::is_same_v<T, Asn1Value>) return std::make_shared<Asn1ValueNull>();
  else if constexpr (std::is_same_v<T, Element>) return std::make_shared<ElementPattern>();
  else if constexpr (std::is_same_v<T, Bound>) return std::make_shared<BoundUnbounded>();
  else if constexpr (std::is_same_v<T, Presence>) return std::make_shared<PresenceOptional>();
  else if constexpr (std::is_same_v<T, FieldKind>) return std::make_shared<FieldKindType>();
  else if constexpr (std::is_same_v<T, ExtensionAddition>) return std::make_shared<ExtensionAdditionGroup>();
  else if constexpr (std::is_same_v<T, XerInstruction>) return std::make_shared<XerInstructionList>();
  else if constexpr (std::is_same_v<T, JerInstruction>) return std::make_shared<JerInstructionArray>();
  else if constexpr (std::is_same_v<T, NamespaceRestriction>) return std::make_shared<NamespaceRestrictionAny>();
  else if constexpr (std::is_same_v<T, NamespaceUri>) return std::make_shared<NamespaceUriAbsent>();
  else if constexpr (std::is_same_v<T, RelationCell>) return std::make_shared<RelationCellAbsent>();
  else static_assert(!sizeof(T), "no concrete record for this family");
}

// Makes a record of kind R with every record field filled (a list with two
// entries and an absent one between them), and returns the debug names of
// the fields that Walk reaches, in the order it reaches them; a list field
// appears once per entry.
template <class R>
std::vector<std::string> walkedFields() {
  auto r = std::make_shared<R>();
  std::map<const Node*, std::string> owner;
  // Each filled child is noted by its address under its field's name before the walk starts. Walk
  // hands over only nodes, so this map is what turns its output back into names that can be
  // compared with the table.
  forEachField(*r, [&](std::string_view name, auto& member) {
    using M = std::remove_cvref_t<decltype(member)>;
    if constexpr (IsNodeRef<M>::value) {
      member = makeOne<typename M::element_type>();
      owner[member.get()] = fieldName(name);
    } else if constexpr (IsNodeRefList<M>::value) {
      using E = typename M::value_type::value_type::element_type;
      // M is an optional list of shared pointers: the first value_type is the list, the second the
      // pointer, and element_type is the record kind to make.
      member.emplace();
      // The list ends up as entry, null, entry. A walk that stops at the absent entry gives the
      // name once, and one that hands over the null fails, so two names prove that it is skipped.
      for (int i = 0; i < 2; ++i) {
        member->push_back(makeOne<E>());
        owner[member->back().get()] = fieldName(name);
        if (i == 0) member->push_back(nullptr);
      }
    }
  });
  std::vector<std::string> walked;
  Walk(static_cast<Node*>(r.get()), [&](Node& child) {
    auto it = owner.find(&child);
    // A child that no field owns becomes "?", which is in no expected list, so a stray node shows
    // up as a readable mismatch.
    walked.push_back(it == owner.end() ? "?" : it->second);
  });
  return walked;
}

// The children of each record kind, in order; "*" marks a list ("each of").
// Kinds not named have no children.
const std::map<std::string, std::vector<std::string>>& childTable() {
  static const std::map<std::string, std::vector<std::string>> table{
      {"Asn1Project", {"modules*"}},
      {"Asn1Module", {"xer", "types*", "values*", "relationTables*"}},
      {"TypeAssignment", {"type"}},
      {"ValueAssignment", {"type", "value"}},
      {"XerDefaults", {"controlNamespace"}},
      {"BitStringType", {"namedBits*", "size", "contents", "constraint"}},
      {"BooleanType", {"constraint"}},
      {"NullType", {"constraint"}},
      {"ObjectIdentifierType", {"constraint"}},
      {"RelativeOidType", {"constraint"}},
      {"IriType", {"constraint"}},
      {"RelativeIriType", {"constraint"}},
      {"UtcTimeType", {"constraint"}},
      {"GeneralizedTimeType", {"constraint"}},
      {"ExternalType", {"constraint"}},
      {"EmbeddedPdvType", {"constraint"}},
      {"UnrestrictedCharacterStringType", {"constraint"}},
      {"RealType", {"constraint"}},
      {"VariableWidthStringType", {"constraint"}},
      {"ChoiceType", {"root*", "additions*", "constraint"}},
      {"ClassFieldType", {"fixedType", "table", "constraint"}},
      {"EnumeratedType", {"root*", "additions*", "constraint"}},
      {"ExplicitType", {"tag", "type"}},
      {"ImplicitType", {"tag", "type"}},
      {"InstructedType", {"xer*", "jer*", "type"}},
      {"IntegerType", {"namedNumbers*", "value", "constraint"}},
      {"KnownMultiplierStringType", {"size", "alphabet*", "constraint"}},
      {"OctetStringType", {"size", "contents", "constraint"}},
      {"SequenceType", {"root*", "additions*", "constraint"}},
      {"SetType", {"root*", "additions*", "constraint"}},
      {"SequenceOfType", {"type", "size", "constraint"}},
      {"SetOfType", {"type", "size", "constraint"}},
      {"TimeType", {"settings*", "constraint"}},
      {"Alternative", {"type"}},
      {"Component", {"type", "presence", "field"}},
      {"ExtensionAdditionGroup", {"items*"}},
      {"PresenceDefault", {"value"}},
      {"Constraint", {"root*", "additions*"}},
      {"Intersection", {"include*", "exclude*"}},
      {"ElementSingleValue", {"value"}},
      {"ElementType", {"type"}},
      {"ElementSize", {"items*"}},
      {"ElementPermittedAlphabet", {"items*"}},
      {"ElementWithComponent", {"items*"}},
      {"ElementWithComponents", {"items*"}},
      {"ElementSettings", {"items*"}},
      {"ComponentConstraint", {"value*"}},
      {"RangeSet", {"lower", "upper"}},
      {"BoundInclusive", {"value"}},
      {"BoundExclusive", {"value"}},
      {"ContentsConstraint", {"type"}},
      {"TableConstraint", {"keys*"}},
      {"TableKey", {"path"}},
      {"RelationTable", {"rows*"}},
      {"RelationRow", {"cells*"}},
      {"RelationCellType", {"type"}},
      {"RelationCellValue", {"value"}},
      {"RelationCellValueSet", {"items*"}},
      {"Asn1ValueComposite", {"items*"}},
      {"ComponentValue", {"value"}},
      {"Asn1ValueList", {"items*"}},
      {"Asn1ValueContaining", {"value"}},
      {"ChoiceValue", {"value"}},
      {"OpenValue", {"type", "value"}},
      {"XerInstructionAnyAttributes", {"namespaceRestriction"}},
      {"XerInstructionAnyElement", {"namespaceRestriction"}},
      {"NamespaceRestrictionFrom", {"items*"}},
      {"NamespaceRestrictionExcept", {"items*"}},
      {"XerInstructionDefaultForEmpty", {"value"}},
      {"XerInstructionNamespace", {"xmlNamespace"}},
      {"XerInstructionIdentifierNames", {"items*"}},
      {"XerInstructionText", {"items*"}},
      {"JerInstructionText", {"items*"}},
  };
  return table;
}

std::vector<std::string> expectedWalk(const std::string& kind) {
  std::vector<std::string> out;
  auto it = childTable().find(kind);
  if (it == childTable().end()) return out;
  for (const std::string& f : it->second) {
    // A starred name stands for the two entries that walkedFields puts in a list. BitStringType
    // therefore expects namedBits, namedBits, size, contents, constraint.
    if (f.ends_with('*')) {
      out.push_back(f.substr(0, f.size() - 1));
      out.push_back(f.substr(0, f.size() - 1));
    } else {
      out.push_back(f);
    }
  }
  return out;
}

TEST(Walk, EveryKindInFieldOrder) {
  int kinds = 0;
// kinds.def expands this macro once per kind, so each kind is compared with the table without
// being listed here. The macro is defined again further down with another body and no #undef
// between, so the included file has to undefine it.
#define ZARVO_NODE(R)                                             \
  EXPECT_EQ(walkedFields<R>(), expectedWalk(#R)) << "kind " #R; \
  ++kinds;
#include "internal/model/kinds.def"
  // The count makes a new kind fail here until its author has looked at this test. A kind that has
  // children also needs a row in childTable, since a kind without a row is expected to have none.
  EXPECT_EQ(kinds, 130);
  // Every row of the table names a kind.
  for (const auto& [kind, fields] : childTable()) {
    // The loop above goes from kinds to rows and cannot notice a row whose kind has been removed
    // or renamed. This one goes from rows to kinds and finds it.
    bool known = false;
#define ZARVO_NODE(R) known = known || kind == #R;
#include "internal/model/kinds.def"
    EXPECT_TRUE(known) << kind;
  }
}

TEST(Walk, ExamplesAndAbsentNodes) {
  // The list is shared by the steps below and is not cleared after the first two, because neither
  // may add anything to it. A leak from either would make the count of three for the component
  // wrong.
  std::vector<const Node*> seen;
  auto collect = [&](const Node& n) { seen.push_back(&n); };

  Walk(static_cast<const Node*>(nullptr), collect);
  EXPECT_TRUE(seen.empty());

  // A reference hands nothing, not even a resolved type.
  auto target = integer();
  auto r = ref(0);
  // Resolved takes a plain pointer, so target has to stay alive in this function for as long as r
  // is walked.
  r->ReferenceLinks.Resolved = target.get();
  Walk(static_cast<const Node*>(r.get()), collect);
  EXPECT_TRUE(seen.empty());

  // A DEFAULT component: type, presence, field kind.
  auto c = def("a", boolean(), boolV(true));
  c->Field = std::make_shared<FieldKindFixedTypeValue>();
  Walk(static_cast<const Node*>(c.get()), collect);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], c->Type.get());
  EXPECT_EQ(seen[1], c->Presence.get());
  EXPECT_EQ(seen[2], c->Field.get());

  // A module without XER defaults starts with its first type assignment.
  seen.clear();
  ProjectBuilder p("P");
  p.module("M").type("A", null()).type("B", null()).value("v", null(), nullV());
  auto project = p.build();
  const auto& mod = items(project->Modules)[0];
  Walk(static_cast<const Node*>(mod.get()), collect);
  // Two type assignments and one value assignment, in that order: index 1 is type B and index 2
  // the value v. The absent XER defaults and relation tables add nothing.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], items(mod->Types)[0].get());
  EXPECT_EQ(seen[2], items(mod->Values)[0].get());

  // A mutable walk hands mutable children.
  int n = 0;
  Walk(static_cast<Node*>(mod.get()), [&](Node& child) { n += isa<TypeAssignment>(child); });
  EXPECT_EQ(n, 2);
}

// Whether R has a Constraint field is decided at compile time by the requires-expression. Kinds
// with the field are checked with it absent and then set, the others must give null, and the two
// counters let the caller notice a kind that changes sides.
template <class R>
void checkConstraintOf(int& with, int& without) {
  auto t = std::make_shared<R>();
  if constexpr (requires { t->Constraint; }) {
    EXPECT_EQ(ConstraintOf(t.get()), nullptr) << R::recordName;
    t->Constraint = constraint({});
    EXPECT_EQ(ConstraintOf(t.get()), t->Constraint.get()) << R::recordName;
    ++with;
  } else {
    EXPECT_EQ(ConstraintOf(t.get()), nullptr) << R::recordName;
    ++without;
  }
}

TEST(ConstraintOf, TheKindsThatHaveOne) {
  int with = 0;
  int without = 0;
#define ZARVO_TYPE_KIND(Op, R) checkConstraintOf<R>(with, without);
#include "internal/model/kinds.def"
  // The two numbers add up to the 29 type kinds that the macro visits. A field renamed in one
  // record would move that kind silently to the second branch, and only these totals would show
  // it.
  EXPECT_EQ(with, 25);
  EXPECT_EQ(without, 4);
  EXPECT_EQ(ConstraintOf(nullptr), nullptr);

  // It does not look through a tag.
  auto inner = integer();
  // The constraint sits on the inner type on purpose: with it there, a null result for the tagged
  // type can only mean that the tag was not looked through.
  inner->Constraint = constraint({});
  auto tagged_ = tagged(ctx(0), inner);
  EXPECT_EQ(ConstraintOf(tagged_.get()), nullptr);
  EXPECT_EQ(ConstraintOf(ref(0).get()), nullptr);
}

TEST(Key, TextsOfEveryKind) {
  struct Row {
    ValueR value;
    std::string key;
  };
  // These octets are present but empty, while another row leaves them absent. Both key as "x",
  // just as an object identifier without arcs and one whose arcs are absent both key as "o".
  auto emptyOctets = std::make_shared<Asn1ValueOctets>();
  emptyOctets->Value.emplace();
  // The first letter separates families that could share a text. Integers and enumeration numbers
  // share "i", and character strings and IRIs share "s", so enumV(2) and intV(2) find the same
  // rows. A kind with no short form keys as "v" followed by its String text, and a null value as
  // "vnull".
  const std::vector<Row> rows{
      {boolV(true), "btrue"},
      {boolV(false), "bfalse"},
      {nullV(), "n"},
      {intV(-7), "i-7"},
      {intV(0), "i0"},
      {intV(*BigInt::parse("-123456789012345678901234567890")), "i-123456789012345678901234567890"},
      {enumV(2), "i2"},
      {intV(2), "i2"},
      {oidV({1, 3, 6}), "o1.3.6"},
      {oidV({}), "o"},
      {std::make_shared<Asn1ValueOid>(), "o"},
      {octetsV({0x0A, 0xFF}), "x0aff"},
      {emptyOctets, "x"},
      {std::make_shared<Asn1ValueOctets>(), "x"},
      {bitsV("101"), "B101"},
      {bitsV(""), "B"},
      {charsV("abc"), "sabc"},
      {iriV("abc"), "sabc"},
      {iriV("/a/b"), "s/a/b"},
      {charsV(""), "s"},
      {charsV("\xC3\xA9"), "s\xC3\xA9"},
      {nullptr, "vnull"},
      {specialV(RealValueSpecialItem::minusZero), "vRealValueSpecial[item=minusZero]"},
      {realV(1, 2, -1), "vRealValueNumeric[mantissa=1, base=2, exponent=-1]"},
      {choiceV(1, intV(5)), "vChoiceValue[alternative=1, value=Asn1ValueInteger[value=5]]"},
      {listV({boolV(true)}), "vAsn1ValueList[items=[Asn1ValueBoolean[value=true]]]"},
      {containingV(nullV()), "vAsn1ValueContaining[value=Asn1ValueNull[]]"},
      {compV({{0, nullV()}}), "vAsn1ValueComposite[items=[ComponentValue[component=0, value=Asn1ValueNull[]]]]"},
      {openV(integer(), intV(5)),
       "vOpenValue[type=IntegerType[namedNumbers=null, value=null, constraint=null], value=Asn1ValueInteger[value=5]]"},
  };
  for (const Row& r : rows) EXPECT_EQ(Key(r.value.get()), r.key) << String(r.value.get());
}

TEST(Key, DeepValueOfNoSimplerKind) {
  constexpr int kDepth = 200000;
  // Two hundred thousand levels are far more than a recursive key function could descend on an
  // ordinary stack. For the same reason the chain is taken apart one level at a time at the end:
  // letting the outermost pointer go would destroy the levels recursively.
  std::shared_ptr<Asn1Value> v = boolV(true);
  for (int i = 0; i < kDepth; ++i) v = containingV(v);
  std::string want = "v";
  for (int i = 0; i < kDepth; ++i) want += "Asn1ValueContaining[value=";
  want += "Asn1ValueBoolean[value=true]" + std::string(kDepth, ']');
  EXPECT_EQ(Key(v.get()), want);
  while (auto* c = dyn_cast<Asn1ValueContaining>(v)) v = std::shared_ptr<Asn1Value>(c->Value);
}

TEST(JoinKeys, LengthPrefixedTexts) {
  using V = std::vector<std::string>;
  EXPECT_EQ(JoinKeys(V{}), "");
  EXPECT_EQ(JoinKeys(V{""}), "0:");
  // Each text is preceded by its length and a colon. "2:i53:sab" reads as two octets "i5", then
  // three octets "sab"; the 3 belongs to the second length, not to the first text.
  EXPECT_EQ(JoinKeys(V{"i5", "sab"}), "2:i53:sab");
  EXPECT_EQ(JoinKeys(V{"ab"}), "2:ab");
  EXPECT_EQ(JoinKeys(V{"a", "b"}), "1:a1:b");
  // Plain concatenation would give "ab" for both lists, and a lookup with one key could then find
  // rows stored under two.
  EXPECT_NE(JoinKeys(V{"ab"}), JoinKeys(V{"a", "b"}));
  // Lengths count octets, not characters.
  EXPECT_EQ(JoinKeys(V{"s\xC3\xA9"}), "3:s\xC3\xA9");
  EXPECT_EQ(JoinKeys(V{std::string(12, 'x')}), "12:xxxxxxxxxxxx");
}

// The row numbers matter to the tests below: 0 and 2 share the id 1, row 3 has a value set and row
// 4 an absent cell where a key is needed, row 5 has only its first cell, and row 6 has none.
std::shared_ptr<RelationTable> sampleTable() {
  // columns: &id, &Type, &name
  return table("S", {{"&id"}, {"&Type"}, {"&name"}},
               {
                   row({cellValue(intV(1)), cellType(integer()), cellValue(charsV("one"))}),
                   row({cellValue(intV(2)), cellType(boolean()), cellValue(charsV("two"))}),
                   row({cellValue(intV(1)), cellType(null()), cellValue(charsV("uno"))}),
                   row({std::make_shared<RelationCellValueSet>(), cellType(null()), cellValue(charsV("set"))}),
                   row({cellAbsent(), cellType(null()), cellValue(charsV("absent"))}),
                   row({cellValue(intV(3))}),  // shorter than the table
                   row({}),
               });
}

TEST(RelationIndex, FindsRowsByKeyTexts) {
  using V = std::vector<std::string>;
  using Rows = std::vector<std::int64_t>;
  auto t = sampleTable();
  auto byId = NewRelationIndex(*t, {0});
  EXPECT_EQ(byId->Table, t.get());
  EXPECT_EQ(byId->KeyColumns, (std::vector<std::int64_t>{0}));

  // Equal key values give every row, earlier first.
  ASSERT_NE(byId->Rows(V{"i1"}), nullptr);
  EXPECT_EQ(*byId->Rows(V{"i1"}), (Rows{0, 2}));
  EXPECT_EQ(*byId->Rows(V{"i2"}), (Rows{1}));
  EXPECT_EQ(*byId->Rows(V{"i3"}), (Rows{5}));
  // Rows joins its texts and looks the result up; rowsOf takes the joined text directly. Comparing
  // the pointers shows that both reach the same stored list.
  EXPECT_EQ(byId->rowsOf("2:i2"), byId->Rows(V{"i2"}));
  EXPECT_EQ(byId->Rows(V{"i9"}), nullptr);
  EXPECT_EQ(byId->Rows(V{}), nullptr);
  // Only the value rows are indexed: 0, 1, 2 and 5.
  std::size_t indexed = 0;
  for (const auto& [k, rows] : byId->rows) indexed += rows.size();
  EXPECT_EQ(indexed, 4u);

  // Two key columns; the short row has no cell in column 2 and is left out.
  auto byIdName = NewRelationIndex(*t, {0, 2});
  // The texts have to come in the order of the key columns, 0 then 2. Row 0 shares the id but is
  // named "one", so only row 2 matches, and the swapped pair below finds nothing.
  EXPECT_EQ(*byIdName->Rows(V{"i1", "suno"}), (Rows{2}));
  EXPECT_EQ(byIdName->Rows(V{"suno", "i1"}), nullptr);
  EXPECT_EQ(byIdName->Rows(V{"i3", "vnull"}), nullptr);
  std::size_t rows2 = 0;
  for (const auto& [k, rows] : byIdName->rows) rows2 += rows.size();
  EXPECT_EQ(rows2, 3u);

  // A type column never gives a key.
  auto byType = NewRelationIndex(*t, {1});
  EXPECT_TRUE(byType->rows.empty());

  // No key columns: every row under the empty key list, in table order.
  auto all = NewRelationIndex(*t, {});
  ASSERT_NE(all->Rows(V{}), nullptr);
  EXPECT_EQ(*all->Rows(V{}), (Rows{0, 1, 2, 3, 4, 5, 6}));
}

TEST(RelationIndex, KeyColumnOutOfRange) {
  auto t = sampleTable();
  t->EntryLinks.Id = 4;
  // The table has columns 0 to 2, so 3 is the first number past the end. Each bad column follows a
  // good one, which shows that the whole list is checked and not just its start.
  for (std::int64_t c : {3, -1, 100}) {
    try {
      NewRelationIndex(*t, {0, c});
      ADD_FAILURE() << "no error for column " << c;
    } catch (const LinkError& e) {
      EXPECT_EQ(e.text(), "table 4 has no column " + std::to_string(c));
    }
  }
  // A table without columns has none.
  auto bare = std::make_shared<RelationTable>();
  EXPECT_THROW(NewRelationIndex(*bare, {0}), LinkError);
  EXPECT_NO_THROW(NewRelationIndex(*bare, {}));
}

TEST(RelationIndex, AbsentRowsAndCells) {
  using V = std::vector<std::string>;
  auto t = table("S", {{"&id"}}, {row({cellValue(intV(1))})});
  // The rows after the first are, by number: 1 an absent row, 2 a row with an absent cell, 3 a
  // value cell without a value, 4 a row without a cell list. Only row 3 gives a key, because its
  // cell is there even though its value is not.
  t->Rows->push_back(nullptr);
  t->Rows->push_back(row({nullptr}));
  t->Rows->push_back(row({cellValue(nullptr)}));
  auto cellless = std::make_shared<RelationRow>();  // Cells absent
  t->Rows->push_back(cellless);
  auto index = NewRelationIndex(*t, {0});
  EXPECT_EQ(*index->Rows(V{"i1"}), std::vector<std::int64_t>{0});
  // A value cell whose value is absent keys as "vnull".
  EXPECT_EQ(*index->Rows(V{"vnull"}), std::vector<std::int64_t>{3});
}

}  // namespace
}  // namespace zarvo::model
