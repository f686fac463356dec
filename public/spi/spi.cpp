// The registry of the one implementation.
#include "public/spi/spi.h"

#include <mutex>

namespace zarvo::spi {
namespace {

// Holds the implementation pointer, set by the first non-null Register and read by Registered
// under one mutex.
struct registry {
  std::mutex mu;
  const Implementation* impl = nullptr;
};

registry& reg() {
  // Built on first use, so Register may run during static initialisation.
  static registry r;
  return r;
}

}  // namespace

void Register(const Implementation* impl) {
  if (!impl) return;
  registry& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  if (!r.impl) r.impl = impl;
}

const Implementation* Registered() {
  registry& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  return r.impl;
}

}  // namespace zarvo::spi
