// EXTERNAL, EMBEDDED PDV and CHARACTER STRING through the public road (a
// payload opened as a project, type handles by name) with the associated-type
// records and converters of public/associated.h: the X.690 EXTERNAL structure
// and the associated SEQUENCEs in BER, CER and DER, the PER forms (the
// general SEQUENCE, and the OCTET STRING of a value whose identification a
// constraint fixes), every identification alternative, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/rt/associated.h"
#include "internal/rt/impl.h"
#include "internal/rt/register.h"
#include "public/associated.h"
#include "public/buffer.h"
#include "public/loader.h"
#include "public/plainconverters.h"
#include "public/project.h"
#include "tests/support/builder.h"
#include "tests/support/hex.h"
#include "tests/support/payload.h"
#include "tests/support/tuples.h"

namespace zarvo::testing {
namespace {

using Octets = std::vector<std::uint8_t>;

// The twelve rule sets that the "for every rules" loops run over. XER, JER and AVN output has no
// expected octets in these tests, so those rules are checked through round trips, error texts and
// comparison of two encodings. A rule set added here enters every such loop at once, and any
// expectation that singles out AVN or the PER and OER group must still hold for it.
const EncodingRules kAllRules[] = {BER,       CER,           DER,          PER_ALIGNED, PER_UNALIGNED, BASIC_XER,
                                   CANONICAL_XER, EXTENDED_XER, BASIC_OER, CANONICAL_OER, JER,           AVN};

// One entry of a WITH COMPONENTS list. The component is named by its index in the SEQUENCE or
// CHOICE, not by its name. A nullopt presence says nothing about presence, and a nullopt value
// puts no inner constraint on the component, so cc(0, std::nullopt, v) constrains the value of
// component 0 and leaves its presence alone.
R<m::ComponentConstraint> cc(std::int64_t n, std::optional<m::ComponentConstraintPresence> presence,
                             m::RefList<m::Intersection> value = std::nullopt) {
  auto c = std::make_shared<m::ComponentConstraint>();
  c->Component = n;
  c->Presence = presence;
  c->Value = std::move(value);
  return c;
}
R<m::ElementWithComponents> withComponents(std::vector<R<m::ComponentConstraint>> items) {
  auto w = std::make_shared<m::ElementWithComponents>();
  w->Items = std::move(items);
  return w;
}
constexpr auto kAbsent = m::ComponentConstraintPresence::absent;

// identification (WITH COMPONENTS { the alternatives but `keep` ABSENT }), with
// an inner constraint on syntaxes when given.
R<m::Constraint> onlyIdentification(std::int64_t keep, m::RefList<m::Intersection> syntaxes = std::nullopt,
                                    bool extensible = false, int roots = 1) {
  // The five alternatives other than keep become ABSENT entries; keep = 5 lists 0 to 4 and so
  // leaves just fixed. Since the entry for syntaxes is appended with index 0, syntaxes belongs
  // with keep = 0: with another keep, alternative 0 would be listed twice, once as ABSENT and once
  // with a value constraint.
  std::vector<R<m::ComponentConstraint>> alts;
  for (std::int64_t k = 0; k < 6; ++k)
    if (k != keep) alts.push_back(cc(k, kAbsent));
  if (syntaxes) alts.push_back(cc(0, std::nullopt, std::move(syntaxes)));
  std::vector<R<m::Intersection>> root;
  // The inner index 0 is the identification component of the associated SEQUENCE, while the
  // indexes in alts count the alternatives of the CHOICE inside it. With roots = 2 the same
  // intersection appears twice, which admits the same values as one but makes the root a union.
  // alts is copied on every pass, so later passes still find it whole.
  for (int i = 0; i < roots; ++i)
    root.push_back(inter({withComponents({cc(0, std::nullopt, m::RefList<m::Intersection>(
                                                                   std::in_place, {inter({withComponents(alts)})}))})}));
  // extensible adds the extension marker without changing the root, so PExtensible and PFixed
  // differ in that flag alone.
  return constraint(std::move(root), extensible);
}

template <class T>
R<T> constrained(R<T> t, R<m::Constraint> c) {
  // Sets the constraint on the type object passed in and hands back the same pointer; a constraint
  // the type already had is replaced, not intersected with the new one.
  t->Constraint = std::move(c);
  return t;
}

// The module all fixture tests share. E, P and S are the three types unconstrained; PFixed, SFixed
// and PSyntaxes carry constraints that leave one possible identification; PExtensible and
// PTwoRoots look alike but must not count as fixing it. The tests look these up by name in module
// A, so a name changed here has to change there too.
std::shared_ptr<model::Asn1Project> associatedProject() {
  // syntaxes with single values { abstract 1.2, transfer 2.1.1 }
  auto oneOid = [](std::vector<BigInt> arcs) {
    // A constraint root of one intersection holding one OBJECT IDENTIFIER value, so the component
    // it is put on has exactly one permitted value.
    return m::RefList<m::Intersection>(std::in_place, {inter({single(oidV(std::move(arcs)))})});
  };
  // Index 0 is the abstract syntax and index 1 the transfer syntax. These are the same two
  // identifiers that everyIdentification(0) holds, which lets the PSyntaxes test compare against
  // it. In octets 1.2 is 2A (40 * 1 + 2 = 42) and 2.1.1 is 51 01 (40 * 2 + 1 = 81, then 1), values
  // that recur in the vectors below.
  m::RefList<m::Intersection> syntaxes(
      std::in_place,
      {inter({withComponents({cc(0, std::nullopt, oneOid({1, 2})), cc(1, std::nullopt, oneOid({2, 1, 1}))})})});
  ProjectBuilder b("Assoc");
  b.module("A")
      .type("E", external())
      .type("P", embeddedPdv())
      .type("S", characterString())
      .type("TaggedE", tagged(ctx(3), external()))
      .type("PFixed", constrained(embeddedPdv(), onlyIdentification(5)))
      .type("SFixed", constrained(characterString(), onlyIdentification(5)))
      .type("PSyntaxes", constrained(embeddedPdv(), onlyIdentification(0, syntaxes)))
      .type("PExtensible", constrained(embeddedPdv(), onlyIdentification(5, std::nullopt, true)))
      .type("PTwoRoots", constrained(embeddedPdv(), onlyIdentification(5, std::nullopt, false, 2)))
      .type("Holder", seq({comp("e", external()), opt("p", embeddedPdv())}));
  return writable(b.build());
}

Identification syntaxOf(std::initializer_list<std::uint64_t> arcs) { return Identification_syntax{ObjectIdentifier(arcs)}; }

// Opens the project once for the whole suite and gives the tests short ways to encode and decode
// by type name. encode and decode report an unexpected failure themselves, with the type and the
// rules; encodeError and decodeError return the message instead, for tests that expect a refusal.
// Nothing changes the project after set-up, so the tests do not depend on their order.
class Associated : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The implementation has to be registered before OpenProject is called. When ZARVO_PLUGIN is
    // present in the environment, whatever its value, the in-process registration is skipped.
    if (std::getenv("ZARVO_PLUGIN") == nullptr) rt::registerImplementation();
    Octets payload = payloadOf(associatedProject());
    // The fingerprint is computed from the very payload being opened, so the two agree by
    // construction whenever the model above changes.
    auto p = OpenProject("Assoc", payload, rt::Fingerprint(payload));
    ASSERT_TRUE(p.ok()) << p.status.message();
    project_ = new Project(p.value);
  }
  static void TearDownTestSuite() {
    delete project_;
    project_ = nullptr;
  }
  static Type type(std::string_view name) {
    auto t = project_->TypeNamed("A", name);
    // A non-fatal check, because googletest's ASSERT macros can be used just in functions
    // returning void. The same holds for encode and decode below, which is why a failed call still
    // returns something to its caller.
    EXPECT_TRUE(t.ok()) << t.status.message();
    return t.value;
  }
  template <class T>
  static Octets encode(std::string_view name, const T& v, EncodingRules rules) {
    // A fresh buffer for every call, so the octets returned belong to this one value. After a
    // failure the function returns whatever the buffer holds, and the caller's comparison may then
    // fail as well.
    Asn1Buffer b(rules);
    Status s = Encode(type(name), v, b);
    EXPECT_TRUE(s.ok()) << name << " " << rules.String() << ": " << s.message();
    return b.Bytes();
  }
  template <class T>
  static std::string encodeError(std::string_view name, const T& v, EncodingRules rules) {
    Asn1Buffer b(rules);
    // The message is empty when encoding succeeds; ExternalRefusesIdentificationsItCannotCarry
    // relies on that for AVN.
    return Encode(type(name), v, b).message();
  }
  template <class T>
  static std::shared_ptr<T> decode(std::string_view name, const Octets& octets, EncodingRules rules) {
    Asn1Buffer b(rules, octets);
    auto r = Decode<T>(type(name), b);
    // Callers test the returned pointer with ASSERT_TRUE before they read the record, so that a
    // failed decode ends the test there and not in a null dereference.
    EXPECT_TRUE(r.ok()) << name << " " << rules.String() << ": " << r.status.message();
    return r.value;
  }
  template <class T>
  static std::string decodeError(std::string_view name, const Octets& octets, EncodingRules rules) {
    Asn1Buffer b(rules, octets);
    return Decode<T>(type(name), b).status.message();
  }

