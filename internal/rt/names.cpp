// The project's name index: its type assignments sorted by name (and by
// module and name), each run of one name in the project's order.
#include "internal/rt/names.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvo::model {

struct NameIndex {
  std::vector<const TypeAssignment*> byName;        // by name, then project order
  std::vector<const TypeAssignment*> byModuleName;  // by module, name, then project order
};

void releaseNameIndex(const NameIndex* i) noexcept { delete i; }

}  // namespace zarvo::model

namespace zarvo::rt {

namespace {

std::string_view moduleOf(const model::TypeAssignment& a) {
  return a.EntryLinks.Module != nullptr ? std::string_view(a.EntryLinks.Module->Name) : std::string_view("<nil>");
}

const model::NameIndex& indexOf(const model::Asn1Project& p) {
  auto& slot = p.ProjectLinks.names;
  if (const model::NameIndex* i = slot.load(std::memory_order_acquire)) [[likely]]
    return *i;
  auto made = std::make_unique<model::NameIndex>();
  for (const model::TypeAssignment* a : p.ProjectLinks.Types)
    if (a != nullptr) made->byName.push_back(a);
  made->byModuleName = made->byName;
  std::stable_sort(made->byName.begin(), made->byName.end(),
                   [](const auto* a, const auto* b) { return a->Name < b->Name; });
  std::stable_sort(made->byModuleName.begin(), made->byModuleName.end(), [](const auto* a, const auto* b) {
    const std::string_view ma = moduleOf(*a), mb = moduleOf(*b);
    return ma != mb ? ma < mb : a->Name < b->Name;
  });
  const model::NameIndex* expected = nullptr;
  if (slot.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return *made.release();
  return *expected;
}

}  // namespace

std::span<const model::TypeAssignment* const> typesNamed(const model::Asn1Project& p, std::string_view name) {
  const auto& v = indexOf(p).byName;
  auto from = std::lower_bound(v.begin(), v.end(), name,
                               [](const auto* a, std::string_view n) { return std::string_view(a->Name) < n; });
  auto to = std::upper_bound(from, v.end(), name,
                             [](std::string_view n, const auto* a) { return n < std::string_view(a->Name); });
  return {from, to};
}

std::span<const model::TypeAssignment* const> typesNamed(const model::Asn1Project& p, std::string_view module,
                                                         std::string_view name) {
  const auto& v = indexOf(p).byModuleName;
  auto key = [](const model::TypeAssignment* a) { return std::pair(moduleOf(*a), std::string_view(a->Name)); };
  const std::pair want(module, name);
  auto from = std::lower_bound(v.begin(), v.end(), want, [&](const auto* a, const auto& w) { return key(a) < w; });
  auto to = std::upper_bound(from, v.end(), want, [&](const auto& w, const auto* a) { return w < key(a); });
  return {from, to};
}

}  // namespace zarvo::rt
