// The codec walker: one call's entry, the step into one value, the nesting
// limit, the dispatch of the type kinds, the trace and the codec registry.
#include "internal/rt/codec.h"

#include <atomic>
#include <charconv>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "internal/rt/defaultomitting.h"
#include "internal/rt/errors.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/typehandle.h"
#include "internal/rt/valueconv.h"
#include "public/containing.h"
#include "public/rules.h"

namespace zarvo::rt {

// ---- Failures of the dispatch (cold) ----

void notOfFamily(const Converter* c, std::string_view familyName) {
  std::string text = "converter ";
  text += typeNameOf(c);
  text += " is not a ";
  text += familyName;
  throw Error(std::move(text));
}

void notInteger(const Converter* c) { throw Error("converter " + typeNameOf(c) + " is not an INTEGER converter"); }

namespace {

// The dispatch table of a codec's members (codec::encoders_).
const encodeThunk* encodersFor(const structureShape& shape) noexcept;

[[noreturn, gnu::noinline, gnu::cold]] void noCodec(const model::Asn1Type* t) {
  throw Error("no codec for type " + (t != nullptr ? std::string(model::kindName(t->kind)) : std::string("<nil>")));
}

}  // namespace

// ---- The trace ----

std::string traceStack::stepText(std::size_t i) const {
  const step& s = steps_[i];
  if (s.name != nullptr) return std::string(s.name, static_cast<std::size_t>(s.n));
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, s.n);
  return std::string(digits, r.ptr);
}

std::string traceStack::path() const {
  std::string out;
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    if (i > 0) out += '.';
    const step& s = steps_[i];
    if (s.name != nullptr) {
      out.append(s.name, static_cast<std::size_t>(s.n));
    } else {
      char digits[24];
      auto r = std::to_chars(digits, digits + sizeof digits, s.n);
      out.append(digits, r.ptr);
    }
  }
  return out;
}

// ---- The walker ----

codec::codec(rules* r, Buffer* buffer, structureShape shape) noexcept
    : r(r), buffer(buffer), shape(shape), encoders_(encodersFor(shape)),
      stack_(threadStack()) {
  r->walker_ = this;
  chainActs_ = chainPlan::kContaining | chainPlan::kNoSlot | chainPlan::kWalk;
  if (omitsDefaults() && !shape.walked && !shape.hidesDefaults) chainActs_ |= chainPlan::kComposite;
  if (shape.writesTags) chainActs_ |= chainPlan::kTagged;
}

codec::~codec() = default;

// ---- The record's block ----

namespace {

// A block: its room, then the record (the header keeps the alignment of
// ::operator new).
struct alignas(std::max_align_t) blockHeader {
  std::size_t room;
};

// The block kept by this thread (null when none), and whether the thread's
// release ran already (a codec deleted after it frees its block at once).
thread_local blockHeader* keptBlock = nullptr;
thread_local bool blocksReleased = false;

struct blockRelease {
  ~blockRelease() {
    ::operator delete(keptBlock);
    keptBlock = nullptr;
    blocksReleased = true;
  }
};
thread_local blockRelease releaseAtExit;

}  // namespace

void* codec::operator new(std::size_t size) {
  if (blockHeader* h = keptBlock; h != nullptr && h->room >= size) [[likely]] {
    keptBlock = nullptr;
    return h + 1;
  }
  auto* h = static_cast<blockHeader*>(::operator new(sizeof(blockHeader) + size));
  h->room = size;
  return h + 1;
}

void codec::operator delete(void* p, std::size_t) noexcept {
  if (p == nullptr) return;
  blockHeader* h = static_cast<blockHeader*>(p) - 1;
  if (blockHeader* kept = keptBlock; kept == nullptr || kept->room < h->room) {
    (void)&releaseAtExit;  // registers the release at the thread's end
    if (!blocksReleased) {
      keptBlock = h;
      h = kept;
    }
  }
  ::operator delete(h);
}

void codec::tooDeep() {
  auto e = std::make_shared<Asn1Exception>();
  const std::string steps = std::to_string(trace.steps());
  if (depth > kMaxNesting) {
    e->Message = "values nested deeper than " + std::to_string(kMaxNesting) + " types (" + steps +
                 " components deep): a broken or hostile encoding of a recursive type?";
  } else {
    // The thread's stack ran short first: a small stack, large codec frames,
    // or walks nested in walks (each contained encoding has a walker of its own).
    e->Message = "values nested deeper than the stack allows (" + std::to_string(depth) + " types, " + steps +
                 " components deep): a broken or hostile encoding of a recursive type?";
  }
  throw Finished{std::move(e), true};
}

