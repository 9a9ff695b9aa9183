#!/usr/bin/env bash
# Keeps the layers of src/ running one way: base <- rules <- signal <- control <- host.
# - signal/ and rules/ include nothing from host/ or control/, and rules/ nothing from
#   signal/;
# - base/ includes nothing from another folder of src/;
# - the command line's folders include only those before them (below);
# - nothing in src/ includes a header of the operating-system stand-in (platform/os),
#   whose headers are its own business; the public ones in platform/include are fine.
# Lists every offending line and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]'
offenders=""

note() {  # grep output lines, reason
    [ -n "$1" ] || return 0
    offenders+=$(awk -v why="$2" '{ print $0 "   <- " why }' <<<"$1")$'\n'
}

note "$(grep -rnE "${include}(host|control)/" src/signal src/rules || true)" \
    "signal/ and rules/ include nothing from host/ or control/"
note "$(grep -rnE "${include}signal/" src/rules || true)" "rules/ includes nothing from signal/"

others=$(find src -mindepth 1 -maxdepth 1 -type d ! -name base -printf '%f\n' | paste -sd'|')
if [ -d src/base ] && [ -n "$others" ]; then
    note "$(grep -rnE "${include}(${others})/" src/base || true)" \
        "base/ includes only base/"
fi

# The command line's rooms run one way too: common <- files <- streams <- graph <- pictures
# <- app; main.cpp, directly in cli/, may include any of them.
rooms=(common files streams graph pictures app)
for ((r = 0; r < ${#rooms[@]}; ++r)); do
    [ -d "cli/${rooms[r]}" ] || continue
    later=$(printf '%s\n' "${rooms[@]:r+1}" | paste -sd'|')
    [ -n "$later" ] || continue
    note "$(grep -rnE "${include}(${later})/" "cli/${rooms[r]}" || true)" \
        "cli/${rooms[r]} includes only the rooms before it (${rooms[*]:0:r+1})"
done

os_headers=$(find platform/os -maxdepth 1 -name '*.h' -printf '%f\n' | sed 's/\./\\./g' | paste -sd'|')
pattern="${include}(platform/os/[^\">]*|([^\">]*/)?(${os_headers:-platform/os/}))[\">]"
note "$(grep -rnE "$pattern" src || true)" "a header of the platform/os stand-in"

if [ -n "$offenders" ]; then
    printf 'include layering broken:\n%s' "$offenders" >&2
    exit 1
fi
