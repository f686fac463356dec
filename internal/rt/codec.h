// The codec walker: the one engine that drives every encoding rules and the
// validator over the model.
//
// A codec is a class that derives from one of the hook bases (rules, noHooks,
// noEnter) and from the walker `codec`. The walker owns what all codecs
// share: the entry of one call (encodeWith, decodeWith), the step into one
// nested value (encode, decode), the nesting limit, DEFAULT omission, the
// unwrapping of CONTAINING model values, the dispatch of a type's kind to its
// operation with the converter family check, the structure walk (SEQUENCE,
// SET, lists, CHOICE, open types: structure.cpp and decodewalk.cpp, through
// the hooks of hooks.h) and the trace (frames for component relations, path
// steps for messages). Every kind operation of `rules` has a default (structures walked
// by the walker, wrappers forwarding, other kinds refused), so a codec
// defines its scalar kinds and the hooks where its rules differ:
//
//   class myCodec final : public noHooks, public codec {
//    public:
//     explicit myCodec(Buffer& b) : codec(this, &b, structureShape{.walked = true}) {}
//     ZARVO_SCALAR_OPERATIONS
//     hookMark beginComposite(const compositePlan& p, const Value& v) override;
//     ...
//   };
//
// To descend into a value of its own (a contained type), a codec calls encode
// or decode of its own walker, which comes back to the codec through `rules`.
// Only the walker switches on the kind.
//
// One codec serves exactly one encoding or decoding call on one thread and is
// dropped afterwards. createCodec makes the codec of a buffer's rules from the
// factory registered for them (codecs.cpp lists the built-in ones).
//
// Trace discipline: a codec pushes a frame when it enters a SEQUENCE, SET,
// SEQUENCE OF, SET OF or CHOICE value (when decoding, with the value being
// built) and pops it when it leaves; it steps in with the component or
// alternative name, or the element index, around each nested encode or decode.
// Pops and step-outs are plain calls after the nested step returns, never
// destructors: a failure leaves the trace as it stood, and that is the path
// that located() puts on the failure. A codec that catches a failure to try
// something else rewinds the walker to a mark() taken before the attempt.
//
// Allocation: the per-value path allocates nothing. The trace keeps 32 frames
// and 32 steps inline and grows (doubling, kept for the call) only beyond.
// Frames borrow the value (the codec keeps it in place while the frame is
// pushed) and steps borrow the name (model names live as long as the model).
//
// Tests: tests/codec_test.cpp (with tests/support/slotcodec.h); speed and
// allocations: bench/walker_bench.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/model/model.h"
#include "internal/rt/buffer.h"
#include "internal/rt/hooks.h"
#include "internal/rt/knownconverters.h"
#include "internal/rt/smallvec.h"
#include "internal/rt/stack.h"
#include "public/converters.h"
#include "public/type.h"
#include "public/value.h"

namespace zarvo::rt {

// The deepest nesting of encode and decode steps in progress at once.
inline constexpr std::int64_t kMaxNesting = 10000;

// ---- Converter families ----

// A converter seen through its family interface F: the converter itself (for
// the tests a codec makes on it, and to hand it on) and the same object as F.
template <class F>
struct Conv {
  const Converter* converter;
  const F* f;  // never null

