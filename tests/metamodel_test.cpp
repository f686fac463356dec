// Tests of the built-in meta-model Kelda (internal/model/metamodel.h) and of
// the meta-model converters (internal/model/metaconverters.h).
//
// The structure of Kelda is checked against tests/data/kelda.asn, an
// independent transcription of the schema: the model is rendered in the same
// compact notation (checking on the way the fixed forms of tags, presence,
// SIZE and range constraints) and compared line by line. The converters are
// checked by copying model records through them the way an encoder and a
// decoder would (reading with GetComponent / Alternative / AlternativeValue /
// Element, building with Create / Set / FromAlternative / AddElement /
// Complete) and comparing debug texts, over a sample that holds every one of
// the model's record kinds.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/model/linker.h"
#include "internal/model/metaconverters.h"
#include "internal/model/metamodel.h"
#include "internal/model/model.h"
#include "internal/rt/errors.h"
#include "public/type.h"

namespace zarvo::model {
namespace {

// Short spelling of the shared pointer through which records are held here. Putting an R into a
// parent shares the record and does not copy it.
template <class T>
using R = std::shared_ptr<T>;

// Stands in for the type argument of ComponentConverter, AlternativeConverter and
// ElementConverter. The tests pass the same empty Type everywhere and expect the converter to be
// chosen by number alone.
const zarvo::Type kNoType;

// The message of the public exception that a failure of action becomes.
template <class F>
std::string failureText(F&& action) {
  // rt::failure runs the action and gives null if nothing was thrown. The marker text then makes a
  // comparison with an expected message fail, and tests that don't pin the wording check that the
  // result differs from the marker.
  Asn1ExceptionPtr e = rt::failure(std::forward<F>(action));
  return e ? e->Message : std::string("<no failure>");
}

// Builds the expected message for a bad number: hasNo("Asn1Module", 5) gives "internal error:
// model: Asn1Module has no component or alternative 5".
std::string hasNo(std::string_view name, std::int64_t n) {
  return "internal error: model: " + std::string(name) + " has no component or alternative " + std::to_string(n);
}

// Requires that v holds a record. The result is a reference, so it must not outlive v; calls on
// temporaries below use it within the same full expression.
const NodeRef& nodeOf(const Value& v) { return v.get<NodeRef>(); }

// ---------------------------------------------------------------------------
// Rendering Kelda in the notation of kelda.asn

class Renderer {
 public:
  // The module is borrowed, not copied, so whoever owns it must outlive the renderer.
  explicit Renderer(const Asn1Module& m) : module_(m) {}

  // Dispatches on the kind of t and returns its text. A form that the notation cannot express is
  // not skipped but goes through bad(), so a property the text would hide still fails the test.
  // Tag wrappers are not handled here: they are legal only around a component or alternative,
  // where tagged() removes them, and anywhere else they reach the last line and are reported by
  // kind name.
  std::string type(const Asn1Type* t) {
    if (t == nullptr) return bad("null type");
    if (const auto* r = dyn_cast<ReferencedType>(t)) return reference(*r);
    if (const auto* s = dyn_cast<VariableWidthStringType>(t)) {
      if (s->Kind != VariableWidthStringTypeKind::utf8String || s->Constraint) return bad("string");
      return "UTF8String";
    }
    if (const auto* b = dyn_cast<BooleanType>(t)) return b->Constraint ? bad("BOOLEAN") : "BOOLEAN";
    if (const auto* n = dyn_cast<NullType>(t)) return n->Constraint ? bad("NULL") : "NULL";
    if (const auto* b = dyn_cast<BitStringType>(t)) {
      // NamedBits must be present and empty, while size, contents and constraint must be absent.
      // The model distinguishes an absent list from an empty one, and the text "BIT STRING" stands
      // for exactly this combination.
      if (!b->NamedBits || !b->NamedBits->empty() || b->Size || b->Contents || b->Constraint) return bad("BIT STRING");
      return "BIT STRING";
    }
    if (const auto* o = dyn_cast<OctetStringType>(t)) {
      if (o->Size || o->Contents || o->Constraint) return bad("OCTET STRING");
      return "OCTET STRING";
    }
    if (const auto* i = dyn_cast<IntegerType>(t)) return integer(*i);
    if (const auto* e = dyn_cast<EnumeratedType>(t)) return enumerated(*e);
    if (const auto* l = dyn_cast<SequenceOfType>(t)) return sequenceOf(*l);
    if (const auto* q = dyn_cast<SequenceType>(t)) return sequence(*q);
    if (const auto* c = dyn_cast<ChoiceType>(t)) return choice(*c);
    return bad(std::string(kindName(t->kind)));
  }

  // Stays empty as long as each rendered part had one of the accepted forms.
  const std::string& problems() const { return problems_; }

 private:
  // Reports a deviation twice: in the collected problems, and as a marker inside the rendered
  // line, which then no longer equals the transcribed line.
  std::string bad(const std::string& what) {
    problems_ += what + "; ";
    return "<bad " + what + ">";
  }

  // Looks up a type by its position in the module. A negative id such as -1, or one at or past the
  // end, gives null; the range check comes before the cast to an unsigned index, which would turn
  // -1 into a huge number.
  const TypeAssignment* assignment(std::int64_t id) const {
    const auto& types = items(module_.Types);
    if (id < 0 || id >= static_cast<std::int64_t>(types.size())) return nullptr;
    return types[static_cast<std::size_t>(id)].get();
  }

  // The number decides which type is meant, and the stored name must agree with the name found at
  // that number. A reference with the right name but a shifted id is therefore reported instead of
  // rendered.
  std::string reference(const ReferencedType& r) {
    const TypeAssignment* a = assignment(r.Id);
    if (a == nullptr || !r.Name || *r.Name != a->Name) return bad("reference " + std::to_string(r.Id));
    return a->Name;
  }

  // Follows exactly one reference. A CHOICE written in place, or a reference to a reference, gives
  // false.
  bool refersToChoice(const Asn1Type* t) const {
    const auto* r = dyn_cast<ReferencedType>(t);
    const TypeAssignment* a = r ? assignment(r->Id) : nullptr;
    return a != nullptr && isa<ChoiceType>(a->Type);
  }

  // Gives null for a value of another kind, so callers can treat "not an integer" and "not the
  // expected form" alike. The pointer is borrowed from v.
  static const BigInt* integerOf(const R<Asn1Value>& v) {
    const auto* i = dyn_cast<Asn1ValueInteger>(v);
    return i ? &i->Value : nullptr;
  }
  // Null for an unbounded or exclusive bound as well as for an inclusive bound whose value is not
  // an integer.
  static const BigInt* inclusiveOf(const R<Bound>& b) {
    const auto* i = dyn_cast<BoundInclusive>(b);
    return i ? integerOf(i->Value) : nullptr;
  }

  // The single element of a one-intersection root without exclusions.
  static const Element* only(const Intersection& x) {
    // An absent exclusion list is refused too; the expected form has one that is present and
    // empty.
    if (!x.Include || x.Include->size() != 1 || !x.Exclude || !x.Exclude->empty()) return nullptr;
    return (*x.Include)[0].get();
  }
  static const Element* onlyElement(const Constraint* c) {
    // Additions must be absent here, not merely empty, and the root must be one intersection.
    // Anything else gives null, which the form checks below take as "another form".
    if (c == nullptr || c->Extensible || c->Additions || !c->Root || c->Root->size() != 1) return nullptr;
    return only(*(*c->Root)[0]);
  }

  // Form R: the text "(lb..ub)" of a RangeSet of inclusive integer bounds, ub
  // "MAX" when unbounded; empty when the constraint has another form.
  static std::string rangeForm(const Constraint* c) {
    const auto* r = dyn_cast<RangeSet>(onlyElement(c));
    if (r == nullptr) return "";
    const BigInt* lb = inclusiveOf(r->Lower);
    // The empty result cannot be mistaken for a range, since every range text begins with a
    // parenthesis; integer() compares against such a text and so reports the mismatch.
    if (lb == nullptr) return "";
    if (isa<BoundUnbounded>(r->Upper)) return "(" + lb->toString() + "..MAX)";
    const BigInt* ub = inclusiveOf(r->Upper);
    return ub ? "(" + lb->toString() + ".." + ub->toString() + ")" : "";
  }

  // Form V: (2 | 10).
  static bool twoOrTen(const Constraint* c) {
    // Two root intersections are needed, one for each side of the bar.
    if (c == nullptr || c->Extensible || c->Additions || !c->Root || c->Root->size() != 2) return false;
    for (std::size_t i = 0; i < 2; ++i) {
      const auto* e = dyn_cast<ElementSingleValue>(only(*(*c->Root)[i]));
      const BigInt* n = e ? integerOf(e->Value) : nullptr;
      // The order counts: the first value must be 2 and the second 10, so (10 | 2) is not
      // accepted.
      if (n == nullptr || *n != BigInt(i == 0 ? 2 : 10)) return false;
    }
    return true;
  }

  // Form S: SIZE (1..MAX).
  static bool sizeForm(const Constraint* c) {
    // The size element holds a list of intersections of its own, so the range sits one level
    // deeper than in rangeForm. The lower bound must be inclusive 1 and the upper one unbounded.
    const auto* s = dyn_cast<ElementSize>(onlyElement(c));
    if (s == nullptr || !s->Items || s->Items->size() != 1) return false;
    const auto* r = dyn_cast<RangeSet>(only(*(*s->Items)[0]));
    const BigInt* lb = r ? inclusiveOf(r->Lower) : nullptr;
    return lb != nullptr && *lb == BigInt(1) && isa<BoundUnbounded>(r->Upper);
  }

  // An integer type states its limits twice: as the effective range in Value and as the written
  // Constraint. Both must be absent or both must agree, and the text is produced only after that
  // comparison.
  std::string integer(const IntegerType& t) {
    if (!t.NamedNumbers || !t.NamedNumbers->empty()) return bad("INTEGER named numbers");
    if (!t.Value && !t.Constraint) return "INTEGER";
    // A constraint without an effective range ends here, as does a range without a lower limit. A
    // missing upper limit is fine and is rendered as MAX.
    if (!t.Value || !t.Value->Lower || t.Value->Extensible) return bad("INTEGER range");
    const ValueRange& v = *t.Value;
    std::string range = "(" + v.Lower->toString() + ".." + (v.Upper ? v.Upper->toString() : "MAX") + ")";
    // The effective range of (2 | 10) is 2..10, but its constraint is two single values, for which
    // rangeForm gives an empty text. This form must therefore be tried before the general
    // comparison; a genuine range 2..10 falls through and is rendered as "(2..10)".
    if (range == "(2..10)" && twoOrTen(t.Constraint.get())) return "INTEGER (2 | 10)";
    // Also catches an effective range with no constraint at all, because rangeForm of null is
    // empty and differs from the range text.
    if (rangeForm(t.Constraint.get()) != range) return bad("INTEGER constraint " + range);
    return "INTEGER " + range;
  }

