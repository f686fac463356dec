// Parses arbitrary octets as an XML document with the XER codec's reader, as
// the codec does (ill-formed UTF-8 read as U+FFFD, well-formed octets also
// read where they stand, to the same tree or fault). A parse may fail only
// with the reader's own fault, whose range lies inside the text; a parsed
// tree must hold together: every node inside its parent's content, children
// in order, texts non-empty. A document that parses is then decoded under
// EXTENDED-XER as each of a few scalar types, some with instructions: a
// decoding may fail only with a Problem, an Error or an Unsupported
// refusal; a value that reads is written again, and that document must read
// back to an equal value (but for times, whose text is passed through
// unchecked: control characters in it are written as elements, which a
// time's reader refuses). The types include a recursive structure: a
// SEQUENCE with attributes, an UNTAGGED recursive component, lists (as
// elements, inline, as a LIST text), a CHOICE and a SET; open types of
// unknown type and the associated types; and one with the EXTENDED-XER
// forms USE-TYPE, USE-UNION and USE-QNAME.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/rt/errors.h"
#include "internal/rt/impl.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/text.h"
#include "internal/rt/valueconverters.h"
#include "internal/rt/xer/xmlreader.h"
#include "tests/support/builder.h"
#include "tests/support/internalerror.h"

namespace {

using namespace zarvo;
using namespace zarvo::rt;
using namespace zarvo::testing;

void check(bool ok) {
  if (!ok) std::abort();
}

void checkTree(const xmlDocument& d) {
  const auto n = static_cast<std::int64_t>(d.text.size());
  std::vector<const xElement*> todo{d.root};
  while (!todo.empty()) {
    const xElement* e = todo.back();
    todo.pop_back();
    check(0 <= e->from && e->from < e->contentStart + 1 && e->contentStart <= e->contentEnd && e->contentEnd < e->to &&
          e->to <= n);
    check(!e->raw.empty());
    std::int64_t at = e->contentStart;
    for (const xNode* c : e->children) {
      check(c->from >= at && c->from < c->to && c->to <= e->contentEnd);
      at = c->to;
      if (c->element) {
        const auto* k = static_cast<const xElement*>(c);
        check(k->parent == e);
        todo.push_back(k);
      } else {
        check(!static_cast<const xText*>(c)->value.empty());
      }
    }
  }
}

// Whether two trees have the same nodes at the same places.
bool sameTree(const xElement& a, const xElement& b) {
  std::vector<std::pair<const xNode*, const xNode*>> todo{{&a, &b}};
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    if (x->element != y->element || x->from != y->from || x->to != y->to) return false;
    if (!x->element) {
      if (static_cast<const xText*>(x)->value != static_cast<const xText*>(y)->value) return false;
      continue;
    }
    const auto* e = static_cast<const xElement*>(x);
    const auto* f = static_cast<const xElement*>(y);
    if (e->raw != f->raw || e->name.text() != f->name.text() || e->contentStart != f->contentStart ||
        e->contentEnd != f->contentEnd || e->children.size() != f->children.size() ||
        e->attributes.size() != f->attributes.size())
      return false;
    for (std::size_t i = 0; i < e->children.size(); ++i) todo.push_back({e->children[i], f->children[i]});
  }
  return true;
}

template <class T>
std::shared_ptr<T> make() {
  return std::make_shared<T>();
}

