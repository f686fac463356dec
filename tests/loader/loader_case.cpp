// One loader case per process (the registry is process-wide): run as
// "loader_case CASE [PATH...]"; exits 0 when every check of the case holds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "internal/rt/errors.h"
#include "internal/rt/register.h"
#include "public/loader.h"
#include "public/openvalue.h"
#include "public/project.h"

namespace {

using namespace zarvo;

// Checks add to this count and carry on, so one run reports every failed check it reaches; main
// turns the count into the exit code. It is a plain int without a lock, so checks belong on the
// main thread only.
int failures = 0;

// The do/while (0) wrapper makes the macro a single statement, so it can stand unbraced under a
// for or if. It does not leave the function: code that goes on to use a pointer it has just
// checked needs its own guard, as in checkStub.
#define CHECK(cond)                                                          \
  do {                                                                       \
    if (!(cond)) {                                                           \
      std::cerr << __FILE__ << ":" << __LINE__ << ": failed: " #cond "\n"; \
      ++failures;                                                            \
    }                                                                        \
  } while (0)

// Each operand is evaluated once into a local copy, so a call such as implementation() does not
// run a second time for the printout, and text taken from a temporary result outlives it. Two
// string literals would be compared as pointers, hence the std::string around one side in the
// cases below.
#define CHECK_EQ(a, b)                                                                                  \
  do {                                                                                                  \
    const auto va = (a);                                                                                \
    const auto vb = (b);                                                                                \
    if (!(va == vb)) {                                                                                  \
      std::cerr << __FILE__ << ":" << __LINE__ << ": " #a " == " #b "\n  got:  " << va << "\n  want: " \
                << vb << "\n";                                                                          \
      ++failures;                                                                                       \
    }                                                                                                   \
  } while (0)

// Directory of the running executable, without a trailing slash: "/a/b/loader_case" gives "/a/b".
// Falls back to "." when the link cannot be read.
std::string exeDir() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<std::size_t>(n));
  return p.substr(0, p.rfind('/'));
}

// Reads a marker from this process's environment. The version-loaded case expects it after a load,
// and the cases that refuse a plug-in before opening it expect it to be absent, so it must not be
// set when the test starts.
bool initRan() { return std::getenv("ZARVO_TEST_INIT_RAN") != nullptr; }

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back.
std::string baseName(const std::string& p) { return p.substr(p.rfind('/') + 1); }

// Whether a file of that base name is mapped into this process.
bool mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  // The path is the last field of a maps line, so a suffix comparison finds it; the size test
  // keeps the subtraction from wrapping on shorter lines. Callers pass "/zarvo.so" with the slash
  // to match the whole file name, as a bare "zarvo.so" would also match "/x/my-zarvo.so".
  while (std::getline(maps, line))
    if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0) return true;
  return false;
}

// The full error expected when ZARVO_PLUGIN is unset or empty and the path in tried has no
// plug-in. The none case expects the same text from implementation() and from the public
// operations.
std::string notLoaded(const std::string& tried) {
  return "zarvo: the runtime library's implementation is not loaded: no zarvo.so found (tried ZARVO_PLUGIN (not "
         "set), " +
         tried + "); call zarvo.LoadPlugin, set ZARVO_PLUGIN, or import the implementation's static package";
}

// The implementation as it answers through the public package: a payload
// that is not the one the fingerprint names is refused by LoadProject.
void checkStub(const spi::Implementation* impl) {
  CHECK(impl != nullptr);
  // CHECK only counts the failure, so this return is what prevents a null dereference below.
  if (!impl) return;
  CHECK_EQ(impl->Version(), std::string("2.0.0"));
  // The refusal text below quotes both the fingerprint reported for this payload and the expected
  // one passed to OpenProject, so a change to either argument means a change to that text.
  const std::uint8_t payload[] = {'A', 'S', 'N', 'M'};
  auto p = OpenProject("P", payload, "0123456789abcdef");
  CHECK(p.value.IsZero());
  CHECK(p.status.isException());
  const std::string refused =
      "meta file P.meta is not the one the generated code of project P was made with (fingerprint "
      "62b3a2a3f3a6f3fc, expected 0123456789abcdef); use the meta file written with that code";
  CHECK_EQ(p.status.message(), refused);
  bool error = false;
  // The cause is held as an exception pointer, whose type can only be seen by rethrowing it.
  // Anything but an rt::Error with the same text leaves error false, so a wrong type shows up as a
  // failed check instead of escaping the case.
  if (p.status.isException() && p.status.exception()->Cause) {
    try {
      std::rethrow_exception(p.status.exception()->Cause);
    } catch (const rt::Error& e) {
      error = e.text() == refused;
    } catch (...) {
    }
  }
  CHECK(error);
  // Shows that an OpenValue operation reaches the implementation: without a usable one the same
  // call gives "OpenValue{?}", as the none and version-loaded cases check.
  OpenValue ov(Value::of(std::string("x")));
  CHECK_EQ(ov.String(), std::string("<no value>"));
}

