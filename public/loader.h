// Finding the implementation: the registered one, else the plug-in zarvo.so,
// loaded once under a lock from the path in ZARVO_PLUGIN or from beside the
// running executable. A plug-in is checked before it is opened: its build
// record must name the program's toolchain, the program must be able to load
// native plug-ins and both must agree on trimmed source paths; a refused
// plug-in's initialiser never runs. Every failure is a plain error text.
#pragma once

#include <string>
#include <string_view>

#include "export.h"
#include "buildinfo.h"
#include "spi/spi.h"
#include "status.h"

namespace zarvo {

// The version of the implementation that this public package accepts.
inline constexpr std::string_view kImplementationVersion = "2.0.0";

// The implementation to use. When one of another version is registered, both
// it and the version error are given; callers give up on the error.
ZARVO_API Result<const spi::Implementation*> implementation();

// Loads the plug-in at path explicitly (checked as implementation() checks it).
ZARVO_API Status LoadPlugin(std::string_view path);

// The steps behind implementation() and LoadPlugin.
//
// Checks and opens the plug-in at path; ok means an implementation of the right
// version is registered now. The caller holds the loader's lock.
ZARVO_API Status loadPlugin(const std::string& path);
// Compares the build record of the file at path with the running program's.
ZARVO_API Status checkBuild(const std::string& path);
// The three checks, in order: toolchain, native plug-ins (program side), trimmed paths.
ZARVO_API Status compareBuilds(std::string_view file, const BuildInfo& plugin, const BuildInfo* program,
                     std::string_view programToolchain);
// The registered implementation's Version must be kImplementationVersion.
ZARVO_API Status checkImplementation();

}  // namespace zarvo
