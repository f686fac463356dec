// BER, CER and DER (rules 0, 1 and 2): the codec berCodec.
//
// berCodec is the walker `codec` together with the frame of berframe.h (the
// back-to-front writer and the reader with its limits), the scalar kinds
// (bersimple.cpp), and the hooks of the walker's structure walk with the
// tagging kinds (berstructured.cpp). Its only entry is createCodec
// (registered by registerBerCodecs). One codec serves one call on one thread.
// Tests: tests/ber_test.cpp, tests/berframe_test.cpp; fuzzing:
// tests/fuzz/{ber,cer,der}_fuzz.cpp; speed: bench/codecs_bench.cpp,
// bench/messages_bench.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "internal/model/model.h"
#include "internal/rt/ber/berframe.h"
#include "internal/rt/codec.h"
#include "internal/rt/convertvalue.h"
#include "internal/rt/smallvec.h"

namespace zarvo::rt {


// The tag of the rules' own kind, as BER writes it.
inline BerTag berTag(const model::Tag& t) noexcept { return BerTag{static_cast<int>(t.TagClass), t.Number}; }

class berCodec final : public noHooks, public BerFrame, public codec {
 public:
  // rules: 0 BER, 1 CER, 2 DER.
  berCodec(Buffer& b, int rules);

  void finish() override;

  ZARVO_SCALAR_OPERATIONS
  ZARVO_RULES_OPERATIONS(Explicit, ExplicitType)
  ZARVO_RULES_OPERATIONS(Implicit, ImplicitType)
  ZARVO_RULES_OPERATIONS(Time, TimeType)
  ZARVO_ASSOCIATED_OPERATIONS

  // ---- hooks of the structure walk (berstructured.cpp)
  hookMark beginComposite(const compositePlan& p, const Value& v) override;
  hookMark beginComponent(const compositePlan& p, const componentPlan& c) override;
  void endComponent(const compositePlan& p, const componentPlan& c, hookMark m) override;
  bool dropIfWritten(hookMark m, std::span<const std::uint8_t> der) override;
  void endComposite(const compositePlan& p, hookMark m) override;
  void rawOpenValue(std::span<const std::uint8_t> octets) override;
  void enterOpenType(const model::ClassFieldType& t) override;
  ZARVO_LIST_HOOKS
  hookMark beginChoice(const choicePlan& p, const alternativePlan& a) override;
  ZARVO_TAGGED_READ_HOOKS
  Octets readRawOpenValue() override;
  hookMark readBeginList(const listPlan& p) override;
  std::int64_t readElementCount(const listPlan& p, hookBody<void(std::int64_t, std::int64_t)> elements) override;
  // The octets left in the input: each element takes two at least.
  std::int64_t readRoom() const override;
  void readEndList(const listPlan& p, hookMark m) override;
  std::int64_t readChoice(const choicePlan& p) override;
  hookMark beginTags(const chainPlan& p) override;
  void endTags(const chainPlan& p, hookMark m) override;
  hookMark readBeginTags(const chainPlan& p) override;
  void readEndTags(const chainPlan& p, hookMark m) override;
  std::string_view rulesFamily() const override { return "BER, CER and DER"; }
  std::string refusal(const model::Asn1Type& t) const override {
    return std::string(model::kindName(t.kind)) +
           " values are not supported in BER, CER and DER by this build of the runtime library";
  }

  // The encoding of a contained value, under the rules its constraint names.
  Octets containedEncoding(const Value& value, const model::ContentsConstraint* cc, const Converter* contained);
  // Checks plain octets of a string with a contained type (cc) against it;
  // nothing to do without one.
  void checkContents(std::span<const std::uint8_t> octets, bool whole, const model::ContentsConstraint* cc) {
    if (cc != nullptr && cc->Type != nullptr) [[unlikely]]
      checkContainedOctets(octets, whole, *cc);
  }

