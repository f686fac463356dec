// The generic converters (public/generic.h) and the associated-type records
// and converters (public/associated.h), called directly as the runtime calls
// them: copies and references, absent values, descriptors out of range, the
// registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "public/associated.h"
#include "public/generic.h"
#include "public/plainconverters.h"
#include "public/type.h"

namespace zarvo::testing {
namespace {

struct Point {
  IntValue x = 0;
  std::optional<IntValue> y;
  std::optional<std::string> label;
};
struct Other {
  bool b = false;
};
struct Shape_dot {
  IntValue Value = 0;
};
struct Shape_at {
  Point Value;
};
using Shape = std::variant<Shape_dot, Shape_at>;

CompositeOf<Point>* pointConv() {
  static CompositeOf<Point>* c = [] {
    auto* p = NewComposite<Point>();
    p->Fields({ValueField("x", &IntConv, &Point::x), OptionalField("y", &IntConv, &Point::y),
               OptionalField("label", &StringConv, &Point::label)});
    return p;
  }();
  return c;
}

ChoiceOf<Shape>* shapeConv() {
  static ChoiceOf<Shape>* c = [] {
    auto* s = NewChoice<Shape>();
    s->Alternatives(+[](const Shape& v) { return static_cast<std::int64_t>(v.index()); },
                    {ValueAlternative<Shape>("dot", &IntConv, &Shape_dot::Value),
                     StructAlternative<Shape>("at", pointConv(), &Shape_at::Value)});
    return s;
  }();
  return c;
}

std::string exceptionMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const Asn1ExceptionPtr& e) {
    EXPECT_TRUE(e->Path.empty());
    EXPECT_FALSE(e->Problems.has_value());
    EXPECT_FALSE(e->Cause);
    return e->Message;
  }
  return "(no exception)";
}

const Type noType;

TEST(CompositeOf, ComponentsByValueAndByReference) {
  const CompositeOf<Point>& c = *pointConv();
  Point p{3, std::nullopt, "here"};
  // A T by value (borrowed or owned) is read in place.
  EXPECT_EQ(c.GetComponent(Value::borrow(p), 0).get<IntValue>(), 3);
  EXPECT_EQ(c.GetComponent(Value::of(p), 2).get<std::string>(), "here");
  EXPECT_TRUE(c.GetComponent(Value::borrow(p), 1).empty());
  // SetComponent on a T by value changes a copy only.
  Value byValue = Value::of(p);
  c.SetComponent(byValue, 0, Value::of(IntValue{9}));
  EXPECT_EQ(byValue.get<Point>().x, 3);
  // On the std::shared_ptr<T> of CreateComposite it changes the record.
  Value made = c.CreateComposite();
  ASSERT_TRUE(made.is<std::shared_ptr<Point>>());
  c.SetComponent(made, 0, Value::of(IntValue{9}));
  c.SetComponent(made, 1, Value::of(IntValue{4}));
  Value done = c.Complete(std::move(made));
  const auto& rec = done.get<std::shared_ptr<Point>>();
  EXPECT_EQ(rec->x, 9);
  EXPECT_EQ(rec->y, 4);
  EXPECT_EQ(c.GetComponent(done, 1).get<IntValue>(), 4);
  // An OPTIONAL field set with an empty value is cleared.
  c.SetComponent(done, 1, Value());
  EXPECT_FALSE(rec->y.has_value());
  EXPECT_TRUE(c.GetComponent(done, 1).empty());
  // A mandatory field set with an empty value gets its zero value.
  c.SetComponent(done, 0, Value());
  EXPECT_EQ(rec->x, 0);
  EXPECT_EQ(c.ComponentConverter(2, noType), &StringConv);
}

