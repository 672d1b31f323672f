#!/bin/sh
# Fails when a file of a layer includes a header of a layer above it, or of a
# layer beside it that it does not use, and when a layer's library does not
# link exactly the layers its files include. The folders each layer may
# include are the README's Layout table; keep the two alike.
set -eu
cd "$(dirname "$0")/.."

permitted() {
    case "$1" in
        platform) echo "platform" ;;
        settings) echo "settings" ;;
        serial) echo "serial settings platform" ;;
        link) echo "link serial" ;;
        compress) echo "compress link platform" ;;
        display) echo "display compress link serial settings platform" ;;
        receive) echo "receive display compress link serial settings platform" ;;
        send) echo "send display compress link serial settings platform" ;;
        shell) echo "shell receive send serial settings platform" ;;
        cable) echo "platform" ;;
        loopback) echo "serial settings platform" ;;
        *) return 1 ;;
    esac
}

layers=$(ls src)
status=0
for dir in src/* tools/cable tools/loopback; do
    [ -d "$dir" ] || continue
    layer=$(basename "$dir")
    if ! allowed=$(permitted "$layer"); then
        echo "check_layers: $dir has no place in the layer order (scripts/check_layers.sh)"
        status=1
        continue
    fi
    forbidden=""
    for other in $layers; do
        case " $allowed " in *" $other "*) ;; *) forbidden="$forbidden|$other" ;; esac
    done
    [ -n "$forbidden" ] || continue
    if grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"(${forbidden#|})/" \
        --include='*.h' --include='*.cpp' "$dir"; then
        echo "check_layers: $layer may include only: $allowed"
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
