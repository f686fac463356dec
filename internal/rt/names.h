// The type assignments of a linked project by name, indexed once per project
// on first use and kept in its ProjectLinks (freed with the model), so that
// looking a name up costs the same however many types the project holds.
// Two threads that make the index at once keep the first one stored.
#pragma once

#include <span>
#include <string_view>

#include "internal/model/model.h"

namespace zarvo::rt {

// The type assignments named name, in the project's order.
std::span<const model::TypeAssignment* const> typesNamed(const model::Asn1Project& p, std::string_view name);
// The type assignments named name in the module named module, in the
// project's order.
std::span<const model::TypeAssignment* const> typesNamed(const model::Asn1Project& p, std::string_view module,
                                                         std::string_view name);

}  // namespace zarvo::rt