void codec::located() {
  std::exception_ptr failure = std::current_exception();
  throw Finished{exception(failure, trace.path())};
}

// ---- Contents checks ----

namespace {

constexpr std::string_view kNotContained = "not an encoding of the contained type: ";

bool startsWith(std::string_view s, std::string_view p) noexcept { return s.substr(0, p.size()) == p; }

}  // namespace

std::string notContained(std::string_view inner) {
  // Nested contained values each add the prefix (after the path of the inner
  // walk): fold them into one prefix, the count and the innermost cause.
  std::int64_t folded = 0;
  std::string_view cause = inner;
  for (;;) {
    std::string_view rest = cause;
    if (startsWith(rest, "at ")) {
      std::size_t colon = rest.find(": ");
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 2);
    }
    if (!startsWith(rest, kNotContained)) break;
    rest.remove_prefix(kNotContained.size());
    ++folded;
    // An inner message folded already: "(N more levels) cause".
    if (startsWith(rest, "(")) {
      std::size_t close = rest.find(" more levels) ");
      std::int64_t n = 0;
      auto r = std::from_chars(rest.data() + 1, rest.data() + rest.size(), n);
      if (close != std::string_view::npos && r.ec == std::errc() && r.ptr == rest.data() + close) {
        folded += n;
        rest.remove_prefix(close + 14);
      }
    }
    cause = rest;
  }
  std::string out(kNotContained);
  if (folded > 0) {
    out += '(';
    out += std::to_string(folded);
    out += " more levels) ";
  }
  out += cause;
  return out;
}

void codec::checkContained(hookBody<void()> check) {
  const mark m = marked();
  try {
    check();
    return;
  } catch (const Unsupported&) {
    throw;
  } catch (const Finished& f) {
    if (f.nesting) throw;
    if (f.exception && f.exception->Cause) {
      try {
        std::rethrow_exception(f.exception->Cause);
      } catch (const Unsupported&) {
        throw f;
      } catch (...) {
      }
    }
    rewind(m);
    throw Error(notContained(f.exception ? f.exception->Message : std::string()));
  } catch (...) {
    // The message as a walk of its own would give it: the path from where the check began.
    std::string path;
    for (std::size_t i = m.steps; i < trace.steps(); ++i) {
      if (i > m.steps) path += '.';
      path += trace.stepText(i);
    }
    Asn1ExceptionPtr e = exception(std::current_exception(), path);
    rewind(m);
    throw Error(notContained(e ? e->Message : std::string()));
  }
}

// ---- The dispatch: the one place where a kind becomes an operation ----

namespace {

// The converter argument of kind R when c passes R's family check without
// a call (the kinds without a family, a native integer record, a plain
// converter of the library, knownFamily); else false, for checkedFor to decide.
template <class R>
[[gnu::always_inline]] inline bool quickFor(const Converter* c, converterFor<R>& out) noexcept {
  if constexpr (std::is_same_v<R, model::IntegerType>) {
    out = c;
    return knownNative(c) != nullptr;
  } else if constexpr (std::is_void_v<typename kindConverter<R>::family>) {
    out = c;
    return true;
  } else {
    using F = typename kindConverter<R>::family;
    const F* known = knownFamily<F>(c);
    out = {c, known};
    return known != nullptr;
  }
}

// One thunk per kind and direction: the family check of the kind, then the
// kind's operation with the record and the converter seen through its family.
// An encoding thunk passes the converters that need no call for their check
// straight on and leaves the others to a frame of its own (Checked), so its
// own path saves no registers.
#define ZARVO_TYPE_KIND(Op, R)                                                                              \
  [[gnu::noinline]] void encode##Op##Checked(rules& r, const Value& v, const model::Asn1Type& t,            \
                                             const Converter* c) {                                         \
    r.encode##Op(v, static_cast<const model::R&>(t), checkedFor<model::R>(c));                               \
  }                                                                                                         \
  void encode##Op##Thunk(rules& r, const Value& v, const model::Asn1Type& t, const Converter* c) {          \
    if (converterFor<model::R> quick{}; quickFor<model::R>(c, quick)) [[likely]]                             \
      return r.encode##Op(v, static_cast<const model::R&>(t), quick);                                      \
    encode##Op##Checked(r, v, t, c);                                                                        \
  }                                                                                                         \
  Value decode##Op##Thunk(rules& r, const model::Asn1Type& t, const Converter* c) {                         \
    return r.decode##Op(static_cast<const model::R&>(t), checkedFor<model::R>(c));                           \
  }