  std::string enumerated(const EnumeratedType& t) {
    // The additions list must be present and empty, and the type not extensible.
    if (!t.Root || t.Extensible || !t.Additions || !t.Additions->empty() || t.Constraint) return bad("ENUMERATED");
    std::string s = "ENUMERATED {";
    std::int64_t n = 0;
    for (const auto& item : *t.Root) {
      // Numbers must run 0, 1, 2 and so on in list order. The counter is advanced in this
      // comparison, so it is already 1 when the first name is appended, which is why the separator
      // test below looks for 1. Items a and b give "ENUMERATED { a, b }".
      if (item->Number != BigInt(n++)) return bad("ENUMERATED number");
      s += (n == 1 ? " " : ", ") + item->Name;
    }
    return s + " }";
  }

  std::string sequenceOf(const SequenceOfType& t) {
    // The notation has no place for an element name, so one that is set, even to an empty text, is
    // reported.
    if (t.Name) return bad("SEQUENCE OF name");
    if (!t.Size && !t.Constraint) return "SEQUENCE OF " + type(t.Type.get());
    // Like integers, lists state their size twice. The effective size must have lower limit 1 and
    // no upper limit, and the constraint must say the same; only one of them being present is
    // reported as a problem.
    if (t.Size && t.Size->Lower == 1 && !t.Size->Upper && !t.Size->Extensible && sizeForm(t.Constraint.get()))
      return "SEQUENCE SIZE (1..MAX) OF " + type(t.Type.get());
    return bad("SEQUENCE OF size");
  }

  // A component or alternative at position i: its tag and its type.
  std::string tagged(const Asn1Type* t, std::size_t i) {
    const Tag* tag = nullptr;
    const Asn1Type* inner = nullptr;
    bool isExplicit = false;
    // Takes the tag and the wrapped type out of whichever wrapper is used, and remembers which one
    // it was for the check below.
    if (const auto* im = dyn_cast<ImplicitType>(t)) {
      tag = im->Tag.get(), inner = im->Type.get();
    } else if (const auto* ex = dyn_cast<ExplicitType>(t)) {
      tag = ex->Tag.get(), inner = ex->Type.get(), isExplicit = true;
    } else {
      return bad("untagged component");
    }
    // The rendered text shows no tag numbers, so this check is what pins them: the class must be
    // context and the number the position, so the third component must carry tag 2.
    if (tag == nullptr || tag->TagClass != TagClass::context || tag->Number != static_cast<std::int64_t>(i))
      return bad("tag");
    // Tagging must be explicit exactly when the wrapped type refers to a CHOICE. A CHOICE has no
    // tag of its own in ASN.1, so there is nothing that an implicit tag could replace.
    if (isExplicit != refersToChoice(inner)) return bad("tagging");
    return (isExplicit ? "EXPLICIT " : "") + type(inner);
  }

  std::string sequence(const SequenceType& t) {
    // RootBeforeAdditions must equal the number of root components, which puts the extension
    // marker, if there is one, at the end. That is why the text can close with the dots after the
    // last component.
    if (!t.Root || !t.Additions || !t.Additions->empty() || t.Constraint ||
        t.RootBeforeAdditions != static_cast<std::int64_t>(t.Root->size()))
      return bad("SEQUENCE");
    std::string s = "SEQUENCE {";
    for (std::size_t i = 0; i < t.Root->size(); ++i) {
      const Component& c = *(*t.Root)[i];
      s += (i == 0 ? " " : ", ") + c.Name + " " + tagged(c.Type.get(), i);
      // Mandatory components get no suffix and optional ones get OPTIONAL. A default value has no
      // rendering and is reported.
      if (isa<PresenceOptional>(c.Presence))
        s += " OPTIONAL";
      else if (!isa<PresenceMandatory>(c.Presence))
        s += bad("presence");
      // Field kinds belong to components taken from an information object class; the schema is
      // expected to use none.
      if (c.Field) s += bad("field");
    }
    return s + (t.Extensible ? ", ... }" : " }");
  }

  std::string choice(const ChoiceType& t) {
    // Same rule as for sequences: the additions list is present but empty, and extensibility shows
    // only as the closing dots.
    if (!t.Root || !t.Additions || !t.Additions->empty() || t.Constraint) return bad("CHOICE");
    std::string s = "CHOICE {";
    for (std::size_t i = 0; i < t.Root->size(); ++i) {
      const model::Alternative& a = *(*t.Root)[i];
      s += (i == 0 ? " " : ", ") + a.Name + " " + tagged(a.Type.get(), i);
    }
    return s + (t.Extensible ? ", ... }" : " }");
  }

  // Borrowed from the caller of the constructor, and used to resolve reference numbers.
  const Asn1Module& module_;
  std::string problems_;
};

// Reads one type assignment per line, in the order of the type numbers. If the file cannot be
// opened the result is empty, and the count check in the test reports it.
std::vector<std::string> transcription() {
  std::ifstream in(std::string(ZARVO_TESTDATA) + "/kelda.asn");
  std::vector<std::string> lines;
  // Drops blank lines and lines that start with two hyphens. The search is anchored at position 0,
  // so hyphens further along a line do not make it a comment.
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.rfind("--", 0) != 0) lines.push_back(line);
  return lines;
}

TEST(KeldaModel, MatchesTheTranscribedSchema) {
  // The shared pointer must stay in scope, because the module reference and the renderer both
  // point into the project.
  auto project = KeldaModel();
  const Asn1Module& m = *items(project->Modules).at(0);
  Renderer render(m);
  std::vector<std::string> expected = transcription();
  // Both counts are fatal assertions since the loop below indexes the two lists with the same
  // unchecked index.
  ASSERT_EQ(expected.size(), kKeldaTypeCount);
  const auto& types = items(m.Types);
  ASSERT_EQ(types.size(), kKeldaTypeCount);
  for (std::size_t i = 0; i < types.size(); ++i) {
    std::string line = types[i]->Name + " ::= " + render.type(types[i]->Type.get());
    EXPECT_EQ(line, expected[i]) << "type assignment " << i;
  }
  // Needed beside the line comparison because it names each deviation in plain words.
  EXPECT_EQ(render.problems(), "");
}

TEST(KeldaModel, ProjectModuleAndNumbering) {
  auto p = KeldaModel();
  EXPECT_EQ(p->SchemaVersion, 1);
  EXPECT_EQ(p->Name, "Kelda");
  // Fatal, as the next line dereferences the list.
  ASSERT_TRUE(p->Modules && p->Modules->size() == 1);
  const Asn1Module& m = *(*p->Modules)[0];
  EXPECT_EQ(m.Name, "Kelda");
  // Absent and empty are tested apart: Xer is a null pointer, whereas the relation table list
  // exists and has no entries.
  EXPECT_EQ(m.Xer, nullptr);
  ASSERT_TRUE(m.RelationTables);
  EXPECT_TRUE(m.RelationTables->empty());
  ASSERT_TRUE(m.Values && m.Values->size() == 1);
  // Compares the whole debug text, which pins the value's name, the unconstrained type and the
  // number 1 in one step.
  EXPECT_EQ(String(*(*m.Values)[0]),
            "ValueAssignment[name=schemaVersion, type=IntegerType[namedNumbers=[], value=null, constraint=null], "
            "value=Asn1ValueInteger[value=1]]");

  // Numbered 0 to 70 in the byte order of their names.
  const auto& types = items(m.Types);
  // Written as a literal, so a change of the schema's size has to be made here knowingly as well.
  ASSERT_EQ(types.size(), 71u);
  for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(types[i]->Name, keldaTypeNames[i]);
  // The name table itself is checked for byte order, in which upper case letters sort before lower
  // case ones. Together with the loop above, this ties the numbering of the module to that order.
  EXPECT_TRUE(std::is_sorted(keldaTypeNames.begin(), keldaTypeNames.end()));
  struct Row {
    std::size_t index;
    std::string_view name;
  };
  // Fixed anchors for some numbers. Adding one type and removing another could keep the count and
  // the order intact while shifting the types between them; these rows would catch such a shift.
  // Other tests here rely on numbers such as 2, 32, 47 and 63.
  for (Row r : {Row{0, "Alternative"}, Row{2, "Asn1Project"}, Row{3, "Asn1Type"}, Row{15, "Constraint"},
                Row{32, "Name"}, Row{47, "RealValue"}, Row{63, "TypeRef"}, Row{70, "XmlNamespace"}})
    EXPECT_EQ(types[r.index]->Name, r.name);
}

// The debug text of a few definitions in full: the constraint forms R, S and V.
TEST(KeldaModel, ConstraintForms) {
  auto p = KeldaModel();
  const auto& types = items((*p->Modules)[0]->Types);
  // Debug text of the type with the given number; the expected texts below spell out the record
  // structure that Renderer condenses.
  auto typeOf = [&](std::size_t i) { return String(types[i]->Type.get()); };
  const std::string unbounded = "BoundUnbounded[]";
  auto incl = [](int n) { return "BoundInclusive[value=Asn1ValueInteger[value=" + std::to_string(n) + "]]"; };
  // Text of one intersection holding a single range, with the two bounds already rendered.
  auto range = [&](const std::string& lower, const std::string& upper) {
    return "Intersection[include=[RangeSet[lower=" + lower + ", upper=" + upper + "]], exclude=[]]";
  };
  // An open upper end appears in two ways: as null in the effective range and as a BoundUnbounded
  // record in the constraint.
  EXPECT_EQ(typeOf(63),  // TypeRef ::= INTEGER (-2..MAX)
            "IntegerType[namedNumbers=[], value=ValueRange[lower=-2, upper=null, extensible=false], "
            "constraint=Constraint[root=[" +
                range(incl(-2), unbounded) + "], extensible=false, additions=null]]");
  // The limits appear once as a SizeConstraint and once as a range nested inside ElementSize, the
  // two places that sizeForm and sequenceOf compare.
  EXPECT_EQ(typeOf(23),  // FieldPath ::= SEQUENCE SIZE (1..MAX) OF Name
            "SequenceOfType[name=null, type=ReferencedType[id=32, name=Name], "
            "size=SizeConstraint[lower=1, upper=null, extensible=false], constraint=Constraint[root=["
            "Intersection[include=[ElementSize[items=[" +
                range(incl(1), unbounded) + "]]], exclude=[]]], extensible=false, additions=null]]");
  // CharacterRange.first: INTEGER (0..2147483647).
  const auto& first = *items(cast<SequenceType>(types[7]->Type)->Root)[0];
  EXPECT_EQ(String(first.Type.get()),
            "ImplicitType[tag=Tag[tagClass=context, number=0], type=IntegerType[namedNumbers=[], "
            "value=ValueRange[lower=0, upper=2147483647, extensible=false], constraint=Constraint[root=[" +
                range(incl(0), incl(2147483647)) + "], extensible=false, additions=null]]]");
  // RealValue.numeric.base: INTEGER (2 | 10), effective range 2..10.
  const auto* numeric = cast<ImplicitType>(items(cast<ChoiceType>(types[47]->Type)->Root)[0]->Type);
  const auto& base = *items(cast<SequenceType>(numeric->Type)->Root)[1];
  EXPECT_EQ(String(base.Type.get()),
            "ImplicitType[tag=Tag[tagClass=context, number=1], type=IntegerType[namedNumbers=[], "
            "value=ValueRange[lower=2, upper=10, extensible=false], constraint=Constraint[root=["
            "Intersection[include=[ElementSingleValue[value=Asn1ValueInteger[value=2]]], exclude=[]], "
            "Intersection[include=[ElementSingleValue[value=Asn1ValueInteger[value=10]]], exclude=[]]], "
            "extensible=false, additions=null]]]");
  EXPECT_EQ(cast<SequenceType>(numeric->Type)->RootBeforeAdditions, 3);
}

// Callers may change or link a model they were given, so two calls must have no record in common,
// and within one model no record may be reachable by two paths.
TEST(KeldaModel, EveryCallBuildsNewRecordsSharedNowhere) {
  auto a = KeldaModel();
  // Both models are kept alive together. If the first were released, the second could reuse its
  // addresses and the comparison by address would mean nothing.
  auto b = KeldaModel();
  EXPECT_EQ(String(*a), String(*b));
  std::set<const Node*> seen;
  std::size_t visits = 0;
  // A std::function, not a plain lambda, because the body passes the walker itself on to
  // forEachChild.
  std::function<void(const Node&)> walk = [&](const Node& n) {
    ++visits;
    seen.insert(&n);
    forEachChild(n, walk);
  };
  walk(*a);
  // The set holds distinct addresses and the counter holds visits. A record reached twice adds two
  // visits but one address, so the numbers would differ.
  EXPECT_EQ(seen.size(), visits) << "a record is reached from two places";
  std::function<void(const Node&)> other = [&](const Node& n) {
    EXPECT_EQ(seen.count(&n), 0u);
    forEachChild(n, other);
  };
  other(*b);
}

// ---------------------------------------------------------------------------
// The linked meta-model and its lookups

TEST(RuntimeProject, LinkedOnceAndShared) {
  const auto& p = RuntimeProject();
  ASSERT_NE(p, nullptr);
  // Compares the addresses of the returned shared pointers themselves, which shows that both calls
  // refer to one stored object.
  EXPECT_EQ(&RuntimeProject(), &p);
  EXPECT_EQ(p->ProjectLinks.Types.size(), kKeldaTypeCount);
  // Links do not show up in the debug text, so the linked project prints the same as a newly built
  // model.
  EXPECT_EQ(String(*p), String(*KeldaModel()));
  // Every reference of the module resolves to its type assignment's type.
  const auto& types = items((*p->Modules)[0]->Types);
  std::size_t references = 0;
  std::function<void(const Node&)> walk = [&](const Node& n) {
    if (const auto* r = dyn_cast<ReferencedType>(&n)) {
      ++references;
      // Compares pointers: a reference must lead to the very type object of the assignment with
      // that number, not to an equal copy.
      EXPECT_EQ(r->ReferenceLinks.Resolved, types.at(static_cast<std::size_t>(r->Id))->Type.get());
    }
    forEachChild(n, walk);
  };
  walk(*p);
  // Keeps the walk from passing without having tested anything, for example if it stopped
  // descending into children.
  EXPECT_GT(references, 100u);
}

TEST(RuntimeModelType, IsTheProjectSequence) {
  const auto* t = dyn_cast<SequenceType>(RuntimeModelType());
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->Extensible);
  const auto& root = items(t->Root);
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root[0]->Name, "schemaVersion");
  EXPECT_EQ(root[1]->Name, "name");
  EXPECT_EQ(root[2]->Name, "modules");
  // The tag wrapper has to be removed first; beneath it the version number has the effective range
  // 1..MAX.
  const auto* v = cast<IntegerType>(cast<ImplicitType>(root[0]->Type)->Type);
  EXPECT_EQ(String(v->Value.get()), "ValueRange[lower=1, upper=null, extensible=false]");
  EXPECT_EQ(String(cast<ImplicitType>(root[1]->Type)->Type.get()), "ReferencedType[id=32, name=Name]");
  const auto* modules = cast<SequenceOfType>(cast<ImplicitType>(root[2]->Type)->Type);
  EXPECT_EQ(String(modules->Type.get()), "ReferencedType[id=1, name=Asn1Module]");
  // Type number 2 is Asn1Project, and the function must return the object held by the shared
  // project.
  EXPECT_EQ(t, RuntimeProject()->ProjectLinks.Types[2]->Type.get());
}

