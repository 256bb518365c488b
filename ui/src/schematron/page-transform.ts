// The Schematron transform as it runs in the page: SaxonJS, loaded on first use, and the
// compiled stylesheets read through the rule pack command, parsed once and kept.
import { invokeCommand } from '../bridge/shell';
import type { Transform } from './protocol';
import { StylesheetCache } from './stylesheet-cache';

type Saxon = (typeof import('./saxon-runtime'))['default'];

let saxon: Promise<Saxon> | undefined;

/** The processor, loaded once; a failed load may be retried by the next call. */
export function loadSaxon(): Promise<Saxon> {
  if (!saxon) {
    saxon = import('./saxon-runtime').then((module) => module.default);
    saxon.catch(() => {
      saxon = undefined;
    });
  }
  return saxon;
}

const stylesheets = new StylesheetCache((path) => invokeCommand('rulepack_read', { path }));

/** Applies a rule pack stylesheet to an XML text; resolves with the SVRL report. */
export const pageTransform: Transform = async (path, xml) => {
  const [processor, sef] = await Promise.all([loadSaxon(), stylesheets.get(path)]);
  const output = await processor.transform(
    { stylesheetInternal: sef, sourceText: xml, destination: 'serialized' },
    'async',
  );
  if (typeof output.principalResult !== 'string') throw new Error('no serialized result');
  return output.principalResult;
};