  static Project* project_;
};
Project* Associated::project_ = nullptr;

// The identification as text, for comparisons.
std::string text(const std::optional<Identification>& ident) {
  // The parameter is an optional so that both a bare Identification and the member of a decoded
  // record can be passed. An empty one gives "absent", which differs from every alternative's
  // text, so a lost identification shows up in the comparison. The text carries the alternative
  // and its contents: syntax 2.1.1 and transfer-syntax 2.1.1 stay distinct although they hold the
  // same identifier.
  if (!ident) return "absent";
  const Identification& id = *ident;
  switch (id.index()) {
    case 0: {
      const auto& s = std::get<0>(id).Value;
      return "syntaxes " + s.Abstract.String() + " " + s.Transfer.String();
    }
    case 1: return "syntax " + std::get<1>(id).Value.String();
    case 2: return "presentation-context-id " + std::to_string(std::get<2>(id).Value);
    case 3: {
      const auto& c = std::get<3>(id).Value;
      return "context-negotiation " + std::to_string(c.Presentation_context_id) + " " + c.Transfer_syntax.String();
    }
    case 4: return "transfer-syntax " + std::get<4>(id).Value.String();
    case 5: return "fixed";
  }
  return "?";
}

const Octets kData = {0x01, 0x02};

// One sample value per alternative, where i is at once the variant index, the PER choice index and
// the context tag number of the alternative. The value 300 is 01 2C and so takes two content
// octets, which exercises a length other than 1. Any i above 4 gives fixed, so loops have to stop
// at 6 to avoid repeats.
Identification everyIdentification(std::size_t i) {
  switch (i) {
    case 0: return Identification_syntaxes{{ObjectIdentifier{1, 2}, ObjectIdentifier{2, 1, 1}}};
    case 1: return syntaxOf({2, 1, 1});
    case 2: return Identification_presentation_context_id{300};
    case 3: return Identification_context_negotiation{{5, ObjectIdentifier{2, 1, 2}}};
    case 4: return Identification_transfer_syntax{ObjectIdentifier{2, 1, 1}};
    default: return Identification_fixed{};
  }
}

// X.690 8.18: direct-reference, indirect-reference, data-value-descriptor,
// encoding octet-aligned [1].
TEST_F(Associated, ExternalInBer) {
  struct Row {
    const char* what;
    Identification id;
    std::optional<std::string> descriptor;
    Octets der;
  };
  // The lengths add up from the parts. For syntax, 06 02 51 01 is four octets and 81 02 01 02 four
  // more, giving 28 08; an indirect reference such as 02 01 07 adds three, so context-negotiation
  // is 4 + 3 + 4 = 11, or 0B. The descriptor 07 01 64 also adds three and stands between the
  // references and the encoding.
  const Row rows[] = {
      {"syntax", syntaxOf({2, 1, 1}), std::nullopt, {0x28, 0x08, 0x06, 0x02, 0x51, 0x01, 0x81, 0x02, 0x01, 0x02}},
      {"presentation-context-id", Identification_presentation_context_id{7}, std::nullopt,
       {0x28, 0x07, 0x02, 0x01, 0x07, 0x81, 0x02, 0x01, 0x02}},
      {"context-negotiation", Identification_context_negotiation{{7, ObjectIdentifier{2, 1, 1}}}, std::nullopt,
       {0x28, 0x0B, 0x06, 0x02, 0x51, 0x01, 0x02, 0x01, 0x07, 0x81, 0x02, 0x01, 0x02}},
      {"descriptor", syntaxOf({2, 1, 1}), "d",
       {0x28, 0x0B, 0x06, 0x02, 0x51, 0x01, 0x07, 0x01, 'd', 0x81, 0x02, 0x01, 0x02}},
  };
  for (const Row& r : rows) {
    External e{r.id, r.descriptor, kData};
    for (EncodingRules rules : {BER, CER, DER}) {
      Octets got = encode("E", e, rules);
      // Just the DER octets are compared here; for BER and CER this test checks the round trip.
      // The CER octets are compared in ExternalInCer.
      if (rules == DER) {
        EXPECT_EQ(got, r.der) << r.what;
      }
      auto back = decode<External>("E", got, rules);
      ASSERT_TRUE(back) << r.what;
      EXPECT_EQ(text(back->Identification), text(r.id)) << r.what;
      EXPECT_EQ(back->Data_value_descriptor, r.descriptor) << r.what;
      EXPECT_EQ(back->Data_value, kData) << r.what;
    }
  }
  // A pending IMPLICIT tag replaces [UNIVERSAL 8].
  EXPECT_EQ(encode("TaggedE", External{syntaxOf({2, 1, 1}), std::nullopt, kData}, DER),
            (Octets{0xA3, 0x08, 0x06, 0x02, 0x51, 0x01, 0x81, 0x02, 0x01, 0x02}));
}

// The vectors of tests/data/associated (made by a peer implementation).
TEST_F(Associated, ExternalAgainstPeerVectors) {
  // Keyed by the labels in the first column of the vector file; a row whose label is not listed
  // here fails the test. The values are those of the rows in ExternalInBer.
  const std::map<std::string, External> values = {
      {"syntax", {syntaxOf({2, 1, 1}), std::nullopt, kData}},
      {"presentation-context-id", {Identification_presentation_context_id{7}, std::nullopt, kData}},
      {"context-negotiation", {Identification_context_negotiation{{7, ObjectIdentifier{2, 1, 1}}}, std::nullopt, kData}},
      {"descriptor", {syntaxOf({2, 1, 1}), "d", kData}},
  };
  std::ifstream f(std::string(ZARVO_TESTDATA) + "/associated/External.vectors");
  ASSERT_TRUE(f.good());
  auto unhex = [](const std::string& h) {
    Octets o;
    // Reads two digits at a time; the condition i + 1 < size drops an odd last digit instead of
    // reading past the end, and std::stoi throws when a pair does not begin with a hex digit.
    // "0102" gives the octets 01 and 02.
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) o.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return o;
  };
  std::string label, ber, aligned, unaligned;
  int rows = 0;
  // Four whitespace-separated columns make a row. The loop ends at the first read that fails, at
  // the end of the file or in the middle of an incomplete row, so it cannot tell a short file from
  // a complete one by itself.
  while (f >> label >> ber >> aligned >> unaligned) {
    ++rows;
    auto v = values.find(label);
    ASSERT_NE(v, values.end()) << label;
    // The peer's BER column is compared with the DER encoding and then decoded under the BER rules
    // below, which checks both directions against the same octets.
    EXPECT_EQ(encode("E", v->second, DER), unhex(ber)) << label;
    EXPECT_EQ(encode("E", v->second, PER_ALIGNED), unhex(aligned)) << label;
    EXPECT_EQ(encode("E", v->second, PER_UNALIGNED), unhex(unaligned)) << label;
    for (auto [rules, hex] : {std::pair{BER, ber}, std::pair{PER_ALIGNED, aligned}, std::pair{PER_UNALIGNED, unaligned}}) {
      auto back = decode<External>("E", unhex(hex), rules);
      ASSERT_TRUE(back) << label;
      EXPECT_EQ(text(back->Identification), text(v->second.Identification)) << label;
      EXPECT_EQ(back->Data_value_descriptor, v->second.Data_value_descriptor) << label;
    }
  }
  // Without this count an empty or cut-off file would pass with nothing compared.
  EXPECT_EQ(rows, 4);
}

