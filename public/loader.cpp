// The plug-in loader.
#include "public/loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace zarvo {
namespace {

// Hands out the implementation found in the spi registry and, when there is none, looks for a
// shared object, compares its build record with the running program's and opens it with dlopen.
// Control runs from implementation() or LoadPlugin through loadPlugin, checkBuild and
// compareBuilds, and a load that succeeds ends in checkImplementation, which compares version
// text. The handle from dlopen is tested for null and not kept: what counts is whether
// spi::Registered() returns something afterwards, so that registry is the state the steps share.
// pluginMu serialises the loading.
constexpr std::string_view kModulePath = "zarvo";
constexpr std::string_view kPluginName = "zarvo.so";
constexpr std::string_view kPluginEnv = "ZARVO_PLUGIN";

// The mutex is built on first call, so callers running during static initialisation find it ready.
// It is not recursive: code that already holds it must call loadPlugin, since LoadPlugin would
// lock it again.
std::mutex& pluginMu() {
  static std::mutex mu;
  return mu;
}

std::string systemMessage(int err) { return std::error_code(err, std::generic_category()).message(); }

std::optional<std::string> executablePath() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // readlink neither terminates the text nor reports truncation, so a completely filled buffer
    // counts as cut off: 256 bytes returned into 256 leads to a retry with 512. The last size
    // tried is 131072.
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    if (buf.size() > (1u << 16)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

std::string_view baseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string joinPath(std::string_view dir, std::string_view name) {
  // Replacing an empty dir with "." also keeps back() valid on the next line. A dir of "/" gains
  // no second slash, giving "/zarvo.so".
  std::string s(dir.empty() ? std::string_view(".") : dir);
  if (s.back() != '/') s += '/';
  s += name;
  return s;
}

}  // namespace

Status checkImplementation() {
  const spi::Implementation* impl = spi::Registered();
  if (!impl) return Status::text("zarvo: the runtime library's implementation is not registered");
  std::string v = impl->Version();
  if (v == kImplementationVersion) return Status();
  return Status::text("zarvo: the runtime library's implementation is of version " + v + ", this program uses " +
                      std::string(kModulePath) + " " + std::string(kImplementationVersion));
}

Status compareBuilds(std::string_view file, const BuildInfo& plugin, const BuildInfo* program,
                     std::string_view programToolchain) {
  const std::string f(file);
  if (plugin.toolchain != programToolchain)
    return Status::text("zarvo: plug-in " + f + " was built with " + plugin.toolchain + " but the program with " +
                        std::string(programToolchain) + "; build the program with " + plugin.toolchain);
  // Without a build record for the program, the toolchain is all that can be compared, and the
  // plug-in passes.
  if (!program) return Status();
  if (const std::string* native = program->setting(kSettingNative); native && *native == "0")
    return Status::text("zarvo: cannot use plug-in " + f +
                        ": the program was built without support for loading native plug-ins; rebuild the program "
                        "with that support and a native compiler");
  const std::string* pt = plugin.setting(kSettingTrim);
  const std::string* gt = program->setting(kSettingTrim);
  // A missing trim setting counts as false, so a record without it agrees with one that says
  // "false".
  const bool pluginTrim = pt && *pt == "true";
  const bool programTrim = gt && *gt == "true";
  if (pluginTrim && !programTrim)
    return Status::text("zarvo: plug-in " + f +
                        " was built with trimmed source paths and the program without; build the program with "
                        "trimmed source paths");
  if (!pluginTrim && programTrim)
    return Status::text("zarvo: the program was built with trimmed source paths and plug-in " + f + " without");
  return Status();
}

Status checkBuild(const std::string& path) {
  auto info = readBuildInfo(path);
  if (!info.ok())
    return Status::text("zarvo: " + path + " is not a plug-in of the toolchain that built this program: " +
                        info.status.message());
  auto program = programBuildInfo();
  return compareBuilds(baseName(path), info.value, program ? &*program : nullptr, toolchainVersion());
}

Status loadPlugin(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Status::text("zarvo: " + path + ": " + systemMessage(errno));
  if (Status s = checkBuild(path); !s.ok()) return s;
  // A name without a slash would make dlopen search the library path instead
  // of opening the file that was checked.
  const std::string open = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL keeps
  // the plug-in's symbols from resolving references in libraries loaded later. Nothing here closes
  // the library, so pointers into it stay usable.
  if (!::dlopen(open.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    // dlerror clears its message when read, so it is called once and the pointer kept.
    const char* why = ::dlerror();
    return Status::text("zarvo: cannot load " + path + ": " + (why ? why : "unknown error"));
  }
  if (spi::Registered()) return checkImplementation();
  return Status::text("zarvo: " + path + " is not the plugin of the runtime library");
}

Status LoadPlugin(std::string_view path) {
  std::lock_guard<std::mutex> lock(pluginMu());
  return loadPlugin(std::string(path));
}

Result<const spi::Implementation*> implementation() {
  if (const spi::Implementation* impl = spi::Registered()) return {impl, checkImplementation()};
  std::lock_guard<std::mutex> lock(pluginMu());
  // Another thread may have finished loading while this one waited for the lock; without this
  // second look the plug-in search would run again.
  if (const spi::Implementation* impl = spi::Registered()) return {impl, checkImplementation()};

  const std::string env(kPluginEnv);
  // secure_getenv returns null in secure execution, such as a set-user-ID program, so the variable
  // is ignored there. An empty value counts as not set. Once a path is given its outcome is final:
  // a failure does not fall back to the executable's directory.
  if (const char* p = ::secure_getenv(env.c_str()); p && *p) {
    Status s = loadPlugin(p);
    return {spi::Registered(), std::move(s)};
  }
  std::vector<std::string> tried{env + " (not set)"};
  if (auto exe = executablePath()) {
    std::size_t slash = exe->rfind('/');
    // "/opt/app/tool" gives "/opt/app", while "/tool" needs its own case because cutting at index
    // 0 would leave an empty dir, which joinPath turns into ".".
    std::string_view dir = slash == std::string::npos ? std::string_view()
                           : slash == 0                ? std::string_view("/")
                                                       : std::string_view(*exe).substr(0, slash);
    std::string beside = joinPath(dir, kPluginName);
    struct stat st;
    if (::stat(beside.c_str(), &st) == 0) {
      Status s = loadPlugin(beside);
      return {spi::Registered(), std::move(s)};
    }
    tried.push_back(std::move(beside));
  }
  std::string places;
  for (const std::string& t : tried) {
    if (!places.empty()) places += ", ";
    places += t;
  }
  return {nullptr, Status::text("zarvo: the runtime library's implementation is not loaded: no zarvo.so found (tried " +
                                places + "); call zarvo.LoadPlugin, set " + env +
                                ", or import the implementation's static package")};
}

}  // namespace zarvo
