// The validator over class fields: a fixed type and its table constraint
// (the value must stand in the selected rows), and open types (the actual
// value checked as the type of its row, or as the type it names itself; an
// object set that is not extensible admits no other).
#include <string>
#include <utility>

#include "internal/model/walk.h"
#include "internal/rt/errors.h"
#include "internal/rt/impl.h"
#include "internal/rt/modelvalue.h"
#include "internal/rt/relations.h"
#include "internal/rt/validator/validator.h"
#include "internal/rt/valueconverters.h"

namespace zarvo::rt {

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void fail(std::string text) { throw Error(std::move(text)); }

// The linked table of tc; Error "table constraint on table N not linked".
const model::RelationTable& linkedTable(const model::TableConstraint& tc) {
  const model::RelationIndex* index = tc.TableConstraintLinks.Index.get();
  if (index == nullptr || index->Table == nullptr)
    fail("table constraint on table " + std::to_string(tc.Table) + " not linked");
  return *index->Table;
}

// The cell in the constraint's column of a row, or null.
const model::RelationCell* cellOf(const model::RelationTable& table, const model::TableConstraint& tc,
                                  std::int64_t row) {
  const auto& rows = model::items(table.Rows);
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size() || rows[static_cast<std::size_t>(row)] == nullptr)
    return nullptr;
  const auto& cells = model::items(rows[static_cast<std::size_t>(row)]->Cells);
  if (tc.Column < 0 || static_cast<std::size_t>(tc.Column) >= cells.size()) return nullptr;
  return cells[static_cast<std::size_t>(tc.Column)].get();
}

bool hasKeys(const model::TableConstraint* tc) noexcept { return tc != nullptr && !model::items(tc->Keys).empty(); }

}  // namespace

validator::selection validator::selected(const model::TableConstraint& tc) const {
  selection s;
  const model::RelationTable& table = linkedTable(tc);
  if (!hasKeys(&tc)) {
    const std::size_t n = model::items(table.Rows).size();
    for (std::size_t i = 0; i < n; ++i) s.rows.push_back(static_cast<std::int64_t>(i));
    return s;
  }
  std::vector<std::string> keys;
  for (const auto& key : model::items(tc.Keys)) {
    const model::TableKey& k = model::need(key, tc, "key");
    std::optional<std::string> text = keyValue(model::need(k.Path, k, "path"));
    if (!text) {
      s.complete = false;
      return s;
    }
    keys.push_back(std::move(*text));
  }
  if (const std::vector<std::int64_t>* rows = tc.TableConstraintLinks.Index->rowsOf(model::JoinKeys(keys)))
    s.rows = *rows;
  return s;
}

void validator::fixedInTable(const model::Asn1Value& v, const model::Asn1Type& t, const model::TableConstraint& tc) {
  selection s = selected(tc);
  if (!s.complete) fail("a key component of the table constraint is absent");
  const model::RelationTable& table = linkedTable(tc);
  for (std::int64_t row : s.rows) {
    const model::RelationCell* cell = cellOf(table, tc, row);
    if (auto* value = model::dyn_cast<model::RelationCellValue>(cell)) {
      if (value->Value != nullptr && same(v, *value->Value, &t)) return;
    } else if (auto* set = model::dyn_cast<model::RelationCellValueSet>(cell)) {
      if (algebra_.in(v, &t, set->Items)) return;
    }
  }
  if (table.Extensible) return;
  std::string text = "value ";
  text += show(v, &t);
  text += " is not in ";
  text += objectSet(tc);
  if (hasKeys(&tc)) text += " for the key";
  fail(std::move(text));
}

void validator::encodeClassField(const Value& value, const model::ClassFieldType& t, const Converter* c) {
  const model::TableConstraint* tc = t.Table.get();
  if (tc != nullptr) linkedTable(*tc);
  if (t.FixedType != nullptr) {
    if (tc == nullptr) return encode(value, t.FixedType.get(), c);
    ++wanting_;
    encode(value, t.FixedType.get(), c);
    --wanting_;
    fixedInTable(*last, *t.FixedType, *tc);
    if (wanting_ == 0) last = nullptr;
    return;
  }
  if (!model::isa<model::OpenValue>(heldModelValue(value))) {
    // A variable-type value field: the value is a model value of the type
    // that the type field gives.
    if (std::shared_ptr<const model::Asn1Type> ft = fieldType(t))
      return encode(value, ft.get(), valueConverterOf(*ft));
  }
  Conv<OpenValueConverter> ov = family<OpenValueConverter>(c);
  selection s;
  if (tc != nullptr) {
    s = selected(*tc);
    if (!s.complete) fail("open type: a key component is absent");
  }
  const bool extensible = tc == nullptr || linkedTable(*tc).Extensible;
  const bool build = wanting_ > 0 || activeConstraint(t) != nullptr;
  auto result = std::make_shared<model::OpenValue>();
  if (hasKeys(tc) && !s.rows.empty()) {
    if (auto* cell = model::dyn_cast<model::RelationCellType>(cellOf(linkedTable(*tc), *tc, s.rows.front()));
        cell != nullptr && cell->Type != nullptr) {
      const std::int64_t row = s.rows.front();
      Value actual = ov->ToActual(value, row);
      const Converter* ac = ov->ActualConverter(row, handleOf(*cell->Type));
      if (build) ++wanting_;
      encode(actual, cell->Type.get(), ac);
      if (!build) {
        last = nullptr;
        return;
      }
      --wanting_;
      result->Type = cell->Type;
      result->Value = std::move(last);
      done(t, std::move(result));
      return;
    }
  }
  Value held = ov->ToActual(value, -1);
  std::shared_ptr<const model::Asn1Value> open = sharedModelValue(held);
  const auto* ovv = model::dyn_cast<model::OpenValue>(open.get());
  if (ovv == nullptr) fail("open type: no row of the table for the key, and the value names no type");
  const model::Asn1Type& type = model::need(ovv->Type, *ovv, "type");
  if (!isOpenType(&type)) {
    ++wanting_;
    encode(Value::borrow(ovv->Value), &type, valueConverterOf(type));
    --wanting_;
    result->Type = ovv->Type;
    result->Value = std::move(last);
  } else {
    // The octets of a value of unknown encoding, taken as they are.
    result = std::const_pointer_cast<model::OpenValue>(std::static_pointer_cast<const model::OpenValue>(open));
  }
  if (!extensible) {
    if (hasKeys(tc)) fail("open type: no row of " + objectSet(*tc) + " for the key");
    bool found = false;
    const model::RelationTable& table = linkedTable(*tc);
    for (std::int64_t row : s.rows) {
      auto* cell = model::dyn_cast<model::RelationCellType>(cellOf(table, *tc, row));
      if (cell != nullptr && sameType(cell->Type.get(), &type)) {
        found = true;
        break;
      }
    }
    if (!found) fail("open type: a value of a type that no row of " + objectSet(*tc) + " has");
  }
  if (!build) {
    last = nullptr;
    return;
  }
  done(t, std::move(result));
}

}  // namespace zarvo::rt
