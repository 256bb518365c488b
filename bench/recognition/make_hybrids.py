#!/usr/bin/env python3
"""Writes hybrid PDFs of varied invoices through the program itself, in both hybrid formats it
draws ("zugferd-en16931", "zugferd-extended"), for the recognition benchmark:

    bench/recognition/make_hybrids.py [OUTDIR]      (default /tmp/quittel-hybrids)
    build/bench/recognition/recognition_bench --only OUTDIR

Uses `build/app/quittel call invoice_generate` with the Schematron worker; invoices that do not
validate are reported and skipped.
"""
import base64
import copy
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXE = os.environ.get("QUITTEL_EXE", os.path.join(HERE, "..", "..", "build", "app", "quittel"))


def party(name, street, post, city, vat=None, country="DE", **extra):
    p = {"name": name, "address": {"line1": street, "postCode": post, "city": city, "countryCode": country}}
    if vat:
        p["vatId"] = vat
    p.update(extra)
    return p


def line(i, name, qty, unit, price, rate="19", cat="S"):
    return {"id": str(i), "name": name, "quantity": qty, "unitCode": unit, "netPrice": price, "vatCategory": cat,
            "vatRate": rate}


BASE = {
    "typeCode": "380", "number": "R-2026-0042", "issueDate": "2026-03-02", "currency": "EUR",
    "seller": party("Malerbetrieb Sonnenschein GmbH", "Hauptstraße 5", "04109", "Leipzig", "DE123456788",
                    taxNumber="21/815/08150",
                    contact={"name": "Anna Sonnenschein", "phone": "+49 341 123456",
                             "email": "rechnung@sonnenschein.example"},
                    electronicAddress={"value": "rechnung@sonnenschein.example", "scheme": "EM"}),
    "buyer": party("Bäckerei Krume KG", "Am Markt 3", "04109", "Leipzig", "DE987654320",
                   electronicAddress={"value": "einkauf@krume.example", "scheme": "EM"}),
    "delivery": {"date": "2026-02-27"},
    "payment": {"meansCode": "58", "creditTransfers": [{"iban": "DE89370400440532013000", "bic": "COBADEFFXXX"}]},
    "paymentTerms": {"text": "Zahlbar innerhalb von 14 Tagen ohne Abzug.", "dueDate": "2026-03-16"},
    "lines": [line(1, "Innenanstrich Büro", "12.5", "HUR", "48.00"),
              line(2, "Wandfarbe weiß, 10 l", "3", "C62", "59.90"),
              line(3, "Fachbuch Farbgestaltung", "1", "C62", "24.30", "7")],
}


def variants():
    out = [("maler", BASE)]

    v = copy.deepcopy(BASE)
    v["number"] = "2026/117"
    v["issueDate"] = "2026-01-15"
    v["seller"] = party("Ingenieurbüro Dr. Weber", "Lindenallee 12a", "80331", "München", "DE811234567",
                        contact={"name": "Dr. Peter Weber", "email": "buero@weber-ing.example"},
                        electronicAddress={"value": "buero@weber-ing.example", "scheme": "EM"})
    v["buyer"] = party("Stadtwerke Rosenheim GmbH & Co. KG", "Bayerstraße 5", "83022", "Rosenheim",
                       electronicAddress={"value": "rechnung@swro.example", "scheme": "EM"})
    v["delivery"] = {"period": {"start": "2025-12-01", "end": "2025-12-31"}}
    v["payment"] = {"meansCode": "58", "creditTransfers": [{"iban": "DE02120300000000202051"}]}
    v["paymentTerms"] = {"text": "Zahlbar bis 14.02.2026.", "dueDate": "2026-02-14"}
    v["lines"] = [line(i + 1, f"Planungsleistung Phase {i + 1}", "8", "HUR", "95.00") for i in range(6)]
    out.append(("ingenieur", v))

    v = copy.deepcopy(BASE)
    v["number"] = "RE-88"
    v["issueDate"] = "2026-04-30"
    v["seller"] = party("Hofladen Grünwiese", "Dorfstraße 1", "24837", "Schleswig", "DE276452187",
                        electronicAddress={"value": "hof@gruenwiese.example", "scheme": "EM"})
    v["buyer"] = party("Restaurant Zum Anker", "Hafenweg 9", "24937", "Flensburg",
                       electronicAddress={"value": "anker@example.org", "scheme": "EM"})
    v["lines"] = [line(1, "Kartoffeln festkochend", "50", "KGM", "1.20", "7"),
                  line(2, "Eier Freiland", "30", "C62", "0.35", "7"),
                  line(3, "Lieferpauschale", "1", "C62", "15.00")]
    v["paymentTerms"] = {"text": "Zahlbar innerhalb von 30 Tagen.", "dueDate": "2026-05-30"}
    out.append(("hofladen", v))

    v = copy.deepcopy(BASE)
    v["number"] = "INV-2026-0007"
    v["issueDate"] = "2026-02-10"
    v["buyer"] = party("Nordic Design AB", "Storgatan 14", "11455", "Stockholm", "SE556677889901", "SE",
                       electronicAddress={"value": "ap@nordic.example", "scheme": "EM"})
    v["lines"] = [line(1, "Wandgestaltung Showroom", "1", "C62", "4800.00", "0", "AE")]
    v["vatExemptions"] = [{"category": "AE", "text": "Steuerschuldnerschaft des Leistungsempfängers"}]
    out.append(("reverse-charge", v))

    v = copy.deepcopy(BASE)
    v["number"] = "A-1001"
    v["lines"] = [line(i + 1, f"Position Nummer {i + 1} mit längerer Bezeichnung", str(i + 1), "C62",
                       f"{10 + i * 3}.50") for i in range(25)]
    v["prepaidAmount"] = "100.00"
    out.append(("lang", v))
    return out


def generate(invoice, fmt):
    req = {"request": {"invoice": invoice, "format": fmt, "buyerType": "company", "sellerIsSmallBusiness": False},
           "worker": True}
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