  const F* operator->() const noexcept { return f; }
  const F& operator*() const noexcept { return *f; }
};

// Raises Error "converter %T is not a %s". Cold.
[[noreturn]] void notOfFamily(const Converter* c, std::string_view familyName);
// Raises Error "converter %T is not an INTEGER converter". Cold.
[[noreturn]] void notInteger(const Converter* c);

// The converter seen as F; Error "converter %T is not a %s" (the interface's
// name, "<nil>" for no converter) when it does not implement F.
template <class F>
inline Conv<F> family(const Converter* c) {
  if (const F* known = knownFamily<F>(c)) [[likely]]
    return {c, known};
  const F* f = c != nullptr ? c->as<F>() : nullptr;
  if (f == nullptr) [[unlikely]]
    notOfFamily(c, familyName(F::kFamily));
  return {c, f};
}

// Whether c is an INTEGER converter: a native integer record, or a converter
// with ToBigInt and FromBigInt.
inline bool isIntegerConverter(const Converter* c) noexcept {
  if (knownNative(c) != nullptr) [[likely]]
    return true;
  return c != nullptr && (c->as<NativeIntegerConverter>() != nullptr || c->as<BigIntegerConverter>() != nullptr);
}
inline void checkInteger(const Converter* c) {
  if (!isIntegerConverter(c)) [[unlikely]]
    notInteger(c);
}

// The converter argument of a kind's operations: Conv<F> for the kinds of a
// family, the converter unchecked (const Converter*) for ClassField, Explicit,
// Implicit, Instructed, Referenced, and Integer (checked as an INTEGER
// converter, passed as it is).
template <class R>
struct kindConverter {
  using family = void;
};
#define ZARVO_KIND_FAMILY_(R, F)  \
  template <>                     \
  struct kindConverter<model::R> { \
    using family = F;             \
  };
ZARVO_KIND_FAMILY_(BitStringType, BitStringConverter)
ZARVO_KIND_FAMILY_(BooleanType, BooleanConverter)
ZARVO_KIND_FAMILY_(ChoiceType, ChoiceConverter)
ZARVO_KIND_FAMILY_(EmbeddedPdvType, CompositeConverter)
ZARVO_KIND_FAMILY_(EnumeratedType, EnumeratedConverter)
ZARVO_KIND_FAMILY_(ExternalType, CompositeConverter)
ZARVO_KIND_FAMILY_(GeneralizedTimeType, TimeConverter)
ZARVO_KIND_FAMILY_(IriType, CharacterStringConverter)
ZARVO_KIND_FAMILY_(KnownMultiplierStringType, CharacterStringConverter)
ZARVO_KIND_FAMILY_(NullType, NullConverter)
ZARVO_KIND_FAMILY_(ObjectIdentifierType, OidConverter)
ZARVO_KIND_FAMILY_(OctetStringType, OctetStringConverter)
ZARVO_KIND_FAMILY_(RealType, RealConverter)
ZARVO_KIND_FAMILY_(RelativeIriType, CharacterStringConverter)
ZARVO_KIND_FAMILY_(RelativeOidType, OidConverter)
ZARVO_KIND_FAMILY_(SequenceType, CompositeConverter)
ZARVO_KIND_FAMILY_(SequenceOfType, ListConverter)
ZARVO_KIND_FAMILY_(SetType, CompositeConverter)
ZARVO_KIND_FAMILY_(SetOfType, ListConverter)
ZARVO_KIND_FAMILY_(TimeType, TimeConverter)
ZARVO_KIND_FAMILY_(UnrestrictedCharacterStringType, CompositeConverter)
ZARVO_KIND_FAMILY_(UtcTimeType, TimeConverter)
ZARVO_KIND_FAMILY_(VariableWidthStringType, CharacterStringConverter)
#undef ZARVO_KIND_FAMILY_

template <class R>
using converterFor = std::conditional_t<std::is_void_v<typename kindConverter<R>::family>, const Converter*,
                                        Conv<typename kindConverter<R>::family>>;

// The family check of kind R, as the dispatchers apply it.
template <class R>
inline converterFor<R> checkedFor(const Converter* c) {
  if constexpr (std::is_same_v<R, model::IntegerType>) {
    checkInteger(c);
    return c;
  } else if constexpr (std::is_void_v<typename kindConverter<R>::family>) {
    return c;
  } else {
    return family<typename kindConverter<R>::family>(c);
  }
}

// ---- The rules interface ----

// The 61 operations in slot order: slots 0 to 28 decode<Kind>(t, converter)
// in the order of the kinds (kinds.def: alphabetical by operation name), slots
// 29 to 57 encode<Kind>(value, t, converter) in the same order, then
// enterAssignment (58), finish (59) and finishDecoding (60). Behind them, the
// hooks of the structure walk (hooks.h).
//
// Every kind operation has a default, so a codec defines only the kinds it
// handles itself: SEQUENCE, SET, SEQUENCE OF, SET OF, CHOICE and open types
// are walked by the walker through the hooks; references, instructions and
// tags walk the inner type; every other kind is refused with the one
// message "<rulesFamily()> encoding of <what> is not supported by this build
// of the runtime library".
class codec;
class rules;

// The dispatch of a kind: its family check, then its operation (codec.cpp),
// indexed by the kind's slot.
using encodeThunk = void (*)(rules&, const Value&, const model::Asn1Type&, const Converter*);
extern const encodeThunk kindEncoders[model::kTypeKindCount];
using decodeThunk = Value (*)(rules&, const model::Asn1Type&, const Converter*);
extern const decodeThunk kindDecoders[model::kTypeKindCount];

class rules : public hooks {
 public:
#define ZARVO_TYPE_KIND(Op, R) virtual Value decode##Op(const model::R& t, converterFor<model::R> c);
#include "internal/model/kinds.def"
#define ZARVO_TYPE_KIND(Op, R) \
  virtual void encode##Op(const Value& value, const model::R& t, converterFor<model::R> c);
#include "internal/model/kinds.def"
  // The walker is entering a type that is the type of a type assignment.
  virtual void enterAssignment(const model::Asn1Type& t) = 0;
  // The outermost value has been encoded.
  virtual void finish() = 0;
  // The outermost value has been decoded; the result replaces it.
  virtual Value finishDecoding(Value value) = 0;

