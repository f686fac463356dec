// The associated types EXTERNAL, EMBEDDED PDV and CHARACTER STRING in the
// runtime: the models of their associated SEQUENCEs and of the EXTERNAL
// encoding structure, built once at start-up and shared read-only by every
// call (they belong to no project), and the adapting converters that present
// the application's three-component value (0 identification,
// 1 data-value-descriptor, 2 data-value or string-value) in the shape of the
// model a codec walks instead.
//
//   associatedOf  the associated SEQUENCE under its universal tag
//                 (BER, CER, DER for EMBEDDED PDV and CHARACTER STRING)
//   perOrOer      the PER and OER form: an OCTET STRING of the data value
//                 when the type's constraint fixes the identification, else
//                 the SEQUENCE without data-value-descriptor
//   externalForm  EXTERNAL as the X.690 encoding structure, every rules
//
// Each returns an associatedForm: the model type and the converter to walk it
// with; the adapter lives inside the form, which the codec operation keeps on
// its frame for the walk. Failures are Error texts, prefixed with the path by
// the walker.
//
// Tests: tests/associated_test.cpp.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "internal/model/model.h"
#include "internal/rt/codec.h"
#include "public/converters.h"

namespace zarvo::rt {

// The models, built once.
struct associatedModels {
  model::Ref<model::ObjectIdentifierType> assocOid;
  model::Ref<model::IntegerType> assocInteger;
  model::Ref<model::VariableWidthStringType> assocDescr;
  model::Ref<model::OctetStringType> assocOctets;
  model::Ref<model::SequenceType> syntaxesType;
  model::Ref<model::SequenceType> contextNegotiationType;
  model::Ref<model::ChoiceType> identification;
  model::Ref<model::ExplicitType> identificationComponent;
  model::Ref<model::ImplicitType> descriptorComponent;
  model::Ref<model::ImplicitType> dataComponent;
  model::Ref<model::SequenceType> externalAssociated;
  model::Ref<model::SequenceType> embeddedPdvAssociated;
  model::Ref<model::SequenceType> characterStringAssociated;
  model::Ref<model::SequenceType> embeddedPdvGeneral;
  model::Ref<model::SequenceType> characterStringGeneral;
  // The associated SEQUENCEs under [UNIVERSAL 8], [UNIVERSAL 11], [UNIVERSAL 29].
  model::Ref<model::ImplicitType> externalTagged, embeddedPdvTagged, characterStringTagged;
  // [UNIVERSAL 8] IMPLICIT SEQUENCE { direct-reference, indirect-reference,
  // data-value-descriptor, encoding CHOICE { single-ASN1-type, octet-aligned, arbitrary } }.
  model::Ref<model::ImplicitType> externalEncoding;
  model::Ref<model::SequenceType> externalSequence;
  model::Ref<model::ChoiceType> encodingChoice;
};
const associatedModels& associated();

// The ChoiceConverter of the identification component of an associated-type
// value, and the OctetStringConverter of its data-value; the walker's family
// message when the application gives another.
Conv<ChoiceConverter> identificationConverter(Conv<CompositeConverter> c);
Conv<OctetStringConverter> dataConverter(Conv<CompositeConverter> c);

// The associated SEQUENCE with its three components; refuses a present
// data-value-descriptor.
class noDescriptor final : public ConverterOf<CompositeConverter> {
 public:
  noDescriptor(Conv<CompositeConverter> c, const char* typeName) : app_(c), typeName_(typeName) {}
  Value Complete(Value v) const override;
  const Converter* ComponentConverter(std::int64_t i, const Type& t) const override;
  Value CreateComposite() const override;
  Value GetComponent(const Value& v, std::int64_t i) const override;
  void SetComponent(Value& v, std::int64_t i, Value x) const override;
  std::string typeName() const override { return "zarvo::rt::noDescriptor"; }

 private:
  Conv<CompositeConverter> app_;
  const char* typeName_;
};

// The general SEQUENCE { identification, data-value }: its component 1 is the
// application's 2.
class withoutDescriptor final : public ConverterOf<CompositeConverter> {
 public:
  withoutDescriptor(Conv<CompositeConverter> c, const char* typeName) : app_(c), typeName_(typeName) {}
  Value Complete(Value v) const override;
  const Converter* ComponentConverter(std::int64_t i, const Type& t) const override;
  Value CreateComposite() const override;
  Value GetComponent(const Value& v, std::int64_t i) const override;
  void SetComponent(Value& v, std::int64_t i, Value x) const override;
  std::string typeName() const override { return "zarvo::rt::withoutDescriptor"; }

 private:
  Conv<CompositeConverter> app_;
  const char* typeName_;
};

// The data value alone, as an OCTET STRING; decoding sets the identification
// that the constraint fixes.
class predefinedConverter final : public ConverterOf<OctetStringConverter> {
 public:
  predefinedConverter(Conv<CompositeConverter> c, std::shared_ptr<const model::Asn1Value> identification,
                      const char* typeName)
      : app_(c), identification_(std::move(identification)), typeName_(typeName) {}
  Value FromOctets(zarvo::Bytes octets) const override;
  ByteView ToOctets(const Value& v, zarvo::Bytes& scratch) const override;
  std::string typeName() const override { return "zarvo::rt::predefinedConverter"; }

