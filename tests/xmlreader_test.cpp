// The XML reader of XER: the tree it builds (names, namespaces, attributes,
// text runs, offsets), every refusal with its byte range, the nesting limit,
// and hostile documents that must fail or pass in linear time and memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/rt/xer/xmlreader.h"

namespace zarvo::rt {
namespace {

// "start-end: message" of the failure, or "ok".
std::string outcome(std::string text) {
  try {
    parseXml(std::move(text));
    return "ok";
  } catch (const xmlFault& f) {
    return std::to_string(f.start) + "-" + std::to_string(f.end) + ": " + f.message;
  }
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string r;
  r.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) r += s;
  return r;
}

const xElement& child(const xElement& e, std::size_t i) {
  EXPECT_LT(i, e.children.size());
  EXPECT_TRUE(e.children[i]->element);
  return *static_cast<const xElement*>(e.children[i]);
}
const xText& textChild(const xElement& e, std::size_t i) {
  EXPECT_LT(i, e.children.size());
  EXPECT_FALSE(e.children[i]->element);
  return *static_cast<const xText*>(e.children[i]);
}

TEST(XmlReader, EveryRefusalWithItsRange) {
  struct row {
    const char* text;
    const char* expected;
  };
  const std::vector<row> rows = {
      {"", "0-0: expected an element"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c -->  ", "36-36: expected an element"},
      {"  x", "2-3: expected an element"},
      {"<!DOCTYPE a><a/>", "0-9: a document type declaration is not supported"},
      {"<!-- open", "0-9: a comment with no end -->"},
      {"<?pi open", "0-9: a processing instruction with no end ?>"},
      {"<a/><b/>", "4-8: text after the document element"},
      {"<a/>x", "4-5: text after the document element"},
      {"< a/>", "1-2: expected a name"},
      {"<a", "2-2: expected an attribute, > or />"},
      {"<a x='1'y='2'/>", "8-9: expected an attribute, > or />"},
      {"<a x/>", "4-5: expected ="},
      {"<a x=1/>", "5-6: expected a quoted attribute value"},
      {"<a x='1/>", "3-9: an attribute value with no closing '"},
      {"<a x=\"1/>", "3-9: an attribute value with no closing \""},
      {"<a x='<'/>", "6-7: < in an attribute value"},
      {"<a x='1' x=\"2\"/>", "9-14: attribute x is written twice"},
      {"<a xmlns:p='u' xmlns:p='v'/>", "15-26: attribute xmlns:p is written twice"},
      {"<p:a/>", "0-4: undeclared namespace prefix in p:a"},
      {"<a p:x='1'/>", "3-10: undeclared namespace prefix in p:x"},
      {"<p:a xmlns:p=''/>", "0-4: undeclared namespace prefix in p:a"},
      {"<a>", "0-3: element a has no end tag"},
      {"<a><b>text</b>", "0-14: element a has no end tag"},
      {"<a></b>", "3-7: end tag b does not match start tag a"},
      {"<a></a", "6-6: expected >"},
      {"<a></a x>", "7-8: expected >"},
      {"<a></>", "5-6: expected a name"},
      {"<a><![CDATA[x</a>", "3-17: a CDATA section with no end ]]>"},
      {"<a><!-- x</a>", "3-13: no end -->"},
      {"<a><? x</a>", "3-11: no end ?>"},
      {"<a>&</a>", "3-4: & that starts no reference"},
      {"<a>&abcdefghijkl;</a>", "3-4: & that starts no reference"},
      {"<a>&abcdefghijk;</a>", "3-16: unknown entity &abcdefghijk;"},
      {"<a>&;</a>", "3-5: unknown entity &;"},
      {"<a>&nbsp;</a>", "3-9: unknown entity &nbsp;"},
      {"<a>&#xD800;</a>", "3-11: bad character reference &#xD800;"},
      {"<a>&#x110000;</a>", "3-13: bad character reference &#x110000;"},
      {"<a>&#-1;</a>", "3-8: bad character reference &#-1;"},
      {"<a>&#;</a>", "3-6: bad character reference &#;"},
      {"<a>&#x;</a>", "3-7: bad character reference &#x;"},
      {"<a>&#X41;</a>", "3-9: bad character reference &#X41;"},
      {"<a>&#9999999999;</a>", "3-16: bad character reference &#9999999999;"},
      {"<a x='&bad;'/>", "6-11: unknown entity &bad;"},
      // An XML declaration stands only at the very start (after a byte order mark).
      {" <?xml version='1.0'?><a/>", "1-22: an XML declaration is allowed only at the start of the document"},
      {"<!-- c --><?xml version='1.0'?><a/>", "10-31: an XML declaration is allowed only at the start of the document"},
      {"\xEF\xBB\xBF\n<?xml?><a/>", "4-11: an XML declaration is allowed only at the start of the document"},
      {"<a><?XmL version='1.0'?></a>", "3-24: an XML declaration is allowed only at the start of the document"},
      {"<a/><?xml?>", "4-11: an XML declaration is allowed only at the start of the document"},
  };
  for (const row& r : rows) EXPECT_EQ(outcome(r.text), r.expected) << "input: " << r.text;
}

TEST(XmlReader, AcceptedForms) {
  for (const char* text : {
           "<a/>",
           "\xEF\xBB\xBF<a/>",
           "<?xml version='1.0' encoding='ISO-8859-1'?>\n<!-- before --><a/><!-- after --><?pi?>\n",
           "<a >x</a >",
           "<a\tx = '1'\ny=\"2\"/>",
           "<1a.b-c_d/>",
           "<\xC3\xA9l\xC3\xA9ment/>",
           "<xml:a xml:lang='en'/>",
           "<a>&#0;</a>",
           "<a>&#+65;&#-0;</a>",
           "<a><![CDATA[<b>&amp;]]></a>",
           "<?xml-stylesheet href='s'?><a><?xml-model?><?xmlx?><!-- <?xml?> --></a>",
       })
    EXPECT_EQ(outcome(text), "ok") << "input: " << text;
}

TEST(XmlReader, EmptyElementAndContentRanges) {
  auto d = parseXml("<a><b x='1'/> <c>t</c></a>");
  const xElement& a = *d->root;
  EXPECT_EQ(a.from, 0);
  EXPECT_EQ(a.to, 26);
  EXPECT_EQ(a.contentStart, 3);
  EXPECT_EQ(a.contentEnd, 22);
  ASSERT_EQ(a.children.size(), 3u);
  const xElement& b = child(a, 0);
  EXPECT_TRUE(b.children.empty());
  EXPECT_EQ(b.contentStart, 11);
  EXPECT_EQ(b.contentEnd, 11);
  EXPECT_EQ(b.to, 13);
  EXPECT_EQ(b.parent, &a);
  const xText& space = textChild(a, 1);
  EXPECT_TRUE(space.blank());
  EXPECT_EQ(space.from, 13);
  EXPECT_EQ(space.to, 14);
  const xElement& c = child(a, 2);
  EXPECT_EQ(c.from, 14);
  EXPECT_EQ(c.to, 22);
  EXPECT_EQ(textChild(c, 0).value, "t");
}

TEST(XmlReader, AttributesAreNormalisedButReferencesKept) {
  auto d = parseXml("<a x='1\n2&#10;3&#9;4&lt;&quot;' y=\"'\"/>");
  const xElement& a = *d->root;
  ASSERT_EQ(a.attributes.size(), 2u);
  EXPECT_EQ(a.attributes[0].value, "1 2\n3\t4<\"");
  EXPECT_EQ(a.attributes[0].start, 3);
  EXPECT_EQ(a.attributes[0].end, 31);
  EXPECT_EQ(a.attributes[1].value, "'");
  ASSERT_NE(a.attribute("y"), nullptr);
  EXPECT_EQ(a.attribute("z"), nullptr);
}

TEST(XmlReader, TextRunsJoinAcrossCommentsAndKeepLineEnds) {
  auto d = parseXml("<a>one<!-- c -->two<?p?>&amp;<![CDATA[3]]>\r\n</a>");
  const xElement& a = *d->root;
  ASSERT_EQ(a.children.size(), 1u);
  EXPECT_EQ(textChild(a, 0).value, "onetwo&3\r\n");
  EXPECT_EQ(textChild(a, 0).from, 3);
  EXPECT_EQ(textChild(a, 0).to, 44);

  EXPECT_TRUE(parseXml("<a><![CDATA[]]></a>")->root->children.empty());
  EXPECT_TRUE(parseXml("<a><!-- only --></a>")->root->children.empty());
  // A text run that begins with a reference starts at the "&".
  auto r = parseXml("<a><b/>&#x41;&#66;&apos;</a>");
  EXPECT_EQ(textChild(*r->root, 1).value, "AB'");
  EXPECT_EQ(textChild(*r->root, 1).from, 7);
}

TEST(XmlReader, Namespaces) {
  auto d = parseXml(
      "<r xmlns='urn:d' xmlns:p='urn:p' a='1' p:b='2'>"
      "<c><p:e/><f xmlns=''/><g xmlns:p='urn:q'><p:h/></g></c></r>");
  const xElement& r = *d->root;
  EXPECT_EQ(r.name.text(), "{urn:d}r");
  EXPECT_TRUE(r.name.is("{urn:d}r"));
  EXPECT_FALSE(r.name.is("r"));
  EXPECT_EQ(r.raw, "r");
  ASSERT_EQ(r.attributes.size(), 2u);  // the declarations are not attributes
  EXPECT_EQ(r.attributes[0].name.text(), "a");
  EXPECT_EQ(r.attributes[1].name.text(), "{urn:p}b");
  ASSERT_EQ(r.declared.size(), 2u);
  const xElement& c = child(r, 0);
  EXPECT_EQ(c.name.text(), "{urn:d}c");
  EXPECT_EQ(child(c, 0).name.text(), "{urn:p}e");
  EXPECT_EQ(child(c, 1).name.text(), "f");
  const xElement& g = child(c, 2);
  EXPECT_EQ(child(g, 0).name.text(), "{urn:q}h");
  EXPECT_EQ(child(g, 0).uri("p").first, "urn:q");
  EXPECT_EQ(c.uri("p").first, "urn:p");
  EXPECT_FALSE(child(c, 1).uri("").second);
  EXPECT_EQ(c.uri("xml").first, kXmlNamespace);
  EXPECT_FALSE(c.uri("z").second);
  // The prefix xml needs no declaration, for elements and attributes.
  auto x = parseXml("<xml:a xml:lang='en'/>");
  EXPECT_EQ(x->root->name.text(), "{http://www.w3.org/XML/1998/namespace}a");
  // A declaration applies to its own element and goes out of scope after it.
  EXPECT_EQ(outcome("<a><p:b xmlns:p='u'/><p:c/></a>"), "21-25: undeclared namespace prefix in p:c");
}

TEST(XmlReader, NestingLimit) {
  const std::size_t limit = static_cast<std::size_t>(kXmlMaxDepth);
  EXPECT_EQ(outcome(repeat("<a>", limit) + repeat("</a>", limit)), "ok");
  EXPECT_EQ(outcome(repeat("<a>", limit - 1) + "<a/>" + repeat("</a>", limit - 1)), "ok");
  const std::string at = std::to_string(3 * limit);
  EXPECT_EQ(outcome(repeat("<a>", limit + 1) + repeat("</a>", limit + 1)),
            at + "-" + std::to_string(3 * limit + 1) + ": elements nested deeper than 10000");
  // The innermost element in each form a start tag is read in: at the limit
  // it is read, one level beyond it refused at its "<".
  for (const char* inner :
       {"<a></a>", "<a/>", "<a>x</a>", "<a>x<!--c--></a>", "<a x='1'/>", "<a >x</a>", "<p:a xmlns:p='u'/>"}) {
    EXPECT_EQ(outcome(repeat("<a>", limit - 1) + inner + repeat("</a>", limit - 1)), "ok") << inner;
    EXPECT_EQ(outcome(repeat("<a>", limit) + inner + repeat("</a>", limit)),
              at + "-" + std::to_string(3 * limit + 1) + ": elements nested deeper than 10000")
        << inner;
  }
}

TEST(XmlReader, HostileDocuments) {
  // An entity declaration needs a document type declaration, which is refused.
  EXPECT_EQ(outcome("<!DOCTYPE l [<!ENTITY a 'aaaa'><!ENTITY b '&a;&a;&a;'>]><l>&b;</l>"),
            "0-9: a document type declaration is not supported");
  // A million levels fail at the limit, without recursion.
  EXPECT_EQ(outcome(repeat("<a>", 1000000)).substr(0, 13), "30000-30001: ");
  // A 10 MB attribute value and a 10 MB text.
  const std::string big(10 << 20, 'v');
  auto d = parseXml("<a x='" + big + "'>" + big + "</a>");
  EXPECT_EQ(d->root->attributes[0].value.size(), big.size());
  EXPECT_EQ(textChild(*d->root, 0).value.size(), big.size());
  // Many prefixed elements under one long namespace: the namespace is held
  // once, where the input has it (no copy of any text is made), and each
  // name refers to it.
  const std::string uri(1 << 20, 'u');
  auto many = parseXml("<p:r xmlns:p='" + uri + "'>" + repeat("<p:e/>", 200000) + "</p:r>");
  ASSERT_EQ(many->root->children.size(), 200000u);
  EXPECT_TRUE(many->textBlocks.empty());
  EXPECT_EQ(many->root->name.ns.data(), many->text.data() + 14);
  EXPECT_EQ(child(*many->root, 199999).name.ns.data(), many->root->name.ns.data());
  // Many attributes: duplicates found without comparing every pair.
  std::string attrs;
  for (int i = 0; i < 100000; ++i) attrs += " a" + std::to_string(i) + "=''";
  EXPECT_EQ(outcome("<e" + attrs + "/>"), "ok");
  EXPECT_NE(outcome("<e" + attrs + " a99999=''/>").find("attribute a99999 is written twice"), std::string::npos);
  // Many namespace declarations on one element: each is stored once, without
  // looking through those before it.
  std::string declarations;
  for (int i = 0; i < 300000; ++i) declarations += " xmlns:a" + std::to_string(i) + "=''";
  auto declared = parseXml("<e" + declarations + " xmlns='u' xmlns:='v'><a299999:f xmlns:a299999='w'/></e>");
  ASSERT_EQ(declared->root->declared.size(), 300001u);
  EXPECT_EQ(declared->root->declared.back().uri, "v");  // "xmlns:" replaces "xmlns" in its place
  EXPECT_EQ(declared->root->name.text(), "{v}e");
  EXPECT_EQ(child(*declared->root, 0).name.text(), "{w}f");
  // Unterminated constructs at the end of a long text.
  for (const char* tail : {"<!--", "<?", "<![CDATA[", "<b x='", "&", "</"})
    EXPECT_NE(outcome("<a>" + big + tail), "ok") << tail;
  // Many "&" with no ";" near: one failure, found at once.
  EXPECT_EQ(outcome("<a>" + repeat("&", 1 << 20) + "</a>"), "3-4: & that starts no reference");
}

// The tree below the root, offsets from base, or the failure.
std::string rendered(const xNode& n, std::int64_t base) {
  std::string s;
  auto range = [&](std::int64_t from, std::int64_t to) {
    s.append(std::to_string(from - base)).append("-").append(std::to_string(to - base));
  };
  if (!n.element) {
    const auto& t = static_cast<const xText&>(n);
    s.append("[").append(t.value).append(" ");
    range(t.from, t.to);
    s.append(t.white ? " w]" : "]");
    return s;
  }
  const auto& e = static_cast<const xElement&>(n);
  s.append("<").append(e.raw).append(" ").append(e.name.text()).append(" ");
  range(e.from, e.to);
  s.append(" ");
  range(e.contentStart, e.contentEnd);
  for (const xAttribute& a : e.attributes) {
    s.append(" ").append(a.name.text()).append("=").append(a.value).append("@");
    range(a.start, a.end);
  }
  s.append(">");
  for (const xNode* c : e.children) s.append(rendered(*c, base));
  s.append("</>");
  return s;
}
std::string tree(std::string_view text, bool inPlace, std::int64_t base = 0) {
  // In place from a block of exactly the text's size, so nothing follows it.
  const std::vector<char> exact(text.begin(), text.end());
  try {
    auto d = inPlace ? parseXmlInPlace({exact.data(), exact.size()}) : parseXml(std::string(text));
    std::string s;
    for (const xNode* c : d->root->children) s += rendered(*c, base);
    return s;
  } catch (const xmlFault& f) {
    return std::to_string(f.start - base) + "-" + std::to_string(f.end - base) + ": " + f.message;
  }
}

TEST(XmlReader, InPlaceEveryCutAndEveryNameLength) {
  std::vector<std::string> bodies = {
      "<b x='1' y=\"&lt;\"/>t&amp;u<![CDATA[<]]><!--c--><?p?>",
      "<p:b xmlns:p='u'><p:c/>x</p:b><d:e xmlns:d='v'></d:e>",
      "<b>x</c>", "<b></b >", "<b>&#x41;&#66;</b>",
      // Leaves that are not read whole: a comment, references, CDATA.
      "<b>x<!--c--></b>", "<b>x<!--c-->y</b>", "<b>&amp;x</b>", "<b>x&lt;</b>", "<b><![CDATA[x]]></b>",
      "<b>x<![CDATA[]]>y</b>", "<b><!--c--></b>", "<b><?p?>x</b>",
  };
  // Names of every length around the word sizes, each way a tag can end.
  for (std::size_t k = 1; k <= 20; ++k) {
    const std::string n = std::string(k - 1, 'n') + std::to_string(k % 10);
    const std::string m = n.substr(0, k - 1) + "_";
    bodies.push_back("<" + n + ">" + std::string(k, 't') + "<" + n + "/></" + n + ">");
    bodies.push_back("<" + n + " a='1'></" + n + " >");
    bodies.push_back("<" + n + "></" + m + ">");
    bodies.push_back("<" + n + ":x/>");
    // Leaves: text of every length, none, white space, a reference.
    bodies.push_back("<" + n + ">" + std::string(k, 'v') + "</" + n + "><" + n + "></" + n + "> <" + n + "> </" + n +
                     "><" + n + ">x&amp;</" + n + ">");
    bodies.push_back("<" + n + "></" + n + n + ">");
    bodies.push_back(std::string(k, 't') + "&amp;" + std::string(20 - k, 'u') + "<a/>" + std::string(k, '<'));
  }
  // Every octet in a name, early and late in it.
  for (int c = 0; c < 256; ++c)
    for (const std::size_t before : {1, 9, 16, 17}) {
      const std::string n = std::string(before, 'a') + static_cast<char>(c) + "b";
      bodies.push_back("<" + n + "/><" + n + "></" + n + ">");
    }
  for (const std::string& body : bodies) {
    const std::string doc = "<r>" + body + "</r>";
    // The common tags read as when a namespace is in scope (the general
    // road), to the same tree or fault.
    const std::string declared = "<r xmlns:z='z'>" + body + "</r>";
    EXPECT_EQ(tree(doc, false, 3), tree(declared, false, 15)) << doc;
    // Read where it stands as from a held string, at every length.
    for (std::size_t cut = 0; cut <= doc.size(); ++cut)
      EXPECT_EQ(tree(doc.substr(0, cut), true), tree(doc.substr(0, cut), false)) << doc.substr(0, cut);
  }
}

TEST(XmlReader, WhiteSpaceBetweenTags) {
  // White space of every length around the words, then each thing that can
  // follow it: a text of its own before a tag, else part of the run that
  // goes on (across a comment or a processing instruction, into CDATA, a
  // reference or text), and every cut of the document.
  struct follower {
    std::string markup;  // after the white space
    std::string more;    // the run's value after the white space
    std::size_t tag;     // where in markup the run ends (npos: at the root's end tag)
  };
  const std::size_t none = std::string::npos;
  const std::vector<follower> followers = {
      {"<y/>", "", 0},
      {"<y>v</y>", "", 0},
      {"<!--c--><y/>", "", 8},
      {"<?p?><y/>", "", 5},
      {"<![CDATA[z]]>", "z", none},
      {"&amp;", "&", none},
      {"z", "z", none},
      {"", "", none},
  };
  for (std::size_t k = 1; k <= 34; ++k) {
    std::string ws;
    for (std::size_t i = 0; i < k; ++i) ws.push_back(" \t\n\r"[i % 4]);
    for (const follower& f : followers) {
      const std::string doc = "<r><x/>" + ws + f.markup + "</r>";
      const std::size_t end = doc.size() - 4, runEnd = f.tag == none ? end : 7 + k + f.tag;
      std::string want =
          "<x x 3-7 5-5></>[" + ws + f.more + " 7-" + std::to_string(runEnd) + (f.more.empty() ? " w]" : "]");
      // What follows the run, with its offsets in doc.
      want += tree("<r>" + doc.substr(runEnd, end - runEnd) + "</r>", false, 3 - static_cast<std::int64_t>(runEnd));
      EXPECT_EQ(tree(doc, false), want) << doc;
      for (std::size_t cut = 7; cut <= doc.size(); ++cut)
        EXPECT_EQ(tree(doc.substr(0, cut), true), tree(doc.substr(0, cut), false)) << doc.substr(0, cut);
    }
  }
  // At the end of the text: no tag follows.
  EXPECT_EQ(tree("<r>  ", true), "0-5: element r has no end tag");
  EXPECT_EQ(tree("<r>  <", true), "6-6: expected a name");
}

TEST(XmlReader, ChildrenAcrossBlocks) {
  // Elements of k children each, so that their lists fill the blocks of
  // children at every offset and the root's long list takes a block of its own.
  for (std::size_t k = 2; k <= 5; ++k) {
    std::string inner;
    for (std::size_t j = 0; j < k; ++j) inner.append("<c").append(std::to_string(j)).append("/>");
    const std::size_t count = 700;
    auto d = parseXml("<r>" + repeat("<e>" + inner + "</e>", count) + "</r>");
    ASSERT_EQ(d->root->children.size(), count) << k;
    for (std::size_t i = 0; i < count; ++i) {
      const xElement& e = child(*d->root, i);
      ASSERT_EQ(e.raw, "e");
      ASSERT_EQ(e.children.size(), k) << k << " " << i;
      for (std::size_t j = 0; j < k; ++j) {
        ASSERT_EQ(child(e, j).raw, std::string("c").append(std::to_string(j))) << k << " " << i;
        ASSERT_EQ(child(e, j).parent, &e);
      }
    }
  }
}

TEST(XmlReader, RecordsBeyondTheirBlocks) {
  // Thousands of leaves, empty elements, white space texts and open
  // elements under one root: records and staged children past every
  // block's room, read as on the general road, whole and cut near the end.
  std::string body;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::string("e").append(std::to_string(i % 37));
    body.append("<").append(n).append(">").append(std::to_string(i)).append("</").append(n);
    body.append("> <f/><g><h>v</h>\n</g>");
  }
  const std::string doc = "<r>" + body + "</r>";
  const std::string declared = "<r xmlns:z='z'>" + body + "</r>";
  EXPECT_EQ(tree(doc, true, 3), tree(declared, false, 15));
  for (std::size_t cut = doc.size() - 40; cut <= doc.size(); ++cut)
    EXPECT_EQ(tree(doc.substr(0, cut), true), tree(doc.substr(0, cut), false)) << cut;
  auto d = parseXml(doc);
  ASSERT_EQ(d->root->children.size(), 4u * 3000);
  const auto& last = child(*d->root, 4 * 3000 - 4);
  EXPECT_EQ(textChild(last, 0).value, "2999");
  EXPECT_EQ(last.parent, d->root);
}

TEST(XmlReader, Cursor) {
  auto d = parseXml("<a> <b/> x <c/></a>");
  const xElement& a = *d->root;
  xContent k{a.children, &a, true, 0};
  EXPECT_EQ(k.element(), &a);
  EXPECT_EQ(k.peekIndex(), 1);
  EXPECT_EQ(k.take(), &child(a, 1));
  EXPECT_EQ(k.peekIndex(), -1);  // non-blank text first
  EXPECT_FALSE(k.blankRest());
  EXPECT_EQ(k.start(), 8);
  EXPECT_EQ(k.end(), 15);
  EXPECT_EQ(k.rest().size(), 2u);
  EXPECT_TRUE(k.blankRest());
  EXPECT_EQ(k.start(), 0);  // all consumed: the owner's start
  xContent none{std::span<const xNode* const>(), &a, true, 0};
  EXPECT_EQ(none.end(), a.to);
  auto one = d->addText("v", 3, 7);
  xContent s{one, &a, true, 0};
  EXPECT_EQ(s.start(), 3);
  EXPECT_EQ(s.end(), 7);
  // Elements next, then blank text before the end.
  auto e = parseXml("<a><b/><c/> </a>");
  xContent m{e->root->children, e->root, true, 0};
  EXPECT_EQ(m.peek(), &child(*e->root, 0));
  EXPECT_EQ(m.take(), &child(*e->root, 0));
  EXPECT_EQ(m.take(), &child(*e->root, 1));
  EXPECT_EQ(m.peek(), nullptr);
  EXPECT_EQ(m.take(), nullptr);
  EXPECT_EQ(m.next, 2u);
  EXPECT_TRUE(m.blankRest());
}

}  // namespace
}  // namespace zarvo::rt
