// The linker: numbering, references, XER defaults, relation indexes, class
// field paths, reference chains, LinkPart, and models far deeper than any
// recursion could take.
#include "internal/model/linker.h"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "internal/model/metamodel.h"
#include "internal/model/walk.h"
#include "tests/support/builder.h"

namespace zarvo::model {
namespace {

using namespace zarvo::testing;  // NOLINT

// The linker's message, or "" on success.
std::string linkText(Asn1Project& p) {
  auto e = Link(p);
  return e ? e->text() : "";
}
std::string linkText(const R<Asn1Project>& p) { return linkText(*p); }

// LinkPart links one type against a project instead of linking the project itself. p may be null,
// which the tests below treat as a project without types or tables.
std::string partText(Asn1Type& t, const Asn1Project* p) {
  auto e = LinkPart(t, p);
  return e ? e->text() : "";
}

// The names form a path: {"T"} is a field of the same class, while {"obj", "T"} goes through the
// object field obj to field T of that object's class.
R<FieldKindVariableTypeValue> typeFrom(std::vector<std::string> names) {
  auto k = std::make_shared<FieldKindVariableTypeValue>();
  k->Items = std::move(names);
  return k;
}

// Linking fills ProjectLinks.Types, so call this after linkText or partText; before that, at()
// throws. n is the position in the project-wide list, counted across modules.
const Asn1Type* typeOf(const Asn1Project& p, std::size_t n) { return p.ProjectLinks.Types.at(n)->Type.get(); }

// Releases a model without recursing through its depth.
void dismantle(std::shared_ptr<Node> root) {
  // Letting the last shared_ptr to a deep model go would run one nested destructor per level,
  // which at 100000 levels can exhaust the call stack. Keeping the pending nodes in a vector makes
  // the depth a matter of heap memory.
  std::vector<std::shared_ptr<Node>> stack;
  stack.push_back(std::move(root));
  while (!stack.empty()) {
    std::shared_ptr<Node> n = std::move(stack.back());
    stack.pop_back();
    // n itself counts as one owner. A node with further owners is left whole and merely loses this
    // reference, so whoever holds it last must dismantle it. That is why the deep test passes both
    // the project and the type it still holds to this function.
    if (!n || n.use_count() > 1) continue;
    forEachField(*n, [&](std::string_view, auto& member) {
      using M = std::remove_cvref_t<decltype(member)>;
      if constexpr (IsNodeRef<M>::value) {
        // Moving the child out leaves null in the parent, so when n goes at the end of this round
        // it frees a single node and not the subtree below it.
        if (member) stack.push_back(std::move(member));
      } else if constexpr (IsNodeRefList<M>::value) {
        if (member)
          for (auto& e : *member)
            if (e) stack.push_back(std::move(e));
        // The elements are null by now, so dropping the list releases no children.
        member.reset();
      }
    });
  }
}

TEST(Link, NumbersEntriesProjectWide) {
  ProjectBuilder b("P");
  // Types, values and tables are counted separately. Module A takes types 0 and 1, value 0 and
  // table 0; module B goes on with type 2, values 1 and 2, and tables 1 and 2. The uneven split
  // shows that the counts don't restart or mix.
  b.module("A")
      .type("T0", integer())
      .type("T1", boolean())
      .value("v0", integer(), intV(1))
      .table(table("S0", {{"&id"}}, {}));
  b.module("B")
      .type("U2", ref("T0"))
      .value("w1", boolean(), boolV(true))
      .value("w2", null(), nullV())
      .table(table("S1", {{"&id"}}, {}))
      .table(table("S2", {{"&id"}}, {}));
  auto p = b.build();
  // Fatal on failure, because the code below indexes lists that a failed link may not have filled.
  ASSERT_EQ(linkText(p), "");

  const ProjectLinks& links = p->ProjectLinks;
  EXPECT_TRUE(links.placed);
  const auto& mods = items(p->Modules);
  ASSERT_EQ(links.Types.size(), 3u);
  ASSERT_EQ(links.Values.size(), 3u);
  ASSERT_EQ(links.RelationTables.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(links.Types[i]->EntryLinks.Id, static_cast<std::int64_t>(i));
    EXPECT_EQ(links.Values[i]->EntryLinks.Id, static_cast<std::int64_t>(i));
    EXPECT_EQ(links.RelationTables[i]->EntryLinks.Id, static_cast<std::int64_t>(i));
  }
  // The second module's first entries continue the first module's counts.
  EXPECT_EQ(links.Types[2], items(mods[1]->Types)[0].get());
  EXPECT_EQ(links.Values[1], items(mods[1]->Values)[0].get());
  EXPECT_EQ(links.RelationTables[1], items(mods[1]->RelationTables)[0].get());
  EXPECT_EQ(links.Types[1]->EntryLinks.Module, mods[0].get());
  EXPECT_EQ(links.Types[2]->EntryLinks.Module, mods[1].get());
  EXPECT_EQ(links.Values[2]->EntryLinks.Module, mods[1].get());
  EXPECT_EQ(links.RelationTables[0]->EntryLinks.Module, mods[0].get());

  // Back-links of types, and the reference across modules.
  for (const TypeAssignment* a : links.Types) {
    EXPECT_EQ(a->Type->TypeLinks.Project, p.get());
    EXPECT_EQ(a->Type->TypeLinks.Assignment, a);
  }
  const auto* v0 = links.Values[0]->Type.get();
  EXPECT_EQ(v0->TypeLinks.Project, p.get());
  // The type of a value knows its project but has no assignment, since that back-link names a type
  // assignment.
  EXPECT_EQ(v0->TypeLinks.Assignment, nullptr);
  const auto* u = cast<ReferencedType>(typeOf(*p, 2));
  // Resolved points at the target's own type object and not at a copy, so comparing addresses is
  // enough. XerDefaults stays null because module A, which holds the target, has none.
  EXPECT_EQ(u->ReferenceLinks.Resolved, typeOf(*p, 0));
  EXPECT_EQ(u->ReferenceLinks.XerDefaults, nullptr);
}

TEST(Link, EmptyProjectsAndLinkingTwice) {
  auto bare = std::make_shared<Asn1Project>();  // Modules absent
  EXPECT_EQ(linkText(bare), "");
  EXPECT_TRUE(bare->ProjectLinks.placed);
  EXPECT_TRUE(bare->ProjectLinks.Types.empty());
  auto empty = std::make_shared<Asn1Project>();
  // Present but without elements, as opposed to the absent list above; linking must accept both.
  empty->Modules.emplace();
  EXPECT_EQ(linkText(empty), "");

  ProjectBuilder b("P");
  // The constraint picks column 1 of table 0, with column 0 as its key.
  auto tc = tableConstraint(0, 1, {key(path(0, {0}), 0)});
  auto cf = classField(nullptr, tc);
  // A, B and C get numbers 0, 1 and 2. C sits in a module without XER defaults but refers to B in
  // module M, so its XerDefaults are set and can be compared after the second run.
  b.module("M").xer(true).type("A", seq({comp("id", integer()), comp("v", cf)})).type("B", ref("A"));
  b.module("N").type("C", ref("B")).table(table("S", {{"&id"}, {"&Type"}}, {row({cellValue(intV(1)), cellType(null())})}));
  auto p = b.build();
  ASSERT_EQ(linkText(p), "");
  const auto* c = cast<ReferencedType>(typeOf(*p, 2));
  const auto* resolved = c->ReferenceLinks.Resolved;
  const auto* xer = c->ReferenceLinks.XerDefaults;
  auto index = tc->TableConstraintLinks.Index;
  ASSERT_NE(index, nullptr);
  ASSERT_NE(xer, nullptr);

  // The second run must change nothing: the list still has three entries and not six, links that
  // equal the newly found ones are no conflict, and the index is the same object and not a rebuilt
  // one.
  EXPECT_EQ(linkText(p), "");
  EXPECT_EQ(p->ProjectLinks.Types.size(), 3u);
  EXPECT_EQ(c->ReferenceLinks.Resolved, resolved);
  EXPECT_EQ(c->ReferenceLinks.XerDefaults, xer);
  EXPECT_EQ(tc->TableConstraintLinks.Index, index);
}

TEST(Link, PlacedEntriesKeepTheirNumberAndAreListed) {
  ProjectBuilder b("P");
  b.module("M").type("A", null()).type("B", null()).type("C", ref(1));
  auto p = b.build();
  auto& mod = *items(p->Modules)[0];
  auto* a = items(mod.Types)[0].get();
  // Number and module are set by hand, as if the entry had been placed before. The 7 deliberately
  // differs from its position 0 to show that the linker keeps it.
  a->EntryLinks.Id = 7;
  a->EntryLinks.Module = &mod;
  ASSERT_EQ(linkText(p), "");
  ASSERT_EQ(p->ProjectLinks.Types.size(), 3u);
  EXPECT_EQ(p->ProjectLinks.Types[0], a);
  EXPECT_EQ(a->EntryLinks.Id, 7);
  // The preset 7 doesn't shift its neighbours: B gets 1, its position in the list. References go
  // by position too, so ref(1) finds B.
  EXPECT_EQ(p->ProjectLinks.Types[1]->EntryLinks.Id, 1);
  EXPECT_EQ(cast<ReferencedType>(typeOf(*p, 2))->ReferenceLinks.Resolved, typeOf(*p, 1));
}

TEST(Link, SharedTypeBelongsToTheFirstAssignment) {
  // One type object under two assignments. The back-link has room for a single assignment, so the
  // second one must neither overwrite it nor fail.
  auto t = integer();
  ProjectBuilder b("P");
  b.module("M").type("A", t).type("B", t);
  auto p = b.build();
  ASSERT_EQ(linkText(p), "");
  EXPECT_EQ(t->TypeLinks.Assignment, p->ProjectLinks.Types[0]);
}

TEST(Link, ReferenceNumbers) {
  struct Row {
    std::int64_t id;
    std::string message;
  };
  // Two type assignments: numbers 0 and 1 exist.
  for (const Row& r : std::vector<Row>{{0, ""},
                                       {1, ""},
                                       {2, "reference to type 2, which does not exist"},
                                       {99, "reference to type 99, which does not exist"},
                                       {-3, "reference to type -3, which does not exist"},
                                       {-100, "reference to type -100, which does not exist"}}) {
    ProjectBuilder b("P");
    // The reference sits inside a SEQUENCE, so with number 1 B contains a reference to itself,
    // which is allowed; as a plain B=B it would be a cycle.
    b.module("M").type("A", integer()).type("B", seq({comp("x", ref(r.id))}));
    auto p = b.build();
    EXPECT_EQ(linkText(p), r.message) << r.id;
  }

  // -1 and -2 name the meta-model's Asn1Type and Constraint.
  ProjectBuilder b("P");
  auto m1 = ref(-1);
  auto m2 = ref(-2);
  auto m1b = ref(-1);
  b.module("M").type("A", seq({comp("t", m1), comp("c", m2), comp("u", m1b)}));
  auto p = b.build();
  ASSERT_EQ(linkText(p), "");
  // Both references to -1 get the very same runtime type object, and the second one is not taken
  // for a conflict.
  EXPECT_EQ(m1->ReferenceLinks.Resolved, RuntimeType(-1));
  EXPECT_EQ(m1b->ReferenceLinks.Resolved, RuntimeType(-1));
  EXPECT_EQ(m2->ReferenceLinks.Resolved, RuntimeType(-2));
  EXPECT_TRUE(isa<ChoiceType>(m1->ReferenceLinks.Resolved));
  EXPECT_TRUE(isa<SequenceType>(m2->ReferenceLinks.Resolved));

  // A negative reference resolved already is left alone.
  auto other = integer();
  auto pre = ref(-1);
  // Resolved is a plain pointer, so other must outlive pre. Keeping a differing target is peculiar
  // to negative numbers: for type 0 the next test expects a refusal.
  pre->ReferenceLinks.Resolved = other.get();
  EXPECT_EQ(partText(*pre, p.get()), "");
  EXPECT_EQ(pre->ReferenceLinks.Resolved, other.get());
}

TEST(Link, AlreadyLinkedReferences) {
  auto other = integer();
  auto otherXer = std::make_shared<XerDefaults>();
  {
    ProjectBuilder b("P");
    auto r = ref(0);
    // Type 0 is A's INTEGER, another object than other, so the reference already points somewhere
    // else and the linker refuses to redirect it.
    r->ReferenceLinks.Resolved = other.get();
    b.module("M").type("A", integer()).type("B", r);
    auto p = b.build();
    EXPECT_EQ(linkText(p), "reference to type 0 already linked");
  }
  {
    ProjectBuilder b("P");
    auto r = ref(0);
    // Here Resolved is still empty and the defaults alone disagree, which is enough for the same
    // refusal.
    r->ReferenceLinks.XerDefaults = otherXer.get();
    // xer(false) still gives the module defaults of its own to compare with. The next case leaves
    // xer() out, and then there is nothing to compare.
    b.module("M").xer(false).type("A", integer()).type("B", r);
    auto p = b.build();
    EXPECT_EQ(linkText(p), "reference to type 0 already linked");
  }
  {
    // A module without XER defaults leaves the field as it is.
    ProjectBuilder b("P");
    auto r = ref(0);
    r->ReferenceLinks.XerDefaults = otherXer.get();
    b.module("M").type("A", integer()).type("B", r);
    auto p = b.build();
    EXPECT_EQ(linkText(p), "");
    EXPECT_EQ(r->ReferenceLinks.XerDefaults, otherXer.get());
  }
}

TEST(Link, XerDefaultsOfTheTargetModule) {
  ProjectBuilder b("P");
  auto toX = ref("T");
  auto toY = ref("U");
  b.module("X").xer(true, "urn:x").type("T", integer());
  b.module("Y").type("U", boolean()).type("V", seq({comp("a", toX), comp("b", toY)}));
  auto p = b.build();
  ASSERT_EQ(linkText(p), "");
  // The defaults come from the module that holds the target and not from the one that holds the
  // reference: toX sits in Y, which has none, yet gets those of X.
  EXPECT_EQ(toX->ReferenceLinks.XerDefaults, items(p->Modules)[0]->Xer.get());
  EXPECT_EQ(toX->ReferenceLinks.Resolved, typeOf(*p, 0));
  EXPECT_EQ(toY->ReferenceLinks.XerDefaults, nullptr);
  EXPECT_EQ(toY->ReferenceLinks.Resolved, typeOf(*p, 1));
}

TEST(Link, CyclesOfPlainReferences) {
  struct Row {
    std::string name;
    std::function<void(ProjectBuilder&)> build;
    std::string message;
  };
  // A chain consists of assignments whose type is directly a reference. A tag, SEQUENCE, SEQUENCE
  // OF or CHOICE in between ends it, so those recursive types are valid. The message names the
  // first assignment, by number, whose chain never ends, even if it isn't on the loop: with C=A,
  // A=B, B=A that is C, number 0.
  const std::vector<Row> rows{
      {"A=B B=A", [](ProjectBuilder& b) { b.module("M").type("A", ref("B")).type("B", ref("A")); },
       "cycle of references through type 0 (M.A)"},
      {"A=A", [](ProjectBuilder& b) { b.module("M").type("A", ref("A")); }, "cycle of references through type 0 (M.A)"},
      {"C=A A=B B=A",
       [](ProjectBuilder& b) { b.module("M").type("C", ref("A")).type("A", ref("B")).type("B", ref("A")); },
       "cycle of references through type 0 (M.C)"},
      {"second module",
       [](ProjectBuilder& b) {
         // X takes number 0, so the reported number 1 shows that the message counts project-wide
         // while naming the entry's own module.
         b.module("M").type("X", integer());
         b.module("N").type("A", ref("B")).type("B", ref("A"));
       },
       "cycle of references through type 1 (N.A)"},
      {"ended chains first",
       [](ProjectBuilder& b) {
         // A's chain ends at B, an INTEGER, so numbers 0 and 1 pass and C, number 2, is the first
         // to fail.
         b.module("M").type("A", ref("B")).type("B", integer()).type("C", ref("D")).type("D", ref("C"));
       },
       "cycle of references through type 2 (M.C)"},
      {"into an ended chain",
       [](ProjectBuilder& b) {
         // D joins at B, which A's chain has visited already. Meeting a visited entry again is a
         // cycle only if its chain has not been found to end.
         b.module("M").type("A", ref("B")).type("B", ref("C")).type("C", integer()).type("D", ref("B"));
       },
       ""},
      {"A=[0] A", [](ProjectBuilder& b) { b.module("M").type("A", tagged(ctx(0), ref("A"))); }, ""},
      {"A=SEQUENCE{a A OPTIONAL}", [](ProjectBuilder& b) { b.module("M").type("A", seq({opt("a", ref("A"))})); }, ""},
      {"A=SEQUENCE OF A", [](ProjectBuilder& b) { b.module("M").type("A", seqOf(ref("A"))); }, ""},
      {"A=CHOICE{a A}", [](ProjectBuilder& b) { b.module("M").type("A", choice({alt("a", ref("A"))})); }, ""},
      {"B=[0] A, A=B",
       [](ProjectBuilder& b) { b.module("M").type("B", explicitly(ctx(0), ref("A"))).type("A", ref("B")); }, ""},
  };
  for (const Row& r : rows) {
    ProjectBuilder b("P");
    r.build(b);
    auto p = b.build();
    EXPECT_EQ(linkText(p), r.message) << r.name;
  }
}

TEST(Link, FirstFailureInVisitingOrder) {
  {
    // Depth first in field order: a's reference before b's.
    ProjectBuilder b("P");
    // a's reference is one level deeper than b's, so a search level by level would report 98
    // first.
    b.module("M").type("A", seq({comp("a", seqOf(ref(99))), comp("b", ref(98))}));
    auto p = b.build();
    EXPECT_EQ(linkText(p), "reference to type 99, which does not exist");
  }
  {
    // Type assignments before value assignments before relation tables.
    ProjectBuilder b("P");
    // The entries are added in the opposite order, so the result can't come from the order of the
    // builder calls.
    b.module("M")
        .table(table("S", {{"&id"}}, {row({cellType(ref(70))})}))
        .value("v", ref(60), nullV())
        .type("A", ref(50));
    auto p = b.build();
    EXPECT_EQ(linkText(p), "reference to type 50, which does not exist");
  }
  {
    // A cycle is found only after every reference was linked.
    ProjectBuilder b("P");
    // A=A is a cycle at number 0, yet the missing type 5 in the later B is reported, because
    // chains are checked after the references.
    b.module("M").type("A", ref("A")).type("B", ref(5));
    auto p = b.build();
    EXPECT_EQ(linkText(p), "reference to type 5, which does not exist");
  }
}

// A project with three tables; table 2 has the columns &id, &Type and &name.
R<Asn1Project> tablesProject(std::vector<R<TableConstraint>> constraints) {
  // Constraint i goes into component c0, c1 and so on, so constraints are linked in the order
  // given, which the tests with preset indexes rely on. Without constraints, A is an empty
  // SEQUENCE and the project's single type.
  std::vector<R<Component>> comps;
  for (std::size_t i = 0; i < constraints.size(); ++i)
    comps.push_back(comp(std::string("c").append(std::to_string(i)), classField(nullptr, constraints[i])));
  ProjectBuilder b("P");
  b.module("M")
      .type("A", seq(std::move(comps)))
      .table(table("S0", {{"&id"}}, {}))
      .table(table("S1", {{"&id"}}, {}))
      .table(table("S2", {{"&id"}, {"&Type"}, {"&name"}},
                   {row({cellValue(intV(1)), cellType(integer()), cellValue(charsV("one"))}),
                    row({cellValue(intV(2)), cellType(boolean()), cellValue(charsV("two"))})}));
  return b.build();
}

TEST(Link, TableConstraintsShareIndexes) {
  auto k1 = tableConstraint(2, 1, {key(path(0, {0}), 0)});
  // It picks another column and finds its key along another path, but table and key column equal
  // those of k1, and these two decide which index is used.
  auto k1again = tableConstraint(2, 2, {key(path(1, {3}), 0)});
  auto k02 = tableConstraint(2, 1, {key(path(0, {0}), 0), key(path(0, {1}), 2)});
  // The same key columns as k02 in the other order. The order is part of an index's identity,
  // because a lookup gives the key parts in that order.
  auto k20 = tableConstraint(2, 1, {key(path(0, {1}), 2), key(path(0, {0}), 0)});
  // A constraint without keys still gets an index, one with no key columns.
  auto none = tableConstraint(2, 1);
  auto otherTable = tableConstraint(1, 0, {key(path(0, {0}), 0)});
  auto p = tablesProject({k1, k1again, k02, k20, none, otherTable});
  ASSERT_EQ(linkText(p), "");

  const auto& i1 = k1->TableConstraintLinks.Index;
  ASSERT_NE(i1, nullptr);
  EXPECT_EQ(i1, k1again->TableConstraintLinks.Index);
  EXPECT_EQ(i1->Table, p->ProjectLinks.RelationTables[2]);
  EXPECT_EQ(i1->KeyColumns, std::vector<std::int64_t>{0});
  // The key of an integer cell is written as i and the number, that of a character string as s and
  // its text. So "i2" finds the row with id 2, which is row 1.
  ASSERT_NE(i1->Rows(std::vector<std::string>{"i2"}), nullptr);
  EXPECT_EQ(*i1->Rows(std::vector<std::string>{"i2"}), std::vector<std::int64_t>{1});

  const auto& i02 = k02->TableConstraintLinks.Index;
  const auto& i20 = k20->TableConstraintLinks.Index;
  ASSERT_NE(i02, nullptr);
  ASSERT_NE(i20, nullptr);
  EXPECT_NE(i02, i20);
  EXPECT_NE(i02, i1);
  EXPECT_EQ(i20->KeyColumns, (std::vector<std::int64_t>{2, 0}));
  // KeyColumns is {0, 2}, so the id comes first and the name second; for i20 the parts are
  // swapped, and both lookups end at row 0.
  EXPECT_EQ(*i02->Rows(std::vector<std::string>{"i1", "sone"}), std::vector<std::int64_t>{0});
  EXPECT_EQ(*i20->Rows(std::vector<std::string>{"sone", "i1"}), std::vector<std::int64_t>{0});

  ASSERT_NE(none->TableConstraintLinks.Index, nullptr);
  EXPECT_TRUE(none->TableConstraintLinks.Index->KeyColumns.empty());
  EXPECT_EQ(otherTable->TableConstraintLinks.Index->Table, p->ProjectLinks.RelationTables[1]);
}

TEST(Link, TableConstraintFailures) {
  struct Row {
    std::int64_t table, column, keyColumn;
    std::string message;
  };
  for (const Row& r : std::vector<Row>{
           {3, 0, 0, "table constraint on table 3, which does not exist"},
           {-1, 0, 0, "table constraint on table -1, which does not exist"},
           {2, 3, 0, "table constraint on column 3 of table 2, which does not exist"},
           {2, -1, 0, "table constraint on column -1 of table 2, which does not exist"},
           {0, 1, 0, "table constraint on column 1 of table 0, which does not exist"},
           {2, 2, 3, "table 2 has no column 3"},
           {2, 2, -4, "table 2 has no column -4"},
           {2, 2, 2, ""},
       }) {
    // Valid tables are 0 to 2. Column 1 fails for table 0, which has just &id, while table 2
    // accepts columns 0 to 2. The last row shows that a column may be both the selected one and
    // the key.
    auto p = tablesProject({tableConstraint(r.table, r.column, {key(path(0, {0}), r.keyColumn)})});
    EXPECT_EQ(linkText(p), r.message) << r.table << " " << r.column << " " << r.keyColumn;
  }

  // An index set already: kept when nothing else is cached under its key
  // (and shared from then on), refused when it differs from the cached one.
  auto foreign = NewRelationIndex(*table("X", {{"a"}, {"b"}}, {}), {1});
  auto preset = tableConstraint(2, 1, {key(path(0, {0}), 1)});
  preset->TableConstraintLinks.Index = foreign;
  auto follower = tableConstraint(2, 0, {key(path(0, {0}), 1)});
  // preset comes first: nothing is cached for table 2 with key column 1, so its index is adopted,
  // and follower then receives the same object.
  auto p = tablesProject({preset, follower});
  EXPECT_EQ(linkText(p), "");
  EXPECT_EQ(preset->TableConstraintLinks.Index, foreign);
  EXPECT_EQ(follower->TableConstraintLinks.Index, foreign);

  auto late = tableConstraint(2, 1, {key(path(0, {0}), 1)});
  late->TableConstraintLinks.Index = foreign;
  // Now the constraint without an index comes first and puts a new index in the cache, so the
  // foreign one in late differs and is refused.
  p = tablesProject({tableConstraint(2, 0, {key(path(0, {0}), 1)}), late});
  EXPECT_EQ(linkText(p), "table constraint on table 2 already linked");
}

// CLASS { &id INTEGER, &Type, &value &Type } and the like.
struct ClassRow {
  std::string name;
  // cf is the class field under test. The caller creates it and keeps a pointer, so it can read
  // the path after linking, however deeply build wraps it.
  std::function<void(ModuleBuilder&, R<ClassFieldType>)> build;
  std::string message;
  // Component positions, one per step: {1, 1} means component 1 of the class, then component 1 of
  // the class that component refers to.
  std::vector<std::int64_t> down = {};  // the expected path when message is ""
};

TEST(Link, ClassFieldPaths) {
  const std::vector<ClassRow> rows{
      {"second component",
       [](ModuleBuilder& m, R<ClassFieldType> cf) {
         m.type("C", seq({classComp("id", integer(), std::make_shared<FieldKindFixedTypeValue>()),
                          classComp("Type", null(), std::make_shared<FieldKindType>()),
                          classComp("value", cf, typeFrom({"Type"}))}));
       },
       "",
       {1}},
      {"through tags and instructions",
       [](ModuleBuilder& m, R<ClassFieldType> cf) {
         // Instructions and both tags around cf must be looked through; otherwise the component
         // wouldn't count as a class field and would get no path.
         m.type("C", seq({classComp("Type", null(), std::make_shared<FieldKindType>()),
                          classComp("value", instructed(tagged(ctx(0), explicitly(ctx(1), cf)), {}),
                                typeFrom({"Type"}))}));
       },
       "",
       {0}},
      {"through an object field",
       [](ModuleBuilder& m, R<ClassFieldType> cf) {
         m.type("D", seq({classComp("id", integer(), std::make_shared<FieldKindFixedTypeValue>()),
                          classComp("T", null(), std::make_shared<FieldKindType>())}));
         m.type("E", ref("D"));
         // obj is component 1 of C, and T is component 1 of D, which gives {1, 1}. On the way the
         // linker looks through the tag on obj and the reference from E to D. The object field may
         // also come after the field that uses it.
         m.type("C", seq({classComp("value", cf, typeFrom({"obj", "T"})),
                          classComp("obj", tagged(ctx(0), ref("E")), std::make_shared<FieldKindObject>())}));
       },
       "",
       {1, 1}},
      {"first name wins",
       [](ModuleBuilder& m, R<ClassFieldType> cf) {
         // T occurs at positions 0 and 1, and the search stops at the first.
         m.type("C", seq({classComp("T", null(), std::make_shared<FieldKindType>()),
                          classComp("T", null(), std::make_shared<FieldKindType>()),
                          classComp("value", cf, typeFrom({"T"}))}));
       },
       "",
       {0}},
      {"no such field",
       [](ModuleBuilder& m, R<ClassFieldType> cf) {
         m.type("C", seq({classComp("Type", null(), std::make_shared<FieldKindType>()),
                          classComp("value", cf, typeFrom({"Tpye"}))}));
       },
       "field value is of the type in Tpye, which the class does not have"},
      {"names match exactly",
       [](ModuleBuilder& m, R<ClassFieldType> cf) {
         m.type("C", seq({classComp("Type", null(), std::make_shared<FieldKindType>()),
                          classComp("value", cf, typeFrom({"type"}))}));
       },
       "field value is of the type in type, which the class does not have"},
      {"no such field in the object's class",
       [](ModuleBuilder& m, R<ClassFieldType> cf) {
         m.type("D", seq({classComp("T", null(), std::make_shared<FieldKindType>())}));
         // The message joins the names with a dot and gives the whole path, although obj was found
         // and U alone is missing.
         m.type("C", seq({classComp("obj", ref("D"), std::make_shared<FieldKindObject>()),
                          classComp("value", cf, typeFrom({"obj", "U"}))}));
       },
       "field value is of the type in obj.U, which the class does not have"},
      {"object field of no class",
       [](ModuleBuilder& m, R<ClassFieldType> cf) {
         // The tag is looked through before the type is judged, so the message shows the INTEGER
         // and not the tag around it.
         m.type("C", seq({classComp("obj", tagged(ctx(0), integer()), std::make_shared<FieldKindObject>()),
                          classComp("value", cf, typeFrom({"obj", "T"}))}));
       },
       "an object field whose type is not a class: IntegerType[namedNumbers=null, value=null, constraint=null]"},
      {"object field without type",
       [](ModuleBuilder& m, R<ClassFieldType> cf) {
         m.type("C", seq({classComp("obj", nullptr, std::make_shared<FieldKindObject>()),
                          classComp("value", cf, typeFrom({"obj", "T"}))}));
       },
       "an object field whose type is not a class: null"},
      {"object field's reference out of range",
       [](ModuleBuilder& m, R<ClassFieldType> cf) {
         m.type("C", seq({classComp("obj", ref(9), std::make_shared<FieldKindObject>()),
                          classComp("value", cf, typeFrom({"obj", "T"}))}));
       },
       "reference to type 9, which does not exist"},
      {"object field's meta-model reference",
       [](ModuleBuilder& m, R<ClassFieldType> cf) {
         // An ordinary reference to -1 links to the meta-model, but the search for an object's
         // class accepts types of the project alone.
         m.type("C", seq({classComp("obj", ref(-1), std::make_shared<FieldKindObject>()),
                          classComp("value", cf, typeFrom({"obj", "T"}))}));
       },
       "reference to type -1, which does not exist"},
      {"64 references without a class",
       [](ModuleBuilder& m, R<ClassFieldType> cf) {
         // A and B refer to each other, so the search must give up after a fixed number of steps.
         // Each step swaps a reference to A for one to B or back; after 64, an even number, it
         // stands on a reference to A again, hence id=1 in the message. This failure comes before
         // the check for cycles would report A.
         m.type("C", seq({classComp("obj", ref("A"), std::make_shared<FieldKindObject>()),
                          classComp("value", cf, typeFrom({"obj", "T"}))}));
         m.type("A", ref("B"));
         m.type("B", ref("A"));
       },
       "an object field whose type is not a class: ReferencedType[id=1, name=A]"},
  };
  for (const ClassRow& r : rows) {
    ProjectBuilder b("P");
    auto cf = classField();
    r.build(b.module("M"), cf);
    auto p = b.build();
    EXPECT_EQ(linkText(p), r.message) << r.name;
    if (!r.message.empty()) continue;
    ASSERT_NE(cf->ClassFieldLinks.TypeField, nullptr) << r.name;
    // Zero steps up, because the path starts in the class that contains the field itself.
    EXPECT_EQ(cf->ClassFieldLinks.TypeField->Up, 0) << r.name;
    EXPECT_EQ(items(cf->ClassFieldLinks.TypeField->Down), r.down) << r.name;
  }
}

TEST(Link, ClassFieldPathsLeftAlone) {
  // A fixed type, an addition, a value set field and a plain SEQUENCE get no path.
  auto fixed = classField(integer());
  auto inAddition = classField();
  auto valueSet = classField();
  auto setKind = std::make_shared<FieldKindVariableTypeValueSet>();
  // The value set field names the existing T, so it is its kind and not a missing name that leaves
  // it without a path.
  setKind->Items = std::vector<std::string>{"T"};
  auto addition = classComp("w", inAddition, typeFrom({"T"}));
  auto plain = classField();
  ProjectBuilder b("P");
  b.module("M")
      .type("C", seqExt({classComp("T", null(), std::make_shared<FieldKindType>()), classComp("v", fixed, typeFrom({"T"})),
                         classComp("s", valueSet, setKind)},
                        {addition}))
      .type("S", seq({comp("x", plain)}));
  auto p = b.build();
  ASSERT_EQ(linkText(p), "");
  EXPECT_EQ(fixed->ClassFieldLinks.TypeField, nullptr);
  EXPECT_EQ(inAddition->ClassFieldLinks.TypeField, nullptr);
  EXPECT_EQ(valueSet->ClassFieldLinks.TypeField, nullptr);
  EXPECT_EQ(plain->ClassFieldLinks.TypeField, nullptr);

  // A path set already: an equal one is kept, another one refused.
  for (const auto& [down, message] : std::vector<std::pair<std::vector<std::int64_t>, std::string>>{
           {{0}, ""}, {{1}, "class field type already linked"}, {{0, 0}, "class field type already linked"}}) {
    auto cf = classField();
    auto preset = std::make_shared<ComponentPath>();
    preset->Down = down;
    // T is component 0, so the linker arrives at Up 0 and Down {0}. The preset path is another
    // object, so accepting {0} shows a comparison by content, and {0, 0} shows that a matching
    // beginning isn't enough.
    cf->ClassFieldLinks.TypeField = preset;
    ProjectBuilder b2("P");
    b2.module("M").type("C", seq({classComp("T", null(), std::make_shared<FieldKindType>()),
                                  classComp("v", cf, typeFrom({"T"}))}));
    auto p2 = b2.build();
    EXPECT_EQ(linkText(p2), message);
    // The preset object stays in place in both outcomes: an equal path doesn't replace it, and a
    // refusal doesn't overwrite it.
    EXPECT_EQ(cf->ClassFieldLinks.TypeField, preset);
  }
  auto cf = classField();
  auto up = std::make_shared<ComponentPath>();
  up->Up = 1;
  // Down is exactly what the linker would find, so the refusal rests on Up alone.
  up->Down = std::vector<std::int64_t>{0};
  cf->ClassFieldLinks.TypeField = up;
  ProjectBuilder b3("P");
  b3.module("M").type("C", seq({classComp("T", null(), std::make_shared<FieldKindType>()),
                                classComp("v", cf, typeFrom({"T"}))}));
  auto p3 = b3.build();
  EXPECT_EQ(linkText(p3), "class field type already linked");
}

TEST(LinkPart, LinksANewTypeIntoItsProject) {
  auto p = tablesProject({});
  ASSERT_EQ(linkText(p), "");

  auto tc = tableConstraint(2, 1, {key(path(0, {0}), 0)});
  auto r = ref(0);
  // One reference and one table constraint, so that both ways of reaching into the project's lists
  // are used.
  auto t = seq({comp("id", integer()), comp("v", classField(nullptr, tc)), comp("r", r)});
  ASSERT_EQ(partText(*t, p.get()), "");
  auto index = tc->TableConstraintLinks.Index;
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->Table, p->ProjectLinks.RelationTables[2]);
  EXPECT_EQ(r->ReferenceLinks.Resolved, typeOf(*p, 0));
  EXPECT_EQ(t->TypeLinks.Project, p.get());
  // The new type belongs to no type assignment, so this back-link stays empty while the project is
  // set.
  EXPECT_EQ(t->TypeLinks.Assignment, nullptr);
  // The project's assignments are not written.
  EXPECT_EQ(p->ProjectLinks.Types.size(), 1u);

