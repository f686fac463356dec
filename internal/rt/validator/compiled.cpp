// Compiling a type's checked constraint into tests of scalar views, and
// running them.
#include "internal/rt/validator/compiled.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "internal/rt/relations.h"
#include "internal/rt/typehandle.h"
#include "internal/rt/validator/pattern.h"

namespace zarvo::rt {

namespace {

// These also stand for MIN and MAX, so an open end needs no flag: MIN..5 becomes kMin..5 and is
// tested with the same two comparisons as any range.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The inclusive 64-bit end that a bound gives; false when it gives none (a
// value that is no INTEGER or does not fit, an exclusive bound beyond the
// 64-bit range, a null part).
bool boundOf(const model::Bound* b, bool lower, std::int64_t& out) {
  if (b == nullptr) return false;
  if (model::isa<model::BoundUnbounded>(b)) {
    out = lower ? kMin : kMax;
    return true;
  }
  const model::Asn1Value* v = nullptr;
  bool inclusive = true;
  if (auto* i = model::dyn_cast<model::BoundInclusive>(b)) {
    v = i->Value.get();
  } else if (auto* x = model::dyn_cast<model::BoundExclusive>(b)) {
    v = x->Value.get();
    inclusive = false;
  } else {
    return false;
  }
  auto* n = model::dyn_cast<model::Asn1ValueInteger>(v);
  if (n == nullptr || !n->Value.fitsInt64()) return false;
  std::int64_t end = n->Value.toInt64();
  if (!inclusive) {
    // An exclusive end becomes its inclusive neighbour: above 0 gives 1, below 10 gives 9. At the
    // edge of the 64-bit range that step would overflow, so the bound is refused first.
    if (end == (lower ? kMax : kMin)) return false;
    end += lower ? 1 : -1;
  }
  out = end;
  return true;
}

// Translates a constraint's sets into the compiled tree; unionOf and element call each other for
// SIZE. One element that cannot be translated fails the whole, and out is then left partly filled,
// so the caller has to discard it.
class compiler {
 public:
  explicit compiler(const model::Asn1Type& t) : t_(t) {}

  // The items as a union for values of kind; false when some part cannot be compiled.
  bool unionOf(const model::RefList<model::Intersection>& items, viewKind kind, compiledUnion& out) {
    // An empty list compiles to an empty union, which holds for no value; an intersection without
    // included elements holds for every value that is not excluded.
    for (const auto& x : model::items(items)) {
      if (x == nullptr) return false;
      compiledIntersection& ci = out.emplace_back();
      for (const auto& e : model::items(x->Include))
        if (!element(e.get(), kind, ci.include.emplace_back())) return false;
      for (const auto& e : model::items(x->Exclude))
        if (!element(e.get(), kind, ci.exclude.emplace_back())) return false;
    }
    return true;
  }

