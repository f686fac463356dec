// XER of class fields: a field of fixed type is that type; an open type is
// written as its own element holding one element named after the actual
// type, which comes from the type field of a variable-type value field,
// from the row that the table constraint's keys select, or from the value
// itself. An open value of unknown type is kept as the XML it was read from
// and written back as it stands.
#include <memory>
#include <string>
#include <vector>

#include "internal/model/walk.h"
#include "internal/rt/errors.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/relations.h"
#include "internal/rt/text.h"
#include "internal/rt/valueconverters.h"
#include "internal/rt/xer/xercodec.h"

namespace zarvo::rt {

namespace {

[[noreturn, gnu::cold]] void raise(std::string text) { throw Error(std::move(text)); }

std::string valueOf(const model::Asn1Type& t) {
  std::string d("a value of ");
  d.append(xerTypeName(t));
  return d;
}

bool declaresDefault(const xElement& e) noexcept {
  for (const xDeclaration& d : e.declared)
    if (d.prefix.empty()) return true;
  return false;
}

// Whether the element or one inside it has an unprefixed name that takes
// the default namespace from outside the element.
bool usesOuterDefault(const xElement& top) {
  std::vector<const xElement*> todo{&top};
  while (!todo.empty()) {
    const xElement* e = todo.back();
    todo.pop_back();
    if (declaresDefault(*e)) continue;
    if (e->raw.find(':') == std::string_view::npos) return true;
    for (const xNode* n : e->children)
      if (n->element) todo.push_back(static_cast<const xElement*>(n));
  }
  return false;
}

// The text from..to, which holds the nodes, as kept for an open value: each
// of these elements whose names take a default namespace declared outside
// the kept text gets that declaration, so the names stay the same wherever
// the text is written.
Octets keptXml(std::string_view text, std::int64_t from, std::int64_t to, std::span<const xNode* const> nodes) {
  Octets kept;
  kept.reserve(static_cast<std::size_t>(to - from));
  std::int64_t at = from;
  for (const xNode* n : nodes) {
    if (!n->element) continue;
    const auto* e = static_cast<const xElement*>(n);
    if (e->parent == nullptr) continue;
    const auto [uri, found] = e->parent->uri({});
    if (!found || !usesOuterDefault(*e)) continue;
    const std::int64_t afterName = e->from + 1 + static_cast<std::int64_t>(e->raw.size());
    kept.insert(kept.end(), text.begin() + at, text.begin() + afterName);
    std::string declaration(" xmlns=\"");
    xerCodec::appendXmlAttributeValue(declaration, uri);
    declaration += '"';
    kept.insert(kept.end(), declaration.begin(), declaration.end());
    at = afterName;
  }
  kept.insert(kept.end(), text.begin() + at, text.begin() + to);
  return kept;
}

}  // namespace

// ---- writing

void xerCodec::encodeClassField(const Value& value, const model::ClassFieldType& t, const Converter* c) {
  if (t.FixedType != nullptr) return encode(value, t.FixedType.get(), c);
  const xerList ins = own();
  textual = false;
  std::string name = take(t, ins);
  Conv<OpenValueConverter> ov = family<OpenValueConverter>(c);
  const std::int64_t rw = t.Table != nullptr ? row(t.Table.get()) : -1;
  std::shared_ptr<const model::Asn1Type> variable;
  if (!model::isa<model::OpenValue>(heldModelValue(value))) variable = fieldType(t);
  const xerTag tag = open(std::move(name), ins);
  if (variable != nullptr) {
    encodeMember(value, std::string(kXerTypeName), *variable, valueConverterOf(*variable));
  } else if (const model::Asn1Type* ct = cellTypeOf(t.Table.get(), rw)) {
    encodeMember(ov->ToActual(value, rw), std::string(kXerTypeName), *ct, ov->ActualConverter(rw, handleOf(*ct)));
  } else {
    const Value held = ov->ToActual(value, -1);
    const auto* o = model::dyn_cast<model::OpenValue>(heldModelValue(held));
    if (o == nullptr) raise("open type: no row of the table for the key, and the value names no type");
    const model::Asn1Type& type = model::need(o->Type, *o, "type");
    if (!isOpenType(&type)) {
      encodeMember(Value::borrow(o->Value), std::string(kXerTypeName), type, valueConverterOf(type));
    } else {
      const auto* octets = model::dyn_cast<model::Asn1ValueOctets>(o->Value.get());
      if (octets == nullptr) {
        std::string m("open type: the value of an open type of unknown type is ");
        m.append(o->Value ? model::kindName(o->Value->kind) : "<nil>").append(", not octets");
        raise(std::move(m));
      }
      writeRawXml(model::items(octets->Value));
    }
  }
  close(tag);
}

void xerCodec::writeRawXml(std::span<const std::uint8_t> octets) {
  // Written without escaping, the text must stand in any document: UTF-8,
  // well-formed as the content of an element, every prefix declared inside
  // it (the writer's own declarations on the root are no part of it), and
  // nothing that only the start of a document may hold.
  const std::string_view text(reinterpret_cast<const char*>(octets.data()), octets.size());
  codePoints(text);
  // A leading U+FEFF is a character of the content here, not a byte order mark.
  const std::string_view rest = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
  if (std::optional<std::string> e = verbatimError(rest)) {
    std::string m("open type: the value cannot be written in place: ");
    m.append(*e);
    raise(std::move(m));
  }
  std::string wrapped("<r>");
  wrapped.append(text).append("</r>");
  try {
    parseXml(std::move(wrapped));
  } catch (const xmlFault& f) {
    std::string m("open type: the value is not well-formed XML: ");
    m.append(f.message);
    raise(std::move(m));
  }
  out += text;
}

// ---- reading

Value xerCodec::decodeClassField(const model::ClassFieldType& t, const Converter* c) {
  if (t.FixedType != nullptr) return decode(t.FixedType.get(), c);
  const xerList ins = own();
  textual = false;
  xerCursor cursor = content(t, ins);
  xContent& k = *cursor;
  const xNode* here = node;
  Conv<OpenValueConverter> ov = family<OpenValueConverter>(c);
  if (std::shared_ptr<const model::Asn1Type> variable = fieldType(t)) {
    const xElement* e = typedValue(k, valueOf(*variable));
    return decodeMember(*e, kXerTypeName, *variable, valueConverterOf(*variable));
  }
  const std::int64_t rw = t.Table != nullptr ? row(t.Table.get()) : -1;
  if (const model::Asn1Type* ct = cellTypeOf(t.Table.get(), rw)) {
    const xElement* e = typedValue(k, valueOf(*ct));
    const Type& handle = handleOf(*ct);
    Value actual = decodeMember(*e, kXerTypeName, *ct, ov->ActualConverter(rw, handle));
    return ov->FromActual(std::move(actual), rw, handle);
  }
  if (t.Table != nullptr && !model::items(t.Table->Keys).empty()) {
    const model::RelationIndex* index = t.Table->TableConstraintLinks.Index.get();
    if (index == nullptr || index->Table == nullptr || !index->Table->Extensible) {
      std::string m("open type: no row of ");
      m.append(objectSet(*t.Table)).append(" for the key");
      failNode(here != nullptr ? *here : *document->root, std::move(m));
    }
  }
  auto octets = std::make_shared<model::Asn1ValueOctets>();
  octets->Value = readRawXml(k);
  return ov->FromActual(Value::of(std::shared_ptr<model::Asn1Value>(std::move(octets))), -1, handleOf(t));
}

Octets xerCodec::readRawXml(xContent& k) {
  const std::string_view text = document->text;
  if (const xElement* e = k.element(); e != nullptr && k.own) {
    // The content of the open type's own element, as written.
    k.next = k.nodes.size();
    return keptXml(text, e->contentStart, e->contentEnd, e->children);
  }
  // Read inline (no element of its own): the next element alone, so the
  // values after it stay for the enclosing value.
  const xElement* e = k.peek();
  if (e == nullptr) return {};
  k.take();
  const xNode* const one[] = {e};
  return keptXml(text, e->from, e->to, one);
}

}  // namespace zarvo::rt
