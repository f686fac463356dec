// Opening projects, projectRef records and lazy type handles.
#include "public/project.h"

#include "public/loader.h"

namespace zarvo {

// Opens projects through the implementation and puts public types over the handles they give. A
// generated project starts as a projectRef, whose load function runs meta, passes the payload to
// OpenProject and keeps the handle; LazyType and LazyValueType pair such a reference with a number
// and path. The first operation on a lazy handle goes through lazyType::get, which loads the
// project, looks the type up and keeps the outcome for the operations that follow. A zero project
// is reported through one shared Status.
const Status& errZeroProject() {
  static const Status s = Status::text("zarvo: the zero Project");
  return s;
}

namespace {

Result<zarvo::Type> wrap(Result<spi::TypeHandle> r) {
  if (!r.ok()) return {zarvo::Type(), std::move(r.status)};
  return {zarvo::Type(std::move(r.value)), Status()};
}

}  // namespace

std::string Project::Name() const { return p_ ? p_->Name() : std::string(); }

Result<zarvo::Type> Project::Type(std::int64_t number, const std::vector<std::string>& path) const {
  if (!p_) return {zarvo::Type(), errZeroProject()};
  return wrap(p_->Type(number, path));
}

Result<zarvo::Type> Project::TypeNamed(std::string_view module, std::string_view name) const {
  if (!p_) return {zarvo::Type(), errZeroProject()};
  return wrap(p_->TypeNamed(module, name));
}

Result<zarvo::Value> Project::Value(std::int64_t number, const Converter* c) const {
  if (!p_) return {zarvo::Value(), errZeroProject()};
  return p_->Value(number, c);
}

Result<zarvo::Type> Project::ValueType(std::int64_t number, const std::vector<std::string>& path) const {
  if (!p_) return {zarvo::Type(), errZeroProject()};
  return wrap(p_->ValueType(number, path));
}

Result<Project> OpenProject(std::string_view name, std::span<const std::uint8_t> payload,
                            std::string_view fingerprint) {
  auto impl = implementation();
  if (!impl.ok()) return {Project(), std::move(impl.status)};
  auto r = impl.value->LoadProject(name, payload, fingerprint);
  if (!r.ok()) return {Project(), std::move(r.status)};
  return {Project(std::move(r.value)), Status()};
}

namespace {

// The project a projectRef opened, kept after the first load that succeeds.
struct keptProject {
  std::mutex mu;
  spi::ProjectHandle project;
};

}  // namespace

ProjectRef NewProjectRef(std::string name, std::string fingerprint,
                         std::function<Result<std::vector<std::uint8_t>>()> meta) {
  auto p = std::make_shared<projectRef>();
  p->name = std::move(name);
  p->fingerprint = std::move(fingerprint);
  p->meta = std::move(meta);
  // The closure shares ownership of kept, and copies the name, fingerprint and meta instead of
  // capturing p, which would make the record own itself and never be freed.
  auto kept = std::make_shared<keptProject>();
  p->load = [kept, name = p->name, fingerprint = p->fingerprint, meta = p->meta]() -> Result<spi::ProjectHandle> {
    // Held across meta and OpenProject, so that threads racing on the first load do not open the
    // project twice; the others wait and get the kept handle. meta must not call this load, as the
    // mutex is not recursive.
    std::lock_guard<std::mutex> lock(kept->mu);
    if (kept->project) return {kept->project, Status()};
    if (!meta) return {nullptr, Status::text("zarvo: project " + name + " has no metadata")};
    auto payload = meta();
    if (!payload.ok()) return {nullptr, std::move(payload.status)};
    auto opened = OpenProject(name, payload.value, fingerprint);
    if (!opened.ok()) return {nullptr, std::move(opened.status)};
    // Reached only on success; the failures above return with project still null, so the next load
    // calls meta again.
    kept->project = opened.value.handle();
    return {kept->project, Status()};
  };
  return p;
}

Result<Project> LoadProject(const ProjectRef& p) {
  if (!p) return {Project(), errZeroProject()};
  if (!p->load) return {Project(), Status::text("zarvo: project " + p->name + " cannot be loaded")};
  auto r = p->load();
  if (!r.ok()) return {Project(), std::move(r.status)};
  return {Project(std::move(r.value)), Status()};
}

Type LazyType(ProjectRef p, std::int64_t number, std::vector<std::string> path) {
  return Type(std::make_shared<const lazyType>(std::move(p), number, std::move(path), false));
}

Type LazyValueType(ProjectRef p, std::int64_t number, std::vector<std::string> path) {
  return Type(std::make_shared<const lazyType>(std::move(p), number, std::move(path), true));
}

Result<spi::TypeHandle> lazyType::get() const {
  // Threads arriving during the first call wait here, and t_ and err_ are not written again
  // afterwards, so the return below reads them without a lock. A failed load is kept too: this
  // handle stays failed even if a later load of the same project succeeds.
  std::call_once(once_, [this] {
    if (!project_) {
      err_ = errZeroProject();
      return;
    }
    if (!project_->load) {
      err_ = Status::text("zarvo: project " + project_->name + " cannot be loaded");
      return;
    }
    auto loaded = project_->load();
    if (!loaded.ok()) {
      err_ = std::move(loaded.status);
      return;
    }
    if (!loaded.value) {
      err_ = errZeroProject();
      return;
    }
    auto r = ofValue_ ? loaded.value->ValueType(id_, path_) : loaded.value->Type(id_, path_);
    t_ = std::move(r.value);
    err_ = std::move(r.status);
    // An ok status with a null handle becomes an error, so callers that check ok() may dereference
    // the value.
    if (err_.ok() && !t_) err_ = errZeroType();
  });
  return {t_, err_};
}

std::string lazyType::Name() const {
  auto r = get();
  if (r.ok()) return r.value->Name();
  // Name has no Status to return, so a failure yields a description: value 7 of a project named P
  // gives "P the type of value 7".
  std::string s = ofValue_ ? "the type of value " + std::to_string(id_) : "type " + std::to_string(id_);
  return project_ ? project_->name + " " + s : s;
}

Result<zarvo::Value> lazyType::Decode(spi::Buffer& b, const Converter* c) const {
  auto r = get();
  if (!r.ok()) return {zarvo::Value(), std::move(r.status)};
  return r.value->Decode(b, c);
}

Result<zarvo::Value> lazyType::DefaultValue(std::string_view component, const Converter* c) const {
  auto r = get();
  if (!r.ok()) return {zarvo::Value(), std::move(r.status)};
  return r.value->DefaultValue(component, c);
}

Status lazyType::Encode(const zarvo::Value& v, spi::Buffer& b, const Converter* c) const {
  auto r = get();
  if (!r.ok()) return std::move(r.status);
  return r.value->Encode(v, b, c);
}

Status lazyType::Validate(const zarvo::Value& v, const Converter* c) const {
  auto r = get();
  if (!r.ok()) return std::move(r.status);
  return r.value->Validate(v, c);
}

}  // namespace zarvo
