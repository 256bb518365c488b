// Compiled stylesheets are large JSON texts (megabytes); the worker parses each one once.

/** A stylesheet export is JSON (a byte order mark is allowed before it). */
export function parseSef(text: string): unknown {
  return JSON.parse(text.charCodeAt(0) === 0xfeff ? text.slice(1) : text);
}
