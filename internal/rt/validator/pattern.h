// PATTERN constraints: an ASN.1 character pattern (quantifier "#", quadruples
// "{g,p,r,c}", "\d", "\w", and "{", "}", "$", "&" as plain characters)
// translated into RE2 syntax and compiled, and the process-wide cache of the
// compiled expressions.
//
// The translation is compiled bare and always matched against the whole text
// (RE2 ANCHOR_BOTH), so no pattern can step outside its anchoring: "a)|.*|(b"
// is refused as unbalanced instead of matching everything. A "#" that would
// turn into text RE2 reads literally ("#" without a count, "#(x)", a count with
// leading zeros or too many digits) is refused; inside a character class "#"
// is the character itself. Translation is linear in the pattern: the search
// for the "}" of a quadruple stops at the first character that cannot belong
// to one. Tests: tests/pattern_test.cpp; bench/pattern_bench.cpp.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace zarvo::rt {

// The compiled expression of pattern p, from the cache or compiled and stored
// on a miss (replacing what another thread may have stored meanwhile; once the
// cache holds kPatternCacheLimit texts, new ones are compiled and not stored).
// Raises what compilePattern raises; a failed pattern is never stored.
std::shared_ptr<const re2::RE2> pattern(std::string_view p);

// p translated and compiled. Error "pattern P: #( without )", "pattern P:
// quadruple {T} out of range", "pattern P is not a valid regular expression:
// REASON"; Unsupported "\N{...} in a pattern is not supported by the validator
// yet".
std::shared_ptr<const re2::RE2> compilePattern(std::string_view p);

// Whether rest, which starts at a "{", opens a quadruple: a "}" follows and
// what stands between, blanks removed, is four runs of decimal digits
// separated by commas.
bool isQuadruple(std::string_view rest) noexcept;

// Whether the compiled pattern matches the whole of text.
bool matchesPattern(const re2::RE2& re, std::string_view text);

// The most pattern texts the cache holds.
inline constexpr std::size_t kPatternCacheLimit = 10000;

// The number of pattern texts in the cache (for tests).
std::size_t patternCacheSize();

}  // namespace zarvo::rt
