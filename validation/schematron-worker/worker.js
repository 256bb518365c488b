#!/usr/bin/env node
// Applies the rule pack's compiled Schematron stylesheets (SaxonJS SEF) for headless callers.
//
// Protocol: one JSON object per line on standard input, one answer per line on standard
// output, strictly in order.
//   request  {"id": n, "path": "<stylesheet path>", "xml": "<invoice text>", "sef": "<SEF text>"?}
//   answer   {"id": n, "svrl": "<SVRL text>", "ms": <transform time>}
//            {"id": n, "need": "sef"}       the stylesheet for this path is not loaded yet:
//                                           send the request again with "sef"
//            {"id": n, "error": "<text>"}   the transform failed
// A stylesheet is parsed once per path and kept for the life of the process; the caller has
// checked the SEF text against the rule pack's manifest before sending it. Nothing but answers
// is ever written to standard output.
'use strict';

const readline = require('readline');
const SaxonJS = require('saxon-js');

const stylesheets = new Map();

function answer(obj) {
  process.stdout.write(JSON.stringify(obj) + '\n');
}

async function handle(line) {
  let req;
  try {
    req = JSON.parse(line);
  } catch (e) {
    answer({ id: null, error: 'request is not JSON' });
    return;
  }
  const id = req.id ?? null;
  if (typeof req.path !== 'string' || typeof req.xml !== 'string') {
    answer({ id, error: 'request needs path and xml' });
    return;
  }
  if (typeof req.sef === 'string') {
    try {
      stylesheets.set(req.path, JSON.parse(req.sef));
    } catch (e) {
      answer({ id, error: 'stylesheet is not JSON: ' + e.message });
      return;
    }
  }
  const sef = stylesheets.get(req.path);
  if (!sef) {
    answer({ id, need: 'sef' });
    return;
  }
  try {
    const started = process.hrtime.bigint();
    const result = await SaxonJS.transform(
      {
        stylesheetInternal: sef,
        sourceText: req.xml,
        destination: 'serialized',
        deliverMessage: () => {},
      },
      'async');
    const ms = Number(process.hrtime.bigint() - started) / 1e6;
    answer({ id, svrl: result.principalResult, ms });
  } catch (e) {
    answer({ id, error: String((e && (e.message || e.code)) || e) });
  }
}

// Requests are handled one after the other so that answers keep the request order.
let chain = Promise.resolve();
const rl = readline.createInterface({ input: process.stdin, crlfDelay: Infinity, terminal: false });
rl.on('line', (line) => {
  if (line.trim() === '') return;
  chain = chain.then(() => handle(line));
});
rl.on('close', () => {
  chain.then(() => process.exit(0));
});
