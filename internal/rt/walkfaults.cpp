#include "internal/rt/walkfaults.h"

#include <string>

#include "internal/rt/errors.h"

namespace zarvo::rt {

const model::Asn1Type& alternativeType(const alternativePlan& a) {
  if (a.alternative == nullptr) throw Error("model: a CHOICE with a null alternative");
  return model::need(a.alternative->Type, *a.alternative, "type");
}

void noAlternativeNumbered(std::int64_t i) { throw Error("no alternative numbered " + std::to_string(i)); }

}  // namespace zarvo::rt
