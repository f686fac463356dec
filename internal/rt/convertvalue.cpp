// Value conversion between converters: a BER round trip with carried open values.
#include "internal/rt/convertvalue.h"

#include <memory>

#include "internal/rt/buffer.h"
#include "internal/rt/callowner.h"
#include "internal/rt/codec.h"

namespace zarvo::rt {

Value convertValue(const model::Asn1Type& t, const Value& value, const Converter* from, const Converter* to) {
  carriedMap carried;
  Buffer out;
  out.Rules = 0;
  out.Data.assign(64, 0);
  out.Carried = Value::of(&carried);
  {
    std::unique_ptr<codec> c = createCodec(out);
    encodeWith(*c, &t, value, from);
  }
  // The open values built from the carried ones point into their types.
  callOwner kept;
  for (const auto& entry : carried)
    if (entry.second != nullptr && entry.second->Type != nullptr)
      kept.keep(entry.second->Type, entry.second->Type->TypeLinks.Project);
  Buffer in;
  in.Rules = 0;
  in.Data = Bytes(out);
  in.Limit = static_cast<std::int64_t>(in.Data.size()) * 8;
  in.Carried = Value::of(&carried);
  std::unique_ptr<codec> d = createCodec(in);
  return decodeWith(*d, &t, to);
}

}  // namespace zarvo::rt
