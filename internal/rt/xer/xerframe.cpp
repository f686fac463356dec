// The XER codec's frame: set-up, element names and prefixes, tags, escaping,
// values written as text, the end of encoding; the parse of the input, the
// failures and the content layer of decoding; type references, instructed
// types and assignments.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include <utf8proc.h>

#include "internal/rt/errors.h"
#include "internal/rt/integers.h"
#include "internal/rt/plans.h"
#include "internal/rt/relations.h"
#include "internal/rt/text.h"
#include "internal/rt/valueconverters.h"
#include "internal/rt/xer/xercodec.h"

namespace zarvo::rt {

std::unique_ptr<codec> newXerCodec(Buffer& buffer) { return std::make_unique<xerCodec>(buffer, buffer.Rules); }

namespace {

[[noreturn, gnu::cold]] void raise(std::string text) { throw Error(std::move(text)); }

const model::XmlNamespace& asn1Namespace() {
  static const model::XmlNamespace ns = [] {
    model::XmlNamespace n;
    n.Uri = "urn:oid:2.1.5.2.0.1";
    n.Prefix = "asn1";
    return n;
  }();
  return ns;
}

// The names of the control characters 0 to 31 as empty elements; none for
// TAB, LF and CR.
constexpr std::string_view kControls[32] = {
    "nul", "soh", "stx", "etx", "eot", "enq", "ack", "bel", "bs",  "",    "",    "vt",  "ff",  "",    "so",  "si",
    "dle", "dc1", "dc2", "dc3", "dc4", "nak", "syn", "etb", "can", "em",  "sub", "esc", "is4", "is3", "is2", "is1",
};

std::string hex4(std::int32_t cp) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (int shift = cp > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) s.push_back(kHex[(cp >> shift) & 0xF]);
  return s;
}

bool startsWithXml(std::string_view p) noexcept {
  return p.size() >= 3 && (p[0] | 0x20) == 'x' && (p[1] | 0x20) == 'm' && (p[2] | 0x20) == 'l';
}

}  // namespace

// The code of a control character element's name, or -1.
int xmlControlCode(std::string_view name) noexcept {
  for (int i = 0; i < 32; ++i)
    if (!kControls[i].empty() && kControls[i] == name) return i;
  return -1;
}

std::string_view trimJavaFully(std::string_view s) noexcept {
  // The character at i and its width; an octet of no valid UTF-8 is no white space.
  auto at = [&](std::size_t i, std::int32_t& cp) {
    const int w = decodeUtf8(reinterpret_cast<const std::uint8_t*>(s.data()) + i, s.size() - i, cp);
    if (w == 0) cp = 0xFFFD;
    return w == 0 ? 1 : w;
  };
  std::size_t b = 0;
  while (b < s.size()) {
    std::int32_t cp = 0;
    const int w = at(b, cp);
    if (!javaWhitespace(cp)) break;
    b += static_cast<std::size_t>(w);
  }
  std::size_t e = s.size();
  while (e > b) {
    // Step back to the first octet of the last character.
    std::size_t k = e - 1;
    while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && e - k < 4) --k;
    std::int32_t cp = 0;
    if (at(k, cp) != static_cast<int>(e - k) || !javaWhitespace(cp)) break;
    e = k;
  }
  return s.substr(b, e - b);
}

// ---- Built-in names

std::string_view builtinName(const model::Asn1Type& t) {
  // By the kind's slot; empty for the kinds with no name of their own, and
  // for the string and time kinds, which their Kind names.
  static constexpr std::string_view kNames[] = {
      "BIT_STRING", "BOOLEAN", "CHOICE", "OPEN_TYPE", "EMBEDDED_PDV", "ENUMERATED", "", "EXTERNAL",
      "GeneralizedTime", "", "", "INTEGER", "OID_IRI", "", "NULL",
      "OBJECT_IDENTIFIER", "OCTET_STRING", "REAL", "", "RELATIVE_OID_IRI", "RELATIVE_OID", "SEQUENCE",
      "SEQUENCE_OF", "SET", "SET_OF", "", "CHARACTER_STRING", "UTCTime", "",
  };
  static_assert(std::size(kNames) == model::kTypeKindCount);
  if (const auto* time = model::dyn_cast<model::TimeType>(&t)) {
    static constexpr std::string_view kTimes[] = {"DATE", "TIME_OF_DAY", "DATE_TIME", "DURATION", "TIME"};
    const auto k = static_cast<std::size_t>(time->Kind);
    if (k < std::size(kTimes)) return kTimes[k];
  } else if (const auto* known = model::dyn_cast<model::KnownMultiplierStringType>(&t)) {
    static constexpr std::string_view kKnown[] = {"NumericString", "PrintableString", "VisibleString",
                                                  "IA5String",     "BMPString",       "UniversalString"};
    const auto k = static_cast<std::size_t>(known->Kind);
    if (k < std::size(kKnown)) return kKnown[k];
  } else if (const auto* variable = model::dyn_cast<model::VariableWidthStringType>(&t)) {
    static constexpr std::string_view kVariable[] = {"ObjectDescriptor", "UTF8String",    "TeletexString",
                                                     "VideotexString",   "GraphicString", "GeneralString"};
    const auto k = static_cast<std::size_t>(variable->Kind);
    if (k < std::size(kVariable)) return kVariable[k];
  } else if (const std::size_t slot = model::typeSlot(t.kind); slot < std::size(kNames) && !kNames[slot].empty()) {
    return kNames[slot];
  }
  raise("no XML name for " + std::string(model::kindName(t.kind)));
}

