// Value notation of EXTERNAL, EMBEDDED PDV and CHARACTER STRING: the braced
// values of their associated SEQUENCEs (internal/rt/associated.h), walked by
// the walker with the adapting converter.
#include "internal/rt/associated.h"
#include "internal/rt/avn/avncodec.h"

namespace zarvo::rt {

#define ZARVO_AVN_ASSOCIATED_(Op, R)                                                          \
  void avnCodec::encode##Op(const Value& value, const model::R& t, Conv<CompositeConverter> c) { \
    associatedForm f = associatedOf(&t, c);                                                   \
    encode(value, f.t, f.converter());                                                        \
  }                                                                                           \
  Value avnCodec::decode##Op(const model::R& t, Conv<CompositeConverter> c) {                 \
    associatedForm f = associatedOf(&t, c);                                                   \
    return decode(f.t, f.converter());                                                        \
  }
ZARVO_AVN_ASSOCIATED_(External, ExternalType)
ZARVO_AVN_ASSOCIATED_(EmbeddedPdv, EmbeddedPdvType)
ZARVO_AVN_ASSOCIATED_(UnrestrictedCharacterString, UnrestrictedCharacterStringType)
#undef ZARVO_AVN_ASSOCIATED_

}  // namespace zarvo::rt
