#!/usr/bin/env node
// The reference side of the differential proof: runs one compiled Schematron stylesheet (SEF)
// with SaxonJS 2.7, exactly as the program's former worker did, on each XML file and prints
// the same JSON lines as the native runner (build/bench/schematron/schematron_run):
//
//   {"sef":"<path>","loadMs":<ms>}
//   {"xml":"<path as given>","ok":true,"ms":<ms>,"results":[{"kind","id","flag","role","location","text"}]}
//   {"xml":"<path as given>","ok":false,"error":"<code>","message":"<text>"}
//   {"load":false,"error":"<code>","message":"<text>"}   (then exit status 2)
//
// Usage: node oracle.mjs [--repeat N] <sef-file> <xml-file>...
// With --repeat N each file is transformed N times; "ms" is the median, the results those of
// the last run.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { parseSvrl } from './svrl.mjs';

const require = createRequire(import.meta.url);

// SaxonJS reports transformation failures on the console as well; standard output carries
// only the JSON lines.
for (const name of ['log', 'info', 'warn', 'error', 'debug']) {
  console[name] = (...parts) => process.stderr.write(parts.map(String).join(' ') + '\n');
}

function usage() {
  process.stderr.write('usage: node oracle.mjs [--repeat N] <sef-file> <xml-file>...\n');
  process.exit(64);
}

const args = process.argv.slice(2);
let repeat = 1;
if (args[0] === '--repeat') {
  repeat = Number(args[1]);
  if (!Number.isInteger(repeat) || repeat < 1) usage();
  args.splice(0, 2);
}
const [sefPath, ...xmlPaths] = args;
if (!sefPath) usage();

function out(obj) {
  return new Promise((resolve) => {
    if (process.stdout.write(JSON.stringify(obj) + '\n')) resolve();
    else process.stdout.once('drain', resolve);
  });
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

function errorCode(e) {
  if (e && typeof e.code === 'string') return e.code;
  return 'SXJS';
}

function errorMessage(e) {
  return String((e && (e.message || e.code)) || e);
}

async function main() {
  let SaxonJS;
  let sef;
  const started = process.hrtime.bigint();
  try {
    SaxonJS = require('saxon-js');
    sef = JSON.parse(fs.readFileSync(sefPath, 'utf8'));
  } catch (e) {
    await out({ load: false, error: e instanceof SyntaxError ? 'sef-json' : 'sef-read', message: errorMessage(e) });
    process.exit(2);
  }
  await out({ sef: sefPath, loadMs: Number(process.hrtime.bigint() - started) / 1e6 });

  for (const xmlPath of xmlPaths) {
    let xml;
    try {
      xml = fs.readFileSync(xmlPath, 'utf8');
    } catch (e) {
      await out({ xml: xmlPath, ok: false, error: 'xml-read', message: errorMessage(e) });
      continue;
    }
    const times = [];
    let svrl = null;
    let failure = null;
    for (let i = 0; i < repeat && !failure; i++) {
      const t0 = process.hrtime.bigint();
      try {
        const result = await SaxonJS.transform(
          { stylesheetInternal: sef, sourceText: xml, destination: 'serialized', deliverMessage: () => {} },
          'async');
        svrl = result.principalResult;
      } catch (e) {
        failure = e;
        break;
      }
      times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
    if (failure) {
      await out({ xml: xmlPath, ok: false, error: errorCode(failure), message: errorMessage(failure) });
      continue;
    }
    let results;
    try {
      results = parseSvrl(svrl);
    } catch (e) {
      await out({ xml: xmlPath, ok: false, error: 'svrl', message: errorMessage(e) });
      continue;
    }
    await out({ xml: xmlPath, ok: true, ms: median(times), results });
  }
}

main().catch(async (e) => {
  process.stderr.write(`oracle: ${errorMessage(e)}\n`);
  process.exit(3);
});
