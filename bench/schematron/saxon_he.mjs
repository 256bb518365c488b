#!/usr/bin/env node
// The native rule engine beside Saxon-HE (Java, the engine of the official validators) in one
// run, on the same rules and the same inputs: the CEN EN 16931 1.3.16 validation artefacts, as
// the official XSLT (../shared/bench/xslt/en16931-1.3.16/) for Saxon-HE and as the SEF compiled
// from it, named in the rule pack's manifest, for the native engine. Prints figures, asserts
// nothing; runs again as it is after the engine changes (it only calls the built programs).
//   1. warm transform time per invoice size (typical, 100, 500, 2,000, 10,000 lines): native the
//      median of its repeated runs, Saxon-HE the median of the runs after the JIT's warm-up;
//      peak memory of each process;
//   2. cold processes: `quittel check` of a typical XRechnung CII and of a ZUGFeRD PDF, a new
//      process each (median of --cold runs), and Saxon-HE on one file (new JVM, compilation and
//      transform);
//   3. `quittel check` of many typical invoices in one process: invoices per second.
// Java and Saxon-HE are installed when missing (Debian default-jre-headless, libsaxonhe-java).
//
// Usage: node saxon_he.mjs [--sizes 0,100,500,2000,10000] [--syntax cii|ubl] [--xslt DIR]
//                          [--pack DIR] [--quittel PATH] [--native PATH] [--cold N] [--batch N]
//                          [--core N] [--no-install]
//   --core N   runs every timed process on CPU N alone (taskset), for one-core figures
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { root, stylesheets } from './inputs.mjs';
import { generatePdf, generateXml } from './invoices.mjs';

const SAXON_JAR = '/usr/share/java/Saxon-HE.jar';

function parseArgs(argv) {
  const o = {
    sizes: [0, 100, 500, 2000, 10000],
    syntax: 'cii',
    xslt: path.resolve(root, '../shared/bench/xslt/en16931-1.3.16'),
    pack: process.env.QUITTEL_RULEPACK || path.resolve(root, '../shared/rulepack'),
    quittel: path.join(root, 'build/app/quittel'),
    native: path.join(root, 'build/bench/schematron/schematron_run'),
    cold: 7,
    batch: 400,
    core: null,
    install: true,
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const v = () => argv[++i];
    if (a === '--sizes') o.sizes = v().split(',').map(Number);
    else if (a === '--syntax') o.syntax = v();
    else if (a === '--xslt') o.xslt = path.resolve(v());
    else if (a === '--pack') o.pack = path.resolve(v());
    else if (a === '--quittel') o.quittel = path.resolve(v());
    else if (a === '--native') o.native = path.resolve(v());
    else if (a === '--cold') o.cold = Number(v());
    else if (a === '--batch') o.batch = Number(v());
    else if (a === '--core') o.core = Number(v());
    else if (a === '--no-install') o.install = false;
    else throw new Error(`unknown argument ${a}`);
  }
  return o;
}

const has = (cmd) => spawnSync('sh', ['-c', `command -v ${cmd}`]).status === 0;

// Java and Saxon-HE from the distribution when they are missing; false when they cannot be had.
function ensureSaxon(install) {
  if (has('java') && fs.existsSync(SAXON_JAR)) return true;
  if (!install || !has('apt-get')) return false;
  console.log('Installing default-jre-headless and libsaxonhe-java …');
  const sudo = process.getuid && process.getuid() !== 0 ? ['sudo'] : [];
  const env = { ...process.env, DEBIAN_FRONTEND: 'noninteractive' };
  const run = (args) => spawnSync(sudo[0] ?? args[0], sudo.length ? args : args.slice(1), { stdio: 'inherit', env });
  run(['apt-get', 'update', '-qq']);
  run(['apt-get', 'install', '-y', '-qq', '--no-install-recommends', 'default-jre-headless', 'libsaxonhe-java']);
  return has('java') && fs.existsSync(SAXON_JAR);
}