std::string xerTypeName(const model::Asn1Type& t) {
  const model::Asn1Type* at = &t;
  for (std::int64_t guard = 0; guard < kMaxNesting; ++guard) {
    if (const auto* e = model::dyn_cast<model::ExplicitType>(at)) {
      at = &model::need(e->Type, *e, "type");
    } else if (const auto* i = model::dyn_cast<model::ImplicitType>(at)) {
      at = &model::need(i->Type, *i, "type");
    } else if (const auto* n = model::dyn_cast<model::InstructedType>(at)) {
      at = &model::need(n->Type, *n, "type");
    } else if (const auto* r = model::dyn_cast<model::ReferencedType>(at)) {
      if (r->Name) return *r->Name;
      at = &resolved(*r);
    } else if (const auto* f = model::dyn_cast<model::ClassFieldType>(at)) {
      if (f->FixedType == nullptr) return "OPEN_TYPE";
      at = f->FixedType.get();
    } else {
      return std::string(builtinName(*at));
    }
  }
  raise("type " + std::string(model::kindName(t.kind)) + " contains itself through tags, references or encoding instructions");
}

// ---- Names and instructions

bool xerCodec::modified() const noexcept { return extended && module != nullptr && module->ModifiedEncodings; }

const model::XmlNamespace& xerCodec::control() const noexcept {
  if (rootModule != nullptr && rootModule->ControlNamespace != nullptr) return *rootModule->ControlNamespace;
  return asn1Namespace();
}

namespace {

// The list without the naming instructions, which a crossed reference drops.
xerList filtered(const model::InstructedType& t, bool crossed) {
  xerList list;
  for (const auto& i : model::items(t.Xer)) {
    if (i == nullptr) continue;
    if (crossed && (model::isa<model::XerInstructionName>(i.get()) || model::isa<model::XerInstructionNamespace>(i.get()) ||
                    model::isa<model::XerInstructionIdentifierNames>(i.get())))
      continue;
    list.push_back(i.get());
  }
  return list;
}

}  // namespace

xerList xerCodec::instructions(const model::Asn1Type& t) const {
  if (!extended) return {};
  const model::Asn1Type* at = &t;
  bool crossedHere = false;
  for (std::int64_t guard = 0; guard < kMaxNesting; ++guard) {
    if (const auto* e = model::dyn_cast<model::ExplicitType>(at)) {
      at = &model::need(e->Type, *e, "type");
    } else if (const auto* i = model::dyn_cast<model::ImplicitType>(at)) {
      at = &model::need(i->Type, *i, "type");
    } else if (const auto* r = model::dyn_cast<model::ReferencedType>(at)) {
      at = &resolved(*r);
      crossedHere = true;
    } else if (const auto* n = model::dyn_cast<model::InstructedType>(at)) {
      if (!model::items(n->Xer).empty()) return filtered(*n, crossedHere);
      at = &model::need(n->Type, *n, "type");
    } else {
      return {};
    }
  }
  return {};
}

std::string xerCodec::take(const model::Asn1Type& t, const xerList& ins) { return std::string(takeName(t, ins)); }

std::string_view xerCodec::takeNameFully(const model::Asn1Type& t, const xerList& ins) {
  std::string_view name = element;  // a name of element's own stays there until it is given another
  element = kXerTypeName;
  const bool outermost = std::exchange(root, false);
  if (name == kXerAnyElement) {
    if (!model::isa<model::KnownMultiplierStringType>(&t) && !model::isa<model::VariableWidthStringType>(&t))
      throw Unsupported("ANY-ELEMENT is supported on a character string only");
    return name;
  }
  const bool fromType = name == kXerTypeName;
  const std::string_view associated = std::exchange(associatedName, {});
  if (fromType) name = associated.empty() ? builtinName(t) : associated;
  bool renamed = false;
  if (!name.empty() && (outermost || fromType) && !ins.empty()) {
    if (const auto* n = firstOf<model::XerInstructionName>(ins)) {
      name = n->Value;
      renamed = true;
    }
    if (const auto* ns = firstOf<model::XerInstructionNamespace>(ins)) {
      const std::string_view local = localOf(name);
      if (ns->XmlNamespace != nullptr) {
        prefix(*ns->XmlNamespace);
        std::string e("{");
        e.append(ns->XmlNamespace->Uri).append("}").append(local);
        taken = std::move(e);
        name = taken;
      } else {
        name = local;
      }
    }
  }
  // A document needs a root element to carry its namespace declarations.
  if (outermost && renamed && (name.empty() || name.ends_with("}"))) raise("the outermost value needs an element name, and NAME AS gives it none");
  return name;
}

std::pair<std::string_view, bool> uriOf(std::string_view name) noexcept {
  if (!name.starts_with('{')) return {{}, false};
  const std::size_t close = name.find('}');
  if (close == std::string_view::npos) return {{}, false};
  return {name.substr(1, close - 1), true};
}

std::string_view localOf(std::string_view name) noexcept {
  if (!name.starts_with('{')) return name;
  const std::size_t close = name.find('}');
  if (close == std::string_view::npos) return name;
  return name.substr(close + 1);
}

std::string xerCodec::memberName(const model::Asn1Type& t, std::string_view identifier) {
  std::string scratch;
  return std::string(memberName(t, identifier, scratch));
}

