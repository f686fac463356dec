// PER ALIGNED and UNALIGNED of EXTERNAL, EMBEDDED PDV and CHARACTER STRING:
// EXTERNAL as the X.690 EXTERNAL structure; the other two in their PER form
// (perOrOer, internal/rt/associated.h): the data value alone as an OCTET
// STRING when the type's constraint fixes the identification, else the
// SEQUENCE of identification and data value.
// Tests: tests/associated_test.cpp.
#include "internal/rt/associated.h"
#include "internal/rt/per/percodec.h"

namespace zarvo::rt {

void perCodec::encodeExternal(const Value& value, const model::ExternalType&, Conv<CompositeConverter> c) {
  associatedForm f = externalForm(c);
  encode(value, f.t, f.converter());
}
Value perCodec::decodeExternal(const model::ExternalType&, Conv<CompositeConverter> c) {
  associatedForm f = externalForm(c);
  return decode(f.t, f.converter());
}

void perCodec::encodeEmbeddedPdv(const Value& value, const model::EmbeddedPdvType& t, Conv<CompositeConverter> c) {
  associatedForm f = perOrOer(t, c);
  encode(value, f.t, f.converter());
}
Value perCodec::decodeEmbeddedPdv(const model::EmbeddedPdvType& t, Conv<CompositeConverter> c) {
  associatedForm f = perOrOer(t, c);
  return decode(f.t, f.converter());
}

void perCodec::encodeUnrestrictedCharacterString(const Value& value, const model::UnrestrictedCharacterStringType& t,
                                                 Conv<CompositeConverter> c) {
  associatedForm f = perOrOer(t, c);
  encode(value, f.t, f.converter());
}
Value perCodec::decodeUnrestrictedCharacterString(const model::UnrestrictedCharacterStringType& t,
                                                  Conv<CompositeConverter> c) {
  associatedForm f = perOrOer(t, c);
  return decode(f.t, f.converter());
}

}  // namespace zarvo::rt