// The XSLT of the chosen syntax and the SEF the manifest lists for it: same folder name
// (en16931-1.3.16) and same file stem (EN16931-CII-validation).
function pickRules(o) {
  const xsltName = fs.readdirSync(o.xslt).find((n) => n.endsWith('.xslt') && n.toLowerCase().includes(`-${o.syntax}-`));
  if (!xsltName) throw new Error(`no ${o.syntax.toUpperCase()} XSLT in ${o.xslt}`);
  const stem = xsltName.replace(/\.xslt$/, '');
  const folder = path.basename(o.xslt);
  const matches = (p) => path.basename(path.dirname(p)) === folder && path.basename(p).replace(/\.sef\.json$/, '') === stem;
  const used = stylesheets(o.pack).find((s) => matches(s.sef));
  if (used) return { xslt: path.join(o.xslt, xsltName), sef: used.path, sefName: used.sef };
  // A stylesheet the pack carries without a format using it (yet) is still in its file list.
  const manifest = JSON.parse(fs.readFileSync(path.join(o.pack, 'manifest.json'), 'utf8'));
  const listed = (manifest.files ?? []).map((f) => f.path).find((p) => typeof p === 'string' && p.endsWith('.sef.json') && matches(p));
  if (!listed) throw new Error(`the manifest of ${o.pack} lists no ${folder}/${stem}.sef.json`);
  return { xslt: path.join(o.xslt, xsltName), sef: path.join(o.pack, listed), sefName: `${listed} (listed, used by no format)` };
}

const timeTool = fs.existsSync('/usr/bin/time') ? '/usr/bin/time' : null;

// Runs a command (on one CPU with --core), answers {ms, peakMiB, status, stdout, stderr}.
function measure(o, cmd, args, opts = {}) {
  let argv = [cmd, ...args];
  if (o.core != null && has('taskset')) argv = ['taskset', '-c', String(o.core), ...argv];
  const marker = '@@peak-kib ';
  if (timeTool) argv = [timeTool, '-f', `${marker}%M`, ...argv];
  const t0 = process.hrtime.bigint();
  const r = spawnSync(argv[0], argv.slice(1), { encoding: 'utf8', maxBuffer: 1 << 30, ...opts });
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  let stderr = r.stderr ?? '';
  let peakMiB = null;
  const at = stderr.lastIndexOf(marker);
  if (at >= 0) {
    peakMiB = Number(stderr.slice(at + marker.length).trim()) / 1024;
    stderr = stderr.slice(0, at);
  }
  return { ms, peakMiB, status: r.status, stdout: r.stdout ?? '', stderr };
}

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : null;
};
const fmt = (ms) => (ms == null ? '—' : ms >= 100 ? ms.toFixed(0) : ms.toFixed(1));
const mib = (m) => (m == null ? '—' : `${m.toFixed(0)} MB`);
const pad = (s, n) => String(s).padEnd(n);
const padl = (s, n) => String(s).padStart(n);

// Repetitions per size: enough for a stable median, few enough for the large invoices.
const nativeRepeat = (lines) => (lines >= 10000 ? 1 : lines >= 2000 ? 3 : lines >= 500 ? 5 : 15);
const saxonRepeat = (lines) => (lines >= 10000 ? 4 : lines >= 2000 ? 6 : lines >= 500 ? 10 : 20);

function runNative(o, sef, file, lines) {
  const r = measure(o, o.native, ['--repeat', String(nativeRepeat(lines)), sef, file]);
  const out = r.stdout.split('\n').filter(Boolean).map((l) => JSON.parse(l));
  const load = out.find((x) => 'loadMs' in x);
  const res = out.find((x) => 'xml' in x);
  if (!res?.ok) return { failure: res ? `${res.error} ${res.message ?? ''}` : `exit ${r.status}: ${r.stderr.slice(0, 300)}` };
  return { ms: res.ms, loadMs: load?.loadMs, peakMiB: r.peakMiB, results: res.results.length };
}

