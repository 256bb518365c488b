import { describe, expect, it } from 'vitest';
import { readPendingPayload } from './pending';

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
});
