import { describe, expect, it } from 'vitest';
import { documentAfterNavigation, readPendingPayload, type OpenDocument } from './pending';

describe('pending hand-over', () => {
  // Texts become an error, a source document or a payload parse.
  it('classifies handed-over texts', () => {
    expect(readPendingPayload('{nope')).toEqual({ kind: 'error', code: 'json' });
    expect(readPendingPayload('{"schema":"quittel-document/1","blocks":[]}').kind).toBe('document');
    expect(readPendingPayload('{"schema":"quittel-import/1","invoice":{}}')).toMatchObject({
      kind: 'form',
      ok: true,
    });
    expect(readPendingPayload('{"schema":"quittel-import/1"}')).toEqual({
      kind: 'form',
      ok: false,
      code: 'schema',
    });
    expect(readPendingPayload('[]')).toEqual({ kind: 'form', ok: false, code: 'schema' });
  });

  // An issued document does not block the next invoice: going to the new-invoice screen
  // closes it. A document not yet issued is kept on every screen, and the issued one is kept
  // while the user looks at other screens.
  it('closes an issued document when a new invoice is started', () => {
    const issued: OpenDocument = {
      kind: 'form',
      ok: true,
      payload: { schema: 'quittel-import/1' },
    };
    const open: OpenDocument = { kind: 'document', document: { schema: 'quittel-document/1' } };
    const cases: [string, OpenDocument | undefined, OpenDocument | undefined, boolean][] = [
      ['newInvoice', issued, issued, false],
      ['newInvoice', open, issued, true],
      ['newInvoice', open, undefined, true],
      ['invoices', issued, issued, true],
      ['start', issued, issued, true],
    ];
    for (const [next, current, done, kept] of cases) {
      expect(documentAfterNavigation(next, current, done)).toBe(kept ? current : undefined);
    }
    expect(documentAfterNavigation('newInvoice', undefined, issued)).toBeUndefined();
  });
});
