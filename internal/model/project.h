// The root records of a project model: the project, its modules and their
// assignments, and the link records that the linker fills (ProjectLinks,
// EntryLinks, TypeLinks). Payload edges own their children (shared_ptr); link
// fields point back or sideways and never own (raw pointers).
//
// A project is built top-down, then linked once; from then on it is read-only
// and may be shared by any number of threads. The fields written after
// linking are the cached handle of a type's TypeLinks and the runtime's name
// index in ProjectLinks, both atomic.
//
// Member names follow the model; where a member is named like a type, its own
// type is written qualified (model::ProjectLinks ProjectLinks).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/model/fields.h"
#include "internal/model/node.h"

namespace zarvo::model {

struct Asn1Project;
struct Asn1Module;
struct TypeAssignment;
struct ValueAssignment;
struct RelationTable;
struct Asn1Type;
struct Asn1Value;
struct XerDefaults;

// The runtime's cached public type handle. Defined by the runtime; the
// TypeLinks that holds one owns it and releases it through the runtime's
// releaseCachedHandle when it is destroyed.
struct CachedHandle;
void releaseCachedHandle(const CachedHandle* h) noexcept;

template <class T>
using Ref = std::shared_ptr<T>;
// A list that may be absent (std::nullopt) or empty.
template <class T>
using List = std::optional<std::vector<T>>;
template <class T>
using RefList = List<std::shared_ptr<T>>;

// The entries of a list, none when the list is absent.
template <class T>
const std::vector<T>& items(const List<T>& l) noexcept {
  static const std::vector<T> none;
  return l ? *l : none;
}

// The runtime's index of a project's type assignments by name, made on
// first use. Defined by the runtime; the ProjectLinks that holds one owns it
// and releases it through releaseNameIndex when it is destroyed.
struct NameIndex;
void releaseNameIndex(const NameIndex* i) noexcept;

// Link record of the project: every entry, numbered project-wide.
struct ProjectLinks {
  std::vector<TypeAssignment*> Types;
  std::vector<ValueAssignment*> Values;
  std::vector<RelationTable*> RelationTables;
  bool placed = false;

  ProjectLinks() = default;
  ProjectLinks(const ProjectLinks&) = delete;
  ProjectLinks& operator=(const ProjectLinks&) = delete;
  ~ProjectLinks() {
    if (const NameIndex* i = names.load(std::memory_order_acquire)) releaseNameIndex(i);
  }
  // Null until made; the first one stored stays.
  mutable std::atomic<const NameIndex*> names{nullptr};
};

// Link record of TypeAssignment, ValueAssignment and RelationTable.
struct EntryLinks {
  std::int64_t Id = 0;                 // position in the matching ProjectLinks list
  const Asn1Module* Module = nullptr;  // set once placed
};

// Link record of every type kind.
struct TypeLinks {
  const Asn1Project* Project = nullptr;
  const TypeAssignment* Assignment = nullptr;  // when the type is the Type of an assignment

  TypeLinks() = default;
  TypeLinks(const TypeLinks&) = delete;
  TypeLinks& operator=(const TypeLinks&) = delete;
  ~TypeLinks() {
    if (const CachedHandle* h = handle.load(std::memory_order_acquire)) releaseCachedHandle(h);
  }

  // The cached public handle: null until one was stored; a later store wins.
  const CachedHandle* Handle() const noexcept { return handle.load(std::memory_order_acquire); }
  void SetHandle(const CachedHandle* h) const noexcept { handle.store(h, std::memory_order_release); }
  // Stores h when no handle is stored yet; gives the handle that stays (h, or
  // the one another thread stored first). A handle that stays is never
  // replaced by InitHandle, so a reference to it is good while the type lives.
  const CachedHandle* InitHandle(const CachedHandle* h) const noexcept {
    const CachedHandle* expected = nullptr;
    if (handle.compare_exchange_strong(expected, h, std::memory_order_acq_rel, std::memory_order_acquire)) return h;
    return expected;
  }
  // Set the field only when it is absent.
  void LinkProject(const Asn1Project* p) noexcept {
    if (Project == nullptr) Project = p;
  }
  void LinkAssignment(const TypeAssignment* a) noexcept {
    if (Assignment == nullptr) Assignment = a;
  }

  mutable std::atomic<const CachedHandle*> handle{nullptr};
};

struct Asn1Project final : Node {
  ZARVO_KIND(Asn1Project, Node)
  std::int64_t SchemaVersion = 0;
  std::string Name;
  RefList<Asn1Module> Modules;
  model::ProjectLinks ProjectLinks;
  ZARVO_FIELDS(Asn1Project, SchemaVersion, Name, Modules)
};

struct Asn1Module final : Node {
  ZARVO_KIND(Asn1Module, Node)
  std::string Name;
  Ref<XerDefaults> Xer;  // absent when the module has no XER encoding control
  RefList<TypeAssignment> Types;
  RefList<ValueAssignment> Values;
  RefList<RelationTable> RelationTables;
  ZARVO_FIELDS(Asn1Module, Name, Xer, Types, Values, RelationTables)
};

struct TypeAssignment final : Node {
  ZARVO_KIND(TypeAssignment, Node)
  std::string Name;
  Ref<Asn1Type> Type;
  model::EntryLinks EntryLinks;
  ZARVO_FIELDS(TypeAssignment, Name, Type)
};

struct ValueAssignment final : Node {
  ZARVO_KIND(ValueAssignment, Node)
  std::string Name;
  Ref<Asn1Type> Type;
  Ref<Asn1Value> Value;
  model::EntryLinks EntryLinks;
  ZARVO_FIELDS(ValueAssignment, Name, Type, Value)
};

}  // namespace zarvo::model
