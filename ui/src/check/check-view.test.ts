import { describe, expect, it } from 'vitest';
import { translate } from '../texts/translate';
import { CHECK_ANSWER_INVALID, checkFile, readCheckResult, type Finding } from './check-result';
import { toBase64 } from '../bridge/base64';
import { checkView, failedResult } from './check-view';

const report = (findings: Finding[], valid = true) => ({
  formatName: 'XRechnung 3.0 (UBL)',
  valid,
  steps: [
    { id: 'xsd', name: 'Schema', passed: true, skipped: false },
    { id: 'en', name: 'EN 16931', passed: valid, skipped: false },
    { id: 'xr', name: 'XRechnung', passed: false, skipped: true },
  ],
  findings,
});
const summary = {
  number: 'R-1',
  issueDate: '2024-02-01',
  seller: 'Muster GmbH',
  buyer: '',
  payable: '1234.5',
  currency: '',
  lines: 3,
};

describe('checkView', () => {
  // A valid file: success bar with the format name, summary rows, step badges, no findings.
  it('shows a valid file with summary and steps', () => {
    const view = checkView('a.xml', {
      ok: true,
      xmlName: 'a.xml',
      fromPdf: false,
      report: report([]),
      summary,
    });
    if (view.kind !== 'report') throw new Error('report expected');
    expect(view.verdict).toEqual({
      intent: 'success',
      title: translate('check.result.ok'),
      text: translate('check.result.okText', { format: 'XRechnung 3.0 (UBL)' }),
    });
    expect(view.summary!.map((row) => row.value)).toEqual([
      'a.xml',
      'R-1',
      '01.02.2024',
      'Muster GmbH',
      '–',
      '3',
      '1.234,50\u00a0€',
    ]);
    expect(view.summary!.at(-1)!.strong).toBe(true);
    expect(view.steps.map((s) => [s.badge, s.color])).toEqual([
      [translate('check.step.ok'), 'success'],
      [translate('check.step.ok'), 'success'],
      [translate('check.step.skipped'), 'informative'],
    ]);
    expect(view.findings).toBeUndefined();
  });

  // Warnings only: still "in order", but a warning bar.
  it('uses a warning bar for a valid file with warnings', () => {
    const warning = { ruleId: 'BR-DE-21', severity: 'warning', fields: [], message: 'Kennung' };
    const view = checkView('a.xml', {
      ok: true,
      xmlName: 'a.xml',
      fromPdf: false,
      report: report([warning]),
    });
    if (view.kind !== 'report') throw new Error('report expected');
    expect(view.verdict.intent).toBe('warning');
    expect(view.verdict.title).toBe(translate('check.result.ok'));
    expect(view.summary).toBeUndefined();
    expect(view.findings!.rows[0]).toEqual({
      badge: translate('flow.warning'),
      color: 'warning',
      text: 'Kennung',
      detail: 'BR-DE-21',
    });
  });

  // Invalid: the count names only blocking findings; fields and location are shown.
  it('counts blocking findings and shows fields and location', () => {
    const findings = [
      {
        ruleId: 'BR-CO-15',
        severity: 'fatal',
        fields: ['BT-1', 'BT-2'],
        message: 'Summe',
        location: '/Invoice[1]',
      },
      { ruleId: 'X', severity: 'error', fields: [], message: 'Fehler' },
      { ruleId: 'W', severity: 'warning', fields: [], message: 'Hinweis' },
    ];
    const view = checkView('b.pdf', {
      ok: false,
      xmlName: 'factur-x.xml',
      fromPdf: true,
      report: report(findings, false),
      summary,
    });
    if (view.kind !== 'report') throw new Error('report expected');
    expect(view.verdict).toEqual({
      intent: 'error',
      title: translate('check.result.bad'),
      text: translate('check.result.badText', { count: 2 }),
    });
    expect(view.findings!.title).toBe(translate('check.findings', { count: 3 }));
    expect(view.findings!.rows[0]).toEqual({
      badge: translate('flow.error'),
      color: 'danger',
      text: 'Summe (BT-1, BT-2)',
      detail: 'BR-CO-15 · /Invoice[1]',
    });
    expect(view.summary![0]!.value).toBe(
      `b.pdf (${translate('check.fromPdf', { name: 'factur-x.xml' })})`,
    );
    expect(view.steps[1]!.color).toBe('danger');
  });

  // A refusal: the error bar with the file name as title.
  it('shows a refusal with the file name', () => {
    expect(
      checkView('c.pdf', { ok: false, xmlName: '', fromPdf: true, message: 'Normale PDF' }),
    ).toEqual({
      kind: 'message',
      title: 'c.pdf',
      text: 'Normale PDF',
    });
  });

  // Exceptions become check.failed with the catalogue text of the code, else the code itself.
  it('maps exceptions through the catalogue', () => {
    expect(failedResult('rulepack-tampered').message).toBe(
      translate('check.failed', { reason: translate('flow.error.rulepack-tampered') }),
    );
    expect(failedResult('validation-loop').message).toBe(
      translate('check.failed', { reason: 'validation-loop' }),
    );
    expect(failedResult(new Error('kaputt')).message).toContain('kaputt');
    // Outside the program (plain browser) the check says so instead of naming a code.
    expect(failedResult('not-available').message).toBe(
      translate('check.failed', { reason: translate('flow.error.not-available') }),
    );
  });
});

describe('readCheckResult', () => {
  it('refuses an answer with neither message nor report', () => {
    expect(() => readCheckResult({ ok: true })).toThrow(CHECK_ANSWER_INVALID);
    expect(() => readCheckResult('x')).toThrow(CHECK_ANSWER_INVALID);
  });

  // "ok" without a valid report would show a success that no validation backs.
  it('never reports ok when the report is not valid', () => {
    const result = readCheckResult({
      ok: true,
      xmlName: 'a',
      fromPdf: false,
      report: report([], false),
    });
    expect(result.ok).toBe(false);
  });
});

describe('checkFile', () => {
  // The whole round: the file goes out as Base64 and the stylesheets' reports come back.
  it('sends the file and answers the pending record', async () => {
    const calls: unknown[] = [];
    const result = await checkFile(
      'a.xml',
      new TextEncoder().encode('<a/>'),
      async (path) => `<svrl ${path}/>`,
      async (args) => {
        calls.push(args);
        if (!args.results)
          return { pending: { xml: '<a/>', sha256: 'c'.repeat(64), stylesheets: ['s'] } };
        return { ok: true, xmlName: 'a.xml', fromPdf: false, report: report([]) };
      },
    );
    expect(result.ok).toBe(true);
    expect(calls[0]).toEqual({ name: 'a.xml', data: toBase64(new TextEncoder().encode('<a/>')) });
    expect(calls[1]).toMatchObject({
      results: { s: { sha256: 'c'.repeat(64), svrl: '<svrl s/>' } },
    });
  });

  it('encodes large files without overflowing the stack', () => {
    const bytes = new Uint8Array(300000).map((_, i) => i % 256);
    expect(Buffer.from(toBase64(bytes), 'base64').equals(Buffer.from(bytes))).toBe(true);
  });
});
