// Presence, type unwrapping, handles, key texts and the component relations
// that read the walker's trace.
#include "internal/rt/relations.h"

#include <charconv>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "internal/model/linker.h"
#include "internal/model/metamodel.h"
#include "internal/model/walk.h"
#include "internal/rt/callowner.h"
#include "internal/rt/codec.h"
#include "internal/rt/errors.h"
#include "internal/rt/integers.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/typehandle.h"
#include "internal/rt/valueconv.h"
#include "public/rules.h"
#include "public/spi/spi.h"

namespace zarvo::rt {

namespace {

// Twenty-four characters hold the longest std::int64_t, -9223372036854775808 with its 20, so the
// error code of to_chars needs no test.
std::string decimal(std::int64_t n) {
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, n);
  return std::string(digits, r.ptr);
}

// A fault of the model or of the codec that pushed a frame: it reaches the
// application as an internal error.
[[noreturn, gnu::cold]] void internalFault(std::string text) { throw std::logic_error(std::move(text)); }

// A null converter and one of another family end the same way, in internalFault. The reference
// returned is the frame's own converter, not a copy.
template <class F>
const F& frameFamily(const Converter* c, std::string_view kind) {
  const F* f = c != nullptr ? c->as<F>() : nullptr;
  if (f == nullptr)
    internalFault("component relation: the converter " + typeNameOf(c) + " of a " + std::string(kind) +
                  " frame is not a " + std::string(familyName(F::kFamily)));
  return *f;
}

// The number of components that numbered gives, without making the list.
std::size_t numberedCount(const model::Asn1Type* t) {
  // A null component counts too, since its place in the numbering is taken. Zero therefore means
  // either another kind of type or a SEQUENCE or SET without components, and codec::at treats the
  // two alike.
  std::size_t n = 0;
  forEachNumbered(t, [&](std::int64_t, const model::Component*) { ++n; });
  return n;
}

}  // namespace

// ---- Components and presence ----

memberList members(const model::ExtensionAddition* addition) {
  // At most one of the two pointers is set, and size() and operator[] choose by it. A group with
  // no items gives size 0 and so uses up no component number.
  memberList m;
  if (const auto* c = model::dyn_cast<model::Component>(addition)) {
    m.single_ = c;
    return m;
  }
  if (const auto* g = model::dyn_cast<model::ExtensionAdditionGroup>(addition)) {
    m.group_ = &model::items(g->Items);
    return m;
  }
  throw Error("extension addition " +
              (addition != nullptr ? std::string(model::kindName(addition->kind)) : std::string("<nil>")));
}

// Example: Root {a, b} followed by a group {c, d} and a single addition e gives a=0, b=1, c=2,
// d=3, e=4. A null entry in Root keeps its number, but a null addition makes members throw.
std::vector<const model::Component*> numbered(const model::Asn1Type* t) {
  std::vector<const model::Component*> out;
  forEachNumbered(t, [&](std::int64_t, const model::Component* c) { out.push_back(c); });
  return out;
}

const model::Component* numberedAt(const model::Asn1Type* t, std::int64_t i) {
  const model::Component* found = nullptr;
  if (i < 0) return nullptr;
  // The walk has no early exit, so each lookup costs the whole list, and a bad addition raises its
  // Error even when it lies behind component i.
  forEachNumbered(t, [&](std::int64_t n, const model::Component* c) {
    if (n == i) found = c;
  });
  return found;
}

// With three root alternatives, i = 4 becomes n = 1 after the subtraction and selects
// additions[1]. The sign test has to precede the cast, which would turn -1 into a huge index. Null
// means either a number out of range or a null entry.
const model::Alternative* alternativeAt(const model::ChoiceType& t, std::int64_t i) noexcept {
  if (i < 0) return nullptr;
  const auto& root = model::items(t.Root);
  auto n = static_cast<std::size_t>(i);
  if (n < root.size()) return root[n].get();
  n -= root.size();
  const auto& additions = model::items(t.Additions);
  return n < additions.size() ? additions[n].get() : nullptr;
}

namespace {

bool mandatory(const model::Component& c) {
  return model::isa<model::PresenceMandatory>(&model::need(c.Presence, c, "presence"));
}

[[noreturn, gnu::cold]] void missing(const model::Component& c) {
  throw Error("mandatory component " + c.Name + " missing");
}

}  // namespace