// The vectors of tests/data/associated/Associated.vectors: the associated
// SEQUENCEs of EMBEDDED PDV and CHARACTER STRING as a peer encodes them
// written out as plain SEQUENCEs, one row per identification alternative.
// BER differs from the types' encodings in the outer tag only (SEQUENCE's 30
// where the types have 2B and 3D); PER is the same whole.
TEST_F(Associated, EmbeddedPdvAndCharacterStringAgainstPeerVectors) {
  // The order matters: the position of a name in this array is the index handed to
  // everyIdentification, so a reordering would pair the labels with the wrong values.
  const std::string alternatives[] = {"syntaxes",        "syntax",          "presentation-context-id",
                                      "context-negotiation", "transfer-syntax", "fixed"};
  const Octets hi = {'h', 'i'};
  std::ifstream f(std::string(ZARVO_TESTDATA) + "/associated/Associated.vectors");
  ASSERT_TRUE(f.good());
  std::string label, ber, aligned, unaligned;
  int rows = 0;
  while (f >> label >> ber >> aligned >> unaligned) {
    ++rows;
    // rfind with start position 0 can match at the beginning alone, so this is a prefix test.
    const bool pdv = label.rfind("Pdv-", 0) == 0;
    ASSERT_TRUE(pdv || label.rfind("String-", 0) == 0) << label;
    // Cuts at the first hyphen, because the alternative names contain hyphens too:
    // "Pdv-presentation-context-id" gives "presentation-context-id".
    const std::string alternative = label.substr(label.find('-') + 1);
    const auto at = std::find(std::begin(alternatives), std::end(alternatives), alternative);
    ASSERT_NE(at, std::end(alternatives)) << label;
    const Identification id = everyIdentification(static_cast<std::size_t>(at - std::begin(alternatives)));
    const char* name = pdv ? "P" : "S";
    // The constructed bit 20 plus the universal tag number: 20 + 0B (11) is 2B for EMBEDDED PDV,
    // and 20 + 1D (29) is 3D for CHARACTER STRING.
    const std::uint8_t tag = pdv ? 0x2B : 0x3D;
    auto ours = [&](EncodingRules rules) {
      return pdv ? encode(name, EmbeddedPdv{id, std::nullopt, kData}, rules)
                 : encode(name, CharacterString{id, std::nullopt, hi}, rules);
    };
    // Makes sure the octet that is skipped in the comparison and overwritten before decoding
    // really is the SEQUENCE tag.
    ASSERT_EQ(ber.substr(0, 2), "30") << label;
    Octets der = ours(DER);
    ASSERT_FALSE(der.empty()) << label;
    EXPECT_EQ(der[0], tag) << label;
    // The length octets are compared along with the contents; they agree because replacing one
    // single-octet tag with another leaves every length as it was.
    EXPECT_EQ(hex(Octets(der.begin() + 1, der.end())), ber.substr(2)) << label;
    EXPECT_EQ(hex(ours(PER_ALIGNED)), aligned) << label;
    EXPECT_EQ(hex(ours(PER_UNALIGNED)), unaligned) << label;
    Octets peerBer = unhex(ber);
    // Puts the type's own tag in place of 30, since the decoder is asked for P or S and not for a
    // plain SEQUENCE. The PER columns hold no tags and are used as they are.
    peerBer[0] = tag;
    for (auto [rules, octets] : {std::pair{BER, peerBer}, std::pair{PER_ALIGNED, unhex(aligned)},
                                 std::pair{PER_UNALIGNED, unhex(unaligned)}}) {
      if (pdv) {
        auto back = decode<EmbeddedPdv>(name, octets, rules);
        ASSERT_TRUE(back) << label << " " << rules.String();
        EXPECT_EQ(text(back->Identification), text(id)) << label << " " << rules.String();
        EXPECT_EQ(back->Data_value, kData) << label;
      } else {
        auto back = decode<CharacterString>(name, octets, rules);
        ASSERT_TRUE(back) << label << " " << rules.String();
        EXPECT_EQ(text(back->Identification), text(id)) << label << " " << rules.String();
        EXPECT_EQ(back->String_value, hi) << label;
      }
    }
  }
  // Two types times six alternatives; a missing row shows here.
  EXPECT_EQ(rows, 12);
}

TEST_F(Associated, ExternalEncodingsReadBack) {
  // single-ASN1-type [0] keeps the octets of the value it holds.
  auto single = decode<External>("E", {0x28, 0x0A, 0x06, 0x02, 0x51, 0x01, 0xA0, 0x04, 0x02, 0x02, 0x01, 0x02}, BER);
  ASSERT_TRUE(single);
  // The data value is the complete inner encoding, its tag 02 and length 02 included, not the
  // contents 01 02 alone. The [0] around it, A0 04, is explicit and is taken off.
  EXPECT_EQ(single->Data_value, (Octets{0x02, 0x02, 0x01, 0x02}));
  // arbitrary [2] of whole octets.
  auto arbitrary = decode<External>("E", {0x28, 0x08, 0x02, 0x01, 0x07, 0x82, 0x03, 0x00, 0xAB, 0xCD}, BER);
  ASSERT_TRUE(arbitrary);
  // The contents of the BIT STRING are 00 AB CD. The first octet counts the unused bits, here
  // none, so 16 bits remain and become the two octets AB CD.
  EXPECT_EQ(arbitrary->Data_value, (Octets{0xAB, 0xCD}));
  EXPECT_EQ(text(arbitrary->Identification), "presentation-context-id 7");
  // 12 bits cannot become an OCTET STRING.
  std::string twelve =
      decodeError<External>("E", {0x28, 0x08, 0x02, 0x01, 0x07, 0x82, 0x03, 0x04, 0xAB, 0xC0}, BER);
  // The contents are 04 AB C0: two octets of bits less 4 unused ones give 16 - 4 = 12 bits. Such a
  // value is refused with an error and not padded to whole octets.
  EXPECT_NE(twelve.find("arbitrary: 12 bits, not whole octets, which data-value (an OCTET STRING) cannot hold"),
            std::string::npos)
      << twelve;
  // These octets hold just the octet-aligned encoding. Both references are OPTIONAL for the
  // decoder taken singly, but with neither of them there is no identification to build, so
  // decoding fails.
  EXPECT_NE(decodeError<External>("E", {0x28, 0x04, 0x81, 0x02, 0x01, 0x02}, BER)
                .find("EXTERNAL with neither direct-reference nor indirect-reference"),
            std::string::npos);
}

TEST_F(Associated, ExternalRefusesIdentificationsItCannotCarry) {
  // The refusal depends on the alternative chosen and not on its contents, which is why a
  // default-constructed syntaxes value will do. The three alternatives left out of this table are
  // the ones the direct and indirect references can express: syntax, presentation-context-id and
  // context-negotiation.
  const std::pair<Identification, const char*> rows[] = {
      {Identification_transfer_syntax{ObjectIdentifier{2, 1, 1}}, "transfer-syntax"},
      {Identification_syntaxes{}, "syntaxes"},
      {Identification_fixed{}, "fixed"},
  };
  // Value notation writes the associated type itself, whose identification
  // has all six alternatives.
  for (const auto& [id, name] : rows)
    for (EncodingRules rules : kAllRules)
      EXPECT_EQ(encodeError("E", External{id, std::nullopt, kData}, rules),
                rules == AVN ? std::string() : std::string("EXTERNAL cannot carry identification ") + name + " (X.690 8.18.4)")
          << rules.String();
}