// Saxon-HE repeats compilation and transform; the first half of the runs warms the JIT.
function runSaxon(o, xslt, file, lines, repeat = saxonRepeat(lines)) {
  const r = measure(o, 'java', ['-cp', SAXON_JAR, 'net.sf.saxon.Transform', `-xsl:${xslt}`, `-s:${file}`,
    `-repeat:${repeat}`, '-t', '-o:/dev/null']);
  const exec = [...r.stderr.matchAll(/Execution time: ([\d.]+)(ms|s)/g)].map((m) => Number(m[1]) * (m[2] === 's' ? 1000 : 1));
  const compile = [...r.stderr.matchAll(/Stylesheet compilation time: ([\d.]+)(ms|s)/g)].map((m) => Number(m[1]) * (m[2] === 's' ? 1000 : 1));
  if (!exec.length) return { failure: `exit ${r.status}: ${r.stderr.slice(-400)}` };
  const warm = exec.length > 1 ? exec.slice(Math.floor(exec.length / 2)) : exec;
  return { ms: median(warm), first: exec[0], compileMs: compile[0], compileWarmMs: median(compile.slice(1)), peakMiB: r.peakMiB, wallMs: r.ms };
}

function coldQuittel(o, file, runs) {
  const times = [];
  let peak = 0;
  let status = null;
  for (let i = 0; i < runs; i++) {
    const r = measure(o, o.quittel, ['check', file]);
    times.push(r.ms);
    peak = Math.max(peak, r.peakMiB ?? 0);
    status = r.status;
  }
  return { ms: median(times), min: Math.min(...times), max: Math.max(...times), peakMiB: peak || null, status };
}

