// Registration of this build's implementation of the service interface. The
// plug-in's initialiser calls it; an application that links the
// implementation in calls it once, before its first use of the library (a
// registering static object in a static archive could be dropped by the linker).
#pragma once

namespace zarvo::rt {

// Registers the implementation with the service interface's registry; the first
// registration in the process wins. Safe to call more than once.
void registerImplementation() noexcept;

}  // namespace zarvo::rt
