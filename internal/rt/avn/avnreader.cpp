// The value-notation lexer, the recovery of the error-tolerant reader, the
// problems, and the ends of encoding and decoding.
#include <algorithm>
#include <string>

#include <utf8proc.h>

#include "internal/rt/avn/avncodec.h"
#include "internal/rt/errors.h"
#include "internal/rt/text.h"

namespace zarvo::rt {

// Cuts the input text into tokens for the readers of each kind of value, and gathers what goes
// wrong on the way. Token methods skip space and comments first, then read at pos; on success they
// set pos and last to the token's end, so last stays there when later space is skipped. A problem
// that reading can get past is recorded by report, often through wrong, and finishDecoding throws
// them together at the end. One that leaves no place to go on from goes to fatal, which throws at
// once. Encoding gathers its text in out, which finish writes to the buffer.
std::unique_ptr<codec> newAvnCodec(Buffer& buffer) { return std::make_unique<avnCodec>(buffer); }

namespace {

// The character at i, or U+FFFD and width 0 at or past the end.
int runeAt(std::string_view s, std::size_t i, std::int32_t& cp) noexcept {
  if (i >= s.size()) {
    cp = 0xFFFD;
    return 0;
  }
  int w = decodeUtf8(reinterpret_cast<const std::uint8_t*>(s.data()) + i, s.size() - i, cp);
  // A width of 1 lets callers step over an ill-formed octet and tell it from the end of the text,
  // where the width is 0.
  if (w == 0) {
    cp = 0xFFFD;
    return 1;
  }
  return w;
}

// A letter of any script (Unicode category L).
bool isLetter(std::int32_t c) noexcept {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  const utf8proc_category_t k = utf8proc_category(c);
  return k == UTF8PROC_CATEGORY_LU || k == UTF8PROC_CATEGORY_LL || k == UTF8PROC_CATEGORY_LT ||
         k == UTF8PROC_CATEGORY_LM || k == UTF8PROC_CATEGORY_LO;
}
// A letter or a decimal digit (Unicode category Nd).
bool isLetterOrDigit(std::int32_t c) noexcept {
  if (c < 0x80) return isLetter(c) || (c >= '0' && c <= '9');
  return isLetter(c) || utf8proc_category(c) == UTF8PROC_CATEGORY_ND;
}

}  // namespace

std::string_view avnCodec::txt() {
  // The buffer counts in bits, the text in octets. Limit is clipped to the octets present, and the
  // copy is made once, so pos stays valid between calls.
  if (!textReady) {
    const std::int64_t from = buffer->Position / 8;
    const std::int64_t to = std::min<std::int64_t>(buffer->Limit / 8, static_cast<std::int64_t>(buffer->Data.size()));
    // The octets as they stand, so that positions count octets of the input;
    // ill-formed UTF-8 is repaired only in the content taken out of it.
    if (from < to)
      text.assign(reinterpret_cast<const char*>(buffer->Data.data() + from), static_cast<std::size_t>(to - from));
    textReady = true;
  }
  return text;
}

// Also loads the text: a method that starts with this call may use text directly.
void avnCodec::skipSpace() {
  txt();
  const std::size_t n = text.size();
  for (;;) {
    if (pos >= n) return;
    std::int32_t cp;
    int w = runeAt(text, pos, cp);
    if (javaWhitespace(cp)) {
      pos += static_cast<std::size_t>(w);
      continue;
    }
    if (text[pos] == '-' && pos + 1 < n && text[pos + 1] == '-') {
      pos += 2;
      // The comment ends at the next "--" or before the line break, which the next turn of the
      // loop skips as space.
      while (pos < n && text[pos] != '\r' && text[pos] != '\n') {
        if (text[pos] == '-' && pos + 1 < n && text[pos + 1] == '-') {
          pos += 2;
          break;
        }
        ++pos;
      }
      continue;
    }
    if (text[pos] == '/' && pos + 1 < n && text[pos + 1] == '*') {
      std::int64_t depth = 0;
      do {
        if (text[pos] == '/' && pos + 1 < n && text[pos + 1] == '*') {
          ++depth;
          pos += 2;
        } else if (text[pos] == '*' && pos + 1 < n && text[pos + 1] == '/') {
          --depth;
          pos += 2;
        } else {
          ++pos;
        }
      } while (depth > 0 && pos < n);
      continue;
    }
    return;
  }
}

bool avnCodec::take(char ch) {
  // Even when false is returned, pos has moved over the space; last has not.
  skipSpace();
  if (pos < text.size() && text[pos] == ch) {
    last = ++pos;
    return true;
  }
  return false;
}

void avnCodec::expect(char ch, std::string_view what) {
  if (!take(ch)) fatal("expected " + std::string(what));
}

// A word may start with '&'. A hyphen belongs to it only with a letter or digit right after, so
// "itu-t" is one word, while "a--x" ends at "a" and leaves the comment. An empty result means that
// no word was taken.
std::string_view avnCodec::word() {
  skipSpace();
  std::size_t i = pos;
  if (i < text.size() && text[i] == '&') ++i;
  std::int32_t cp;
  int w = runeAt(text, i, cp);
  if (w == 0 || !isLetter(cp)) return {};
  i += static_cast<std::size_t>(w);
  for (;;) {
    w = runeAt(text, i, cp);
    if (w == 0) break;
    if (isLetterOrDigit(cp)) {
      i += static_cast<std::size_t>(w);
      continue;
    }
    if (cp == '-') {
      std::int32_t after;
      int w2 = runeAt(text, i + 1, after);
      if (w2 != 0 && isLetterOrDigit(after)) {
        i += 1 + static_cast<std::size_t>(w2);
        continue;
      }
    }
    break;
  }
  std::string_view s(text.data() + pos, i - pos);
  pos = last = i;
  return s;
}

std::string_view avnCodec::digits() {
  skipSpace();
  std::size_t i = pos;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  std::string_view s(text.data() + pos, i - pos);
  if (i > pos) pos = last = i;
  return s;
}

bool avnCodec::numberText(bool& minus, std::string_view& d) {
  skipSpace();
  // A '-' with no digits after it is given back, so the caller can try another form at the same
  // place. Since digits skips space, "- 5" is read as -5.
  const std::size_t noted = pos, notedLast = last;
  minus = take('-');
  d = digits();
  if (d.empty()) {
    pos = noted;
    last = notedLast;
    return false;
  }
  return true;
}

bool avnCodec::number(BigInt& n) {
  bool minus = false;
  std::string_view d;
  if (!numberText(minus, d)) return false;
  // The text is one or more ASCII digits here, which is what allows the result of parse to be used
  // unchecked.
  n = *BigInt::parse(d);
  if (minus) n = -n;
  return true;
}

bool avnCodec::cstring(std::string& s) {
  skipSpace();
  if (pos >= text.size() || text[pos] != '"') return false;
  s.clear();
  std::size_t i = pos + 1;
  bool breaks = false;
  for (;;) {
    std::size_t q = text.find('"', i);
    if (q == std::string::npos) fatal("a string with no closing \"");
    s.append(text, i, q - i);
    // A doubled quote stands for one: "a""b" yields a"b, and the search goes on after the pair.
    if (q + 1 < text.size() && text[q + 1] == '"') {
      s += '"';
      i = q + 2;
      continue;
    }
    i = q + 1;
    break;
  }
  pos = last = i;
  // Done after pos is set from the raw octets, so a repair that changes the length of s cannot
  // shift positions.
  if (!validUtf8(s))
    s = octetsText(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), true);
  breaks = s.find_first_of("\r\n") != std::string::npos;
  if (breaks) {
    // Each line break goes, with the spaces and tabs around it.
    std::string joined;
    std::size_t k = 0;
    while (k < s.size()) {
      // For example "ab", two spaces, CR LF, a tab and "cd" give "abcd". CR LF counts as one
      // break.
      if (s[k] == '\r' || s[k] == '\n') {
        while (!joined.empty() && (joined.back() == ' ' || joined.back() == '\t')) joined.pop_back();
        k += (s[k] == '\r' && k + 1 < s.size() && s[k + 1] == '\n') ? 2 : 1;
        while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
        continue;
      }
      joined += s[k++];
    }
    s = std::move(joined);
  }
  return true;
}

