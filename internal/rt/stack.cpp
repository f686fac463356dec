// The bounds of the current thread's stack, read once per thread.
#include "internal/rt/stack.h"

#include <pthread.h>

#include <cstddef>

namespace zarvo::rt {
namespace {

stackBudget readBudget() noexcept {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return {};
  void* low = nullptr;
  std::size_t size = 0;
  int rc = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0 || low == nullptr || size == 0) return {};
  std::uintptr_t reserve = size / 4 < kStackReserve ? size / 4 : kStackReserve;
  return {reinterpret_cast<std::uintptr_t>(low), reserve};
}

}  // namespace

stackBudget threadStack() noexcept {
  thread_local const stackBudget budget = readBudget();
  return budget;
}

}  // namespace zarvo::rt
