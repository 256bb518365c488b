// Inputs of the differential proof and the benchmarks: the rule pack's stylesheets, the corpus,
// the program's own invoices and their mutants.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');

export const CII_NS = 'urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100';
const UBL_NS = new Set([
  'urn:oasis:names:specification:ubl:schema:xsd:Invoice-2',
  'urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2',
]);

// Every distinct stylesheet the manifest names, with its syntax and where it is used.
export function stylesheets(packDir) {
  const manifest = JSON.parse(fs.readFileSync(path.join(packDir, 'manifest.json'), 'utf8'));
  const found = new Map();
  const add = (sef, syntax, use) => {
    const entry = found.get(sef.sef) ?? { sef: sef.sef, path: path.join(packDir, sef.sef), syntax, name: sef.name ?? sef.id, uses: [] };
    entry.uses.push(use);
    found.set(sef.sef, entry);
  };
  for (const format of manifest.formats ?? []) {
    for (const [syntax, arts] of Object.entries(format.syntaxes ?? {})) {
      for (const s of arts.schematrons ?? []) add(s, syntax, `${format.id} ${format.version} ${syntax}`);
    }
    for (const [profile, p] of Object.entries(format.profiles ?? {})) {
      for (const s of p.artifacts?.schematrons ?? []) add(s, 'cii', `${format.id} ${format.version} ${profile}`);
    }
  }
  return [...found.values()];
}

// "cii", "ubl" or null, from the root element's namespace.
export function syntaxOf(xml) {
  const m = /<(?:([A-Za-z_][\w.-]*):)?(CrossIndustryInvoice|Invoice|CreditNote)[\s>]/.exec(
    xml.replace(/<\?[\s\S]*?\?>|<!--[\s\S]*?-->/g, ''));
  if (!m) return null;
  const prefix = m[1];
  const tagStart = xml.indexOf(m[0]);
  const tagEnd = xml.indexOf('>', tagStart);
  const tag = xml.slice(tagStart, tagEnd);
  const ns = new RegExp(`xmlns${prefix ? ':' + prefix : ''}\\s*=\\s*["']([^"']*)["']`).exec(tag)?.[1];
  if (m[2] === 'CrossIndustryInvoice' && ns === CII_NS) return 'cii';
  if (m[2] !== 'CrossIndustryInvoice' && UBL_NS.has(ns)) return 'ubl';
  return null;
}

const EMBEDDED_NAMES = ['factur-x.xml', 'zugferd-invoice.xml', 'xrechnung.xml', 'ZUGFeRD-invoice.xml'];

// The corpus files as inputs; the XML of a hybrid PDF is taken out with pdfdetach.
export function corpusInputs(corpusDir, workDir, notes) {
  const inputs = [];
  if (!fs.existsSync(corpusDir)) {
    notes.push(`corpus ${corpusDir} not found`);
    return inputs;
  }
  for (const name of fs.readdirSync(corpusDir).sort()) {
    const file = path.join(corpusDir, name);
    if (name.toLowerCase().endsWith('.xml')) {
      inputs.push({ file, label: `corpus/${name}`, origin: 'corpus' });
    } else if (name.toLowerCase().endsWith('.pdf')) {
      const dir = fs.mkdtempSync(path.join(workDir, 'pdf-'));
      const r = spawnSync('pdfdetach', ['-saveall', '-o', dir, file], { encoding: 'utf8' });
      if (r.error || r.status !== 0) {
        notes.push(`skipped ${name}: pdfdetach ${r.error ? 'is not installed' : 'failed'}`);
        continue;
      }
      const found = fs.readdirSync(dir).find((n) => EMBEDDED_NAMES.includes(n));
      if (!found) {
        notes.push(`skipped ${name}: no embedded invoice`);
        continue;
      }
      inputs.push({ file: path.join(dir, found), label: `corpus/${name}!${found}`, origin: 'corpus' });
    }
  }
  return inputs;
}

// The invoices the program's writers produce for the varied requests of requests.json in all
// formats, through `quittel call invoice_generate` (the XML of the answer, or of its pending
// record while the Schematron steps still run outside). `subset`: each request in one format,
// the formats in turn.
export function writerInputs(quittel, workDir, notes, { subset = false } = {}) {
  const inputs = [];
  if (!fs.existsSync(quittel)) {
    notes.push(`writers skipped: ${quittel} not built`);
    return inputs;
  }
  const { formats, requests } = JSON.parse(fs.readFileSync(path.join(here, 'requests.json'), 'utf8'));
  for (const [i, r] of requests.entries()) {
    for (const [j, format] of formats.entries()) {
      if (subset && j !== i % formats.length) continue;
      const args = {
        request: { invoice: r.invoice, format, buyerType: r.buyerType, sellerIsSmallBusiness: !!r.sellerIsSmallBusiness },
      };
      const label = `writer/${r.name}.${format}`;
      let answer;
      try {
        answer = JSON.parse(execFileSync(quittel, ['call', 'invoice_generate', JSON.stringify(args)], { encoding: 'utf8', maxBuffer: 256 << 20 }));
      } catch (e) {
        notes.push(`${label}: invoice_generate failed (${String(e.stdout || e.message).trim().slice(0, 200)})`);
        continue;
      }
      const xml = answer.pending?.xml ?? answer.xml;
      if (!xml) {
        const ids = (answer.findings ?? []).map((f) => f.ruleId).join(', ');
        notes.push(`${label}: no XML written (${ids || 'no findings'})`);
        continue;
      }
      const file = path.join(workDir, `${r.name}.${format}.xml`);
      fs.writeFileSync(file, xml);
      inputs.push({ file, label, origin: 'writer' });
    }
  }
  return inputs;
}

// Reads each input once and records its syntax; inputs of neither syntax are noted and dropped.
export function classify(inputs, notes) {
  const out = [];
  for (const input of inputs) {
    const text = fs.readFileSync(input.file, 'utf8');
    const syntax = syntaxOf(text);
    if (!syntax) {
      notes.push(`skipped ${input.label}: neither CII nor UBL`);
      continue;
    }
    out.push({ ...input, syntax, text });
  }
  return out;
}
