#include "internal/rt/contained.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/failures.h"
#include "internal/rt/buffer.h"
#include "internal/rt/codec.h"

namespace zarvo::rt {

namespace {

class absentConverter final : public Converter {
 public:
  std::string typeName() const override { return "<nil>"; }
};

const absentConverter kAbsentContained;

}  // namespace

const Converter& absentContained() noexcept { return kAbsentContained; }

const model::ContentsConstraint& withContainedType(const model::ContentsConstraint* cc) {
  if (cc == nullptr || cc->Type == nullptr) throw Error("a containing converter on a type with no contained type");
  return *cc;
}

void failContents(const Asn1ExceptionPtr& bad) {
  if (bad->Cause) {
    try {
      std::rethrow_exception(bad->Cause);
    } catch (const Unsupported&) {
      throw;
    } catch (...) {
    }
  }
  throw Error("not an encoding of the contained type: " + bad->Message);
}

std::vector<std::uint8_t> encodedUnder(int rules, const model::Asn1Type* t, const Value& v, const Converter* c) {
  Buffer out;
  out.Rules = rules;
  out.Data.assign(64, 0);
  std::unique_ptr<codec> inner = createCodec(out);
  encodeWith(*inner, t, v, c);
  return Bytes(out);
}

Value decodedUnder(int rules, std::vector<std::uint8_t> o, const model::Asn1Type* t, const Converter* c) {
  Buffer in = readerOf(rules, std::move(o));
  std::unique_ptr<codec> inner = createCodec(in);
  return decodeWith(*inner, t, c);
}

}  // namespace zarvo::rt
