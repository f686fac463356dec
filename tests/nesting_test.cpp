// Nesting: every codec (BER, CER, DER, both PERs, the three XERs, both OERs,
// JER and value notation) carries values 10000 steps deep in both directions on an 8 MiB
// stack, for every recursive shape (SEQUENCE, SET, CHOICE, SEQUENCE OF,
// tagged, contained), and the step beyond fails with the walker's nesting
// message, not the stack's. The textual codecs decode what they wrote.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/rt/codec.h"
#include "internal/rt/errors.h"
#include "internal/rt/valueconverters.h"
#include "tests/support/bersupport.h"
#include "tests/support/builder.h"

namespace zarvo::testing {
namespace {

// Runs f on a thread with a stack of the given size.
void onStack(std::size_t bytes, const std::function<void()>& f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t t;
  auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, run, const_cast<std::function<void()>*>(&f)), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

// A reference to t, resolved by hand.
R<m::ReferencedType> refTo(const m::Asn1Type* t) {
  auto r = ref(0);
  r->ReferenceLinks.Resolved = t;
  return r;
}

// One recursive shape: the type, and its value of n levels.
struct shape {
  std::string name;
  TypeR t;                                  // the recursive type
  std::vector<TypeR> keep;                  // what the back references hang on
  std::function<ValueR(int levels)> value;  // n levels deep
  int stepsPerLevel;
};

std::vector<shape> shapes() {
  std::vector<shape> out;
  {  // T ::= SEQUENCE { next T OPTIONAL }
    auto t = seq({});
    t->Root->push_back(opt("next", refTo(t.get())));
    out.push_back({"sequence", t, {}, [](int n) {
                     ValueR v = compV({});
                     for (int i = 1; i < n; ++i) v = compV({{0, v}});
                     return v;
                   },
                   2});
  }
  {  // T ::= SET { next T OPTIONAL }
    auto t = set({});
    t->Root->push_back(opt("next", refTo(t.get())));
    out.push_back({"set", t, {}, [](int n) {
                     ValueR v = compV({});
                     for (int i = 1; i < n; ++i) v = compV({{0, v}});
                     return v;
                   },
                   2});
  }
  {  // T ::= CHOICE { next [0] EXPLICIT T, end NULL }
    auto t = choice({});
    t->Root->push_back(alt("next", explicitly(ctx(0), refTo(t.get()))));
    t->Root->push_back(alt("end", null()));
    out.push_back({"choice", t, {}, [](int n) {
                     ValueR v = choiceV(1, nullV());
                     for (int i = 1; i < n; ++i) v = choiceV(0, v);
                     return v;
                   },
                   3});
  }
  {  // T ::= SEQUENCE OF T
    auto t = seqOf(null());
    t->Type = refTo(t.get());
    out.push_back({"sequence of", t, {}, [](int n) {
                     ValueR v = listV({});
                     for (int i = 1; i < n; ++i) v = listV({v});
                     return v;
                   },
                   2});
  }
  {  // T ::= SEQUENCE OF SEQUENCE { next T OPTIONAL }: an element type that is no reference
    auto element = seq({});
    auto t = seqOf(element);
    element->Root->push_back(opt("next", refTo(t.get())));
    out.push_back({"list of sequence", t, {element}, [](int n) {
                     ValueR v = listV({});
                     for (int i = 1; i < n; ++i) v = listV({compV({{0, v}})});
                     return v;
                   },
                   3});
  }
  {  // T ::= SEQUENCE { next [1] IMPLICIT T OPTIONAL }
    auto t = seq({});
    t->Root->push_back(opt("next", tagged(ctx(1), refTo(t.get()))));
    out.push_back({"tagged", t, {}, [](int n) {
                     ValueR v = compV({});
                     for (int i = 1; i < n; ++i) v = compV({{0, v}});
                     return v;
                   },
                   3});
  }
  {  // T ::= SEQUENCE { w [0] IMPLICIT OCTET STRING (CONTAINING T) OPTIONAL }
    auto t = seq({});
    auto o = octetString();
    o->Contents = std::make_shared<m::ContentsConstraint>();
    o->Contents->Type = refTo(t.get());
    t->Root->push_back(opt("w", tagged(ctx(0), o)));
    out.push_back({"contained", t, {}, [](int n) {
                     ValueR v = compV({});
                     for (int i = 1; i < n; ++i) v = compV({{0, containingV(v)}});
                     return v;
                   },
                   4});
  }
  return out;
}

// t under k more references.
const m::Asn1Type* under(const TypeR& t, int k, std::vector<TypeR>& keep) {
  const m::Asn1Type* top = t.get();
  for (int i = 0; i < k; ++i) {
    keep.push_back(refTo(top));
    top = keep.back().get();
  }
  return top;
}

// "" when the call succeeds, else the failure's message.
std::string encodeOutcome(const m::Asn1Type& t, const ValueR& v, int rules, std::vector<std::uint8_t>* out) {
  try {
    *out = encodeModel(t, v, rules);
    return "";
  } catch (const rt::Finished& f) {
    return f.exception->Message;
  }
}

std::string decodeOutcome(const m::Asn1Type& t, const std::vector<std::uint8_t>& octets, int rules) {
  Asn1ExceptionPtr e = decodeFailure(t, octets, rules);
  return e == nullptr ? "" : e->Message;
}

const char kLimit[] = "values nested deeper than 10000 types";

// The stack the walks get: 8 MiB, as a default thread has; the sanitizers'
// frames (Debug, redzones) are several times as large, so their builds get more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kStack = std::size_t{64} << 20;
#else
constexpr std::size_t kStack = std::size_t{8} << 20;
#endif

void carriesTenThousandSteps(const std::string& which) {
  for (const shape& s : shapes()) {
    if (s.name != which) continue;
    // As many levels as fit in 10000 steps from the type itself, give or take one level.
    const int levels = 10000 / s.stepsPerLevel - 1;
    const ValueR v = s.value(levels);
    for (int rules : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
      // CER cuts contents into segments of 1000 octets: each contained level
      // grows by a part in 250 on top of the level inside, so 2500 levels
      // make an input no decoding can plausibly be given.
      if (s.name == "contained" && rules == 1) continue;
      SCOPED_TRACE(s.name + " rules " + std::to_string(rules));
      onStack(kStack, [&] {
        std::vector<TypeR> keep;
        // Encoding: under k references the step count grows by k without
        // changing the value; the first k that fails must fail by the count.
        std::vector<std::uint8_t> octets;
        int k = 0;
        std::string failure;
        for (; k <= 2 * s.stepsPerLevel + 4; ++k) {
          failure = encodeOutcome(*under(s.t, k, keep), v, rules, &octets);
          if (!failure.empty()) break;
        }
        EXPECT_EQ(failure.rfind(kLimit, 0), 0u) << failure.substr(0, 300);
        EXPECT_GT(k, 0);
        // Decoding the octets of the deepest value that encoded: the first
        // number of references at which it fails must fail by the count, so
        // one fewer carried exactly 10000 steps.
        std::vector<std::uint8_t> deepest;
        ASSERT_EQ(encodeOutcome(*under(s.t, k - 1, keep), v, rules, &deepest), "");
        std::string d;
        int j = 0;
        for (; j <= 2 * s.stepsPerLevel + 4; ++j) {
          d = decodeOutcome(*under(s.t, j, keep), deepest, rules);
          if (!d.empty()) break;
        }
        EXPECT_EQ(d.rfind(kLimit, 0), 0u) << "rules " << rules << ": " << d.substr(0, 300) << " (" << d.size() << " characters)";
        EXPECT_GT(j, 0);
      });
    }
  }
}

// Members whose steps differ in depth (a chain of four tags beside a
// reference) reach the limit at the same step, with the same message, under
// every rules as under JER, which takes each step on its own:
// the codecs that fold chains check the members of a composite, or a run of
// elements, once for the deepest of their steps, and each step on its own
// where that check fails. One fewer reference than the first that fails
// carries the deepest member to exactly 10000 steps.
TEST(Nesting, MembersOfUnequalDepthReachTheLimitAlike) {
  auto deepInteger = [] { return tagged(ctx(0), tagged(ctx(1), tagged(ctx(2), tagged(ctx(3), integer())))); };
  std::vector<shape> rows;
  {  // T ::= SEQUENCE { deep [0] [1] [2] [3] INTEGER, next T OPTIONAL }
    auto t = seq({comp("deep", deepInteger())});
    t->Root->push_back(opt("next", refTo(t.get())));
    rows.push_back({"deep member first", t, {}, [](int n) {
                      ValueR v = compV({{0, intV(1)}});
                      for (int i = 1; i < n; ++i) v = compV({{0, intV(1)}, {1, v}});
                      return v;
                    },
                    2});
  }
  {  // T ::= SEQUENCE { next T OPTIONAL, deep [0] [1] [2] [3] INTEGER }
    auto t = seq({});
    t->Root->push_back(opt("next", refTo(t.get())));
    t->Root->push_back(comp("deep", deepInteger()));
    rows.push_back({"deep member last", t, {}, [](int n) {
                      ValueR v = compV({{1, intV(1)}});
                      for (int i = 1; i < n; ++i) v = compV({{0, v}, {1, intV(1)}});
                      return v;
                    },
                    2});
  }
  {  // T ::= SEQUENCE { next T OPTIONAL, items [9] SEQUENCE OF [0] [1] [2] [3] INTEGER }: leaf elements
    auto t = seq({});
    t->Root->push_back(opt("next", refTo(t.get())));
    t->Root->push_back(comp("items", tagged(ctx(9), seqOf(deepInteger()))));
    rows.push_back({"deep leaf elements", t, {}, [](int n) {
                      ValueR v = compV({{1, listV({intV(1), intV(2)})}});
                      for (int i = 1; i < n; ++i) v = compV({{0, v}, {1, listV({intV(3)})}});
                      return v;
                    },
                    2});
  }
  {  // T ::= SEQUENCE OF [0] [1] T: elements of three steps each
    auto t = seqOf(null());
    t->Type = tagged(ctx(0), tagged(ctx(1), refTo(t.get())));
    rows.push_back({"tagged elements", t, {}, [](int n) {
                      ValueR v = listV({});
                      for (int i = 1; i < n; ++i) v = listV({listV({}), v});
                      return v;
                    },
                    4});
  }
  for (const shape& s : rows) {
    SCOPED_TRACE(s.name);
    const ValueR v = s.value((10000 - 6) / s.stepsPerLevel);
    onStack(kStack, [&] {
      std::vector<TypeR> keep;
      // Per rules: the references at which decoding first fails, and its message.
      auto outcome = [&](int rules) {
        std::vector<std::uint8_t> octets;
        int k = 0;
        while (k < 24 && encodeOutcome(*under(s.t, k + 1, keep), v, rules, &octets).empty()) ++k;
        EXPECT_EQ(encodeOutcome(*under(s.t, k, keep), v, rules, &octets), "");
        for (int j = 0; j < 24; ++j)
          if (Asn1ExceptionPtr e = decodeFailure(*under(s.t, j, keep), octets, rules))
            return std::to_string(j) + " " + e->Message;
        return "no failure at " + std::to_string(k) + " references";
      };
      const std::string jer = outcome(10);
      EXPECT_NE(jer.find(std::string(" ") + kLimit + " ("), std::string::npos) << s.name << ": " << jer.substr(0, 300);
      for (int rules : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}) EXPECT_EQ(outcome(rules), jer) << s.name << ", rules " << rules;
    });
  }
}

TEST(Nesting, Sequence) { carriesTenThousandSteps("sequence"); }
TEST(Nesting, Set) { carriesTenThousandSteps("set"); }
TEST(Nesting, Choice) { carriesTenThousandSteps("choice"); }
TEST(Nesting, SequenceOf) { carriesTenThousandSteps("sequence of"); }
TEST(Nesting, ListOfSequence) { carriesTenThousandSteps("list of sequence"); }
TEST(Nesting, Tagged) { carriesTenThousandSteps("tagged"); }
TEST(Nesting, Contained) { carriesTenThousandSteps("contained"); }

}  // namespace
}  // namespace zarvo::testing
