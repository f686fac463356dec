// BER, CER and DER (rules 0, 1 and 2): the codec berCodec.
//
// berCodec is the walker `codec` together with the frame of berframe.h (the
// back-to-front writer and the reader with its limits) and the 61 operations
// of `rules`: the simple kinds in bersimple.cpp, the structured kinds, CHOICE,
// tagging and open types in berstructured.cpp. Its only entry is createCodec
// (registered by registerBerCodecs); the DEFAULT comparison of
// defaultomitting.cpp makes its own DER codec with compareDefaults set.
// One codec serves one call on one thread.
// Tests: tests/ber_test.cpp, tests/berframe_test.cpp; fuzzing:
// tests/fuzz/{ber,cer,der}_fuzz.cpp; speed: bench/ber_bench.cpp.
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

namespace zarvo::rt {


// The tag of the rules' own kind, as BER writes it.
inline BerTag berTag(const model::Tag& t) noexcept { return BerTag{static_cast<int>(t.TagClass), t.Number}; }

class berCodec final : public noHooks, public BerFrame, public codec {
 public:
  // rules: 0 BER, 1 CER, 2 DER. compareDefaults: the codec of a DEFAULT
  // comparison (DER only), which drops a component whose DER encoding equals
  // that of its DEFAULT value itself instead of asking the converter wrapper.
  berCodec(Buffer& b, int rules, bool compareDefaults = false);

  void finish() override;

#define ZARVO_TYPE_KIND(Op, R) ZARVO_RULES_OPERATIONS(Op, R)
#include "internal/model/kinds.def"

  bool comparesDefaults() const noexcept { return compareDefaults_; }

 private:
  struct slot {
    const model::Component* component;
    std::int64_t number;
    bool required;
  };
  struct present {
    const slot* s;
    Value value;
  };

  // ---- simple kinds
  BigInt integer(const BerTag& t);
  void string(const BerTag& t, std::span<const std::uint8_t> octets);
  Octets readString(const BerTag& t);
  // The text of a string encoding: its octets read in place when primitive.
  std::string readText(const BerTag& t, int kind, bool known);
  void bitString(std::span<const std::uint8_t> bits, std::int64_t length, const model::BitStringType& type);
  BitString readBitString();
  Octets containedEncoding(const Value& value, const model::ContentsConstraint* cc, const Converter* contained);
  Value containedValue(Octets octets, const model::ContentsConstraint* cc, const Converter* contained);
  void checkContents(std::span<const std::uint8_t> octets, bool whole, const model::ContentsConstraint* cc);

  // ---- structured kinds
  void slots(smallVector<slot, 16>& out, const model::RefList<model::Component>& root, std::int64_t before,
             const model::RefList<model::ExtensionAddition>& additions);
  void checkGroups(const Value& value, std::int64_t first, const model::RefList<model::ExtensionAddition>& additions,
                   const CompositeConverter& c);
  void component(const Value& value, const model::Component& comp, std::int64_t number,
                 Conv<CompositeConverter> c);
  void composite(const Value& value, const model::Asn1Type& type, const smallVector<slot, 16>& slots, bool set,
                 std::int64_t first, const model::RefList<model::ExtensionAddition>& additions,
                 Conv<CompositeConverter> c);
  Value readComposite(const model::Asn1Type& type, const smallVector<slot, 16>& slots, bool set, bool extensible,
                      Conv<CompositeConverter> c);
  void list(const Value& value, const model::ListType& type, bool set, Conv<ListConverter> c);
  Value readList(const model::ListType& type, Conv<ListConverter> c);
  carriedMap* carried() const noexcept;
  bool matches(const model::Asn1Type* type, const BerHeader& h, int depth = 0);
  // Under compareDefaults: whether the octets just written for a component
  // are the DER encoding of its DEFAULT value.
  bool writtenIsDefault(const model::Component& comp, std::span<const std::uint8_t> written);

  bool compareDefaults_;
};

// Registers the factories of rules 0, 1 and 2.
void registerBerCodecs() noexcept;

}  // namespace zarvo::rt
