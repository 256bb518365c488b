import { afterEach, describe, expect, it } from 'vitest';
import type { FinalizeRequest } from '../bridge/commands';
import type { Finding, GenerateResult, IssueRequest, Totals } from '../bridge/core-commands';
import { errorText } from '../texts/translate';
import {
  fileName,
  generateThroughBackEnd,
  issueInvoice,
  mailTexts,
  type IssueOperations,
} from './issue-invoice';

const invoice = (number: string) => ({
  typeCode: '380',
  number,
  issueDate: '2025-03-01',
  currency: '',
  seller: { name: 'Muster GmbH', address: { countryCode: 'DE' } },
  buyer: { name: 'Kunde AG', address: { countryCode: 'DE' } },
  lines: [],
});

const payload = (format: string, number = ''): IssueRequest => ({
  invoice: invoice(number),
  format,
  buyerType: 'company',
  sellerIsSmallBusiness: false,
  customerNumber: 'K-7',
});

const warning: Finding = {
  ruleId: 'BR-DE-X',
  severity: 'warning',
  fields: ['BT-10'],
  message: 'Hinweis',
};

interface Calls {
  numberNext: string[];
  generate: IssueRequest[];
  finalize: FinalizeRequest[];
}

/** Fake back end: generation echoes the invoice, finalisation answers the paths for the format. */
function fakes(
  overrides: Partial<IssueOperations> = {},
  generated: Partial<GenerateResult> = {},
): { operations: IssueOperations; calls: Calls } {
  const calls: Calls = { numberNext: [], generate: [], finalize: [] };
  const operations: IssueOperations = {
    numberNext: async (year) => {
      calls.numberNext.push(year);
      return `RE-${year}-00007`;
    },
    generate: async (request) => {
      calls.generate.push(request);
      const hybrid = request.format.startsWith('zugferd-e');
      return {
        ok: true,
        findings: [],
        invoice: request.invoice,
        calculation: {
          lines: [],
          vatBreakdown: [],
          totals: { payable: '119.00' } as Totals,
        },
        xml: '<Invoice/>',
        ...(hybrid ? { pdf: 'JVBERi0xLjcK' } : {}),
        ...generated,
      };
    },
    invoiceFinalize: async (request) => {
      calls.finalize.push(request);
      const base = `C:\\Archiv\\2025\\${request.number}`;
      return {
        number: request.number,
        files: request.pdfBase64 ? [`${base}.pdf`, `${base}.xml`] : [`${base}.xml`],
        chainHash: '0'.repeat(64),
      };
    },
    ...overrides,
  };
  return { operations, calls };
}

