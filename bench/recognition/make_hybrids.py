#!/usr/bin/env python3
"""Writes hybrid PDFs of the varied invoices of hybrid_invoices.json through the program itself, in both hybrid formats it
draws ("zugferd-en16931", "zugferd-extended"), for the recognition benchmark:

    bench/recognition/make_hybrids.py [OUTDIR]      (default /tmp/quittel-hybrids)
    build/bench/recognition/recognition_bench --only OUTDIR

Uses `build/app/quittel call invoice_generate` (validation included); invoices that do not
validate are reported and skipped. (The benchmark itself also draws the same invoices with the
program's PDF writer, without validation, as its set "Programm-PDFs".)
"""
import base64
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXE = os.environ.get("QUITTEL_EXE", os.path.join(HERE, "..", "..", "build", "app", "quittel"))


def variants():
    with open(os.path.join(HERE, "hybrid_invoices.json"), encoding="utf-8") as f:
        return [(v["name"], v["invoice"]) for v in json.load(f)]


def generate(invoice, fmt):
    req = {"request": {"invoice": invoice, "format": fmt, "buyerType": "company", "sellerIsSmallBusiness": False}}
    res = subprocess.run([EXE, "call", "invoice_generate", json.dumps(req)], capture_output=True, text=True)
    try:
        answer = json.loads(res.stdout)
    except json.JSONDecodeError:
        return None, res.stdout + res.stderr
    result = answer.get("result", answer)
    if not result.get("pdf"):
        return None, json.dumps(result.get("findings", answer))[:800]
    return base64.b64decode(result["pdf"]), None


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/quittel-hybrids"
    os.makedirs(out, exist_ok=True)
    for name, inv in variants():
        for fmt in ("zugferd-en16931", "zugferd-extended"):
            pdf, err = generate(inv, fmt)
            target = os.path.join(out, f"{name}-{fmt.split('-')[1]}.pdf")
            if pdf is None:
                print(f"{target}: nicht erzeugt: {err}")
                continue
            with open(target, "wb") as f:
                f.write(pdf)
            print(target)


if __name__ == "__main__":
    main()
