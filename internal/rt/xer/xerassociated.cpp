// XER of EXTERNAL, EMBEDDED PDV and CHARACTER STRING: each is written and
// read as the SEQUENCE that stands for it (EXTERNAL as its encoding
// structure, the other two as their associated SEQUENCEs), whose universal
// tags leave no trace in XML; the structure operations do the rest. The
// pending element name and instructions pass on to that SEQUENCE, which takes
// the associated type's own name (EXTERNAL, EMBEDDED_PDV, CHARACTER_STRING)
// where a value is named by its type.
#include "internal/rt/associated.h"
#include "internal/rt/xer/xercodec.h"

namespace zarvo::rt {

ZARVO_ASSOCIATED_WALKED(xerCodec, External, ExternalType, (associatedName = builtinName(t), externalForm(c)))
ZARVO_ASSOCIATED_WALKED(xerCodec, EmbeddedPdv, EmbeddedPdvType, (associatedName = builtinName(t), associatedOf(&t, c)))
ZARVO_ASSOCIATED_WALKED(xerCodec, UnrestrictedCharacterString, UnrestrictedCharacterStringType,
                        (associatedName = builtinName(t), associatedOf(&t, c)))

}  // namespace zarvo::rt
