// The Schematron transform as it runs in the page: SaxonJS in a worker, the compiled
// stylesheets read through the rule pack command and handed to the worker once each.
import { invokeCommand } from '../bridge/shell';
import { workerTransform, type PreloadingTransform, type WorkerLike } from './worker-client';

const startWorker = (): WorkerLike =>
  new Worker(new URL('./saxon-worker.ts', import.meta.url), {
    name: 'schematron',
  }) as unknown as WorkerLike;

/**
 * Applies a rule pack stylesheet to an XML text; resolves with the SVRL report.
 * `pageTransform.preload(path)` loads a stylesheet ahead of its first use.
 */
export const pageTransform: PreloadingTransform = workerTransform(startWorker, (path) =>
  invokeCommand('rulepack_read', { path }),
);