// The counter i follows the numbering of forEachNumbered, because GetComponent is asked by that
// number. Both must count null entries and group members in the same way, or the converter would
// be asked for the wrong component.
void checkPresence(const Value& value, const model::RefList<model::Component>& root,
                   const model::RefList<model::ExtensionAddition>& additions, const CompositeConverter& c) {
  std::int64_t i = 0;
  for (const auto& comp : model::items(root)) {
    if (comp != nullptr && mandatory(*comp) && c.GetComponent(value, i).empty()) missing(*comp);
    ++i;
  }
  // An addition that is wholly absent is accepted, as from a sender that knows an earlier version
  // of the type. A single Component can therefore not fail here; the mandatory test matters for
  // groups, where one member present obliges the mandatory others.
  for (const auto& addition : model::items(additions)) {
    memberList m = members(addition.get());
    bool present = false;
    for (std::size_t j = 0; j < m.size() && !present; ++j)
      present = !c.GetComponent(value, i + static_cast<std::int64_t>(j)).empty();
    if (present) {
      for (std::size_t j = 0; j < m.size(); ++j) {
        const model::Component* member = m[j];
        if (member != nullptr && mandatory(*member) &&
            c.GetComponent(value, i + static_cast<std::int64_t>(j)).empty())
          missing(*member);
      }
    }
    // Advances past the members even when the addition is absent. With two root components and a
    // group of three, the group takes 2 to 4 and the next addition starts at 5.
    i += static_cast<std::int64_t>(m.size());
  }
}

bool knownItem(const model::EnumeratedType& t, const BigInt& number) {
  for (const auto& n : model::items(t.Root))
    if (n != nullptr && n->Number == number) return true;
  for (const auto& n : model::items(t.Additions))
    if (n != nullptr && n->Number == number) return true;
  return false;
}

bool knownItem(const model::EnumeratedType& t, std::int64_t number) noexcept {
  // The range test comes first so that toInt64 is applied just to numbers that fit. An item number
  // beyond 64 bits cannot equal the argument anyway.
  auto is = [number](const auto& n) { return n != nullptr && n->Number.fitsInt64() && n->Number.toInt64() == number; };
  for (const auto& n : model::items(t.Root))
    if (is(n)) return true;
  for (const auto& n : model::items(t.Additions))
    if (is(n)) return true;
  return false;
}

// With named bits, trailing zeros carry no meaning in ASN.1, so values that differ just in them
// are brought to one form. The bits 10100000 shrink to the three bits 101, and a string of zeros
// to length 0.
BitString significant(const model::BitStringType& t, BitString bits) {
  if (model::items(t.NamedBits).empty()) return bits;
  std::int64_t k = bits.Len();
  std::span<const std::uint8_t> octets = bits.view();
  // Bit 0 is the top bit of the first octet. Bit 10 lies in octet 1 (10 >> 3) and is shifted down
  // by 5 (7 - 2).
  auto bitAt = [&](std::int64_t i) { return (octets[static_cast<std::size_t>(i >> 3)] >> (7 - (i & 7))) & 1; };
  while (k > 0 && bitAt(k - 1) == 0) --k;
  if (k == bits.Len()) return bits;
  return NewBitString(octets, k);
}

// Serves messages, so it has to work on a constraint that was not linked: without an index or its
// table it falls back to the table number.
std::string objectSet(const model::TableConstraint& tc) {
  const model::RelationIndex* index = tc.TableConstraintLinks.Index.get();
  if (index != nullptr && index->Table != nullptr) {
    if (!index->Table->Name) return "the object set written in place";
    return "object set " + *index->Table->Name;
  }
  return "table " + decimal(tc.Table);
}

// ---- Types under tags and references ----

const model::Asn1Type& resolved(const model::ReferencedType& ref) {
  if (ref.ReferenceLinks.Resolved == nullptr) [[unlikely]]
    throw Error("reference to type " + decimal(ref.Id) + " not linked");
  return *ref.ReferenceLinks.Resolved;
}

