// Exact numbers of the constraint checks (INTEGER and REAL values and bounds).
#include "internal/rt/validator/numbers.h"

#include <gmp.h>

#include <string>

#include "internal/base/failures.h"

namespace zarvo::rt {

namespace {

// An mpz_t that is cleared unless handed over to a BigInt.
class gmpInt {
 public:
  gmpInt() { mpz_init(z_); }
  explicit gmpInt(const BigInt& v) {
    mpz_init(z_);
    if (const void* big = v.gmp())
      mpz_set(z_, static_cast<mpz_srcptr>(big));
    else
      mpz_set_si(z_, v.toInt64());
  }
  gmpInt(const gmpInt&) = delete;
  gmpInt& operator=(const gmpInt&) = delete;
  ~gmpInt() {
    if (!released_) mpz_clear(z_);
  }
  mpz_ptr get() noexcept { return z_; }
  BigInt release() {
    released_ = true;
    return BigInt::adoptGmp(z_);
  }

 private:
  mpz_t z_;
  bool released_ = false;
};

// v x base^e.
BigInt timesPower(const BigInt& v, long base, unsigned long e) {
  gmpInt r(v);
  gmpInt p;
  mpz_set_si(p.get(), base);
  mpz_pow_ui(p.get(), p.get(), e);
  mpz_mul(r.get(), r.get(), p.get());
  return r.release();
}

// The number of trailing zero bits of a non-zero v.
unsigned trailingZeroBits(const BigInt& v) {
  if (const void* big = v.gmp()) return static_cast<unsigned>(mpz_scan1(static_cast<mpz_srcptr>(big), 0));
  return static_cast<unsigned>(__builtin_ctzll(static_cast<unsigned long long>(v.toInt64())));
}

realForm oddMantissa(BigInt m, BigInt x) {
  unsigned tz = trailingZeroBits(m);
  return {m >> tz, x + BigInt(static_cast<std::int64_t>(tz))};
}

}  // namespace

decimalNumber decimal(const model::RealValueNumeric& r) {
  if (r.Exponent.abs() > BigInt(kExponentLimit))
    throw Unsupported("REAL exponent " + r.Exponent.toString() + " is too large to compare");
  std::int64_t e = r.Exponent.toInt64();
  if (r.Base == 10) return {r.Mantissa, -e};
  if (e >= 0) return {timesPower(r.Mantissa, r.Base, static_cast<unsigned long>(e)), 0};
  std::int64_t k = -e;
  std::int64_t s = 0;
  switch (r.Base) {
    case 2: s = k; break;
    case 8: s = 3 * k; break;
    case 16: s = 4 * k; break;
    default: throw Error("Non-terminating decimal expansion; no exact representable decimal result.");
  }
  // m x b^-k = m x 5^s / 10^s, b being 2^(s/k).
  return {timesPower(r.Mantissa, 5, static_cast<unsigned long>(s)), s};
}

std::optional<exactNumber> number(const model::Asn1Value& v) {
  if (auto* i = model::dyn_cast<model::Asn1ValueInteger>(&v)) return exactNumber{0, {i->Value, 0}};
  if (auto* r = model::dyn_cast<model::RealValueNumeric>(&v)) return exactNumber{0, decimal(*r)};
  if (auto* sp = model::dyn_cast<model::RealValueSpecial>(&v)) {
    switch (sp->Item) {
      case model::RealValueSpecialItem::plusInfinity: return exactNumber{1, {}};
      case model::RealValueSpecialItem::minusInfinity: return exactNumber{-1, {}};
      case model::RealValueSpecialItem::notANumber: return exactNumber{2, {}};
      case model::RealValueSpecialItem::minusZero: return exactNumber{0, {}};
    }
    return std::nullopt;  // an item number outside the enumeration
  }
  return std::nullopt;
}

int compareNumbers(const std::optional<exactNumber>& a, const std::optional<exactNumber>& b) {
  if (!a || !b) return 2;
  if (a->kind == 2 || b->kind == 2) return a->kind == b->kind ? 0 : 2;
  if (a->kind != 0 || b->kind != 0) return a->kind < b->kind ? -1 : a->kind > b->kind ? 1 : 0;
  const decimalNumber& x = a->value;
  const decimalNumber& y = b->value;
  if (x.s == y.s) return BigInt::compare(x.d, y.d);
  int sx = x.d.sign(), sy = y.d.sign();
  if (sx != sy) return sx < sy ? -1 : 1;
  if (sx == 0) return 0;
  // Same sign, different scales: bring both to the larger scale.
  gmpInt l(x.d), r(y.d);
  if (x.s > y.s) {
    gmpInt p;
    mpz_ui_pow_ui(p.get(), 10, static_cast<unsigned long>(x.s - y.s));
    mpz_mul(r.get(), r.get(), p.get());
  } else {
    gmpInt p;
    mpz_ui_pow_ui(p.get(), 10, static_cast<unsigned long>(y.s - x.s));
    mpz_mul(l.get(), l.get(), p.get());
  }
  int c = mpz_cmp(l.get(), r.get());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

decimalNumber stripTrailingZeros(const decimalNumber& n) {
  if (n.d.isZero()) return {BigInt(0), 0};
  gmpInt d(n.d);
  gmpInt ten;
  mpz_set_ui(ten.get(), 10);
  mp_bitcnt_t removed = mpz_remove(d.get(), d.get(), ten.get());
  return {d.release(), n.s - static_cast<std::int64_t>(removed)};
}

std::optional<realForm> normalized(const model::RealValueNumeric& r, int base) {
  if (r.Mantissa.isZero()) return realForm{BigInt(0), BigInt(0)};
  if (base == 10) {
    decimalNumber n = stripTrailingZeros(decimal(r));
    return realForm{n.d, BigInt(-n.s)};
  }
  if (r.Base == 2) return oddMantissa(r.Mantissa, r.Exponent);
  decimalNumber n = stripTrailingZeros(decimal(r));
  if (n.s <= 0) return oddMantissa(timesPower(n.d, 10, static_cast<unsigned long>(-n.s)), BigInt(0));
  // d x 10^-s = (d / 5^s) x 2^-s, when 5^s divides d.
  gmpInt d(n.d), p;
  mpz_ui_pow_ui(p.get(), 5, static_cast<unsigned long>(n.s));
  if (mpz_divisible_p(d.get(), p.get()) == 0) return std::nullopt;
  mpz_divexact(d.get(), d.get(), p.get());
  return oddMantissa(d.release(), BigInt(-n.s));
}

}  // namespace zarvo::rt
