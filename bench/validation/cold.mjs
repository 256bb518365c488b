// `quittel check` as a new process: median wall time of N processes and their peak resident
// memory, per input, with the compiled-rule cache empty and filled. Figures only, no assertions.
//
//   node bench/validation/cold.mjs [--runs N] [--quittel EXE]... [--pack DIR] [--corpus DIR]
//
// Inputs, chosen at run time (no file is named here):
//   base cost        a text file, which the check refuses after start-up
//   XRechnung CII    a valid corpus e-invoice the program reads as xrechnung-cii
//   XRechnung UBL    a valid corpus e-invoice the program reads as xrechnung-ubl (an Invoice)
//   ZUGFeRD PDF      a valid corpus PDF the program reads as a ZUGFeRD format
//                    (each: the highest format version, the smallest file of it)
//   ZUGFeRD PDF (today, EN 16931 and EXTENDED)   hybrid PDFs the program writes itself
//                    (`invoice_generate`), dated today, so the format version valid today applies
// "cache empty": each process gets a new, empty XDG_CACHE_HOME; "cache filled": one
// XDG_CACHE_HOME shared by all processes, filled by one unmeasured check first. Where the program
// keeps no compiled rules there, both columns measure the same.
// Several --quittel take turns run by run (before/after comparisons on one busy machine).
// Wall time is taken around the spawn of /usr/bin/time (about a millisecond of its own), the
// peak memory from its %M.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { generatePdf } from '../schematron/invoices.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

function parseArgs(argv) {
  const o = {
    runs: 11,
    quittel: [],
    pack: process.env.QUITTEL_RULEPACK || path.resolve(root, '../shared/rulepack'),
    corpus: path.resolve(root, '../shared/corpus/einvoices'),
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const v = () => argv[++i];
    if (a === '--runs') o.runs = Number(v());
    else if (a === '--quittel') o.quittel.push(path.resolve(v()));
    else if (a === '--pack') o.pack = path.resolve(v());
    else if (a === '--corpus') o.corpus = path.resolve(v());
    else throw new Error(`unknown argument ${a}`);
  }
  if (o.quittel.length === 0) o.quittel.push(path.join(root, 'build/app/quittel'));
  return o;
}

const TIME = '/usr/bin/time';
const MARK = '@@peak-kib ';

function run(exe, args, env) {
  const argv = fs.existsSync(TIME) ? [TIME, '-f', `${MARK}%M`, exe, ...args] : [exe, ...args];
  const t0 = process.hrtime.bigint();
  const r = spawnSync(argv[0], argv.slice(1), { encoding: 'utf8', maxBuffer: 1 << 28, env });
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  const stderr = r.stderr ?? '';
  const at = stderr.lastIndexOf(MARK);
  const peakMiB = at >= 0 ? Number(stderr.slice(at + MARK.length).trim()) / 1024 : null;
  return { ms, peakMiB, status: r.status, stdout: r.stdout ?? '' };
}

// A typical corpus e-invoice per kind: of the files the program reads as valid, the one of the
// highest format version, the smallest among those.
function pickCorpus(o, exe, env) {
  const found = {};
  for (const name of fs.readdirSync(o.corpus).sort()) {
    if (!/\.(xml|pdf)$/i.test(name)) continue;
    const file = path.join(o.corpus, name);
    const r = run(exe, ['check', file, '--json'], env);
    let answer;
    try {
      answer = JSON.parse(r.stdout);
    } catch {
      continue;
    }
    if (!answer.ok || !answer.format) continue;
    const invoiceRoot = () => /<(\w+:)?Invoice[\s>]/.test(fs.readFileSync(file, 'utf8').slice(0, 4000));
    let key = null;
    if (answer.fromPdf && answer.format.startsWith('zugferd')) key = 'pdf';
    else if (!answer.fromPdf && answer.format === 'xrechnung-cii') key = 'cii';
    else if (!answer.fromPdf && answer.format === 'xrechnung-ubl' && invoiceRoot()) key = 'ubl';
    if (!key) continue;
    const version = (answer.report.formatName.match(/\d+(\.\d+)+/) ?? ['0'])[0];
    const size = fs.statSync(file).size;
    const best = found[key];
    const order = best ? compareVersions(version, best.version) || best.size - size : 1;
    if (order > 0) found[key] = { file, format: answer.report.formatName, version, size };
  }
  return found;
}

