// Projects: opening a project from its metadata, the project as generated code
// names it before it is opened (projectRef), and lazy type handles over it.
//
// A projectRef made by NewProjectRef opens its project once, on the first
// load that succeeds, and keeps it; a failed load is tried again by the next
// one. Each lazy handle resolves once (std::call_once) and keeps its outcome,
// a failure included. Public Project values and projectRef records are
// immutable once made and may be shared by any number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export.h"
#include "spi/spi.h"
#include "status.h"
#include "type.h"
#include "value.h"

namespace zarvo {

// The plain error "zarvo: the zero Project".
ZARVO_API const Status& errZeroProject();

// An opened project. The zero Project holds no handle; its operations give
// errZeroProject().
class ZARVO_API Project {
 public:
  Project() = default;
  explicit Project(spi::ProjectHandle p) : p_(std::move(p)) {}

  bool IsZero() const noexcept { return p_ == nullptr; }
  std::string Name() const;
  // The type of type assignment number (project-wide), then the path into it.
  Result<zarvo::Type> Type(std::int64_t number, const std::vector<std::string>& path = {}) const;
  Result<zarvo::Type> TypeNamed(std::string_view module, std::string_view name) const;
  // The value of value assignment number, built through c.
  Result<zarvo::Value> Value(std::int64_t number, const Converter* c) const;
  Result<zarvo::Type> ValueType(std::int64_t number, const std::vector<std::string>& path = {}) const;

  const spi::ProjectHandle& handle() const noexcept { return p_; }

 private:
  spi::ProjectHandle p_;
};

// Opens a project from its name, metadata payload and expected fingerprint
// through the implementation.
ZARVO_API Result<Project> OpenProject(std::string_view name, std::span<const std::uint8_t> payload,
                            std::string_view fingerprint);

// A project as generated code names it, before it is opened.
struct ZARVO_API projectRef {
  std::string name;
  std::string fingerprint;  // 16 lower-case hexadecimal digits
  std::function<Result<std::vector<std::uint8_t>>()> meta;  // the metadata payload
  std::function<Result<spi::ProjectHandle>()> load;         // the opened project
};
using ProjectRef = std::shared_ptr<const projectRef>;

// A projectRef whose load opens the project from meta's payload once and keeps it.
ZARVO_API ProjectRef NewProjectRef(std::string name, std::string fingerprint,
                         std::function<Result<std::vector<std::uint8_t>>()> meta);
// The project of p, through its load; errZeroProject() for an absent p.
ZARVO_API Result<Project> LoadProject(const ProjectRef& p);

// Lazy handles: the type of type assignment number of p (LazyType) or of value
// assignment number (LazyValueType), then the path; resolved on first use.
ZARVO_API Type LazyType(ProjectRef p, std::int64_t number, std::vector<std::string> path = {});
ZARVO_API Type LazyValueType(ProjectRef p, std::int64_t number, std::vector<std::string> path = {});

// A lazy handle; always used by reference. Resolution runs once.
class ZARVO_API lazyType final : public spi::Type {
 public:
  lazyType(ProjectRef project, std::int64_t id, std::vector<std::string> path, bool ofValue)
      : project_(std::move(project)), id_(id), path_(std::move(path)), ofValue_(ofValue) {}

  // Resolves once; then always the kept handle and error.
  Result<spi::TypeHandle> get() const;

  Result<zarvo::Value> Decode(spi::Buffer& b, const Converter* c) const override;
  Result<zarvo::Value> DefaultValue(std::string_view component, const Converter* c) const override;
  Status Encode(const zarvo::Value& v, spi::Buffer& b, const Converter* c) const override;
  std::string Name() const override;
  Status Validate(const zarvo::Value& v, const Converter* c) const override;

 private:
  ProjectRef project_;
  std::int64_t id_;
  std::vector<std::string> path_;
  bool ofValue_;
  mutable std::once_flag once_;
  mutable spi::TypeHandle t_;
  mutable Status err_;
};

}  // namespace zarvo
