// Information object classes and sets in their flattened form: class field
// kinds, relative component paths, table constraints with their keys, and
// relation tables (one column per class field read, one row per object).
// ClassFieldType itself is a type kind (types.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/model/project.h"

namespace zarvo::model {

struct TableKey;
struct RelationRow;
struct RelationCell;
struct Intersection;
// The index of a relation table over key columns (made by the linker).
struct RelationIndex;

struct FieldKind : Node {
  ZARVO_FAMILY_BASE(FieldKind, Node, FieldKindType, FieldKindObjectSet)
};

struct FieldKindType final : FieldKind {
  ZARVO_KIND(FieldKindType, FieldKind)
  ZARVO_FIELDS(FieldKindType)
};

struct FieldKindFixedTypeValue final : FieldKind {
  ZARVO_KIND(FieldKindFixedTypeValue, FieldKind)
  ZARVO_FIELDS(FieldKindFixedTypeValue)
};

// Items names, field by field, the type field that gives the value's type.
struct FieldKindVariableTypeValue final : FieldKind {
  ZARVO_KIND(FieldKindVariableTypeValue, FieldKind)
  List<std::string> Items;
  ZARVO_FIELDS(FieldKindVariableTypeValue, Items)
};

struct FieldKindFixedTypeValueSet final : FieldKind {
  ZARVO_KIND(FieldKindFixedTypeValueSet, FieldKind)
  ZARVO_FIELDS(FieldKindFixedTypeValueSet)
};

struct FieldKindVariableTypeValueSet final : FieldKind {
  ZARVO_KIND(FieldKindVariableTypeValueSet, FieldKind)
  List<std::string> Items;
  ZARVO_FIELDS(FieldKindVariableTypeValueSet, Items)
};

struct FieldKindObject final : FieldKind {
  ZARVO_KIND(FieldKindObject, FieldKind)
  ZARVO_FIELDS(FieldKindObject)
};

struct FieldKindObjectSet final : FieldKind {
  ZARVO_KIND(FieldKindObjectSet, FieldKind)
  ZARVO_FIELDS(FieldKindObjectSet)
};

// Up levels from the innermost enclosing SEQUENCE or SET, then Down by
// component (or alternative) numbers.
struct ComponentPath final : Node {
  ZARVO_KIND(ComponentPath, Node)
  std::int64_t Up = 0;
  List<std::int64_t> Down;
  ZARVO_FIELDS(ComponentPath, Up, Down)
};

// Link record of TableConstraint. The index is made by the linker and shared
// by the constraints on the same table and key columns; it holds the table by
// a plain pointer, so owning it here makes no cycle.
struct TableConstraintLinks {
  std::shared_ptr<const RelationIndex> Index;
};

// A component relation constraint (a simple table constraint when Keys is empty).
struct TableConstraint final : Node {
  ZARVO_KIND(TableConstraint, Node)
  std::int64_t Table = 0;   // project-wide number of the relation table
  std::int64_t Column = 0;  // the column giving the constrained type or value
  RefList<TableKey> Keys;
  model::TableConstraintLinks TableConstraintLinks;
  ZARVO_FIELDS(TableConstraint, Table, Column, Keys)
};

struct TableKey final : Node {
  ZARVO_KIND(TableKey, Node)
  Ref<ComponentPath> Path;  // from the constrained component to the key
  std::int64_t Column = 0;  // the column the key's value must match
  ZARVO_FIELDS(TableKey, Path, Column)
};

// An information object set.
struct RelationTable final : Node {
  ZARVO_KIND(RelationTable, Node)
  std::optional<std::string> Name;  // absent for a set written in place
  // Per column, the class field names that identify its field.
  List<std::vector<std::string>> Columns;
  RefList<RelationRow> Rows;
  bool Extensible = false;
  model::EntryLinks EntryLinks;
  ZARVO_FIELDS(RelationTable, Name, Columns, Rows, Extensible)
};

// One information object: one cell per column, in column order.
struct RelationRow final : Node {
  ZARVO_KIND(RelationRow, Node)
  std::optional<std::string> ObjectName;
  RefList<RelationCell> Cells;
  ZARVO_FIELDS(RelationRow, ObjectName, Cells)
};

struct RelationCell : Node {
  ZARVO_FAMILY_BASE(RelationCell, Node, RelationCellType, RelationCellAbsent)
};

struct RelationCellType final : RelationCell {
  ZARVO_KIND(RelationCellType, RelationCell)
  Ref<Asn1Type> Type;
  ZARVO_FIELDS(RelationCellType, Type)
};

struct RelationCellValue final : RelationCell {
  ZARVO_KIND(RelationCellValue, RelationCell)
  Ref<Asn1Value> Value;
  ZARVO_FIELDS(RelationCellValue, Value)
};

struct RelationCellValueSet final : RelationCell {
  ZARVO_KIND(RelationCellValueSet, RelationCell)
  RefList<Intersection> Items;
  ZARVO_FIELDS(RelationCellValueSet, Items)
};

struct RelationCellAbsent final : RelationCell {
  ZARVO_KIND(RelationCellAbsent, RelationCell)
  ZARVO_FIELDS(RelationCellAbsent)
};

}  // namespace zarvo::model
