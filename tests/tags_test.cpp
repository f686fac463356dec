// tagOf and canonical: the universal tags of every kind, tags through
// references, instructions and class fields, and the canonical order keys.
#include "internal/rt/tags.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/model/linker.h"
#include "internal/rt/errors.h"
#include "tests/support/builder.h"
#include "tests/support/thrown.h"

namespace zarvo::rt {
namespace {

using namespace zarvo::testing;  // NOLINT
using TC = model::TagClass;

// A null tag becomes "none", so types without a tag can stand in the same table as tagged ones. A
// context tag 1 reads "context 1".
std::string tagText(const model::Tag* t) {
  if (t == nullptr) return "none";
  return model::String(t->TagClass) + " " + std::to_string(t->Number);
}

// The text of the Error f throws; "" when it returns.
std::string errorOf(const std::function<void()>& f) { return zarvo::testing::thrown<Error>(f, ""); }

// Besides one type for each universal tag, the table holds types that settle on another tag or on
// none. An outer tag wins over the tag of the type under it: SEQUENCE alone is universal 16, but
// under application 5 it is application 5.
TEST(Tags, UniversalTagOfEveryKind) {
  using VK = model::VariableWidthStringTypeKind;
  using TK = model::TimeTypeKind;
  struct row {
    TypeR t;
    std::string tag;
  };
  // An encoding instruction is looked through to the tag beneath it, and a CHOICE, which has no
  // tag of its own, gets one when wrapped in an explicit tag. The last two rows cast numbers that
  // name no string or time kind; tagOf answers those with null instead of failing.
  const std::vector<row> rows = {
      {boolean(), "universal 1"},
      {integer(), "universal 2"},
      {bitString(), "universal 3"},
      {octetString(), "universal 4"},
      {null(), "universal 5"},
      {oid(), "universal 6"},
      {external(), "universal 8"},
      {real(), "universal 9"},
      {enumerated({"a"}), "universal 10"},
      {embeddedPdv(), "universal 11"},
      {relativeOid(), "universal 13"},
      {seq({}), "universal 16"},
      {seqOf(integer()), "universal 16"},
      {set({}), "universal 17"},
      {setOf(integer()), "universal 17"},
      {utcTime(), "universal 23"},
      {generalizedTime(), "universal 24"},
      {characterString(), "universal 29"},
      {iri(), "universal 35"},
      {relativeIri(), "universal 36"},
      {numeric(), "universal 18"},
      {printable(), "universal 19"},
      {visible(), "universal 26"},
      {ia5(), "universal 22"},
      {bmp(), "universal 30"},
      {universal(), "universal 28"},
      {variableString(VK::objectDescriptor), "universal 7"},
      {utf8(), "universal 12"},
      {variableString(VK::teletexString), "universal 20"},
      {variableString(VK::videotexString), "universal 21"},
      {variableString(VK::graphicString), "universal 25"},
      {variableString(VK::generalString), "universal 27"},
      {time(TK::date), "universal 31"},
      {time(TK::timeOfDay), "universal 32"},
      {time(TK::dateTime), "universal 33"},
      {time(TK::duration), "universal 34"},
      {time(TK::time), "universal 14"},
      {choice({alt("a", integer())}), "none"},
      {classField(), "none"},
      {classField(boolean()), "universal 1"},
      {tagged(app(5), seq({})), "application 5"},
      {instructed(explicitly(ctx(1), integer()), {}), "context 1"},
      {explicitly(priv(7), choice({})), "private 7"},
      {variableString(static_cast<VK>(9)), "none"},
      {time(static_cast<TK>(-1)), "none"},
  };
  // The trace names the kind, because a mismatch of two tag texts alone would not tell which row
  // failed.
  for (const row& r : rows) {
    SCOPED_TRACE(model::kindName(r.t->kind));
    EXPECT_EQ(tagText(tagOf(r.t.get())), r.tag);
  }
  // The same shared records every time.
  EXPECT_EQ(tagOf(integer().get()), &tagInteger());
  // The pointers are compared, not the tags they point to, so two equal but separate records would
  // fail here.
  EXPECT_EQ(tagOf(utf8().get()), tagOf(utf8().get()));
}

TEST(Tags, ThroughReferences) {
  ProjectBuilder p("P");
  p.module("M").type("I", integer()).type("J", ref("I")).type("K", ref("J"));
  auto project = p.build();
  ASSERT_FALSE(model::Link(*project));
  EXPECT_EQ(tagOf(project->ProjectLinks.Types[2]->Type.get()), &tagInteger());
  // This reference belongs to no project and is never linked, so tagOf has no target to follow and
  // reports the number it was given.
  auto open = ref(9);
  EXPECT_EQ(errorOf([&] { tagOf(open.get()); }), "reference to type 9 not linked");
  // A null type is an error, unlike a type that has no tag, for which tagOf returns null.
  EXPECT_EQ(errorOf([&] { tagOf(nullptr); }), "no tag for type <nil>");
}

TEST(Tags, CycleThroughInstructionsAndReferencesStops) {
  // A ::= A with an encoding instruction: no tag ever settles it.
  auto r = ref(0);
  // The wrapper holds the same reference node that r names, so resolving r to the wrapper below
  // closes the loop from a to r and back to a.
  auto a = instructed(r, {});
  ProjectBuilder p("P");
  p.module("M").type("A", a);
  auto project = p.build();
  // The linker refuses plain reference chains; tie the knot by hand.
  r->ReferenceLinks.Resolved = a.get();
  // Link does not run in this test, so the tie from the type to its declaration is set by hand as
  // well; the expected messages name the type A.
  a->TypeLinks.Assignment = project->Modules->at(0)->Types->at(0).get();
  EXPECT_EQ(errorOf([&] { tagOf(a.get()); }),
            "type A contains itself through tags, references or encoding instructions");
  // The key is refused with the same message as the tag, so both walks must notice the loop
  // instead of following it forever.
  EXPECT_EQ(errorOf([&] { canonical(a.get()); }),
            "type A contains itself through tags, references or encoding instructions");
}

// A key is the class times 2^32 plus the tag number, with universal as 0, application 1, context 2
// and private 3. Comparing two keys as plain integers therefore orders by class first and by
// number within a class.
TEST(Canonical, OrderKeys) {
  const std::int64_t two32 = std::int64_t{1} << 32;
  EXPECT_EQ(canonical(seq({}).get()), 16);
  EXPECT_EQ(canonical(setOf(integer()).get()), 17);
  EXPECT_EQ(canonical(tagged(priv(0), integer()).get()), 3 * two32);
  // Context 500 gives 2 * 4294967296 + 500 = 8589935092.
  EXPECT_EQ(canonical(tagged(ctx(500), integer()).get()), 2 * two32 + 500);
  // The class outweighs the number: private 0 sorts after context 500 although 0 is less than 500.
  EXPECT_GT(canonical(tagged(priv(0), integer()).get()), canonical(tagged(ctx(500), integer()).get()));
  EXPECT_EQ(canonical(tagged(app(3), integer()).get()), two32 + 3);
  // A class field with no fixed type has no tag and takes the largest 64-bit value, so it sorts
  // after the tagged types. With BOOLEAN as its type, the next check, it takes that type's key, 1.
  EXPECT_EQ(canonical(classField().get()), 9223372036854775807);
  EXPECT_EQ(canonical(classField(boolean()).get()), 1);
  // With no alternatives there is no least key to take.
  EXPECT_EQ(canonical(choice({}).get()), kNoTagKey);
}

TEST(Canonical, UntaggedChoices) {
  const std::int64_t two32 = std::int64_t{1} << 32;
  // The smaller tag is on the second alternative, so a key taken from the first one would give 3
  // instead of 1.
  auto ab = choice({alt("a", tagged(ctx(3), integer())), alt("b", tagged(ctx(1), boolean()))});
  EXPECT_EQ(canonical(ab.get()), 2 * two32 + 1);
  // A CHOICE whose only alternative is another untagged CHOICE takes its least key.
  EXPECT_EQ(canonical(choice({alt("inner", ab)}).get()), 2 * two32 + 1);
  EXPECT_EQ(canonical(instructed(choice({alt("inner", ab)}), {}).get()), 2 * two32 + 1);
  // An extension addition with a smaller tag than every root alternative gives the key.
  auto ext = choiceExt({alt("a", tagged(ctx(3), integer()))}, {alt("x", tagged(ctx(0), integer()))});
  // The root alternative has context 3 and the addition context 0, so the least key is 2 * 2^32 +
  // 0.
  EXPECT_EQ(canonical(ext.get()), 2 * two32);
  // Universal alternatives sort before context ones.
  EXPECT_EQ(canonical(choice({alt("a", tagged(ctx(0), null())), alt("b", utf8())}).get()), 12);
}

TEST(Canonical, ChoiceThatIsItsOwnAlternativeStops) {
  // C ::= CHOICE { a C }: untagged all the way down.
  ProjectBuilder p("P");
  p.module("M").type("C", choice({alt("a", ref("C"))}));
  auto project = p.build();
  // Linking accepts this recursion, because the loop passes through a CHOICE and is not a plain
  // chain of references. The check for an endless walk is therefore left to canonical.
  ASSERT_FALSE(model::Link(*project));
  EXPECT_EQ(errorOf([&] { canonical(project->ProjectLinks.Types[0]->Type.get()); }),
            "type C contains itself through tags, references or encoding instructions");
  // D ::= CHOICE { a [0] D, b INTEGER } is fine: the tag settles a.
  ProjectBuilder q("Q");
  q.module("M").type("D", choice({alt("a", tagged(ctx(0), ref("D"))), alt("b", integer())}));
  auto dp = q.build();
  ASSERT_FALSE(model::Link(*dp));
  // Alternative a has the key 2 * 2^32 from its context tag, without D being entered again, and b
  // has 2 from INTEGER, so the least is 2.
  EXPECT_EQ(canonical(dp->ProjectLinks.Types[0]->Type.get()), 2);
}

}  // namespace
}  // namespace zarvo::rt
