// PER decoding refuses what PER encoding refuses: a character code read in
// the direct form that lies outside the kind's character set or the permitted
// alphabet fails with the encoder's message, so whatever decodes encodes again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/rt/codec.h"
#include "internal/rt/errors.h"
#include "internal/rt/valueconverters.h"
#include "tests/support/bersupport.h"
#include "tests/support/builder.h"

namespace zarvo::testing {
namespace {

TEST(PerLeniency, CharactersOutsideTheAlphabetAreRefused) {
  // IA5String: under ALIGNED each character takes 8 bits, so 0x8B can be read.
  const std::vector<std::uint8_t> in{0x01, 0x8B};
  Asn1ExceptionPtr e = decodeFailure(*ia5(), in, 3);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Message, "character U+8B not in the alphabet");
  // The encoder says the same of that character.
  EXPECT_EQ(encodeText(*ia5(), charsV("\u008B"), 3), "error: character U+8B not in the alphabet");
  // Characters of the set still decode.
  EXPECT_EQ(decodeFailure(*ia5(), std::vector<std::uint8_t>{0x01, 0x41}, 3), nullptr);
}

}  // namespace
}  // namespace zarvo::testing
