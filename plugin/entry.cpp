// The entry of the plug-in zarvo.so: loading it registers the implementation.
#include "internal/rt/register.h"

namespace {

[[gnu::constructor]] void registerOnLoad() { zarvo::rt::registerImplementation(); }

}  // namespace