 private:
  bool element(const model::Element* e, viewKind kind, compiledElement& out) {
    using op = compiledElement::op;
    if (auto* sv = model::dyn_cast<model::ElementSingleValue>(e)) {
      const model::Asn1Value* single = sv->Value.get();
      if (kind == viewKind::integer) {
        auto* n = model::dyn_cast<model::Asn1ValueInteger>(single);
        if (n == nullptr || !n->Value.fitsInt64()) return false;
        out.what = op::range;
        // A single number is a range with equal ends, 5 becoming 5..5, so it needs no test of its
        // own and can take the short range form in compile.
        out.lo = out.hi = n->Value.toInt64();
        return true;
      }
      if (kind == viewKind::text) {
        auto* c = model::dyn_cast<model::Asn1ValueCharacters>(single);
        if (c == nullptr) return false;
        out.what = op::text;
        out.octets = c->Value;
        return true;
      }
      if (kind == viewKind::octets) {
        auto* o = model::dyn_cast<model::Asn1ValueOctets>(single);
        if (o == nullptr) return false;
        out.what = op::octets;
        const auto& bytes = model::items(o->Value);
        out.octets.assign(bytes.begin(), bytes.end());
        return true;
      }
      // Single values of bit strings and lists are not compiled.
      return false;
    }
    if (auto* r = model::dyn_cast<model::RangeSet>(e)) {
      // Ranges are compiled for numbers only; a range of characters makes the text constraint fail
      // to compile, unless it stands inside FROM, where the algebra evaluates it.
      if (kind != viewKind::integer) return false;
      out.what = op::range;
      return boundOf(r->Lower.get(), true, out.lo) && boundOf(r->Upper.get(), false, out.hi);
    }
    if (auto* s = model::dyn_cast<model::ElementSize>(e)) {
      if (kind == viewKind::integer) return false;
      out.what = op::size;
      // The size is tested as a number, so whatever compiles for integers works inside SIZE,
      // unions and exclusions included.
      return unionOf(s->Items, viewKind::integer, out.sizes);
    }
    if (auto* a = model::dyn_cast<model::ElementPermittedAlphabet>(e)) {
      if (kind != viewKind::text) return false;
      out.what = op::alphabet;
      // Points into the model's constraint, which must therefore outlive the compiled check; it is
      // needed for text with bytes outside ASCII.
      out.alphabet = &a->Items;
      // Each ASCII character asked of the algebra once; any failure leaves
      // the constraint to the algebra.
      try {
        constraintAlgebra algebra;
        for (int ch = 0; ch < 128; ++ch) {
          const char c = static_cast<char>(ch);
          if (algebra.alphabet(std::string_view(&c, 1), &t_, a->Items))
            out.ascii[static_cast<std::size_t>(ch / 64)] |= std::uint64_t{1} << (ch % 64);
        }
      } catch (...) {
        return false;
      }
      return true;
    }
    if (auto* p = model::dyn_cast<model::ElementPattern>(e)) {
      if (kind != viewKind::text) return false;
      out.what = op::pattern;
      try {
        out.expression = pattern(p->Value);
      } catch (...) {
        return false;  // the algebra raises it again where the value is checked
      }
      return out.expression != nullptr;
    }
    return false;
  }