 private:
  Conv<CompositeConverter> app_;
  std::shared_ptr<const model::Asn1Value> identification_;
  const char* typeName_;
};

// The encoding CHOICE of the EXTERNAL structure over the data value.
class encodingConverter final : public ConverterOf<ChoiceConverter> {
 public:
  explicit encodingConverter(Conv<OctetStringConverter> data) : data_(data) {}
  std::int64_t Alternative(const Value& v) const override;
  const Converter* AlternativeConverter(std::int64_t i, const Type& t) const override;
  Value AlternativeValue(const Value& v) const override;
  Value FromAlternative(std::int64_t i, Value x) const override;
  std::string typeName() const override { return "zarvo::rt::encodingConverter"; }

 private:
  Conv<OctetStringConverter> data_;
};

// The four components of the EXTERNAL structure over the application's value.
class externalConverter final : public ConverterOf<CompositeConverter> {
 public:
  externalConverter(Conv<CompositeConverter> c, Conv<ChoiceConverter> identification)
      : app_(c), identification_(identification) {}
  Value Complete(Value v) const override;
  const Converter* ComponentConverter(std::int64_t i, const Type& t) const override;
  Value CreateComposite() const override;
  Value GetComponent(const Value& v, std::int64_t i) const override;
  void SetComponent(Value& v, std::int64_t i, Value x) const override;
  std::string typeName() const override { return "zarvo::rt::externalConverter"; }

 private:
  Conv<CompositeConverter> contextNegotiation() const;
  const Value& lasting(Value& v) const;
  Conv<CompositeConverter> app_;
  Conv<ChoiceConverter> identification_;
  mutable std::optional<encodingConverter> encoding_;  // made when first asked
  // The owned identifications (and context negotiations) that the
  // application handed out, kept while the walk may still read what was
  // taken from them; only ever appended to, so nothing kept moves.
  mutable std::deque<Value> kept_;
};

// A model type and the converter to walk it with.
class associatedForm {
 public:
  const model::Asn1Type* t = nullptr;
  const Converter* converter() const noexcept;

  std::variant<const Converter*, noDescriptor, withoutDescriptor, predefinedConverter, externalConverter> adapter;
};

// For an EXTERNAL, EMBEDDED PDV or CHARACTER STRING type: its associated
// SEQUENCE under its universal tag, with the application's converter (EXTERNAL)
// or a noDescriptor over it; Error "no associated type" for any other type.
associatedForm associatedOf(const model::Asn1Type* t, Conv<CompositeConverter> c);
// For EMBEDDED PDV or CHARACTER STRING under PER and OER.
associatedForm perOrOer(const model::Asn1Type& t, Conv<CompositeConverter> c);
// For EXTERNAL under every rules but value notation.
associatedForm externalForm(Conv<CompositeConverter> c);

// One associated kind's two operations for Codec, which walk the form that
// the expression form (of the type t and the application's converter c)
// gives.
#define ZARVO_ASSOCIATED_WALKED(Codec, Op, R, form)                                                            \
  void Codec::encode##Op(const Value& value, [[maybe_unused]] const model::R& t, Conv<CompositeConverter> c) { \
    associatedForm f = form;                                                                                   \
    encode(value, f.t, f.converter());                                                                         \
  }                                                                                                            \
  Value Codec::decode##Op([[maybe_unused]] const model::R& t, Conv<CompositeConverter> c) {                    \
    associatedForm f = form;                                                                                   \
    return decode(f.t, f.converter());                                                                         \
  }

// The operations of the three associated kinds for a codec that walks them
// as the structures that stand for them in PER and OER: EXTERNAL as
// externalForm, EMBEDDED PDV and CHARACTER STRING as perOrOer.
#define ZARVO_ASSOCIATED_AS_PER_OR_OER(Codec)                                                                  \
  ZARVO_ASSOCIATED_WALKED(Codec, External, ExternalType, externalForm(c))                                      \
  ZARVO_ASSOCIATED_WALKED(Codec, EmbeddedPdv, EmbeddedPdvType, perOrOer(t, c))                                 \
  ZARVO_ASSOCIATED_WALKED(Codec, UnrestrictedCharacterString, UnrestrictedCharacterStringType, perOrOer(t, c))

// The same for a codec that walks EXTERNAL as externalForm and the other two
// as their associated SEQUENCEs (associatedOf).
#define ZARVO_ASSOCIATED_AS_SEQUENCES(Codec)                                                                        \
  ZARVO_ASSOCIATED_WALKED(Codec, External, ExternalType, externalForm(c))                                           \
  ZARVO_ASSOCIATED_WALKED(Codec, EmbeddedPdv, EmbeddedPdvType, associatedOf(&t, c))                                 \
  ZARVO_ASSOCIATED_WALKED(Codec, UnrestrictedCharacterString, UnrestrictedCharacterStringType, associatedOf(&t, c))

// The identification that constraint c fixes (a CHOICE value of fixed or
// syntaxes), or null.
std::shared_ptr<const model::Asn1Value> predefined(const model::Constraint* c);

}  // namespace zarvo::rt
