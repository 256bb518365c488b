// The XSLT processor runs in a worker: its transforms take up to seconds of CPU time that
// must not freeze the page, and its Node build relies on sloppy-mode scripts, which a classic
// worker script is and a module chunk is not.
// Messages in:  {id, path, xml?, sef?} — `sef` (the stylesheet's JSON text) only the first
// time a path is used; it is parsed once and kept for every later transform. Without `xml`
// the stylesheet is only loaded (ahead of its first use).
// Messages out: {id, svrl}, {id, loaded} or {id, error, missing?}.
import './node-globals';
import SaxonJS from 'saxon-js';
import { parseSef } from './sef';

interface Request {
  id: number;
  path: string;
  xml?: string;
  sef?: string;
}

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<Request>) => void) | null;
  postMessage(message: unknown): void;
};

const stylesheets = new Map<string, unknown>();

scope.onmessage = (event) => {
  const { id, path, xml, sef } = event.data;
  void (async () => {
    try {
      if (sef !== undefined) stylesheets.set(path, parseSef(sef));
      const stylesheet = stylesheets.get(path);
      if (stylesheet === undefined) {
        scope.postMessage({ id, error: 'stylesheet not loaded', missing: true });
        return;
      }
      if (xml === undefined) {
        scope.postMessage({ id, loaded: true });
        return;
      }
      const output = await SaxonJS.transform(
        { stylesheetInternal: stylesheet, sourceText: xml, destination: 'serialized' },
        'async',
      );
      if (typeof output.principalResult !== 'string') throw new Error('no serialized result');
      scope.postMessage({ id, svrl: output.principalResult });
    } catch (error) {
      scope.postMessage({ id, error: String(error instanceof Error ? error.message : error) });
    }
  })();
};
