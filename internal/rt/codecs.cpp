// The codecs built into this library: one line per codec file registers the
// factory of its rules (registerCodec). A codec file is reached only through
// this table, so the linker keeps it even in a static archive.
#include "internal/rt/codec.h"

namespace zarvo::rt {

void registerBuiltinCodecs() noexcept {}

}  // namespace zarvo::rt
