// The string operations of the CONTAINING converters, which refuse.
#include "public/containing.h"

#include <stdexcept>

namespace zarvo {
namespace {

// Ends each of the four overrides in a std::logic_error, with one text for octet strings and one
// for bit strings. Both helpers are [[noreturn]], so the overrides need no return statement
// although they declare results; their arguments stay unread.
[[noreturn]] void octetsRefused() {
  throw std::logic_error("zarvo: the value of a containing octet string is its contained value");
}
[[noreturn]] void bitsRefused() {
  throw std::logic_error("zarvo: the value of a containing bit string is its contained value");
}

}  // namespace

Value OctetStringContainingConverter::FromOctets(zarvo::Bytes) const { octetsRefused(); }
ByteView OctetStringContainingConverter::ToOctets(const Value&, zarvo::Bytes&) const { octetsRefused(); }
Value BitStringContainingConverter::FromBits(BitString) const { bitsRefused(); }
BitString BitStringContainingConverter::ToBits(const Value&) const { bitsRefused(); }

}  // namespace zarvo
