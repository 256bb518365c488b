#!/usr/bin/env node
// Timing of the native rule engine beside SaxonJS, in the same run, on invoices the program's
// writers produce. Prints figures, asserts nothing.
//   1. load time and warm transform time (median of --repeat runs) of every stylesheet on a
//      typical invoice of its syntax, and per format the Schematron steps summed;
//   2. cost against lines (10, 100, 500, 2,000) for the XRechnung CII steps;
//   3. peak resident memory of each runner process.
//
// Usage: node bench.mjs [--native PATH|oracle] [--repeat N] [--lines 10,100,500,2000]
//                       [--oracle-max-lines N] [--pack DIR] [--quittel PATH]
//   --oracle-max-lines  SaxonJS is left out above this many lines (default 500; it needs
//                       minutes at 2,000)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { generateXml as generate } from './invoices.mjs';
import { root, stylesheets } from './inputs.mjs';
import { runEngine } from './runner.mjs';

function parseArgs(argv) {
  const o = {
    native: path.join(root, 'build/bench/schematron/schematron_run'),
    repeat: 5,
    lines: [10, 100, 500, 2000],
    oracleMaxLines: 500,
    pack: process.env.QUITTEL_RULEPACK || path.resolve(root, '../shared/rulepack'),
    quittel: path.join(root, 'build/app/quittel'),
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const v = () => argv[++i];
    if (a === '--native') o.native = v();
    else if (a === '--repeat') o.repeat = Number(v());
    else if (a === '--lines') o.lines = v().split(',').map(Number);
    else if (a === '--oracle-max-lines') o.oracleMaxLines = Number(v());
    else if (a === '--pack') o.pack = path.resolve(v());
    else if (a === '--quittel') o.quittel = path.resolve(v());
    else throw new Error(`unknown argument ${a}`);
  }
  return o;
}

// The typical invoice for a use of a stylesheet ("xrechnung 3.0.2 cii", "zugferd 2.5.2 zugferd-extended", ...).
function formatOfUse(use) {
  const [family, , variant] = use.split(' ');
  if (variant.startsWith('zugferd-')) return variant;
  if (family === 'xrechnung') return variant === 'ubl' ? 'xrechnung-ubl' : 'xrechnung-cii';
  return 'zugferd-en16931';
}

const fmt = (ms) => (ms == null ? '—' : ms >= 100 ? ms.toFixed(0) : ms.toFixed(1));
const pad = (s, n) => String(s).padEnd(n);
const padl = (s, n) => String(s).padStart(n);

async function main() {
  const o = parseArgs(process.argv.slice(2));
  const engines = [['SaxonJS', 'oracle']];
  if (o.native === 'oracle' || fs.existsSync(o.native)) engines.push(['native', o.native]);
  else console.log(`native runner ${o.native} not built: SaxonJS figures only\n`);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quittel-schbench-'));
  try {
    const sheets = stylesheets(o.pack);
    const formats = [...new Set(sheets.flatMap((s) => s.uses.map(formatOfUse)))];
    const typical = new Map(formats.map((f) => [f, generate(o.quittel, f, 0, path.join(work, `typical.${f}.xml`))]));
    console.log(`Machine: ${os.cpus().length} × ${os.cpus()[0]?.model ?? '?'}, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}; median of ${o.repeat} warm runs\n`);

    // 1. Per stylesheet.
    const times = new Map(); // engine -> sef -> format -> ms
    const loads = new Map();
    const peaks = new Map();
    for (const [name, engine] of engines) {
      times.set(name, new Map());
      loads.set(name, new Map());
      for (const s of sheets) {
        const fmts = [...new Set(s.uses.map(formatOfUse))];
        const files = fmts.map((f) => typical.get(f));
        const r = await runEngine(engine, s.path, files, { repeat: o.repeat });
        if (r.failure) console.log(`${name} ${s.sef}: ${r.failure}`);
        loads.get(name).set(s.sef, r.load?.loadMs);
        peaks.set(name, Math.max(peaks.get(name) ?? 0, r.peakKiB));
        const perFormat = new Map();
        fmts.forEach((f, i) => {
          const a = r.byXml.get(files[i]);
          if (a?.ok) perFormat.set(f, a.ms);
        });
        times.get(name).set(s.sef, perFormat);
      }
    }
    const names = engines.map(([n]) => n);
    console.log(`${pad('Stylesheet', 62)}${names.map((n) => padl(`${n} load`, 14) + padl(`${n} warm`, 14)).join('')}`);
    for (const s of sheets) {
      const first = [...(times.get(names[0]).get(s.sef)?.keys() ?? [])][0];
      console.log(`${pad(s.sef, 62)}${names.map((n) => padl(fmt(loads.get(n).get(s.sef)), 14) + padl(fmt(times.get(n).get(s.sef)?.get(first)), 14)).join('')}`);
    }
    console.log(`\n${pad('Format (all Schematron steps, typical invoice)', 62)}${names.map((n) => padl(`${n} ms`, 14)).join('')}`);
    const uses = new Map();
    for (const s of sheets) for (const u of s.uses) uses.set(u, [...(uses.get(u) ?? []), s]);
    for (const [use, list] of uses) {
      const f = formatOfUse(use);
      const sums = names.map((n) => list.reduce((t, s) => t + (times.get(n).get(s.sef)?.get(f) ?? NaN), 0));
      console.log(`${pad(`${use} (${list.length} steps)`, 62)}${sums.map((v) => padl(fmt(Number.isNaN(v) ? null : v), 14)).join('')}`);
    }

    // 2. Cost against lines, XRechnung CII steps of the newest XRechnung version.
    const ciiUse = [...uses.keys()].filter((u) => /^xrechnung \S+ cii$/.test(u)).sort().pop();
    if (ciiUse) {
      const steps = uses.get(ciiUse);
      console.log(`\nCost against lines: ${ciiUse} (${steps.map((s) => path.basename(s.sef)).join(' + ')}), ms per check`);
      console.log(`${pad('lines', 8)}${padl('bytes', 12)}${names.map((n) => padl(n, 14)).join('')}`);
      for (const lines of o.lines) {
        const file = generate(o.quittel, 'xrechnung-cii', lines, path.join(work, `lines-${lines}.xml`));
        const row = [];
        for (const [name, engine] of engines) {
          if (name === 'SaxonJS' && lines > o.oracleMaxLines) {
            row.push(null);
            continue;
          }
          let total = 0;
          for (const s of steps) {
            const r = await runEngine(engine, s.path, [file], { repeat: lines >= 500 ? 1 : Math.min(o.repeat, 3) });
            peaks.set(name, Math.max(peaks.get(name) ?? 0, r.peakKiB));
            const a = r.byXml.get(file);
            total += a?.ok ? a.ms : NaN;
          }
          row.push(Number.isNaN(total) ? null : total);
        }
        console.log(`${pad(lines, 8)}${padl(fs.statSync(file).size, 12)}${row.map((v) => padl(fmt(v), 14)).join('')}`);
      }
    }

    // 3. Memory.
    console.log(`\nPeak resident memory of a runner process (VmHWM):`);
    for (const n of names) console.log(`  ${pad(n, 10)}${((peaks.get(n) ?? 0) / 1024).toFixed(0)} MB`);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(`bench.mjs: ${e.stack || e}`);
  process.exit(2);
});
