// XER of INTEGER, NULL, BOOLEAN, ENUMERATED and REAL.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <typeinfo>

#include "internal/rt/errors.h"
#include "internal/rt/integers.h"
#include "internal/rt/knownconverters.h"
#include "internal/rt/plans.h"
#include "internal/rt/text.h"
#include "internal/rt/typehandle.h"
#include "internal/rt/xer/xercodec.h"
#include "public/containing.h"

namespace zarvo::rt {

namespace {

// Converts INTEGER, NULL, BOOLEAN, ENUMERATED and REAL values to and from XML text. An encoder
// takes its instructions and element name, then writes digits, text or an empty element between
// open and close. A decoder gets a cursor over the content, treats it as an empty element or a
// token, and hands the result to the converter. Beside these run short ways for plain elements:
// the leaf methods report false before anything is written or entered, so that the caller can
// still go the general way. The codec holds the output, the depth and the last converters asked,
// which the leaf writers share.
[[noreturn, gnu::cold]] void raise(std::string text) { throw Error(std::move(text)); }

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// An optional "-", then "0" or a digit 1 to 9 followed by digits; not "-0".
bool strictInteger(std::string_view s) noexcept {
  // Tested first, because once the sign is off the remaining "0" would pass.
  if (s == "-0") return false;
  if (s.starts_with("-")) s.remove_prefix(1);
  // A lone "-" is empty by now, and all_of is true of an empty range, so emptiness needs its own
  // test.
  if (s.empty() || !std::all_of(s.begin(), s.end(), isDigit)) return false;
  // "0" passes by its length and "10" by its first digit; "007" fails both.
  return s.size() == 1 || s[0] != '0';
}

// An optional "+" or "-", then digits.
bool lenientInteger(std::string_view s) noexcept {
  // One sign at most is taken off, so "+-5" fails on the digits. Leading zeros pass here: "+007"
  // is accepted.
  if (s.starts_with("-") || s.starts_with("+")) s.remove_prefix(1);
  return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}

// An optional sign, digits, an optional "." with any digits, an optional
// exponent: "e" or "E", an optional sign, digits. That is a decimal number
// with a digit before any ".".
bool realSyntax(std::string_view s) noexcept {
  const std::size_t i = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
  // The test for a digit right after the sign is what refuses ".5" and a sign alone, whatever
  // decimalSyntax says of them.
  return i < s.size() && isDigit(s[i]) && decimalSyntax(s);
}

std::string quotedToken(std::string_view s) { return quotedText(s); }

// The digits of an integer of at most 18 characters (a sign among them).
std::int64_t shortInteger(std::string_view digits) noexcept {
  // Only "-" is understood, so a caller has to take a "+" off first, and the characters are not
  // checked. Eighteen digits reach at most 999999999999999999, well inside 64 bits, so neither the
  // sum nor the negation can overflow.
  const bool negative = digits.starts_with("-");
  std::int64_t n = 0;
  for (const char d : negative ? digits.substr(1) : digits) n = n * 10 + (d - '0');
  return negative ? -n : n;
}

// The value of a text of at most 18 characters that strictInteger takes, in
// one pass; false for any other text.
bool strictShortInteger(std::string_view s, std::int64_t& n) noexcept {
  // The limit counts the sign too, so "-" with 18 digits is refused here although it would fit.
  if (s.empty() || s.size() > 18) return false;
  const bool negative = s[0] == '-';
  const char* p = s.data() + (negative ? 1 : 0);
  const char* const end = s.data() + s.size();
  // Not "-", "-0", nor a leading zero.
  if (p == end || (*p == '0' && (negative || end - p != 1))) return false;
  std::int64_t v = 0;
  for (; p != end; ++p) {
    // Unsigned arithmetic makes one comparison enough: a character below "0" wraps to a huge
    // number, so it is above 9 as well.
    const unsigned d = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (d > 9) return false;
    v = v * 10 + static_cast<std::int64_t>(d);
  }
  // n is set on success alone; a refused text leaves the caller's value as it was.
  n = negative ? -v : v;
  return true;
}

// The integer of an optional "-" and decimal digits: in 64 bits when it has
// at most 18 digits, else through BigInt.
BigInt decimalInteger(std::string_view s) {
  const bool negative = s.starts_with("-");
  const std::string_view digits = negative ? s.substr(1) : s;
  // The result of parse is used without a test, so s must already have passed one of the syntax
  // checks and carry no "+".
  if (digits.size() > 18) return *BigInt::parse(s);
  return BigInt(shortInteger(s));
}

}  // namespace

// ---- INTEGER

[[gnu::always_inline]] inline void xerCodec::writeInteger(std::string_view name, std::int64_t n) {
  // The digits of a number k below 100 stand at offset 2k: 42 is found at 84 and 85.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  // 10 to the power of the index, 0 in place of 1 so that 0 takes one digit.
  static constexpr std::uint64_t kPowers[] = {0,
                                              10,
                                              100,
                                              1000,
                                              10000,
                                              100000,
                                              1000000,
                                              10000000,
                                              100000000,
                                              1000000000,
                                              10000000000,
                                              100000000000,
                                              1000000000000,
                                              10000000000000,
                                              100000000000000,
                                              1000000000000000,
                                              10000000000000000,
                                              100000000000000000,
                                              1000000000000000000,
                                              10000000000000000000u};
  const bool negative = n < 0;
  // The magnitude is formed in unsigned arithmetic because the smallest 64-bit integer has no
  // positive counterpart; there the subtraction gives 9223372036854775808.
  std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  // The number of digits from the bit width (1233 / 4096 just above log10 2), then one comparison.
  const auto guess = static_cast<std::size_t>((std::bit_width(u | 1) * 1233) >> 12);
  // For 1000 the bit width 10 gives a guess of 3, and 1000 is not below kPowers[3], so it has 4
  // digits; 999 has the same guess but is below, so 3. The widest value, 64 bits, gives 19, the
  // last index of the table.
  const std::size_t digits = guess + 1 - (u < kPowers[guess] ? 1 : 0);
  // The length must be exact, since it is reserved before any digit is written and the digits are
  // filled in from its end.
  const std::size_t m = digits + (negative ? 1 : 0);
  // The element in one append, the digits written in place from the last, two at a time.
  char* const inside = plainAround(name, m);
  if (negative) inside[0] = '-';
  char* at = inside + m;
  // What is left after a division here is still above 42 million, so the leading digits always
  // remain for the code below. A remainder such as 7 is rightly written "07", being inside the
  // number.
  while (u > UINT32_MAX) {
    const std::size_t k = 2 * static_cast<std::size_t>(u % 100);
    u /= 100;
    at -= 2;
    at[0] = kPairs[k];
    at[1] = kPairs[k + 1];
  }
  // The rest in 32 bits, whose division by 100 is cheaper.
  auto v = static_cast<std::uint32_t>(u);
  while (v >= 100) {
    const std::uint32_t q = v / 100;
    const std::size_t k = 2 * static_cast<std::size_t>(v - 100 * q);
    v = q;
    at -= 2;
    at[0] = kPairs[k];
    at[1] = kPairs[k + 1];
  }
  // One or two digits remain. A single one can't go through the table, whose leading zero would
  // land on the sign or before the content. For -1234, "34" was written first, now "12" goes in
  // front of it, just behind the sign.
  u = v;
  if (u >= 10) {
    at[-2] = kPairs[2 * u];
    at[-1] = kPairs[2 * u + 1];
  } else {
    at[-1] = static_cast<char>('0' + u);
  }
}

// Writes digits even when the type names the number. A plain element whose value fits 64 bits is
// written in one go; otherwise the tag is opened and closed around the digits.
void xerCodec::encodeInteger(const Value& value, const model::IntegerType& t, const Converter* c) {
  const xerList ins = own();
  asText();
  const std::string_view name = takeName(t, ins);
  std::int64_t small = 0;
  if (plainElement(name, ins) && toInt64(c, value, small)) return writeInteger(name, small);
  const xerTag tag = open(name, ins);
  // Asked again because the test above may have stopped at plainElement, leaving small unset.
  if (toInt64(c, value, small)) {
    // The longest 64-bit integer, sign included, takes 20 characters, so to_chars can't run out of
    // room and its error code needs no test.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, small);
    out.append(digits, static_cast<std::size_t>(r.ptr - digits));
  } else {
    out += toBig(c, value).toString();
  }
  close(tag);
}

// Tries three forms in turn: a leaf of short digits, an empty element naming a number, then a
// token that is either the text of a named number or digits. Named numbers go before digits, so a
// text that looks like a number can still stand for another one.
Value xerCodec::decodeInteger(const model::IntegerType& t, const Converter* c) {
  const xerList ins = own();
  asText();
  // The common form: an element holding the decimal digits alone (no named
  // number can be written as text outside EXTENDED-XER).
  if (const xText* text = ins.empty() ? leafText() : nullptr) {
    std::int64_t n = 0;
    // A text refused here has not been taken: tookLeaf comes after the test, and the general way
    // below reads the same content again.
    if (strictShortInteger(trimJava(text->value), n)) {
      // Remembered before tookLeaf, so that a range failure can still be placed on this element.
      const xNode* holder = node;
      tookLeaf();
      // Errors are placed on the element for the native family alone; those of another converter
      // go out unchanged.
      if (c == nullptr || c->as<NativeIntegerConverter>() == nullptr) return fromInt64(c, n);
      try {
        return fromInt64(c, n);
      } catch (const Error& e) {
        failNode(*holder, e.text());
      }
    }
  }
  xerCursor k = content(t, ins);
  const xContent whole = *k;  // for the range of a failure, which is rare
  const xNode* holder = k->owner;
  BigInt v;
  bool found = false;
  if (const xElement* e = emptyElement(*k)) {
    // Kept in a variable of its own, since id may be a view into it.
    const std::string expanded = e->name.text();
    const std::string_view id = identifierOf<model::XerInstructionIdentifierNames>(ins, expanded);
    for (const auto& nn : model::items(t.NamedNumbers))
      if (nn != nullptr && nn->Name == id) {
        v = nn->Number;
        found = true;
        break;
      }
    if (!found) {
      std::string m("no named number ");
      m.append(e->raw);
      failNode(*e, std::move(m));
    }
  } else {
    std::string scratch;
    const std::string_view tok = token(*k, "an integer", scratch);
    for (const auto& nn : model::items(t.NamedNumbers)) {
      if (nn == nullptr) continue;
      const auto text = itemFor<model::XerInstructionText>(ins, nn->Name);
      // A named number with a text of its own matches by that text only; its plain name counts
      // just when it has none and the rules are extended.
      if ((text && *text == tok) || (!text && extended && nn->Name == tok)) {
        v = nn->Number;
        found = true;
        break;
      }
    }
    if (!found) {
      // With modified() "+7" and "007" are integers; without it both are refused.
      const bool ok = modified() ? lenientInteger(tok) : strictInteger(tok);
      if (!ok) {
        std::string m("expected an integer, not ");
        m.append(quotedToken(tok));
        const std::int64_t start = whole.start();
        // The end is kept at least one past the start, so the range is not empty even when the
        // content is.
        fail(start, std::max(start + 1, whole.end()), std::move(m));
      }
      // Neither shortInteger nor decimalInteger is written for a "+", so it goes here.
      const std::string_view digits = tok.starts_with("+") ? tok.substr(1) : tok;
      if (digits.size() <= 18) {
        // Fits 64 bits: no BigInt; a native record's range failure is placed on the element.
        const std::int64_t n = shortInteger(digits);
        if (holder == nullptr || c == nullptr || c->as<NativeIntegerConverter>() == nullptr) return fromInt64(c, n);
        try {
          return fromInt64(c, n);
        } catch (const Error& e) {
          failNode(*holder, e.text());
        }
      }
      // Reached with more than 18 characters. "-" and 18 digits also come here, and
      // decimalInteger, which counts without the sign, still keeps them in 64 bits.
      v = decimalInteger(digits);
    }
  }
  // Named numbers and long digits meet here. An empty answer means that the value fits; testing
  // before fromBig lets the failure be placed on the element when there is one.
  if (std::string fit = fitError(c, v); !fit.empty()) {
    if (holder == nullptr) raise(std::move(fit));
    failNode(*holder, std::move(fit));
  }
  return fromBig(c, std::move(v));
}

// Reads an element whose single text the caller already has. False is returned only before
// enteredLeaf, so the caller can still decode the element the general way.
bool xerCodec::integerLeaf(const xElement& e, const xText& text, std::int64_t steps, const Converter* c, Value& v) {
  std::int64_t n = 0;
  if (knownNative(c) == nullptr || !strictShortInteger(trimJava(text.value), n)) return false;
  enteredLeaf(e, steps);
  try {
    v = fromInt64(c, n);
  } catch (const Error& x) {
    failNode(e, x.text());
  }
  leftLeaf(steps);
  return true;
}

// Reads e whose content is the empty element id, as in a value of <true/>. The type must be
// BOOLEAN or ENUMERATED, since any other kind is cast to the latter, and the converter must not be
// null. Like integerLeaf it gives up only before enteredLeaf, leaving unknown names to the general
// way, which reports them.
bool xerCodec::namedLeaf(const xElement& e, const xElement& id, const model::Asn1Type& t, std::int64_t steps,
                         const Converter* c, Value& v) {
  // A name in a namespace or an element with content is no plain identifier, so it is left to the
  // full decoder.
  if (id.name.inNamespace || !id.children.empty()) return false;
  const std::string_view name = id.name.local;
  if (t.kind == model::NodeKind::BooleanType) {
    const BooleanConverter* b = knownFamily<BooleanConverter>(c);
    if (b == nullptr) b = c->as<BooleanConverter>();
    const bool yes = name == "true";
    if (b == nullptr || (!yes && name != "false")) return false;
    enteredLeaf(e, steps);
    v = b->FromBoolean(yes);
    leftLeaf(steps);
    return true;
  }
  const auto* en = c->as<EnumeratedConverter>();
  if (en == nullptr) return false;
  const auto& et = static_cast<const model::EnumeratedType&>(t);
  for (const auto* list : {&et.Root, &et.Additions})
    for (const auto& item : model::items(*list)) {
      if (item == nullptr || item->Name != name) continue;
      // A number outside the int range fails on the road below.
      if (!item->Number.fitsInt64() || item->Number.toInt64() < INT32_MIN || item->Number.toInt64() > INT32_MAX)
        return false;
      enteredLeaf(e, steps);
      v = en->FromNumber(item->Number.toInt64());
      leftLeaf(steps);
      return true;
    }
  return false;
}

// ---- Scalar members written whole

namespace {

// Gives the item itself, a reference into the model, and throws when no item has the number. Items
// whose numbers don't fit 64 bits are passed over, since they can't equal the one sought.
const model::NamedNumber& xerItem(const model::EnumeratedType& t, std::int64_t number) {
  for (const auto* list : {&t.Root, &t.Additions})
    for (const auto& item : model::items(*list))
      if (item != nullptr && item->Number.fitsInt64() && item->Number.toInt64() == number) return *item;
  raise("no enumeration item numbered " + std::to_string(number));
}

}  // namespace

[[gnu::always_inline]] inline void xerCodec::writeEmptyIn(std::string_view name, std::string_view id) {
  // The three extra characters are "<", "/" and ">": for "true" 7 are reserved, with the slash at
  // index 5 and the bracket at 6. The identifier is copied without escaping.
  char* at = plainAround(name, id.size() + 3);
  at[0] = '<';
  xerText::copy(at + 1, id.data(), id.size());
  at[id.size() + 1] = '/';
  at[id.size() + 2] = '>';
}

// False means that nothing was written and the value must go through the ordinary encoder.
bool xerCodec::writeLeaf(const Value& value, std::string_view name, const model::Asn1Type& t, const Converter* c,
                         std::int64_t steps) {
  return plainElement(name, {}) && writePlainLeaf(value, name, t, c, steps);
}

bool xerCodec::writeIntegerLeaf(const Value& value, std::string_view name, const Converter* c, std::int64_t steps) {
  // The native family of the INTEGERs' converter, asked again only of
  // another one (none is remembered for none).
  if (c != integerConverter) [[unlikely]] {
    if (c == nullptr) return false;
    integerConverter = c;
    // A null answer is remembered too, so a converter outside the native family is not asked again
    // for each value.
    integerFamily = c->as<NativeIntegerConverter>();
  }
  std::int64_t small = 0;
  if (integerFamily == nullptr) return false;
  // The steps of the walk to the value, its own included.
  enterSteps(steps);
  const bool written = toInt64(*integerFamily, value, small);
  if (written) writeInteger(name, small);
  // Taken back on a refusal as well, so the ordinary encoder starts again from the depth it had
  // before.
  depth -= steps + 1;
  return written;
}

// Expects the name to have been found plain already, as writeLeaf does. Each kind needs a
// converter of its family; without one, written stays false and the output is untouched.
bool xerCodec::writePlainLeaf(const Value& value, std::string_view name, const model::Asn1Type& t, const Converter* c,
                              std::int64_t steps) {
  const model::NodeKind k = t.kind;
  if (k == model::NodeKind::IntegerType) return writeIntegerLeaf(value, name, c, steps);
  if (c == nullptr) return false;
  // The steps of the walk to the value, its own included.
  enterSteps(steps);
  bool written = false;
  if (k == model::NodeKind::BooleanType) {
    const BooleanConverter* b = knownFamily<BooleanConverter>(c);
    if (b == nullptr) b = c->as<BooleanConverter>();
    if (b != nullptr) {
      writeEmptyIn(name, b->ToBoolean(value) ? std::string_view("true") : std::string_view("false"));
      written = true;
    }
  } else if (k == model::NodeKind::EnumeratedType) {
    // The family asked again only of another converter.
    if (c != enumeratedConverter) [[unlikely]] {
      enumeratedConverter = c;
      enumeratedFamily = c->as<EnumeratedConverter>();
    }
    if (enumeratedFamily != nullptr) {
      const auto& et = static_cast<const model::EnumeratedType&>(t);
      writeEmptyIn(name, enumeratedName(et, enumeratedFamily->ToNumber(value)));
      written = true;
    }
  } else if (k == model::NodeKind::BitStringType) {
    const auto& bt = static_cast<const model::BitStringType&>(t);
    // Whether a converter is a containing one, asked again only of another one.
    if (c != bitsConverter) [[unlikely]] {
      bitsConverter = c;
      // The value behind a containing converter is of the contained type and not bits, so it
      // counts as having no family and is left to encodeBitString.
      bitsFamily = typeid(*c) != typeid(BitStringContainingConverter) ? c->as<BitStringConverter>() : nullptr;
    }
    if (bitsFamily != nullptr && bt.Contents == nullptr) {
      // With named bits the value goes through writeBitsElement, which trims trailing zero bits;
      // without them each bit matters and is written.
      if (model::items(bt.NamedBits).empty()) writeBitsIn(name, bitsFamily->ToBits(value));
      else writeBitsElement(name, bt, bitsFamily->ToBits(value));
      written = true;
    }
  } else if (k == model::NodeKind::OctetStringType) {
    if (c != octetsConverter) [[unlikely]] {
      octetsConverter = c;
      // Excluded for the same reason as with bit strings: encodeOctetString has to encode the
      // contained value first.
      octetsFamily = typeid(*c) != typeid(OctetStringContainingConverter) ? c->as<OctetStringConverter>() : nullptr;
    }
    if (octetsFamily != nullptr && static_cast<const model::OctetStringType&>(t).Contents == nullptr) {
      zarvo::Bytes scratch;
      writeOctetsElement(name, octetsFamily->ToOctets(value, scratch));
      written = true;
    }
  } else {
    // All remaining kinds end up here, and the converter decides: one that is not for character
    // strings, such as a time's, gives false.
    const CharacterStringConverter* cs = knownFamily<CharacterStringConverter>(c);
    if (cs == nullptr) cs = c->as<CharacterStringConverter>();
    if (cs != nullptr) {
      // Declared beside the text because the text may be a view into it.
      std::string scratch;
      const std::string_view text = cs->ToText(value, scratch);
      if (text.empty()) {
        out.wrapped("<", name, "/>");
      } else if (plainCharacters(text)) {
        // Nothing to escape: the element in one append.
        xerText::copy(plainAround(name, text.size()), text.data(), text.size());
      } else {
        // The length after escaping is not known beforehand, so the element is written in three
        // parts.
        out.wrapped("<", name, ">");
        characters(text);
        out.wrapped("</", name, ">");
      }
      written = true;
    }
  }
  depth -= steps + 1;
  return written;
}

std::string_view xerCodec::enumeratedName(const model::EnumeratedType& t, std::int64_t number) {
  // The plan's numbers stand for the items in the model's order when it is plain.
  const enumeratedPlan& p = plannedFor(t, enumeratedPlanOf);
  if (p.plain) {
    // A negative position means that the plan doesn't hold the number; xerItem then searches the
    // model and throws if it isn't there either.
    const std::int64_t at = p.positionOf(number);
    if (at >= 0) {
      const auto i = static_cast<std::size_t>(at);
      // Positions run through the root and on into the additions: with 3 root items, position 4 is
      // the second addition.
      return i < p.rootCount ? model::items(t.Root)[i]->Name : model::items(t.Additions)[i - p.rootCount]->Name;
    }
  }
  return xerItem(t, number).Name;
}

// ---- NULL

void xerCodec::encodeNull(const Value&, const model::NullType& t, Conv<NullConverter>) {
  const xerList ins = own();
  asText();
  // Opened and closed with nothing between, since the element's presence is the whole value.
  close(open(takeName(t, ins), ins));
}

Value xerCodec::decodeNull(const model::NullType& t, Conv<NullConverter> c) {
  const xerList ins = own();
  asText();
  xerCursor k = content(t, ins);
  // NULL has no content to read, so the cursor goes to done untouched.
  done(*k);
  return c->CreateNull();
}

// ---- BOOLEAN

void xerCodec::encodeBoolean(const Value& value, const model::BooleanType& t, Conv<BooleanConverter> c) {
  const xerList ins = own();
  // asText() stands first so that the || can't skip it; other methods here call it for its effect
  // alone.
  const bool text = asText() || modified() || firstOf<model::XerInstructionText>(ins) != nullptr;
  // Converted before the tag is opened, so a value that the converter refuses leaves no
  // half-written element.
  const bool v = c->ToBoolean(value);
  const std::string_view id = v ? "true" : "false";
  const xerTag tag = open(takeName(t, ins), ins);
  if (text)
    characters(itemFor<model::XerInstructionText>(ins, id).value_or(id));
  else
    empty(itemFor<model::XerInstructionIdentifierNames>(ins, id).value_or(id));
  close(tag);
}

Value xerCodec::decodeBoolean(const model::BooleanType& t, Conv<BooleanConverter> c) {
  const xerList ins = own();
  asText();
  xerCursor k = content(t, ins);
  const xNode* holder = k->owner;
  if (const xElement* e = emptyElement(*k)) {
    // Without identifier names the element's name is compared as it stands, which saves building
    // the expanded string.
    if (firstOf<model::XerInstructionIdentifierNames>(ins) == nullptr) {
      if (e->name.is("true")) return c->FromBoolean(true);
      if (e->name.is("false")) return c->FromBoolean(false);
    } else {
      const std::string expanded = e->name.text();
      const std::string_view id = identifierOf<model::XerInstructionIdentifierNames>(ins, expanded);
      if (id == "true") return c->FromBoolean(true);
      if (id == "false") return c->FromBoolean(false);
    }
    std::string m("expected <true/> or <false/>, not ");
    m.append(e->raw);
    failNode(*e, std::move(m));
  }
  std::string scratch;
  const std::string_view tok = token(*k, "true or false", scratch);
  const std::string_view id = identifierOf<model::XerInstructionText>(ins, tok);
  // The digits "1" and "0" are taken beside the words, also when instructions give the words other
  // texts.
  if (id == "true" || tok == "1") return c->FromBoolean(true);
  if (id == "false" || tok == "0") return c->FromBoolean(false);
  std::string m("expected <true/> or <false/>, not ");
  m.append(tok);
  if (holder == nullptr) raise(std::move(m));
  failNode(*holder, std::move(m));
}

// ---- ENUMERATED

void xerCodec::encodeEnumerated(const Value& value, const model::EnumeratedType& t, Conv<EnumeratedConverter> c) {
  const xerList ins = own();
  const bool text = asText() || modified() || firstOf<model::XerInstructionText>(ins) != nullptr;
  // Looked up before the tag is opened, so an unknown number throws with nothing written for it.
  const model::NamedNumber& item = xerItem(t, c->ToNumber(value));
  const xerTag tag = open(takeName(t, ins), ins);
  // The number goes before the text: with both instructions present, the digits are written.
  if (firstOf<model::XerInstructionUseNumber>(ins) != nullptr)
    out += item.Number.toString();
  else if (text)
    characters(itemFor<model::XerInstructionText>(ins, item.Name).value_or(item.Name));
  else
    empty(itemFor<model::XerInstructionIdentifierNames>(ins, item.Name).value_or(item.Name));
  close(tag);
}

Value xerCodec::decodeEnumerated(const model::EnumeratedType& t, Conv<EnumeratedConverter> c) {
  const xerList ins = own();
  asText();
  xerCursor k = content(t, ins);
  const xNode* holder = k->owner;
  const xElement* e = emptyElement(*k);
  std::string scratch;
  std::string_view tok;
  // An element's name is compared as it stands unless identifier names map it back.
  const bool renamed = e != nullptr && firstOf<model::XerInstructionIdentifierNames>(ins) != nullptr;
  std::string expanded;
  if (renamed) expanded = e->name.text();
  // A token is read only when the content is not an empty element; from here on exactly one of e
  // and tok describes it.
  if (e == nullptr) tok = token(*k, "an enumeration item", scratch);
  // This affects text alone; an empty element is still matched by name. The digits are compared as
  // text, so "01" does not match an item numbered 1.
  const bool useNumber = firstOf<model::XerInstructionUseNumber>(ins) != nullptr;
  const std::string_view id = renamed ? identifierOf<model::XerInstructionIdentifierNames>(ins, expanded)
                                      : std::string_view();
  // Root items come before additions, and the first match decides.
  for (const auto* list : {&t.Root, &t.Additions})
    for (const auto& item : model::items(*list)) {
      if (item == nullptr) continue;
      bool match;
      if (e != nullptr)
        match = renamed ? item->Name == id : e->name.is(item->Name);
      else if (useNumber)
        match = item->Number.toString() == tok;
      else
        match = itemFor<model::XerInstructionText>(ins, item->Name).value_or(item->Name) == tok;
      if (match) return c->FromNumber(intValue(item->Number, "enumeration item"));
    }
  std::string m("expected one of ");
  m.append(partNames(t)).append(", not ").append(e != nullptr ? std::string_view(e->raw) : std::string_view(tok));
  if (e != nullptr) failNode(*e, std::move(m));
  if (holder == nullptr) raise(std::move(m));
  failNode(*holder, std::move(m));
}

// ---- REAL

namespace {

// The shortest decimal digits of |x| (no leading or trailing zeros) and the
// decimal exponent of the first digit.
std::pair<std::string, std::int64_t> decimalOf(double x) {
  // Zero, infinities and NaN must be sorted out by the caller, as encodeReal does. The sign is
  // dropped here, and realNumber and plainDecimal put it back.
  const std::string j = javaDouble(std::fabs(x));
  const std::size_t e = j.find('E');
  const std::string mantissa = j.substr(0, e);
  std::int64_t exponent = e == std::string::npos ? 0 : std::stoll(j.substr(e + 1));
  const std::size_t point = mantissa.find('.');
  const std::size_t whole = point == std::string::npos ? mantissa.size() : point;
  std::string digits = mantissa;
  if (point != std::string::npos) digits.erase(point, 1);
  std::size_t lead = 0;
  while (lead + 1 < digits.size() && digits[lead] == '0') ++lead;
  // "1234.5" has 4 digits before the point and no leading zero, giving exponent 3. "0.00123" has 1
  // and three leading zeros, giving -3. An exponent already in the text is added to that.
  exponent += static_cast<std::int64_t>(whole) - 1 - static_cast<std::int64_t>(lead);
  digits.erase(0, lead);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return {digits, exponent};
}

std::string realNumber(double x) {
  auto [digits, exponent] = decimalOf(x);
  std::string s = x < 0 ? "-" : "";
  s += digits[0];
  s += '.';
  // A digit always follows the point: 1000 becomes "1.0E3" and 1234.5 becomes "1.2345E3".
  s += digits.size() > 1 ? digits.substr(1) : std::string("0");
  s += 'E';
  s += std::to_string(exponent);
  return s;
}

std::string plainDecimal(double x) {
  auto [digits, exponent] = decimalOf(x);
  std::string s = x < 0 ? "-" : "";
  // For 0.00123 the exponent is -3, so two zeros go between the point and "123".
  if (exponent < 0) {
    s += "0.";
    s.append(static_cast<std::size_t>(-exponent - 1), '0');
    s += digits;
  } else if (static_cast<std::int64_t>(digits.size()) > exponent + 1) {
    // The point falls inside the digits: 1234.5 has five of them and exponent 3, so four go before
    // it.
    s += digits.substr(0, static_cast<std::size_t>(exponent + 1));
    s += '.';
    s += digits.substr(static_cast<std::size_t>(exponent + 1));
  } else {
    // A whole number, filled up with zeros that decimalOf took off: 1000 is "1" and three zeros.
    // Without an exponent the text grows with the value, so 1E300 takes 301 characters.
    s += digits;
    s.append(static_cast<std::size_t>(exponent + 1) - digits.size(), '0');
  }
  return s;
}

}  // namespace

void xerCodec::encodeReal(const Value& value, const model::RealType& t, Conv<RealConverter> c) {
  const xerList ins = own();
  const bool text = asText() || modified();
  const bool decimal = firstOf<model::XerInstructionDecimal>(ins) != nullptr;
  const double d = c->ToDouble(value);
  const xerTag tag = open(takeName(t, ins), ins);
  if (std::isnan(d)) {
    text ? void(out += "NaN") : empty("NOT-A-NUMBER");
  } else if (std::isinf(d)) {
    if (d > 0)
      text ? void(out += "INF") : empty("PLUS-INFINITY");
    else
      text ? void(out += "-INF") : empty("MINUS-INFINITY");
  } else if (d == 0) {
    // The sign of a negative zero is kept unless the decimal instruction is present.
    out += decimal || !std::signbit(d) ? "0" : "-0";
  } else {
    out += decimal ? plainDecimal(d) : realNumber(d);
  }
  close(tag);
}

Value xerCodec::decodeReal(const model::RealType& t, Conv<RealConverter> c) {
  const xerList ins = own();
  asText();
  xerCursor k = content(t, ins);
  const xNode* holder = k->owner;
  const xElement* e = emptyElement(*k);
  // Element names and text go through the same comparisons, so either spelling of a special value
  // is accepted in either form.
  const std::string s = e != nullptr ? e->name.text() : token(*k, "a real number");
  if (s == "INF" || s == "PLUS-INFINITY") return c->FromDouble(std::numeric_limits<double>::infinity());
  if (s == "-INF" || s == "MINUS-INFINITY") return c->FromDouble(-std::numeric_limits<double>::infinity());
  if (s == "NaN" || s == "NOT-A-NUMBER") return c->FromDouble(std::numeric_limits<double>::quiet_NaN());
  // An element that names no special value fails here, even if its name could be read as something
  // else.
  if (e != nullptr || !realSyntax(s)) {
    std::string m("expected a real number, not ");
    m.append(s);
    if (e != nullptr) failNode(*e, std::move(m));
    if (holder == nullptr) raise(std::move(m));
    failNode(*holder, std::move(m));
  }
  // A point with no digits after it is the same number without the point.
  std::string number = s;
  // "5." becomes "5" and "5.E3" becomes "5E3", while "5.2" keeps its point.
  if (const std::size_t p = number.find('.');
      p != std::string::npos && (p + 1 == number.size() || !isDigit(number[p + 1])))
    number.erase(p, 1);
  double v = parseDecimal(number).value;
  const bool decimal = firstOf<model::XerInstructionDecimal>(ins) != nullptr;
  // A zero takes its sign from the text, so "-0" gives negative zero; under the decimal
  // instruction it is plain zero, matching what encodeReal writes.
  if (v == 0) v = s.starts_with("-") && !decimal ? -0.0 : 0.0;
  return c->FromDouble(v);
}

}  // namespace zarvo::rt