std::string_view xerCodec::instructedMemberName(const model::Asn1Type& t, std::string_view identifier,
                                                std::string& scratch) {
  if (identifier.starts_with('&')) identifier.remove_prefix(1);
  const auto* it = extended ? model::dyn_cast<model::InstructedType>(&t) : nullptr;
  if (it == nullptr) return identifier;
  const model::XerInstructionName* n = nullptr;
  const model::XerInstructionNamespace* ns = nullptr;
  for (const auto& i : model::items(it->Xer)) {
    if (n == nullptr) n = model::dyn_cast<model::XerInstructionName>(i.get());
    if (ns == nullptr) ns = model::dyn_cast<model::XerInstructionNamespace>(i.get());
  }
  const std::string_view name = n != nullptr ? std::string_view(n->Value) : identifier;
  if (ns == nullptr || ns->XmlNamespace == nullptr) return name;
  prefix(*ns->XmlNamespace);
  // Appended piece by piece: GCC's -O3 falsely warns (restrict) on assign of a literal here.
  scratch.clear();
  scratch += '{';
  scratch += ns->XmlNamespace->Uri;
  scratch += '}';
  scratch += name;
  return scratch;
}

bool xerCodec::prefixTaken(std::string_view p) const {
  for (const auto& [uri, q] : prefixOf)
    if (q == p) return true;
  return false;
}

std::string xerCodec::prefix(const model::XmlNamespace& ns) {
  if (auto it = prefixOf.find(ns.Uri); it != prefixOf.end()) return it->second;
  std::string base = ns.Prefix && !ns.Prefix->empty() ? *ns.Prefix : std::string("ns");
  // Every numbered candidate would keep a reserved beginning: number from "ns".
  if (startsWithXml(base)) base = "ns";
  std::string candidate = base;
  for (std::int64_t k = 2; prefixTaken(candidate); ++k) candidate = base + std::to_string(k);
  prefixOf.emplace(ns.Uri, candidate);
  prefixURIs.push_back(ns.Uri);
  return candidate;
}

void xerCodec::appendWritten(xerText& to, std::string_view name) {
  if (!name.starts_with('{')) {
    to += name;
    return;
  }
  to += written(name);
}

std::string xerCodec::written(std::string_view name) {
  const auto [uri, expanded] = uriOf(name);
  if (!expanded) return std::string(name);
  model::XmlNamespace ns;
  ns.Uri = std::string(uri);
  std::string p = prefix(ns);
  p.append(":").append(localOf(name));
  return p;
}

void xerCodec::instruct(const model::InstructedType& t) {
  if (!extended || instructed || model::items(t.Xer).empty()) return;
  xer = filtered(t, crossed);
  instructed = true;
}

void xerCodec::enterReference(const model::ReferencedType& t) {
  if (element == kXerTypeName && t.Name) element = std::string_view(*t.Name);
  if (root && !rootModuleKnown) {
    rootModule = t.ReferenceLinks.XerDefaults;
    rootModuleKnown = true;
  }
  if (!root) crossed = true;
}

namespace {

bool isXmlTypeName(std::string_view name) {
  // ASCII letters, digits and "-" without a look at the character tables.
  std::size_t i = 0;
  while (i < name.size()) {
    const auto u = static_cast<unsigned char>(name[i]);
    if (u >= 0x80) break;
    if (!((u | 0x20) >= 'a' && (u | 0x20) <= 'z') && !(u >= '0' && u <= '9') && u != '-') return false;
    ++i;
  }
  while (i < name.size()) {
    std::int32_t cp;
    const int w = decodeUtf8(reinterpret_cast<const std::uint8_t*>(name.data()) + i, name.size() - i, cp);
    if (w == 0) return false;
    i += static_cast<std::size_t>(w);
    if (cp == '-') continue;
    const utf8proc_category_t k = utf8proc_category(cp);
    const bool ok = k == UTF8PROC_CATEGORY_LU || k == UTF8PROC_CATEGORY_LL || k == UTF8PROC_CATEGORY_LT ||
                    k == UTF8PROC_CATEGORY_LM || k == UTF8PROC_CATEGORY_LO || k == UTF8PROC_CATEGORY_ND;
    if (!ok) return false;
  }
  return true;
}

// Restores the module's XER defaults when a reference has been walked.
struct moduleScope {
  const model::XerDefaults*& slot;
  const model::XerDefaults* saved;
  moduleScope(const model::XerDefaults*& s, const model::XerDefaults* now) : slot(s), saved(s) { slot = now; }
  ~moduleScope() { slot = saved; }
  moduleScope(const moduleScope&) = delete;
  moduleScope& operator=(const moduleScope&) = delete;
};

}  // namespace

void xerCodec::enterAssignment(const model::Asn1Type& t) {
  const model::TypeAssignment* a = t.Links().Assignment;
  if (a == nullptr) return;
  if (element == kXerTypeName && isXmlTypeName(a->Name)) element = std::string_view(a->Name);
  if (root && !rootModuleKnown && t.Links().Project != nullptr) {
    if (const model::Asn1Module* m = a->EntryLinks.Module; m != nullptr && m->Xer != nullptr) {
      rootModule = m->Xer.get();
      module = m->Xer.get();
    }
    rootModuleKnown = true;
  }
}

void xerCodec::encodeReferenced(const Value& value, const model::ReferencedType& t, const Converter* c) {
  enterReference(t);
  moduleScope scope(module, t.ReferenceLinks.XerDefaults);
  encode(value, &resolved(t), c);
}

