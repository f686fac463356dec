// Services whose full implementation is not in this build yet. Each refuses
// with Unsupported; the file that implements one removes its stand-in here.
#include <string>

#include "internal/rt/errors.h"
#include "internal/rt/valueconv.h"

namespace zarvo::rt {

}  // namespace zarvo::rt
