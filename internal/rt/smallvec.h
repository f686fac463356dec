// smallVector: a vector of trivially copyable elements with room for N of
// them inside the object; it goes to the heap only past N, doubling its
// capacity, and keeps that capacity until it is destroyed. Used for the
// walker's trace and its presence flags, so that a walk that stays within N
// levels (N components in progress) allocates nothing. The inline room is raw
// storage: making one costs three stores, whatever N and whatever default
// member values T has (elements exist from push_back or resize on).
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace zarvo::rt {

template <class T, std::size_t N>
class smallVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  static_assert(N > 0);

 public:
  smallVector() noexcept = default;
  smallVector(const smallVector&) = delete;
  smallVector& operator=(const smallVector&) = delete;
  ~smallVector() {
    if (data_ != inlineData()) ::operator delete(data_);
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return capacity_; }

  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  T& back() noexcept { return data_[size_ - 1]; }
  const T& back() const noexcept { return data_[size_ - 1]; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }

  void push_back(const T& x) {
    if (size_ == capacity_) [[unlikely]]
      grow();
    data_[size_++] = x;
  }
  void pop_back() noexcept { --size_; }
  // Room for one element more than there are now.
  void reserveOne() {
    if (size_ == capacity_) [[unlikely]]
      grow();
  }
  // push_back into room that reserveOne made at this size or a larger one
  // (capacity never shrinks).
  void pushReserved(const T& x) noexcept { data_[size_++] = x; }
  // Drops the elements from n on (n <= size()).
  void truncate(std::size_t n) noexcept { size_ = n; }
  void clear() noexcept { size_ = 0; }
  // Grows to n elements set to x, or drops the elements from n on.
  void resize(std::size_t n, const T& x = T()) {
    while (capacity_ < n) grow();
    for (std::size_t i = size_; i < n; ++i) data_[i] = x;
    size_ = n;
  }

 private:
  [[gnu::noinline]] void grow() {
    std::size_t cap = capacity_ * 2;
    T* p = static_cast<T*>(::operator new(cap * sizeof(T)));
    std::memcpy(static_cast<void*>(p), static_cast<const void*>(data_), size_ * sizeof(T));
    if (data_ != inlineData()) ::operator delete(data_);
    data_ = p;
    capacity_ = cap;
  }

  T* inlineData() noexcept { return reinterpret_cast<T*>(inline_); }

  T* data_ = inlineData();
  std::size_t size_ = 0;
  std::size_t capacity_ = N;
  // Trivially copyable elements begin their lifetime implicitly in it.
  alignas(T) unsigned char inline_[N * sizeof(T)];
};

}  // namespace zarvo::rt
