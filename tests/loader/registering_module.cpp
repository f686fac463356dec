// A test plug-in whose initialiser registers an implementation of version
// ZARVO_TEST_VERSION and sets ZARVO_TEST_INIT_RAN, so a case can tell whether
// the loader let it run. Built with altered build records, too.
#include <cstdlib>

#include "public/spi/spi.h"

#ifndef ZARVO_TEST_VERSION
#define ZARVO_TEST_VERSION "2.0.0"
#endif

namespace {

class testImplementation final : public zarvo::spi::Implementation {
 public:
  zarvo::Result<zarvo::spi::ProjectHandle> LoadProject(std::string_view, std::span<const std::uint8_t>,
                                                       std::string_view) const override {
    return {nullptr, zarvo::Status::text("test module")};
  }
  zarvo::Result<zarvo::Value> OpenValueContent(const zarvo::Value&, const zarvo::spi::TypeHandle&,
                                               const zarvo::Converter*, int) const override {
    return {};
  }
  bool OpenValueEqual(const zarvo::Value&, const zarvo::Value&) const override { return false; }
  zarvo::Result<zarvo::Value> OpenValueOf(const zarvo::spi::TypeHandle&, const zarvo::Value&,
                                          const zarvo::Converter*) const override {
    return {};
  }
  std::string OpenValueString(const zarvo::Value&) const override { return "test"; }
  std::string Version() const override { return ZARVO_TEST_VERSION; }
  zarvo::Value WrapOpenValue(const zarvo::spi::TypeHandle&, zarvo::Value) const override { return {}; }
};

const testImplementation impl;

[[gnu::constructor]] void registerOnLoad() {
  ::setenv("ZARVO_TEST_INIT_RAN", "1", 1);
  zarvo::spi::Register(&impl);
}

}  // namespace
