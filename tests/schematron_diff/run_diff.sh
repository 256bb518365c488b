#!/bin/sh
# Usage: run_diff.sh <bench/schematron dir> <native runner> <quittel>
# Exit status 77 (skipped) when node or the bench's SaxonJS is missing.
dir="$1" native="$2" quittel="$3"
if ! command -v node >/dev/null 2>&1; then
  echo "node is not installed: differential proof skipped"
  exit 77
fi
if [ ! -d "$dir/node_modules/saxon-js" ]; then
  echo "SaxonJS for the bench is not installed (scripts/deps, or npm ci in $dir): differential proof skipped"
  exit 77
fi
exec node "$dir/diff.mjs" --subset --native "$native" --quittel "$quittel"