// Two negative numbers name meta-model types: -1 is Asn1Type and -2 is Constraint. Repeated calls
// must give the same object, since types are compared by address.
TEST(RuntimeType, MetaModelTypesByNegativeNumber) {
  const Asn1Type* a = RuntimeType(-1);
  EXPECT_TRUE(isa<ChoiceType>(a));
  EXPECT_EQ(a, RuntimeType(-1));
  EXPECT_EQ(a, typeNamed(*RuntimeProject(), "Asn1Type"));
  const Asn1Type* c = RuntimeType(-2);
  EXPECT_TRUE(isa<SequenceType>(c));
  EXPECT_EQ(c, typeNamed(*RuntimeProject(), "Constraint"));
  EXPECT_EQ(items(cast<SequenceType>(c)->Root).size(), 3u);
}

TEST(RuntimeType, OtherNumbersAreLinkErrors) {
  // Includes 0 and 5, which are valid type numbers within a project but not here, and -3, the
  // first number below the two defined ones.
  for (std::int64_t id : {0, -3, 5, -100}) {
    try {
      RuntimeType(id);
      ADD_FAILURE() << id;
    } catch (const LinkError& e) {
      EXPECT_EQ(e.text(), "reference to type " + std::to_string(id) + ", which does not exist");
    }
  }
}

// Links a small project whose three types are nothing but references to -1, -1 and -2, and checks
// that they resolve to the shared meta-model types.
TEST(RuntimeType, ProjectsReferringToTheMetaModelShareItsTypes) {
  auto p = std::make_shared<Asn1Project>();
  p->SchemaVersion = 1;
  p->Name = "P";
  auto m = std::make_shared<Asn1Module>();
  m->Name = "M";
  // Refers to the list inside the module. It stays valid when the module is added to the project,
  // because the project shares the module and does not copy it.
  auto& types = m->Types.emplace();
  for (std::int64_t id : {-1, -1, -2}) {
    auto a = std::make_shared<TypeAssignment>();
    // Uses the size before the insertion, so the names are T0, T1 and T2.
    a->Name = "T" + std::to_string(types.size());
    auto r = std::make_shared<ReferencedType>();
    r->Id = id;
    a->Type = r;
    types.push_back(a);
  }
  p->Modules.emplace().push_back(m);
  // Link reports an error through its result, and a result that tests as false means success.
  // Resolved may be read only after this call.
  ASSERT_FALSE(Link(*p));
  auto resolved = [&](std::size_t i) { return cast<ReferencedType>(types[i]->Type)->ReferenceLinks.Resolved; };
  EXPECT_EQ(resolved(0), RuntimeType(-1));
  EXPECT_EQ(resolved(1), RuntimeType(-1));
  EXPECT_EQ(resolved(2), RuntimeType(-2));
}

TEST(TypeNamed, ExactNamesOnly) {
  const auto& p = *RuntimeProject();
  EXPECT_EQ(typeNamed(p, "Name"), p.ProjectLinks.Types[32]->Type.get());
  // A name differing only in letter case must not match. The empty name fails as well, and its
  // message ends after the blank that precedes the name.
  EXPECT_EQ(failureText([&] { typeNamed(p, "asn1type"); }),
            "internal error: model: project Kelda has no type asn1type");
  EXPECT_EQ(failureText([&] { typeNamed(p, ""); }), "internal error: model: project Kelda has no type ");
}

// ---------------------------------------------------------------------------
// Copying records through the converters

// Copies v, a value of converter c, by reading it through c and building a
// new value through c, the way an encoder and then a decoder drive it.
Value copy(const Converter* c, const Value& v) {
  // Tries the converter families one after another and recurses through the converters that each
  // one names for its parts. The reading calls go to v and the building calls to a new value, so a
  // field that either side loses shows up in the debug text.
  if (const auto* cc = c->as<CompositeConverter>()) {
    Value r = cc->CreateComposite();
    // The number of components comes from the source record, so the loop visits each field without
    // a table of its own.
    std::size_t n = fieldCount(*nodeOf(v));
    for (std::size_t i = 0; i < n; ++i) {
      auto k = static_cast<std::int64_t>(i);
      Value part = cc->GetComponent(v, k);
      // An empty part means that the field is absent. It is skipped, so the new record keeps its
      // initial state; an empty list or text is a present value and is copied.
      if (!part.empty()) cc->SetComponent(r, k, copy(cc->ComponentConverter(k, kNoType), part));
    }
    return cc->Complete(std::move(r));
  }
  if (const auto* ch = c->as<ChoiceConverter>()) {
    std::int64_t i = ch->Alternative(v);
    // A negative number means that no alternative fits the value. The type name in the message
    // helps to find the record.
    EXPECT_GE(i, 0) << v.typeName();
    return ch->FromAlternative(i, copy(ch->AlternativeConverter(i, kNoType), ch->AlternativeValue(v)));
  }
  if (const auto* lc = c->as<ListConverter>()) {
    Value l = lc->CreateList();
    const Converter* ec = lc->ElementConverter(kNoType);
    // AddElement takes the list and hands it back, so the result must be assigned to l again;
    // after the move the old l must not be read. One element converter serves all elements.
    for (std::int64_t i = 0; i < lc->Len(v); ++i) l = lc->AddElement(std::move(l), copy(ec, lc->Element(v, i)));
    return l;
  }
  if (const auto* ec = c->as<EnumeratedConverter>()) return ec->FromNumber(ec->ToNumber(v));
  if (const auto* nc = c->as<NullConverter>()) return nc->CreateNull();
  if (const auto* bc = c->as<BooleanConverter>()) return bc->FromBoolean(bc->ToBoolean(v));
  if (const auto* sc = c->as<CharacterStringConverter>()) {
    std::string scratch;
    // The text may lie in scratch or in v, so a string of its own is made before it is passed on.
    return sc->FromText(std::string(sc->ToText(v, scratch)));
  }
  if (const auto* oc = c->as<OctetStringConverter>()) {
    Bytes scratch;
    ByteView octets = oc->ToOctets(v, scratch);
    // Copied for the same reason as the text above: the view must not outlast the bytes behind it.
    return oc->FromOctets(Bytes(octets.begin(), octets.end()));
  }
  if (const auto* bs = c->as<BitStringConverter>()) return bs->FromBits(bs->ToBits(v));
  if (const auto* bi = c->as<BigIntegerConverter>()) return bi->FromBigInt(bi->ToBigInt(v));
  // IntConv is recognised by its address and not by a family, so it comes after the family checks.
  if (c == &IntConv) return IntConv.FromInt64(IntConv.ToInt64(v));
  ADD_FAILURE() << "no family for " << c->typeName();
  return Value();
}