  // The walker that embeds these rules (set by the walker's constructor).
  codec& walker() const noexcept { return *walker_; }

 protected:
  rules() = default;
  rules(const rules&) = default;
  ~rules() = default;

 private:
  friend class codec;
  codec* walker_ = nullptr;
};

// The text that names kind in refusals ("EXTERNAL", "date values").
std::string refusalName(const model::Asn1Type& t);

// The declarations of a kind's two operations, for a codec's class body:
//   #define ZARVO_TYPE_KIND(Op, R) ZARVO_RULES_OPERATIONS(Op, R)
//   #include "internal/model/kinds.def"
#define ZARVO_RULES_OPERATIONS(Op, R)                                                                        \
  ::zarvo::Value decode##Op(const ::zarvo::model::R& t, ::zarvo::rt::converterFor<::zarvo::model::R> c)     \
      override;                                                                                              \
  void encode##Op(const ::zarvo::Value& value, const ::zarvo::model::R& t,                                  \
                  ::zarvo::rt::converterFor<::zarvo::model::R> c) override;

// The declarations of the operations of the scalar kinds (every kind but the
// structured, wrapping, associated and TIME kinds), for a codec's class body.
#define ZARVO_SCALAR_OPERATIONS \
  ZARVO_RULES_OPERATIONS(BitString, BitStringType) \
  ZARVO_RULES_OPERATIONS(Boolean, BooleanType) \
  ZARVO_RULES_OPERATIONS(Enumerated, EnumeratedType) \
  ZARVO_RULES_OPERATIONS(GeneralizedTime, GeneralizedTimeType) \
  ZARVO_RULES_OPERATIONS(Integer, IntegerType) \
  ZARVO_RULES_OPERATIONS(Iri, IriType) \
  ZARVO_RULES_OPERATIONS(KnownMultiplierString, KnownMultiplierStringType) \
  ZARVO_RULES_OPERATIONS(Null, NullType) \
  ZARVO_RULES_OPERATIONS(ObjectIdentifier, ObjectIdentifierType) \
  ZARVO_RULES_OPERATIONS(OctetString, OctetStringType) \
  ZARVO_RULES_OPERATIONS(Real, RealType) \
  ZARVO_RULES_OPERATIONS(RelativeIri, RelativeIriType) \
  ZARVO_RULES_OPERATIONS(RelativeOid, RelativeOidType) \
  ZARVO_RULES_OPERATIONS(UtcTime, UtcTimeType) \
  ZARVO_RULES_OPERATIONS(VariableWidthString, VariableWidthStringType)

// The declarations of the operations of the associated types.
#define ZARVO_ASSOCIATED_OPERATIONS                                                    \
  ZARVO_RULES_OPERATIONS(External, ExternalType)                                       \
  ZARVO_RULES_OPERATIONS(EmbeddedPdv, EmbeddedPdvType)                                 \
  ZARVO_RULES_OPERATIONS(UnrestrictedCharacterString, UnrestrictedCharacterStringType)

// The names of the 61 slots, in slot order.
inline constexpr std::size_t kRulesSlots = 2 * model::kTypeKindCount + 3;
inline constexpr std::array<std::string_view, kRulesSlots> rulesSlotNames{
#define ZARVO_TYPE_KIND(Op, R) "decode" #Op,
#include "internal/model/kinds.def"
#define ZARVO_TYPE_KIND(Op, R) "encode" #Op,
#include "internal/model/kinds.def"
    "enterAssignment", "finish", "finishDecoding",
};
inline constexpr std::size_t kEnterAssignmentSlot = 58;
inline constexpr std::size_t kFinishSlot = 59;
inline constexpr std::size_t kFinishDecodingSlot = 60;
constexpr std::size_t decodeSlot(model::NodeKind k) noexcept { return model::typeSlot(k); }
constexpr std::size_t encodeSlot(model::NodeKind k) noexcept { return model::kTypeKindCount + model::typeSlot(k); }
static_assert(kRulesSlots == 61);
static_assert(rulesSlotNames[0] == "decodeBitString" && rulesSlotNames[28] == "decodeVariableWidthString");
static_assert(rulesSlotNames[21] == "decodeSequence" && rulesSlotNames[22] == "decodeSequenceOf");
static_assert(rulesSlotNames[29] == "encodeBitString" && rulesSlotNames[57] == "encodeVariableWidthString");
static_assert(rulesSlotNames[40] == "encodeInteger" && rulesSlotNames[53] == "encodeSetOf");
static_assert(rulesSlotNames[kEnterAssignmentSlot] == "enterAssignment");
static_assert(rulesSlotNames[kFinishDecodingSlot] == "finishDecoding");

