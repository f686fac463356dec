// The conversion of raised failures to the public exception, guard and failure.
#include "internal/rt/errors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

namespace zarvo::rt {
namespace {

// Throws v and catches it again, so the returned pointer holds an exception of exactly type T.
// Taking v by value makes a string literal decay, so raised("c text") throws a const char*.
template <class T>
std::exception_ptr raised(T v) {
  try {
    throw v;
  } catch (...) {
    return std::current_exception();
  }
}

// Has no text of its own, so the conversion can only report its type name.
struct Odd {};

TEST(Exception, MessagesByKind) {
  struct Row {
    std::exception_ptr failure;
    const char* path;
    const char* message;
    // True where the row raises an exception class; false for the plain numbers, strings, Odd and
    // the null pointer.
    bool hasCause;
  };
  // A message is built from up to three parts: "at <path>: " when the path is not empty, "internal
  // error: " for kinds other than Error, Unsupported and LinkError, then the text. So
  // out_of_range("vector") at p.q gives "at p.q: internal error: vector".
  const Row rows[] = {
      {raised(Error("bad")), "", "bad", true},
      {raised(Error("bad")), "items.3", "at items.3: bad", true},
      {raised(Error("")), "a", "at a: ", true},
      {raised(Unsupported("bad")), "", "bad", true},
      {raised(model::LinkError("cycle")), "x", "at x: cycle", true},
      {raised(std::runtime_error("boom")), "", "internal error: boom", true},
      {raised(std::out_of_range("vector")), "p.q", "at p.q: internal error: vector", true},
      {raised(7), "", "internal error: 7", false},
      {raised(-7L), "", "internal error: -7", false},
      {raised(7u), "", "internal error: 7", false},
      {raised(true), "", "internal error: true", false},
      {raised(2.5), "", "internal error: 2.5", false},
      {raised(std::string("text")), "", "internal error: text", false},
      {raised("c text"), "", "internal error: c text", false},
      {raised(Odd{}), "", "internal error: zarvo::rt::(anonymous namespace)::Odd", false},
      {std::exception_ptr(), "", "internal error: <nil>", false},
  };
  for (const Row& r : rows) {
    Asn1ExceptionPtr e = exception(r.failure, r.path);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Message, r.message);
    EXPECT_EQ(e->Error(), r.message);
    EXPECT_EQ(e->Path, r.path);
    EXPECT_FALSE(e->Problems.has_value());
    EXPECT_EQ(e->Cause != nullptr, r.hasCause) << r.message;
    if (r.hasCause) {
      // Equality of exception_ptr is identity: the cause must be the very exception that was
      // raised, not a copy with the same text.
      EXPECT_EQ(e->Cause, r.failure);
    }
  }
}

TEST(Exception, CauseKeepsItsKind) {
  Asn1ExceptionPtr u = exception(raised(Unsupported("same")), "");
  Asn1ExceptionPtr e = exception(raised(Error("same")), "");
  // With equal messages, only the cause can still tell the two kinds apart.
  EXPECT_EQ(u->Message, e->Message);
  EXPECT_THROW(std::rethrow_exception(u->Unwrap()), Unsupported);
  EXPECT_THROW(std::rethrow_exception(e->Unwrap()), Error);
  try {
    // EXPECT_THROW with Error would also accept a class derived from it. Handlers are tried in
    // order, so catching Unsupported first shows that the cause is not one.
    std::rethrow_exception(e->Unwrap());
  } catch (const Unsupported&) {
    FAIL() << "an Error caught as Unsupported";
  } catch (const Error& x) {
    EXPECT_EQ(x.text(), "same");
  }
}

TEST(Exception, FinishedIsTheSameObject) {
  auto done = std::make_shared<Asn1Exception>();
  done->Message = "at x: first";
  done->Path = "x";
  done->Problems = std::vector<Problem>{{"x", 1, 2, "first"}};
  Asn1ExceptionPtr finished = done;
  // Both the Finished wrapper and the bare pointer must come back untouched: the path "y.z" passed
  // here neither replaces "x" nor adds a second "at" prefix.
  for (const std::exception_ptr& f : {raised(Finished{finished}), raised(finished)}) {
    Asn1ExceptionPtr e = exception(f, "y.z");
    EXPECT_EQ(e.get(), finished.get());
    EXPECT_EQ(e->Message, "at x: first");
    EXPECT_EQ(e->Path, "x");
    ASSERT_TRUE(e->Problems.has_value());
    EXPECT_EQ(e->Problems->size(), 1u);
  }
  // A finished failure that holds no exception is still reported, not dereferenced.
  EXPECT_EQ(exception(raised(Finished{}), "")->Message, "internal error: zarvo::rt::Finished");
}

TEST(Guard, FailureOfAnAction) {
  EXPECT_EQ(failure([] {}), nullptr);
  Asn1ExceptionPtr e = failure([] { throw Error("bad"); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Message, "bad");
  EXPECT_EQ(e->Path, "");
  EXPECT_EQ(failure([] { throw 7; })->Message, "internal error: 7");
}

TEST(Guard, GuardedOperations) {
  Status ok = guarded([] {});
  EXPECT_TRUE(ok.ok());
  Status bad = guarded([] { throw Unsupported("no PER here"); });
  ASSERT_TRUE(bad.isException());
  EXPECT_EQ(bad.message(), "no PER here");

  Result<int> r = guarded([] { return 42; });
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value, 42);
  // The return type has to be spelled out: a lambda that only throws deduces void, and guarded
  // would then give a Status as above, not a Result<int>.
  Result<int> f = guarded([]() -> int { throw std::logic_error("oops"); });
  EXPECT_FALSE(f.ok());
  EXPECT_EQ(f.value, 0);
  EXPECT_EQ(f.status.message(), "internal error: oops");

  // The walker's own re-raise keeps its path through the service boundary.
  auto located = std::make_shared<Asn1Exception>();
  located->Message = "at a.b: too deep";
  located->Path = "a.b";
  Asn1ExceptionPtr finished = located;
  Status s = guarded([&] { throw Finished{finished}; });
  // Comparing pointers rather than texts shows that the located exception passes through guarded
  // without being rebuilt, so its path a.b survives.
  EXPECT_EQ(s.exception().get(), finished.get());
}

}  // namespace
}  // namespace zarvo::rt