TEST_F(Associated, ExternalInPerAndOer) {
  External e{syntaxOf({2, 1, 1}), std::nullopt, kData};
  // 80 holds the presence bits 100 (direct reference present, indirect reference and descriptor
  // absent) and padding. Then come 02 51 01, the octet 40 with the choice index 01 for
  // octet-aligned in its top two bits, and 02 01 02 for the data.
  EXPECT_EQ(encode("E", e, PER_ALIGNED), (Octets{0x80, 0x02, 0x51, 0x01, 0x40, 0x02, 0x01, 0x02}));
  // The same fields without padding between them: 3 presence bits, 24 bits for 02 51 01, 2 bits of
  // index and 24 bits for 02 01 02 make 53 bits, filled up to 7 octets at the end.
  EXPECT_EQ(encode("E", e, PER_UNALIGNED), (Octets{0x80, 0x4A, 0x20, 0x28, 0x10, 0x08, 0x10}));
  EXPECT_EQ(encode("E", e, BASIC_OER), (Octets{0x80, 0x02, 0x51, 0x01, 0x81, 0x02, 0x01, 0x02}));
  EXPECT_EQ(encode("E", e, CANONICAL_OER), encode("E", e, BASIC_OER));
  // OER: the presence bits of the three references, then the encoding's tag [1].
  const std::pair<External, const char*> oer[] = {
      {{Identification_presentation_context_id{7}, std::nullopt, kData}, "40010781020102"},
      {{Identification_context_negotiation{{7, ObjectIdentifier{2, 1, 1}}}, std::nullopt, kData},
       "C0025101010781020102"},
      {{syntaxOf({2, 1, 1}), "d", kData}, "A0025101016481020102"},
  };
  // The octets written under BASIC_OER are read back under CANONICAL_OER. In the first octet 40 is
  // 010, the indirect reference alone; C0 is 110, both references; A0 is 101, the direct reference
  // and the descriptor.
  for (const auto& [v, h] : oer) {
    EXPECT_EQ(hex(encode("E", v, BASIC_OER)), h);
    auto back = decode<External>("E", unhex(h), CANONICAL_OER);
    ASSERT_TRUE(back) << h;
    EXPECT_EQ(text(back->Identification), text(v.Identification));
    EXPECT_EQ(back->Data_value_descriptor, v.Data_value_descriptor);
  }
  for (EncodingRules rules : {PER_ALIGNED, PER_UNALIGNED, BASIC_OER, CANONICAL_OER}) {
    auto back = decode<External>("E", encode("E", e, rules), rules);
    ASSERT_TRUE(back);
    EXPECT_EQ(text(back->Identification), "syntax 2.1.1");
  }
}

TEST_F(Associated, RoundTripsInEveryRules) {
  // DER of the associated SEQUENCE: [UNIVERSAL 11] and [UNIVERSAL 29], the
  // identification under [0] EXPLICIT, the data under [2].
  EXPECT_EQ(encode("P", EmbeddedPdv{everyIdentification(0), std::nullopt, kData}, DER),
            (Octets{0x2B, 0x0F, 0xA0, 0x09, 0xA0, 0x07, 0x80, 0x01, 0x2A, 0x81, 0x02, 0x51, 0x01, 0x82, 0x02, 0x01,
                    0x02}));
  // fixed is a NULL, so it takes the two octets 85 00 inside A0 02; with 82 02 01 02 after it the
  // contents are 4 + 4 = 8 octets.
  EXPECT_EQ(encode("S", CharacterString{everyIdentification(5), std::nullopt, kData}, DER),
            (Octets{0x3D, 0x08, 0xA0, 0x02, 0x85, 0x00, 0x82, 0x02, 0x01, 0x02}));
  // PER: the choice index in 3 bits, then the octets.
  EXPECT_EQ(encode("P", EmbeddedPdv{everyIdentification(5), std::nullopt, kData}, PER_ALIGNED),
            (Octets{0xA0, 0x02, 0x01, 0x02}));
  // Index 5 is 101, and 02 01 02 follows at once at bit 3: 101 00000010 00000001 00000010 is 27
  // bits, filled up to the four octets A0 40 20 40. The aligned form starts the length on the next
  // octet instead.
  EXPECT_EQ(encode("P", EmbeddedPdv{everyIdentification(5), std::nullopt, kData}, PER_UNALIGNED),
            (Octets{0xA0, 0x40, 0x20, 0x40}));
  // OER: the tag of the chosen alternative, then the octets.
  EXPECT_EQ(encode("P", EmbeddedPdv{everyIdentification(5), std::nullopt, kData}, BASIC_OER),
            (Octets{0x85, 0x02, 0x01, 0x02}));
  for (std::size_t i = 0; i < 6; ++i) {
    for (EncodingRules rules : kAllRules) {
      EmbeddedPdv p{everyIdentification(i), std::nullopt, kData};
      auto back = decode<EmbeddedPdv>("P", encode("P", p, rules), rules);
      ASSERT_TRUE(back) << i << " " << rules.String();
      EXPECT_EQ(text(back->Identification), text(p.Identification)) << rules.String();
      EXPECT_EQ(back->Data_value, kData);
      CharacterString s{everyIdentification(i), std::nullopt, {'h', 'i'}};
      auto sback = decode<CharacterString>("S", encode("S", s, rules), rules);
      ASSERT_TRUE(sback) << i << " " << rules.String();
      EXPECT_EQ(text(sback->Identification), text(s.Identification)) << rules.String();
      EXPECT_EQ(sback->String_value, s.String_value);
    }
  }
  // EXTERNAL with each identification its encoding structure carries, and a descriptor.
  for (std::size_t i = 1; i < 4; ++i) {
    // Indexes 1 to 3 are the alternatives that EXTERNAL can carry in every rules. The descriptor
    // is set on all of these values, so its place beside one and beside two references is covered
    // as well.
    for (EncodingRules rules : kAllRules) {
      External e{everyIdentification(i), "d", kData};
      auto back = decode<External>("E", encode("E", e, rules), rules);
      ASSERT_TRUE(back) << i << " " << rules.String();
      EXPECT_EQ(text(back->Identification), text(e.Identification)) << rules.String();
      EXPECT_EQ(back->Data_value_descriptor, "d") << rules.String();
      EXPECT_EQ(back->Data_value, kData) << rules.String();
    }
  }
}

