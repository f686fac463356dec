// Short forms of the constraint elements that builder.h has none for, and of
// the common element shapes of constraint tests:
//
//   only(sizeRange(1, 4))             (SIZE (1..4)) as a whole root
//   only(ints(0, std::nullopt))       (0..MAX)
//   withComponents({component(1, std::nullopt, m::ComponentConstraintPresence::absent)})
//
// Header-only, every builder makes fresh records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/builder.h"

namespace zarvo::testing {

using Items = std::vector<R<m::Intersection>>;

// One element as a whole list of intersections.
inline Items only(R<m::Element> e) { return {inter({std::move(e)})}; }

// An inclusive INTEGER range; an absent bound is MIN or MAX.
inline R<m::RangeSet> ints(std::optional<std::int64_t> lo, std::optional<std::int64_t> hi) {
  return between(lo ? R<m::Bound>(incl(intV(*lo))) : R<m::Bound>(unbounded()),
                 hi ? R<m::Bound>(incl(intV(*hi))) : R<m::Bound>(unbounded()));
}

inline R<m::ElementSize> sizeRange(std::int64_t lo, std::int64_t hi) { return sizeIs(only(ints(lo, hi))); }

inline R<m::ElementPermittedAlphabet> from(Items items) {
  auto e = std::make_shared<m::ElementPermittedAlphabet>();
  e->Items = std::move(items);
  return e;
}

inline R<m::ElementWithComponent> withComponent(Items items) {
  auto e = std::make_shared<m::ElementWithComponent>();
  e->Items = std::move(items);
  return e;
}

inline R<m::ComponentConstraint> component(std::int64_t index, std::optional<Items> value,
                                           std::optional<m::ComponentConstraintPresence> presence = std::nullopt) {
  auto c = std::make_shared<m::ComponentConstraint>();
  c->Component = index;
  if (value) c->Value = std::move(*value);
  c->Presence = presence;
  return c;
}

inline R<m::ElementWithComponents> withComponents(std::vector<R<m::ComponentConstraint>> items) {
  auto e = std::make_shared<m::ElementWithComponents>();
  e->Items = std::move(items);
  return e;
}

// PROPERTY SETTINGS of (property, setting) pairs.
inline R<m::ElementSettings> settings(std::vector<std::pair<std::string, std::string>> items) {
  auto e = std::make_shared<m::ElementSettings>();
  e->Items.emplace();
  for (auto& [p, s] : items) {
    auto ps = std::make_shared<m::PropertySetting>();
    ps->Property = p;
    ps->Setting = s;
    e->Items->push_back(ps);
  }
  return e;
}

}  // namespace zarvo::testing
