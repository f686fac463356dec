// Encoding and decoding model values (see modelcodec.h).
#include "tests/support/modelcodec.h"

#include <memory>

#include "internal/rt/buffer.h"
#include "internal/rt/codec.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/valueconverters.h"

namespace zarvo::testing {

namespace rt = zarvo::rt;

Value modelValue(const ValueR& v) { return Value::of(std::shared_ptr<m::Asn1Value>(v)); }

std::vector<std::uint8_t> encodeModel(const m::Asn1Type& t, const ValueR& v, int rules) {
  rt::Buffer b;
  b.Rules = rules;
  std::unique_ptr<rt::codec> c = rt::createCodec(b);
  rt::encodeWith(*c, &t, modelValue(v), rt::valueConverterOf(t));
  return rt::Bytes(b);
}

ValueR decodeModel(const m::Asn1Type& t, std::span<const std::uint8_t> octets, int rules) {
  rt::Buffer b;
  b.Rules = rules;
  b.Data.assign(octets.begin(), octets.end());
  b.Limit = static_cast<std::int64_t>(octets.size()) * 8;
  std::unique_ptr<rt::codec> c = rt::createCodec(b);
  Value v = rt::decodeWith(*c, &t, rt::valueConverterOf(t));
  return std::const_pointer_cast<m::Asn1Value>(rt::sharedModelValue(v));
}

}  // namespace zarvo::testing
