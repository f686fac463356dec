// Debug text of every model record, driven by the records' field tables.
#include "internal/model/debugtext.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/model/model.h"

namespace zarvo::model {

namespace {

void str(std::string& out, const std::string& v) { out += v; }
void str(std::string& out, bool v) { out += v ? "true" : "false"; }
void str(std::string& out, std::int64_t v) { out += std::to_string(v); }
void str(std::string& out, const BigInt& v) { out += v.toString(); }
void str(std::string& out, const BitString& v) { out += v.String(); }

template <class E>
  requires std::is_enum_v<E>
void str(std::string& out, E v) {
  out += String(v);
}

template <class T>
void str(std::string& out, const std::shared_ptr<T>& p) {
  appendString(out, p.get());
}

template <class T>
void str(std::string& out, const std::optional<T>& v);

template <class T>
void str(std::string& out, const std::vector<T>& list) {
  out += '[';
  bool first = true;
  for (const auto& e : list) {
    if (!first) out += ", ";
    first = false;
    str(out, e);
  }
  out += ']';
}

void str(std::string& out, const std::vector<std::uint8_t>& octets) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::uint8_t b : octets) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
}

template <class T>
void str(std::string& out, const std::optional<T>& v) {
  if (!v) {
    out += "null";
    return;
  }
  str(out, *v);
}

template <class R>
void record(std::string& out, const R& r) {
  out += R::recordName;
  out += '[';
  bool first = true;
  forEachField(r, [&](std::string_view name, const auto& value) {
    if (!first) out += ", ";
    first = false;
    out += fieldName(name);
    out += '=';
    str(out, value);
  });
  out += ']';
}

}  // namespace

void appendString(std::string& out, const Node* n) {
  if (n == nullptr) {
    out += "null";
    return;
  }
  visit(*n, [&](const auto& r) { record(out, r); });
}

std::string String(const Node& n) {
  std::string out;
  appendString(out, &n);
  return out;
}

std::string String(const Node* n) {
  std::string out;
  appendString(out, n);
  return out;
}

}  // namespace zarvo::model
