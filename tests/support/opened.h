// Projects of one model built in code, written into a payload and opened, for
// the tests that take the public road (payload, project, type handle).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/rt/metadata.h"
#include "internal/rt/register.h"
#include "public/project.h"
#include "tests/support/builder.h"
#include "tests/support/payload.h"

namespace zarvo::testing {

// The value of r; a failure of the test (and the default value) when r failed.
template <class T>
T expectOk(Result<T> r) {
  EXPECT_TRUE(r.ok()) << r.status.message();
  return std::move(r.value);
}

// The project name of one module M that holds t as typeName, with what more
// adds to M and others to the project, opened from its payload (the
// implementation registered first).
inline Project openedProject(const std::string& name, TypeR t,
                             const std::function<void(ModuleBuilder&)>& more = nullptr,
                             const std::function<void(ProjectBuilder&)>& others = nullptr,
                             const std::string& typeName = "T") {
  rt::registerImplementation();
  ProjectBuilder b(name);
  ModuleBuilder& mb = b.module("M");
  mb.type(typeName, std::move(t));
  if (more) more(mb);
  if (others) others(b);
  const std::vector<std::uint8_t> payload = payloadOf(writable(b.build()));
  return expectOk(OpenProject(name, payload, rt::Fingerprint(payload)));
}

}  // namespace zarvo::testing
