// The chain of running calls of one thread and the owners they keep.
#include "internal/rt/callowner.h"

#include <utility>

namespace zarvo::rt {

namespace {

// Head of a list linked through outer_. The pointers are raw, so each pushed call must be
// destroyed on its own thread, in reverse order of construction.
thread_local callOwner* innermost = nullptr;

// Whether p keeps something alive (an aliasing pointer over nothing does not).
bool owns(const std::shared_ptr<const void>& p) noexcept { return p.use_count() > 0; }

// Whether a and b share one control block (or are both empty).
bool sameOwner(const std::shared_ptr<const void>& a, const std::shared_ptr<const void>& b) noexcept {
  // Compares control blocks, not addresses, so two pointers to different objects under one owner
  // count as the same.
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

// Pushed even without an owner, so that keepForCall has a call to add to.
callOwner::callOwner() noexcept : pushed_(true), outer_(innermost) { innermost = this; }

callOwner::callOwner(std::shared_ptr<const void> owner, const model::Asn1Project* project) noexcept {
  if (!owns(owner) || project == nullptr) return;
  first_ = {project, std::move(owner)};
  pushed_ = true;
  outer_ = innermost;
  innermost = this;
}

callOwner::callOwner(const std::shared_ptr<const model::Asn1Type>& t) noexcept
    : callOwner(std::shared_ptr<const void>(t), t != nullptr ? t->TypeLinks.Project : nullptr) {}

// Stores the address of t and takes no reference, so t must stay in place and unchanged until
// settle or the end of the call.
callOwner::callOwner(lent, const std::shared_ptr<const model::Asn1Type>& t) noexcept {
  if (t.use_count() == 0 || t->TypeLinks.Project == nullptr) return;
  first_.project = t->TypeLinks.Project;
  lent_ = &t;
  pushed_ = true;
  outer_ = innermost;
  innermost = this;
}

void callOwner::settle() noexcept {
  if (lent_ == nullptr) return;
  first_.owner = *lent_;
  lent_ = nullptr;
}

callOwner::~callOwner() {
  if (pushed_) innermost = outer_;
}

void callOwner::keep(std::shared_ptr<const void> owner, const model::Asn1Project* project) {
  if (!owns(owner) || project == nullptr) return;
  // Without this a lent owner would look like a free first slot below and be overwritten.
  settle();
  if (first_.owner == nullptr) {
    first_ = {project, std::move(owner)};
  } else {
    if (first_.project == project && sameOwner(first_.owner, owner)) return;
    for (const entry& e : more_)
      if (e.project == project && sameOwner(e.owner, owner)) return;
    more_.push_back({project, std::move(owner)});
  }
  // The cached chain lacks the new owner; pointers already handed out still hold the old one.
  chain_.reset();
}

bool callOwner::holds(const model::Asn1Project* project) const noexcept {
  if (hasFirst() && first_.project == project) return true;
  for (const entry& e : more_)
    if (e.project == project) return true;
  return false;
}

const std::shared_ptr<const void>& callOwner::chain() {
  if (chain_ != nullptr) return chain_;
  settle();
  const std::shared_ptr<const void>* outer = nullptr;
  // A call without a first owner has nothing in more_ either, since keep fills first_ first, so
  // skipping it loses nothing. The nearest call that has one brings in those further out by
  // recursion.
  for (callOwner* o = outer_; o != nullptr && outer == nullptr; o = o->outer_)
    if (o->hasFirst()) outer = &o->chain();
  // A lone owner serves as the chain itself, which saves allocating the vector.
  if (more_.empty() && outer == nullptr) {
    chain_ = first_.owner;
    return chain_;
  }
  auto all = std::make_shared<std::vector<std::shared_ptr<const void>>>();
  all->reserve(more_.size() + 2);
  if (first_.owner != nullptr) all->push_back(first_.owner);
  for (const entry& e : more_) all->push_back(e.owner);
  if (outer != nullptr) all->push_back(*outer);
  // Although typed as void, the pointer still destroys the vector, and with it releases each
  // owner, when the last copy goes.
  chain_ = std::move(all);
  return chain_;
}

void keepForCall(std::shared_ptr<const void> owner, const model::Asn1Project* project) {
  if (innermost != nullptr) innermost->keep(std::move(owner), project);
}

std::shared_ptr<const model::Asn1Type> keptType(std::shared_ptr<const model::Asn1Type> t) {
  if (t == nullptr || t.use_count() > 0) return t;
  const model::Asn1Project* project = t->TypeLinks.Project;
  if (project == nullptr) return t;
  // Goes from the innermost call outwards and stops at the first that holds the project. The
  // aliasing constructor then pairs that call's chain with the address of t, so the result points
  // at the same type but owns the chain.
  for (callOwner* o = innermost; o != nullptr; o = o->outer_)
    if (o->holds(project)) return std::shared_ptr<const model::Asn1Type>(o->chain(), t.get());
  return t;
}

}  // namespace zarvo::rt
