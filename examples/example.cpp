// A small program over the public package: bit strings, object identifiers,
// a buffer, and the implementation found through the plug-in loader.
//
//   ZARVO_PLUGIN=build/zarvo.so build/examples/example
#include <cstdio>
#include <iostream>

#include "public/bitstring.h"
#include "public/buffer.h"
#include "public/loader.h"
#include "public/oid.h"
#include "public/plainconverters.h"

// The steps are independent, and only the last needs an implementation. Text parsing and the
// loader report failure through a status, which is checked before a value is used and ends the
// program with exit code 1.
int main() {
  using namespace zarvo;

  const std::uint8_t octets[] = {0xFF, 0xFF};
  // Two octets hold 16 bits; the length of 12 leaves the last four out of the value.
  BitString twelve = NewBitString(octets, 12);
  BitString digits = BitStringOf("101");
  std::cout << "bit string " << twelve.String() << " of " << twelve.Len() << " bits; " << digits.String()
            << " bit 2 is " << digits.Bit(2) << "\n";

  ObjectIdentifier rsa{1, 2, 840, 113549};
  // The last arc is 2 to the power 70, too large for 64 bits, so it is printed below both through
  // BigArc and through Arc.
  auto parsed = ObjectIdentifier::FromText("2.25.1180591620717411303424");
  if (!parsed.ok()) {
    std::cerr << parsed.status.message() << "\n";
    return 1;
  }
  Value v = Value::borrow(parsed.value);
  std::cout << "object identifier " << rsa.String() << " has " << rsa.Len() << " arcs; " << parsed.value.String()
            << " has arc 2 " << OidConv.BigArc(v, 2).toString() << " (as 64 bits: " << OidConv.Arc(v, 2) << ")\n";
  // The second arc has a leading zero. Only the status is read here, not the value.
  auto malformed = ObjectIdentifier::FromText("1.02");
  std::cout << "1.02: " << malformed.status.message() << "\n";

  const std::uint8_t encoding[] = {0x02, 0x01, 0x05};
  Asn1Buffer buffer(DER, encoding);
  buffer.Validating();
  std::cout << "buffer of " << buffer.Rules().String() << " holds " << buffer.RemainingBits() << " bits\n";

  auto impl = implementation();
  if (!impl.ok()) {
    std::cerr << impl.status.message() << "\n";
    return 1;
  }
  std::cout << "implementation version " << impl.value->Version() << "\n";
  return 0;
}
