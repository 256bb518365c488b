#!/usr/bin/env bash
# Cold checks: `quittel check FILE` (the check tool) as a new process, with a cache folder of
# its own (XDG_CACHE_HOME in a fresh temporary folder). Per file: the first run (compiled rules
# built), then the median wall time of RUNS later runs and their largest peak memory.
#   bench/validation/cold_check.sh RUNS FILE...
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${CHECK_TOOL:-$here/build/bench/validation/quittel_check_tool}"
runs="$1"
shift
cache="$(mktemp -d)"
trap 'rm -rf "$cache" "$cache.time"' EXIT
export XDG_CACHE_HOME="$cache" LOCALAPPDATA=
export QUITTEL_RULEPACK="${QUITTEL_RULEPACK:-$here/../shared/rulepack}"
once() {  # prints "milliseconds peak-kB"
  local start end
  start=$(date +%s%N)
  /usr/bin/time -o "$cache.time" -f '%M' "$tool" "$1" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(tail -1 "$cache.time")"
}
for file in "$@"; do
  find "$cache" -mindepth 1 -delete
  read -r firstMs firstKb < <(once "$file")
  times=()
  maxKb=0
  for _ in $(seq "$runs"); do
    read -r ms kb < <(once "$file")
    times+=("$ms")
    if [ "$kb" -gt "$maxKb" ]; then maxKb=$kb; fi
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  printf '%-60s first %5d ms %4d MB   later median %5d ms  peak %4d MB\n' "$(basename "$file")" \
    "$firstMs" "$((firstKb / 1024))" "$median" "$((maxKb / 1024))"
done
