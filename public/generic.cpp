// The registry of the generic converters and their failures.
#include "public/generic.h"

#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace zarvo {
namespace {

// Holds the process-wide table from C++ type to converter and builds the failures that the
// templates of generic.h report. Lookups share one lock and registration takes it alone, so
// readers do not block each other. The list of kept converters has its own mutex, and no function
// here holds both locks.
struct registryState {
  std::shared_mutex lock;
  std::unordered_map<std::type_index, const Converter*> converters;
  std::mutex keptLock;
  std::vector<const Converter*> kept;  // never released: converters are process constants
};

registryState& registry() {
  // Never destroyed, so converters stay valid during the exit of other code.
  static registryState* r = new registryState;
  return *r;
}

}  // namespace

bool registerConverter(const std::type_info& t, const Converter* c) {
  registryState& r = registry();
  std::unique_lock guard(r.lock);
  return r.converters.try_emplace(std::type_index(t), c).second;
}

const Converter* registeredConverter(const std::type_info& t) noexcept {
  registryState& r = registry();
  std::shared_lock guard(r.lock);
  auto it = r.converters.find(std::type_index(t));
  return it == r.converters.end() ? nullptr : it->second;
}

Status errNoConverter(const std::string& typeName) {
  return Status::text("zarvo: no converter is registered for " + typeName);
}

Status errBuiltOther(const std::string& typeName, const std::string& built) {
  return Status::text("zarvo: the converter registered for " + typeName + " built a " + built);
}

namespace detail {

void keepConverter(const Converter* c) {
  registryState& r = registry();
  std::lock_guard guard(r.keptLock);
  // A converter whose type was registered earlier is not in the table, so this list is what keeps
  // it reachable for the life of the process.
  r.kept.push_back(c);
}

void throwWrongRecord(const std::string& given, const std::string& expected) {
  auto e = std::make_shared<Asn1Exception>();
  e->Message = "a " + given + " where a " + expected + " is expected";
  throw Asn1ExceptionPtr(std::move(e));
}

void noSuchMember(const std::string& converter, const char* what, std::int64_t i) {
  // std::out_of_range derives from std::logic_error, so a handler for the latter also catches a
  // bad component or alternative number.
  throw std::out_of_range("zarvo: " + converter + " has no " + what + " " + std::to_string(i));
}

void noAlternativeIn(const std::string& converter, const std::string& value) {
  throw std::logic_error("zarvo: " + converter + " finds no alternative in a " + value);
}

void notAlternative(const std::string& value, const std::string& alternative) {
  throw ValueTypeMismatch("zarvo: a value of type " + value + " is not a " + alternative);
}

}  // namespace detail
}  // namespace zarvo
