// ConstraintOf, the key texts and the relation index.
#include "internal/model/walk.h"

#include <string>
#include <type_traits>
#include <utility>

#include "internal/base/failures.h"

namespace zarvo::model {

// Only hands on the node's children; a null node makes no visitor call.
void Walk(Node* node, FunctionRef<void(Node&)> visitor) {
  if (node != nullptr) forEachChild(*node, visitor);
}

void Walk(const Node* node, FunctionRef<void(const Node&)> visitor) {
  if (node != nullptr) forEachChild(*node, visitor);
}

// Looks at the type's own record only: a ReferencedType or a tagged type gives null, its target is
// not searched. The pointer is borrowed from the type.
const Constraint* ConstraintOf(const Asn1Type* type) noexcept {
  if (type == nullptr) return nullptr;
  return visit(*type, [](const auto& r) -> const Constraint* {
    using R = std::remove_cvref_t<decltype(r)>;
    // Tests for the member at compile time, so a kind that inherits Constraint from PlainType or
    // ListType is covered too.
    if constexpr (std::is_base_of_v<Asn1Type, R> && requires { r.Constraint; })
      return r.Constraint.get();
    else
      return nullptr;
  });
}

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// The leading letter keeps kinds apart: integer 5 gives "i5", the text 5 gives "s5". Integers and
// enumerated values share 'i', so equal numbers match across the two; character strings and IRIs
// share 's' likewise.
template <class R>
void keyOf(std::string& out, const R& r) {
  if constexpr (std::is_same_v<R, Asn1ValueBoolean>) {
    out += r.Value ? "btrue" : "bfalse";
  } else if constexpr (std::is_same_v<R, Asn1ValueCharacters> || std::is_same_v<R, Asn1ValueIri>) {
    out += 's';
    out += r.Value;
  } else if constexpr (std::is_same_v<R, Asn1ValueNull>) {
    out += 'n';
  } else if constexpr (std::is_same_v<R, Asn1ValueBits>) {
    out += 'B';
    out += r.Value.Binary();
  } else if constexpr (std::is_same_v<R, Asn1ValueInteger> || std::is_same_v<R, Asn1ValueEnumerated>) {
    out += 'i';
    out += r.Value.toString();
  } else if constexpr (std::is_same_v<R, Asn1ValueOid>) {
    out += 'o';
    bool first = true;
    // Arcs 1, 2, 840 give "o1.2.840"; an absent list gives "o", just as an empty one does.
    for (const BigInt& arc : items(r.Items)) {
      if (!first) out += '.';
      first = false;
      out += arc.toString();
    }
  } else if constexpr (std::is_same_v<R, Asn1ValueOctets>) {
    out += 'x';
    for (std::uint8_t b : items(r.Value)) {
      out += kLowerHex[b >> 4];
      out += kLowerHex[b & 15];
    }
  } else {
    out += 'v';
    appendString(out, &r);
  }
}

}  // namespace

void appendKey(std::string& out, const Asn1Value* value) {
  if (value == nullptr) {
    out += "vnull";
    return;
  }
  visit(*value, [&](const auto& r) { keyOf(out, r); });
}

std::string Key(const Asn1Value* value) {
  std::string out;
  appendKey(out, value);
  return out;
}

// The length prefix keeps the borders between keys: "i5", "btrue" give "2:i55:btrue". Without it,
// "ab", "c" and "a", "bc" would join to the same text.
std::string JoinKeys(std::span<const std::string> keys) {
  std::size_t n = 0;
  // 21 is room for the 20 digits of a 64-bit length and the colon.
  for (const std::string& k : keys) n += k.size() + 21;
  std::string out;
  out.reserve(n);
  for (const std::string& k : keys) {
    out += std::to_string(k.size());
    out += ':';
    out += k;
  }
  return out;
}

// The result points into the index and lives no longer than it does; null means that no row
// matches.
const std::vector<std::int64_t>* RelationIndex::rowsOf(std::string_view joinedKeys) const {
  auto it = rows.find(joinedKeys);
  return it == rows.end() ? nullptr : &it->second;
}

// The keys must stand in the order of KeyColumns.
const std::vector<std::int64_t>* RelationIndex::Rows(std::span<const std::string> keys) const {
  return rowsOf(JoinKeys(keys));
}

// Keeps a plain pointer to the table, which must outlive the index.
std::shared_ptr<const RelationIndex> NewRelationIndex(const RelationTable& table,
                                                      std::vector<std::int64_t> keyColumns) {
  const auto columns = static_cast<std::int64_t>(items(table.Columns).size());
  for (std::int64_t c : keyColumns) {
    if (c < 0 || c >= columns)
      throw LinkError("table " + std::to_string(table.EntryLinks.Id) + " has no column " + std::to_string(c));
  }
  auto index = std::make_shared<RelationIndex>();
  index->Table = &table;
  index->KeyColumns = std::move(keyColumns);

  std::string joined;
  std::string key;
  const auto& rows = items(table.Rows);
  for (std::size_t j = 0; j < rows.size(); ++j) {
    const RelationRow* row = rows[j].get();
    // A skipped row still counts in j, so the stored numbers stay positions in table.Rows.
    if (row == nullptr) continue;
    const auto& cells = items(row->Cells);
    joined.clear();
    // With no key columns, each non-null row lands under the empty text, which JoinKeys gives for
    // no keys.
    bool indexed = true;
    for (std::int64_t c : index->KeyColumns) {
      // A row shorter than the table reads its missing cells as absent.
      const auto at = static_cast<std::size_t>(c);
      const auto* cell = at < cells.size() ? dyn_cast<RelationCellValue>(cells[at].get()) : nullptr;
      if (cell == nullptr) {
        indexed = false;
        break;
      }
      key.clear();
      appendKey(key, cell->Value.get());
      // Must match the form JoinKeys writes, or lookups miss.
      joined += std::to_string(key.size());
      joined += ':';
      joined += key;
    }
    // Rows with equal keys are all kept, in table order.
    if (indexed) index->rows[joined].push_back(static_cast<std::int64_t>(j));
  }
  return index;
}

}  // namespace zarvo::model
