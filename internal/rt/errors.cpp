// The one conversion from a raised failure to the public exception.
// Tests: tests/errors_test.cpp.
#include "internal/rt/errors.h"

#include <cxxabi.h>

#include <charconv>
#include <typeinfo>

#include "public/value.h"

namespace zarvo::rt {
namespace {

// The 5 extra characters are "at " and ": ", so path "a.b" with text "x" reserves 9 and gives "at
// a.b: x". An empty path leaves the bare text.
Asn1ExceptionPtr make(std::string_view path, std::string_view text, std::exception_ptr cause) {
  auto e = std::make_shared<Asn1Exception>();
  if (!path.empty()) {
    e->Message.reserve(path.size() + 5 + text.size());
    e->Message.append("at ").append(path).append(": ");
  }
  e->Message.append(text);
  e->Path = std::string(path);
  e->Cause = std::move(cause);
  return e;
}

// to_chars writes no terminating null, so the string ends at r.ptr. Floating-point values come out
// in their shortest round-trip form, which is why float is not widened to double first: 0.1f gives
// "0.1".
template <class T>
std::string number(T v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The plain text of a raised value of no failure kind (see exception).
std::string plainText(const std::exception_ptr& failure) {
  // Rethrowing is how the type is recovered. Handlers do no arithmetic conversions, so each
  // built-in type needs its own: a char 'A' reads "A", a signed char 65 reads "65".
  try {
    std::rethrow_exception(failure);
  } catch (bool v) {
    return v ? "true" : "false";
  } catch (char v) {
    return std::string(1, v);
  } catch (signed char v) {
    return number(static_cast<int>(v));
  } catch (unsigned char v) {
    return number(static_cast<unsigned>(v));
  } catch (short v) {
    return number(v);
  } catch (unsigned short v) {
    return number(v);
  } catch (int v) {
    return number(v);
  } catch (unsigned v) {
    return number(v);
  } catch (long v) {
    return number(v);
  } catch (unsigned long v) {
    return number(v);
  } catch (long long v) {
    return number(v);
  } catch (unsigned long long v) {
    return number(v);
  } catch (float v) {
    return number(v);
  } catch (double v) {
    return number(v);
  } catch (const std::string& v) {
    return v;
  } catch (std::string_view v) {
    return std::string(v);
  } catch (const char* v) {
    return v ? std::string(v) : std::string("<nil>");
  } catch (...) {
    // Valid only inside a handler, while the exception is current; null when its type is not
    // known.
    const std::type_info* t = abi::__cxa_current_exception_type();
    return t ? demangle(*t) : std::string("<unknown>");
  }
}

}  // namespace

// The first matching handler wins, so the kinds with their own text stand before std::exception,
// whose handler adds "internal error: ".
Asn1ExceptionPtr exception(const std::exception_ptr& failure, std::string_view path) {
  if (!failure) return make(path, "internal error: <nil>", nullptr);
  try {
    std::rethrow_exception(failure);
  } catch (const Finished& f) {
    // The path argument is ignored here, so a finished exception keeps its own path through outer
    // boundaries.
    if (f.exception) return f.exception;
    return make(path, "internal error: " + demangle(typeid(Finished)), nullptr);
  } catch (const Asn1ExceptionPtr& e) {
    if (e) return e;
    return make(path, "internal error: <nil>", nullptr);
  } catch (const Error& e) {
    return make(path, e.text(), failure);
  } catch (const Unsupported& e) {
    return make(path, e.text(), failure);
  } catch (const model::LinkError& e) {
    return make(path, e.text(), failure);
  } catch (const std::exception& e) {
    return make(path, std::string("internal error: ") + e.what(), failure);
  } catch (...) {
    return make(path, "internal error: " + plainText(failure), nullptr);
  }
}

}  // namespace zarvo::rt