Value xerCodec::decodeReferenced(const model::ReferencedType& t, const Converter* c) {
  enterReference(t);
  moduleScope scope(module, t.ReferenceLinks.XerDefaults);
  return decode(&resolved(t), c);
}

void xerCodec::encodeInstructed(const Value& value, const model::InstructedType& t, const Converter* c) {
  instruct(t);
  encode(value, &model::need(t.Type, t, "type"), c);
}

Value xerCodec::decodeInstructed(const model::InstructedType& t, const Converter* c) {
  instruct(t);
  return decode(&model::need(t.Type, t, "type"), c);
}

// ---- Tags and text

namespace {

// Why a PI-OR-COMMENT text is not one or more XML comments and processing
// instructions (with white space between), or none.
std::optional<std::string> piOrCommentError(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  bool any = false;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && space(text[i])) ++i;
    if (i == text.size()) break;
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--")) {
      const std::size_t e = rest.find("-->", 4);
      if (e == std::string_view::npos) return "a comment with no end -->";
      const std::string_view body = rest.substr(4, e - 4);
      if (body.find("--") != std::string_view::npos) return "a comment holds --";
      if (body.ends_with('-')) return "a comment ends in -";
      i += e + 3;
    } else if (rest.starts_with("<?")) {
      const std::size_t e = rest.find("?>", 2);
      if (e == std::string_view::npos) return "a processing instruction with no end ?>";
      std::size_t t = 2;
      while (t < e && !space(rest[t])) ++t;
      const std::string_view target = rest.substr(2, t - 2);
      if (target.empty()) return "a processing instruction with no target";
      if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
        return "an XML declaration is no processing instruction";
      i += e + 2;
    } else {
      return "text that is neither a comment nor a processing instruction";
    }
    any = true;
  }
  if (!any) return "no comment or processing instruction";
  return std::nullopt;
}

// Refuses a PI-OR-COMMENT text that would make the document malformed.
void checkPiOrComment(std::string_view text) {
  std::optional<std::string> e = piOrCommentError(text);
  if (!e) e = verbatimError(text);
  if (e) {
    std::string m("PI-OR-COMMENT: the text cannot be written: ");
    m.append(*e).append(": ").append(quotedText(text));
    raise(std::move(m));
  }
}

}  // namespace

void xerCodec::pis(const xerList& list, model::PiOrCommentPosition at) {
  for (const model::XerInstruction* i : list)
    if (const auto* p = model::dyn_cast<model::PiOrComment>(i); p != nullptr && p->Position == at) out += p->Text;
}

namespace {

// Whether the list holds a PI-OR-COMMENT; each one's text is checked.
bool checkedPis(const xerList& ins) {
  bool any = false;
  for (const model::XerInstruction* i : ins)
    if (const auto* p = model::dyn_cast<model::PiOrComment>(i)) {
      checkPiOrComment(p->Text);
      any = true;
    }
  return any;
}

}  // namespace

xerTag xerCodec::openFully(std::string_view name, const xerList& ins,
                           const std::vector<std::pair<std::string, std::string>>* attributes) {
  xerTag tag;
  if (!ins.empty() && checkedPis(ins)) [[unlikely]] {
    tag.pis = &ins;
    pis(ins, model::PiOrCommentPosition::beforeTag);
  }
  if (const std::size_t n = name.size(); n != 0) {
    if (name[0] != '{' && declarations >= 0 && attributes == nullptr) {
      out.wrapped("<", name, ">");
    } else {
      out += '<';
      appendWritten(out, name);
      if (declarations < 0) declarations = static_cast<std::int64_t>(out.size());
      if (attributes != nullptr)
        for (const auto& [an, v] : *attributes) {
          out += ' ';
          appendWritten(out, an);
          out += "=\"";
          appendXmlAttributeValue(out, v);
          out += '"';
        }
      out += '>';
    }
  }
  tag.nameSize = name.size();
  // A name of element's own or one that takeName made is replaced by the
  // next such name, perhaps before this tag closes.
  if (element.holds(name) || inTaken(name)) {
    tag.nameAt = tagNames.size();
    tagNames += name;
  } else {
    // Never null, which would mark a name kept in tagNames: an empty view
    // (a value written without an element of its own) may have no data.
    tag.stable = name.empty() ? "" : name.data();
  }
  tag.mark = static_cast<std::int64_t>(out.size());
  if (tag.pis != nullptr) [[unlikely]] {
    const std::size_t before = out.size();
    pis(ins, model::PiOrCommentPosition::beforeValue);
    if (out.size() != before) tag.mark = -1;
  }
  return tag;
}

void xerCodec::closeFully(const xerTag& tag) {
  if (tag.pis != nullptr) [[unlikely]]
    pis(*tag.pis, model::PiOrCommentPosition::afterValue);
  if (const std::size_t n = tag.nameSize; n != 0) {
    if (static_cast<std::int64_t>(out.size()) == tag.mark) {
      out.back() = '/';
      out += '>';
    } else {
      const std::string_view name =
          tag.stable != nullptr ? std::string_view(tag.stable, n) : std::string_view(tagNames).substr(tag.nameAt, n);
      if (name[0] != '{') {
        out.wrapped("</", name, ">");
      } else {
        out += "</";
        appendWritten(out, name);
        out += '>';
      }
    }
  }
  // The names kept for the elements opened inside this one are gone
  // already, but for those that a failure left behind.
  if (tag.stable == nullptr) tagNames.resize(tag.nameAt);
  if (tag.pis != nullptr) [[unlikely]]
    pis(*tag.pis, model::PiOrCommentPosition::afterTag);
}

