#!/usr/bin/env node
// Deterministic mutants of an invoice XML for the differential proof. Each mutant changes one
// thing and keeps every other byte:
//   remove   one leaf element (an element without element children) is removed
//   value    one leaf value changes: a number to another number, a date to another (or an
//            impossible) date, a text to another text
//   code     one code value (currency, unit, country, VAT category, type code; element or
//            attribute) is replaced by another valid or an invalid one
//   indicator (indicatorMutants, one per document beside the others) a boolean indicator gets
//            a text that is no boolean
// The same seed and input always give the same mutants.
//
// As a module: mutants(xmlText, {seed, count}) -> [{kind, description, xml}]
// As a script: node mutate.mjs [--seed N] [--count N] <xml-file> <output-dir>
//   writes <output-dir>/<base>.m<NNN>.xml and prints one line per mutant.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// mulberry32: small, fast, good enough for choosing mutation sites.
export function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export function stringSeed(text) {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619);
  }
  return h >>> 0;
}

// Code lists: valid alternatives first, then values no list contains.
const CODES = {
  currency: { valid: ['EUR', 'USD', 'CHF', 'GBP', 'SEK'], invalid: ['EURO', 'XEU', 'eur'] },
  unit: { valid: ['C62', 'HUR', 'KGM', 'H87', 'XPP', 'DAY', 'LTR'], invalid: ['STK', 'XYZ', 'h87'] },
  country: { valid: ['DE', 'AT', 'FR', 'NL', 'CH', 'GB'], invalid: ['XX', 'D', 'de', 'DEU'] },
  vatCategory: { valid: ['S', 'Z', 'E', 'AE', 'K', 'G', 'O', 'L', 'M'], invalid: ['X', 'SS', 's'] },
  typeCode: { valid: ['380', '381', '384', '389', '326', '875', '751'], invalid: ['999', '1', 'ABC'] },
};

// Elements (local names) whose text is a code of a list; "ID" only inside a tax category.
const CODE_ELEMENTS = {
  InvoiceCurrencyCode: 'currency',
  TaxCurrencyCode: 'currency',
  DocumentCurrencyCode: 'currency',
  CountryID: 'country',
  IdentificationCode: 'country',
  CategoryCode: 'vatCategory',
  InvoiceTypeCode: 'typeCode',
  CreditNoteTypeCode: 'typeCode',
};
const CODE_ATTRIBUTES = { currencyID: 'currency', unitCode: 'unit' };
const TAX_CATEGORY_PARENTS = new Set(['TaxCategory', 'ClassifiedTaxCategory']);

const localName = (qname) => qname.slice(qname.indexOf(':') + 1);

