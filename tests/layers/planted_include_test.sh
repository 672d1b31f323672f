#!/bin/sh
# The layer check against includes planted in a copy of the tree: each case
# adds one include to one file and expects the check to pass or to fail
# naming that file. The untouched copy must pass first, or every failure
# below would prove nothing.
#
# Usage: planted_include_test.sh SOURCE-DIR
set -eu

source_dir=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

fresh_copy() {
    rm -rf "$work/tree"
    mkdir "$work/tree"
    cp -R "$source_dir/src" "$source_dir/tools" "$source_dir/scripts" "$work/tree/"
}

fresh_copy
timeout 60 sh "$work/tree/scripts/check_layers.sh" > "$work/out" 2>&1 ||
    fail "the untouched tree: $(cat "$work/out")"

# expected | file that gets the include | header it includes
while IFS='|' read -r expected file header; do
    [ -n "$expected" ] || continue
    fresh_copy
    [ -f "$work/tree/$file" ] || fail "$file is not in the tree"
    printf '#include "%s"\n' "$header" >> "$work/tree/$file"
    if timeout 60 sh "$work/tree/scripts/check_layers.sh" > "$work/out" 2>&1; then
        [ "$expected" = passes ] || fail "$file including $header passed the check"
    else
        [ "$expected" = fails ] || fail "$file including $header failed: $(cat "$work/out")"
        grep -q "^$file:[0-9]*:#include \"$header\"" "$work/out" ||
            fail "$file including $header: the check does not name it: $(cat "$work/out")"
    fi
done <<'CASES'
fails|src/receive/receive_files.cpp|platform/line/com_mapping.h
fails|src/shell/entry.cpp|platform/line/com_mapping.h
fails|src/serial/port.cpp|platform/pc/machine.h
fails|src/display/panel.cpp|platform/console/terminfo.h
fails|src/serial/port.cpp|display/panel.h
fails|src/link/link_block.cpp|platform/pc/pc.h
fails|src/platform/line/tty.cpp|platform/pc/pc.h
fails|src/platform/dos/files.cpp|platform/console/screen.h
fails|src/platform/pc/machine.cpp|serial/port.h
fails|tools/cable/noise.cpp|serial/port.h
passes|src/serial/port.cpp|platform/dos/dos.h
passes|src/shell/main.cpp|platform/line/stdio.h
passes|src/platform/console/screen.cpp|platform/line/fd_io.h
CASES
echo "planted includes: all judged as expected"