// ---- A sample that holds every record kind ----

template <class T>
R<T> mk() {
  // Creates a record in its initial state, in which optional lists are absent. The sample builders
  // rely on that to leave fields unset, and use emplace() where they want a list that is present
  // but empty.
  return std::make_shared<T>();
}
R<Asn1Value> intV(std::int64_t n) {
  auto v = mk<Asn1ValueInteger>();
  v->Value = BigInt(n);
  return v;
}
// Context class unless the caller gives another one.
R<Tag> ctx(std::int64_t n, TagClass cls = TagClass::context) {
  auto t = mk<Tag>();
  t->TagClass = cls;
  t->Number = n;
  return t;
}
// Both lists are always set, so inter({}) gives an intersection whose lists are present and empty,
// not absent.
R<Intersection> inter(std::vector<R<Element>> include, std::vector<R<Element>> exclude = {}) {
  auto x = mk<Intersection>();
  x->Include = std::move(include);
  x->Exclude = std::move(exclude);
  return x;
}
// Without the last argument the additions stay absent. A caller that wants them present but empty
// passes an empty vector, as sampleConstraint does.
R<Constraint> cons(std::vector<R<Intersection>> root, bool ext = false,
                   std::optional<std::vector<R<Intersection>>> additions = std::nullopt) {
  auto c = mk<Constraint>();
  c->Root = std::move(root);
  c->Extensible = ext;
  c->Additions = std::move(additions);
  return c;
}
// A null field means that the component does not come from a class field.
R<Component> comp(std::string name, R<Asn1Type> type, R<Presence> presence, R<FieldKind> field = nullptr) {
  auto c = mk<Component>();
  c->Name = std::move(name);
  c->Type = std::move(type);
  c->Presence = std::move(presence);
  c->Field = std::move(field);
  return c;
}
R<IdentifierText> idText(std::string id, std::string text) {
  auto t = mk<IdentifierText>();
  t->Identifier = std::move(id);
  t->Text = std::move(text);
  return t;
}
R<PropertySetting> setting(std::string p, std::string s) {
  auto t = mk<PropertySetting>();
  t->Property = std::move(p);
  t->Setting = std::move(s);
  return t;
}

// Each call builds new records covering the value kinds, with edge cases among them. The order
// matters a little: sampleTypes picks default values out of this list by index.
std::vector<R<Asn1Value>> sampleValues() {
  std::vector<R<Asn1Value>> v;
  v.push_back(mk<Asn1ValueNull>());
  auto b = mk<Asn1ValueBoolean>();
  b->Value = true;
  v.push_back(b);
  auto e = mk<Asn1ValueEnumerated>();
  e->Value = BigInt(-3);
  v.push_back(e);
  auto big = mk<Asn1ValueInteger>();
  // Thirty digits and a sign, far outside 64 bits, so a converter that went through a machine
  // integer would change it.
  big->Value = BigInt::parse("-123456789012345678901234567890").value();
  v.push_back(big);
  auto num = mk<RealValueNumeric>();
  num->Mantissa = BigInt(-5);
  num->Base = 10;
  num->Exponent = BigInt(-2);
  v.push_back(num);
  auto sp = mk<RealValueSpecial>();
  sp->Item = RealValueSpecialItem::minusZero;
  v.push_back(sp);
  auto bits = mk<Asn1ValueBits>();
  const std::uint8_t bitOctets[] = {0xA0};
  // Three bits of 0xA0, that is 101; the five remaining bits of the octet are not part of the
  // value.
  bits->Value = NewBitString(bitOctets, 3);
  v.push_back(bits);
  auto oct = mk<Asn1ValueOctets>();
  oct->Value = std::vector<std::uint8_t>{0x0A, 0xFF};
  v.push_back(oct);
  auto emptyOct = mk<Asn1ValueOctets>();
  // An empty octet string is present. It must not come back as the absent value that a new record
  // holds.
  emptyOct->Value.emplace();
  v.push_back(emptyOct);
  auto containing = mk<Asn1ValueContaining>();
  containing->Value = intV(7);
  v.push_back(containing);
  auto chars = mk<Asn1ValueCharacters>();
  // Two characters in three bytes of UTF-8, so a copy that mixed up characters and bytes would
  // show.
  chars->Value = "h\xC3\xA9";
  v.push_back(chars);
  auto oid = mk<Asn1ValueOid>();
  oid->Items = std::vector<BigInt>{BigInt(1), BigInt(2), BigInt(840)};
  v.push_back(oid);
  auto iri = mk<Asn1ValueIri>();
  iri->Value = "/a/b";
  v.push_back(iri);
  auto cv = mk<ComponentValue>();
  cv->Component = 2;
  cv->Value = intV(1);
  auto composite = mk<Asn1ValueComposite>();
  composite->Items = std::vector<R<ComponentValue>>{cv};
  v.push_back(composite);
  auto list = mk<Asn1ValueList>();
  list->Items = std::vector<R<Asn1Value>>{intV(1), mk<Asn1ValueNull>()};
  v.push_back(list);
  auto choice = mk<ChoiceValue>();
  choice->Alternative = 4;
  choice->Value = intV(9);
  v.push_back(choice);
  auto open = mk<OpenValue>();
  open->Type = mk<BooleanType>();
  // The Boolean record b now has two holders, the list and this open value. The copy may duplicate
  // it, which the comparison of debug texts does not notice.
  open->Value = b;
  v.push_back(open);
  return v;
}

// One constraint with an element of each kind in a single intersection. It is meant to exercise
// the records, not to describe a sensible set of values.
R<Constraint> sampleConstraint() {
  std::vector<R<Element>> els;
  auto single = mk<ElementSingleValue>();
  single->Value = intV(5);
  els.push_back(single);
  auto range = mk<RangeSet>();
  // Unbounded below and exclusive above: the values less than 10.
  range->Lower = mk<BoundUnbounded>();
  auto excl = mk<BoundExclusive>();
  excl->Value = intV(10);
  range->Upper = excl;
  els.push_back(range);
  auto size = mk<ElementSize>();
  size->Items.emplace();  // present but empty
  els.push_back(size);
  auto type = mk<ElementType>();
  type->Type = mk<NullType>();
  els.push_back(type);
  auto alphabet = mk<ElementPermittedAlphabet>();
  auto range2 = mk<RangeSet>();
  auto incl = mk<BoundInclusive>();
  auto a = mk<Asn1ValueCharacters>();
  a->Value = "a";
  incl->Value = a;
  range2->Lower = incl;
  range2->Upper = mk<BoundUnbounded>();
  alphabet->Items = std::vector<R<Intersection>>{inter({range2})};
  els.push_back(alphabet);
  auto with = mk<ElementWithComponent>();
  // An intersection with nothing included and nothing excluded, to check that empty lists survive
  // at this depth too.
  with->Items = std::vector<R<Intersection>>{inter({})};
  els.push_back(with);
  auto withs = mk<ElementWithComponents>();
  auto cc1 = mk<ComponentConstraint>();
  cc1->Component = 1;
  cc1->Value = std::vector<R<Intersection>>{inter({})};
  cc1->Presence = ComponentConstraintPresence::present;
  auto cc2 = mk<ComponentConstraint>();
  cc2->Component = 0;
  // The presence is given as a raw number, which the copy must carry through unchanged. The value
  // of this constraint stays absent, in contrast to cc1.
  cc2->Presence = static_cast<ComponentConstraintPresence>(7);
  withs->Items = std::vector<R<ComponentConstraint>>{cc1, cc2};
  els.push_back(withs);
  auto pattern = mk<ElementPattern>();
  // An empty pattern is still a pattern and must not turn into an absent field.
  pattern->Value = "";
  els.push_back(pattern);
  auto settings = mk<ElementSettings>();
  settings->Items = std::vector<R<PropertySetting>>{setting("Basic", "Date")};
  els.push_back(settings);
  auto excluded = mk<ElementSingleValue>();
  excluded->Value = intV(6);
  // Puts one element into the exclusions, and combines extensible with an additions list that is
  // present but empty.
  return cons({inter(els, {excluded})}, true, std::vector<R<Intersection>>{});
}

// Has an instruction of each kind; the attribute wildcard occurs twice so that all three namespace
// restrictions can be used.
std::vector<R<XerInstruction>> sampleXer() {
  std::vector<R<XerInstruction>> x;
  auto any = mk<XerInstructionAnyAttributes>();
  any->NamespaceRestriction = mk<NamespaceRestrictionAny>();
  x.push_back(any);
  auto from = mk<NamespaceRestrictionFrom>();
  auto uri = mk<NamespaceUriUri>();
  // An empty URI is a text alternative and differs from the absent URI next to it.
  uri->Value = "";
  from->Items = std::vector<R<NamespaceUri>>{uri, mk<NamespaceUriAbsent>()};
  auto anyEl = mk<XerInstructionAnyElement>();
  anyEl->NamespaceRestriction = from;
  x.push_back(anyEl);
  auto except = mk<NamespaceRestrictionExcept>();
  except->Items = std::vector<R<NamespaceUri>>{mk<NamespaceUriAbsent>()};
  auto anyAt2 = mk<XerInstructionAnyAttributes>();
  anyAt2->NamespaceRestriction = except;
  x.push_back(anyAt2);
  x.push_back(mk<XerInstructionAttribute>());
  x.push_back(mk<XerInstructionBase64>());
  x.push_back(mk<XerInstructionDecimal>());
  auto dfe = mk<XerInstructionDefaultForEmpty>();
  dfe->Value = intV(0);
  x.push_back(dfe);
  x.push_back(mk<XerInstructionEmbedValues>());
  x.push_back(mk<XerInstructionList>());
  auto name = mk<XerInstructionName>();
  name->Value = "n";
  x.push_back(name);
  auto ids = mk<XerInstructionIdentifierNames>();
  ids->Items = std::vector<R<IdentifierText>>{idText("a", "A")};
  x.push_back(ids);
  auto ns = mk<XerInstructionNamespace>();
  auto xmlns = mk<XmlNamespace>();
  xmlns->Uri = "urn:x";
  // The prefix is present and empty, while the control namespace in sampleProject leaves it out.
  xmlns->Prefix = "";
  ns->XmlNamespace = xmlns;
  x.push_back(ns);
  // This record is an instruction by itself, with no wrapper around it.
  auto pi = mk<PiOrComment>();
  pi->Text = "<!-- c -->";
  pi->Position = PiOrCommentPosition::afterTag;
  x.push_back(pi);
  auto text = mk<XerInstructionText>();
  text->Items = std::vector<R<IdentifierText>>{idText("t", "")};
  x.push_back(text);
  x.push_back(mk<XerInstructionUntagged>());
  x.push_back(mk<XerInstructionUseNil>());
  x.push_back(mk<XerInstructionUseNumber>());
  x.push_back(mk<XerInstructionUseOrder>());
  x.push_back(mk<XerInstructionUseQName>());
  x.push_back(mk<XerInstructionUseType>());
  x.push_back(mk<XerInstructionUseUnion>());
  auto ws = mk<XerInstructionWhitespace>();
  ws->Item = XerInstructionWhitespaceItem::collapse;
  x.push_back(ws);
  return x;
}

