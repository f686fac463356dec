// XER of EXTERNAL, EMBEDDED PDV and CHARACTER STRING: each is written and
// read as the SEQUENCE that stands for it (EXTERNAL as its encoding
// structure, the other two as their associated SEQUENCEs), whose universal
// tags leave no trace in XML; the structure operations do the rest. The
// pending element name and instructions pass on to that SEQUENCE.
#include "internal/rt/associated.h"
#include "internal/rt/xer/xercodec.h"

namespace zarvo::rt {

void xerCodec::encodeExternal(const Value& value, const model::ExternalType&, Conv<CompositeConverter> c) {
  associatedForm f = externalForm(c);
  encode(value, f.t, f.converter());
}

Value xerCodec::decodeExternal(const model::ExternalType&, Conv<CompositeConverter> c) {
  associatedForm f = externalForm(c);
  return decode(f.t, f.converter());
}

#define ZARVO_XER_ASSOCIATED_(Op, R)                                                             \
  void xerCodec::encode##Op(const Value& value, const model::R& t, Conv<CompositeConverter> c) { \
    associatedForm f = associatedOf(&t, c);                                                      \
    encode(value, f.t, f.converter());                                                           \
  }                                                                                              \
  Value xerCodec::decode##Op(const model::R& t, Conv<CompositeConverter> c) {                    \
    associatedForm f = associatedOf(&t, c);                                                      \
    return decode(f.t, f.converter());                                                           \
  }
ZARVO_XER_ASSOCIATED_(EmbeddedPdv, EmbeddedPdvType)
ZARVO_XER_ASSOCIATED_(UnrestrictedCharacterString, UnrestrictedCharacterStringType)
#undef ZARVO_XER_ASSOCIATED_

}  // namespace zarvo::rt
