#!/bin/sh
# cmake --install right after ./scripts/demo.sh: the demo builds only the
# targets it names, and the install step needs all it installs. The built
# manual pages are removed, the demo's own build command (taken from the
# script) is run on the build directory, and the install must then work.
#
# Usage: demo_install_test.sh SOURCE-DIR BUILD-DIR
set -eu

source_dir=$(realpath "$1")
build=$(realpath "$2")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT INT TERM

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The demo's build command, its continuation lines joined.
targets=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$source_dir/scripts/demo.sh" |
    sed -n 's/^cmake --build build .*--target \([^>]*\).*/\1/p')
[ -n "$targets" ] || fail "no build command with --target in scripts/demo.sh"
rm -f "$build"/man/*.1
# shellcheck disable=SC2086 # the targets are words
timeout 300 cmake --build "$build" -j 4 --target $targets >/dev/null || fail "the demo's build"
timeout 120 cmake --install "$build" --prefix "$prefix" >/dev/null 2>"$prefix/errors" ||
    fail "cmake --install after the demo's build: $(cat "$prefix/errors")"
for page in tarnwick.1 tarnwick-cable.1; do
    [ -s "$prefix/share/man/man1/$page" ] || fail "$page is not installed"
done
echo "demo install test passed"