// Elements with their offsets: start tag [start, startEnd), content [startEnd, endStart),
// end tag up to end. Text-only elements carry their raw text.
export function scan(xml) {
  const elements = [];
  const stack = [];
  const re = /<!--[\s\S]*?-->|<\?[\s\S]*?\?>|<!\[CDATA\[[\s\S]*?\]\]>|<!DOCTYPE[^>]*>|<(\/?)([^\s/>]+)((?:\s+[^\s=]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(\/?)>/g;
  let m;
  while ((m = re.exec(xml)) !== null) {
    const [whole, closing, qname, attrSrc, selfClosing] = m;
    if (!qname) continue;
    if (closing) {
      const e = stack.pop();
      if (!e || e.qname !== qname) throw new Error(`not well-formed near offset ${m.index}`);
      e.endStart = m.index;
      e.end = m.index + whole.length;
      continue;
    }
    const e = {
      qname,
      local: localName(qname),
      parent: stack.length ? stack[stack.length - 1] : null,
      start: m.index,
      startEnd: m.index + whole.length,
      attrSrc: attrSrc || '',
      attrOffset: m.index + 1 + qname.length,
      children: 0,
    };
    if (e.parent) e.parent.children++;
    elements.push(e);
    if (selfClosing) {
      e.endStart = e.startEnd;
      e.end = e.startEnd;
    } else {
      stack.push(e);
    }
  }
  if (stack.length) throw new Error('not well-formed: unclosed elements');
  return elements;
}

const NUMBER = /^\s*-?\d+(\.\d+)?\s*$/;
const DATE_102 = /^\s*(\d{4})(\d{2})(\d{2})\s*$/;
const DATE_ISO = /^\s*(\d{4})-(\d{2})-(\d{2})\s*$/;

function otherNumber(text, rnd) {
  const value = text.trim();
  const decimals = (value.split('.')[1] || '').length;
  const n = Number(value);
  const choices = [
    () => (n + 1).toFixed(decimals),
    () => (n * 10).toFixed(decimals),
    () => (-n).toFixed(decimals),
    () => '0',
    () => (n + 0.01).toFixed(Math.max(decimals, 2)),
    () => n.toFixed(decimals + 3),
    () => '1e3',
  ];
  return choices[Math.floor(rnd() * choices.length)]();
}

function otherDate(text, iso, rnd) {
  const choices = iso
    ? ['2026-02-29', '2025-12-31', '2030-01-01', '2020-13-01', '2026-1-5', '31.12.2025']
    : ['20260229', '20251231', '20300101', '20201301', '2026-01-05', '2026011'];
  const current = text.trim();
  const options = choices.filter((c) => c !== current);
  return options[Math.floor(rnd() * options.length)];
}

function otherText(text, rnd) {
  const choices = ['X', 'Geändert & <neu>', text.trim() + ' geändert', '   ', text.trim().toUpperCase() + '1'];
  const value = choices[Math.floor(rnd() * choices.length)];
  return value.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function pick(list, rnd) {
  return list[Math.floor(rnd() * list.length)];
}

function otherCode(kind, current, rnd) {
  const { valid, invalid } = CODES[kind];
  const pool = rnd() < 0.7 ? valid : invalid;
  const options = pool.filter((c) => c !== current);
  return pick(options.length ? options : valid.filter((c) => c !== current), rnd);
}

function isLeafWithText(e, xml) {
  if (e.children !== 0 || e.end === e.startEnd) return false;
  const text = xml.slice(e.startEnd, e.endStart);
  return !text.includes('<') && text.trim() !== '';
}

// The code sites of the document: elements and attributes.
function codeSites(elements, xml) {
  const sites = [];
  for (const e of elements) {
    let kind = CODE_ELEMENTS[e.local];
    if (!kind && e.local === 'ID' && e.parent && TAX_CATEGORY_PARENTS.has(e.parent.local)) kind = 'vatCategory';
    // CII names many codes TypeCode; the document's own is the invoice type code.
    if (!kind && e.local === 'TypeCode' && e.parent?.local === 'ExchangedDocument') kind = 'typeCode';
    if (kind && isLeafWithText(e, xml)) {
      sites.push({ kind, start: e.startEnd, end: e.endStart, what: `${e.qname} (${kind})` });
    }
    const attrRe = /(\s+)([^\s=]+)(\s*=\s*)("([^"]*)"|'([^']*)')/g;
    let a;
    while ((a = attrRe.exec(e.attrSrc)) !== null) {
      const attrKind = CODE_ATTRIBUTES[localName(a[2])];
      if (!attrKind) continue;
      const valueStart = e.attrOffset + a.index + a[1].length + a[2].length + a[3].length + 1;
      const value = a[5] ?? a[6];
      sites.push({ kind: attrKind, start: valueStart, end: valueStart + value.length, what: `${e.qname}/@${a[2]} (${attrKind})` });
    }
  }
  return sites;
}

function splice(xml, start, end, text) {
  return xml.slice(0, start) + text + xml.slice(end);
}

// Removes the element and the white space before it on its line.
function removeElement(xml, e) {
  let start = e.start;
  while (start > 0 && (xml[start - 1] === ' ' || xml[start - 1] === '\t')) start--;
  if (start > 0 && xml[start - 1] === '\n') start--;
  return splice(xml, start, e.end, '');
}

export function mutants(xml, { seed = 1, count = 50 } = {}) {
  const rnd = random(seed ^ stringSeed(xml));
  const elements = scan(xml);
  const root = elements[0];
  const leaves = elements.filter((e) => e !== root && e.children === 0);
  const valued = leaves.filter((e) => isLeafWithText(e, xml));
  const codes = codeSites(elements, xml);
  const out = [];
  const seen = new Set();
  for (let attempt = 0; out.length < count && attempt < count * 20; attempt++) {
    const roll = rnd();
    let mutant = null;
    if (roll < 0.34 && leaves.length) {
      const e = pick(leaves, rnd);
      mutant = { kind: 'remove', description: `remove ${e.qname} at ${e.start}`, xml: removeElement(xml, e) };
    } else if (roll < 0.67 && valued.length) {
      const e = pick(valued, rnd);
      const text = xml.slice(e.startEnd, e.endStart);
      let value;
      let what;
      if (NUMBER.test(text)) {
        value = otherNumber(text, rnd);
        what = 'number';
      } else if (DATE_102.test(text) || DATE_ISO.test(text)) {
        value = otherDate(text, DATE_ISO.test(text), rnd);
        what = 'date';
      } else {
        value = otherText(text, rnd);
        what = 'text';
      }
      if (value === text.trim()) continue;
      mutant = {
        kind: 'value',
        description: `${what} of ${e.qname} at ${e.start}: ${JSON.stringify(text.trim())} -> ${JSON.stringify(value)}`,
        xml: splice(xml, e.startEnd, e.endStart, value),
      };
    } else if (codes.length) {
      const site = pick(codes, rnd);
      const current = xml.slice(site.start, site.end).trim();
      const value = otherCode(site.kind, current, rnd);
      mutant = {
        kind: 'code',
        description: `${site.what} at ${site.start}: ${JSON.stringify(current)} -> ${JSON.stringify(value)}`,
        xml: splice(xml, site.start, site.end, value),
      };
    }
    if (!mutant || seen.has(mutant.description)) continue;
    seen.add(mutant.description);
    out.push(mutant);
  }
  return out;
}

// Indicators (CII udt:Indicator, UBL cbc:ChargeIndicator) hold xs:boolean text; rules compare
// them with true() and false(). One extra mutant per document puts a text there that is no
// boolean, at a site and with a text chosen by the seed: both processors must then agree on
// which rules still apply (a pattern that cannot be tested does not match; the same comparison
// in an assertion stops the stylesheet).
const NOT_BOOLEAN = ['X', 'true geändert', 'ja', ''];

export function indicatorMutants(xml, { seed = 1 } = {}) {
  const rnd = random((seed * 7919) ^ stringSeed(xml));
  const sites = scan(xml).filter((e) => (e.local === 'Indicator' || e.local === 'ChargeIndicator') && isLeafWithText(e, xml));
  if (!sites.length) return [];
  const e = pick(sites, rnd);
  const current = xml.slice(e.startEnd, e.endStart).trim();
  const value = pick(NOT_BOOLEAN, rnd);
  return [{
    kind: 'indicator',
    description: `${e.qname} at ${e.start}: ${JSON.stringify(current)} -> ${JSON.stringify(value)}`,
    xml: splice(xml, e.startEnd, e.endStart, value),
  }];
}

function main() {
  const args = process.argv.slice(2);
  let seed = 1;
  let count = 50;
  while (args[0]?.startsWith('--')) {
    const flag = args.shift();
    const value = Number(args.shift());
    if (flag === '--seed') seed = value;
    else if (flag === '--count') count = value;
    else throw new Error(`unknown option ${flag}`);
  }
  const [file, outDir] = args;
  if (!file || !outDir) {
    process.stderr.write('usage: node mutate.mjs [--seed N] [--count N] <xml-file> <output-dir>\n');
    process.exit(64);
  }
  fs.mkdirSync(outDir, { recursive: true });
  const base = path.basename(file).replace(/\.xml$/i, '');
  mutants(fs.readFileSync(file, 'utf8'), { seed, count }).forEach((m, i) => {
    const name = path.join(outDir, `${base}.m${String(i).padStart(3, '0')}.xml`);
    fs.writeFileSync(name, m.xml);
    process.stdout.write(`${name}\t${m.kind}\t${m.description}\n`);
  });
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) main();
