// Null: the value of an ASN.1 NULL. It has no fields; every value is the same.
#pragma once

#include <string>

#include "export.h"

namespace zarvo {

struct ZARVO_API Null {
  std::string String() const { return "NULL"; }
  friend bool operator==(const Null&, const Null&) noexcept { return true; }
};

}  // namespace zarvo