describe('issueInvoice', () => {
  // An empty number gets the proposal for the issue date's year; the whole request reaches
  // finalisation, XRechnung without a PDF and with "EUR" for an empty currency.
  it('proposes a number for an empty one and finalises XRechnung without PDF', async () => {
    const { operations, calls } = fakes();
    const result = await issueInvoice(payload('xrechnung-cii', '  '), operations);
    expect(calls.numberNext).toEqual(['2025']);
    expect(calls.generate[0]?.invoice.number).toBe('RE-2025-00007');
    expect(calls.generate[0]?.customerNumber).toBe('K-7');
    expect(calls.finalize).toEqual([
      {
        number: 'RE-2025-00007',
        issueDate: '2025-03-01',
        buyer: 'Kunde AG',
        total: '119.00',
        currency: 'EUR',
        format: 'xrechnung-cii',
        xml: '<Invoice/>',
      },
    ]);
    expect(result).toEqual({
      status: 'done',
      number: 'RE-2025-00007',
      invoice: calls.generate[0]?.invoice,
      files: [{ name: 'RE-2025-00007.xml', path: 'C:\\Archiv\\2025\\RE-2025-00007.xml' }],
      findings: [],
    });
  });

  // A typed number is used unchanged (trimmed) without asking for one; ZUGFeRD hands the
  // generated PDF's Base64 text on as it is, and the PDF comes first among the files.
  it('keeps a given number and sends the ZUGFeRD PDF', async () => {
    const { operations, calls } = fakes();
    const result = await issueInvoice(payload('zugferd-en16931', ' A-17 '), operations);
    expect(calls.numberNext).toEqual([]);
    expect(calls.finalize[0]?.number).toBe('A-17');
    expect(calls.finalize[0]?.pdfBase64).toBe('JVBERi0xLjcK');
    expect(result.status === 'done' && result.files.map((f) => f.name)).toEqual([
      'A-17.pdf',
      'A-17.xml',
    ]);
  });

  // Another workplace issued the proposed number meanwhile: the next proposal is generated and
  // finalised, and the result names the number shown first. A typed number is never replaced.
  it('takes the next free number when the proposed one was issued meanwhile', async () => {
    let proposals = 6;
    const { operations, calls } = fakes({
      numberNext: async (year) => {
        calls.numberNext.push(year);
        proposals += 1;
        return `RE-${year}-0000${proposals}`;
      },
      invoiceFinalize: async (request) => {
        calls.finalize.push(request);
        if (request.number !== 'RE-2025-00009') throw new Error('number-sequence');
        return { number: request.number, files: [], chainHash: '0'.repeat(64) };
      },
    });
    const result = await issueInvoice(payload('xrechnung-cii'), operations);
    expect(calls.generate.map((r) => r.invoice.number)).toEqual([
      'RE-2025-00007',
      'RE-2025-00008',
      'RE-2025-00009',
    ]);
    expect(calls.finalize.map((r) => [r.number, r.xml])).toEqual([
      ['RE-2025-00007', '<Invoice/>'],
      ['RE-2025-00008', '<Invoice/>'],
      ['RE-2025-00009', '<Invoice/>'],
    ]);
    expect(result.status === 'done' && [result.number, result.renumberedFrom]).toEqual([
      'RE-2025-00009',
      'RE-2025-00007',
    ]);

    const typed = fakes({
      invoiceFinalize: async () => {
        throw new Error('number-sequence');
      },
    });
    expect(await issueInvoice(payload('xrechnung-cii', 'RE-2025-00003'), typed.operations)).toEqual(
      {
        status: 'error',
        code: 'number-sequence',
      },
    );
    expect(typed.calls.numberNext).toEqual([]);
  });

  // A number that keeps being taken is given up after a few tries with the refusal.
  it('gives up renumbering after five tries', async () => {
    const { operations, calls } = fakes({
      invoiceFinalize: async () => {
        throw new Error('number-sequence');
      },
    });
    const result = await issueInvoice(payload('xrechnung-cii'), operations);
    expect(result).toEqual({ status: 'error', code: 'number-sequence' });
    expect(calls.numberNext).toHaveLength(5);
  });

  // Warnings alone do not block: the invoice is issued and the warnings come with it.
  it('issues with warnings only', async () => {
    const { operations, calls } = fakes({}, { findings: [warning] });
    const result = await issueInvoice(payload('xrechnung-ubl'), operations);
    expect(calls.finalize).toHaveLength(1);
    expect(result.status).toBe('done');
    expect(result.status === 'done' && result.findings).toEqual([warning]);
  });

  // Failed generation: the findings are the result and nothing is finalised.
  it('reports an invalid invoice without finalising', async () => {
    const error: Finding = { ruleId: 'BR-16', severity: 'error', fields: [], message: 'Fehlt' };
    const { operations, calls } = fakes({}, { ok: false, findings: [error, warning] });
    expect(await issueInvoice(payload('xrechnung-cii'), operations)).toEqual({
      status: 'invalid',
      findings: [error, warning],
    });
    expect(calls.finalize).toEqual([]);
  });

  // Failures end as error codes: the number command's, a missing XML, finalisation's code,
  // an error object's message and anything else as "unknown".
  it.each<[string, Partial<IssueOperations>, Partial<GenerateResult>, string]>([
    ['number command', { numberNext: () => Promise.reject('number-year') }, {}, 'number-year'],
    ['no XML', {}, { xml: undefined }, 'finalize-data'],
    [
      'finalisation',
      { invoiceFinalize: () => Promise.reject('number-sequence') },
      {},
      'number-sequence',
    ],
    [
      'error object',
      { generate: () => Promise.reject(new Error('rulepack-missing')) },
      {},
      'rulepack-missing',
    ],
    ['other value', { invoiceFinalize: () => Promise.reject({ weird: 1 }) }, {}, 'unknown'],
  ])('ends with an error code: %s', async (_name, overrides, generated, code) => {
    const { operations, calls } = fakes(overrides, generated);
    expect(await issueInvoice(payload('xrechnung-cii'), operations)).toEqual({
      status: 'error',
      code,
    });
    if (code === 'finalize-data') expect(calls.finalize).toEqual([]);
  });

  // Error texts: a code of its own has its text, an unknown one the generic text with the code.
  it('maps codes to texts', () => {
    expect(errorText('number-sequence')).toContain('fortlaufenden Nummerierung');
    expect(errorText('xyz')).toBe('Die Rechnung konnte nicht erzeugt werden (xyz).');
  });

  // The year comes from the issue date even when the invoice has a number of another year.
  it('takes the year from the issue date', async () => {
    const { operations, calls } = fakes();
    const request = payload('xrechnung-cii');
    request.invoice = { ...request.invoice, issueDate: '2026-01-02' };
    await issueInvoice(request, operations);
    expect(calls.numberNext).toEqual(['2026']);
  });
});

