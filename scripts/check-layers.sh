#!/usr/bin/env bash
# Fails when a source file includes a folder that the layer order puts after its own.
# Each folder of src/ includes only folders listed before it; the features under src/ui
# may include each other; src/main.cpp may include anything. Reads only the repository.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/src"

order=(base platform model readers storage projects logs sampling cli cloud updater app ui shell)
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done

status=0
for folder in */; do
    folder=${folder%/}
    if [ -z "${rank[$folder]+set}" ]; then
        echo "src/$folder: a folder the layer order does not name; add it to scripts/check-layers.sh" >&2
        status=1
        continue
    fi
    own=${rank[$folder]}
    while IFS=: read -r file line text; do
        target=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$text")
        [ -n "${rank[$target]+set}" ] || continue
        if [ "${rank[$target]}" -gt "$own" ]; then
            echo "$file:$line: $folder includes $target, which comes after it:$text" >&2
            status=1
        fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z]+/' "$folder" || true)
done
[ $status -eq 0 ] && echo "layer order holds"
exit $status