// The three hooks doing nothing (finishDecoding gives its argument back), for
// a codec that needs none of them; it overrides the ones it does need.
class noHooks : public rules {
 public:
  void enterAssignment(const model::Asn1Type&) override {}
  void finish() override {}
  Value finishDecoding(Value value) override { return value; }

 protected:
  ~noHooks() = default;
};

// enterAssignment doing nothing, for a codec that defines the other two hooks.
class noEnter : public rules {
 public:
  void enterAssignment(const model::Asn1Type&) override {}

 protected:
  ~noEnter() = default;
};

// ---- The trace ----

// One frame: a composite, list or choice value that a codec has entered.
struct frame {
  const Value* value;  // the value encoded, or being built; borrowed
  const model::Asn1Type* t;
  const Converter* converter;
};

// One path step: a component or alternative name (borrowed), or an element index.
struct step {
  const char* name;  // null for an element index
  std::int64_t n;    // the name's length, or the index
};

class traceStack {
 public:
  static constexpr std::size_t kInline = 32;

  void push(const Value& value, const model::Asn1Type& t, const Converter* converter) {
    frames_.push_back(frame{&value, &t, converter});
  }
  void pop() noexcept { frames_.pop_back(); }
  // Points the top frame at value (a decoder's list after AddElement).
  void setTop(const Value& value) noexcept { frames_.back().value = &value; }
  // The number of frames.
  std::size_t depth() const noexcept { return frames_.size(); }
  // The frame i places below the top; peek(0) is the top (i < depth()).
  const frame& peek(std::size_t i) const noexcept { return frames_[frames_.size() - 1 - i]; }
  // The frame i places above the bottom; bottom(0) is the first pushed.
  const frame& bottom(std::size_t i) const noexcept { return frames_[i]; }

  // name must stay alive while the step is in place (model names do).
  void stepin(std::string_view name) {
    steps_.push_back(step{name.data(), static_cast<std::int64_t>(name.size())});
  }
  void stepinElement(std::int64_t i) { steps_.push_back(step{nullptr, i}); }
  void stepout() noexcept { steps_.pop_back(); }
  // Room for one step more than there are now: a structure's members, each
  // stepped into and out of at this count in turn, then step in without a
  // room check (stepinReserved, stepinElementReserved).
  void reserveStep() { steps_.reserveOne(); }
  void stepinReserved(std::string_view name) noexcept {
    steps_.pushReserved(step{name.data(), static_cast<std::int64_t>(name.size())});
  }
  void stepinElementReserved(std::int64_t i) noexcept { steps_.pushReserved(step{nullptr, i}); }
  std::size_t steps() const noexcept { return steps_.size(); }
  // The text of step i from the first ("items", "2").
  std::string stepText(std::size_t i) const;
  // The steps joined with "." ("" for none).
  std::string path() const;

  // Drops the frames and steps above the given counts.
  void truncate(std::size_t frames, std::size_t steps) noexcept {
    frames_.truncate(frames);
    steps_.truncate(steps);
  }

 private:
  smallVector<frame, kInline> frames_;
  smallVector<step, kInline> steps_;
};

// A model type and the converter to use with it: the argument form of
// encodeAs and decodeAs.
struct delegate {
  const model::Asn1Type* t = nullptr;
  const Converter* converter = nullptr;
};

// What at() finds: the value that a component path designates, its type and
// its converter. The values on the way down are kept here, because each may
// borrow from the one above it.
class foundValue {
 public:
  const Value& value() const noexcept { return *value_; }
  const model::Asn1Type* t = nullptr;
  const Converter* converter = nullptr;

 private:
  friend class codec;
  const Value* value_ = nullptr;
  std::vector<Value> held_;
};

