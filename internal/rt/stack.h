// The stack budget of the walker: how far down the current thread's stack a
// walk may go before it refuses to nest further. A hostile encoding of a
// recursive type must end in the nesting failure, never in a stack overflow,
// on any thread and whatever the frames of the codecs on the way cost.
#pragma once

#include <cstdint>

namespace zarvo::rt {

// Room kept free at the end of the stack for the leaf work of a codec, for
// raising and unwinding a failure, and (under AddressSanitizer) for its
// reports. A stack smaller than four times this keeps a quarter of itself.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::uintptr_t kStackReserve = 512 * 1024;
#else
inline constexpr std::uintptr_t kStackReserve = 256 * 1024;
#endif

// The end of the current thread's stack and the room kept there. A frame at
// address a is too deep when a - low < reserve (unsigned), which is never the
// case for a frame outside the thread's stack (a coroutine's own stack, say).
// reserve is 0, which disables the check, when the bounds cannot be read.
struct stackBudget {
  std::uintptr_t low = 0;
  std::uintptr_t reserve = 0;

  bool exhausted(std::uintptr_t here) const noexcept { return here - low < reserve; }
};

// The budget of the current thread, read once per thread.
stackBudget threadStack() noexcept;

// The address of the caller's frame, as the stack check compares it.
[[gnu::always_inline]] inline std::uintptr_t stackHere() noexcept {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

}  // namespace zarvo::rt
