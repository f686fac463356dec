// The validator: checks an application value against the constraints of its
// type. It is a codec of the walker that writes nothing and has no buffer
// (so no DEFAULT component is hidden from it): the walker drives it over the
// value as over an encoder, structures through the hooks of the structure
// walk. Each kind operation reads the value through its converter, runs the
// checks the kind itself implies (characters in the kind's set, ENUMERATED
// items, mandatory components, contained encodings, table constraints of
// open types) and then tests the value, rebuilt as a model value, against the
// constraint of its type (the constraint algebra, constraints.h). The first
// failure stops the walk; the walker puts the path in front of its Error.
//
// Model values are rebuilt only where a constraint looks at them; a value
// that nothing looks at is still read through its converter (the cheapest
// read that makes the converter check it), so a value an encoder would
// refuse for its converter's sake is refused here as well. The
// constraint of an integer, string or list type is compiled once (compiled.h)
// and decided on the value as its converter gives it; a scalar is made on the
// stack only for a constraint that is not compiled or that the value fails
// (the algebra then words the failure), and on the heap only when an
// enclosing value is being rebuilt (`wanting_`); a structure is rebuilt from
// its members when its own type has a constraint or an enclosing value is
// rebuilt. A list whose constraint is made of SIZE elements alone is checked
// by its count; only when that fails is it walked again in full, for the
// message. So a value whose structures carry no constraints of their own
// allocates nothing per component.
//
// One validator per check on one thread (validate(), impl.h, makes it for
// Type::Validate and for buffers that ask for validation).
// Tests: tests/validator_test.cpp; speed: bench/validate_bench.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/model/model.h"
#include "internal/model/walk.h"
#include "internal/rt/codec.h"
#include "internal/rt/validator/compiled.h"
#include "internal/rt/validator/constraints.h"

namespace zarvo::rt {

// The constraint of t that the validator checks: present and not extensible
// (an extensible constraint is not checked at all); null otherwise.
inline const model::Constraint* activeConstraint(const model::Asn1Type& t) noexcept {
  const model::Constraint* k = model::ConstraintOf(&t);
  return k != nullptr && !k->Extensible ? k : nullptr;
}

// The value written for messages: its value notation under t on one line
// (white space around line breaks folded into one blank, the white space of
// its texts kept), cut to 97 characters and "..." beyond 100; its plain
// notation (plainNotation) when value notation cannot write it. Never fails.
std::string show(const model::Asn1Value& v, const model::Asn1Type* t);

class validator final : public noHooks, public codec {
 public:
  validator() noexcept : codec(this, nullptr, structureShape{.walked = true}) {}

  // Every decode operation raises Unsupported "the validator decodes nothing".
#define ZARVO_TYPE_KIND(Op, R) \
  ::zarvo::Value decode##Op(const ::zarvo::model::R& t, ::zarvo::rt::converterFor<::zarvo::model::R> c) override;
#include "internal/model/kinds.def"

  // The kinds not made of components, the associated types, open types and
  // the lists (SEQUENCE, SET, CHOICE and the wrapping kinds are the walker's).
  void encodeBitString(const Value& value, const model::BitStringType& t, Conv<BitStringConverter> c) override;
  void encodeBoolean(const Value& value, const model::BooleanType& t, Conv<BooleanConverter> c) override;
  void encodeEnumerated(const Value& value, const model::EnumeratedType& t, Conv<EnumeratedConverter> c) override;
  void encodeGeneralizedTime(const Value& value, const model::GeneralizedTimeType& t, Conv<TimeConverter> c) override;
  void encodeInteger(const Value& value, const model::IntegerType& t, const Converter* c) override;
  void encodeIri(const Value& value, const model::IriType& t, Conv<CharacterStringConverter> c) override;
  void encodeKnownMultiplierString(const Value& value, const model::KnownMultiplierStringType& t,
                                   Conv<CharacterStringConverter> c) override;
  void encodeNull(const Value& value, const model::NullType& t, Conv<NullConverter> c) override;
  void encodeObjectIdentifier(const Value& value, const model::ObjectIdentifierType& t, Conv<OidConverter> c) override;
  void encodeOctetString(const Value& value, const model::OctetStringType& t, Conv<OctetStringConverter> c) override;
  void encodeReal(const Value& value, const model::RealType& t, Conv<RealConverter> c) override;
  void encodeRelativeIri(const Value& value, const model::RelativeIriType& t, Conv<CharacterStringConverter> c) override;
  void encodeRelativeOid(const Value& value, const model::RelativeOidType& t, Conv<OidConverter> c) override;
  void encodeTime(const Value& value, const model::TimeType& t, Conv<TimeConverter> c) override;
  void encodeUtcTime(const Value& value, const model::UtcTimeType& t, Conv<TimeConverter> c) override;
  void encodeVariableWidthString(const Value& value, const model::VariableWidthStringType& t,
                                 Conv<CharacterStringConverter> c) override;
  void encodeExternal(const Value& value, const model::ExternalType& t, Conv<CompositeConverter> c) override;
  void encodeEmbeddedPdv(const Value& value, const model::EmbeddedPdvType& t, Conv<CompositeConverter> c) override;
  void encodeUnrestrictedCharacterString(const Value& value, const model::UnrestrictedCharacterStringType& t,
                                         Conv<CompositeConverter> c) override;
  void encodeClassField(const Value& value, const model::ClassFieldType& t, const Converter* c) override;
  void encodeSequenceOf(const Value& value, const model::SequenceOfType& t, Conv<ListConverter> c) override;
  void encodeSetOf(const Value& value, const model::SetOfType& t, Conv<ListConverter> c) override;

