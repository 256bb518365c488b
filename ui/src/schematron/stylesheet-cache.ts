// Compiled stylesheets are large (megabytes of JSON); each is read and parsed once per page
// and kept for every later transform.

export type ReadStylesheet = (path: string) => Promise<string>;

export class StylesheetCache {
  private readonly entries = new Map<string, Promise<unknown>>();

  constructor(
    private readonly read: ReadStylesheet,
    private readonly parse: (text: string) => unknown = parseSef,
  ) {}

  /** The parsed stylesheet; concurrent requests share one read. A failure is not kept. */
  get(path: string): Promise<unknown> {
    let entry = this.entries.get(path);
    if (!entry) {
      entry = this.read(path).then((text) => this.parse(text));
      this.entries.set(path, entry);
      entry.catch(() => {
        if (this.entries.get(path) === entry) this.entries.delete(path);
      });
    }
    return entry;
  }

  get size(): number {
    return this.entries.size;
  }
}

/** A stylesheet export is JSON (a byte order mark is allowed before it). */
export function parseSef(text: string): unknown {
  return JSON.parse(text.charCodeAt(0) === 0xfeff ? text.slice(1) : text);
}