// Returning t itself is the sign that there is nothing to unwrap, and unwrapType ends its loop on
// it. Null stands for a wrapper without a type, so callers must keep the two results apart.
const model::Asn1Type* oneDown(const model::Asn1Type* t) {
  if (const auto* e = model::dyn_cast<model::ExplicitType>(t)) return e->Type.get();
  if (const auto* i = model::dyn_cast<model::ImplicitType>(t)) return i->Type.get();
  if (const auto* s = model::dyn_cast<model::InstructedType>(t)) return s->Type.get();
  if (const auto* r = model::dyn_cast<model::ReferencedType>(t)) return &resolved(*r);
  // An open type has no FixedType and falls through to the last return, which makes it an end
  // point of unwrapping.
  if (const auto* f = model::dyn_cast<model::ClassFieldType>(t); f != nullptr && f->FixedType != nullptr)
    return f->FixedType.get();
  return t;
}

void circularType(const model::Asn1Type* t) {
  // Name the cycle by the first type assignment on it.
  std::string name;
  const model::Asn1Type* u = t;
  // Ends at the first named type, at a type with nothing below it, or on coming back to t. The
  // guard bounds the walk when t merely leads into a cycle without lying on it, since t would then
  // not come round again.
  for (std::size_t guard = 0; u != nullptr && guard < 1000000; ++guard) {
    if (u->TypeLinks.Assignment != nullptr) {
      name = u->TypeLinks.Assignment->Name;
      break;
    }
    const model::Asn1Type* next = oneDown(u);
    if (next == u || next == t) break;
    u = next;
  }
  if (name.empty()) throw Error("a type contains itself through tags, references or encoding instructions");
  throw Error("type " + name + " contains itself through tags, references or encoding instructions");
}

// For A ::= [0] A, let T be the tag and R the reference below it. The first step reaches R and
// moves slow there (power becomes 2), the second returns to T, and the third meets R again and
// calls circularType. No set of visited types is needed.
const model::Asn1Type* unwrapType(const model::Asn1Type* t) {
  // Brent's cycle detection: slow jumps to t after 1, 2, 4, ... steps; a
  // chain that comes back on itself meets it within one more round.
  const model::Asn1Type* slow = t;
  std::size_t power = 1;
  std::size_t steps = 0;
  while (t != nullptr) {
    const model::Asn1Type* next = oneDown(t);
    if (next == t) return t;
    t = next;
    // The comparison must come before slow is moved to t below; the other way round, each move
    // would look like a cycle.
    if (t == slow) [[unlikely]]
      circularType(t);
    if (++steps == power) {
      slow = t;
      power *= 2;
      steps = 0;
    }
  }
  return nullptr;
}

bool isOpenType(const model::Asn1Type* t) {
  const auto* cf = model::dyn_cast<model::ClassFieldType>(unwrapType(t));
  return cf != nullptr && cf->FixedType == nullptr;
}

// codec::row reports "no row" as -1, which may be passed straight in and yields null.
const model::Asn1Type* cellTypeOf(const model::TableConstraint* tc, std::int64_t row) {
  if (tc == nullptr || row < 0) return nullptr;
  const model::RelationIndex* index = tc->TableConstraintLinks.Index.get();
  if (index == nullptr || index->Table == nullptr) return nullptr;
  const auto& rows = model::items(index->Table->Rows);
  // The sign of row was tested above, so the unsigned comparison is exact. A null row entry counts
  // as no row.
  if (static_cast<std::uint64_t>(row) >= rows.size() || rows[static_cast<std::size_t>(row)] == nullptr) return nullptr;
  const auto& cells = model::items(rows[static_cast<std::size_t>(row)]->Cells);
  if (tc->Column < 0 || static_cast<std::uint64_t>(tc->Column) >= cells.size()) return nullptr;
  const auto* cell = model::dyn_cast<model::RelationCellType>(cells[static_cast<std::size_t>(tc->Column)].get());
  return cell != nullptr ? cell->Type.get() : nullptr;
}

// ---- Public type handles ----

const Type& handleOf(const model::Asn1Type& t) {
  // Fast path: once a handle is stored, later calls return a reference to that same object, so
  // callers may hold the reference as long as t lives.
  if (const model::CachedHandle* h = t.Handle()) [[likely]]
    return h->type;
  // When the bridge has no WrapType, or its result holds no Type, the default-constructed handle
  // is the one that gets cached.
  Type pub;
  if (const auto wrap = spi::bridge().WrapType) {
    Value wrapped = wrap(typeHandle::unowned(t));
    if (const Type* p = wrapped.getIf<Type>()) pub = *p;
  }
  auto made = std::make_unique<model::CachedHandle>(std::move(pub));
  // The first handle stored stays; a thread that lost the race drops its own.
  const model::CachedHandle* kept = t.TypeLinks.InitHandle(made.get());
  // Ownership passes to t just when this thread's handle was the one stored. Otherwise made still
  // owns its object and deletes it on return, which is why the result is read from kept.
  if (kept == made.get()) made.release();
  return kept->type;
}

