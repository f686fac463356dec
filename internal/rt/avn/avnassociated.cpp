// Value notation of EXTERNAL, EMBEDDED PDV and CHARACTER STRING: the braced
// values of their associated SEQUENCEs (internal/rt/associated.h), walked by
// the walker with the adapting converter.
#include "internal/rt/associated.h"
#include "internal/rt/avn/avncodec.h"

namespace zarvo::rt {

ZARVO_ASSOCIATED_WALKED(avnCodec, External, ExternalType, associatedOf(&t, c))
ZARVO_ASSOCIATED_WALKED(avnCodec, EmbeddedPdv, EmbeddedPdvType, associatedOf(&t, c))
ZARVO_ASSOCIATED_WALKED(avnCodec, UnrestrictedCharacterString, UnrestrictedCharacterStringType, associatedOf(&t, c))

}  // namespace zarvo::rt
