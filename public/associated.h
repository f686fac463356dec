// The associated types EXTERNAL, EMBEDDED PDV and CHARACTER STRING: records
// laid out like their associated SEQUENCEs, and ready-made converters over
// them, built from the generic converters (generic.h).
//
// The runtime reads every value of these three kinds through a
// CompositeConverter laid out like these records: component 0 identification,
// 1 data-value-descriptor, 2 data-value (string-value), whatever records the
// application uses.
//
// The six converters are package values of libzarvo, filled in and recorded in
// the converter registry when the library is loaded, before any code of the
// application runs; immutable afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "export.h"
#include "converters.h"
#include "generic.h"
#include "null.h"
#include "oid.h"

namespace zarvo {

struct ZARVO_API Syntaxes {
  ObjectIdentifier Abstract;  // abstract
  ObjectIdentifier Transfer;  // transfer
};

struct ZARVO_API ContextNegotiation {
  std::int64_t Presentation_context_id = 0;  // presentation-context-id
  ObjectIdentifier Transfer_syntax;          // transfer-syntax
};

// The alternatives of the identification CHOICE, in its order.
struct ZARVO_API Identification_syntaxes {
  Syntaxes Value;
  void isIdentification() const noexcept {}
};
struct ZARVO_API Identification_syntax {
  ObjectIdentifier Value;
  void isIdentification() const noexcept {}
};
struct ZARVO_API Identification_presentation_context_id {
  std::int64_t Value = 0;
  void isIdentification() const noexcept {}
};
struct ZARVO_API Identification_context_negotiation {
  ContextNegotiation Value;
  void isIdentification() const noexcept {}
};
struct ZARVO_API Identification_transfer_syntax {
  ObjectIdentifier Value;
  void isIdentification() const noexcept {}
};
struct ZARVO_API Identification_fixed {
  Null Value;
  void isIdentification() const noexcept {}
};

// The identification CHOICE: the variant's index is the alternative's number.
// The records below hold it as a std::optional, absent in a new record.
using Identification =
    std::variant<Identification_syntaxes, Identification_syntax, Identification_presentation_context_id,
                 Identification_context_negotiation, Identification_transfer_syntax, Identification_fixed>;

struct ZARVO_API External {
  std::optional<zarvo::Identification> Identification;  // identification
  std::optional<std::string> Data_value_descriptor;     // data-value-descriptor, OPTIONAL
  Bytes Data_value;                                     // data-value
};

struct ZARVO_API EmbeddedPdv {
  std::optional<zarvo::Identification> Identification;
  std::optional<std::string> Data_value_descriptor;
  Bytes Data_value;
};

struct ZARVO_API CharacterString {
  std::optional<zarvo::Identification> Identification;
  std::optional<std::string> Data_value_descriptor;
  Bytes String_value;  // string-value
};

// The index function of IdentificationConv: the number of the alternative v
// holds. (IdentificationConv's Alternative gives -1 for an empty value and
// for a value of any other type.)
ZARVO_API std::int64_t identificationIndex(const Identification& v) noexcept;

extern ZARVO_API const CompositeOf<External>& ExternalConv;
extern ZARVO_API const CompositeOf<EmbeddedPdv>& EmbeddedPdvConv;
extern ZARVO_API const CompositeOf<CharacterString>& CharacterStringConv;
extern ZARVO_API const ChoiceOf<Identification>& IdentificationConv;
extern ZARVO_API const CompositeOf<Syntaxes>& SyntaxesConv;
extern ZARVO_API const CompositeOf<ContextNegotiation>& ContextNegotiationConv;

}  // namespace zarvo
