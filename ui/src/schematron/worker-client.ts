// The page's side of the transform worker: one worker per page, each stylesheet sent to it
// once. The worker is started on first use and replaced if it fails to start or dies.
import type { Transform } from './protocol';

interface Reply {
  id: number;
  loaded?: boolean;
  svrl?: string;
  error?: string;
  missing?: boolean;
}

export interface WorkerLike {
  postMessage(message: unknown): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<Reply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

/** A transform that can also load a stylesheet ahead of its first use. */
export type PreloadingTransform = Transform & { preload(path: string): Promise<void> };

/** A `Transform` backed by a worker; `readSef` supplies a stylesheet's text on first use. */
export function workerTransform(
  start: () => WorkerLike,
  readSef: (path: string) => Promise<string>,
): PreloadingTransform {
  let worker: WorkerLike | undefined;
  let sent = new Set<string>();
  let nextId = 1;
  const waiting = new Map<
    number,
    { resolve: (reply: Reply) => void; reject: (e: unknown) => void }
  >();

  const current = (): WorkerLike => {
    if (worker) return worker;
    const created = start();
    created.onmessage = (event) => {
      const entry = waiting.get(event.data.id);
      if (!entry) return;
      waiting.delete(event.data.id);
      entry.resolve(event.data);
    };
    created.onerror = (event) => {
      // A dead worker loses its stylesheets: every open request fails, the next starts afresh.
      created.terminate();
      if (worker === created) {
        worker = undefined;
        sent = new Set();
      }
      for (const entry of waiting.values()) entry.reject(new Error(event.message || 'worker'));
      waiting.clear();
    };
    worker = created;
    sent = new Set();
    return created;
  };

  const ask = (message: { path: string; xml?: string; sef?: string }): Promise<Reply> =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { resolve, reject });
      current().postMessage({ id, ...message });
    });

  // Stylesheets on their way to the worker: a transform waits for them instead of sending
  // the same stylesheet a second time.
  const loading = new Map<string, Promise<void>>();

  const preload = (path: string): Promise<void> => {
    if (sent.has(path)) return Promise.resolve();
    const pending = loading.get(path);
    if (pending) return pending;
    const started = (async () => {
      try {
        const reply = await ask({ path, sef: await readSef(path) });
        if (reply.loaded) sent.add(path);
      } finally {
        loading.delete(path);
      }
    })();
    loading.set(path, started);
    return started;
  };

  const transform = async (path: string, xml: string): Promise<string> => {
    await loading.get(path)?.catch(() => undefined);
    let sef: string | undefined;
    if (!sent.has(path)) sef = await readSef(path);
    let reply = await ask(sef === undefined ? { path, xml } : { path, xml, sef });
    if (sef !== undefined) sent.add(path);
    if (reply.missing) {
      // The worker was replaced since the stylesheet was sent: send it again.
      sent.delete(path);
      reply = await ask({ path, xml, sef: await readSef(path) });
      sent.add(path);
    }
    if (reply.error !== undefined || typeof reply.svrl !== 'string') {
      throw new Error(reply.error ?? 'no result');
    }
    return reply.svrl;
  };
  return Object.assign(transform, { preload });
}
