// Field tables of the model records. Every record lists its payload fields,
// in their order, once: ZARVO_FIELDS(Record, Field1, Field2, ...) inside the
// record defines
//
//   static constexpr auto fields();   // a std::tuple of Field descriptors
//
// Each Field holds the member's name as declared ("RootBeforeAdditions") and a
// pointer to the member. The debug text, the children of Walk, equality and the
// component numbers of the meta-model converters are all read from this one
// table, so they cannot drift apart. Link records are never listed.
//
// Generic access (R is a concrete record):
//   forEachField(r, fn)       fn(std::string_view name, member&) per field, in order
//   fieldCount<R>()           the number of fields
//   withField(r, i, fn)       fn(name, member&) for field i; false when i is out of range
//   fieldName(name)           the debug name: first letter in lower case
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zarvo::model {

template <class C, class M>
struct Field {
  using Owner = C;
  using Type = M;
  std::string_view name;  // the member's name, first letter upper case
  M C::*member;
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member) noexcept {
  return {name, member};
}

// The field's name as the debug text and the metadata schema write it.
inline std::string fieldName(std::string_view name) {
  std::string s(name);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

template <class R>
constexpr std::size_t fieldCount() noexcept {
  return std::tuple_size_v<decltype(R::fields())>;
}

struct Node;
// A concrete record (not Node itself, which model.h handles by its kind).
template <class R>
concept Record = requires { std::remove_const_t<R>::fields(); };

template <Record R, class F>
void forEachField(R& r, F&& fn) {
  std::apply([&](const auto&... fd) { (fn(fd.name, r.*(fd.member)), ...); },
             std::remove_const_t<R>::fields());
}

template <Record R, class F>
bool withField(R& r, std::size_t i, F&& fn) {
  std::size_t at = 0;
  bool found = false;
  std::apply(
      [&](const auto&... fd) {
        ((at++ == i ? (fn(fd.name, r.*(fd.member)), found = true) : false), ...);
      },
      std::remove_const_t<R>::fields());
  return found;
}

}  // namespace zarvo::model

// ZARVO_FIELDS(R, a, b, ...): the field table of record R (see above).
#define ZARVO_FIELDS(R, ...)                                                   \
  static constexpr auto fields() noexcept {                                    \
    return std::make_tuple(ZARVO_FIELDS_EACH_(R __VA_OPT__(, ) __VA_ARGS__));  \
  }

#define ZARVO_FIELD_(R, m) ::zarvo::model::field(#m, &R::m)

// A bounded for-each over the macro arguments (up to 8 fields).
#define ZARVO_FIELDS_EACH_(R, ...) \
  ZARVO_FIELDS_PICK_(__VA_ARGS__ __VA_OPT__(, ) ZARVO_F8_, ZARVO_F7_, ZARVO_F6_, ZARVO_F5_, \
                     ZARVO_F4_, ZARVO_F3_, ZARVO_F2_, ZARVO_F1_, ZARVO_F0_)(R __VA_OPT__(, ) __VA_ARGS__)
#define ZARVO_FIELDS_PICK_(_1, _2, _3, _4, _5, _6, _7, _8, M, ...) M
#define ZARVO_F0_(R)
#define ZARVO_F1_(R, a) ZARVO_FIELD_(R, a)
#define ZARVO_F2_(R, a, ...) ZARVO_FIELD_(R, a), ZARVO_F1_(R, __VA_ARGS__)
#define ZARVO_F3_(R, a, ...) ZARVO_FIELD_(R, a), ZARVO_F2_(R, __VA_ARGS__)
#define ZARVO_F4_(R, a, ...) ZARVO_FIELD_(R, a), ZARVO_F3_(R, __VA_ARGS__)
#define ZARVO_F5_(R, a, ...) ZARVO_FIELD_(R, a), ZARVO_F4_(R, __VA_ARGS__)
#define ZARVO_F6_(R, a, ...) ZARVO_FIELD_(R, a), ZARVO_F5_(R, __VA_ARGS__)
#define ZARVO_F7_(R, a, ...) ZARVO_FIELD_(R, a), ZARVO_F6_(R, __VA_ARGS__)
#define ZARVO_F8_(R, a, ...) ZARVO_FIELD_(R, a), ZARVO_F7_(R, __VA_ARGS__)