void xerCodec::empty(std::string_view name) { out.wrapped("<", name, "/>"); }

namespace {

// Whether the ASCII octet c goes out as it is: in character data, every
// printable character and TAB, LF, CR but "&", "<" and ">"; in an attribute
// value, the printable ones but those and the double quote.
constexpr bool plainInCharacters(unsigned char c) noexcept {
  return (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>') || c == '\t' || c == '\n' || c == '\r';
}
constexpr bool plainInAttributes(unsigned char c) noexcept {
  return c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"';
}
template <bool (*plain)(unsigned char)>
constexpr std::array<bool, 256> plainTable() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = plain(static_cast<unsigned char>(c));
  return t;
}
constexpr std::array<bool, 256> kCharacterPlain = plainTable<plainInCharacters>();
constexpr std::array<bool, 256> kAttributePlain = plainTable<plainInAttributes>();

[[noreturn, gnu::cold]] void notUtf8Text(std::string_view text) {
  (void)codePoints(text);  // raises its failure for text that is not UTF-8
  raise("text that is not UTF-8");
}

// A text that is not UTF-8 fails as such, whatever else it holds.
[[noreturn, gnu::cold]] void unwritable(std::string_view text, std::int32_t cp, const char* where) {
  if (!validUtf8(text)) notUtf8Text(text);
  std::string m("character U+");
  m.append(hex4(cp)).append(" cannot be written in ").append(where);
  raise(std::move(m));
}

// Whether the eight octets of w are all printable ASCII other than "&", "<"
// and ">" (and the double quote, for an attribute value): plain in both
// tables. Each test asks whether some octet is below a bound, or (after an
// exclusive or) zero, for all eight at once.
template <bool attribute>
constexpr bool plainWord(std::uint64_t w) noexcept {
  constexpr std::uint64_t ones = 0x0101010101010101u, high = 0x8080808080808080u;
  auto below = [&](std::uint64_t x, std::uint64_t n) { return ((x - ones * n) & ~x & high) != 0; };
  if ((w & high) != 0 || below(w, 0x20) || below(w ^ (ones * '&'), 1) || below(w ^ (ones * '<'), 1) ||
      below(w ^ (ones * '>'), 1))
    return false;
  return !attribute || !below(w ^ (ones * '"'), 1);
}

// Appends text escaped as the table says: runs of plain octets at once
// (eight at a time while they are printable ASCII), each other character
// through escape (an ASCII one) or checked and copied as its UTF-8 octets
// (any other).
template <bool attribute, class To, class Escape>
void appendEscaped(To& to, std::string_view text, const std::array<bool, 256>& plain, const char* where,
                   Escape&& escape) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i;
    for (std::uint64_t w; j + 8 <= n && (std::memcpy(&w, s + j, 8), plainWord<attribute>(w));) j += 8;
    while (j < n && plain[s[j]]) ++j;
    to.append(text.data() + i, j - i);
    if (j == n) break;
    if (s[j] < 0x80) {
      escape(static_cast<char>(s[j]));
      i = j + 1;
      continue;
    }
    std::int32_t cp = 0;
    const int w = decodeUtf8(s + j, n - j, cp);
    if (w == 0) notUtf8Text(text);
    if (cp == 0xFFFE || cp == 0xFFFF) unwritable(text, cp, where);
    to.append(text.data() + j, static_cast<std::size_t>(w));
    i = j + static_cast<std::size_t>(w);
  }
}

}  // namespace

namespace {

template <class To>
void xmlCharactersInto(To& to, std::string_view text) {
  appendEscaped<false>(to, text, kCharacterPlain, "XML", [&](char c) {
    switch (c) {
      case '&': to += "&amp;"; return;
      case '<': to += "&lt;"; return;
      case '>': to += "&gt;"; return;
      default: break;
    }
    // The control characters but TAB, LF and CR, as empty elements.
    to += '<';
    to += kControls[static_cast<unsigned char>(c)];
    to += "/>";
  });
}

template <class To>
void xmlAttributeValueInto(To& to, std::string_view text) {
  appendEscaped<true>(to, text, kAttributePlain, "an attribute", [&](char c) {
    switch (c) {
      case '\t': to += "&#9;"; return;
      case '\n': to += "&#10;"; return;
      case '\r': to += "&#13;"; return;
      case '"': to += "&quot;"; return;
      case '&': to += "&amp;"; return;
      case '<': to += "&lt;"; return;
      case '>': to += "&gt;"; return;
      default: break;
    }
    unwritable(text, static_cast<unsigned char>(c), "an attribute");
  });
}

}  // namespace

bool xerCodec::plainCharacters(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (std::uint64_t w; i + 8 <= n && (std::memcpy(&w, s + i, 8), plainWord<false>(w));) i += 8;
  while (i < n && kCharacterPlain[s[i]]) ++i;
  return i == n;
}

void xerCodec::appendXmlCharacters(std::string& to, std::string_view text) { xmlCharactersInto(to, text); }
void xerCodec::appendXmlCharacters(xerText& to, std::string_view text) { xmlCharactersInto(to, text); }
void xerCodec::appendXmlAttributeValue(std::string& to, std::string_view text) { xmlAttributeValueInto(to, text); }
void xerCodec::appendXmlAttributeValue(xerText& to, std::string_view text) { xmlAttributeValueInto(to, text); }

// ---- The text written

