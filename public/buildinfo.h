// Build information of the program and of the plug-in: a small text record in
// the ELF section ".zarvo_build" of each module built against libzarvo
// (public/buildrecord.cpp is compiled into every program, library and plug-in
// that links libzarvo). The loader reads it from the plug-in's file before
// opening it, and from /proc/self/exe for the running program.
//
// The record is NUL-terminated text: the line "zarvo-build", then one
// "key=value" line per setting: toolchain (compiler and version),
// native-plugins ("1" when the program can load native plug-ins) and
// trim-paths ("true" when source paths were trimmed).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "export.h"
#include "status.h"

#define ZARVO_STR_(x) #x
#define ZARVO_STR(x) ZARVO_STR_(x)
#if defined(__clang__)
#define ZARVO_TOOLCHAIN \
  "clang " ZARVO_STR(__clang_major__) "." ZARVO_STR(__clang_minor__) "." ZARVO_STR(__clang_patchlevel__)
#else
#define ZARVO_TOOLCHAIN "gcc " __VERSION__
#endif

namespace zarvo {

inline constexpr std::string_view kBuildSection = ".zarvo_build";
inline constexpr std::string_view kBuildMagic = "zarvo-build";
inline constexpr std::string_view kSettingNative = "native-plugins";
inline constexpr std::string_view kSettingTrim = "trim-paths";

struct ZARVO_API BuildInfo {
  std::string toolchain;
  std::map<std::string, std::string, std::less<>> settings;  // toolchain excluded

  // The recorded setting, or nullptr when it is not recorded.
  const std::string* setting(std::string_view key) const {
    auto it = settings.find(key);
    return it == settings.end() ? nullptr : &it->second;
  }
};

// The toolchain that built libzarvo, as its build record names it.
ZARVO_API std::string_view toolchainVersion() noexcept;
// Parses the text of a build record; the error is the reason it is not one.
ZARVO_API Result<BuildInfo> parseBuildRecord(std::string_view text);
// Reads the build record from the ELF file at path without loading it. The
// error is the reason (no "zarvo: " prefix). Reads only what the file holds,
// with every offset and size checked against the file's length.
ZARVO_API Result<BuildInfo> readBuildInfo(const std::string& path);
// The running program's build information, when /proc/self/exe has a record.
ZARVO_API std::optional<BuildInfo> programBuildInfo();

}  // namespace zarvo
