// What keeps the model of a running call alive, for the open values that the
// call hands out.
//
// The public handles that a walk gives to converters (handleOf) are cached in
// the model types and must not own their project; an open value built from one
// (by the converter over model values, or by an application's converter
// through WrapOpenValue or OpenValueOf) would then point into a project that
// the application may drop while it keeps the open value. So every entry of
// the service frame that holds its project (a type handle of a project, a
// project handle, an open value's own type) opens a callOwner for the length
// of the call, and keptType gives a type of that project as a shared pointer
// that keeps the project alive. Types made during the call that no project
// owns (the type carried by a value of a type field, the type of an open value
// carried through a conversion) are added to the innermost call with
// keepForCall, so an open value built under them keeps them too. A converter
// that copies a public handle it was lent gets one kept the same way
// (typeHandle::Kept).
//
// The calls of one thread nest: a callOwner is an object on the stack, pushed
// on a thread-local chain when made and popped when destroyed. A type is kept
// by the innermost call that holds its project and by every call around that
// one (a type made in an inner call may point into the outer call's project).
// A type of no running call's project (a type built in code, or of the
// meta-model, which lives for the whole process) stays as it is. Tests:
// tests/callowner_test.cpp, tests/impl_test.cpp (OpenValues.KeepTheirProjectAlive).
#pragma once

#include <memory>
#include <vector>

#include "internal/model/model.h"

namespace zarvo::rt {

class callOwner {
 public:
  // A call that owns nothing of its own yet (keep adds to it).
  callOwner() noexcept;
  // A call in project, kept alive by owner; with a null owner or project the
  // call adds nothing and is not pushed.
  callOwner(std::shared_ptr<const void> owner, const model::Asn1Project* project) noexcept;
  // A call over t as a handle holds it: kept by t's owner when t owns one.
  explicit callOwner(const std::shared_ptr<const model::Asn1Type>& t) noexcept;
  // The same over a pointer that outlives the call (a handle's own): the
  // call borrows it and copies it only when it needs an owner of its own
  // (keep, keptType), so a call that hands out no open value takes no
  // reference count.
  struct lent {};
  callOwner(lent, const std::shared_ptr<const model::Asn1Type>& t) noexcept;
  ~callOwner();
  callOwner(const callOwner&) = delete;
  callOwner& operator=(const callOwner&) = delete;

  // Keeps owner alive for the rest of this call, for the types of project;
  // only on the innermost call.
  void keep(std::shared_ptr<const void> owner, const model::Asn1Project* project);

 private:
  friend std::shared_ptr<const model::Asn1Type> keptType(std::shared_ptr<const model::Asn1Type> t);
  friend void keepForCall(std::shared_ptr<const void> owner, const model::Asn1Project* project);

  struct entry {
    const model::Asn1Project* project;
    std::shared_ptr<const void> owner;
  };

  bool holds(const model::Asn1Project* project) const noexcept;
  // Whether the call has a first owner, lent or its own.
  bool hasFirst() const noexcept { return first_.owner != nullptr || lent_ != nullptr; }
  // Makes a lent first owner the call's own.
  void settle() noexcept;
  // Every owner of this call and of the calls around it, as one.
  const std::shared_ptr<const void>& chain();

  bool pushed_ = false;
  callOwner* outer_ = nullptr;
  entry first_{nullptr, nullptr};
  const std::shared_ptr<const model::Asn1Type>* lent_ = nullptr;  // first_'s owner, not copied yet
  std::vector<entry> more_;
  std::shared_ptr<const void> chain_;
};

// Keeps owner alive as long as the innermost call running on this thread;
// nothing when none runs.
void keepForCall(std::shared_ptr<const void> owner, const model::Asn1Project* project);

// t as an open value must hold it: t itself when it owns what it points into;
// else, when t belongs to the project of a call running on this thread (its
// TypeLinks.Project), t kept alive by the calls' owners; else t unchanged.
std::shared_ptr<const model::Asn1Type> keptType(std::shared_ptr<const model::Asn1Type> t);

}  // namespace zarvo::rt