// ---- The walker ----

// The component values of the composites being walked: a stack of values
// whose places never move, kept for the call, so a frame can borrow a value
// held here while deeper composites push theirs. The first kChunk places are
// raw room inside the record (a value is made there by push_back and
// destroyed by truncate, so a call that stays within them neither allocates
// nor makes empty values first); further ones come in chunks of kChunk. Both
// are inlined into the walks, whatever else those inline.
class valueStack {
 public:
  static constexpr std::size_t kChunk = 32;
  valueStack() noexcept = default;
  valueStack(const valueStack&) = delete;
  valueStack& operator=(const valueStack&) = delete;
  ~valueStack() { truncate(0); }

  std::size_t size() const noexcept { return n_; }
  Value& operator[](std::size_t i) noexcept {
    return i < kChunk ? near()[i] : chunks_[i / kChunk - 1][i % kChunk];
  }
  [[gnu::always_inline]] void push_back(Value v) {
    if (n_ < kChunk) [[likely]] {
      ::new (static_cast<void*>(near() + n_)) Value(std::move(v));
      ++n_;
      return;
    }
    pushFar(std::move(v));
  }
  // Drops the values from n on.
  [[gnu::always_inline]] void truncate(std::size_t n) noexcept {
    for (; n_ > n && n_ > kChunk; --n_) (*this)[n_ - 1] = Value();
    for (; n_ > n; --n_) near()[n_ - 1].~Value();
  }

 private:
  Value* near() noexcept { return reinterpret_cast<Value*>(near_); }
  void pushFar(Value v) {
    if (n_ == (chunks_.size() + 1) * kChunk) chunks_.push_back(std::make_unique<Value[]>(kChunk));
    (*this)[n_++] = std::move(v);
  }

  alignas(Value) unsigned char near_[kChunk * sizeof(Value)];
  std::vector<std::unique_ptr<Value[]>> chunks_;  // the places from kChunk on
  std::size_t n_ = 0;
};

class codec {
 public:
  // r: the codec record that embeds this walker; buffer: the call's buffer,
  // null for the validator; shape: how the codec lays out structures.
  codec(rules* r, Buffer* buffer, structureShape shape = {}) noexcept;
  codec(const codec&) = delete;
  codec& operator=(const codec&) = delete;
  virtual ~codec();

  // A codec made with new takes its record from the block that the thread
  // kept from its last codec, when that block is large enough; deleting it
  // keeps the block for the thread's next call (one block a thread, the
  // largest freed; released when the thread ends). So a call makes no heap
  // allocation for its codec once its thread has made one of that size.
  // Only this thread ever sees the kept block. (No codec is over-aligned.)
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  rules* const r;
  Buffer* const buffer;
  const structureShape shape;
  traceStack trace;
  const model::Asn1Type* outermost = nullptr;  // the first type entered
  std::int64_t decoding = 0;                   // decode steps in progress
  std::int64_t depth = 0;                      // encode and decode steps in progress

  // Walks one value of type t.
  void encode(const Value& value, const model::Asn1Type* t, const Converter* converter);
  void encode(const Value& value, const model::Ref<model::Asn1Type>& t, const Converter* converter) {
    encode(value, t.get(), converter);
  }
  // Gives one value of type t.
  Value decode(const model::Asn1Type* t, const Converter* converter);
  Value decode(const model::Ref<model::Asn1Type>& t, const Converter* converter) {
    return decode(t.get(), converter);
  }
  // The same steps for a member whose type's chain plan the member's plan
  // holds (null when its type is no chain kind). Inlined into the structure
  // walk, whatever else that walk inlines.
  [[gnu::always_inline]] void encode(const Value& value, const model::Asn1Type* t, const chainPlan* chain,
                                     const Converter* converter) {
    if (chain == nullptr) {
      // A type that encode would dispatch as it stands: counted and
      // dispatched here, straight through its slot.
      if (t == nullptr || !dispatchesAsItStands(*t)) [[unlikely]]
        return encode(value, t, converter);
      // enter(), inlined here.
      if (++depth > kMaxNesting || stack_.exhausted(stackHere())) [[unlikely]]
        tooDeep();
      dispatchMember(value, *t, model::typeSlot(t->kind), converter);
      --depth;
      return;
    }
    if ((chain->extras & chainActs_) != 0) [[unlikely]]
      return encodeMemberChain(value, t, *chain, converter);
    encodeMember(value, t, *chain, converter);
  }
  Value decode(const model::Asn1Type* t, const chainPlan* chain, const Converter* converter) {
    if (!shape.foldsChains) [[unlikely]]
      return decode(t, converter);
    return decodeFolded(t, chain, converter);
  }
  // The same with the chain folded whatever the shape says: for a codec
  // that knows none of the chain's steps changes its state at this value.
  Value decodeFolded(const model::Asn1Type* t, const chainPlan* chain, const Converter* converter) {
    if (chain == nullptr || decoding == 0) [[unlikely]]
      return decode(t, converter);
    return decodeStepChain(*t, *chain, converter);
  }
  void encodeAs(const Value& value, const delegate& d) { encode(value, d.t, d.converter); }
  Value decodeAs(const delegate& d) { return decode(d.t, d.converter); }

