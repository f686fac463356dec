// BigInt over GMP. Every operation first tries the inline int64 form and
// falls back to a GMP integer only when an operand or the result leaves 64
// bits; results are normalised, so a value that fits int64 is never held big.
// Tests: tests/bigint_test.cpp.
#include "public/bigint.h"

#include <gmp.h>

#include <bit>
#include <climits>
#include <cmath>
#include <utility>

namespace zarvo {

static_assert(GMP_NUMB_BITS == 64, "BigInt assumes 64-bit GMP limbs without nails");
// mpz_fits_slong_p, mpz_get_si and mpz_set_ui work on long; they stand in for int64 and uint64
// only while long has 64 bits.
static_assert(sizeof(long) == 8 && sizeof(unsigned long) == 8, "BigInt assumes LP64");

struct BigInt::Big {
  mpz_t z;
};

namespace {

// Negates in unsigned arithmetic, so INT64_MIN yields 2^63 instead of overflowing.
std::uint64_t magnitudeOf(std::int64_t v) noexcept {
  return v < 0 ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
}

// A read-only GMP view of an int64, without allocation.
struct SmallView {
  mp_limb_t limb;
  mpz_t z;
  explicit SmallView(std::int64_t v) noexcept : limb(magnitudeOf(v)) {
    mpz_roinit_n(z, &limb, v < 0 ? -1 : v > 0 ? 1 : 0);
  }
  // z points at this object's own limb; the z of a copy would still point into the source.
  SmallView(const SmallView&) = delete;
  SmallView& operator=(const SmallView&) = delete;
};

}  // namespace

// Helpers with access to the private representation.
struct BigIntAccess {
  using Big = BigInt::Big;

  // The caller owns the result and passes it to finish, which frees it or hands it to a BigInt.
  static Big* fresh() {
    Big* b = new Big;
    mpz_init(b->z);
    return b;
  }

  // Takes ownership of b, normalising a value that fits int64 to the inline form.
  static BigInt finish(Big* b) {
    BigInt r;
    // This test upholds the normal form: compare, isZero and fitsInt64 all take a non-null big_ to
    // mean "outside int64".
    if (mpz_fits_slong_p(b->z)) {
      r.small_ = mpz_get_si(b->z);
      mpz_clear(b->z);
      delete b;
    } else {
      r.big_ = b;
    }
    return r;
  }

  // Runs op(result, a, b) over GMP views of the operands.
  template <class Op>
  static BigInt binary(const BigInt& a, const BigInt& b, Op op) {
    // Both views are built even when an operand is big; the view is then simply not chosen. The
    // result goes into a fresh integer, so a and b may be the same object.
    SmallView va(a.small_), vb(b.small_);
    mpz_srcptr za = a.big_ ? a.big_->z : va.z;
    mpz_srcptr zb = b.big_ ? b.big_->z : vb.z;
    Big* r = fresh();
    op(r->z, za, zb);
    return finish(r);
  }

  template <class Op>
  static BigInt unary(const BigInt& a, Op op) {
    SmallView va(a.small_);
    mpz_srcptr za = a.big_ ? a.big_->z : va.z;
    Big* r = fresh();
    op(r->z, za);
    return finish(r);
  }