  // A second run keeps the index.
  ASSERT_EQ(partText(*t, p.get()), "");
  EXPECT_EQ(tc->TableConstraintLinks.Index, index);

  // Failures come back as the result.
  auto bad = seq({comp("a", ref(1))});
  EXPECT_EQ(partText(*bad, p.get()), "reference to type 1, which does not exist");
}

TEST(LinkPart, PlacesAndChecksNoChains) {
  ProjectBuilder b("P");
  // Link would refuse this project because of the cycle. LinkPart gets it unlinked, places its
  // entries itself and resolves r without following the chain beyond B.
  b.module("M").type("A", ref("B")).type("B", ref("A"));
  auto p = b.build();
  auto r = ref(1);
  EXPECT_EQ(partText(*r, p.get()), "");
  EXPECT_TRUE(p->ProjectLinks.placed);
  EXPECT_EQ(r->ReferenceLinks.Resolved, typeOf(*p, 1));
  EXPECT_EQ(r->TypeLinks.Project, p.get());
}

TEST(LinkPart, NoProjectIsAnEmptyProject) {
  // References to the meta-model need no project, so they resolve even here.
  auto t = seq({comp("a", integer()), comp("b", ref(-2))});
  EXPECT_EQ(partText(*t, nullptr), "");
  EXPECT_EQ(t->TypeLinks.Project, nullptr);
  EXPECT_EQ(cast<ReferencedType>(items(t->Root)[1]->Type)->ReferenceLinks.Resolved, RuntimeType(-2));
  EXPECT_EQ(partText(*ref(0), nullptr), "reference to type 0, which does not exist");
  EXPECT_EQ(partText(*classField(nullptr, tableConstraint(0, 0)), nullptr),
            "table constraint on table 0, which does not exist");
}

TEST(LinkPart, ManyThreadsOneType) {
  auto p = tablesProject({});
  ASSERT_EQ(linkText(p), "");
  // Each round builds a new type, because once linked it has nothing left to compete for; one type
  // gives one chance to collide.
  for (int round = 0; round < 20; ++round) {
    auto tc = tableConstraint(2, 1, {key(path(0, {0}), 0)});
    auto cf = classField();
    // The type needs an index, a class field path and a reference, so the threads compete for all
    // three. A thread that comes second must accept what the first one stored and not report it as
    // already linked.
    auto t = seq({classComp("id", integer(), std::make_shared<FieldKindFixedTypeValue>()),
                  classComp("T", classField(nullptr, tc), std::make_shared<FieldKindType>()),
                  classComp("v", cf, typeFrom({"T"})), comp("r", ref(0))});
    std::vector<std::string> results(8);
    // The latch holds every thread back until all eight have arrived, so that their runs overlap
    // instead of following one another.
    std::latch start(static_cast<std::ptrdiff_t>(results.size()));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        // Each thread writes its own element of a vector that no longer grows, so the results need
        // no lock; they are read after the joins.
        results[i] = partText(*t, p.get());
      });
    for (auto& th : threads) th.join();
    for (const auto& res : results) EXPECT_EQ(res, "");
    EXPECT_NE(tc->TableConstraintLinks.Index, nullptr);
    ASSERT_NE(cf->ClassFieldLinks.TypeField, nullptr);
    EXPECT_EQ(items(cf->ClassFieldLinks.TypeField->Down), std::vector<std::int64_t>{1});
  }
}

