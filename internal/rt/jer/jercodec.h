// The JSON encoding rules (rules 10): the codec jerCodec.
//
// The writer produces compact JSON (no white space; "," between members and
// elements, ":" after names) into one string that goes into the buffer at
// finish. The walker walks the structures; the codec writes and reads their
// punctuation through the hooks (jerstructures.cpp) and keeps the scalar
// kinds (jersimple.cpp, jerstrings.cpp).
//
// The reader works in place on the buffer's octets: every position is an
// octet offset of the input, counted from the first octet read. Ill-formed
// UTF-8 is repaired (one U+FFFD per run) only in the strings it returns and
// the spans of input it hands on. The first fault raises a finished
// exception with one Problem (path, octet span, message); reading never
// resumes. Skipping a value is iterative, so nesting depth costs no stack.
//
// Encoding instructions reach the value they govern through a pending list
// (`jer`, `instructed`): the outermost instructed type with JER instructions
// sets it, references, tags and the associated types pass it on, and the
// kind that reads instructions takes it (own); every other kind, and every
// member entered, clears it.
//
// Its only entry is createCodec (newJerCodec). One codec serves one call on
// one thread. Tests: tests/jer_test.cpp; fuzzing: tests/fuzz/jer_fuzz.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/model/model.h"
#include "internal/rt/buffer.h"
#include "internal/rt/codec.h"
#include "public/bigint.h"
#include "public/bitstring.h"
#include "public/status.h"

namespace zarvo::rt {

class jerCodec final : public noEnter, public codec {
 public:
  explicit jerCodec(Buffer& buffer) noexcept
      : codec(this, &buffer, structureShape{.walked = true, .anyOrder = true, .numberOrder = true}) {}

  ZARVO_SCALAR_OPERATIONS
  ZARVO_RULES_OPERATIONS(Time, TimeType)
  ZARVO_RULES_OPERATIONS(Instructed, InstructedType)
  ZARVO_RULES_OPERATIONS(ClassField, ClassFieldType)
  // The associated types (jerstructures.cpp).
  ZARVO_ASSOCIATED_OPERATIONS

  void finish() override;
  Value finishDecoding(Value value) override;

  // ---- the hooks of the structure walk (jerstructures.cpp)
  bool omitsDefaultsOf(const compositePlan&) override { return !pairNext; }
  hookMark beginComposite(const compositePlan& p, const Value& v) override;
  hookMark beginComponent(const compositePlan& p, const componentPlan& c) override;
  void endComposite(const compositePlan& p, hookMark m) override;
  hookMark beginList(const listPlan& p, const Value& v, std::int64_t n) override;
  hookMark beginElement(const listPlan& p, std::int64_t i) override;
  void endList(const listPlan& p, hookMark m) override;
  hookMark beginChoice(const choicePlan& p, const alternativePlan& a) override;
  void endChoice(const choicePlan& p, const alternativePlan& a, hookMark m) override;
  void enterOpenType(const model::ClassFieldType& t) override;
  void rawOpenValue(std::span<const std::uint8_t> octets) override;
  void readMissing(const compositePlan& p, const componentPlan& c, hookMark m) override;
  ZARVO_TAGGED_READ_HOOKS
  hookMark readBeginList(const listPlan& p) override;
  std::int64_t readElementCount(const listPlan& p, hookBody<void(std::int64_t, std::int64_t)> elements) override;
  void readEndList(const listPlan& p, hookMark m) override;
  std::int64_t readChoice(const choicePlan& p) override;
  void readEndChoice(const choicePlan& p, const alternativePlan& a) override;
  Octets readRawOpenValue() override;
  std::string_view rulesFamily() const override { return "JER"; }

  // ---- pending instructions (jerreader.cpp)
  const model::RefList<model::JerInstruction>* jer = nullptr;  // the pending list, or null
  bool instructed = false;
  void enterOccurrence() noexcept {
    jer = nullptr;
    instructed = false;
  }
  // The pending list, cleared.
  const model::RefList<model::JerInstruction>* own() noexcept {
    const auto* l = jer;
    enterOccurrence();
    return l;
  }
  void instruct(const model::InstructedType& t) noexcept;
  // The first-character set of the values of a type (for UNWRAPPED CHOICE).
  const std::string& jerKinds(const model::Asn1Type* t);
  // A type under its tags and references, with the instructions that shape
  // its values (bit 1 UNWRAPPED, 2 ARRAY, 4 OBJECT): what a set depends on.
  using kindsKey = std::pair<const model::Asn1Type*, unsigned>;
  // The texts of an ENUMERATED type's items under an instruction list, made
  // once per type and list (jersimple.cpp).
  struct enumEntry {
    std::string_view text;
    const model::NamedNumber* item;
  };
  const std::vector<enumEntry>& enumEntries(const model::EnumeratedType& t,
                                            const model::RefList<model::JerInstruction>* l);