// Every identification alternative of EMBEDDED PDV (data 01 02) and
// CHARACTER STRING (string "hi"), byte by byte. BER family: [UNIVERSAL 11] or
// [UNIVERSAL 29], identification [0] EXPLICIT around its [k] IMPLICIT
// alternative, data [2] IMPLICIT; CER in the indefinite form. PER: the
// general SEQUENCE without descriptor, the alternative's index in 3 bits, then
// the alternative and the octets with their lengths (octet-aligned in
// ALIGNED). OER: the alternative's tag [k], then the same.
TEST_F(Associated, EmbeddedPdvAndCharacterStringVectors) {
  // One column per distinct form. The der column is expected from BER as well as DER, and the oer
  // column from both BASIC_OER and CANONICAL_OER.
  struct Row {
    std::size_t id;
    const char *der, *cer, *aligned, *unaligned, *oer;
  };
  // Row 0 in DER, from the inside out: 80 01 2A and 81 02 51 01 are 7 octets (A0 07), with their
  // header 9 (A0 09), with that header 11, and with 82 02 01 02 it comes to 15 (2B 0F). In CER
  // each constructed level has length 80 and ends in 00 00. In row 5 the 85 00 is the NULL itself,
  // and the 00 00 after it closes the identification.
  const Row pdv[] = {
      {0, "2B0FA009A00780012A8102510182020102", "2B80A080A08080012A8102510100000000820201020000",
       "00012A025101020102", "0025404A2020402040", "80012A025101020102"},
      {1, "2B0AA0048102510182020102", "2B80A080810251010000820201020000", "20025101020102", "204A2020402040",
       "81025101020102"},
      {2, "2B0AA0048202012C82020102", "2B80A0808202012C0000820201020000", "4002012C020102", "40402580402040",
       "8202012C020102"},
      {3, "2B0FA009A3078001058102510282020102", "2B80A080A3808001058102510200000000820201020000",
       "600105025102020102", "6020A04A2040402040", "830105025102020102"},
      {4, "2B0AA0048402510182020102", "2B80A080840251010000820201020000", "80025101020102", "804A2020402040",
       "84025101020102"},
      {5, "2B08A002850082020102", "2B80A08085000000820201020000", "A0020102", "A0402040", "85020102"},
  };
  // The same layouts with the tag 3D and the data 68 69. In the unaligned column the text is
  // shifted by the 3 bits of the index: row 5 is 101 00000010 01101000 01101001, which reads A0 4D
  // 0D 20.
  const Row string[] = {
      {0, "3D0FA009A00780012A8102510182026869", "3D80A080A08080012A8102510100000000820268690000",
       "00012A025101026869", "0025404A20204D0D20", "80012A025101026869"},
      {1, "3D0AA0048102510182026869", "3D80A080810251010000820268690000", "20025101026869", "204A20204D0D20",
       "81025101026869"},
      {2, "3D0AA0048202012C82026869", "3D80A0808202012C0000820268690000", "4002012C026869", "404025804D0D20",
       "8202012C026869"},
      {3, "3D0FA009A3078001058102510282026869", "3D80A080A3808001058102510200000000820268690000",
       "600105025102026869", "6020A04A20404D0D20", "830105025102026869"},
      {4, "3D0AA0048402510182026869", "3D80A080840251010000820268690000", "80025101026869", "804A20204D0D20",
       "84025101026869"},
      {5, "3D08A002850082026869", "3D80A08085000000820268690000", "A0026869", "A04D0D20", "85026869"},
  };
  const Octets hi = {'h', 'i'};
  for (const Row& r : pdv) {
    EmbeddedPdv p{everyIdentification(r.id), std::nullopt, kData};
    const std::pair<EncodingRules, const char*> forms[] = {{DER, r.der},           {BER, r.der},
                                                           {CER, r.cer},           {PER_ALIGNED, r.aligned},
                                                           {PER_UNALIGNED, r.unaligned}, {BASIC_OER, r.oer},
                                                           {CANONICAL_OER, r.oer}};
    // Works in both directions from one string: the value must encode to exactly these octets, and
    // the octets must decode to the value. A mistake shared by encoder and decoder would pass a
    // round trip but not this.
    for (auto [rules, h] : forms) {
      EXPECT_EQ(hex(encode("P", p, rules)), h) << r.id << " " << rules.String();
      auto back = decode<EmbeddedPdv>("P", unhex(h), rules);
      ASSERT_TRUE(back) << r.id << " " << rules.String();
      EXPECT_EQ(text(back->Identification), text(p.Identification)) << rules.String();
      EXPECT_EQ(back->Data_value, kData);
      EXPECT_FALSE(back->Data_value_descriptor);
    }
  }
  // The second pass differs in the type and in the member that holds the data, String_value in
  // place of Data_value.
  for (const Row& r : string) {
    CharacterString c{everyIdentification(r.id), std::nullopt, hi};
    const std::pair<EncodingRules, const char*> forms[] = {{DER, r.der},           {BER, r.der},
                                                           {CER, r.cer},           {PER_ALIGNED, r.aligned},
                                                           {PER_UNALIGNED, r.unaligned}, {BASIC_OER, r.oer},
                                                           {CANONICAL_OER, r.oer}};
    for (auto [rules, h] : forms) {
      EXPECT_EQ(hex(encode("S", c, rules)), h) << r.id << " " << rules.String();
      auto back = decode<CharacterString>("S", unhex(h), rules);
      ASSERT_TRUE(back) << r.id << " " << rules.String();
      EXPECT_EQ(text(back->Identification), text(c.Identification)) << rules.String();
      EXPECT_EQ(back->String_value, hi);
    }
  }
}

// CER writes the EXTERNAL structure in the indefinite form; its primitive
// components as DER does.
TEST_F(Associated, ExternalInCer) {
  // The outer 28 80 is closed by the final 00 00. The components between them, such as 06 02 51 01
  // and 81 02 01 02, are primitive and keep their definite lengths.
  const std::pair<External, const char*> rows[] = {
      {{syntaxOf({2, 1, 1}), std::nullopt, kData}, "288006025101810201020000"},
      {{Identification_presentation_context_id{7}, std::nullopt, kData}, "2880020107810201020000"},
      {{Identification_context_negotiation{{7, ObjectIdentifier{2, 1, 1}}}, std::nullopt, kData},
       "288006025101020107810201020000"},
      {{syntaxOf({2, 1, 1}), "d", kData}, "288006025101070164810201020000"},
  };
  for (const auto& [e, h] : rows) {
    EXPECT_EQ(hex(encode("E", e, CER)), h);
    auto back = decode<External>("E", unhex(h), CER);
    ASSERT_TRUE(back) << h;
    EXPECT_EQ(text(back->Identification), text(e.Identification));
    EXPECT_EQ(back->Data_value_descriptor, e.Data_value_descriptor);
    EXPECT_EQ(back->Data_value, kData);
  }
}

// Values held by an application converter that may leave components out,
// and converters of the wrong family met through the identification and
// data-value converters.
TEST_F(Associated, MissingComponentsAndWrongConverters) {
  // The slots follow the order of the associated record: identification, descriptor, data value.
  // An empty Value() in a slot of the tuple stands for a component that is left out, a state that
  // lets each component be omitted independently of the record types.
  const tupleConv plain({&IdentificationConv, &StringConv, &BytesConv});
  const Value fixed = Value::of(Identification(Identification_fixed{}));
  const Value syntax = Value::of(syntaxOf({2, 1, 1}));
  const Value data = Value::of(kData);
  // Hands the converter to Encode explicitly, so the value is read through it and not through the
  // converters of the associated-type records.
  auto failure = [](std::string_view name, const Value& v, const Converter* c, EncodingRules rules) {
    Asn1Buffer b(rules);
    return type(name).Encode(v, b, c).message();
  };
  for (EncodingRules rules : kAllRules) {
    // The data value left out (the OCTET STRING form of PER and OER reads it itself).
    EXPECT_EQ(failure("PFixed", tuple({fixed, Value(), Value()}), &plain, rules), "mandatory component data-value missing")
        << rules.String();
    // Contained and not equal, which leaves room for a component path in front of the text.
    EXPECT_NE(failure("S", tuple({syntax, Value(), Value()}), &plain, rules).find("mandatory component string-value missing"),
              std::string::npos)
        << rules.String();
    // The identification left out.
    EXPECT_NE(failure("E", tuple({Value(), Value(), data}), &plain, rules).find("mandatory component identification missing"),
              std::string::npos)
        << rules.String();
    EXPECT_NE(failure("P", tuple({Value(), Value(), data}), &plain, rules).find("mandatory component identification missing"),
              std::string::npos)
        << rules.String();
  }
  // An identification converter that is no ChoiceConverter, a data-value
  // converter that is no OctetStringConverter, a context-negotiation
  // converter that is no CompositeConverter.
  const tupleConv noChoice({&StringConv, &StringConv, &BytesConv});
  const tupleConv noOctets({&IdentificationConv, &StringConv, &StringConv});
  // Slot 3, context-negotiation, gets a StringConv where a composite converter is needed. The
  // nullptr in slot 0 stands for syntaxes, an alternative that no value in this test chooses.
  const choiceConv badNegotiation({nullptr, &OidConv, &Int64Conv, &StringConv, &OidConv, &NullConv});
  const tupleConv withBadNegotiation({&badNegotiation, &StringConv, &BytesConv});
  // The expected texts take the name from typeName(), so they follow a change of that name.
  const std::string notChoice = "converter " + StringConv.typeName() + " is not a ChoiceConverter";
  const std::string notOctets = "converter " + StringConv.typeName() + " is not a OctetStringConverter";
  const std::string notComposite = "converter " + StringConv.typeName() + " is not a CompositeConverter";
  for (EncodingRules rules : kAllRules) {
    // Value notation walks the associated type, whose identification is a component.
    EXPECT_EQ(failure("E", tuple({syntax, Value(), data}), &noChoice, rules),
              rules == AVN ? std::string("at identification: ").append(notChoice) : notChoice)
        << rules.String();
    EXPECT_NE(failure("E", tuple({syntax, Value(), data}), &noOctets, rules).find(notOctets), std::string::npos)
        << rules.String();
    // Chosen{3, ...} selects context-negotiation, so the faulty slot is the one reached. Its
    // string is never interpreted as a value: the message is about the converter.
    EXPECT_NE(failure("E", tuple({Value::of(Chosen{3, str("x")}), Value(), data}), &withBadNegotiation, rules)
                  .find(notComposite),
              std::string::npos)
        << rules.String();
    // In these four rules PFixed is written as a bare OCTET STRING, a path of its own that has to
    // check the data-value converter itself. The other rules write the associated SEQUENCE.
    if (rules == PER_ALIGNED || rules == PER_UNALIGNED || rules == BASIC_OER || rules == CANONICAL_OER) {
      EXPECT_EQ(failure("PFixed", tuple({fixed, Value(), data}), &noOctets, rules), notOctets) << rules.String();
      // Decoding the fixed form sets the identification through its converter.
      Asn1Buffer b(rules, Octets{0x02, 0x01, 0x02});
      EXPECT_EQ(type("PFixed").Decode(b, &noChoice).status.message(), notChoice) << rules.String();
    }
  }
}