// ---- Key texts ----

namespace {

// The key of kind tag over text, appended rather than "t" + text: GCC 12 at -O3
// warns falsely (-Wrestrict) on a literal plus a temporary string.
std::string tagged(char tag, std::string_view text) {
  std::string key;
  key.reserve(text.size() + 1);
  key += tag;
  key += text;
  return key;
}

// The case of the digits is part of the key: keys are matched as text, so "x0aff" and "x0AFF"
// would be different keys.
constexpr char kLowerHex[] = "0123456789abcdef";

// The plain text of a value that no converter family describes.
std::string plainText(const Value& v) {
  if (v.empty()) return "<nil>";
  if (auto* s = v.getIf<std::string>()) return *s;
  if (auto* b = v.getIf<bool>()) return *b ? "true" : "false";
  if (auto* n = v.getIf<IntValue>()) return std::to_string(*n);
  if (auto* n = v.getIf<Int32Value>()) return std::to_string(*n);
  if (auto* n = v.getIf<Int64Value>()) return std::to_string(*n);
  if (auto* n = v.getIf<Uint64Value>()) return std::to_string(*n);
  if (auto* n = v.getIf<BigInt>()) return n->toString();
  return v.typeName();
}

// Native and big integers both pass through toBig, so the number 5 gives "i5" whatever C++ type
// the application holds it in.
std::string integerKey(const Converter* c, const Value& v) {
  if (v.empty()) return "i<nil>";
  return tagged('i', toBig(c, v).toString());
}

}  // namespace

// The leading letter keeps kinds apart: the integer 1 gives "i1", the character string "1" gives
// "s1". codec::row looks these texts up in the relation index, so a change of format here must be
// matched by model::Key, which writes the keys of model values.
std::string keyOf(const Value& value, const Converter* c) {
  if (holdsModelValue(value)) return model::Key(heldModelValue(value));
  if (c == nullptr) return tagged('v', plainText(value));
  if (c->as<NativeIntegerConverter>() != nullptr) return integerKey(c, value);
  if (c->as<BigIntegerConverter>() != nullptr) return integerKey(c, value);
  // Shares the letter i with the integers, so the enumeration item numbered 5 also reads "i5".
  if (const auto* e = c->as<EnumeratedConverter>()) return tagged('i', decimal(e->ToNumber(value)));
  if (const auto* b = c->as<BooleanConverter>()) return b->ToBoolean(value) ? "btrue" : "bfalse";
  if (const auto* s = c->as<CharacterStringConverter>()) {
    // The view returned by ToText may point into scratch, so scratch must outlive it; tagged
    // copies the text before both go out of scope.
    std::string scratch;
    std::string_view text = s->ToText(value, scratch);
    return tagged('s', text);
  }
  if (const auto* t = c->as<TimeConverter>()) {
    std::string scratch;
    std::string_view text = t->ToTimeString(value, scratch);
    return tagged('s', text);
  }
  // Two digits for each octet, high half first: the octets 0A FF become "x0aff", and an empty
  // string becomes "x".
  if (const auto* o = c->as<OctetStringConverter>()) {
    zarvo::Bytes scratch;
    ByteView octets = o->ToOctets(value, scratch);
    std::string out = "x";
    out.reserve(1 + 2 * octets.size());
    for (std::uint8_t b : octets) {
      out += kLowerHex[b >> 4];
      out += kLowerHex[b & 15];
    }
    return out;
  }
  if (const auto* b = c->as<BitStringConverter>()) return tagged('B', b->ToBits(value).Binary());
  if (c->as<NullConverter>() != nullptr) return "n";
  if (const auto* o = c->as<OidConverter>()) {
    std::string out = "o";
    std::int64_t n = o->ArcCount(value);
    for (std::int64_t i = 0; i < n; ++i) {
      if (i > 0) out += '.';
      // A negative result from Arc marks an arc to be fetched through BigArc instead. The arcs 1,
      // 2, 840 give "o1.2.840".
      std::int64_t arc = o->Arc(value, i);
      out += arc >= 0 ? decimal(arc) : o->BigArc(value, i).toString();
    }
    return out;
  }
  return tagged('v', plainText(value));
}

