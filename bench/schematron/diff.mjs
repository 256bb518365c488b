#!/usr/bin/env node
// Differential proof of the native rule engine against SaxonJS: every stylesheet the rule pack's
// manifest names runs in both engines on the corpus, the program's own invoices (all five
// formats) and deterministic mutants of them; CII stylesheets get the CII inputs, UBL
// stylesheets the UBL inputs. The sets of (rule id, flag, location) must be equal; texts and
// order are compared too and reported separately.
//
// Usage: node diff.mjs [--subset | --full] [options]
//   --subset          every stylesheet with a few inputs, about 100 mutants (a few minutes)
//   --full            every input and every mutant on every stylesheet of its syntax (default)
//   --native PATH     the native runner (default build/bench/schematron/schematron_run);
//                     "oracle" runs SaxonJS on both sides, to test this script itself
//   --pack DIR        rule pack (default ../shared/rulepack beside the repository)
//   --corpus DIR      received e-invoices (default ../shared/corpus/einvoices)
//   --quittel PATH    program for the writers (default build/app/quittel)
//   --seed N          mutation seed (default 1)
//   --mutants N       mutants per base input (default: full 25, subset 6)
//   --show N          differences shown in detail (default 20)
//   --keep DIR        keep the generated inputs in DIR
//   --only REGEX      only the stylesheets whose path matches
// Exit status: 0 no difference, 1 differences (or one engine failed where the other did not),
// 2 the run itself failed (runner missing, stylesheet not loadable).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { classify, corpusInputs, root, stylesheets, writerInputs } from './inputs.mjs';
import { indicatorMutants, mutants, random } from './mutate.mjs';
import { runEngine } from './runner.mjs';
import { collapse } from './svrl.mjs';

function parseArgs(argv) {
  const o = {
    mode: 'full',
    native: path.join(root, 'build/bench/schematron/schematron_run'),
    pack: process.env.QUITTEL_RULEPACK || path.resolve(root, '../shared/rulepack'),
    corpus: path.resolve(root, '../shared/corpus/einvoices'),
    quittel: path.join(root, 'build/app/quittel'),
    seed: 1,
    mutants: null,
    show: 20,
    keep: null,
    only: null,
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--subset') o.mode = 'subset';
    else if (a === '--full') o.mode = 'full';
    else if (a === '--native') o.native = next();
    else if (a === '--pack') o.pack = path.resolve(next());
    else if (a === '--corpus') o.corpus = path.resolve(next());
    else if (a === '--quittel') o.quittel = path.resolve(next());
    else if (a === '--seed') o.seed = Number(next());
    else if (a === '--mutants') o.mutants = Number(next());
    else if (a === '--show') o.show = Number(next());
    else if (a === '--keep') o.keep = path.resolve(next());
    else if (a === '--only') o.only = new RegExp(next());
    else throw new Error(`unknown argument ${a}`);
  }
  o.mutants ??= o.mode === 'subset' ? 6 : 25;
  return o;
}

const key = (r) => `${r.id ?? ''}\u0001${r.flag ?? ''}\u0001${r.location ?? ''}`;
const showKey = (k) => {
  const [id, flag, location] = k.split('\u0001');
  return `${id || '(no id)'} [${flag || '-'}] ${location}`;
};

// Multiset difference of result keys.
function keyDiff(a, b) {
  const count = new Map();
  for (const r of a) count.set(key(r), (count.get(key(r)) ?? 0) + 1);
  for (const r of b) count.set(key(r), (count.get(key(r)) ?? 0) - 1);
  const onlyA = [];
  const onlyB = [];
  for (const [k, n] of count) {
    for (let i = 0; i < n; i++) onlyA.push(k);
    for (let i = 0; i < -n; i++) onlyB.push(k);
  }
  return { onlyA, onlyB };
}

function textDiffs(a, b) {
  const texts = new Map();
  for (const r of a) texts.set(key(r), collapse(r.text ?? ''));
  const out = [];
  for (const r of b) {
    const t = texts.get(key(r));
    if (t !== undefined && t !== collapse(r.text ?? '')) out.push({ key: key(r), oracle: t, native: collapse(r.text ?? '') });
  }
  return out;
}

