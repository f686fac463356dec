// Encoding rules numbers, names and object identifiers; problems and the
// exception of a list of problems; Status texts.
#include "public/rules.h"

#include <gtest/gtest.h>

#include "public/status.h"

namespace zarvo {
namespace {

TEST(EncodingRules, NamesAndOids) {
  // An empty oid stands for rules without an object identifier, and bits is the expected
  // BitOriented() result, which is true just for the two PER rows.
  struct Row {
    EncodingRules r;
    const char* name;
    std::optional<std::vector<std::int64_t>> oid;
    bool bits;
  };
  // Twelve named rules come first, then three numbers that have no name. For those String() falls
  // back to the number in parentheses, down to the smallest int, and Oid() is empty.
  const Row rows[] = {
      {BER, "BER", {{2, 1, 1}}, false},
      {CER, "CER", {{2, 1, 2, 0}}, false},
      {DER, "DER", {{2, 1, 2, 1}}, false},
      {PER_ALIGNED, "PER_ALIGNED", {{2, 1, 3, 0, 0}}, true},
      {PER_UNALIGNED, "PER_UNALIGNED", {{2, 1, 3, 0, 1}}, true},
      {BASIC_XER, "BASIC_XER", {{2, 1, 5, 0}}, false},
      {CANONICAL_XER, "CANONICAL_XER", {{2, 1, 5, 1}}, false},
      {EXTENDED_XER, "EXTENDED_XER", {{2, 1, 5, 2}}, false},
      {BASIC_OER, "BASIC_OER", {{2, 1, 6, 0}}, false},
      {CANONICAL_OER, "CANONICAL_OER", {{2, 1, 6, 1}}, false},
      {JER, "JER", {{2, 1, 7, 0}}, false},
      {AVN, "AVN", std::nullopt, false},
      {12, "EncodingRules(12)", std::nullopt, false},
      {-1, "EncodingRules(-1)", std::nullopt, false},
      {std::numeric_limits<int>::min(), "EncodingRules(-2147483648)", std::nullopt, false},
  };
  for (const Row& row : rows) {
    // The EXPECT macros carry on after a mismatch, so the trace tells which row a failure belongs
    // to.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.r.String(), row.name);
    EXPECT_EQ(row.r.Oid(), row.oid);
    EXPECT_EQ(row.r.BitOriented(), row.bits);
  }
  // Converting 0 to 11 to rules and back must give the same number.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(static_cast<int>(EncodingRules(i)), i);
}

TEST(EncodingRules, OidIsAFreshCopy) {
  auto a = BER.Oid();
  // Stops the test here on an empty result, because the next lines dereference it.
  ASSERT_TRUE(a);
  (*a)[0] = 99;
  a->push_back(7);
  auto b = BER.Oid();
  EXPECT_EQ(b, (std::vector<std::int64_t>{2, 1, 1}));
  // Both vectors are alive at this point, so different data pointers prove separate buffers.
  EXPECT_NE(a->data(), b->data());
}

TEST(Problem, String) {
  // The two numbers between path and message do not appear in the text, and an empty path drops
  // the "at ...: " prefix.
  EXPECT_EQ((Problem{"a.b", 1, 2, "x"}).String(), "at a.b: x");
  EXPECT_EQ((Problem{"", 0, 0, "bare message"}).String(), "bare message");
}

TEST(NewAsn1Problems, MessagePathAndCopy) {
  struct Row {
    std::size_t n;
    const char* message;
  };
  const Row rows[] = {
      {1, "at a.b: x"},
      {2, "at a.b: x (and 1 more problem)"},
      {3, "at a.b: x (and 2 more problems)"},
      {4, "at a.b: x (and 3 more problems)"},
      {12, "at a.b: x (and 11 more problems)"},
  };
  for (const Row& row : rows) {
    std::vector<Problem> ps{{"a.b", 3, 5, "x"}};
    // The further problems differ from the first in path and message, so the expected text can
    // come only from the first one plus a count: n = 2 gives "1 more problem", n = 3 the plural.
    for (std::size_t i = 1; i < row.n; ++i) ps.push_back({"c", 7, 9, std::string("y").append(std::to_string(i))});
    Asn1ExceptionPtr e = NewAsn1Problems(ps);
    EXPECT_EQ(e->Message, row.message);
    EXPECT_EQ(e->Error(), row.message);
    EXPECT_EQ(e->Path, "a.b");
    ASSERT_TRUE(e->Problems);
    EXPECT_EQ(*e->Problems, ps);
    EXPECT_FALSE(e->Unwrap());
    ps[0].Message = "changed";  // the exception keeps its own copy
    EXPECT_EQ(e->Problems->front().Message, "x");
  }
  EXPECT_EQ(NewAsn1Problems({{"", 0, 1, "only"}})->Message, "only");
  EXPECT_EQ(NewAsn1Problems({{"", 0, 1, "only"}})->Path, "");
}

TEST(Status, Texts) {
  Status ok;
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.message(), "");
  EXPECT_FALSE(ok.isException());
  Status t = Status::text("zarvo: plain");
  EXPECT_FALSE(t.ok());
  EXPECT_EQ(t.message(), "zarvo: plain");
  EXPECT_FALSE(t.isException());
  EXPECT_EQ(t.exception(), nullptr);
  auto e = std::make_shared<Asn1Exception>();
  e->Message = "boom";
  Status x(e);
  EXPECT_FALSE(x.ok());
  EXPECT_TRUE(x.isException());
  EXPECT_EQ(x.message(), "boom");
  // Compares addresses, as the status must hand back the same exception object and not an equal
  // copy.
  EXPECT_EQ(x.exception().get(), e.get());
}

}  // namespace
}  // namespace zarvo