// A new record holds no identification, and SetComponent of an empty value
// clears it: encoding such a record is the walker's mandatory-component
// failure in every rules.
TEST_F(Associated, AbsentIdentification) {
  const std::string missing = "mandatory component identification missing";
  for (EncodingRules rules : kAllRules) {
    EXPECT_NE(encodeError("E", External{}, rules).find(missing), std::string::npos)
        << rules.String() << ": " << encodeError("E", External{}, rules);
    EXPECT_NE(encodeError("P", EmbeddedPdv{}, rules).find(missing), std::string::npos)
        << rules.String() << ": " << encodeError("P", EmbeddedPdv{}, rules);
    EXPECT_NE(encodeError("S", CharacterString{}, rules).find(missing), std::string::npos)
        << rules.String() << ": " << encodeError("S", CharacterString{}, rules);
  }
  EXPECT_FALSE(External{}.Identification.has_value());
  // The Value holds a shared_ptr to the record, so what SetComponent changes is seen through v by
  // the later checks and by the encoder.
  Value v = Value::of(std::make_shared<External>(External{syntaxOf({2, 1, 1}), std::nullopt, kData}));
  // Component 0 is the identification, and variant index 1 is syntax.
  EXPECT_EQ(ExternalConv.GetComponent(v, 0).get<Identification>().index(), 1u);
  ExternalConv.SetComponent(v, 0, Value());
  EXPECT_TRUE(ExternalConv.GetComponent(v, 0).empty());
  EXPECT_FALSE(v.get<std::shared_ptr<External>>()->Identification.has_value());
  Asn1Buffer b(DER);
  EXPECT_NE(type("E").Encode(v, b, &ExternalConv).message().find(missing), std::string::npos);
  // After being cleared, the identification can be set again. FromAlternative wraps the plain
  // integer as alternative 2, and the record then holds an Identification, not the bare number.
  ExternalConv.SetComponent(v, 0, IdentificationConv.FromAlternative(2, Value::of(std::int64_t{7})));
  EXPECT_EQ(text(v.get<std::shared_ptr<External>>()->Identification), "presentation-context-id 7");
}

// Application converters that hand out owned copies of what they hold instead
// of lending it (a converter may do either): a SEQUENCE as a Tuple, a CHOICE
// as a Chosen.
class copyingTuple final : public ConverterOf<CompositeConverter> {
 public:
  // The component converters come as raw pointers and are not owned here. They must outlive this
  // object, so a local converter has to be declared before the copyingTuple that uses it.
  explicit copyingTuple(std::vector<const Converter*> components) : plain_(std::move(components)) {}
  Value Complete(Value v) const override { return v; }
  const Converter* ComponentConverter(std::int64_t i, const Type& t) const override {
    return plain_.ComponentConverter(i, t);
  }
  Value CreateComposite() const override { return plain_.CreateComposite(); }
  Value GetComponent(const Value& v, std::int64_t i) const override {
    const Tuple& t = v.get<Tuple>();
    // A slot outside the tuple reads as an empty Value, the same as a component left out. The sign
    // is tested first, because a negative index cast to size_t would become a huge number.
    if (i < 0 || static_cast<std::size_t>(i) >= t.size()) return Value();
    return t[static_cast<std::size_t>(i)];  // a copy: owned when the slot owns its value
  }
  // Creating and filling composites is left to the ordinary tuple converter; it is the reading in
  // GetComponent that is done differently here.
  void SetComponent(Value& v, std::int64_t i, Value x) const override { plain_.SetComponent(v, i, std::move(x)); }
  std::string typeName() const override { return "copyingTuple"; }

 private:
  tupleConv plain_;
};
// Differs in AlternativeValue, which returns the chosen value by value; choosing, creating and
// finding the alternative's converter are passed on to plain_. An adapter reading through it must
// keep the returned Value alive for as long as it uses anything inside.
class copyingChoice final : public ConverterOf<ChoiceConverter> {
 public:
  explicit copyingChoice(std::vector<const Converter*> alternatives) : plain_(std::move(alternatives)) {}
  std::int64_t Alternative(const Value& v) const override { return plain_.Alternative(v); }
  const Converter* AlternativeConverter(std::int64_t i, const Type& t) const override {
    return plain_.AlternativeConverter(i, t);
  }
  Value AlternativeValue(const Value& v) const override { return v.get<Chosen>().value; }
  Value FromAlternative(std::int64_t i, Value x) const override { return plain_.FromAlternative(i, std::move(x)); }
  std::string typeName() const override { return "copyingChoice"; }

 private:
  choiceConv plain_;
};