function sameOrder(a, b) {
  return a.length === b.length && a.every((r, i) => key(r) === key(b[i]));
}

// Chooses the inputs of each stylesheet.
function plan(sheets, bases, mutantInputs, mode, seed) {
  const rnd = random(seed);
  const jobs = new Map(sheets.map((s) => [s.sef, []]));
  const ofSyntax = (list, syntax) => list.filter((x) => x.syntax === syntax);
  if (mode === 'full') {
    for (const s of sheets) jobs.get(s.sef).push(...ofSyntax(bases, s.syntax), ...ofSyntax(mutantInputs, s.syntax));
    return jobs;
  }
  // Subset: per stylesheet a few base inputs (corpus and writers alternately), then each
  // mutant on one stylesheet of its syntax, in turn.
  for (const s of sheets) {
    const own = ofSyntax(bases, s.syntax);
    const corpus = own.filter((x) => x.origin === 'corpus');
    const writers = own.filter((x) => x.origin === 'writer');
    const chosen = new Set();
    for (const list of [corpus, writers, corpus, writers]) {
      const left = list.filter((x) => !chosen.has(x));
      if (left.length) chosen.add(left[Math.floor(rnd() * left.length)]);
    }
    jobs.get(s.sef).push(...chosen);
  }
  const turn = { cii: 0, ubl: 0 };
  for (const m of mutantInputs) {
    const candidates = sheets.filter((s) => s.syntax === m.syntax);
    if (!candidates.length) continue;
    jobs.get(candidates[turn[m.syntax]++ % candidates.length].sef).push(m);
  }
  return jobs;
}

