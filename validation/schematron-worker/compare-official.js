#!/usr/bin/env node
// Compares `quittel check` with the official artefacts run directly, file by file:
// the schema through `xmllint --schema`, then (when the schema passes) each compiled Schematron
// stylesheet of the same format version through the xslt3 command line. Prints one line per
// file with the verdicts and the blocking rule ids of both, and exits 1 on any difference.
// The severities are those of the official validator's configuration: the levels of the
// manifest scenario whose guideline id equals the document's BT-24 and whose root is its
// document element replace the flags of the rules they list.
//
// Usage: node compare-official.js <rule pack folder> <file>...
//   QUITTEL_CHECK   the check command (default: quittel check, from PATH)
'use strict';

const { execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [packDir, ...files] = process.argv.slice(2);
if (!packDir || files.length === 0) {
  console.error('usage: node compare-official.js <rule pack folder> <file>...');
  process.exit(64);
}
const checkCommand = (process.env.QUITTEL_CHECK || 'quittel check').split(' ');
const manifest = JSON.parse(fs.readFileSync(path.join(packDir, 'manifest.json'), 'utf8'));
const xslt3 = require.resolve('xslt3/xslt3.js');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quittel-compare-'));

function blockingFromSvrl(svrl, levels) {
  const ids = new Set();
  const re = /<svrl:(failed-assert|successful-report)\b([^>]*)>/g;
  let m;
  while ((m = re.exec(svrl)) !== null) {
    const attr = (name) => {
      const a = new RegExp('\\s' + name + '="([^"]*)"').exec(m[2]);
      return a ? a[1] : null;
    };
    const id = attr('id');
    const severity = (levels[id] ?? attr('flag') ?? attr('role') ?? 'error').toLowerCase();
    if (['warning', 'warn', 'information', 'info'].includes(severity)) continue;
    ids.add(attr('id') || 'SCHEMATRON');
  }
  return ids;
}

function unescapeXml(text) {
  return text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&');
}

// The document's BT-24 text and the local name of its document element.
function documentKey(xml) {
  const body = xml.replace(/<\?[\s\S]*?\?>|<!--[\s\S]*?-->/g, '');
  const root = (/<(?:[\w.-]+:)?([\w.-]+)[\s>\/]/.exec(body) || [])[1] || '';
  const cii = /<(?:[\w.-]+:)?GuidelineSpecifiedDocumentContextParameter\b[^>]*>\s*<(?:[\w.-]+:)?ID\b[^>]*>([^<]*)</.exec(body);
  const ubl = /<(?:[\w.-]+:)?CustomizationID\b[^>]*>([^<]*)</.exec(body);
  const found = root === 'CrossIndustryInvoice' ? cii : ubl;
  return { guidelineId: found ? unescapeXml(found[1]) : '', root };
}

function artifactsFor(format, version, creditNote, key) {
  const family = format.startsWith('xrechnung') ? 'xrechnung' : 'zugferd';
  const entry = manifest.formats.find((f) => f.id === family && f.version === version);
  const syntax = format === 'xrechnung-ubl' ? 'ubl' : 'cii';
  const arts = entry.profiles?.[format]?.artifacts ?? entry.syntaxes[syntax];
  const xsd = (creditNote && arts.xsdCreditNote) || arts.xsd;
  const scenario = (entry.scenarios ?? []).find((s) => s.guidelineId === key.guidelineId && s.root === key.root);
  return {
    main: path.join(packDir, xsd.main),
    sefs: arts.schematrons.map((s) => path.join(packDir, s.sef)),
    levels: scenario?.levels ?? {},
  };
}

function xmlOf(file) {
  if (!file.toLowerCase().endsWith('.pdf')) return file;
  const dir = fs.mkdtempSync(path.join(tmp, 'pdf-'));
  execFileSync('pdfdetach', ['-saveall', '-o', dir, file]);
  const found = fs.readdirSync(dir).find((n) => ['factur-x.xml', 'zugferd-invoice.xml', 'xrechnung.xml', 'ZUGFeRD-invoice.xml'].includes(n));
  return found ? path.join(dir, found) : null;
}

let differences = 0;
for (const file of files) {
  const run = spawnSync(checkCommand[0], [...checkCommand.slice(1), file, '--json'], { encoding: 'utf8', maxBuffer: 64 << 20 });
  let result;
  try {
    result = JSON.parse(run.stdout);
  } catch (e) {
    console.log(`${path.basename(file)}: check failed: ${run.stdout.trim()} ${run.stderr.trim()}`);
    differences++;
    continue;
  }
  if (!result.report) {
    console.log(`${path.basename(file)}: refused: ${result.message}`);
    continue;
  }
  const ours = new Set(result.report.findings.filter((f) => f.severity !== 'warning').map((f) => f.ruleId));
  const version = /(\d+(?:\.\d+)+)/.exec(result.report.formatName)[1];
  const xmlFile = xmlOf(file);
  const xmlText = fs.readFileSync(xmlFile, 'utf8');
  const creditNote = /<(?:\w+:)?CreditNote[\s>]/.test(xmlText.slice(0, 4096));
  const { main, sefs, levels } = artifactsFor(result.format, version, creditNote, documentKey(xmlText));

  const official = new Set();
  const lint = spawnSync('xmllint', ['--noout', '--schema', main, xmlFile], { encoding: 'utf8' });
  if (lint.status !== 0) {
    official.add('XSD');
  } else {
    for (const sef of sefs) {
      const out = path.join(tmp, 'out.svrl');
      execFileSync('node', [xslt3, `-xsl:${sef}`, `-s:${xmlFile}`, `-o:${out}`], { stdio: 'ignore' });
      for (const id of blockingFromSvrl(fs.readFileSync(out, 'utf8'), levels)) official.add(id);
    }
  }
  const a = [...ours].sort().join(' ');
  const b = [...official].sort().join(' ');
  const same = a === b && result.ok === (official.size === 0);
  if (!same) differences++;
  console.log(`${same ? 'same' : 'DIFFERENT'}  ${path.basename(file)}  [${result.format} ${version}]  quittel: ${result.ok ? 'valid' : 'invalid'} {${a}}  official: ${official.size === 0 ? 'valid' : 'invalid'} {${b}}`);
}
fs.rmSync(tmp, { recursive: true, force: true });
process.exit(differences === 0 ? 0 : 1);