 private:
  // ---- simple kinds
  // The checked header of an INTEGER or ENUMERATED encoding of the tag want
  // (the pending IMPLICIT tag taken already).
  BerHeader integerHeader(const BerTag& want);
  // decodeInteger of any encoding but the common one (every failure).
  Value otherInteger(const Converter* c);
  // decodeEnumerated of any encoding but the common one (every failure).
  Value otherEnumerated(const model::EnumeratedType& t, Conv<EnumeratedConverter> c);
  // decodeEnumerated of an item read as a number: its checks and failures.
  Value enumeratedItem(const model::EnumeratedType& t, std::int64_t item, Conv<EnumeratedConverter> c);
  // decodeEnumerated of contents beyond 8 octets, whose header h is read.
  Value bigEnumerated(const model::EnumeratedType& t, const BerHeader& h, Conv<EnumeratedConverter> c);
  // Contents of at most 8 octets, whose header h is read, as a number.
  std::int64_t smallInteger(const BerHeader& h);
  void string(const BerTag& t, std::span<const std::uint8_t> octets);
  Octets readString(const BerTag& t);
  // readString of the tag want, the pending IMPLICIT tag taken already.
  Octets readStringTagged(const BerTag& want);
  // A text written as its UTF-8 (utf8) or one-octet-per-character octets.
  void textString(const BerTag& t, std::string_view text, bool utf8);
  // The contents of a constructed (segmented) string whose header h is read.
  Octets segments(const BerHeader& h);
  // The text of a string encoding: its octets read in place when primitive.
  std::string readText(const BerTag& t, int kind, bool known);
  // readText as the value of c (the library's StringConv's string made in
  // the value's place).
  Value readTextValue(const BerTag& t, int kind, bool known, Conv<CharacterStringConverter> c);
  // readText of any encoding but the common one (every failure).
  std::string otherText(const BerTag& t, int kind, bool known);
  void bitString(std::span<const std::uint8_t> bits, std::int64_t length, const model::BitStringType& type);
  BitString readBitString();
  // readBitString of any encoding but the common one (every failure).
  BitString otherBitString();
  Value containedValue(Octets octets, const model::ContentsConstraint* cc, const Converter* contained);
  void checkContainedOctets(std::span<const std::uint8_t> octets, bool whole, const model::ContentsConstraint& cc);

  // ---- structures
  bool matches(const model::Asn1Type* type, const BerHeader& h, int depth = 0);
  // matches for a planned component or alternative, by its planned tag when it has one.
  template <class Member>
  bool matchesPlanned(const Member& m, const BerHeader& h);
  hookMark openConstructed(const BerTag& t, bool canonical);
  void closeConstructed(hookMark m, bool byIdentifier, bool byOctets);
  hookMark readConstructed(const BerTag& t);
  // readConstructed of any header but the common one (every failure).
  hookMark otherConstructed(const BerTag& want);
  // Leaves the contents that readConstructed entered (mark m): definite
  // contents read to their end at once, anything else by leave (every
  // failure).
  void leaveConstructed(hookMark m) {
    if (m.b != -1 && b_->Position == end_) [[likely]] {
      end_ = m.a;
      return;
    }
    otherEnd(m);
  }
  void otherEnd(hookMark m);
  // readChoice by the full match of the header (tagged: every alternative has a tag).
  std::int64_t searchAlternative(const choicePlan& p, bool tagged);
  // readComponent of anything but a SEQUENCE's next component under the
  // common header, and of a cut or uncommon one.
  std::int64_t laterComponent(const compositePlan& p, std::size_t from, std::span<const std::uint8_t> seen);
  // readComponent by the full match of every header and member.
  std::int64_t searchComponent(const compositePlan& p, std::size_t from, std::span<const std::uint8_t> seen);
  // The failure or the skip of a component no plan matches (readComponent).
  void unknownComponent(const compositePlan& p, std::span<const std::uint8_t> seen, BerHeader h);
  // beginTags and readBeginTags of a chain with EXPLICIT tags.
  hookMark beginWrappers(const chainPlan& p);
  hookMark readWrappers(const chainPlan& p);
  // readWrappers of one EXPLICIT tag under any header but the common one.
  void enterWrapper(const model::Tag& t);

  // An open constructed encoding and, for the canonical orders, where its
  // pieces (the members written in place) start in pieces_.
  struct openMark {
    Mark mark;
    std::size_t pieces;
  };
  // One member written in place: its key, octets after it, octets of it.
  struct piece {
    std::uint64_t key;
    std::size_t from, size;
  };
  smallVector<openMark, 16> open_;
  smallVector<piece, 32> pieces_;
  // The EXPLICIT tags of the folded chains in progress: open when encoding,
  // entered (header and the contents end to restore) when decoding.
  struct enteredTag {
    BerHeader h;
    std::int64_t saved;
  };
  smallVector<Mark, 16> tagMarks_;
  smallVector<enteredTag, 16> tagReads_;

  // The CHOICE read last and BER's plan of it (readChoice).
  const choicePlan* lastChoice_ = nullptr;
  const plan* lastTable_ = nullptr;

  // The known-multiplier string kind read last and its universal tag.
  struct knownKind {
    model::KnownMultiplierStringTypeKind kind{};
    BerTag tag;
    bool valid = false;
  } knownKind_;

  // Copies of contained octets held while they are decoded (segmented
  // strings and BIT STRINGs, which are not decoded in place), counted against
  // the larger of 64 MiB and 16 times the input.
  void hold(std::int64_t n);
  std::int64_t input_ = 0;
  std::int64_t held_ = 0;
};

// Registers the factories of rules 0, 1 and 2.
void registerBerCodecs() noexcept;

}  // namespace zarvo::rt
