#!/bin/sh
# The installed tree: cmake --install puts both programs and both manual
# pages in place; the installed programs run (the self-check passes on the
# copy) and answer as the built ones do; man -l renders each page without a
# warning, with the usual sections, and every item the program's --help
# lists (options, commands, line ends) stands in its page.
#
# Usage: install_test.sh BUILD-DIR
set -eu

build=$(realpath "$1")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT INT TERM
export TARNWK_COM1=/nonexistent/com1 TARNWK_COM2=/nonexistent/com2
export TARNWK_COM3=/nonexistent/com3 TARNWK_COM4=/nonexistent/com4
export MANWIDTH=80 MANPAGER=cat LC_ALL=C.UTF-8

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

timeout 120 cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
for program in tarnwick tarnwick-cable; do
    [ -x "$prefix/bin/$program" ] || fail "$program is not installed"
    [ -f "$prefix/share/man/man1/$program.1" ] || fail "$program.1 is not installed"
    timeout 10 "$prefix/bin/$program" --help > "$prefix/help.installed" ||
        fail "installed $program --help"
    timeout 10 "$build/$program" --help > "$prefix/help.built"
    cmp -s "$prefix/help.installed" "$prefix/help.built" || fail "$program --help differs"
done
for program in tarnwick tarnwick-cable; do
    timeout 10 "$prefix/bin/$program" --version |
        grep -q "^$program (Tarnwick File Transfer Module) [0-9]" || fail "installed $program --version"
done

for program in tarnwick tarnwick-cable; do
    page="$prefix/share/man/man1/$program.1"
    timeout 30 man --warnings -l "$page" > "$prefix/page" 2> "$prefix/warnings" ||
        fail "man -l $program.1"
    [ -s "$prefix/warnings" ] && fail "$program.1: $(cat "$prefix/warnings")"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT "EXIT STATUS" FILES EXAMPLES \
        "SEE ALSO"; do
        grep -qx "$section" "$prefix/page" || fail "$program.1 has no section $section"
    done
    # Each item of the help text: a line indented two blanks, its tag up to
    # two blanks. The page shows the tag on a line of its own (or before its
    # text), indented seven.
    "$prefix/bin/$program" --help | sed -n 's/^  \([^ ]\([^ ]\| [^ ]\)*\).*/\1/p' > "$prefix/tags"
    [ "$(wc -l < "$prefix/tags")" -ge 10 ] || fail "$program --help lists too few items"
    while IFS= read -r tag; do
        grep -q "^       $(printf '%s' "$tag" | sed 's/[]\/$*.^[]/\\&/g')\( \|$\)" "$prefix/page" ||
            fail "$program.1 does not show \"$tag\""
    done < "$prefix/tags"
done

page="$prefix/share/man/man1/tarnwick.1"
man -l "$page" | sed -n '/^EXAMPLES$/,/^SEE ALSO$/p' > "$prefix/examples"
for example in picocom minicom DOSBox tarnwick-cable; do
    grep -q "$example" "$prefix/examples" || fail "tarnwick.1 has no example with $example"
done
echo "install test passed"
