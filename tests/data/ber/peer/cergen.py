#!/usr/bin/env python3
# CER (and DER, as a cross-check) encodings of the values of peergen.erl and
# x690gen.erl by pyasn1, which has a CER encoder; plus the CER segmentation
# cases of cer-extra (long strings). Prints "Type name rules hex" lines.
#
#   python3 cergen.py cer      the "cer" lines of vectors.txt
#   python3 cergen.py der      the same values in DER (must equal the "der" lines)
#   python3 cergen.py extra    the lines of cer-extra.txt
#
# The types mirror Peer.asn and X690.asn by hand (pyasn1 compiles no ASN.1).
# Extension markers have no pyasn1 form: extension additions are written as
# OPTIONAL components in their BER order, which encodes the same.
import sys

from pyasn1.codec.cer import encoder as cer
from pyasn1.codec.der import encoder as der
from pyasn1.type import char, namedtype, namedval, tag, univ, useful


def ctx(n, constructed=False):
    return tag.Tag(tag.tagClassContext, tag.tagFormatConstructed if constructed else tag.tagFormatSimple, n)


def app(n, constructed=False):
    return tag.Tag(tag.tagClassApplication, tag.tagFormatConstructed if constructed else tag.tagFormatSimple, n)


def priv(n):
    return tag.Tag(tag.tagClassPrivate, tag.tagFormatSimple, n)


NT = namedtype.NamedType
OPT = namedtype.OptionalNamedType
DEF = namedtype.DefaultedNamedType


def personnel(explicit):
    """PersonnelRecord of Peer.asn (IMPLICIT TAGS) or X690.asn (EXPLICIT TAGS)."""

    def tagged(t, n, constructed=False):
        if explicit:
            return t.subtype(explicitTag=ctx(n, True))
        return t.subtype(implicitTag=ctx(n, constructed))

    class Name(univ.Sequence):
        tagSet = univ.Sequence.tagSet.tagImplicitly(app(1, True))
        componentType = namedtype.NamedTypes(
            NT('givenName', char.VisibleString()),
            NT('initial', char.VisibleString()),
            NT('familyName', char.VisibleString()))

    class Date(char.VisibleString):
        tagSet = char.VisibleString.tagSet.tagImplicitly(app(3))

    class EmployeeNumber(univ.Integer):
        tagSet = univ.Integer.tagSet.tagImplicitly(app(2))

    class ChildInformation(univ.Set):
        componentType = namedtype.NamedTypes(
            NT('name', Name()),
            NT('dateOfBirth', tagged(Date(), 0)))

    class PersonnelRecord(univ.Set):
        tagSet = univ.Set.tagSet.tagImplicitly(app(0, True))
        componentType = namedtype.NamedTypes(
            NT('name', Name()),
            NT('title', tagged(char.VisibleString(), 0)),
            NT('number', EmployeeNumber()),
            NT('dateOfHire', tagged(Date(), 1)),
            NT('nameOfSpouse', tagged(Name(), 2, True)),
            # DEFAULT {}: an empty list is left out, as an absent OPTIONAL one.
            OPT('children', univ.SequenceOf(componentType=ChildInformation()).subtype(
                implicitTag=ctx(3, True))))

    def fill(n, g, i, f):
        n['givenName'], n['initial'], n['familyName'] = g, i, f

    def record(children):
        r = PersonnelRecord()
        fill(r['name'], 'John', 'P', 'Smith')
        r['title'] = 'Director'
        r['number'] = 51
        r['dateOfHire'] = '19710917'
        fill(r['nameOfSpouse'], 'Mary', 'T', 'Smith')
        for i, (kid, born) in enumerate(children):
            c = r['children'].getComponentByPosition(i)
            fill(c['name'], *kid)
            c['dateOfBirth'] = born
        return r

    kids = [(('Ralph', 'T', 'Smith'), '19571111'), (('Susan', 'B', 'Jones'), '19590717')]
    return record(kids), record([])


