// The PER codec record: construction for rules 3 and 4 and its factory.
#include "internal/rt/per/percodec.h"

#include <memory>

namespace zarvo::rt {

perCodec::perCodec(Buffer& buffer)
    : codec(this, &buffer,
            structureShape{
                .preamble = true, .walked = true, .foldsChains = true, .bareMembers = true}),
      perFrame(buffer, buffer.Rules == 3, true) {
  watchElements(&b);
}

std::unique_ptr<codec> newPerCodec(Buffer& buffer) { return std::make_unique<perCodec>(buffer); }

}  // namespace zarvo::rt
