#!/usr/bin/env bash
# Writes the JER that Erlang's asn1 (erlang-asn1, OTP 25) produces for the
# benchmark messages (../bench) and for the values of kinds.erl (types of
# Kinds.asn), and checks that the peer reads each text of ours back to the
# same DER: ours-personnel.jer, ours-traffic.jer, ours-kinds.txt, which
# tests/jer_test.cpp (BenchMessages, PeerKinds) compares with what the
# library writes. Exits nonzero when any text of ours reads back to a
# different DER or cannot be read. The log is gen.log.
# jsx.erl stands in for the JSON library that the generated code calls.
#   bash tests/data/jer/gen.sh   (writes peer-personnel.jer, peer-traffic.jer, peer-kinds.txt, gen.log)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bench=$here/../bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rename() { # module, rules, source file
  sed -E "0,/^$1 +DEFINITIONS/s/^$1 +DEFINITIONS/$1-$2 DEFINITIONS/" "$3" >"$work/$1-$2.asn"
}
for rule in ber der jer; do
  rename Personnel $rule "$bench/Personnel.asn"
  rename Traffic $rule "$bench/Traffic.asn"
done
rename Kinds der "$here/Kinds.asn"
rename Kinds jer "$here/Kinds.asn"
erlc -o "$work" "$here/jsx.erl" "$here/kinds.erl"
cd "$work"
set +e
erl -noshell -pa "$work" -eval '
  [ok = asn1ct:compile(F, R ++ [{outdir, "."}]) || {F, R} <- [{"Personnel-ber", [ber]}, {"Personnel-der", [ber, der]},
                                                              {"Personnel-jer", [jer]}, {"Traffic-ber", [ber]},
                                                              {"Traffic-der", [ber, der]}, {"Traffic-jer", [jer]},
                                                              {"Kinds-der", [ber, der]}, {"Kinds-jer", [jer]}]],
  halt(kinds:run("'"$here"'", "'"$bench"'")).' 2>&1 | tee "$here/gen.log"
status=${PIPESTATUS[0]}
exit "$status"
