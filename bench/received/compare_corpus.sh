#!/usr/bin/env bash
# Check and view results of one quittel binary over a folder of received files, one result
# file per input and command, so that two binaries (say before and after a change) can be
# compared byte for byte.
#
#   bench/received/compare_corpus.sh run QUITTEL_EXE OUT_DIR [CORPUS_DIR]
#   bench/received/compare_corpus.sh diff OUT_DIR_A OUT_DIR_B
#
# `run` takes every .xml, .pdf and .ods file below CORPUS_DIR (default ../shared/corpus beside
# the repository) and writes, for the file at REL:
#   OUT_DIR/REL.check.json   `quittel check FILE --json`: exit status line, then stdout, then stderr
#   OUT_DIR/REL.check.txt    `quittel check FILE`, the same three parts
#   OUT_DIR/REL.view.txt     `quittel view FILE --pdf OUT`, the same three parts
#   OUT_DIR/REL.view.pdf     the PDF the view wrote, when it wrote one
#   OUT_DIR/REL.call-check.json  `quittel call einvoice_check -` (the interface's command) with
#                            {name, data}, the same three parts
#   OUT_DIR/REL.call-view.json   `quittel call einvoice_view -` with {name, data, images: true};
#                            its `pdf` member is written to REL.call-view.pdf and replaced by
#                            "REL.call-view.pdf", each page image by its SHA-256
# Normalised, because they differ from run to run and nothing else does:
#   - the view's output path in its stdout becomes "VIEW.pdf";
#   - in both view PDFs, the Info dictionary's /CreationDate and /ModDate values, the XMP
#     CreateDate, ModifyDate and MetadataDate values and the trailer /ID pair (random) are
#     replaced by fixed text of the same length, so offsets and the xref stay as written.
# Nothing in the check output is normalised. Runs use TZ=UTC, a throw-away QUITTEL_DATA and
# the rule pack named by QUITTEL_RULEPACK (default ../shared/rulepack). JOBS (default 4)
# inputs run at once; each command gets TIMEOUT seconds (default 300; exit status 124 when
# it ran out).
#
# `diff` prints one line per result file that differs or exists on one side only, then a
# summary line "inputs N, result files M, identical K, differing D, one side only S";
# exit status 0 when everything is identical, 1 otherwise. DIFF_LINES=N (default 0) also
# prints the first N lines of a text diff for each differing text result.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"

normalise_pdf() {
  perl -0777 -pi -e '
    s{/(CreationDate|ModDate) \(D:\d{14}Z\)}{"/$1 (D:" . ("0" x 14) . "Z)"}ge;
    s{<xmp:(CreateDate|ModifyDate|MetadataDate)>([^<]*)</xmp:\1>}{"<xmp:$1>" . ("0" x length($2)) . "</xmp:$1>"}ge;
    s{/ID \[<([0-9A-Fa-f]+)> <([0-9A-Fa-f]+)>\]}{"/ID [<" . ("0" x length($1)) . "> <" . ("0" x length($2)) . ">]"}ge;
  ' "$1"
}