// Components handed out as owned copies are read as well as lent ones: the
// octets equal those of the associated-type records, and nothing the
// adapters read outlives the copy it came from.
TEST_F(Associated, ComponentsHandedOutAsOwnedCopies) {
  const copyingTuple records({&IdentificationConv, &StringConv, &BytesConv});
  // The context negotiation handed out as a copy, its components lent from that copy.
  const tupleConv negotiation({&Int64Conv, &OidConv});
  // Slot 0 is null because no row below chooses syntaxes through this converter; the rows that use
  // it choose alternatives 1 and 3. A row with Chosen{0, ...} would need a converter here first.
  const copyingChoice chosen({nullptr, &OidConv, &Int64Conv, &negotiation, &OidConv, &NullConv});
  const copyingTuple chosenRecords({&chosen, &StringConv, &BytesConv});
  const Value data = Value::of(kData);
  const Identification negotiated = Identification_context_negotiation{{7, ObjectIdentifier{2, 1, 1}}};
  const Value chosenNegotiation =
      Value::of(Chosen{3, tuple({Value::of(std::int64_t{7}), Value::of(ObjectIdentifier{2, 1, 1})})});
  struct Row {
    const char* what;
    const char* type;
    Value value;
    const Converter* converter;
    Identification same;  // the identification of the same value as a record
  };
  // The E and P rows present a context negotiation twice: once as an Identification read through
  // IdentificationConv, and once as a Chosen around a tuple, where two levels of copies are handed
  // out before the integer and the identifier are reached. Both must give the octets of the same
  // record.
  const Row rows[] = {
      {"syntax", "E", tuple({Value::of(Identification(syntaxOf({2, 1, 1}))), Value(), data}), &records,
       syntaxOf({2, 1, 1})},
      {"presentation-context-id", "E",
       tuple({Value::of(Identification(Identification_presentation_context_id{7})), str("d"), data}), &records,
       Identification_presentation_context_id{7}},
      {"context-negotiation", "E", tuple({Value::of(negotiated), Value(), data}), &records, negotiated},
      {"context-negotiation, chosen", "E", tuple({chosenNegotiation, Value(), data}), &chosenRecords, negotiated},
      {"syntax, chosen", "E", tuple({Value::of(Chosen{1, Value::of(ObjectIdentifier{2, 1, 1})}), Value(), data}),
       &chosenRecords, syntaxOf({2, 1, 1})},
      {"embedded pdv", "P", tuple({Value::of(negotiated), Value(), data}), &records, negotiated},
      {"embedded pdv, chosen", "P", tuple({chosenNegotiation, Value(), data}), &chosenRecords, negotiated},
      {"character string", "S", tuple({Value::of(Identification(syntaxOf({2, 1, 1}))), Value(), data}), &records,
       syntaxOf({2, 1, 1})},
      {"fixed", "PFixed", tuple({Value::of(Identification(Identification_fixed{})), Value(), data}), &records,
       Identification_fixed{}},
  };
  for (const Row& r : rows) {
    const Tuple& t = r.value.get<Tuple>();
    std::optional<std::string> descriptor;
    // Slot 1 is the descriptor. It is carried over into the expected record, since otherwise the
    // row that holds "d" would be compared with an encoding that lacks it.
    if (!t[1].empty()) descriptor = t[1].get<std::string>();
    for (EncodingRules rules : kAllRules) {
      Asn1Buffer b(rules);
      Status s = type(r.type).Encode(r.value, b, r.converter);
      ASSERT_TRUE(s.ok()) << r.what << " " << rules.String() << ": " << s.message();
      // The expected octets come from encoding the matching record under the same type and rules.
      // E and S have record types of their own, and the remaining names, P and PFixed, are both
      // EmbeddedPdv.
      Octets want = std::string_view(r.type) == "S" ? encode(r.type, CharacterString{r.same, descriptor, kData}, rules)
                    : std::string_view(r.type) == "E" ? encode(r.type, External{r.same, descriptor, kData}, rules)
                                                      : encode(r.type, EmbeddedPdv{r.same, descriptor, kData}, rules);
      EXPECT_EQ(hex(b.Bytes()), hex(want)) << r.what << " " << rules.String();
    }
  }
}

// Hostile encodings: every truncation and single-octet change of the valid
// encodings fails with an exception of a known kind, or decodes.
TEST_F(Associated, HostileEncodings) {
  std::vector<std::pair<std::string, Octets>> valid;
  for (EncodingRules rules : kAllRules) {
    for (std::size_t i = 0; i < 6; ++i) {
      valid.emplace_back("P", encode("P", EmbeddedPdv{everyIdentification(i), std::nullopt, kData}, rules));
      valid.emplace_back("S", encode("S", CharacterString{everyIdentification(i), std::nullopt, kData}, rules));
    }
    for (std::size_t i = 1; i < 4; ++i)
      valid.emplace_back("E", encode("E", External{everyIdentification(i), "d", kData}, rules));
    valid.emplace_back("PFixed", encode("PFixed", EmbeddedPdv{Identification_fixed{}, std::nullopt, kData}, rules));
    // The 16 is what this pass of the outer loop has just added: 6 times P and S makes 12, then 3
    // of E and 1 of PFixed. It must change with the lines above, or encodings of other rules would
    // be decoded under these. valid does not grow inside this loop, so the references into it stay
    // good.
    for (std::size_t k = valid.size() - 16; k < valid.size(); ++k) {
      const auto& [name, octets] = valid[k];
      // name is captured by an initializer because a structured binding cannot be captured by a
      // lambda before C++20.
      auto tryDecode = [&, name = name](const Octets& o) {
        Asn1Buffer b(rules, o);
        Status s = name == "E"   ? Decode<External>(type(name), b).status
                   : name == "S" ? Decode<CharacterString>(type(name), b).status
                                 : Decode<EmbeddedPdv>(type(name), b).status;
        // A changed octet may still give a valid encoding, for instance when it lies in the data,
        // so success is accepted. What fails the test is an error whose message reports an
        // internal error.
        if (!s.ok()) {
          EXPECT_EQ(s.message().find("internal error"), std::string::npos)
              << name << " " << rules.String() << " " << hex(o) << ": " << s.message();
        }
      };
      // Every proper prefix, from no octets at all up to all but the last.
      for (std::size_t n = 0; n < octets.size(); ++n) tryDecode(Octets(octets.begin(), octets.begin() + n));
      for (std::size_t at = 0; at < octets.size(); ++at)
        for (std::uint8_t x : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
          // The masks are XORed in: 00 leaves the encoding as it was, 01 flips the lowest bit, 80
          // the highest, 7F all but the highest and FF all eight. In 85, for example, 80 turns the
          // context tag 5 into 05. It works on a copy, so one change never adds to another.
          Octets o = octets;
          o[at] ^= x;
          tryDecode(o);
        }
    }
  }
  // Specific refusals: an alternative index beyond the six (PER), a tag of no
  // alternative (OER, BER), a length beyond the input.
  EXPECT_NE(decodeError<EmbeddedPdv>("P", unhex("C0020102"), PER_UNALIGNED).find("out of range 0..5"), std::string::npos);
  // 86 is context tag 6, one past the last alternative, fixed with 85.
  EXPECT_NE(decodeError<EmbeddedPdv>("P", unhex("86020102"), BASIC_OER).find("no alternative has tag"), std::string::npos);
  EXPECT_NE(decodeError<EmbeddedPdv>("P", unhex("2B08A002860082020102"), DER).find("no alternative has tag"),
            std::string::npos);
  // After the tag 85 for fixed, 84 announces a length in four octets, FF FF FF FF, or 4294967295,
  // while a single octet follows. The length is refused with the path of the component in front of
  // the text.
  EXPECT_EQ(decodeError<EmbeddedPdv>("P", unhex("8584FFFFFFFF01"), BASIC_OER), "at data-value: length 4294967295 too large");
}

TEST_F(Associated, NoDescriptorInEmbeddedPdvOrCharacterString) {
  for (EncodingRules rules : kAllRules) {
    // The text is the same in every rules, and for PFixed too, where PER and OER would write the
    // data value alone and the descriptor would not appear in the octets at all.
    EXPECT_EQ(encodeError("P", EmbeddedPdv{syntaxOf({2, 1, 1}), "d", kData}, rules),
              "EMBEDDED PDV has no data-value-descriptor (X.680 36.5, 44.5)")
        << rules.String();
    EXPECT_EQ(encodeError("S", CharacterString{syntaxOf({2, 1, 1}), "d", kData}, rules),
              "CHARACTER STRING has no data-value-descriptor (X.680 36.5, 44.5)")
        << rules.String();
    EXPECT_EQ(encodeError("PFixed", EmbeddedPdv{Identification_fixed{}, "d", kData}, rules),
              "EMBEDDED PDV has no data-value-descriptor (X.680 36.5, 44.5)")
        << rules.String();
  }
  // Decoding the BER family reads the associated SEQUENCE, whose descriptor
  // is OPTIONAL, and keeps what the encoder would refuse (the constraint
  // that makes it ABSENT is the validator's).
  auto back = decode<EmbeddedPdv>("P", unhex("2B0DA004810251018101648202" "0102"), BER);
  ASSERT_TRUE(back);
  // In the input 81 01 64 is the descriptor under [1], between the identification A0 04 81 02 51
  // 01 and the data 82 02 01 02; the lengths 6 + 3 + 4 make 13, or 0D.
  EXPECT_EQ(back->Data_value_descriptor, "d");
}