  // ---- hooks of the structure walk: the model values of structures
  hookMark beginComposite(const compositePlan& p, const Value& v) override;
  void endComponent(const compositePlan& p, const componentPlan& comp, hookMark m) override;
  void endComposite(const compositePlan& p, hookMark m) override;
  void missingComponent(const compositePlan& p, const componentPlan& comp) override;
  hookMark beginList(const listPlan& p, const Value& v, std::int64_t n) override;
  void endElement(const listPlan& p, std::int64_t i, hookMark m) override;
  void endList(const listPlan& p, hookMark m) override;
  hookMark beginChoice(const choicePlan& p, const alternativePlan& a) override;
  void endChoice(const choicePlan& p, const alternativePlan& a, hookMark m) override;

  // The model value that the latest kind operation rebuilt; null when no
  // enclosing value wanted it.
  std::shared_ptr<model::Asn1Value> last;

 private:
  // Checks v against the constraint k of t (k: an active constraint of t,
  // or of the type v stands for); Error "value V is not permitted by the
  // constraint of its type" when it does not hold.
  void check(const model::Asn1Value& v, const model::Asn1Type& t, const model::Constraint& k);
  // last becomes v (when wanted) and v is checked against t's constraint.
  void done(const model::Asn1Type& t, std::shared_ptr<model::Asn1Value> v);
  // A scalar value: fill(V&) makes it, on the heap when an enclosing value
  // wants it, on the stack when only t's constraint does; not at all when
  // neither does: then read() reads it through its converter (which refuses
  // a value it cannot give, as it would to an encoder) without building it;
  // nullptr when the caller has read it already or there is nothing to read.
  // view(scalarView&) gives the value to the compiled check (false when it
  // cannot: an INTEGER beyond 64 bits); nullptr for kinds not compiled.
  // k is t's checked constraint (activeConstraint).
  template <class V, class F, class S, class Rd = std::nullptr_t>
  void leaf(const model::Asn1Type& t, const model::Constraint* k, F&& fill, S&& view, Rd&& read = nullptr);
  // A text of the kinds other than the known-multiplier strings: it must be
  // UTF-8, then it is the value V (its text) for t's constraint k; compiled
  // when t's constraint may be compiled (the variable-width strings).
  template <class V>
  void utf8Text(const model::Asn1Type& t, const model::Constraint* k, std::string_view s, bool compiled);
  // Whether view satisfies the compiled form of k, the constraint of t: 1 it
  // does, 0 it does not, -1 k is not compiled.
  int verdict(const model::Asn1Type& t, const model::Constraint& k, scalarView& view);

  void list(const Value& value, const model::ListType& t, Conv<ListConverter> c);
  void associated(const Value& value, const model::Asn1Type& t, const model::SequenceType& structure,
                  Conv<CompositeConverter> c);
  // Decodes octets as the contained type when cc names one and has ENCODED
  // BY, then checks the decoded value as that type.
  void contained(std::span<const std::uint8_t> octets, const model::ContentsConstraint* cc);
  // The value of a CONTAINING converter, checked as the contained type.
  void containing(const Value& value, const model::ContentsConstraint* cc, const Converter* contained);
  // A fixed-type class field with a table constraint: the value must be in
  // the selected rows.
  void fixedInTable(const model::Asn1Value& v, const model::Asn1Type& t, const model::TableConstraint& tc);
  struct selection {
    std::vector<std::int64_t> rows;
    bool complete = true;  // every key component was present
  };
  selection selected(const model::TableConstraint& tc) const;

  constraintAlgebra algebra_;
  int wanting_ = 0;                                          // enclosing values being rebuilt
  std::vector<std::shared_ptr<model::ComponentValue>> parts_;  // components of composites being rebuilt
  std::vector<std::shared_ptr<model::Asn1Value>> elements_;  // elements of lists being rebuilt
  smallVector<std::uint8_t, 32> building_;                  // per open structure: rebuilt or not
  bool shallowList_ = false;    // the next list is checked by its count alone
  bool shallowFailed_ = false;  // the shallow list just walked failed its count check
};

}  // namespace zarvo::rt