run_one() {
  local exe="$1" corpus="$2" out="$3" rel="$4"
  local file="$corpus/$rel" dest="$out/$rel" tmp status
  mkdir -p "$(dirname "$dest")"
  tmp="$(mktemp -d)"
  for mode in json txt; do
    local args=(check "$file")
    [ "$mode" = json ] && args+=(--json)
    status=0
    (cd "$tmp" && QUITTEL_DATA="$tmp/data" timeout "${TIMEOUT:-300}" "$exe" "${args[@]}" >"$tmp/out" 2>"$tmp/err") || status=$?
    { echo "exit $status"; cat "$tmp/out"; echo "--- stderr"; cat "$tmp/err"; } >"$dest.check.$mode"
  done
  status=0
  (cd "$tmp" && QUITTEL_DATA="$tmp/data" timeout "${TIMEOUT:-300}" "$exe" view "$file" --pdf "$tmp/view.pdf" >"$tmp/out" 2>"$tmp/err") || status=$?
  { echo "exit $status"; sed "s|$tmp/view.pdf|VIEW.pdf|g" "$tmp/out"; echo "--- stderr"; cat "$tmp/err"; } >"$dest.view.txt"
  if [ -f "$tmp/view.pdf" ]; then
    cp "$tmp/view.pdf" "$dest.view.pdf"
    normalise_pdf "$dest.view.pdf"
  fi
  for command in check view; do
    python3 - "$file" "$command" >"$tmp/args.json" <<'PY'
import base64, json, os, sys
args = {"name": os.path.basename(sys.argv[1]), "data": base64.b64encode(open(sys.argv[1], "rb").read()).decode()}
if sys.argv[2] == "view": args["images"] = True
print(json.dumps(args))
PY
    status=0
    (cd "$tmp" && QUITTEL_DATA="$tmp/data" timeout "${TIMEOUT:-300}" "$exe" call "einvoice_$command" - <"$tmp/args.json" >"$tmp/out" 2>"$tmp/err") ||
      status=$?
    if [ "$command" = view ] && [ "$status" -eq 0 ]; then
      python3 - "$tmp/out" "$dest.call-view.pdf" "$(basename "$rel").call-view.pdf" <<'PY'
import base64, hashlib, json, sys
answer = json.loads(open(sys.argv[1]).read())
open(sys.argv[2], "wb").write(base64.b64decode(answer["pdf"]))
answer["pdf"] = sys.argv[3]
answer["pages"] = [hashlib.sha256(base64.b64decode(p)).hexdigest() for p in answer.get("pages", [])]
open(sys.argv[1], "w").write(json.dumps(answer, ensure_ascii=False, indent=1) + "\n")
PY
      normalise_pdf "$dest.call-view.pdf"
    fi
    { echo "exit $status"; cat "$tmp/out"; echo "--- stderr"; cat "$tmp/err"; } >"$dest.call-$command.json"
  done
  rm -rf "$tmp"
}

case "${1:-}" in
  run)
    [ $# -ge 3 ] || { echo "usage: $0 run QUITTEL_EXE OUT_DIR [CORPUS_DIR]" >&2; exit 64; }
    exe="$(realpath "$2")"
    out="$3"
    corpus="$(realpath "${4:-$here/../shared/corpus}")"
    export TZ=UTC QUITTEL_RULEPACK="${QUITTEL_RULEPACK:-$(realpath "$here/../shared/rulepack")}"
    if [ -e "$out" ] && [ -n "$(ls -A "$out")" ]; then echo "$out is not empty" >&2; exit 64; fi
    mkdir -p "$out"
    out="$(realpath "$out")"
    export -f run_one normalise_pdf
    (cd "$corpus" && find . -type f \( -name '*.xml' -o -name '*.pdf' -o -name '*.ods' \) | sed 's|^\./||' | sort) |
      xargs -d '\n' -P "${JOBS:-4}" -I{} bash -c 'run_one "$@"' _ "$exe" "$corpus" "$out" {}
    echo "inputs $(cd "$corpus" && find . -type f \( -name '*.xml' -o -name '*.pdf' -o -name '*.ods' \) | wc -l)," \
      "result files $(find "$out" -type f | wc -l) in $out"
    ;;
  diff)
    [ $# -eq 3 ] || { echo "usage: $0 diff OUT_DIR_A OUT_DIR_B" >&2; exit 64; }
    a="$2" b="$3"
    identical=0 differing=0 one_side=0
    while IFS= read -r rel; do
      if [ ! -f "$a/$rel" ] || [ ! -f "$b/$rel" ]; then
        echo "only in $([ -f "$a/$rel" ] && echo "$a" || echo "$b"): $rel"
        one_side=$((one_side + 1))
      elif cmp -s "$a/$rel" "$b/$rel"; then
        identical=$((identical + 1))
      else
        echo "differs: $rel"
        differing=$((differing + 1))
        if [ "${DIFF_LINES:-0}" -gt 0 ] && [[ "$rel" != *.pdf ]]; then
          diff "$a/$rel" "$b/$rel" | head -n "$DIFF_LINES" || true
        fi
      fi
    done < <( (cd "$a" && find . -type f; cd "$b" && find . -type f) | sed 's|^\./||' | sort -u)
    inputs=$( (cd "$a" && find . -name '*.view.txt'; cd "$b" && find . -name '*.view.txt') | sort -u | wc -l)
    echo "inputs $inputs, result files $((identical + differing + one_side)), identical $identical," \
      "differing $differing, one side only $one_side"
    [ $((differing + one_side)) -eq 0 ]
    ;;
  *)
    echo "usage: $0 run QUITTEL_EXE OUT_DIR [CORPUS_DIR] | diff OUT_DIR_A OUT_DIR_B" >&2
    exit 64
    ;;
esac
