// Helpers of the BER, CER and DER tests, benchmarks and fuzzers: the outcome
// of encoding and decoding model values as text or exception, and models of
// the X.509 certificate and of the peer-vector types.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/model/model.h"
#include "public/status.h"
#include "public/value.h"
#include "tests/support/builder.h"
#include "tests/support/hex.h"
#include "tests/support/modelcodec.h"

namespace zarvo::testing {

// The outcome of a call as text: the hex of the encoding, or "error: " + the
// message of its exception.
std::string encodeText(const m::Asn1Type& t, const ValueR& v, int rules);
// The exception of decoding, or null when the octets decode.
Asn1ExceptionPtr decodeFailure(const m::Asn1Type& t, std::span<const std::uint8_t> octets, int rules);

// X.509 (RFC 5280) Certificate, with ANY DEFINED BY as open types without a table.
TypeR certificateType();

// The types of tests/data/ber/peer/Peer.asn and X690.asn by name, and the
// values of its peergen.erl and x690gen.erl by "Type name".
struct peerCase {
  std::string type;
  std::string name;
  TypeR t;
  ValueR v;
};
std::vector<peerCase> peerCases();

// The lines of a vectors file ("Type name rules hex"): "Type name rules" -> hex.
std::map<std::string, std::string> readVectors(const std::string& path);

// The octets of a file.
std::vector<std::uint8_t> readFile(const std::string& path);

}  // namespace zarvo::testing