TEST(CompositeOf, WrongRecordsAndNumbers) {
  const CompositeOf<Point>& c = *pointConv();
  const std::string want = TypeName<std::shared_ptr<Point>>::name();
  std::string m = exceptionMessage([&] { c.GetComponent(Value::of(Other{}), 0); });
  EXPECT_EQ(m, "a " + TypeName<Other>::name() + " where a " + want + " is expected");
  EXPECT_EQ(m.rfind("a ", 0), 0u);
  // A null record and an empty value name "<nil>", never a null dereference.
  EXPECT_EQ(exceptionMessage([&] { c.GetComponent(Value::of(std::shared_ptr<Point>()), 0); }),
            "a <nil> where a " + want + " is expected");
  EXPECT_EQ(exceptionMessage([&] { structOf<Point>(Value()); }), "a <nil> where a " + want + " is expected");
  Value null = Value::of(std::shared_ptr<Point>());
  EXPECT_EQ(exceptionMessage([&] { c.SetComponent(null, 0, Value::of(IntValue{1})); }),
            "a <nil> where a " + want + " is expected");
  // Numbers outside the descriptors are programming errors, with no read out of range.
  Point p;
  for (std::int64_t i : {-1, 3, 1000}) {
    EXPECT_THROW(c.GetComponent(Value::borrow(p), i), std::out_of_range) << i;
    Value v = c.CreateComposite();
    EXPECT_THROW(c.SetComponent(v, i, Value::of(IntValue{1})), std::out_of_range) << i;
    EXPECT_THROW(c.ComponentConverter(i, noType), std::out_of_range) << i;
  }
  // A field value of the wrong type is a programming error too.
  Value v = c.CreateComposite();
  EXPECT_THROW(c.SetComponent(v, 0, Value::of(std::string("x"))), ValueTypeMismatch);
  EXPECT_THROW(c.SetComponent(v, 1, Value::of(true)), ValueTypeMismatch);
}

TEST(CompositeOf, StructOfCopiesValuesAndKeepsReferences) {
  auto shared = std::make_shared<Point>(Point{1, 2, std::nullopt});
  EXPECT_EQ(structOf<Point>(Value::borrow(shared)), shared);
  Point p{5, std::nullopt, std::nullopt};
  auto copy = structOf<Point>(Value::borrow(p));
  copy->x = 6;
  EXPECT_EQ(p.x, 5);
}

struct Segment {
  Point from;
  std::optional<Point> to;
};

CompositeOf<Segment>* segmentConv() {
  static CompositeOf<Segment>* c = [] {
    auto* s = NewComposite<Segment>();
    s->Fields({ValueField("from", pointConv(), &Segment::from), OptionalField("to", pointConv(), &Segment::to)});
    return s;
  }();
  return c;
}

// A record field, by value and OPTIONAL, takes the record as its converter
// builds it (moved out when nothing else holds it, else copied), by value or
// borrowed, and refuses anything else.
TEST(CompositeOf, RecordFields) {
  const CompositeOf<Segment>& c = *segmentConv();
  const CompositeOf<Point>& pc = *pointConv();
  auto shared = std::make_shared<Point>(Point{1, 2, "shared"});
  const Point plain{3, std::nullopt, "plain"};
  struct Case {
    const char* what;
    std::function<Value()> make;
    IntValue x;
  };
  const Case cases[] = {
      {"built",
       [&] {
         Value v = pc.CreateComposite();
         pc.SetComponent(v, 0, Value::of(IntValue{5}));
         return pc.Complete(std::move(v));
       },
       5},
      {"shared", [&] { return Value::of(shared); }, 1},
      {"borrowed shared", [&] { return Value::borrow(shared); }, 1},
      {"by value", [&] { return Value::of(plain); }, 3},
      {"borrowed", [&] { return Value::borrow(plain); }, 3},
  };
  for (const Case& k : cases) {
    for (std::int64_t i : {0, 1}) {
      Value seg = c.CreateComposite();
      c.SetComponent(seg, i, k.make());
      const Segment& s = *seg.get<std::shared_ptr<Segment>>();
      EXPECT_EQ(i == 0 ? s.from.x : s.to.value_or(Point{-1, {}, {}}).x, k.x) << k.what << " " << i;
      EXPECT_EQ(c.GetComponent(seg, i).get<Point>().x, k.x) << k.what << " " << i;
    }
  }
  // The records given stay as they were.
  EXPECT_EQ(shared->label, "shared");
  EXPECT_EQ(plain.label, "plain");
  Value seg = c.CreateComposite();
  EXPECT_THROW(c.SetComponent(seg, 0, Value::of(IntValue{1})), ValueTypeMismatch);
  EXPECT_THROW(c.SetComponent(seg, 1, Value::of(Other{})), ValueTypeMismatch);
  EXPECT_THROW(c.SetComponent(seg, 0, Value::of(std::shared_ptr<Point>())), ValueTypeMismatch);
}

