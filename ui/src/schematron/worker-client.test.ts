import { describe, expect, it, vi } from 'vitest';
import { parseSef } from './sef';
import { workerTransform, type WorkerLike } from './worker-client';

/** A fake worker that answers like the real one, keeping the stylesheets it was sent. */
function fakeWorker(log: unknown[]) {
  const kept = new Set<string>();
  const worker: WorkerLike = {
    onmessage: null,
    onerror: null,
    terminate: vi.fn(),
    postMessage(message) {
      const { id, path, xml, sef } = message as {
        id: number;
        path: string;
        xml?: string;
        sef?: string;
      };
      log.push(xml === undefined ? { path, load: true } : { path, withSef: sef !== undefined });
      if (sef !== undefined) kept.add(path);
      const data = !kept.has(path)
        ? { id, error: 'x', missing: true }
        : xml === undefined
          ? { id, loaded: true }
          : { id, svrl: `${path}:${xml}` };
      queueMicrotask(() => worker.onmessage?.({ data } as MessageEvent));
    },
  };
  return worker;
}

describe('workerTransform', () => {
  // Each stylesheet crosses to the worker once; later transforms send only the XML.
  it('sends a stylesheet once and reuses it', async () => {
    const log: unknown[] = [];
    const read = vi.fn(async (path: string) => `{"sef":"${path}"}`);
    const transform = workerTransform(() => fakeWorker(log), read);
    expect(await transform('a', '<1/>')).toBe('a:<1/>');
    expect(await transform('a', '<2/>')).toBe('a:<2/>');
    expect(read).toHaveBeenCalledTimes(1);
    expect(log).toEqual([
      { path: 'a', withSef: true },
      { path: 'a', withSef: false },
    ]);
  });

  // A worker that died is replaced; its open requests fail and stylesheets are sent again.
  it('rejects open requests of a dead worker and starts a fresh one', async () => {
    const log: unknown[] = [];
    const workers: WorkerLike[] = [];
    const transform = workerTransform(
      () => {
        const worker = fakeWorker(log);
        workers.push(worker);
        return worker;
      },
      async () => '{}',
    );
    await transform('a', '<1/>');
    const dead = workers[0]!;
    dead.postMessage = () =>
      queueMicrotask(() => dead.onerror?.({ message: 'boom' } as ErrorEvent));
    await expect(transform('a', '<2/>')).rejects.toThrow('boom');
    expect(await transform('a', '<3/>')).toBe('a:<3/>');
    expect(workers).toHaveLength(2);
    expect(log.at(-1)).toEqual({ path: 'a', withSef: true });
  });
});

describe('preload', () => {
  // A stylesheet loaded ahead is not sent again, also not by a transform started meanwhile.
  it('loads once, and a transform during the load waits for it', async () => {
    const log: unknown[] = [];
    const read = vi.fn(async (path: string) => `{"sef":"${path}"}`);
    const transform = workerTransform(() => fakeWorker(log), read);
    const loading = transform.preload('a');
    const result = transform('a', '<1/>');
    await loading;
    expect(await result).toBe('a:<1/>');
    await transform.preload('a');
    expect(read).toHaveBeenCalledTimes(1);
    expect(log).toEqual([
      { path: 'a', load: true },
      { path: 'a', withSef: false },
    ]);
  });
});

describe('parseSef', () => {
  it('accepts a byte order mark before the JSON', () => {
    expect(parseSef('\ufeff{"n":1}')).toEqual({ n: 1 });
  });
});
