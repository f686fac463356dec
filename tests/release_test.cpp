// Freeing deep values and models: each is dropped on a thread whose stack
// holds only a few dozen nested destructor calls, so a release that recursed
// once per level would overflow it.
#include <pthread.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "internal/model/linker.h"
#include "internal/model/model.h"
#include "tests/support/builder.h"
#include "tests/support/modelcodec.h"

namespace zarvo::testing {
namespace {

constexpr std::size_t kSmallStack = 64 * 1024;

// Runs f on a new thread with a 64 KiB stack and waits for it.
void onSmallStack(std::function<void()> f) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
  pthread_t thread;
  auto run = [](void* p) -> void* {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &f), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// T ::= SEQUENCE { next T OPTIONAL }, linked.
std::shared_ptr<m::Asn1Project> recursiveProject() {
  ProjectBuilder p("P");
  p.module("M").type("T", seq({opt("next", ref("T"))}));
  auto project = p.build();
  EXPECT_FALSE(model::Link(*project));
  return project;
}

TEST(Release, DeepDecodedValueOnASmallStack) {
  constexpr int kLevels = 1000;
  auto project = recursiveProject();
  const m::Asn1Type& t = *project->ProjectLinks.Types[0]->Type;
  for (int rules : {0, 2, 4}) {  // BER, DER, PER UNALIGNED
    SCOPED_TRACE(rules);
    ValueR built = compV({});
    for (int i = 1; i < kLevels; ++i) built = compV({{0, built}});
    const std::vector<std::uint8_t> octets = encodeModel(t, built, rules);
    ValueR decoded = decodeModel(t, octets, rules);
    ASSERT_EQ(encodeModel(t, decoded, rules), octets);
    onSmallStack([&] {
      decoded.reset();
      built.reset();
    });
    EXPECT_EQ(decoded, nullptr);
    EXPECT_EQ(built, nullptr);
  }
}

TEST(Release, DeepModelOnASmallStack) {
  constexpr int kDepth = 10000;
  // SEQUENCE OF [0] SEQUENCE { a SEQUENCE OF ... } ... around a reference,
  // and CHOICE { x CHOICE { ... } } with a constraint at each level.
  TypeR t = ref("Leaf");
  for (int i = 0; i < kDepth; ++i) {
    switch (i % 5) {
      case 0: t = seqOf(t); break;
      case 1: t = tagged(ctx(i % 30), t); break;
      case 2: t = seq({comp("a", t)}); break;
      case 3: t = instructed(t, {}); break;
      default: t = choice({alt("x", t)}); break;
    }
  }
  auto project = [&] {
    ProjectBuilder b("P");
    b.module("M").type("Deep", t).type("Leaf", integer());
    return b.build();
  }();
  ASSERT_FALSE(model::Link(*project));
  onSmallStack([&] {
    t.reset();
    project.reset();
  });
  EXPECT_EQ(project, nullptr);
}

}  // namespace
}  // namespace zarvo::testing
