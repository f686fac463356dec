// Services whose full implementation is not in this build yet. Each refuses
// with Unsupported; the file that implements one removes its stand-in here.
#include <string>

#include "internal/rt/errors.h"
#include "internal/rt/valueconv.h"

namespace zarvo::rt {

std::shared_ptr<const model::Asn1Type> modelType(const model::Asn1Value&) {
  throw Unsupported("type descriptions as values are not supported by this build of the runtime library");
}

}  // namespace zarvo::rt
