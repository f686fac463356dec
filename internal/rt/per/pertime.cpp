// PER ALIGNED and UNALIGNED: the TIME family. A value is parsed, mapped by
// its type's plan onto the plan's time-encoding structure and that structure
// is encoded by this same codec through the walker; decoding runs the other
// way and hands the canonical text to the converter. The structure's model
// values live in a modelValueScope for the walk (no allocation per field),
// and the application's converter is called outside it.
#include "internal/rt/per/percodec.h"
#include "internal/rt/timeencodings.h"

namespace zarvo::rt {

void perCodec::encodeTime(const Value& value, const model::TimeType& t, Conv<TimeConverter> c) {
  const timePlan& plan = perTimePlan(t);
  std::string scratch;
  timeValue v = parseTime(c->ToTimeString(value, scratch));
  encodeTimeStructure(*this, plan, v);
}

Value perCodec::decodeTime(const model::TimeType& t, Conv<TimeConverter> c) {
  const timePlan& plan = perTimePlan(t);
  return c->FromTimeString(decodeTimeStructure(*this, plan));
}

}  // namespace zarvo::rt