// ---- Relations on the walker's trace ----

const model::Asn1Project* codec::project() const noexcept {
  // The outermost type is preferred; after it the trace is searched from its bottom frame, so the
  // project nearest the start of the walk wins.
  if (outermost != nullptr && outermost->TypeLinks.Project != nullptr) return outermost->TypeLinks.Project;
  for (std::size_t i = 0; i < trace.depth(); ++i) {
    const model::Asn1Type* t = trace.bottom(i).t;
    if (t != nullptr && t->TypeLinks.Project != nullptr) return t->TypeLinks.Project;
  }
  return nullptr;
}

// Works in two stages: Up selects an enclosing frame of the trace, then each number in Down
// descends one component or alternative from that frame's value. An absent value on the way gives
// nullopt, whereas a path that does not fit the model is an internal fault.
std::optional<foundValue> codec::at(const model::ComponentPath& path) const {
  const std::size_t frames = trace.depth();
  // The innermost SEQUENCE or SET being walked, judged by the frame's own type.
  std::size_t d = 0;
  while (d < frames && numberedCount(trace.peek(d).t) == 0) ++d;
  if (path.Up < 0) internalFault("component relation: a path that goes up " + decimal(path.Up) + " levels");
  // With 5 frames and d = 1, Up may be 0 to 3. If no frame is a SEQUENCE or SET, d equals frames,
  // the difference is 0 and every Up ends here.
  if (static_cast<std::uint64_t>(path.Up) >= frames - d) return std::nullopt;
  const frame& start = trace.peek(d + static_cast<std::size_t>(path.Up));

  foundValue found;
  found.value_ = start.value;
  found.t = start.t;
  found.converter = start.converter;
  const auto& down = model::items(path.Down);
  found.held_.reserve(down.size());  // each value may borrow from the one before: no reallocation
  for (std::int64_t n : down) {
    if (found.value_->empty()) return std::nullopt;
    const model::Asn1Type* u = unwrapType(found.t);
    // Unlike the search for the starting frame, the descent looks under tags and references,
    // because a component's type may be wrapped in them.
    if (numberedCount(u) > 0) {
      const auto& c = frameFamily<CompositeConverter>(found.converter, "SEQUENCE or SET");
      const model::Component* comp = numberedAt(u, n);
      if (comp == nullptr)
        internalFault("component relation: no component " + decimal(n) + " in " + std::string(model::kindName(u->kind)));
      const model::Asn1Type& ct = model::need(comp->Type, *comp, "type");
      found.held_.push_back(c.GetComponent(*found.value_, n));
      // value_ points into held_, which is why the reserve above must cover the whole path: a
      // reallocation would leave it dangling.
      found.value_ = &found.held_.back();
      found.t = &ct;
      found.converter = c.ComponentConverter(n, handleOf(ct));
      // An absent component with a DEFAULT has its DEFAULT value: the DEFAULT
      // hiding of the encoder and an encoding that leaves it out both make a
      // key equal to its DEFAULT look absent, yet it selects its row.
      if (found.value_->empty()) {
        if (auto* d = model::dyn_cast<model::PresenceDefault>(comp->Presence.get()); d != nullptr && d->Value) {
          // The DEFAULT replaces the empty element in place, so value_ still points at it. It is a
          // value of the model, not of the application, so the component's own converter no longer
          // fits and is exchanged too.
          found.held_.back() = Value::borrow(d->Value);
          found.converter = valueConverterOf(ct);
        }
      }
    } else if (const auto* choice = model::dyn_cast<model::ChoiceType>(u)) {
      const auto& c = frameFamily<ChoiceConverter>(found.converter, "CHOICE");
      // A path through an alternative that is not the chosen one finds nothing; that is an
      // ordinary case, not a fault.
      if (c.Alternative(*found.value_) != n) return std::nullopt;
      const model::Alternative* a = alternativeAt(*choice, n);
      if (a == nullptr) internalFault("component relation: no alternative " + decimal(n) + " in ChoiceType");
      const model::Asn1Type& alt = model::need(a->Type, *a, "type");
      found.held_.push_back(c.AlternativeValue(*found.value_));
      found.value_ = &found.held_.back();
      found.t = &alt;
      found.converter = c.AlternativeConverter(n, handleOf(alt));
    } else {
      return std::nullopt;
    }
  }
  if (found.value_->empty()) return std::nullopt;
  return found;
}