#include "internal/model/kinds.def"

}  // namespace

// Indexed by the kind's slot (its position in kinds.def, which is its NodeKind).
const encodeThunk kindEncoders[model::kTypeKindCount] = {
#define ZARVO_TYPE_KIND(Op, R) &encode##Op##Thunk,
#include "internal/model/kinds.def"
};
const decodeThunk kindDecoders[model::kTypeKindCount] = {
#define ZARVO_TYPE_KIND(Op, R) &decode##Op##Thunk,
#include "internal/model/kinds.def"
};

namespace {

// The structures of a walked codec, from the family check to the walk.
void walkComposite(rules& r, const Value& v, const model::Asn1Type& t, const Converter* c) {
  r.walker().encodeComposite(v, t, family<CompositeConverter>(c));
}
void walkChoice(rules& r, const Value& v, const model::Asn1Type& t, const Converter* c) {
  r.walker().encodeChoice(v, static_cast<const model::ChoiceType&>(t), family<ChoiceConverter>(c));
}

// The slot of kind R in walkedEncoders: plain (its thunk) but for SEQUENCE, SET and CHOICE.
template <class R>
constexpr encodeThunk walkedSlot(encodeThunk plain) noexcept {
  if constexpr (std::is_same_v<R, model::SequenceType> || std::is_same_v<R, model::SetType>)
    return &walkComposite;
  else if constexpr (std::is_same_v<R, model::ChoiceType>)
    return &walkChoice;
  else
    return plain;
}

// kindEncoders with the SEQUENCE, SET and CHOICE slots of a walked codec.
constexpr encodeThunk walkedEncoders[model::kTypeKindCount] = {
#define ZARVO_TYPE_KIND(Op, R) walkedSlot<model::R>(&encode##Op##Thunk),
#include "internal/model/kinds.def"
};

const encodeThunk* encodersFor(const structureShape& shape) noexcept {
  return shape.walked ? walkedEncoders : kindEncoders;
}

}  // namespace

namespace {

constexpr model::NodeKind kKindOfSlot[] = {
#define ZARVO_TYPE_KIND(Op, R) model::NodeKind::R,
#include "internal/model/kinds.def"
};
static_assert(std::size(kindEncoders) == model::kTypeKindCount && std::size(kindDecoders) == model::kTypeKindCount);
constexpr bool slotsMatchKinds() {
  for (std::size_t i = 0; i < std::size(kKindOfSlot); ++i)
    if (model::typeSlot(kKindOfSlot[i]) != i) return false;
  return true;
}
static_assert(slotsMatchKinds(), "the thunk tables must follow the order of the kinds");

}  // namespace

[[gnu::always_inline]] inline void codec::dispatchEncode(const Value& value, const model::Asn1Type* t,
                                                         const Converter* converter) {
  if (t == nullptr || model::typeSlot(t->kind) >= model::kTypeKindCount) [[unlikely]]
    noCodec(t);
  encoders_[model::typeSlot(t->kind)](*r, value, *t, converter);
}

[[gnu::always_inline]] inline Value codec::dispatchDecode(const model::Asn1Type* t, const Converter* converter) {
  if (t == nullptr || model::typeSlot(t->kind) >= model::kTypeKindCount) [[unlikely]]
    noCodec(t);
  return kindDecoders[model::typeSlot(t->kind)](*r, *t, converter);
}

namespace {

// The contained type of a BIT STRING or OCTET STRING type, or null.
const model::Asn1Type* containedType(const model::Asn1Type& t) noexcept {
  const model::ContentsConstraint* cc = nullptr;
  if (auto* o = model::dyn_cast<model::OctetStringType>(&t)) cc = o->Contents.get();
  if (auto* b = model::dyn_cast<model::BitStringType>(&t)) cc = b->Contents.get();
  return cc != nullptr ? cc->Type.get() : nullptr;
}

// Whether value is a model CONTAINING value given for t, a string type with a
// contained type.
[[gnu::noinline]] bool holdsContaining(const model::Asn1Type& t, const Value& value) noexcept {
  return containedType(t) != nullptr && model::isa<model::Asn1ValueContaining>(heldModelValue(value));
}

}  // namespace

