// XER of EXTERNAL, EMBEDDED PDV and CHARACTER STRING: each is written and
// read as the SEQUENCE that stands for it (EXTERNAL as its encoding
// structure, the other two as their associated SEQUENCEs), whose universal
// tags leave no trace in XML; the structure operations do the rest. The
// pending element name and instructions pass on to that SEQUENCE.
#include "internal/rt/associated.h"
#include "internal/rt/xer/xercodec.h"

namespace zarvo::rt {

ZARVO_ASSOCIATED_AS_SEQUENCES(xerCodec)

}  // namespace zarvo::rt
