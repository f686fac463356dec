// Many threads encoding and decoding through one project at once: the linked
// project, its type handles, the cached public handles of its types (made by
// whichever thread comes first), one lazy handle resolved by whichever thread
// comes first, the meta-model that every opening decodes with (built on first
// use), the open values that walks make on every thread at once, the
// shared cache of compiled PATTERN expressions, and the constraints of a
// freshly opened project compiled by whichever validation comes first. Run under ThreadSanitizer by
// scripts/test.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "internal/model/metamodel.h"
#include "internal/rt/impl.h"
#include "internal/rt/metadata.h"
#include "internal/rt/relations.h"
#include "internal/rt/register.h"
#include "internal/rt/validator/pattern.h"
#include "internal/rt/valueconverters.h"
#include "public/buffer.h"
#include "public/openvalue.h"
#include "public/plainconverters.h"
#include "public/project.h"
#include "tests/support/benchconv.h"
#include "tests/support/builder.h"
#include "tests/support/payload.h"
#include "tests/support/tuples.h"

namespace zarvo::testing {
namespace {

using Octets = std::vector<std::uint8_t>;

constexpr int kThreads = 16;

Octets readFile(const std::string& name) {
  std::ifstream f(std::string(ZARVO_TESTDATA) + "/bench/" + name, std::ios::binary);
  return Octets(std::istreambuf_iterator<char>(f), {});
}

// Runs body(thread number) on kThreads threads released together.
template <class F>
void together(F body) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      body(i);
    });
  for (auto& t : threads) t.join();
}

// The public handle of a type is made once, by whichever thread asks first.
TEST(Threads, RacingThreadsAgreeOnOneHandle) {
  auto t = seq({});
  std::vector<const Type*> got(kThreads);
  together([&](int id) { got[static_cast<std::size_t>(id)] = &rt::handleOf(*t); });
  for (const Type* h : got) EXPECT_EQ(h, got[0]);
}

// The meta-model is built once, by whichever thread uses it first.
TEST(Threads, ConcurrentFirstUseSeesOneProject) {
  std::vector<const model::Asn1Project*> got(kThreads);
  together([&](int id) { got[static_cast<std::size_t>(id)] = model::RuntimeProject().get(); });
  for (const auto* p : got) EXPECT_EQ(p, got[0]);
}

TEST(Threads, EncodeAndDecodeThroughOneProject) {
  rt::registerImplementation();
  Octets meta = readFile("personnel.meta");
  const std::string fingerprint = "4f93b0d54b220be8";
  auto opened = OpenProject("Personnel", meta, fingerprint);
  ASSERT_TRUE(opened.ok()) << opened.status.message();
  Project p = opened.value;
  Type rec = p.TypeNamed("Personnel", "PersonnelRecord").value;
  // One lazy handle over its own projectRef, first used by all threads at once.
  ProjectRef ref = NewProjectRef("Personnel", fingerprint, [meta]() -> Result<Octets> { return {meta, Status()}; });
  Type lazySeq = LazyType(ref, 5);

  const Octets per = readFile("personnel.per");
  const Octets uper = readFile("personnel-seq.uper");
  const Octets der = readFile("personnel.der");
  struct encoding {
    EncodingRules rules;
    const Octets* octets;
  };
  const encoding cases[] = {{PER_ALIGNED, &per}, {DER, &der}};
  const int rounds = 50;
  std::atomic<int> failures{0};
  together([&](int id) {
    for (int i = 0; i < rounds; ++i) {
      Value v = bench::personnelValue();
      for (const auto& c : cases) {
        Asn1Buffer out(c.rules);
        if (!rec.Encode(v, out, &bench::PersonnelConv).ok() || out.Bytes() != *c.octets) ++failures;
        Asn1Buffer in(c.rules, *c.octets);
        auto back = rec.Decode(in, &bench::PersonnelConv);
        if (!back.ok()) ++failures;
      }
      Asn1Buffer out(PER_UNALIGNED);
      if (!lazySeq.Encode(bench::personnelValue(true), out, &bench::PersonnelSeqConv).ok() || out.Bytes() != uper)
        ++failures;
      auto d = rec.DefaultValue("children", &bench::ChildrenConv);
      if (!d.ok() || !d.value.get<Tuple>().empty()) ++failures;
      // Handles made while others encode.
      auto t = p.Type(1, {"name"});
      if (!t.ok() || t.value.Name() != "ReferencedType") ++failures;
      (void)id;
    }
  });
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(lazySeq.Name(), "Personnel.PersonnelRecordSeq");
}