namespace {

struct keptText {
  std::unique_ptr<char[]> block;
  std::size_t capacity = 0;
  std::size_t last = 0;  // the size of the last text finished, up to kKeptTextMost
};
thread_local keptText kept;
constexpr std::size_t kKeptTextMost = 64 * 1024;
// The most octets zeroed at once as a text grows inside a caller's: a run
// that the library's memset clears in vector stores.
constexpr std::size_t kZeroedRun = 2048;

}  // namespace

void xerText::writeInto(std::vector<std::uint8_t>& octets) noexcept {
  if (base_ == nullptr && into_ == nullptr && kept.last >= kZeroedRun) into_ = &octets;
}

void xerText::finished(std::size_t n) noexcept { kept.last = std::min(n, kKeptTextMost); }

void xerText::drop() noexcept {
  if (into_ != nullptr) {
    if (capacity_ != 0) std::vector<std::uint8_t>().swap(*into_);
    into_ = nullptr;
    return;
  }
  if (data_ != nullptr && capacity_ <= kKeptTextMost && capacity_ > kept.capacity) {
    kept.block = std::move(data_);
    kept.capacity = std::exchange(capacity_, 0);
  }
}

void xerText::grow(std::size_t n) {
  if (into_ != nullptr) return growInto(n);
  if (capacity_ == 0 && kept.capacity >= n) {
    data_ = std::move(kept.block);
    base_ = data_.get();
    capacity_ = std::exchange(kept.capacity, 0);
    return;
  }
  // Four times larger while small, so a document of a few kilobytes grows
  // two or three times; twice larger from 64 KiB on.
  const std::size_t larger = capacity_ < 65536 ? 4 * capacity_ : 2 * capacity_;
  const std::size_t want = std::max({larger, size_ + n, std::size_t{1024}});
  std::unique_ptr<char[]> fresh = std::make_unique_for_overwrite<char[]>(want);
  if (size_ != 0) std::memcpy(fresh.get(), base_, size_);
  data_ = std::move(fresh);
  base_ = data_.get();
  capacity_ = want;
}

void xerText::growInto(std::size_t n) {
  std::vector<std::uint8_t>& v = *into_;
  const std::size_t need = size_ + n;
  // Room as large as the last text committed on the thread at first, then
  // as the block of its own grows.
  if (need > v.capacity()) {
    const std::size_t larger = v.capacity() < 65536 ? 4 * v.capacity() : 2 * v.capacity();
    v.reserve(std::max({larger, need, kept.last}));
  }
  v.resize(std::min(v.capacity(), std::max(need, capacity_ + kZeroedRun)));
  base_ = reinterpret_cast<char*>(v.data());
  capacity_ = v.size();
}

void xerText::commit() {
  std::vector<std::uint8_t>& v = *into_;
  v.resize(size_);
  // Room far beyond the text (a last text much longer) is given back.
  if (v.capacity() > 2 * size_ + 4096) v.shrink_to_fit();
  into_ = nullptr;
  base_ = nullptr;
  size_ = capacity_ = 0;
}

void xerText::insert(std::size_t at, std::string_view s) {
  const std::size_t tail = size_ - at;
  extend(s.size());
  std::memmove(base_ + at + s.size(), base_ + at, tail);
  std::memcpy(base_ + at, s.data(), s.size());
}

std::ostream& operator<<(std::ostream& o, const xerText& t) { return o << t.view(); }

void xerCodec::encodeMemberFully(const Value& value, std::string_view name, const model::Asn1Type& t,
                                 const Converter* c) {
  if (!extended) {
    // Named by a marker: only an INTEGER item named after its type is written whole.
    if (name == kXerTypeName && t.kind == model::NodeKind::IntegerType && t.TypeLinks.Assignment == nullptr &&
        associatedName.empty() && plainLeaf(value, builtinName(t), t, c, 0)) {
      // An item named after its type, which no assignment names.
      element = kXerTypeName;
      textual = false;
      return;
    }
  }
  // Tags leave no trace: the walk goes on at the type inside them, each
  // tag counted toward the nesting limit as if it were walked (a tagged
  // type of an assignment is walked, for the assignment's name).
  const model::Asn1Type* at = &t;
  std::int64_t steps = 0;
  while (at->TypeLinks.Assignment == nullptr && steps < kMaxNesting) {
    const model::Asn1Type* inner = nullptr;
    if (const auto* i = model::dyn_cast<model::ImplicitType>(at)) inner = i->Type.get();
    else if (const auto* e = model::dyn_cast<model::ExplicitType>(at)) inner = e->Type.get();
    if (inner == nullptr) break;
    at = inner;
    ++steps;
  }
  walkMember(value, name, *at, steps, c);
}

void xerCodec::walkMember(const Value& value, std::string_view name, const model::Asn1Type& at, std::int64_t steps,
                          const Converter* c) {
  element = name;
  xer.clear();
  instructed = crossed = textual = false;
  // The value takes its name; whatever happens, element holds no view of name afterwards.
  struct reset {
    xerElementName& element;
    ~reset() { element = kXerTypeName; }
  } resetOnExit{element};
  // The chain's steps counted and checked as the walker counts them; the
  // value's own step is entered by what writes it.
  enterSteps(steps);
  --depth;
  if (!structured(value, name, at, c)) encode(value, &at, c);
  depth -= steps;
}