// One instruction of each of the six JER kinds.
std::vector<R<JerInstruction>> sampleJer() {
  std::vector<R<JerInstruction>> j;
  j.push_back(mk<JerInstructionArray>());
  j.push_back(mk<JerInstructionBase64>());
  auto name = mk<JerInstructionName>();
  name->Value = "nm";
  j.push_back(name);
  j.push_back(mk<JerInstructionObject>());
  auto text = mk<JerInstructionText>();
  text->Items = std::vector<R<IdentifierText>>{idText("x", "y")};
  j.push_back(text);
  j.push_back(mk<JerInstructionUnwrapped>());
  return j;
}

// Every type kind, as the types of one SEQUENCE with every presence, field
// kind and both extension addition kinds.
R<Asn1Type> sampleTypes() {
  std::vector<R<Asn1Type>> t;
  auto nullT = mk<NullType>();
  nullT->Constraint = sampleConstraint();
  t.push_back(nullT);
  t.push_back(mk<BooleanType>());
  auto en = mk<EnumeratedType>();
  auto nn = mk<NamedNumber>();
  nn->Name = "red";
  // Twenty digits, more than an unsigned 64-bit integer can hold.
  nn->Number = BigInt::parse("99999999999999999999").value();
  en->Root = std::vector<R<NamedNumber>>{nn};
  en->Extensible = true;
  en->Additions.emplace();
  t.push_back(en);
  auto in = mk<IntegerType>();
  in->NamedNumbers.emplace();
  // Only the upper limit is set, so the range is open below: the absent lower limit must not be
  // replaced by 0.
  auto vr = mk<ValueRange>();
  vr->Upper = BigInt(-1);
  vr->Extensible = true;
  in->Value = vr;
  t.push_back(in);
  auto real = mk<RealType>();
  real->Format = RealTypeFormat::binary32;
  t.push_back(real);
  auto bs = mk<BitStringType>();
  auto nb = mk<NamedBit>();
  nb->Name = "b";
  nb->Bit = 3;
  bs->NamedBits = std::vector<R<NamedBit>>{nb};
  auto contents = mk<ContentsConstraint>();
  contents->Type = mk<IntegerType>();
  contents->EncodedBy = std::vector<BigInt>{BigInt(2), BigInt(1)};
  bs->Contents = contents;
  t.push_back(bs);
  auto os = mk<OctetStringType>();
  auto size = mk<SizeConstraint>();
  size->Lower = 2;
  // An upper limit of 0 is present and must not be taken for "no limit". It lies below the lower
  // limit of 2, which the converters have to carry as it stands, since they copy and do not judge.
  size->Upper = 0;
  os->Size = size;
  auto encodedOnly = mk<ContentsConstraint>();
  // Contents with an empty encoding identifier and no type, the counterpart of the BIT STRING
  // above, which has both parts filled.
  encodedOnly->EncodedBy.emplace();
  os->Contents = encodedOnly;
  t.push_back(os);
  auto km = mk<KnownMultiplierStringType>();
  km->Kind = KnownMultiplierStringTypeKind::bmpString;
  auto cr = mk<CharacterRange>();
  cr->First = 0;
  // 1114111 is 0x10FFFF, the highest Unicode code point.
  cr->Last = 1114111;
  km->Alphabet = std::vector<R<CharacterRange>>{cr};
  t.push_back(km);
  auto vw = mk<VariableWidthStringType>();
  vw->Kind = VariableWidthStringTypeKind::generalString;
  t.push_back(vw);
  t.push_back(mk<UtcTimeType>());
  t.push_back(mk<GeneralizedTimeType>());
  auto time = mk<TimeType>();
  time->Kind = TimeTypeKind::duration;
  time->Settings = std::vector<R<PropertySetting>>{setting("Basic", "Interval")};
  t.push_back(time);
  t.push_back(mk<ObjectIdentifierType>());
  t.push_back(mk<RelativeOidType>());
  t.push_back(mk<IriType>());
  t.push_back(mk<RelativeIriType>());
  auto set = mk<SetType>();
  set->Root.emplace();
  set->Additions.emplace();
  t.push_back(set);
  auto sof = mk<SequenceOfType>();
  // An empty element name, as against the filled name of the SET OF below and the absent names
  // elsewhere.
  sof->Name = "";
  sof->Type = mk<BooleanType>();
  t.push_back(sof);
  auto setOf = mk<SetOfType>();
  setOf->Name = "item";
  setOf->Type = mk<NullType>();
  setOf->Size = mk<SizeConstraint>();
  t.push_back(setOf);
  auto ch = mk<ChoiceType>();
  auto alt = mk<model::Alternative>();
  alt->Name = "a";
  alt->Type = mk<BooleanType>();
  ch->Root = std::vector<R<model::Alternative>>{alt};
  ch->Additions = std::vector<R<model::Alternative>>{};
  t.push_back(ch);
  auto ref = mk<ReferencedType>();
  ref->Id = -1;
  t.push_back(ref);
  auto ref2 = mk<ReferencedType>();
  ref2->Id = 0;
  // Together with the reference before it, this covers a name that is absent and one that is
  // present but empty, as well as a negative number and 0.
  ref2->Name = "";
  t.push_back(ref2);
  auto im = mk<ImplicitType>();
  im->Tag = ctx(5, TagClass::private_);
  im->Type = mk<BooleanType>();
  t.push_back(im);
  auto ex = mk<ExplicitType>();
  // A large tag number, and a class without a name of its own: 7 must survive as a number.
  ex->Tag = ctx(1000000, static_cast<TagClass>(7));
  ex->Type = mk<NullType>();
  t.push_back(ex);
  auto instructed = mk<InstructedType>();
  instructed->Xer = sampleXer();
  instructed->Jer = sampleJer();
  instructed->Type = mk<BooleanType>();
  t.push_back(instructed);
  auto instructedEmpty = mk<InstructedType>();
  // The XER list is present but empty while the JER list is absent, so the two states can be told
  // apart within one record.
  instructedEmpty->Xer.emplace();
  instructedEmpty->Type = mk<NullType>();
  t.push_back(instructedEmpty);
  auto cf = mk<ClassFieldType>();
  cf->FixedType = mk<IntegerType>();
  auto table = mk<TableConstraint>();
  table->Table = 0;
  table->Column = 1;
  auto key = mk<TableKey>();
  auto path = mk<ComponentPath>();
  path->Up = 1;
  // A component path of one step up and then down through components 0 and 2.
  path->Down = std::vector<std::int64_t>{0, 2};
  key->Path = path;
  key->Column = 0;
  table->Keys = std::vector<R<TableKey>>{key};
  cf->Table = table;
  t.push_back(cf);
  // A class field type with neither a fixed type nor a table.
  t.push_back(mk<ClassFieldType>());
  t.push_back(mk<ExternalType>());
  t.push_back(mk<EmbeddedPdvType>());
  t.push_back(mk<UnrestrictedCharacterStringType>());

  auto seq = mk<SequenceType>();
  auto& root = seq->Root.emplace();
  // The field kinds, seven after the two additions below, go to the first seven components; later
  // components get none.
  auto fields = std::vector<R<FieldKind>>{mk<FieldKindType>(), mk<FieldKindFixedTypeValue>(),
                                          mk<FieldKindFixedTypeValueSet>(), mk<FieldKindObject>(),
                                          mk<FieldKindObjectSet>()};
  auto vtv = mk<FieldKindVariableTypeValue>();
  vtv->Items = std::vector<std::string>{"&Type"};
  fields.push_back(vtv);
  auto vtvs = mk<FieldKindVariableTypeValueSet>();
  vtvs->Items = std::vector<std::string>{"&obj", "&Type"};
  fields.push_back(vtvs);
  auto values = sampleValues();
  for (std::size_t i = 0; i < t.size(); ++i) {
    R<Presence> presence;
    // Presence cycles with the index: mandatory, optional, default. The default value comes from
    // the sample values by index and need not fit the type: component c5, a BIT STRING, gets the
    // value minus zero, and c20 wraps round to entry 3 of the 17 values.
    switch (i % 3) {
      case 0: presence = mk<PresenceMandatory>(); break;
      case 1: presence = mk<PresenceOptional>(); break;
      default: {
        auto d = mk<PresenceDefault>();
        d->Value = values[i % values.size()];
        presence = d;
      }
    }
    root.push_back(comp("c" + std::to_string(i), t[i], presence, i < fields.size() ? fields[i] : nullptr));
  }
  seq->Extensible = true;
  auto group = mk<ExtensionAdditionGroup>();
  group->Items = std::vector<R<Component>>{comp("g", mk<BooleanType>(), mk<PresenceOptional>())};
  // Holds both kinds of addition: a plain component and a group of components.
  seq->Additions =
      std::vector<R<ExtensionAddition>>{comp("x", mk<NullType>(), mk<PresenceMandatory>()), group};
  // Deliberately unequal to the number of root components, so a converter that recomputed the
  // field would be noticed.
  seq->RootBeforeAdditions = 2;
  return seq;
}

R<Asn1Project> sampleProject() {
  auto m = mk<Asn1Module>();
  m->Name = "Sample";
  auto xer = mk<XerDefaults>();
  xer->ModifiedEncodings = true;
  auto ns = mk<XmlNamespace>();
  ns->Uri = "urn:control";
  xer->ControlNamespace = ns;
  m->Xer = xer;
  auto ta = mk<TypeAssignment>();
  ta->Name = "All";
  ta->Type = sampleTypes();
  m->Types = std::vector<R<TypeAssignment>>{ta};
  auto& values = m->Values.emplace();
  // The list returned here lives until the end of the loop, and the assignments share its records.
  for (auto& v : sampleValues()) {
    auto va = mk<ValueAssignment>();
    // The size before the insertion serves as the number, so the names start at v0.
    va->Name = std::string("v").append(std::to_string(values.size()));
    va->Type = mk<IntegerType>();
    va->Value = v;
    values.push_back(va);
  }
  auto table = mk<RelationTable>();
  table->Name = "Objects";
  // Columns are lists of names: one with a single name, one with two, and one that is empty.
  table->Columns = std::vector<std::vector<std::string>>{{"&id"}, {"&Type", "&x"}, {}};
  auto row = mk<RelationRow>();
  // The object name is present but empty here and absent in the second row.
  row->ObjectName = "";
  auto cellT = mk<RelationCellType>();
  cellT->Type = mk<BooleanType>();
  auto cellV = mk<RelationCellValue>();
  cellV->Value = intV(3);
  auto cellS = mk<RelationCellValueSet>();
  cellS->Items = std::vector<R<Intersection>>{inter({})};
  // One cell of each kind, including the one that stands for an absent setting.
  row->Cells = std::vector<R<RelationCell>>{cellT, cellV, cellS, mk<RelationCellAbsent>()};
  auto row2 = mk<RelationRow>();
  row2->Cells.emplace();
  table->Rows = std::vector<R<RelationRow>>{row, row2};
  table->Extensible = true;
  auto unnamed = mk<RelationTable>();
  unnamed->Columns.emplace();
  unnamed->Rows.emplace();
  m->RelationTables = std::vector<R<RelationTable>>{table, unnamed};

  auto p = mk<Asn1Project>();
  p->SchemaVersion = 1;
  p->Name = "";
  // The second module is in its initial state, so its lists are absent and must stay so.
  p->Modules = std::vector<R<Asn1Module>>{m, mk<Asn1Module>()};
  return p;
}