TEST(LinkDeep, NestedTypesLinkAndWalk) {
  // EXPECT only: an early return would release the model recursively.
  constexpr int kDepth = 100000;
  // SEQUENCE OF [0] SEQUENCE { a SEQUENCE OF ... } ... around a reference.
  auto innermost = ref("Leaf");
  TypeR t = innermost;
  for (int i = 0; i < kDepth; ++i) {
    switch (i % 4) {
      case 0: t = seqOf(t); break;
      case 1: t = tagged(ctx(i % 30), t); break;
      case 2: t = seq({comp("a", t)}); break;
      default: t = instructed(t, {}); break;
    }
  }
  // (Each builder goes before the model is taken apart.)
  auto p = [&] {
    ProjectBuilder b("P");
    b.module("M").type("Deep", t).type("Leaf", integer());
    return b.build();
  }();
  EXPECT_EQ(linkText(p), "");
  EXPECT_EQ(innermost->ReferenceLinks.Resolved, typeOf(*p, 1));
  EXPECT_EQ(innermost->TypeLinks.Project, p.get());

  // Walking it with an explicit stack reaches every node.
  std::size_t nodes = 0;
  std::vector<const Node*> stack{p.get()};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    ++nodes;
    // Walk hands over the direct children, and pushing them instead of walking them at once keeps
    // the call stack flat.
    Walk(n, [&](const Node& child) { stack.push_back(&child); });
  }
  // The project, its module, two assignments, the leaf and the reference; per
  // level one type, plus a tag, or a component and its presence.
  EXPECT_EQ(nodes, 6u + kDepth + kDepth / 4 * 3);

  // The class field path looks through as many layers.
  auto cf = classField();
  TypeR wrapped = cf;
  // Only tags this time: the search for the class field under the component has to get through
  // 100000 of them without recursing.
  for (int i = 0; i < kDepth; ++i) wrapped = tagged(ctx(1), wrapped);
  auto p2 = [&] {
    ProjectBuilder b("P");
    b.module("M").type("C", seq({classComp("T", null(), std::make_shared<FieldKindType>()),
                                 classComp("v", wrapped, typeFrom({"T"}))}));
    return b.build();
  }();
  EXPECT_EQ(linkText(p2), "");
  EXPECT_NE(cf->ClassFieldLinks.TypeField, nullptr);

  // LinkPart of a deep type, too.
  TypeR part = ref(1);
  for (int i = 0; i < kDepth; ++i) part = seqOf(part);
  EXPECT_EQ(partText(*part, p.get()), "");

  // t still owns the Deep type, so this call takes the rest of p apart and stops there; the call
  // for t does the deep part. The same goes for p2 and wrapped.
  dismantle(std::move(p));
  dismantle(std::move(p2));
  dismantle(std::move(part));
  dismantle(std::move(t));
  dismantle(std::move(wrapped));
}

