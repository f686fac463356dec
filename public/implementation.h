// Linking the implementation in: a program that links the implementation's
// static archive (zarvo::implementation, zarvo-implementation.pc) instead of
// loading the plug-in calls registerImplementation() once, before its first
// use of the library. The archive defines it, libzarvo does not.
#pragma once

namespace zarvo::rt {

// Registers the implementation with the service interface's registry; the first
// registration in the process wins. Safe to call more than once.
void registerImplementation() noexcept;

}  // namespace zarvo::rt