// Whether encode replaces the value or the converter of t: a SEQUENCE or SET
// whose DEFAULT components are hidden, or a model CONTAINING value given for
// a string type with a contained type.
[[gnu::always_inline]] inline bool codec::adapts(const model::Asn1Type& t, const Value& value) const noexcept {
  if (t.kind == model::NodeKind::SequenceType || t.kind == model::NodeKind::SetType)
    return omitsDefaults() && !shape.walked && !shape.hidesDefaults;
  if (t.kind == model::NodeKind::OctetStringType || t.kind == model::NodeKind::BitStringType)
    return holdsContaining(t, value);
  return false;
}

namespace {

// The chain plan of t, from the cached handle when it is made.
[[gnu::always_inline]] inline const chainPlan& chainOf(const model::Asn1Type& t) {
  if (const model::CachedHandle* h = t.Handle()) [[likely]]
    if (const plan* p = h->plan.load(std::memory_order_acquire)) [[likely]]
      return static_cast<const chainPlan&>(*p);
  return chainPlanOf(t);
}

}  // namespace

std::uint32_t codec::directKinds() const noexcept {
  auto bit = [](model::NodeKind k) { return std::uint32_t{1} << model::typeSlot(k); };
  static_assert(model::kTypeKindCount <= 32);
  std::uint32_t kinds = (std::uint32_t{1} << model::kTypeKindCount) - 1;
  if (shape.foldsChains)
    kinds &= ~(bit(model::NodeKind::ReferencedType) | bit(model::NodeKind::ImplicitType) |
               bit(model::NodeKind::ExplicitType) | bit(model::NodeKind::InstructedType) |
               bit(model::NodeKind::ClassFieldType));
  if ((chainActs_ & chainPlan::kComposite) != 0)
    kinds &= ~(bit(model::NodeKind::SequenceType) | bit(model::NodeKind::SetType));
  return kinds;
}

// A chain of references, tags, instructions and fixed class fields
// (foldsChains) is walked as one step: each step counts toward the nesting
// limit as if walked one by one, the codec gets the chain's tags at once (and
// nothing on entering an assignment, where such codecs do nothing), and
// the type the chain reaches is dispatched as it stands (a chain that stopped
// at a faulty step or after kMaxChain steps reaches that step's own
// operation, which raises or goes on).
void codec::encode(const Value& value, const model::Asn1Type* t, const Converter* converter) {
  enter();
  if (outermost == nullptr) [[unlikely]] {
    outermost = t;
    // From here on members may take the short step (encodeMember).
    if (shape.foldsChains) chainActs_ &= static_cast<std::uint8_t>(~chainPlan::kWalk);
    directKinds_ = directKinds();
  }
  if (t != nullptr) {
    if (shape.foldsChains && isChainKind(t->kind)) {
      encodeChain(value, chainOf(*t), converter);
      --depth;
      return;
    }
    if (t->TypeLinks.Assignment != nullptr) r->enterAssignment(*t);
    if (adapts(*t, value)) [[unlikely]] {
      encodeAdapted(value, *t, converter);
      --depth;
      return;
    }
  }
  dispatchEncode(value, t, converter);
  --depth;
}

// The tags of a chain and the dispatch of its end, the chain's steps counted
// already, for encodeChain and encodeMember (inlined into each, so neither
// adds a frame).
[[gnu::always_inline]] inline void codec::chainSteps(const Value& value, const chainPlan& ch,
                                                     const Converter* converter) {
  const model::Asn1Type& end = *ch.end;
  // The plan's bits this codec acts on (chainActs_ has kComposite exactly
  // when adapts() holds for a SEQUENCE or SET).
  const std::uint8_t acts = ch.extras & chainActs_;
  const bool tags = (acts & chainPlan::kTagged) != 0;
  const hookMark m = tags ? r->beginTags(ch) : hookMark{};
  if ((acts & chainPlan::kComposite) != 0 || ((acts & chainPlan::kContaining) != 0 && holdsContaining(end, value)))
      [[unlikely]]
    encodeAdapted(value, end, converter);
  else
    dispatchEncode(value, &end, converter);
  if (tags && !ch.wrappers.empty()) r->endTags(ch, m);
}