async function main() {
  const o = parseArgs(process.argv.slice(2));
  const started = Date.now();
  if (o.native !== 'oracle' && !fs.existsSync(o.native)) {
    console.error(`The native runner ${o.native} is not built (CMake target schematron_run of the rule engine).`);
    process.exit(2);
  }
  if (!fs.existsSync(path.join(o.pack, 'manifest.json'))) {
    console.error(`No rule pack at ${o.pack}.`);
    process.exit(2);
  }
  const work = o.keep ?? fs.mkdtempSync(path.join(os.tmpdir(), 'quittel-schdiff-'));
  fs.mkdirSync(work, { recursive: true });
  const notes = [];
  try {
    const sheets = stylesheets(o.pack).filter((s) => !o.only || o.only.test(s.sef));
    const bases = classify(
      [...corpusInputs(o.corpus, work, notes), ...writerInputs(o.quittel, work, notes, { subset: o.mode === 'subset' })],
      notes);
    const mutantDir = path.join(work, 'mutants');
    fs.mkdirSync(mutantDir, { recursive: true });
    const mutantInputs = [];
    for (const b of bases) {
      [...mutants(b.text, { seed: o.seed, count: o.mutants }), ...indicatorMutants(b.text, { seed: o.seed })].forEach((m, i) => {
        const file = path.join(mutantDir, `${path.basename(b.label).replace(/[^\w.-]+/g, '_')}.m${String(i).padStart(3, '0')}.xml`);
        fs.writeFileSync(file, m.xml);
        mutantInputs.push({ file, label: `${b.label} ~ ${m.kind}: ${m.description}`, origin: 'mutant', syntax: b.syntax });
      });
    }
    const jobs = plan(sheets, bases, mutantInputs, o.mode, o.seed);
    console.log(`Rule pack ${o.pack}: ${sheets.length} stylesheets; inputs: ${bases.filter((b) => b.origin === 'corpus').length} corpus, ` +
      `${bases.filter((b) => b.origin === 'writer').length} from the writers, ${mutantInputs.length} mutants (seed ${o.seed}); mode ${o.mode}; native ${o.native}`);
    for (const n of notes) console.log(`  note: ${n}`);

    const summary = [];
    const details = [];
    let failed = false;
    for (const sheet of sheets) {
      const inputs = jobs.get(sheet.sef);
      const files = inputs.map((x) => x.file);
      const labels = new Map(inputs.map((x) => [x.file, x.label]));
      const [oracle, native] = await Promise.all([runEngine('oracle', sheet.path, files), runEngine(o.native, sheet.path, files)]);
      const row = { sheet: sheet.sef, pairs: files.length, equal: 0, different: 0, errorsBoth: 0, errorsOne: 0, texts: 0, order: 0 };
      summary.push(row);
      for (const [side, r] of [['oracle', oracle], ['native', native]]) {
        if (r.failure) {
          row.failure = `${side}: ${r.failure}`;
          failed = true;
        }
      }
      for (const file of files) {
        const a = oracle.byXml.get(file);
        const b = native.byXml.get(file);
        const label = labels.get(file);
        if (!a || !b) {
          if (!row.failure) row.failure = `no answer for ${label}`;
          failed = true;
          continue;
        }
        if (!a.ok || !b.ok) {
          if (!a.ok && !b.ok) {
            row.errorsBoth++;
            continue;
          }
          row.errorsOne++;
          details.push({ sheet: sheet.sef, label, file, kind: 'error',
            text: `${a.ok ? 'oracle ok' : `oracle error ${a.error}: ${a.message}`} / ${b.ok ? 'native ok' : `native error ${b.error}: ${b.message}`}` });
          continue;
        }
        const { onlyA, onlyB } = keyDiff(a.results, b.results);
        if (onlyA.length || onlyB.length) {
          row.different++;
          details.push({ sheet: sheet.sef, label, file, kind: 'results',
            text: [...onlyA.map((k) => `  only SaxonJS: ${showKey(k)}`), ...onlyB.map((k) => `  only native:  ${showKey(k)}`)].join('\n') });
          continue;
        }
        row.equal++;
        const t = textDiffs(a.results, b.results);
        if (t.length) {
          row.texts++;
          details.push({ sheet: sheet.sef, label, file, kind: 'text',
            text: t.slice(0, 3).map((d) => `  ${showKey(d.key)}\n    SaxonJS: ${d.oracle}\n    native:  ${d.native}`).join('\n') });
        }
        if (!sameOrder(a.results, b.results)) {
          row.order++;
          details.push({ sheet: sheet.sef, label, file, kind: 'order', text: '  same results in another order' });
        }
      }
      if (row.different || row.errorsOne) failed = true;
      console.log(`${sheet.sef}: ${row.pairs} pairs, ${row.equal} equal, ${row.different} different, ` +
        `errors ${row.errorsBoth} both / ${row.errorsOne} one side; text differences ${row.texts}, order ${row.order}` +
        `${row.failure ? ' — RUN FAILED: ' + row.failure : ''}`);
    }

    const total = summary.reduce((t, r) => {
      for (const k of ['pairs', 'equal', 'different', 'errorsBoth', 'errorsOne', 'texts', 'order']) t[k] = (t[k] ?? 0) + r[k];
      return t;
    }, {});
    console.log(`\nTotal: ${total.pairs} pairs, ${total.equal} equal, ${total.different} different, errors ${total.errorsBoth} both / ` +
      `${total.errorsOne} one side; text differences ${total.texts}, order ${total.order}; ${((Date.now() - started) / 1000).toFixed(0)} s`);
    const order = { results: 0, error: 1, text: 2, order: 3 };
    details.sort((x, y) => order[x.kind] - order[y.kind]);
    if (details.length) console.log(`\nFirst ${Math.min(o.show, details.length)} of ${details.length} differences:`);
    for (const d of details.slice(0, o.show)) {
      console.log(`\n[${d.kind}] ${d.sheet}\n  input: ${d.label}\n  file:  ${d.file}\n${d.text}`);
    }
    if (failed) {
      console.log(o.keep ? '' : '\n(inputs removed; run with --keep DIR to keep them)');
      process.exitCode = summary.some((r) => r.failure) && !total.different && !total.errorsOne ? 2 : 1;
    }
  } finally {
    if (!o.keep) fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(`diff.mjs: ${e.stack || e}`);
  process.exit(2);
});
