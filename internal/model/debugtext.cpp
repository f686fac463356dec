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

// A record being printed. A model may nest thousands of records deep, so the
// records on the way down are kept on an explicit stack, not the call stack.
// field is the field at hand; at is how far that field has got: 0 not begun;
// for a reference, 1 once its record is printed; for a list, k + 1 once k
// entries are printed.
struct Frame {
  const Node* node;
  std::size_t field;
  std::size_t at;
};

// Prints the frame's record on up to the next record to go into, and returns
// that record; returns null once the record's text is complete.
template <class R>
const Node* step(std::string& out, const R& r, Frame& f) {
  for (;;) {
    if (f.field == fieldCount<R>()) {
      out += ']';
      return nullptr;
    }
    const Node* next = nullptr;
    withField(r, f.field, [&](std::string_view name, const auto& value) {
      using M = std::remove_cvref_t<decltype(value)>;
      auto advance = [&] {
        ++f.field;
        f.at = 0;
      };
      if (f.at == 0) {
        if (f.field > 0) out += ", ";
        out += fieldName(name);
        out += '=';
      }
      if constexpr (IsNodeRef<M>::value) {
        if (f.at == 0 && value) {
          f.at = 1;
          next = value.get();
          return;
        }
        if (f.at == 0) out += "null";
        advance();
      } else if constexpr (IsNodeRefList<M>::value) {
        if (!value) {
          out += "null";
          advance();
          return;
        }
        if (f.at == 0) {
          out += '[';
          f.at = 1;
        }
        while (f.at - 1 < value->size()) {
          const auto& e = (*value)[f.at - 1];
          if (f.at > 1) out += ", ";
          ++f.at;
          if (e) {
            next = e.get();
            return;
          }
          out += "null";
        }
        out += ']';
        advance();
      } else {
        str(out, value);
        advance();
      }
    });
    if (next != nullptr) return next;
  }
}

void open(std::string& out, std::vector<Frame>& stack, const Node* n) {
  out += kindName(n->kind);
  out += '[';
  stack.push_back(Frame{n, 0, 0});
}

}  // namespace

void appendString(std::string& out, const Node* n) {
  if (n == nullptr) {
    out += "null";
    return;
  }
  std::vector<Frame> stack;
  open(out, stack, n);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Node* next = visit(*f.node, [&](const auto& r) { return step(out, r, f); });
    if (next == nullptr)
      stack.pop_back();
    else
      open(out, stack, next);
  }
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
