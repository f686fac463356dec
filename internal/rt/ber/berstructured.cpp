// BER, CER and DER of the kinds made of other values: SEQUENCE and SET with
// their extension additions, SEQUENCE OF and SET OF, CHOICE, references,
// IMPLICIT and EXPLICIT tags, encoding instructions, open types and the
// associated types. Components and elements are written last first, since
// the writer works back to front; the components of a DER SET are then moved
// into the order of their identifiers, and only the canonical SET OF orders
// (CER and DER) encode elements on their own first.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "internal/model/walk.h"
#include "internal/rt/ber/bercodec.h"
#include "internal/rt/defaultomitting.h"
#include "internal/rt/errors.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/relations.h"
#include "internal/rt/tags.h"
#include "internal/rt/valueconverters.h"

namespace zarvo::rt {

namespace {

[[noreturn, gnu::cold]] void fail(std::string text) { throw Error(std::move(text)); }

[[noreturn, gnu::cold]] void missing(const model::Component& c) {
  fail("mandatory component " + c.Name + " missing");
}

bool mandatory(const model::Component& c) noexcept {
  return c.Presence == nullptr || model::isa<model::PresenceMandatory>(c.Presence.get());
}

bool isOpenType(const model::Asn1Type* t) noexcept {
  auto* cf = model::dyn_cast<model::ClassFieldType>(t);
  return cf != nullptr && cf->FixedType == nullptr;
}

// The type in the constraint's column of a row, or null when the cell holds none.
const model::Asn1Type* cellType(const model::TableConstraint& tc, std::int64_t row) {
  const model::RelationIndex* index = tc.TableConstraintLinks.Index.get();
  if (index == nullptr || index->Table == nullptr || row < 0) return nullptr;
  const auto& rows = model::items(index->Table->Rows);
  if (static_cast<std::size_t>(row) >= rows.size() || rows[static_cast<std::size_t>(row)] == nullptr) return nullptr;
  const auto& cells = model::items(rows[static_cast<std::size_t>(row)]->Cells);
  if (tc.Column < 0 || static_cast<std::size_t>(tc.Column) >= cells.size()) return nullptr;
  auto* cell = model::dyn_cast<model::RelationCellType>(cells[static_cast<std::size_t>(tc.Column)].get());
  return cell != nullptr ? cell->Type.get() : nullptr;
}

// Values that stay inline for up to N entries (a composite's present components).
template <class T, std::size_t N>
class localList {
 public:
  void push_back(T x) {
    if (n_ < N)
      inline_[n_] = std::move(x);
    else
      more_.push_back(std::move(x));
    ++n_;
  }
  std::size_t size() const noexcept { return n_; }
  T& operator[](std::size_t i) noexcept { return i < N ? inline_[i] : more_[i - N]; }

