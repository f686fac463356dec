// The linker: placing, the link walk over every record, and the check of
// reference chains.
#include "internal/model/linker.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/model/metamodel.h"
#include "internal/model/walk.h"

namespace zarvo::model {

namespace {

// LinkPart runs during calls, possibly on several threads at once, and a type
// it links may be shared between calls on different projects; one mutex for
// every LinkPart keeps any two runs from writing a link field at once. A run
// over types that are linked already only reads, so it holds the lock briefly.
std::mutex& linkPartMutex() {
  static std::mutex m;
  return m;
}

// fieldsOf follows at most this many references before giving up.
constexpr int kMaxFieldReferences = 64;

[[noreturn]] void fail(std::string text) { throw LinkError(std::move(text)); }

[[noreturn]] void noSuchType(std::int64_t n) {
  fail("reference to type " + std::to_string(n) + ", which does not exist");
}

// The type below any InstructedType, ImplicitType and ExplicitType layers.
template <class T>
T* lookThrough(T* t) noexcept {
  for (;;) {
    if (auto* i = dyn_cast<InstructedType>(t))
      t = i->Type.get();
    else if (auto* im = dyn_cast<ImplicitType>(t))
      t = im->Type.get();
    else if (auto* ex = dyn_cast<ExplicitType>(t))
      t = ex->Type.get();
    else
      return t;
  }
}

// An open-addressing map keyed by record identity: the visited set and the
// chain marks see every node of a model, where a node-based hash table would
// spend most of the run allocating.
template <class V>
class IdentityMap {
 public:
  // The value under key, made from v when key is new; and whether it is new.
  std::pair<V*, bool> emplace(const void* key, V v) {
    if ((count_ + 1) * 2 > keys_.size()) grow();
    std::size_t i = slot(key);
    while (keys_[i] != nullptr) {
      if (keys_[i] == key) return {&values_[i], false};
      i = (i + 1) & (keys_.size() - 1);
    }
    keys_[i] = key;
    values_[i] = std::move(v);
    ++count_;
    return {&values_[i], true};
  }

 private:
  std::size_t slot(const void* key) const noexcept {
    auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> shift_);
  }

  void grow() {
    std::vector<const void*> keys(keys_.empty() ? 64 : keys_.size() * 2, nullptr);
    std::vector<V> values(keys.size());
    keys.swap(keys_);
    values.swap(values_);
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(keys_.size()));
    count_ = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] != nullptr) emplace(keys[i], std::move(values[i]));
  }

  std::vector<const void*> keys_;
  std::vector<V> values_;
  std::size_t count_ = 0;
  unsigned shift_ = 64;
};

template <class T>
void placeAll(const RefList<T>& entries, const Asn1Module* module, std::vector<T*>& list) {
  for (const auto& e : items(entries)) {
    if (!e) continue;
    if (e->EntryLinks.Module == nullptr) {
      e->EntryLinks.Id = static_cast<std::int64_t>(list.size());
      e->EntryLinks.Module = module;
    }
    list.push_back(e.get());
  }
}

// The working state of one run of Link or LinkPart.
class LinkWalk {
 public:
  explicit LinkWalk(const Asn1Project* project) : project_(project) {
    if (project != nullptr) {
      types_ = &project->ProjectLinks.Types;
      tables_ = &project->ProjectLinks.RelationTables;
    }
  }