TEST_F(Associated, IdentificationFixedByTheConstraint) {
  // PER and OER write only the data value, as an OCTET STRING; decoding gives
  // the fixed identification.
  EmbeddedPdv fixed{Identification_fixed{}, std::nullopt, kData};
  for (EncodingRules rules : {PER_ALIGNED, PER_UNALIGNED, BASIC_OER, CANONICAL_OER}) {
    // 02 is the length and 01 02 the data. No choice index or tag precedes it, unlike P, whose
    // aligned PER form is A0 02 01 02.
    EXPECT_EQ(encode("PFixed", fixed, rules), (Octets{0x02, 0x01, 0x02})) << rules.String();
    auto back = decode<EmbeddedPdv>("PFixed", {0x02, 0x01, 0x02}, rules);
    ASSERT_TRUE(back);
    EXPECT_EQ(text(back->Identification), "fixed");
    EXPECT_EQ(back->Data_value, kData);
    // CHARACTER STRING takes the same short form; here the octets come from the encoder and are
    // not spelled out.
    auto s = decode<CharacterString>("SFixed", encode("SFixed", CharacterString{Identification_fixed{}, {}, kData}, rules),
                                     rules);
    ASSERT_TRUE(s);
    EXPECT_EQ(text(s->Identification), "fixed");
    // A value with another identification is given the fixed one (it is not written).
    EXPECT_EQ(encode("PFixed", EmbeddedPdv{syntaxOf({2, 1, 1}), std::nullopt, kData}, rules),
              (Octets{0x02, 0x01, 0x02}));

    // syntaxes counts as fixed because the constraint gives a single value for both the abstract
    // and the transfer syntax; leaving syntaxes as the one permitted alternative would not settle
    // which identifiers are meant.
    EXPECT_EQ(encode("PSyntaxes", EmbeddedPdv{everyIdentification(0), std::nullopt, kData}, rules),
              (Octets{0x02, 0x01, 0x02}));
    auto syn = decode<EmbeddedPdv>("PSyntaxes", {0x02, 0x01, 0x02}, rules);
    ASSERT_TRUE(syn);
    // The three octets decoded contain neither identifier: 1.2 and 2.1.1 are taken from the single
    // values in the constraint.
    EXPECT_EQ(text(syn->Identification), "syntaxes 1.2 2.1.1");
    // Neither an extensible constraint nor one of two root intersections fixes it.
    for (const char* name : {"PExtensible", "PTwoRoots"})
      EXPECT_EQ(encode(name, fixed, rules), encode("P", fixed, rules)) << name;
  }
  // BER writes the associated SEQUENCE whatever the constraint says.
  EXPECT_EQ(encode("PFixed", fixed, DER), encode("P", fixed, DER));
}

TEST_F(Associated, AsComponents) {
  struct Holder {
    External e;
    std::optional<EmbeddedPdv> p;
  };
  // Run for its effect and not for the pointer: Encode and Decode of a Holder below name no
  // converter, so the composite has to exist before the first of them. Being static, it is built
  // once even if the test is repeated in the same process.
  [[maybe_unused]] static CompositeOf<Holder>* conv = [] {
    auto* c = NewComposite<Holder>();
    // The fields are in the order of the components of the ASN.1 type, e and then p, and p is
    // optional on both sides.
    c->Fields({ValueField("e", &ExternalConv, &Holder::e), OptionalField("p", &EmbeddedPdvConv, &Holder::p)});
    return c;
  }();
  // The EXTERNAL has a descriptor and the EMBEDDED PDV has two numbers in its identification, so a
  // component read too short or too long would disturb what follows it.
  Holder h{{Identification_presentation_context_id{1}, "x", kData}, EmbeddedPdv{everyIdentification(3), {}, kData}};
  for (EncodingRules rules : kAllRules) {
    auto back = decode<Holder>("Holder", encode("Holder", h, rules), rules);
    ASSERT_TRUE(back) << rules.String();
    EXPECT_EQ(back->e.Data_value_descriptor, "x");
    ASSERT_TRUE(back->p.has_value());
    EXPECT_EQ(text(back->p->Identification), text(h.p->Identification));
  }
  // A failure inside carries the path of the component.
  Holder bad = h;
  // fixed is an alternative EXTERNAL cannot carry under DER, so the failure arises inside
  // component e after the outer SEQUENCE has been entered.
  bad.e.Identification = Identification_fixed{};
  Asn1Buffer b(DER);
  Status s = Encode(type("Holder"), bad, b);
  ASSERT_TRUE(s.isException());
  // rfind at position 0 checks that the path begins with e; what may follow it is left open.
  EXPECT_EQ(s.exception()->Path.rfind("e", 0), 0u) << s.exception()->Path;
}

// ---- The runtime's own pieces ----

TEST(AssociatedRuntime, NoAssociatedTypeForOtherKinds) {
  auto b = boolean();
  rt::Conv<CompositeConverter> c{&ExternalConv, &ExternalConv};
  // Caught by hand because the text of the error is compared as well; FAIL() covers the case where
  // nothing is thrown. The null type below needs just the kind of exception.
  try {
    rt::associatedOf(b.get(), c);
    FAIL();
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.text(), "no associated type");
  }
  EXPECT_THROW(rt::associatedOf(nullptr, c), rt::Error);
}

// The single-ASN1-type alternative of the EXTERNAL encoding becomes the data
// value only through the octets its open value keeps.
TEST(AssociatedRuntime, SingleAsn1TypeWithoutEncoding) {
  rt::encodingConverter e(rt::Conv<OctetStringConverter>{&BytesConv, &BytesConv});
  // Gives the error text, or "accepted" when nothing is thrown, so that an unexpected success
  // shows up as a plain mismatch of strings.
  auto refused = [&](Value x) {
    try {
      e.FromAlternative(0, std::move(x));
      return std::string("accepted");
    } catch (const rt::Error& err) {
      return err.text();
    }
  };
  EXPECT_EQ(refused(Value()), "single-ASN1-type: no encoding kept");
  auto open = std::make_shared<m::OpenValue>();
  open->Value = intV(5);
  // The open value holds a decoded integer but no octets, and the converter does not encode it
  // anew to obtain some. The cast to the base class makes the Value hold a pointer to
  // m::Asn1Value, the form used for the accepted case below too.
  EXPECT_EQ(refused(Value::of(std::static_pointer_cast<m::Asn1Value>(open))), "single-ASN1-type: no encoding kept");
  auto kept = std::make_shared<m::OpenValue>();
  kept->Value = octetsV({0x05});
  Value data = e.FromAlternative(0, Value::of(std::static_pointer_cast<m::Asn1Value>(kept)));
  // The octets are passed on as they were kept, with no look at whether they form a complete
  // encoding: the lone octet 05 is accepted.
  EXPECT_EQ(data.get<Bytes>(), (Octets{0x05}));
}

TEST(AssociatedRuntime, ModelsAreBuiltOnce) {
  const rt::associatedModels& a = rt::associated();
  // Comparing addresses shows that both calls return the same object, so a reference to the models
  // can be shared between callers.
  EXPECT_EQ(&a, &rt::associated());
  ASSERT_TRUE(a.identification->Root.has_value());
  EXPECT_EQ(a.identification->Root->size(), 6u);
  EXPECT_EQ((*a.identification->Root)[3]->Name, "context-negotiation");
  // Four components: direct reference, indirect reference, descriptor and the encoding. The
  // general form of EMBEDDED PDV has two, identification and data value, which is why its PER
  // encodings above start with the choice index and no presence bit.
  EXPECT_EQ(a.externalSequence->Root->size(), 4u);
  EXPECT_EQ(a.embeddedPdvGeneral->Root->size(), 2u);
}

}  // namespace
}  // namespace zarvo::testing