  static mpz_srcptr view(const BigInt& a, SmallView& v) { return a.big_ ? a.big_->z : v.z; }
};

BigInt BigInt::fromUint64(std::uint64_t v) {
  if (v <= static_cast<std::uint64_t>(INT64_MAX)) return BigInt(static_cast<std::int64_t>(v));
  Big* b = BigIntAccess::fresh();
  mpz_set_ui(b->z, v);
  return BigIntAccess::finish(b);
}

// Leading zeros are accepted and "-0" gives plain zero; "", "-" and "+5" give nullopt.
std::optional<BigInt> BigInt::parse(std::string_view decimal) {
  std::string_view digits = decimal;
  bool negative = false;
  if (!digits.empty() && digits.front() == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Fast path: accumulate the magnitude while it fits 64 bits.
  std::uint64_t m = 0;
  bool fits = true;
  for (char c : digits) {
    // 18446744073709551615 still fits, while a last digit of 6 overflows in the addition. After an
    // overflow m is meaningless, so the GMP path rereads all the digits.
    if (__builtin_mul_overflow(m, 10u, &m) || __builtin_add_overflow(m, static_cast<unsigned>(c - '0'), &m)) {
      fits = false;
      break;
    }
  }
  if (fits) {
    if (!negative) return fromUint64(m);
    if (m <= static_cast<std::uint64_t>(INT64_MAX)) return BigInt(-static_cast<std::int64_t>(m));
    // The magnitude 2^63 has no positive int64 to negate, so INT64_MIN is returned directly;
    // larger negative magnitudes go on to GMP.
    if (m == static_cast<std::uint64_t>(INT64_MAX) + 1) return BigInt(INT64_MIN);
  }
  // mpz_set_str needs a terminating NUL, which a string_view does not promise.
  std::string text(digits);
  Big* b = BigIntAccess::fresh();
  mpz_set_str(b->z, text.c_str(), 10);  // the text was checked above: digits only
  if (negative) mpz_neg(b->z, b->z);
  return BigIntAccess::finish(b);
}

BigInt BigInt::fromMagnitude(std::span<const std::uint8_t> octets, bool negative) {
  // Leading zeros are dropped so that the octet count alone selects the 64-bit path; empty or
  // all-zero input ends up as 0.
  std::size_t i = 0;
  while (i < octets.size() && octets[i] == 0) ++i;
  octets = octets.subspan(i);
  if (octets.size() <= 8) {
    std::uint64_t m = 0;
    for (std::uint8_t o : octets) m = (m << 8) | o;
    if (!negative) return fromUint64(m);
    // ~m + 1 is the two's complement of m: 5 becomes -5, and 2^63 becomes INT64_MIN.
    if (m <= static_cast<std::uint64_t>(INT64_MAX) + 1) return BigInt(static_cast<std::int64_t>(~m + 1));
  }
  Big* b = BigIntAccess::fresh();
  mpz_import(b->z, octets.size(), 1, 1, 1, 0, octets.data());
  if (negative) mpz_neg(b->z, b->z);
  return BigIntAccess::finish(b);
}

BigInt BigInt::pow2(unsigned n) {
  // 2^62 is the largest power of two within int64; 2^63 is already one above INT64_MAX.
  if (n < 63) return BigInt(std::int64_t{1} << n);
  Big* b = BigIntAccess::fresh();
  mpz_setbit(b->z, n);
  return BigIntAccess::finish(b);
}

// Copies are deep: each BigInt owns its GMP integer alone, which lets the destructor free it
// unconditionally.
BigInt::BigInt(const BigInt& o) : small_(o.small_) {
  if (o.big_) {
    big_ = new Big;
    mpz_init_set(big_->z, o.big_->z);
  }
}

BigInt& BigInt::operator=(const BigInt& o) {
  if (this == &o) return *this;
  if (!o.big_) {
    if (big_) {
      mpz_clear(big_->z);
      delete big_;
      big_ = nullptr;
    }
    small_ = o.small_;
    return *this;
  }
  // An existing GMP integer is overwritten in place, saving a free and a new allocation.
  if (big_) {
    mpz_set(big_->z, o.big_->z);
  } else {
    big_ = new Big;
    mpz_init_set(big_->z, o.big_->z);
  }
  small_ = o.small_;
  return *this;
}

BigInt& BigInt::operator=(BigInt&& o) noexcept {
  // Without this check a self-move would free the integer and then keep the dangling pointer.
  if (this == &o) return *this;
  if (big_) {
    mpz_clear(big_->z);
    delete big_;
  }
  small_ = o.small_;
  big_ = o.big_;
  o.big_ = nullptr;
  o.small_ = 0;
  return *this;
}

BigInt::~BigInt() {
  if (big_) {
    mpz_clear(big_->z);
    delete big_;
  }
}

bool BigInt::fitsUint64() const noexcept {
  if (!big_) return small_ >= 0;
  // Negative values fail the sign test; 2^64 - 1 has 64 bits and passes, 2^64 has 65 and does not.
  return mpz_sgn(big_->z) > 0 && mpz_sizeinbase(big_->z, 2) <= 64;
}

std::uint64_t BigInt::toUint64() const noexcept {
  if (!big_) return static_cast<std::uint64_t>(small_);
  // mpz_get_ui yields the low 64 bits of the magnitude and ignores the sign, hence the
  // precondition.
  return mpz_get_ui(big_->z);
}

int BigInt::sign() const noexcept {
  if (!big_) return small_ < 0 ? -1 : small_ > 0 ? 1 : 0;
  return mpz_sgn(big_->z);
}

std::string BigInt::toString() const {
  if (!big_) return std::to_string(small_);
  // The two extra characters are for '-' and the NUL. The base 10 size may be one too large, so
  // the string is cut to its real length below.
  std::string s(mpz_sizeinbase(big_->z, 10) + 2, '\0');
  mpz_get_str(s.data(), 10, big_->z);
  s.resize(std::char_traits<char>::length(s.c_str()));
  return s;
}

std::size_t BigInt::bitLength() const noexcept {
  if (!big_) return static_cast<std::size_t>(std::bit_width(magnitudeOf(small_)));
  return mpz_sizeinbase(big_->z, 2);
}

std::vector<std::uint8_t> BigInt::magnitude() const {
  if (!big_) {
    std::uint64_t m = magnitudeOf(small_);
    // Rounds up to whole octets: 256 has 9 bits and gives the two octets 01 00; zero has none and
    // gives an empty vector.
    std::size_t n = (static_cast<std::size_t>(std::bit_width(m)) + 7) / 8;
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[n - 1 - i] = static_cast<std::uint8_t>(m >> (8 * i));
    return out;
  }
  std::vector<std::uint8_t> out((mpz_sizeinbase(big_->z, 2) + 7) / 8);
  std::size_t count = 0;
  mpz_export(out.data(), &count, 1, 1, 1, 0, big_->z);
  out.resize(count);
  return out;
}

namespace {

// top holds the 64 most significant bits of a magnitude (bit 63 set), worth
// top * 2^shift; sticky says whether any bit below them is set. Rounds once
// to 53 bits, ties to even.
double roundTop64(std::uint64_t top, bool sticky, long shift) {
  // Splits top into the 53 bits kept and the 11 dropped; a rest of 0x400 is exactly half unless
  // sticky is set.
  std::uint64_t mant = top >> 11;
  std::uint64_t rest = top & 0x7FF;
  constexpr std::uint64_t half = 0x400;
  if (rest > half || (rest == half && (sticky || (mant & 1)))) {
    ++mant;
    // Rounding up an all-ones mantissa carries into a 54th bit; halving it and raising the
    // exponent keeps the value.
    if (mant == (std::uint64_t{1} << 53)) {
      mant >>= 1;
      ++shift;
    }
  }
  long e = shift + 11;
  if (e > 2000) return HUGE_VAL;  // keeps ldexp's exponent argument in range
  return std::ldexp(static_cast<double>(mant), static_cast<int>(e));
}

}  // namespace

double BigInt::toDouble() const {
  if (!big_) {
    std::uint64_t m = magnitudeOf(small_);
    double d;
    if (m < (std::uint64_t{1} << 53)) {
      d = static_cast<double>(m);
    } else {
      // Moves the leading one to bit 63, offset by the negative shift. For 2^53 + 1, lead is 10,
      // mant 2^52 and rest 0x400: a tie with an even mantissa, so the result is 2^53.
      int lead = std::countl_zero(m);
      d = roundTop64(m << lead, false, -lead);
    }
    return small_ < 0 ? -d : d;
  }
  std::size_t n = mpz_sizeinbase(big_->z, 2);  // >= 64 for a big value
  std::size_t shift = n - 64;
  double d;
  // Binary64 ends below 2^1024, so a value this long is infinite without looking at its bits.
  if (n > 1100) {
    d = HUGE_VAL;
  } else {
    mpz_t top;
    mpz_init(top);
    // Truncation toward zero yields the leading bits of the magnitude for negative values too; the
    // sign is applied at the return.
    mpz_tdiv_q_2exp(top, big_->z, shift);
    std::uint64_t t = mpz_getlimbn(top, 0);
    mpz_clear(top);
    // The lowest set bit lies below the cut exactly when some dropped bit is set. It is the same
    // bit for a negative value as for its magnitude.
    bool sticky = shift > 0 && mpz_scan1(big_->z, 0) < shift;
    d = roundTop64(t, sticky, static_cast<long>(shift));
  }
  return mpz_sgn(big_->z) < 0 ? -d : d;
}

bool BigInt::testBit(std::size_t i) const {
  // From bit 63 upward each bit equals the sign, and answering that directly avoids a shift of 64
  // or more.
  if (!big_) return i >= 63 ? small_ < 0 : ((small_ >> i) & 1) != 0;
  return mpz_tstbit(big_->z, i) != 0;
}

BigInt BigInt::operator-() const {
  // -INT64_MIN does not fit int64, so it takes the GMP path and becomes the big value 2^63;
  // negating that comes back inline through finish.
  if (!big_ && small_ != INT64_MIN) return BigInt(-small_);
  return BigIntAccess::unary(*this, [](mpz_ptr r, mpz_srcptr a) { mpz_neg(r, a); });
}

BigInt BigInt::abs() const {
  if (!big_ && small_ != INT64_MIN) return BigInt(small_ < 0 ? -small_ : small_);
  return BigIntAccess::unary(*this, [](mpz_ptr r, mpz_srcptr a) { mpz_abs(r, a); });
}

BigInt operator+(const BigInt& a, const BigInt& b) {
  std::int64_t r;
  // On overflow r is discarded and GMP recomputes from the operands, as in subtraction and
  // multiplication below.
  if (!a.big_ && !b.big_ && !__builtin_add_overflow(a.small_, b.small_, &r)) return BigInt(r);
  return BigIntAccess::binary(a, b, [](mpz_ptr z, mpz_srcptr x, mpz_srcptr y) { mpz_add(z, x, y); });
}

BigInt operator-(const BigInt& a, const BigInt& b) {
  std::int64_t r;
  if (!a.big_ && !b.big_ && !__builtin_sub_overflow(a.small_, b.small_, &r)) return BigInt(r);
  return BigIntAccess::binary(a, b, [](mpz_ptr z, mpz_srcptr x, mpz_srcptr y) { mpz_sub(z, x, y); });
}

BigInt operator*(const BigInt& a, const BigInt& b) {
  std::int64_t r;
  if (!a.big_ && !b.big_ && !__builtin_mul_overflow(a.small_, b.small_, &r)) return BigInt(r);
  return BigIntAccess::binary(a, b, [](mpz_ptr z, mpz_srcptr x, mpz_srcptr y) { mpz_mul(z, x, y); });
}

BigInt operator/(const BigInt& a, const BigInt& b) {
  // INT64_MIN / -1 is 2^63, the one inline quotient that overflows.
  if (!a.big_ && !b.big_ && !(a.small_ == INT64_MIN && b.small_ == -1)) return BigInt(a.small_ / b.small_);
  return BigIntAccess::binary(a, b, [](mpz_ptr z, mpz_srcptr x, mpz_srcptr y) { mpz_tdiv_q(z, x, y); });
}

BigInt operator%(const BigInt& a, const BigInt& b) {
  // A remainder by -1 is always 0; computing INT64_MIN % -1 natively would be undefined.
  if (!a.big_ && !b.big_) return BigInt(b.small_ == -1 ? 0 : a.small_ % b.small_);
  return BigIntAccess::binary(a, b, [](mpz_ptr z, mpz_srcptr x, mpz_srcptr y) { mpz_tdiv_r(z, x, y); });
}

BigInt BigInt::operator<<(unsigned n) const {
  if (!big_) {
    if (small_ == 0) return BigInt();
    if (n < 64) {
      auto r = static_cast<std::int64_t>(static_cast<std::uint64_t>(small_) << n);
      // Shifting back exposes lost bits: 1 << 63 turns into INT64_MIN, which shifts back to -1,
      // not 1, so GMP does the work.
      if ((r >> n) == small_) return BigInt(r);
    }
  }
  return BigIntAccess::unary(*this, [n](mpz_ptr r, mpz_srcptr a) { mpz_mul_2exp(r, a, n); });
}

BigInt BigInt::operator>>(unsigned n) const {
  // The inline shift is arithmetic and floors like mpz_fdiv_q_2exp: -5 >> 1 is -3. Counts of 64 or
  // more are undefined for int64, so they give the limit, -1 or 0.
  if (!big_) return BigInt(n >= 64 ? (small_ < 0 ? -1 : 0) : small_ >> n);
  return BigIntAccess::unary(*this, [n](mpz_ptr r, mpz_srcptr a) { mpz_fdiv_q_2exp(r, a, n); });
}

int BigInt::compare(const BigInt& a, const BigInt& b) noexcept {
  if (!a.big_ && !b.big_) return a.small_ < b.small_ ? -1 : a.small_ > b.small_ ? 1 : 0;
  // A big value lies outside the int64 range, so against a small one its sign decides.
  if (!b.big_) return mpz_sgn(a.big_->z);
  // The sign is negated because here b is the big operand: a small a is below a positive b.
  if (!a.big_) return -mpz_sgn(b.big_->z);
  int c = mpz_cmp(a.big_->z, b.big_->z);
  // mpz_cmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

BigInt BigInt::adoptGmp(void* mpz) {
  auto* src = static_cast<mpz_ptr>(mpz);
  Big* b = BigIntAccess::fresh();
  // The swap takes over the limbs without copying and leaves src an empty integer, which is then
  // cleared; the caller must not use or clear it again without initialising it.
  mpz_swap(b->z, src);
  mpz_clear(src);
  return BigIntAccess::finish(b);
}

}  // namespace zarvo
