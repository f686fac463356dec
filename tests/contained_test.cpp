// Contained values nested deep: decoding takes memory linear in the input
// (BER, CER and DER decode primitive contents where they stand), and a
// failure deep inside gives one prefix, the number of levels folded and the
// innermost cause instead of one prefix per level.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "internal/rt/codec.h"
#include "tests/support/bersupport.h"
#include "tests/support/builder.h"

// Heap bytes in use and their peak, counted by a replaced operator new.
namespace {
std::atomic<std::int64_t> inUse{0};
std::atomic<std::int64_t> peak{0};
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  std::int64_t now = inUse.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                     static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return p;
}
[[gnu::noinline]] void* operator new[](std::size_t n) { return ::operator new(n); }
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p != nullptr) inUse.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept { ::operator delete(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace zarvo::testing {
namespace {

R<m::ReferencedType> refTo(const m::Asn1Type* t) {
  auto r = ref(0);
  r->ReferenceLinks.Resolved = t;
  return r;
}

// A BER identifier octet and definite length in front of contents.
std::vector<std::uint8_t> tlv(std::uint8_t id, const std::vector<std::uint8_t>& contents) {
  std::vector<std::uint8_t> out{id};
  std::size_t n = contents.size();
  if (n < 128) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    std::vector<std::uint8_t> len;
    for (; n > 0; n >>= 8) len.insert(len.begin(), static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

// T ::= SEQUENCE { w [0] IMPLICIT OCTET STRING (CONTAINING T) OPTIONAL,
//                  pad [1] IMPLICIT OCTET STRING OPTIONAL }
TEST(Contained, NestedContainedValuesDecodeInLinearMemory) {
  auto t = seq({});
  auto o = octetString();
  o->Contents = std::make_shared<m::ContentsConstraint>();
  o->Contents->Type = refTo(t.get());
  t->Root->push_back(opt("w", tagged(ctx(0), o)));
  t->Root->push_back(opt("pad", tagged(ctx(1), octetString())));
  // 100 levels of 20000 octets of padding: 2 MB.
  const std::vector<std::uint8_t> pad(20000, 0x5A);
  std::vector<std::uint8_t> in = tlv(0x30, tlv(0x81, pad));
  for (int i = 1; i < 100; ++i) {
    std::vector<std::uint8_t> contents = tlv(0x80, in);
    std::vector<std::uint8_t> p = tlv(0x81, pad);
    contents.insert(contents.end(), p.begin(), p.end());
    in = tlv(0x30, contents);
  }
  for (int rules : {0, 1, 2}) {
    SCOPED_TRACE(rules);
    const std::int64_t before = inUse.load();
    peak.store(before);
    Asn1ExceptionPtr e = decodeFailure(*t, in, rules);
    EXPECT_EQ(e, nullptr) << (e ? e->Message.substr(0, 300) : "");
    // The input, its copy in the buffer, the decoded value (which holds the
    // outermost contained octets) and room to spare; copies held per level
    // would take about 100 times the input.
    EXPECT_LT(peak.load() - before, 10 * static_cast<std::int64_t>(in.size()));
  }
}

// T ::= OCTET STRING (CONTAINING T), 1000 levels around octets that are no
// encoding of T.
TEST(Contained, DeepFailureFoldsItsPrefixes) {
  auto holder = seq({});
  auto t = octetString();
  t->Contents = std::make_shared<m::ContentsConstraint>();
  t->Contents->Type = refTo(t.get());
  std::vector<std::uint8_t> ber{0x05, 0x00};
  std::vector<std::uint8_t> per;  // no octets: no encoding of T
  for (int i = 0; i < 1000; ++i) {
    ber = tlv(0x04, ber);
    std::vector<std::uint8_t> next;
    if (per.size() < 128) {
      next.push_back(static_cast<std::uint8_t>(per.size()));
    } else {
      next.push_back(static_cast<std::uint8_t>(0x80 | (per.size() >> 8)));
      next.push_back(static_cast<std::uint8_t>(per.size() & 0xFF));
    }
    next.insert(next.end(), per.begin(), per.end());
    per = next;
  }
  for (int rules : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(rules);
    Asn1ExceptionPtr e = decodeFailure(*t, rules <= 2 ? ber : per, rules);
    ASSERT_NE(e, nullptr);
    EXPECT_LT(e->Message.size(), 300u) << e->Message.substr(0, 300);
    EXPECT_EQ(e->Message.rfind("not an encoding of the contained type: (999 more levels) ", 0), 0u)
        << e->Message.substr(0, 300);
  }
  // One level keeps the plain message.
  Asn1ExceptionPtr one = decodeFailure(*t, std::vector<std::uint8_t>{0x04, 0x02, 0x05, 0x00}, 0);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->Message, "not an encoding of the contained type: tag [UNIVERSAL 5], expected [UNIVERSAL 4]");
}

}  // namespace
}  // namespace zarvo::testing
