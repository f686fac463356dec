/*
 * Writes a model type as one line of ASN.1 notation by appending to a caller's string. The writer
 * dispatches on the type's kind and recurses through components, element types, tags and
 * constraint sets, handing DEFAULT values, single values and bounds to valueNotation. Text that
 * becomes an item of a list is built as a string of its own and joined; the rest goes straight to
 * the shared output. Each type and each constraint set entered counts one level on the current
 * thread, which ends a too deep recursion with an exception. The unwrapping functions at the end
 * need no writer; it uses them to find component names and element types below tags and
 * references.
 */
#include "internal/rt/typenotation.h"

#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "internal/model/walk.h"
#include "internal/rt/builtinnotation.h"
#include "internal/rt/codec.h"
#include "internal/rt/errors.h"
#include "internal/rt/relations.h"
#include "internal/rt/stack.h"
#include "internal/rt/valuenotation.h"

namespace zarvo::rt {

// One count per thread, shared by all writers running on it, so a writer started inside another
// continues the count instead of starting again at zero.
thread_local std::int64_t notationLevel::depth = 0;

// Enters a level or throws. A level entered is left by the destructor, so an instance has to live
// as a local for as long as the recursion it guards.
notationLevel::notationLevel() {
  // The count is raised before the test, so level kMaxNesting itself still passes and the next one
  // fails. The stack is asked only while the count is within the limit.
  if (++depth <= kMaxNesting && !threadStack().exhausted(stackHere())) [[likely]]
    return;
  // No destructor runs for an object whose constructor throws, so the increment is taken back
  // here. The postfix form keeps the refused level in the number that the message reports.
  const std::int64_t levels = depth--;
  auto e = std::make_shared<Asn1Exception>();
  const std::string n = std::to_string(levels);
  // Both failures arrive here; a count within the limit means that the stack check was the one
  // that failed.
  if (levels > kMaxNesting) {
    e->Message = "values nested deeper than " + std::to_string(kMaxNesting) + " types (" + n +
                 " components deep): a broken or hostile encoding of a recursive type?";
  } else {
    e->Message = "values nested deeper than the stack allows (" + n +
                 " levels deep): a broken or hostile encoding of a recursive type?";
  }
  throw Finished{std::move(e), true};
}

namespace {

using model::NodeKind;

// The parts appended one after another. GCC 12 at -O3 warns falsely
// (-Wrestrict) on a string literal plus a temporary string.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s += p;
  return s;
}

// Calls text once per item, in order, and puts the separator between items only: no items give an
// empty string, one item gives no separator.
template <class Items, class Fn>
std::string joined(const Items& items, std::string_view separator, Fn text) {
  std::string s;
  bool first = true;
  for (const auto& item : items) {
    if (!first) s += separator;
    first = false;
    s += text(item);
  }
  return s;
}

// Gives for example "red(0)". A null entry is shown as "<nil>" instead of failing, as it is for
// null components and alternatives.
std::string namedNumberItem(const model::NamedNumber* nn) {
  if (nn == nullptr) return "<nil>";
  return cat({nn->Name, "(", nn->Number.toString(), ")"});
}

void appendNamedNumbers(std::vector<std::string>& items, const model::RefList<model::NamedNumber>& list) {
  for (const auto& nn : model::items(list)) items.push_back(namedNumberItem(nn.get()));
}

// Context-specific is the class ASN.1 assumes when none is written, so it adds no keyword: number
// 3 gives "[3]" for context and "[APPLICATION 3]" for application.
void tagNotation(const model::Tag* tag, std::string& out) {
  out += '[';
  if (tag == nullptr) {
    out += "<nil>]";
    return;
  }
  switch (tag->TagClass) {
    case model::TagClass::universal: out += "UNIVERSAL "; break;
    case model::TagClass::application: out += "APPLICATION "; break;
    case model::TagClass::private_: out += "PRIVATE "; break;
    case model::TagClass::context: break;
  }
  out += std::to_string(tag->Number);
  out += ']';
}

// The writer of one notation: the unnamed references being written in place,
// so that one met again inside itself ends the expansion.
class typeWriter {
 public:
  explicit typeWriter(std::string& out) : out(out) {}

  void type(const model::Asn1Type* t);
  void constraintBody(const model::Constraint& c, const model::Asn1Type* constrained);