function main() {
  const o = parseArgs(process.argv.slice(2));
  for (const [what, p] of [['quittel', o.quittel], ['native runner', o.native]]) {
    if (!fs.existsSync(p)) throw new Error(`${what} ${p} is not built (cmake --build build --target quittel schematron_run)`);
  }
  const rules = pickRules(o);
  const saxon = ensureSaxon(o.install);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quittel-saxonhe-'));
  process.env.QUITTEL_DATA = path.join(work, 'data'); // invoice_generate writes nothing, but never into a real data folder
  try {
    const format = o.syntax === 'ubl' ? 'xrechnung-ubl' : 'xrechnung-cii';
    console.log(`Machine: ${os.cpus().length} × ${os.cpus()[0]?.model ?? '?'}, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}` +
      (o.core != null ? `; every timed process on CPU ${o.core} alone` : ''));
    console.log(`Rules: ${rules.sefName} (native) and ${path.relative(path.resolve(root, '..'), rules.xslt)} (Saxon-HE)`);
    if (!saxon) console.log(`Saxon-HE not available (${SAXON_JAR}, java): native figures only`);
    else {
      const v = spawnSync('java', ['-cp', SAXON_JAR, 'net.sf.saxon.Version'], { encoding: 'utf8' });
      const j = spawnSync('java', ['-version'], { encoding: 'utf8' });
      console.log(`Saxon-HE: ${`${v.stdout}${v.stderr}`.trim() || SAXON_JAR}; ${(j.stderr || j.stdout).split('\n')[0].trim()}`);
    }

    // 1. Warm, per size.
    console.log(`\nWarm transform (ms per invoice; native: median of its runs in one process, Saxon-HE: median after JIT warm-up)`);
    console.log(`${pad('lines', 10)}${padl('bytes', 11)}${padl('native', 10)}${padl('Saxon-HE', 10)}${padl('native/Saxon', 14)}${padl('native peak', 13)}${padl('Saxon peak', 12)}${padl('messages', 10)}`);
    let nativeLoad = null;
    let saxonCompile = null;
    const typicalFile = path.join(work, `typical.${format}.xml`);
    for (const lines of o.sizes) {
      if (format === 'xrechnung-ubl' && lines > 500) {
        console.log(`${pad(lines, 10)}  (UBL invoices are written up to 500 lines only)`);
        continue;
      }
      const file = lines ? path.join(work, `lines-${lines}.xml`) : typicalFile;
      generateXml(o.quittel, format, lines, file);
      const n = runNative(o, rules.sef, file, lines);
      const s = saxon ? runSaxon(o, rules.xslt, file, lines) : null;
      nativeLoad ??= n.loadMs;
      if (s && !s.failure) saxonCompile ??= s;
      const label = lines ? String(lines) : 'typical';
      const ratio = n.ms != null && s?.ms ? (n.ms / s.ms).toFixed(2) : '—';
      console.log(`${pad(label, 10)}${padl(fs.statSync(file).size, 11)}${padl(fmt(n.ms), 10)}${padl(fmt(s?.ms), 10)}${padl(ratio, 14)}` +
        `${padl(mib(n.peakMiB), 13)}${padl(mib(s?.peakMiB), 12)}${padl(n.results ?? '—', 10)}`);
      if (n.failure) console.log(`  native: ${n.failure}`);
      if (s?.failure) console.log(`  Saxon-HE: ${s.failure}`);
    }
    console.log(`Stylesheet load: native ${fmt(nativeLoad)} ms (SEF compile)` +
      (saxonCompile ? `; Saxon-HE ${fmt(saxonCompile.compileMs)} ms first, ${fmt(saxonCompile.compileWarmMs)} ms warm (XSLT compile)` : ''));

    // 2. Cold processes.
    console.log(`\nCold processes (a new process each; median of ${o.cold}, peak resident memory)`);
    const pdfDate = new Date().toISOString().slice(0, 10);
    const pdf = generatePdf(o.quittel, 'zugferd-en16931', path.join(work, 'typical.zugferd-en16931.pdf'), pdfDate);
    const cold = [
      [`quittel check, typical ${format === 'xrechnung-ubl' ? 'XRechnung UBL' : 'XRechnung CII'}`, coldQuittel(o, typicalFile, o.cold)],
      [`quittel check, ZUGFeRD PDF EN 16931 dated ${pdfDate}`, coldQuittel(o, pdf, o.cold)],
    ];
    for (const [label, r] of cold) {
      console.log(`  ${pad(label, 58)}${padl(fmt(r.ms), 8)} ms (${fmt(r.min)}–${fmt(r.max)})${padl(mib(r.peakMiB), 9)}${r.status ? `  exit ${r.status}` : ''}`);
    }
    if (saxon) {
      const times = [];
      let peak = 0;
      for (let i = 0; i < Math.min(o.cold, 3); i++) {
        const r = runSaxon(o, rules.xslt, typicalFile, 0, 1);
        times.push(r.wallMs);
        peak = Math.max(peak, r.peakMiB ?? 0);
      }
      console.log(`  ${pad(`Saxon-HE, one file, ${path.basename(rules.xslt)} only`, 58)}${padl(fmt(median(times)), 8)} ms${' '.repeat(14)}${padl(mib(peak || null), 9)}`);
    }

    // 3. Many files in one process.
    if (o.batch > 0) {
      const dir = path.join(work, 'batch');
      fs.mkdirSync(dir);
      const files = [];
      for (let i = 0; i < o.batch; i++) {
        const f = path.join(dir, `r${i}.xml`);
        fs.copyFileSync(typicalFile, f);
        files.push(f);
      }
      const one = measure(o, o.quittel, ['check', files[0], files[1]]);
      const all = measure(o, o.quittel, ['check', ...files]);
      const perSecond = (o.batch - 2) / ((all.ms - one.ms) / 1000);
      console.log(`\nBatch: quittel check of ${o.batch} typical invoices in one process: ${fmt(all.ms)} ms, ` +
        `${perSecond.toFixed(0)} invoices/s after start-up, peak ${mib(all.peakMiB)}${all.status ? `, exit ${all.status}` : ''}`);
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main();
