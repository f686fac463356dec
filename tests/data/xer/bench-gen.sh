#!/usr/bin/env bash
# Checks our BASIC-XER and CANONICAL-XER of the benchmark messages
# (ours-<message>.basic.xer, ours-<message>.canonical.xer, which
# tests/xer_test.cpp's BenchMessages compares with what the library writes)
# with asn1c (Debian asn1c 0.9.28) through peer.c, a converter over its
# generated code:
# - asn1c reads each of our documents; from the BASIC-XER one it writes the
#   message's DER octets (../bench/<message>.der) again;
# - from the CANONICAL-XER one it writes its own CANONICAL-XER
#   (peer-<message>.canonical.xer), which must be ours byte for byte but
#   for empty elements, which asn1c writes as a start and an end tag, and
#   DER (peer-<message>.canonical.der: asn1c writes there the DEFAULT
#   components that the document holds, so it can differ from the given
#   DER; the test reads it back to the same value);
# - from the given DER it writes its own BASIC-XER (peer-<message>.xer),
#   which the test reads back to the same DER.
# The log, bench-gen.log, says what each step gave; a document asn1c
# cannot read, another DER from the BASIC-XER, or another canonical text
# stops the script with status 1.
#   bash tests/data/xer/bench-gen.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bench=$here/../bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  status=0
  for m in personnel:Personnel:PersonnelRecord traffic:Traffic:TrafficReport; do
    IFS=: read -r name module pdu <<<"$m"
    mkdir "$work/$name"
    (cd "$work/$name" && asn1c -fcompound-names "$bench/$module.asn" >asn1c.log 2>&1 &&
      rm -f converter-sample.c && cc -O1 -w -I. -DPDU="$pdu" -o peer "$here/peer.c" ./*.c -lm)
    peer=$work/$name/peer
    "$peer" ber xer "$bench/$name.der" >"$here/peer-$name.xer"
    "$peer" xer der "$here/ours-$name.basic.xer" >"$work/$name/basic.der"
    if cmp -s "$work/$name/basic.der" "$bench/$name.der"; then
      echo "$name basic: asn1c reads ours to the given DER"
    else
      echo "$name basic: asn1c reads ours to A DIFFERENT DER"
      status=1
    fi
    "$peer" xer der "$here/ours-$name.canonical.xer" >"$here/peer-$name.canonical.der"
    if cmp -s "$here/peer-$name.canonical.der" "$bench/$name.der"; then
      echo "$name canonical: asn1c reads ours to the given DER"
    else
      echo "$name canonical: asn1c reads ours and writes a DER with the DEFAULT components it holds"
    fi
    "$peer" xer cxer "$here/ours-$name.canonical.xer" >"$here/peer-$name.canonical.xer"
    # asn1c writes an empty list with a start and an end tag, where the
    # canonical form is the empty-element tag: the one difference allowed.
    empties=$(grep -Eo '<([A-Za-z][-A-Za-z0-9]*)></\1>' "$here/peer-$name.canonical.xer" | wc -l || true)
    if cmp -s "$here/ours-$name.canonical.xer" "$here/peer-$name.canonical.xer"; then
      echo "$name canonical: asn1c writes what it read as ours, byte for byte"
    elif sed -E 's#<([A-Za-z][-A-Za-z0-9]*)></\1>#<\1/>#g' "$here/peer-$name.canonical.xer" |
      cmp -s "$here/ours-$name.canonical.xer" -; then
      echo "$name canonical: asn1c writes what it read as ours, but for $empties empty elements that it writes as a start and an end tag"
    else
      echo "$name canonical: asn1c writes what it read as ANOTHER TEXT"
      status=1
    fi
  done
  exit "$status"
} 2>&1 | tee "$here/bench-gen.log"
exit "${PIPESTATUS[0]}"