 private:
  // Adds the leading space and the parentheses, so callers can call it right after the keyword;
  // without a constraint nothing is written. The constrained type is passed along because values
  // inside the constraint are written by its notation.
  void constraint(const model::Constraint* c, const model::Asn1Type* constrained) {
    if (c == nullptr) return;
    out += " (";
    constraintBody(*c, constrained);
    out += ')';
  }
  // Gives the notation of t as a string although type() only appends to out. The first swap parks
  // the text written so far in s and leaves out empty; the second puts it back and leaves the new
  // text in s. Calls may nest, since each one parks its own text.
  std::string typeText(const model::Asn1Type* t) {
    std::string s;
    std::swap(s, out);
    type(t);
    std::swap(s, out);
    return s;
  }
  void contents(const model::ContentsConstraint* cc);
  void list(std::string_view keyword, const model::ListType& t);
  void components(const model::RefList<model::Component>& root, std::int64_t split, bool extensible,
                  const model::RefList<model::ExtensionAddition>& additions);
  std::string component(const model::Component* c);
  std::string setNotation(const model::RefList<model::Intersection>& set, const model::Asn1Type* constrained);
  std::string intersection(const model::Intersection* x, const model::Asn1Type* constrained, bool several);
  std::string element(const model::Element* e, const model::Asn1Type* constrained);
  std::string bound(const model::Bound* b, const model::Asn1Type* constrained, bool lower);
  std::string withComponents(const model::RefList<model::ComponentConstraint>& items,
                             const model::Asn1Type* constrained);