  const model::Asn1Type& t_;
};

// The kind of view for values of t; false for kinds that are not compiled.
bool viewKindOf(const model::Asn1Type& t, viewKind& kind) {
  if (model::isa<model::IntegerType>(&t)) {
    kind = viewKind::integer;
  } else if (model::isa<model::KnownMultiplierStringType>(&t) || model::isa<model::VariableWidthStringType>(&t)) {
    kind = viewKind::text;
  } else if (model::isa<model::OctetStringType>(&t)) {
    kind = viewKind::octets;
  } else if (auto* b = model::dyn_cast<model::BitStringType>(&t)) {
    if (!model::items(b->NamedBits).empty()) return false;  // sizes with trailing zeros added or removed
    kind = viewKind::bits;
  } else if (model::isa<model::ListType>(&t)) {
    kind = viewKind::list;
  } else {
    return false;
  }
  return true;
}

// Returns an object in every case. When the kind or some element cannot be compiled, compiled is
// not set, and the stored result keeps later calls from trying again. Only the root is read here,
// not the extension additions.
std::unique_ptr<compiledCheck> compile(const model::Asn1Type& t, const model::Constraint& k) {
  auto c = std::make_unique<compiledCheck>();
  c->type = &t;
  if (!viewKindOf(t, c->kind)) return c;
  // Built apart and moved in only on success, so a failed attempt leaves no half-made union in the
  // check.
  compiledUnion root;
  if (!compiler(t).unionOf(k.Root, c->kind, root)) return c;
  c->root = std::move(root);
  c->compiled = true;
  // One intersection of one element: a range, or SIZE of one range.
  if (c->root.size() == 1 && c->root[0].include.size() == 1 && c->root[0].exclude.empty()) {
    const compiledElement& e = c->root[0].include[0];
    using op = compiledElement::op;
    // Copies the ends to the top of the check: INTEGER (0..255) gives the range form with lo 0 and
    // hi 255, and SIZE (1..4) gives sizeRange with 1 and 4. Anything more complex keeps the
    // default form.
    if (e.what == op::range) {
      c->form = compiledCheck::shape::range;
      c->lo = e.lo;
      c->hi = e.hi;
    } else if (e.what == op::size && e.sizes.size() == 1 && e.sizes[0].include.size() == 1 &&
               e.sizes[0].exclude.empty() && e.sizes[0].include[0].what == op::range) {
      c->form = compiledCheck::shape::sizeRange;
      c->lo = e.sizes[0].include[0].lo;
      c->hi = e.sizes[0].include[0].hi;
    }
  }
  return c;
}

bool unionHolds(const compiledUnion& u, scalarView& v, viewKind kind, const compiledCheck& c,
                constraintAlgebra& algebra);

bool elementHolds(const compiledElement& e, scalarView& v, viewKind kind, const compiledCheck& c,
                  constraintAlgebra& algebra) {
  using op = compiledElement::op;
  switch (e.what) {
    case op::range:
      return v.number >= e.lo && v.number <= e.hi;
    case op::size: {
      // The size goes into a fresh view as its number, and the nested union is then run with the
      // integer kind, whatever the kind of v.
      scalarView size;
      size.number = sizeOf(v, kind);
      return unionHolds(e.sizes, size, viewKind::integer, c, algebra);
    }
    case op::alphabet:
      for (char ch : v.text) {
        const auto u = static_cast<unsigned char>(ch);
        // The bitmap covers ASCII only, so the first byte from 0x80 up hands the whole text to the
        // algebra, whose answer is final. Empty text passes, as the loop finds nothing to reject.
        if (u >= 0x80) return algebra.alphabet(v.text, c.type, *e.alphabet);  // the rest asked of the algebra
        if ((e.ascii[u / 64] >> (u % 64) & 1) == 0) return false;
      }
      return true;
    case op::pattern:
      return matchesPattern(*e.expression, v.text);
    case op::text:
      return v.text == e.octets;
    case op::octets:
      // Lengths are compared first, and memcmp is not called for empty data, whose pointer may be
      // null.
      return v.octets.size() == e.octets.size() &&
             (v.octets.empty() || std::memcmp(v.octets.data(), e.octets.data(), v.octets.size()) == 0);
  }
  return false;
}

// Holds as soon as one intersection has all its included elements and none of its excluded ones.
// For 1..10 EXCEPT 5 the value 5 passes the range, then matches the exclusion, and the next
// intersection is tried.
bool unionHolds(const compiledUnion& u, scalarView& v, viewKind kind, const compiledCheck& c,
                constraintAlgebra& algebra) {
  for (const compiledIntersection& x : u) {
    bool all = true;
    for (const compiledElement& e : x.include)
      if (!elementHolds(e, v, kind, c, algebra)) {
        all = false;
        break;
      }
    if (!all) continue;
    for (const compiledElement& e : x.exclude)
      if (elementHolds(e, v, kind, c, algebra)) {
        all = false;
        break;
      }
    if (all) return true;
  }
  return false;
}

}  // namespace

// Walks the complete union and does not look at the short form, so it gives the answer for any
// compiled check.
bool compiledCheck::general(scalarView& v, constraintAlgebra& algebra) const {
  return unionHolds(root, v, kind, *this, algebra);
}

// The check is cached per type and k is read only when none is stored yet, so callers must pass
// the same constraint for a given type each time.
const compiledCheck& compileCheck(const model::Asn1Type& t, const model::Constraint& k) {
  // Has to come first: the handle is dereferenced below without a null test.
  handleOf(t);  // makes the cached handle
  const model::CachedHandle* h = t.Handle();
  if (const plan* p = h->checks.load(std::memory_order_acquire)) [[likely]]
    return static_cast<const compiledCheck&>(*p);
  std::unique_ptr<compiledCheck> made = compile(t, k);
  const plan* expected = nullptr;
  // Threads may compile the same type at once, but one result is stored. The winner gives up
  // ownership to the cached handle, which deletes it; a loser's copy is freed by its unique_ptr,
  // and expected then holds the stored one. The release half publishes the finished object to the
  // acquire load above.
  if (h->checks.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return *made.release();
  return static_cast<const compiledCheck&>(*expected);
}

}  // namespace zarvo::rt