std::optional<std::string> codec::keyValue(const model::ComponentPath& path) const {
  std::optional<foundValue> found = at(path);
  if (!found) return std::nullopt;
  return keyOf(found->value(), found->converter);
}

// Each key component is turned into text, the texts are joined in the order of Keys, and the
// result is looked up in the index. One absent key is enough for -1, since a partial key selects
// no row.
std::int64_t codec::row(const model::TableConstraint* tc) const {
  if (tc == nullptr || model::items(tc->Keys).empty()) return -1;
  const model::RelationIndex* index = tc->TableConstraintLinks.Index.get();
  if (index == nullptr) throw Error("table constraint on table " + decimal(tc->Table) + " not linked");
  std::vector<std::string> keys;
  keys.reserve(model::items(tc->Keys).size());
  for (const auto& key : model::items(tc->Keys)) {
    const model::TableKey& k = model::need(key, *tc, "key");
    std::optional<std::string> text = keyValue(model::need(k.Path, k, "path"));
    if (!text) return -1;
    keys.push_back(std::move(*text));
  }
  const std::vector<std::int64_t>* rows = index->rowsOf(model::JoinKeys(keys));
  if (rows == nullptr || rows->empty()) return -1;
  // Several rows may share a key; the first in the index's list is taken.
  return rows->front();
}

// The type comes from a sibling value found by at, either held directly as a type or described by
// a model value. Null means that there is no type field or that its value is absent; a value of
// another sort is an Error.
std::shared_ptr<const model::Asn1Type> codec::fieldType(const model::ClassFieldType& cf) const {
  const model::ComponentPath* typeField = cf.ClassFieldLinks.TypeField.get();
  if (typeField == nullptr) return nullptr;
  std::optional<foundValue> found = at(*typeField);
  if (!found) return nullptr;
  const Value& v = found->value();
  std::shared_ptr<const model::Asn1Type> type;
  if (holdsModelType(v)) {
    type = sharedModelType(v);
  } else if (const model::Asn1Value* mv = heldModelValue(v)) {
    // A model value describes a type only as a value of the meta-model's type description.
    if (unwrapType(found->t) != unwrapType(model::RuntimeType(-1)))
      throw Error("the type field of a variable-type value field holds " + std::string(model::kindName(mv->kind)) +
                  ", not a type");
    type = modelType(*mv);
  } else {
    throw Error("the type field of a variable-type value field holds " + v.typeName() + ", not a type");
  }
  if (type == nullptr) return nullptr;
  // Linking writes only the link fields of the new type and those below it.
  if (std::optional<model::LinkError> e =
          model::LinkPart(const_cast<model::Asn1Type&>(*type), cf.TypeLinks.Project))
    throw std::move(*e);
  // An open value decoded under the new type may point into it.
  keepForCall(type, type->TypeLinks.Project);
  return type;
}

// Without ENCODED BY the contents follow the rules of the enclosing buffer, so a call without a
// buffer cannot be answered. Otherwise the identifier is matched against those of the rules
// numbered 0 to 11.
int codec::containedRules(const model::ContentsConstraint& cc) const {
  const auto& arcs = model::items(cc.EncodedBy);
  if (arcs.empty()) {
    if (buffer == nullptr) throw Error("contents without ENCODED BY outside an encoding: no enclosing encoding rules");
    return buffer->Rules;
  }
  for (int i = 0; i < 12; ++i) {
    std::optional<std::vector<std::int64_t>> oid = EncodingRules(i).Oid();
    // Rules without an identifier are skipped. The equal length established here also keeps the
    // index into oid in range in the loop over the arcs.
    if (!oid || oid->size() != arcs.size()) continue;
    bool same = true;
    // The arcs of the model are BigInt, so the known arcs are widened for the comparison;
    // narrowing the model's could overflow.
    for (std::size_t j = 0; j < arcs.size() && same; ++j) same = arcs[j] == BigInt((*oid)[j]);
    if (same) return i;
  }
  std::string text = "contents ENCODED BY [";
  for (std::size_t j = 0; j < arcs.size(); ++j) {
    if (j > 0) text += ", ";
    text += arcs[j].toString();
  }
  text += "]: unknown encoding rules";
  throw Unsupported(std::move(text));
}

}  // namespace zarvo::rt
