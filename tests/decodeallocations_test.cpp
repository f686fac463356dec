// Decoding allocates at most one block per composite value: a SEQUENCE, SET
// or CHOICE takes its own block, a list reserves once from the count where
// the encoding gives one (PER, OER), a string or octet string is one block
// (none for a short one), scalars take none. Counted through the public
// package over the benchmark messages, with the benchmarks' counting
// operator new, each decode on a new thread (onNewThread).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/allocations.h"
#include "internal/rt/register.h"
#include "public/buffer.h"
#include "public/containing.h"
#include "public/oid.h"
#include "public/plainconverters.h"
#include "public/project.h"
#include "tests/support/benchconv.h"
#include "tests/support/bersupport.h"
#include "tests/support/builder.h"
#include "tests/support/newthread.h"
#include "tests/support/payload.h"
#include "tests/support/tuples.h"

namespace zarvo::testing {
namespace {

using Octets = std::vector<std::uint8_t>;

Octets benchFile(const std::string& name) { return readFile(std::string(ZARVO_TESTDATA) + "/bench/" + name); }

Project open(const std::string& name, const Octets& payload, const std::string& fingerprint) {
  auto p = OpenProject(name, payload, fingerprint);
  EXPECT_TRUE(p.ok()) << p.status.message();
  return p.value;
}

Type typeNamed(const Project& p, const std::string& module, const std::string& name) {
  auto t = p.TypeNamed(module, name);
  EXPECT_TRUE(t.ok()) << t.status.message();
  return t.value;
}

Octets encode(const Type& t, const Value& v, const Converter* c, EncodingRules rules) {
  Asn1Buffer b(rules);
  Status s = t.Encode(v, b, c);
  EXPECT_TRUE(s.ok()) << s.message();
  return b.Bytes();
}

// Whether a text of n characters needs a block of its own (beyond the
// text's inline buffer).
bool outOfLine(std::size_t n) { return n > std::string().capacity(); }

// The blocks a decoded value of the tuple converters may take: one per
// SEQUENCE, SET, list and CHOICE, one per octet string and per text or bit
// string too long for the text's inline buffer; under CER, whose
// indefinite lengths leave the elements uncounted until read, a list of n
// elements also its regrowths (BER and DER count definite-length elements
// ahead and make room once).
std::int64_t allowed(const Value& v, bool regrows) {
  if (const auto* t = v.getIf<Tuple>()) {
    std::int64_t n = t->empty() ? 0 : 1;
    if (regrows)
      for (std::size_t k = t->size(); k > 1; k >>= 1) ++n;
    for (const Value& e : *t) n += allowed(e, regrows);
    return n;
  }
  if (const auto* c = v.getIf<Chosen>()) return 1 + allowed(c->value, regrows);
  if (const auto* s = v.getIf<std::string>()) return outOfLine(s->size());
  if (const auto* o = v.getIf<Bytes>()) return o->empty() ? 0 : 1;
  if (const auto* b = v.getIf<BitString>()) return outOfLine(b->view().size() + 1);
  if (const auto* o = v.getIf<ObjectIdentifier>()) return outOfLine(o->String().size());
  return 0;
}

class DecodeAllocations : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rt::registerImplementation(); }
};