// Protects the value of the round-trip tests: a record kind added to the model fails here, by
// name, until the sample contains it.
TEST(MetaConverters, SampleHoldsEveryRecordKind) {
  std::set<NodeKind> kinds;
  std::function<void(const Node&)> walk = [&](const Node& n) {
    kinds.insert(n.kind);
    forEachChild(n, walk);
  };
  walk(*sampleProject());
  std::string missing;
  // Runs over all the kind numbers, so the list of expected kinds needs no upkeep here.
  for (std::size_t k = 0; k < kNodeKindCount; ++k)
    if (!kinds.count(static_cast<NodeKind>(k))) missing += std::string(kindName(static_cast<NodeKind>(k))) + " ";
  EXPECT_EQ(missing, "");
}

TEST(MetaConverters, EveryRecordKindRoundTrips) {
  auto p = sampleProject();
  Value copied = copy(&ConvAsn1Project, recordValue(p));
  auto back = recordOf<Asn1Project>(copied);
  ASSERT_NE(back, nullptr);
  // The copy must be a new record; otherwise the equal texts below would prove nothing.
  EXPECT_NE(back.get(), p.get());
  EXPECT_EQ(String(*back), String(*p));
}

TEST(MetaConverters, KeldaRoundTrips) {
  // Complements the sample with a real schema: long lists and many references in their usual
  // combinations.
  auto p = KeldaModel();
  Value copied = copy(&ConvAsn1Project, recordValue(p));
  EXPECT_EQ(String(*recordOf<Asn1Project>(copied)), String(*p));
}

// The model values of the meta-model types Asn1Type and Constraint enter
// through ConvAsn1Type and ConvConstraint.
TEST(MetaConverters, TypesAndConstraintsRoundTripOnTheirOwn) {
  auto t = sampleTypes();
  EXPECT_EQ(String(*recordOf<Asn1Type>(copy(&ConvAsn1Type, recordValue(t)))), String(*t));
  auto c = sampleConstraint();
  EXPECT_EQ(String(*recordOf<Constraint>(copy(&ConvConstraint, recordValue(c)))), String(*c));
  // Values are copied one by one from their own converter, so a failure names the value concerned.
  for (const auto& v : sampleValues())
    EXPECT_EQ(String(*recordOf<Asn1Value>(copy(&ConvAsn1Value, recordValue(v)))), String(*v));
}

// ---------------------------------------------------------------------------
// Composite converters

TEST(CompositeConverters, NewRecordsHoldInitialValues) {
  Value p = ConvAsn1Project.CreateComposite();
  // The version is 0 although the schema demands at least 1. Creating a record applies no
  // constraints; it gives zero, an empty text and absent lists.
  EXPECT_EQ(String(*nodeOf(p)), "Asn1Project[schemaVersion=0, name=, modules=null]");
  EXPECT_NE(nodeOf(p), nodeOf(ConvAsn1Project.CreateComposite()));
  EXPECT_TRUE(recordOf<Asn1Project>(p)->ProjectLinks.Types.empty());
  // Mandatory plain fields read as present even in a new record, here 0 and an empty text; the
  // list that is not yet set reads as an empty Value.
  EXPECT_EQ(ConvAsn1Project.GetComponent(p, 0).get<IntValue>(), 0);
  EXPECT_EQ(ConvAsn1Project.GetComponent(p, 1).get<std::string>(), "");
  EXPECT_TRUE(ConvAsn1Project.GetComponent(p, 2).empty());

  Value s = ConvSequenceType.CreateComposite();
  EXPECT_TRUE(ConvSequenceType.GetComponent(s, 0).empty());
  EXPECT_FALSE(ConvSequenceType.GetComponent(s, 1).get<bool>());
  EXPECT_TRUE(ConvSequenceType.GetComponent(s, 2).empty());
  EXPECT_EQ(ConvSequenceType.GetComponent(s, 3).get<IntValue>(), 0);
  EXPECT_TRUE(ConvSequenceType.GetComponent(s, 4).empty());

  Value tag = ConvTag.CreateComposite();
  EXPECT_EQ(ConvTag.GetComponent(tag, 0).get<TagClass>(), TagClass::universal);
  EXPECT_EQ(ConvTag.GetComponent(tag, 1).get<IntValue>(), 0);

  Value x = ConvXerDefaults.CreateComposite();
  EXPECT_FALSE(ConvXerDefaults.GetComponent(x, 0).get<bool>());
  EXPECT_TRUE(ConvXerDefaults.GetComponent(x, 1).empty());
}

TEST(CompositeConverters, SetComponentWithNoneDoesNothing) {
  Value p = ConvAsn1Project.CreateComposite();
  // An empty value is recognised before anything else is examined, so an invalid number, a record
  // of another kind and even a non-record pass without failure. With a real value the same number
  // 7 fails, as IndexFailures shows.
  ConvAsn1Project.SetComponent(p, 7, Value());
  Value other = ConvAsn1Module.CreateComposite();
  ConvSequenceType.SetComponent(other, 99, Value());
  Value notARecord = Value::of(IntValue{1});
  ConvSequenceType.SetComponent(notARecord, 0, Value());
  EXPECT_EQ(String(*nodeOf(p)), "Asn1Project[schemaVersion=0, name=, modules=null]");
}

TEST(CompositeConverters, StoresByReferenceAndReplaces) {
  Value m = ConvAsn1Module.CreateComposite();
  EXPECT_TRUE(ConvAsn1Module.GetComponent(m, 2).empty());
  // Storing an empty list changes the field from absent to present with length 0.
  ConvAsn1Module.SetComponent(m, 2, ConvListOfTypeAssignment.CreateList());
  Value types = ConvAsn1Module.GetComponent(m, 2);
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(ConvListOfTypeAssignment.Len(types), 0);

  Value a = ConvTypeAssignment.CreateComposite();
  auto seq = std::make_shared<SequenceType>();
  ConvTypeAssignment.SetComponent(a, 1, recordValue(seq));
  EXPECT_EQ(nodeOf(ConvTypeAssignment.GetComponent(a, 1)).get(), seq.get());
  auto b = std::make_shared<BooleanType>();
  // A second call for the same component replaces the first record instead of failing or merging.
  ConvTypeAssignment.SetComponent(a, 1, recordValue(b));
  EXPECT_EQ(recordOf<TypeAssignment>(a)->Type.get(), b.get());
  // Complete hands back the record that was being built, not a copy.
  EXPECT_EQ(ConvTypeAssignment.Complete(a).get<NodeRef>(), nodeOf(a));

  // Optional plain fields: a fresh cell, present even when empty or 0.
  Value ns = ConvXmlNamespace.CreateComposite();
  EXPECT_TRUE(ConvXmlNamespace.GetComponent(ns, 1).empty());
  ConvXmlNamespace.SetComponent(ns, 1, Value::of(std::string("p")));
  EXPECT_EQ(ConvXmlNamespace.GetComponent(ns, 1).get<std::string>(), "p");
  Value so = ConvSequenceOfType.CreateComposite();
  ConvSequenceOfType.SetComponent(so, 0, Value::of(std::string()));
  EXPECT_EQ(ConvSequenceOfType.GetComponent(so, 0).get<std::string>(), "");
  Value size = ConvSizeConstraint.CreateComposite();
  EXPECT_TRUE(ConvSizeConstraint.GetComponent(size, 1).empty());
  ConvSizeConstraint.SetComponent(size, 1, Value::of(IntValue{0}));
  EXPECT_EQ(String(*nodeOf(size)), "SizeConstraint[lower=0, upper=0, extensible=false]");
  Value cc = ConvComponentConstraint.CreateComposite();
  // Number 0 is the enumerator present. An optional enumeration must keep it as a value and not
  // read it as "not set".
  ConvComponentConstraint.SetComponent(cc, 2, ConvComponentConstraintPresence.FromNumber(0));
  EXPECT_EQ(String(*nodeOf(cc)), "ComponentConstraint[component=0, value=null, presence=present]");

  // Stored as written: -1 stays -1, RootBeforeAdditions is not counted.
  Value r = ConvReferencedType.CreateComposite();
  ConvReferencedType.SetComponent(r, 0, Value::of(IntValue{-1}));
  EXPECT_EQ(String(*nodeOf(r)), "ReferencedType[id=-1, name=null]");
  Value s = ConvSequenceType.CreateComposite();
  ConvSequenceType.SetComponent(s, 3, Value::of(IntValue{5}));
  EXPECT_EQ(recordOf<SequenceType>(s)->RootBeforeAdditions, 5);
}

TEST(CompositeConverters, ComponentConverters) {
  EXPECT_EQ(ConvSequenceType.ComponentConverter(4, kNoType), &ConvConstraint);
  // A SET has no RootBeforeAdditions, so its constraint is component 3, where a SEQUENCE has it at
  // 4.
  EXPECT_EQ(ConvSetType.ComponentConverter(3, kNoType), &ConvConstraint);
  EXPECT_EQ(ConvAsn1Project.ComponentConverter(2, kNoType), &ConvListOfAsn1Module);
  EXPECT_EQ(ConvTypeAssignment.ComponentConverter(1, kNoType), &ConvAsn1Type);
  EXPECT_EQ(ConvNamedNumber.ComponentConverter(1, kNoType), &BigIntConv);
  EXPECT_EQ(ConvNamedBit.ComponentConverter(1, kNoType), &IntConv);
  EXPECT_EQ(ConvComponent.ComponentConverter(2, kNoType), &ConvPresence);
  EXPECT_EQ(ConvTag.ComponentConverter(0, kNoType), &ConvTagClass);
  EXPECT_EQ(ConvRelationTable.ComponentConverter(1, kNoType), &ConvListOfListOfString);
  EXPECT_EQ(ConvRangeSet.ComponentConverter(1, kNoType), &ConvBound);
  EXPECT_EQ(ConvConstraint.ComponentConverter(2, kNoType), &ConvListOfIntersection);
  EXPECT_EQ(ConvAsn1Project.typeName(), "asn1ProjectConverter");
  EXPECT_EQ(ConvAsn1Type.typeName(), "asn1TypeConverter");
  EXPECT_EQ(ConvListOfAsn1Module.typeName(), "listOfAsn1ModuleConverter");
}

