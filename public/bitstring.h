// BitString: an immutable bit string (octets and a length in bits; the unused
// trailing bits of the last octet are zero). Copied freely. Programming errors
// throw with a "zarvo: " text: std::invalid_argument (length, digit),
// std::out_of_range (bit index).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export.h"

namespace zarvo {

class ZARVO_API BitString {
 public:
  BitString() noexcept = default;
  BitString(const BitString& o) : size_(o.size_) {
    if (size_ <= kSmall) [[likely]]
      std::memcpy(small_, o.small_, kSmall);
    else
      heap_ = copied(o.heap_, size_);
  }
  // Moves as its bytes: the string left behind is empty.
  BitString(BitString&& o) noexcept : size_(o.size_) {
    std::memcpy(small_, o.small_, kSmall);
    o.size_ = 0;
  }
  BitString& operator=(const BitString& o) {
    if (this != &o) *this = BitString(o);
    return *this;
  }
  BitString& operator=(BitString&& o) noexcept {
    if (this != &o) {
      release();
      size_ = o.size_;
      std::memcpy(small_, o.small_, kSmall);
      o.size_ = 0;
    }
    return *this;
  }
  ~BitString() { release(); }

  std::int64_t Len() const noexcept {
    return size_ == 0 ? 0 : 8 * static_cast<std::int64_t>(size_ - 1) - data()[size_ - 1];
  }
  bool Bit(std::int64_t i) const;             // std::out_of_range "zarvo: bit i of a bit string of length n"
  std::vector<std::uint8_t> Bytes() const;    // a fresh copy
  std::span<const std::uint8_t> view() const noexcept { return {data(), size_ == 0 ? 0 : size_ - 1}; }
  std::string Binary() const;
  std::string String() const;                 // "'0101'B"

  friend bool operator==(const BitString& a, const BitString& b) noexcept {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
  }

 private:
  friend BitString NewBitString(std::span<const std::uint8_t> octets, std::int64_t n);
  friend BitString BitStringOf(std::string_view digits);

  // The octets of a string of up to kSmall (those of the bits and the one of
  // unused bits) are held in place, so that a decoded bit string fits a
  // Value's inline storage and allocates nothing.
  static constexpr std::size_t kSmall = 24;

  const std::uint8_t* data() const noexcept { return size_ <= kSmall ? small_ : heap_; }
  std::uint8_t* data() noexcept { return size_ <= kSmall ? small_ : heap_; }
  // Room for size octets (size_ set), in place or on the heap.
  std::uint8_t* make(std::size_t size) {
    if (size > kSmall) heap_ = new std::uint8_t[size];
    size_ = size;
    return data();
  }
  void release() noexcept {
    if (size_ > kSmall) delete[] heap_;
  }
  static std::uint8_t* copied(const std::uint8_t* from, std::size_t size);

  // Empty for no bits; else the ceil(length / 8) octets followed by one octet
  // holding the number of unused bits of the last (0 to 7). The octets are
  // addressed from size_, never through a pointer into the object, so a
  // BitString may move as its bytes (valuedetail::movesAsBytes).
  union {
    std::uint8_t small_[kSmall];
    std::uint8_t* heap_;
  };
  std::size_t size_ = 0;
};

// The first n bits of the octets (copied). Throws a "zarvo: " std::invalid_argument
// when n is negative or beyond 8 times the number of octets.
ZARVO_API BitString NewBitString(std::span<const std::uint8_t> octets, std::int64_t n);
// The bit string written in binary digits, bit 0 first. Throws a "zarvo: "
// std::invalid_argument at the first octet that is neither '0' nor '1'.
ZARVO_API BitString BitStringOf(std::string_view digits);

}  // namespace zarvo