// The table is built on the first call and shared after that. Being a map, it lists the cases in
// alphabetical order in the usage text. Each function receives the arguments that follow the case
// name.
const std::map<std::string, std::function<void(char**)>>& cases() {
  static const std::map<std::string, std::function<void(char**)>> all = {
      // ZARVO_PLUGIN names the real plug-in.
      {"env-plugin",
       [](char** args) {
         ::setenv("ZARVO_PLUGIN", args[0], 1);
         // Nothing is registered until the first call that needs the implementation, so the
         // variable set just above is still in time.
         CHECK(spi::Registered() == nullptr);
         auto impl = implementation();
         CHECK(impl.ok());
         CHECK_EQ(impl.status.message(), std::string());
         CHECK(impl.value == spi::Registered());
         checkStub(impl.value);
         CHECK(implementation().value == impl.value);
       }},
      // No ZARVO_PLUGIN: the zarvo.so beside the executable.
      {"beside",
       [](char**) {
         ::unsetenv("ZARVO_PLUGIN");
         auto impl = implementation();
         CHECK(impl.ok());
         CHECK_EQ(impl.status.message(), std::string());
         checkStub(impl.value);
         CHECK(mapped("/zarvo.so"));
       }},
      // ZARVO_PLUGIN names a missing file: its error, no fall-back to the one beside.
      {"env-missing",
       [](char**) {
         const std::string missing = exeDir() + "/no-such-dir/zarvo.so";
         ::setenv("ZARVO_PLUGIN", missing.c_str(), 1);
         const std::string want = "zarvo: " + missing + ": No such file or directory";
         CHECK_EQ(implementation().status.message(), want);
         CHECK(spi::Registered() == nullptr);
         // The file beside the executable must stay unmapped; otherwise a mistyped ZARVO_PLUGIN
         // would silently load another plug-in.
         CHECK(!mapped("/zarvo.so"));
         CHECK_EQ(implementation().status.message(), want);  // tried again, same outcome
       }},
      // Nothing anywhere: the places tried and the remedies; public operations give that error.
      {"none",
       [](char**) {
         ::unsetenv("ZARVO_PLUGIN");
         const std::string want = notLoaded(exeDir() + "/zarvo.so");
         auto impl = implementation();
         CHECK(impl.value == nullptr);
         // The missing implementation is a plain error status, unlike the zero OpenValue's error
         // further down, which is an exception.
         CHECK(!impl.status.isException());
         CHECK_EQ(impl.status.message(), want);
         ::setenv("ZARVO_PLUGIN", "", 1);  // set but empty counts as not set
         CHECK_EQ(implementation().status.message(), want);
         const std::uint8_t payload[] = {1};
         CHECK_EQ(OpenProject("P", payload, "0123456789abcdef").status.message(), want);
         // Both hold 1, yet Equal must give false: it returns a bool and has no way to report the
         // missing implementation. String likewise falls back to a placeholder.
         OpenValue a(Value::of(1)), b(Value::of(1));
         CHECK_EQ(a.String(), std::string("OpenValue{?}"));
         CHECK(!a.Equal(b));
         // The callback could supply a payload, but Content must still fail with the loader's
         // error. The name "P type 1" is made from the project name and the type number, so it
         // needs no implementation.
         Type t = LazyType(NewProjectRef("P", "0123456789abcdef", [] {
           return Result<std::vector<std::uint8_t>>{{1}, Status()};
         }), 1);
         CHECK_EQ(a.Content(t, nullptr, BER).status.message(), want);
         CHECK_EQ(t.Name(), std::string("P type 1"));
         // The zero open value answers without an implementation.
         OpenValue zero;
         CHECK_EQ(zero.String(), std::string("OpenValue{}"));
         CHECK(zero.Equal(OpenValue()));
         // Checked in both orders, since the zero value may be on either side of the comparison.
         CHECK(!zero.Equal(a));
         CHECK(!a.Equal(zero));
         auto content = zero.Content(t, nullptr, BER);
         CHECK(content.status.isException());
         CHECK_EQ(content.status.message(), std::string("the zero OpenValue has no content"));
         CHECK(spi::Registered() == nullptr);
       }},
      // A shared object that opens but registers nothing.
      {"registers-nothing",
       [](char** args) {
         ::setenv("ZARVO_PLUGIN", args[0], 1);
         CHECK_EQ(implementation().status.message(),
                  "zarvo: " + std::string(args[0]) + " is not the plugin of the runtime library");
         CHECK(spi::Registered() == nullptr);
         // This refusal comes after the file was opened, so it stays mapped; a toolchain mismatch
         // is found earlier and leaves no mapping.
         CHECK(mapped(baseName(args[0])));
       }},
      // A plug-in of another toolchain is refused before it is opened.
      {"foreign-toolchain",
       [](char** args) {
         ::setenv("ZARVO_PLUGIN", args[0], 1);
         const std::string want = "zarvo: plug-in " + baseName(args[0]) +
                                  " was built with gcc 0.0.1 but the program with " +
                                  std::string(toolchainVersion()) + "; build the program with gcc 0.0.1";
         CHECK_EQ(implementation().status.message(), want);
         // An explicit load makes the same toolchain check and gives the same text as the route
         // through the variable.
         CHECK_EQ(LoadPlugin(args[0]).message(), want);
         CHECK(!initRan());
         CHECK(!mapped(baseName(args[0])));
         CHECK(spi::Registered() == nullptr);
       }},
      // A plug-in built without trimmed source paths, the program with them.
      {"untrimmed",
       [](char** args) {
         ::setenv("ZARVO_PLUGIN", args[0], 1);
         CHECK_EQ(implementation().status.message(), "zarvo: the program was built with trimmed source paths and plug-in " +
                                                         baseName(args[0]) + " without");
         CHECK(!initRan());
         CHECK(spi::Registered() == nullptr);
       }},
      // A loaded implementation of version 2.0.1.
      {"version-loaded",
       [](char** args) {
         ::setenv("ZARVO_PLUGIN", args[0], 1);
         const std::string want =
             "zarvo: the runtime library's implementation is of version 2.0.1, this program uses zarvo 2.0.0";
         auto impl = implementation();
         CHECK(initRan());
         // A version mismatch gives both a value and an error: the implementation is registered
         // and returned, but the status is not ok. Callers must therefore test the status, not the
         // pointer.
         CHECK(impl.value != nullptr);
         CHECK(impl.value == spi::Registered());
         CHECK_EQ(impl.status.message(), want);
         auto again = implementation();  // now registered: the fast path gives the same
         CHECK(again.value == impl.value);
         CHECK_EQ(again.status.message(), want);
         OpenValue a(Value::of(1));
         CHECK_EQ(a.String(), std::string("OpenValue{?}"));
       }},
      // A linked-in implementation of version 2.0.1.
      {"version-linked",
       [](char** args) {
         // Only Version and OpenValueEqual matter here; the other overrides return empty results
         // to make the class concrete.
         struct v201 final : spi::Implementation {
           Result<spi::ProjectHandle> LoadProject(std::string_view, std::span<const std::uint8_t>,
                                                  std::string_view) const override {
             return {};
           }
           Result<Value> OpenValueContent(const Value&, const spi::TypeHandle&, const Converter*,
                                          int) const override {
             return {};
           }
           // Answers true so that the false expected from a.Equal(b) below can only come from the
           // version check, not from this method.
           bool OpenValueEqual(const Value&, const Value&) const override { return true; }
           Result<Value> OpenValueOf(const spi::TypeHandle&, const Value&, const Converter*) const override {
             return {};
           }
           std::string OpenValueString(const Value&) const override { return ""; }
           std::string Version() const override { return "2.0.1"; }
           Value WrapOpenValue(const spi::TypeHandle&, Value) const override { return {}; }
         };
         // Static because the registry hands back this very pointer, as the check on r.value
         // shows, so the object must outlive the case function.
         static const v201 impl;
         spi::Register(&impl);
         ::setenv("ZARVO_PLUGIN", args[0], 1);  // must not be used
         auto r = implementation();
         CHECK(r.value == &impl);
         CHECK_EQ(r.status.message(),
                  std::string("zarvo: the runtime library's implementation is of version 2.0.1, this program uses "
                              "zarvo 2.0.0"));
         CHECK(!mapped("/zarvo.so"));
         OpenValue a(Value::of(1)), b(Value::of(1));
         CHECK(!a.Equal(b));  // callers give up on the version error
       }},
      // A linked-in implementation: no variable is read and no file is touched.
      {"linked-in",
       [](char**) {
         rt::registerImplementation();
         rt::registerImplementation();  // a second call changes nothing
         ::setenv("ZARVO_PLUGIN", "/no-such-dir/zarvo.so", 1);
         // The variable names a path that does not exist, so an ok result here shows that the
         // registered implementation was taken without trying it.
         auto impl = implementation();
         CHECK(impl.ok());
         checkStub(impl.value);
         CHECK(!mapped("/zarvo.so"));
       }},
      // LoadPlugin by an explicit path, then the registered implementation.
      {"explicit",
       [](char** args) {
         ::unsetenv("ZARVO_PLUGIN");
         CHECK_EQ(LoadPlugin("/no-such-dir/zarvo.so").message(),
                  std::string("zarvo: /no-such-dir/zarvo.so: No such file or directory"));
         // An empty path given explicitly is tried as a path and fails, leaving nothing between
         // the two colons, whereas an empty ZARVO_PLUGIN counts as not set.
         CHECK_EQ(LoadPlugin("").message(), std::string("zarvo: : No such file or directory"));
         // The two failed loads above must not stop a later good one.
         CHECK(LoadPlugin(args[0]).ok());
         auto impl = implementation();
         CHECK(impl.ok());
         checkStub(impl.value);
       }},
      // A relative path without a slash opens the file that was checked, not a library-path search.
      {"explicit-relative",
       [](char** args) {
         const std::string path = args[0];
         // For "/a/zarvo.so" this enters "/a" and then loads plain "zarvo.so". The argument needs
         // a slash; without one the whole name would be taken as the directory. The working
         // directory changes for the whole process.
         CHECK(::chdir(path.substr(0, path.rfind('/')).c_str()) == 0);
         CHECK(LoadPlugin(baseName(path)).ok());
         checkStub(implementation().value);
       }},
      // A file that is no ELF file at all.
      {"not-elf",
       [](char** args) {
         ::setenv("ZARVO_PLUGIN", args[0], 1);
         CHECK_EQ(implementation().status.message(),
                  "zarvo: " + std::string(args[0]) +
                      " is not a plug-in of the toolchain that built this program: not an ELF file");
         CHECK(spi::Registered() == nullptr);
       }},
      // A FIFO, a directory and a character device are refused without
      // blocking, by LoadPlugin and through ZARVO_PLUGIN; the real plug-in
      // loads afterwards.
      {"not-regular",
       [](char** args) {
         // A writable array, because mkdtemp replaces the X characters in place.
         char dir[] = "/tmp/zarvo-loader-XXXXXX";
         CHECK(::mkdtemp(dir) != nullptr);
         const std::string fifo = std::string(dir) + "/zarvo.so";
         // Opening a FIFO for reading normally waits for a writer, and there is none, so a loader
         // that opened it that way would hang here instead of failing a check. It is named
         // zarvo.so so that the name gives no reason to refuse it.
         CHECK(::mkfifo(fifo.c_str(), 0600) == 0);
         for (const std::string& path : {fifo, std::string(dir), std::string("/dev/zero")}) {
           const std::string want =
               "zarvo: " + path + " is not a plug-in of the toolchain that built this program: not a regular file";
           CHECK_EQ(LoadPlugin(path).message(), want);
           ::setenv("ZARVO_PLUGIN", path.c_str(), 1);
           CHECK_EQ(implementation().status.message(), want);
         }
         CHECK(spi::Registered() == nullptr);
         ::unlink(fifo.c_str());
         ::rmdir(dir);
         // ZARVO_PLUGIN still names /dev/zero at this point, so the check after this load passes
         // only if the registered implementation is used ahead of the variable.
         CHECK(LoadPlugin(args[0]).ok());
         checkStub(implementation().value);
       }},
      // Many threads need the implementation at once: one loads it, all get it.
      {"concurrent",
       [](char** args) {
         ::setenv("ZARVO_PLUGIN", args[0], 1);
         // Sized before the threads start and never resized, so each thread can write its own slot
         // without a lock.
         std::vector<const spi::Implementation*> got(16);
         std::vector<std::thread> threads;
         for (std::size_t i = 0; i < got.size(); ++i)
           threads.emplace_back([&got, i] {
             // The result is stored rather than checked here, because the failure count is not
             // synchronized. A result that is not ok becomes null and fails the check after the
             // joins.
             auto r = implementation();
             got[i] = r.ok() ? r.value : nullptr;
           });
         // All threads must be joined before the slots are read, and destroying a thread that is
         // still joinable would end the process.
         for (auto& t : threads) t.join();
         for (auto* g : got) CHECK(g != nullptr && g == spi::Registered());
       }},
  };
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  // The argument count is tested first so that argv[1] is not looked up when it is missing. Exit
  // code 2 keeps a wrong call apart from a failed check, which gives 1.
  if (argc < 2 || !cases().count(argv[1])) {
    std::cerr << "usage: loader_case CASE [PATH...]; cases:";
    for (const auto& [name, _] : cases()) std::cerr << " " << name;
    std::cerr << "\n";
    return 2;
  }
  // Stands in for an empty argument list, so a case always gets a valid array. Cases that read
  // args[0] need a PATH on the command line, since here it is null.
  static char* none[] = {nullptr};
  cases().at(argv[1])(argc > 2 ? argv + 2 : none);
  if (failures) std::cerr << argv[1] << ": " << failures << " check(s) failed\n";
  // Reduced to 0 or 1 because an exit status keeps only eight bits: a count of 256 would otherwise
  // read as success.
  return failures ? 1 : 0;
}