// The first validations of a freshly opened project run on many threads at
// once: each type's compiled constraint is made by whichever comes first.
TEST(Threads, FirstValidationsOfAFreshProject) {
  rt::registerImplementation();
  auto opened = OpenProject("Traffic", readFile("traffic.meta"), "c3d7f242aa26ba97");
  ASSERT_TRUE(opened.ok()) << opened.status.message();
  Type report = opened.value.TypeNamed("Traffic", "TrafficReport").value;
  const Converter* c = rt::valueConverterOf(rt::modelTypeOf(report.handle().get()));
  const Octets der = readFile("traffic.der");
  std::atomic<int> failures{0};
  together([&](int) {
    for (int i = 0; i < 5; ++i) {
      Asn1Buffer in(DER, der);
      in.Validating();
      auto v = report.Decode(in, c);
      if (!v.ok() || !report.Validate(v.value, c).ok()) {
        ++failures;
        continue;
      }
      Asn1Buffer out(DER);
      out.Validating();
      if (!report.Encode(v.value, out, c).ok() || out.Bytes() != der) ++failures;
    }
  });
  EXPECT_EQ(failures, 0);
}

// Opening projects on many threads at once: each decodes its own octets with
// the one meta-model.
TEST(Threads, OpenConcurrently) {
  rt::registerImplementation();
  Octets meta = readFile("traffic.meta");
  Octets kelda = keldaPayload();
  std::string keldaFingerprint = rt::Fingerprint(kelda);
  std::atomic<int> failures{0};
  together([&](int id) {
    for (int i = 0; i < 5; ++i) {
      auto p = id % 2 == 0 ? OpenProject("Traffic", meta, "c3d7f242aa26ba97")
                           : OpenProject("Kelda", kelda, keldaFingerprint);
      if (!p.ok()) ++failures;
    }
  });
  EXPECT_EQ(failures, 0);
}

// Open values made inside walks on every thread, kept by the application
// after the project handle is gone, and read on other threads.
TEST(Threads, OpenValuesMadeInWalks) {
  rt::registerImplementation();
  // M: A ::= SEQUENCE { a INTEGER, any <open type> }
  ProjectBuilder b("Open");
  b.module("M").type("A", seq({comp("a", integer()), comp("any", classField())}));
  Octets payload = payloadOf(writable(b.build()));
  struct keepOpen final : ConverterOf<OpenValueConverter> {
    const Converter* ActualConverter(std::int64_t, const Type&) const override { return &IntConv; }
    Value FromActual(Value actual, std::int64_t, const Type& t) const override {
      return Value::of(WrapOpenValue(t, std::move(actual)).value);
    }
    Value ToActual(const Value& v, std::int64_t) const override { return v.get<OpenValue>().value().borrowed(); }
  } openConv;
  const tupleConv conv({&IntConv, &openConv});
  std::vector<OpenValue> kept(kThreads);
  {
    auto opened = OpenProject("Open", payload, rt::Fingerprint(payload));
    ASSERT_TRUE(opened.ok()) << opened.status.message();
    Type a = opened.value.TypeNamed("M", "A").value;
    together([&](int id) {
      for (int i = 0; i < 20; ++i) {
        const Octets der = {0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, static_cast<std::uint8_t>(id)};
        Asn1Buffer in(DER, der);
        auto v = a.Decode(in, &conv);
        if (v.ok()) kept[static_cast<std::size_t>(id)] = v.value.get<Tuple>()[1].get<OpenValue>();
      }
    });
  }
  // The content is read as a type of another project.
  ProjectBuilder c("Int");
  c.module("N").type("I", integer());
  Octets other = payloadOf(writable(c.build()));
  Type integer = OpenProject("Int", other, rt::Fingerprint(other)).value.TypeNamed("N", "I").value;
  std::atomic<int> failures{0};
  together([&](int id) {
    // Every thread reads the open value another one made.
    const OpenValue& ov = kept[static_cast<std::size_t>((id + 1) % kThreads)];
    auto content = ov.Content(integer, &IntConv, DER);
    if (!content.ok() || content.value.get<IntValue>() != (id + 1) % kThreads) ++failures;
  });
  EXPECT_EQ(failures, 0);
}

// Threads that look up, compile and store the same and different patterns at
// once, each matching with what it got.
TEST(Threads, PatternCache) {
  std::atomic<int> failures{0};
  together([&](int i) {
    for (int n = 0; n < 50; ++n) {
      std::string p = std::string("p").append(std::to_string((n + i) % 10)).append("[a-c]#(1,2)");
      auto re = rt::pattern(p);
      std::string text = std::string("p").append(std::to_string((n + i) % 10)).append("ab");
      if (!rt::matchesPattern(*re, text) || rt::matchesPattern(*re, text + "abc")) ++failures;
    }
  });
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace zarvo::testing
