import { describe, expect, it } from 'vitest';
import { translate } from '../texts/translate';
import { CHECK_ANSWER_INVALID, checkFile, readCheckResult, type Finding } from './check-result';
import { toBase64 } from '../bridge/base64';
import { checkView, failedResult, totalsView } from './check-view';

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
      detail: translate('check.rule', { id: 'BR-DE-21' }),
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
      detail: translate('check.rule', { id: 'BR-CO-15' }),
      expert: { location: '/Invoice[1]' },
    });
    expect(view.summary![0]!.value).toBe(
      `b.pdf (${translate('check.fromPdf', { name: 'factur-x.xml' })})`,
    );
    expect(view.steps[1]!.color).toBe('danger');
  });

  // A German finding of an official rule: the field in words comes first, the English text
  // and the XPath only in the expert line.
  it('puts the field and the German message first, official text and XPath behind', () => {
    const finding = {
      ruleId: 'BR-CO-16',
      severity: 'fatal',
      fields: [],
      message: 'Der Zahlbetrag (BT-115) muss … entsprechen.',
      officialMessage: '[BR-CO-16]-Amount due for payment (BT-115) = …',
      field: 'Zahlbetrag (BT-115)',
      location: '/rsm:CrossIndustryInvoice/rsm:SupplyChainTradeTransaction[1]',
    };
    const view = checkView('a.xml', {
      ok: false,
      xmlName: 'a.xml',
      fromPdf: false,
      report: report([finding], false),
    });
    if (view.kind !== 'report') throw new Error('report expected');
    const row = view.findings!.rows[0]!;
    expect(row.field).toBe('Zahlbetrag (BT-115)');
    expect(row.text).toBe('Der Zahlbetrag (BT-115) muss … entsprechen.');
    expect(row.detail).not.toContain('/rsm:');
    expect(row.expert).toEqual({
      official: finding.officialMessage,
      location: finding.location,
    });
  });

  // A level the official validation scenario changed is named in the finding's detail line;
  // the answer's officialFlag reaches the view.
  it('notes findings lowered or raised by the official scenario', () => {
    const answer = readCheckResult({
      ok: true,
      xmlName: 'a.xml',
      fromPdf: false,
      report: report(
        [
          { ruleId: 'BR-CL-21', severity: 'warning', fields: [], message: 'Code', officialFlag: 'fatal' },
          { ruleId: 'CII-SR-452', severity: 'error', fields: [], message: 'Zu viel', officialFlag: 'warning' },
          { ruleId: 'BR-DE-21', severity: 'warning', fields: [], message: 'Kennung' },
        ],
        false,
      ),
    });
    const view = checkView('a.xml', answer);
    if (view.kind !== 'report') throw new Error('report expected');
    expect(view.findings!.rows.map((row) => [row.badge, row.detail])).toEqual([
      [
        translate('flow.warning'),
        `${translate('check.rule', { id: 'BR-CL-21' })} · ${translate('check.finding.lowered')}`,
      ],
      [
        translate('flow.error'),
        `${translate('check.rule', { id: 'CII-SR-452' })} · ${translate('check.finding.raised')}`,
      ],
      [translate('flow.warning'), translate('check.rule', { id: 'BR-DE-21' })],
    ]);
    expect(translate('check.finding.lowered')).toBe('vom offiziellen Prüfprofil herabgestuft');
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

  // The visible-content step of a hybrid PDF: differences are warnings, so the step shows a
  // warning badge (not "Fehler"), and the fields it could not check are named beside it.
  it('shows the visible-content step with its warnings and unchecked fields', () => {
    const diff: Finding = {
      ruleId: 'PDF-VISIBLE-DIFF',
      severity: 'warning',
      fields: ['BT-84'],
      message: 'Sichtprüfung: IBAN …',
    };
    const result = readCheckResult({
      ok: true,
      xmlName: 'factur-x.xml',
      fromPdf: true,
      report: {
        formatName: 'ZUGFeRD 2.3',
        valid: true,
        steps: [
          { id: 'xsd', name: 'Schema', passed: true, skipped: false, findings: [] },
          {
            id: 'visible',
            name: 'Sichtprüfung',
            passed: false,
            skipped: false,
            findings: [diff],
            notChecked: ['Umsatzsteuer', 'IBAN', 7],
          },
          {
            id: 'en',
            name: 'EN 16931',
            passed: false,
            skipped: false,
            findings: [{ ...diff, severity: 'error' }],
          },
        ],
        findings: [diff],
      },
    });
    const view = checkView('r.pdf', result);
    if (view.kind !== 'report') throw new Error('report expected');
    expect(view.verdict.intent).toBe('warning');
    expect(view.steps[0]!.note).toBeUndefined();
    expect(view.steps[1]).toEqual({
      badge: translate('flow.warning'),
      color: 'warning',
      name: 'Sichtprüfung',
      note: translate('check.step.notChecked', { fields: 'Umsatzsteuer, IBAN' }),
    });
    expect(view.steps[2]!.color).toBe('danger');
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
  // The file goes out as Base64 in one call and the answer is read as a check result.
  it('sends the file and reads the answer', async () => {
    const calls: unknown[] = [];
    const result = await checkFile('a.xml', new TextEncoder().encode('<a/>'), async (args) => {
      calls.push(args);
      return { ok: true, xmlName: 'a.xml', fromPdf: false, report: report([]) };
    });
    expect(result.ok).toBe(true);
    expect(calls).toEqual([{ name: 'a.xml', data: toBase64(new TextEncoder().encode('<a/>')) }]);
  });

  it('encodes large files without overflowing the stack', () => {
    const bytes = new Uint8Array(300000).map((_, i) => i % 256);
    expect(Buffer.from(toBase64(bytes), 'base64').equals(Buffer.from(bytes))).toBe(true);
  });
});

describe('totalsView', () => {
  // Stated against computed: a differing total is marked, a missing statement says so.
  it('marks differing and missing totals', () => {
    const view = totalsView(
      [
        {
          term: 'BT-106',
          label: 'Summe der Nettobeträge aller Positionen',
          stated: '100.00',
          computed: '100.00',
          differs: false,
        },
        { term: 'BT-110', label: 'Umsatzsteuer gesamt', computed: '19.00', differs: false },
        {
          term: 'BT-115',
          label: 'Zahlbetrag',
          stated: '120.00',
          computed: '119.00',
          differs: true,
        },
      ],
      'EUR',
    );
    expect(view.intent).toBe('warning');
    expect(view.note).toBe(translate('check.totals.someDiffer', { count: 1 }));
    expect(view.rows[2]).toMatchObject({
      label: 'Zahlbetrag (BT-115)',
      badge: translate('check.totals.differs'),
      color: 'danger',
    });
    expect(view.rows[1]!.stated).toBe(translate('check.totals.missing'));
    expect(view.rows[0]!.badge).toBe(translate('check.totals.same'));
  });
});
