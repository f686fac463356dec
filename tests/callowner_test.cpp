// The owners of the running calls (internal/rt/callowner.h): which types
// keptType hands out kept alive, by whom, and for how long.
#include "internal/rt/callowner.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/builder.h"

namespace zarvo::testing {
namespace {

using TypeP = std::shared_ptr<const model::Asn1Type>;

// A pointer to t that owns nothing, as a cached handle holds it.
TypeP unowned(const model::Asn1Type& t) { return TypeP(std::shared_ptr<void>(), &t); }

bool sharesOwner(const std::shared_ptr<const void>& a, const std::shared_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

struct Projects {
  std::shared_ptr<model::Asn1Project> p = std::make_shared<model::Asn1Project>();
  std::shared_ptr<model::Asn1Project> q = std::make_shared<model::Asn1Project>();
  R<model::BooleanType> ofP = boolean();
  R<model::BooleanType> ofQ = boolean();
  R<model::BooleanType> ofNone = boolean();
  Projects() {
    ofP->TypeLinks.Project = p.get();
    ofQ->TypeLinks.Project = q.get();
  }
};

TEST(CallOwner, OutsideAnyCallTypesStayAsTheyAre) {
  Projects m;
  EXPECT_EQ(rt::keptType(unowned(*m.ofP)).use_count(), 0);
  TypeP owned = m.ofP;
  EXPECT_TRUE(sharesOwner(rt::keptType(owned), owned));
  EXPECT_EQ(rt::keptType(nullptr), nullptr);
  rt::keepForCall(m.ofQ, m.q.get());  // no call: nothing is kept
  EXPECT_EQ(m.ofQ.use_count(), 1);
}

TEST(CallOwner, TypesOfTheCallsProjectAreKeptByItsOwner) {
  Projects m;
  auto owner = std::make_shared<int>(1);
  {
    rt::callOwner call(owner, m.p.get());
    TypeP kept = rt::keptType(unowned(*m.ofP));
    EXPECT_EQ(kept.get(), m.ofP.get());
    EXPECT_TRUE(sharesOwner(kept, owner));
    // A type of another project, or of none, is not the call's to keep.
    EXPECT_EQ(rt::keptType(unowned(*m.ofQ)).use_count(), 0);
    EXPECT_EQ(rt::keptType(unowned(*m.ofNone)).use_count(), 0);
    // A pointer that owns already is left as it is.
    TypeP q = m.ofQ;
    EXPECT_TRUE(sharesOwner(rt::keptType(q), q));
  }
  // The call is over: nothing is kept any more.
  EXPECT_EQ(rt::keptType(unowned(*m.ofP)).use_count(), 0);
  // A call without an owner, or without a project, is no call.
  {
    rt::callOwner none(nullptr, m.p.get());
    rt::callOwner unownedOwner(std::shared_ptr<const void>(std::shared_ptr<void>(), owner.get()), m.p.get());
    rt::callOwner noProject(owner, nullptr);
    EXPECT_EQ(rt::keptType(unowned(*m.ofP)).use_count(), 0);
  }
  // A call over a handle's type: kept by the handle's owner, in the type's project.
  TypeP aliasing(owner, m.ofP.get());
  {
    rt::callOwner call(aliasing);
    EXPECT_TRUE(sharesOwner(rt::keptType(unowned(*m.ofP)), owner));
  }
  {
    rt::callOwner call(unowned(*m.ofP));  // a cached handle: no call of its own
    EXPECT_EQ(rt::keptType(unowned(*m.ofP)).use_count(), 0);
  }
}

// Nested calls: a type is kept by the innermost call of its project and by
// every call around that one, so what an inner call keeps outlives both.
TEST(CallOwner, NestedCallsKeepTheWholeChain) {
  Projects m;
  auto p = std::make_shared<int>(1);
  auto q = std::make_shared<int>(2);
  std::weak_ptr<int> wp = p, wq = q;
  TypeP keptP, keptQ;
  {
    rt::callOwner outer(p, m.p.get());
    {
      rt::callOwner inner(q, m.q.get());
      keptP = rt::keptType(unowned(*m.ofP));
      keptQ = rt::keptType(unowned(*m.ofQ));
    }
    // The inner call is over; the outer one still keeps its own project.
    EXPECT_TRUE(sharesOwner(rt::keptType(unowned(*m.ofP)), p));
    EXPECT_EQ(rt::keptType(unowned(*m.ofQ)).use_count(), 0);
  }
  p.reset();
  q.reset();
  EXPECT_FALSE(wp.expired());
  EXPECT_FALSE(wq.expired());
  keptQ.reset();
  EXPECT_TRUE(wq.expired());
  EXPECT_FALSE(wp.expired());  // keptP holds the outer call's owner
  keptP.reset();
  EXPECT_TRUE(wp.expired());
}

// A type made during the call (the type a value carries, linked into the
// project) is kept with the call's project: an open value pointing into it
// keeps both.
TEST(CallOwner, TypesMadeDuringTheCall) {
  Projects m;
  auto project = std::make_shared<int>(1);
  std::weak_ptr<int> wProject = project;
  auto fresh = seq({comp("x", boolean())});
  fresh->TypeLinks.Project = m.p.get();
  model::Asn1Type& inner = *fresh->Root->at(0)->Type;
  inner.TypeLinks.Project = m.p.get();
  std::weak_ptr<model::SequenceType> wFresh = fresh;
  TypeP kept;
  {
    rt::callOwner call(project, m.p.get());
    rt::keepForCall(fresh, m.p.get());
    rt::keepForCall(fresh, m.p.get());  // once is enough
    rt::keepForCall(nullptr, m.p.get());
    kept = rt::keptType(unowned(inner));
    fresh.reset();
    EXPECT_FALSE(wFresh.expired());  // kept by the call
  }
  project.reset();
  EXPECT_FALSE(wFresh.expired());
  EXPECT_FALSE(wProject.expired());
  EXPECT_EQ(kept->kind, model::NodeKind::BooleanType);
  kept.reset();
  EXPECT_TRUE(wFresh.expired());
  EXPECT_TRUE(wProject.expired());

  // A call that owns nothing of its own (a conversion between converters)
  // keeps what is added to it, for the project named with it.
  auto carried = std::make_shared<int>(3);
  std::weak_ptr<int> wCarried = carried;
  {
    rt::callOwner conversion;
    EXPECT_EQ(rt::keptType(unowned(*m.ofQ)).use_count(), 0);
    conversion.keep(carried, m.q.get());
    kept = rt::keptType(unowned(*m.ofQ));
    EXPECT_TRUE(sharesOwner(kept, carried));
  }
  carried.reset();
  EXPECT_FALSE(wCarried.expired());
  kept.reset();
  EXPECT_TRUE(wCarried.expired());
}

}  // namespace
}  // namespace zarvo::testing