bool avnCodec::bhstring(std::string& d, char& letter) {
  skipSpace();
  if (pos >= text.size() || text[pos] != '\'') return false;
  // Only the quotes and the letter are checked here; the digits go to the caller unchecked,
  // without their white space.
  std::size_t q = text.find('\'', pos + 1);
  if (q == std::string::npos || q + 1 >= text.size() || (text[q + 1] != 'B' && text[q + 1] != 'H'))
    fatal("expected 'digits'B or 'digits'H");
  d.clear();
  for (std::size_t i = pos + 1; i < q; ++i) {
    char ch = text[i];
    if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\v' && ch != '\f' && ch != '\r') d += ch;
  }
  letter = text[q + 1];
  pos = last = q + 2;
  return true;
}

// Stops before a comma or closing brace at depth 0, so that the enclosing list can go on with its
// next item. Quoted strings are passed whole, as commas and braces in them don't count: from "{1,
// 2} x, y" it stops at the comma after x.
void avnCodec::skipValue() {
  std::int64_t depth = 0;
  std::string scratch;
  for (;;) {
    skipSpace();
    if (pos >= text.size()) break;
    const char ch = text[pos];
    if (depth == 0 && (ch == ',' || ch == '}')) break;
    if (ch == '"') {
      cstring(scratch);
    } else if (ch == '\'') {
      std::size_t q = text.find('\'', pos + 1);
      pos = q == std::string::npos ? text.size() : std::min(q + 2, text.size());
    } else if (ch == '(' || ch == '{') {
      ++depth;
      ++pos;
    } else if (ch == ')' || ch == '}') {
      --depth;
      ++pos;
    } else if (word().empty()) {
      std::int32_t cp;
      // At least one octet is passed, so the loop makes progress on characters that start no
      // token.
      pos += static_cast<std::size_t>(std::max(1, runeAt(text, pos, cp)));
    }
    pos = std::min(pos, text.size());
    last = pos;
  }
}