  // Visits root and everything below it, depth first in field order: the
  // order of a recursive visit, kept on an explicit stack.
  void run(Node& root) {
    stack_.push_back(&root);
    while (!stack_.empty()) {
      Node* n = stack_.back();
      stack_.pop_back();
      if (!visited_.emplace(n, 1).second) continue;
      visit(*n);
      const std::size_t mark = stack_.size();
      Walk(n, [&](Node& child) { stack_.push_back(&child); });
      std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(mark), stack_.end());
    }
  }

  // Every type assignment's chain of plain references must end. A reference
  // met by an earlier chain is known to lead to an end, so each reference is
  // followed once over the whole check.
  void checkChains() const {
    IdentityMap<std::size_t> chainOf;
    for (std::size_t i = 0; i < types_->size(); ++i) {
      const TypeAssignment* a = (*types_)[i];
      const Asn1Type* t = a->Type.get();
      while (const auto* r = dyn_cast<ReferencedType>(t)) {
        auto [at, fresh] = chainOf.emplace(r, i);
        if (!fresh) {
          if (*at == i) cycle(*a);
          break;
        }
        t = r->ReferenceLinks.Resolved;
      }
    }
  }

 private:
  void visit(Node& n) {
    if (auto* r = dyn_cast<ReferencedType>(&n))
      linkReference(*r);
    else if (auto* tc = dyn_cast<TableConstraint>(&n))
      linkTable(*tc);
    else if (auto* cls = dyn_cast<SequenceType>(&n))
      linkClass(*cls);
    else if (auto* a = dyn_cast<TypeAssignment>(&n); a != nullptr && a->Type)
      a->Type->LinkAssignment(a);
    if (auto* t = dyn_cast<Asn1Type>(&n)) t->LinkProject(project_);
  }

  void linkReference(ReferencedType& r) {
    ReferenceLinks& links = r.ReferenceLinks;
    const std::int64_t n = r.Id;
    if (n < 0) {
      if (links.Resolved == nullptr) links.Resolved = RuntimeType(n);
      return;
    }
    if (n >= static_cast<std::int64_t>(types_->size())) noSuchType(n);
    const TypeAssignment* a = (*types_)[static_cast<std::size_t>(n)];
    const Asn1Type* target = a->Type.get();
    if (links.Resolved != nullptr && links.Resolved != target) alreadyLinked(n);
    if (links.Resolved == nullptr) links.Resolved = target;
    const Asn1Module* module = a->EntryLinks.Module;
    if (module == nullptr || !module->Xer) return;
    const XerDefaults* xer = module->Xer.get();
    if (links.XerDefaults != nullptr && links.XerDefaults != xer) alreadyLinked(n);
    if (links.XerDefaults == nullptr) links.XerDefaults = xer;
  }

  void linkTable(TableConstraint& tc) {
    const std::int64_t t = tc.Table;
    if (t < 0 || t >= static_cast<std::int64_t>(tables_->size()))
      fail("table constraint on table " + std::to_string(t) + ", which does not exist");
    const RelationTable& table = *(*tables_)[static_cast<std::size_t>(t)];
    const std::int64_t c = tc.Column;
    if (c < 0 || c >= static_cast<std::int64_t>(items(table.Columns).size()))
      fail("table constraint on column " + std::to_string(c) + " of table " + std::to_string(t) +
           ", which does not exist");

    std::vector<std::int64_t> keyColumns;
    std::string cacheKey = std::to_string(t);
    for (const auto& key : items(tc.Keys)) {
      if (!key) continue;
      keyColumns.push_back(key->Column);
      (cacheKey += ',') += std::to_string(key->Column);
    }

    auto& index = tc.TableConstraintLinks.Index;
    if (index) indexes_.try_emplace(cacheKey, index);
    auto [at, fresh] = indexes_.try_emplace(cacheKey);
    if (fresh) at->second = NewRelationIndex(table, std::move(keyColumns));
    if (index && index != at->second) fail("table constraint on table " + std::to_string(t) + " already linked");
    if (!index) index = at->second;
  }

  void linkClass(SequenceType& cls) {
    for (const auto& comp : items(cls.Root)) {
      if (!comp) continue;
      const auto* vf = dyn_cast<FieldKindVariableTypeValue>(comp->Field.get());
      if (vf == nullptr) continue;
      const auto& names = items(vf->Items);

      std::vector<std::int64_t> path;
      const std::vector<std::shared_ptr<Component>>* current = &items(cls.Root);
      for (std::size_t i = 0; i < names.size(); ++i) {
        const Component* found = nullptr;
        for (std::size_t j = 0; j < current->size(); ++j) {
          const Component* c = (*current)[j].get();
          if (c != nullptr && c->Name == names[i]) {
            found = c;
            path.push_back(static_cast<std::int64_t>(j));
            break;
          }
        }
        if (found == nullptr) notInClass(*comp, names);
        if (i + 1 < names.size()) current = &fieldsOf(found->Type.get());
      }

      auto* cf = dyn_cast<ClassFieldType>(lookThrough(comp->Type.get()));
      if (cf == nullptr || cf->FixedType) continue;
      auto& typeField = cf->ClassFieldLinks.TypeField;
      if (typeField) {
        if (typeField->Up != 0 || items(typeField->Down) != path) fail("class field type already linked");
        continue;
      }
      auto p = std::make_shared<ComponentPath>();
      p->Up = 0;
      p->Down = std::move(path);
      typeField = std::move(p);
    }
  }

  // The components of the class that an object field's type names.
  const std::vector<std::shared_ptr<Component>>& fieldsOf(const Asn1Type* type) const {
    const Asn1Type* t = type;
    for (int followed = 0; followed < kMaxFieldReferences; ++followed) {
      t = lookThrough(t);
      if (const auto* r = dyn_cast<ReferencedType>(t)) {
        if (r->Id < 0 || r->Id >= static_cast<std::int64_t>(types_->size())) noSuchType(r->Id);
        t = (*types_)[static_cast<std::size_t>(r->Id)]->Type.get();
        continue;
      }
      if (const auto* s = dyn_cast<SequenceType>(t)) return items(s->Root);
      break;
    }
    fail("an object field whose type is not a class: " + String(t));
  }

  [[noreturn]] static void alreadyLinked(std::int64_t n) {
    fail("reference to type " + std::to_string(n) + " already linked");
  }

  [[noreturn]] static void notInClass(const Component& comp, const std::vector<std::string>& names) {
    std::string dotted;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) dotted += '.';
      dotted += names[i];
    }
    fail("field " + comp.Name + " is of the type in " + dotted + ", which the class does not have");
  }

  [[noreturn]] static void cycle(const TypeAssignment& a) {
    const Asn1Module* m = a.EntryLinks.Module;
    fail("cycle of references through type " + std::to_string(a.EntryLinks.Id) + " (" +
         (m != nullptr ? m->Name : std::string()) + "." + a.Name + ")");
  }

  static inline const std::vector<TypeAssignment*> kNoTypes{};
  static inline const std::vector<RelationTable*> kNoTables{};

  const Asn1Project* project_;
  const std::vector<TypeAssignment*>* types_ = &kNoTypes;
  const std::vector<RelationTable*>* tables_ = &kNoTables;
  // Relation indexes of this run by "table,keycolumn,...".
  std::unordered_map<std::string, std::shared_ptr<const RelationIndex>> indexes_;
  IdentityMap<char> visited_;
  std::vector<Node*> stack_;
};

}  // namespace

void Place(Asn1Project& project) {
  ProjectLinks& links = project.ProjectLinks;
  if (links.placed) return;
  links.placed = true;
  for (const auto& m : items(project.Modules)) {
    if (!m) continue;
    placeAll(m->Types, m.get(), links.Types);
    placeAll(m->Values, m.get(), links.Values);
    placeAll(m->RelationTables, m.get(), links.RelationTables);
  }
}

std::optional<LinkError> Link(Asn1Project& project) {
  try {
    Place(project);
    LinkWalk walk(&project);
    walk.run(project);
    walk.checkChains();
  } catch (LinkError& e) {
    return std::move(e);
  }
  return std::nullopt;
}

std::optional<LinkError> LinkPart(Asn1Type& node, const Asn1Project* project) {
  std::lock_guard<std::mutex> lock(linkPartMutex());
  try {
    // A project is placed before it is shared; placing here only serves a
    // project that was never linked, whose records are not const.
    if (project != nullptr && !project->ProjectLinks.placed) Place(const_cast<Asn1Project&>(*project));
    LinkWalk walk(project);
    walk.run(node);
  } catch (LinkError& e) {
    return std::move(e);
  }
  return std::nullopt;
}

}  // namespace zarvo::model
