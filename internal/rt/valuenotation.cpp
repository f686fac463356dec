#include "internal/rt/valuenotation.h"

#include <memory>

#include "internal/rt/buffer.h"
#include "internal/rt/errors.h"
#include "internal/rt/impl.h"
#include "internal/rt/text.h"
#include "internal/rt/typenotation.h"
#include "internal/rt/valueconverters.h"

namespace zarvo::rt {

namespace {

constexpr int kAvnRules = 11;

bool asciiSpace(char ch) noexcept {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// text on one line: each run of ASCII white space one blank, then the white
// space of either end removed.
std::string folded(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (!asciiSpace(text[i])) {
      s += text[i++];
      continue;
    }
    while (i < text.size() && asciiSpace(text[i])) ++i;
    s += ' ';
  }
  auto at = [&](std::size_t i, std::int32_t& cp) {
    return decodeUtf8(reinterpret_cast<const std::uint8_t*>(s.data()) + i, s.size() - i, cp);
  };
  std::size_t from = 0, to = s.size();
  std::int32_t cp = 0;
  while (from < to) {
    const int n = at(from, cp);
    if (n == 0 || !javaWhitespace(cp)) break;
    from += static_cast<std::size_t>(n);
  }
  while (to > from) {
    std::size_t k = to - 1;
    while (k > from && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    const int n = at(k, cp);
    if (n == 0 || k + static_cast<std::size_t>(n) != to || !javaWhitespace(cp)) break;
    to = k;
  }
  return s.substr(from, to - from);
}

void plain(const model::Asn1Value* v, std::string& out) {
  using namespace model;
  const notationLevel level;
  if (v == nullptr) {
    out += "<nil>";
  } else if (const auto* b = dyn_cast<Asn1ValueBoolean>(v)) {
    out += b->Value ? "TRUE" : "FALSE";
  } else if (isa<Asn1ValueNull>(v)) {
    out += "NULL";
  } else if (const auto* i = dyn_cast<Asn1ValueInteger>(v)) {
    out += i->Value.toString();
  } else if (const auto* e = dyn_cast<Asn1ValueEnumerated>(v)) {
    out += e->Value.toString();
  } else if (const auto* r = dyn_cast<RealValueNumeric>(v)) {
    out += "{ mantissa ";
    out += r->Mantissa.toString();
    out += ", base ";
    out += std::to_string(r->Base);
    out += ", exponent ";
    out += r->Exponent.toString();
    out += " }";
  } else if (const auto* x = dyn_cast<RealValueSpecial>(v)) {
    switch (x->Item) {
      case RealValueSpecialItem::plusInfinity: out += "PLUS-INFINITY"; break;
      case RealValueSpecialItem::minusInfinity: out += "MINUS-INFINITY"; break;
      case RealValueSpecialItem::notANumber: out += "NOT-A-NUMBER"; break;
      case RealValueSpecialItem::minusZero: out += "-0"; break;
      default: out += "-0"; break;
    }
  } else if (const auto* bits = dyn_cast<Asn1ValueBits>(v)) {
    out += '\'';
    out += bits->Value.Binary();
    out += "'B";
  } else if (const auto* o = dyn_cast<Asn1ValueOctets>(v)) {
    out += '\'';
    appendHex(out, items(o->Value));
    out += "'H";
  } else if (const auto* c = dyn_cast<Asn1ValueCharacters>(v)) {
    out += '"';
    for (char ch : c->Value) {
      if (ch == '"') out += '"';
      out += ch;
    }
    out += '"';
  } else if (const auto* iri = dyn_cast<Asn1ValueIri>(v)) {
    out += '"';
    out += iri->Value;
    out += '"';
  } else if (const auto* oid = dyn_cast<Asn1ValueOid>(v)) {
    out += "{ ";
    bool first = true;
    for (const BigInt& arc : items(oid->Items)) {
      if (!first) out += ' ';
      first = false;
      out += arc.toString();
    }
    out += " }";
  } else if (const auto* comp = dyn_cast<Asn1ValueComposite>(v)) {
    const auto& list = items(comp->Items);
    if (list.empty()) {
      out += "{ }";
      return;
    }
    out += "{ ";
    bool first = true;
    for (const auto& item : list) {
      if (!first) out += ", ";
      first = false;
      if (item == nullptr) {
        out += "<nil>";
        continue;
      }
      out += '[';
      out += std::to_string(item->Component);
      out += "] ";
      plain(item->Value.get(), out);
    }
    out += " }";
  } else if (const auto* l = dyn_cast<Asn1ValueList>(v)) {
    const auto& list = items(l->Items);
    if (list.empty()) {
      out += "{ }";
      return;
    }
    out += "{ ";
    bool first = true;
    for (const auto& item : list) {
      if (!first) out += ", ";
      first = false;
      plain(item.get(), out);
    }
    out += " }";
  } else if (const auto* ch = dyn_cast<ChoiceValue>(v)) {
    out += '[';
    out += std::to_string(ch->Alternative);
    out += "] : ";
    plain(ch->Value.get(), out);
  } else if (const auto* open = dyn_cast<OpenValue>(v)) {
    writeTypeNotation(open->Type.get(), out);
    out += " : ";
    plain(open->Value.get(), out);
  } else if (const auto* cont = dyn_cast<Asn1ValueContaining>(v)) {
    out += "CONTAINING ";
    plain(cont->Value.get(), out);
  } else {
    out += kindName(v->kind);
  }
}

}  // namespace

std::string plainNotation(const model::Asn1Value* v) {
  std::string out;
  plain(v, out);
  return out;
}

std::string valueNotation(const model::Asn1Value* v, const model::Asn1Type* t) {
  if (v == nullptr || unwrapLimited(t) == nullptr) return plainNotation(v);
  std::string text;
  Asn1ExceptionPtr failed = failure([&] {
    Buffer b;
    b.Rules = kAvnRules;
    b.Data.assign(32, 0);
    // The value is lent to the encoder: a pointer that owns nothing.
    const std::shared_ptr<const model::Asn1Value> lent(std::shared_ptr<const model::Asn1Value>(), v);
    encode(t, Value::borrow(lent), b, valueConverterOf(t));
    const std::size_t n = static_cast<std::size_t>((std::max(b.Position, b.Limit) + 7) / 8);
    text = folded(octetsText(std::span<const std::uint8_t>(b.Data.data(), std::min(n, b.Data.size())), true));
  });
  if (failed != nullptr) return plainNotation(v);
  return text;
}

}  // namespace zarvo::rt
