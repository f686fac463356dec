// BER, CER and DER: the TIME family. The text goes out with the separators
// of its kind removed, under the kind's universal tag; CER and DER first
// bring it into canonical form (so a text that is no time value fails there),
// while BER sends it as it is. Decoding rebuilds the separators.
#include <algorithm>

#include "internal/base/failures.h"
#include "internal/rt/ber/bercodec.h"
#include "internal/rt/tags.h"
#include "internal/rt/text.h"
#include "internal/rt/timevalue.h"

namespace zarvo::rt {

namespace {

using K = model::TimeTypeKind;

BerTag timeBerTag(K kind) {
  const model::Tag* tag = timeTag(kind);
  if (tag == nullptr) throw Error("no tag for time kind " + model::String(kind));
  return berTag(*tag);
}

void strip(std::string& text, std::string_view separators) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [&](char ch) { return separators.find(ch) != std::string_view::npos; }),
             text.end());
}

// The digits of a DATE, TIME-OF-DAY or DATE-TIME: exactly n decimal digits.
void needDigits(const Octets& o, K kind, std::size_t n) {
  bool ok = o.size() == n && std::all_of(o.begin(), o.end(), [](std::uint8_t ch) { return ch >= '0' && ch <= '9'; });
  if (!ok)
    throw Error(model::String(kind) + " of " + std::to_string(o.size()) + " characters, not " +
                std::to_string(n) + " digits");
}

}  // namespace

void berCodec::encodeTime(const Value& value, const model::TimeType& t, Conv<TimeConverter> c) {
  std::string scratch;
  std::string text(c->ToTimeString(value, scratch));
  if (cer() || der()) text = String(parseTime(text));
  switch (t.Kind) {
    case K::date: strip(text, "-"); break;
    case K::timeOfDay: strip(text, ":"); break;
    case K::dateTime: strip(text, "-:T"); break;
    case K::duration:
      if (!text.empty() && text[0] == 'P') text.erase(0, 1);
      break;
    case K::time: break;
  }
  Octets o;
  string(timeBerTag(t.Kind), textOctets(text, false, o));
}

Value berCodec::decodeTime(const model::TimeType& t, Conv<TimeConverter> c) {
  Octets o = readString(timeBerTag(t.Kind));
  std::string text = octetsText(o, false);
  switch (t.Kind) {
    case K::date:
      needDigits(o, t.Kind, 8);
      return c->FromTimeString(text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2));
    case K::timeOfDay:
      needDigits(o, t.Kind, 6);
      return c->FromTimeString(text.substr(0, 2) + ":" + text.substr(2, 2) + ":" + text.substr(4, 2));
    case K::dateTime:
      needDigits(o, t.Kind, 14);
      return c->FromTimeString(text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2) + "T" +
                               text.substr(8, 2) + ":" + text.substr(10, 2) + ":" + text.substr(12, 2));
    case K::duration: return c->FromTimeString("P" + text);
    case K::time: return c->FromTimeString(std::move(text));
  }
  throw Error("time kind " + model::String(t.Kind));
}

}  // namespace zarvo::rt