struct Counted {
  IntValue n = 0;
};

// A descriptor of the application's own, not made by ValueField or
// OptionalField: the converter goes through its operations.
class twiceField final : public FieldOf<Counted> {
 public:
  const Converter* converter() const noexcept override { return &IntConv; }
  Value get(const Counted& p) const override { return Value::borrow(p.n); }
  std::string_view name() const noexcept override { return "n"; }
  void set(Counted& p, Value x) const override { p.n = x.empty() ? -1 : 2 * x.take<IntValue>(); }
};

TEST(CompositeOf, DescriptorsOfTheApplication) {
  CompositeOf<Counted> c;
  c.Fields({std::make_shared<const twiceField>()});
  Value v = c.CreateComposite();
  c.SetComponent(v, 0, Value::of(IntValue{21}));
  EXPECT_EQ(c.GetComponent(v, 0).get<IntValue>(), 42);
  c.SetComponent(v, 0, Value());
  EXPECT_EQ(v.get<std::shared_ptr<Counted>>()->n, -1);
  EXPECT_EQ(c.ComponentConverter(0, noType), &IntConv);
  EXPECT_THROW(c.ComponentConverter(1, noType), std::out_of_range);
}

TEST(ChoiceOf, AlternativesAndValues) {
  const ChoiceOf<Shape>& c = *shapeConv();
  EXPECT_EQ(c.Alternative(Value()), -1);
  EXPECT_EQ(c.Alternative(Value::of(Other{})), -1);
  EXPECT_EQ(c.Alternative(Value::of(Shape(Shape_at{}))), 1);
  // An alternative record by itself counts as the choice.
  EXPECT_EQ(c.Alternative(Value::of(Shape_dot{4})), 0);
  EXPECT_EQ(c.AlternativeValue(Value::of(Shape_dot{4})).get<IntValue>(), 4);
  Shape at = Shape_at{Point{7, std::nullopt, std::nullopt}};
  Value atValue = c.AlternativeValue(Value::borrow(at));
  // The record is handed out borrowed: read, never changed through it.
  EXPECT_TRUE(atValue.isBorrowed());
  EXPECT_EQ(atValue.get<Point>().x, 7);
  EXPECT_THROW(atValue.getMut<Point>(), ValueTypeMismatch);

  // make with an empty value gives the alternative's zero value.
  Value zero = c.FromAlternative(0, Value());
  EXPECT_EQ(std::get<Shape_dot>(zero.get<Shape>()).Value, 0);
  Value atZero = c.FromAlternative(1, Value());
  EXPECT_EQ(std::get<Shape_at>(atZero.get<Shape>()).Value.x, 0);
  // A record alternative takes the record by value or by reference.
  auto rec = std::make_shared<Point>(Point{8, 1, std::nullopt});
  EXPECT_EQ(std::get<Shape_at>(c.FromAlternative(1, Value::of(rec)).get<Shape>()).Value.y, 1);
  EXPECT_EQ(rec->y, 1);  // still there: the record was shared, so it was copied
  EXPECT_EQ(std::get<Shape_at>(c.FromAlternative(1, Value::of(Point{2, {}, {}})).get<Shape>()).Value.x, 2);
  EXPECT_EQ(exceptionMessage([&] { c.FromAlternative(1, Value::of(IntValue{1})); }),
            "a " + TypeName<IntValue>::name() + " where a " + TypeName<std::shared_ptr<Point>>::name() +
                " is expected");
  EXPECT_THROW(c.FromAlternative(0, Value::of(std::string("x"))), ValueTypeMismatch);

  // AlternativeValue of an empty or foreign value, and numbers outside the
  // descriptors, are programming errors with no read out of range.
  EXPECT_THROW(c.AlternativeValue(Value()), std::logic_error);
  EXPECT_THROW(c.AlternativeValue(Value::of(Other{})), std::logic_error);
  for (std::int64_t i : {-1, 2}) {
    EXPECT_THROW(c.AlternativeConverter(i, noType), std::out_of_range) << i;
    EXPECT_THROW(c.FromAlternative(i, Value()), std::out_of_range) << i;
  }
  EXPECT_EQ(c.AlternativeConverter(1, noType), pointConv());
}

