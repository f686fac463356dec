// Value notation of SEQUENCE, SET, the lists and CHOICE: the punctuation
// around the components, elements and alternatives that the walker walks.
#include <string>

#include "internal/rt/avn/avncodec.h"
#include "internal/rt/errors.h"
#include "internal/rt/plans.h"

namespace zarvo::rt {

// ---- Writing

hookMark avnCodec::beginComposite(const compositePlan&, const Value&) {
  written.push_back(0);
  return {};
}

hookMark avnCodec::beginComponent(const compositePlan&, const componentPlan& c) {
  out += written.back() == 0 ? "{\n" : ",\n";
  ++written.back();
  indent(level + 1);
  out += c.name;
  out += ' ';
  ++level;
  return {};
}

void avnCodec::endComponent(const compositePlan&, const componentPlan&, hookMark) { --level; }

void avnCodec::endComposite(const compositePlan&, hookMark) {
  const std::int64_t n = written.back();
  written.pop_back();
  if (n == 0) {
    out += "{ }";
    return;
  }
  out += '\n';
  indent(level);
  out += '}';
}

hookMark avnCodec::beginList(const listPlan&, const Value&, std::int64_t n) {
  written.push_back(n);
  out += n == 0 ? "{ }" : "{\n";
  return {};
}

hookMark avnCodec::beginElement(const listPlan&, std::int64_t) {
  indent(level + 1);
  ++level;
  return {};
}

void avnCodec::endElement(const listPlan&, std::int64_t i, hookMark) {
  --level;
  out += i + 1 < written.back() ? ",\n" : "\n";
}

void avnCodec::endList(const listPlan&, hookMark) {
  const std::int64_t n = written.back();
  written.pop_back();
  if (n == 0) return;
  indent(level);
  out += '}';
}

hookMark avnCodec::beginChoice(const choicePlan&, const alternativePlan& a) {
  out += a.name;
  out += " : ";
  return {};
}

// ---- Reading

namespace {

constexpr std::size_t kBeganBadly = static_cast<std::size_t>(-1);

}  // namespace

hookMark avnCodec::readBeginComposite(const compositePlan&) {
  const std::size_t start = next();
  const hookMark m{0, static_cast<std::int64_t>(problemCount())};
  if (!take('{')) {
    wrong(start, "expected { name value, ... }");
    starts.push_back(kBeganBadly);
    return m;
  }
  starts.push_back(start);
  listOpen.push_back(true);  // no component read yet
  return m;
}

namespace {

// The mandatory members not seen of each extension group of which some member
// was seen (seen by textual position, where the additions stand together in
// number order).
void missingGroupMembers(const compositePlan& p, std::span<const std::uint8_t> seen,
                         std::vector<const componentPlan*>& out) {
  out.clear();
  if (p.additions.empty()) return;
  std::size_t before = 0;  // the textual position of the first addition member
  while (before < p.textOrder.size() && p.textOrder[before] != p.rootCount) ++before;
  auto present = [&](std::uint32_t i) {
    const std::size_t k = before + (i - p.rootCount);
    return k < seen.size() && seen[k] != 0;
  };
  for (const additionPlan& a : p.additions) {
    if (!a.group) continue;
    bool any = false;
    for (std::uint32_t j = 0; j < a.count && !any; ++j) any = present(a.first + j);
    if (!any) continue;
    for (std::uint32_t j = 0; j < a.count; ++j)
      if (p.components[a.first + j].presence == presenceKind::mandatory && !present(a.first + j))
        out.push_back(&p.components[a.first + j]);
  }
}

}  // namespace

std::int64_t avnCodec::readComponent(const compositePlan& p, std::size_t, std::span<const std::uint8_t> seen) {
  if (starts.back() == kBeganBadly) return -1;
  for (;;) {
    if (listOpen.back()) {
      listOpen.back() = false;
      if (take('}')) {
        missingGroupMembers(p, seen, groupMissing);
        return -1;
      }
    } else if (!take(',')) {
      expect('}', ", or }");
      missingGroupMembers(p, seen, groupMissing);
      return -1;
    }
    const std::size_t at = next();
    std::string_view w = word();
    if (w.empty()) fatal("expected a component name");
    const std::int64_t found = textPositionNamed(p, w);
    if (found < 0) {
      std::string m;
      if (keeps()) m.append("no component '").append(w).append("'; the components are ").append(partNames(*p.t));
      report(at, last, std::move(m));
      skipValue();
      continue;
    }
    if (seen[static_cast<std::size_t>(found)] != 0) {
      report(at, last, std::string("'").append(w).append("' is written twice"));
      skipValue();
      continue;
    }
    return found;
  }
}

void avnCodec::readMissing(const compositePlan&, const componentPlan& c, hookMark) {
  if (starts.back() == kBeganBadly) return;
  report(starts.back(), last, std::string("'").append(c.name).append("' is missing"));
}

void avnCodec::readEndComposite(const compositePlan&, hookMark) {
  if (starts.back() != kBeganBadly) {
    // After the root components the walker reported missing.
    for (const componentPlan* c : groupMissing)
      report(starts.back(), last, std::string("'").append(c->name).append("' is missing"));
    listOpen.pop_back();
  }
  groupMissing.clear();
  starts.pop_back();
}

hookMark avnCodec::readBeginList(const listPlan&) {
  const std::size_t start = next();
  const hookMark m{0, static_cast<std::int64_t>(problemCount())};
  if (!take('{')) {
    wrong(start, "expected a list { value, ... }");
    starts.push_back(kBeganBadly);
    return m;
  }
  starts.push_back(start);
  return m;
}

std::int64_t avnCodec::readElementCount(const listPlan&, hookBody<void(std::int64_t, std::int64_t)> elements) {
  const bool bad = starts.back() == kBeganBadly;
  starts.pop_back();
  if (bad || take('}')) return 0;
  std::int64_t i = 0;
  for (;; ++i) {
    elements(i, i + 1);
    if (!take(',')) break;
  }
  expect('}', ", or }");
  return i + 1;
}

std::int64_t avnCodec::readChoice(const choicePlan& p) {
  const std::size_t start = next();
  std::string w(word());
  if (w.empty() || !take(':')) {
    wrong(start, "expected name : value");
    return kReadFailed;
  }
  if (const std::int64_t a = alternativeNamed(p, w); a >= 0) return a;
  pos = start;
  word();
  std::string m;
  if (keeps()) m.append("no alternative '").append(w).append("'; the alternatives are ").append(partNames(*p.t));
  report(start, last, std::move(m));
  take(':');
  skipValue();
  return kReadFailed;
}

}  // namespace zarvo::rt