TEST_F(DecodeAllocations, OneBlockPerCompositeValue) {
  Project personnel = open("Personnel", benchFile("personnel.meta"), "4f93b0d54b220be8");
  Project traffic = open("Traffic", benchFile("traffic.meta"), "c3d7f242aa26ba97");
  struct Message {
    const char* name;
    Type type;
    const Converter* conv;
    int additions;  // extension additions present, each read from a copy of its field under PER
  };
  const Message messages[] = {
      {"personnel", typeNamed(personnel, "Personnel", "PersonnelRecord"), &bench::PersonnelConv, 0},
      {"personnel-seq", typeNamed(personnel, "Personnel", "PersonnelRecordSeq"), &bench::PersonnelSeqConv, 0},
      {"traffic", typeNamed(traffic, "Traffic", "TrafficReport"), &bench::TrafficConv, 1},
  };
  const Value values[] = {bench::personnelValue(), bench::personnelValue(true), [&] {
                            Asn1Buffer b(DER, benchFile("traffic.der"));
                            auto r = messages[2].type.Decode(b, &bench::TrafficConv);
                            EXPECT_TRUE(r.ok()) << r.status.message();
                            return r.value;
                          }()};
  for (std::size_t i = 0; i < std::size(messages); ++i) {
    const Message& m = messages[i];
    for (EncodingRules rules : {BER, CER, DER, PER_ALIGNED, PER_UNALIGNED, BASIC_OER, CANONICAL_OER}) {
      Octets octets = encode(m.type, values[i], m.conv, rules);
      {
        // The codecs' plans of the types are made on a first decode, once per type.
        Asn1Buffer first(rules, octets);
        ASSERT_TRUE(m.type.Decode(first, m.conv).ok()) << m.name << " " << rules.String();
      }
      Asn1Buffer b(rules, octets);
      std::int64_t made = 0;
      auto r = onNewThread([&] {
        const std::int64_t before = allocations.load();
        auto d = m.type.Decode(b, m.conv);
        made = allocations.load() - before;
        return d;
      });
      ASSERT_TRUE(r.ok()) << m.name << " " << rules.String() << ": " << r.status.message();
      const bool regrows = rules == CER;
      const bool per = rules == PER_ALIGNED || rules == PER_UNALIGNED;
      // Besides the value: the codec of the call, and PER's copies of open fields.
      EXPECT_LE(made, allowed(r.value, regrows) + 1 + (per ? m.additions : 0)) << m.name << " " << rules.String();
      EXPECT_EQ(encode(m.type, r.value, m.conv, rules), octets) << m.name << " " << rules.String();
    }
  }
}

// A list converter that records the room it is asked to reserve.
class reservingList final : public ConverterOf<ListConverter> {
 public:
  explicit reservingList(const Converter* element) : list_(element) {}
  Value AddElement(Value list, Value element) const override {
    return list_.AddElement(std::move(list), std::move(element));
  }
  Value CreateList() const override { return list_.CreateList(); }
  Value Element(const Value& list, std::int64_t i) const override { return list_.Element(list, i); }
  const Converter* ElementConverter(const Type& t) const override { return list_.ElementConverter(t); }
  std::int64_t Len(const Value& list) const override { return list_.Len(list); }
  void Reserve(Value& list, std::int64_t n) const override {
    asked.push_back(n);
    list_.Reserve(list, n);
  }
  mutable std::vector<std::int64_t> asked;

 private:
  listConv list_;
};