// The chain of encode, its first step counted already. Out of line, so that
// the common step keeps a small frame.
[[gnu::noinline]] void codec::encodeChain(const Value& value, const chainPlan& ch, const Converter* converter) {
  depth += ch.steps;
  if (depth > kMaxNesting) [[unlikely]]
    tooDeep();
  chainSteps(value, ch, converter);
  depth -= ch.steps;
}

// The steps that replace the value or the converter before the dispatch. Out
// of line, so that a converter made for this one value lives in this frame
// and the common path keeps a small frame.
[[gnu::noinline]] void codec::encodeAdapted(const Value& value, const model::Asn1Type& t,
                                            const Converter* converter) {
  if (t.kind == model::NodeKind::SequenceType || t.kind == model::NodeKind::SetType) {
    // DEFAULT hiding: the DEFAULT-omitting wrapper of the converter is made
    // here, in this frame, for this one value.
    std::optional<defaultOmitting> wrapper;
    dispatchEncode(value, &t, defaultOmittingOf(t, converter, wrapper, false, this));
    return;
  }
  // A CONTAINING model value: walk the value that it holds through a
  // containing converter over the model-value converter of the contained type.
  const auto& containing = model::cast<model::Asn1ValueContaining>(*heldModelValue(value));
  const Converter* of = valueConverterOf(*containedType(t));
  Value inner = Value::borrow(containing.Value);
  if (t.kind == model::NodeKind::OctetStringType) {
    const OctetStringContainingConverter wrapped(of);
    dispatchEncode(inner, &t, &wrapped);
  } else {
    const BitStringContainingConverter wrapped(of);
    dispatchEncode(inner, &t, &wrapped);
  }
}

Value codec::decode(const model::Asn1Type* t, const Converter* converter) {
  if (decoding == 0) [[unlikely]]
    return decodeOutermost(t, converter);
  // A nested step: outermost is set already. The value is built in the
  // caller's slot (one named result, no copy), which keeps this frame small.
  if (shape.foldsChains && t != nullptr && isChainKind(t->kind)) return decodeStepChain(*t, chainOf(*t), converter);
  enter();
  if (t != nullptr && t->TypeLinks.Assignment != nullptr) r->enterAssignment(*t);
  ++decoding;
  return decodeCounted(t, converter);
}

Value codec::decodeCounted(const model::Asn1Type* t, const Converter* converter) {
  Value value = shape.foldsChains && t != nullptr && isChainKind(t->kind) ? decodeChain(chainOf(*t), converter)
                                                                           : dispatchDecode(t, converter);
  --decoding;
  --depth;
  return value;
}

// The chain of a folded step, the step itself counted already: each step of
// the chain counts as the step of encode's. Codecs that fold chains by their
// shape do nothing on entering an assignment, so only the others are told.
[[gnu::always_inline]] inline Value codec::chainSteps(const chainPlan& ch, const Converter* converter) {
  depth += ch.steps;
  if (depth > kMaxNesting) [[unlikely]]
    tooDeep();
  decoding += ch.steps;
  const bool tags = shape.writesTags && ch.tagged();
  const hookMark m = tags ? r->readBeginTags(ch) : hookMark{};
  if (!shape.foldsChains && ch.end->TypeLinks.Assignment != nullptr) r->enterAssignment(*ch.end);
  Value value = dispatchDecode(ch.end, converter);
  if (tags && !ch.wrappers.empty()) r->readEndTags(ch, m);
  decoding -= ch.steps;
  depth -= ch.steps;
  return value;
}

// Out of line, so that the common step keeps a small frame.
[[gnu::noinline]] Value codec::decodeChain(const chainPlan& ch, const Converter* converter) {
  return chainSteps(ch, converter);
}

// A nested step into a chain: the step and the chain's steps counted at
// once, in one frame.
[[gnu::noinline]] Value codec::decodeStepChain(const model::Asn1Type& t, const chainPlan& ch,
                                               const Converter* converter) {
  const std::int64_t n = ch.steps + 1;
  depth += n;
  if (depth > kMaxNesting || stack_.exhausted(stackHere())) [[unlikely]]
    chainTooDeep(ch.steps, stackHere());
  decoding += n;
  if (!shape.foldsChains) [[unlikely]]
    enterChain(t, ch);
  const bool tags = shape.writesTags && ch.tagged();
  const hookMark m = tags ? r->readBeginTags(ch) : hookMark{};
  Value value = dispatchDecode(ch.end, converter);
  if (tags && !ch.wrappers.empty()) r->readEndTags(ch, m);
  decoding -= n;
  depth -= n;
  return value;
}

