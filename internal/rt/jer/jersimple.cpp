// JER of INTEGER, NULL, BOOLEAN, ENUMERATED (with its TEXT instructions)
// and REAL.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include "internal/rt/errors.h"
#include "internal/rt/integers.h"
#include "internal/rt/jer/jercodec.h"
#include "internal/rt/text.h"

namespace zarvo::rt {

namespace {

// Raises a plain Error that carries just a message; failAt instead throws a finished problem with
// the path and an octet span of the input.
[[noreturn, gnu::cold]] void error(std::string text) { throw Error(std::move(text)); }

}  // namespace

// ---- INTEGER

void jerCodec::encodeInteger(const Value& value, const model::IntegerType&, const Converter* c) {
  // Instructions still pending here must be dropped: instruct ignores a new list while instructed
  // is set, so a stale one would govern a later value.
  enterOccurrence();
  std::int64_t n = 0;
  // A value that toInt64 refuses may still fit once it is a BigInt, so the range is tested again;
  // toString serves just the numbers beyond 64 bits.
  if (!toInt64(c, value, n)) {
    const BigInt v = toBig(c, value);
    if (!v.fitsInt64()) {
      out += v.toString();
      return;
    }
    n = v.toInt64();
  }
  appendInt64(out, n);
}

// integerText refuses 007, 1.0 and 1e3, so what arrives is an optional minus and ASCII digits.
// Both the 64-bit and the BigInt path ask fitError before converting, so a number the converter
// can't hold is reported with its span.
Value jerCodec::decodeInteger(const model::IntegerType&, const Converter* c) {
  enterOccurrence();
  const std::size_t start = next();
  // This local hides the member text, while pos is still the member and now stands after the
  // number, so start to pos spans exactly the number.
  std::string_view text = integerText();
  const bool minus = text.front() == '-';
  // The sign travels apart from the digits: for -42 the call gets "42" and minus = true.
  if (std::int64_t n = 0; decimalInt64(text.substr(minus ? 1 : 0), minus, n)) {
    if (std::string fit = fitError(c, n); !fit.empty()) failAt(start, pos, std::move(fit));
    return fromInt64(c, n);
  }
  BigInt v = *BigInt::parse(text);
  if (std::string fit = fitError(c, v); !fit.empty()) failAt(start, pos, std::move(fit));
  return fromBig(c, std::move(v));
}

// ---- NULL, BOOLEAN

void jerCodec::encodeNull(const Value&, const model::NullType&, Conv<NullConverter>) {
  enterOccurrence();
  out += "null";
}

Value jerCodec::decodeNull(const model::NullType&, Conv<NullConverter> c) {
  enterOccurrence();
  // literal also refuses a word that runs on, such as nullx, and then leaves pos at the word,
  // where fail reports it.
  if (!literal("null")) fail("expected null");
  return c->CreateNull();
}

void jerCodec::encodeBoolean(const Value& value, const model::BooleanType&, Conv<BooleanConverter> c) {
  enterOccurrence();
  out += c->ToBoolean(value) ? "true" : "false";
}

Value jerCodec::decodeBoolean(const model::BooleanType&, Conv<BooleanConverter> c) {
  enterOccurrence();
  // A failed literal moves pos past white space at most, so the second attempt starts at the same
  // word.
  if (literal("true")) return c->FromBoolean(true);
  if (literal("false")) return c->FromBoolean(false);
  fail("expected true or false");
}

// ---- ENUMERATED

namespace {

using enumEntry = jerCodec::enumEntry;

bool hasText(const model::RefList<model::JerInstruction>* l) noexcept { return holds<model::JerInstructionText>(l); }

// The entries of the type under the instruction list: each item's text (its
// TEXT, else its name), items of the same text sharing the first entry of
// that text, which the later item takes.
std::vector<enumEntry> jerItems(const model::EnumeratedType& t, const model::RefList<model::JerInstruction>* l) {
  // Keys and values are views into the model's strings, which must outlive the entries built from
  // them. When an identifier occurs twice, the later text replaces the earlier.
  std::unordered_map<std::string_view, std::string_view> texts;
  if (l != nullptr)
    for (const auto& i : model::items(*l))
      if (const auto* ti = model::dyn_cast<model::JerInstructionText>(i.get()))
        for (const auto& it : model::items(ti->Items))
          if (it != nullptr) texts.insert_or_assign(std::string_view(it->Identifier), std::string_view(it->Text));
  std::vector<enumEntry> entries;
  for (const auto* list : {&t.Root, &t.Additions})
    for (const auto& item : model::items(*list)) {
      if (item == nullptr) continue;
      std::string_view text = item->Name;
      if (auto it = texts.find(text); it != texts.end()) text = it->second;
      bool merged = false;
      // With items a(0) and b(1) and the TEXT "a" for b, one entry "a" remains and holds b, so "a"
      // decodes to 1.
      for (enumEntry& e : entries)
        if (e.text == text) {
          e.item = item.get();
          merged = true;
          break;
        }
      if (!merged) entries.push_back({text, item.get()});
    }
  return entries;
}

// Without TEXT instructions and with names that no other item repeats, the
// item numbered n is its own entry: found without building the entries.
const model::NamedNumber* plainItem(const model::EnumeratedType& t, std::int64_t n, bool& sure) {
  // sure stays true when no item has the number, so callers must test the returned pointer as
  // well.
  sure = true;
  const model::NamedNumber* found = nullptr;
  for (const auto* list : {&t.Root, &t.Additions})
    for (const auto& item : model::items(*list))
      if (found == nullptr && item != nullptr && item->Number == BigInt(n)) found = item.get();
  if (found == nullptr) return nullptr;
  // A repeated name may belong to another item in the merged entries, so the shortcut is refused
  // and the caller consults those.
  for (const auto* list : {&t.Root, &t.Additions})
    for (const auto& item : model::items(*list))
      if (item != nullptr && item.get() != found && item->Name == found->Name) sure = false;
  return found;
}

}  // namespace

const std::vector<jerCodec::enumEntry>& jerCodec::enumEntries(const model::EnumeratedType& t,
                                                               const model::RefList<model::JerInstruction>* l) {
  // The list is part of the key because one type can have different texts under different lists; a
  // null list has its own entry.
  const std::pair<const void*, const void*> key(&t, l);
  if (auto it = enumEntries_.find(key); it != enumEntries_.end()) return it->second;
  // References to std::map elements survive later insertions, so the returned vector stays valid
  // while other types are added.
  return enumEntries_.emplace(key, jerItems(t, l)).first->second;
}

void jerCodec::encodeEnumerated(const Value& value, const model::EnumeratedType& t, Conv<EnumeratedConverter> c) {
  const std::int64_t n = c->ToNumber(value);
  const auto* l = own();
  if (!hasText(l)) {
    bool sure = false;
    const model::NamedNumber* item = plainItem(t, n, sure);
    if (item != nullptr && sure) return string(item->Name);
  }
  // Reached with TEXT instructions, a repeated name or an unknown number; the last ends in the
  // error below.
  for (const enumEntry& e : enumEntries(t, l))
    if (e.item->Number == BigInt(n)) return string(e.text);
  error("no enumeration item numbered " + std::to_string(n));
}

Value jerCodec::decodeEnumerated(const model::EnumeratedType& t, Conv<EnumeratedConverter> c) {
  const auto* l = own();
  const std::size_t start = next();
  const std::string s = jsonString("an enumeration item, a string");
  const std::vector<enumEntry>& entries = enumEntries(t, l);
  // Merging left each text in one entry, so the first match is the sole one.
  for (const enumEntry& e : entries)
    if (e.text == s) return c->FromNumber(intValue(e.item->Number, "enumeration item"));
  std::string m = "expected one of ";
  // For the texts red and green and the input "blue" the message reads: expected one of red,
  // green, not blue.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) m += ", ";
    m += entries[i].text;
  }
  m += ", not ";
  m += s;
  failAt(start, pos, std::move(m));
}

