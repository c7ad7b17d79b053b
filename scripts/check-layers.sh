#!/usr/bin/env bash
# Fails when a source file includes a folder that the layer order puts after its own.
# Each folder of src/ includes only folders listed before it; the features under src/ui
# may include each other; src/main.cpp may include anything. Reads only the repository.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/src"

order="base platform model readers storage projects logs sampling cli cloud updater app ui shell"

status=0
for folder in */; do
    folder=${folder%/}
    case " $order " in
    *" $folder "*) ;;
    *)
        echo "src/$folder: a folder the layer order does not name; add it to scripts/check-layers.sh" >&2
        status=1
        ;;
    esac
done

# file:line:#include "folder/…" for every quoted include of a project folder
grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z]+/' . \
    | awk -v order="$order" '
        BEGIN { n = split(order, names, " "); for (i = 1; i <= n; i++) rank[names[i]] = i }
        {
            file = $0; sub(/^\.\//, "", file); split(file, parts, "/"); own = parts[1]
            target = $0; sub(/^[^"]*"/, "", target); sub(/\/.*/, "", target)
            if ((own in rank) && (target in rank) && rank[target] > rank[own]) {
                print "src/" file ": " own " includes " target ", which comes after it" > "/dev/stderr"
                bad = 1
            }
        }
        END { exit bad }' || status=1

[ $status -eq 0 ] && echo "layer order holds"
exit $status