std::vector<TypeR> fuzzTypes() {
  auto text = make<m::XerInstructionText>();
  text->Items.emplace();
  auto item = make<m::IdentifierText>();
  item->Identifier = "b";
  item->Text = "Bee";
  text->Items->push_back(item);
  auto collapse = make<m::XerInstructionWhitespace>();
  collapse->Item = m::XerInstructionWhitespaceItem::collapse;
  auto dfe = make<m::XerInstructionDefaultForEmpty>();
  dfe->Value = intV(3);
  static const auto self = ref(1, std::string("Node"));
  auto untagged = [](TypeR t) { return instructed(std::move(t), {make<m::XerInstructionUntagged>()}); };
  auto attribute = [](TypeR t) { return instructed(std::move(t), {make<m::XerInstructionAttribute>()}); };
  static const TypeR node = seqExt(
      {opt("id", attribute(integer())), opt("n", integer()), comp("kids", seqOf(self)),
       opt("more", untagged(self)), opt("xs", untagged(seqOf(integer(), nullptr, "x"))),
       opt("pick", choice({alt("b", boolean()), alt("node", self), alt("e", enumerated({"p", "q"}))})),
       opt("list", instructed(seqOf(integer()), {make<m::XerInstructionList>()})),
       opt("set", set({comp("s", utf8()), opt("t", seqOf(boolean()))}))},
      {group({opt("g1", boolean()), comp("g2", self)})});
  self->ReferenceLinks.Resolved = node.get();
  // The EXTENDED-XER forms: a qualified name, a USE-TYPE and a recursive
  // USE-UNION choice.
  static const auto unionSelf = ref(2, std::string("U"));
  static const TypeR unionChoice =
      instructed(choice({alt("i", integer()), alt("b", boolean()), alt("r", unionSelf), alt("s", utf8())}),
                 {make<m::XerInstructionUseUnion>()});
  unionSelf->ReferenceLinks.Resolved = unionChoice.get();
  static const TypeR forms =
      seq({opt("q", instructed(seq({opt("uri", utf8()), comp("name", utf8())}), {make<m::XerInstructionUseQName>()})),
           opt("t", instructed(choice({alt("a", integer()), alt("b", seq({comp("x", boolean())}))}),
                               {make<m::XerInstructionUseType>()})),
           opt("u", unionChoice)});
  return {
      node,
      forms,
      integer({{"one", 1}, {"two", 2}}),
      instructed(integer({{"one", 1}}), {dfe}),
      boolean(),
      real(),
      instructed(real(), {make<m::XerInstructionDecimal>()}),
      enumerated({"a", "b"}, true, {{"c", 7}}),
      bitString({{"a", 0}, {"b", 1}}, size(4, 8)),
      instructed(bitString({{"a", 0}, {"b", 1}}), {text}),
      octetString(),
      instructed(octetString(), {make<m::XerInstructionBase64>()}),
      utf8(),
      instructed(utf8(), {collapse}),
      oid(),
      relativeOid(),
      time(m::TimeTypeKind::date),
      null(),
      // Open types of unknown type (their XML kept as read, the inline one
      // taking the next element alone) and the associated types.
      seq({comp("o", classField()), comp("u", untagged(classField())), opt("v", integer())}),
      external(),
      embeddedPdv(),
      characterString(),
  };
}

bool refusal(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const Finished& f) {
    return isRefusal(f.exception);
  } catch (const Error&) {
    return true;
  } catch (const Unsupported&) {
    return true;
  } catch (...) {
    return false;
  }
}

void decodeAs(const TypeR& t, std::span<const std::uint8_t> data, bool again) {
  const Converter* c = valueConverterOf(*t);
  Buffer in;
  in.Rules = 7;
  in.Data.assign(data.begin(), data.end());
  in.Limit = 8 * static_cast<std::int64_t>(data.size());
  Value v;
  try {
    v = rt::decode(t.get(), in, c);
  } catch (...) {
    check(refusal(std::current_exception()));
    return;
  }
  Buffer out;
  out.Rules = 7;
  try {
    rt::encode(t.get(), v, out, c);
  } catch (...) {
    check(refusal(std::current_exception()));
    return;
  }
  if (!again) return;
  Buffer written;
  written.Rules = 7;
  written.Data = rt::Bytes(out);
  written.Limit = 8 * static_cast<std::int64_t>(written.Data.size());
  const Value back = rt::decode(t.get(), written, c);
  check(valuesEqual(heldModelValue(back), heldModelValue(v)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<TypeR> types = fuzzTypes();
  std::string text = octetsText(std::span<const std::uint8_t>(data, size), true);
  const auto n = static_cast<std::int64_t>(text.size());
  // Well-formed octets (those the repair leaves as they are) are also read
  // where they stand, with nothing after them, to the same tree or fault.
  const std::string_view octets(reinterpret_cast<const char*>(data), size);
  const bool wellFormed = validUtf8(octets);
  check(wellFormed == (text == octets));
  std::unique_ptr<xmlDocument> doc;
  try {
    doc = parseXml(std::move(text));
    checkTree(*doc);
  } catch (const xmlFault& f) {
    check(0 <= f.start && f.start <= f.end && f.end <= n && !f.message.empty());
    if (wellFormed) {
      try {
        parseXmlInPlace(octets);
        check(false);
      } catch (const xmlFault& g) {
        check(g.start == f.start && g.end == f.end && g.message == f.message);
      }
    }
    return 0;
  }
  if (wellFormed) {
    auto again = parseXmlInPlace(octets);
    checkTree(*again);
    check(sameTree(*doc->root, *again->root));
  }
  for (const TypeR& t : types)
    decodeAs(t, std::span<const std::uint8_t>(data, size), !model::isa<model::TimeType>(t.get()));
  return 0;
}