// ---- REAL

void jerCodec::encodeReal(const Value& value, const model::RealType&, Conv<RealConverter> c) {
  enterOccurrence();
  const double x = c->ToDouble(value);
  // JSON numbers can't express NaN or the infinities, so these become strings. Negative zero
  // equals 0 in a comparison, so signbit tells it apart; positive zero is written as a number.
  if (std::isnan(x)) {
    out += "\"NaN\"";
  } else if (std::isinf(x)) {
    out += x > 0 ? "\"INF\"" : "\"-INF\"";
  } else if (x == 0 && std::signbit(x)) {
    out += "\"-0\"";
  } else {
    out += javaDoubleChars(x).view();
  }
}

// Accepts three forms, told apart by the first character: a string for the special values, an
// object with the single member base10Value, or a bare number.
Value jerCodec::decodeReal(const model::RealType&, Conv<RealConverter> c) {
  enterOccurrence();
  const std::size_t start = next();
  if (at('"')) {
    const std::string s = jsonString("a real number");
    if (s == "INF") return c->FromDouble(std::numeric_limits<double>::infinity());
    if (s == "-INF") return c->FromDouble(-std::numeric_limits<double>::infinity());
    if (s == "NaN") return c->FromDouble(std::numeric_limits<double>::quiet_NaN());
    // The literal must be a double: an integer -0 would lose the sign.
    if (s == "-0") return c->FromDouble(-0.0);
    failAt(start, pos, "expected a number, \"INF\", \"-INF\", \"NaN\" or \"-0\"");
  }
  if (take('{')) {
    // The argument is the wording for the "expected" message, hence its inner quotes; the
    // comparison checks the name itself. The closing brace must follow the value directly, so a
    // second member fails.
    if (jsonString("\"base10Value\"") != "base10Value") failAt(start, pos, "expected {\"base10Value\": \"number\"}");
    expect(':');
    const std::size_t v = next();
    const std::string s = jsonString("a number in a string");
    expect('}');
    const ParsedDecimal d = parseDecimal(s);
    if (!d.ok) failAt(v, pos, "not a number: " + s);
    return c->FromDouble(d.value);
  }
  // Empty means no digit was found and pos is still at the value. Loose forms such as 1. can pass
  // here when strictNumbers is off, so parseDecimal has the final say.
  const std::string_view n = jsonNumber();
  if (n.empty()) fail("expected a real number");
  const ParsedDecimal d = parseDecimal(n);
  if (!d.ok) {
    std::string m = "not a number: ";
    m += n;
    error(std::move(m));
  }
  return c->FromDouble(d.value);
}

}  // namespace zarvo::rt
