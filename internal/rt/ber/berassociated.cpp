// BER, CER and DER of EXTERNAL, EMBEDDED PDV and CHARACTER STRING: EXTERNAL
// as the X.690 EXTERNAL structure, the other two as their associated
// SEQUENCEs under [UNIVERSAL 11] and [UNIVERSAL 29] (internal/rt/associated.h).
// The walker walks the model with the adapting converter, so the structure
// operations of this codec do the rest.
// Tests: tests/associated_test.cpp.
#include "internal/rt/associated.h"
#include "internal/rt/ber/bercodec.h"

namespace zarvo::rt {

void berCodec::encodeExternal(const Value& value, const model::ExternalType&, Conv<CompositeConverter> c) {
  associatedForm f = externalForm(c);
  encode(value, f.t, f.converter());
}
Value berCodec::decodeExternal(const model::ExternalType&, Conv<CompositeConverter> c) {
  associatedForm f = externalForm(c);
  return decode(f.t, f.converter());
}

void berCodec::encodeEmbeddedPdv(const Value& value, const model::EmbeddedPdvType& t, Conv<CompositeConverter> c) {
  associatedForm f = associatedOf(&t, c);
  encode(value, f.t, f.converter());
}
Value berCodec::decodeEmbeddedPdv(const model::EmbeddedPdvType& t, Conv<CompositeConverter> c) {
  associatedForm f = associatedOf(&t, c);
  return decode(f.t, f.converter());
}

void berCodec::encodeUnrestrictedCharacterString(const Value& value, const model::UnrestrictedCharacterStringType& t,
                                                 Conv<CompositeConverter> c) {
  associatedForm f = associatedOf(&t, c);
  encode(value, f.t, f.converter());
}
Value berCodec::decodeUnrestrictedCharacterString(const model::UnrestrictedCharacterStringType& t,
                                                  Conv<CompositeConverter> c) {
  associatedForm f = associatedOf(&t, c);
  return decode(f.t, f.converter());
}

}  // namespace zarvo::rt
