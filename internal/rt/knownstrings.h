// The octet forms of the known-multiplier character strings (NumericString,
// PrintableString, VisibleString, IA5String: one octet per character;
// BMPString: UTF-16 big-endian; UniversalString: four octets per character),
// shared by BER, CER, DER and OER. Tested by tests/ber_test.cpp and tests/oer_test.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::rt {

// The octets of a UTF-8 text as a string of KnownMultiplierStringType kind
// (0 NumericString ... 5 UniversalString). A character above U+00FF becomes
// '?' in the one-octet kinds. Fails with the text helpers' message when the
// text is not UTF-8.
std::vector<std::uint8_t> knownMultiplierOctets(std::string_view text, int kind);

// The UTF-8 text of such octets. BMPString: an unpaired surrogate, and an odd
// last octet, give U+FFFD. UniversalString: a value that is no character
// (a surrogate or above U+10FFFF) gives U+FFFD, and so do 1 to 3 octets left over.
std::string knownMultiplierText(std::span<const std::uint8_t> octets, int kind);

}  // namespace zarvo::rt
