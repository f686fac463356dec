// The linker: turns a project built with empty link fields into a linked
// model. It numbers every type assignment, value assignment and relation
// table project-wide (Place), resolves every type reference, gives every table
// constraint the relation index of its table, records for every variable-type
// value field of a class the path to its type field, writes each type's
// back-links to its project and assignment, and refuses a chain of plain
// references that comes back on itself.
//
// Link runs once on one thread before a project is shared. LinkPart links a
// type met during a call (the type field of an information object) into its
// project; it may run on several threads at once, so all its runs are
// serialised by one process-wide mutex (a type met in a value may be shared
// between calls on different projects, which a per-project mutex would not
// cover). It writes
// a link field only where it is absent; a field already set is checked.
//
// Both walk the model with an explicit stack (a payload may nest thousands of
// levels deep), visit each record once per run, and catch only LinkError,
// which they return; any other failure passes through. A failed run is not
// undone. Tested by tests/linker_test.cpp; bench/linker_bench.cpp.
#pragma once

#include <cstdint>
#include <optional>

#include "internal/model/model.h"
#include "internal/base/failures.h"

namespace zarvo::model {

// Numbers the project's entries: appends every module's type assignments,
// value assignments and relation tables to the ProjectLinks lists, giving each
// entry not yet placed its position as Id and its module. Does nothing once
// the project is placed.
void Place(Asn1Project& project);

// Places and links the whole project, then checks the chains of references.
// The LinkError, or none on success.
std::optional<LinkError> Link(Asn1Project& project);

// Links node and everything below it into project (placed first when it is
// not yet). A null project is an empty one: no assignments, no tables. No
// check of reference chains. The LinkError, or none on success.
std::optional<LinkError> LinkPart(Asn1Type& node, const Asn1Project* project);

}  // namespace zarvo::model
