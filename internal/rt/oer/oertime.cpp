// BASIC-OER and CANONICAL-OER: the TIME family. The parsed value goes as the
// time structure of its type's plan, encoded by this same codec through the
// walker; a plan without a structure sends the canonical text behind a
// length determinant. Decoding hands the canonical text to the converter.
#include "internal/rt/oer/oercodec.h"
#include "internal/rt/text.h"
#include "internal/rt/timeencodings.h"

namespace zarvo::rt {

void oerCodec::encodeTime(const Value& value, const model::TimeType& t, Conv<TimeConverter> c) {
  const timePlan& plan = oerTimePlan(t);
  std::string scratch;
  timeValue v = parseTime(c->ToTimeString(value, scratch));
  if (!plan.part) {
    std::string text = String(v);
    lengthPrefixed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return;
  }
  encodeTimeStructure(*this, plan, v);
}

Value oerCodec::decodeTime(const model::TimeType& t, Conv<TimeConverter> c) {
  const timePlan& plan = oerTimePlan(t);
  if (!plan.part) return c->FromTimeString(String(parseTime(octetsText(takeLengthPrefixed(), true))));
  return c->FromTimeString(decodeTimeStructure(*this, plan));
}

}  // namespace zarvo::rt