// A record in a std::shared_ptr box: an OPTIONAL field and a record alternative.
struct Tree {
  IntValue n = 0;
  std::shared_ptr<Tree> next;
};
struct Node_leaf {
  IntValue Value = 0;
};
struct Node_tree {
  std::shared_ptr<Tree> Value;
};
using Node = std::variant<Node_leaf, Node_tree>;

// A box stores a new copy of a record that something else holds too (through
// a borrowed Value, or a shared pointer with other owners), so a later change
// there does not reach it; a record that nothing else holds is taken over.
TEST(CompositeOf, BoxesCopyRecordsHeldElsewhere) {
  static CompositeOf<Tree>* tree = [] {
    auto* t = NewComposite<Tree>();
    t->Fields({ValueField("n", &IntConv, &Tree::n), OptionalField("next", t, &Tree::next)});
    return t;
  }();
  static ChoiceOf<Node>* node = [] {
    auto* c = NewChoice<Node>();
    c->Alternatives(+[](const Node& v) { return static_cast<std::int64_t>(v.index()); },
                    {ValueAlternative<Node>("leaf", &IntConv, &Node_leaf::Value),
                     StructAlternative<Node>("tree", tree, &Node_tree::Value)});
    return c;
  }();
  struct Row {
    const char* what;
    std::function<Value(std::shared_ptr<Tree>&)> given;  // the Value handed over for the record
    bool takenOver;
  };
  const Row rows[] = {
      {"borrowed pointer", [](std::shared_ptr<Tree>& p) { return Value::borrow(p); }, false},
      {"owned pointer with other owners", [](std::shared_ptr<Tree>& p) { return Value::of(p); }, false},
      {"borrowed record", [](std::shared_ptr<Tree>& p) { return Value::borrow(*p); }, false},
      {"owned pointer, no other owner", [](std::shared_ptr<Tree>& p) { return Value::of(std::move(p)); }, true},
  };
  for (const Row& r : rows) {
    for (bool field : {true, false}) {
      auto sp = std::make_shared<Tree>(Tree{1, nullptr});
      Tree* original = sp.get();
      Value x = r.given(sp);
      std::shared_ptr<Tree> stored;
      Value holder;
      if (field) {
        holder = tree->CreateComposite();
        tree->SetComponent(holder, 1, std::move(x));
        stored = holder.get<std::shared_ptr<Tree>>()->next;
      } else {
        holder = node->FromAlternative(1, std::move(x));
        stored = std::get<Node_tree>(holder.get<Node>()).Value;
      }
      ASSERT_TRUE(stored) << r.what;
      EXPECT_EQ(stored.get() == original, r.takenOver) << r.what << (field ? " field" : " alternative");
      if (!r.takenOver) {
        original->n = 99;
        EXPECT_EQ(stored->n, 1) << r.what << (field ? " field" : " alternative");
      }
    }
  }
}