// The nesting failure of a step into a chain of `steps` further steps whose
// count (depth) holds both: the failure that counting the step and then the
// chain would have raised first, with the depth it would have left. here: the
// frame that was checked.
void codec::chainTooDeep(std::int64_t steps, std::uintptr_t here) {
  depth -= steps;
  if (depth > kMaxNesting || stack_.exhausted(here)) tooDeep();
  depth += steps;
  tooDeep();
}

// A codec that does not fold chains by its shape is told of the assignments
// that the chain's first step and its end are the types of.
void codec::enterChain(const model::Asn1Type& t, const chainPlan& ch) {
  if (t.TypeLinks.Assignment != nullptr) r->enterAssignment(t);
  if (ch.end->TypeLinks.Assignment != nullptr) r->enterAssignment(*ch.end);
}

// A member whose chain needs more than the dispatch of its end (see
// encodeMember in codec.h).
[[gnu::noinline]] void codec::encodeMemberChain(const Value& value, const model::Asn1Type* t, const chainPlan& ch,
                                                const Converter* converter) {
  if (!shape.foldsChains || outermost == nullptr) [[unlikely]]
    return encode(value, t, converter);
  const std::int64_t n = ch.steps + 1;
  depth += n;
  if (depth > kMaxNesting || stack_.exhausted(stackHere())) [[unlikely]]
    chainTooDeep(ch.steps, stackHere());
  chainSteps(value, ch, converter);
  depth -= n;
}

// The outermost decoding step, whose value passes through finishDecoding.
[[gnu::noinline]] Value codec::decodeOutermost(const model::Asn1Type* t, const Converter* converter) {
  enter();
  if (outermost == nullptr) outermost = t;
  if (t != nullptr && t->TypeLinks.Assignment != nullptr) r->enterAssignment(*t);
  ++decoding;
  return r->finishDecoding(decodeCounted(t, converter));
}

// ---- One call ----

void encodeWith(codec& c, const model::Asn1Type* t, const Value& value, const Converter* converter) {
  try {
    c.encode(value, t, converter);
    c.r->finish();
  } catch (...) {
    c.located();
  }
}

Value decodeWith(codec& c, const model::Asn1Type* t, const Converter* converter) {
  try {
    return c.decode(t, converter);
  } catch (...) {
    c.located();
  }
}

// ---- The registry of codecs ----

namespace {

constexpr int kRulesCount = 12;

std::atomic<codecFactory>& slot(int rules) noexcept {
  static std::atomic<codecFactory> factories[kRulesCount];
  return factories[rules];
}

// Set while registerBuiltinCodecs runs, whose registrations must not wait for
// the once-flag they run under.
thread_local bool registeringBuiltins = false;

// Set once the built-in codecs are registered: the check of every later call.
std::atomic<bool> builtinsDone{false};

void builtinsOnce() noexcept {
  if (builtinsDone.load(std::memory_order_acquire)) [[likely]]
    return;
  if (registeringBuiltins) return;
  static std::once_flag once;
  std::call_once(once, [] {
    registeringBuiltins = true;
    registerBuiltinCodecs();
    registeringBuiltins = false;
    builtinsDone.store(true, std::memory_order_release);
  });
}

}  // namespace

codecFactory registerCodec(int rules, codecFactory factory) noexcept {
  if (rules < 0 || rules >= kRulesCount) return nullptr;
  // The built-in codecs come first, so a later registration always wins.
  builtinsOnce();
  return slot(rules).exchange(factory, std::memory_order_acq_rel);
}

std::unique_ptr<codec> createCodec(Buffer& buffer) {
  builtinsOnce();
  int rules = buffer.Rules;
  codecFactory f = rules >= 0 && rules < kRulesCount ? slot(rules).load(std::memory_order_acquire) : nullptr;
  if (f == nullptr)
    throw Unsupported("encoding rules " + EncodingRules(rules).String() +
                      " are not supported by this build of the runtime library");
  return f(buffer);
}

}  // namespace zarvo::rt
