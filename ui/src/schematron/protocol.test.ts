import { describe, expect, it, vi } from 'vitest';
import {
  PENDING_INVALID,
  PENDING_LOOP,
  pendingOf,
  runWithSchematron,
  STYLESHEET_FAILED,
  type SchematronResults,
} from './protocol';

const A = 'a'.repeat(64);
const B = 'b'.repeat(64);
const pending = (sha256: string, xml: string, stylesheets = ['x.sef.json', 'y.sef.json']) => ({
  pending: { xml, sha256, stylesheets },
});
const transform = vi.fn(async (path: string, xml: string) => `<svrl of="${path}" on="${xml}"/>`);

describe('runWithSchematron', () => {
  // The ordinary round: pending → each stylesheet applied once → called again with the reports.
  it('answers a pending record with one report per stylesheet and returns the result', async () => {
    transform.mockClear();
    const calls: (SchematronResults | undefined)[] = [];
    const answer = await runWithSchematron(async (results) => {
      calls.push(results);
      return results ? { ok: true } : pending(A, '<x/>');
    }, transform);
    expect(answer).toEqual({ ok: true });
    expect(calls[0]).toBeUndefined();
    expect(calls[1]).toEqual({
      'x.sef.json': { sha256: A, svrl: '<svrl of="x.sef.json" on="<x/>"/>' },
      'y.sef.json': { sha256: A, svrl: '<svrl of="y.sef.json" on="<x/>"/>' },
    });
    expect(transform).toHaveBeenCalledTimes(2);
  });

  // An answer without pending (a refusal, a schema error) needs no transform at all.
  it('returns a direct result untouched', async () => {
    transform.mockClear();
    const result = { ok: false, message: 'kein E-Rechnung' };
    expect(await runWithSchematron(async () => result, transform)).toBe(result);
    expect(transform).not.toHaveBeenCalled();
  });

  // The XML changed between calls: only reports for the new digest are sent, none stale.
  it('recomputes for a new digest and never sends reports of the old XML', async () => {
    transform.mockClear();
    const calls: (SchematronResults | undefined)[] = [];
    await runWithSchematron(async (results) => {
      calls.push(results);
      if (calls.length === 1) return pending(A, '<old/>');
      if (calls.length === 2) return pending(B, '<new/>');
      return { ok: true };
    }, transform);
    expect(Object.values(calls[2]!).map((r) => r.sha256)).toEqual([B, B]);
    expect(calls[2]!['x.sef.json']!.svrl).toContain('<new/>');
    expect(transform).toHaveBeenCalledTimes(4);
  });

  // A second stylesheet asked for later for the same digest: only that one is computed.
  it('computes only the missing stylesheet when the same digest comes back with more', async () => {
    transform.mockClear();
    let n = 0;
    await runWithSchematron(async () => {
      n += 1;
      if (n === 1) return pending(A, '<x/>', ['x.sef.json']);
      if (n === 2) return pending(A, '<x/>', ['x.sef.json', 'y.sef.json']);
      return { ok: true };
    }, transform);
    expect(transform.mock.calls.map(([path]) => path)).toEqual(['x.sef.json', 'y.sef.json']);
  });

  // A back end that keeps asking for reports it was given must not loop forever.
  it('stops with a loop error when the same reports are asked for again', async () => {
    const call = vi.fn(async () => pending(A, '<x/>'));
    await expect(runWithSchematron(call, transform)).rejects.toBe(PENDING_LOOP);
    expect(call).toHaveBeenCalledTimes(2);
  });

  it('stops after a bounded number of rounds even when the digest keeps changing', async () => {
    let n = 0;
    const call = vi.fn(async () => pending((n++).toString(16).padStart(64, '0'), '<x/>'));
    await expect(runWithSchematron(call, transform, 3)).rejects.toBe(PENDING_LOOP);
    expect(call).toHaveBeenCalledTimes(4);
  });

  // Errors: a processor failure becomes one code; rule pack codes and command codes pass.
  it.each([
    [new Error('XPTY0004'), STYLESHEET_FAILED],
    ['rulepack-tampered', 'rulepack-tampered'],
  ])('maps a transform failure %s to %s', async (thrown, code) => {
    const failing = async () => {
      throw thrown;
    };
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(runWithSchematron(async () => pending(A, '<x/>'), failing)).rejects.toBe(code);
  });

  it('passes the command rejection through', async () => {
    await expect(
      runWithSchematron(async () => Promise.reject('einvoice-data'), transform),
    ).rejects.toBe('einvoice-data');
  });
});

describe('pendingOf', () => {
  it.each([
    [{ pending: null }],
    [{ pending: { xml: '<x/>', sha256: 'zz', stylesheets: ['a'] } }],
    [{ pending: { xml: '<x/>', sha256: A, stylesheets: [] } }],
    [{ pending: { xml: 1, sha256: A, stylesheets: ['a'] } }],
    [{ pending: { xml: '<x/>', sha256: A, stylesheets: [''] } }],
  ])('refuses a malformed pending record %j', (answer) => {
    expect(() => pendingOf(answer)).toThrow(PENDING_INVALID);
  });

  it('reads a well-formed record and ignores results', () => {
    expect(pendingOf({ ok: true })).toBeUndefined();
    expect(pendingOf(null)).toBeUndefined();
    expect(pendingOf(pending(A.toUpperCase(), '<x/>', ['s', 's']))).toEqual({
      xml: '<x/>',
      sha256: A,
      stylesheets: ['s'],
    });
  });
});