std::string xerCodec::textOf(const Value& value, const model::Asn1Type& t, const Converter* c) {
  xerText saved = std::exchange(out, xerText{});
  element.clear();
  xer.clear();
  instructed = crossed = false;
  textual = true;
  try {
    encode(value, &t, c);
  } catch (...) {
    out = std::move(saved);
    throw;
  }
  const xerText made = std::exchange(out, std::move(saved));
  const std::string_view result = made;
  if (result.find('<') != std::string::npos) {
    std::string m("a value written as text has an element: ");
    m.append(result);
    raise(std::move(m));
  }
  std::string plain;
  plain.reserve(result.size());
  for (std::size_t i = 0; i < result.size();) {
    if (result.compare(i, 4, "&lt;") == 0) {
      plain += '<';
      i += 4;
    } else if (result.compare(i, 4, "&gt;") == 0) {
      plain += '>';
      i += 4;
    } else if (result.compare(i, 5, "&amp;") == 0) {
      plain += '&';
      i += 5;
    } else {
      plain += result[i++];
    }
  }
  return plain;
}

void xerCodec::finish() {
  if (declarations >= 0 && !prefixURIs.empty()) {
    std::string decl;
    for (const std::string& uri : prefixURIs) {
      decl.append(" xmlns:").append(prefixOf[uri]).append("=\"");
      appendXmlAttributeValue(decl, uri);
      decl += '"';
    }
    out.insert(static_cast<std::size_t>(declarations), decl);
  }
  Buffer& b = *buffer;
  xerText::finished(out.size());
  if (out.writesInto(b.Data)) {
    if (b.Position == 0 && !out.empty()) {
      // The text was written inside the buffer's octets.
      b.Position = 8 * static_cast<std::int64_t>(out.size());
      if (b.Limit < b.Position) b.Limit = b.Position;
      out.commit();
      return;
    }
    // Otherwise written as a text of its own would be, the octets left empty.
    xerText own;
    own.append(out.data(), out.size());
    out = std::move(own);
  }
  const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
  if (b.Data.empty() && b.Position == 0 && !text.empty()) {
    // A fresh buffer takes the text as its octets, with no zeroed room first.
    b.Data.assign(text.begin(), text.end());
    b.Position = 8 * static_cast<std::int64_t>(text.size());
    if (b.Limit < b.Position) b.Limit = b.Position;
    return;
  }
  WriteOctets(b, text);
}

// ---- Reading

void xerCodec::parse() {
  const Buffer& b = *buffer;
  const auto size = static_cast<std::int64_t>(b.Data.size());
  if (b.Position < 0 || b.Position > b.Limit || b.Limit / 8 > size || (b.Limit / 8 == size && b.Limit % 8 != 0)) {
    std::string m("buffer position ");
    m.append(std::to_string(b.Position))
        .append(" and limit ")
        .append(std::to_string(b.Limit))
        .append(" outside its ")
        .append(std::to_string(size))
        .append(" octets of data");
    raise(std::move(m));
  }
  const std::int64_t from = b.Position / 8, to = b.Limit / 8;
  const std::span<const std::uint8_t> octets(b.Data.data() + from, static_cast<std::size_t>(to - from));
  // Well-formed UTF-8 is read where it stands; otherwise a copy with U+FFFD
  // for each ill-formed run is.
  const std::string_view inPlace(reinterpret_cast<const char*>(octets.data()), octets.size());
  try {
    document = validUtf8(inPlace) ? parseXmlInPlace(inPlace) : parseXml(octetsText(octets, true));
  } catch (const xmlFault& f) {
    fail(f.start, f.end, f.message);
  }
  node = document->root;
}

void xerCodec::fail(std::int64_t start, std::int64_t end, std::string message) const {
  Problem p;
  p.Path = trace.path();
  p.Start = start;
  p.End = std::max(start, end);
  p.Message = std::move(message);
  throw Finished{NewAsn1Problems({std::move(p)})};
}

Value xerCodec::finishDecoding(Value value) {
  buffer->Position = buffer->Limit;
  return value;
}

void xerCodec::done(xContent& k) const {
  if (!k.own) return;
  for (std::size_t i = k.next; i < k.nodes.size(); ++i) {
    const xNode& n = *k.nodes[i];
    if (n.element) {
      std::string m("unexpected element ");
      m.append(static_cast<const xElement&>(n).raw);
      failNode(n, std::move(m));
    }
    if (!static_cast<const xText&>(n).blank()) failNode(n, "unexpected text");
  }
  k.next = k.nodes.size();
}

xerCursor xerCodec::contentFully(const model::Asn1Type& t, const xerList& ins) {
  const std::string_view name = takeName(t, ins);
  if (!name.empty() && document == nullptr) parse();
  if (name.empty()) {
    if (shared == nullptr) raise("a value without an element of its own has no enclosing content here");
    return xerCursor(shared);
  }
  if (name == kXerAnyElement) {
    const xNode*& slot = document->slots.emplace_back();
    slot = node;
    return xerCursor(xContent{{&slot, 1}, node, false, 0});
  }
  const xElement* e = node != nullptr && node->element ? static_cast<const xElement*>(node) : nullptr;
  // The match a caller made holds for its member's own value alone.
  const xNode* matched = std::exchange(checkedNode, nullptr);
  const bool checked =
      e != nullptr && e == matched && name.data() == checkedName.data() && name.size() == checkedName.size();
  if (e == nullptr || (!checked && !e->name.is(name))) {
    std::string m("expected element ");
    m.append(written(name));
    if (e != nullptr) m.append(", not ").append(e->raw);
    if (node == nullptr) fail(0, 0, std::move(m));
    failNode(*node, std::move(m));
  }
  xContent k{e->children, e, true, 0};
  if (const auto* dfe = firstOf<model::XerInstructionDefaultForEmpty>(ins)) {
    if (model::isa<model::SequenceType>(&t) || model::isa<model::SetType>(&t))
      throw Unsupported("DEFAULT-FOR-EMPTY on a SEQUENCE is not supported by EXTENDED-XER yet");
    if (e->children.empty() && dfe->Value != nullptr) {
      const bool wasRoot = root;
      const Value v = Value::of(std::shared_ptr<model::Asn1Value>(dfe->Value));
      std::string text;
      try {
        text = textOf(v, t, valueConverterOf(t));
      } catch (const std::logic_error& wrong) {
        // A value of another kind than the type's: a fault of the model.
        std::string_view why = wrong.what();
        if (why.starts_with("zarvo: ")) why.remove_prefix(7);
        std::string m("DEFAULT-FOR-EMPTY: the value is not a value of the type: ");
        m.append(why);
        raise(std::move(m));
      }
      root = wasRoot;
      k.nodes = document->addText(std::move(text), e->from, e->to);
    }
  }
  return xerCursor(k);
}