TEST(CompositeConverters, IndexFailures) {
  // A call that must fail, with the record name and number expected in its message.
  struct Row {
    std::function<void()> call;
    std::string name;
    std::int64_t n;
  };
  Value project = ConvAsn1Project.CreateComposite();
  Value module = ConvAsn1Module.CreateComposite();
  Value external = ConvExternalType.CreateComposite();
  Value sof = ConvSequenceOfType.CreateComposite();
  Value setOf = ConvSetOfType.CreateComposite();
  // Covers negative numbers and numbers past the end: Asn1Type has 29 alternatives, 0 to 28, so 29
  // fails. The SetComponent rows pass a non-empty value, because an empty one would return before
  // the number is looked at. The lambdas capture the records above by reference and run in the
  // loop below, while those records still exist.
  const std::vector<Row> rows = {
      {[&] { ConvAsn1Project.SetComponent(project, 7, Value::of(IntValue{1})); }, "Asn1Project", 7},
      {[&] { ConvAsn1Module.GetComponent(module, 5); }, "Asn1Module", 5},
      {[&] { ConvXerDefaults.ComponentConverter(-1, kNoType); }, "XerDefaults", -1},
      {[&] { ConvSetType.ComponentConverter(4, kNoType); }, "SetType", 4},
      {[&] { ConvExternalType.GetComponent(external, 1); }, "ExternalType", 1},
      {[&] { ConvEmbeddedPdvType.ComponentConverter(1, kNoType); }, "EmbeddedPdvType", 1},
      {[&] { ConvUnrestrictedCharacterStringType.ComponentConverter(1, kNoType); },
       "UnrestrictedCharacterStringType", 1},
      {[&] { ConvSequenceOfType.GetComponent(sof, 4); }, "SequenceOfType", 4},
      {[&] { ConvSetOfType.SetComponent(setOf, -2, Value::of(true)); }, "SetOfType", -2},
      {[&] { ConvAsn1Type.AlternativeConverter(29, kNoType); }, "Asn1Type", 29},
      {[&] { ConvAsn1Value.AlternativeConverter(15, kNoType); }, "Asn1Value", 15},
      {[&] { ConvElement.AlternativeConverter(9, kNoType); }, "Element", 9},
      {[&] { ConvBound.AlternativeConverter(3, kNoType); }, "Bound", 3},
      {[&] { ConvRealValue.AlternativeConverter(2, kNoType); }, "RealValue", 2},
      {[&] { ConvPresence.AlternativeConverter(-1, kNoType); }, "Presence", -1},
      {[&] { ConvXerInstruction.AlternativeConverter(21, kNoType); }, "XerInstruction", 21},
      {[&] { ConvJerInstruction.AlternativeConverter(6, kNoType); }, "JerInstruction", 6},
      {[&] { ConvFieldKind.AlternativeConverter(7, kNoType); }, "FieldKind", 7},
      {[&] { ConvNamespaceRestriction.AlternativeConverter(3, kNoType); }, "NamespaceRestriction", 3},
      {[&] { ConvRelationCell.AlternativeConverter(4, kNoType); }, "RelationCell", 4},
      {[&] { ConvExtensionAddition.AlternativeConverter(2, kNoType); }, "ExtensionAddition", 2},
      {[&] { ConvNamespaceUri.AlternativeConverter(-1, kNoType); }, "NamespaceUri", -1},
  };
  for (const Row& r : rows) EXPECT_EQ(failureText(r.call), hasNo(r.name, r.n));
}

TEST(CompositeConverters, TypeMismatches) {
  Value a = ConvTypeAssignment.CreateComposite();
  // The slot expects any kind of type record, so the message names the common type Asn1Type and
  // not a particular kind.
  EXPECT_EQ(failureText([&] { ConvTypeAssignment.SetComponent(a, 1, ConvAsn1Module.CreateComposite()); }),
            "internal error: model: a Asn1Module where a Asn1Type is expected");
  Value range = ConvRangeSet.CreateComposite();
  EXPECT_EQ(failureText([&] { ConvRangeSet.SetComponent(range, 0, recordValue(std::make_shared<RangeSet>())); }),
            "internal error: model: a RangeSet where a Bound is expected");
  // A record of another kind, for every operation that takes one.
  Value module = ConvAsn1Module.CreateComposite();
  EXPECT_EQ(failureText([&] { ConvAsn1Project.GetComponent(module, 0); }),
            "internal error: model: a Asn1Module where a Asn1Project is expected");
  EXPECT_EQ(failureText([&] { ConvAsn1Project.SetComponent(module, 0, Value::of(IntValue{1})); }),
            "internal error: model: a Asn1Module where a Asn1Project is expected");
  // The record is checked before the number.
  EXPECT_EQ(failureText([&] { ConvAsn1Project.SetComponent(module, 9, Value::of(IntValue{1})); }),
            "internal error: model: a Asn1Module where a Asn1Project is expected");
  Value p = ConvAsn1Project.CreateComposite();
  // Scalars of the wrong C++ type: IntConv's values are IntValue.
  EXPECT_NE(failureText([&] { ConvAsn1Project.SetComponent(p, 0, Value::of(std::int64_t{1})); })
                .find("where a integer is expected"),
            std::string::npos);
  // Lists are typed as well: even an empty list of another element type is refused.
  EXPECT_NE(failureText([&] { ConvAsn1Project.SetComponent(p, 2, ConvListOfTypeAssignment.CreateList()); })
                .find("where a list of Asn1Module is expected"),
            std::string::npos);
  // Compares just the start of the message, since the rest contains the name of a C++ type.
  EXPECT_EQ(failureText([&] { ConvTagClass.ToNumber(Value::of(IntValue{1})); }).rfind("internal error: model: a ", 0),
            0u);
}

// ---------------------------------------------------------------------------
// Choice converters

TEST(ChoiceConverters, TypeKinds) {
  auto setOf = std::make_shared<SetOfType>();
  // Alternative classifies by the kind of the record. An empty value, a record that is no type and
  // a value that is no record all give -1 and do not fail.
  EXPECT_EQ(ConvAsn1Type.Alternative(recordValue(setOf)), 19);
  EXPECT_EQ(ConvAsn1Type.Alternative(Value()), -1);
  EXPECT_EQ(ConvAsn1Type.Alternative(ConvAsn1Module.CreateComposite()), -1);
  EXPECT_EQ(ConvAsn1Type.Alternative(Value::of(IntValue{3})), -1);
  Value v = ConvAsn1Module.CreateComposite();
  // The type records are their own alternatives, so FromAlternative returns its argument as it is.
  // It compares neither the number nor the kind, which is why a module passes under number 5.
  EXPECT_EQ(nodeOf(ConvAsn1Type.FromAlternative(5, v)), nodeOf(v));
  EXPECT_EQ(nodeOf(ConvAsn1Type.AlternativeValue(recordValue(setOf))).get(), setOf.get());
  // The position in this table is the alternative number. The order is part of the schema, so a
  // new kind must not be inserted without renumbering the rest.
  const Converter* expected[29] = {
      &ConvNullType, &ConvBooleanType, &ConvEnumeratedType, &ConvIntegerType, &ConvRealType,
      &ConvBitStringType, &ConvOctetStringType, &ConvKnownMultiplierStringType, &ConvVariableWidthStringType,
      &ConvUtcTimeType, &ConvGeneralizedTimeType, &ConvTimeType, &ConvObjectIdentifierType,
      &ConvRelativeOidType, &ConvIriType, &ConvRelativeIriType, &ConvSequenceType, &ConvSetType,
      &ConvSequenceOfType, &ConvSetOfType, &ConvChoiceType, &ConvReferencedType, &ConvImplicitType,
      &ConvExplicitType, &ConvInstructedType, &ConvClassFieldType, &ConvExternalType, &ConvEmbeddedPdvType,
      &ConvUnrestrictedCharacterStringType};
  for (std::int64_t i = 0; i < 29; ++i) {
    const Converter* c = ConvAsn1Type.AlternativeConverter(i, kNoType);
    EXPECT_EQ(c, expected[i]) << i;
    // The converter builds the kind of its alternative, which Alternative numbers i.
    EXPECT_EQ(ConvAsn1Type.Alternative(c->as<CompositeConverter>()->CreateComposite()), i);
  }
}

TEST(ChoiceConverters, ValuesWrapAndUnwrap) {
  // Alternatives without content build their record from the number alone and ignore the value,
  // whether it is empty or, as in the next line, true.
  EXPECT_EQ(String(*nodeOf(ConvAsn1Value.FromAlternative(0, Value()))), "Asn1ValueNull[]");
  EXPECT_EQ(String(*nodeOf(ConvAsn1Value.FromAlternative(0, Value::of(true)))), "Asn1ValueNull[]");
  EXPECT_EQ(String(*nodeOf(ConvBound.FromAlternative(0, Value::of(IntValue{1})))), "BoundUnbounded[]");
  EXPECT_EQ(ConvAsn1Value.AlternativeConverter(0, kNoType), &nullConv);
  EXPECT_TRUE(nullConv.CreateNull().empty());

  Value i = ConvAsn1Value.FromAlternative(3, Value::of(BigInt(5)));
  EXPECT_EQ(String(*nodeOf(i)), "Asn1ValueInteger[value=5]");
  EXPECT_EQ(ConvAsn1Value.AlternativeValue(i).get<BigInt>(), BigInt(5));
  // Wraps the value record by reference; unwrapping gives back the same record.
  Value b = ConvBound.FromAlternative(1, i);
  EXPECT_EQ(nodeOf(ConvBound.AlternativeValue(b)), nodeOf(i));
  // A new bound has no value yet, which reads as an empty Value and not as a failure.
  EXPECT_TRUE(ConvBound.AlternativeValue(recordValue(std::make_shared<BoundExclusive>())).empty());

  // A real value is a choice within a choice. One and the same record is alternative 4 of
  // Asn1Value and alternative 1 of RealValue: the outer converter passes the record on unchanged,
  // and the inner one takes the item out of it.
  Value special = ConvRealValue.FromAlternative(1, ConvRealValueSpecialItem.FromNumber(2));
  EXPECT_EQ(String(*nodeOf(special)), "RealValueSpecial[item=notANumber]");
  EXPECT_EQ(ConvAsn1Value.Alternative(special), 4);
  EXPECT_EQ(ConvRealValue.Alternative(special), 1);
  EXPECT_EQ(ConvAsn1Value.Alternative(recordValue(std::make_shared<RealValueNumeric>())), 4);
  EXPECT_EQ(nodeOf(ConvAsn1Value.AlternativeValue(special)), nodeOf(special));
  EXPECT_EQ(ConvRealValue.AlternativeValue(special).get<RealValueSpecialItem>(), RealValueSpecialItem::notANumber);
  // The numeric form is its own record, so alternative 0 passes its argument through unchecked;
  // alternative 1 has to build a record from the argument and so refuses a wrong type.
  EXPECT_EQ(ConvRealValue.FromAlternative(0, Value::of(IntValue{4})).get<IntValue>(), 4);
  EXPECT_EQ(failureText([&] { ConvRealValue.FromAlternative(1, Value::of(IntValue{4})); }).rfind("internal error: ", 0),
            0u);

  // A range is an element without any wrapper, so it goes in and out by reference, while the other
  // element kinds shown below are wrapped.
  auto range = std::make_shared<RangeSet>();
  EXPECT_EQ(ConvElement.Alternative(recordValue(range)), 1);
  EXPECT_EQ(ConvAsn1Value.Alternative(recordValue(range)), -1);
  EXPECT_EQ(nodeOf(ConvElement.FromAlternative(1, recordValue(range))).get(), range.get());
  EXPECT_EQ(failureText([&] { ConvElement.FromAlternative(0, Value()); }),
            "internal error: model: a none where a Asn1Value is expected");
  // Separates an empty list, which is kept and reads as length 0, from the list that a new
  // ElementSize lacks, which reads as an empty Value.
  Value size = ConvElement.FromAlternative(2, ConvListOfIntersection.CreateList());
  EXPECT_EQ(String(*nodeOf(size)), "ElementSize[items=[]]");
  Value items = ConvElement.AlternativeValue(size);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(ConvListOfIntersection.Len(items), 0);
  Value pattern = ConvElement.FromAlternative(7, Value::of(std::string()));
  EXPECT_EQ(ConvElement.AlternativeValue(pattern).get<std::string>(), "");
  EXPECT_TRUE(ConvElement.AlternativeValue(recordValue(std::make_shared<ElementSize>())).empty());

  Value octets = ConvAsn1Value.FromAlternative(6, Value::of(Bytes{1, 2}));
  EXPECT_EQ(String(*nodeOf(octets)), "Asn1ValueOctets[value=0102]");
  EXPECT_TRUE(ConvAsn1Value.AlternativeValue(recordValue(std::make_shared<Asn1ValueOctets>())).empty());
  // A number past the last alternative and a value that is no record are both returned unchanged.
  // AlternativeConverter, in contrast, fails for the number 15.
  Value same = Value::of(IntValue{1});
  EXPECT_EQ(ConvAsn1Value.FromAlternative(15, same).get<IntValue>(), 1);
  EXPECT_EQ(ConvAsn1Value.AlternativeValue(same).get<IntValue>(), 1);
  EXPECT_TRUE(ConvAsn1Value.AlternativeValue(Value()).empty());
}