def peer_values():
    out = []

    def add(t, n, v):
        out.append((t, n, v))

    smith, nochildren = personnel(False)
    add('PersonnelRecord', 'smith', smith)
    add('PersonnelRecord', 'nochildren', nochildren)
    for n, v in [('0', 0), ('127', 127), ('128', 128), ('m128', -128), ('m129', -129), ('256', 256),
                 ('big', 0x123456789ABCDEF0123), ('mbig', -0x8000000000000000)]:
        add('Int', n, univ.Integer(v))
    add('Bool', 'true', univ.Boolean(True))
    add('Bool', 'false', univ.Boolean(False))
    add('Nul', 'null', univ.Null(''))

    class Color(univ.Enumerated):
        namedValues = namedval.NamedValues(('red', 0), ('green', 1), ('blue', -5), ('big', 300))

    add('Color', 'red', Color('red'))
    add('Color', 'blue', Color('blue'))
    add('Color', 'big', Color('big'))

    class Flags(univ.BitString):
        namedValues = namedval.NamedValues(('a', 0), ('b', 1), ('c', 2), ('h', 7), ('k', 10))

    # The named-bit values are given without trailing 0 bits (pyasn1 does not
    # trim them itself).
    add('Flags', 'ac', Flags(binValue='101'))
    add('Flags', 'none', Flags(binValue=''))
    add('Flags', 'k', Flags(binValue='00000000001'))
    add('Flags', 'h', Flags(binValue='00000001'))
    add('Bits', 'b101', univ.BitString(binValue='101'))
    add('Bits', 'empty', univ.BitString(binValue=''))
    add('Bits', 'x0A3B5F291CD', univ.BitString(binValue=format(0x0A3B5F291CD, '044b')))
    add('Octets', 'empty', univ.OctetString(b''))
    add('Octets', 'abc', univ.OctetString(b'abc'))
    add('Octets', 'long300', univ.OctetString(bytes(i % 256 for i in range(1, 301))))
    add('Ia5', 'smith', char.IA5String('Smith'))
    add('Utf8', 'grus', char.UTF8String('gr\u00fc\u00df \u20ac'))
    add('Bmp', 'euro', char.BMPString('a\u20ac'))
    add('Univ', 'clef', char.UniversalString('a\U0001D11E'))
    add('Printable', 'hello', char.PrintableString('Hello World'))
    add('Numeric', 'digits', char.NumericString('123 456'))
    add('Oid', 'rsa', univ.ObjectIdentifier((1, 2, 840, 113549, 1, 1, 11)))
    add('Oid', 'x2100', univ.ObjectIdentifier((2, 100, 3)))
    add('Oid', 'big', univ.ObjectIdentifier((2, 999, 0xFFFFFFFFFFFF)))
    add('Roid', 'x8571', univ.RelativeOID((8571, 3, 2)))
    add('Gen', 't1', useful.GeneralizedTime('19851106210627.3Z'))
    add('Utc', 't1', useful.UTCTime('910506234540Z'))

    class Pair(univ.Set):
        componentType = namedtype.NamedTypes(
            NT('a', univ.Integer().subtype(implicitTag=ctx(1))),
            NT('b', univ.Integer().subtype(implicitTag=ctx(0))))

    p = Pair()
    p['a'], p['b'] = 1, 2
    add('Pair', 'ab', p)

    class Bag(univ.SetOf):
        componentType = univ.OctetString()

    for n, items in [('two', [b'\x02', b'\x01\xff']), ('three', [b'b', b'a', b'ab'])]:
        bag = Bag()
        bag.extend(items)
        add('Bag', n, bag)

    class Ints(univ.SequenceOf):
        componentType = univ.Integer()

    ints = Ints()
    ints.extend([3, 1, 2])
    add('Ints', 'three', ints)
    empty = Ints()
    empty.clear()
    add('Ints', 'empty', empty)

    class Pick(univ.Choice):
        componentType = namedtype.NamedTypes(
            NT('p', univ.Null().subtype(implicitTag=ctx(3))),
            NT('q', univ.Null().subtype(implicitTag=ctx(0))),
            NT('n', univ.Integer()),
            NT('s', char.IA5String().subtype(implicitTag=app(5))))

    def pick(alt, v):
        c = Pick()
        c[alt] = v
        return c

    add('Pick', 'p', pick('p', ''))
    add('Pick', 'n', pick('n', 7))
    add('Pick', 's', pick('s', 'hi'))

    class Holder(univ.Set):
        componentType = namedtype.NamedTypes(
            NT('x', Pick()),
            NT('y', univ.Null().subtype(implicitTag=ctx(1))))

    for alt in ('p', 'q'):
        h = Holder()
        h['x'][alt] = ''
        h['y'] = ''
        add('Holder', alt, h)

    class Wrapped(Pick):
        tagSet = Pick.tagSet.tagExplicitly(ctx(5, True))

    w = Wrapped()
    w['n'] = 7
    add('Wrapped', 'n', w)

    class Defaults(univ.Sequence):
        componentType = namedtype.NamedTypes(
            DEF('a', univ.Integer(5)),
            NT('b', univ.Boolean()),
            DEF('c', Flags(binValue='101').subtype(implicitTag=ctx(0))),
            DEF('d', Color('green').subtype(implicitTag=ctx(1))))

    d = Defaults()
    d['a'], d['b'], d['c'], d['d'] = 5, True, "'101'B", 'green'
    add('Defaults', 'alldefault', d)
    d = Defaults()
    d['a'], d['b'], d['c'], d['d'] = 6, False, "'01'B", 'red'
    add('Defaults', 'nondefault', d)

    class Ext2(univ.Sequence):
        componentType = namedtype.NamedTypes(
            NT('a', univ.Integer()),
            OPT('b', univ.Boolean().subtype(implicitTag=ctx(0))),
            NT('z', univ.Null().subtype(implicitTag=ctx(3))))

    e = Ext2()
    e['a'], e['z'] = 1, ''
    add('Ext2', 'root', e)

    class Ext(univ.Sequence):
        componentType = namedtype.NamedTypes(
            NT('a', univ.Integer()),
            OPT('b', univ.Boolean().subtype(implicitTag=ctx(0))),
            OPT('c', univ.Integer().subtype(implicitTag=ctx(1))),
            OPT('d', char.IA5String().subtype(implicitTag=ctx(2))),
            NT('z', univ.Null().subtype(implicitTag=ctx(3))))

    e = Ext()
    e['a'], e['b'], e['c'], e['d'], e['z'] = 1, True, 9, 'x', ''
    add('Ext', 'all', e)

    class BigTags(univ.Sequence):
        componentType = namedtype.NamedTypes(
            NT('a', univ.Integer().subtype(implicitTag=app(200))),
            NT('b', univ.Boolean().subtype(implicitTag=priv(31))),
            NT('c', univ.Null().subtype(implicitTag=ctx(30))),
            NT('d', univ.Null().subtype(implicitTag=ctx(16383))),
            NT('e', univ.Null().subtype(implicitTag=ctx(16384))))

    b = BigTags()
    b['a'], b['b'], b['c'], b['d'], b['e'] = 300, True, '', '', ''
    add('BigTags', 'v', b)
    add('Explicit', '5', univ.Integer(5).subtype(explicitTag=ctx(1, True)))
    add('Layered', '5', univ.Integer(5).subtype(explicitTag=ctx(2, True)).subtype(implicitTag=ctx(1, True)))

    class Mixed(univ.Set):
        componentType = namedtype.NamedTypes(
            NT('n', univ.Null().subtype(implicitTag=ctx(2))),
            NT('i', univ.Integer()),
            NT('o', univ.OctetString()),
            NT('b', univ.Boolean()),
            NT('s', char.IA5String().subtype(implicitTag=app(1))))

    m = Mixed()
    m['n'], m['i'], m['o'], m['b'], m['s'] = '', -1, b'o', False, 's'
    add('Mixed', 'v', m)
    # pyasn1 orders the components of a SET by the innermost tag of an
    # EXPLICIT type, not by the tag written (X.690 8.6): the record of the
    # EXPLICIT module is left out of its CER lines.
    return out


def extra_values():
    """CER segmentation: strings of more than 1000 contents octets."""
    out = []
    o2500 = bytes(i % 256 for i in range(2500))
    out.append(('Octets', 'o1000', univ.OctetString(bytes(7 for _ in range(1000)))))
    out.append(('Octets', 'o1001', univ.OctetString(bytes(i % 256 for i in range(1001)))))
    out.append(('Octets', 'o2500', univ.OctetString(o2500)))
    out.append(('Implicit4', 'o2500', univ.OctetString(o2500).subtype(implicitTag=ctx(4))))
    out.append(('Ia5', 'a1500', char.IA5String('a' * 1500)))
    # Not among them: BIT STRING (pyasn1 cuts CER pieces after 1000 data
    # octets, where X.690 9.2 allows 999: 1000 contents octets with the
    # initial octet) and UTF8String (pyasn1 recurses without end on a long one).
    return out


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else 'cer'
    values = extra_values() if what == 'extra' else peer_values()
    encode = der.encode if what == 'der' else cer.encode
    rules = 'der' if what == 'der' else 'cer'
    for t, n, v in values:
        print(t, n, rules, encode(v).hex().upper())


if __name__ == '__main__':
    main()
