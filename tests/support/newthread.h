// Runs a function on a thread of its own. A thread keeps the heap blocks of
// the values freed on it for the values it makes next, so an allocation count
// that must see every block a call takes runs the call on a new thread, whose
// blocks all come from operator new.
#pragma once

#include <optional>
#include <thread>
#include <utility>

namespace zarvo::testing {

template <class F>
auto onNewThread(F f) -> decltype(f()) {
  std::optional<decltype(f())> r;
  std::thread([&] { r.emplace(f()); }).join();
  return *std::move(r);
}

}  // namespace zarvo::testing