 private:
  T inline_[N];
  std::vector<T> more_;
  std::size_t n_ = 0;
};

}  // namespace

carriedMap* berCodec::carried() const noexcept {
  if (auto* m = b_->Carried.getIf<carriedMap*>()) return *m;
  return nullptr;
}

bool berCodec::matches(const model::Asn1Type* type, const BerHeader& h, int depth) {
  if (const model::Tag* t = tagOf(type)) return h.tagClass == static_cast<int>(t->TagClass) && h.number == t->Number;
  const model::Asn1Type* u = unwrapType(type);
  if (auto* choice = model::dyn_cast<model::ChoiceType>(u)) {
    // A CHOICE of untagged CHOICEs of itself has no tag at all; stop there.
    if (depth > 100) fail("untagged CHOICE alternatives nested deeper than 100 levels");
    for (const auto& a : model::items(choice->Root))
      if (a != nullptr && matches(a->Type.get(), h, depth + 1)) return true;
    for (const auto& a : model::items(choice->Additions))
      if (a != nullptr && matches(a->Type.get(), h, depth + 1)) return true;
    return false;
  }
  return true;
}

// ---- SEQUENCE and SET

void berCodec::slots(smallVector<slot, 16>& out, const model::RefList<model::Component>& root, std::int64_t before,
                     const model::RefList<model::ExtensionAddition>& additions) {
  const auto& r = model::items(root);
  const auto nroot = static_cast<std::int64_t>(r.size());
  before = std::clamp<std::int64_t>(before, 0, nroot);
  auto rootSlot = [&](std::int64_t i) {
    const model::Component* c = r[static_cast<std::size_t>(i)].get();
    if (c == nullptr) fail("model: a SEQUENCE or SET with a null component");
    out.push_back(slot{c, i, mandatory(*c)});
  };
  for (std::int64_t i = 0; i < before; ++i) rootSlot(i);
  std::int64_t n = nroot;
  for (const auto& a : model::items(additions)) {
    memberList m = members(a.get());
    for (std::size_t j = 0; j < m.size(); ++j, ++n) {
      if (m[j] == nullptr) fail("model: an extension addition group with a null component");
      out.push_back(slot{m[j], n, false});
    }
  }
  for (std::int64_t i = before; i < nroot; ++i) rootSlot(i);
}

void berCodec::checkGroups(const Value& value, std::int64_t first,
                           const model::RefList<model::ExtensionAddition>& additions, const CompositeConverter& c) {
  // The codec of a DEFAULT comparison sees members equal to their DEFAULT by
  // DER only (its wrappers compare model values), and drops them once
  // written; here such a member must count as absent already, as the
  // walker's wrapper reports it everywhere else.
  auto present = [&](const model::Component* member, std::int64_t number) {
    Value v = c.GetComponent(value, number);
    if (v.empty()) return false;
    if (!compareDefaults_ || member == nullptr || member->Type == nullptr ||
        !model::isa<model::PresenceDefault>(member->Presence.get()))
      return true;
    return !derEqual(*member, v, c.ComponentConverter(number, handleOf(*member->Type)));
  };
  std::int64_t n = first;
  for (const auto& a : model::items(additions)) {
    memberList m = members(a.get());
    if (model::isa<model::ExtensionAdditionGroup>(a.get())) {
      bool any = false;
      for (std::size_t j = 0; j < m.size() && !any; ++j) any = present(m[j], n + static_cast<std::int64_t>(j));
      if (any)
        for (std::size_t j = 0; j < m.size(); ++j)
          if (m[j] != nullptr && mandatory(*m[j]) && c.GetComponent(value, n + static_cast<std::int64_t>(j)).empty())
            missing(*m[j]);
    }
    n += static_cast<std::int64_t>(m.size());
  }
}

void berCodec::component(const Value& value, const model::Component& comp, std::int64_t number,
                         Conv<CompositeConverter> c) {
  trace.stepin(comp.Name);
  const model::Asn1Type& ct = model::need(comp.Type, comp, "type");
  encode(value, &ct, c->ComponentConverter(number, handleOf(ct)));
  trace.stepout();
}

bool berCodec::writtenIsDefault(const model::Component& comp, std::span<const std::uint8_t> written) {
  if (!model::isa<model::PresenceDefault>(comp.Presence.get())) return false;
  const Octets* def = derOfDefault(comp);
  return def != nullptr && def->size() == written.size() && std::equal(def->begin(), def->end(), written.begin());
}

void berCodec::composite(const Value& value, const model::Asn1Type& type, const smallVector<slot, 16>& ss, bool set,
                         std::int64_t first, const model::RefList<model::ExtensionAddition>& additions,
                         Conv<CompositeConverter> c) {
  Mark m = open(set ? kSet : kSequence);
  trace.push(value, type, c.converter);
  checkGroups(value, first, additions, *c);
  localList<present, 8> ps;
  for (const slot& s : ss) {
    Value v = c->GetComponent(value, s.number);
    if (v.empty()) {
      if (s.required) missing(*s.component);
      continue;
    }
    ps.push_back(present{&s, std::move(v)});
  }
  const std::size_t n = ps.size();
  if (set && der_) {
    // The components are written in place, back to front like any other, so
    // they lie in component order; then they are put in the order of their
    // identifiers (stable) when they are not in it already. Each piece is
    // known by its distance from the end of the output, which growing the
    // output keeps.
    struct piece {
      std::uint64_t key;
      std::size_t from, size;  // octets after it, octets of it
    };
    smallVector<piece, 16> pieces;  // in component order
    const std::size_t base = written();
    for (std::size_t i = n; i-- > 0;) {
      const slot& s = *ps[i].s;
      std::size_t before = written();
      component(ps[i].value, *s.component, s.number, c);
      std::span<const std::uint8_t> e = writtenOctets().subspan(0, written() - before);
      if (compareDefaults_ && writtenIsDefault(*s.component, e)) {
        dropTo(before);
        continue;
      }
      pieces.push_back(piece{identifierKey(e), before, e.size()});
    }
    // Written from the last component to the first: reversed, pieces are in component order.
    std::reverse(&pieces[0], &pieces[0] + pieces.size());
    auto byKey = [](const piece& a, const piece& b) { return a.key < b.key; };
    if (!std::is_sorted(pieces.begin(), pieces.end(), byKey)) {
      const std::size_t all = written();
      std::span<const std::uint8_t> region = writtenOctets().subspan(0, all - base);
      Octets copy(region.begin(), region.end());
      std::stable_sort(&pieces[0], &pieces[0] + pieces.size(), byKey);
      std::uint8_t* to = out_.data() + start_;
      for (const piece& p : pieces) {
        std::memcpy(to, copy.data() + (all - p.from - p.size), p.size);
        to += p.size;
      }
    }
  } else {
    smallVector<std::uint32_t, 16> order;
    for (std::size_t i = 0; i < n; ++i) order.push_back(static_cast<std::uint32_t>(i));
    if (set && cer_) {
      smallVector<std::int64_t, 16> keys;
      for (std::size_t i = 0; i < n; ++i) keys.push_back(canonical(ps[i].s->component->Type.get()));
      if (n > 1)
        std::stable_sort(&order[0], &order[0] + n, [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    }
    for (std::size_t k = n; k-- > 0;) {
      present& p = ps[order[k]];
      std::size_t before = written();
      component(p.value, *p.s->component, p.s->number, c);
      if (compareDefaults_ && writtenIsDefault(*p.s->component, writtenOctets().subspan(0, written() - before)))
        dropTo(before);
    }
  }
  trace.pop();
  close(m);
}

Value berCodec::readComposite(const model::Asn1Type& type, const smallVector<slot, 16>& ss, bool set,
                              bool extensible, Conv<CompositeConverter> c) {
  BerHeader h = expect(set ? kSet : kSequence);
  if (!h.constructed) fail("primitive encoding of a constructed type");
  Value value = c->CreateComposite();
  trace.push(value, type, c.converter);
  std::int64_t saved = enterContents(h);
  smallVector<bool, 16> seen;
  for (std::size_t i = 0; i < ss.size(); ++i) seen.push_back(false);
  std::size_t next = 0;
  while (more()) {
    BerHeader p = peek();
    std::size_t found = ss.size();
    for (std::size_t i = set ? 0 : next; i < ss.size(); ++i) {
      if (set && seen[i]) continue;
      if (matches(ss[i].component->Type.get(), p)) {
        found = i;
        break;
      }
    }
    if (found == ss.size()) {
      if (set)
        for (std::size_t i = 0; i < ss.size(); ++i)
          if (seen[i] && matches(ss[i].component->Type.get(), p)) fail("component " + ss[i].component->Name + " twice");
      if (!extensible) fail("no component has tag " + p.String());
      skip();
      continue;
    }
    if (!set)
      for (std::size_t i = next; i < found; ++i)
        if (ss[i].required) missing(*ss[i].component);
    const slot& s = ss[found];
    trace.stepin(s.component->Name);
    const model::Asn1Type& ct = model::need(s.component->Type, *s.component, "type");
    Value r = decode(&ct, c->ComponentConverter(s.number, handleOf(ct)));
    c->SetComponent(value, s.number, std::move(r));
    trace.stepout();
    seen[found] = true;
    next = found + 1;
  }
  for (std::size_t i = 0; i < ss.size(); ++i)
    if (ss[i].required && !seen[i]) missing(*ss[i].component);
  leave(h, saved);
  trace.pop();
  return c->Complete(std::move(value));
}

void berCodec::encodeSequence(const Value& value, const model::SequenceType& t, Conv<CompositeConverter> c) {
  smallVector<slot, 16> ss;
  slots(ss, t.Root, t.RootBeforeAdditions, t.Additions);
  composite(value, t, ss, false, static_cast<std::int64_t>(model::items(t.Root).size()), t.Additions, c);
}

Value berCodec::decodeSequence(const model::SequenceType& t, Conv<CompositeConverter> c) {
  smallVector<slot, 16> ss;
  slots(ss, t.Root, t.RootBeforeAdditions, t.Additions);
  return readComposite(t, ss, false, t.Extensible, c);
}

void berCodec::encodeSet(const Value& value, const model::SetType& t, Conv<CompositeConverter> c) {
  smallVector<slot, 16> ss;
  const auto nroot = static_cast<std::int64_t>(model::items(t.Root).size());
  slots(ss, t.Root, nroot, t.Additions);
  composite(value, t, ss, true, nroot, t.Additions, c);
}

Value berCodec::decodeSet(const model::SetType& t, Conv<CompositeConverter> c) {
  smallVector<slot, 16> ss;
  slots(ss, t.Root, static_cast<std::int64_t>(model::items(t.Root).size()), t.Additions);
  return readComposite(t, ss, true, t.Extensible, c);
}

// ---- SEQUENCE OF and SET OF

void berCodec::list(const Value& value, const model::ListType& type, bool set, Conv<ListConverter> c) {
  std::int64_t n = c->Len(value);
  Mark m = open(set ? kSet : kSequence);
  trace.push(value, type, c.converter);
  const model::Asn1Type& et = model::need(type.Type, type, "type");
  const Converter* ec = c->ElementConverter(handleOf(et));
  if (set && (cer_ || der_)) {
    std::vector<Octets> encodings;
    encodings.reserve(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    for (std::int64_t i = 0; i < n; ++i) {
      trace.stepinElement(i);
      Value e = c->Element(value, i);
      encodings.push_back(nested([&] { encode(e, &et, ec); }));
      trace.stepout();
    }
    std::stable_sort(encodings.begin(), encodings.end(),
                     [](const Octets& a, const Octets& b) { return compareOctets(a, b) < 0; });
    for (std::size_t i = encodings.size(); i-- > 0;) prependOctets(encodings[i]);
  } else {
    for (std::int64_t i = n; i-- > 0;) {
      trace.stepinElement(i);
      Value e = c->Element(value, i);
      encode(e, &et, ec);
      trace.stepout();
    }
  }
  trace.pop();
  close(m);
}

Value berCodec::readList(const model::ListType& type, Conv<ListConverter> c) {
  bool set = type.kind == model::NodeKind::SetOfType;
  BerHeader h = expect(set ? kSet : kSequence);
  if (!h.constructed) fail("primitive encoding of a constructed type");
  Value value = c->CreateList();
  trace.push(value, type, c.converter);
  const model::Asn1Type& et = model::need(type.Type, type, "type");
  const Converter* ec = c->ElementConverter(handleOf(et));
  std::int64_t saved = enterContents(h);
  for (std::int64_t i = 0; more(); ++i) {
    trace.stepinElement(i);
    Value e = decode(&et, ec);
    value = c->AddElement(std::move(value), std::move(e));
    trace.setTop(value);
    trace.stepout();
  }
  leave(h, saved);
  trace.pop();
  return value;
}

void berCodec::encodeSequenceOf(const Value& value, const model::SequenceOfType& t, Conv<ListConverter> c) {
  list(value, t, false, c);
}
Value berCodec::decodeSequenceOf(const model::SequenceOfType& t, Conv<ListConverter> c) { return readList(t, c); }
void berCodec::encodeSetOf(const Value& value, const model::SetOfType& t, Conv<ListConverter> c) {
  list(value, t, true, c);
}
Value berCodec::decodeSetOf(const model::SetOfType& t, Conv<ListConverter> c) { return readList(t, c); }

// ---- CHOICE

void berCodec::encodeChoice(const Value& value, const model::ChoiceType& t, Conv<ChoiceConverter> c) {
  noImplicit("an untagged CHOICE");
  std::int64_t i = c->Alternative(value);
  const model::Alternative* a = alternativeAt(t, i);
  if (a == nullptr) fail("no alternative numbered " + std::to_string(i));
  trace.push(value, t, c.converter);
  trace.stepin(a->Name);
  const model::Asn1Type& at = model::need(a->Type, *a, "type");
  Value v = c->AlternativeValue(value);
  encode(v, &at, c->AlternativeConverter(i, handleOf(at)));
  trace.stepout();
  trace.pop();
}

Value berCodec::decodeChoice(const model::ChoiceType& t, Conv<ChoiceConverter> c) {
  noImplicit("an untagged CHOICE");
  Value none;
  trace.push(none, t, c.converter);
  BerHeader p = peek();
  const model::Alternative* a = nullptr;
  std::int64_t i = 0;
  for (const auto& r : model::items(t.Root)) {
    if (r != nullptr && matches(r->Type.get(), p)) {
      a = r.get();
      break;
    }
    ++i;
  }
  if (a == nullptr)
    for (const auto& r : model::items(t.Additions)) {
      if (r != nullptr && matches(r->Type.get(), p)) {
        a = r.get();
        break;
      }
      ++i;
    }
  if (a == nullptr) fail("no alternative has tag " + p.String());
  trace.stepin(a->Name);
  const model::Asn1Type& at = model::need(a->Type, *a, "type");
  Value v = decode(&at, c->AlternativeConverter(i, handleOf(at)));
  trace.stepout();
  trace.pop();
  return c->FromAlternative(i, std::move(v));
}

// ---- References, instructions, tags

void berCodec::encodeReferenced(const Value& value, const model::ReferencedType& t, const Converter* c) {
  encode(value, &resolved(t), c);
}
Value berCodec::decodeReferenced(const model::ReferencedType& t, const Converter* c) { return decode(&resolved(t), c); }

void berCodec::encodeInstructed(const Value& value, const model::InstructedType& t, const Converter* c) {
  encode(value, &model::need(t.Type, t, "type"), c);
}
Value berCodec::decodeInstructed(const model::InstructedType& t, const Converter* c) {
  return decode(&model::need(t.Type, t, "type"), c);
}

void berCodec::encodeImplicit(const Value& value, const model::ImplicitType& t, const Converter* c) {
  setImplicit(berTag(model::need(t.Tag, t, "tag")));
  encode(value, &model::need(t.Type, t, "type"), c);
}
Value berCodec::decodeImplicit(const model::ImplicitType& t, const Converter* c) {
  setImplicit(berTag(model::need(t.Tag, t, "tag")));
  return decode(&model::need(t.Type, t, "type"), c);
}

void berCodec::encodeExplicit(const Value& value, const model::ExplicitType& t, const Converter* c) {
  Mark m = open(berTag(model::need(t.Tag, t, "tag")));
  encode(value, &model::need(t.Type, t, "type"), c);
  close(m);
}
Value berCodec::decodeExplicit(const model::ExplicitType& t, const Converter* c) {
  BerHeader h = expectConstructed(berTag(model::need(t.Tag, t, "tag")));
  std::int64_t saved = enterContents(h);
  Value v = decode(&model::need(t.Type, t, "type"), c);
  leave(h, saved);
  return v;
}

// ---- Open types

void berCodec::encodeClassField(const Value& value, const model::ClassFieldType& t, const Converter* c) {
  if (t.FixedType != nullptr) {
    encode(value, t.FixedType.get(), c);
    return;
  }
  noImplicit("an open type");
  Conv<OpenValueConverter> ov = family<OpenValueConverter>(c);
  if (!model::isa<model::OpenValue>(heldModelValue(value))) {
    if (std::shared_ptr<const model::Asn1Type> ft = fieldType(t)) {
      encode(value, ft.get(), valueConverterOf(*ft));
      return;
    }
  }
  std::int64_t r = row(t.Table.get());
  if (r >= 0 && t.Table != nullptr) {
    if (const model::Asn1Type* ct = cellType(*t.Table, r)) {
      Value actual = ov->ToActual(value, r);
      encode(actual, ct, ov->ActualConverter(r, handleOf(*ct)));
      return;
    }
  }
  Value held = ov->ToActual(value, -1);
  const auto* open = model::dyn_cast<model::OpenValue>(heldModelValue(held));
  if (open == nullptr) fail("open type: no row of the table for the key, and the value names no type");
  const model::Asn1Type& type = model::need(open->Type, *open, "type");
  if (!isOpenType(&type)) {
    if (carriedMap* m = carried())
      m->insert_or_assign(trace.path(), std::static_pointer_cast<const model::OpenValue>(sharedModelValue(held)));
    encode(Value::borrow(open->Value), &type, valueConverterOf(type));
    return;
  }
  const auto* octets = model::dyn_cast<model::Asn1ValueOctets>(open->Value.get());
  if (octets == nullptr)
    fail("open type: the value of an open type of unknown type is " + std::string(open->Value ? model::kindName(open->Value->kind) : "<nil>") +
         ", not octets");
  prependOctets(model::items(octets->Value));
}

Value berCodec::decodeClassField(const model::ClassFieldType& t, const Converter* c) {
  if (t.FixedType != nullptr) return decode(t.FixedType.get(), c);
  noImplicit("an open type");
  Conv<OpenValueConverter> ov = family<OpenValueConverter>(c);
  if (std::shared_ptr<const model::Asn1Type> ft = fieldType(t)) return decode(ft.get(), valueConverterOf(*ft));
  std::int64_t r = row(t.Table.get());
  if (r >= 0 && t.Table != nullptr) {
    if (const model::Asn1Type* ct = cellType(*t.Table, r)) {
      const Type& handle = handleOf(*ct);
      Value actual = decode(ct, ov->ActualConverter(r, handle));
      return ov->FromActual(std::move(actual), r, handle);
    }
  }
  if (t.Table != nullptr && !model::items(t.Table->Keys).empty()) {
    const model::RelationIndex* index = t.Table->TableConstraintLinks.Index.get();
    if (index == nullptr || index->Table == nullptr || !index->Table->Extensible)
      fail("open type: no row of " + objectSet(*t.Table) + " for the key");
  }
  // [UNIVERSAL 0] is the end-of-contents, no value's tag: taken as raw octets
  // it would end the enclosing contents when written again with an
  // indefinite length.
  if (BerHeader p = peek(); p.tagClass == 0 && p.number == 0) fail("end-of-contents octets where an open type's value is expected");
  Octets raw = element();
  if (carriedMap* m = carried()) {
    auto it = m->find(trace.path());
    if (it != m->end() && it->second != nullptr && it->second->Type != nullptr) {
      const model::OpenValue& open = *it->second;
      return ov->FromActual(Value::of(std::shared_ptr<const model::Asn1Value>(open.Value)), -1, handleOf(*open.Type));
    }
  }
  auto octets = std::make_shared<model::Asn1ValueOctets>();
  octets->Value = std::move(raw);
  return ov->FromActual(Value::of(std::shared_ptr<model::Asn1Value>(std::move(octets))), -1, handleOf(t));
}

// ---- Associated types

// ---- The codec

berCodec::berCodec(Buffer& b, int rules, bool compareDefaults)
    : BerFrame(b, rules), codec(this, &b), compareDefaults_(compareDefaults) {}

void berCodec::finish() { flush(); }

namespace {

std::unique_ptr<codec> makeBer(Buffer& b) { return std::make_unique<berCodec>(b, b.Rules); }

}  // namespace

void registerBerCodecs() noexcept {
  registerCodec(0, &makeBer);
  registerCodec(1, &makeBer);
  registerCodec(2, &makeBer);
}

}  // namespace zarvo::rt
