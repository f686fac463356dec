// The converters of the associated types and their start-up.
#include "public/associated.h"

#include "public/plainconverters.h"

namespace zarvo {
namespace {

constinit CompositeOf<External> externalConv;
constinit CompositeOf<EmbeddedPdv> embeddedPdvConv;
constinit CompositeOf<CharacterString> characterStringConv;
constinit ChoiceOf<Identification> identificationConv;
constinit CompositeOf<Syntaxes> syntaxesConv;
constinit CompositeOf<ContextNegotiation> contextNegotiationConv;

// The identification may be absent (a new record, or SetComponent of an empty
// value), so it is held like an OPTIONAL field; the walker reports it missing.
template <class R>
void dataFields(CompositeOf<R>& c, Bytes R::*data, const char* dataName) {
  c.Fields({OptionalField("identification", &identificationConv, &R::Identification),
            OptionalField("data-value-descriptor", &StringConv, &R::Data_value_descriptor),
            ValueField(dataName, &BytesConv, data)});
}

// Records the converters in the registry, then gives them their descriptors;
// the descriptors name converters that exist from the start, so the order of
// the second step does not matter. The Bridge is constant-initialised.
bool startAssociated() {
  registerConverter(typeid(External), &externalConv);
  registerConverter(typeid(EmbeddedPdv), &embeddedPdvConv);
  registerConverter(typeid(CharacterString), &characterStringConv);
  registerConverter(typeid(Identification), &identificationConv);
  registerConverter(typeid(Syntaxes), &syntaxesConv);
  registerConverter(typeid(ContextNegotiation), &contextNegotiationConv);

  dataFields(externalConv, &External::Data_value, "data-value");
  dataFields(embeddedPdvConv, &EmbeddedPdv::Data_value, "data-value");
  dataFields(characterStringConv, &CharacterString::String_value, "string-value");
  using I = Identification;
  identificationConv.Alternatives(
      &identificationIndex,
      {StructAlternative<I>("syntaxes", &syntaxesConv, &Identification_syntaxes::Value),
       ValueAlternative<I>("syntax", &OidConv, &Identification_syntax::Value),
       ValueAlternative<I>("presentation-context-id", &Int64Conv, &Identification_presentation_context_id::Value),
       StructAlternative<I>("context-negotiation", &contextNegotiationConv,
                            &Identification_context_negotiation::Value),
       ValueAlternative<I>("transfer-syntax", &OidConv, &Identification_transfer_syntax::Value),
       ValueAlternative<I>("fixed", &NullConv, &Identification_fixed::Value)});
  syntaxesConv.Fields({ValueField("abstract", &OidConv, &Syntaxes::Abstract),
                       ValueField("transfer", &OidConv, &Syntaxes::Transfer)});
  contextNegotiationConv.Fields(
      {ValueField("presentation-context-id", &Int64Conv, &ContextNegotiation::Presentation_context_id),
       ValueField("transfer-syntax", &OidConv, &ContextNegotiation::Transfer_syntax)});
  return true;
}

// Runs when libzarvo is loaded, before the code of any program or plug-in
// that links it.
[[maybe_unused]] const bool started = startAssociated();

}  // namespace

std::int64_t identificationIndex(const Identification& v) noexcept { return static_cast<std::int64_t>(v.index()); }

constinit const CompositeOf<External>& ExternalConv = externalConv;
constinit const CompositeOf<EmbeddedPdv>& EmbeddedPdvConv = embeddedPdvConv;
constinit const CompositeOf<CharacterString>& CharacterStringConv = characterStringConv;
constinit const ChoiceOf<Identification>& IdentificationConv = identificationConv;
constinit const CompositeOf<Syntaxes>& SyntaxesConv = syntaxesConv;
constinit const CompositeOf<ContextNegotiation>& ContextNegotiationConv = contextNegotiationConv;

}  // namespace zarvo