// A choice whose index function names an alternative it does not hold.
TEST(ChoiceOf, IndexOfAnotherAlternative) {
  ChoiceOf<Shape> c;
  c.Alternatives(+[](const Shape&) { return std::int64_t{1}; },
                 {ValueAlternative<Shape>("dot", &IntConv, &Shape_dot::Value),
                  StructAlternative<Shape>("at", pointConv(), &Shape_at::Value)});
  EXPECT_THROW(c.AlternativeValue(Value::of(Shape(Shape_dot{1}))), ValueTypeMismatch);
}

struct Lone {
  IntValue n = 0;
};

TEST(Registry, KeepsTheFirstConverter) {
  EXPECT_EQ(registeredConverter(typeid(Lone)), nullptr);
  CompositeOf<Lone>* first = NewComposite<Lone>();
  CompositeOf<Lone>* second = NewComposite<Lone>();
  EXPECT_NE(first, second);
  EXPECT_EQ(registeredConverter(typeid(Lone)), first);
  EXPECT_FALSE(registerConverter(typeid(Lone), second));
  EXPECT_EQ(registeredConverter(typeid(Lone)), first);
  EXPECT_EQ(registeredConverter(typeid(Point)), pointConv());
  EXPECT_EQ(registeredConverter(typeid(Shape)), shapeConv());
}

struct Raced {};

TEST(Registry, ConcurrentMakersAgreeOnOne) {
  std::vector<std::thread> threads;
  std::vector<CompositeOf<Raced>*> made(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&made, i] { made[i] = NewComposite<Raced>(); });
  for (auto& t : threads) t.join();
  const Converter* kept = registeredConverter(typeid(Raced));
  EXPECT_NE(std::find(made.begin(), made.end(), kept), made.end());
}

// ---- The associated types ----

TEST(Associated, ConvertersAreRegisteredAndLaidOut) {
  EXPECT_EQ(registeredConverter(typeid(External)), &ExternalConv);
  EXPECT_EQ(registeredConverter(typeid(EmbeddedPdv)), &EmbeddedPdvConv);
  EXPECT_EQ(registeredConverter(typeid(CharacterString)), &CharacterStringConv);
  EXPECT_EQ(registeredConverter(typeid(Identification)), &IdentificationConv);
  EXPECT_EQ(registeredConverter(typeid(Syntaxes)), &SyntaxesConv);
  EXPECT_EQ(registeredConverter(typeid(ContextNegotiation)), &ContextNegotiationConv);
  // Names and converters of the descriptors, in component order.
  struct Row {
    const CompositeConverter* conv;
    std::vector<std::string> names;
    std::vector<const Converter*> converters;
  };
  const Converter* ident = &IdentificationConv;
  const Row rows[] = {
      {&ExternalConv, {"identification", "data-value-descriptor", "data-value"}, {ident, &StringConv, &BytesConv}},
      {&EmbeddedPdvConv, {"identification", "data-value-descriptor", "data-value"}, {ident, &StringConv, &BytesConv}},
      {&CharacterStringConv,
       {"identification", "data-value-descriptor", "string-value"},
       {ident, &StringConv, &BytesConv}},
      {&SyntaxesConv, {"abstract", "transfer"}, {&OidConv, &OidConv}},
      {&ContextNegotiationConv, {"presentation-context-id", "transfer-syntax"}, {&Int64Conv, &OidConv}},
  };
  for (const Row& r : rows)
    for (std::size_t i = 0; i < r.converters.size(); ++i)
      EXPECT_EQ(r.conv->ComponentConverter(static_cast<std::int64_t>(i), noType), r.converters[i]) << r.names[i];
  auto names = [](const auto& fields) {
    std::vector<std::string> n;
    for (const auto& f : fields) n.emplace_back(f->name());
    return n;
  };
  EXPECT_EQ(names(ExternalConv.fields()), rows[0].names);
  EXPECT_EQ(names(CharacterStringConv.fields()), rows[2].names);
  EXPECT_EQ(names(ContextNegotiationConv.fields()), rows[4].names);
  EXPECT_EQ(names(IdentificationConv.alternatives()),
            (std::vector<std::string>{"syntaxes", "syntax", "presentation-context-id", "context-negotiation",
                                      "transfer-syntax", "fixed"}));
  const std::vector<const Converter*> alternatives = {&SyntaxesConv, &OidConv, &Int64Conv,
                                                      &ContextNegotiationConv, &OidConv, &NullConv};
  for (std::size_t i = 0; i < alternatives.size(); ++i)
    EXPECT_EQ(IdentificationConv.AlternativeConverter(static_cast<std::int64_t>(i), noType), alternatives[i]);
}

