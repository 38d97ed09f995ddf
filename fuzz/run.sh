#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs fuzz targets from their seed corpora: fuzz/run.sh [seconds per target] [target...]
# (default: 60 seconds, every target). Build them first: cmake --preset fuzz && cmake --build
# --preset fuzz. New inputs go to a scratch folder, so the committed seeds stay as they are;
# a failing input is kept in build-fuzz/findings/ and the run ends with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for seeds in fuzz/corpus/*/; do
        targets+=("$(basename "$seeds")")
    done
fi

findings=build-fuzz/findings
mkdir -p "$findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=0
for target in "${targets[@]}"; do
    binary=build-fuzz/bin/${target}_fuzz
    [ -x "$binary" ] || { echo "fuzz/run.sh: no $binary (build the fuzz preset)" >&2; exit 2; }
    mkdir -p "$scratch/$target"
    # Long inputs matter: too-long fields and request texts are what these parsers must refuse.
    if "$binary" -max_total_time="$seconds" -max_len=1024 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$findings/${target}-" "$scratch/$target" "fuzz/corpus/$target" \
        >"$scratch/$target.log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$target.log")
        echo "$target: $runs runs in ${seconds} s, no finding"
    else
        failed=1
        echo "$target: FINDING"
        grep -E -A12 'property failed|ERROR:|runtime error' "$scratch/$target.log" | head -40
        ls "$findings/${target}-"* 2>/dev/null || true
    fi
done
exit $failed