TEST_F(DecodeAllocations, ListsReserveFromTheCountWithinTheInput) {
  ProjectBuilder pb("R");
  pb.module("M")
      .type("Small", seqOf(integer(range(0, 255)), size(0, 65535)))
      .type("Lists", seqOf(seqOf(boolean(), size(0, 65535)), size(0, 65535)));
  Octets payload = payloadOf(writable(pb.build()));
  Project p = open("R", payload, rt::Fingerprint(payload));
  const Type small = typeNamed(p, "M", "Small");
  const Type lists = typeNamed(p, "M", "Lists");
  const reservingList ints(&IntConv);
  const Value five = tuple({num(1), num(2), num(3), num(4), num(5)});

  // Asked once with the count where the encoding gives it, or where BER and
  // DER count the elements ahead by their identifiers and lengths; never
  // under CER, whose contents have no length.
  struct Row {
    EncodingRules rules;
    std::vector<std::int64_t> asked;
  };
  const Row rows[] = {{BER, {5}}, {CER, {}}, {DER, {5}}, {PER_ALIGNED, {5}}, {PER_UNALIGNED, {5}},
                      {BASIC_OER, {5}}, {CANONICAL_OER, {5}}};
  for (const Row& r : rows) {
    Octets octets = encode(small, five, &ints, r.rules);
    ints.asked.clear();
    Asn1Buffer b(r.rules, octets);
    auto v = small.Decode(b, &ints);
    ASSERT_TRUE(v.ok()) << r.rules.String() << ": " << v.status.message();
    EXPECT_EQ(ints.asked, r.asked) << r.rules.String();
    EXPECT_EQ(encode(small, v.value, &ints, r.rules), octets) << r.rules.String();
  }

  // BER counts ahead only the elements whose identifiers and lengths lie
  // within the list's contents, up to the first of another form; the rest are
  // read one at a time as before, with the same outcome.
  struct BerRow {
    const char* octets;
    std::vector<std::int64_t> asked;
    const char* failure;  // "" when it decodes
  };
  const BerRow berRows[] = {
      {"300C020101020102020103020104", {4}, ""},
      {"300D02010102010202810103020104", {4}, ""},
      {"300A0201010201021F020103", {2}, ""},
      {"3009020101020102028000", {2}, "at 2: indefinite length on a primitive encoding"},
      {"3009020101020102020501", {2}, "at 2: length 5 beyond the end of the contents"},
      {"3080020101020102020103020104" "0000", {}, ""},
  };
  for (const BerRow& r : berRows) {
    ints.asked.clear();
    Asn1Buffer b(BER, unhex(r.octets));
    auto v = small.Decode(b, &ints);
    EXPECT_EQ(ints.asked, r.asked) << r.octets;
    EXPECT_EQ(v.ok() ? std::string() : v.status.message(), r.failure) << r.octets;
  }

  // Counts that the input cannot hold: 65535 lists of 65535 BOOLEANs claimed
  // in a few octets. The room asked for stays within the bits that follow
  // each count, and all of it together within the input; decoding fails at
  // the end of the input.
  const reservingList inner(&BoolConv);
  const reservingList outer(&inner);
  const Octets hostile = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  outer.asked.clear();
  inner.asked.clear();
  Asn1Buffer b(PER_UNALIGNED, hostile);
  auto v = lists.Decode(b, &outer);
  EXPECT_FALSE(v.ok());
  std::int64_t total = 0;
  for (const auto* l : {&outer, &inner})
    for (std::int64_t n : l->asked) {
      EXPECT_LE(n, 8 * static_cast<std::int64_t>(hostile.size()) - 16);
      total += n;
    }
  EXPECT_GE(outer.asked.size(), 1u);
  EXPECT_LE(total, 8 * static_cast<std::int64_t>(hostile.size()));
}

// A thread keeps the block of its last codec for its next call, and BER's
// output takes its room at its first write: after the first call, decoding
// a value that needs no block of its own allocates nothing at all, under
// every binary rules; a value with a contained encoding inside (a second
// codec during the call) decodes the same each time.
TEST_F(DecodeAllocations, LaterCallsTakeNoBlockForTheirCodec) {
  ProjectBuilder pb("R");
  pb.module("M")
      .type("Number", integer())
      .type("Holder", seq({comp("n", integer()), comp("inner", octetsContaining(ref("Number")))}));
  Octets payload = payloadOf(writable(pb.build()));
  Project p = open("R", payload, rt::Fingerprint(payload));
  const Type number = typeNamed(p, "M", "Number");
  const Type holder = typeNamed(p, "M", "Holder");
  const OctetStringContainingConverter inner(&IntConv);
  const tupleConv holderConv({&IntConv, &inner});
  for (EncodingRules rules : {BER, CER, DER, PER_ALIGNED, PER_UNALIGNED, BASIC_OER, CANONICAL_OER}) {
    const Octets octets = encode(number, num(51), &IntConv, rules);
    for (int call = 0; call < 3; ++call) {
      Asn1Buffer b(rules, octets);
      const std::int64_t before = allocations.load();
      auto r = number.Decode(b, &IntConv);
      const std::int64_t made = allocations.load() - before;
      ASSERT_TRUE(r.ok()) << rules.String() << ": " << r.status.message();
      EXPECT_EQ(r.value.get<IntValue>(), 51) << rules.String();
      if (call > 0) {
        EXPECT_EQ(made, 0) << rules.String() << " call " << call;
      }
    }
    const Value held = tuple({num(-7), num(300)});
    const Octets outer = encode(holder, held, &holderConv, rules);
    for (int call = 0; call < 3; ++call) {
      Asn1Buffer b(rules, outer);
      auto r = holder.Decode(b, &holderConv);
      ASSERT_TRUE(r.ok()) << rules.String() << ": " << r.status.message();
      EXPECT_EQ(encode(holder, r.value, &holderConv, rules), outer) << rules.String();
      EXPECT_EQ(r.value.get<Tuple>()[1].get<IntValue>(), 300) << rules.String();
    }
  }
}

}  // namespace
}  // namespace zarvo::testing