  // Refers to the caller's string, whose contents typeText exchanges for a while. Methods that
  // return a string must not append to it directly.
  std::string& out;
  // The unnamed references whose targets are being written right now, outermost first, compared by
  // address.
  std::vector<const model::ReferencedType*> expanding;
};

// Kinds with a structure of their own write themselves and return; the others leave the switch and
// share the keyword and constraint written at the end.
void typeWriter::type(const model::Asn1Type* t) {
  // Counts every call, so a long chain of tags or references uses up levels even though it nests
  // no components.
  const notationLevel level;
  if (t == nullptr) {
    out += builtinNotation(nullptr);
    return;
  }
  switch (t->kind) {
    case NodeKind::SequenceType: {
      const auto& s = static_cast<const model::SequenceType&>(*t);
      out += "SEQUENCE ";
      // RootBeforeAdditions says how many root components come before the extension marker; the
      // others follow the additions.
      components(s.Root, s.RootBeforeAdditions, s.Extensible, s.Additions);
      constraint(s.Constraint.get(), t);
      return;
    }
    case NodeKind::SetType: {
      const auto& s = static_cast<const model::SetType&>(*t);
      out += "SET ";
      // The split is the whole root here, so all root components of a SET come before the marker
      // and no second "..." is written.
      components(s.Root, static_cast<std::int64_t>(model::items(s.Root).size()), s.Extensible, s.Additions);
      constraint(s.Constraint.get(), t);
      return;
    }
    case NodeKind::ChoiceType: {
      const auto& c = static_cast<const model::ChoiceType&>(*t);
      std::vector<std::string> items;
      auto alternative = [&](const model::Alternative* a) {
        items.push_back(a == nullptr ? std::string("<nil>") : cat({a->Name, " ", typeText(a->Type.get())}));
      };
      for (const auto& a : model::items(c.Root)) alternative(a.get());
      // Additions appear only behind the marker; those of a type that is not marked extensible are
      // not written.
      if (c.Extensible) {
        items.emplace_back("...");
        for (const auto& a : model::items(c.Additions)) alternative(a.get());
      }
      out += "CHOICE { ";
      out += joined(items, ", ", [](const std::string& s) { return s; });
      out += " }";
      constraint(c.Constraint.get(), t);
      return;
    }
    case NodeKind::SequenceOfType: list("SEQUENCE", static_cast<const model::ListType&>(*t)); return;
    case NodeKind::SetOfType: list("SET", static_cast<const model::ListType&>(*t)); return;
    case NodeKind::IntegerType: {
      const auto& i = static_cast<const model::IntegerType&>(*t);
      out += "INTEGER";
      // The braces are left out when there are no named numbers, because ASN.1 has no empty list
      // here; a plain type stays "INTEGER".
      if (!model::items(i.NamedNumbers).empty()) {
        std::vector<std::string> items;
        appendNamedNumbers(items, i.NamedNumbers);
        out += cat({" { ", joined(items, ", ", [](const std::string& s) { return s; }), " }"});
      }
      constraint(i.Constraint.get(), t);
      return;
    }
    case NodeKind::EnumeratedType: {
      const auto& e = static_cast<const model::EnumeratedType&>(*t);
      std::vector<std::string> items;
      appendNamedNumbers(items, e.Root);
      if (e.Extensible) {
        items.emplace_back("...");
        appendNamedNumbers(items, e.Additions);
      }
      out += cat({"ENUMERATED { ", joined(items, ", ", [](const std::string& s) { return s; }), " }"});
      constraint(e.Constraint.get(), t);
      return;
    }
    case NodeKind::BitStringType: {
      const auto& b = static_cast<const model::BitStringType&>(*t);
      out += "BIT STRING";
      if (!model::items(b.NamedBits).empty())
        out += cat({" { ",
                    joined(model::items(b.NamedBits), ", ",
                           [](const auto& nb) {
                             return nb == nullptr ? std::string("<nil>")
                                                  : cat({nb->Name, "(", std::to_string(nb->Bit), ")"});
                           }),
                    " }"});
      // The contents constraint comes before the subtype constraint, each in its own parentheses.
      contents(b.Contents.get());
      constraint(b.Constraint.get(), t);
      return;
    }
    case NodeKind::OctetStringType: {
      const auto& o = static_cast<const model::OctetStringType&>(*t);
      out += "OCTET STRING";
      contents(o.Contents.get());
      constraint(o.Constraint.get(), t);
      return;
    }
    case NodeKind::ImplicitType: {
      const auto& i = static_cast<const model::ImplicitType&>(*t);
      tagNotation(i.Tag.get(), out);
      out += " IMPLICIT ";
      type(i.Type.get());
      return;
    }
    case NodeKind::ExplicitType: {
      const auto& e = static_cast<const model::ExplicitType&>(*t);
      tagNotation(e.Tag.get(), out);
      out += " EXPLICIT ";
      type(e.Type.get());
      return;
    }
    // The instruction leaves no trace in the text: only the type below it is written.
    case NodeKind::InstructedType: type(static_cast<const model::InstructedType&>(*t).Type.get()); return;
    case NodeKind::ReferencedType: {
      const auto& r = static_cast<const model::ReferencedType&>(*t);
      // A named reference is written as its name and its target is not entered, so recursion
      // through named types ends here.
      if (r.Name) {
        out += *r.Name;
        return;
      }
      const model::Asn1Type* target = r.ReferenceLinks.Resolved;
      bool again = false;
      for (const model::ReferencedType* e : expanding) again = again || e == &r;
      // Without this a type that contains itself through an unnamed reference would expand until
      // the level limit throws. With Id 7 the outer reference is written in place and the inner
      // one becomes "<type 7>".
      if (target == nullptr || again) {
        out += cat({"<type ", std::to_string(r.Id), ">"});
        return;
      }
      expanding.push_back(&r);
      type(target);
      // Taken off again so that only nesting counts: the same reference used by two neighbouring
      // components is expanded both times.
      expanding.pop_back();
      return;
    }
    case NodeKind::ClassFieldType: {
      const auto& f = static_cast<const model::ClassFieldType&>(*t);
      // A field with a fixed type is written as that type, and the field's own constraint is then
      // not written; only an open field becomes "ANY" with its constraint.
      if (f.FixedType != nullptr) {
        type(f.FixedType.get());
        return;
      }
      out += "ANY";
      constraint(f.Constraint.get(), t);
      return;
    }
    case NodeKind::BooleanType:
    case NodeKind::NullType:
    case NodeKind::RealType:
    case NodeKind::ObjectIdentifierType:
    case NodeKind::RelativeOidType:
    case NodeKind::IriType:
    case NodeKind::RelativeIriType:
    case NodeKind::KnownMultiplierStringType:
    case NodeKind::VariableWidthStringType:
    case NodeKind::UtcTimeType:
    case NodeKind::GeneralizedTimeType:
    case NodeKind::TimeType:
    case NodeKind::ExternalType:
    case NodeKind::EmbeddedPdvType:
    case NodeKind::UnrestrictedCharacterStringType:
// Type kinds expand to nothing, as they have their cases above; the other node kinds become case
// labels here. With no default in the switch, a compiler that checks enum switches can report a
// type kind that has no case.
#define ZARVO_TYPE_KIND(Op, R)
#define ZARVO_NODE(R) case NodeKind::R:
#include "internal/model/kinds.def"
      break;
  }
  out += builtinNotation(t);
  constraint(model::ConstraintOf(t), t);
}

// Either part may be absent, and the space between them is written only when both are there, as in
// " (CONTAINING T ENCODED BY { 2 1 1 })".
void typeWriter::contents(const model::ContentsConstraint* cc) {
  if (cc == nullptr) return;
  out += " (";
  if (cc->Type != nullptr) {
    out += "CONTAINING ";
    type(cc->Type.get());
  }
  if (cc->EncodedBy) {
    if (cc->Type != nullptr) out += ' ';
    out += cat({"ENCODED BY { ", joined(*cc->EncodedBy, " ", [](const BigInt& arc) { return arc.toString(); }), " }"});
  }
  out += ')';
}

void typeWriter::list(std::string_view keyword, const model::ListType& t) {
  out += keyword;
  // The list's own constraint stands before OF, as in "SEQUENCE (SIZE (1..4)) OF INTEGER". Written
  // after the element type it would read as a constraint on the elements.
  constraint(t.Constraint.get(), &t);
  out += " OF ";
  if (t.Name) {
    out += *t.Name;
    out += ' ';
  }
  type(t.Type.get());
}

// Writes the first split root components, then the marker and the additions, then the remaining
// root components. With root a, b, c, split 2 and addition d the order is a, b, ..., d, ..., c.
// When the type is not extensible the split has no effect on the text.
void typeWriter::components(const model::RefList<model::Component>& root, std::int64_t split, bool extensible,
                            const model::RefList<model::ExtensionAddition>& additions) {
  const auto& r = model::items(root);
  // Brings the split into 0 to r.size(): a negative one counts as 0 and one past the end as the
  // whole root, so both loops stay inside the list.
  const std::size_t index =
      split <= 0 ? 0 : std::min(r.size(), static_cast<std::size_t>(static_cast<std::uint64_t>(split)));
  std::vector<std::string> items;
  for (std::size_t i = 0; i < index; ++i) items.push_back(component(r[i].get()));
  if (extensible) {
    items.emplace_back("...");
    for (const auto& a : model::items(additions)) {
      // A null addition is skipped, while a null root component shows as "<nil>".
      if (a == nullptr) continue;
      if (const auto* c = model::dyn_cast<model::Component>(a.get())) {
        items.push_back(component(c));
      } else if (const auto* g = model::dyn_cast<model::ExtensionAdditionGroup>(a.get())) {
        items.push_back(
            cat({"[[ ", joined(model::items(g->Items), ", ", [&](const auto& c) { return component(c.get()); }), " ]]"}));
      }
    }
    // The second marker closes the additions and is needed only when root components follow it.
    if (index < r.size()) items.emplace_back("...");
  }
  for (std::size_t i = index; i < r.size(); ++i) items.push_back(component(r[i].get()));
  if (items.empty()) {
    out += "{ }";
    return;
  }
  out += cat({"{ ", joined(items, ", ", [](const std::string& s) { return s; }), " }"});
}

// The text after the type depends on the presence: OPTIONAL, DEFAULT with a value written by the
// component's type, or nothing.
std::string typeWriter::component(const model::Component* c) {
  if (c == nullptr) return "<nil>";
  std::string s = cat({c->Name, " ", typeText(c->Type.get())});
  if (model::isa<model::PresenceOptional>(c->Presence.get())) {
    s += " OPTIONAL";
  } else if (const auto* d = model::dyn_cast<model::PresenceDefault>(c->Presence.get())) {
    s += " DEFAULT ";
    s += valueNotation(d->Value.get(), c->Type.get());
  }
  return s;
}

// Writes the constraint without its outer parentheses, since valueSetNotation puts braces around
// it instead. An extensible one reads like "1..4, ..., 8".
void typeWriter::constraintBody(const model::Constraint& c, const model::Asn1Type* constrained) {
  out += setNotation(c.Root, constrained);
  if (!c.Extensible) return;
  out += ", ...";
  // Empty additions have to be tested here, because setNotation would write them as "ALL EXCEPT
  // ALL".
  if (!model::items(c.Additions).empty()) out += cat({", ", setNotation(c.Additions, constrained)});
}

std::string typeWriter::setNotation(const model::RefList<model::Intersection>& set,
                                    const model::Asn1Type* constrained) {
  const notationLevel level;  // SIZE, FROM, WITH COMPONENT(S) nest sets in sets
  const auto& xs = model::items(set);
  // A union of no intersections admits no value, which this notation expresses.
  if (xs.empty()) return "ALL EXCEPT ALL";
  return joined(xs, " | ", [&](const auto& x) { return intersection(x.get(), constrained, xs.size() > 1); });
}

// Joins the included elements with "^" and puts the excluded ones after EXCEPT. The flag several
// says that the result stands beside others in a union and may need parentheses.
std::string typeWriter::intersection(const model::Intersection* x, const model::Asn1Type* constrained,
                                     bool several) {
  if (x == nullptr) return "<nil>";
  const auto& include = model::items(x->Include);
  const auto& exclude = model::items(x->Exclude);
  auto element = [&](const auto& e) { return this->element(e.get(), constrained); };
  // No included element means no restriction, so excluding 5 alone gives "ALL EXCEPT 5".
  std::string s = include.empty() ? std::string("ALL") : joined(include, " ^ ", element);
  if (!exclude.empty()) {
    s += " EXCEPT ";
    s += exclude.size() == 1 ? element(exclude[0]) : cat({"(", joined(exclude, " | ", element), ")"});
  }
  // Without exclusions, parentheses are needed only for a real intersection beside others, as in
  // "(a ^ b) | c". With exclusions they are added beside others or after several included
  // elements, so that the reach of EXCEPT is plain; "1..10 EXCEPT 5" alone stays bare.
  const bool bracket = exclude.empty() ? several && include.size() > 1 : several || include.size() > 1;
  return bracket ? cat({"(", s, ")"}) : s;
}

// A null element or an unhandled kind throws instead of leaving a placeholder, so no constraint is
// written with one of its elements missing.
std::string typeWriter::element(const model::Element* e, const model::Asn1Type* constrained) {
  using namespace model;
  if (e == nullptr) throw std::logic_error("element <nil>");
  if (const auto* v = dyn_cast<ElementSingleValue>(e)) return valueNotation(v->Value.get(), constrained);
  if (const auto* r = dyn_cast<RangeSet>(e))
    return cat({bound(r->Lower.get(), constrained, true), "..", bound(r->Upper.get(), constrained, false)});
  // Sizes are counts, not values of the constrained type, so no type is passed on. FROM below
  // keeps the type, and WITH COMPONENT passes the element type.
  if (const auto* z = dyn_cast<ElementSize>(e)) return cat({"SIZE (", setNotation(z->Items, nullptr), ")"});
  if (const auto* a = dyn_cast<ElementPermittedAlphabet>(e)) return cat({"FROM (", setNotation(a->Items, constrained), ")"});
  if (const auto* t = dyn_cast<ElementType>(e)) return typeText(t->Type.get());
  if (const auto* w = dyn_cast<ElementWithComponent>(e))
    return cat({"WITH COMPONENT (", setNotation(w->Items, elementTypeOf(constrained)), ")"});
  if (const auto* w = dyn_cast<ElementWithComponents>(e)) return withComponents(w->Items, constrained);
  if (const auto* p = dyn_cast<ElementPattern>(e)) {
    std::string s = "PATTERN \"";
    for (char ch : p->Value) {
      // A quotation mark inside an ASN.1 string is written twice, so a"b becomes "a""b".
      if (ch == '"') s += '"';
      s += ch;
    }
    s += '"';
    return s;
  }
  if (const auto* st = dyn_cast<ElementSettings>(e))
    return cat({"SETTINGS \"",
                joined(items(st->Items), " ",
                       [](const auto& p) {
                         return p == nullptr ? std::string("<nil>") : cat({p->Property, "=", p->Setting});
                       }),
                "\""});
  throw std::logic_error(std::string("element ").append(kindName(e->kind)));
}

// An exclusive end puts "<" on the side of the dots: 0 and 10, both exclusive, give "0<..<10". A
// bound of neither kind below is an open end, MIN or MAX.
std::string typeWriter::bound(const model::Bound* b, const model::Asn1Type* constrained, bool lower) {
  if (const auto* i = model::dyn_cast<model::BoundInclusive>(b)) return valueNotation(i->Value.get(), constrained);
  if (const auto* x = model::dyn_cast<model::BoundExclusive>(b)) {
    std::string v = valueNotation(x->Value.get(), constrained);
    return lower ? cat({v, "<"}) : cat({"<", v});
  }
  return lower ? "MIN" : "MAX";
}

// Component constraints name their component by number, so the names and types are first gathered
// in a list indexed by that number, then each constraint is written with its name, value part and
// presence, such as "a (1..4) PRESENT".
std::string typeWriter::withComponents(const model::RefList<model::ComponentConstraint>& items,
                                       const model::Asn1Type* constrained) {
  const model::Asn1Type* u = unwrapLimited(constrained);
  std::vector<std::pair<const std::string*, const model::Asn1Type*>> parts;  // by number
  if (const auto* c = model::dyn_cast<model::ChoiceType>(u)) {
    // Numbers run through the root and on into the additions: with root a, b and addition c,
    // number 2 is c. A null alternative keeps its place, or the numbers after it would shift.
    for (const auto* list : {&c->Root, &c->Additions})
      for (const auto& a : model::items(*list))
        parts.emplace_back(a != nullptr ? &a->Name : nullptr, a != nullptr ? a->Type.get() : nullptr);
  } else {
    // The number handed over is ignored, so the list is right only as long as the calls come in
    // number order, starting at 0.
    forEachNumbered(u, [&](std::int64_t, const model::Component* c) {
      parts.emplace_back(c != nullptr ? &c->Name : nullptr, c != nullptr ? c->Type.get() : nullptr);
    });
  }
  std::string s = "WITH COMPONENTS { ";
  s += joined(model::items(items), ", ", [&](const auto& cc) {
    if (cc == nullptr) return std::string("<nil>");
    std::string item;
    const model::Asn1Type* ct = nullptr;
    // The sign is tested before the cast, as a negative number would turn into a huge unsigned
    // one. A number without a named component is written as "component 9", and its value part then
    // has no type to go by.
    if (cc->Component >= 0 && static_cast<std::uint64_t>(cc->Component) < parts.size() &&
        parts[static_cast<std::size_t>(cc->Component)].first != nullptr) {
      item = *parts[static_cast<std::size_t>(cc->Component)].first;
      ct = parts[static_cast<std::size_t>(cc->Component)].second;
    } else {
      item = cat({"component ", std::to_string(cc->Component)});
    }
    if (cc->Value) item += cat({" (", setNotation(cc->Value, ct), ")"});
    if (cc->Presence)
      item += *cc->Presence == model::ComponentConstraintPresence::present ? " PRESENT" : " ABSENT";
    return item;
  });
  s += " }";
  return s;
}

}  // namespace

