// ASN.1 value notation (rules 11): the codec avnCodec.
//
// The writer produces indented text: each component of a SEQUENCE or SET and
// each element of a list on a line of its own, two spaces per level; a
// CHOICE as its alternative's name, " : " and the value. The walker walks
// the structures; the codec writes and reads their punctuation through the
// hooks (avnstructures.cpp) and keeps the scalar kinds (avnsimple.cpp). The
// text goes into the buffer once, at finish.
//
// The reader is error-tolerant: a fault of the input is recorded as a
// Problem with its octet range, the faulty value is skipped up to the next
// "," or "}" of its level (skipValue) and reading goes on. A decode operation
// gives failedValue after a fault; the walker stores it nowhere, and a
// structure in which a problem was recorded gives failedValue itself. At the
// end (finishDecoding) every problem is raised together. A fault after which
// nothing can be read (a missing separator, an unclosed string) raises at
// once with the problems collected so far (fatal). The lexer and the problem
// bookkeeping are in avnreader.cpp.
//
// Its only entry is createCodec (newAvnCodec). One codec serves one call on
// one thread. Tests: tests/avn_test.cpp; fuzzing: tests/fuzz/avn_fuzz.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/model/model.h"
#include "internal/rt/buffer.h"
#include "internal/rt/codec.h"
#include "public/bigint.h"
#include "public/bitstring.h"
#include "public/status.h"

namespace zarvo::rt {

// The value a decode operation gives after it has reported a problem.
struct avnFailure {};
inline bool isAvnFailure(const Value& v) noexcept { return v.getIf<avnFailure>() != nullptr; }

// The number of problems one decoding stores; the rest are counted.
inline constexpr std::size_t kAvnProblemLimit = 10000;
// The text (paths and messages) that the stored problems of one decoding may
// hold: problems deep in a value carry long paths, and messages may list
// many names. Once it is used up the problems that follow are counted only.
inline constexpr std::size_t kAvnProblemBytes = std::size_t{8} << 20;

class avnCodec final : public noEnter, public codec {
 public:
  explicit avnCodec(Buffer& buffer) noexcept
      : codec(this, &buffer,
              structureShape{.walked = true, .anyOrder = true, .numberOrder = true, .writesComponents = buffer.Readable, .readsPastFaults = true}) {}

  ZARVO_SCALAR_OPERATIONS
  ZARVO_RULES_OPERATIONS(Time, TimeType)
  // Class fields and open types (avnopen.cpp).
  ZARVO_RULES_OPERATIONS(ClassField, ClassFieldType)
  // The associated types (avnassociated.cpp).
  ZARVO_ASSOCIATED_OPERATIONS

  void finish() override;
  Value finishDecoding(Value value) override;

  // ---- the hooks of the structure walk (avnstructures.cpp)
  hookMark beginComposite(const compositePlan& p, const Value& v) override;
  hookMark beginComponent(const compositePlan& p, const componentPlan& c) override;
  void endComponent(const compositePlan& p, const componentPlan& c, hookMark m) override;
  // With the buffer's Readable set: a type field as type notation, a value
  // set field as a value set (avnreadable.cpp).
  bool writeComponent(const compositePlan& p, const componentPlan& c, const Value& v) override;
  void endComposite(const compositePlan& p, hookMark m) override;
  ZARVO_LIST_HOOKS
  hookMark beginChoice(const choicePlan& p, const alternativePlan& a) override;
  void readMissing(const compositePlan& p, const componentPlan& c, hookMark m) override;
  ZARVO_TAGGED_READ_HOOKS
  hookMark readBeginList(const listPlan& p) override;
  std::int64_t readElementCount(const listPlan& p, hookBody<void(std::int64_t, std::int64_t)> elements) override;
  std::int64_t readChoice(const choicePlan& p) override;
  bool failedRead(const Value& v) const override { return isAvnFailure(v); }
  bool readGivesUp(hookMark m) override { return problemCount() > static_cast<std::size_t>(m.b); }
  Value readFailure() override { return failed(); }
  std::string_view rulesFamily() const override { return "AVN"; }

