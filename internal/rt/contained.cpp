#include "internal/rt/contained.h"

#include <exception>
#include <string>

#include "internal/base/failures.h"

namespace zarvo::rt {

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

}  // namespace zarvo::rt