  // ---- writing
  std::string out;
  // A JSON string of the UTF-8 text; Error of codePoints for text that is not UTF-8.
  void string(std::string_view text);
  void hexOctets(std::span<const std::uint8_t> octets);

  // ---- reading (jerreader.cpp)
  std::string_view txt();
  std::size_t next();  // skips white space; the position
  bool at(char ch) {
    next();
    return pos < text.size() && text[pos] == ch;
  }
  bool take(char ch) {
    if (!at(ch)) return false;
    ++pos;
    return true;
  }
  void expect(char ch);
  bool literal(std::string_view word);
  std::string jsonString(std::string_view what);
  // A JSON number's text at the position (empty and nothing moved when none):
  // digits of any script and loose forms (007, 1., 1e) unless strictNumbers.
  std::string_view jsonNumber();
  bool strictNumbers = false;  // numbers only in the strict JSON form, else a fault
  // Whether raw holds exactly one JSON value in the strict grammar (text that
  // is written as it stands): oneValue, or why not.
  enum class jsonText { oneValue, empty, notOne };
  jsonText checkText(std::string_view raw);
  // The text of a JSON integer, -?(0|[1-9][0-9]*), at the position; else
  // fails with "expected an integer".
  std::string_view integerText();
  BigInt integer();
  void skipValue();
  char kind();
  // The text of the input from start to the position, ill-formed UTF-8 repaired.
  Octets span(std::size_t start) const;

  // Raise the finished exception of one problem.
  [[noreturn]] void failAt(std::size_t start, std::size_t end, std::string message);
  [[noreturn]] void fail(std::string message);

  std::string_view text;  // the input: the buffer's octets from Position to Limit
  bool textReady = false;
  std::size_t pos = 0;    // reading position in text, in octets

  // ---- the structures being written and read (jerstructures.cpp)
  struct open {
    bool array = false;      // SEQUENCE, SET in the ARRAY form; a list in the array form
    bool pair = false;       // the element SEQUENCE of a list in the OBJECT form
    bool deferring = false;  // reading: the deferred components are being read
    std::int64_t written = 0;  // members written, or the next slot (ARRAY)
    std::size_t start = 0;   // reading: where the value began
    std::size_t end = 0;     // reading: after the closing bracket
    std::size_t flags = 0;   // reading: its present flags in present_ (one per component)
    std::size_t deferred = 0;  // reading: its deferred components in deferred_
    std::size_t nextDeferred = 0;
  };
  std::vector<open> opened;
  std::vector<std::uint8_t> present_;
  struct deferredComponent {
    std::size_t position;
    std::uint32_t component;
  };
  std::vector<deferredComponent> deferred_;
  std::vector<std::uint8_t> unwrapped_;  // per CHOICE being walked
  bool nullSlotIsAbsent(const componentPlan& c);
  bool pairNext = false;                 // the next SEQUENCE is a list element in the OBJECT form

 private:
  std::map<kindsKey, std::string> kinds_;
  std::unordered_map<const model::Asn1Type*, const std::string*> kindsOfType_;
  std::map<std::pair<const void*, const void*>, std::vector<enumEntry>> enumEntries_;
};

std::unique_ptr<codec> newJerCodec(Buffer& buffer);

// The JER instructions that govern a type: the first non-empty list of an
// instructed type on the way through instructions, tags, references and
// class fields with a fixed type; null when there is none.
const model::RefList<model::JerInstruction>* jerInstructions(const model::Asn1Type* t);

// Whether the list holds an instruction of kind K.
template <class K>
bool holds(const model::RefList<model::JerInstruction>* l) noexcept {
  if (l == nullptr) return false;
  for (const auto& i : model::items(*l))
    if (model::isa<K>(i.get())) return true;
  return false;
}

}  // namespace zarvo::rt
