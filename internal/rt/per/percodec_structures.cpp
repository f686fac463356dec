// PER structures: SEQUENCE and SET with extension additions and groups,
// SEQUENCE OF and SET OF, CHOICE, the wrapping kinds, open types and fixed
// class fields. The associated types and the TIME family are refused here.
#include <algorithm>
#include <string>
#include <vector>

#include "internal/model/walk.h"
#include "internal/rt/errors.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/per/percodec.h"
#include "internal/rt/relations.h"
#include "internal/rt/tags.h"
#include "internal/rt/valueconverters.h"

namespace zarvo::rt {
namespace {

[[noreturn]] [[gnu::cold]] void fail(std::string text) { throw Error(std::move(text)); }

// N elements inside the object, the heap beyond: the per-composite scratch of
// presence flags, component values and orders, sized by the model.
template <class T, std::size_t N>
class scratch {
 public:
  explicit scratch(std::size_t n) {
    if (n > N) {
      heap_.resize(n);
      data_ = heap_.data();
    }
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  T* data() noexcept { return data_; }

 private:
  T inline_[N]{};
  std::vector<T> heap_;
  T* data_ = inline_;
};

bool optionalIn(const model::Component& c) {
  return !model::isa<model::PresenceMandatory>(&model::need(c.Presence, c, "presence"));
}

// The order in which the root components go: the model's for a SEQUENCE, the
// canonical order of their tags for a SET (stable, so equal keys keep theirs).
void rootOrder(scratch<std::uint32_t, 16>& order, const std::vector<model::Ref<model::Component>>& root, bool set) {
  for (std::size_t k = 0; k < root.size(); ++k) order[k] = static_cast<std::uint32_t>(k);
  if (!set || root.size() < 2) return;
  scratch<std::int64_t, 16> keys(root.size());
  for (std::size_t k = 0; k < root.size(); ++k) {
    const model::Component& c = model::need(root[k], *root[k], "component");
    keys[k] = canonical(&model::need(c.Type, c, "type"));
  }
  std::stable_sort(order.data(), order.data() + root.size(),
                   [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
}

}  // namespace

// ---- SEQUENCE and SET

namespace {

// The root components' presence bitmap, then each present component.
void components(perCodec& p, const Value& v, const std::vector<model::Ref<model::Component>>& comps,
                const std::uint32_t* order, std::int64_t first, Conv<CompositeConverter> c) {
  scratch<Value, 8> values(comps.size());
  for (std::size_t n = 0; n < comps.size(); ++n) {
    std::size_t k = order != nullptr ? order[n] : n;
    const model::Component& comp = model::need(comps[k], *comps[k], "component");
    values[k] = c->GetComponent(v, first + static_cast<std::int64_t>(k));
    if (optionalIn(comp))
      p.bit(!values[k].empty());
    else if (values[k].empty())
      fail("mandatory component " + comp.Name + " missing");
  }
  for (std::size_t n = 0; n < comps.size(); ++n) {
    std::size_t k = order != nullptr ? order[n] : n;
    if (values[k].empty()) continue;
    const model::Component& comp = *comps[k];
    const model::Asn1Type& type = model::need(comp.Type, comp, "type");
    p.trace.stepin(comp.Name);
    p.encode(values[k], &type, c->ComponentConverter(first + static_cast<std::int64_t>(k), handleOf(type)));
    p.trace.stepout();
  }
}

void readComponents(perCodec& p, Value& v, const std::vector<model::Ref<model::Component>>& comps,
                    const std::uint32_t* order, std::int64_t first, Conv<CompositeConverter> c) {
  scratch<std::uint8_t, 32> present(comps.size());
  for (std::size_t n = 0; n < comps.size(); ++n) {
    std::size_t k = order != nullptr ? order[n] : n;
    const model::Component& comp = model::need(comps[k], *comps[k], "component");
    present[k] = optionalIn(comp) ? p.readBit() : 1;
  }
  for (std::size_t n = 0; n < comps.size(); ++n) {
    std::size_t k = order != nullptr ? order[n] : n;
    if (!present[k]) continue;
    const model::Component& comp = *comps[k];
    const model::Asn1Type& type = model::need(comp.Type, comp, "type");
    auto i = first + static_cast<std::int64_t>(k);
    p.trace.stepin(comp.Name);
    Value x = p.decode(&type, c->ComponentConverter(i, handleOf(type)));
    c->SetComponent(v, i, std::move(x));
    p.trace.stepout();
  }
}

}  // namespace

void perCodec::composite(const Value& v, const model::Asn1Type& t, const model::RefList<model::Component>& root,
                         bool set, bool extensible, const model::RefList<model::ExtensionAddition>& additions,
                         Conv<CompositeConverter> c) {
  const auto& rootItems = model::items(root);
  const auto& adds = model::items(additions);
  trace.push(v, t, c.converter);
  scratch<std::uint8_t, 16> present(adds.size());
  bool any = false;
  auto index = static_cast<std::int64_t>(rootItems.size());
  for (std::size_t k = 0; k < adds.size(); ++k) {
    memberList m = members(adds[k].get());
    for (std::size_t j = 0; j < m.size() && !present[k]; ++j)
      present[k] = !c->GetComponent(v, index + static_cast<std::int64_t>(j)).empty();
    any = any || present[k];
    index += static_cast<std::int64_t>(m.size());
  }
  if (extensible) bit(any);
  scratch<std::uint32_t, 16> order(rootItems.size());
  rootOrder(order, rootItems, set);
  components(*this, v, rootItems, order.data(), 0, c);
  if (any) {
    normallySmallLength(static_cast<std::int64_t>(adds.size()));
    for (std::size_t k = 0; k < adds.size(); ++k) bit(present[k]);
    index = static_cast<std::int64_t>(rootItems.size());
    for (std::size_t k = 0; k < adds.size(); ++k) {
      memberList m = members(adds[k].get());
      if (present[k]) {
        if (const auto* group = model::dyn_cast<model::ExtensionAdditionGroup>(adds[k].get())) {
          perFrame::openField([&] { components(*this, v, model::items(group->Items), nullptr, index, c); });
        } else {
          const model::Component& comp = *m[0];
          const model::Asn1Type& type = model::need(comp.Type, comp, "type");
          trace.stepin(comp.Name);
          perFrame::openField([&] { encode(c->GetComponent(v, index), &type, c->ComponentConverter(index, handleOf(type))); });
          trace.stepout();
        }
      }
      index += static_cast<std::int64_t>(m.size());
    }
  }
  trace.pop();
}

Value perCodec::readComposite(const model::Asn1Type& t, const model::RefList<model::Component>& root, bool set,
                              bool extensible, const model::RefList<model::ExtensionAddition>& additions,
                              Conv<CompositeConverter> c) {
  const auto& rootItems = model::items(root);
  const auto& adds = model::items(additions);
  Value v = c->CreateComposite();
  trace.push(v, t, c.converter);
  bool more = extensible && readBit();
  scratch<std::uint32_t, 16> order(rootItems.size());
  rootOrder(order, rootItems, set);
  readComponents(*this, v, rootItems, order.data(), 0, c);
  if (more) {
    std::int64_t n = readNormallySmallLength();
    // Each presence bit comes from the input, so the flags grow only with it;
    // up to 64 of them stay in one word.
    std::uint64_t mask = 0;
    std::vector<bool> more;
    for (std::int64_t i = 0; i < n; ++i) {
      bool bit = readBit();
      if (i < 64)
        mask |= static_cast<std::uint64_t>(bit) << i;
      else
        more.push_back(bit);
    }
    auto present = [&](std::int64_t i) { return i < 64 ? ((mask >> i) & 1) != 0 : more[static_cast<std::size_t>(i - 64)]; };
    auto index = static_cast<std::int64_t>(rootItems.size());
    for (std::int64_t i = 0; i < n; ++i) {
      const model::ExtensionAddition* addition = i < static_cast<std::int64_t>(adds.size()) ? adds[static_cast<std::size_t>(i)].get() : nullptr;
      std::size_t width = addition != nullptr ? members(addition).size() : 0;
      if (present(i)) {
        Octets field = readLengthPrefixed();
        if (addition == nullptr) continue;  // an addition this type does not know: skipped
        if (const auto* group = model::dyn_cast<model::ExtensionAdditionGroup>(addition)) {
          within(std::move(field), [&] { readComponents(*this, v, model::items(group->Items), nullptr, index, c); });
        } else {
          const model::Component& comp = *members(addition)[0];
          const model::Asn1Type& type = model::need(comp.Type, comp, "type");
          trace.stepin(comp.Name);
          Value x = within(std::move(field), [&] { return decode(&type, c->ComponentConverter(index, handleOf(type))); });
          c->SetComponent(v, index, std::move(x));
          trace.stepout();
        }
      }
      index += static_cast<std::int64_t>(width);
    }
  }
  trace.pop();
  return c->Complete(std::move(v));
}

void perCodec::encodeSequence(const Value& value, const model::SequenceType& t, Conv<CompositeConverter> c) {
  composite(value, t, t.Root, false, t.Extensible, t.Additions, c);
}
Value perCodec::decodeSequence(const model::SequenceType& t, Conv<CompositeConverter> c) {
  return readComposite(t, t.Root, false, t.Extensible, t.Additions, c);
}
void perCodec::encodeSet(const Value& value, const model::SetType& t, Conv<CompositeConverter> c) {
  composite(value, t, t.Root, true, t.Extensible, t.Additions, c);
}
Value perCodec::decodeSet(const model::SetType& t, Conv<CompositeConverter> c) {
  return readComposite(t, t.Root, true, t.Extensible, t.Additions, c);
}

// ---- SEQUENCE OF and SET OF

void perCodec::list(const Value& v, const model::ListType& t, Conv<ListConverter> c) {
  trace.push(v, t, c.converter);
  std::int64_t n = c->Len(v);
  const model::SizeConstraint* governing = sizeBit(t.Size.get(), n);
  const model::Asn1Type& element = model::need(t.Type, t, "type");
  const Converter* ec = c->ElementConverter(handleOf(element));
  sized(n, boundsOf(governing), false, false, [&](std::int64_t start, std::int64_t end) {
    for (std::int64_t i = start; i < end; ++i) {
      trace.stepinElement(i);
      encode(c->Element(v, i), &element, ec);
      trace.stepout();
    }
  });
  trace.pop();
}

Value perCodec::readList(const model::ListType& t, Conv<ListConverter> c) {
  Value list = c->CreateList();
  trace.push(list, t, c.converter);
  const model::SizeConstraint* governing = readSizeBit(t.Size.get());
  const model::Asn1Type& element = model::need(t.Type, t, "type");
  const Converter* ec = c->ElementConverter(handleOf(element));
  readSized(boundsOf(governing), false, false, [&](std::int64_t start, std::int64_t end) {
    for (std::int64_t i = start; i < end; ++i) {
      const Buffer* in = b;
      std::int64_t at = b->Position;
      trace.stepinElement(i);
      Value x = decode(&element, ec);
      trace.stepout();
      list = c->AddElement(std::move(list), std::move(x));
      trace.setTop(list);
      if (b == in && b->Position == at) freeUnits(1);
    }
  });
  trace.pop();
  return list;
}

void perCodec::encodeSequenceOf(const Value& value, const model::SequenceOfType& t, Conv<ListConverter> c) {
  list(value, t, c);
}
Value perCodec::decodeSequenceOf(const model::SequenceOfType& t, Conv<ListConverter> c) { return readList(t, c); }
void perCodec::encodeSetOf(const Value& value, const model::SetOfType& t, Conv<ListConverter> c) { list(value, t, c); }
Value perCodec::decodeSetOf(const model::SetOfType& t, Conv<ListConverter> c) { return readList(t, c); }

// ---- CHOICE: the index is the alternative's position in the model

void perCodec::encodeChoice(const Value& value, const model::ChoiceType& t, Conv<ChoiceConverter> c) {
  trace.push(value, t, c.converter);
  const auto roots = static_cast<std::int64_t>(model::items(t.Root).size());
  const auto total = roots + static_cast<std::int64_t>(model::items(t.Additions).size());
  std::int64_t i = c->Alternative(value);
  if (i < 0 || i >= total) fail("no alternative numbered " + std::to_string(i));
  const model::Alternative& alt = *model::cast<model::Alternative>(alternativeAt(t, i));
  const model::Asn1Type& type = model::need(alt.Type, alt, "type");
  if (i < roots) {
    if (t.Extensible) bit(false);
    constrained(i, roots);
    trace.stepin(alt.Name);
    encode(c->AlternativeValue(value), &type, c->AlternativeConverter(i, handleOf(type)));
  } else {
    bit(true);
    normallySmall(i - roots);
    trace.stepin(alt.Name);
    perFrame::openField([&] { encode(c->AlternativeValue(value), &type, c->AlternativeConverter(i, handleOf(type))); });
  }
  trace.stepout();
  trace.pop();
}

Value perCodec::decodeChoice(const model::ChoiceType& t, Conv<ChoiceConverter> c) {
  const Value none{};
  trace.push(none, t, c.converter);
  const auto roots = static_cast<std::int64_t>(model::items(t.Root).size());
  std::int64_t i;
  Value x;
  if (t.Extensible && readBit()) {
    std::int64_t j = readNormallySmall();
    if (j >= static_cast<std::int64_t>(model::items(t.Additions).size()))
      fail("unknown alternative addition " + std::to_string(j));
    i = roots + j;
    Octets field = readLengthPrefixed();
    const model::Alternative& alt = *model::cast<model::Alternative>(alternativeAt(t, i));
    const model::Asn1Type& type = model::need(alt.Type, alt, "type");
    trace.stepin(alt.Name);
    x = within(std::move(field), [&] { return decode(&type, c->AlternativeConverter(i, handleOf(type))); });
  } else {
    i = readConstrained(roots);
    const model::Alternative& alt = *model::cast<model::Alternative>(alternativeAt(t, i));
    const model::Asn1Type& type = model::need(alt.Type, alt, "type");
    trace.stepin(alt.Name);
    x = decode(&type, c->AlternativeConverter(i, handleOf(type)));
  }
  trace.stepout();
  trace.pop();
  return c->FromAlternative(i, std::move(x));
}

// ---- kinds that wrap another type: PER writes no tags and no instructions

void perCodec::encodeReferenced(const Value& value, const model::ReferencedType& t, const Converter* c) {
  encode(value, &resolved(t), c);
}
Value perCodec::decodeReferenced(const model::ReferencedType& t, const Converter* c) {
  return decode(&resolved(t), c);
}
void perCodec::encodeImplicit(const Value& value, const model::ImplicitType& t, const Converter* c) {
  encode(value, &model::need(t.Type, t, "type"), c);
}
Value perCodec::decodeImplicit(const model::ImplicitType& t, const Converter* c) {
  return decode(&model::need(t.Type, t, "type"), c);
}
void perCodec::encodeExplicit(const Value& value, const model::ExplicitType& t, const Converter* c) {
  encode(value, &model::need(t.Type, t, "type"), c);
}
Value perCodec::decodeExplicit(const model::ExplicitType& t, const Converter* c) {
  return decode(&model::need(t.Type, t, "type"), c);
}
void perCodec::encodeInstructed(const Value& value, const model::InstructedType& t, const Converter* c) {
  encode(value, &model::need(t.Type, t, "type"), c);
}
Value perCodec::decodeInstructed(const model::InstructedType& t, const Converter* c) {
  return decode(&model::need(t.Type, t, "type"), c);
}

// ---- open types and fixed class fields

namespace {

// The type in column of row of the constraint's linked table, or null.
const model::Asn1Type* cellType(const model::TableConstraint& tc, std::int64_t row) {
  const model::RelationIndex* index = tc.TableConstraintLinks.Index.get();
  if (index == nullptr || index->Table == nullptr || row < 0) return nullptr;
  const auto& rows = model::items(index->Table->Rows);
  if (static_cast<std::size_t>(row) >= rows.size() || !rows[static_cast<std::size_t>(row)]) return nullptr;
  const auto& cells = model::items(rows[static_cast<std::size_t>(row)]->Cells);
  if (tc.Column < 0 || static_cast<std::size_t>(tc.Column) >= cells.size()) return nullptr;
  const auto* cell = model::dyn_cast<model::RelationCellType>(cells[static_cast<std::size_t>(tc.Column)].get());
  return cell != nullptr ? cell->Type.get() : nullptr;
}

bool isOpenField(const model::Asn1Type* t) {
  const auto* cf = model::dyn_cast<model::ClassFieldType>(unwrapType(t));
  return cf != nullptr && !cf->FixedType;
}

}  // namespace

void perCodec::encodeClassField(const Value& value, const model::ClassFieldType& t, const Converter* c) {
  if (t.FixedType) return encode(value, t.FixedType.get(), c);
  Conv<OpenValueConverter> ov = family<OpenValueConverter>(c);
  if (!model::isa<model::OpenValue>(heldModelValue(value))) {
    if (std::shared_ptr<const model::Asn1Type> actual = fieldType(t)) {
      return perFrame::openField([&] { encode(value, actual.get(), valueConverterOf(actual.get())); });
    }
  }
  std::int64_t row = t.Table ? this->row(t.Table.get()) : -1;
  if (const model::Asn1Type* type = t.Table ? cellType(*t.Table, row) : nullptr) {
    Value actual = ov->ToActual(value, row);
    const Converter* ac = ov->ActualConverter(row, handleOf(*type));
    return perFrame::openField([&] { encode(actual, type, ac); });
  }
  Value held = ov->ToActual(value, -1);
  const auto* open = model::dyn_cast<model::OpenValue>(heldModelValue(held));
  if (open == nullptr) fail("open type: no row of the table for the key, and the value names no type");
  const model::Asn1Type* type = open->Type.get();
  if (!isOpenField(type)) {
    Value content = Value::borrow(open->Value);
    return perFrame::openField([&] { encode(content, type, valueConverterOf(type)); });
  }
  const auto* octets = model::dyn_cast<model::Asn1ValueOctets>(open->Value.get());
  if (octets == nullptr)
    fail("open type: the value of an open type without a type is " +
         (open->Value ? std::string(model::kindName(open->Value->kind)) : std::string("<nil>")) + ", not octets");
  writeLengthPrefixed(model::items(octets->Value));
}

Value perCodec::decodeClassField(const model::ClassFieldType& t, const Converter* c) {
  if (t.FixedType) return decode(t.FixedType.get(), c);
  Conv<OpenValueConverter> ov = family<OpenValueConverter>(c);
  Octets field = readLengthPrefixed();
  if (std::shared_ptr<const model::Asn1Type> actual = fieldType(t))
    return within(std::move(field), [&] { return decode(actual.get(), valueConverterOf(actual.get())); });
  std::int64_t row = t.Table ? this->row(t.Table.get()) : -1;
  if (const model::Asn1Type* type = t.Table ? cellType(*t.Table, row) : nullptr) {
    const Type& handle = handleOf(*type);
    Value actual = within(std::move(field), [&] { return decode(type, ov->ActualConverter(row, handle)); });
    return ov->FromActual(std::move(actual), row, handle);
  }
  if (t.Table && !model::items(t.Table->Keys).empty()) {
    const model::RelationIndex* index = t.Table->TableConstraintLinks.Index.get();
    if (index != nullptr && index->Table != nullptr && !index->Table->Extensible)
      fail("open type: no row of " + objectSet(*t.Table) + " for the key");
  }
  auto raw = std::make_shared<model::Asn1ValueOctets>();
  raw->Value = std::move(field);
  return ov->FromActual(Value::of(modelValuePtr(std::move(raw))), -1, handleOf(t));
}

}  // namespace zarvo::rt