describe('fileName', () => {
  // Both separators count.
  it('takes the last segment', () => {
    expect(fileName('C:\\A\\2025\\R-1.pdf')).toBe('R-1.pdf');
    expect(fileName('/home/a/2025/R-1.xml')).toBe('R-1.xml');
    expect(fileName('R-1.xml')).toBe('R-1.xml');
  });
});

describe('mailTexts', () => {
  // All four placeholders of the body are filled; the subject names the number.
  it('fills subject and body', () => {
    const texts = mailTexts({
      number: '2025-001',
      issueDate: '2025-03-01',
      payable: '119.00',
      currency: 'EUR',
      seller: 'Muster GmbH',
    });
    expect(texts.subject).toBe('Rechnung 2025-001');
    expect(texts.body).toBe(
      'Guten Tag,\n\nanbei erhalten Sie unsere Rechnung 2025-001 vom 01.03.2025 über 119,00\u00a0€.' +
        '\n\nMit freundlichen Grüßen\nMuster GmbH',
    );
  });

  // Without computed totals the amount stays empty rather than showing a placeholder.
  it('leaves the amount empty without totals', () => {
    const { body } = mailTexts({ number: 'R-1', issueDate: '2025-03-01', seller: 'S' });
    expect(body).toContain('vom 01.03.2025 über .');
    expect(body).not.toContain('{amount}');
  });
});

describe('generateThroughBackEnd', () => {
  afterEach(() => {
    delete globalThis.__QUITTEL_SHELL__;
  });

  // One call answers the generation: the request goes out unchanged, the result comes back.
  it('generates in one call', async () => {
    const calls: Record<string, unknown>[] = [];
    globalThis.__QUITTEL_SHELL__ = {
      invoke: async (command, args) => {
        expect(command).toBe('invoice_generate');
        calls.push(args as Record<string, unknown>);
        return { ok: true, findings: [], invoice: {}, xml: '<Invoice/>' };
      },
    };
    const request = payload('xrechnung-cii');
    const result = await generateThroughBackEnd(request);
    expect(result.ok).toBe(true);
    expect(calls).toEqual([{ request }]);
  });
});