TEST(Associated, DescriptorHeldAsText) {
  External e;
  Value v = Value::of(std::make_shared<External>(e));
  EXPECT_TRUE(ExternalConv.GetComponent(v, 1).empty());
  ExternalConv.SetComponent(v, 1, Value::of(std::string("x")));
  EXPECT_EQ(ExternalConv.GetComponent(v, 1).get<std::string>(), "x");
  EXPECT_EQ(v.get<std::shared_ptr<External>>()->Data_value_descriptor, "x");
  EXPECT_EQ(EmbeddedPdvConv.ComponentConverter(0, noType), &IdentificationConv);
}

TEST(Associated, Identification) {
  const ChoiceOf<Identification>& c = IdentificationConv;
  EXPECT_EQ(c.Alternative(Value::of(Identification(Identification_context_negotiation{}))), 3);
  EXPECT_EQ(c.Alternative(Value::of(Identification_context_negotiation{})), 3);
  EXPECT_EQ(c.Alternative(Value::of(Syntaxes{})), -1);
  EXPECT_EQ(c.Alternative(Value()), -1);
  const Identification all[] = {Identification_syntaxes{},         Identification_syntax{},
                                Identification_presentation_context_id{}, Identification_context_negotiation{},
                                Identification_transfer_syntax{},  Identification_fixed{}};
  for (std::size_t i = 0; i < std::size(all); ++i) EXPECT_EQ(identificationIndex(all[i]), std::int64_t(i));

  Syntaxes s{ObjectIdentifier{1, 2}, ObjectIdentifier{2, 1, 1}};
  EXPECT_EQ(std::get<Identification_syntaxes>(c.FromAlternative(0, Value::borrow(s)).get<Identification>())
                .Value.Transfer,
            s.Transfer);
  EXPECT_EQ(std::get<Identification_syntaxes>(
                c.FromAlternative(0, Value::of(std::make_shared<Syntaxes>(s))).get<Identification>())
                .Value.Abstract,
            s.Abstract);
  EXPECT_EQ(exceptionMessage([&] { c.FromAlternative(0, Value::of(ObjectIdentifier{1, 2})); }),
            "a zarvo::ObjectIdentifier where a std::shared_ptr<zarvo::Syntaxes> is expected");
  EXPECT_TRUE(std::holds_alternative<Identification_fixed>(c.FromAlternative(5, Value()).get<Identification>()));

  Identification syntax = Identification_syntax{ObjectIdentifier{1, 3, 6}};
  EXPECT_EQ(c.AlternativeValue(Value::borrow(syntax)).get<ObjectIdentifier>(), (ObjectIdentifier{1, 3, 6}));
  Identification syntaxes = Identification_syntaxes{s};
  Value inner = c.AlternativeValue(Value::borrow(syntaxes));
  EXPECT_EQ(inner.get<Syntaxes>().Abstract, s.Abstract);
  // Taken out, the record is a copy: changing it leaves the alternative as it was.
  Syntaxes taken = inner.take<Syntaxes>();
  taken.Abstract = ObjectIdentifier{0, 0};
  EXPECT_EQ(std::get<Identification_syntaxes>(syntaxes).Value.Abstract, s.Abstract);
}

}  // namespace
}  // namespace zarvo::testing
