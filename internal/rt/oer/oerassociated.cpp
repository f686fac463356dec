// BASIC-OER and CANONICAL-OER of EXTERNAL, EMBEDDED PDV and CHARACTER STRING:
// EXTERNAL as the X.690 EXTERNAL structure; the other two in their OER form
// (perOrOer, internal/rt/associated.h): the data value alone as an OCTET
// STRING when the type's constraint fixes the identification, else the
// SEQUENCE of identification and data value.
// Tests: tests/associated_test.cpp.
#include "internal/rt/associated.h"
#include "internal/rt/oer/oercodec.h"

namespace zarvo::rt {

void oerCodec::encodeExternal(const Value& value, const model::ExternalType&, Conv<CompositeConverter> c) {
  associatedForm f = externalForm(c);
  encode(value, f.t, f.converter());
}
Value oerCodec::decodeExternal(const model::ExternalType&, Conv<CompositeConverter> c) {
  associatedForm f = externalForm(c);
  return decode(f.t, f.converter());
}

void oerCodec::encodeEmbeddedPdv(const Value& value, const model::EmbeddedPdvType& t, Conv<CompositeConverter> c) {
  associatedForm f = perOrOer(t, c);
  encode(value, f.t, f.converter());
}
Value oerCodec::decodeEmbeddedPdv(const model::EmbeddedPdvType& t, Conv<CompositeConverter> c) {
  associatedForm f = perOrOer(t, c);
  return decode(f.t, f.converter());
}

void oerCodec::encodeUnrestrictedCharacterString(const Value& value, const model::UnrestrictedCharacterStringType& t,
                                                 Conv<CompositeConverter> c) {
  associatedForm f = perOrOer(t, c);
  encode(value, f.t, f.converter());
}
Value oerCodec::decodeUnrestrictedCharacterString(const model::UnrestrictedCharacterStringType& t,
                                                  Conv<CompositeConverter> c) {
  associatedForm f = perOrOer(t, c);
  return decode(f.t, f.converter());
}

}  // namespace zarvo::rt
