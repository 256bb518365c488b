#!/usr/bin/env python3
"""Lists every message a compiled Schematron stylesheet (SEF JSON) of the rule pack can report.

For each svrl:failed-assert and svrl:successful-report the stylesheet builds, the rule id (`id`
attribute), the flag and the assertion text (the svrl:text child; computed parts are shown as
"{…}") are collected. Output: one JSON object per line, sorted by id, with the files that carry
the message. Used to write and review validation/rule_texts.cpp:

    tests/validation/tools/extract_sef_rules.py /work/shared/rulepack > /tmp/rules.jsonl
"""
import glob
import json
import os
import sys

SVRL_MESSAGES = ("svrl:failed-assert", "svrl:successful-report")


def flatten(node):
    """Children of a node with `sequence` wrappers removed."""
    out = []
    for c in node.get("C", []):
        if c.get("N") == "sequence":
            out.extend(flatten(c))
        else:
            out.append(c)
    return out


def text_of(node):
    """The literal text an expression produces; computed parts become "{…}".

    Constant values come either as a plain string or, from the ISO skeleton, wrapped as
    string-join(for-each(value-of("…")), "")."""
    kind = node.get("N")
    children = node.get("C", [])
    if kind == "str":
        return node.get("val", "")
    if kind in ("valueOf", "sequence", "data", "mergeAdj", "elem", "convert"):
        return "".join(text_of(c) for c in children)
    if kind == "fn" and node.get("name") == "string-join" and children:
        return text_of(children[0])
    if kind == "forEach" and len(children) == 2 and children[1].get("N") == "fn" and children[1].get("name") == "string":
        return text_of(children[0])
    return "{…}"


def attribute(node, name):
    for c in flatten(node):
        if c.get("N") == "att" and c.get("name") == name:
            return "".join(text_of(p) for p in c.get("C", []))
    return None


def message_text(node):
    for c in flatten(node):
        if c.get("N") == "elem" and c.get("name") == "svrl:text":
            return " ".join(text_of(c).split())
    return ""


def messages(sef):
    stack = [sef]
    while stack:
        x = stack.pop()
        if isinstance(x, dict):
            if x.get("N") == "elem" and x.get("name") in SVRL_MESSAGES:
                yield {
                    "kind": x["name"].split(":")[1],
                    "id": attribute(x, "id"),
                    "flag": attribute(x, "flag") or attribute(x, "role"),
                    "text": message_text(x),
                }
            stack.extend(x.values())
        elif isinstance(x, list):
            stack.extend(x)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "/work/shared/rulepack"
    found = {}
    for path in sorted(glob.glob(os.path.join(root, "schematron", "*", "*.sef.json"))):
        name = os.path.relpath(path, os.path.join(root, "schematron"))
        with open(path, encoding="utf-8") as f:
            sef = json.load(f)
        for m in messages(sef):
            key = (m["id"] or "", m["text"])
            entry = found.setdefault(key, {**m, "files": []})
            if name not in entry["files"]:
                entry["files"].append(name)
            if m["flag"] and m["flag"] != entry["flag"]:
                entry["flag"] = "/".join(sorted({*(entry["flag"] or "").split("/"), m["flag"]} - {""}))
    for key in sorted(found):
        print(json.dumps(found[key], ensure_ascii=False))


if __name__ == "__main__":
    main()