TEST(ChoiceConverters, ComponentsTaggingAndInstructions) {
  // Presence.
  Value v = recordValue(std::make_shared<Asn1ValueNull>());
  // A default needs its value, so an empty one is refused below, while the record given here is
  // kept by reference.
  Value d = ConvPresence.FromAlternative(2, v);
  EXPECT_EQ(String(*nodeOf(d)), "PresenceDefault[value=Asn1ValueNull[]]");
  EXPECT_EQ(nodeOf(ConvPresence.AlternativeValue(d)), nodeOf(v));
  EXPECT_NE(failureText([&] { ConvPresence.FromAlternative(2, Value()); }).find("where a Asn1Value is expected"),
            std::string::npos);
  // Number 3 names no presence, and the argument comes back as it was.
  EXPECT_EQ(ConvPresence.FromAlternative(3, Value::of(IntValue{8})).get<IntValue>(), 8);
  EXPECT_EQ(ConvPresence.AlternativeConverter(0, kNoType), &nullConv);
  EXPECT_EQ(ConvPresence.AlternativeConverter(1, kNoType), &nullConv);
  EXPECT_TRUE(ConvPresence.AlternativeValue(recordValue(std::make_shared<PresenceDefault>())).empty());
  Value mandatory = ConvPresence.FromAlternative(0, Value());
  // Mandatory carries no content, so asking for its content returns the record itself; the null
  // converter then has no use for it.
  EXPECT_EQ(nodeOf(ConvPresence.AlternativeValue(mandatory)), nodeOf(mandatory));

  // XER instructions.
  auto pi = std::make_shared<PiOrComment>();
  EXPECT_EQ(ConvXerInstruction.Alternative(recordValue(pi)), 11);
  EXPECT_EQ(nodeOf(ConvXerInstruction.FromAlternative(11, recordValue(pi))).get(), pi.get());
  EXPECT_EQ(ConvXerInstruction.AlternativeConverter(11, kNoType), &ConvPiOrComment);
  // Unlike the processing instruction record above, the whitespace item is a bare enumerator and
  // needs a record around it, which AlternativeValue removes again.
  Value ws = ConvXerInstruction.FromAlternative(20, ConvXerInstructionWhitespaceItem.FromNumber(1));
  EXPECT_EQ(ConvXerInstruction.Alternative(ws), 20);
  EXPECT_EQ(ConvXerInstruction.AlternativeValue(ws).get<XerInstructionWhitespaceItem>(),
            XerInstructionWhitespaceItem::collapse);

  // Extension additions.
  auto c = std::make_shared<Component>();
  // A component serves directly as alternative 0, while a group wraps a list of components. Other
  // records and the empty value give -1.
  EXPECT_EQ(ConvExtensionAddition.Alternative(recordValue(c)), 0);
  EXPECT_EQ(ConvExtensionAddition.Alternative(recordValue(std::make_shared<ExtensionAdditionGroup>())), 1);
  EXPECT_EQ(ConvExtensionAddition.Alternative(recordValue(std::make_shared<Tag>())), -1);
  EXPECT_EQ(ConvExtensionAddition.Alternative(Value()), -1);
  Value list = ConvListOfComponent.AddElement(ConvListOfComponent.CreateList(), recordValue(c));
  Value group = ConvExtensionAddition.FromAlternative(1, std::move(list));
  // The record remains owned by group, so the reference stays valid to the end of the test.
  const auto& g = *recordOf<ExtensionAdditionGroup>(group);
  ASSERT_TRUE(g.Items && g.Items->size() == 1);
  EXPECT_EQ((*g.Items)[0].get(), c.get());

  // Namespace URIs.
  EXPECT_EQ(String(*nodeOf(ConvNamespaceUri.FromAlternative(0, Value::of(std::string())))),
            "NamespaceUriUri[value=]");
  EXPECT_EQ(String(*nodeOf(ConvNamespaceUri.FromAlternative(1, Value()))), "NamespaceUriAbsent[]");
  EXPECT_EQ(ConvFieldKind.AlternativeConverter(2, kNoType), &ConvListOfString);
  EXPECT_EQ(ConvRelationCell.AlternativeConverter(2, kNoType), &ConvListOfIntersection);
}

TEST(EnumConverters, AnyNumberIsAValue) {
  // Numbers without an enumerator are kept, so a value from a later extension of an enumeration
  // survives decoding and encoding. It prints as the type name with the number.
  Value seven = ConvTagClass.FromNumber(7);
  EXPECT_EQ(ConvTagClass.ToNumber(seven), 7);
  EXPECT_EQ(String(seven.get<TagClass>()), "TagClass(7)");
  Value t = ConvTag.CreateComposite();
  ConvTag.SetComponent(t, 0, std::move(seven));
  EXPECT_EQ(String(*nodeOf(t)), "Tag[tagClass=TagClass(7), number=0]");
  // Enumerations are still told apart by their C++ type: a TimeTypeKind is no TagClass, whatever
  // its number.
  EXPECT_NE(failureText([&] { ConvTagClass.ToNumber(ConvTimeTypeKind.FromNumber(1)); }), "<no failure>");
}

// ---------------------------------------------------------------------------
// List converters

TEST(ListConverters, BuildInOrderByReference) {
  Value l = ConvListOfAsn1Module.CreateList();
  EXPECT_EQ(ConvListOfAsn1Module.Len(l), 0);
  EXPECT_NE(failureText([&] { ConvListOfAsn1Module.Element(l, 0); }), "<no failure>");
  std::vector<Value> ms;
  for (int i = 0; i < 3; ++i) {
    ms.push_back(ConvAsn1Module.CreateComposite());
    // The list is moved in and taken back, whereas the module is passed as a copy of the handle,
    // so that ms still refers to the same record for the comparison below.
    l = ConvListOfAsn1Module.AddElement(std::move(l), ms.back());
  }
  ASSERT_EQ(ConvListOfAsn1Module.Len(l), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(nodeOf(ConvListOfAsn1Module.Element(l, i)), nodeOf(ms[i]));
  try {
    // Index 3 is the first one past the end of three elements. It must raise std::out_of_range, as
    // must -1, which may not be wrapped into a large unsigned index.
    ConvListOfAsn1Module.Element(l, 3);
    ADD_FAILURE();
  } catch (const std::out_of_range&) {
  }
  EXPECT_THROW(ConvListOfAsn1Module.Element(l, -1), std::out_of_range);
}

TEST(ListConverters, ElementKinds) {
  Value range = recordValue(std::make_shared<RangeSet>());
  Value elements = ConvListOfElement.AddElement(ConvListOfElement.CreateList(), range);
  EXPECT_EQ(ConvListOfElement.Len(elements), 1);
  // A list accepts its own element kind alone. A range is an Element but no Intersection, so the
  // first list takes it and this one refuses it.
  EXPECT_NE(failureText([&] { ConvListOfIntersection.AddElement(ConvListOfIntersection.CreateList(), range); })
                .find("a RangeSet where a Intersection is expected"),
            std::string::npos);
  // An empty value is no element. Here it fails, whereas SetComponent ignores it, because a list
  // has no notion of an absent entry.
  EXPECT_NE(failureText([&] { ConvListOfElement.AddElement(ConvListOfElement.CreateList(), Value()); }),
            "<no failure>");
  EXPECT_NE(failureText([&] { ConvListOfIntersection.Len(ConvListOfString.CreateList()); }), "<no failure>");
  EXPECT_EQ(ConvListOfInteger.ElementConverter(kNoType), &IntConv);
  EXPECT_EQ(ConvListOfBigInteger.ElementConverter(kNoType), &BigIntConv);
  EXPECT_EQ(ConvListOfListOfString.ElementConverter(kNoType), &ConvListOfString);

  Value ints = ConvListOfInteger.AddElement(ConvListOfInteger.CreateList(), Value::of(IntValue{-4}));
  EXPECT_EQ(ConvListOfInteger.Element(ints, 0).get<IntValue>(), -4);
  Value columns = ConvListOfListOfString.CreateList();
  for (auto names : {std::vector<std::string>{"&a"}, std::vector<std::string>{"&b", "&c"}}) {
    Value col = ConvListOfString.CreateList();
    // The inner list must be finished before it is moved into the outer one on the next line.
    for (auto& n : names) col = ConvListOfString.AddElement(std::move(col), Value::of(n));
    columns = ConvListOfListOfString.AddElement(std::move(columns), std::move(col));
  }
  Value t = ConvRelationTable.CreateComposite();
  ConvRelationTable.SetComponent(t, 1, std::move(columns));
  // The nested text shows that both levels keep the order in which their elements were added.
  EXPECT_EQ(String(*nodeOf(t)), "RelationTable[name=null, columns=[[&a], [&b, &c]], rows=null, extensible=false]");
}

}  // namespace
}  // namespace zarvo::model
