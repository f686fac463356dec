// XER and JER encoding instructions, and a module's XER encoding-control
// defaults. An InstructedType carries the instructions of the type beneath it
// in the order written; a codec that needs one kind takes the first of it.
#pragma once

#include <optional>
#include <string>

#include "internal/model/enums.h"
#include "internal/model/project.h"

namespace zarvo::model {

// Declares the plain data records that tell an XML or JSON codec how a type departs from the
// default form, with the XML namespace settings of a module. Four families, each a base with final
// records under it, cover XER instructions, namespace restrictions, namespace URIs and JER
// instructions; restrictions hang beneath XER instructions, and URIs beneath restrictions. Nothing
// is computed here: a record's kind picks the instruction, and its field table feeds debug text,
// tree walks, equality and converters. The forward declarations let a Ref name a record defined
// further down.
struct XmlNamespace;
struct NamespaceRestriction;
struct NamespaceUri;
struct IdentifierText;

// The linker stores this record's address in a resolved reference to a type whose module has one,
// and fails with "already linked" on finding a different address there. Putting an equal copy in
// its place after linking therefore breaks a later link run.
struct XerDefaults final : Node {
  ZARVO_KIND(XerDefaults, Node)
  bool ModifiedEncodings = false;
  Ref<XmlNamespace> ControlNamespace;  // absent when none is given
  ZARVO_FIELDS(XerDefaults, ModifiedEncodings, ControlNamespace)
};

struct XmlNamespace final : Node {
  ZARVO_KIND(XmlNamespace, Node)
  std::string Uri;
  // No prefix and an empty prefix are two different values, which a plain string could not tell
  // apart.
  std::optional<std::string> Prefix;
  ZARVO_FIELDS(XmlNamespace, Uri, Prefix)
};

// A pair of an ASN.1 identifier and the text written in its place.
struct IdentifierText final : Node {
  ZARVO_KIND(IdentifierText, Node)
  std::string Identifier;
  std::string Text;
  ZARVO_FIELDS(IdentifierText, Identifier, Text)
};

// PiOrComment belongs to XerInstruction although its name has no prefix.
struct XerInstruction : Node {
  // The two kinds named are the first and last of the records derived below, with PiOrComment
  // among those between them. The base lists no fields of its own, so generic field access needs
  // the concrete record, found by its kind.
  ZARVO_FAMILY_BASE(XerInstruction, Node, XerInstructionAnyAttributes, XerInstructionWhitespace)
};

// The member has the same name as its type, so the type is written with model:: in front;
// unqualified, the name would change its meaning inside the struct. A Ref that holds nothing is a
// different state from one that holds a NamespaceRestrictionAny.
struct XerInstructionAnyAttributes final : XerInstruction {
  ZARVO_KIND(XerInstructionAnyAttributes, XerInstruction)
  Ref<model::NamespaceRestriction> NamespaceRestriction;
  ZARVO_FIELDS(XerInstructionAnyAttributes, NamespaceRestriction)
};

struct XerInstructionAnyElement final : XerInstruction {
  ZARVO_KIND(XerInstructionAnyElement, XerInstruction)
  Ref<model::NamespaceRestriction> NamespaceRestriction;
  ZARVO_FIELDS(XerInstructionAnyElement, NamespaceRestriction)
};

// The kind is the whole instruction. ZARVO_FIELDS with the record name alone picks ZARVO_F0_ and
// gives an empty tuple, so fieldCount is 0; the line must still stand, because the Record concept
// asks for fields().
struct XerInstructionAttribute final : XerInstruction {
  ZARVO_KIND(XerInstructionAttribute, XerInstruction)
  ZARVO_FIELDS(XerInstructionAttribute)
};

struct XerInstructionBase64 final : XerInstruction {
  ZARVO_KIND(XerInstructionBase64, XerInstruction)
  ZARVO_FIELDS(XerInstructionBase64)
};

struct XerInstructionDecimal final : XerInstruction {
  ZARVO_KIND(XerInstructionDecimal, XerInstruction)
  ZARVO_FIELDS(XerInstructionDecimal)
};

// Value is a listed field, so Walk reaches it and a link run also visits the records inside this
// value.
struct XerInstructionDefaultForEmpty final : XerInstruction {
  ZARVO_KIND(XerInstructionDefaultForEmpty, XerInstruction)
  Ref<Asn1Value> Value;
  ZARVO_FIELDS(XerInstructionDefaultForEmpty, Value)
};

struct XerInstructionEmbedValues final : XerInstruction {
  ZARVO_KIND(XerInstructionEmbedValues, XerInstruction)
  ZARVO_FIELDS(XerInstructionEmbedValues)
};

struct XerInstructionList final : XerInstruction {
  ZARVO_KIND(XerInstructionList, XerInstruction)
  ZARVO_FIELDS(XerInstructionList)
};

struct XerInstructionName final : XerInstruction {
  ZARVO_KIND(XerInstructionName, XerInstruction)
  std::string Value;
  ZARVO_FIELDS(XerInstructionName, Value)
};

// Carries one text for each identifier listed, where XerInstructionName carries a single text.
struct XerInstructionIdentifierNames final : XerInstruction {
  ZARVO_KIND(XerInstructionIdentifierNames, XerInstruction)
  RefList<IdentifierText> Items;
  ZARVO_FIELDS(XerInstructionIdentifierNames, Items)
};

struct XerInstructionNamespace final : XerInstruction {
  ZARVO_KIND(XerInstructionNamespace, XerInstruction)
  Ref<model::XmlNamespace> XmlNamespace;
  ZARVO_FIELDS(XerInstructionNamespace, XmlNamespace)
};

struct PiOrComment final : XerInstruction {
  ZARVO_KIND(PiOrComment, XerInstruction)
  std::string Text;
  PiOrCommentPosition Position = PiOrCommentPosition::beforeTag;
  ZARVO_FIELDS(PiOrComment, Text, Position)
};

// Uses the same item record as XerInstructionIdentifierNames and JerInstructionText, so a change
// to IdentifierText reaches all three lists.
struct XerInstructionText final : XerInstruction {
  ZARVO_KIND(XerInstructionText, XerInstruction)
  RefList<IdentifierText> Items;
  ZARVO_FIELDS(XerInstructionText, Items)
};

struct XerInstructionUntagged final : XerInstruction {
  ZARVO_KIND(XerInstructionUntagged, XerInstruction)
  ZARVO_FIELDS(XerInstructionUntagged)
};

struct XerInstructionUseNil final : XerInstruction {
  ZARVO_KIND(XerInstructionUseNil, XerInstruction)
  ZARVO_FIELDS(XerInstructionUseNil)
};

struct XerInstructionUseNumber final : XerInstruction {
  ZARVO_KIND(XerInstructionUseNumber, XerInstruction)
  ZARVO_FIELDS(XerInstructionUseNumber)
};

struct XerInstructionUseOrder final : XerInstruction {
  ZARVO_KIND(XerInstructionUseOrder, XerInstruction)
  ZARVO_FIELDS(XerInstructionUseOrder)
};

struct XerInstructionUseQName final : XerInstruction {
  ZARVO_KIND(XerInstructionUseQName, XerInstruction)
  ZARVO_FIELDS(XerInstructionUseQName)
};

struct XerInstructionUseType final : XerInstruction {
  ZARVO_KIND(XerInstructionUseType, XerInstruction)
  ZARVO_FIELDS(XerInstructionUseType)
};

struct XerInstructionUseUnion final : XerInstruction {
  ZARVO_KIND(XerInstructionUseUnion, XerInstruction)
  ZARVO_FIELDS(XerInstructionUseUnion)
};

struct XerInstructionWhitespace final : XerInstruction {
  ZARVO_KIND(XerInstructionWhitespace, XerInstruction)
  XerInstructionWhitespaceItem Item = XerInstructionWhitespaceItem::replace;
  ZARVO_FIELDS(XerInstructionWhitespace, Item)
};


struct NamespaceRestriction : Node {
  ZARVO_FAMILY_BASE(NamespaceRestriction, Node, NamespaceRestrictionAny, NamespaceRestrictionExcept)
};

struct NamespaceRestrictionAny final : NamespaceRestriction {
  ZARVO_KIND(NamespaceRestrictionAny, NamespaceRestriction)
  ZARVO_FIELDS(NamespaceRestrictionAny)
};

struct NamespaceRestrictionFrom final : NamespaceRestriction {
  ZARVO_KIND(NamespaceRestrictionFrom, NamespaceRestriction)
  RefList<NamespaceUri> Items;
  ZARVO_FIELDS(NamespaceRestrictionFrom, Items)
};

// Has the same Items field as NamespaceRestrictionFrom; the kind alone says whether the listed
// namespaces are admitted or shut out, so code that reads Items must look at the kind first.
struct NamespaceRestrictionExcept final : NamespaceRestriction {
  ZARVO_KIND(NamespaceRestrictionExcept, NamespaceRestriction)
  RefList<NamespaceUri> Items;
  ZARVO_FIELDS(NamespaceRestrictionExcept, Items)
};


struct NamespaceUri : Node {
  ZARVO_FAMILY_BASE(NamespaceUri, Node, NamespaceUriUri, NamespaceUriAbsent)
};

struct NamespaceUriUri final : NamespaceUri {
  ZARVO_KIND(NamespaceUriUri, NamespaceUri)
  std::string Value;
  ZARVO_FIELDS(NamespaceUriUri, Value)
};

// Lets a restriction's list name the case of no namespace, kept distinct from a NamespaceUriUri
// whose Value is empty.
struct NamespaceUriAbsent final : NamespaceUri {
  ZARVO_KIND(NamespaceUriAbsent, NamespaceUri)
  ZARVO_FIELDS(NamespaceUriAbsent)
};


// A family apart from XerInstruction, although both have Base64, Name and Text records. A cast to
// one family's record does not match the other's, so a type renamed in both encodings needs a
// record of each.
struct JerInstruction : Node {
  ZARVO_FAMILY_BASE(JerInstruction, Node, JerInstructionArray, JerInstructionUnwrapped)
};

struct JerInstructionArray final : JerInstruction {
  ZARVO_KIND(JerInstructionArray, JerInstruction)
  ZARVO_FIELDS(JerInstructionArray)
};

struct JerInstructionBase64 final : JerInstruction {
  ZARVO_KIND(JerInstructionBase64, JerInstruction)
  ZARVO_FIELDS(JerInstructionBase64)
};

struct JerInstructionName final : JerInstruction {
  ZARVO_KIND(JerInstructionName, JerInstruction)
  std::string Value;
  ZARVO_FIELDS(JerInstructionName, Value)
};

struct JerInstructionObject final : JerInstruction {
  ZARVO_KIND(JerInstructionObject, JerInstruction)
  ZARVO_FIELDS(JerInstructionObject)
};

struct JerInstructionText final : JerInstruction {
  ZARVO_KIND(JerInstructionText, JerInstruction)
  RefList<IdentifierText> Items;
  ZARVO_FIELDS(JerInstructionText, Items)
};

struct JerInstructionUnwrapped final : JerInstruction {
  ZARVO_KIND(JerInstructionUnwrapped, JerInstruction)
  ZARVO_FIELDS(JerInstructionUnwrapped)
};


}  // namespace zarvo::model