  // Counts one more nesting level: beyond kMaxNesting, or when the thread's
  // stack runs short, raises the finished nesting exception.
  void enter() {
    if (++depth > kMaxNesting || stack_.exhausted(stackHere())) [[unlikely]]
      tooDeep();
  }
  // enter() for a step into a chain of `steps` further steps counted at once:
  // a failure says what counting the step and then the chain would have said.
  void enterSteps(std::int64_t steps) {
    depth += steps + 1;
    if (depth > kMaxNesting || stack_.exhausted(stackHere())) [[unlikely]]
      chainTooDeep(steps, stackHere());
  }
  // The catch step of encodeWith and decodeWith: call it inside a catch
  // handler; raises the failure being handled as a finished exception with
  // the trace's path (a finished one passes unchanged).
  [[noreturn]] void located();
  // True when the walker has a buffer whose rules hide DEFAULT components:
  // any but CANONICAL_XER and AVN.
  bool omitsDefaults() const noexcept { return buffer != nullptr && buffer->Rules != 6 && buffer->Rules != 11; }

  // A codec that tries a step and goes on after its failure rewinds to a
  // mark taken before it: trace, depth and decoding count as they were.
  struct mark {
    std::size_t frames, steps;
    std::int64_t depth, decoding;
  };
  mark marked() const noexcept { return {trace.depth(), trace.steps(), depth, decoding}; }
  void rewind(const mark& m) noexcept {
    trace.truncate(m.frames, m.steps);
    depth = m.depth;
    decoding = m.decoding;
  }

  // ---- The structure walk (structure.cpp, decodewalk.cpp): what the default
  // operations of rules do for the structured kinds, through the hooks.
  void encodeComposite(const Value& value, const model::Asn1Type& t, Conv<CompositeConverter> c);
  Value decodeComposite(const model::Asn1Type& t, Conv<CompositeConverter> c);
  void encodeList(const Value& value, const model::ListType& t, Conv<ListConverter> c);
  Value decodeList(const model::ListType& t, Conv<ListConverter> c);
  void encodeChoice(const Value& value, const model::ChoiceType& t, Conv<ChoiceConverter> c);
  Value decodeChoice(const model::ChoiceType& t, Conv<ChoiceConverter> c);
  void encodeOpenType(const Value& value, const model::ClassFieldType& t, const Converter* c);
  Value decodeOpenType(const model::ClassFieldType& t, const Converter* c);
  // Whether value, a present DEFAULT component, equals its DEFAULT: decided
  // by the converter for scalars, by the length for an empty DEFAULT list,
  // else by comparing DER encodings (a DER codec from createCodec).
  bool isDefaultValue(const componentPlan& comp, const Value& value, const Converter* converter);

  // Runs a contents check (a decoding of the contained type over the octets
  // given for it) in this walker, so its steps count toward the nesting
  // limit: a failure raises Error "not an encoding of the contained type: "
  // + its message (with its path from where the check began, nested
  // prefixes folded: notContained); the nesting limit and Unsupported pass
  // through unchanged.
  void checkContained(hookBody<void()> check);

  // ---- Component relations (relations.cpp) ----

  // The project of the walk: of the outermost type, else of the first frame's
  // type (from the bottom) that has one; null when none has.
  const model::Asn1Project* project() const noexcept;
  // The value that a component path designates on the frames; none when the
  // path reaches no value.
  std::optional<foundValue> at(const model::ComponentPath& path) const;
  // The key text of the value at path; none when there is no value.
  std::optional<std::string> keyValue(const model::ComponentPath& path) const;
  // The number of the row that the key components select, or -1.
  std::int64_t row(const model::TableConstraint* tc) const;
  // The actual type of a variable-type value field, linked into cf's project;
  // null when the type field gives none.
  std::shared_ptr<const model::Asn1Type> fieldType(const model::ClassFieldType& cf) const;
  // The rules number of a contained encoding.
  int containedRules(const model::ContentsConstraint& cc) const;

