// The build record of the module this file is compiled into (libzarvo, each
// program linking it, the plug-in). Build files may override the settings
// through ZARVO_RECORD_TOOLCHAIN, ZARVO_RECORD_NATIVE and ZARVO_RECORD_TRIM.
#include <cstddef>

#include <zarvo/buildinfo.h>

#ifndef ZARVO_RECORD_TOOLCHAIN
#define ZARVO_RECORD_TOOLCHAIN ZARVO_TOOLCHAIN
#endif
#ifndef ZARVO_RECORD_NATIVE
#define ZARVO_RECORD_NATIVE "1"
#endif

namespace {

struct recordText {
  char s[512];
};

constexpr recordText makeRecord() {
  recordText r{};
  std::size_t n = 0;
  auto put = [&](const char* t) {
    while (*t && n + 1 < sizeof r.s) r.s[n++] = *t++;
  };
  put("zarvo-build\n");
  put("toolchain=" ZARVO_RECORD_TOOLCHAIN "\n");
  put("native-plugins=" ZARVO_RECORD_NATIVE "\n");
#ifdef ZARVO_RECORD_TRIM
  put("trim-paths=" ZARVO_RECORD_TRIM "\n");
#else
  // A source path left absolute means paths were not trimmed (-ffile-prefix-map).
  put(__FILE__[0] != '/' ? "trim-paths=true\n" : "trim-paths=false\n");
#endif
  return r;
}

[[gnu::used, gnu::section(".zarvo_build")]] constexpr recordText zarvoBuildRecord = makeRecord();

}  // namespace
