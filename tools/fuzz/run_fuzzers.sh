#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a while, growing its corpus in a scratch
# folder seeded from the committed one (new finds are copied back by hand when worth keeping).
set -euo pipefail
build=$1
seconds=${2:-60}
list="$build/fuzz_targets.txt"
[ -s "$list" ] || { echo "no fuzz targets"; exit 0; }
status=0
while IFS='|' read -r name corpus; do
  [ -n "$name" ] || continue
  bin=$(find "$build" -type f -name "$name" -executable | head -n 1)
  [ -n "$bin" ] || { echo "missing fuzz binary $name"; status=1; continue; }
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  echo "== $name for ${seconds}s"
  if ! "$bin" -max_total_time="$seconds" -print_final_stats=1 "$work"; then
    status=1
  fi
  rm -rf "$work"
done < "$list"
exit $status