  // ---- writing
  std::string out;         // the text written so far
  std::int64_t level = 0;  // the writer's nesting level
  std::vector<std::int64_t> written;  // per open composite or list: its parts written so far

  void indent(std::int64_t n) { out.append(static_cast<std::size_t>(2 * n), ' '); }
  // A character string value: quoted, or a list with Quadruples for the controls.
  void string(std::string_view text);
  void hexOctets(std::span<const std::uint8_t> octets);

  // ---- reading (avnreader.cpp)
  std::string_view txt();
  void skipSpace();
  std::size_t next() {
    skipSpace();
    return pos;
  }
  bool at(char ch) {
    skipSpace();
    return pos < text.size() && text[pos] == ch;
  }
  bool take(char ch);
  void expect(char ch, std::string_view what);
  std::string_view word();
  std::string_view digits();
  // A number's sign and digits ("-" and the digits may have space between
  // them); false, nothing moved, when no digits stand there.
  bool numberText(bool& minus, std::string_view& digits);
  bool number(BigInt& n);
  // An INTEGER's number n that fits 64 bits, read at start, as its value.
  Value integerOf(const model::IntegerType& t, const Converter* c, std::size_t start, std::int64_t n);
  bool cstring(std::string& s);
  bool bhstring(std::string& digits, char& letter);
  // A bstring or hstring with its digits checked; false when none stands there.
  bool bits(BitString& out);
  // An open value's type name and the colon after it; null (after the
  // problem) when no type of that name is known.
  const model::Asn1Type* namedType();
  // The type assignment named module.name (module empty: any module) in the
  // walk's project; null after a problem over start..end.
  const model::Asn1Type* lookup(std::string_view module, std::string_view name, std::size_t start, std::size_t end);
  void skipValue();
  // Records a problem at start..end (its path the trace's), or counts it
  // when no more are kept; the last word of a fatal problem is always kept.
  void report(std::size_t start, std::size_t end, std::string message, bool stops = false);
  // Whether the next problem will be kept (else its message need not be built).
  bool keeps() const noexcept { return problems.size() < kAvnProblemLimit && problemBytes < kAvnProblemBytes; }
  Value wrong(std::size_t start, std::string message);
  [[noreturn]] void fatal(std::string message);
  std::size_t problemCount() const noexcept { return problems.size() + dropped; }
  static Value failed() { return Value::of(avnFailure{}); }

  std::string text;        // the whole input, read once
  bool textReady = false;
  std::size_t pos = 0;     // reading position in text, in octets
  std::size_t last = 0;    // just after the last token taken
  std::vector<Problem> problems;
  std::size_t dropped = 0;  // problems not kept (beyond kAvnProblemLimit or kAvnProblemBytes)
  std::size_t problemBytes = 0;  // the text held by problems
  std::vector<std::size_t> starts;  // per structure being read: where it began
  std::vector<bool> listOpen;        // per composite being read: no component read yet
  // The mandatory members of partly present extension groups of the
  // composite whose components were just read, reported missing at its end.
  std::vector<const componentPlan*> groupMissing;
};

std::unique_ptr<codec> newAvnCodec(Buffer& buffer);

// The type of a built-in type name ("INTEGER", "BIT STRING", "IA5String",
// ...): one shared type per name, of no project; null for any other name.
const model::Asn1Type* builtinType(std::string_view name);
// The name written before an open value of type t: its assignment's name
// (with its module when another module assigns the same name), else the
// name of its reference or built-in kind.
std::string openTypeName(const model::Asn1Type& t);

// The value of mantissa × 2^exponent rounded once to binary64.
double binaryScaled(const BigInt& mantissa, std::int64_t exponent);

}  // namespace zarvo::rt
