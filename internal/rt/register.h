// Registration of this build's implementation of the service interface. The
// plug-in's initialiser calls it; an application that links the
// implementation in calls it once, before its first use of the library (a
// registering static object in a static archive could be dropped by the linker).
// Declared in the public header, since applications call it.
#pragma once

#include "public/implementation.h"