std::string_view xerCodec::tokenFully(xContent& k, std::string_view what, std::string& scratch) const {
  const std::span<const xNode* const> nodes = k.rest();
  for (const xNode* n : nodes)
    if (n->element) {
      std::string m("expected ");
      m.append(what).append(", not element ").append(static_cast<const xElement*>(n)->raw);
      failNode(*n, std::move(m));
    }
  if (nodes.empty()) return {};
  if (nodes.size() == 1) return trimJava(static_cast<const xText*>(nodes[0])->value);
  scratch.clear();
  for (const xNode* n : nodes) scratch += static_cast<const xText*>(n)->value;
  return trimJava(scratch);
}

std::string xerCodec::token(xContent& k, std::string_view what) const {
  std::string scratch;
  const std::string_view t = token(k, what, scratch);
  if (t.size() == scratch.size()) return scratch;
  return std::string(t);
}

const xElement* xerCodec::emptyElement(xContent& k) const {
  const std::int64_t at = k.peekIndex();
  if (at < 0) return nullptr;
  const auto* e = static_cast<const xElement*>(k.nodes[static_cast<std::size_t>(at)]);
  if (k.own) {
    for (std::size_t i = k.next; i < k.nodes.size(); ++i) {
      const xNode& n = *k.nodes[i];
      if (&n == e) continue;
      if (n.element) {
        std::string m("unexpected element ");
        m.append(static_cast<const xElement&>(n).raw);
        failNode(n, std::move(m));
      }
      if (!static_cast<const xText&>(n).blank()) failNode(n, "unexpected text");
    }
  }
  if (!e->children.empty()) {
    std::string m("element ");
    m.append(e->raw).append(" is not empty");
    failNode(*e, std::move(m));
  }
  k.take();
  done(k);
  return e;
}

std::string xerCodec::contentCharacters(xContent& k) const {
  std::string s;
  for (const xNode* n : k.rest()) {
    if (!n->element) {
      s += static_cast<const xText*>(n)->value;
      continue;
    }
    const auto* e = static_cast<const xElement*>(n);
    const int code = e->name.inNamespace || !e->children.empty() ? -1 : xmlControlCode(e->name.local);
    if (code < 0) {
      std::string m("unexpected element ");
      m.append(e->raw).append(" in a character string");
      failNode(*e, std::move(m));
    }
    s += static_cast<char>(code);
  }
  return s;
}

Value xerCodec::decodeMember(const xNode& n, std::string_view name, const model::Asn1Type& t, const Converter* c,
                             const chainPlan* chain) {
  node = &n;
  element = name;
  xer.clear();
  instructed = crossed = textual = false;
  // The value takes its name; whatever happens, element holds no view of name afterwards.
  struct reset {
    xerCodec& x;
    ~reset() {
      x.element = kXerTypeName;
      x.checkedNode = nullptr;
    }
  } resetOnExit{*this};
  // A reference, tag or instruction on the way changes nothing here: the
  // element has its name, and instructions and module defaults act under
  // EXTENDED-XER only.
  if (!extended && !name.empty() && name[0] != '\0') return readFolded(t, chain, c);
  return decode(&t, c);
}

Value xerCodec::inlineValue(xContent& k, const model::Asn1Type& t, const Converter* c, const chainPlan* chain) {
  xContent* savedShared = shared;
  const bool savedOwn = k.own;
  shared = &k;
  k.own = false;
  node = k.owner;
  element.clear();
  xer.clear();
  instructed = crossed = textual = false;
  try {
    Value v = !extended ? readFolded(t, chain, c) : decode(&t, c);
    shared = savedShared;
    k.own = savedOwn;
    return v;
  } catch (...) {
    shared = savedShared;
    k.own = savedOwn;
    throw;
  }
}

Value xerCodec::textualValue(const xNode& n, std::string_view text, const model::Asn1Type& t, const Converter* c,
                              const xElement* in) {
  struct restore {
    const xElement*& scope;
    const xElement* outer;
    ~restore() { scope = outer; }
  } back{scope, scope};
  if (in != nullptr) scope = in;
  xContent k{document->addText(text, n.start(), n.end()), &n, true, 0};
  Value v = inlineValue(k, t, c);
  done(k);
  return v;
}

std::string_view xerCodec::sourceOf(const xElement& e) const {
  return std::string_view(document->text).substr(static_cast<std::size_t>(e.from), static_cast<std::size_t>(e.to - e.from));
}

}  // namespace zarvo::rt