void writeTypeNotation(const model::Asn1Type* t, std::string& out) { typeWriter(out).type(t); }

// The writer appends to the local string, so the braces and the body end up in one buffer in call
// order.
std::string valueSetNotation(const model::Constraint& c, const model::Asn1Type* t) {
  std::string s = "{ ";
  typeWriter(s).constraintBody(c, t);
  s += " }";
  return s;
}

const model::Asn1Type* unwrapLimited(const model::Asn1Type* t) noexcept {
  using namespace model;
  // Each pass takes off one layer and the pass that finds none returns, so 64 passes allow 63
  // layers. The limit also ends a cycle of references, which has no innermost type.
  for (int steps = 0; steps < 64 && t != nullptr; ++steps) {
    if (const auto* e = dyn_cast<ExplicitType>(t)) {
      t = e->Type.get();
    } else if (const auto* i = dyn_cast<ImplicitType>(t)) {
      t = i->Type.get();
    } else if (const auto* n = dyn_cast<InstructedType>(t)) {
      t = n->Type.get();
    } else if (const auto* r = dyn_cast<ReferencedType>(t)) {
      // An unresolved reference makes t null, which ends the loop.
      t = r->ReferenceLinks.Resolved;
    } else if (const auto* f = dyn_cast<ClassFieldType>(t); f != nullptr && f->FixedType != nullptr) {
      t = f->FixedType.get();
    } else {
      return t;
    }
  }
  return nullptr;
}

// Only the list itself is unwrapped: the element type is returned as it stands and may again be a
// tag or a reference.
const model::Asn1Type* elementTypeOf(const model::Asn1Type* t) noexcept {
  const auto* l = model::dyn_cast<model::ListType>(unwrapLimited(t));
  return l != nullptr ? l->Type.get() : nullptr;
}

}  // namespace zarvo::rt