void avnCodec::report(std::size_t start, std::size_t end, std::string message, bool stops) {
  // Once no more are kept, a problem is only counted, except one that stops reading: it takes the
  // place of the last one kept.
  if (!keeps()) {
    if (!stops) {
      ++dropped;
      return;
    }
    // Room for the problem that stops reading: the last one kept goes.
    problemBytes -= problems.back().Path.size() + problems.back().Message.size();
    problems.pop_back();
    ++dropped;
  }
  Problem p;
  p.Path = trace.path();
  p.Start = static_cast<std::int64_t>(start);
  // The end may be an older value of last, lying before start, when no token was read.
  p.End = static_cast<std::int64_t>(std::max(start, end));
  p.Message = std::move(message);
  problemBytes += p.Path.size() + p.Message.size();
  problems.push_back(std::move(p));
}

Value avnCodec::wrong(std::size_t start, std::string message) {
  // Goes back to the start, so that a half-read value is skipped from its beginning with its
  // braces in balance.
  pos = last = start;
  skipValue();
  report(start, last, std::move(message));
  return failed();
}

namespace {

// Needs at least one problem. With 100 kept and 5 dropped, the message is the first problem "(and
// 104 more problems)".
[[noreturn]] void raiseProblems(std::vector<Problem>& problems, std::size_t dropped) {
  Asn1ExceptionPtr e = NewAsn1Problems(problems);
  if (dropped > 0) {
    // Only the first problems are kept; the message counts them all.
    auto all = std::make_shared<Asn1Exception>(*e);
    all->Message = problems.front().String() + " (and " + std::to_string(problems.size() - 1 + dropped) +
                   " more problems)";
    e = std::move(all);
  }
  throw Finished{std::move(e)};
}

}  // namespace

void avnCodec::fatal(std::string message) {
  // The range is the one character where the next token would start, or empty at the end of the
  // text.
  skipSpace();
  std::int32_t cp;
  const int w = runeAt(text, pos, cp);
  report(pos, pos + static_cast<std::size_t>(w), std::move(message), true);
  raiseProblems(problems, dropped);
}

Value avnCodec::finishDecoding(Value value) {
  skipSpace();
  if (pos < text.size()) report(pos, text.size(), "text after the value");
  // Set before the throw, so the input counts as consumed even after problems. A Limit of 20 bits
  // gives Position 16.
  buffer->Position = (buffer->Limit / 8) * 8;
  if (!problems.empty()) raiseProblems(problems, dropped);
  return value;
}

void avnCodec::finish() {
  WriteOctets(*buffer, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
}

}  // namespace zarvo::rt