function compareVersions(a, b) {
  const x = a.split('.').map(Number);
  const y = b.split('.').map(Number);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    if ((x[i] ?? 0) !== (y[i] ?? 0)) return (x[i] ?? 0) - (y[i] ?? 0);
  }
  return 0;
}

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : null;
};
const fmt = (ms) => (ms == null ? '—' : ms >= 100 ? ms.toFixed(0) : ms.toFixed(1));
const mib = (m) => (m == null ? '—' : `${m.toFixed(0)} MB`);

function main() {
  const o = parseArgs(process.argv.slice(2));
  for (const exe of o.quittel) if (!fs.existsSync(exe)) throw new Error(`${exe} is not built`);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quittel-cold-'));
  const baseEnv = { ...process.env, QUITTEL_RULEPACK: o.pack, QUITTEL_DATA: path.join(work, 'data'), TZ: 'UTC' };
  baseEnv.XDG_CACHE_HOME = path.join(work, 'pick-cache');
  process.env.QUITTEL_DATA = baseEnv.QUITTEL_DATA;  // invoice_generate writes nothing, but never into a real data folder
  process.env.QUITTEL_RULEPACK = o.pack;
  try {
    const text = path.join(work, 'not-an-invoice.txt');
    fs.writeFileSync(text, 'kein Rechnungsinhalt\n');
    const picked = pickCorpus(o, o.quittel[0], baseEnv);
    const today = new Date().toISOString().slice(0, 10);
    const inputs = [['base cost (a text file, refused)', text]];
    if (picked.cii) inputs.push([`${picked.cii.format}`, picked.cii.file]);
    if (picked.ubl) inputs.push([`${picked.ubl.format}`, picked.ubl.file]);
    if (picked.pdf) inputs.push([`${picked.pdf.format}, corpus PDF`, picked.pdf.file]);
    for (const format of ['zugferd-en16931', 'zugferd-extended']) {
      const file = generatePdf(o.quittel[0], format, path.join(work, `${format}-${today}.pdf`), today);
      const r = JSON.parse(run(o.quittel[0], ['check', file, '--json'], baseEnv).stdout);
      inputs.push([`${r.report?.formatName ?? format}, written PDF`, file]);
    }

    console.log(`Machine: ${os.cpus().length} × ${os.cpus()[0]?.model ?? '?'}, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}; ` +
      `median of ${o.runs} processes, peak = highest of them`);
    for (const [i, exe] of o.quittel.entries()) console.log(`  [${i + 1}] ${exe}`);
    const header = `${'input'.padEnd(58)}${o.quittel.length > 1 ? 'exe ' : ''}${'cache empty'.padStart(22)}${'cache filled'.padStart(22)}`;
    console.log(header);
    for (const [label, file] of inputs) {
      const filled = o.quittel.map((_, i) => path.join(work, `cache-${i}`));
      o.quittel.forEach((exe, i) => run(exe, ['check', file], { ...baseEnv, XDG_CACHE_HOME: filled[i] }));
      const times = o.quittel.map(() => ({ empty: [], filled: [], emptyPeak: 0, filledPeak: 0, status: null }));
      for (let k = 0; k < o.runs; k++) {
        o.quittel.forEach((exe, i) => {
          const empty = fs.mkdtempSync(path.join(work, 'empty-'));
          const e = run(exe, ['check', file], { ...baseEnv, XDG_CACHE_HOME: empty });
          fs.rmSync(empty, { recursive: true, force: true });
          const f = run(exe, ['check', file], { ...baseEnv, XDG_CACHE_HOME: filled[i] });
          const t = times[i];
          t.empty.push(e.ms);
          t.filled.push(f.ms);
          t.emptyPeak = Math.max(t.emptyPeak, e.peakMiB ?? 0);
          t.filledPeak = Math.max(t.filledPeak, f.peakMiB ?? 0);
          t.status = e.status;
        });
      }
      times.forEach((t, i) => {
        const cell = (v, p) => `${fmt(median(v)).padStart(8)} ms ${mib(p || null).padStart(7)}`.padStart(22);
        console.log(`${(i === 0 ? label : '').padEnd(58)}${o.quittel.length > 1 ? `[${i + 1}] ` : ''}` +
          `${cell(t.empty, t.emptyPeak)}${cell(t.filled, t.filledPeak)}  exit ${t.status}`);
      });
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main();