 protected:
  // A codec that counts the list elements that read nothing of its input
  // (PER, OER) names here its pointer to the buffer it reads now: the walker
  // compares that buffer and its Position before and after each element it
  // decodes, and asks readEmptyElement for one that changed neither.
  void watchElements(Buffer* const* input) noexcept { watched_ = input; }

 private:
  template <bool Bare>
  void component(const compositePlan& p, const componentPlan& comp, const Value& v, std::uint8_t state,
                 Conv<CompositeConverter> c);
  std::uint8_t defaultState(const componentPlan& comp, const Value& v, Conv<CompositeConverter> c);
  void presence(const compositePlan& p, const Value& value, Conv<CompositeConverter> c, bool hides, std::size_t base);
  void failedPass(const compositePlan& p, const Value& value, Conv<CompositeConverter> c, bool hides, const mark& m);
  Value readMember(const componentPlan& comp, Conv<CompositeConverter> c, bool roomy);
  Value composite(const model::Asn1Type& t, Conv<CompositeConverter> c);
  template <bool Preamble>
  Value readComposite(const model::Asn1Type& t, Conv<CompositeConverter> c);
  Value readElementStructure(const stepPlan& s, const Converter* ec, const void* f);
  template <bool Bare>
  void encodePreamble(const compositePlan& p, const Value& value, Conv<CompositeConverter> c, bool hides);
  void addition(const compositePlan& p, const additionPlan& a, std::size_t slot, Conv<CompositeConverter> c);
  void readTolerant(const componentPlan& comp, Value& value, Conv<CompositeConverter> c);
  void readAddition(const compositePlan& p, const additionPlan& a, Value& value, Conv<CompositeConverter> c);
  Value readAlternative(const choicePlan& p, const alternativePlan& a, std::int64_t i, Conv<ChoiceConverter> c);
  Value readTolerantChoice(const choicePlan& p, const alternativePlan& a, std::int64_t i, Conv<ChoiceConverter> c);
  void reserve(Conv<ListConverter> c, Value& list, std::int64_t start, std::int64_t end);

  valueStack held_;                           // component values of the composites in progress
  smallVector<std::uint8_t, 64> flags_;       // their presence states, seen flags when decoding
  // Elements that lists may still reserve from counts read in this call: set
  // at the first count to the room the input has then (readRoom), so all the
  // reservations of a call together stay within the size of its input.
  std::int64_t reserveBudget_ = -1;
  Buffer* const* watched_ = nullptr;  // see watchElements

  void dispatchEncode(const Value& value, const model::Asn1Type* t, const Converter* converter);
  Value dispatchDecode(const model::Asn1Type* t, const Converter* converter);
  Value decodeOutermost(const model::Asn1Type* t, const Converter* converter);
  Value decodeCounted(const model::Asn1Type* t, const Converter* converter);
  Value decodeStepChain(const model::Asn1Type& t, const chainPlan& ch, const Converter* converter);
  Value readStep(const stepPlan& s, const model::Asn1Type* t, const Converter* converter);
  bool roomFor(std::int64_t deepest, std::uintptr_t here) const noexcept;
  Value readFolded(const stepPlan& s, const Converter* converter);
  Value readCounted(const stepPlan& s, const Converter* converter);
  Value readStructure(const stepPlan& s, const Converter* converter);
  Value chainSteps(const chainPlan& ch, const Converter* converter);
  void encodeMember(const Value& value, const model::Asn1Type* t, const chainPlan& chain, const Converter* converter);
  void dispatchMember(const Value& value, const model::Asn1Type& t, std::size_t slot, const Converter* converter);
  void encodeChain(const Value& value, const chainPlan& ch, const Converter* converter);
  void encodeMemberChain(const Value& value, const model::Asn1Type* t, const chainPlan& ch,
                         const Converter* converter);
  void chainSteps(const Value& value, const chainPlan& ch, const Converter* converter);
  Value decodeChain(const chainPlan& ch, const Converter* converter);
  bool adapts(const model::Asn1Type& t, const Value& value) const noexcept;
  void encodeAdapted(const Value& value, const model::Asn1Type& t, const Converter* converter);
  [[noreturn]] void tooDeep();
  [[noreturn, gnu::cold, gnu::noinline]] void chainTooDeep(std::int64_t steps, std::uintptr_t here);
  [[gnu::noinline]] void enterChain(const model::Asn1Type& t, const chainPlan& ch);

