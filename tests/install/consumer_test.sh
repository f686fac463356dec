#!/usr/bin/env bash
# The consumer test: installs the build tree given as argument (configured and
# built) into a temporary prefix, then builds the program of
# tests/install/consumer outside the tree against the installed package and
# runs it: with find_package and with pkg-config, each once with the
# implementation linked in and once loading the installed plug-in.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
tree=$(cd "$1" && pwd)
jobs=${JOBS:-4}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --build "$tree" -j "$jobs" --target zarvo zarvo_impl zarvo_plugin metapayload
cmake --install "$tree" --prefix "$prefix" >/dev/null
fingerprint=$("$tree/tests/metapayload" "$work/kelda.payload")
pc=$(find "$prefix" -name zarvo.pc)
libdir=$(dirname "$(dirname "$pc")")
plugin=$libdir/zarvo/zarvo.so

echo "== installed into $prefix"
test -f "$prefix/include/zarvo/zarvo.h"
test -f "$prefix/include/zarvo/spi/spi.h"
test -f "$plugin"
readelf -d "$libdir/libzarvo.so" | grep -q 'SONAME.*libzarvo\.so\.2\]'
# Nothing installed points back into the source or build tree.
if grep -rlF -e "$src" -e "$tree" "$prefix/include" "$prefix/share" "$libdir/cmake" "$libdir/pkgconfig"; then
  echo "installed files name the source or build tree" >&2
  exit 1
fi

# The program is copied out of the tree, so that it can reach only the prefix.
mkdir "$work/consumer"
cp tests/install/consumer/CMakeLists.txt tests/install/consumer/main.cpp "$work/consumer/"
run() { # label, program, arguments...
  local label=$1; shift
  echo "-- $label"
  "$@"
}

echo "== find_package(zarvo)"
cmake -S "$work/consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" -j "$jobs" >/dev/null
run "implementation linked in" "$work/cmake-build/consumer_linked" "$work/kelda.payload" "$fingerprint"
ZARVO_PLUGIN=$plugin run "plug-in through ZARVO_PLUGIN" \
  "$work/cmake-build/consumer_plugin" "$work/kelda.payload" "$fingerprint"

echo "== pkg-config zarvo"
export PKG_CONFIG_PATH=$libdir/pkgconfig
cxx=${CXX:-c++}
record=$(pkg-config --variable=buildrecord zarvo)
# shellcheck disable=SC2046
"$cxx" -std=c++20 -Wall -Wextra -Werror -DCONSUMER_LINKED "$work/consumer/main.cpp" "$record" \
  $(pkg-config --cflags zarvo-implementation) $(pkg-config --libs zarvo-implementation) \
  -Wl,-rpath,"$libdir" -o "$work/pc_linked"
# shellcheck disable=SC2046
"$cxx" -std=c++20 -Wall -Wextra -Werror "$work/consumer/main.cpp" "$record" \
  $(pkg-config --cflags zarvo) $(pkg-config --libs zarvo) -Wl,-rpath,"$libdir" -o "$work/pc_plugin"
run "implementation linked in" "$work/pc_linked" "$work/kelda.payload" "$fingerprint"
run "plug-in through LoadPlugin" "$work/pc_plugin" "$work/kelda.payload" "$fingerprint" \
  "$(pkg-config --variable=plugin zarvo)"
echo "== consumer test passed"
