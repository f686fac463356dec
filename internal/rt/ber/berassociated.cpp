// BER, CER and DER of EXTERNAL, EMBEDDED PDV and CHARACTER STRING: EXTERNAL
// as the X.690 EXTERNAL structure, the other two as their associated
// SEQUENCEs under [UNIVERSAL 11] and [UNIVERSAL 29] (internal/rt/associated.h).
// The walker walks the model with the adapting converter, so the structure
// operations of this codec do the rest.
// Tests: tests/associated_test.cpp.
#include "internal/rt/associated.h"
#include "internal/rt/ber/bercodec.h"

namespace zarvo::rt {

ZARVO_ASSOCIATED_AS_SEQUENCES(berCodec)

}  // namespace zarvo::rt