  // Whether encode, past the outermost step, does nothing for t but count
  // it and dispatch it: a kind of directKinds_, not an assignment's type,
  // and not a string with a contained type (which encodeAdapted may act on).
  [[gnu::always_inline]] bool dispatchesAsItStands(const model::Asn1Type& t) const noexcept {
    const std::size_t slot = model::typeSlot(t.kind);
    if (slot >= 32 || ((directKinds_ >> slot) & 1) == 0 || t.TypeLinks.Assignment != nullptr) return false;
    if (t.kind == model::NodeKind::OctetStringType)
      return static_cast<const model::OctetStringType&>(t).Contents == nullptr;
    if (t.kind == model::NodeKind::BitStringType) return static_cast<const model::BitStringType&>(t).Contents == nullptr;
    return true;
  }
  // The slots of the kinds that encode dispatches as they stand once the
  // outermost step has begun (none before): every type kind but the chain
  // steps the codec folds and, while DEFAULTs are hidden for the codec
  // (kComposite), SEQUENCE and SET. Set by encode with outermost.
  std::uint32_t directKinds_ = 0;
  std::uint32_t directKinds() const noexcept;
  // The dispatch table of the members: kindEncoders, but for a codec that
  // leaves its structures to the walker (walked), whose SEQUENCE, SET and
  // CHOICE go from the family check straight to the walker's walk of them,
  // where their thunk and the default operation of rules would take them.
  const encodeThunk* encoders_;

  stackBudget stack_;
  // The bits of chainPlan::extras this codec acts on (the others a member's
  // step skips): kComposite when encode hides DEFAULTs for the codec,
  // kTagged when it writes tags, kWalk until encode has set outermost in a
  // codec that folds chains (members step through encode before that).
  std::uint8_t chainActs_;
};

// "not an encoding of the contained type: " + inner, where the prefixes of
// nested contained values in inner (each after its path) are folded into
// "(N more levels) " before the innermost cause.
std::string notContained(std::string_view inner);

// A member whose chain's end needs nothing but its dispatch: the step and
// the chain's steps counted at once (as decodeStepChain; codecs that fold
// chains do nothing on entering an assignment) and the end dispatched
// straight through the plan's slot. Inlined into the structure walk; taken
// only while chainActs_ lacks kWalk (a codec that folds chains, once the
// outermost step has begun).
[[gnu::always_inline]] inline void codec::encodeMember(const Value& value, const model::Asn1Type*,
                                                      const chainPlan& ch, const Converter* converter) {
  const std::int64_t n = ch.steps + 1;
  depth += n;
  if (depth > kMaxNesting || stack_.exhausted(stackHere())) [[unlikely]]
    chainTooDeep(ch.steps, stackHere());
  dispatchMember(value, *ch.end, ch.endSlot, converter);
  depth -= n;
}

// The dispatch of a member's type (or chain end) t of kind slot, through the
// codec's table (encoders_).
[[gnu::always_inline]] inline void codec::dispatchMember(const Value& value, const model::Asn1Type& t,
                                                        std::size_t slot, const Converter* converter) {
  encoders_[slot](*r, value, t, converter);
}

// ---- One call ----

// The factory of the codec of some encoding rules.
using codecFactory = std::unique_ptr<codec> (*)(Buffer& buffer);

// Makes factory the maker of the codecs of rules (0 to 11), replacing the one
// registered before, which it returns (null when there was none). The
// built-in codecs are registered before the first registration or creation,
// so an explicit registration always replaces them. Safe against concurrent
// createCodec.
codecFactory registerCodec(int rules, codecFactory factory) noexcept;

// The new codec for the buffer's Rules; Unsupported "encoding rules " + name +
// " are not supported by this build of the runtime library" when no codec of
// those rules is built.
std::unique_ptr<codec> createCodec(Buffer& buffer);

// Encodes one outermost value and finishes; failures leave as a finished
// exception with the path of the value.
void encodeWith(codec& c, const model::Asn1Type* t, const Value& value, const Converter* converter);
// Decodes one outermost value; failures as for encodeWith.
Value decodeWith(codec& c, const model::Asn1Type* t, const Converter* converter);

// The built-in codecs (codecs.cpp): registers the factory of every codec that
// this build has. Called once, before the first createCodec.
void registerBuiltinCodecs() noexcept;

}  // namespace zarvo::rt
