#!/bin/sh
# Fails when a file of a layer includes a header of a layer above it, or of a
# layer beside it that it does not use, and when a layer's library does not
# link exactly the layers its files include. The folders each layer may
# include are the README's Layout table; keep the two alike.
#
# The platform is judged part by part. The module reaches it only through
# its DOS-facing headers (DOS_FACING: the PC, the DOS services, the screen
# and keyboard), never through platform/line, the host's line ends. The
# host's entry, src/shell/main.cpp, is the one file of the shell's folder
# that may: it hands the host's streams to the line ends.
set -eu
cd "$(dirname "$0")/.."

DOS_FACING="platform/pc/pc.h platform/dos/dos.h platform/dos/standard_output.h
platform/console/screen.h platform/console/keyboard.h"

# "platform" in a list: the DOS-facing headers; "platform/PART": all of PART.
permitted() {
    case "$1" in
        platform/line) echo "platform/line" ;;
        platform/dos) echo "platform/dos" ;;
        platform/pc) echo "platform/pc platform/line" ;;
        platform/console) echo "platform/console platform/pc platform/line" ;;
        settings) echo "settings" ;;
        serial) echo "serial settings platform" ;;
        link) echo "link serial" ;;
        compress) echo "compress link platform" ;;
        display) echo "display compress link serial settings platform" ;;
        receive) echo "receive display compress link serial settings platform" ;;
        send) echo "send display compress link serial settings platform" ;;
        shell) echo "shell receive send link serial settings platform" ;;
        host-entry) echo "shell platform/line" ;;
        cable) echo "platform/line" ;;
        loopback) echo "serial settings platform platform/line" ;;
        *) return 1 ;;
    esac
}

layers=$(ls src)

# Prints each include of the files (grep's further arguments) that the list
# $1 does not permit; fails when there is one.
unpermitted_includes() {
    allowed=$1
    shift
    grep -rnHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[A-Za-z_]+/' \
        --include='*.h' --include='*.cpp' "$@" |
        awk -v allowed=" $allowed " -v layers="$layers" -v facing="$DOS_FACING" '
            BEGIN {
                layers = " " layers " "
                facing = " " facing " "
                gsub(/[[:space:]]+/, " ", layers)
                gsub(/[[:space:]]+/, " ", facing)
            }
            {
                path = $0
                sub(/^[^"]*"/, "", path)
                sub(/".*$/, "", path)
                n = split(path, part, "/")
                if (index(layers, " " part[1] " ") == 0) next
                unit = part[1]
                if (unit == "platform" && n > 2) unit = unit "/" part[2]
                if (index(allowed, " " unit " ")) next
                if (part[1] == "platform" && index(allowed, " platform ") &&
                    index(facing, " " path " ")) next
                print
                found = 1
            }
            END { exit found }'
}

status=0
for dir in src/* src/platform/* src/shell/main.cpp tools/cable tools/loopback; do
    case "$dir" in
        src/platform) continue ;;
        src/shell/main.cpp) [ -f "$dir" ] || continue; layer=host-entry ;;
        src/platform/*) [ -d "$dir" ] || continue; layer=${dir#src/} ;;
        *) [ -d "$dir" ] || continue; layer=$(basename "$dir") ;;
    esac
    if ! allowed=$(permitted "$layer"); then
        echo "check_layers: $dir has no place in the layer order (scripts/check_layers.sh)"
        status=1
        continue
    fi
    skip=""
    [ "$layer" = shell ] && skip="--exclude=main.cpp"
    if ! unpermitted_includes "$allowed" $skip "$dir"; then
        echo "check_layers: $dir may include only: $allowed (platform: the DOS-facing headers)"
        status=1
    fi
done
# Each layer's library links exactly the layers its files include.
for dir in src/*; do
    layer=$(basename "$dir")
    [ -f "$dir/CMakeLists.txt" ] || continue
    used=$(grep -rhoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[A-Za-z_]+/' \
        --include='*.h' --include='*.cpp' "$dir" | sed -E 's/.*"([A-Za-z_]+)\/$/\1/' |
        grep -vx "$layer" | sort -u | tr '\n' ' ')
    linked=$(sed -n "s/^target_link_libraries(tw_$layer PUBLIC//p" "$dir/CMakeLists.txt" |
        tr ' )' '\n\n' | sed -n 's/^tw_//p' | sort -u | tr '\n' ' ')
    if [ "$used" != "$linked" ]; then
        echo "check_layers: tw_$layer links [ $linked] but its files include [ $used]"
        status=1
    fi
done
[ "$status" -ne 0 ] || echo "check_layers: every include points down"
exit "$status"