TEST(LinkDeep, LongReferenceChains) {
  constexpr int kLength = 100000;
  ProjectBuilder b("P");
  auto& m = b.module("M");
  // T0 refers to 1, T1 to 2, and the last one, T99999, to End, number 100000. The types are not
  // nested in each other, so releasing this model is shallow and ASSERT may be used.
  for (int i = 0; i < kLength; ++i) m.type(std::string("T").append(std::to_string(i)), ref(i + 1));
  m.type("End", integer());
  auto p = b.build();
  ASSERT_EQ(linkText(p), "");
  EXPECT_EQ(cast<ReferencedType>(typeOf(*p, kLength - 1))->ReferenceLinks.Resolved, typeOf(*p, kLength));

  // The same chain closed into a loop fails at its first assignment.
  ProjectBuilder b2("P");
  auto& m2 = b2.module("M");
  // The remainder sends T99999 back to number 0, and there is no End, so no chain ends and number
  // 0 is the first to be reported.
  for (int i = 0; i < kLength; ++i) m2.type(std::string("T").append(std::to_string(i)), ref((i + 1) % kLength));
  auto p2 = b2.build();
  EXPECT_EQ(linkText(p2), "cycle of references through type 0 (M.T0)");
}

}  // namespace
}  // namespace zarvo::model
